/*
 * Checks message boxes, questions and box placement without a screen. ScriptedUi keeps a record of
 * what it was asked to show and takes queued answers, so a test makes its calls and then compares
 * kinds, texts and captions. CutUtf8, PlaceBox and FirstFilterLabel are called directly, the first
 * two over tables of cases.
 */
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "ui/scripted_ui.h"

namespace kx {
namespace {

TEST(Ui, HiddenUnattendedRunSilencesBoxesButStillAsks) {
  ScriptedUi ui;
  ui.SetHiddenUnattended(true);
  ui.ShowError("e", "c");
  ui.ShowInfo("i", "c");
  ui.ShowWarning("w", "c");
  ui.ShowSystemError("c", ENOENT);
  EXPECT_TRUE(ui.Records().empty());

  // One answer is queued for four questions, so the last three show what comes back when nothing
  // is waiting: AskYesNo returns the kIdYes passed to it, AskYesNoCancel gives kIdCancel and
  // AskFile gives no value.
  ui.QueueAnswer(kIdOk);
  EXPECT_EQ(ui.AskOkCancel("Overwrite ?", "File creation"), kIdOk);
  EXPECT_EQ(ui.AskYesNo("Keep current CTR list ?", "Read CTR file", kIdYes), kIdYes);
  EXPECT_EQ(ui.AskYesNoCancel("Save ?", "c"), kIdCancel);
  EXPECT_FALSE(ui.AskFile({}).has_value());
  const auto records = ui.Records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].kind, "okcancel");
  EXPECT_EQ(records[1].kind, "yesno");
  EXPECT_EQ(records[2].kind, "yesnocancel");
  EXPECT_EQ(records[3].kind, "file");

  // The four questions recorded above are dropped, so the count of four below covers just the
  // boxes shown from here on.
  ui.SetHiddenUnattended(false);
  ui.ClearRecords();
  ui.ShowError("e", "c");
  ui.ShowInfo("i", "c");
  ui.ShowWarning("w", "c");
  ui.ShowSystemError("Error opening file", ENOENT);
  const auto boxes = ui.Boxes();
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].kind, "error");
  EXPECT_EQ(boxes[1].kind, "info");
  EXPECT_EQ(boxes[2].kind, "warning");
  EXPECT_EQ(boxes[3].kind, "error");
  EXPECT_EQ(boxes[3].text, std::strerror(ENOENT));
  EXPECT_EQ(boxes[3].caption, "Error opening file");
}

// The expected limit is 99 bytes, and a sequence crossing it is dropped whole. 98 letters plus the
// 2-byte character make 100, so 98 bytes remain; 97 plus 2 make exactly 99 and stay.
TEST(Ui, CutUtf8KeepsWholeSequences) {
  const std::string e = "\xC3\xA9";          // 2 bytes
  const std::string euro = "\xE2\x82\xAC";   // 3 bytes
  const std::string face = "\xF0\x9F\x98\x80";  // 4 bytes
  struct Case {
    std::string text;
    std::string cut;
  } cases[] = {
      {std::string(99, 'a'), std::string(99, 'a')},
      {std::string(150, 'a'), std::string(99, 'a')},
      {std::string(98, 'a') + e, std::string(98, 'a')},
      {std::string(97, 'a') + e, std::string(97, 'a') + e},
      {std::string(97, 'a') + euro, std::string(97, 'a')},
      {std::string(96, 'a') + euro + "b", std::string(96, 'a') + euro},
      {std::string(96, 'a') + face, std::string(96, 'a')},
      {std::string(95, 'a') + face + "x", std::string(95, 'a') + face},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(CutUtf8(c.text, kBoxTextMax), c.cut);
  }
}

TEST(Ui, BoxesAndQuestionsCutTextAndCaption) {
  // The 2-byte character takes bytes 99 and 100, so a plain cut at 99 would split it. The expected
  // text is therefore 98 letters, while the plain ASCII caption keeps its full 99.
  const std::string longText = std::string(98, 'a') + "\xC3\xA9tape";
  const std::string longCaption = std::string(120, 'c');
  ScriptedUi ui;
  ui.ShowError(longText, longCaption);
  ui.ShowSystemError(longCaption, EACCES);
  ui.AskYesNo(longText, longCaption);
  ui.AskOverwriteAppend(longCaption, std::string(300, 'd'));
  const auto r = ui.Records();
  ASSERT_EQ(r.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r[i].caption, std::string(99, 'c'));
  }
  EXPECT_EQ(r[0].text, std::string(98, 'a'));
  EXPECT_EQ(r[1].text, std::strerror(EACCES));
  EXPECT_EQ(r[2].text, std::string(98, 'a'));
  EXPECT_EQ(r[3].caption, std::string(99, 'c'));
  EXPECT_EQ(r[3].text.size(), 300u);  // the track descriptions are a list, not a box text
}

// The upper limits are 1024 - 5 = 1019 and 768 - 7 = 761. At the lower end 7 columns of the box
// and 5 rows of its caption must stay visible, giving 7 - 300 = -293 and 5 - 20 = -15. Each axis
// is limited separately, but a zero in either one leaves the box unmoved.
TEST(PlaceBox, LimitsKeepTheBoxOnScreen) {
  // Box 300 wide, caption 20 high, screen 1024 x 768.
  struct Case {
    int posX, posY;
    bool moved;
    int x, y;
  } cases[] = {
      {0, 100, false, 0, 0},      // POSX 0: the system's place
      {100, 0, false, 0, 0},      // POSY 0: likewise
      {0, 0, false, 0, 0},
      {100, 200, true, 100, 200},
      {1019, 761, true, 1019, 761},   // exactly at the limits
      {1020, 762, true, 1019, 761},   // beyond them: pulled back
      {5000, 5000, true, 1019, 761},
      {-293, -15, true, -293, -15},   // x + width 7 > 6, y + caption 5 > 4: kept
      {-294, -16, true, 7 - 300, 5 - 20},  // x + width 6, y + caption 4: moved in
      {-1000, -1000, true, -293, -15},
      {-1000, 300, true, -293, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.posX) + "," + std::to_string(c.posY));
    const BoxPlacement p = PlaceBox(c.posX, c.posY, 300, 20, 1024, 768);
    EXPECT_EQ(p.moved, c.moved);
    // When the box is not moved, x and y are left unchecked, so the zeros in those table rows are
    // placeholders and promise nothing about the result.
    if (c.moved) {
      EXPECT_EQ(p.x, c.x);
      EXPECT_EQ(p.y, c.y);
    }
  }
}

TEST(Ui, FirstFilterLabel) {
  FileDialogRequest r;
  r.filterName = "IGC files";
  r.extension = ".igc";
  EXPECT_EQ(FirstFilterLabel(r), "IGC files (*.igc)");
}

}  // namespace
}  // namespace kx
