#pragma once

#include "IndexSet.h"
#include "PlaybackController_Delegate.h"
#include "PlaylistItem.h"
#include "WindowController.h"

#include <cstdint>

class ATEMDeviceController;

// The playlist window as its document and the player reach it: the document's one window
// controller, and the delegate of the player while the document plays.
class PlaylistWindowControllerProtocol : public WindowController, public PlaybackController_Delegate {
 public:
  // `item` is the item concerned, or none when the whole list changed (`PlaylistChangeType`).
  virtual void playlistDidChangeForItem(const PlaylistItem::Ptr& item, int32_t changeType) = 0;
  // Refreshes the clip count and the description of the selected clips.
  virtual void reloadDurationAndInOutPoints() = 0;
  virtual void reloadClipTableView() = 0;
  // Splits `item` in two at `position` (seconds of its media); a window without editing ignores it.
  virtual void splitClip(const PlaylistItem::Ptr& item, double position) {
    (void)item;
    (void)position;
  }
  // Selects exactly these rows; an empty set clears the selection.
  virtual void selectRowsAtIndexes(const IndexSet& rows) = 0;
  // The item the window shows as playing, or none.
  virtual PlaylistItem::Ptr currentlyPlayingClip() const = 0;
  virtual void setCurrentlyPlayingClip(const PlaylistItem::Ptr& item) = 0;
  // Asks the player to stop while this window follows it; does not wait for the engine.
  virtual void stopPlaybackButtonPushed() = 0;
  // The last player status the window received (an engine playback status).
  virtual int32_t playbackStatus() const = 0;

  // Menu commands the shell sends to a playlist window; a window without them ignores them.
  virtual void randomize() {}
  virtual void findNextClip() {}
  virtual void findPreviousClip() {}
  // The playing row into view.
  virtual void now() {}
  // The jog/shuttle controls of the window.
  virtual void showJogShuttle() {}
  virtual void hideJogShuttle() {}

  // The switcher's reports, sent to the front window; a window without them ignores them.
  // The switcher took the clip-player input to air, or off air.
  virtual void ATEMTriggeredPlaybackStart() {}
  virtual void ATEMTriggeredPlaybackStop() {}
  // The switcher connection came up or went; the controller is only compared, never used here.
  virtual void ATEMDeviceDidConnect(const ATEMDeviceController* controller) { (void)controller; }
  virtual void ATEMDeviceDidDisconnect(const ATEMDeviceController* controller) { (void)controller; }

  // The GPI box's operations, sent by the shell's GPI routing; a window without them ignores them.
  virtual void gpiCueSelectedClip() {}
  virtual void gpiPlaySelectedClip() {}
  virtual void gpiReCueCurrentClip() {}
  virtual void gpiRePlayCurrentClip() {}
  virtual void gpiCueNextClip() {}
  virtual void gpiPlayNextClip() {}
  virtual void gpiSpaceBar() {}
  virtual void gpiStop() {}
  virtual void gpiPause() {}
  virtual void gpiReleasePause() {}
  virtual void gpiSelectPreviousClip() {}
  virtual void gpiSelectNextClip() {}
  // Switcher usage of the box: an input went active, or inactive.
  virtual void GPITriggeredPlaybackStart() {}
  virtual void GPITriggeredPlaybackStop() {}

  // A MIDI note arrived for the window; whether it took it. A window without MIDI takes none.
  virtual bool receivedMIDINote(int32_t note, int32_t channel) {
    (void)note;
    (void)channel;
    return false;
  }
};
