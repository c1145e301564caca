#pragma once

#include <QPixmap>
#include <QString>

// The row's pictures, by name, from the built-in images (":/images/<name>.png"). Each is loaded at
// its first request and kept for the run; an unknown name gives a null pixmap. Main thread only.
namespace PlaylistRowImages {
QPixmap image(const QString& name);
}  // namespace PlaylistRowImages
