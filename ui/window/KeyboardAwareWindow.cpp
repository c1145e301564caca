/*
 * Offers key presses to the delegate first and to QMainWindow if it declines.
 */
#include "KeyboardAwareWindow.h"

#include <QKeyEvent>

void KeyboardAwareWindow::keyPressEvent(QKeyEvent* event) {
  if (!keyDown_) {
    event->accept();
    return;
  }
  if (keyDown_(*event)) {
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}
