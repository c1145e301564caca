/*
 * Describes the application's menus as plain data, without making any widget. menus() builds a new
 * table on each call from small helpers: an item either carries a function to run, names an action
 * the window already has, or only separates or groups. Most functions call the delegate through a
 * raw pointer, so the delegate must outlive whatever is made from the table. Titles that change
 * while the program runs are given twice, as the text of the moment and as a function to ask
 * again.
 */
#include "ApplicationMenus.h"

#include "ApplicationDelegate.h"

namespace {
using Item = ApplicationMenus::Item;

// A name is needed only where the separator must be found later, as with the one before the hidden
// randomize item.
Item separator(const QString& name = QString(), bool visible = true) {
  Item item;
  item.name = name;
  item.separator = true;
  item.visible = visible;
  return item;
}

// `run` may be empty. ApplicationMenuBar then makes the item but connects nothing to it, so a
// click has no effect.
Item command(const QString& name, const QString& title, std::function<void()> run, const QString& shortcut = {}) {
  Item item;
  item.name = name;
  item.title = title;
  item.command = std::move(run);
  item.shortcut = shortcut;
  return item;
}

// `name` must equal the object name of the window's action, or the item is left out of the menu.
// ApplicationMenuBar takes only the name and the title from such an item; the shortcut given here
// does not replace the window's own.
Item windowAction(const QString& name, const QString& title, const QString& shortcut = {}) {
  Item item;
  item.name = name;
  item.title = title;
  item.shortcut = shortcut;
  item.reusesWindowAction = true;
  return item;
}

// An item of a window that is not built yet.
Item unavailable(const QString& name, const QString& title) {
  Item item;
  item.name = name;
  item.title = title;
  item.enabled = false;
  return item;
}

// Takes the item by value and changes only its visibility, so it can wrap what the other helpers
// return: a hidden command keeps its function, and a hidden unavailable item stays disabled as
// well.
Item hidden(Item item) {
  item.visible = false;
  return item;
}
}  // namespace

ApplicationMenus::ApplicationMenus(ApplicationDelegate& delegate, ApplicationHooks hooks)
    : delegate_(delegate), hooks_(std::move(hooks)) {}

std::vector<ApplicationMenus::Menu> ApplicationMenus::menus() const {
  // The functions below capture this pointer by value and not `this`, so they stay usable after
  // the ApplicationMenus object is gone, as long as the delegate lives.
  ApplicationDelegate* delegate = &delegate_;
  // Titles the delegate supplies go before the built-in ones. The fallback is used only when the
  // key is absent: a key with an empty text would give an empty title.
  const QMap<QString, QString> titles = delegate_.applicationMenuTitles();
  const QString applicationName = QStringLiteral("Caldrane Video Tessary");
  std::vector<Menu> menus;

  // The `false` means that the window's items in this menu are taken out and replaced by the ones
  // listed here.
  Menu application{QStringLiteral("applicationMenu"), applicationName, false, {}};
  application.items.push_back(command(QStringLiteral("aboutMenuItem"),
                                      titles.value(QStringLiteral("about"), QStringLiteral("About %1...").arg(applicationName)),
                                      hooks_.displayAboutPanel));
  application.items.push_back(separator());
  application.items.push_back(command(QStringLiteral("preferencesMenuItem"), QStringLiteral("Preferences..."),
                                      [delegate] { delegate->showPreferences(); }, QStringLiteral("Ctrl+,")));
  application.items.push_back(separator());
  // The window's Quit, which goes through the application object to the quit review.
  application.items.push_back(windowAction(QStringLiteral("quitAction"),
                                           titles.value(QStringLiteral("terminate"), QStringLiteral("Quit %1").arg(applicationName)),
                                           QStringLiteral("Ctrl+Q")));
  // The order of these calls is the order of the menus in the bar.
  menus.push_back(std::move(application));

  Menu file{QStringLiteral("fileMenu"), QStringLiteral("File"), false, {}};
  file.items.push_back(windowAction(QStringLiteral("addClipsMenuItem"), QStringLiteral("Add\u2026"), QStringLiteral("Ctrl+Shift+A")));
  // Remote nodes are not part of this program.
  file.items.push_back(hidden(unavailable(QStringLiteral("newFromNodeMenuItem"), QStringLiteral("New from Node"))));
  file.items.push_back(separator());
  file.items.push_back(windowAction(QStringLiteral("closeAction"), QStringLiteral("Close"), QStringLiteral("Ctrl+W")));
  menus.push_back(std::move(file));

  // With `true` the window's own items stay, so the item list is empty and is not read when the
  // menu is installed. If the window has no menu of this name, the entry is skipped.
  menus.push_back(Menu{QStringLiteral("editMenu"), QStringLiteral("Edit"), true, {}});
  menus.push_back(Menu{QStringLiteral("clipMenu"), QStringLiteral("Clip"), true, {}});

  // The window's own toggle of its touch strip.
  Menu view{QStringLiteral("viewMenu"), QStringLiteral("View"), false, {}};
  view.items.push_back(windowAction(QStringLiteral("showTouchStripAction"), QStringLiteral("Show Touch Strip")));
  menus.push_back(std::move(view));

  Menu playlist{QStringLiteral("playlistMenu"), QStringLiteral("Playlist"), false, {}};
  // The window's own find commands: their shortcuts work in its search field too.
  playlist.items.push_back(windowAction(QStringLiteral("findNextAction"), QStringLiteral("Find Next"), QStringLiteral("Ctrl+G")));
  playlist.items.push_back(
      windowAction(QStringLiteral("findPreviousAction"), QStringLiteral("Find Previous"), QStringLiteral("Ctrl+Shift+G")));
  // The window is looked up when the item is clicked, not when the table is built, so the command
  // follows the current document.
  playlist.items.push_back(command(QStringLiteral("nowPlayingMenuItem"), QStringLiteral("Now Playing"), [delegate] { delegate->nowPlaying(); }));
  playlist.items.push_back(separator());
  Item jogShuttle = command(QStringLiteral("showHideJogShuttleMenuItem"), delegate_.showHideJogShuttleMenuItemTitle(),
                            [delegate] { delegate->showHideJogShuttleForAll(); });
  // The title passed above is only the first one. This function is asked each time the menu opens,
  // so after one click "Hide Jog/Shuttle" becomes "Show Jog/Shuttle...".
  jogShuttle.currentTitle = [delegate] { return delegate->showHideJogShuttleMenuItemTitle(); };
  playlist.items.push_back(std::move(jogShuttle));
  // Hidden at start-up; their commands stay callable.
  playlist.items.push_back(separator(QStringLiteral("randomizeSeparatorMenuItem"), false));
  playlist.items.push_back(hidden(command(QStringLiteral("randomizeMenuItem"), QStringLiteral("Randomize"), [delegate] { delegate->randomize(); })));
  // Filled in by hand because none of the helpers makes a submenu. It has no command, as an item
  // with a submenu is turned into a menu and not into something to click. Hiding this one item
  // hides the four below it.
  Item scheduling;
  scheduling.name = QStringLiteral("schedulingMenuItem");
  scheduling.title = QStringLiteral("Scheduling");
  scheduling.visible = false;
  scheduling.submenu.push_back(command(QStringLiteral("showScheduleMenuItem"), QStringLiteral("Show Schedule"), [delegate] { delegate->showSchedule(); }));
  scheduling.submenu.push_back(command(QStringLiteral("openScheduleMenuItem"), QStringLiteral("Open Schedule..."), [delegate] { delegate->openSchedule(); }));
  Item enableScheduling = command(QStringLiteral("enableSchedulingMenuItem"), delegate_.enableSchedulingMenuItemTitle(),
                                  [delegate] { delegate->enableDisableScheduling(); });
  // Asked again on opening because schedulerStatusDidChange() switches this text between enabling
  // and disabling.
  enableScheduling.currentTitle = [delegate] { return delegate->enableSchedulingMenuItemTitle(); };
  scheduling.submenu.push_back(std::move(enableScheduling));
  scheduling.submenu.push_back(command(QStringLiteral("reloadScheduleMenuItem"), QStringLiteral("Reload Schedule"), [delegate] { delegate->reloadSchedule(); }));
  playlist.items.push_back(std::move(scheduling));
  menus.push_back(std::move(playlist));

  Menu window{QStringLiteral("windowMenu"), QStringLiteral("Window"), false, {}};
  // Opens the preferences window at its live input page; there is no separate window for live
  // sources.
  window.items.push_back(command(QStringLiteral("liveSourcesMenuItem"), QStringLiteral("Live Sources..."),
                                 [delegate] { delegate->showLivePreferences(); }));
  window.items.push_back(windowAction(QStringLiteral("clipInspectorAction"), QStringLiteral("Clip Inspector"), QStringLiteral("Ctrl+Alt+I")));
  window.items.push_back(command(QStringLiteral("timeInformationMenuItem"), QStringLiteral("Time Information"),
                                 [delegate] { delegate->showTimeInformation(); }));
  window.items.push_back(windowAction(QStringLiteral("logWindowAction"), QStringLiteral("Log Window")));
  menus.push_back(std::move(window));

  // The support desk's help centre and the contact-support wizard.
  Menu help{QStringLiteral("helpMenu"), QStringLiteral("Help"), false, {}};
  // The hook is copied into the item, so a hook set later does not reach a table already built.
  help.items.push_back(command(QStringLiteral("helpMenuItem"),
                               titles.value(QStringLiteral("help"), QStringLiteral("%1 Help").arg(applicationName)),
                               hooks_.searchKnowledgeBase));
  // This title is fixed, unlike the one above, which the delegate can replace.
  help.items.push_back(command(QStringLiteral("contactSupportMenuItem"), QStringLiteral("Contact Support..."),
                               hooks_.contactSupport));
  menus.push_back(std::move(help));
  return menus;
}
