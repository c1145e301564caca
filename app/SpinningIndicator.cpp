/*
 * Draws a ring of fading spokes that a timer turns by one spoke every 80 ms, about one second per
 * turn. The timer is the only running state: painting draws nothing while it is stopped, so
 * starting and stopping both ask for a repaint. The step survives a stop, and the next start goes
 * on from there.
 */
#include "SpinningIndicator.h"

#include <QPainter>
#include <QPen>

namespace {
constexpr int kSpokes = 12;
constexpr int kStepMilliseconds = 80;
}  // namespace

SpinningIndicator::SpinningIndicator(QWidget* parent) : QWidget(parent) {
  timer_.setInterval(kStepMilliseconds);
  connect(&timer_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % kSpokes;
    update();
  });
}

void SpinningIndicator::startAnimation() {
  // Starting an active QTimer again would restart its interval, so frequent calls could hold the
  // animation still.
  if (timer_.isActive()) return;
  timer_.start();
  update();
}

void SpinningIndicator::stopAnimation() {
  timer_.stop();
  update();
}

void SpinningIndicator::paintEvent(QPaintEvent*) {
  if (!isAnimating()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double side = std::min(width(), height());
  const double outer = side / 2.0 - 1.0;
  const double inner = outer * 0.45;
  QPen pen(palette().color(QPalette::WindowText));
  pen.setWidthF(std::max(1.5, side / 9.0));
  pen.setCapStyle(Qt::RoundCap);
  painter.translate(width() / 2.0, height() / 2.0);
  for (int spoke = 0; spoke < kSpokes; ++spoke) {
    // The newest spoke is the darkest; the others fade behind it.
    const int age = (step_ - spoke + kSpokes) % kSpokes;
    QColor color = pen.color();
    // Opacity runs from 1.0 at age 0 to 0.2 at age 11. With step 2, spoke 11 has age 3 and gets
    // about 0.78.
    color.setAlphaF(1.0 - 0.8 * age / double(kSpokes - 1));
    pen.setColor(color);
    painter.setPen(pen);
    painter.save();
    painter.rotate(360.0 * spoke / kSpokes);
    painter.drawLine(QPointF(0, -inner), QPointF(0, -outer));
    painter.restore();
  }
}
