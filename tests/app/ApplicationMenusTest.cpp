/*
 * Checks the application's menu commands at three levels: called straight on the delegate, through
 * the item table built from it, and as actions in the menu bar of a real playlist window. The
 * first two mostly run on a launched shell whose documents get recording windows, so a test can
 * compare which window received which command and in what order. The menu bar tests instead
 * install the real window factory and look up actions by object name. Window factories and the
 * menu installer are set through static calls and capture the test's own objects, so they are
 * installed before a document opens and cleared when the test ends.
 */
#include "ApplicationMenuBar.h"
#include "ApplicationMenus.h"

#include "ApplicationDelegate.h"
#include "CaldraneDocumentController.h"
#include "PlaylistDocument.h"
#include "PlaylistWindow.h"
#include "PlaylistWindowController.h"
#include "RecordingPlaylistWindow.h"
#include "ShellHarness.h"

#include <QAction>
#include <QKeySequence>
#include <QMap>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using TestSupport::drainMainQueue;

namespace {

// A recording window that also records the shell's menu commands.
class MenuRecordingWindow : public RecordingPlaylistWindow {
 public:
  // The recorded text has to match an entry of the list in MenuShell::menuCalls() exactly; a
  // command missing there is filtered out and never reaches an expectation.
  void randomize() override { record(QStringLiteral("randomize")); }
  void findNextClip() override { record(QStringLiteral("findNextClip")); }
  void findPreviousClip() override { record(QStringLiteral("findPreviousClip")); }
  void now() override { record(QStringLiteral("now")); }
  void showJogShuttle() override { record(QStringLiteral("showJogShuttle")); }
  void hideJogShuttle() override { record(QStringLiteral("hideJogShuttle")); }
};

// A launched shell whose documents get recording windows.
class MenuShell {
 public:
  ShellHarness shell;
  // In creation order, which is the order the documents were opened in. Holding a share of each
  // window keeps its recorded calls readable whatever its document does.
  std::vector<std::shared_ptr<MenuRecordingWindow>> windows;
  // Read anew on each query through the lambda set in the constructor, so a test can change it
  // after launch.
  bool mainWindowIsPlaylistWindow = true;

  // The environment hook must be in place before launch(), which is when the harness builds the
  // delegate. The factory captures this object, as the hook does, and adds to windows each time a
  // document asks for its window controller.
  MenuShell() {
    shell.adjustEnvironment = [this](ApplicationDelegate::Environment& environment) {
      environment.mainWindowIsPlaylistWindow = [this] { return mainWindowIsPlaylistWindow; };
    };
    shell.outputs = {ShellHarness::output(3, "own")};
    shell.launch();
    PlaylistDocument::setWindowControllerFactory([this](PlaylistDocument&) {
      windows.push_back(std::make_shared<MenuRecordingWindow>());
      return windows.back();
    });
  }
  // The factory outlives this object unless cleared, and would then push into a destroyed vector
  // when a later test opens a document.
  ~MenuShell() { PlaylistDocument::setWindowControllerFactory(nullptr); }

  ApplicationDelegate& delegate() { return *shell.delegate; }
  // A failed ASSERT here leaves only this helper, not the calling test, so callers that depend on
  // the count check windows.size() themselves.
  void openDocuments(int count) {
    for (int index = 0; index < count; ++index) ASSERT_TRUE(delegate().documentController().openUntitledDocumentAndDisplay(true));
  }
  // The calls of the shell's menu commands each window got, in window order.
  QList<QStringList> menuCalls() const {
    static const QStringList commands = {"randomize", "findNextClip", "findPreviousClip", "now", "showJogShuttle", "hideJogShuttle"};
    // A window that got none of the commands still adds an empty list, so positions match windows.
    // With two documents and one command sent to the second, the result is {{}, {"randomize"}}.
    QList<QStringList> all;
    for (const auto& window : windows) {
      QStringList calls;
      for (const QString& call : window->calls())
        if (commands.contains(call)) calls << call;
      all << calls;
    }
    return all;
  }
};

// Searches depth first, testing an item's own name before its submenu, and returns the first match
// or null. The pointer leads into the vector passed in, which must stay alive and unchanged while
// it is used.
const ApplicationMenus::Item* findItem(const std::vector<ApplicationMenus::Item>& items, const QString& name) {
  for (const ApplicationMenus::Item& item : items) {
    if (item.name == name) return &item;
    if (const ApplicationMenus::Item* inner = findItem(item.submenu, name)) return inner;
  }
  return nullptr;
}

}  // namespace

// The jog/shuttle toggle.

TEST(ShellMenuCommands, JogShuttleToggleWithoutDocumentsFlipsStateTitleAndStoredDefault) {
  // Note the opposite senses: the default stores "shown" while the delegate reports "hidden".
  // Starting from false, one toggle gives jogShuttleIsHidden() == false and a stored true.
  struct Case {
    bool shownAtStart;
    bool hiddenAfter;
    QString titleBefore;
    QString titleAfter;
  };
  for (const Case& c : {Case{false, false, "Show Jog/Shuttle...", "Hide Jog/Shuttle"},
                        Case{true, true, "Hide Jog/Shuttle", "Show Jog/Shuttle..."}}) {
    SCOPED_TRACE(c.shownAtStart);
    ShellHarness shell;
    // Stored before launch, so the very first title already has to reflect it.
    shell.defaults.setBool("ShowJogShuttle", c.shownAtStart);
    ApplicationDelegate& delegate = shell.launch();
    EXPECT_EQ(delegate.showHideJogShuttleMenuItemTitle(), c.titleBefore);
    delegate.showHideJogShuttleForAll();
    EXPECT_EQ(delegate.jogShuttleIsHidden(), c.hiddenAfter);
    EXPECT_EQ(delegate.showHideJogShuttleMenuItemTitle(), c.titleAfter);
    EXPECT_TRUE(shell.defaults.hasStoredValue("ShowJogShuttle"));
    EXPECT_EQ(shell.defaults.boolForKey("ShowJogShuttle"), !c.hiddenAfter);
  }
}

TEST(ShellMenuCommands, JogShuttleToggleReachesTheWindowOfEveryDocument) {
  MenuShell menus;
  menus.openDocuments(2);
  ASSERT_EQ(menus.windows.size(), 2u);
  // The toggle's direction depends on this starting state: hidden means the first call shows and
  // the second hides.
  ASSERT_TRUE(menus.delegate().jogShuttleIsHidden());
  menus.delegate().showHideJogShuttleForAll();
  EXPECT_EQ(menus.menuCalls(), (QList<QStringList>{{"showJogShuttle"}, {"showJogShuttle"}}));
  menus.delegate().showHideJogShuttleForAll();
  // Recorded calls accumulate, so the second expectation contains the first toggle's call as well.
  EXPECT_EQ(menus.menuCalls(), (QList<QStringList>{{"showJogShuttle", "hideJogShuttle"}, {"showJogShuttle", "hideJogShuttle"}}));
}

// The window commands: the current document's window, and none when the main window is not a
// playlist window; Randomize goes to the front window either way.

TEST(ShellMenuCommands, FindAndNowGoToTheCurrentDocumentsWindowOnlyWhileAPlaylistWindowIsMain) {
  struct Case {
    bool playlistWindowIsMain;
    QStringList calls;
  };
  for (const Case& c : {Case{true, {"findNextClip", "findPreviousClip", "now", "randomize"}},
                        Case{false, {"randomize"}}}) {
    SCOPED_TRACE(c.playlistWindowIsMain);
    MenuShell menus;
    menus.openDocuments(2);
    // Changed only after both documents are open, so the two cases differ in nothing but the
    // answer the delegate gets when it looks for the current window.
    menus.mainWindowIsPlaylistWindow = c.playlistWindowIsMain;
    ApplicationDelegate& delegate = menus.delegate();
    EXPECT_EQ(delegate.currentDocumentWindowController() != nullptr, c.playlistWindowIsMain);
    delegate.findNextClip();
    delegate.findPreviousClip();
    delegate.nowPlaying();
    delegate.randomize();
    // The front document is the one opened last.
    EXPECT_EQ(menus.menuCalls(), (QList<QStringList>{{}, c.calls}));
  }
}

// The scheduler hooks.

TEST(ShellMenuCommands, OpenScheduleStoresTheChosenFileOnlyWhenConfirmed) {
  struct Case {
    // No value stands for a cancelled panel, a list for the files chosen in a confirmed one.
    std::optional<QStringList> answer;
    std::optional<QString> stored;
  };
  for (const Case& c : {Case{std::nullopt, std::nullopt}, Case{QStringList{"/schedules/day.txt"}, QString("/schedules/day.txt")}}) {
    ShellHarness shell;
    ApplicationDelegate& delegate = shell.launch();
    // The answer is queued before the command runs, because the results are checked as soon as
    // openSchedule() returns.
    shell.alerts.answerOpenPanel(c.answer);
    delegate.openSchedule();
    ASSERT_EQ(shell.alerts.openPanels().size(), 1u);
    const OpenPanelRequest& panel = shell.alerts.openPanels().front();
    EXPECT_TRUE(panel.canChooseFiles);
    EXPECT_FALSE(panel.canChooseDirectories);
    EXPECT_FALSE(panel.allowsMultipleSelection);
    EXPECT_EQ(panel.allowedExtensions, QStringList{"txt"});
    // Asked separately from the string below, since a missing value and a stored empty path would
    // both compare equal to QString().
    EXPECT_EQ(shell.defaults.hasStoredValue("ScheduleFilePath"), c.stored.has_value());
    EXPECT_EQ(shell.defaults.stringForKey("ScheduleFilePath"), c.stored.value_or(QString()));
  }
}

TEST(ShellMenuCommands, SchedulingStatesTitleTheItemAndStoreTheSchedulersState) {
  MenuShell menus;
  menus.openDocuments(1);
  ApplicationDelegate& delegate = menus.delegate();
  // Taking front() relies on the document opened above. The pointer does not own it; the document
  // controller keeps the document alive.
  auto* playlist = dynamic_cast<PlaylistDocument*>(delegate.documentController().documents().front().get());
  ASSERT_TRUE(playlist);
  EXPECT_EQ(delegate.scheduler(), nullptr);

  delegate.enableDisableScheduling();
  EXPECT_TRUE(menus.shell.defaults.boolForKey("Enable Scheduling"));

  struct Case {
    int status;
    QString title;
    bool stillUsedByTheScheduler;
  };
  // Statuses 1 and 2 give the "Disable Scheduling" title and leave the playlist marked as used; 0
  // and 3 give "Enable Scheduling" and clear the mark.
  for (const Case& c : {Case{1, "Disable Scheduling", true}, Case{2, "Disable Scheduling", true},
                        Case{0, "Enable Scheduling", false}, Case{3, "Enable Scheduling", false}}) {
    SCOPED_TRACE(c.status);
    // Both values are set to true again for each status, so a false found afterwards was written
    // by this schedulerStatusDidChange() call and not left over from the round before.
    playlist->setIsUsedByTheScheduler(true);
    menus.shell.defaults.setBool("Enable Scheduling", true);
    delegate.schedulerStatusDidChange(c.status);
    EXPECT_EQ(delegate.enableSchedulingMenuItemTitle(), c.title);
    EXPECT_EQ(playlist->isUsedByTheScheduler(), c.stillUsedByTheScheduler);
    EXPECT_FALSE(menus.shell.defaults.boolForKey("Enable Scheduling"));
  }
}

// The menu table.

TEST(ShellMenuTable, ItemsOfAbsentFeaturesAreHiddenAndTheirCommandsStillWork) {
  MenuShell menus;
  menus.openDocuments(1);
  int abouts = 0;
  QStringList support;
  // The hooks are positional: about, knowledge base search, contact support. They capture the
  // locals above by reference, so those are declared before the table.
  const ApplicationMenus table(menus.delegate(), {[&abouts] { ++abouts; }, [&support] { support << "searchKnowledgeBase"; },
                                                  [&support] { support << "contactSupport"; }});
  // Copies of the top-level items of all menus, with nested items still inside their submenus for
  // findItem() to reach. It is filled completely before any pointer into it is taken, as a later
  // insert could move the items.
  std::vector<ApplicationMenus::Item> all;
  for (const ApplicationMenus::Menu& menu : table.menus()) all.insert(all.end(), menu.items.begin(), menu.items.end());
  for (const char* name : {"randomizeMenuItem", "randomizeSeparatorMenuItem", "schedulingMenuItem", "newFromNodeMenuItem"}) {
    SCOPED_TRACE(name);
    const ApplicationMenus::Item* item = findItem(all, name);
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->visible);
  }
  // Hidden only affects display: the command still reaches the document's window.
  findItem(all, "randomizeMenuItem")->command();
  EXPECT_EQ(menus.menuCalls(), (QList<QStringList>{{"randomize"}}));
  // Answers the panel as cancelled; the request is recorded all the same, which is enough to show
  // that the command ran.
  menus.shell.alerts.answerOpenPanel(std::nullopt);
  findItem(all, "openScheduleMenuItem")->command();
  EXPECT_EQ(menus.shell.alerts.openPanels().size(), 1u);
  findItem(all, "aboutMenuItem")->command();
  EXPECT_EQ(abouts, 1);

  // Titles that follow the delegate's state when the menu opens.
  const ApplicationMenus::Item* jogShuttle = findItem(all, "showHideJogShuttleMenuItem");
  ASSERT_TRUE(jogShuttle && jogShuttle->currentTitle);
  EXPECT_EQ(jogShuttle->currentTitle(), "Show Jog/Shuttle...");
  jogShuttle->command();
  EXPECT_EQ(jogShuttle->currentTitle(), "Hide Jog/Shuttle");
  // The Help menu's entries run the application object's support operations.
  for (const char* name : {"helpMenuItem", "contactSupportMenuItem"}) {
    SCOPED_TRACE(name);
    const ApplicationMenus::Item* item = findItem(all, name);
    ASSERT_TRUE(item && item->enabled && item->visible && item->command);
    item->command();
  }
  EXPECT_EQ(support, (QStringList{"searchKnowledgeBase", "contactSupport"}));
  EXPECT_EQ(findItem(all, "helpMenuItem")->title, "Caldrane Video Tessary Help");
  // Each time read-out command opens one more read-out.
  const ApplicationMenus::Item* timeInformation = findItem(all, "timeInformationMenuItem");
  ASSERT_TRUE(timeInformation && timeInformation->enabled);
  timeInformation->command();
  timeInformation->command();
  EXPECT_EQ(menus.shell.delegate->timeInformationWindowControllers().size(), 2u);
}

// The menus in a real playlist window.

class ShellMenuBar : public ::testing::Test {
 protected:
  // Order matters: the table needs the launched delegate, and the window factory and menu
  // installer must be set before the document opens, since its window is built then. A fatal
  // failure here makes GoogleTest skip the test body but still run TearDown().
  void SetUp() override {
    shell_.outputs = {ShellHarness::output(3, "own")};
    shell_.launch();
    menus_ = std::make_unique<ApplicationMenus>(*shell_.delegate, ApplicationMenus::ApplicationHooks{[] {}});
    PlaylistWindow::installWindowFactory();
    PlaylistWindow::setMenuInstaller([this](QMainWindow& window, PlaylistWindow&) { ApplicationMenuBar::install(window, *menus_); });
    std::shared_ptr<DocumentBase> document = shell_.delegate->documentController().openUntitledDocumentAndDisplay(true);
    auto* playlist = dynamic_cast<PlaylistDocument*>(document.get());
    ASSERT_TRUE(playlist);
    auto* controller = dynamic_cast<PlaylistWindowController*>(playlist->playlistWindowController());
    ASSERT_TRUE(controller);
    window_ = dynamic_cast<PlaylistWindow*>(controller->view());
    ASSERT_TRUE(window_);
  }
  // Closes the documents first, then drops the installer, which captures this fixture, and the
  // factory. Draining the queue last lets pending work run while the shell and the menus still
  // exist.
  void TearDown() override {
    for (const auto& document : shell_.delegate->documentController().documents()) document->close();
    PlaylistWindow::setMenuInstaller({});
    PlaylistDocument::setWindowControllerFactory(nullptr);
    drainMainQueue();
  }

  // Members are destroyed in reverse order, so the menus go before the shell whose delegate they
  // were built on. window_ is a plain pointer that owns nothing.
  ShellHarness shell_;
  std::unique_ptr<ApplicationMenus> menus_;
  PlaylistWindow* window_ = nullptr;
};

TEST_F(ShellMenuBar, EachShortcutBelongsToOneActionOfTheWindow) {
  // Maps each key sequence, in the portable spelling that does not vary with platform or language,
  // to the names of the actions using it. Qt treats a sequence shared by two active actions as
  // ambiguous and triggers neither, so each list must have one entry.
  QMap<QString, QStringList> owners;
  for (QAction* action : window_->findChildren<QAction*>()) {
    for (const QKeySequence& keys : action->shortcuts())
      owners[keys.toString(QKeySequence::PortableText)] << action->objectName();
  }
  for (auto it = owners.cbegin(); it != owners.cend(); ++it) EXPECT_EQ(it->size(), 1) << it.key().toStdString() << ": " << it->join(", ").toStdString();
  // The uniqueness check would also pass with no shortcuts at all, so the expected ones are looked
  // up by name.
  for (const char* keys : {"Ctrl+Q", "Ctrl+,", "Ctrl+W", "Ctrl+G", "Ctrl+Shift+G", "Ctrl+Alt+I", "Ctrl+F", "Ctrl+Shift+A"})
    EXPECT_TRUE(owners.contains(keys)) << keys;
  EXPECT_EQ(owners.value("Ctrl+Q"), QStringList{"quitAction"});
}

TEST_F(ShellMenuBar, TheApplicationMenuComesFirstAndHiddenItemsStayInTheirMenus) {
  QStringList titles;
  for (QAction* action : window_->menuBar()->actions()) titles << action->text();
  EXPECT_EQ(titles, (QStringList{"Caldrane Video Tessary", "File", "Edit", "Clip", "View", "Playlist", "Window", "Help"}));

  // Looks only at the menu's direct actions, not those in submenus, and returns null if either the
  // menu or the action is missing. That is how the test can also assert that an item is absent
  // from a menu.
  const auto item = [this](const char* menu, const char* name) -> QAction* {
    auto* found = window_->findChild<QMenu*>(QLatin1String(menu));
    if (!found) return nullptr;
    for (QAction* action : found->actions())
      if (action->objectName() == QLatin1String(name)) return action;
    return nullptr;
  };
  QAction* quit = item("applicationMenu", "quitAction");
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->text(), "Quit Caldrane Video Tessary");
  EXPECT_FALSE(item("fileMenu", "quitAction"));
  ASSERT_TRUE(item("applicationMenu", "preferencesMenuItem"));
  EXPECT_EQ(item("applicationMenu", "preferencesMenuItem")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
  // Only the first element spells out std::pair; the list's element type is deduced from it and
  // the other braces convert to it.
  for (auto [menu, name] : {std::pair{"playlistMenu", "randomizeMenuItem"}, {"playlistMenu", "randomizeSeparatorMenuItem"},
                            {"playlistMenu", "schedulingMenuItem"}, {"fileMenu", "newFromNodeMenuItem"}}) {
    QAction* action = item(menu, name);
    ASSERT_TRUE(action) << name;
    EXPECT_FALSE(action->isVisible()) << name;
  }
  QAction* timeInformation = item("windowMenu", "timeInformationMenuItem");
  ASSERT_TRUE(timeInformation);
  EXPECT_TRUE(timeInformation->isEnabled());
  timeInformation->trigger();
  EXPECT_EQ(shell_.delegate->timeInformationWindowControllers().size(), 1u);

  // The jog/shuttle item takes the delegate's title each time its menu opens.
  QAction* jogShuttle = item("playlistMenu", "showHideJogShuttleMenuItem");
  ASSERT_TRUE(jogShuttle);
  EXPECT_EQ(jogShuttle->text(), "Show Jog/Shuttle...");
  jogShuttle->trigger();
  // The menu is never popped up here, so the test emits the signal QMenu sends just before
  // showing, which is when the title is refreshed.
  emit window_->findChild<QMenu*>("playlistMenu")->aboutToShow();
  EXPECT_EQ(jogShuttle->text(), "Hide Jog/Shuttle");
  EXPECT_TRUE(shell_.defaults.boolForKey("ShowJogShuttle"));
}
