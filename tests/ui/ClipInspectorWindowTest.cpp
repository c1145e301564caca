// The clip inspector's controller: the title and warning line, the panes, the panel's frame and keys.
#include "AttributesClipInspectorViewController.h"
#include "ClipInspectorWindowController.h"
#include "FakeWindow.h"
#include "InfoClipInspectorViewController.h"
#include "LivePlaylistItem.h"
#include "MetadataClipInspectorViewController.h"
#include "PlaylistItemTypes.h"
#include "TimelineClipInspectorViewController.h"
#include "UndoManager.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The panel as the controller drives it: its frame, minimum size and what it was told.
class RecordingInspectorView : public ClipInspectorWindowView {
 public:
  void showPanel() override { visible = true; }
  bool isPanelVisible() const override { return visible; }
  QRect panelFrame() const override { return frame; }
  // The second argument is ignored and the frame takes effect at once, so tests can read the
  // result straight after a pane change.
  void setPanelFrame(const QRect& newFrame, bool) override { frame = newFrame; }
  void setPanelMinimumSize(QSize size) override { minimumSize = size; }
  QSize emptyPanelSize() const override { return {376, 100}; }
  // Each call adds an entry, even for a pane already shown, so the length of the list tells
  // whether the controller asked for a pane at all.
  void showPaneView(ClipInspectorViewController& pane) override { shownPanes.push_back(pane.name()); }
  void selectToolbarItem(const QString& identifier) override { toolbarSelection = identifier; }
  void makeFirstResponder(ClipInspectorViewController* pane) override { firstResponder = pane; }

  bool visible = false;
  QRect frame{200, 100, 376, 400};
  QSize minimumSize;
  std::vector<QString> shownPanes;
  QString toolbarSelection;
  ClipInspectorViewController* firstResponder = nullptr;
};

struct ClipInspectorFixture {
  ClipInspectorFixture() {
    ClipInspectorServices services;
    services.defaults = &defaults;
    // Ownership goes to the caller through the unique_ptr, while the fixture keeps a plain pointer
    // for reading what was recorded. The lambda captures this, so the fixture must stay where it
    // was built as long as the service can be called.
    services.makeView = [this](ClipInspectorWindowController&) {
      auto made = std::make_unique<RecordingInspectorView>();
      view = made.get();
      return made;
    };
    inspector = std::make_unique<ClipInspectorWindowController>(std::move(services));
    inspector->loadWindow();
  }
  // The order of these members matters: the path is needed to build the defaults, and the defaults
  // must outlive the inspector that holds their address. The path is kept so that a test can open
  // the same file a second time.
  QString defaultsPath = TestSupport::makeTempDir(QStringLiteral("inspector-defaults")) + QStringLiteral("/defaults.ini");
  UserDefaults defaults{defaultsPath};
  RecordingInspectorView* view = nullptr;
  std::unique_ptr<ClipInspectorWindowController> inspector;
};

// clip() marks its item valid, so the status and reason are set afterwards to replace that.
PlaylistItem::Ptr itemWith(int32_t status, int32_t reason) {
  PlaylistItem::Ptr item = clip(QStringLiteral("Clip"));
  item->setValidationStatus(status);
  item->setValidationErrorReason(reason);
  return item;
}

}  // namespace

// Runs one table of selections through a new controller each time and compares the whole header.
// The title depends on the number of clips, while the warning line also depends on the pane, the
// status, the reason and the kind of item.
TEST(ClipInspectorHeaderTest, TitleAndWarningLineFollowTheSelection) {
  auto live = std::make_shared<LivePlaylistItem>();
  live->setDisplayName(QStringLiteral("Camera"));
  live->setValidationStatus(ValidationStatusValid);
  live->setValidationErrorReason(ValidationErrorReasonNone);
  struct Case {
    const char* name;
    // A function rather than a list, so the clips are made when the case runs. The live item is
    // the exception: it is built once above and captured as a shared pointer.
    std::function<std::vector<PlaylistItem::Ptr>()> clips;
    int pane;
    ClipInspectorHeader expected;
  };
  // Two clips give the text "-" in both panes, but the line is visible only in Attributes. The
  // status alone does not choose the image: of the two invalid cases, the unsupported codec shows
  // NewCross and the frame rate mismatch shows Warning. A valid file clip reads "File is valid",
  // whereas a valid live item leaves the text empty, though its line is visible.
  const Case cases[] = {
      {"none", [] { return std::vector<PlaylistItem::Ptr>(); }, ClipInspectorWindowController::InfoPane,
       {QStringLiteral("No Selection"), false, false, QString(), QString()}},
      {"two in Info", [] { return std::vector{clip(QStringLiteral("A")), clip(QStringLiteral("B"))}; },
       ClipInspectorWindowController::InfoPane, {QStringLiteral("Multiple Selection"), false, false, QString(), QStringLiteral("-")}},
      {"two in Attributes", [] { return std::vector{clip(QStringLiteral("A")), clip(QStringLiteral("B"))}; },
       ClipInspectorWindowController::AttributesPane, {QStringLiteral("Multiple Selection"), true, false, QString(), QStringLiteral("-")}},
      {"valid", [] { return std::vector{itemWith(ValidationStatusValid, ValidationErrorReasonNone)}; },
       ClipInspectorWindowController::InfoPane, {QStringLiteral("Clip"), true, false, QString(), QStringLiteral("File is valid")}},
      {"offline", [] { return std::vector{itemWith(ValidationStatusOffline, ValidationErrorReasonFileNotFound)}; },
       ClipInspectorWindowController::InfoPane,
       {QStringLiteral("Clip"), true, true, QStringLiteral("NewCross"), QStringLiteral("Media file cannot be found (offline)")}},
      {"invalid", [] { return std::vector{itemWith(ValidationStatusInvalid, ValidationErrorReasonVideoCodecNotSupported)}; },
       ClipInspectorWindowController::InfoPane,
       {QStringLiteral("Clip"), true, true, QStringLiteral("NewCross"), QStringLiteral("Media is in an unsupported format")}},
      {"invalid with reason 11", [] { return std::vector{itemWith(ValidationStatusInvalid, ValidationErrorReasonIncorrectFrameRate)}; },
       ClipInspectorWindowController::InfoPane,
       {QStringLiteral("Clip"), true, true, QStringLiteral("Warning"),
        QStringLiteral("The clip uses a different fps than the selected video output.")}},
      {"live", [live] { return std::vector<PlaylistItem::Ptr>{live}; }, ClipInspectorWindowController::InfoPane,
       {QStringLiteral("Camera"), true, false, QString(), QString()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps the pane and selection of one case from affecting the
    // next.
    ClipInspectorFixture fixture;
    // The pane is chosen before the clips arrive, so the header is worked out for that pane when
    // the selection is set.
    fixture.inspector->selectPaneWithIdentifier(c.pane);
    fixture.inspector->setClipsArray(c.clips());
    const ClipInspectorHeader& header = fixture.inspector->header();
    EXPECT_EQ(header.title, c.expected.title);
    EXPECT_EQ(header.warningLineVisible, c.expected.warningLineVisible);
    EXPECT_EQ(header.warningImageVisible, c.expected.warningImageVisible);
    // The image name is compared only when the image shows; what it holds while hidden is left
    // open.
    if (c.expected.warningImageVisible) {
      EXPECT_EQ(header.warningImageName, c.expected.warningImageName);
    }
    EXPECT_EQ(header.warningText, c.expected.warningText);
  }
}

TEST(ClipInspectorHeaderTest, AnEmptyArrayAfterAnItemIsNoSelectionInEveryPane) {
  ClipInspectorFixture fixture;
  fixture.inspector->setClipsArray({clip(QStringLiteral("A"))});
  // The clip set just before makes this a real change from one item to none, not merely the state
  // after loading.
  fixture.inspector->setClipsArray({});
  EXPECT_EQ(fixture.inspector->header().title, QStringLiteral("No Selection"));
  // These are the tags of Info, Metadata and Attributes. Each is selected after the selection was
  // emptied, so a pane that comes up later must also reflect that there are no clips.
  for (int pane : {0, 2, 3}) {
    fixture.inspector->selectPaneWithIdentifier(pane);
    SCOPED_TRACE(pane);
    if (pane == 0) {
      const auto& info = fixture.inspector->infoClipInspectorViewController()->state();
      EXPECT_EQ(info.selectionValidationLabel, QStringLiteral("No Selection"));
      EXPECT_FALSE(info.tableVisible);
    }
    if (pane == 3) {
      EXPECT_FALSE(fixture.inspector->attributesClipInspectorViewController()->state().contentViewVisible);
    }
  }
}

// The fixture has already called loadWindow, so everything checked here is the state that loading
// leaves, with no pane selected by the test.
TEST(ClipInspectorPaneTest, LoadingNamesThePanesAndShowsAttributesFirst) {
  ClipInspectorFixture fixture;
  ClipInspectorWindowController& inspector = *fixture.inspector;
  EXPECT_EQ(inspector.currentPanelViewController(), inspector.attributesClipInspectorViewController());
  EXPECT_EQ(fixture.view->toolbarSelection, QStringLiteral("Attributes"));
  EXPECT_EQ(inspector.timelineClipInspectorViewController()->viewFrameSize(), QSize(376, 369));
  // Timeline's minimum panel size equals its view's size, with nothing added for the panel.
  EXPECT_EQ(inspector.minimumPanelSize(QStringLiteral("Timeline")), QSize(376, 369));
  const QSize attributes = inspector.attributesClipInspectorViewController()->viewFrameSize();
  // Attributes differs from Timeline: its minimum height is 22 more than its view's.
  EXPECT_EQ(inspector.minimumPanelSize(QStringLiteral("Attributes")).height(), attributes.height() + 22);
  EXPECT_EQ(inspector.infoClipInspectorViewController()->name(), QStringLiteral("Info"));
}

TEST(ClipInspectorPaneTest, IdentifiersOutsideZeroToThreeChangeNothing) {
  ClipInspectorFixture fixture;
  // Starts from Metadata instead of the pane shown after loading, so a wrong fallback to
  // Attributes would be noticed.
  fixture.inspector->selectPaneWithIdentifier(2);
  const QRect frame = fixture.view->frame;
  // Comparing the count catches a repeated showPaneView for the current pane, which the other
  // checks would miss.
  const std::size_t shown = fixture.view->shownPanes.size();
  // The values just past either end of the range 0 to 3.
  for (int identifier : {4, -1}) {
    fixture.inspector->selectPaneWithIdentifier(identifier);
    EXPECT_EQ(fixture.inspector->currentPanelViewController(), fixture.inspector->metadataClipInspectorViewController());
    EXPECT_EQ(fixture.view->toolbarSelection, QStringLiteral("Metadata"));
    EXPECT_EQ(fixture.view->frame, frame);
    EXPECT_EQ(fixture.view->shownPanes.size(), shown);
  }
}

TEST(ClipInspectorPaneTest, SwappingPanesKeepsTheTopLeftCornerAndChangesTheHeightByTheDifference) {
  ClipInspectorFixture fixture;
  ClipInspectorWindowController& inspector = *fixture.inspector;
  // Starts from Timeline because its view height is known to be 369, which the expected difference
  // below relies on.
  inspector.selectPaneWithIdentifier(ClipInspectorWindowController::TimelinePane);
  const QRect tall = fixture.view->frame;
  // The size is set before the pane is selected, since the swap works from the height the incoming
  // view has at that moment.
  inspector.infoClipInspectorViewController()->setViewFrameSize(QSize(376, 200));
  inspector.selectPaneWithIdentifier(ClipInspectorWindowController::InfoPane);
  const QRect shortFrame = fixture.view->frame;
  // QRect's y grows downwards, so keeping the top left corner means that the bottom edge moves
  // when the height changes.
  EXPECT_EQ(shortFrame.topLeft(), tall.topLeft());
  // The panel must shrink by 369 - 200 = 169, whatever height it had before; the rest of the panel
  // keeps its share.
  EXPECT_EQ(shortFrame.height(), tall.height() - (369 - 200));
  EXPECT_EQ(shortFrame.width(), tall.width());
  EXPECT_EQ(fixture.view->minimumSize, inspector.minimumPanelSize(QStringLiteral("Info")));
  // The swap also has to hand the focus to the pane that has just come in.
  EXPECT_EQ(fixture.view->firstResponder, inspector.infoClipInspectorViewController());
  // The same pane again: no change of size.
  inspector.selectPaneWithIdentifier(ClipInspectorWindowController::InfoPane);
  EXPECT_EQ(fixture.view->frame, shortFrame);
}

// Everything asked here is static, so no controller or view is built.
TEST(ClipInspectorPaneTest, ToolbarItemsHaveTheirTagsAndImages) {
  EXPECT_EQ(ClipInspectorWindowController::toolbarDefaultItemIdentifiers(),
            (QStringList{QStringLiteral("Attributes"), QStringLiteral("Timeline"), QStringLiteral("Metadata"), QStringLiteral("Info")}));
  // The tags are the pane identifiers, and they do not follow the toolbar's order: Attributes
  // comes first in the toolbar but has tag 3, and Info comes last with tag 0.
  const std::pair<const char*, std::pair<int, const char*>> items[] = {
      {"Info", {0, "NSInfo"}}, {"Timeline", {1, "InOutPoints"}}, {"Metadata", {2, "CategoryIcon"}}, {"Attributes", {3, "AttributesInspectorIcon"}}};
  for (const auto& [identifier, expected] : items) {
    EXPECT_EQ(ClipInspectorWindowController::toolbarItemTag(QString::fromLatin1(identifier)), expected.first) << identifier;
    EXPECT_EQ(ClipInspectorWindowController::toolbarItemImageName(QString::fromLatin1(identifier)), QString::fromLatin1(expected.second));
  }
  // The allowed list is longer than the default one, with eight entries against four.
  EXPECT_EQ(ClipInspectorWindowController::toolbarAllowedItemIdentifiers().size(), 8);
}

TEST(ClipInspectorPaneTest, KeysReachTheTimelinePaneWhicheverPaneIsShown) {
  ClipInspectorFixture fixture;
  // Another pane is on show, so the keys must get to Timeline without it being the current one.
  fixture.inspector->selectPaneWithIdentifier(ClipInspectorWindowController::InfoPane);
  ASSERT_NE(fixture.inspector->timelineClipInspectorViewController(), nullptr);
  for (const char* characters : {"i", "o", " "}) {
    ClipInspectorKeyEvent event;
    // Only the characters are filled in; the key and the modifier flags keep their defaults.
    event.characters = QString::fromLatin1(characters);
    // The panel's answer is the Timeline pane's.
    EXPECT_EQ(fixture.inspector->panelKeyDown(event), fixture.inspector->timelineClipInspectorViewController()->keyDown(event));
  }
}

TEST(ClipInspectorPanelTest, ShowWindowWritesShowInspectorAndShowsThePanel) {
  ClipInspectorFixture fixture;
  // Stored as false first, so that the true read later can only come from showWindow.
  fixture.defaults.setBool(QStringLiteral("ShowInspector"), false);
  // Loading the window in the fixture must not put it on screen.
  EXPECT_FALSE(fixture.inspector->isWindowVisible());
  fixture.inspector->showWindow();
  EXPECT_TRUE(fixture.defaults.boolForKey(QStringLiteral("ShowInspector")));
  EXPECT_TRUE(fixture.inspector->isWindowVisible());
  // Written to disk at once.
  UserDefaults reread(fixture.defaultsPath);
  // Read through a second UserDefaults opened on the same path, so the value cannot come from the
  // first object's memory.
  EXPECT_TRUE(reread.boolForKey(QStringLiteral("ShowInspector")));
}

TEST(ClipInspectorPanelTest, UndoManagerIsTheDocumentsElseAFreshEmptyOne) {
  ClipInspectorFixture fixture;
  auto document = documentOfClips(QStringLiteral("P"), letters(QStringLiteral("AB")));
  // With no document the two calls differ: undoManager() gives null, while
  // windowWillReturnUndoManager() must still supply a manager, one with nothing to undo.
  EXPECT_EQ(fixture.inspector->undoManager(), nullptr);
  UndoManager* empty = fixture.inspector->windowWillReturnUndoManager();
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(empty->canUndo());
  fixture.inspector->setCurrentDocument(document.get());
  // Once a document is set, its own manager replaces the empty one, and the Attributes pane must
  // return the same object, so edits made there share the document's undo history.
  EXPECT_EQ(fixture.inspector->windowWillReturnUndoManager(), document->undoManager());
  EXPECT_EQ(fixture.inspector->attributesClipInspectorViewController()->undoManager(), document->undoManager());
}
