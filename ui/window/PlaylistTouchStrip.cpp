/*
 * Fills a toolbar with controls for the items that the window's controller makes from the stored
 * set of identifiers. reloadItems rebuilds the strip, makeControl chooses the control by the
 * item's kind, and makePopover builds the scrubber. Clicks and slides go to the item, and the
 * item's observer copies its state back to the control. Observers are cleared before the items are
 * dropped, and the popover is deleted before sliderDelegate_, to which its slider holds a plain
 * pointer.
 */
#include "PlaylistTouchStrip.h"

#include "PlaylistWindowController.h"
#include "TouchStripMenus.h"
#include "TrackingSliderCell_Controller.h"
#include "UserDefaults.h"
#include "VNKCustomTouchSlider.h"

#include <QAction>
#include <QColor>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLayout>
#include <QImage>
#include <QPixmap>
#include <QMenu>
#include <QPalette>
#include <QScreen>

#include <algorithm>
#include <QSizePolicy>
#include <QToolButton>

using PlaylistTouchStripItems::Kind;

namespace {

// A template image is drawn in the strip's colour: only its shape (its alpha) counts.
QIcon imageNamed(const QString& name) {
  QImage image(QStringLiteral(":/images/%1.png").arg(name));
  // An image that cannot be loaded gives an empty icon; one without the Template ending keeps its
  // own colours.
  if (image.isNull() || !name.endsWith(QLatin1String("Template"))) return QIcon(QPixmap::fromImage(image));
  const auto tinted = [&image](int grey) {
    // ARGB32 holds each pixel as a QRgb without premultiplied alpha, so the colour can be replaced
    // and the alpha left as it is: black at alpha 128 becomes white at 128, or grey 104 at 128
    // when disabled.
    QImage copy = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < copy.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(copy.scanLine(y));
      for (int x = 0; x < copy.width(); ++x) line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
    }
    return QPixmap::fromImage(copy);
  };
  QIcon icon;
  icon.addPixmap(tinted(255), QIcon::Normal);
  icon.addPixmap(tinted(255), QIcon::Active);
  icon.addPixmap(tinted(0x68), QIcon::Disabled);
  return icon;
}

void mirror(QToolButton* button, const PlaylistTouchStripItem& item) {
  button->setEnabled(item.isEnabled());
  // setChecked does not emit clicked, so copying the state does not push the item again.
  if (button->isCheckable()) button->setChecked(item.state());
  if (!item.imageName().isEmpty()) button->setIcon(imageNamed(item.imageName()));
}

}  // namespace

// The scrubber's touches, to the slider item the strip made it for.
class TouchStripSliderDelegate : public TrackingSliderCell_Controller {
 public:
  explicit TouchStripSliderDelegate(PlaylistTouchStripItem::Ptr item) : item_(std::move(item)) {}
  void startedScrubbingTimelineAtPosition(double position, QObject* sender) override {
    (void)sender;
    item_->touchBegan(position);
  }
  void stoppedScrubbingTimelineAtPosition(double position, QObject* sender) override {
    (void)sender;
    item_->touchEnded(position);
  }

 private:
  PlaylistTouchStripItem::Ptr item_;
};

PlaylistTouchStrip::PlaylistTouchStrip(std::function<PlaylistWindowController*()> controller, UserDefaults& defaults,
                                       QWidget* parent)
    : QToolBar(parent), controller_(std::move(controller)), defaults_(defaults) {
  setObjectName(PlaylistTouchStripItems::customizationIdentifier());
  setWindowTitle(QStringLiteral("Touch Strip"));
  setMovable(false);
  setFloatable(false);
  setFixedHeight(kHeight);
  setIconSize(QSize(18, 18));
  setContextMenuPolicy(Qt::DefaultContextMenu);
  // Dark, as the strip's template images are white.
  TouchStripMenus::applyDarkPalette(*this);
  // A button that is on shows it in blue, as the strip's modes do.
  setStyleSheet(QStringLiteral("QToolButton { background: #3a3a3a; border: 1px solid #141414; border-radius: 4px; }"
                               "QToolButton:checked { background: #2c64c8; }"
                               "QToolButton:pressed { background: #5c5c5c; }"
                               "QToolButton:disabled { background: #2a2a2a; }"));
  // Comes last, as makePopover takes its colours from the palette set above.
  reloadItems();
}

PlaylistTouchStrip::~PlaylistTouchStrip() {
  // Clearing an observer also lets go of what it captured; for segments that includes a Ptr to the
  // item itself.
  for (const PlaylistTouchStripItem::Ptr& item : items_) item->setObserver(nullptr);
  // Members are destroyed before QWidget deletes its children. Left to that, the popover's slider
  // would outlast the delegate it points to.
  if (popover_) delete popover_.data();
}

void PlaylistTouchStrip::reloadItems() {
  for (const PlaylistTouchStripItem::Ptr& item : items_) item->setObserver(nullptr);
  items_.clear();
  // Deleted before makePopover replaces sliderDelegate_, to which the old slider still points.
  if (popover_) delete popover_.data();
  clear();
  shown_ = PlaylistTouchStripItems::itemIdentifiers(defaults_);
  PlaylistWindowController* controller = controller_();
  // With no controller the strip stays empty, though shown_ already holds the operator's set.
  if (!controller) return;
  const PlaylistTouchStripBar bar = controller->makeTouchBar();
  for (const QString& identifier : shown_) {
    if (identifier == PlaylistTouchStripItems::flexibleSpaceIdentifier()) {
      auto* space = new QWidget;
      space->setObjectName(identifier);
      space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
      addWidget(space);
      continue;
    }
    const PlaylistTouchStripItem::Ptr item = controller->touchBar(bar, identifier);
    if (!item) continue;
    // item is a local copy, not a reference into items_, because makePopover can append to items_
    // while makeControl is using it.
    items_.push_back(item);
    QWidget* control = makeControl(item);
    control->setObjectName(item->identifier());
    control->setToolTip(item->customizationLabel());
    addWidget(control);
    // The bar makes its buttons flat; the strip's have their frames, as the segments do.
    if (auto* button = qobject_cast<QToolButton*>(control)) button->setAutoRaise(false);
  }
}

QWidget* PlaylistTouchStrip::makeControl(const PlaylistTouchStripItem::Ptr& item) {
  const PlaylistTouchStripItems::Descriptor& descriptor = item->descriptor();
  if (descriptor.kind == Kind::SegmentedControl) {
    auto* control = new QWidget;
    auto* layout = new QHBoxLayout(control);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    QList<QPointer<QToolButton>> segments;
    for (int segment = 0; segment < descriptor.imageNames.size(); ++segment) {
      auto* button = new QToolButton(control);
      button->setObjectName(QStringLiteral("segment%1").arg(segment));
      button->setIcon(imageNamed(descriptor.imageNames.at(segment)));
      button->setFixedWidth(descriptor.width);
      button->setAutoRaise(false);
      // Momentary: a press sends the segment and leaves nothing selected.
      connect(button, &QToolButton::clicked, this, [item, segment] { item->push(segment); });
      layout->addWidget(button);
      segments << button;
    }
    // The item has one enabled state, applied to each segment. A QPointer turns null when its
    // button is deleted, so a later call skips it.
    const auto update = [item, segments] {
      for (const QPointer<QToolButton>& button : segments) {
        if (button) button->setEnabled(item->isEnabled());
      }
    };
    item->setObserver(update);
    update();
    return control;
  }
  auto* button = new QToolButton;
  button->setFixedWidth(descriptor.width);
  button->setCheckable(descriptor.kind == Kind::Button);
  button->setAutoRaise(false);
  QPointer<QToolButton> guarded(button);
  // Captures a plain pointer: the item holds this observer, so a Ptr here would make the item keep
  // itself.
  item->setObserver([item = item.get(), guarded] {
    if (guarded) mirror(guarded, *item);
  });
  mirror(button, *item);
  if (descriptor.kind == Kind::Popover) {
    popoverButton_ = button;
    makePopover(item->popoverSliderItem(), button);
    connect(button, &QToolButton::clicked, this, [this] { showTimelinePopover(); });
  } else {
    // The item flips its own state and acts; the button shows the item's state after that.
    connect(button, &QToolButton::clicked, this, [item, guarded] {
      item->push();
      // The click has already toggled a checkable button by itself, so the item's state is copied
      // over it. guarded covers a button deleted during the push.
      if (guarded) mirror(guarded, *item);
    });
  }
  return button;
}

QWidget* PlaylistTouchStrip::makePopover(const PlaylistTouchStripItem::Ptr& sliderItem, QToolButton* button) {
  (void)button;
  auto* popover = new QFrame(this, Qt::Popup);
  popover->setObjectName(QStringLiteral("timelinePopover"));
  popover->setAutoFillBackground(true);
  QPalette grey = palette();
  grey.setColor(QPalette::Window, QColor(0x6a, 0x6a, 0x6a));
  popover->setPalette(grey);
  auto* layout = new QHBoxLayout(popover);
  layout->setContentsMargins(4, 3, 4, 3);
  layout->setSpacing(6);
  auto* close = new QToolButton(popover);
  close->setObjectName(QStringLiteral("closeButton"));
  close->setText(QStringLiteral("\u00d7"));
  close->setFixedWidth(26);
  connect(close, &QToolButton::clicked, popover, &QWidget::hide);
  layout->addWidget(close);
  popover_ = popover;
  // Without a slider item the popover holds only the close button.
  if (!sliderItem) return popover;
  auto* slider = new VNKCustomTouchSlider(popover);
  slider->setObjectName(sliderItem->identifier());
  slider->setMinimumWidth(360);
  slider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  slider->setDoubleValue(sliderItem->doubleValue());
  sliderDelegate_ = std::make_unique<TouchStripSliderDelegate>(sliderItem);
  slider->setDelegate(sliderDelegate_.get());
  connect(slider, &VNKCustomTouchSlider::sliderAction, this, [sliderItem](double value) { sliderItem->slide(value); });
  QPointer<VNKCustomTouchSlider> guarded(slider);
  sliderItem->setObserver([item = sliderItem.get(), guarded] {
    // While the operator holds the slider, the item's value must not move it under the finger.
    if (guarded && !guarded->isSliderDown()) guarded->setDoubleValue(item->doubleValue());
  });
  // Stored with the other items so that reloadItems and the destructor clear its observer as well.
  items_.push_back(sliderItem);
  slider_ = slider;
  layout->addWidget(slider, 1);
  popover->resize(420, kHeight + 4);
  return popover;
}

void PlaylistTouchStrip::showTimelinePopover() {
  if (!popover_ || !popoverButton_) return;
  // Above the strip, its right edge at the button's.
  const QPoint buttonTopRight = popoverButton_->mapToGlobal(QPoint(popoverButton_->width(), 0));
  if (QLayout* layout = popover_->layout()) layout->activate();
  // Takes the layout's size but does not shrink: from 420 by 34, a hint of 400 by 40 gives 420 by
  // 40.
  popover_->resize(popover_->sizeHint().expandedTo(popover_->size()));
  popover_->show();
  const int stripTop = mapToGlobal(QPoint(0, 0)).y();
  // With the button's right edge at 1000, the strip's top at 800 and a popover of 420 by 34, this
  // gives 580, 764.
  QPoint origin(buttonTopRight.x() - popover_->width(), stripTop - popover_->height() - 2);
  if (QScreen* screen = popoverButton_->screen()) {
    const QRect area = screen->availableGeometry();
    // In an area from 0 to 1919 a popover 420 wide goes no further right than 1499. The left edge
    // is applied last, so it wins when the popover is wider than the screen.
    origin.setX(std::max(area.left(), std::min(origin.x(), area.right() - popover_->width())));
    origin.setY(std::max(area.top(), origin.y()));
  }
  popover_->move(origin);
}

void PlaylistTouchStrip::contextMenuEvent(QContextMenuEvent* event) {
  if (TouchStripMenus::runContextMenu(*this, event->globalPos())) runCustomizationMenu(event->globalPos());
}

void PlaylistTouchStrip::runCustomizationMenu(const QPoint& globalPosition) {
  QList<TouchStripMenus::Choice> choices;
  for (const QString& identifier : PlaylistTouchStripItems::customizationAllowedItemIdentifiers()) {
    // An identifier without a descriptor has no label to show and is not offered.
    if (const auto descriptor = PlaylistTouchStripItems::descriptorForIdentifier(identifier)) {
      choices.append({identifier, descriptor->customizationLabel});
    }
  }
  if (const std::optional<QString> chosen = TouchStripMenus::runCustomizationMenu(*this, globalPosition, choices, shown_)) {
    // The choice is stored first, since reloadItems reads the set back from the defaults.
    PlaylistTouchStripItems::toggleItem(defaults_, *chosen);
    reloadItems();
  }
}
