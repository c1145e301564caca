#pragma once

#include "ClipInspectorViewController.h"

// The Timeline pane: the preview of one item, its in and out points, its timed actions.
class TimelineClipInspectorViewController : public ClipInspectorViewController {
 public:
  explicit TimelineClipInspectorViewController(ClipInspectorWindowController* delegate);
  ~TimelineClipInspectorViewController() override;

  // The pane's keys; false for a key it passes on.
  bool keyDown(const ClipInspectorKeyEvent& event);
};
