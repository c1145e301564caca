#pragma once

#include "DropPlanner.h"
#include "IndexSet.h"
#include "NotificationCenter.h"
#include "PlaybackProgressDelegate.h"
#include "PlaylistItem.h"
#include "PlaylistWindowControllerProtocol.h"
#include "PlaylistWindowMIDI.h"
#include "PlaylistWindowServices.h"
#include "PlaylistWindowTableEditing.h"
#include "PlaylistWindowTransport.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ClipInspectorFeed;
class PlaybackController;
class PlaylistDocument;
class PlaylistWindowCounters;
class PlaylistWindowEditing;
class PlaylistWindowFileAdder;
class PlaylistWindowJogShuttle;
class PlaylistWindowPlaybackFeedback;
class PlaylistWindowProgress;
class PlaylistWindowScrolling;
class PlaylistWindowSearch;
class PlaylistWindowScrub;
class PlaylistWindowView;
class QMimeData;
class TimedItemActionTrigger;
class QObject;

// The operator's window on one playlist document. It binds to the document, follows the player
// while the document plays and is where the menus, the keys, the widgets and the automation send
// their commands; each job is handed to a collaborator of its own: the transport and keys, the
// table's editing, the counters and locks, the adding of files, the scrolling, the progress side
// and the playback feedback. Every decision is in those; the widgets are reached through the
// view. Main thread only.
class PlaylistWindowController : public PlaylistWindowControllerProtocol {
 public:
  using KeyEvent = PlaylistWindowKeyEvent;
  using EditCommand = PlaylistWindowTableEditing::EditCommand;
  using RowMenu = PlaylistWindowTableEditing::RowMenu;

  // Shell hooks, empty by default.
  using WindowActivationHook = std::function<void(PlaylistDocument*)>;
  using ShowLogWindowHook = std::function<void()>;
  static void setWindowActivationHook(WindowActivationHook hook);
  static void setShowLogWindowHook(ShowLogWindowHook hook);
  // Not owned; none until the inspector exists.
  static void setClipInspectorFeed(ClipInspectorFeed* feed);
  static ClipInspectorFeed* clipInspectorFeed();
  static void showLogWindow();

  // Binds to the document, the time information and the notifications, with the program's
  // services; `center` is the default centre when none.
  explicit PlaylistWindowController(PlaylistDocument& document, NotificationCenter* center = nullptr);
  PlaylistWindowController(PlaylistDocument& document, PlaylistWindowServices services);
  ~PlaylistWindowController() override;
  PlaylistWindowController(const PlaylistWindowController&) = delete;
  PlaylistWindowController& operator=(const PlaylistWindowController&) = delete;

  // The widgets; the window's set-up steps run when it is given.
  void setView(std::shared_ptr<PlaylistWindowView> view);
  PlaylistWindowView* view() const { return view_.get(); }
  PlaylistDocument* playlistDocument() const { return document_; }
  PlaylistDocument& document() const { return *document_; }
  const PlaylistWindowServices& services() const { return services_; }
  // The table's drags and drops.
  PlaylistTableDragDelegate* tableDragDelegate() const { return tableEditing_.get(); }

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
  // Also marks again the rows already played.
  void setCurrentlyPlayingClip(const PlaylistItem::Ptr& item) override;
  void stopPlaybackButtonPushed() override;
  int32_t playbackStatus() const override { return playbackStatus_; }
  void ATEMTriggeredPlaybackStart() override;
  void ATEMTriggeredPlaybackStop() override;
  void ATEMDeviceDidConnect(const ATEMDeviceController* controller) override;
  void ATEMDeviceDidDisconnect(const ATEMDeviceController* controller) override;
  // The GPI box's operations: the as-run line, then the transport action.
  void gpiCueSelectedClip() override;
  void gpiPlaySelectedClip() override;
  void gpiReCueCurrentClip() override;
  void gpiRePlayCurrentClip() override;
  void gpiCueNextClip() override;
  void gpiPlayNextClip() override;
  void gpiSpaceBar() override;
  void gpiStop() override;
  void gpiPause() override;
  void gpiReleasePause() override;
  void gpiSelectPreviousClip() override;
  void gpiSelectNextClip() override;
  void GPITriggeredPlaybackStart() override;
  void GPITriggeredPlaybackStop() override;
  // Timed item actions: the walk prepared when an item starts, then at most one due action per
  // time-information update.
  void startAnyOptionActionForPlaylistItem(const PlaylistItem::Ptr& item);
  void executeActionsIfNeeded();
  // The switcher connection the window last used; nothing sets it, so it stays none.
  const ATEMDeviceController* lastUsedATEMDeviceController() const { return lastUsedATEMDeviceController_; }
  void setLastUsedATEMDeviceController(const ATEMDeviceController* controller) {
    lastUsedATEMDeviceController_ = controller;
  }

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
  void randomize() override;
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
  double speed() const { return transport_->speed(); }
  void setSpeed(double rate) { transport_->setSpeed(rate); }
  void captureCurrentFrame();
  // The mode buttons: the new state the operator gave the button.
  void alphaKeyButtonChanged(bool on);
  void loopControlPushed(bool on);
  void chainControlPushed(bool on);
  void cueControlPushed(bool on);
  // True when the key was handled; false passes it on.
  bool keyDown(const KeyEvent& event);
  bool autoFollowPlayback() const;
  void setAutoFollowPlayback(bool follow);

  // The table: its rows, drags and drops, the pasteboard and the Edit menu.
  // Row heights by details level: 28, 44 and 58 points, 58 beyond.
  static int rowHeightForDetailsLevel(uint64_t level);
  uint64_t detailsLevel() const;
  int64_t lastClickedRow() const { return tableEditing_->lastClickedRow(); }
  // The edit guard: editing allowed and none of the rows queued in the engine.
  bool canModifyPlaylistItemsAtIndexes(const IndexSet& rows);
  bool selectedRowIsPlaying() const;
  // Writes copies of the rows' items, in row order.
  void copyRowsToPasteboard(const IndexSet& rows, QMimeData& pasteboard);
  // Inserts copies with new IDs before the first selected row, or at the end; false when the
  // pasteboard holds no items.
  bool pasteRowsFromPasteboard(const QMimeData& pasteboard);
  // A drag of the rows starts: the pasteboard to drag, or none when the rows may not move (after
  // an alert).
  std::unique_ptr<QMimeData> writeRowsForDrag(const IndexSet& rows);
  DropSource dropSource(const QMimeData& pasteboard) const;
  // A drop between rows at `row` (-1: below the last); `onRow` for a drop onto a row. The copy
  // modifier duplicates rows of this window and copies those of another one.
  DropOperation validateDrop(const QMimeData& pasteboard, int64_t row, bool onRow, bool copyModifier);
  // A drag enters the table: its files are looked at once, at its first validation, and that
  // answer serves until the drag leaves or drops.
  void dropSessionBegan();
  // Whether a dropped file is taken (media or a playlist file); the default reads the file.
  void setDroppedFileCheck(DropPlanner::FileCheck check);
  bool acceptDrop(const QMimeData& pasteboard, int64_t row, bool onRow, bool copyModifier);
  // Moves or duplicates rows of this window to `target`: one undo step.
  bool depositRows(const IndexSet& rows, std::size_t target, bool isACopy);
  // Files dropped: an item per media file and the items of each playlist file (their IDs kept),
  // inserted from `row` as one undo step "Add". Folders are walked.
  bool addFilesAndDirectoriesToPlaylist(const QList<QUrl>& urls, int64_t row);
  // Edit commands on the selected rows.
  void copy(QMimeData& pasteboard);
  void cut(QMimeData& pasteboard);
  // A refused paste beeps, as a paste into a locked window does.
  void paste(const QMimeData* pasteboard);
  void deleteSelection();
  // Removes the selected rows as one undo step with that name, after the guards.
  void removeSelectedObjects(const QString& operationName = QStringLiteral("Delete"));
  // Guarded as Delete is: a locked window beeps; a step that would take a playing or queued item
  // out alerts and stays.
  void undo();
  void redo();
  // Whether the command is enabled; for undo and redo `title` gets the item's title.
  bool validateMenuItem(EditCommand command, bool pasteboardHasItems, QString* title = nullptr);
  RowMenu menuForRows(const IndexSet& rows);

  // -- counters and progress --
  // The counters' choice menu mirrors the choice; the two item choices of that menu (the
  // playlist ones are showPlaylistElapsedSelected(true) and showPlaylistRemainingSelected(true)).
  void updateCounterContextualMenu();
  void showItemElapsedSelected();
  void showItemRemainingSelected();
  // The progress bars' delegate: reports reach the entry points below.
  PlaybackProgressView_Protocol* progressViewDelegate();
  void setMoviePosition(float position, PlaybackProgressBar sender);
  void mouseDownInProgressView(PlaybackProgressBar sender);
  void mouseUpInProgressView(PlaybackProgressBar sender);
  void showScrubView(PlaybackProgressBar sender);
  void updateScrubTimeInformationsWithPosition(double position, double remaining);
  // The scrub popover's accurate slider; its action takes the slider's value, 0 to 1.
  void userStartedDraggingClipPlaybackAccurateProgressSlider();
  void userStoppedDraggingClipPlaybackAccurateProgressSlider();
  void clipPlaybackAccurateProgressSliderAction(double value);
  bool isDraggingClipPlaybackAccurateSlider() const;
  bool pauseAfterScrubbing() const;

  // -- adding files --
  // The Add command: a file panel of files and folders; nothing while editing is not allowed.
  void addClips();
  // Paths as if chosen in the file panel: those it does not enable are left out.
  bool addChosenURLs(const QList<QUrl>& urls, int64_t row);
  bool recursiveAddFilesAndDirectoriesToPlaylist(const QList<QUrl>& urls, int64_t row);
  QList<QUrl> filteredDirectoryURLs(const QList<QUrl>& urls);
  bool validateDirectoryURL(const QUrl& url);
  bool isImageFileUsedAsLogoAtPath(const QString& path) const;
  // Every item of the document again, in document order; the reads answer later.
  void validateAllPlaylistItems();
  // The file panel's filter: folders, and files the player can play.
  static bool panelShouldEnableURL(const QUrl& url);
  // Told of each path an add leaves out, with the reason ("hidden", "logo", "loop", ...).
  using AddSkipObserver = std::function<void(const QString& path, const QString& reason)>;
  void setAddSkipObserver(AddSkipObserver observer);
  // The row the next item of a running add goes to; after an add, the row after its last item.
  int64_t addedIndex() const;

  // -- editing commands --
  // Still images: the duration sheet on the selected stills (a refused edit beeps, a selection
  // without stills alerts); its end with 1 gives them the seconds.
  void setImageDuration();
  void stillImageDurationSheetDidEnd(int returnCode, double seconds);
  // A file panel for the file that replaces the selected items' media, one undo step "Replace".
  void replaceClip();
  // The item ends at `position` and a copy with a new ID starts there, right below: one undo
  // step "Add" that undoes both.
  void splitClip(const PlaylistItem::Ptr& item, double position) override;
  // The live-clip sheet: a new clip, or the live ones among `items`.
  void addLiveClip();
  void editLiveClipMenuItemAction(const std::vector<PlaylistItem::Ptr>& items);
  void showLiveClipViewForLiveClips(const std::vector<PlaylistItem::Ptr>& clips);
  void updateLiveSourcePopupButton();
  void editLiveSourceMenuItemAction();
  void makeLiveClipSheetDidEnd(int returnCode);
  std::vector<PlaylistItem::Ptr> liveClipsBeingEdited() const;
  // The save panel for a clip of a file yet to come (or of an existing one).
  void addOfflineClip();
  // The items whose file went missing or came back, then every item validated again.
  void checkForMissingClips();
  // The clicked item's file (its folder when offline) in the file manager.
  void revealInFinder();
  // The clip inspector on the clicked row: the Attributes or the Timeline pane.
  void setAttributesContextualTarget();
  void setInOutPointContextualTarget();
  void updateClipInspectorContentsWithContextualAction();

  // -- search and scrolling --

  // Brings the row about a quarter of the visible rows below the top; animated over 0.3 s, during
  // which scroll reactions and new centrings are ignored.
  void scrollClipToCenter(int64_t row, bool animation);
  // The playing row into view, animated; sent 0.1 s after an item started playing while the
  // table follows playback (`scrollToPlayingItemSoon`).
  void scrollToPlayingItem();
  void scrollToPlayingItemSoon();
  // The Now command: the playing row into view, and the table follows playback again.
  void now() override;
  // Every scroll of the table: a scroll that takes the playing row out of view ends auto-follow,
  // unless it is the window's own animation.
  void playlistBoundsChanged();
  void activePlaylistBoundsChangedNotification();
  bool boundsChangedNotificationsEnabled() const;
  // The search bar above the table.
  void showSearchView();
  void hideSearchView();
  // Every change of the search field's text: deselects, counts, finds the next match.
  void searchFieldChanged();
  void findNextClip() override;
  void findPreviousClip() override;
  // The match rule (`string:containsString:`): the upper-cased text occurs in the upper-cased
  // string; an empty text matches nothing.
  static bool string(const QString& string, const QString& containsString);
  // The previous/next control: segment 0 previous, 1 next.
  void findPreviousNextSoundClipSegmentedControlPushed(int segment);
  // The find commands by tag: 1 show the search bar, 2 find next, 3 find previous.
  void performFindPanelAction(int tag);
  // A command of the search field's editor (`control:textView:doCommandBySelector:`):
  // "cancelOperation:" (Escape) hides the bar and answers true; others answer false.
  bool control(const QString& doCommandBySelector);
  // Whether the last find went past an end of the playlist.
  bool lastFindWrapped() const;

  // -- touch strip --
  // (the strip's items, their updates and the scrubber's touches)

  // -- speed and jog/shuttle bar --
  // (the speed bar's show, hide and handlers)
  void showJogShuttle() override;
  void hideJogShuttle() override;
  void restoreMovieSpeedFromPreferences();
  void jogShuttleValueChanged(double value);
  // The speed slider moved to `position` (ln(rate × 10000)).
  void speedValueChanged(double position);
  void userStartedDraggingSlider();
  void userStoppedDraggingSlider();
  void setReturningJoggleToZeroToFalse();
  void setReturningStandardMovieRateToFalse();
  // The jog/shuttle slider let go, and back at 0 after its spring back.
  void jogShuttleReleased();
  void jogShuttleReturnedToZero();
  // The speed slider's position again from its rate, and the label.
  void updateSpeedSliderInterface();
  PlaylistWindowJogShuttle& jogShuttle() const { return *jogShuttle_; }

  // -- MIDI assignment --
  // (the assignable controls, the learn and output sheets and received notes)
  // The assignable controls' delegate: it chooses the control and part the menu's commands act on.
  PlaylistWindowMIDI& midiAssignment();
  MIDIAssignmentMenu contextualMenuForButton(const QString& buttonName);
  MIDIAssignmentMenu contextualMenuForSegmentAtIndex(int segment);
  // The learn sheet: it ends with -1000 when a note arrives, -1001 when cancelled.
  void assignMIDINote();
  void midiAssignmentSheetDidEnd(int returnCode);
  void clearMIDINote();
  void cancelMIDIAssignment();
  // The application delegate's MIDI input: while learning the note is learned; else the first
  // item with that input note and channel plays from 0. Whether the note was taken.
  bool receivedMIDINote(int32_t note, int32_t channel) override;
  // The row commands, on the last clicked row.
  void assignMIDINoteToClip();
  void clearMIDINoteFromClip();
  void configureMIDIOutputForClip();
  // The output sheet: OK with fields out of range keeps it open with the reason.
  void OKMIDIOutputConfigurationDialog();
  void cancelMIDIOutputConfigurationDialog();
  void midiConfigurationSheetDidEnd(int returnCode);

  // For the collaborators.
  // An alert through the window's alert presenter, with an OK button.
  void showAlert(const QString& title, const QString& text);
  // An as-run line with the document's name.
  void writeToAsRunLog(const QString& text) const;
  // Loop, chain and cue buttons as the document has them.
  void setModeButtonStatesFromDocument();

 private:
  void stopObserving();

  PlaylistDocument* document_;
  PlaylistWindowServices services_;
  std::unique_ptr<QObject> context_;  // ends the observations with the controller
  std::vector<NotificationCenter::ObserverToken> observers_;
  quint64 defaultsObserver_ = 0;
  std::shared_ptr<PlaylistWindowView> view_;
  QRectF frame_;

  PlaybackController* videoPlayer_ = nullptr;
  bool isPlayerDelegate_ = false;
  int32_t playbackStatus_ = 0;
  PlaylistItem::Ptr currentlyPlayingClip_;
  const ATEMDeviceController* lastUsedATEMDeviceController_ = nullptr;
  bool updateAbsoluteStartTimes_ = false;
  bool isMainWindow_ = false;
  bool closed_ = false;
  bool documentGone_ = false;

  std::unique_ptr<PlaylistWindowTransport> transport_;
  std::unique_ptr<PlaylistWindowTableEditing> tableEditing_;
  std::unique_ptr<PlaylistWindowCounters> counters_;
  std::unique_ptr<PlaylistWindowFileAdder> fileAdder_;
  std::unique_ptr<PlaylistWindowScrolling> scrolling_;
  std::unique_ptr<PlaylistWindowProgress> progress_;
  std::unique_ptr<PlaylistWindowPlaybackFeedback> playbackFeedback_;

  std::unique_ptr<PlaylistWindowScrub> scrub_;
  std::unique_ptr<PlaylistWindowEditing> editing_;
  std::unique_ptr<PlaylistWindowSearch> search_;
  std::unique_ptr<TimedItemActionTrigger> actionTrigger_;
  // touch strip

  // speed bar
  std::unique_ptr<PlaylistWindowJogShuttle> jogShuttle_;

  // MIDI
  std::unique_ptr<PlaylistWindowMIDI> midi_;
};
