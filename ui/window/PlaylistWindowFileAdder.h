#pragma once

#include "PlaylistItem.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <vector>

class PlaylistWindowController;

// Adds files, folders and playlist files to the playlist window's document, from the Add
// command's file panel or a drop: folders are walked in their listing order, playlist files bring
// their items (IDs kept), any other file becomes an item, all of one add in one undo step "Add".
// Main thread only.
class PlaylistWindowFileAdder {
 public:
  // Why a path of an add was left out.
  enum class SkipReason {
    Hidden,              // a hidden entry of a folder
    Logo,                // an image that is the overlay logo of a file beside it
    NotEnabledInThePanel,
    Unreadable,          // vanished, a dangling link, an unreadable folder
    Loop,                // a folder this add has entered already (a link to an ancestor)
    InsideAnotherPath,   // equal to, or inside, another path of the same list
  };
  static QString skipReasonText(SkipReason reason);
  using SkipObserver = std::function<void(const QString& path, SkipReason reason)>;

  explicit PlaylistWindowFileAdder(PlaylistWindowController& window) : window_(window) {}

  // Whether a dropped file is taken: media or a playlist file. Reads the file.
  static bool isAcceptableDroppedFile(const QString& path);
  // The file panel's filter: a folder, or a file the player can play.
  static bool panelShouldEnableURL(const QUrl& url);

  // The Add command: a file panel of files and folders, several choices; what is chosen goes in
  // before the row most recently selected, or at the end. Nothing while editing is not allowed.
  void addClips();
  // Paths chosen in the panel: those the panel does not enable are left out, the others added.
  bool addChosenURLs(const QList<QUrl>& urls, int64_t row);
  // An add: the list from `row`, folders walked. False only when nothing came in because the
  // playlists given could not be read (an alert says why).
  bool addFilesAndDirectoriesToPlaylist(const QList<QUrl>& urls, int64_t row);
  bool recursiveAddFilesAndDirectoriesToPlaylist(const QList<QUrl>& urls, int64_t row);
  // The URLs of the list that may be added; each accepted one is remembered for the list.
  QList<QUrl> filteredDirectoryURLs(const QList<QUrl>& urls);
  // Refused when it equals, or lies inside or around, a URL of the list accepted already.
  bool validateDirectoryURL(const QUrl& url);
  // With "useImagesAsLogos" on: an image sharing its base name with another file of its folder.
  bool isImageFileUsedAsLogoAtPath(const QString& path) const;
  // The row the next item of the running add goes to; after an add, the row after its last item.
  int64_t addedIndex() const { return addedIndex_; }
  void setSkipObserver(SkipObserver observer) { skipObserver_ = std::move(observer); }

 private:
  void skip(const QString& path, SkipReason reason) const;
  // One entry of a list, resolved.
  void addEntry(const QUrl& url);
  // `path` resolved; `shown` as the list gave it.
  void addFolder(const QString& path, const QString& shown);
  void insertItems(const std::vector<PlaylistItem::Ptr>& items);

  PlaylistWindowController& window_;
  int64_t addedIndex_ = -1;
  QList<QUrl> recursivelyAddedDirectories_;
  // Of the whole add: the folders entered (resolved), the playlists that could not be read.
  QSet<QString> enteredFolders_;
  QStringList unreadablePlaylists_;
  std::size_t inserted_ = 0;
  int depth_ = 0;
  SkipObserver skipObserver_;
};
