#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// What the touch strips share: their dark look and their two menus.
namespace TouchStripMenus {

// The dark bar the white template images are drawn for.
void applyDarkPalette(QWidget& strip);

// The right-click menu with "Customize…": true when it was chosen.
bool runContextMenu(QWidget& strip, const QPoint& globalPosition);

struct Choice {
  QString identifier;
  QString label;
};
// The customisable items, checked where shown; the identifier of the one chosen.
std::optional<QString> runCustomizationMenu(QWidget& strip, const QPoint& globalPosition, const QList<Choice>& choices,
                                            const QStringList& shown);

}  // namespace TouchStripMenus
