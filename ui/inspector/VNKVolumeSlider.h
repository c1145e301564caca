#pragma once

#include <QSlider>

// A slider whose value is in decibels: its position p is the fourth root of the gain above 0 dB
// and its square root below; position 1 is 0 dB, position 0 reads -99 dB.
class VNKVolumeSlider : public QSlider {
  Q_OBJECT
 public:
  // Steps of the integer slider per unit of position.
  static constexpr int kStepsPerUnit = 1000000;

  explicit VNKVolumeSlider(QWidget* parent = nullptr);

  // The position's range; 0 .. the position of +12 dB unless set.
  void setPositionRange(double minimum, double maximum);
  double position() const { return double(value()) / kStepsPerUnit; }
  void setPosition(double position);

  double doubleValue() const;
  void setDoubleValue(double decibels);

  static double positionForDecibels(double decibels);
  static double decibelsForPosition(double position);
};
