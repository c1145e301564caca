/*
 * Keeps one answer, whether the clipboard holds playlist items: read at construction, again at
 * each dataChanged, and left false when there is no clipboard.
 */
#include "PlaylistPasteboardWatch.h"

#include "PlaylistItemPasteboard.h"

#include <QClipboard>
#include <QMimeData>

PlaylistPasteboardWatch::PlaylistPasteboardWatch(QClipboard* clipboard, QObject* parent)
    : QObject(parent), clipboard_(clipboard) {
  if (!clipboard_) return;
  connect(clipboard_, &QClipboard::dataChanged, this, &PlaylistPasteboardWatch::read);
  read();
}

void PlaylistPasteboardWatch::read() {
  ++reads_;
  const QMimeData* pasteboard = clipboard_->mimeData();
  hasItems_ = pasteboard && PlaylistItemPasteboard::hasItems(*pasteboard);
}
