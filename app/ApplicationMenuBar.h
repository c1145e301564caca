#pragma once

#include "ApplicationMenus.h"

class QMainWindow;

// The thin side of the menus: puts the table's menus into a window's menu bar. Menus and actions
// the window already has (by object name) are reused; the others are made.
namespace ApplicationMenuBar {
void install(QMainWindow& window, const ApplicationMenus& menus);
}  // namespace ApplicationMenuBar
