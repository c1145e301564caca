#pragma once

#include <QWidget>

// A translucent near-white panel framed in black.
class NavigationContentView : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
