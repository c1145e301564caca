#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class LiveClipSheet;
class QComboBox;
class QDoubleSpinBox;
class QFileDialog;
class QLineEdit;
class QPushButton;

// The still-image duration sheet ("stillImageDurationPanel"): a seconds field
// ("stillImageDurationTextField") that keeps its value from one use to the next.
class StillImageDurationDialog : public QDialog {
  Q_OBJECT

 public:
  explicit StillImageDurationDialog(QWidget* parent);
  double seconds() const;
  QDoubleSpinBox* durationField() const { return field_; }

 private:
  QDoubleSpinBox* field_ = nullptr;
};

// The live-clip sheet ("makeLiveClipPanel") on a LiveClipSheet: the title ("liveClipTitleField"),
// the source pop-up ("livePopupButton", "<Multiple Values>" with data -1 when mixed) and the
// duration ("liveClipDurationField"). OK writes the fields into the sheet, or beeps and stays
// when the duration text is refused.
class LiveClipDialog : public QDialog {
  Q_OBJECT

 public:
  LiveClipDialog(QWidget* parent, std::shared_ptr<LiveClipSheet> sheet);
  // The pop-up built again from the sheet.
  void reloadSourcePopUp();
  void accept() override;

 private:
  void sourceActivated(int index);

  std::shared_ptr<LiveClipSheet> sheet_;
  QLineEdit* titleField_ = nullptr;
  QComboBox* sourcePopUp_ = nullptr;
  QLineEdit* durationField_ = nullptr;
  int lastSelected_ = -1;
};

// The offline-clip save panel: the toolkit's own dialog (so no replace question), the proposed
// name, and the duration field ("offlineDurationTextField") in "offlineAccessoryView".
QFileDialog* makeOfflineClipPanel(QWidget* parent, const QString& proposedName, double duration,
                                  QDoubleSpinBox** durationField);
