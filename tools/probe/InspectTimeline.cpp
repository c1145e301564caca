// The Timeline pane's share of the probe's inspect command: the pane of the inspector.
#include "InspectTimeline.h"

#include "ClipInspectorWindowController.h"
#include "TimelineClipInspectorViewController.h"

// Both functions look up the Timeline pane through the inspector and hand the work to the
// functions that take the pane itself. A missing pane is an error only for a command that belongs
// to it.
bool runInspectTimelineCommand(ClipInspectorWindowController& inspector, const QString& command, QString* error) {
  TimelineClipInspectorViewController* pane = inspector.timelineClipInspectorViewController();
  if (!pane) {
    if (!isInspectTimelineCommand(command)) return false;
    if (error) *error = QStringLiteral("the Timeline pane is not loaded");
    return true;
  }
  return runInspectTimelinePaneCommand(*pane, command, error);
}

QJsonObject inspectTimelinePane(const ClipInspectorWindowController& inspector) {
  TimelineClipInspectorViewController* pane = inspector.timelineClipInspectorViewController();
  // A pane that is not loaded gives an empty object, not an error.
  return pane ? inspectTimelinePaneState(*pane) : QJsonObject();
}

