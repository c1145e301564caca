#pragma once

#include <QWidget>

class AttributesClipInspectorViewController;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;

// The Attributes pane's widget: the playback and resize menus, the reverse field order check box,
// the hidden logo menu, and the volume as a gain slider with its decibel field.
class AttributesClipInspectorView : public QWidget {
  Q_OBJECT
 public:
  // Slider steps per unit of gain.
  static constexpr int kSliderSteps = 1000;

  AttributesClipInspectorView(AttributesClipInspectorViewController& controller, QWidget* parent = nullptr);
  void refresh();

 private:
  AttributesClipInspectorViewController& controller_;
  QLabel* selectionValidationLabel_ = nullptr;
  QWidget* contentView_ = nullptr;
  QComboBox* playbackModePopUpButton_ = nullptr;
  QComboBox* resizeModePopUpButton_ = nullptr;
  QCheckBox* reverseFieldOrderCheckBox_ = nullptr;
  QComboBox* logoOverlayPopUpButton_ = nullptr;
  QLabel* logoOverlayField_ = nullptr;
  QWidget* audioVolumeContainerView_ = nullptr;
  QSlider* audioVolumeSlider_ = nullptr;
  QLineEdit* audioVolumeDBField_ = nullptr;
};
