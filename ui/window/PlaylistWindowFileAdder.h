#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>

class PlaylistWindowController;

// Adds files to the playlist window's document: an item per media file and the items of each
// playlist file. Main thread only.
class PlaylistWindowFileAdder {
 public:
  explicit PlaylistWindowFileAdder(PlaylistWindowController& window) : window_(window) {}

  // Whether a dropped file is taken: media or a playlist file. Reads the file.
  static bool isAcceptableDroppedFile(const QString& path);
  // Files dropped: an item per media file and the items of each playlist file (their IDs kept),
  // inserted from `row` as one undo step "Add". Folders are left to the Add command.
  bool addFilesAndDirectoriesToPlaylist(const QList<QUrl>& urls, int64_t row);

 private:
  PlaylistWindowController& window_;
};
