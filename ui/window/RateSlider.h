#pragma once

#include "FloatValueSlider.h"
#include "RateCustomSliderCell.h"

// The speed slider: its value is a position, ln(rate × 10000), and its `floatValue` reads that
// position as a rate, exp(position) / 10000 in single precision. Its cell draws the normal-speed
// mark and reports drags.
class RateSlider : public FloatValueSlider {
  Q_OBJECT

 public:
  explicit RateSlider(QWidget* parent = nullptr);

  float floatValue() const override;
  RateCustomSliderCell& cell() { return cell_; }
  // The rectangle the cell draws its bar in: the whole slider.
  QRectF barRect() const { return QRectF(rect()); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  RateCustomSliderCell cell_;
};
