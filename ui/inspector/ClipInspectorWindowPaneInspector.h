/*
 * Forwards the Timeline pane's requests to the window controller, and panel sizing and focus on to
 * that controller's view.
 */
#pragma once

#include "TimelinePaneInspector.h"

class ClipInspectorWindowController;

// The inspector window controller as the Timeline pane's inspector.
class ClipInspectorWindowPaneInspector : public TimelinePaneInspector {
 public:
  explicit ClipInspectorWindowPaneInspector(ClipInspectorWindowController* inspector) : inspector_(inspector) {}
  const std::vector<PlaylistItem::Ptr>& clipsArray() const override;
  const ClipInspectorServices& services() const override;
  void setPanelMinimumSize(QSize size) override;
  void makeFirstResponder(ClipInspectorViewController* pane) override;

 private:
  // Not owned and may be null: the getters then return shared empty objects and the setters do
  // nothing.
  ClipInspectorWindowController* inspector_;
};
