#pragma once

#include <QWidget>

// A horizontal load meter (percent): a bar from the left, green below the warning level, orange
// from it, red from the critical level, and a thin mark at the highest value set since creation or
// the last click. Drawn flat.
class PerformanceIndicatorView : public QWidget {
  Q_OBJECT

 public:
  explicit PerformanceIndicatorView(QWidget* parent = nullptr);

  double doubleValue() const { return doubleValue_; }
  // A greater value becomes the peak; a value that is not finite draws nothing and never does.
  void setDoubleValue(double value);
  double peakValue() const { return peakValue_; }

  double warningLevel() const { return warningLevel_; }
  void setWarningLevel(double level) { warningLevel_ = level; }
  double criticalLevel() const { return criticalLevel_; }
  void setCriticalLevel(double level) { criticalLevel_ = level; }

  QSize sizeHint() const override { return QSize(120, 12); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  double doubleValue_ = -1;
  double peakValue_ = -1;
  double warningLevel_ = 70.0;
  double criticalLevel_ = 85.0;
};
