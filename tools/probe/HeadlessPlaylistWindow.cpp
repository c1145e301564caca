/*
 * Turns the player's delegate callbacks into flushed text lines and keeps the state that the
 * class's getters expose. The item, status and error callbacks all end in print, which also counts
 * them. An item callback without an item marks the list as ended as well.
 */
#include "HeadlessPlaylistWindow.h"

#include "ApplicationDelegateProtocol.h"
#include "EnginePlaybackStatus.h"
#include "PlaybackController.h"
#include "PlaylistDocument.h"

HeadlessPlaylistWindow::HeadlessPlaylistWindow(PlaylistDocument& document, FILE* out)
    : document_(document), out_(out) {}

void HeadlessPlaylistWindow::playlistDidChangeForItem(const PlaylistItem::Ptr& item, int32_t changeType) {
  (void)item;
  (void)changeType;
}

void HeadlessPlaylistWindow::stopPlaybackButtonPushed() {
  if (!isPlayerDelegate_) return;
  if (PlaybackController* player = ApplicationDelegateProtocol::applicationDelegate().videoPlayer()) player->stop();
}

void HeadlessPlaylistWindow::setWindowFrame(const QRectF& frame, bool display) {
  (void)display;
  frame_ = frame;
}

void HeadlessPlaylistWindow::playbackItemDidChange(const PlaylistItem::Ptr& item) {
  currentClip_ = item;
  if (!item) listEnded_ = true;
  print("item " + indexText(item));
  // Runs after the state and the line are done, so a handler that asks for the current clip or
  // listEnded sees this report's values.
  if (itemChangeHandler_) itemChangeHandler_(item);
}

void HeadlessPlaylistWindow::playbackStatusDidChange(int32_t status) {
  status_ = status;
  ++statusReports_;
  print("status " + QByteArray::number(status) + ' ' + stringFromEnginePlaybackStatus(status).toUtf8());
}

void HeadlessPlaylistWindow::errorOnItem(const PlaylistItem::Ptr& item) { print("error " + indexText(item)); }

QByteArray HeadlessPlaylistWindow::indexText(const PlaylistItem::Ptr& item) const {
  if (!item) return "none";
  const std::size_t index = document_.indexOfPlaylistItem(item);
  return index == kNotFoundIndex ? QByteArray("?") : QByteArray::number(qulonglong(index));
}

void HeadlessPlaylistWindow::print(const QByteArray& line) {
  ++reports_;
  std::fprintf(out_, "%s\n", line.constData());
  // Flushed per line, so that a program reading through a pipe sees each report when it happens.
  std::fflush(out_);
}
