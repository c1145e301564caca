// The Timeline pane's timed actions and its touch strip's item sets.
#include "TimelinePaneTestSupport.h"

#include "TimelineTouchStripItems.h"
#include "UserDefaults.h"

#include <QVariantMap>

#include <functional>
#include <limits>

namespace {

using Pane = TimelineClipInspectorViewController;

// Builds one action under the pane's own three keys, with the time held as a double. Comparing
// whole maps therefore checks name, time and parameter together and would fail on an extra key
// too.
QVariantMap action(const QString& name, double time, const QString& parameter = QString("")) {
  return QVariantMap{{Pane::kActionNameKey, name}, {Pane::kActionTimeKey, time}, {Pane::kActionParameterKey, parameter}};
}

// The actions' names, in their order.
QStringList namesOf(const PlaylistItem& item) {
  QStringList names;
  for (const QVariant& entry : item.actions()) names << entry.toMap().value(Pane::kActionNameKey).toString();
  return names;
}

// Row i is named A followed by i and has time i, so a surviving name or time tells which row it
// came from: row 3 is A3 at 3 s.
QVariantList fiveActions() {
  QVariantList actions;
  for (int i = 0; i < 5; ++i) actions << action(QStringLiteral("A%1").arg(i), i);
  return actions;
}

// The using-declarations make these members public because a case table below passes its lambdas a
// TimelinePaneActionsTest reference. A test body belongs to a class derived from this one, and C++
// does not allow protected access there through a reference to the base.
class TimelinePaneActionsTest : public TimelinePaneFixture {
 public:
  using TimelinePaneFixture::inspector_;
  using TimelinePaneFixture::preview;
  using TimelinePaneFixture::show;

 protected:
  // The order matters: the name column works with indexes into this list, so Lights is 0, Sound 1
  // and Curtain 2. It is filled before a test calls show(), which is when the pane loads the
  // names.
  void SetUp() override { inspector_.actionNames = {"Lights", "Sound", "Curtain"}; }
};

TEST_F(TimelinePaneActionsTest, AddingAppendsTheFirstScriptAtThePreviewedTime) {
  const PlaylistItem::Ptr item = timelineClip("Add", 60);
  TimelineDocument document({item});
  item->setActions({action("Sound", 3)});
  show({item});
  preview().current = 12.5;
  pane_.addAction();
  ASSERT_EQ(item->actions().size(), 2);
  EXPECT_EQ(item->actions().at(1).toMap(), action("Lights", 12.5));
  EXPECT_TRUE(item->actions().at(1).toMap().value(Pane::kActionParameterKey).toString().isEmpty());
  EXPECT_TRUE(document.document->isDocumentEdited());
  EXPECT_EQ(pane_.numberOfRowsInTableView(), 2);
}

TEST_F(TimelinePaneActionsTest, WithoutScriptsANewActionHasAnEmptyName) {
  inspector_.actionNames.clear();
  const PlaylistItem::Ptr item = timelineClip("Nameless", 60);
  show({item});
  preview().current = 4;
  pane_.addAction();
  ASSERT_EQ(item->actions().size(), 1);
  EXPECT_EQ(item->actions().front().toMap(), action("", 4));
}

// Adding needs one shown item and a time the preview can tell.
TEST_F(TimelinePaneActionsTest, AddingNeedsOneShownItemAndAKnownTime) {
  struct Case {
    const char* name;
    std::function<void(TimelinePaneActionsTest&, const PlaylistItem::Ptr&, const PlaylistItem::Ptr&)> show;
  };
  // The cases each take away one condition for adding. The last one sets the preview factory to
  // null and nothing restores it, so a case placed after it would run without a preview as well.
  const Case cases[] = {
      {"no item", [](auto& test, auto&, auto&) { test.show({}); }},
      {"two items", [](auto& test, auto& a, auto& b) { test.show({a, b}); }},
      {"unknown time",
       [](auto& test, auto& a, auto&) {
         test.show({a});
         // Set after show(), because showing the item creates the preview. NaN is how the preview
         // says that it cannot tell its time.
         test.preview().current = std::numeric_limits<double>::quiet_NaN();
       }},
      {"no preview",
       [](auto& test, auto& a, auto&) {
         test.inspector_.mutableServices().makePreview = nullptr;
         test.show({a});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PlaylistItem::Ptr a = timelineClip("A", 60), b = timelineClip("B", 60);
    TimelineDocument document({a, b});
    c.show(*this, a, b);
    pane_.addAction();
    EXPECT_TRUE(a->actions().isEmpty());
    EXPECT_TRUE(b->actions().isEmpty());
    EXPECT_FALSE(document.document->isDocumentEdited());
  }
}

TEST_F(TimelinePaneActionsTest, DeletingRemovesExactlyTheSelectedRows) {
  const PlaylistItem::Ptr item = timelineClip("Delete", 60);
  TimelineDocument document({item});
  item->setActions(fiveActions());
  show({item});
  // Rows with a gap show whether the deletion keeps its row numbers straight. Removing row 1 moves
  // A3 to row 2, so then removing row 3 as it stands would take A4 and leave A0, A2, A3.
  pane_.tableViewSelectionDidChange({1, 3});
  EXPECT_TRUE(pane_.state().deleteActionButtonEnabled);
  EXPECT_TRUE(pane_.state().changeTimeActionsButtonEnabled);
  EXPECT_TRUE(pane_.state().goToActionTimeButtonEnabled);
  pane_.deleteAction();
  EXPECT_EQ(namesOf(*item), (QStringList{"A0", "A2", "A4"}));
  // The selected row numbers mean other actions once rows are gone, so the selection is emptied,
  // and the delete button goes off with it.
  EXPECT_TRUE(pane_.state().selectedActionRows.isEmpty());
  EXPECT_FALSE(pane_.state().deleteActionButtonEnabled);
  EXPECT_TRUE(document.document->isDocumentEdited());
  EXPECT_EQ(inspector_.firstResponder, &pane_);
}

TEST_F(TimelinePaneActionsTest, MovingGivesTheSelectedActionsThePreviewedTime) {
  const PlaylistItem::Ptr item = timelineClip("Move", 60);
  TimelineDocument document({item});
  item->setActions(fiveActions());
  show({item});
  preview().current = 42;
  pane_.tableViewSelectionDidChange({0, 2});
  pane_.changeTimeActions();
  QList<double> times;
  for (const QVariant& entry : item->actions()) times << entry.toMap().value(Pane::kActionTimeKey).toDouble();
  // Rows 0 and 2 take 42 and stay where they were: moving does not re-sort the list, which
  // sortActionItem() does separately.
  EXPECT_EQ(times, (QList<double>{42, 1, 42, 3, 4}));
  EXPECT_TRUE(document.document->isDocumentEdited());
}

// Each selected row gets its own seek, from the highest row down: row 4 seeks to 4 s, then row 1
// to 1 s. The first selected action is thus the last one asked for, which is where the preview is
// left.
TEST_F(TimelinePaneActionsTest, GoingToActionsSeeksLastSelectedFirst) {
  const PlaylistItem::Ptr item = timelineClip("Go", 60);
  item->setActions(fiveActions());
  show({item});
  pane_.tableViewSelectionDidChange({1, 4});
  pane_.goToActionTime();
  ASSERT_EQ(preview().seeks.size(), 2u);
  EXPECT_EQ(preview().seeks[0].seconds, 4);
  EXPECT_EQ(preview().seeks[1].seconds, 1);
  EXPECT_TRUE(preview().seeks[1].precisely);
}

TEST_F(TimelinePaneActionsTest, TheNameColumnShowsTheScriptsIndex) {
  const PlaylistItem::Ptr item = timelineClip("Names", 60);
  TimelineDocument document({item});
  item->setActions({action("Curtain", 1), action("Gone", 2)});
  show({item});
  EXPECT_EQ(inspector_.actionNameLoads, 1);
  // A cell holds the script's place in the list: Curtain is 2. A name that is not among the
  // scripts gives -1, and a row past the last action gives an invalid variant, so the two cases
  // can be told apart.
  EXPECT_EQ(pane_.objectValueForTableColumn(Pane::kActionNameKey, 0), QVariant(2));
  EXPECT_EQ(pane_.objectValueForTableColumn(Pane::kActionNameKey, 1), QVariant(-1));
  EXPECT_FALSE(pane_.objectValueForTableColumn(Pane::kActionNameKey, 2).isValid());

  EXPECT_TRUE(pane_.setObjectValue(1, Pane::kActionNameKey, 1));
  EXPECT_EQ(namesOf(*item), (QStringList{"Curtain", "Sound"}));
  // Index 7 is past the three scripts. The edit is still accepted and returns true, storing an
  // empty name in place of Curtain instead of keeping the old one.
  EXPECT_TRUE(pane_.setObjectValue(7, Pane::kActionNameKey, 0));
  EXPECT_EQ(namesOf(*item), (QStringList{"", "Sound"}));
}

TEST_F(TimelinePaneActionsTest, AParameterEditMarksTheDocument) {
  const PlaylistItem::Ptr item = timelineClip("Parameter", 60);
  TimelineDocument document({item});
  item->setActions({action("Sound", 1)});
  show({item});
  EXPECT_TRUE(pane_.setObjectValue(QString("cue 3"), Pane::kActionParameterKey, 0));
  EXPECT_EQ(item->actions().front().toMap().value(Pane::kActionParameterKey), "cue 3");
  EXPECT_EQ(pane_.objectValueForTableColumn(Pane::kActionParameterKey, 0), "cue 3");
  EXPECT_TRUE(document.document->isDocumentEdited());
}

// Edits of a multiple selection reach the first item and mark that item's own document.
TEST_F(TimelinePaneActionsTest, EditsOfSeveralItemsMarkTheFirstItemsDocument) {
  const PlaylistItem::Ptr a = timelineClip("A", 60), b = timelineClip("B", 60);
  TimelineDocument document({a, b});
  a->setActions(fiveActions());
  show({a, b});
  // b has no actions, so five rows can only come from a: the table reads the first item even while
  // several are selected.
  EXPECT_EQ(pane_.numberOfRowsInTableView(), 5);
  EXPECT_TRUE(pane_.setObjectValue(QString("x"), Pane::kActionParameterKey, 0));
  EXPECT_TRUE(document.document->isDocumentEdited());
  // The parameter edit has already marked the document. Clearing the mark makes the last check
  // prove that deleting marks it by itself.
  document.document->updateChangeCount(DocumentBase::ChangeCleared);
  pane_.tableViewSelectionDidChange({0});
  pane_.deleteAction();
  EXPECT_EQ(a->actions().size(), 4);
  EXPECT_TRUE(document.document->isDocumentEdited());
}

TEST_F(TimelinePaneActionsTest, TheTimeColumnIsTimecodeAtTheItemsRate) {
  struct Case {
    double rate;
    bool dropFrame;
    double seconds;
    const char* text;
  };
  // The frame is the whole part of seconds times rate: 12.5 s at 25 gives 312.5, so frame 312,
  // which is 12 s and 12 frames. At 50, 10.5 s is frame 525, which is 10 s and 25 frames.
  const Case cases[] = {
      {25, false, 12.5, "00:00:12:12"},
      {30, false, 61, "00:01:01:00"},
      // Frame 1802, the middle of it: drop-frame counting skips frames 0 and 1 of minute 1.
      {30000.0 / 1001, true, 1802.5 * 1001 / 30000, "00:01:00;04"},
      {50, false, 10.5, "00:00:10:25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    show({});
    const PlaylistItem::Ptr item = timelineClip("Rate", 120);
    item->setFramesPerSecond(c.rate);
    item->setDropFrame(c.dropFrame);
    item->setActions({action("Sound", c.seconds)});
    show({item});
    EXPECT_EQ(pane_.objectValueForTableColumn(Pane::kActionTimeKey, 0).toString(), c.text);
  }
}

// A typed time is stored as its seconds; text that reads as no time stores nothing.
TEST_F(TimelinePaneActionsTest, AnEditedTimeStoresItsSeconds) {
  struct Case {
    const char* text;
    std::optional<double> stored;
  };
  // The clip counts 25 frames a second, so 00:01:00:12 is 60 + 12/25 = 60.48. Spaces around the
  // text are ignored, while a fifth group of digits makes it unreadable.
  const Case cases[] = {
      {"00:00:10:00", 10},
      {"00:01:00:12", 60.48},
      {" 00:00:02:00 ", 2},
      {"soon", std::nullopt},
      {"", std::nullopt},
      {"12:00:00:00:00", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    show({});
    const PlaylistItem::Ptr item = timelineClip("Time", 120);
    TimelineDocument document({item});
    item->setActions({action("Sound", 7)});
    show({item});
    EXPECT_EQ(pane_.setObjectValue(QString(c.text), Pane::kActionTimeKey, 0), c.stored.has_value());
    const QVariant time = item->actions().front().toMap().value(Pane::kActionTimeKey);
    // The edit comes in as text, but the time key must go on holding a double, whether the text
    // was read or refused.
    EXPECT_EQ(time.typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(time.toDouble(), c.stored.value_or(7));
    EXPECT_EQ(document.document->isDocumentEdited(), c.stored.has_value());
  }
}

// a1 and a2 share time 1 and stand in that order before the sort, with b between them. An unstable
// sort could swap them, so the pane's has to be stable.
TEST_F(TimelinePaneActionsTest, SortingOrdersByTimeKeepingEqualTimesInOrder) {
  const PlaylistItem::Ptr item = timelineClip("Sort", 60);
  item->setActions({action("c", 3), action("a1", 1), action("b", 2), action("a2", 1)});
  show({item});
  pane_.sortActionItem();
  EXPECT_EQ(namesOf(*item), (QStringList{"a1", "a2", "b", "c"}));
}

TEST_F(TimelinePaneActionsTest, DuplicatesAreCopiesOfTheActions) {
  const PlaylistItem::Ptr item = timelineClip("Copy", 60);
  item->setActions({action("Sound", 1, "p")});
  show({item});
  QVariantList copies = pane_.duplicateActions();
  ASSERT_EQ(copies.size(), 1);
  EXPECT_EQ(copies.front().toMap(), action("Sound", 1, "p"));
  // Overwriting an entry of the returned list must not reach the item, which keeps its Sound
  // action.
  copies[0] = action("Other", 2);
  EXPECT_EQ(namesOf(*item), QStringList{"Sound"});
}

TEST_F(TimelinePaneActionsTest, ShowingAnotherItemReloadsAndDeselects) {
  const PlaylistItem::Ptr a = timelineClip("A", 60), b = timelineClip("B", 60);
  a->setActions(fiveActions());
  show({a});
  pane_.tableViewSelectionDidChange({2});
  const int revision = pane_.state().actionsTableRevision;
  // Changed between the two shows, so finding New in the state proves that the names are loaded
  // again for the new item and not kept from the first.
  inspector_.actionNames = {"New"};
  show({b});
  EXPECT_TRUE(pane_.state().selectedActionRows.isEmpty());
  EXPECT_GT(pane_.state().actionsTableRevision, revision);
  EXPECT_EQ(pane_.state().actionNames, QStringList{"New"});
  EXPECT_EQ(pane_.numberOfRowsInTableView(), 0);
}

TEST_F(TimelinePaneActionsTest, TheActionsAreaStartsHidden) {
  EXPECT_TRUE(pane_.state().actionsViewHidden);
  pane_.setActionsViewHidden(false);
  EXPECT_FALSE(pane_.state().actionsViewHidden);
  pane_.hideActionsView();
  EXPECT_TRUE(pane_.state().actionsViewHidden);
}

// The touch strip's sets.

QStringList named(std::initializer_list<const char*> names) {
  QStringList identifiers;
  for (const char* name : names) identifiers << QStringLiteral("com.varnokmedia.CaldraneVideo.") + name;
  return identifiers;
}

TEST(TimelineTouchStripItemsTest, DefaultAndCustomisableSets) {
  using namespace TimelineTouchStripItems;
  EXPECT_EQ(customizationIdentifier(), "com.varnokmedia.CaldraneVideo.timelineClipInspectorViewController");
  EXPECT_EQ(defaultItemIdentifiers(), named({"playPauseButtonItem", "markGoClearInPointItem", "customSliderItem",
                                             "markGoClearOutPointItem", "addActionItem"}) +
                                          QStringList{otherItemsProxyIdentifier()});
  // Split can be chosen but is not in the default set, while the proxy for other items is in the
  // default set but not among the choices.
  EXPECT_EQ(customizationAllowedItemIdentifiers(),
            named({"playPauseButtonItem", "markGoClearInPointItem", "customSliderItem", "markGoClearOutPointItem",
                   "addActionItem", "splitClipItem"}));
  const QString split = named({"splitClipItem"}).front();
  EXPECT_FALSE(defaultItemIdentifiers().contains(split));
  EXPECT_FALSE(descriptorForIdentifier(QStringLiteral("com.varnokmedia.CaldraneVideo.unknown")));
}

TEST(TimelineTouchStripItemsTest, ItemsOfTheTable) {
  using namespace TimelineTouchStripItems;
  struct Case {
    const char* name;
    const char* label;
    int width;
    const char* image;
  };
  const Case cases[] = {
      {"customSliderItem", "Timeline Slider", 0, ""},
      {"playPauseButtonItem", "Play/Pause", 40, "NSTouchBarPlayTemplate"},
      {"markGoClearInPointItem", "In Point", 0, ""},
      {"markGoClearOutPointItem", "Out Point", 0, ""},
      {"addActionItem", "Add Action", 40, "NSTouchBarAddTemplate"},
      {"splitClipItem", "Split", 50, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Descriptor> d = descriptorForIdentifier(named({c.name}).front());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->customizationLabel, c.label);
    EXPECT_EQ(d->width, c.width);
    EXPECT_EQ(d->imageName, c.image);
  }
  // The labels follow the segment numbers that the pane's controls take: segment 0 marks, 1 goes
  // to the point and 2 clears it.
  EXPECT_EQ(segmentLabels(), (QStringList{"Mrk", "Go", "Clr"}));
  EXPECT_EQ(kSegmentWidth, 31);
}

TEST(TimelineTouchStripItemsTest, CustomisingAddsSplitInItsPlaceAndIsStored) {
  using namespace TimelineTouchStripItems;
  UserDefaults defaults;
  EXPECT_EQ(itemIdentifiers(defaults), defaultItemIdentifiers());
  const QString split = named({"splitClipItem"}).front();
  const QString slider = named({"customSliderItem"}).front();
  QStringList set = toggleItem(defaults, split);
  // Split goes in where the allowed list has it, after Add Action and ahead of the proxy, rather
  // than at the end of the set.
  EXPECT_EQ(set, customizationAllowedItemIdentifiers() + QStringList{otherItemsProxyIdentifier()});
  EXPECT_EQ(itemIdentifiers(defaults), set);
  set = toggleItem(defaults, slider);
  EXPECT_FALSE(set.contains(slider));
  EXPECT_EQ(itemIdentifiers(defaults), set);
  EXPECT_EQ(toggleItem(defaults, QStringLiteral("com.varnokmedia.CaldraneVideo.unknown")), set);

  // A stored list is filtered when it is read: the unknown entry is dropped and the second Split
  // is not repeated, leaving a single identifier. Nothing is added from the defaults.
  defaults.setObject(customizationIdentifier(), QVariantList{split, QStringLiteral("junk"), split});
  EXPECT_EQ(itemIdentifiers(defaults), QStringList{split});
}

}  // namespace
