#pragma once

#include <QPointer>
#include <QWidget>

class VNKSourceTableCell;

// The widget of one row of the sources table: the source's name field, its input description, the
// settings button, the enable check box and the warning button, over a faint separator.
class VNKSourceTableCellView : public QWidget {
  Q_OBJECT

 public:
  explicit VNKSourceTableCellView(VNKSourceTableCell& cell, QWidget* parent = nullptr);

  QWidget* settingsButtonWidget() const { return settingsButton_; }
  // The separator's colour: black at alpha 0.1.
  static QColor separatorColor();

 signals:
  // Before the pane hears of the press.
  void settingsButtonPressed();

 private:
  QPointer<QWidget> settingsButton_;
};
