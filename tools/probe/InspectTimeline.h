#pragma once

#include "VNKAssetPlayerLayerProtocol.h"

#include <QJsonObject>
#include <QString>

class ClipInspectorWindowController;

// The Timeline pane's share of `inspect`.
// Runs one of its commands (at=S, mark-in[=S], mark-out[=S], clear-in, clear-out, split,
// duration=S, add-action, delete-actions=ROWS, move-actions=ROWS); false when `command` is none of
// them. `error` says why a command of the pane could not be read.
bool runInspectTimelineCommand(ClipInspectorWindowController& inspector, const QString& command, QString* error);
// The pane's keys: position, in, out, duration, mediaDuration, enabled.
QJsonObject inspectTimelinePane(const ClipInspectorWindowController& inspector);
// A stand-in preview as long as the media, placed at the last at=.
VNKAssetPlayerLayerFactory inspectStandInPreviewFactory();
