#pragma once

#include "IndexSet.h"

class QMenu;
class VNKTableViewWithMenu;

// Gives a table the context menu for some of its rows.
class ContextMenuDelegate {
 public:
  virtual ~ContextMenuDelegate() = default;
  // The menu for the rows (not owned by the table); none for the table's standard menu.
  virtual QMenu* tableViewMenuForRows(VNKTableViewWithMenu* tableView, const IndexSet& rows) = 0;
};
