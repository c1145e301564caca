#pragma once

#include "VNKGradient.h"

#include <QColor>
#include <QWidget>

// The rounded pale-yellow panel behind the time counters.
class CountersBackgroundView : public QWidget {
  Q_OBJECT

 public:
  explicit CountersBackgroundView(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor gradientColor_;
  QColor gradientColor2_;
  VNKGradient gradient_;
};
