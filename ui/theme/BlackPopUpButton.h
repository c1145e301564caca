#pragma once

#include "BlackPopUpButtonButtonCell.h"

#include <QComboBox>

class QEnterEvent;

// A pop-up button drawn dark: its own bezel, arrows and title colours, and a pointing hand while
// the pointer is over it. Qt's small and mini size attributes pick the control size.
class BlackPopUpButton : public QComboBox {
  Q_OBJECT

 public:
  explicit BlackPopUpButton(QWidget* parent = nullptr);

  BlackPopUpButtonButtonCell& cell() { return cell_; }
  bool isUndefined() const { return isUndefined_; }
  // Passes the mixed state to the cell and redraws.
  void setIsUndefined(bool isUndefined);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  BlackPopUpButtonButtonCell::ControlSize controlSize() const;

  BlackPopUpButtonButtonCell cell_;
  bool isUndefined_ = false;
};
