/*
 * Runs one modal form whose fields are copied into an FtpForm at each press of the send button and
 * handed to SendFtpFile. The outcome of that call decides whether the form closes or stays for
 * another try. The form lives on the stack of RunSendDialog, and its button handlers work on that
 * function's local variables. HasFtpDialog and RunFtpDialog test the same command id, so a caller
 * can ask before it runs.
 */
#include "ui/qt/dlg_ftp.h"

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "formats/file_formats.h"
#include "net/ftp_send.h"
#include "shell/command_table.h"
#include "state/app_state.h"
#include "ui/qt/main_window.h"

namespace kx {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The new widgets have no parent until the grid is added to the dialog's layout; from then on the
// dialog owns them, so callers keep plain pointers and delete nothing.
QLineEdit* AddField(QGridLayout* grid, int row, const char* label, const char* name, int limit) {
  auto* edit = new QLineEdit;
  edit->setObjectName(name);
  edit->setMaxLength(limit);
  auto* caption = new QLabel(label);
  caption->setBuddy(edit);
  grid->addWidget(caption, row, 0);
  grid->addWidget(edit, row, 1);
  return edit;
}

void RunSendDialog(DialogContext& context) {
  AppState& state = context.state;
  Settings& settings = state.settings;
  QDialog dialog(&context.window);
  dialog.setWindowTitle(kFtpCaption);
  auto* layout = new QVBoxLayout(&dialog);
  auto* grid = new QGridLayout;
  QLineEdit* server = AddField(grid, 0, "Server &address", "Server", kFtpServerChars);
  QLineEdit* remote = AddField(grid, 1, "&Remote file name", "RemoteName", kFtpRemoteNameChars);
  QLineEdit* user = AddField(grid, 2, "&User ID", "UserId", kFtpUserIdChars);
  QLineEdit* password = AddField(grid, 3, "&Password", "Password", kFtpPasswordChars);
  password->setEchoMode(QLineEdit::Password);
  auto* passive = new QCheckBox("Passive &mode");
  passive->setObjectName("Passive");
  grid->addWidget(passive, 4, 1);
  QLineEdit* local = AddField(grid, 5, "&Local file name", "LocalFile", kFtpLocalFileChars);
  local->setMinimumWidth(360);
  layout->addLayout(grid);

  // The password and the local file get no stored value here, so both start empty at each opening.
  server->setText(Q(settings.FtpAddress));
  remote->setText(Q(settings.FtpRemoteName));
  user->setText(Q(settings.FtpUserId));
  passive->setChecked(settings.FtpPassiveMode != 0);

  auto* buttons = new QHBoxLayout;
  auto* choose = new QPushButton("&Get file name");
  choose->setObjectName("GetFileName");
  auto* cancel = new QPushButton("&Cancel");
  cancel->setObjectName("Cancel");
  auto* send = new QPushButton("&Send file");
  send->setObjectName("SendFile");
  send->setDefault(true);
  buttons->addWidget(choose);
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addWidget(send);
  layout->addLayout(buttons);

  // Capturing the locals by reference works because exec() below does not return until the dialog
  // has ended. Whatever name comes back replaces the whole field.
  QObject::connect(choose, &QPushButton::clicked, &dialog, [&] {
    local->setText(Q(ChooseFtpLocalFile(state.ui, settings, ProgramFormats())));
  });
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  QObject::connect(send, &QPushButton::clicked, &dialog, [&] {
    FtpForm form;
    form.server = server->text().toStdString();
    form.remoteName = remote->text().toStdString();
    form.userId = user->text().toStdString();
    form.password = password->text().toStdString();
    form.passive = passive->isChecked();
    form.localFile = local->text().toStdString();
    // The send runs inside the click handler, while the dialog is still open. StayOpen keeps the
    // typed fields for another press; every other outcome closes the window.
    const FtpSendOutcome outcome = SendFtpFile(form, settings, state.ui);
    if (outcome != FtpSendOutcome::StayOpen) dialog.accept();
  });
  dialog.exec();
  // Reached after a send as well as after Cancel, so the field is emptied on both ways out.
  password->clear();
}

}  // namespace

bool HasFtpDialog(int commandId) { return commandId == cmd::kSendTrackFtp; }

void RunFtpDialog(int commandId, DialogContext& context) {
  if (commandId == cmd::kSendTrackFtp) RunSendDialog(context);
}

}  // namespace kx
