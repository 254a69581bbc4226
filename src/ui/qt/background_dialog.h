#pragma once
// Long work (a batch conversion, a competition save with its trip search)
// on a worker thread while a small window shows what it is doing and offers
// Stop. The caller's window stays drawn and the work's questions reach the
// person; the call returns when the work has ended.
#include <QString>
#include <QWidget>
#include <functional>

#include "shell/desktop_commands.h"

namespace kx {

void RunWithProgress(QWidget* owner, const QString& caption, const std::function<void(BackgroundWork&)>& work);

}  // namespace kx
