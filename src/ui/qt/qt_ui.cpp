#include "ui/qt/qt_ui.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

namespace kx {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

QtUi::QtUi() : uiThreadObject_(new QObject) {
  if (QCoreApplication::instance()) uiThreadObject_->moveToThread(QCoreApplication::instance()->thread());
}

// Deleting the receiver drops the texts still queued for it; they would
// reach a Ui that is gone.
QtUi::~QtUi() {
  if (QThread::currentThread() == uiThreadObject_->thread()) delete uiThreadObject_;
  else uiThreadObject_->deleteLater();
}

void QtUi::SetLineSinks(LineSink status, LineSink product) {
  status_ = std::move(status);
  product_ = std::move(product);
}

void QtUi::RunOnUiThread(const std::function<void()>& fn) {
  if (QThread::currentThread() == uiThreadObject_->thread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(uiThreadObject_, fn, Qt::BlockingQueuedConnection);
}

// The lines never make a job wait: the text is handed over and the job goes
// on, so a window busy with a dialog cannot stall a transfer.
void QtUi::SetStatusLine(std::string_view text) {
  QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QMetaObject::invokeMethod(uiThreadObject_, [this, t] {
    if (status_) status_(t);
  }, Qt::QueuedConnection);
}

void QtUi::SetProductLine(std::string_view text) {
  QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QMetaObject::invokeMethod(uiThreadObject_, [this, t] {
    if (product_) product_(t);
  }, Qt::QueuedConnection);
}

void QtUi::Place(QWidget& box) const {
  if (PlacementX() == 0 || PlacementY() == 0) return;
  box.adjustSize();
  const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  const int caption = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
  const BoxPlacement p = PlaceBox(PlacementX(), PlacementY(), box.frameGeometry().width(), caption,
                                  area.width(), area.height());
  if (p.moved) box.move(p.x, p.y);
}

void QtUi::PresentBox(BoxKind kind, const std::string& text, const std::string& caption) {
  RunOnUiThread([&] {
    const QMessageBox::Icon icon = kind == BoxKind::Error  ? QMessageBox::Critical
                                   : kind == BoxKind::Info ? QMessageBox::Information
                                                           : QMessageBox::Warning;
    QMessageBox box(icon, Q(caption), Q(text), QMessageBox::Ok, owner_);
    Place(box);
    box.exec();
  });
}

int QtUi::PresentQuestion(QuestionKind kind, const std::string& text, const std::string& caption, int) {
  int answer = kIdCancel;
  RunOnUiThread([&] {
    QMessageBox box(QMessageBox::Question, Q(caption), Q(text), QMessageBox::NoButton, owner_);
    QAbstractButton* ok = nullptr;
    QAbstractButton* yes = nullptr;
    QAbstractButton* no = nullptr;
    switch (kind) {
      case QuestionKind::OkCancel:
        ok = box.addButton("Ok", QMessageBox::AcceptRole);
        box.setEscapeButton(box.addButton("Cancel", QMessageBox::RejectRole));
        break;
      case QuestionKind::YesNo:
        yes = box.addButton("Yes", QMessageBox::YesRole);
        no = box.addButton("No", QMessageBox::NoRole);
        box.setEscapeButton(no);
        break;
      case QuestionKind::YesNoCancel:
        yes = box.addButton("Yes", QMessageBox::YesRole);
        no = box.addButton("No", QMessageBox::NoRole);
        box.setEscapeButton(box.addButton("Cancel", QMessageBox::RejectRole));
        break;
    }
    Place(box);
    box.exec();
    // Closing the box is the escape answer: Cancel, or No for Yes/No.
    QAbstractButton* clicked = box.clickedButton();
    if (clicked && clicked == ok) answer = kIdOk;
    else if (clicked && clicked == yes) answer = kIdYes;
    else if (clicked && clicked == no) answer = kIdNo;
    else answer = kind == QuestionKind::YesNo ? kIdNo : kIdCancel;
  });
  return answer;
}

OverwriteAppend QtUi::PresentOverwriteAppend(const std::string& caption, const std::string& details) {
  OverwriteAppend answer = OverwriteAppend::Cancel;
  RunOnUiThread([&] {
    QMessageBox box(QMessageBox::Question, Q(caption), Q(details), QMessageBox::NoButton, owner_);
    QAbstractButton* overwrite = box.addButton("&Overwrite", QMessageBox::AcceptRole);
    QAbstractButton* append = box.addButton("&Append", QMessageBox::AcceptRole);
    box.setEscapeButton(box.addButton("Cancel", QMessageBox::RejectRole));
    Place(box);
    box.exec();
    if (box.clickedButton() == overwrite) answer = OverwriteAppend::Overwrite;
    else if (box.clickedButton() == append) answer = OverwriteAppend::Append;
  });
  return answer;
}

std::vector<int> QtUi::PresentChoice(const ChoiceRequest& request) {
  std::vector<int> picked;
  RunOnUiThread([&] {
    QDialog dialog(owner_);
    dialog.setWindowTitle(Q(request.caption));
    auto* layout = new QVBoxLayout(&dialog);
    if (!request.prompt.empty()) layout->addWidget(new QLabel(Q(request.prompt)));
    auto* list = new QListWidget;
    list->setSelectionMode(request.multiple ? QAbstractItemView::ExtendedSelection
                                            : QAbstractItemView::SingleSelection);
    for (const auto& item : request.items) list->addItem(Q(item));
    for (const int i : request.preselected) {
      if (i >= 0 && i < list->count()) list->item(i)->setSelected(true);
    }
    if (!request.preselected.empty() && request.preselected.front() >= 0 &&
        request.preselected.front() < list->count()) {
      list->setCurrentRow(request.preselected.front(), QItemSelectionModel::NoUpdate);
    } else if (request.preselected.empty() && list->count() > 0) {
      // OK without touching the list takes the first entry, as the
      // keyboard focus on it promises.
      list->setCurrentRow(0);
    }
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    Place(dialog);
    if (dialog.exec() != QDialog::Accepted) return;
    for (int i = 0; i < list->count(); ++i) {
      if (list->item(i)->isSelected()) picked.push_back(i);
    }
  });
  return picked;
}

std::optional<std::string> QtUi::PresentText(const TextRequest& request) {
  std::optional<std::string> typed;
  RunOnUiThread([&] {
    QInputDialog dialog(owner_);
    dialog.setWindowTitle(Q(request.caption));
    dialog.setLabelText(Q(request.prompt));
    dialog.setTextValue(Q(request.initial));
    Place(dialog);
    if (dialog.exec() == QDialog::Accepted) typed = dialog.textValue().toStdString();
  });
  return typed;
}

std::optional<FileDialogResult> QtUi::PresentFile(const FileDialogRequest& request) {
  std::optional<FileDialogResult> result;
  RunOnUiThread([&] {
    QStringList filters;
    std::vector<std::string> labels;
    if (!request.filters.empty()) {
      for (const auto& f : request.filters) {
        // Qt reads the patterns from the parentheses of the label.
        std::string label = f.label;
        if (label.find('(') == std::string::npos) label += " (" + f.pattern + ")";
        // "*.*" would hide files without a dot, which are common here.
        if (const auto at = label.find("(*.*)"); at != std::string::npos) label.replace(at, 5, "(*)");
        filters << Q(label);
      }
    } else {
      filters << Q(FirstFilterLabel(request)) << QString(kAllFilesFilter) + " (*)";
    }
    QFileDialog dialog(owner_, Q(request.title), Q(request.folder));
    // The program asks its own overwrite question and adds its own
    // extension; the dialog must do neither.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile
                                    : request.multiple ? QFileDialog::ExistingFiles
                                                       : QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    const int start = request.filters.empty() ? 0 : std::clamp(request.filterIndex - 1, 0, int(filters.size()) - 1);
    dialog.selectNameFilter(filters.at(start));
    if (!request.fileName.empty()) dialog.selectFile(Q(request.fileName));
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return;
    FileDialogResult r;
    for (const auto& c : chosen) r.paths.push_back(c.toStdString());
    r.path = r.paths.front();
    r.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (r.filterIndex < 1) r.filterIndex = 1;
    r.firstFilter = r.filterIndex == 1;
    result = std::move(r);
  });
  return result;
}

std::string QtUi::PresentClipboard(const std::string& text) {
  std::string failure;
  RunOnUiThread([&] {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
      failure = "Failed to open clipboard";
      return;
    }
    clipboard->setText(Q(text));
  });
  return failure;
}

}  // namespace kx
