/*
 * Gives a strip its dark colours and runs its two menus modally, each returning the operator's
 * choice to the caller without applying it.
 */
#include "TouchStripMenus.h"

#include <QAction>
#include <QColor>
#include <QMenu>
#include <QPalette>
#include <QWidget>

namespace TouchStripMenus {

void applyDarkPalette(QWidget& strip) {
  // Without this a plain child widget would not paint its Window colour.
  strip.setAutoFillBackground(true);
  QPalette dark = strip.palette();
  dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
  dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
  dark.setColor(QPalette::ButtonText, Qt::white);
  strip.setPalette(dark);
}

bool runContextMenu(QWidget& strip, const QPoint& globalPosition) {
  QMenu menu(&strip);
  QAction* customize = menu.addAction(QStringLiteral("Customize\u2026"));
  // A dismissed menu returns null, which never equals the action, so the result is false.
  return menu.exec(globalPosition) == customize;
}

std::optional<QString> runCustomizationMenu(QWidget& strip, const QPoint& globalPosition, const QList<Choice>& choices,
                                            const QStringList& shown) {
  QMenu menu(&strip);
  for (const Choice& choice : choices) {
    QAction* action = menu.addAction(choice.label);
    action->setCheckable(true);
    action->setChecked(shown.contains(choice.identifier));
    // The identifier travels with the action, so the result does not depend on the label.
    action->setData(choice.identifier);
  }
  if (QAction* chosen = menu.exec(globalPosition)) return chosen->data().toString();
  return std::nullopt;
}

}  // namespace TouchStripMenus
