// The inspector's Attributes pane and the decibel slider.
#include "AttributesClipInspectorViewController.h"
#include "ClipInspectorWindowController.h"
#include "FakeWindow.h"
#include "NotificationCenter.h"
#include "VNKVolumeSlider.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Attributes = AttributesClipInspectorViewController;

// An inspector with its window loaded and a document of three clips, A, B and C, at indexes 0 to
// 2. Tests set up the clips first and then call show(), which makes the pane read them. The
// services capture this, so a fixture must stay where it was made.
struct AttributesFixture {
  explicit AttributesFixture(QStringList logos = {}) {
    ClipInspectorServices services;
    services.center = &center;
    services.logoFilenames = [this] { return logoNames; };
    // Filled before the inspector exists, because the logo menu must already list these names
    // before the first show().
    logoNames = std::move(logos);
    inspector = std::make_unique<ClipInspectorWindowController>(std::move(services));
    inspector->loadWindow();
    document = documentOfClips(QStringLiteral("P"), letters(QStringLiteral("ABC")));
    // Starts from an unedited document, so a later isDocumentEdited() tells of the test's own
    // edits alone.
    document->updateChangeCount(DocumentBase::ChangeCleared);
  }
  Attributes& pane() { return *inspector->attributesClipInspectorViewController(); }
  PlaylistItem::Ptr item(std::size_t index) { return document->playlistItemAtIndex(index); }
  // Selects the clips at these rows, in this order; an empty list means no selection. The document
  // is set before the clips, so that it is in place when the pane takes up the selection.
  void show(std::vector<std::size_t> rows) {
    std::vector<PlaylistItem::Ptr> clips;
    for (std::size_t row : rows) clips.push_back(item(row));
    inspector->setCurrentDocument(document.get());
    inspector->setClipsArray(clips);
  }
  // Separators become "---", so one list comparison covers both the order of the entries and where
  // the menu is divided.
  QStringList titles(const Attributes::Menu& menu) {
    QStringList out;
    for (const auto& entry : menu.items) out << (entry.isSeparator ? QStringLiteral("---") : entry.title);
    return out;
  }

  // Declared before the inspector and so destroyed after it: the inspector's services hold the
  // address of center and read logoNames.
  NotificationCenter center;
  QStringList logoNames;
  std::unique_ptr<ClipInspectorWindowController> inspector;
  std::unique_ptr<PlaylistDocument> document;
};

}  // namespace

TEST(AttributesPaneTest, OneItemShowsItsModes) {
  AttributesFixture fixture;
  fixture.item(0)->setPlaybackMode(3);
  fixture.item(0)->setResizeMode(2);
  fixture.show({0});
  EXPECT_EQ(fixture.pane().state().playbackMode.selectedTitle(), QStringLiteral("Play Next Clip"));
  EXPECT_EQ(fixture.pane().state().resizeMode.selectedTitle(), QStringLiteral("Pan & Scan"));
  // Mode 2 sits in row 1, so a mode's number is not its place in the menu.
  EXPECT_EQ(fixture.pane().state().resizeMode.selectedIndex, 1);
  EXPECT_EQ(fixture.titles(fixture.pane().state().resizeMode),
            (QStringList{QStringLiteral("Fill"), QStringLiteral("Pan & Scan"), QStringLiteral("Letterbox"), QStringLiteral("Natural")}));
  EXPECT_TRUE(fixture.pane().state().contentViewVisible);
  EXPECT_FALSE(fixture.pane().state().logoOverlayVisible);
}

// Covers the "Multiple Values" entry from its appearance to its removal, and that choosing what is
// already shown is no edit.
TEST(AttributesPaneTest, MixedPlaybackModesThenLoopForBothThenLoopAgainDoesNothing) {
  AttributesFixture fixture;
  fixture.item(0)->setPlaybackMode(0);
  fixture.item(1)->setPlaybackMode(4);
  fixture.show({0, 1});
  ASSERT_EQ(fixture.pane().state().playbackMode.items.front().title, QStringLiteral("Multiple Values"));
  EXPECT_EQ(fixture.pane().state().playbackMode.selectedIndex, 0);
  EXPECT_FALSE(fixture.document->isDocumentEdited());

  ASSERT_TRUE(fixture.pane().selectPlaybackModeItemWithTitleOrTag(QStringLiteral("Loop")));
  EXPECT_EQ(fixture.item(0)->playbackMode(), 4);
  EXPECT_EQ(fixture.item(1)->playbackMode(), 4);
  EXPECT_FALSE(fixture.titles(fixture.pane().state().playbackMode).contains(QStringLiteral("Multiple Values")));
  EXPECT_EQ(fixture.pane().state().playbackMode.selectedTitle(), QStringLiteral("Loop"));
  // One choice counts as one change, though it wrote to two clips.
  EXPECT_EQ(fixture.document->changeCount(), 1);

  // Changes the clip without telling the pane, which goes on showing "Loop". Choosing "Loop" again
  // still returns true but writes nothing, so the clip keeps mode 1 and the change count stays at
  // 1.
  fixture.item(0)->setPlaybackMode(1);
  ASSERT_TRUE(fixture.pane().selectPlaybackModeItemWithTitleOrTag(QStringLiteral("Loop")));
  EXPECT_EQ(fixture.item(0)->playbackMode(), 1);
  EXPECT_EQ(fixture.document->changeCount(), 1);
}

// Each setting is judged by itself: the resize modes and field orders differ here, while the
// playback modes were left alike and still show "Normal".
TEST(AttributesPaneTest, MixedStatesOfEachSetting) {
  AttributesFixture fixture;
  fixture.item(0)->setResizeMode(0);
  fixture.item(1)->setResizeMode(3);
  fixture.item(0)->setReverseFieldOrder(true);
  fixture.item(1)->setReverseFieldOrder(false);
  fixture.show({0, 1});
  EXPECT_EQ(fixture.pane().state().resizeMode.selectedTitle(), QStringLiteral("Multiple Values"));
  EXPECT_EQ(fixture.pane().state().playbackMode.selectedTitle(), QStringLiteral("Normal"));
  EXPECT_EQ(fixture.pane().state().reverseFieldOrder, Attributes::CheckState::Mixed);
  EXPECT_TRUE(fixture.pane().state().reverseFieldOrderAllowsMixedState);
  // From mixed a click turns it on for both.
  fixture.pane().clickReverseFieldOrderCheckBox();
  EXPECT_TRUE(fixture.item(0)->reverseFieldOrder());
  EXPECT_TRUE(fixture.item(1)->reverseFieldOrder());
  // The mixed state gives NO.
  fixture.pane().setReverseFieldOrderCheckBoxState(Attributes::CheckState::Mixed);
  // Setting the state does not stand for an edit by itself; this call is what carries it to the
  // clips.
  fixture.pane().reverseFieldOrderCheckBoxDidChange();
  EXPECT_FALSE(fixture.item(0)->reverseFieldOrder());
  EXPECT_TRUE(fixture.document->isDocumentEdited());
}

// Two different gains have no single decibel value to show. The slider sets a gain rather than
// scaling the old ones: 1.0 and 0.5 both become 0.25, not 0.25 and 0.125.
TEST(AttributesPaneTest, MixedVolumesDisableTheDecibelFieldButTheSliderAppliesToAll) {
  AttributesFixture fixture;
  fixture.item(0)->setAudioVolume(1.0);
  fixture.item(1)->setAudioVolume(0.5);
  fixture.show({0, 1});
  EXPECT_FALSE(fixture.pane().state().audioVolumeDBFieldEnabled);
  EXPECT_TRUE(fixture.pane().state().audioVolumeSliderEnabled);
  fixture.pane().audioVolumeSliderAction(0.25);
  EXPECT_DOUBLE_EQ(fixture.item(0)->audioVolume(), 0.25);
  EXPECT_DOUBLE_EQ(fixture.item(1)->audioVolume(), 0.25);
  EXPECT_TRUE(fixture.document->isDocumentEdited());
}

// Decibels are 20 * log10(gain): a gain of 0.5 gives -6.0206, and typing -6 gives 10^(-6 / 20),
// about 0.5012.
TEST(AttributesPaneTest, DecibelsShownAndTyped) {
  AttributesFixture fixture;
  fixture.item(0)->setAudioVolume(0.5);
  fixture.show({0});
  EXPECT_TRUE(fixture.pane().state().audioVolumeDBFieldEnabled);
  EXPECT_EQ(fixture.pane().state().audioVolumeDBText, QStringLiteral("-6.0206"));
  EXPECT_NEAR(Attributes::getDecibelValueFromValue(0.5), -6.0206, 1e-4);
  fixture.show({0, 1});
  fixture.pane().audioVolumeDBFieldAction(QStringLiteral("-6"));
  EXPECT_NEAR(fixture.item(0)->audioVolume(), 0.5012, 1e-4);
  EXPECT_NEAR(fixture.item(1)->audioVolume(), 0.5012, 1e-4);
  EXPECT_EQ(fixture.pane().state().audioVolumeDBText, QStringLiteral("-6"));
  // Beyond the slider's range: its limit.
  fixture.pane().audioVolumeDBFieldAction(QStringLiteral("40"));
  // 40 dB would be a gain of 100.
  EXPECT_DOUBLE_EQ(fixture.item(0)->audioVolume(), Attributes::kMaximumVolume);
  // The scale ends at -99. A gain of 0 has no finite logarithm, and 1e-6 would be -120 dB, so both
  // give -99.
  const std::pair<double, double> decibels[] = {{1.0, 0.0}, {0.0, -99.0}, {1e-6, -99.0}, {2.0, 20 * std::log10(2.0)}};
  for (const auto& [gain, db] : decibels) EXPECT_NEAR(Attributes::getDecibelValueFromValue(gain), db, 1e-9) << gain;
}

// Which title the logo menu shows for two clips, from their enabled flags and filenames.
TEST(AttributesPaneTest, LogoRules) {
  AttributesFixture fixture({QStringLiteral("A.png"), QStringLiteral("B.png")});
  EXPECT_EQ(fixture.titles(fixture.pane().state().logoOverlay),
            (QStringList{QStringLiteral("None"), QStringLiteral("Default"), QStringLiteral("---"), QStringLiteral("A.png"), QStringLiteral("B.png")}));
  struct Case {
    const char* name;
    bool enabled0;
    QString file0;
    bool enabled1;
    QString file1;
    QString shown;
  };
  // When both clips are enabled, the first one's file is shown even if the other's differs. When
  // only one is enabled, the same file on both is still shown by name, but different files, or
  // none on either, give "Multiple Values". When both are disabled the answer is "None", whatever
  // file is kept. Enabled without a file is "Default".
  const Case cases[] = {
      {"both enabled, A and B", true, QStringLiteral("A.png"), true, QStringLiteral("B.png"), QStringLiteral("A.png")},
      {"enabled and disabled, different files", true, QStringLiteral("A.png"), false, QStringLiteral("B.png"), QStringLiteral("Multiple Values")},
      {"enabled and disabled, same file", true, QStringLiteral("A.png"), false, QStringLiteral("A.png"), QStringLiteral("A.png")},
      {"enabled and disabled, no files", true, QString(), false, QString(), QStringLiteral("Multiple Values")},
      {"both disabled", false, QString(), false, QStringLiteral("A.png"), QStringLiteral("None")},
      {"default", true, QString(), true, QString(), QStringLiteral("Default")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both properties of both clips are set each time, so nothing is left over from the case
    // before.
    fixture.item(0)->setLogoIsEnabled(c.enabled0);
    fixture.item(0)->setLogoFilename(c.file0);
    fixture.item(1)->setLogoIsEnabled(c.enabled1);
    fixture.item(1)->setLogoFilename(c.file1);
    fixture.show({0, 1});
    EXPECT_EQ(fixture.pane().state().logoOverlay.selectedTitle(), c.shown);
    // The table moves in and out of the mixed state, so this also catches an entry that is left
    // behind or added twice.
    EXPECT_EQ(fixture.titles(fixture.pane().state().logoOverlay).count(QStringLiteral("Multiple Values")),
              c.shown == QStringLiteral("Multiple Values") ? 1 : 0);
  }
}

// "None" and "Default" both leave the filename null and differ only in the enabled flag.
TEST(AttributesPaneTest, ChoosingALogoAppliesItsTitle) {
  AttributesFixture fixture({QStringLiteral("A.png")});
  fixture.show({0, 1});
  const std::tuple<QString, bool, QString> cases[] = {
      {QStringLiteral("A.png"), true, QStringLiteral("A.png")}, {QStringLiteral("None"), false, QString()}, {QStringLiteral("Default"), true, QString()}};
  for (const auto& [title, enabled, file] : cases) {
    ASSERT_TRUE(fixture.pane().selectLogoOverlayItemWithTitle(title));
    for (std::size_t row : {0u, 1u}) {
      EXPECT_EQ(fixture.item(row)->logoIsEnabled(), enabled) << title.toStdString();
      EXPECT_EQ(fixture.item(row)->logoFilename(), file);
      // Qt compares a null and an empty string as equal, so the line above cannot tell them apart.
      EXPECT_EQ(fixture.item(row)->logoFilename().isNull(), file.isNull());
    }
  }
  EXPECT_TRUE(fixture.document->isDocumentEdited());
}

// Without logos the menu has just "None" and "Default"; the separator comes with the first file.
// The names are read again through the logoFilenames service, and the new menu must be there as
// soon as post() returns.
TEST(AttributesPaneTest, TheLogoMenuFollowsTheNotification) {
  AttributesFixture fixture;
  fixture.show({0});
  EXPECT_EQ(fixture.pane().state().logoOverlay.items.size(), 2u);
  fixture.logoNames = {QStringLiteral("Station.png")};
  fixture.center.post(kLogoFilenamesDidChangeNotification);
  EXPECT_EQ(fixture.titles(fixture.pane().state().logoOverlay),
            (QStringList{QStringLiteral("None"), QStringLiteral("Default"), QStringLiteral("---"), QStringLiteral("Station.png")}));
}

// Goes from one clip to several to none. Filling the controls from the clips must not pass for an
// edit by the user.
TEST(AttributesPaneTest, ShowingOneItemMarksNothing) {
  AttributesFixture fixture;
  fixture.item(0)->setAudioVolume(0.5);
  fixture.show({0});
  fixture.show({0, 1, 2});
  fixture.show({});
  EXPECT_FALSE(fixture.document->isDocumentEdited());
  EXPECT_FALSE(fixture.pane().state().contentViewVisible);
  EXPECT_EQ(fixture.pane().state().selectionValidationLabel, QStringLiteral("No Selection"));
}

// The two selected clips belong to different documents and the inspector has none, so each edit
// has to find its way to both documents through the clips.
TEST(AttributesPaneTest, WithoutTheInspectorsDocumentEachItemsOwnDocumentIsMarked) {
  AttributesFixture fixture;
  auto other = documentOfClips(QStringLiteral("Q"), letters(QStringLiteral("X")));
  other->updateChangeCount(DocumentBase::ChangeCleared);
  fixture.inspector->setCurrentDocument(nullptr);
  fixture.inspector->setClipsArray({fixture.item(0), other->playlistItemAtIndex(0)});
  // One edit for each setting of the pane. The "4" is not a title but the tag of "Loop", which the
  // last check confirms.
  const std::pair<const char*, std::function<void(Attributes&)>> edits[] = {
      {"playback", [](Attributes& pane) { pane.selectPlaybackModeItemWithTitleOrTag(QStringLiteral("4")); }},
      {"resize", [](Attributes& pane) { pane.selectResizeModeItemWithTitleOrTag(QStringLiteral("Natural")); }},
      {"reverse", [](Attributes& pane) { pane.clickReverseFieldOrderCheckBox(); }},
      {"logo", [](Attributes& pane) { pane.selectLogoOverlayItemWithTitle(QStringLiteral("None")); }},
      {"volume", [](Attributes& pane) { pane.audioVolumeSliderAction(0.7); }},
  };
  for (const auto& [name, edit] : edits) {
    SCOPED_TRACE(name);
    // Cleared before each edit, or the marks of the first one would hide a later edit that marks
    // nothing.
    fixture.document->updateChangeCount(DocumentBase::ChangeCleared);
    other->updateChangeCount(DocumentBase::ChangeCleared);
    edit(fixture.pane());
    EXPECT_TRUE(fixture.document->isDocumentEdited());
    EXPECT_TRUE(other->isDocumentEdited());
  }
  EXPECT_EQ(other->playlistItemAtIndex(0)->playbackMode(), 4);
}

// Setting the duration alone does not move the next clip. Choosing a playback mode in the pane
// makes the document work out its times again, and clip 1 then starts at 0 + 30 seconds.
TEST(AttributesPaneTest, PlaybackModeRecomputesStartTimes) {
  AttributesFixture fixture;
  fixture.item(0)->setDurationInSeconds(30);
  fixture.show({0});
  EXPECT_NE(fixture.item(1)->relativeStartTimeInSeconds(), 30);
  fixture.pane().selectPlaybackModeItemWithTitleOrTag(QStringLiteral("Loop"));
  EXPECT_DOUBLE_EQ(fixture.item(1)->relativeStartTimeInSeconds(), 30);
}

// The slider takes and gives decibels, while its position follows a curve: 10^(dB * 0.5 / 20) up
// to 0 dB and 10^(dB * 0.25 / 20) above. Both give 1 at 0 dB, so the two parts meet there.
TEST(VNKVolumeSliderTest, PositionsAndDecibels) {
  VNKVolumeSlider slider;
  slider.setDoubleValue(0);
  EXPECT_NEAR(slider.position(), 1.0, 1e-6);
  EXPECT_NEAR(slider.doubleValue(), 0.0, 1e-4);
  slider.setDoubleValue(-12);
  // -12 * 0.5 / 20 = -0.3, a position of about 0.501.
  EXPECT_NEAR(slider.position(), std::pow(10.0, -0.3), 1e-6);
  EXPECT_NEAR(slider.doubleValue(), -12.0, 1e-3);
  // Below the end of the scale the position stays at 0, and reading it back gives -99, not -120.
  slider.setDoubleValue(-120);
  EXPECT_EQ(slider.position(), 0.0);
  EXPECT_EQ(slider.doubleValue(), -99.0);
  slider.setDoubleValue(6);
  // 6 * 0.25 / 20 = 0.075, a position of about 1.19.
  EXPECT_NEAR(slider.position(), std::pow(10.0, 6 * 0.25 / 20), 1e-6);
  EXPECT_NEAR(slider.doubleValue(), 6.0, 1e-3);
  EXPECT_EQ(VNKVolumeSlider::positionForDecibels(-99), 0.0);
  // Just above the end the curve still holds, at about 0.0035, so the position drops to 0 in one
  // step at -99.
  EXPECT_NEAR(VNKVolumeSlider::positionForDecibels(-98), std::pow(10.0, -98 * 0.5 / 20), 1e-12);
}
