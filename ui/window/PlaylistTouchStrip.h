#pragma once

#include "PlaylistTouchStripItem.h"
#include "PlaylistWindowTouchBar.h"
#include "VNKCustomTouchSlider.h"

#include <QFrame>
#include <QToolButton>

#include <QPointer>
#include <QToolBar>

#include <functional>
#include <memory>
#include <vector>

class PlaylistWindowController;
class UserDefaults;

// A playlist window's touch strip: a bar at the bottom of the window with the items the window
// makes for the operator's set (the default set unless customised). Each control mirrors its
// item and hands the operator's presses to it; the timeline button opens a popup holding the
// scrubber, whose press and release are the touch. "Customize…" on right click offers the
// allowed items.
class PlaylistTouchStrip : public QToolBar {
  Q_OBJECT

 public:
  static constexpr int kHeight = 30;

  // `controller` answers the window's controller of the moment, none once it is gone.
  PlaylistTouchStrip(std::function<PlaylistWindowController*()> controller, UserDefaults& defaults,
                     QWidget* parent = nullptr);
  ~PlaylistTouchStrip() override;

  // Makes the items again, for the operator's set.
  void reloadItems();
  // Shows the allowed items with a check for those shown; choosing one adds or removes it.
  void runCustomizationMenu(const QPoint& globalPosition);
  QStringList shownIdentifiers() const { return shown_; }
  // The timeline popover, shown by the timeline button; none until one is made.
  QFrame* timelinePopover() const { return popover_; }
  VNKCustomTouchSlider* timelineSlider() const { return slider_; }
  void showTimelinePopover();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QWidget* makeControl(const PlaylistTouchStripItem::Ptr& item);
  QWidget* makePopover(const PlaylistTouchStripItem::Ptr& sliderItem, QToolButton* button);

  std::function<PlaylistWindowController*()> controller_;
  UserDefaults& defaults_;
  QStringList shown_;
  std::vector<PlaylistTouchStripItem::Ptr> items_;
  QPointer<QFrame> popover_;
  QPointer<QToolButton> popoverButton_;
  QPointer<VNKCustomTouchSlider> slider_;
  std::unique_ptr<class TouchStripSliderDelegate> sliderDelegate_;
};
