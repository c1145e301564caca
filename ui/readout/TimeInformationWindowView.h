#pragma once

#include "StyledText.h"

#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QString>

// What the time read-out's controller asks of its window: the fields by their outlet names, the
// pop-up's chosen tag, showing and cascading. The controller frees the view with `dispose`.
class TimeInformationWindowView {
 public:
  enum class Field { timeField, currentClipField, currentClipValue, nextClipField, nextClipValue };

  virtual ~TimeInformationWindowView() = default;

  virtual void showWindow() = 0;
  // The large time, as the formatter styled it over the time field's own text colour.
  virtual void setTimeText(const StyledText& text) = 0;
  virtual Color timeTextColor() const { return Color{}; }
  // Plain texts; the time field's is its styled text's.
  virtual QString text(Field field) const = 0;
  virtual void setText(Field field, const QString& text) = 0;
  virtual QFont font(Field field) const = 0;
  virtual void setFont(Field field, const QFont& font) = 0;
  virtual QSizeF frameSize(Field field) const = 0;
  // The tag of the pop-up's selected item.
  virtual int selectedTag() const = 0;
  // Places the window's top left at `point`; the zero point leaves it where it is, kept on screen.
  virtual void cascadeTopLeftFromPoint(QPointF point) = 0;
  // Ends the view: the controller is going away and is not called again.
  virtual void dispose() { delete this; }
};
