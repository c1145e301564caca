#pragma once

#include "VNKGradient.h"

#include <QBrush>
#include <QPixmap>
#include <QWidget>

#include <optional>

// The windows' plain light grey background (the pattern image is kept but not drawn).
class PatternView : public QWidget {
  Q_OBJECT

 public:
  explicit PatternView(QWidget* parent = nullptr);

  void setPaternImage(const QPixmap& image);
  QBrush customBackgroundColor() const { return customBackgroundColor_; }
  // The border shading, made at the first request: black at alpha 0.5 to clear.
  const VNKGradient& gradient();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QBrush customBackgroundColor_;
  std::optional<VNKGradient> gradient_;
};
