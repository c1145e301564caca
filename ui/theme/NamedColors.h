#pragma once

#include <QColor>

// The standard named colours the views are drawn with.
namespace NamedColors {

inline QColor grayColor() { return QColor::fromRgbF(0.5f, 0.5f, 0.5f); }
inline QColor lightGrayColor() { return QColor::fromRgbF(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f); }
inline QColor orangeColor() { return QColor::fromRgbF(1.0f, 0.5f, 0.0f); }

}  // namespace NamedColors
