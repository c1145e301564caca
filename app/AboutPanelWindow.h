#pragma once

#include "AboutPanelWindowController.h"

#include <QWidget>

class QLabel;

// The About box's widgets, placed where the controller says and following its field models.
class AboutPanelWindow : public QWidget, public AboutPanelView {
  Q_OBJECT

 public:
  explicit AboutPanelWindow(AboutPanelWindowController& controller, QWidget* parent = nullptr);

  // AboutPanelView.
  void centerAndShow() override;
  bool isVisible() const override { return QWidget::isVisible(); }

  // The image shown when the bundle has no icon: drawn here.
  static QPixmap drawnApplicationIcon(int size);

 private:
  AboutPanelWindowController& controller_;
};

std::unique_ptr<AboutPanelView> makeAboutPanelWindow(AboutPanelWindowController& controller);
