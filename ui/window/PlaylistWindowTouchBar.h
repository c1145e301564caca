#pragma once

#include "PlaylistTouchStripItem.h"
#include "PlaylistTouchStripItems.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

class PlaylistWindowController;

// What a touch strip is made of: its customisation identifier (none for the timeline popover's
// own bar), its default items and those the operator may add.
struct PlaylistTouchStripBar {
  QString customizationIdentifier;
  QStringList defaultItemIdentifiers;
  QStringList customizationAllowedItemIdentifiers;
};

// The playlist window's side of its touch strip: it describes the strip, makes each item with
// the window's current lock, key and mode states, keeps the last item made of each kind with its
// width constraint for the window's updates, and turns the timeline slider's touches into the
// progress bar's seeks. Items outlive it harmlessly: their presses then do nothing. Main thread
// only.
class PlaylistWindowTouchBar {
 public:
  using Action = PlaylistTouchStripItems::Action;

  explicit PlaylistWindowTouchBar(PlaylistWindowController& window);
  ~PlaylistWindowTouchBar();
  PlaylistWindowTouchBar(const PlaylistWindowTouchBar&) = delete;
  PlaylistWindowTouchBar& operator=(const PlaylistWindowTouchBar&) = delete;

  PlaylistTouchStripBar makeTouchBar() const;
  // A new item, kept in place of the one made before; none for an identifier not in the table
  // (the flexible space is the strip's own).
  PlaylistTouchStripItem::Ptr makeItemForIdentifier(const QString& identifier);

  // The item last made for that action, none before; a button's width constraint likewise.
  PlaylistTouchStripItem::Ptr item(Action action) const;
  std::optional<int> buttonSizeConstraint(Action action) const;
  bool isDraggingTimelineSlider() const { return isDraggingTimelineSlider_; }

  // The timeline slider.
  void timelineSliderChanged(const PlaylistTouchStripItem& sender);
  void startedScrubbingTimelineAtPosition(double position);
  void stoppedScrubbingTimelineAtPosition(double position);
  // The strip's lock button: the player's lock and the window's lock button take its state.
  void lockUnlockButtonPushed(const PlaylistTouchStripItem& sender);
  // The strip's key button: the key takes the button's own new state.
  void keyModeButtonPushed(const PlaylistTouchStripItem& sender);

  // The window's updates.
  void setDisablePlaybackControls(bool locked);
  // The lock button takes the window's lock button's state.
  void lockButtonStateChanged();
  // The key button: the player's key state, enabled with an ARGB player while unlocked.
  void updateKeyButton();
  // Chain, loop and cue as the document has them.
  void updateModeButtons();
  // The 50 ms update: the slider shows the item's progress unless it is being touched.
  void setTimelineSliderValue(double fraction);

 private:
  bool isLocked();
  void keep(Action action, const PlaylistTouchStripItem::Ptr& item, int width);
  // An action that does nothing once this collaborator is gone.
  PlaylistTouchStripItem::Action guarded(std::function<void(PlaylistTouchStripItem&, int)> action);

  PlaylistWindowController& window_;
  std::map<Action, PlaylistTouchStripItem::Ptr> items_;
  std::map<Action, int> sizeConstraints_;
  bool isDraggingTimelineSlider_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
