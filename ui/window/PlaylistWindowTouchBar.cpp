/*
 * Makes the touch strip's items on request and keeps them in step with the player, the document
 * and the window. makeItemForIdentifier sets an item's first state, connects it to the window's
 * entry points and records it under its action. Later updates look the item up there and pass over
 * those not made yet. While the timeline slider is dragged, a flag keeps playback from moving it.
 * The callbacks hold a weak pointer to alive_, because an item can be held elsewhere after this
 * object is gone.
 */
#include "PlaylistWindowTouchBar.h"

#include "PlaybackController.h"
#include "PlaylistDocument.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowView.h"

using PlaylistTouchStripItems::Descriptor;
using PlaylistTouchStripItems::Kind;

namespace {

QString lockImageName(bool locked) {
  return locked ? QStringLiteral("NSLockLockedTemplate") : QStringLiteral("NSLockUnlockedTemplate");
}

}  // namespace

PlaylistWindowTouchBar::PlaylistWindowTouchBar(PlaylistWindowController& window) : window_(window) {}

// The flag is cleared as well as released: a callback that is running holds a shared pointer to
// it, so the weak pointer alone would still look alive.
PlaylistWindowTouchBar::~PlaylistWindowTouchBar() { *alive_ = false; }

PlaylistTouchStripBar PlaylistWindowTouchBar::makeTouchBar() const {
  return PlaylistTouchStripBar{PlaylistTouchStripItems::customizationIdentifier(),
                               PlaylistTouchStripItems::defaultItemIdentifiers(),
                               PlaylistTouchStripItems::customizationAllowedItemIdentifiers()};
}

// Wraps an action that captures this, so that it does nothing once this object is destroyed. Any
// action set on an item that uses this or window_ needs the wrapper.
PlaylistTouchStripItem::Action PlaylistWindowTouchBar::guarded(std::function<void(PlaylistTouchStripItem&, int)> action) {
  std::weak_ptr<bool> alive = alive_;
  return [alive, action = std::move(action)](PlaylistTouchStripItem& sender, int segment) {
    if (const std::shared_ptr<bool> live = alive.lock(); live && *live) action(sender, segment);
  };
}

bool PlaylistWindowTouchBar::isLocked() {
  PlaybackController* player = window_.videoPlayer();
  // Having no player counts as unlocked.
  return player && player->isLocked();
}

void PlaylistWindowTouchBar::keep(Action action, const PlaylistTouchStripItem::Ptr& item, int width) {
  // A second item for the same action replaces the first, so later updates reach only the newest
  // one.
  items_[action] = item;
  // A width of 0 means none was asked for, and segmented controls get no constraint whatever their
  // width.
  if (width > 0 && item->kind() != Kind::SegmentedControl) {
    sizeConstraints_[action] = width;
  }
}

PlaylistTouchStripItem::Ptr PlaylistWindowTouchBar::makeItemForIdentifier(const QString& identifier) {
  const std::optional<Descriptor> descriptor = PlaylistTouchStripItems::descriptorForIdentifier(identifier);
  // Unknown identifiers and flexible spaces have no item of their own, so callers must expect
  // null.
  if (!descriptor || descriptor->kind == Kind::FlexibleSpace) return nullptr;
  auto item = std::make_shared<PlaylistTouchStripItem>(*descriptor);
  // Made with the window's state of now, the lock included: an item made while locked starts
  // disabled.
  const bool locked = isLocked();
  PlaylistWindowView* view = window_.view();
  PlaylistDocument& document = window_.document();
  switch (descriptor->action) {
    case Action::LockUnlock:
      // The state follows the window's lock button when there is a view, and otherwise the player;
      // the image always follows the player.
      item->setState(view ? view->lockButtonState() == 1 : locked);
      item->setImageName(lockImageName(locked));
      item->setAction(guarded([this](PlaylistTouchStripItem& sender, int) { window_.touchBarLockUnlockButtonPushed(sender); }));
      break;
    case Action::PlaybackControls:
      item->setEnabled(!locked);
      item->setAction(guarded([this](PlaylistTouchStripItem&, int segment) {
        // Drops a segment outside 0 to kSegmentCount - 1, such as -1 for no segment.
        if (segment >= 0 && segment < PlaylistTouchStripItems::kSegmentCount) window_.playbackControlsPushed(segment);
      }));
      break;
    case Action::ChainMode:
      item->setEnabled(!locked);
      item->setState(document.chain());
      item->setAction(guarded([this](PlaylistTouchStripItem& sender, int) { window_.chainControlPushed(sender.state()); }));
      break;
    case Action::LoopMode:
      item->setEnabled(!locked);
      item->setState(document.loop());
      item->setAction(guarded([this](PlaylistTouchStripItem& sender, int) { window_.loopControlPushed(sender.state()); }));
      break;
    case Action::CueMode:
      item->setEnabled(!locked);
      item->setState(document.cueMode());
      item->setAction(guarded([this](PlaylistTouchStripItem& sender, int) { window_.cueControlPushed(sender.state()); }));
      break;
    case Action::KeyMode: {
      PlaybackController* player = window_.videoPlayer();
      // True only when there is a player, which is what makes the player->alphaKeyState() call
      // below valid without a second null test.
      const bool argb = player && player->isARGB();
      item->setState(argb && player->alphaKeyState());
      item->setEnabled(argb && !locked);
      item->setAction(guarded([this](PlaylistTouchStripItem& sender, int) { keyModeButtonPushed(sender); }));
      break;
    }
    case Action::ShowPopover:
      // Its button opens the popover; the popover's bar holds the slider alone.
      item->setEnabled(!locked);
      // Calls this method again for the slider, which records it under its own action.
      // setTimelineSliderValue can therefore find it although it sits inside the popover.
      item->setPopoverSliderItem(makeItemForIdentifier(PlaylistTouchStripItems::timelineSliderIdentifier()));
      break;
    case Action::TimelineSlider: {
      item->setAction(guarded([this](PlaylistTouchStripItem& sender, int) { window_.timelineSliderChanged(sender); }));
      // The touch callback takes other arguments than an action, so it can't use guarded and makes
      // the same check itself.
      std::weak_ptr<bool> alive = alive_;
      item->setTouch([this, alive](PlaylistTouchStripItem& sender, bool began, double position) {
        const std::shared_ptr<bool> live = alive.lock();
        if (!live || !*live) return;
        began ? window_.startedScrubbingTimelineAtPosition(position, &sender)
              : window_.stoppedScrubbingTimelineAtPosition(position, &sender);
      });
      break;
    }
    case Action::None:
      return nullptr;
  }
  // The None case has already returned, so no item is recorded under that action.
  keep(descriptor->action, item, descriptor->width);
  return item;
}

PlaylistTouchStripItem::Ptr PlaylistWindowTouchBar::item(Action action) const {
  const auto found = items_.find(action);
  return found == items_.end() ? nullptr : found->second;
}

std::optional<int> PlaylistWindowTouchBar::buttonSizeConstraint(Action action) const {
  const auto found = sizeConstraints_.find(action);
  if (found == sizeConstraints_.end()) return std::nullopt;
  return found->second;
}

void PlaylistWindowTouchBar::timelineSliderChanged(const PlaylistTouchStripItem& sender) {
  window_.setMoviePosition(float(sender.doubleValue()), PlaybackProgressBar::TimelineSlider);
}

void PlaylistWindowTouchBar::startedScrubbingTimelineAtPosition(double position) {
  // Set before the press and the seek, so that position updates they cause don't pull the slider
  // from under the finger.
  isDraggingTimelineSlider_ = true;
  // The press is reported before the first seek, and the release after the last one, so every seek
  // of the drag falls between the two.
  window_.mouseDownInProgressView(PlaybackProgressBar::TimelineSlider);
  window_.setMoviePosition(float(position), PlaybackProgressBar::TimelineSlider);
}

void PlaylistWindowTouchBar::stoppedScrubbingTimelineAtPosition(double position) {
  window_.setMoviePosition(float(position), PlaybackProgressBar::TimelineSlider);
  window_.mouseUpInProgressView(PlaybackProgressBar::TimelineSlider);
  // Cleared last, so updates sent during the final seek and the release are still ignored.
  isDraggingTimelineSlider_ = false;
}

void PlaylistWindowTouchBar::lockUnlockButtonPushed(const PlaylistTouchStripItem& sender) {
  PlaybackController* player = window_.videoPlayer();
  PlaylistWindowView* view = window_.view();
  const bool on = sender.state();
  // The window's own button is set first, because lockButtonStateChanged copies the strip's state
  // from it when there is no player.
  if (view) view->setLockButtonState(on ? 1 : 0);
  if (player) {
    player->setIsLocked(on);
  } else {
    lockButtonStateChanged();
  }
}

void PlaylistWindowTouchBar::keyModeButtonPushed(const PlaylistTouchStripItem& sender) {
  window_.alphaKeyButtonChanged(sender.state());
  // A refused change leaves the key as it was: the button shows the key again.
  updateKeyButton();
}

// Applies the lock to the items made so far; later ones read it when they are made. The timeline
// slider is not touched itself: the popover button that opens it is disabled instead.
void PlaylistWindowTouchBar::setDisablePlaybackControls(bool locked) {
  if (const PlaylistTouchStripItem::Ptr lock = item(Action::LockUnlock)) {
    lock->setImageName(lockImageName(locked));
    lock->setState(locked);
  }
  for (const Action action : {Action::PlaybackControls, Action::ChainMode, Action::LoopMode, Action::CueMode,
                              Action::ShowPopover}) {
    if (const PlaylistTouchStripItem::Ptr made = item(action)) made->setEnabled(!locked);
  }
  if (const PlaylistTouchStripItem::Ptr key = item(Action::KeyMode)) {
    PlaybackController* player = window_.videoPlayer();
    // Handled apart from the loop because unlocking isn't enough: the key also needs a player with
    // ARGB output.
    key->setEnabled(!locked && player && player->isARGB());
  }
}

void PlaylistWindowTouchBar::lockButtonStateChanged() {
  const PlaylistTouchStripItem::Ptr lock = item(Action::LockUnlock);
  PlaylistWindowView* view = window_.view();
  if (lock && view) lock->setState(view->lockButtonState() == 1);
}

void PlaylistWindowTouchBar::updateKeyButton() {
  const PlaylistTouchStripItem::Ptr key = item(Action::KeyMode);
  if (!key) return;
  PlaybackController* player = window_.videoPlayer();
  const bool argb = player && player->isARGB();
  key->setState(argb && player->alphaKeyState());
  // The player is only asked about its lock when argb is true, so a null player is never reached.
  key->setEnabled(argb && !player->isLocked());
}

void PlaylistWindowTouchBar::updateModeButtons() {
  PlaylistDocument& document = window_.document();
  if (const PlaylistTouchStripItem::Ptr chain = item(Action::ChainMode)) chain->setState(document.chain());
  if (const PlaylistTouchStripItem::Ptr loop = item(Action::LoopMode)) loop->setState(document.loop());
  if (const PlaylistTouchStripItem::Ptr cue = item(Action::CueMode)) cue->setState(document.cueMode());
}

void PlaylistWindowTouchBar::setTimelineSliderValue(double fraction) {
  // The value is dropped, not stored: the slider catches up with the next update after the drag.
  if (isDraggingTimelineSlider_) return;
  if (const PlaylistTouchStripItem::Ptr slider = item(Action::TimelineSlider)) slider->setDoubleValue(fraction);
}
