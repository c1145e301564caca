#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;

// The test signal's settings view: its video format pop-up. The preferences fill the pop-up with
// the formats they offer; the view only picks the one named. Main thread.
class VNKSoftwareTestSignalSettingsView : public QWidget {
  Q_OBJECT

 public:
  explicit VNKSoftwareTestSignalSettingsView(const QStringList& displayModeNames, QWidget* parent = nullptr);

  QComboBox* displayModesPopupButton() const { return displayModes_; }
  // Selects the format of that name; nothing is selected when it is not listed.
  void selectDisplayModeNamed(const QString& name);
  QString selectedDisplayModeName() const;

 private:
  QComboBox* displayModes_;
};
