#include "InspectTimeline.h"

bool runInspectTimelineCommand(ClipInspectorWindowController& inspector, const QString& command, QString* error) {
  (void)inspector;
  (void)command;
  (void)error;
  return false;
}

QJsonObject inspectTimelinePane(const ClipInspectorWindowController& inspector) {
  (void)inspector;
  return {};
}

VNKAssetPlayerLayerFactory inspectStandInPreviewFactory() { return {}; }
