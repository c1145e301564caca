// The playlist window's search bar and scrolling against plain widgets: the field's changes, find
// next and previous with the wrap overlay, the find commands, Escape in the field, bringing rows
// into view and auto-follow.

#include "FakeWindow.h"
#include "PlaylistDocument.h"
#include "PlaylistWindowController.h"
#include "TestSupport.h"
#include "UiTestDoubles.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Window : FakeWindow {
  explicit Window(const QStringList& names) : FakeWindow(documentOfClips(QStringLiteral("Show"), names)) {}
};

// Thirty rows of 20 points under a clip view of ten rows.
QStringList manyNames() {
  QStringList names;
  for (int i = 0; i < 30; ++i) names << QStringLiteral("Clip %1").arg(i, 2, 10, QLatin1Char('0'));
  return names;
}

class WindowSearchTest : public FakeWindowTest<Window> {
 protected:
  Window& open(const QStringList& names) { return openWindow(names); }
  static void type(Window& w, const QString& text) {
    w.view->searchText = text;
    w.controller->searchFieldChanged();
  }
};

TEST_F(WindowSearchTest, TypingCountsTheMatchesAndSelectsTheFirstFromTheFirstVisibleRow) {
  Window& w = open({"Intro", "Evening NEWS", "Weather", "newsflash", "Outro"});
  w.controller->showSearchView();
  EXPECT_TRUE(w.view->searchShown);
  EXPECT_EQ(w.view->matchNumberText, "Search Result");

  w.view->selection = {4};
  type(w, "news");
  EXPECT_EQ(w.view->matchNumberText, "2 matches");
  EXPECT_EQ(w.view->selection, IndexSet{1});
  // Row 1 brought into view at once: the top stays at row 0.
  EXPECT_EQ(w.view->scrolls.back(), "0 at once");

  type(w, "weath");
  EXPECT_EQ(w.view->matchNumberText, "1 match");
  EXPECT_EQ(w.view->selection, IndexSet{2});

  // Nothing found: the earlier selection is cleared; an empty field matches nothing.
  for (const QString& text : {QStringLiteral("zzz"), QString()}) {
    w.view->selection = {1};
    type(w, text);
    EXPECT_EQ(w.view->matchNumberText, "Not found");
    EXPECT_TRUE(w.view->selection.empty());
  }
}

TEST_F(WindowSearchTest, AFreshSearchFindsTheOneMatchAboveTheFirstVisibleRow) {
  Window& w = open(manyNames());
  w.view->visibleOrigin = QPointF(0, 12 * w.view->rowHeight);  // rows 12 to 21 visible
  type(w, "Clip 11");
  EXPECT_EQ(w.view->matchNumberText, "1 match");
  EXPECT_EQ(w.view->selection, IndexSet{11});
  EXPECT_EQ(w.view->overlayShowings, 1);
  EXPECT_EQ(w.view->overlayImage, "returnToBeginning");
}

TEST_F(WindowSearchTest, FindNextAndPreviousWrapWithTheirOverlay) {
  Window& w = open({"News 1", "Weather", "News 2", "Sport", "News 3"});
  w.view->searchText = "news";
  w.view->selection = {4};
  w.controller->findNextClip();
  EXPECT_EQ(w.view->selection, IndexSet{0});
  EXPECT_TRUE(w.controller->lastFindWrapped());
  EXPECT_EQ(w.view->overlayImage, "returnToBeginning");
  EXPECT_EQ(w.view->overlayShowings, 1);

  w.controller->findNextClip();
  EXPECT_EQ(w.view->selection, IndexSet{2});
  EXPECT_FALSE(w.controller->lastFindWrapped());
  EXPECT_EQ(w.view->overlayShowings, 1);

  w.view->selection = {0};
  w.view->visibleOrigin = QPointF(0, 0);
  w.controller->findPreviousClip();
  EXPECT_EQ(w.view->selection, IndexSet{4});
  EXPECT_TRUE(w.controller->lastFindWrapped());
  EXPECT_EQ(w.view->overlayImage, "returnToEnding");
  EXPECT_EQ(w.view->overlayShowings, 2);

  // The previous/next control and the find commands by tag.
  w.controller->findPreviousNextSoundClipSegmentedControlPushed(0);
  EXPECT_EQ(w.view->selection, IndexSet{2});
  w.controller->findPreviousNextSoundClipSegmentedControlPushed(1);
  EXPECT_EQ(w.view->selection, IndexSet{4});
  w.controller->findPreviousNextSoundClipSegmentedControlPushed(2);
  w.controller->performFindPanelAction(7);
  EXPECT_EQ(w.view->selection, IndexSet{4});
  w.controller->performFindPanelAction(3);
  EXPECT_EQ(w.view->selection, IndexSet{2});
  w.controller->performFindPanelAction(2);
  EXPECT_EQ(w.view->selection, IndexSet{4});
  w.controller->performFindPanelAction(1);
  EXPECT_TRUE(w.view->searchShown);
  EXPECT_EQ(w.view->searchText, "");
}

TEST_F(WindowSearchTest, EscapeInTheFieldHidesTheBarAndOtherCommandsAreTheFields) {
  Window& w = open({"A", "B"});
  w.controller->showSearchView();
  EXPECT_FALSE(w.controller->control(QStringLiteral("insertNewline:")));
  EXPECT_TRUE(w.view->searchShown);
  EXPECT_TRUE(w.controller->control(QStringLiteral("cancelOperation:")));
  EXPECT_FALSE(w.view->searchShown);
}

TEST_F(WindowSearchTest, TheWindowsMatchRule) {
  EXPECT_TRUE(PlaylistWindowController::string(QStringLiteral("Evening NEWS"), QStringLiteral("news")));
  EXPECT_FALSE(PlaylistWindowController::string(QStringLiteral("Evening NEWS"), QString()));
}

TEST_F(WindowSearchTest, BringingARowIntoViewPutsItAQuarterDown) {
  Window& w = open(manyNames());
  w.controller->scrollClipToCenter(20, false);
  EXPECT_EQ(w.view->scrolls, QStringList{"18 at once"});
  EXPECT_EQ(w.view->firstVisibleRow(), 18);
  w.controller->scrollClipToCenter(1, false);
  EXPECT_EQ(w.view->visibleOrigin.y(), 0);
  // Rows outside the playlist are left alone.
  w.controller->scrollClipToCenter(30, false);
  w.controller->scrollClipToCenter(-1, true);
  EXPECT_EQ(w.view->scrolls.size(), 2);

  // While the window's own animation runs, no other centring starts.
  w.controller->scrollClipToCenter(25, true);
  EXPECT_FALSE(w.controller->boundsChangedNotificationsEnabled());
  w.controller->scrollClipToCenter(5, false);
  EXPECT_EQ(w.view->scrolls.size(), 3);
  w.view->finishScrollAnimation();
  EXPECT_TRUE(w.controller->boundsChangedNotificationsEnabled());
  EXPECT_EQ(w.view->firstVisibleRow(), 23);
}

TEST_F(WindowSearchTest, AutoFollowEndsWhenTheOperatorScrollsThePlayingRowAwayNotDuringTheWindowsOwnScroll) {
  Window& w = open(manyNames());
  w.controller->setCurrentlyPlayingClip(w.item(15));
  EXPECT_FALSE(w.controller->autoFollowPlayback());

  // Now: the playing row comes into view, animated, and the table follows again.
  w.controller->now();
  EXPECT_TRUE(w.controller->autoFollowPlayback());
  EXPECT_EQ(w.view->scrolls, QStringList{"13 animated"});
  // The animation's first steps still hide row 15: auto-follow stays.
  w.view->visibleOrigin = QPointF(0, 2 * w.view->rowHeight);
  w.controller->playlistBoundsChanged();
  EXPECT_TRUE(w.controller->autoFollowPlayback());
  EXPECT_TRUE(w.view->tableScrolling);
  w.view->finishScrollAnimation();

  // Scrolling that keeps the row in view keeps auto-follow; one that hides it ends it.
  w.view->visibleOrigin = QPointF(0, 10 * w.view->rowHeight);
  w.controller->playlistBoundsChanged();
  EXPECT_TRUE(w.controller->autoFollowPlayback());
  w.view->visibleOrigin = QPointF(0, 15.5 * w.view->rowHeight);
  w.controller->playlistBoundsChanged();
  EXPECT_FALSE(w.controller->autoFollowPlayback());

  // Now again turns it back on.
  w.controller->now();
  EXPECT_TRUE(w.controller->autoFollowPlayback());
}

TEST_F(WindowSearchTest, NowWithoutAPlayingItemDoesNothing) {
  Window& w = open(manyNames());
  w.controller->now();
  EXPECT_FALSE(w.controller->autoFollowPlayback());
  EXPECT_TRUE(w.view->scrolls.isEmpty());
}

TEST_F(WindowSearchTest, AnItemStartingToPlayIsScrolledToWhileTheTableFollows) {
  Window& w = open(manyNames());
  player_.statusNow = 2;
  player_.setDelegate(w.controller.get());
  w.controller->setAutoFollowPlayback(true);
  player_.playing = w.item(22);
  w.controller->playbackItemDidChange(w.item(22));
  // A tenth of a second later.
  EXPECT_TRUE(w.view->scrolls.isEmpty());
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return !w.view->scrolls.isEmpty(); }));
  EXPECT_EQ(w.view->scrolls, QStringList{"20 animated"});
  w.view->finishScrollAnimation();
  EXPECT_TRUE(w.controller->autoFollowPlayback());
}

}  // namespace
