#pragma once

#include <QImage>
#include <QWidget>

// The thin bar under the Timeline pane's slider showing where the in and out points lie in the
// media. Geometry in InOutPointViewerGeometry.
class InOutPointViewer : public QWidget {
  Q_OBJECT

 public:
  explicit InOutPointViewer(QWidget* parent = nullptr);

  // No redraw: set the duration before the points.
  void setDuration(double seconds) { durationValue_ = seconds; }
  void setInPointValue(double seconds);
  void setOutPointValue(double seconds);
  double durationValue() const { return durationValue_; }
  double inPointValue() const { return inPointValue_; }
  double outPointValue() const { return outPointValue_; }

  QSize sizeHint() const override { return {200, 12}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage inPointImage_;
  QImage outPointImage_;
  double inPointValue_ = 0;
  double outPointValue_ = 0;
  double durationValue_ = 1.0;
};
