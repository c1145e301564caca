#pragma once

#include "PlaylistSearch.h"

#include <QString>

class PlaylistWindowController;

// The playlist window's search bar: showing and hiding it, the count of the matching items and
// find next and previous over the items' names, with the wrap overlay. Main thread only.
class PlaylistWindowSearch {
 public:
  explicit PlaylistWindowSearch(PlaylistWindowController& window) : window_(window) {}

  void showSearchView();
  void hideSearchView();
  void searchFieldChanged();
  // What the last find did, for the callers that report it.
  const PlaylistSearch::Result& findClip(PlaylistSearch::Direction direction);
  const PlaylistSearch::Result& lastResult() const { return lastResult_; }
  // The label of the count of the items matching the field's text.
  QString matchNumberText() const;
  // The previous/next control: 0 previous, 1 next, others nothing.
  void findPreviousNextSoundClipSegmentedControlPushed(int segment);
  // The find commands: 1 shows the bar, 2 finds next, 3 previous, others nothing.
  void performFindPanelAction(int tag);
  // A command of the search field's editor; true when the window handled it.
  bool control(const QString& doCommandBySelector);

 private:
  QString searchText() const;

  PlaylistWindowController& window_;
  PlaylistSearch::Result lastResult_;
};
