#pragma once

#include "VNKAssetPlayerLayerProtocol.h"

#include <QJsonObject>
#include <QString>

class ClipInspectorWindowController;
class TimelineClipInspectorViewController;

// The Timeline pane's share of `inspect`.
// Runs one of its commands (at=S, mark-in[=S], mark-out[=S], clear-in, clear-out, split,
// duration=S, add-action, delete-actions=ROWS, move-actions=ROWS); false when `command` is none of
// them. `error` says why a command of the pane could not be read (it stays empty otherwise).
bool runInspectTimelineCommand(ClipInspectorWindowController& inspector, const QString& command, QString* error);
// The pane's keys: position, in, out, duration, mediaDuration (seconds), enabled (the in/out
// controls), actions (the first item's).
QJsonObject inspectTimelinePane(const ClipInspectorWindowController& inspector);
// A stand-in preview as long as the media, placed at the last at=.
VNKAssetPlayerLayerFactory inspectStandInPreviewFactory();

// The same on the pane itself.
bool isInspectTimelineCommand(const QString& command);
bool runInspectTimelinePaneCommand(TimelineClipInspectorViewController& pane, const QString& command, QString* error);
QJsonObject inspectTimelinePaneState(TimelineClipInspectorViewController& pane);
