#pragma once

#include <QString>

#include <functional>
#include <vector>

class ApplicationDelegate;

// The menus of every playlist window, as a table: the menu bar's order, each item's title,
// shortcut, state and command. Items that name one of the window's own actions reuse it (its
// command and shortcut stay the window's), so that each shortcut is one action's.
class ApplicationMenus {
 public:
  struct Item {
    QString name;            // the action's object name
    QString title;
    QString shortcut;        // QKeySequence::PortableText; empty when none
    bool enabled = true;
    bool visible = true;
    bool separator = false;
    bool reusesWindowAction = false;  // the window's action of that name, moved here
    std::function<void()> command;
    // A title read again whenever the menu opens; none keeps `title`.
    std::function<QString()> currentTitle;
    std::vector<Item> submenu;
  };
  struct Menu {
    QString name;   // the menu's object name; a menu the window has keeps its own items when
                    // `keepsWindowItems`
    QString title;
    bool keepsWindowItems = false;
    std::vector<Item> items;
  };
  // What the application object offers the menus.
  struct ApplicationHooks {
    ApplicationHooks(std::function<void()> about = {}, std::function<void()> help = {},
                     std::function<void()> support = {})
        : displayAboutPanel(std::move(about)), searchKnowledgeBase(std::move(help)), contactSupport(std::move(support)) {}
    std::function<void()> displayAboutPanel;
    std::function<void()> searchKnowledgeBase;  // the Help menu's "%1 Help"
    std::function<void()> contactSupport;       // the Help menu's "Contact Support..."
  };

  ApplicationMenus(ApplicationDelegate& delegate, ApplicationHooks hooks);

  // The menu bar, left to right.
  std::vector<Menu> menus() const;

 private:
  ApplicationDelegate& delegate_;
  ApplicationHooks hooks_;
};
