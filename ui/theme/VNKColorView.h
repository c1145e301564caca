#pragma once

#include <QColor>
#include <QWidget>

// A panel of one colour, optionally with rounded corners.
class VNKColorView : public QWidget {
  Q_OBJECT

 public:
  explicit VNKColorView(QWidget* parent = nullptr);

  // The colour at that alpha.
  void setColor(const QColor& color, double alpha);
  void setRoundedPath(bool roundedPath, float radius);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
  bool roundedPath_ = false;
  float radius_ = 10.0f;
};
