#pragma once

#include "ClipInspectorServices.h"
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
