// The window's tests run in one application on the offscreen platform
// unless the environment names another (a real display, to watch them).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

namespace {

// The offscreen platform says on every new window that it cannot pass size
// hints on, and that it cannot raise a window; neither says anything about
// the program.
QtMessageHandler standard = nullptr;

void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.contains("does not support propagateSizeHints") || text.contains("does not support raise()")) return;
  if (standard) standard(type, context, text);
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  standard = qInstallMessageHandler(QuietHandler);
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
