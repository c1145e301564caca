/*
 * Draws a combo box through a cell that knows nothing of widgets. Each paint first copies the
 * text, font, frame, size and highlight into the cell, then lets it draw the bezel and the title.
 * The enabled, pointer and mixed states are pushed by event handlers and the setter instead, when
 * they change.
 */
#include "BlackPopUpButton.h"

#include <QAbstractItemView>
#include <QEnterEvent>
#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFocusRect>

BlackPopUpButton::BlackPopUpButton(QWidget* parent) : QComboBox(parent) {
  // changeEvent() reports later changes only, so the starting state is copied here.
  cell_.setEnabled(isEnabled());
}

void BlackPopUpButton::setIsUndefined(bool isUndefined) {
  isUndefined_ = isUndefined;
  cell_.setIsUndefined(isUndefined);
  update();
}

BlackPopUpButtonButtonCell::ControlSize BlackPopUpButton::controlSize() const {
  // Mini is tested first and wins if both size attributes are set.
  if (testAttribute(Qt::WA_MacMiniSize)) return BlackPopUpButtonButtonCell::ControlSize::Mini;
  if (testAttribute(Qt::WA_MacSmallSize)) return BlackPopUpButtonButtonCell::ControlSize::Small;
  return BlackPopUpButtonButtonCell::ControlSize::Regular;
}

void BlackPopUpButton::paintEvent(QPaintEvent*) {
  cell_.setTitle(currentText());
  cell_.setFont(font());
  cell_.setBordered(hasFrame());
  cell_.setControlSize(controlSize());
  // The button looks pressed for as long as its list is open.
  cell_.setHighlighted(view() && view()->isVisible());

  QPainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // The ring shows only when the focus came from the keyboard.
  if ((option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange)) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    // The ring is painted before the bezel, which covers whatever part they share. toAlignedRect()
    // rounds outwards to whole pixels.
    focus.rect = BlackPopUpButtonButtonCell::focusRingRect(rect()).toAlignedRect();
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
  cell_.drawBezel(painter, rect());
  const QRect titleFrame =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  cell_.drawTitle(painter, titleFrame);
}

void BlackPopUpButton::enterEvent(QEnterEvent* event) {
  cell_.setMouseEntered(true);
  setCursor(Qt::PointingHandCursor);
  update();
  QComboBox::enterEvent(event);
}

void BlackPopUpButton::leaveEvent(QEvent* event) {
  cell_.setMouseEntered(false);
  unsetCursor();
  update();
  QComboBox::leaveEvent(event);
}

void BlackPopUpButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    cell_.setEnabled(isEnabled());
    update();
  }
  QComboBox::changeEvent(event);
}
