// The shell's clip inspector: made with the delegate, shown at launch and on request, its
// visibility kept across runs.
#include "ApplicationDelegate.h"
#include "ClipInspectorWindowController.h"
#include "PlaylistItem.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowEditing.h"
#include "ShellHarness.h"

#include <gtest/gtest.h>

TEST(ClipInspectorShell, ShownAtLaunchOnlyWhenShowInspectorIsOn) {
  for (bool show : {false, true}) {
    SCOPED_TRACE(show);
    ShellHarness shell;
    // The default must be stored before launch(), which is when it decides whether the panel
    // appears.
    shell.defaults.setBool("ShowInspector", show);
    shell.launch();
    EXPECT_EQ(shell.delegate->clipInspectorWindowController()->isWindowVisible(), show);
    // With the setting off the window is not even loaded, so a launch without the inspector does
    // not pay for building it.
    EXPECT_EQ(shell.delegate->clipInspectorWindowController()->isWindowLoaded(), show);
  }
}

TEST(ClipInspectorShell, TerminationStoresWhetherThePanelIsLoadedAndVisible) {
  // `storedBefore` governs the launch, `shownDuringRun` adds a request by the user, and `expected`
  // is what termination must write.
  struct Case {
    const char* name;
    bool storedBefore;
    bool shownDuringRun;
    bool expected;
  };
  const Case cases[] = {
      {"never shown, stored YES", true, false, true},  // shown at launch by the stored YES
      {"never shown, stored NO", false, false, false},
      {"shown on request", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellHarness shell;
    shell.defaults.setBool("ShowInspector", c.storedBefore);
    shell.launch();
    if (c.shownDuringRun) shell.delegate->showClipInspector();
    // Stores the opposite of the expected value, so only a write by applicationWillTerminate() can
    // satisfy the check. In the first case YES shows the panel at launch, the default is turned to
    // NO here, and termination must bring back YES.
    shell.defaults.setBool("ShowInspector", !c.expected);
    shell.delegate->applicationWillTerminate();
    EXPECT_EQ(shell.defaults.boolForKey("ShowInspector"), c.expected);
  }
}

TEST(ClipInspectorShell, TheRowMenuHookShowsTheInspectorOnThePaneAsked) {
  ShellHarness shell;
  shell.launch();
  ClipInspectorWindowController& inspector = *shell.delegate->clipInspectorWindowController();
  // The playlist windows reach the inspector through a static feed, which has to be the delegate's
  // own instance and not a second one.
  EXPECT_EQ(PlaylistWindowController::clipInspectorFeed(), &inspector);
  // The value -1 names neither pane, and the inspector is then expected on Attributes, the pane
  // shown by the step before it.
  const std::pair<int, const char*> cases[] = {{PlaylistWindowEditing::kTimelinePane, "Timeline"},
                                               {PlaylistWindowEditing::kAttributesPane, "Attributes"},
                                               {-1, "Attributes"}};
  for (const auto& [pane, name] : cases) {
    PlaylistWindowEditing::showClipInspector(pane);
    EXPECT_TRUE(inspector.isWindowVisible());
    // Asserted first because the next line dereferences the controller.
    ASSERT_NE(inspector.currentPanelViewController(), nullptr);
    EXPECT_EQ(inspector.currentPanelViewController()->name(), QString::fromLatin1(name)) << pane;
  }
  // Showing the inspector through the hook turns the default on at once, without waiting for
  // termination.
  EXPECT_TRUE(shell.defaults.boolForKey("ShowInspector"));
}

TEST(ClipInspectorShell, PlayerSettingsChangeRefreshesTheInspector) {
  ShellHarness shell;
  shell.launch();
  ClipInspectorWindowController& inspector = *shell.delegate->clipInspectorWindowController();
  PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(QStringLiteral("/clips/Opening.mov"));
  inspector.setClipsArray({item});
  item->setDisplayName(QStringLiteral("Renamed"));
  // Renaming an item does not update the header by itself. This check proves the title is still
  // stale, so the match after playerSettingsDidChange() can only come from that call.
  EXPECT_NE(inspector.header().title, QStringLiteral("Renamed"));
  shell.delegate->playerSettingsDidChange();
  EXPECT_EQ(inspector.header().title, QStringLiteral("Renamed"));
  // Empties the inspector while both the item and the shell are still alive.
  inspector.setClipsArray({});
}

TEST(ClipInspectorShell, TheFeedAndHookGoWithTheDelegate) {
  {
    // The inner scope ends the harness, and the delegate with it, before the checks that follow.
    ShellHarness shell;
    shell.launch();
    EXPECT_NE(PlaylistWindowController::clipInspectorFeed(), nullptr);
  }
  // The feed is static and outlives any delegate, so it must be reset to null or it would point at
  // a destroyed inspector. The hook called next must then do nothing.
  EXPECT_EQ(PlaylistWindowController::clipInspectorFeed(), nullptr);
  // Nothing is left to show.
  PlaylistWindowEditing::showClipInspector(PlaylistWindowEditing::kAttributesPane);
}
