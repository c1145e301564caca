/*
 * Paints the bar and feeds Qt's mouse events to the model, which decides what they mean and
 * reports to the delegate. The view adds what the model cannot know: the current width, the
 * modifier key, the click count and whether the window is active. It repaints when the model says
 * that something visible changed, or when a setter or the window's activation alters the look.
 */
#include "PlaybackProgressView.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Qt maps ControlModifier to the Command key on macOS by default, and to Ctrl elsewhere.
bool commandHeld(const QInputEvent* event) { return event->modifiers().testFlag(Qt::ControlModifier); }

}  // namespace

PlaybackProgressView::PlaybackProgressView(PlaybackProgressBar bar, QWidget* parent)
    : QWidget(parent), model_(bar), backgroundColor_(QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1.0f)) {
  // Qt then does not clear the widget before painting, so paintEvent has to cover every pixel; the
  // filled and background parts together do.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, moves arrive only while a button is down and the scrub times would not
  // follow a hovering pointer.
  setMouseTracking(true);
  setColor(QColor(0, 0, 255));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumHeight(6);
}

void PlaybackProgressView::setDoubleValue(double value) {
  if (model_.setDoubleValue(value)) update();
}

void PlaybackProgressView::setColor(const QColor& color) {
  color_ = color;
  deactivatedColor_ = color;
  // Derived from the colour here, so the two always change together; an alpha in the given colour
  // is replaced.
  deactivatedColor_.setAlphaF(float(PlaybackProgressModel::kDeactivatedAlpha));
  update();
}

void PlaybackProgressView::setAccurateMode(bool on) {
  model_.setAccurateMode(on);
  update();
}

void PlaybackProgressView::setBordered(bool on) {
  model_.setBordered(on);
  update();
}

void PlaybackProgressView::setWindowIsKeyOverride(std::optional<bool> key) {
  windowIsKeyOverride_ = key;
  update();
}

bool PlaybackProgressView::windowIsKey() const {
  if (windowIsKeyOverride_) return *windowIsKeyOverride_;
  return isActiveWindow();
}

void PlaybackProgressView::paintEvent(QPaintEvent* event) {
  (void)event;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QRectF bounds(rect());
  const PlaybackProgressModel::Parts parts = model_.partsOf(bounds);
  painter.fillRect(parts.background, backgroundColor_);
  if (!parts.filled.isEmpty()) {
    // The deactivated colour is drawn over the background, as a translucent fill shows.
    painter.fillRect(parts.filled, backgroundColor_);
    painter.fillRect(parts.filled, windowIsKey() ? color_ : deactivatedColor_);
  }
  if (model_.accurateMode()) {
    painter.setPen(QPen(QColor(255, 128, 0), 1));
    painter.drawLine(model_.pointerLine(bounds));
  }
  if (model_.bordered()) {
    painter.setPen(QPen(QColor(192, 192, 192), 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past the rectangle's size, so a 200 by 8 bar is
    // outlined as 199 by 7 to keep its right and bottom edges visible.
    painter.drawRect(QRectF(bounds.x(), bounds.y(), bounds.width() - 1, bounds.height() - 1));
  }
}

void PlaybackProgressView::enterEvent(QEnterEvent* event) {
  // Asks for the keys as they are at this moment instead of reading them from the event.
  const bool command = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
  if (model_.mouseEntered(event->position(), width(), command)) update();
  QWidget::enterEvent(event);
}

void PlaybackProgressView::leaveEvent(QEvent* event) {
  if (model_.mouseExited(width())) update();
  QWidget::leaveEvent(event);
}

void PlaybackProgressView::mouseMoveEvent(QMouseEvent* event) {
  // Only a left-button drag can seek; a move with another button held counts as hovering.
  if (event->buttons().testFlag(Qt::LeftButton)) {
    model_.mouseDragged(event->position(), width(), commandHeld(event));
  } else {
    model_.mouseMoved(event->position(), width());
  }
  // The pointer line is drawn in accurate mode only, so elsewhere a move changes nothing on the
  // bar itself.
  if (model_.accurateMode()) update();
}

void PlaybackProgressView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  clickCount_ = 1;
  model_.mouseDown(event->position(), width(), commandHeld(event));
}

void PlaybackProgressView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  // Qt sends the second press of a double click here instead of to mousePressEvent. The 2 is kept
  // for the release that follows, where the model asks for the scrub view.
  clickCount_ = 2;
  model_.mouseDown(event->position(), width(), commandHeld(event));
}

void PlaybackProgressView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  model_.mouseUp(event->position(), width(), commandHeld(event), clickCount_);
  // Back to a single click, so the count does not outlast its release.
  clickCount_ = 1;
}

void PlaybackProgressView::changeEvent(QEvent* event) {
  // windowIsKey picks the fill colour, and activation changes it without any new value that would
  // cause a repaint.
  if (event->type() == QEvent::ActivationChange) update();
  QWidget::changeEvent(event);
}
