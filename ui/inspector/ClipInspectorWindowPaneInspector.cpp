// The pane made by the inspector reads the inspector itself; this file holds all that the pane
// uses of the inspector window controller.
#include "ClipInspectorWindowPaneInspector.h"

#include "ClipInspectorWindowController.h"
#include "TimelineClipInspectorViewController.h"

const std::vector<PlaylistItem::Ptr>& ClipInspectorWindowPaneInspector::clipsArray() const {
  static const std::vector<PlaylistItem::Ptr> none;
  return inspector_ ? inspector_->clipsArray() : none;
}

const ClipInspectorServices& ClipInspectorWindowPaneInspector::services() const {
  static const ClipInspectorServices none;
  return inspector_ ? inspector_->services() : none;
}

void ClipInspectorWindowPaneInspector::setPanelMinimumSize(QSize size) {
  if (inspector_ && inspector_->view()) inspector_->view()->setPanelMinimumSize(size);
}

void ClipInspectorWindowPaneInspector::makeFirstResponder(ClipInspectorViewController* pane) {
  if (inspector_ && inspector_->view()) inspector_->view()->makeFirstResponder(pane);
}

TimelineClipInspectorViewController::TimelineClipInspectorViewController(ClipInspectorWindowController* delegate)
    : TimelineClipInspectorViewController(delegate, std::make_unique<ClipInspectorWindowPaneInspector>(delegate)) {}
