// The rules that choose the item to play, the held last frame, the start times and the search of
// a position in the repeating playlist.
#include "ApplicationDelegateProtocol.h"
#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "PlaylistTestItems.h"
#include "RecordingPlaylistWindow.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Items = PlaylistDocument::Items;

// Turns the recorder's name for an item into a std::string, so results can be compared with the
// text columns of the tables. No item reads as "none", which the forced table relies on.
std::string nameOf(const PlaylistItem::Ptr& item) { return RecordingPlaylistWindow::nameOf(item).toStdString(); }

// GoogleTest accepts only letters, digits and underscores in a parameterised test's name, so a
// minus sign has to be spelled out: -5 becomes "Minus5" and 7 stays "7".
std::string modeName(int32_t mode) { return mode < 0 ? "Minus" + std::to_string(-mode) : std::to_string(mode); }

// Every mode the rules name, and two they do not.
constexpr std::array<int32_t, 8> kAllModes{-1, 0, 1, 2, 3, 4, 7, -5};

// As-run lines, from whichever thread writes them.
class AsRunRecorder : public ApplicationDelegateProtocol {
 public:
  struct Line {
    QString text;
    QString documentName;
  };
  // The two flags are ignored; only the text and the document name are kept for comparison.
  void writeStringToAsRunLog(const QString& text, const QString& documentName, bool, bool) override {
    std::lock_guard lock(mutex_);
    lines_.push_back({text, documentName});
  }
  // Returns a copy made under the lock, so a test can walk the result while another thread may
  // still be appending.
  std::vector<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  // Mutable because lines() is const but still has to lock.
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

// Gives each test its own document with a recording window and its own as-run recorder. Settings
// such as chain, loop and cue mode therefore do not carry over from one table case to the next.
class PlaylistRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory has to be in place before makeWindowControllers() below, so that the document
    // gets the recording window.
    PlaylistDocument::setWindowControllerFactory(
        [](PlaylistDocument&) { return std::make_shared<RecordingPlaylistWindow>(); });
    document = std::make_unique<PlaylistDocument>();
    document->makeWindowControllers();
    // The delegate is registered as a plain pointer to a member of this fixture, so it must be
    // taken back before the fixture is destroyed. TearDown() does that first.
    ApplicationDelegateProtocol::setApplicationDelegate(&asRun);
  }
  // The order matters: the delegate goes first, so nothing the document does while being destroyed
  // reaches the recorder. The factory is cleared once the document is gone, and the queue is
  // drained last so that leftover work runs inside this test and not in a later one.
  void TearDown() override {
    ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
    document.reset();
    PlaylistDocument::setWindowControllerFactory(nullptr);
    TestSupport::drainMainQueue();
  }
  // Adds the items and drains the main queue before counting them. The count is compared with this
  // list alone, so the document must be empty beforehand. A failed ASSERT_EQ leaves only this
  // helper, and the calling test carries on.
  void fill(const Items& items) {
    document->addClips(items);
    TestSupport::drainMainQueue();
    ASSERT_EQ(document->playlistItemsCount(), items.size());
  }

  // Declared before the document, so it is destroyed after it: members go in reverse order.
  AsRunRecorder asRun;
  std::unique_ptr<PlaylistDocument> document;
};

// Where the item P stands among skipped (invalid and offline) items.
enum class Layout {
  Middle,        // a playable item A before P and another, B, after it
  LastPlayable,  // A before P, nothing playable after it
  OnlyPlayable,  // P is the one playable item
};

// Supplies the layout part of test names and traces, so the texts must differ and hold only
// characters GoogleTest allows in a name. The return after the switch covers a value outside the
// enumerators.
const char* layoutName(Layout layout) {
  switch (layout) {
    case Layout::Middle: return "Middle";
    case Layout::LastPlayable: return "LastPlayable";
    case Layout::OnlyPlayable: return "OnlyPlayable";
  }
  return "";
}

// The named pointers refer to the same objects as the list, which lets a test compare answers by
// identity and not just by name.
struct LaidOut {
  Items items;
  PlaylistItem::Ptr p, a, b;  // a and b none where the layout has none
};

// Builds the list around P. Middle gives x, A, o, P, y, B, z; LastPlayable drops B, and
// OnlyPlayable drops A as well. P has an unplayable item on both sides in all three, so a search
// in either direction has to skip something, and so does one that wraps round the ends.
LaidOut layOut(Layout layout, int32_t pMode) {
  LaidOut out;
  out.p = makeItem("P", 10, pMode, ValidationStatusValid);
  auto invalid = [](const char* name) { return makeItem(name, 10, PlaylistItemPlaybackModeNormal, ValidationStatusInvalid); };
  auto offline = [](const char* name) { return makeItem(name, 10, PlaylistItemPlaybackModeNormal, ValidationStatusOffline); };
  // A is not yet validated while B is valid, so the tests also show that an item awaiting
  // validation counts as playable.
  if (layout != Layout::OnlyPlayable) out.a = makeItem("A", 10, PlaylistItemPlaybackModeNormal, ValidationStatusNotYetValidated);
  if (layout == Layout::Middle) out.b = makeItem("B", 10, PlaylistItemPlaybackModeNormal, ValidationStatusValid);
  out.items.push_back(invalid("x"));
  if (out.a) out.items.push_back(out.a);
  out.items.push_back(offline("o"));
  out.items.push_back(out.p);
  out.items.push_back(invalid("y"));
  if (out.b) out.items.push_back(out.b);
  out.items.push_back(offline("z"));
  return out;
}

// ---- nextValidItemAfterItem over every mode, chain and loop ----

enum class Answer { None, Self, Next, First };

// One row of the rule table: the answer when a playable item follows P, and when none does.
struct NextRule {
  // The three lists are multiplied out by nextCases(), so one row stands for each combination of
  // its modes, chain and loop values.
  std::vector<int32_t> modes;
  std::vector<bool> chains;
  std::vector<bool> loops;
  // Used for Layout::Middle; the two layouts with nothing playable after P take whenNoNext.
  Answer whenNext;
  Answer whenNoNext;
};

// Modes outside 1 to 4, which leave the decision to chain and loop. Must stay above kNextRules,
// whose initialiser copies it: objects in one source file are initialised in order of definition.
const std::vector<int32_t> kOtherModes{-1, 0, 7, -5};

// Modes 1 and 2 end playback and mode 4 repeats the item, whatever the switches say. Mode 3 moves
// on even with chain off and wraps only with loop on. The rest act like mode 3 when chaining;
// otherwise loop repeats the item and no loop ends. Together the rows cover eight modes with four
// switch settings once each, and an overlap would produce duplicate test names.
const std::vector<NextRule> kNextRules{
    {{1, 2}, {false, true}, {false, true}, Answer::None, Answer::None},
    {{4}, {false, true}, {false, true}, Answer::Self, Answer::Self},
    {{3}, {false, true}, {false}, Answer::Next, Answer::None},
    {{3}, {false, true}, {true}, Answer::Next, Answer::First},
    {kOtherModes, {true}, {false}, Answer::Next, Answer::None},
    {kOtherModes, {true}, {true}, Answer::Next, Answer::First},
    {kOtherModes, {false}, {false}, Answer::None, Answer::None},
    {kOtherModes, {false}, {true}, Answer::Self, Answer::Self},
};

struct NextCase {
  int32_t mode;
  bool chain;
  bool loop;
  Layout layout;
  Answer answer;
};

// Multiplies each rule out over the three layouts. The row for mode 3 with loop on, for example,
// has two chain values and so gives six cases: two in Middle expecting Next and four in the other
// layouts expecting First. The whole table gives 32 combinations times 3 layouts, 96 cases.
std::vector<NextCase> nextCases() {
  std::vector<NextCase> cases;
  for (const NextRule& rule : kNextRules) {
    for (int32_t mode : rule.modes) {
      for (bool chain : rule.chains) {
        for (bool loop : rule.loops) {
          for (Layout layout : {Layout::Middle, Layout::LastPlayable, Layout::OnlyPlayable}) {
            cases.push_back({mode, chain, loop, layout, layout == Layout::Middle ? rule.whenNext : rule.whenNoNext});
          }
        }
      }
    }
  }
  return cases;
}

class PlaylistNextItemTest : public PlaylistRulesTest, public ::testing::WithParamInterface<NextCase> {};

// Sets up one row's list and switches, then turns the symbolic answer into the actual item, since
// the items exist only once the layout is built.
TEST_P(PlaylistNextItemTest, FollowsTheModeChainAndLoopSkippingUnplayableItems) {
  const NextCase& c = GetParam();
  LaidOut list = layOut(c.layout, c.mode);
  fill(list.items);
  document->setChain(c.chain);
  document->setLoop(c.loop);

  PlaylistItem::Ptr expected;
  switch (c.answer) {
    case Answer::None: break;
    case Answer::Self: expected = list.p; break;
    case Answer::Next: expected = list.b; break;
    // Wrapping lands on A when there is one. With P as the sole playable item, the search comes
    // back round to P itself.
    case Answer::First: expected = list.a ? list.a : list.p; break;
  }
  // The names are compared first because they make a readable failure message; the pointer check
  // that follows proves it is the very same item.
  EXPECT_EQ(nameOf(document->nextValidItemAfterItem(list.p)), nameOf(expected));
  EXPECT_EQ(document->nextValidItemAfterItem(list.p), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PlaylistNextItemTest, ::testing::ValuesIn(nextCases()),
                         [](const ::testing::TestParamInfo<NextCase>& info) {
                           const NextCase& c = info.param;
                           // Builds names such as "ModeMinus1_Chain_NoLoop_LastPlayable". All four
                           // inputs are included because names must be unique within the suite.
                           return "Mode" + modeName(c.mode) + (c.chain ? "_Chain" : "_NoChain") +
                                  (c.loop ? "_Loop_" : "_NoLoop_") + layoutName(c.layout);
                         });

TEST_F(PlaylistRulesTest, NextAfterNoneOrAnAbsentItemIsTheFirstPlayable) {
  // Not added to the document at any point, so it stands for an item the playlist does not know.
  auto stranger = makeItem("stranger", 10);
  // The document is still empty here, so even the fallback to the first playable item has nothing
  // to return.
  EXPECT_EQ(document->nextValidItemAfterItem(nullptr), nullptr);
  EXPECT_EQ(document->nextValidItemAfterItem(stranger), nullptr);
  EXPECT_EQ(document->firstPlayableItem(), nullptr);
  EXPECT_EQ(document->lastPlayableItem(), nullptr);

  // P's stop mode must not matter below: with no known starting item there is no mode to obey, so
  // the answer stays A under all four chain and loop settings.
  LaidOut list = layOut(Layout::Middle, PlaylistItemPlaybackModeStop);
  fill(list.items);
  for (bool chain : {false, true}) {
    for (bool loop : {false, true}) {
      SCOPED_TRACE(testing::Message() << "chain " << chain << " loop " << loop);
      document->setChain(chain);
      document->setLoop(loop);
      EXPECT_EQ(nameOf(document->nextValidItemAfterItem(nullptr)), "A");
      EXPECT_EQ(nameOf(document->nextValidItemAfterItem(stranger)), "A");
      EXPECT_EQ(nameOf(document->firstPlayableItem()), "A");
      // The trailing offline z is passed over, which makes B the last playable item.
      EXPECT_EQ(nameOf(document->lastPlayableItem()), "B");
    }
  }
}

// ---- forced next and previous ----

struct ForcedCase {
  const char* from;  // "absent" for an item not in the list, "none" for no item
  // Chain has no column because the test runs each row with chain off and on and expects the same
  // answers.
  bool loop;
  // In this and the next column "none" is the text nameOf() gives for no item.
  const char* next;
  const char* previous;
};

class PlaylistForcedTest : public PlaylistRulesTest, public ::testing::WithParamInterface<ForcedCase> {};

// Checks both directions from one starting point. Loop matters only at the ends: from C, next is
// nothing without loop and A with it, and from A, previous is nothing or C.
TEST_P(PlaylistForcedTest, StepsOverUnplayableItemsWhateverTheModes) {
  const ForcedCase& c = GetParam();
  // The modes would stop, hold or repeat; the forced rules ignore them.
  Items items{makeItem("x", 10, PlaylistItemPlaybackModeNormal, ValidationStatusInvalid),
              makeItem("A", 10, PlaylistItemPlaybackModeStop),
              makeItem("o", 10, PlaylistItemPlaybackModeNormal, ValidationStatusOffline),
              makeItem("B", 10, PlaylistItemPlaybackModeHoldLastFrame, ValidationStatusNotYetValidated),
              makeItem("C", 10, PlaylistItemPlaybackModeLoop),
              makeItem("y", 10, PlaylistItemPlaybackModeNormal, ValidationStatusInvalid)};
  fill(items);
  // Stays null for "none", which is how that row asks for a search without a starting item.
  PlaylistItem::Ptr from;
  // Converted to std::string because comparing two C strings with == would compare their
  // addresses.
  if (std::string(c.from) == "absent") {
    from = makeItem("absent", 10);
  } else if (std::string(c.from) != "none") {
    for (const auto& item : items) {
      // The name must match a displayName() exactly; otherwise from stays null and the row would
      // silently test the "none" case.
      if (item->displayName() == c.from) from = item;
    }
  }
  document->setLoop(c.loop);
  for (bool chain : {false, true}) {
    SCOPED_TRACE(testing::Message() << "chain " << chain);
    document->setChain(chain);
    EXPECT_EQ(nameOf(document->forcedNextValidItemAfterItem(from)), c.next);
    EXPECT_EQ(nameOf(document->forcedPreviousValidItemBeforeItem(from)), c.previous);
  }
}

// An absent or null start gives A as next and C as previous with or without loop, since the search
// then begins at the ends of the list and does not wrap.
INSTANTIATE_TEST_SUITE_P(Table, PlaylistForcedTest,
                         ::testing::Values(ForcedCase{"A", false, "B", "none"},  //
                                           ForcedCase{"A", true, "B", "C"},      //
                                           ForcedCase{"B", false, "C", "A"},     //
                                           ForcedCase{"B", true, "C", "A"},      //
                                           ForcedCase{"C", false, "none", "B"},  //
                                           ForcedCase{"C", true, "A", "B"},      //
                                           ForcedCase{"absent", false, "A", "C"},
                                           ForcedCase{"absent", true, "A", "C"},
                                           ForcedCase{"none", false, "A", "C"},
                                           ForcedCase{"none", true, "A", "C"}),
                         [](const ::testing::TestParamInfo<ForcedCase>& info) {
                           return std::string(info.param.from) + (info.param.loop ? "_Loop" : "_NoLoop");
                         });

TEST_F(PlaylistRulesTest, ForcedRulesFindNothingWithoutPlayableItems) {
  fill({makeItem("x", 10, PlaylistItemPlaybackModeNormal, ValidationStatusInvalid),
        makeItem("o", 10, PlaylistItemPlaybackModeNormal, ValidationStatusOffline)});
  // With loop on the search may wrap, so this also shows that it ends when a full round meets
  // nothing playable.
  document->setLoop(true);
  auto x = document->playlistItemAtIndex(0);
  EXPECT_EQ(document->forcedNextValidItemAfterItem(x), nullptr);
  EXPECT_EQ(document->forcedPreviousValidItemBeforeItem(x), nullptr);
  EXPECT_EQ(document->forcedNextValidItemAfterItem(nullptr), nullptr);
  EXPECT_EQ(document->forcedPreviousValidItemBeforeItem(nullptr), nullptr);
  EXPECT_EQ(document->nextValidItemAfterItem(nullptr), nullptr);
}

// ---- shouldHoldLastFrameForItem ----

struct HoldRule {
  std::vector<int32_t> modes;
  // A single value and not a list, because the hold rules differ between chain off and chain on.
  bool chain;
  std::vector<bool> loops;
  std::vector<bool> cues;
  std::vector<Layout> layouts;
  bool hold;
};

// Like kLayouts, has to be defined before kHoldRules, which copies it during initialisation.
const std::vector<bool> kBoth{false, true};
// OnlyPlayable is left to the test that compares holding with nextValidItemAfterItem().
const std::vector<Layout> kLayouts{Layout::Middle, Layout::LastPlayable};

// Take mode 0 in cue mode. With chain off it holds unless loop is on. With chain on it does not
// hold in Middle, because B follows, and in LastPlayable it holds only with loop off, because
// looping wraps to A. Mode 1 differs when chaining: it holds in cue mode even with loop on, since
// nothing follows a stop. Seven modes, eight switch settings and two layouts are covered once
// each.
const std::vector<HoldRule> kHoldRules{
    // Chain off: the mode, else the cue mode unless looping.
    {{2}, false, kBoth, kBoth, kLayouts, true},
    {{3, 4}, false, kBoth, kBoth, kLayouts, false},
    {{-1, 0, 1, 7}, false, {false}, {true}, kLayouts, true},
    {{-1, 0, 1, 7}, false, kBoth, {false}, kLayouts, false},
    {{-1, 0, 1, 7}, false, {true}, {true}, kLayouts, false},
    // Chain on: only when nothing follows, for a holding item or in cue mode.
    {{2}, true, kBoth, kBoth, kLayouts, true},
    {{1}, true, kBoth, {true}, kLayouts, true},
    {{1}, true, kBoth, {false}, kLayouts, false},
    {{4}, true, kBoth, kBoth, kLayouts, false},
    {{-1, 0, 3, 7}, true, kBoth, kBoth, {Layout::Middle}, false},
    {{-1, 0, 3, 7}, true, {true}, kBoth, {Layout::LastPlayable}, false},
    {{-1, 0, 3, 7}, true, {false}, {true}, {Layout::LastPlayable}, true},
    {{-1, 0, 3, 7}, true, {false}, {false}, {Layout::LastPlayable}, false},
};

struct HoldCase {
  int32_t mode;
  bool chain;
  bool loop;
  bool cue;
  Layout layout;
  bool hold;
};

// Multiplies out modes, loop, cue and layouts, while chain and the expected result come straight
// from the rule. This gives 112 cases, 56 for each chain setting.
std::vector<HoldCase> holdCases() {
  std::vector<HoldCase> cases;
  for (const HoldRule& rule : kHoldRules) {
    for (int32_t mode : rule.modes) {
      for (bool loop : rule.loops) {
        for (bool cue : rule.cues) {
          for (Layout layout : rule.layouts) cases.push_back({mode, rule.chain, loop, cue, layout, rule.hold});
        }
      }
    }
  }
  return cases;
}

class PlaylistHoldTest : public PlaylistRulesTest, public ::testing::WithParamInterface<HoldCase> {};

// The question is asked about P, whose mode comes from the case; the items around it decide only
// whether something follows.
TEST_P(PlaylistHoldTest, HoldsByModeCueAndWhatFollows) {
  const HoldCase& c = GetParam();
  LaidOut list = layOut(c.layout, c.mode);
  fill(list.items);
  document->setChain(c.chain);
  document->setLoop(c.loop);
  document->setCueMode(c.cue);
  EXPECT_EQ(document->shouldHoldLastFrameForItem(list.p), c.hold);
}

INSTANTIATE_TEST_SUITE_P(Table, PlaylistHoldTest, ::testing::ValuesIn(holdCases()),
                         [](const ::testing::TestParamInfo<HoldCase>& info) {
                           const HoldCase& c = info.param;
                           // Adds the cue part to the naming scheme of the next-item table, as in
                           // "Mode2_Chain_Loop_Cue_Middle"; without it the cue and no-cue cases
                           // would clash.
                           return "Mode" + modeName(c.mode) + (c.chain ? "_Chain" : "_NoChain") +
                                  (c.loop ? "_Loop" : "_NoLoop") + (c.cue ? "_Cue_" : "_NoCue_") +
                                  layoutName(c.layout);
                         });

// Ties two rules together: if the last frame is held, playback must not also have a next item. The
// reverse is not required: mode 1 outside cue mode has no next item and yet does not hold.
TEST_F(PlaylistRulesTest, WhileChainingAHeldFrameMeansNothingFollows) {
  document->setChain(true);
  for (Layout layout : {Layout::Middle, Layout::LastPlayable, Layout::OnlyPlayable}) {
    for (int32_t mode : kAllModes) {
      LaidOut list = layOut(layout, mode);
      // One document serves all 24 lists, and fill() expects to find it empty.
      document->removeAllClips();
      fill(list.items);
      for (bool loop : {false, true}) {
        for (bool cue : {false, true}) {
          SCOPED_TRACE(testing::Message() << layoutName(layout) << " mode " << mode << " loop " << loop << " cue " << cue);
          document->setLoop(loop);
          document->setCueMode(cue);
          if (document->shouldHoldLastFrameForItem(list.p)) {
            EXPECT_EQ(document->nextValidItemAfterItem(list.p), nullptr);
          }
        }
      }
    }
  }
}

// ---- updatePlaylistItemsRelativeStartTimes ----

struct StartTimesCase {
  // Becomes the test's name, so it must be unique in the table and free of spaces and punctuation.
  const char* name;
  bool chain;
  bool loop;
  std::array<int32_t, 3> modes;
  // Applies to B only; A and C take makeItem()'s default status.
  int32_t middleStatus;
  // The expected timeUntilNextStopOrEndOfPlaylist() of A, B and C, in that order.
  std::array<double, 3> nextStop;
};

class PlaylistStartTimesTest : public PlaylistRulesTest, public ::testing::WithParamInterface<StartTimesCase> {};

// The expected stop times are easiest to follow from the end. C has 30 s left. If B runs on, it
// has 20 + 30 = 50, otherwise just its own 20. A likewise has 10 plus B's value, or only 10. With
// a stop at B this gives 30, 20, 30.
TEST_P(PlaylistStartTimesTest, StartsAddUpAndNextStopsRunBackToTheStoppingItem) {
  const StartTimesCase& c = GetParam();
  Items items{makeItem("A", 10, c.modes[0]), makeItem("B", 20, c.modes[1], c.middleStatus),
              makeItem("C", 30, c.modes[2])};
  fill(items);
  document->setChain(c.chain);
  document->setLoop(c.loop);
  document->updatePlaylistItemsRelativeStartTimes();

  // The same for all rows, because chain, loop, mode and status do not change where an item
  // starts. An invalid or offline B still takes up its 20 s, and the total stays at 60.
  const std::array<double, 3> starts{0, 10, 30};
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(nameOf(items[i]));
    EXPECT_DOUBLE_EQ(items[i]->relativeStartTimeInSeconds(), starts[i]);
    EXPECT_DOUBLE_EQ(items[i]->timeUntilNextStopOrEndOfPlaylist(), c.nextStop[i]);
  }
  EXPECT_DOUBLE_EQ(document->playlistDurationInSeconds(), 60);
}

// With chain on, modes 0 and 3 would differ from 1, 2, 4 and -1, which end the run at their item.
// With chain off, mode 0 ends it, while 3 and the out-of-range 9 and -2 carry on. Loop adds
// nothing: the last item's value remains its own 30 s even when it would chain to the first.
INSTANTIATE_TEST_SUITE_P(
    Table, PlaylistStartTimesTest,
    ::testing::Values(
        StartTimesCase{"ChainAllNormal", true, false, {0, 0, 0}, ValidationStatusValid, {60, 50, 30}},
        StartTimesCase{"ChainInvalidMiddleCounts", true, false, {0, 0, 0}, ValidationStatusInvalid, {60, 50, 30}},
        StartTimesCase{"ChainMiddleStop", true, false, {0, 1, 0}, ValidationStatusValid, {30, 20, 30}},
        StartTimesCase{"ChainMiddleHold", true, false, {0, 2, 0}, ValidationStatusValid, {30, 20, 30}},
        StartTimesCase{"ChainMiddleLoop", true, false, {0, 4, 0}, ValidationStatusValid, {30, 20, 30}},
        StartTimesCase{"ChainUndefinedStops", true, false, {-1, 0, 0}, ValidationStatusValid, {10, 50, 30}},
        StartTimesCase{"NoChainAllNormal", false, false, {0, 0, 0}, ValidationStatusOffline, {10, 20, 30}},
        StartTimesCase{"NoChainChainModes", false, false, {3, 3, 0}, ValidationStatusValid, {60, 50, 30}},
        StartTimesCase{"NoChainModesOutOfRangeContinue", false, false, {9, -2, 0}, ValidationStatusValid,
                       {60, 50, 30}},
        StartTimesCase{"LoopDoesNotWrap", true, true, {0, 0, 0}, ValidationStatusValid, {60, 50, 30}},
        StartTimesCase{"LoopDoesNotWrapAChainingLastItem", false, true, {0, 0, 3}, ValidationStatusValid,
                       {10, 20, 30}}),
    [](const ::testing::TestParamInfo<StartTimesCase>& info) { return std::string(info.param.name); });

TEST_F(PlaylistRulesTest, StartTimesOfAnEmptyPlaylistAreZero) {
  // Starts from a playlist of 10 s, so the final zero shows that the update resets an earlier
  // total and is not merely the initial value.
  fill({makeItem("A", 10)});
  document->updatePlaylistItemsRelativeStartTimes();
  EXPECT_DOUBLE_EQ(document->playlistDurationInSeconds(), 10);
  document->removeAllClips();
  TestSupport::drainMainQueue();
  document->updatePlaylistItemsRelativeStartTimes();
  EXPECT_DOUBLE_EQ(document->playlistDurationInSeconds(), 0);
}

// ---- findValidPlaylistItem ----

struct FindCase {
  const char* name;
  std::array<int32_t, 3> statuses;  // of A (10 s), B (20 s) and C (30 s)
  // In seconds from the start of the playlist; may be negative or lie beyond one full round.
  double position;
  const char* item;
  // Seconds into the found item, negative when the position lies before the start.
  double offset;
};

class PlaylistFindTest : public PlaylistRulesTest, public ::testing::WithParamInterface<FindCase> {};

// Only playable items take up time in this search, unlike in the start times. With A invalid a
// round lasts 20 + 30 = 50 s, so position 55 is 5 s into B on the second round.
TEST_P(PlaylistFindTest, FindsThePlayableItemAtAPositionOfTheRepeatingPlaylist) {
  const FindCase& c = GetParam();
  fill({makeItem("A", 10, PlaylistItemPlaybackModeNormal, c.statuses[0]),
        makeItem("B", 20, PlaylistItemPlaybackModeNormal, c.statuses[1]),
        makeItem("C", 30, PlaylistItemPlaybackModeNormal, c.statuses[2])});
  PlaylistItem::Ptr found;
  // A value no row expects, so an offset left unwritten fails the comparison.
  double offset = 1234;
  ASSERT_TRUE(document->findValidPlaylistItem(&found, c.position, &offset));
  EXPECT_EQ(nameOf(found), c.item);
  EXPECT_DOUBLE_EQ(offset, c.offset);
  // A successful search must leave the as-run log alone; only a failed one reports there.
  EXPECT_TRUE(asRun.lines().empty());

  // Either answer may be left out.
  EXPECT_TRUE(document->findValidPlaylistItem(nullptr, c.position, nullptr));
  // Asks for one answer at a time, to show that leaving out the other does not change the result.
  PlaylistItem::Ptr onlyItem;
  EXPECT_TRUE(document->findValidPlaylistItem(&onlyItem, c.position, nullptr));
  EXPECT_EQ(nameOf(onlyItem), c.item);
  double onlyOffset = 1234;
  EXPECT_TRUE(document->findValidPlaylistItem(nullptr, c.position, &onlyOffset));
  EXPECT_DOUBLE_EQ(onlyOffset, c.offset);
}

constexpr int32_t V = ValidationStatusValid;
constexpr int32_t N = ValidationStatusNotYetValidated;
constexpr int32_t I = ValidationStatusInvalid;
constexpr int32_t O = ValidationStatusOffline;

// A position on a boundary belongs to the later item: 10 is the start of B, not the end of A.
// Likewise 120 is two full rounds of 60 and gives the start of A. With B offline a round is 40 s,
// so 15 falls 5 s into C and 45 falls 5 s into A. Negative positions do not wrap back to the end;
// they give the first playable item with the negative offset unchanged.
INSTANTIATE_TEST_SUITE_P(Table, PlaylistFindTest,
                         ::testing::Values(FindCase{"Start", {V, V, V}, 0, "A", 0},
                                           FindCase{"SecondItemStart", {V, V, V}, 10, "B", 0},
                                           FindCase{"InThirdItem", {V, V, N}, 35, "C", 5},
                                           FindCase{"NearTheEnd", {V, V, V}, 59.5, "C", 29.5},
                                           FindCase{"SecondRound", {V, V, V}, 65, "A", 5},
                                           FindCase{"ThirdRound", {V, V, V}, 120, "A", 0},
                                           FindCase{"Negative", {V, V, V}, -3, "A", -3},
                                           FindCase{"FirstInvalid", {I, V, V}, 5, "B", 5},
                                           FindCase{"FirstInvalidThird", {I, V, V}, 25, "C", 5},
                                           FindCase{"FirstInvalidNegative", {I, V, V}, -3, "B", -3},
                                           FindCase{"FirstInvalidSecondRound", {I, V, V}, 55, "B", 5},
                                           FindCase{"MiddleOffline", {V, O, V}, 15, "C", 5},
                                           FindCase{"MiddleOfflineSecondRound", {V, O, V}, 45, "A", 5}),
                         [](const ::testing::TestParamInfo<FindCase>& info) { return std::string(info.param.name); });

TEST_F(PlaylistRulesTest, FindWithoutPlayableItemsWritesTheAsRunErrorAndFails) {
  const QString error = QStringLiteral("ERROR: could not find any valid clip to play!");
  // Placed in the output before the calls, to show that a failed search leaves the caller's item
  // and offset untouched.
  auto sentinel = makeItem("sentinel", 1);
  PlaylistItem::Ptr found = sentinel;
  double offset = 1234;
  EXPECT_FALSE(document->findValidPlaylistItem(&found, 5, &offset));  // empty
  fill({makeItem("x", 10, PlaylistItemPlaybackModeNormal, ValidationStatusInvalid),
        makeItem("o", 10, PlaylistItemPlaybackModeNormal, ValidationStatusOffline)});
  EXPECT_FALSE(document->findValidPlaylistItem(&found, 5, &offset));
  // The error must be reported even when the caller asks for neither answer.
  EXPECT_FALSE(document->findValidPlaylistItem(nullptr, 5, nullptr));
  EXPECT_EQ(found, sentinel);
  EXPECT_DOUBLE_EQ(offset, 1234);

  // One line for each of the three failed searches: the empty playlist, the unplayable one with
  // outputs and the same without. The count is asserted first so the loop cannot pass on an empty
  // list.
  auto lines = asRun.lines();
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.text, error);
    EXPECT_EQ(line.documentName, document->displayName());
  }
}

// Playable items that last nothing: the walk must end after one pass instead of wrapping forever.
TEST_F(PlaylistRulesTest, FindEndsWhenThePlayableItemsLastNothing) {
  // A and B are playable but last 0 s, and the invalid x does not count, so a whole round takes no
  // time and repeating it would bring no position closer.
  fill({makeItem("A", 0), makeItem("x", 10, PlaylistItemPlaybackModeNormal, ValidationStatusInvalid),
        makeItem("B", 0, PlaylistItemPlaybackModeNormal, ValidationStatusNotYetValidated)});
  // Position 0 fails as well: an item covers its start but not its end, so one of zero length
  // covers nothing.
  for (double position : {0.0, 5.0, 100.0}) {
    SCOPED_TRACE(position);
    auto sentinel = makeItem("sentinel", 1);
    PlaylistItem::Ptr found = sentinel;
    double offset = 1234;
    EXPECT_FALSE(document->findValidPlaylistItem(&found, position, &offset));
    EXPECT_EQ(found, sentinel);
    EXPECT_DOUBLE_EQ(offset, 1234);
    EXPECT_FALSE(document->findValidPlaylistItem(nullptr, position, nullptr));
  }
  // Before the start the first playable item still answers.
  PlaylistItem::Ptr found;
  double offset = 0;
  // No round has to be walked here: -3 lies before the end of A even though A lasts 0 s, so A is
  // returned with the offset as given.
  EXPECT_TRUE(document->findValidPlaylistItem(&found, -3, &offset));
  EXPECT_EQ(nameOf(found), "A");
  EXPECT_DOUBLE_EQ(offset, -3);
}

}  // namespace
