/*
 * Repeats the product request and sorts each try into answered, ask again or give up.
 * AskForProduct drives the caller's attempt function; the other two functions turn port failures
 * into results such a function can return.
 */
#include "devices/common/product_query.h"

#include "access/serial_port.h"

namespace kx {

int AskForProduct(AccessJob& job, const std::function<ProductAttempt()>& attempt) {
  const int count = ConnectAttempts(job, 30);
  // Counting in steps of two, 30 attempts make 15 tries, announced as 15 down to 1.
  for (int i = 0; i < count; i += 2) {
    ReportStatus(job, FillPlaceholders("Requesting product info (%)", (count - i) / 2));
    switch (attempt()) {
      case ProductAttempt::kFailed:
        // No message here: kFailed means it is already out, or the job was aborted.
        return -1;
      case ProductAttempt::kUnanswered:
        continue;
      case ProductAttempt::kAnswered:
        return 0;
    }
  }
  ReportError(job, "No valid response from GPS", "Get GPS product data");
  return -1;
}

ProductAttempt ProductRequestNotSent(AccessJob& job) {
  ReportError(job, "COM port write error", "Requesting GPS product data");
  return ProductAttempt::kFailed;
}

std::optional<ProductAttempt> ProductReceiveEnd(AccessJob& job, ReceiveEnd end) {
  switch (end) {
    case ReceiveEnd::kDone:
      return std::nullopt;
    case ReceiveEnd::kAborted:
      return ProductAttempt::kFailed;
    case ReceiveEnd::kReadError:
      ReportError(job, "COM port read error", "Reading product data");
      return ProductAttempt::kFailed;
    case ReceiveEnd::kSilence:
    case ReceiveEnd::kDeadline:
      break;
  }
  return ProductAttempt::kUnanswered;
}

}  // namespace kx
