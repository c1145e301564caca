#pragma once

#include <QLabel>
#include <QRectF>

// A text label that draws its text centred vertically by the font's height.
class VNKVerticallyCenteredTextFieldCell : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

  // How far a frame shrinks at top and at bottom to centre a font of that height (rounded up).
  static int verticalInset(double frameHeight, double fontHeight);
  // The frame inset by verticalInset() at top and bottom, with the label's font.
  QRectF adjustedFrameToVerticallyCenterText(const QRectF& frame) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
