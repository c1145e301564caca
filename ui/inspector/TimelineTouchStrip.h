#pragma once

#include "TimelineTouchStripItems.h"

#include <QMap>
#include <QPointer>
#include <QToolBar>

class QSlider;
class QToolButton;
class TimelineClipInspectorViewController;
class UserDefaults;

// The Timeline pane's touch strip: a bar of the items of TimelineTouchStripItems in the
// operator's set. Its context menu's "Customize…" offers the allowed items. Mirrors the pane's
// state and forwards presses to it.
class TimelineTouchStrip : public QToolBar {
  Q_OBJECT

 public:
  TimelineTouchStrip(TimelineClipInspectorViewController& pane, UserDefaults& defaults, QWidget* parent = nullptr);

  void reloadItems();
  void mirrorState();
  // Shows the allowed items with a check for those shown; choosing one adds or removes it.
  void runCustomizationMenu(const QPoint& globalPosition);
  QStringList shownIdentifiers() const { return shown_; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QWidget* makeItem(const TimelineTouchStripItems::Descriptor& descriptor);

  TimelineClipInspectorViewController& pane_;
  UserDefaults& defaults_;
  QStringList shown_;
  QPointer<QSlider> slider_;
  QPointer<QToolButton> playPauseButton_;
  QPointer<QToolButton> addActionButton_;
  QPointer<QToolButton> splitButton_;
  QList<QPointer<QToolButton>> segmentButtons_;
};
