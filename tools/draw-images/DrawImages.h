#pragma once

#include <QDir>

// The inspector's images and the Timeline pane's, written into `folder`; false when one failed.
bool drawInspectorImages(const QDir& folder);
bool drawTimelineImages(const QDir& folder);
