#pragma once

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

// The shell's windows in the gallery. Each writes its pictures into `out`, fills its part of
// shell.json and answers the number of pictures written, or -1 after printing why it failed.

// preferences-pane-T.png for T = 1, 0, 3, 10, 9, 4, 6, 7, 8; the "preferences" array.
int writePreferencesGallery(const QDir& out, QJsonArray* preferences);
// about.png, about-no-notice.png, agreement.png; "about", "agreement" and "menus".
int writeShellWindowsGallery(const QDir& out, QJsonObject* about, QJsonObject* agreement, QJsonArray* menus);
