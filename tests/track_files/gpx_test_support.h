#pragma once
// Shared pieces of the GPX and CSV tests: a fixed clock, texts built from
// lines, a byte-for-byte comparison with golden files, the process locale
// with a decimal comma, and xmllint.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/track_point.h"
#include "support/golden.h"
#include "track_files/kml_test_support.h"
#include "track_files/track_files_test_support.h"

namespace kx::gpxtest {

// The moment every golden file is written at.
inline CalendarTime FixedNow() { return testing::Cal(2024, 3, 9, 14, 5, 7); }

inline std::string Lines(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* l : lines) {
    s += l;
    s += "\r\n";
  }
  return s;
}

inline std::string DataDir(const std::string& format) {
  return std::string(KESTRIX_SOURCE_DIR) + "/tests/data/" + format;
}

// The cases of a golden folder: every file with extension in, sorted.
inline std::vector<std::filesystem::path> GoldenInputs(const std::string& format, const std::string& in) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(DataDir(format), ec)) {
    if (e.path().extension() == in) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Compares text with the golden file byte for byte (KESTRIX_UPDATE_GOLDEN=1
// writes it anew after a deliberate change; review the difference).
inline void ExpectGolden(const std::filesystem::path& golden, const std::string& text) {
  EXPECT_TRUE(golden::MatchesGolden(golden.string(), text));
}

// Switches the process to a locale that writes decimal commas for the
// lifetime of the object; Active() is false when none is installed.
class DecimalCommaLocale {
 public:
  DecimalCommaLocale() {
    for (const char* n : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
      if (std::setlocale(LC_ALL, n) != nullptr) {
        active_ = true;
        break;
      }
    }
  }
  ~DecimalCommaLocale() { std::setlocale(LC_ALL, "C"); }
  bool Active() const { return active_; }

 private:
  bool active_ = false;
};

// xmllint --noout on the text, written to a scratch file: "" when it is
// well-formed, else what xmllint said.
inline std::string XmllintProblems(const std::string& text) {
  testing::ScratchDir dir;
  const std::string file = dir.File("written.xml");
  if (WriteFileNew(file, text) != 0) return "could not write " + file;
  const auto r = kmltest::RunCommand("xmllint --noout " + kmltest::Quoted(file));
  return r.status == 0 ? std::string() : r.output.empty() ? std::string("xmllint failed") : r.output;
}

}  // namespace kx::gpxtest
