#pragma once

#include "PreferencesWindowView.h"

#include <QMainWindow>
#include <QMap>
#include <QPointer>

#include <memory>

class PreferencesWindowController;
class QAction;
class QActionGroup;
class QToolBar;
class QWidget;

// The preferences window: a toolbar of the pane items, the pane host `emptyPanelView` and the
// pane widgets, made on first use. Thin: the controller decides what is shown and how large the
// window is; the close button asks the controller.
class PreferencesWindow : public QMainWindow, public PreferencesWindowView {
  Q_OBJECT

 public:
  explicit PreferencesWindow(PreferencesWindowController& controller);
  ~PreferencesWindow() override;

  // The services' makeView for the program.
  static std::unique_ptr<PreferencesWindowView> makeView(PreferencesWindowController& controller);

  QRect windowFrame() const override;
  void setWindowFrame(const QRect& frame, bool animate) override;
  QSize minimumSize() const override;
  void setMinimumSize(const QSize& size) override;
  QSize paneSize(int tag) const override;
  QSize emptyPanelViewSize() const override;
  void showPane(int tag) override;
  void makeATEMPane() override;
  void setSelectedToolbarItemIdentifier(const QString& identifier) override;
  QSize playerConfigurationContainerSize() const override;
  QSize sizeOfSettingsView(QObject* settingsView) const override;
  void removePlayerConfigurationViews() override;
  void placePlayerConfigurationView(QObject* settingsView, const QSize& containerSize) override;
  bool isVisible() const override;
  void showWindow() override;
  void closeWindow() override;

  QToolBar* preferencesToolbar() const { return toolbar_; }
  QWidget* emptyPanelView() const { return emptyPanelView_; }
  // The pane widget of that tag, made on first use; none for a tag without a pane.
  QWidget* paneView(int tag) const;
  // The toolbar item's action; none for an identifier without an item.
  QAction* toolbarAction(const QString& identifier) const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  PreferencesWindowController& controller_;
  QToolBar* toolbar_ = nullptr;
  QActionGroup* toolbarGroup_ = nullptr;
  QWidget* emptyPanelView_ = nullptr;
  mutable QMap<int, QPointer<QWidget>> panes_;
  QWidget* playerPluginConfigurationView_ = nullptr;  // inside the Output pane
  // Where device settings views wait, hidden, once taken out of the container: they go with the
  // window, and their devices make new ones when asked again.
  QWidget* settingsViewShelf_ = nullptr;
  QPointer<QWidget> shown_;
  bool closing_ = false;
};
