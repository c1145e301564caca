// The inspector's Info and Metadata panes.
#include "ClipInspectorWindowController.h"
#include "FakeWindow.h"
#include "InfoClipInspectorViewController.h"
#include "MetadataClipInspectorViewController.h"

#include <gtest/gtest.h>

namespace {

// Drives two inspector panes through their window controller and reads back what their tables
// would show. A test selects a pane, hands the controller an array of clips, then asks that pane
// for its state, row count and cell values. One clip fills the table, while none or several
// replace it with a label. The fixture owns the controller and loads its window first, and the
// pane accessors dereference the controller's pointers without a null check, so they rely on that
// load.
struct PaneFixture {
  PaneFixture() { inspector.loadWindow(); }
  InfoClipInspectorViewController& info() { return *inspector.infoClipInspectorViewController(); }
  MetadataClipInspectorViewController& metadata() { return *inspector.metadataClipInspectorViewController(); }
  ClipInspectorWindowController inspector;
};

// Supplies the values behind the expected texts below; a changed rate, size or duration here
// changes what several cases must expect.
PlaylistItem::Ptr fullItem() {
  PlaylistItem::Ptr item = clip(QStringLiteral("Opening"), 20);
  // At 25 frames a second the 20 second clip reads 00:00:20:00, and the last field of a time
  // counts up to 24.
  item->setFramesPerSecond(25);
  item->setDropFrame(false);
  item->setVideoCodecDescription(QStringLiteral("Apple ProRes 422"));
  item->setMediaFileDisplaySize(QSizeF(1920, 1080));
  item->setAvailableClosedCaptionTypes(QStringList{QStringLiteral("CEA-608"), QStringLiteral("CEA-708")});
  return item;
}

}  // namespace

TEST(InfoPaneTest, ValuesOfOneItem) {
  struct Case {
    const char* name;
    // Applied to the item before it reaches the inspector, so a case tests the first display of a
    // value and not its update.
    std::function<void(PlaylistItem&)> change;
    const char* label;
    QString expected;
  };
  // The in point of 1.5 s is 1 second and 12.5 frames at 25 per second; the half frame is dropped,
  // which gives 00:00:01:12. Missing texts show as "-" and missing points as "none", but missing
  // captions leave the cell empty.
  const Case cases[] = {
      {"name", [](PlaylistItem&) {}, "Clip Name:", QStringLiteral("Opening")},
      {"nameless", [](PlaylistItem& item) { item.setDisplayName(QString()); }, "Clip Name:", QStringLiteral("-")},
      {"codec", [](PlaylistItem&) {}, "Format:", QStringLiteral("Apple ProRes 422")},
      {"no codec", [](PlaylistItem& item) { item.setVideoCodecDescription(QString()); }, "Format:", QStringLiteral("-")},
      {"no file", [](PlaylistItem& item) { item.setMediaFileURL(QUrl()); }, "Source:", QStringLiteral("-")},
      {"rate", [](PlaylistItem& item) { item.setFramesPerSecond(29.97); }, "FPS:", QStringLiteral("29.97")},
      {"still", [](PlaylistItem& item) { item.setIsStillImage(true); }, "FPS:", QStringLiteral("Still Image")},
      {"size", [](PlaylistItem&) {}, "Size:", QStringLiteral("1920 x 1080")},
      {"captions", [](PlaylistItem&) {}, "Closed Caption:", QStringLiteral("CEA-608, CEA-708")},
      {"no captions", [](PlaylistItem& item) { item.setAvailableClosedCaptionTypes(std::nullopt); }, "Closed Caption:", QString()},
      {"no in point", [](PlaylistItem&) {}, "In Point:", QStringLiteral("none")},
      {"no out point", [](PlaylistItem&) {}, "Out Point:", QStringLiteral("none")},
      {"duration", [](PlaylistItem&) {}, "Duration:", QStringLiteral("00:00:20:00")},
      {"in point", [](PlaylistItem& item) { item.setInPointInSeconds(1.5), item.setHasInPoint(true); }, "In Point:",
       QStringLiteral("00:00:01:12")},
      {"out point", [](PlaylistItem& item) { item.setOutPointInSeconds(12), item.setHasOutPoint(true); }, "Out Point:",
       QStringLiteral("00:00:12:00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new inspector and a new item for each case keep one case's change out of the next.
    PaneFixture fixture;
    PlaylistItem::Ptr item = fullItem();
    c.change(*item);
    fixture.inspector.selectPaneWithIdentifier(ClipInspectorWindowController::InfoPane);
    fixture.inspector.setClipsArray({item});
    EXPECT_TRUE(fixture.info().state().tableVisible);
    EXPECT_EQ(fixture.info().state().selectionValidationLabel, QString());
    EXPECT_EQ(fixture.info().valueForLabel(QString::fromLatin1(c.label)), c.expected);
  }
}

TEST(InfoPaneTest, NineRowsInLabelOrderThatCannotBeSelected) {
  PaneFixture fixture;
  fixture.inspector.selectPaneWithIdentifier(ClipInspectorWindowController::InfoPane);
  fixture.inspector.setClipsArray({fullItem()});
  // The count is asserted because the lines below read rows up to index 8.
  ASSERT_EQ(fixture.info().numberOfRowsInTableView(), 9);
  EXPECT_EQ(fixture.info().objectValueForTableColumn(QStringLiteral("label"), 0), QStringLiteral("Clip Name:"));
  // Row 5 is the size, so this also pins the order of the rows between the first and the last
  // label.
  EXPECT_EQ(fixture.info().objectValueForTableColumn(QStringLiteral("value"), 5), QStringLiteral("1920 x 1080"));
  EXPECT_EQ(fixture.info().objectValueForTableColumn(QStringLiteral("label"), 8), QStringLiteral("Closed Caption:"));
  EXPECT_FALSE(fixture.info().shouldSelectRow(0));
}

TEST(InfoPaneTest, SelectionLabels) {
  PaneFixture fixture;
  fixture.inspector.selectPaneWithIdentifier(ClipInspectorWindowController::InfoPane);
  // The same inspector goes from no clips to two, so the second case also shows that the first
  // label is replaced.
  const std::pair<std::vector<PlaylistItem::Ptr>, QString> cases[] = {
      {{}, QStringLiteral("No Selection")},
      {{fullItem(), fullItem()}, QStringLiteral("Multiple Selection")},
  };
  for (const auto& [clips, label] : cases) {
    fixture.inspector.setClipsArray(clips);
    EXPECT_EQ(fixture.info().state().selectionValidationLabel, label);
    EXPECT_FALSE(fixture.info().state().tableVisible);
  }
}

TEST(MetadataPaneTest, KeysAreSpacedAndValuesShownAsText) {
  PaneFixture fixture;
  fixture.inspector.selectPaneWithIdentifier(ClipInspectorWindowController::MetadataPane);
  PlaylistItem::Ptr item = fullItem();
  // QVariantMap iterates in key order, so artist comes before year. The year is a number on
  // purpose, to be turned into text by the pane.
  item->setMetadata(QVariantMap{{QStringLiteral("artist"), QStringLiteral("Zed")}, {QStringLiteral("year"), 2019}});
  fixture.inspector.setClipsArray({item});
  // Asserted first, since the loop reads two rows without asking for the count again.
  ASSERT_EQ(fixture.metadata().numberOfRowsInTableView(), 2);
  QStringList keys, values;
  for (int row = 0; row < 2; ++row) {
    keys << fixture.metadata().objectValueForTableColumn(QStringLiteral("key"), row).toString();
    values << fixture.metadata().objectValueForTableColumn(QStringLiteral("value"), row).toString();
  }
  // The pane puts one space before a key; the item's own keys have none.
  EXPECT_EQ(keys, (QStringList{QStringLiteral(" artist"), QStringLiteral(" year")}));
  EXPECT_EQ(values, (QStringList{QStringLiteral("Zed"), QStringLiteral("2019")}));
  EXPECT_TRUE(fixture.metadata().state().scrollViewVisible);
}

TEST(MetadataPaneTest, SortingByValueOrdersByTextAndStaysAcrossItems) {
  PaneFixture fixture;
  fixture.inspector.selectPaneWithIdentifier(ClipInspectorWindowController::MetadataPane);
  PlaylistItem::Ptr first = fullItem();
  // A string and two integers are mixed, so the order has to come from the texts: as numbers, 9
  // would come before 10.
  first->setMetadata(QVariantMap{{QStringLiteral("a"), QStringLiteral("zulu")}, {QStringLiteral("b"), 10}, {QStringLiteral("c"), 9}});
  fixture.inspector.setClipsArray({first});
  // A descriptor is a column identifier and a flag that is true for ascending order.
  fixture.metadata().sortDescriptorsDidChange({{QStringLiteral("value"), true}});
  // Asks for the row count on each call, so it stays right when the clips or the sorting change.
  const auto column = [&](const QString& identifier) {
    QStringList out;
    for (int row = 0; row < fixture.metadata().numberOfRowsInTableView(); ++row)
      out << fixture.metadata().objectValueForTableColumn(identifier, row).toString();
    return out;
  };
  // By text: "10" before "9".
  EXPECT_EQ(column(QStringLiteral("value")), (QStringList{QStringLiteral("10"), QStringLiteral("9"), QStringLiteral("zulu")}));
  // No new descriptor is set for this item. Key order would give x, y, but the kept sort by value
  // puts y first because its value "a" precedes "b".
  PlaylistItem::Ptr second = fullItem();
  second->setMetadata(QVariantMap{{QStringLiteral("x"), QStringLiteral("b")}, {QStringLiteral("y"), QStringLiteral("a")}});
  fixture.inspector.setClipsArray({second});
  EXPECT_EQ(column(QStringLiteral("key")), (QStringList{QStringLiteral(" y"), QStringLiteral(" x")}));
  // Descending by key gives the same rows as the sort by value before it, so it is the ascending
  // sort after it that proves the descriptor is applied.
  fixture.metadata().sortDescriptorsDidChange({{QStringLiteral("key"), false}});
  EXPECT_EQ(column(QStringLiteral("key")), (QStringList{QStringLiteral(" y"), QStringLiteral(" x")}));
  fixture.metadata().sortDescriptorsDidChange({{QStringLiteral("key"), true}});
  EXPECT_EQ(column(QStringLiteral("key")), (QStringList{QStringLiteral(" x"), QStringLiteral(" y")}));
}

TEST(MetadataPaneTest, LabelGoesFromNoToMultipleSelection) {
  PaneFixture fixture;
  fixture.inspector.selectPaneWithIdentifier(ClipInspectorWindowController::MetadataPane);
  fixture.inspector.setClipsArray({});
  EXPECT_EQ(fixture.metadata().state().selectionValidationLabel, QStringLiteral("No Selection"));
  // The pane is not rebuilt between the two selections, so the label has to change in place.
  fixture.inspector.setClipsArray({fullItem(), fullItem()});
  EXPECT_EQ(fixture.metadata().state().selectionValidationLabel, QStringLiteral("Multiple Selection"));
  EXPECT_FALSE(fixture.metadata().state().scrollViewVisible);
  EXPECT_EQ(fixture.metadata().numberOfRowsInTableView(), 0);
  // With several clips the array is absent rather than empty, although the row count is 0 either
  // way.
  EXPECT_FALSE(fixture.metadata().metadataArray().has_value());
}

TEST(MetadataPaneTest, ValueDescriptions) {
  // True becomes "1", like a number. Bytes are written in hex in groups of four, so five bytes
  // give "01020304" and "05" in angle brackets. An invalid variant gives the word "error" rather
  // than an empty text.
  const std::pair<QVariant, QString> cases[] = {
      {QStringLiteral("text"), QStringLiteral("text")}, {QVariant(2019), QStringLiteral("2019")},
      {QVariant(2.5), QStringLiteral("2.5")},           {QVariant(true), QStringLiteral("1")},
      {QVariant(QByteArray("\x01\x02\x03\x04\x05", 5)), QStringLiteral("<01020304 05>")},
      {QVariant(), QStringLiteral("error")},
  };
  // The conversion is static, so no window or pane is needed here.
  for (const auto& [value, text] : cases) EXPECT_EQ(MetadataClipInspectorViewController::descriptionOfValue(value), text);
}
