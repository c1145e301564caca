#pragma once

#include <QWidget>

// A light grey bar, lighter at the top, with a dark line along its bottom edge.
class GrayGradientView : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
