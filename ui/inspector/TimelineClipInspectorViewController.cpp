#include "TimelineClipInspectorViewController.h"

TimelineClipInspectorViewController::TimelineClipInspectorViewController(ClipInspectorWindowController* delegate)
    : ClipInspectorViewController(delegate) {}

TimelineClipInspectorViewController::~TimelineClipInspectorViewController() = default;

bool TimelineClipInspectorViewController::keyDown(const ClipInspectorKeyEvent& event) {
  (void)event;
  return false;
}
