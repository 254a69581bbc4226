#include "ui/qt/qt_main_loop.h"

#include <QCoreApplication>
#include <QThread>

namespace kx {

QtMainLoop::QtMainLoop() : receiver_(new QObject) {
  if (QCoreApplication::instance()) receiver_->moveToThread(QCoreApplication::instance()->thread());
}

QtMainLoop::~QtMainLoop() { delete receiver_; }

void QtMainLoop::Post(std::function<void()> task) {
  if (closing_.load()) return;
  QMetaObject::invokeMethod(receiver_, [this, task = std::move(task)] {
    if (!closing_.load()) task();
  }, Qt::QueuedConnection);
}

void QtMainLoop::Quit() {
  closing_ = true;
  // On the loop's own thread at once: a queued exit would outlive this
  // loop and end the next one that runs.
  if (QThread::currentThread() == receiver_->thread()) {
    // Without a running loop there is nothing to end, and an exit now
    // would make every later loop (a dialog's) return at once.
    if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
    return;
  }
  QMetaObject::invokeMethod(receiver_, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

}  // namespace kx
