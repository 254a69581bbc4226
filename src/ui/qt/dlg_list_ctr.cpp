/*
 * Lets the person edit one airspace as text, with a warning distance, in a window that can outlive
 * a single question. Ask fills the fields, opens the window if it is hidden and waits in a nested
 * event loop. Both accept and reject go through Finish, which records the answer and ends that
 * loop, so Ask can return the fields or nothing.
 */
#include "ui/qt/dlg_list_ctr.h"

#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace kx {

QString CtrTextForEditor(const std::string& text) {
  QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  q.replace("\r\n", "\n");
  return q;
}

// Expects bare line feeds, as a plain text edit gives them; a "\r\n" already in the text would
// come out as "\r\r\n".
std::string CtrTextFromEditor(const QString& text) {
  QString q = text;
  q.replace("\n", "\r\n");
  return q.toStdString();
}

CtrEditDialog::CtrEditDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Edit CTR");
  setModal(true);
  text_ = new QPlainTextEdit;
  text_->setObjectName("CtrText");
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Room for the edit form's comment lines and a handful of segments.
  const QFontMetrics metrics(text_->font());
  text_->setMinimumSize(metrics.horizontalAdvance(QString(60, 'X')), metrics.lineSpacing() * 16);
  distance_ = new QLineEdit;
  distance_->setObjectName("WarningDistance");

  auto* form = new QFormLayout;
  form->addRow("&Warning distance (m)", distance_);
  auto* buttons = new QDialogButtonBox;
  QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  ok->setObjectName("Ok");
  // Enter belongs to the text: a new line, not OK.
  ok->setAutoDefault(false);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole)->setObjectName("Cancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &CtrEditDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CtrEditDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_, 1);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

std::optional<CtrDialogInput> CtrEditDialog::Ask(const CtrDialogInput& shown) {
  // After a failed check the fields already hold this; setting them again
  // would only move the cursor away from where the person was.
  if (CtrTextFromEditor(text_->toPlainText()) != shown.text) text_->setPlainText(CtrTextForEditor(shown.text));
  if (distance_->text().toStdString() != shown.warningDistance) {
    distance_->setText(QString::fromStdString(shown.warningDistance));
  }
  if (!isVisible()) {
    show();
    text_->setFocus();
  }
  // Cleared before the wait, so that only a Finish(true) during this loop counts as OK.
  ok_ = false;
  QEventLoop loop;
  waiting_ = &loop;
  loop.exec(QEventLoop::DialogExec);
  waiting_ = nullptr;
  if (!ok_) return std::nullopt;
  return CtrDialogInput{CtrTextFromEditor(text_->toPlainText()), distance_->text().toStdString()};
}

void CtrEditDialog::Finish(bool ok) {
  ok_ = ok;
  if (waiting_) waiting_->quit();
}

// Does not call QDialog::accept, which would hide the window before the caller has checked the
// text.
void CtrEditDialog::accept() { Finish(true); }

// Escape arrives here as well as Cancel. The window is only hidden, so a later Ask can show it
// again.
void CtrEditDialog::reject() {
  hide();
  setResult(QDialog::Rejected);
  Finish(false);
}

}  // namespace kx
