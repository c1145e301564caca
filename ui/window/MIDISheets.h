#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// The learn sheet ("midiAssignmentWindow"): it waits for a note, with a Cancel button
// ("cancelMIDIAssignmentButton"). Cancel and Escape report to `cancel` and leave the closing
// to the window; a note ends it from the window too.
class MIDIAssignmentDialog : public QDialog {
  Q_OBJECT

 public:
  MIDIAssignmentDialog(QWidget* parent, std::function<void()> cancel);
  void reject() override;
  // Closes the sheet without reporting.
  void closeSheet();

 private:
  std::function<void()> cancel_;
};

// The output sheet ("midiOutputConfigurationWindow"): the channel ("midiOutputChannelTextField")
// and note ("midiOutputNoteTextField") fields, a line for a refused entry
// ("midiOutputConfigurationMessage"), OK and Cancel. The buttons report to `ok` and `cancel`;
// the window closes the sheet.
class MIDIOutputConfigurationDialog : public QDialog {
  Q_OBJECT

 public:
  MIDIOutputConfigurationDialog(QWidget* parent, std::function<void()> ok, std::function<void()> cancel);
  void accept() override;
  void reject() override;
  void closeSheet();
  void setFields(const QString& channel, const QString& note);
  QString channelText() const;
  QString noteText() const;
  void setMessage(const QString& text);
  QString message() const;

 private:
  std::function<void()> ok_;
  std::function<void()> cancel_;
  QLineEdit* channelField_ = nullptr;
  QLineEdit* noteField_ = nullptr;
  QLabel* message_ = nullptr;
};
