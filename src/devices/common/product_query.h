#pragma once
// The product query that opens a conversation with most instruments: the
// request is repeated for half the run's connection attempts until the
// instrument answers it, and an attempt's port failures are reported the
// same way by every family.
#include <functional>
#include <optional>

#include "access/access_job.h"
#include "access/receive.h"

namespace kx {

enum class ProductAttempt {
  kAnswered,    // the product data came
  kUnanswered,  // nothing usable within the attempt: ask again
  kFailed,      // the job ends (its message is out, or it was aborted)
};

// Up to half the run's connection attempts (30 when it gave none), each
// announced "Requesting product info (%)" with the tries left. After the
// last unanswered one: "No valid response from GPS" (caption "Get GPS
// product data"). 0 once an attempt was answered, -1 otherwise.
int AskForProduct(AccessJob& job, const std::function<ProductAttempt()>& attempt);

// "COM port write error" (caption "Requesting GPS product data"): the
// request did not go. kFailed.
ProductAttempt ProductRequestNotSent(AccessJob& job);

// What a receive's end means for an attempt when the reply is not complete
// (kDone is the caller's to judge, and gives nothing here): an abort or a
// port failure ("COM port read error", caption "Reading product data")
// fails it, a silence or its deadline leaves it unanswered.
std::optional<ProductAttempt> ProductReceiveEnd(AccessJob& job, ReceiveEnd end);

}  // namespace kx
