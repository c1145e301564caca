#pragma once

#include <QRect>
#include <QSize>
#include <QString>

class QObject;

// What the preferences window controller needs of its window: the frame, the minimum size, the
// pane views by tag inside the pane host, the toolbar selection and the Output pane's host of a
// device's settings view. Frames are in screen coordinates with y growing downwards (Qt's).
class PreferencesWindowView {
 public:
  virtual ~PreferencesWindowView() = default;

  virtual QRect windowFrame() const = 0;
  virtual void setWindowFrame(const QRect& frame, bool animate) = 0;
  virtual QSize minimumSize() const = 0;
  virtual void setMinimumSize(const QSize& size) = 0;

  // The frame size of the pane view of that tag (zero for a pane without a view).
  virtual QSize paneSize(int tag) const = 0;
  // The pane host's own size, before any pane is shown.
  virtual QSize emptyPanelViewSize() const = 0;
  // Puts the pane view of that tag into the host in place of the one shown; -1 shows none.
  virtual void showPane(int tag) = 0;
  // Makes the ATEM pane; called once, before that pane is first shown.
  virtual void makeATEMPane() = 0;

  // The toolbar's selected identifier (an identifier without an item selects none visibly).
  virtual void setSelectedToolbarItemIdentifier(const QString& identifier) = 0;

  // The Output pane's container of a device's settings view.
  virtual QSize playerConfigurationContainerSize() const = 0;
  // The frame size of a device's settings view.
  virtual QSize sizeOfSettingsView(QObject* settingsView) const = 0;
  // Empties the container (the views taken out wait hidden in the window for their next showing).
  virtual void removePlayerConfigurationViews() = 0;
  // Sizes the container to `containerSize` (the Output pane grows or shrinks with it), adds the
  // view and gives it the container's size.
  virtual void placePlayerConfigurationView(QObject* settingsView, const QSize& containerSize) = 0;

  virtual bool isVisible() const = 0;
  virtual void showWindow() = 0;
  // Closes without asking (the controller has asked already).
  virtual void closeWindow() = 0;
};
