/*
 * Builds the attributes form once and then keeps it in step with the controller's state. Operator
 * input goes to the controller as menu indexes, a click, a slider volume or typed text, and the
 * view stores no settings itself. The state observer leads back to refresh(), which rewrites the
 * widgets from the state. Signals are blocked during those writes where they could be taken for
 * operator input.
 */
#include "AttributesClipInspectorView.h"

#include "AttributesClipInspectorViewController.h"
#include "ClipInspectorLayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The combo mirrors the menu: entries with their tags as data, separators as separators.
void mirrorMenu(QComboBox* combo, const AttributesClipInspectorViewController::Menu& menu) {
  const QSignalBlocker blocker(combo);
  combo->clear();
  for (const auto& item : menu.items) {
    if (item.isSeparator) {
      // A separator takes up an index of its own in the combo, so combo indexes stay equal to
      // positions in menu.items. The select calls in the constructor rely on this, as they pass
      // the combo's index on unchanged.
      combo->insertSeparator(combo->count());
    } else {
      combo->addItem(item.title, item.tag);
    }
  }
  // Needed after each refill, because Qt selects an entry by itself when an empty combo gets its
  // first one. An index of -1 shows no selection.
  combo->setCurrentIndex(menu.selectedIndex);
}

QComboBox* makeCombo(const char* name, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QLatin1String(name));
  return combo;
}

}  // namespace

AttributesClipInspectorView::AttributesClipInspectorView(AttributesClipInspectorViewController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  using Controller = AttributesClipInspectorViewController;
  setObjectName(QStringLiteral("attributesClipInspectorView"));
  setMinimumSize(kAttributesPaneSize);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 8, 12, 8);
  selectionValidationLabel_ = new QLabel(this);
  selectionValidationLabel_->setObjectName(QStringLiteral("selectionValidationLabel"));
  selectionValidationLabel_->setAlignment(Qt::AlignCenter);
  layout->addWidget(selectionValidationLabel_);

  contentView_ = new QWidget(this);
  contentView_->setObjectName(QStringLiteral("contentView"));
  auto* form = new QFormLayout(contentView_);
  form->setContentsMargins(0, 0, 0, 0);
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  playbackModePopUpButton_ = makeCombo("playbackModePopUpButton", contentView_);
  form->addRow(tr("Playback:"), playbackModePopUpButton_);
  resizeModePopUpButton_ = makeCombo("resizeModePopUpButton", contentView_);
  form->addRow(tr("Resize:"), resizeModePopUpButton_);
  reverseFieldOrderCheckBox_ = new QCheckBox(tr("Reverse Field Order"), contentView_);
  reverseFieldOrderCheckBox_->setObjectName(QStringLiteral("reverseFieldOrderCheckBox"));
  form->addRow(QString(), reverseFieldOrderCheckBox_);
  // The label is made by hand, not by addRow from a string, so that refresh() can hide it together
  // with its combo.
  logoOverlayField_ = new QLabel(tr("Logo:"), contentView_);
  logoOverlayField_->setObjectName(QStringLiteral("logoOverlayField"));
  logoOverlayPopUpButton_ = makeCombo("logoOverlayPopUpButton", contentView_);
  form->addRow(logoOverlayField_, logoOverlayPopUpButton_);

  audioVolumeContainerView_ = new QWidget(contentView_);
  audioVolumeContainerView_->setObjectName(QStringLiteral("audioVolumeContainerView"));
  auto* volume = new QHBoxLayout(audioVolumeContainerView_);
  volume->setContentsMargins(0, 0, 0, 0);
  audioVolumeSlider_ = new QSlider(Qt::Horizontal, audioVolumeContainerView_);
  audioVolumeSlider_->setObjectName(QStringLiteral("audioVolumeSlider"));
  // QSlider holds only integers, so volumes are multiplied by kSliderSteps on the way in and
  // divided by it on the way out. With 100 steps, for example, 0.756 would be shown at 76, and a
  // drag to 50 would report 0.5.
  audioVolumeSlider_->setRange(int(Controller::kMinimumVolume * kSliderSteps), int(Controller::kMaximumVolume * kSliderSteps));
  audioVolumeDBField_ = new QLineEdit(audioVolumeContainerView_);
  audioVolumeDBField_->setObjectName(QStringLiteral("audioVolumeDBField"));
  audioVolumeDBField_->setFixedWidth(64);
  auto* unit = new QLabel(tr("dB"), audioVolumeContainerView_);
  volume->addWidget(audioVolumeSlider_, 1);
  volume->addWidget(audioVolumeDBField_);
  volume->addWidget(unit);
  form->addRow(tr("Volume:"), audioVolumeContainerView_);
  layout->addWidget(contentView_);
  layout->addStretch(1);

  // activated comes only from the operator's choice, not from setCurrentIndex, and also when the
  // current entry is picked again.
  connect(playbackModePopUpButton_, QOverload<int>::of(&QComboBox::activated), this,
          [this](int index) { controller_.selectPlaybackModeItem(index); });
  connect(resizeModePopUpButton_, QOverload<int>::of(&QComboBox::activated), this,
          [this](int index) { controller_.selectResizeModeItem(index); });
  connect(logoOverlayPopUpButton_, QOverload<int>::of(&QComboBox::activated), this,
          [this](int index) { controller_.selectLogoOverlayItem(index); });
  // The controller decides the check box's next state.
  connect(reverseFieldOrderCheckBox_, &QCheckBox::clicked, this, [this] { controller_.clickReverseFieldOrderCheckBox(); });
  // Unlike activated, valueChanged is also emitted by setValue, so refresh() has to block the
  // slider's signals. Otherwise it would send the rounded volume back to the controller as if the
  // operator had moved the slider.
  connect(audioVolumeSlider_, &QSlider::valueChanged, this, [this](int value) {
    controller_.audioVolumeSliderAction(double(value) / kSliderSteps);
  });
  // editingFinished arrives on Return and again when focus leaves. The modified flag, which Qt
  // sets on typing and setText clears, lets through only text the operator changed; clearing it
  // here keeps one edit from being submitted twice.
  connect(audioVolumeDBField_, &QLineEdit::editingFinished, this, [this] {
    if (audioVolumeDBField_->isModified()) controller_.audioVolumeDBFieldAction(audioVolumeDBField_->text());
    audioVolumeDBField_->setModified(false);
  });
  controller_.setStateObserver([this] { refresh(); });
  // Fills the widgets from the present state without waiting for a change. It has to come last,
  // since refresh() touches every widget created above.
  refresh();
}

void AttributesClipInspectorView::refresh() {
  using CheckState = AttributesClipInspectorViewController::CheckState;
  const auto& state = controller_.state();
  selectionValidationLabel_->setText(state.selectionValidationLabel);
  selectionValidationLabel_->setVisible(!state.selectionValidationLabel.isEmpty());
  contentView_->setVisible(state.contentViewVisible);
  mirrorMenu(playbackModePopUpButton_, state.playbackMode);
  mirrorMenu(resizeModePopUpButton_, state.resizeMode);
  mirrorMenu(logoOverlayPopUpButton_, state.logoOverlay);
  logoOverlayPopUpButton_->setVisible(state.logoOverlayVisible);
  logoOverlayField_->setVisible(state.logoOverlayVisible);
  {
    const QSignalBlocker blocker(reverseFieldOrderCheckBox_);
    // By the time a click is reported Qt has already moved the box to its own next state; these
    // two lines put the controller's state in its place. A state other than On or Mixed shows as
    // unchecked.
    reverseFieldOrderCheckBox_->setTristate(state.reverseFieldOrderAllowsMixedState);
    reverseFieldOrderCheckBox_->setCheckState(state.reverseFieldOrder == CheckState::On      ? Qt::Checked
                                              : state.reverseFieldOrder == CheckState::Mixed ? Qt::PartiallyChecked
                                                                                              : Qt::Unchecked);
  }
  audioVolumeContainerView_->setVisible(state.audioVolumeContainerVisible);
  {
    const QSignalBlocker blocker(audioVolumeSlider_);
    audioVolumeSlider_->setEnabled(state.audioVolumeSliderEnabled);
    // Rounds to the nearest step, where a plain cast would cut off the fraction and could show a
    // volume one step too low.
    audioVolumeSlider_->setValue(int(std::lround(state.audioVolume * kSliderSteps)));
  }
  audioVolumeDBField_->setEnabled(state.audioVolumeDBFieldEnabled);
  // Text being typed is left alone: a refresh caused by something else must not overwrite a
  // half-entered value. A field that merely has focus, or was left after an edit, still takes the
  // state's text.
  if (!audioVolumeDBField_->hasFocus() || !audioVolumeDBField_->isModified()) audioVolumeDBField_->setText(state.audioVolumeDBText);
}
