/*
 * Shows the program's questions, notices, choices and file dialogs as modal Qt boxes and hands the
 * person's answer back to the calling thread. A method that puts up a box builds it inside
 * RunOnUiThread, runs exec() there and writes the answer into a local of the caller; the
 * references captured for this stay valid because the caller is blocked until the box is gone. The
 * status and product lines go another way: their text is copied, queued to the same receiver
 * object and not waited for. Cancelling comes back as an empty vector, an empty optional or the
 * question's own cancel value, so callers need no separate flag. The sinks and the owner window
 * are shared by these calls and belong to the user interface thread.
 */
#include "ui/qt/qt_ui.h"

#include <QApplication>
#include <QCheckBox>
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
#include <QRegularExpression>
#include <QGridLayout>
#include <QTreeWidget>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>
#include <optional>

#include "ui/qt/dlg_competition_pilot.h"
#include "ui/qt/dlg_rest_pilot.h"

namespace kx {

namespace {

// Reads the string as UTF-8, which is also what toStdString() produces on the way back.
QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The receiver has no parent because Qt refuses to move an object with a parent to another thread.
// The move lets a QtUi built on a worker thread still deliver to the application's thread; without
// an application object the receiver stays on the constructing thread, which then counts as the
// user interface thread.
QtUi::QtUi() : uiThreadObject_(new QObject) {
  if (QCoreApplication::instance()) uiThreadObject_->moveToThread(QCoreApplication::instance()->thread());
}

// Deleting the receiver drops the texts still queued for it; they would
// reach a Ui that is gone.
QtUi::~QtUi() {
  // A QObject may be deleted directly only on its own thread, where no event for it can be in
  // delivery at that moment. From elsewhere the deletion is queued to that thread's event loop.
  if (QThread::currentThread() == uiThreadObject_->thread()) delete uiThreadObject_;
  else uiThreadObject_->deleteLater();
}

// The queued calls read the sinks on the user interface thread without a lock, so they have to be
// set from that thread. An empty sink is allowed: the text meant for it is dropped.
void QtUi::SetLineSinks(LineSink status, LineSink product) {
  status_ = std::move(status);
  product_ = std::move(product);
}

void QtUi::RunOnUiThread(const std::function<void()>& fn) {
  // This check is needed for more than speed: a blocking queued call to the caller's own thread
  // would wait for itself forever. It also lets one dialog open another from inside fn.
  if (QThread::currentThread() == uiThreadObject_->thread()) {
    fn();
    return;
  }
  // The caller sleeps until fn has returned, which is why fn may capture locals by reference. The
  // user interface thread must be running its event loop and must not itself be waiting for this
  // caller, or both stop for good.
  QMetaObject::invokeMethod(uiThreadObject_, fn, Qt::BlockingQueuedConnection);
}

// The lines never make a job wait: the text is handed over and the job goes
// on, so a window busy with a dialog cannot stall a transfer.
void QtUi::SetStatusLine(std::string_view text) {
  // The view may point into a buffer the caller reuses as soon as this returns, so the text is
  // copied before it is queued.
  QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Queued even when called on the user interface thread, so the sink runs only once control is
  // back in an event loop; a dialog's own loop counts as well. The sink is tested at that moment,
  // not when the text is posted.
  QMetaObject::invokeMethod(uiThreadObject_, [this, t] {
    if (status_) status_(t);
  }, Qt::QueuedConnection);
}

// Works as SetStatusLine does and posts to the same receiver, so status and product texts sent
// from one thread arrive in the order they were sent.
void QtUi::SetProductLine(std::string_view text) {
  QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QMetaObject::invokeMethod(uiThreadObject_, [this, t] {
    if (product_) product_(t);
  }, Qt::QueuedConnection);
}

void QtUi::Place(QWidget& box) const {
  // A zero in either coordinate means no position was asked for, and Qt then places the box
  // itself.
  if (PlacementX() == 0 || PlacementY() == 0) return;
  // The box has not been shown yet, so its size must be worked out from its contents first;
  // otherwise the width passed on below would not be that of the finished box. For the same reason
  // Place is called after the last button or row has been added.
  box.adjustSize();
  const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
  // With no screen to ask, a desktop of 1024 by 768 is assumed, so the calculation still has
  // bounds to work with.
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  const int caption = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
  // PlaceBox does the arithmetic from plain numbers: the wanted position, the width of the box,
  // the caption height and the size of the screen. Only the move itself is left to Qt.
  const BoxPlacement p = PlaceBox(PlacementX(), PlacementY(), box.frameGeometry().width(), caption,
                                  area.width(), area.height());
  if (p.moved) box.move(p.x, p.y);
}

void QtUi::PresentBox(BoxKind kind, const std::string& text, const std::string& caption) {
  RunOnUiThread([&] {
    // Kinds other than Error and Info get the warning icon, including one that might be added to
    // BoxKind later.
    const QMessageBox::Icon icon = kind == BoxKind::Error  ? QMessageBox::Critical
                                   : kind == BoxKind::Info ? QMessageBox::Information
                                                           : QMessageBox::Warning;
    QMessageBox box(icon, Q(caption), Q(text), QMessageBox::Ok, owner_);
    Place(box);
    box.exec();
  });
}

// Returns one of the kId values. The button texts and the set of buttons depend on the kind, and
// the button that Escape presses is named explicitly in each case.
int QtUi::PresentQuestion(QuestionKind kind, const std::string& text, const std::string& caption, int) {
  int answer = kIdCancel;
  RunOnUiThread([&] {
    QMessageBox box(QMessageBox::Question, Q(caption), Q(text), QMessageBox::NoButton, owner_);
    // Only the buttons the kind calls for are created; the other pointers stay null, and the
    // comparison after exec() has to allow for that.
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
        // A Yes/No question has no Cancel button, so No takes Escape and the closing of the
        // window.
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
    // The test for null comes first because ok, yes or no may be null too: without it, a box
    // closed with no clicked button would compare equal to a button that was never made and count
    // as Ok.
    if (clicked && clicked == ok) answer = kIdOk;
    else if (clicked && clicked == yes) answer = kIdYes;
    else if (clicked && clicked == no) answer = kIdNo;
    else answer = kind == QuestionKind::YesNo ? kIdNo : kIdCancel;
  });
  return answer;
}

namespace {

// One line of the "New Track Log" details: "<label>: <first> - <last>  (<duration>)".
struct TrackPairRow {
  // The four texts are kept exactly as they stand in the line; nothing is parsed as a time.
  QString label, first, last, duration;
};

// All or nothing: a single line of another shape makes the whole text free text, so the caller
// never shows half a table.
std::optional<std::vector<TrackPairRow>> ParseTrackPair(const QString& details) {
  // The label ends at its first colon, and two spaces must stand before the parenthesis. "New:
  // 10:00:00 - 11:30:00  (01:30:00)" gives "New", "10:00:00", "11:30:00" and "01:30:00". The
  // expression is static, so it is compiled once.
  static const QRegularExpression line(R"(^([^:]+): (.+) - (.+)  \((.+)\)$)");
  std::vector<TrackPairRow> rows;
  // Empty parts are skipped so that a line break at the end does not count as a line that fails to
  // match.
  for (const QString& l : details.split('\n', Qt::SkipEmptyParts)) {
    const QRegularExpressionMatch m = line.match(l);
    if (!m.hasMatch()) return std::nullopt;
    rows.push_back({m.captured(1), m.captured(2), m.captured(3), m.captured(4)});
  }
  // Empty details are treated as free text too; a returned vector therefore has at least one row.
  if (rows.empty()) return std::nullopt;
  return rows;
}

// The label is created without a parent; the layout it is added to passes it to the dialog, which
// deletes it. The object name makes the cell findable from outside, and its text can be marked
// with the mouse for copying.
QLabel* Cell(const QString& text, const QString& name) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

// Chooses between two layouts by the shape of the details: a comparison table when each line
// parses as a track row, else an ordinary message box. The answer starts as Cancel, so each way
// out that presses neither of the other buttons ends there.
OverwriteAppend QtUi::PresentOverwriteAppend(const std::string& caption, const std::string& details) {
  OverwriteAppend answer = OverwriteAppend::Cancel;
  RunOnUiThread([&] {
    const std::optional<std::vector<TrackPairRow>> pair = ParseTrackPair(Q(details));
    if (!pair) {
      // A file name or other free text: a box says it best.
      QMessageBox box(QMessageBox::Question, Q(caption), Q(details), QMessageBox::NoButton, owner_);
      // Overwrite and Append share the accept role, so the role cannot tell them apart; the answer
      // is found by comparing the clicked button itself.
      QAbstractButton* overwrite = box.addButton("&Overwrite", QMessageBox::AcceptRole);
      QAbstractButton* append = box.addButton("&Append", QMessageBox::AcceptRole);
      box.setEscapeButton(box.addButton("Cancel", QMessageBox::RejectRole));
      Place(box);
      box.exec();
      if (box.clickedButton() == overwrite) answer = OverwriteAppend::Overwrite;
      else if (box.clickedButton() == append) answer = OverwriteAppend::Append;
      return;
    }
    // Two tracks side by side, so the times can be compared at a glance.
    QDialog dialog(owner_);
    dialog.setWindowTitle(Q(caption));
    // The dialog is on the stack and owns its layout; widgets added through the layouts become its
    // children and are deleted with it, so nothing here is freed by hand.
    auto* layout = new QVBoxLayout(&dialog);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("First position"), 0, 1);
    grid->addWidget(new QLabel("Last position"), 0, 2);
    grid->addWidget(new QLabel("Duration"), 0, 3);
    // Row 0 holds the column headings, and column 0 has none because the row labels stand there.
    int r = 1;
    for (const TrackPairRow& row : *pair) {
      // The key is the first half of the cells' object names: a label beginning with "New" gives
      // "NewFirst", "NewLast" and "NewDuration", while an unrecognised label in the second row
      // gives "2First" and so on.
      const QString key = row.label.startsWith("New") ? "New" : row.label.startsWith("Current") ? "Current"
                                                                                                : QString::number(r);
      grid->addWidget(new QLabel(row.label), r, 0);
      grid->addWidget(Cell(row.first, key + "First"), r, 1);
      grid->addWidget(Cell(row.last, key + "Last"), r, 2);
      grid->addWidget(Cell(row.duration, key + "Duration"), r, 3);
      ++r;
    }
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox;
    QPushButton* overwrite = buttons->addButton("&Overwrite", QDialogButtonBox::AcceptRole);
    overwrite->setObjectName("Overwrite");
    QPushButton* append = buttons->addButton("&Append", QDialogButtonBox::AcceptRole);
    append->setObjectName("Append");
    QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName("Cancel");
    overwrite->setDefault(true);
    // The answer is stored before accept() ends exec(). Both captured objects outlive the
    // connection, since the dialog is local to the enclosing call.
    QObject::connect(overwrite, &QPushButton::clicked, &dialog, [&] {
      answer = OverwriteAppend::Overwrite;
      dialog.accept();
    });
    QObject::connect(append, &QPushButton::clicked, &dialog, [&] {
      answer = OverwriteAppend::Append;
      dialog.accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    Place(dialog);
    // Closing the window is Cancel, whatever a button said before.
    if (dialog.exec() != QDialog::Accepted) answer = OverwriteAppend::Cancel;
  });
  return answer;
}

namespace {

// The prompt without its last line when that line only names the columns
// a plain list cannot show.
QString PromptWithoutColumnLine(const ChoiceRequest& request) {
  // The last line is removed only when it equals the captions joined by three spaces. With the
  // columns "No" and "Date", the prompt "Pick one\nNo   Date" becomes "Pick one", because the
  // table header shows those captions already.
  QString prompt = Q(request.prompt);
  if (request.columns.empty()) return prompt;
  QStringList captions;
  for (const auto& c : request.columns) captions << Q(c);
  // A prompt of a single line gives -1 here and is kept whole, even if it consists of the
  // captions.
  const qsizetype cut = prompt.lastIndexOf('\n');
  if (cut >= 0 && prompt.mid(cut + 1) == captions.join("   ")) prompt.truncate(cut);
  return prompt;
}

}  // namespace

// These are the kinds PresentChoice has a dialog of its own for. The two must change together: a
// kind added only here would be announced as a form and then shown as a table.
bool QtUi::HasFormDialog(ChoiceKind kind) const {
  return kind == ChoiceKind::CompetitionPilot || kind == ChoiceKind::UploadPilot || kind == ChoiceKind::PilotIdOffer;
}

// Returns the chosen indices, or an empty vector for Cancel. A form dialog is used only if both
// the kind and the actual type of request.form fit; a null form fails the cast, and the request
// falls through to the table or list.
std::vector<int> QtUi::PresentChoice(const ChoiceRequest& request) {
  if (auto* form = dynamic_cast<UploadPilotForm*>(request.form); form && request.kind == ChoiceKind::UploadPilot) {
    bool confirmed = false;
    RunOnUiThread([&] {
      UploadPilotDialog dialog(*form, Q(request.caption), owner_);
      Place(dialog);
      confirmed = dialog.exec() == QDialog::Accepted;
    });
    if (!confirmed) return {};
    // A confirmed dialog must not look like a cancelled one, so there is always an index: an
    // accepted entry 3 returns {3}, while no accepted entry or a negative one returns {0}.
    return {form->accepted && form->accepted->entry >= 0 ? form->accepted->entry : 0};
  }
  if (auto* form = dynamic_cast<PilotIdOfferForm*>(request.form); form && request.kind == ChoiceKind::PilotIdOffer) {
    bool confirmed = false;
    RunOnUiThread([&] {
      PilotIdOfferDialog dialog(*form, Q(request.caption), owner_);
      Place(dialog);
      confirmed = dialog.exec() == QDialog::Accepted;
    });
    if (!confirmed) return {};
    // The index carries no choice here; a vector that is not empty just says the offer was
    // confirmed.
    return {0};
  }
  if (auto* form = dynamic_cast<CompetitionPilotForm*>(request.form);
      form && request.kind == ChoiceKind::CompetitionPilot) {
    bool confirmed = false;
    RunOnUiThread([&] {
      CompetitionPilotDialog dialog(*form, Q(request.caption), owner_);
      confirmed = dialog.exec() == QDialog::Accepted;
    });
    // What was typed is in the form; the index only says it was confirmed.
    if (!confirmed) return {};
    return {request.preselected.empty() ? 0 : request.preselected.front()};
  }
  // The plain list serves only the List kind without columns; other kinds get the table even when
  // they name no columns.
  if (request.kind != ChoiceKind::List || !request.columns.empty()) return PresentTableChoice(request);
  return PresentListChoice(request);
}

std::vector<int> QtUi::PresentTableChoice(const ChoiceRequest& request) {
  // Stays empty when the dialog is cancelled, which is how the caller recognises it.
  std::vector<int> picked;
  RunOnUiThread([&] {
    QDialog dialog(owner_);
    dialog.setWindowTitle(Q(request.caption));
    auto* layout = new QVBoxLayout(&dialog);
    const QString prompt = PromptWithoutColumnLine(request);
    if (!prompt.isEmpty()) {
      auto* text = new QLabel(prompt);
      text->setObjectName("Prompt");
      layout->addWidget(text);
    }
    auto* table = new QTreeWidget;
    table->setObjectName("Choices");
    table->setRootIsDecorated(false);
    table->setUniformRowHeights(true);
    table->setAllColumnsShowFocus(true);
    QStringList headers;
    for (const auto& c : request.columns) headers << Q(c);
    // Without captions the table still needs one column to show its items in, so it gets one with
    // an empty heading.
    if (headers.isEmpty()) headers << QString();
    table->setColumnCount(static_cast<int>(headers.size()));
    table->setHeaderLabels(headers);
    table->setSelectionMode(request.multiple ? QAbstractItemView::ExtendedSelection
                                             : QAbstractItemView::SingleSelection);
    for (const auto& item : request.items) {
      // Three spaces separate the cells, as they do in the caption line of the prompt: "1   12:00"
      // becomes "1" and "12:00". Single spaces inside a cell do not split it.
      QStringList cells = Q(item).split("   ");
      // Extra separators belong to the last cell; missing cells stay empty.
      while (cells.size() > headers.size()) cells[cells.size() - 2] += "   " + cells.takeLast();
      table->addTopLevelItem(new QTreeWidgetItem(cells));
    }
    for (int c = 0; c < table->columnCount(); ++c) table->resizeColumnToContents(c);
    const int count = table->topLevelItemCount();
    // Indices outside the table are ignored, since topLevelItem() would return null for them.
    for (const int i : request.preselected) {
      if (i >= 0 && i < count) table->topLevelItem(i)->setSelected(true);
    }
    if (!request.preselected.empty() && request.preselected.front() >= 0 && request.preselected.front() < count) {
      // NoUpdate moves only the keyboard focus. Without it, making a row current would replace the
      // selection just made, and of several preselected rows only the first would remain.
      table->setCurrentItem(table->topLevelItem(request.preselected.front()), 0, QItemSelectionModel::NoUpdate);
    } else if (request.preselected.empty() && count > 0) {
      // Here the default behaviour is wanted: the first row becomes current and selected, so OK at
      // once returns {0}.
      table->setCurrentItem(table->topLevelItem(0));
    }
    layout->addWidget(table);
    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    ok->setObjectName("Ok");
    ok->setDefault(true);
    // Set by the All button, which closes the dialog as accepted like OK; the collecting loop then
    // takes each row whatever is selected.
    bool all = false;
    if (request.kind == ChoiceKind::InstrumentTracks) {
      QPushButton* every = buttons->addButton("&All", QDialogButtonBox::AcceptRole);
      every->setObjectName("All");
      QObject::connect(every, &QPushButton::clicked, &dialog, [&] {
        all = true;
        dialog.accept();
      });
    }
    QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName("Cancel");
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(table, &QTreeWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    Place(dialog);
    if (dialog.exec() != QDialog::Accepted) return;
    // Walking the rows from the top gives the indices in ascending order, however the rows were
    // clicked. The selected-items list of the widget promises no such order.
    for (int i = 0; i < count; ++i) {
      if (all || table->topLevelItem(i)->isSelected()) picked.push_back(i);
    }
    // OK with no row is not Cancel for a file's tracks: the reader says so.
    if (picked.empty() && request.kind == ChoiceKind::FileTracks) picked.push_back(-1);
  });
  return picked;
}

// Shows one column of texts and returns the selected rows in ascending order, empty after Cancel.
// What is selected at the start depends on the request: the preselected rows, nothing if a
// deliberate choice is required, or else the first row.
std::vector<int> QtUi::PresentListChoice(const ChoiceRequest& request) {
  std::vector<int> picked;
  RunOnUiThread([&] {
    QDialog dialog(owner_);
    dialog.setWindowTitle(Q(request.caption));
    auto* layout = new QVBoxLayout(&dialog);
    if (!request.prompt.empty()) layout->addWidget(new QLabel(Q(request.prompt)));
    auto* list = new QListWidget;
    list->setObjectName("Choices");
    list->setSelectionMode(request.multiple ? QAbstractItemView::ExtendedSelection
                                            : QAbstractItemView::SingleSelection);
    for (const auto& item : request.items) list->addItem(Q(item));
    for (const int i : request.preselected) {
      if (i >= 0 && i < list->count()) list->item(i)->setSelected(true);
    }
    if (!request.preselected.empty() && request.preselected.front() >= 0 &&
        request.preselected.front() < list->count()) {
      // As in the table, the focus goes to the first preselected row without disturbing the
      // others.
      list->setCurrentRow(request.preselected.front(), QItemSelectionModel::NoUpdate);
    } else if (request.requireSelection && list->count() > 0) {
      // The first row gets the focus but is not selected, so the person has to pick something
      // before OK works.
      list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    } else if (request.preselected.empty() && list->count() > 0) {
      // OK without touching the list takes the first entry, as the
      // keyboard focus on it promises.
      list->setCurrentRow(0);
    }
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog, list, &request] {
      // OK with nothing selected leaves the dialog open when a selection is required; otherwise
      // the empty result would read as Cancel.
      if (request.requireSelection && list->selectedItems().isEmpty()) return;
      dialog.accept();
    });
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
  // QInputDialog has no room for a note after the field and takes no validator for its text, so
  // these requests go to a dialog built by hand.
  if (!request.note.empty() || request.digitsOnly) return PresentNotedText(request);
  std::optional<std::string> typed;
  RunOnUiThread([&] {
    QInputDialog dialog(owner_);
    dialog.setWindowTitle(Q(request.caption));
    dialog.setLabelText(Q(request.prompt));
    dialog.setTextValue(Q(request.initial));
    Place(dialog);
    // A confirmed empty text is an empty string, while Cancel leaves the optional without a value.
    // Callers can tell the two apart.
    if (dialog.exec() == QDialog::Accepted) typed = dialog.textValue().toStdString();
  });
  return typed;
}

// A field with its note after it, or one that takes digits only.
std::optional<std::string> QtUi::PresentNotedText(const TextRequest& request) {
  std::optional<std::string> typed;
  RunOnUiThread([&] {
    QDialog dialog(owner_);
    dialog.setWindowTitle(Q(request.caption));
    auto* layout = new QVBoxLayout(&dialog);
    auto* prompt = new QLabel(Q(request.prompt));
    prompt->setWordWrap(true);
    layout->addWidget(prompt);
    auto* row = new QHBoxLayout;
    auto* field = new QLineEdit(Q(request.initial));
    field->setObjectName("Text");
    // The pattern also matches an empty field, so clearing it and pressing OK yields an empty
    // string. The field is the validator's parent and deletes it.
    if (request.digitsOnly) field->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), field));
    row->addWidget(field);
    if (!request.note.empty()) row->addWidget(new QLabel(Q(request.note)));
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    Place(dialog);
    if (dialog.exec() == QDialog::Accepted) typed = field->text().toStdString();
  });
  return typed;
}

// Returns one text per requested field, in the order of request.fields; the position is all that
// ties a value to its label. No value at all means Cancel, which differs from a confirmed form
// without fields.
std::optional<std::vector<std::string>> QtUi::PresentForm(const FormRequest& request) {
  std::optional<std::vector<std::string>> typed;
  RunOnUiThread([&] {
    QDialog dialog(owner_);
    dialog.setWindowTitle(Q(request.caption));
    auto* layout = new QVBoxLayout(&dialog);
    if (!request.prompt.empty()) {
      auto* prompt = new QLabel(Q(request.prompt).trimmed());
      prompt->setWordWrap(true);
      layout->addWidget(prompt);
    }
    auto* form = new QFormLayout;
    // The pointers are only borrowed: the dialog owns the fields, so they have to be read before
    // it goes out of scope.
    std::vector<QLineEdit*> fields;
    for (const FormField& f : request.fields) {
      auto* edit = new QLineEdit(Q(f.initial));
      edit->setObjectName(Q(f.label));
      form->addRow(Q(f.label), edit);
      fields.push_back(edit);
    }
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    Place(dialog);
    if (dialog.exec() != QDialog::Accepted) return;
    std::vector<std::string> values;
    for (QLineEdit* e : fields) values.push_back(e->text().toStdString());
    typed = std::move(values);
  });
  return typed;
}

// Returns no value when the dialog is cancelled or yields no file. Otherwise paths holds the whole
// selection, path repeats its first entry, and filterIndex counts from 1 as it does in the
// request.
std::optional<FileDialogResult> QtUi::PresentFile(const FileDialogRequest& request) {
  std::optional<FileDialogResult> result;
  RunOnUiThread([&] {
    QStringList filters;
    std::vector<std::string> labels;
    if (!request.filters.empty()) {
      for (const auto& f : request.filters) {
        // Qt reads the patterns from the parentheses of the label.
        std::string label = f.label;
        // A label without parentheses gets its pattern appended: "Logs" with "*.log" becomes "Logs
        // (*.log)". A label that has some already is taken to contain its pattern.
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
    // Saving must accept a name that does not exist yet, while opening insists on existing files.
    dialog.setFileMode(request.save ? QFileDialog::AnyFile
                                    : request.multiple ? QFileDialog::ExistingFiles
                                                       : QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    // Turns the index counted from 1 into a list position and forces it into range: with three
    // filters, 2 gives 1, 0 gives 0 and 9 gives 2. The built-in pair of filters starts with its
    // first.
    const int start = request.filters.empty() ? 0 : std::clamp(request.filterIndex - 1, 0, int(filters.size()) - 1);
    dialog.selectNameFilter(filters.at(start));
    if (!request.fileName.empty()) dialog.selectFile(Q(request.fileName));
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return;
    FileDialogResult r;
    for (const auto& c : chosen) r.paths.push_back(c.toStdString());
    r.path = r.paths.front();
    // Back to counting from 1. A filter that is not found gives -1 + 1 = 0, which the next line
    // raises to 1; of two identical filters the first is reported.
    r.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (r.filterIndex < 1) r.filterIndex = 1;
    r.firstFilter = r.filterIndex == 1;
    result = std::move(r);
  });
  return result;
}

// Returns the index of the pressed button, or escapeAnswer if none was pressed. If escapeAnswer is
// the index of a button, Escape presses that one; a value outside the list is still returned as it
// is, but no button is tied to it.
int QtUi::PresentButtons(const std::string& text, const std::string& caption,
                         const std::vector<std::string>& buttons, int escapeAnswer) {
  int answer = escapeAnswer;
  RunOnUiThread([&] {
    QMessageBox box(QMessageBox::Question, Q(CutUtf8(caption, kBoxTextMax)), Q(CutUtf8(text, kBoxTextMax)),
                    QMessageBox::NoButton, owner_);
    std::vector<QAbstractButton*> shown;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      const bool escape = static_cast<int>(i) == escapeAnswer;
      // Qt may arrange the buttons by role and platform, so their place on screen need not follow
      // the list. The answer is therefore found through the pointers kept in shown, whose order
      // matches the indices.
      QPushButton* b = box.addButton(Q(buttons[i]), escape ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
      b->setObjectName(QStringLiteral("Button%1").arg(i));
      if (escape) box.setEscapeButton(b);
      if (i == 0) box.setDefaultButton(b);
      shown.push_back(b);
    }
    Place(box);
    box.exec();
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (box.clickedButton() == shown[i]) answer = static_cast<int>(i);
    }
  });
  return answer;
}

// Returns whether further notices should be skipped.
bool QtUi::PresentNotice(const std::string& text, const std::string& caption) {
  bool skip = false;
  RunOnUiThread([&] {
    QMessageBox box(QMessageBox::Warning, Q(caption), Q(text), QMessageBox::Ok, owner_);
    auto* check = new QCheckBox("&Skip further notifications");
    check->setObjectName("SkipFurther");
    // The box takes ownership of the check box, so the tick has to be read while the box still
    // exists.
    box.setCheckBox(check);
    Place(box);
    box.exec();
    // Closing the box counts as OK: the tick holds either way.
    skip = check->isChecked();
  });
  return skip;
}

// Returns an empty string on success and the message to show otherwise. The clipboard belongs to
// the user interface thread, so this goes through RunOnUiThread although no box appears.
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
