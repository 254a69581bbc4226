/*
 * Checks the LZW coder by round trips, then the self test that runs on a file and reports through
 * a scripted UI, and last where that file is looked for. Failures show up as message boxes,
 * success as a summary text.
 */
#include "shell/tool_self_test.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>

#include "core/files.h"
#include "ui/scripted_ui.h"

namespace kx {
namespace {

TEST(Lzw, RoundTripsEmptyRepetitiveRandomAndTableResettingTexts) {
  std::string repetitive;
  for (int i = 0; i < 5000; ++i) repetitive += "ABRACADABRA";
  std::string random(200000, '\0');
  std::mt19937 gen(7);
  for (char& c : random) c = static_cast<char>(gen() & 0xFF);  // fills the table many times over
  for (const std::string& text : {std::string(), std::string("a"), std::string("aaaaaaa"), repetitive, random}) {
    const auto packed = LzwCompress(text);
    std::string out;
    ASSERT_TRUE(LzwExpand(packed, &out)) << text.size();
    EXPECT_EQ(out, text) << text.size();
  }
  // Size is checked only for the repetitive text: 55000 bytes must pack into fewer than 5500.
  EXPECT_LT(LzwCompress(repetitive).size(), repetitive.size() / 10);
  // A code past the table is refused, not read out of bounds.
  std::string out;
  EXPECT_FALSE(LzwExpand({0xFF, 0xFF, 0xFF}, &out));
}

TEST(RunSelfTest, AMissingFileIsAnInformationAndAFileIsRoundTripped) {
  ScriptedUi ui;
  // Starts non-empty so that the failing run is seen to clear it.
  std::string summary = "x";
  const std::string dir = testing::TempDir() + "kx-selftest";
  std::filesystem::create_directories(dir);
  EXPECT_EQ(RunSelfTest(ui, dir + "/missing.dat", &summary), -1);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].kind, "info");
  EXPECT_EQ(ui.Boxes()[0].text, "File read error");
  EXPECT_EQ(ui.Boxes()[0].caption, "LZW compression");
  EXPECT_TRUE(summary.empty());

  const std::string path = dir + "/selftest.dat";
  ASSERT_EQ(WriteFileReplacing(path, "TOBEORNOTTOBEORTOBEORNOT"), 0);
  EXPECT_EQ(RunSelfTest(ui, path, &summary), 0);
  // Still the one box from the missing file, so a successful run adds none.
  EXPECT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(summary.rfind("LZW compression: 24 bytes to ", 0), 0u) << summary;
  std::filesystem::remove_all(dir);
}

TEST(SelfTestFilePath, FollowsTheDataHome) {
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(SelfTestFilePath(), "/data/home/kestrix/selftest.dat");
  if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace kx
