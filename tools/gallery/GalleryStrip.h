#pragma once

#include <QDir>

#include <functional>

class PlaybackController;

// strip.png (a playlist window's touch strip with its timeline popover open) and
// strip-locked.png (the same strip with the controls locked). `usePlayer` makes the gallery's
// shell answer with the given player (none: its own again). The number of pictures written, or
// -1 after printing why it failed.
int writeStripGallery(const QDir& out, const std::function<void(PlaybackController*)>& usePlayer);
