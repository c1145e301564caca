/*
 * Drives the search bar and applies each find to the table. An edit of the field reaches
 * searchFieldChanged, which counts the matches and asks the window for the next one; the find
 * commands and the previous/next control go through the window's entry points too. findClip
 * gathers the text, the selected row and the first visible row, lets PlaylistSearch choose, then
 * scrolls and selects. Its outcome stays in lastResult_ until the next find. Without a view,
 * findClip returns an empty result.
 */
#include "PlaylistWindowSearch.h"

#include "PlaylistDocument.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowView.h"

#include <algorithm>
#include <optional>

namespace {

// The returned function refers to the document without owning it, so it must be used while the
// document lives. A row without an item gives an empty name.
PlaylistSearch::NameAt namesOf(const PlaylistDocument& document) {
  return [&document](std::size_t row) {
    const PlaylistItem::Ptr item = document.playlistItemAtIndex(row);
    return item ? item->displayName() : QString();
  };
}

}  // namespace

QString PlaylistWindowSearch::searchText() const {
  PlaylistWindowView* view = window_.view();
  return view ? view->searchFieldText() : QString();
}

void PlaylistWindowSearch::showSearchView() {
  PlaylistWindowView* view = window_.view();
  if (!view) return;
  view->setSearchFieldText(QString());
  view->setMatchNumberText(QStringLiteral("Search Result"));
  view->setSearchViewShown(true);
}

void PlaylistWindowSearch::hideSearchView() {
  if (PlaylistWindowView* view = window_.view()) view->setSearchViewShown(false);
}

QString PlaylistWindowSearch::matchNumberText() const {
  const PlaylistDocument& document = window_.document();
  return PlaylistSearch::matchCountText(
      PlaylistSearch::countMatches(document.playlistItemsCount(), namesOf(document), searchText()));
}

void PlaylistWindowSearch::searchFieldChanged() {
  PlaylistWindowView* view = window_.view();
  if (!view) return;
  // Cleared before the find, since findClip hands the view's selected row to the search.
  view->selectRows(IndexSet{});
  const QString count = matchNumberText();
  window_.findNextClip();
  view->setMatchNumberText(count);
}

const PlaylistSearch::Result& PlaylistWindowSearch::findClip(PlaylistSearch::Direction direction) {
  // Reset before the view is checked, so an early return can't report the previous find.
  lastResult_ = PlaylistSearch::Result();
  PlaylistWindowView* view = window_.view();
  if (!view) return lastResult_;
  const bool next = direction == PlaylistSearch::Direction::Next;
  view->setReturnToBeginningEndingImage(next ? QStringLiteral("returnToBeginning") : QStringLiteral("returnToEnding"));
  const PlaylistDocument& document = window_.document();
  const int64_t selected = view->selectedRowMostRecentlyAdded();
  std::optional<std::size_t> selectedRow;
  // A negative row means no selection and stays nullopt, while a negative first visible row
  // becomes 0 below.
  if (selected >= 0) selectedRow = std::size_t(selected);
  const int64_t firstVisible = view->firstVisibleRow();
  lastResult_ = PlaylistSearch::find(document.playlistItemsCount(), namesOf(document), searchText(),
                                     std::size_t(std::max<int64_t>(firstVisible, 0)), selectedRow, direction);
  if (lastResult_.selectionToReveal) window_.scrollClipToCenter(int64_t(*lastResult_.selectionToReveal), false);
  // Done even when nothing matches, so a failed find leaves no row selected.
  view->selectRows(IndexSet{});
  if (lastResult_.wrapped) view->showReturnToBeginningEndingView();
  if (lastResult_.match) {
    window_.scrollClipToCenter(int64_t(*lastResult_.match), false);
    window_.selectRowsAtIndexes(IndexSet{*lastResult_.match});
  }
  return lastResult_;
}

void PlaylistWindowSearch::findPreviousNextSoundClipSegmentedControlPushed(int segment) {
  if (segment == 0) {
    window_.findPreviousClip();
  } else if (segment == 1) {
    window_.findNextClip();
  }
}

void PlaylistWindowSearch::performFindPanelAction(int tag) {
  switch (tag) {
    case 1:
      window_.showSearchView();
      break;
    case 2:
      window_.findNextClip();
      break;
    case 3:
      window_.findPreviousClip();
      break;
    default:
      break;
  }
}

bool PlaylistWindowSearch::control(const QString& doCommandBySelector) {
  if (doCommandBySelector != QLatin1String("cancelOperation:")) return false;
  window_.hideSearchView();
  return true;
}
