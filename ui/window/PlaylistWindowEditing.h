#pragma once

#include "LivePlaylistItem.h"
#include "NotificationCenter.h"
#include "PlaylistItem.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class LiveClipSheet;
class PlaylistWindowController;

// The playlist window's editing commands beyond the table's own: still-image durations, replacing
// the media file, splitting, live and offline clips, the missing-clip check, reveal in the file
// manager and the inspector commands. The sheets and panels are the view's; what they change is
// decided here. Main thread only.
class PlaylistWindowEditing {
 public:
  // What the application around the window does for these commands; none does nothing (reveal:
  // the desktop's file manager).
  using ShowClipInspectorHook = std::function<void(int paneIdentifier)>;
  using ShowLivePreferencesHook = std::function<void()>;
  using RevealHook = std::function<void(const QString& path)>;
  static void setShowClipInspectorHook(ShowClipInspectorHook hook);
  static void setShowLivePreferencesHook(ShowLivePreferencesHook hook);
  static void setRevealHook(RevealHook hook);
  // Shows the clip inspector on that pane (any other identifier keeps its pane).
  static void showClipInspector(int paneIdentifier);
  // The live sources' preferences, through the shell's hook (nothing without one).
  static void showLivePreferences();
  // The inspector's panes.
  static constexpr int kTimelinePane = 1;
  static constexpr int kAttributesPane = 3;

  explicit PlaylistWindowEditing(PlaylistWindowController& window);
  ~PlaylistWindowEditing();
  PlaylistWindowEditing(const PlaylistWindowEditing&) = delete;
  PlaylistWindowEditing& operator=(const PlaylistWindowEditing&) = delete;

  void setImageDuration();
  void stillImageDurationSheetDidEnd(int returnCode, double seconds);
  void replaceClip();
  void splitClip(const PlaylistItem::Ptr& item, double position);

  void addLiveClip();
  void editLiveClipMenuItemAction(const std::vector<PlaylistItem::Ptr>& items);
  void showLiveClipViewForLiveClips(const std::vector<LivePlaylistItem::Ptr>& clips);
  void updateLiveSourcePopupButton();
  void editLiveSourceMenuItemAction();
  void makeLiveClipSheetDidEnd(int returnCode);
  const std::vector<LivePlaylistItem::Ptr>& liveClipsBeingEdited() const { return liveClipsBeingEdited_; }
  std::shared_ptr<LiveClipSheet> liveClipSheet() const { return liveClipSheet_; }

  void addOfflineClip();
  void checkForMissingClips();
  void revealInFinder();
  void setAttributesContextualTarget() { showInspectorOnClickedRow(kAttributesPane); }
  void setInOutPointContextualTarget() { showInspectorOnClickedRow(kTimelinePane); }
  // Before a row-menu command: the clicked row alone when it is not selected, else the selection.
  void updateClipInspectorContentsWithContextualAction();

 private:
  // Where a new clip goes: the selected row, else the top.
  std::size_t insertionRow() const;
  void insertNewClip(const PlaylistItem::Ptr& item);
  void showInspectorOnClickedRow(int paneIdentifier);
  // Sets the item's out point, undoably: the undo puts the old one back.
  void setOutPoint(const PlaylistItem::Ptr& item, bool hasOutPoint, double seconds);

  PlaylistWindowController& window_;
  std::vector<PlaylistItem::Ptr> stillImagesBeingEdited_;
  std::vector<LivePlaylistItem::Ptr> liveClipsBeingEdited_;
  std::shared_ptr<LiveClipSheet> liveClipSheet_;
  // The sheets' completions end with the collaborator.
  std::shared_ptr<int> alive_;
  NotificationCenter::ObserverToken liveSourcesObserver_ = 0;
};
