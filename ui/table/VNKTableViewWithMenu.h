#pragma once

#include "IndexSet.h"

#include <QListView>

class ContextMenuDelegate;

// A one-column list of rows whose context menu comes from a delegate: the menu of the selection
// when the click is on a selected row, else of the clicked row alone; the selection stays.
class VNKTableViewWithMenu : public QListView {
  Q_OBJECT

 public:
  explicit VNKTableViewWithMenu(QWidget* parent = nullptr);

  // Not owned; none at first.
  ContextMenuDelegate* contextMenuDelegate() const { return contextMenuDelegate_; }
  void setContextMenuDelegate(ContextMenuDelegate* delegate) { contextMenuDelegate_ = delegate; }

  // The rows a context click at `point` (viewport coordinates) is for; none below the last row.
  IndexSet rowsForContextClickAt(const QPoint& point) const;
  // The selected rows, ascending.
  IndexSet selectedRowIndexes() const;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  ContextMenuDelegate* contextMenuDelegate_ = nullptr;
};
