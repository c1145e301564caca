/*
 * Paints a flat background in one of two colours and strokes the chosen edges over it. The saved
 * "BlackInterface" setting picks the first colour; after that, notifications from the centre set
 * the flag and schedule a repaint. The registered callback captures this view, so the destructor
 * must remove it, and the centre has to outlive the view.
 */
#include "BasicBlackView.h"

#include "UserDefaults.h"
#include "VNKBlackColors.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

BasicBlackView::BasicBlackView(QWidget* parent, UserDefaults* defaults, NotificationCenter* center)
    : QWidget(parent),
      center_(center ? center : &NotificationCenter::defaultCenter()),
      standardColor_(palette().color(QPalette::Button)),
      blackInterfaceColor_(VNKBlackColors::darkBlackColor()),
      mpBorderColor_(Qt::black) {
  UserDefaults& userDefaults = defaults ? *defaults : UserDefaults::standardUserDefaults();
  mBlackInterface_ = userDefaults.boolForKey(QStringLiteral("BlackInterface"));
  observer_ = center_->addObserver(QStringLiteral("appInterfaceStyleDidChange"), nullptr,
                                   [this](const NotificationCenter::Notification& notification) {
                                     appInterfaceStyleDidChange(notification);
                                   });
}

BasicBlackView::~BasicBlackView() { center_->removeObserver(observer_); }

void BasicBlackView::setStandardColor(const QColor& color) {
  standardColor_ = color;
  update();
}

void BasicBlackView::setBlackInterfaceColor(const QColor& color) {
  blackInterfaceColor_ = color;
  update();
}

void BasicBlackView::appInterfaceStyleDidChange(const NotificationCenter::Notification& notification) {
  // Compares addresses, not text: a different QString that also reads "BlackInterface" switches
  // the view to the standard colour.
  mBlackInterface_ = notification.object == &kBlackInterfaceStyle;
  update();
}

void BasicBlackView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), mBlackInterface_ ? blackInterfaceColor_ : standardColor_);

  // Lines through the middle of the outermost pixels, bottom, right, top, left.
  const QRectF inset = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // Each edge begins with its own moveTo, so edges that do not touch stay unconnected. Options 10
  // (8 + 2) give a bottom and a top line with nothing between them. On a 100 by 20 view the inset
  // runs from 0.5 to 99.5 across, so a pen of width 1 fills exactly the outermost pixel row.
  QPainterPath path;
  if (mnBorderOptions_ & BottomBorder) {
    path.moveTo(inset.bottomLeft());
    path.lineTo(inset.bottomRight());
  }
  if (mnBorderOptions_ & RightBorder) {
    path.moveTo(inset.bottomRight());
    path.lineTo(inset.topRight());
  }
  if (mnBorderOptions_ & TopBorder) {
    path.moveTo(inset.topLeft());
    path.lineTo(inset.topRight());
  }
  if (mnBorderOptions_ & LeftBorder) {
    path.moveTo(inset.bottomLeft());
    path.lineTo(inset.topLeft());
  }
  if (path.isEmpty()) return;
  painter.setRenderHint(QPainter::Antialiasing);
  painter.strokePath(path, QPen(mpBorderColor_, 1.0, Qt::SolidLine, Qt::FlatCap));
}
