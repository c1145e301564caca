/*
 * Rebuilds a window's menu bar from the menu table. install() empties the bar, then finds or makes
 * each menu in table order, and addItems() fills it, calling itself for submenus. Object names tie
 * the table to the window, so the window's own actions must exist before install() runs.
 */
#include "ApplicationMenuBar.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {
void addItems(QMainWindow& window, QMenu* menu, const std::vector<ApplicationMenus::Item>& items) {
  for (const ApplicationMenus::Item& item : items) {
    QAction* action = nullptr;
    if (item.separator) {
      action = menu->addSeparator();
    } else if (!item.submenu.empty()) {
      auto* submenu = new QMenu(item.title, menu);
      // The suffix keeps the submenu's name apart from that of its action: "schedulingMenuItem"
      // gives "schedulingMenuItemMenu".
      submenu->setObjectName(item.name + QStringLiteral("Menu"));
      addItems(window, submenu, item.submenu);
      action = menu->addMenu(submenu);
    } else if (item.reusesWindowAction) {
      action = window.findChild<QAction*>(item.name);
      // A window without this action gets no entry, not a dead one.
      if (!action) continue;
      action->setText(item.title);
      menu->addAction(action);
      continue;  // the window's own state and shortcut
    } else {
      action = new QAction(item.title, menu);
      if (!item.shortcut.isEmpty()) action->setShortcut(QKeySequence::fromString(item.shortcut, QKeySequence::PortableText));
      // The function is copied into the connection, so the table may be gone by the time the item
      // is clicked.
      if (item.command) QObject::connect(action, &QAction::triggered, menu, [run = item.command] { run(); });
      menu->addAction(action);
    }
    if (!item.name.isEmpty()) action->setObjectName(item.name);
    action->setEnabled(item.enabled);
    action->setVisible(item.visible);
    if (item.currentTitle) {
      // The title is asked for on each opening, so it follows state that changed after the menu
      // was built.
      QObject::connect(menu, &QMenu::aboutToShow, action, [action, title = item.currentTitle] { action->setText(title()); });
    }
  }
}
}  // namespace

void ApplicationMenuBar::install(QMainWindow& window, const ApplicationMenus& menus) {
  QMenuBar* bar = window.menuBar();
  // The bar's menus are taken off and put back in the table's order; no menu or action is deleted.
  for (QAction* action : bar->actions()) bar->removeAction(action);
  for (const ApplicationMenus::Menu& entry : menus.menus()) {
    QMenu* menu = window.findChild<QMenu*>(entry.name);
    // The items to keep are the window's own, so without its menu there is nothing to show.
    if (!menu && entry.keepsWindowItems) continue;
    if (!menu) {
      menu = new QMenu(entry.title, &window);
      menu->setObjectName(entry.name);
    }
    menu->setTitle(entry.title);
    if (!entry.keepsWindowItems) {
      // actions() returns a copy of the list, which makes removing during the loop sound.
      for (QAction* action : menu->actions()) menu->removeAction(action);
      addItems(window, menu, entry.items);
    }
    bar->addMenu(menu);
  }
}
