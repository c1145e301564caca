#pragma once

#include "ClipInspectorViewController.h"
#include "ClipInspectorWindowController.h"

#include <QMainWindow>
#include <QMap>

#include <functional>

class QAction;
class QActionGroup;
class QLabel;
class QToolBar;
class TimelineClipInspectorViewController;

// The key of a Qt key press as the inspector's panes read it (Command is Ctrl, Option is Alt).
ClipInspectorKeyEvent clipInspectorKeyEvent(int key, Qt::KeyboardModifiers modifiers, const QString& text);

// The clip inspector's floating panel: the pane toolbar, the title and warning lines and the area
// that holds the current pane. Every key press it receives goes to the Timeline pane through the
// controller.
class KeyboardAwarePanel : public QMainWindow, public ClipInspectorWindowView {
  Q_OBJECT
 public:
  // The factory to put in the inspector's services.
  static std::unique_ptr<ClipInspectorWindowView> makeView(ClipInspectorWindowController& controller);

  explicit KeyboardAwarePanel(ClipInspectorWindowController& controller, QWidget* parent = nullptr);

  // ClipInspectorWindowView
  void showPanel() override;
  bool isPanelVisible() const override { return isVisible(); }
  QRect panelFrame() const override { return geometry(); }
  void setPanelFrame(const QRect& frame, bool animate) override;
  void setPanelMinimumSize(QSize size) override { setMinimumSize(size); }
  QSize emptyPanelSize() const override;
  void showPaneView(ClipInspectorViewController& pane) override;
  void selectToolbarItem(const QString& identifier) override;
  void makeFirstResponder(ClipInspectorViewController* pane) override;
  void headerDidChange() override;

  QWidget* paneView(const ClipInspectorViewController* pane) const { return paneViews_.value(pane); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  ClipInspectorWindowController& controller_;
  QToolBar* myToolbar_ = nullptr;
  QActionGroup* toolbarGroup_ = nullptr;
  QMap<QString, QAction*> toolbarItems_;
  QWidget* emptyPanelView_ = nullptr;
  QLabel* clipTitle_ = nullptr;
  QWidget* clipWarningDescriptionView_ = nullptr;
  QLabel* clipWarningDescriptionField_ = nullptr;
  QLabel* warningImageView_ = nullptr;
  QMap<const ClipInspectorViewController*, QWidget*> paneViews_;
};
