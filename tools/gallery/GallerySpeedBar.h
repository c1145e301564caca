#pragma once

#include <QDir>

// jog.png: a playlist window with its speed and jog/shuttle bar shown at speed 1.40, the
// normal-speed mark on the speed slider. The number of pictures written, or -1 after printing why
// it failed.
int writeSpeedBarGallery(const QDir& out);
