#pragma once
// What the window's tests share: a home of their own (settings, rescue
// folder), a watcher that answers the boxes and dialogs the program shows
// as a person would, and the whole desktop program built around a state.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/clock.h"
#include "shell/program_session.h"
#include "state/app_state.h"
#include "ui/qt/main_window.h"
#include "ui/qt/qt_main_loop.h"
#include "ui/qt/qt_ui.h"

namespace kx::qt_test {

// XDG_CONFIG_HOME and XDG_DATA_HOME point at a fresh folder for the life
// of the object, so no test reads or writes the settings of whoever runs it.
class TempHome {
 public:
  TempHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kx-qt-home-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) dir_ = tmpl;
    ::setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
  }
  ~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& Dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// One box or dialog as the person saw it.
struct Seen {
  std::string kind;  // "box", "file", "dialog"
  std::string caption;
  std::string text;
  bool onUiThread = false;
};

// Answers whatever modal window the program shows, from a queue of
// answers: a button's text for a box, a path for a file dialog, a function
// for any other dialog. Without an answer a box gets its first accepting
// button and a dialog is accepted.
class Person {
 public:
  using DialogAnswer = std::function<void(QDialog&)>;
  Person() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
    timer_.start();
  }
  void Click(std::string button) { boxAnswers_.push_back(std::move(button)); }
  void ChooseFile(std::string path) { fileAnswers_.push_back(std::move(path)); }
  // The next dialog with this title gets answer; other dialogs are accepted.
  void Handle(std::string title, DialogAnswer answer) { dialogAnswers_.push_back({std::move(title), std::move(answer)}); }
  const std::vector<Seen>& SeenSoFar() const { return seen_; }
  bool Saw(const std::string& caption, const std::string& text) const {
    for (const Seen& s : seen_)
      if (s.caption == caption && s.text == text) return true;
    return false;
  }
  std::string All() const {
    std::string all;
    for (const Seen& s : seen_) all += s.kind + " [" + s.caption + "] " + s.text + "\n";
    return all;
  }

 private:
  void Look() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w == handled_) return;
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      handled_ = w;
      seen_.push_back({"box", box->windowTitle().toStdString(), box->text().toStdString(),
                       box->thread() == qApp->thread()});
      QAbstractButton* chosen = nullptr;
      const std::string want = boxAnswers_.empty() ? std::string() : boxAnswers_.front();
      if (!boxAnswers_.empty()) boxAnswers_.pop_front();
      for (QAbstractButton* b : box->buttons()) {
        const std::string t = b->text().remove('&').toStdString();
        if (!want.empty() ? t == want : box->buttonRole(b) == QMessageBox::AcceptRole || box->buttonRole(b) == QMessageBox::YesRole) {
          chosen = b;
          break;
        }
      }
      if (!chosen && !box->buttons().isEmpty()) chosen = box->buttons().front();
      QMetaObject::invokeMethod(chosen, [chosen] { chosen->click(); }, Qt::QueuedConnection);
      return;
    }
    if (auto* files = qobject_cast<QFileDialog*>(w)) {
      handled_ = w;
      seen_.push_back({"file", files->windowTitle().toStdString(), "", true});
      if (fileAnswers_.empty()) {
        QMetaObject::invokeMethod(files, [files] { files->reject(); }, Qt::QueuedConnection);
        return;
      }
      const QString path = QString::fromStdString(fileAnswers_.front());
      fileAnswers_.pop_front();
      QMetaObject::invokeMethod(files, [files, path] {
        // As a person types it: the whole path into the name field.
        if (auto* name = files->findChild<QLineEdit*>("fileNameEdit")) name->setText(path);
        else files->selectFile(path);
        static_cast<QDialog*>(files)->accept();
      }, Qt::QueuedConnection);
      return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(w)) {
      // A window of the program's own that works while it is open (the
      // progress of long work) is left alone until something else shows.
      if (dialog->findChild<QWidget*>("Progress")) return;
      handled_ = w;
      seen_.push_back({"dialog", dialog->windowTitle().toStdString(), "", true});
      const std::string title = dialog->windowTitle().toStdString();
      for (auto it = dialogAnswers_.begin(); it != dialogAnswers_.end(); ++it) {
        if (it->first != title) continue;
        DialogAnswer answer = std::move(it->second);
        dialogAnswers_.erase(it);
        answered_.emplace_back(w);
        QMetaObject::invokeMethod(dialog, [dialog, answer] { answer(*dialog); }, Qt::QueuedConnection);
        return;
      }
      // A dialog answered before is the active one again when a box over
      // it closes: only an answer given for it goes to it then, never the
      // accept a new dialog gets.
      for (const QPointer<QWidget>& before : answered_)
        if (before == w) return;
      answered_.emplace_back(w);
      QMetaObject::invokeMethod(dialog, [dialog] { dialog->accept(); }, Qt::QueuedConnection);
    }
  }

  QTimer timer_;
  QPointer<QWidget> handled_;
  std::vector<QPointer<QWidget>> answered_;
  std::deque<std::string> boxAnswers_;
  std::deque<std::string> fileAnswers_;
  std::deque<std::pair<std::string, DialogAnswer>> dialogAnswers_;
  std::vector<Seen> seen_;
};

// The desktop program around one state, as RunDesktopInApplication builds it.
struct Desktop {
  Desktop() : state(ui, clock, &loop), session(state, SettingsStore()), window(state, ui, session) {
    initialised = session.Initialise(window);
    window.LoadView();
    window.show();
  }
  ~Desktop() { window.Close(); }
  // Waits, serving the event loop, until done() or the time runs out.
  static bool WaitUntil(const std::function<bool()>& done, int ms = 60000) { return QTest::qWaitFor(done, ms); }

  QtUi ui;
  QtMainLoop loop;
  SystemClock clock;
  AppState state;
  ProgramSession session;
  MainWindow window;
  bool initialised = false;
};

}  // namespace kx::qt_test
