#pragma once

#include "IndexSet.h"
#include "NotificationCenter.h"
#include "PlaylistItem.h"
#include "PlaylistWindowControllerProtocol.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ClipInspectorFeed;
class PlaybackController;
class PlaylistDocument;
class PlaylistWindowView;
class QObject;

// The operator's window on one playlist document: it follows the player while the document plays
// (item statuses, as-run lines, counters), mirrors the document's loop, chain and cue settings,
// and turns the transport control, the table's double click, the keyboard and the automation into
// requests to the player. Every decision is here; the widgets are reached through the view.
// Main thread only.
class PlaylistWindowController : public PlaylistWindowControllerProtocol {
 public:
  // A key press: Command is Ctrl, Option is Alt; Control is not examined.
  struct KeyEvent {
    enum class Key { Character, Escape, Space, LeftArrow, RightArrow };
    Key key = Key::Character;
    QString characters;  // the key's character without modifiers, lower case
    bool command = false;
    bool option = false;
    bool shift = false;
  };

  // Shell hooks, empty by default.
  using WindowActivationHook = std::function<void(PlaylistDocument*)>;
  using ShowLogWindowHook = std::function<void()>;
  static void setWindowActivationHook(WindowActivationHook hook);
  static void setShowLogWindowHook(ShowLogWindowHook hook);
  // Not owned; none until the inspector exists.
  static void setClipInspectorFeed(ClipInspectorFeed* feed);
  static ClipInspectorFeed* clipInspectorFeed();
  static void showLogWindow();
  // Makes the documents' windows: a controller and its playlist window for each.
  static void installWindowFactory();

  // Binds to the document, the time information and the notifications. `center` is the default
  // centre when none.
  explicit PlaylistWindowController(PlaylistDocument& document, NotificationCenter* center = nullptr);
  ~PlaylistWindowController() override;
  PlaylistWindowController(const PlaylistWindowController&) = delete;
  PlaylistWindowController& operator=(const PlaylistWindowController&) = delete;

  // The widgets; the window's set-up steps run when it is given.
  void setView(std::shared_ptr<PlaylistWindowView> view);
  PlaylistWindowView* view() const { return view_.get(); }
  PlaylistDocument* playlistDocument() const { return document_; }

  // WindowController.
  void showWindow() override;
  void close() override;
  QRectF windowFrame() const override;
  void setWindowFrame(const QRectF& frame, bool display) override;

  // The player: the application delegate's first player, fetched on first use.
  PlaybackController* videoPlayer();
  void videoPlayerSettingsDidChange();
  void updateKeyButtonState();
  bool isPlayerDelegate() const { return isPlayerDelegate_; }

  // PlaybackController_Delegate.
  void becomePlayerDelegate() override;
  void relinquishPlayerDelegate() override;
  void playbackItemDidChange(const PlaylistItem::Ptr& item) override;
  void playbackStatusDidChange(int32_t status) override;
  void errorOnItem(const PlaylistItem::Ptr& item) override;
  PlaylistItem::Ptr nextValidItemAfterItem(const PlaylistItem::Ptr& item) override;

  // PlaylistWindowControllerProtocol.
  void playlistDidChangeForItem(const PlaylistItem::Ptr& item, int32_t changeType) override;
  void reloadDurationAndInOutPoints() override;
  void reloadClipTableView() override;
  void selectRowsAtIndexes(const IndexSet& rows) override;
  PlaylistItem::Ptr currentlyPlayingClip() const override { return currentlyPlayingClip_; }
  void setCurrentlyPlayingClip(const PlaylistItem::Ptr& item) override { currentlyPlayingClip_ = item; }
  void stopPlaybackButtonPushed() override;
  int32_t playbackStatus() const override { return playbackStatus_; }

  // Document observations.
  void loopValueChanged();
  void chainValueChanged();
  void cueModeValueChanged();
  void isUsedByTheSchedulerValueChanged();
  void userDefaultsDidChange();
  void alphaKeyValueChanged();
  void controlsLockedValueChanged();

  // Main window.
  void windowDidBecomeMain();
  void windowDidResignMain();
  bool isMainWindow() const { return isMainWindow_; }
  void updateClipInspectorContents();
  // The table's selection changed.
  void tableViewSelectionDidChange();
  void updateSelectedClipsTextField();
  void updateClipCountTextField();
  QString playlistDurationString();
  void updateOfflineClips();
  // The operator asks to close: the document's close check, then the close.
  void performClose();
  void windowWillClose();

  // Counters, lock and details level.
  void resetCounters();
  void updatePlaybackTimer(const QVariantMap& timeInformation);
  bool shouldAllowPlaybackControls();
  // Locked, only the window of the playing document refuses edits.
  bool shouldAllowPlaylistEditing();
  // Shuffles the items; a refused shuffle beeps.
  void randomize();
  void setDisablePlaybackControls(bool locked, bool animate);
  void lockUnlockButtonPushed();
  void detailsLevelSegmentedControlPushed(int64_t level);
  void showPlaylistElapsedSelected(bool playlist);
  void showPlaylistRemainingSelected(bool playlist);

  // Transport commands.
  void playbackControlsPushed(int segment);
  void playButtonPushed();
  void pauseButtonPushed();
  void releasePauseButtonPushed();
  void skipToPreviousButtonPushed();
  void skipToNextButtonPushed();
  void reCueButtonPushed();
  bool playClip(const PlaylistItem::Ptr& item, double atPosition);
  bool cueClip(const PlaylistItem::Ptr& item, double atPosition, bool holdLastFrame);
  bool playClipAtIndex(int64_t index, double atPosition);
  bool startPlaybackAtPlaylistPosition(double position, bool cue);
  // `fromTable`: the table's double action (its clicked row); else the first selected row.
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
  // The mode buttons: the new state the operator gave the button.
  void alphaKeyButtonChanged(bool on);
  void loopControlPushed(bool on);
  void chainControlPushed(bool on);
  void cueControlPushed(bool on);
  // True when the key was handled; false passes it on.
  bool keyDown(const KeyEvent& event);
  bool autoFollowPlayback() const { return autoFollowPlayback_; }

 private:
  void writeToAsRunLog(const QString& text) const;
  void playAtStart(const PlaylistItem::Ptr& item, bool cue);
  void playAt(const PlaylistItem::Ptr& item, double position, bool cue);
  PlaylistItem::Ptr selectedItemOrFirstPlayable() const;
  int64_t firstSelectedRow() const;
  void spaceBar(bool option);
  void setModeButtonStatesFromDocument();
  void stopObserving();
  double playerFramesPerSecond();

  PlaylistDocument* document_;
  NotificationCenter* center_;
  std::unique_ptr<QObject> context_;  // ends the observations with the controller
  std::vector<NotificationCenter::ObserverToken> observers_;
  quint64 defaultsObserver_ = 0;
  std::shared_ptr<PlaylistWindowView> view_;
  QRectF frame_;

  PlaybackController* videoPlayer_ = nullptr;
  bool isPlayerDelegate_ = false;
  int32_t playbackStatus_ = 0;
  PlaylistItem::Ptr currentlyPlayingClip_;
  bool autoFollowPlayback_ = false;
  bool updateAbsoluteStartTimes_ = false;
  bool showPlaylistRemaining_ = false;
  bool showPlaylistElapsed_ = false;
  double lastSavedItemPosition_ = 0;
  double speed_ = 1.0;
  bool isMainWindow_ = false;
  bool closed_ = false;
  bool documentGone_ = false;
};
