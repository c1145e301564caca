/*
 * Passes context menu requests to an ancestor widget instead of handling them.
 */
#include "ClickableImageView.h"

#include <QApplication>
#include <QContextMenuEvent>

void ClickableImageView::contextMenuEvent(QContextMenuEvent* event) {
  QWidget* target = parentWidget();
  // Level 1 is the parent, so two steps reach the third ancestor.
  for (int level = 1; target && level < 3; ++level) target = target->parentWidget();
  // Without such an ancestor there is no menu.
  event->accept();
  if (!target) return;
  QContextMenuEvent forwarded(event->reason(), target->mapFromGlobal(event->globalPos()), event->globalPos(),
                              event->modifiers());
  QApplication::sendEvent(target, &forwarded);
}
