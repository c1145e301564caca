#pragma once

#include "PlaylistItem.h"

#include <QString>

#include <cstdint>

class PlaylistWindowController;

// A key press: Command is Ctrl, Option is Alt; Control is not examined.
struct PlaylistWindowKeyEvent {
  enum class Key { Character, Escape, Space, LeftArrow, RightArrow };
  Key key = Key::Character;
  QString characters;  // the key's character without modifiers, lower case
  bool command = false;
  bool option = false;
  bool shift = false;
};

// The playlist window's transport: the segments, the play and cue requests, the mode buttons,
// the speed steps, the frame capture and the keyboard table. Main thread only.
class PlaylistWindowTransport {
 public:
  explicit PlaylistWindowTransport(PlaylistWindowController& window) : window_(window) {}

  void playbackControlsPushed(int segment);
  void playButtonPushed();
  void stopPlaybackButtonPushed();
  void pauseButtonPushed();
  void releasePauseButtonPushed();
  void skipToPreviousButtonPushed();
  void skipToNextButtonPushed();
  bool playClip(const PlaylistItem::Ptr& item, double atPosition);
  bool cueClip(const PlaylistItem::Ptr& item, double atPosition, bool holdLastFrame);
  bool playClipAtIndex(int64_t index, double atPosition);
  bool startPlaybackAtPlaylistPosition(double position, bool cue);
  void doubleClick(bool fromTable);
  void cueNextClip();
  void cueSelectedClip();
  void playSelectedClip();
  void reCueCurrentClip();
  void rePlayCurrentClip();
  void goFiveSecondsBeforeEndOfPreviousClip();
  void goFiveSecondsBeforeEndOfCurrentClip();
  void speedStepDown();
  void speedStepUp();
  double speed() const { return speed_; }
  void setSpeed(double rate) { speed_ = rate; }
  void captureCurrentFrame();
  void alphaKeyButtonChanged(bool on);
  void loopControlPushed(bool on);
  void chainControlPushed(bool on);
  void cueControlPushed(bool on);
  bool keyDown(const PlaylistWindowKeyEvent& event);
  // The switcher's triggers.
  void ATEMTriggeredPlaybackStart();
  void ATEMTriggeredPlaybackStop();
  // The GPI box's operations and triggers.
  void gpiCueSelectedClip();
  void gpiPlaySelectedClip();
  void gpiReCueCurrentClip();
  void gpiRePlayCurrentClip();
  void gpiCueNextClip();
  void gpiPlayNextClip();
  void gpiSpaceBar();
  void gpiStop();
  void gpiPause();
  void gpiReleasePause();
  void gpiSelectPreviousClip();
  void gpiSelectNextClip();
  void GPITriggeredPlaybackStart();
  void GPITriggeredPlaybackStop();

 private:
  void writeToAsRunLog(const QString& text) const;
  void playAtStart(const PlaylistItem::Ptr& item, bool cue);
  void playAt(const PlaylistItem::Ptr& item, double position, bool cue);
  PlaylistItem::Ptr selectedItemOrFirstPlayable() const;
  int64_t firstSelectedRow() const;
  // The table's selected row: the one most recently added to the selection, -1 without one.
  int64_t tableSelectedRow() const;
  // A triggered stop: with `settingKey` on, the next valid item after the playing one is selected
  // and cued.
  void cueNextAfterTriggeredStop(const QString& settingKey);
  void spaceBar(bool option);
  // The space bar's rules; `writeLines` writes the cue mode's pause lines.
  void spaceBarAction(bool option, bool writeLines);
  void setSpeedStep(double rate);
  bool arrowKey(const PlaylistWindowKeyEvent& event, bool forward);

  PlaylistWindowController& window_;
  double speed_ = 1.0;
};
