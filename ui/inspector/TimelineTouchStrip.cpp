/*
 * Builds a tool bar from the stored set of item identifiers and keeps its controls in step with
 * the pane. Loading reads the set, makes a widget from the descriptor of each known identifier,
 * then copies the pane's state onto the new widgets. Presses and slider moves go straight to the
 * pane, whose state comes back through mirrorState, so a change there shows at the next such call.
 * Choosing an item in the customization menu stores the changed set first and then rebuilds the
 * bar from it.
 */
#include "TimelineTouchStrip.h"

#include "TimelineClipInspectorViewController.h"
#include "TouchStripMenus.h"
#include "UserDefaults.h"

#include <QAction>
#include <QColor>
#include <QPalette>
#include <QSizePolicy>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

#include <cmath>

using namespace TimelineTouchStripItems;

namespace {

// QSlider holds whole numbers while the pane works from 0 to 1, so a position is scaled by this:
// 0.25 becomes 2500, and one step is 0.0001.
constexpr int kSliderSteps = 10000;

QIcon imageNamed(const QString& name) { return QIcon(QStringLiteral(":/images/%1.png").arg(name)); }

}  // namespace

// The pane and the defaults are kept by reference and must outlive the strip. The pane's state is
// already read during construction, through reloadItems.
TimelineTouchStrip::TimelineTouchStrip(TimelineClipInspectorViewController& pane, UserDefaults& defaults,
                                       QWidget* parent)
    : QToolBar(parent), pane_(pane), defaults_(defaults) {
  setObjectName(customizationIdentifier());
  setMovable(false);
  setFloatable(false);
  // With this policy Qt delivers context menu requests to contextMenuEvent.
  setContextMenuPolicy(Qt::DefaultContextMenu);
  // Dark, as the strip's template images are white.
  TouchStripMenus::applyDarkPalette(*this);
  reloadItems();
}

void TimelineTouchStrip::reloadItems() {
  clear();
  // This list is appended to, so without clearing it would carry the previous buttons over. The
  // single pointers are simply overwritten.
  segmentButtons_.clear();
  shown_ = itemIdentifiers(defaults_);
  for (const QString& identifier : shown_) {
    const std::optional<Descriptor> descriptor = descriptorForIdentifier(identifier);
    // The proxy for other items has no descriptor, so it adds no widget, yet it stays in shown_.
    if (!descriptor) continue;
    QWidget* item = makeItem(*descriptor);
    item->setObjectName(descriptor->identifier);
    item->setToolTip(descriptor->customizationLabel);
    addWidget(item);
  }
  // Fresh widgets start enabled and the slider at 0, so they need the pane's present state at
  // once.
  mirrorState();
}

QWidget* TimelineTouchStrip::makeItem(const Descriptor& descriptor) {
  switch (descriptor.control) {
    case Control::Slider: {
      auto* slider = new QSlider(Qt::Horizontal);
      slider->setRange(0, kSliderSteps);
      slider->setMinimumWidth(60);
      slider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      // Press and release bracket a drag for the pane. Keyboard and wheel steps send valueChanged
      // alone, so they arrive without a scrub around them. The cast comes before the division, as
      // 2500 / 10000 in whole numbers would give 0.
      connect(slider, &QSlider::sliderPressed, this,
              [this, slider] { pane_.startedScrubbingTimelineAtPosition(double(slider->value()) / kSliderSteps, slider); });
      connect(slider, &QSlider::valueChanged, this,
              [this](int value) { pane_.touchBarSliderChanged(double(value) / kSliderSteps); });
      connect(slider, &QSlider::sliderReleased, this,
              [this, slider] { pane_.stoppedScrubbingTimelineAtPosition(double(slider->value()) / kSliderSteps, slider); });
      slider_ = slider;
      return slider;
    }
    case Control::ImageButton:
    case Control::TitledButton: {
      auto* button = new QToolButton;
      if (descriptor.control == Control::ImageButton) {
        button->setIcon(imageNamed(descriptor.imageName));
      } else {
        button->setText(descriptor.title);
      }
      button->setFixedWidth(descriptor.width);
      if (descriptor.action == Action::PlayPause) {
        connect(button, &QToolButton::clicked, this, [this] { pane_.playPauseButtonPushed(); });
        playPauseButton_ = button;
      } else if (descriptor.action == Action::AddAction) {
        connect(button, &QToolButton::clicked, this, [this] { pane_.addAction(); });
        addActionButton_ = button;
      } else {
        // Any button action other than the two tested above lands here and splits, so a new action
        // needs its own branch.
        connect(button, &QToolButton::clicked, this, [this] { pane_.splitButtonPushed(); });
        splitButton_ = button;
      }
      return button;
    }
    case Control::MarkGoClear: {
      auto* control = new QWidget;
      auto* layout = new QHBoxLayout(control);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->setSpacing(0);
      // False stands for the out point, so a third action using this control would be taken for
      // it.
      const bool in = descriptor.action == Action::InPointSegments;
      const QStringList labels = segmentLabels();
      for (int segment = 0; segment < labels.size(); ++segment) {
        auto* button = new QToolButton;
        button->setText(labels.at(segment));
        button->setFixedWidth(kSegmentWidth);
        // The segment is captured by value because the click comes long after the loop. Its index
        // is the number the pane expects: 0 marks, 1 goes, 2 clears.
        connect(button, &QToolButton::clicked, this, [this, in, segment] {
          in ? pane_.inPointSegmentedControlPushed(segment) : pane_.outPointSegmentedControlPushed(segment);
        });
        layout->addWidget(button);
        segmentButtons_ << button;
      }
      return control;
    }
  }
  // Reached just for a value outside the enumeration. The caller uses the result without a null
  // test, so it gets an empty widget.
  return new QWidget;
}

void TimelineTouchStrip::mirrorState() {
  const TimelinePaneState& state = pane_.state();
  // A handle being dragged is left alone, or it would jump away from the pointer.
  if (slider_ && !slider_->isSliderDown()) {
    // Without the blocker, setValue would emit valueChanged and send the pane's own position back
    // to it as if the operator had moved the slider.
    const QSignalBlocker blocker(slider_);
    // A position that is not finite cannot be rounded to a step, so it shows as 0.
    slider_->setValue(int(std::lround(std::isfinite(state.touchBarSlider) ? state.touchBarSlider * kSliderSteps : 0)));
  }
  if (playPauseButton_) playPauseButton_->setIcon(imageNamed(state.touchBarPlayPauseImageName));
  if (addActionButton_) addActionButton_->setEnabled(state.addActionButtonEnabled);
  if (splitButton_) splitButton_->setEnabled(state.splitButtonEnabled);
  // The pointers turn null when their widgets are destroyed, hence the test before use.
  for (const QPointer<QToolButton>& button : segmentButtons_) {
    if (button) button->setEnabled(state.inOutControlsEnabled);
  }
}

void TimelineTouchStrip::contextMenuEvent(QContextMenuEvent* event) {
  if (TouchStripMenus::runContextMenu(*this, event->globalPos())) runCustomizationMenu(event->globalPos());
}

void TimelineTouchStrip::runCustomizationMenu(const QPoint& globalPosition) {
  QList<TouchStripMenus::Choice> choices;
  for (const QString& identifier : customizationAllowedItemIdentifiers()) {
    if (const std::optional<Descriptor> descriptor = descriptorForIdentifier(identifier)) {
      choices.append({identifier, descriptor->customizationLabel});
    }
  }
  // No choice leaves the set as it was. The result of toggleItem is not needed, since reloadItems
  // reads the stored set again.
  if (const std::optional<QString> chosen = TouchStripMenus::runCustomizationMenu(*this, globalPosition, choices, shown_)) {
    toggleItem(defaults_, *chosen);
    reloadItems();
  }
}
