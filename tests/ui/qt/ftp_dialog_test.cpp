// "Send track with FTP" as a person uses it: the fields filled from the
// settings, the file taken with "&Get file name", the track sent to a local
// server and the settings kept; the two missing names, one of which keeps
// the dialog open.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "net/ftp_test_server.h"
#include "shell/command_table.h"
#include "ui/qt/qt_test_support.h"

namespace kx::qt_test {
namespace {

using ftptest::LocalFtpServer;
using ftptest::ReadAll;

// These tests fill in and send the FTP dialog as a user would, the first against a server on the
// local machine. Settings are prepared first, answers to the file chooser and message boxes are
// queued, and a handler then works the open dialog while the command runs. What the dialog showed
// is copied into locals and checked afterwards, together with the uploaded file and the settings
// written back.
const std::string kFlight = std::string(KESTRIX_TESTDATA_DIR) + "/igc/freeflight-xcontest-465.33.igc";

// A gtest ASSERT can't be used in a function that returns a value, so a missing field is reported
// with EXPECT and the pointer is returned as found.
QLineEdit* Field(QDialog& dialog, const char* name) {
  auto* e = dialog.findChild<QLineEdit*>(name);
  EXPECT_NE(e, nullptr) << name;
  return e;
}

// A failed ASSERT leaves only this helper; the handler that called it carries on.
void Press(QDialog& dialog, const char* name) {
  auto* b = dialog.findChild<QPushButton*>(name);
  ASSERT_NE(b, nullptr) << name;
  b->click();
}

class FtpDialogTest : public ::testing::Test {
 protected:
  TempHome home;
};

TEST_F(FtpDialogTest, ASavedTrackGoesToTheServerAndTheSettingsAreKept) {
  LocalFtpServer server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  const std::string folder = home.Path("flights");
  std::filesystem::create_directories(folder);
  // The track lies in a subfolder, while the settings start with the home folder itself. That
  // difference lets the last checks see that the chosen file's folder was stored.
  const std::string track = folder + "/flight.igc";
  std::filesystem::copy_file(kFlight, track);

  Person person;
  Desktop d;
  d.state.settings.FtpAddress = server.Address();
  d.state.settings.FtpUserId = ftptest::kUser;
  d.state.settings.FtpRemoteName = "competition/day1.igc";
  d.state.settings.FtpPassiveMode = 1;
  d.state.settings.FtpLocalFolder = home.Dir();
  // The remote name has a folder part, so that folder is made in the server's home before the
  // upload.
  std::filesystem::create_directories(server.Home() + "/competition");

  bool menuEnabled = false;
  for (QAction* a : d.window.findChildren<QAction*>())
    if (a->text() == "Send track with &FTP") menuEnabled = a->isEnabled();
  EXPECT_TRUE(menuEnabled);

  std::string shownServer, shownUser, shownRemote, shownPassword, chosen;
  bool masked = false, passive = false, closed = false;
  int serverLimit = 0, localLimit = 0;
  // Queued for the chooser that opens when the handler presses GetFileName.
  person.ChooseFile(track);
  person.Handle("Send track with FTP", [&](QDialog& dialog) {
    // The fields are read before anything is pressed or typed, so these are the values the dialog
    // opened with.
    shownServer = Field(dialog, "Server")->text().toStdString();
    shownUser = Field(dialog, "UserId")->text().toStdString();
    shownRemote = Field(dialog, "RemoteName")->text().toStdString();
    shownPassword = Field(dialog, "Password")->text().toStdString();
    masked = Field(dialog, "Password")->echoMode() == QLineEdit::Password;
    serverLimit = Field(dialog, "Server")->maxLength();
    localLimit = Field(dialog, "LocalFile")->maxLength();
    passive = dialog.findChild<QCheckBox*>("Passive")->isChecked();
    Press(dialog, "GetFileName");
    chosen = Field(dialog, "LocalFile")->text().toStdString();
    // No password was put into the settings above and the field is expected to be empty, so it has
    // to be typed before sending.
    Field(dialog, "Password")->setText(ftptest::kPassword);
    Press(dialog, "SendFile");
    // Read inside the handler, straight after the press, to show that sending itself closed the
    // dialog.
    closed = !dialog.isVisible();
  });
  d.window.Run(cmd::kSendTrackFtp);

  EXPECT_EQ(shownServer, server.Address());
  EXPECT_EQ(shownUser, ftptest::kUser);
  EXPECT_EQ(shownRemote, "competition/day1.igc");
  EXPECT_EQ(shownPassword, "");
  EXPECT_TRUE(masked);
  EXPECT_TRUE(passive);
  EXPECT_EQ(serverLimit, 192);
  EXPECT_EQ(localLimit, 260);
  EXPECT_EQ(chosen, track);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(person.Saw("Select track for FTP", "")) << person.All();
  EXPECT_TRUE(person.Saw("Send track with FTP", "File sent")) << person.All();
  // Compared with the original test flight byte for byte, under the remote name from the settings.
  EXPECT_EQ(ReadAll(server.Home() + "/competition/day1.igc"), ReadAll(kFlight));
  EXPECT_EQ(d.state.settings.FtpAddress, server.Address());
  EXPECT_EQ(d.state.settings.FtpLocalFolder, folder);
  EXPECT_EQ(d.state.settings.FtpLocalFileExt, 1);
}

TEST_F(FtpDialogTest, AMissingLocalFileKeepsTheDialogAMissingServerClosesIt) {
  Person person;
  Desktop d;
  d.state.settings.FtpPassiveMode = 0;
  bool openAfterLocal = false, closedAfterServer = false;
  // Two clicks for two message boxes: one for the missing local file, one for the missing server.
  person.Click("OK");
  person.Click("OK");
  person.Handle("Send track with FTP", [&](QDialog& dialog) {
    Field(dialog, "LocalFile")->clear();
    // The setting starts at 0 and the box is ticked here, so the final check for 1 shows that the
    // choice is kept even though nothing was sent.
    dialog.findChild<QCheckBox*>("Passive")->setChecked(true);
    Press(dialog, "SendFile");
    openAfterLocal = dialog.isVisible();
    // The path is made up. With a local name present, the server name is the only one still
    // missing.
    Field(dialog, "LocalFile")->setText("/somewhere/flight.igc");
    // A name made only of blanks must count as missing.
    Field(dialog, "Server")->setText("   ");
    Press(dialog, "SendFile");
    closedAfterServer = !dialog.isVisible();
    // Closes a dialog that stayed open against expectation, so the test ends with a failed check
    // and not with a dialog still waiting.
    if (!closedAfterServer) dialog.reject();
  });
  d.window.Run(cmd::kSendTrackFtp);
  EXPECT_TRUE(openAfterLocal);
  EXPECT_TRUE(closedAfterServer);
  EXPECT_TRUE(person.Saw("Send file", "Missing local file name")) << person.All();
  EXPECT_TRUE(person.Saw("Send track with FTP", "Missing server name")) << person.All();
  EXPECT_EQ(d.state.settings.FtpPassiveMode, 1);
}

}  // namespace
}  // namespace kx::qt_test
