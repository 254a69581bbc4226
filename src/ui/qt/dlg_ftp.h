#pragma once
// "Send track with FTP" (menu Misc): the dialog over net/ftp_send, which
// owns the sequence, its messages and the settings it keeps.
#include "ui/qt/dialogs.h"

namespace kx {

bool HasFtpDialog(int commandId);
void RunFtpDialog(int commandId, DialogContext& context);

}  // namespace kx
