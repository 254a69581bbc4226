#include "ui/qt/background_dialog.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <atomic>
#include <system_error>
#include <chrono>
#include <thread>

namespace kx {

namespace {

class ProgressDialog final : public QDialog {
 public:
  ProgressDialog(QWidget* owner, const QString& caption, std::atomic<bool>& stop)
      : QDialog(owner), stop_(stop) {
    setWindowTitle(caption);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(caption);
    text_->setObjectName("Progress");
    text_->setMinimumWidth(fontMetrics().averageCharWidth() * 50);
    layout->addWidget(text_);
    auto* buttons = new QDialogButtonBox;
    QPushButton* stopButton = buttons->addButton("&Stop", QDialogButtonBox::RejectRole);
    stopButton->setObjectName("Stop");
    connect(buttons, &QDialogButtonBox::rejected, this, &ProgressDialog::reject);
    layout->addWidget(buttons);
  }
  void SetText(const QString& t) { text_->setText(t); }
  void Finish() {
    finished_ = true;
    accept();
  }
  // Stop (or closing the window) asks the work to end; the window stays
  // until it has, since the work may still be writing a file.
  void reject() override {
    if (finished_) {
      QDialog::reject();
      return;
    }
    stop_ = true;
    text_->setText("Stopping ...");
  }

 private:
  std::atomic<bool>& stop_;
  QLabel* text_ = nullptr;
  bool finished_ = false;
};

}  // namespace

void RunWithProgress(QWidget* owner, const QString& caption, const std::function<void(BackgroundWork&)>& work) {
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  ProgressDialog dialog(owner, caption, stop);
  BackgroundWork job;
  job.stop = &stop;
  job.progress = [&dialog](std::string_view text) {
    const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QMetaObject::invokeMethod(&dialog, [&dialog, t] { dialog.SetText(t); }, Qt::QueuedConnection);
  };
  std::thread worker;
  try {
    worker = std::thread([&] {
      work(job);
      done = true;
      QMetaObject::invokeMethod(&dialog, [&dialog] { dialog.Finish(); }, Qt::QueuedConnection);
    });
  } catch (const std::system_error&) {
    // No thread to be had: the work still runs rather than not at all.
    job.progress = nullptr;
    work(job);
    return;
  }
  dialog.exec();
  // Should the dialog's loop have ended early, the work is still asked to
  // stop and still served (its questions wait for this thread) until it has.
  while (!done.load()) {
    stop = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  worker.join();
  // Texts the work sent last may still be queued for the dialog; they
  // die with it.
}

}  // namespace kx
