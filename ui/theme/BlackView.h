#pragma once

#include <QWidget>

// A plain dark background (grey 32/255).
class BlackView : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
