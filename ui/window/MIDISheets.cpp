/*
 * Builds two window-modal sheets that report the user's decision through callbacks instead of
 * closing themselves. The buttons and the Escape key end in the overridden accept and reject,
 * which just call the stored function, so a sheet stays up until closeSheet is called. The output
 * sheet passes its two entries on as plain text and can show a message beside them, without
 * judging the entries itself.
 */
#include "MIDISheets.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

MIDIAssignmentDialog::MIDIAssignmentDialog(QWidget* parent, std::function<void()> cancel)
    : QDialog(parent), cancel_(std::move(cancel)) {
  setObjectName(QStringLiteral("midiAssignmentWindow"));
  setWindowTitle(tr("Assign MIDI Note"));
  setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(tr("Play the MIDI note to assign\u2026"), this);
  text->setObjectName(QStringLiteral("midiAssignmentText"));
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelMIDIAssignmentButton"));
  connect(buttons, &QDialogButtonBox::rejected, this, &MIDIAssignmentDialog::reject);
  layout->addWidget(buttons);
}

// The base reject is not called, so Cancel, Escape or closing the window leaves the sheet visible
// until closeSheet.
void MIDIAssignmentDialog::reject() {
  if (cancel_) cancel_();
}

// Goes to the base done directly: the overridden reject would report a cancel and leave the sheet
// open.
void MIDIAssignmentDialog::closeSheet() { QDialog::done(QDialog::Rejected); }

MIDIOutputConfigurationDialog::MIDIOutputConfigurationDialog(QWidget* parent, std::function<void()> ok,
                                                             std::function<void()> cancel)
    : QDialog(parent), ok_(std::move(ok)), cancel_(std::move(cancel)) {
  setObjectName(QStringLiteral("midiOutputConfigurationWindow"));
  setWindowTitle(tr("MIDI Output"));
  setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  channelField_ = new QLineEdit(this);
  channelField_->setObjectName(QStringLiteral("midiOutputChannelTextField"));
  noteField_ = new QLineEdit(this);
  noteField_->setObjectName(QStringLiteral("midiOutputNoteTextField"));
  form->addRow(tr("Channel (0\u201316):"), channelField_);
  form->addRow(tr("Note (0\u2013127):"), noteField_);
  layout->addLayout(form);
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("midiOutputConfigurationMessage"));
  message_->setWordWrap(true);
  // Starts hidden so that the empty line takes no room in the layout; setMessage shows it.
  message_->hide();
  layout->addWidget(message_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okMIDIOutputConfigurationButton"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelMIDIOutputConfigurationButton"));
  connect(buttons, &QDialogButtonBox::accepted, this, &MIDIOutputConfigurationDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &MIDIOutputConfigurationDialog::reject);
  layout->addWidget(buttons);
}

// Keeps the sheet open with both texts in place, so a refused entry can be corrected and confirmed
// again.
void MIDIOutputConfigurationDialog::accept() {
  if (ok_) ok_();
}

void MIDIOutputConfigurationDialog::reject() {
  if (cancel_) cancel_();
}

// The result is Rejected after an OK too, so `finished` does not tell the two apart; only the
// callbacks do.
void MIDIOutputConfigurationDialog::closeSheet() { QDialog::done(QDialog::Rejected); }

void MIDIOutputConfigurationDialog::setFields(const QString& channel, const QString& note) {
  channelField_->setText(channel);
  noteField_->setText(note);
  // Focus plus selection lets the first key typed replace the channel. A message already shown is
  // not touched here.
  channelField_->setFocus();
  channelField_->selectAll();
}

QString MIDIOutputConfigurationDialog::channelText() const { return channelField_->text(); }

QString MIDIOutputConfigurationDialog::noteText() const { return noteField_->text(); }

void MIDIOutputConfigurationDialog::setMessage(const QString& text) {
  message_->setText(text);
  message_->setVisible(!text.isEmpty());
}

QString MIDIOutputConfigurationDialog::message() const { return message_->text(); }
