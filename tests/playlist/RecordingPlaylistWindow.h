#pragma once

#include "CallRecorder.h"
#include "IndexSet.h"
#include "PlaylistItem.h"
#include "PlaylistWindowControllerProtocol.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <mutex>

// A playlist window that records each command it gets as one line of text, in order:
// "playlistDidChangeForItem -1" (none), "playlistDidChangeForItem NAME TYPE", "reloadDurationAndInOutPoints",
// "reloadClipTableView", "selectRowsAtIndexes 0,3" ("none" for an empty set), "stopPlaybackButtonPushed",
// "setCurrentlyPlayingClip NAME" ("none"), "showWindow", "close", "setWindowFrame X,Y WxH display|nodisplay",
// and as the player's delegate "becomePlayerDelegate", "relinquishPlayerDelegate",
// "playbackItemDidChange NAME" ("none"), "playbackStatusDidChange N" (also kept as its status),
// "errorOnItem NAME".
// Items are named by their display name. Queries (the playing clip, the status, the frame) are not
// recorded. The test sets the playing clip and the player status it answers with.
class RecordingPlaylistWindow : public PlaylistWindowControllerProtocol, public CallRecorder {
 public:
  // What the window shows as playing and the player status it last got, without a recorded call.
  void showAsPlaying(const PlaylistItem::Ptr& item, int32_t status) {
    std::lock_guard lock(callMutex());
    currentClip_ = item;
    status_ = status;
  }
  void setStatus(int32_t status) {
    std::lock_guard lock(callMutex());
    status_ = status;
  }

  static QString nameOf(const PlaylistItem::Ptr& item) { return item ? item->displayName() : QStringLiteral("none"); }
  static QString rows(const IndexSet& indexes) {
    if (indexes.empty()) return QStringLiteral("none");
    QStringList parts;
    for (std::size_t index : indexes) parts << QString::number(index);
    return parts.join(u',');
  }

  void playlistDidChangeForItem(const PlaylistItem::Ptr& item, int32_t changeType) override {
    record(item ? QStringLiteral("playlistDidChangeForItem %1 %2").arg(item->displayName()).arg(changeType)
                : QStringLiteral("playlistDidChangeForItem %1").arg(changeType));
  }
  void reloadDurationAndInOutPoints() override { record(QStringLiteral("reloadDurationAndInOutPoints")); }
  void reloadClipTableView() override { record(QStringLiteral("reloadClipTableView")); }
  void selectRowsAtIndexes(const IndexSet& indexes) override {
    record(QStringLiteral("selectRowsAtIndexes ") + rows(indexes));
  }
  PlaylistItem::Ptr currentlyPlayingClip() const override {
    std::lock_guard lock(callMutex());
    return currentClip_;
  }
  void setCurrentlyPlayingClip(const PlaylistItem::Ptr& item) override {
    std::lock_guard lock(callMutex());
    currentClip_ = item;
    recordLocked(QStringLiteral("setCurrentlyPlayingClip ") + nameOf(item));
  }
  void stopPlaybackButtonPushed() override { record(QStringLiteral("stopPlaybackButtonPushed")); }
  int32_t playbackStatus() const override {
    std::lock_guard lock(callMutex());
    return status_;
  }

  void showWindow() override { record(QStringLiteral("showWindow")); }
  void close() override { record(QStringLiteral("close")); }
  QRectF windowFrame() const override {
    std::lock_guard lock(callMutex());
    return frame_;
  }
  void setWindowFrame(const QRectF& frame, bool display) override {
    std::lock_guard lock(callMutex());
    frame_ = frame;
    recordLocked(QStringLiteral("setWindowFrame %1,%2 %3x%4 %5")
                     .arg(frame.x())
                     .arg(frame.y())
                     .arg(frame.width())
                     .arg(frame.height())
                     .arg(display ? QStringLiteral("display") : QStringLiteral("nodisplay")));
  }

  void becomePlayerDelegate() override { record(QStringLiteral("becomePlayerDelegate")); }
  void relinquishPlayerDelegate() override { record(QStringLiteral("relinquishPlayerDelegate")); }
  void playbackItemDidChange(const PlaylistItem::Ptr& item) override {
    record(QStringLiteral("playbackItemDidChange ") + nameOf(item));
  }
  void playbackStatusDidChange(int32_t status) override {
    std::lock_guard lock(callMutex());
    status_ = status;
    recordLocked(QStringLiteral("playbackStatusDidChange %1").arg(status));
  }
  void errorOnItem(const PlaylistItem::Ptr& item) override { record(QStringLiteral("errorOnItem ") + nameOf(item)); }

 private:
  PlaylistItem::Ptr currentClip_;
  int32_t status_ = 0;
  QRectF frame_;
};
