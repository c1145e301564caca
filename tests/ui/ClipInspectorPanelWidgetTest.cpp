// The clip inspector's panel and pane widgets on the offscreen platform.
#include "AttributesClipInspectorViewController.h"
#include "ClipInspectorWindowController.h"
#include "FakeWindow.h"
#include "InfoClipInspectorViewController.h"
#include "KeyboardAwarePanel.h"
#include "MetadataClipInspectorViewController.h"
#include "UserDefaults.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

// Checks that the inspector's Qt panel mirrors the controller's state and passes user actions back
// to it. The fixture has the controller build a KeyboardAwarePanel through the makeView service,
// loads the window and keeps the panel for lookups. Tests then either push clips or a document
// into the controller and read the widgets, or work a widget and read the controller or document.
// Visibility is asked relative to the panel with isVisibleTo, because the tests don't call
// showWindow and isVisible would also depend on the panel being on screen. The key translation
// test needs no fixture.
struct PanelFixture {
  PanelFixture() {
    ClipInspectorServices services;
    services.defaults = &defaults;
    services.makeView = [](ClipInspectorWindowController& controller) { return KeyboardAwarePanel::makeView(controller); };
    inspector = std::make_unique<ClipInspectorWindowController>(std::move(services));
    inspector->loadWindow();
    // The cast yields null if the view is of another type. The plain pointer does not keep the
    // panel alive, so it must not be used after the inspector is gone.
    panel = dynamic_cast<KeyboardAwarePanel*>(inspector->view());
  }
  template <typename T>
  T* child(const char* name) const {
    // The search covers all descendants and returns null unless both object name and type match,
    // so the object names are part of what these tests fix.
    return panel->findChild<T*>(QLatin1String(name));
  }
  // Declared before the inspector, which is given its address: members are destroyed in reverse
  // order, so the defaults outlive the controller.
  UserDefaults defaults{QString()};
  std::unique_ptr<ClipInspectorWindowController> inspector;
  KeyboardAwarePanel* panel = nullptr;
};

}  // namespace

TEST(ClipInspectorPanelKeys, QtKeysBecomeInspectorKeys) {
  using Key = ClipInspectorKeyEvent::Key;
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    Key expected;
    QString characters;
    bool command, option, shift;
  };
  const Case cases[] = {
      {Qt::Key_I, Qt::NoModifier, QStringLiteral("i"), Key::Character, QStringLiteral("i"), false, false, false},
      {Qt::Key_I, Qt::ControlModifier, QStringLiteral("\x09"), Key::Character, QStringLiteral("i"), true, false, false},
      {Qt::Key_O, Qt::AltModifier | Qt::ShiftModifier, QStringLiteral("O"), Key::Character, QStringLiteral("o"), false, true, true},
      {Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), Key::Space, QStringLiteral(" "), false, false, false},
      {Qt::Key_Left, Qt::ShiftModifier, QString(), Key::LeftArrow, QString(), false, false, true},
      {Qt::Key_Right, Qt::NoModifier, QString(), Key::RightArrow, QString(), false, false, false},
      {Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"), Key::Tab, QString(), false, false, false},
      {Qt::Key_F1, Qt::NoModifier, QString(), Key::Other, QString(), false, false, false},
  };
  for (const Case& c : cases) {
    const ClipInspectorKeyEvent event = clipInspectorKeyEvent(c.key, c.modifiers, c.text);
    EXPECT_EQ(event.key, c.expected) << c.key;
    EXPECT_EQ(event.characters, c.characters) << c.key;
    EXPECT_EQ(event.command, c.command) << c.key;
    EXPECT_EQ(event.option, c.option) << c.key;
    EXPECT_EQ(event.shift, c.shift) << c.key;
  }
}

TEST(ClipInspectorPanelWidget, ToolbarHasFourExclusiveItemsThatSwitchPanes) {
  PanelFixture fixture;
  ASSERT_NE(fixture.panel, nullptr);
  EXPECT_TRUE(fixture.panel->windowFlags().testFlag(Qt::Tool));
  auto* toolbar = fixture.child<QToolBar>("myToolbar");
  ASSERT_NE(toolbar, nullptr);
  QStringList names;
  // The comparison below covers order as well as names, so an added action, even a separator,
  // would fail it.
  for (QAction* action : toolbar->actions()) names << action->objectName();
  EXPECT_EQ(names, ClipInspectorWindowController::toolbarDefaultItemIdentifiers());
  EXPECT_TRUE(fixture.child<QAction>("Attributes")->isChecked());
  fixture.child<QAction>("Metadata")->trigger();
  EXPECT_EQ(fixture.inspector->currentPanelViewController(), (ClipInspectorViewController*)fixture.inspector->metadataClipInspectorViewController());
  EXPECT_TRUE(fixture.child<QAction>("Metadata")->isChecked());
  EXPECT_FALSE(fixture.child<QAction>("Attributes")->isChecked());
  // Both panes' widgets can still be looked up after the switch; only their visibility differs.
  EXPECT_FALSE(fixture.panel->paneView(fixture.inspector->attributesClipInspectorViewController())->isVisibleTo(fixture.panel));
  EXPECT_TRUE(fixture.panel->paneView(fixture.inspector->metadataClipInspectorViewController())->isVisibleTo(fixture.panel));
}

TEST(ClipInspectorPanelWidget, HeaderMirrorsTheController) {
  PanelFixture fixture;
  PlaylistItem::Ptr item = clip(QStringLiteral("Offline Clip"));
  // The test sets no error reason, so the status has to bring up the offline text and the image.
  item->setValidationStatus(3);
  fixture.inspector->setClipsArray({item});
  EXPECT_EQ(fixture.child<QLabel>("clipTitle")->text(), QStringLiteral("Offline Clip"));
  EXPECT_EQ(fixture.child<QLabel>("clipWarningDescriptionField")->text(), QStringLiteral("Media file cannot be found (offline)"));
  EXPECT_TRUE(fixture.child<QWidget>("warningImageView")->isVisibleTo(fixture.panel));
  fixture.inspector->setClipsArray({});
  EXPECT_EQ(fixture.child<QLabel>("clipTitle")->text(), QStringLiteral("No Selection"));
  EXPECT_FALSE(fixture.child<QWidget>("clipWarningDescriptionView")->isVisibleTo(fixture.panel));
}

TEST(ClipInspectorPanelWidget, AttributesWidgetsMirrorAndForward) {
  PanelFixture fixture;
  auto document = documentOfClips(QStringLiteral("P"), letters(QStringLiteral("AB")));
  // Only the second clip is changed, so the two disagree and the widgets must show a mixed state.
  document->playlistItemAtIndex(1)->setPlaybackMode(4);
  document->playlistItemAtIndex(1)->setReverseFieldOrder(true);
  fixture.inspector->setCurrentDocument(document.get());
  fixture.inspector->setClipsArray(document->playlistItems());
  auto* playback = fixture.child<QComboBox>("playbackModePopUpButton");
  ASSERT_NE(playback, nullptr);
  EXPECT_EQ(playback->currentText(), QStringLiteral("Multiple Values"));
  EXPECT_EQ(fixture.child<QCheckBox>("reverseFieldOrderCheckBox")->checkState(), Qt::PartiallyChecked);
  EXPECT_FALSE(fixture.child<QComboBox>("logoOverlayPopUpButton")->isVisibleTo(fixture.panel));
  const int loop = playback->findText(QStringLiteral("Loop"));
  ASSERT_GE(loop, 0);
  // The item data holds the playback mode, so the row's position in the list need not equal it.
  EXPECT_EQ(playback->itemData(loop).toInt(), 4);
  playback->setCurrentIndex(loop);
  // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test emits
  // it to stand for the click.
  emit playback->activated(loop);
  EXPECT_EQ(document->playlistItemAtIndex(0)->playbackMode(), 4);
  // Both clips now have mode 4, so the placeholder entry has to go.
  EXPECT_EQ(playback->findText(QStringLiteral("Multiple Values")), -1);
  auto* decibels = fixture.child<QLineEdit>("audioVolumeDBField");
  EXPECT_TRUE(decibels->isEnabled());
  decibels->setText(QStringLiteral("-6"));
  // setText clears the modified flag, which typing would set; it is set by hand before
  // editingFinished is emitted.
  decibels->setModified(true);
  emit decibels->editingFinished();
  // -6 dB is a factor of 10^(-6/20), about 0.5012. Reading the second clip shows that the edit
  // reaches past the first one.
  EXPECT_NEAR(document->playlistItemAtIndex(1)->audioVolume(), 0.5012, 1e-4);
  // The document is declared after the fixture and so is destroyed first; the selection is emptied
  // while its clips' document still exists.
  fixture.inspector->setClipsArray({});
}

TEST(ClipInspectorPanelWidget, InfoTableShowsTheNineRows) {
  PanelFixture fixture;
  fixture.inspector->selectPaneWithIdentifier(ClipInspectorWindowController::InfoPane);
  fixture.inspector->setClipsArray({clip(QStringLiteral("A"))});
  // The search starts at the Info pane's own widget, so a table of the same name elsewhere in the
  // panel could not be picked up.
  auto* table = fixture.panel->paneView(fixture.inspector->infoClipInspectorViewController())->findChild<QTableWidget*>(QStringLiteral("tableView"));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->rowCount(), 9);
  EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("A"));
  EXPECT_EQ(table->selectionMode(), QAbstractItemView::NoSelection);
}
