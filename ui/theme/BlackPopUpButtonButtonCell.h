#pragma once

#include <QColor>
#include <QFont>
#include <QPolygonF>
#include <QRectF>
#include <QString>

class QPainter;

// The dark pop-up button's drawing and title state, without a widget: the styled title with its
// cache, the title colours and the bezel. A copy holds its own cached title.
class BlackPopUpButtonButtonCell {
 public:
  enum class ControlSize { Regular, Small, Mini };

  struct StyledTitle {
    QString text;
    QFont font;
    QColor foregroundColor;
    Qt::Alignment alignment = Qt::AlignLeft;
    Qt::TextElideMode truncation = Qt::ElideRight;
  };

  // Where the bezel's parts go in a frame.
  struct BezelGeometry {
    QRectF outer;
    QRectF inner;
    QPolygonF upArrow;
    QPolygonF downArrow;
  };

  // White when enabled, light grey when not; white 0.32 when undefined and white 0.9 under the
  // pointer, the pointer winning.
  static QColor titleColor(bool enabled, bool isUndefined, bool mouseEntered);
  static BezelGeometry bezelGeometry(const QRectF& frame, ControlSize size);
  // The rectangle the focus ring goes around.
  static QRectF focusRingRect(const QRectF& frame);

  QString title() const { return title_; }
  void setTitle(const QString& title) { title_ = title; }
  QFont font() const { return font_; }
  void setFont(const QFont& font) { font_ = font; }
  Qt::Alignment alignment() const { return alignment_; }
  void setAlignment(Qt::Alignment alignment) { alignment_ = alignment; }
  bool isBordered() const { return bordered_; }
  void setBordered(bool bordered) { bordered_ = bordered; }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
  ControlSize controlSize() const { return controlSize_; }
  void setControlSize(ControlSize size) { controlSize_ = size; }
  bool isEnabled() const { return enabled_; }
  // Recolours the whole cached title (white or light grey); the owner redraws.
  void setEnabled(bool enabled);

  bool isUndefined() const { return isUndefined_; }
  void setIsUndefined(bool isUndefined) { isUndefined_ = isUndefined; }
  bool mouseEntered() const { return mouseEntered_; }
  void setMouseEntered(bool mouseEntered) { mouseEntered_ = mouseEntered; }

  // A bordered cell keeps its cached title while the title text is unchanged; otherwise the title
  // is styled again from the current state.
  const StyledTitle& attributedTitle();
  void setAttributedTitle(const StyledTitle& title);

  // Draws the styled title in `frame` (one point higher in the regular size); answers that frame.
  QRectF drawTitle(QPainter& painter, const QRectF& frame);
  void drawBezel(QPainter& painter, const QRectF& frame) const;

 private:
  QString title_;
  QFont font_;
  Qt::Alignment alignment_ = Qt::AlignLeft;
  bool bordered_ = true;
  bool highlighted_ = false;
  ControlSize controlSize_ = ControlSize::Regular;
  bool enabled_ = true;
  bool isUndefined_ = false;
  bool mouseEntered_ = false;
  StyledTitle attributedTitle_;
};
