#pragma once

#include "EnginePlaybackStatus.h"
#include "PlaylistWindowControllerProtocol.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <utility>

class PlaylistDocument;

// The playlist window of `caldrane-probe player`, without a window: as the player's delegate it
// prints each report it gets as one line, "status N NAME", "item INDEX" ("item none") or
// "error INDEX", INDEX being the item's index in its document. Main thread.
class HeadlessPlaylistWindow : public PlaylistWindowControllerProtocol {
 public:
  HeadlessPlaylistWindow(PlaylistDocument& document, FILE* out);

  // Whether, since the last `expectItem`, the player reported that no item plays or gave the
  // delegate role up (which the window of the only document gets when no item plays).
  bool listEnded() const { return listEnded_; }
  // A play command went out: the list has not ended until the player says so again.
  void expectItem() { listEnded_ = false; }
  bool isPlayerDelegate() const { return isPlayerDelegate_; }
  // The status reports received so far; all reports (status, item, error).
  uint64_t statusReports() const { return statusReports_; }
  uint64_t reports() const { return reports_; }
  // Told of each item the player reports, after the report's line.
  void setItemChangeHandler(std::function<void(const PlaylistItem::Ptr&)> handler) { itemChangeHandler_ = std::move(handler); }

  // PlaylistWindowControllerProtocol
  void playlistDidChangeForItem(const PlaylistItem::Ptr& item, int32_t changeType) override;
  void reloadDurationAndInOutPoints() override {}
  void reloadClipTableView() override {}
  void selectRowsAtIndexes(const IndexSet& rows) override { (void)rows; }
  PlaylistItem::Ptr currentlyPlayingClip() const override { return currentClip_; }
  void setCurrentlyPlayingClip(const PlaylistItem::Ptr& item) override { currentClip_ = item; }
  void stopPlaybackButtonPushed() override;
  int32_t playbackStatus() const override { return status_; }

  // WindowController
  void showWindow() override {}
  void close() override {}
  QRectF windowFrame() const override { return frame_; }
  void setWindowFrame(const QRectF& frame, bool display) override;

  // PlaybackController_Delegate
  void becomePlayerDelegate() override { isPlayerDelegate_ = true; }
  void relinquishPlayerDelegate() override {
    isPlayerDelegate_ = false;
    listEnded_ = true;
  }
  void playbackItemDidChange(const PlaylistItem::Ptr& item) override;
  void playbackStatusDidChange(int32_t status) override;
  void errorOnItem(const PlaylistItem::Ptr& item) override;

 private:
  // The item's index in the document, "none" for no item, "?" for one not in it.
  QByteArray indexText(const PlaylistItem::Ptr& item) const;
  void print(const QByteArray& line);

  PlaylistDocument& document_;
  FILE* out_;
  int32_t status_ = EnginePlaybackStatusClosed;
  PlaylistItem::Ptr currentClip_;
  bool listEnded_ = false;
  bool isPlayerDelegate_ = false;
  uint64_t statusReports_ = 0;
  uint64_t reports_ = 0;
  QRectF frame_;
  std::function<void(const PlaylistItem::Ptr&)> itemChangeHandler_;
};
