#pragma once
// Golden files: the exact text a writer must give for a small input, kept
// under tests/data/<format>/ and compared byte for byte. After a deliberate
// change run the tests with KESTRIX_UPDATE_GOLDEN=1 to write the expected
// files anew, and read the difference before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/files.h"

namespace kx::golden {

inline std::string DataDir() { return std::string(KESTRIX_SOURCE_DIR) + "/tests/data"; }
// A path below tests/data: "kml/logbook_signed.kml".
inline std::string DataPath(const std::string& relative) { return DataDir() + "/" + relative; }

inline bool UpdateRequested() {
  const char* v = std::getenv("KESTRIX_UPDATE_GOLDEN");
  return v != nullptr && std::string_view(v) == "1";
}

// The first line (1-based) where two texts differ, with both versions of it.
inline std::string FirstDifference(std::string_view expected, std::string_view actual) {
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  const auto lineStart = [](std::string_view s, std::size_t pos) {
    const auto nl = pos == 0 ? std::string_view::npos : s.rfind('\n', pos - 1);
    return nl == std::string_view::npos ? 0 : nl + 1;
  };
  const auto lineOf = [](std::string_view s, std::size_t start) {
    const auto nl = s.find('\n', start);
    std::string line(s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      line += "\\r";
    }
    return line;
  };
  std::size_t lineNumber = 1;
  for (std::size_t i = 0; i < at && i < expected.size(); ++i) lineNumber += expected[i] == '\n';
  std::string out = "first difference on line " + std::to_string(lineNumber) + " (byte " + std::to_string(at) + ")";
  out += "\n  expected: " + (at > expected.size() ? std::string("(end)") : lineOf(expected, lineStart(expected, at)));
  out += "\n  written:  " + (at > actual.size() ? std::string("(end)") : lineOf(actual, lineStart(actual, at)));
  if (at == expected.size()) out += "\n  (the expected text ends there)";
  if (at == actual.size()) out += "\n  (the written text ends there)";
  return out;
}

// Compares text with the file at path (absolute, or relative to tests/data).
// With KESTRIX_UPDATE_GOLDEN=1 the file is written first.
inline ::testing::AssertionResult MatchesGolden(const std::string& path, std::string_view text) {
  const std::string full = !path.empty() && path.front() == '/' ? path : DataPath(path);
  if (UpdateRequested() && WriteFileReplacing(full, text) != 0) {
    return ::testing::AssertionFailure() << "cannot write " << full;
  }
  const auto expected = ReadWholeFile(full);
  if (!expected) {
    return ::testing::AssertionFailure() << "missing " << full << " (KESTRIX_UPDATE_GOLDEN=1 writes it)";
  }
  if (*expected == text) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << full << " differs: " << FirstDifference(*expected, text);
}

}  // namespace kx::golden
