#pragma once

#include <QLabel>

// An image that shows the context menu of the widget three levels up (in a table cell, the table's).
class ClickableImageView : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
};
