#pragma once

#include "ClipInspectorServices.h"
#include "ClipInspectorWindowController.h"
#include "PlaylistItem.h"

#include <QSize>

#include <vector>

class ClipInspectorViewController;

// What the Timeline pane uses of the inspector that shows it: the shown items, the services,
// and the panel's minimum size and keyboard focus.
class TimelinePaneInspector {
 public:
  virtual ~TimelinePaneInspector() = default;
  virtual const std::vector<PlaylistItem::Ptr>& clipsArray() const = 0;
  virtual const ClipInspectorServices& services() const = 0;
  virtual void setPanelMinimumSize(QSize size) { (void)size; }
  // The pane's view takes the keyboard.
  virtual void makeFirstResponder(ClipInspectorViewController* pane) { (void)pane; }
};

// The inspector window controller as the pane's inspector.
class ClipInspectorWindowPaneInspector : public TimelinePaneInspector {
 public:
  explicit ClipInspectorWindowPaneInspector(ClipInspectorWindowController* inspector) : inspector_(inspector) {}
  const std::vector<PlaylistItem::Ptr>& clipsArray() const override {
    static const std::vector<PlaylistItem::Ptr> none;
    return inspector_ ? inspector_->clipsArray() : none;
  }
  const ClipInspectorServices& services() const override {
    static const ClipInspectorServices none;
    return inspector_ ? inspector_->services() : none;
  }
  void setPanelMinimumSize(QSize size) override {
    if (inspector_ && inspector_->view()) inspector_->view()->setPanelMinimumSize(size);
  }
  void makeFirstResponder(ClipInspectorViewController* pane) override {
    if (inspector_ && inspector_->view()) inspector_->view()->makeFirstResponder(pane);
  }

 private:
  ClipInspectorWindowController* inspector_;
};
