#pragma once

#include <QDir>

// The inspector's images, the Timeline pane's and the preferences window's, written into `folder`; false when one failed.
bool drawInspectorImages(const QDir& folder);
bool drawTimelineImages(const QDir& folder);
// The preferences window's toolbar symbols.
bool drawPreferencesImages(const QDir& folder);
// The playlist window's touch strip images.
bool drawPlaylistStripImages(const QDir& folder);
// The contact-support window's verified tick.
bool drawSupportImages(const QDir& folder);
