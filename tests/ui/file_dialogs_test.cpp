/*
 * Runs the file dialog helpers against a scripted user interface and a real temporary folder. A
 * test queues the dialog's answer, calls AskSaveFile or AskOpenFile, then checks the result, the
 * boxes shown and the in/out name and folder. A result of 0 means the choice was accepted, -1 that
 * it was cancelled or refused. Saving also yields a SaveMode, which WriteChosenFile needs later to
 * decide whether an existing file may be replaced. The last test covers the guards that refuse a
 * command while the driver is busy or another view is open.
 */
#include "ui/file_dialogs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ui/guards.h"
#include "ui/scripted_ui.h"
#include "ui/temp_folder.h"

namespace kx {
namespace {

using test::ReadText;
using test::TempFolder;
using test::WriteText;

// The answer a person gives in the dialog; firstFilter decides whether a missing extension may be
// added.
FileDialogResult Chosen(std::string path, bool firstFilter = true) { return {std::move(path), firstFilter}; }

// Each test gets its own folder and script, so files, queued answers and recorded boxes never
// carry over.
class FileDialogsTest : public ::testing::Test {
 protected:
  TempFolder tmp;
  ScriptedUi ui;
};

TEST_F(FileDialogsTest, DialogIsAskedWithTheCallersValues) {
  ui.QueueFile(std::nullopt);
  std::string name = "2024-06-01.igc";
  std::string folder = tmp.Path();
  EXPECT_EQ(AskSaveFile(ui, "Save track log", "IGC files", ".igc", name, folder), -1);
  const FileDialogRequest r = ui.LastFileRequest();
  EXPECT_TRUE(r.save);
  EXPECT_EQ(r.title, "Save track log");
  EXPECT_EQ(FirstFilterLabel(r), "IGC files (*.igc)");
  EXPECT_EQ(r.fileName, "2024-06-01.igc");
  EXPECT_EQ(r.folder, tmp.Path());
  // Cancelled: silent, nothing changed.
  EXPECT_TRUE(ui.Boxes().empty());
  EXPECT_EQ(name, "2024-06-01.igc");
  EXPECT_EQ(folder, tmp.Path());

  // An empty path counts as a cancel too, although the dialog did return an answer.
  ui.QueueFile(Chosen(""));
  EXPECT_EQ(AskOpenFile(ui, "Read track log", "IGC files", ".igc", name, folder), -1);
  EXPECT_FALSE(ui.LastFileRequest().save);
  EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(FileDialogsTest, ExtensionIsAddedOnlyForTheFirstFilterAndNoTypedExtension) {
  const std::string d = tmp.Path();
  ::mkdir((d + "/a.b").c_str(), 0700);
  struct Case {
    std::string typed;
    bool firstFilter;
    std::string path;
  } cases[] = {
      {d + "/flight", true, d + "/flight.igc"},
      {d + "/flight", false, d + "/flight"},
      {d + "/flight.IGC", true, d + "/flight.IGC"},
      {d + "/flight.kml", true, d + "/flight.kml"},
      {d + "/a.b/flight", true, d + "/a.b/flight.igc"},  // a dot in the folder is no extension
      {d + "/.hidden", true, d + "/.hidden.igc"},
      {d + "/flight.", true, d + "/flight."},
      {"relative", true, d + "/relative.igc"},  // relative to the starting folder
  };
  // A trailing dot counts as a typed extension, so "flight." stays as it is, while the leading dot
  // of ".hidden" does not and the name gains ".igc".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ui.QueueFile(Chosen(c.typed, c.firstFilter));
    std::string name;
    std::string folder = d;
    // Starts at the opposite value, so the check for New proves that the call set it.
    SaveMode mode = SaveMode::Replace;
    ASSERT_EQ(AskSaveFile(ui, "Save track log", "IGC files", ".igc", name, folder, &mode), 0);
    EXPECT_EQ(name, c.path);
    EXPECT_EQ(mode, SaveMode::New);
  }
  EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(FileDialogsTest, ChosenFolderReplacesTheFolder) {
  const std::string sub = tmp / "Fl\xC3\xBCge";
  ::mkdir(sub.c_str(), 0700);
  WriteText(sub + "/day1.igc", "A");
  ui.QueueFile(Chosen(sub + "/day1.igc"));
  std::string name;
  // The choice is an absolute path, so this starting folder must play no part in the result and be
  // overwritten.
  std::string folder = "/somewhere/else";
  ASSERT_EQ(AskOpenFile(ui, "Read track log", "IGC files", ".igc", name, folder), 0);
  EXPECT_EQ(name, sub + "/day1.igc");
  EXPECT_EQ(folder, sub);
}

TEST(ExtensionRule, NamesOver256CharactersCannotTakeTheExtension) {
  const std::string e = "\xC3\xA9";
  std::string wide256 = "/";
  for (int i = 0; i < 255; ++i) wide256 += e;  // 256 characters, 511 bytes
  struct Case {
    std::string path;
    int result;
    std::string after;
  } cases[] = {
      {"/" + std::string(255, 'a'), 0, "/" + std::string(255, 'a') + ".igc"},
      {"/" + std::string(256, 'a'), -1, "/" + std::string(256, 'a')},
      {wide256, 0, wide256 + ".igc"},  // counted in characters, not bytes
      {wide256 + "x", -1, wide256 + "x"},
      {"/" + std::string(300, 'a') + ".igc", 0, "/" + std::string(300, 'a') + ".igc"},  // nothing to add
  };
  // The limit applies to the path before the extension is added: 1 + 255 = 256 characters pass and
  // 257 are refused with the path unchanged. A path that already ends in an extension is not
  // measured here, so 305 characters pass.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.size());
    // A new script for each case keeps the box count below at exactly one.
    ScriptedUi ui;
    std::string path = c.path;
    EXPECT_EQ(ApplyExtensionRule(ui, path, ".igc"), c.result);
    EXPECT_EQ(path, c.after);
    if (c.result == 0) {
      EXPECT_TRUE(ui.Boxes().empty());
    } else {
      ASSERT_EQ(ui.Boxes().size(), 1u);
      EXPECT_EQ(ui.Boxes()[0].kind, "error");
      EXPECT_EQ(ui.Boxes()[0].text, "Too long file name");
      EXPECT_EQ(ui.Boxes()[0].caption, "Error opening file");
    }
  }
}

TEST_F(FileDialogsTest, TooLongNameLeavesNameAndFolderAlone) {
  // For a folder path of P bytes this makes P + 1 + (kMaxDialogNameLength - P), one more than the
  // limit. The name has no extension, so the rule has to try to add one.
  const std::string tooLong = tmp.Path() + "/" + std::string(kMaxDialogNameLength - tmp.Path().size(), 'n');
  for (const bool save : {true, false}) {
    // Drops the box of the previous round, or the count below would be 2 in the second.
    ui.ClearRecords();
    ui.QueueFile(Chosen(tooLong));
    std::string name = "proposed";
    std::string folder = "/start";
    const int r = save ? AskSaveFile(ui, "Save", "IGC files", ".igc", name, folder)
                       : AskOpenFile(ui, "Open", "IGC files", ".igc", name, folder);
    EXPECT_EQ(r, -1);
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].text, "Too long file name");
    EXPECT_EQ(name, "proposed");
    EXPECT_EQ(folder, "/start");
  }
}

TEST_F(FileDialogsTest, OpenChecksTheFileCanBeRead) {
  WriteText(tmp / "ok.igc", "AXYZ");
  struct Case {
    std::string path;
    int err;  // 0: accepted
  } cases[] = {
      {tmp / "ok.igc", 0},
      {tmp / "missing.igc", ENOENT},
      {tmp.Path(), EISDIR},
      {tmp / "ok.igc/inside.igc", ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ui.ClearRecords();
    // The first filter is not chosen, so no extension is added and the folder's own path is
    // checked, which is what gives EISDIR.
    ui.QueueFile(Chosen(c.path, false));
    std::string name;
    std::string folder = tmp.Path();
    EXPECT_EQ(AskOpenFile(ui, "Read track log", "IGC files", ".igc", name, folder), c.err ? -1 : 0);
    if (c.err == 0) {
      EXPECT_TRUE(ui.Boxes().empty());
    } else {
      const auto boxes = ui.Boxes();
      ASSERT_EQ(boxes.size(), 1u);
      // The box carries the system's text for the error, so each case also pins down which check
      // failed.
      EXPECT_EQ(boxes[0].text, std::strerror(c.err));
      EXPECT_EQ(boxes[0].caption, "Error opening file");
    }
  }
}

TEST_F(FileDialogsTest, ExistingFileIsReplacedOnlyAfterOk) {
  const std::string path = tmp / "flight.igc";
  struct Case {
    std::optional<int> answer;  // nothing: no one to ask, the file is kept
    bool hidden;
    int result;
  } cases[] = {
      {kIdOk, false, 0},
      {kIdCancel, false, -1},
      {std::nullopt, false, -1},
      {kIdOk, true, 0},  // a hidden unattended run still asks
  };
  for (const auto& c : cases) {
    // Written anew for each case, since an accepted case ends with "new flight" in the file.
    WriteText(path, "old flight");
    ui.ClearRecords();
    ui.SetHiddenUnattended(c.hidden);
    // With nothing queued the script has no answer to give, and the question must then end like a
    // Cancel.
    if (c.answer) ui.QueueAnswer(*c.answer);
    ui.QueueFile(Chosen(path));
    std::string name;
    std::string folder = tmp.Path();
    SaveMode mode = SaveMode::New;
    EXPECT_EQ(AskSaveFile(ui, "Save track log", "IGC files", ".igc", name, folder, &mode), c.result);
    const auto records = ui.Records();
    // The first record is the file dialog and the second the question; a third would mean an error
    // box or a repeated question.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].kind, "okcancel");
    EXPECT_EQ(records[1].text, "File already exists, overwrite ?");
    EXPECT_EQ(records[1].caption, "File creation");
    // Asking never touches the file; only the caller's write does.
    EXPECT_EQ(ReadText(path), "old flight");
    if (c.result == 0) {
      // The mode began as New, so Replace shows that the OK was passed on. Without it the write
      // below would be refused because the file exists.
      EXPECT_EQ(mode, SaveMode::Replace);
      EXPECT_EQ(WriteChosenFile(name, mode, "new flight"), 0);
      EXPECT_EQ(ReadText(path), "new flight");
    }
  }
}

TEST_F(FileDialogsTest, CreateFileAskingRefusesWhatCannotBeWritten) {
  WriteText(tmp / "file", "x");
  struct Case {
    std::string path;
    int err;
  } cases[] = {
      {tmp / "no/such/folder/a.igc", ENOENT},
      {tmp / "file/a.igc", ENOTDIR},
      {tmp.Path(), EISDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ui.ClearRecords();
    EXPECT_EQ(CreateFileAsking(ui, c.path), -1);
    const auto r = ui.Records();
    // The error is the only record: nobody is asked about overwriting something that cannot be
    // written, not even for the folder, which does exist.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].kind, "error");
    EXPECT_EQ(r[0].text, std::strerror(c.err));
    EXPECT_EQ(r[0].caption, "Error opening file");
  }
}

TEST_F(FileDialogsTest, WriteProtectedFileIsNotReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  const std::string path = tmp / "kept.igc";
  WriteText(path, "keep me");
  ::chmod(path.c_str(), 0444);
  // The OK is ready in case the question comes, so the refusal can only stem from the file's
  // permissions and not from a missing answer.
  ui.QueueAnswer(kIdOk);
  EXPECT_EQ(CreateFileAsking(ui, path), -1);
  EXPECT_TRUE(ui.Saw(std::strerror(EACCES)));
  EXPECT_EQ(ReadText(path), "keep me");
}

TEST_F(FileDialogsTest, NewNameTakenMeanwhileIsNotOverwritten) {
  const std::string path = tmp / "race.igc";
  SaveMode mode = SaveMode::Replace;
  // The path is free at this moment, so no question is asked and the mode records that a new file
  // is expected.
  ASSERT_EQ(CreateFileAsking(ui, path, &mode), 0);
  EXPECT_EQ(mode, SaveMode::New);
  WriteText(path, "someone else's");
  // New must fail when the name has been taken since the check, instead of cutting the other file
  // short. The error number itself is returned here, not -1.
  EXPECT_EQ(WriteChosenFile(path, mode, "ours"), EEXIST);
  EXPECT_EQ(ReadText(path), "someone else's");
}

TEST(Guards, RefuseWhileBusyOrInAnotherView) {
  struct Case {
    int busy;
    int current, wanted;
    int result;
    const char* box;
  } cases[] = {
      {0, 1, 1, 0, nullptr},
      {1, 1, 1, -1, "Busy GPS driver"},
      {0, 0, 1, -1, "Incorrect view mode"},
      {1, 0, 1, -1, "Busy GPS driver"},  // one box only: busy is checked first
  };
  // A null box marks the accepted case; the others must show one error under the command's name.
  for (const auto& c : cases) {
    ScriptedUi ui;
    std::atomic<int> busy{c.busy};
    EXPECT_EQ(RequireView(ui, "Save waypoints", c.current, c.wanted, busy), c.result);
    const auto boxes = ui.Boxes();
    if (!c.box) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, "error");
    EXPECT_EQ(boxes[0].text, c.box);
    EXPECT_EQ(boxes[0].caption, "Save waypoints");
  }

  ScriptedUi ui;
  std::atomic<int> busy{1};
  EXPECT_EQ(RequireNotBusy(ui, "Read CTR file", busy), -1);
  // The flag is read on each call, so the same guard passes once it is cleared. The single box
  // counted below belongs to the first call.
  busy = 0;
  EXPECT_EQ(RequireNotBusy(ui, "Read CTR file", busy), 0);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].caption, "Read CTR file");
}

}  // namespace
}  // namespace kx
