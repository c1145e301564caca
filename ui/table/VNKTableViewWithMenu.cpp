/*
 * Turns a context click into rows, asks the delegate for their menu and pops it up, leaving the
 * click to QListView when there are no rows, no delegate or no menu.
 */
#include "VNKTableViewWithMenu.h"

#include "ContextMenuDelegate.h"

#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QMenu>

VNKTableViewWithMenu::VNKTableViewWithMenu(QWidget* parent) : QListView(parent) {}

IndexSet VNKTableViewWithMenu::selectedRowIndexes() const {
  IndexSet rows;
  if (!selectionModel()) return rows;
  // The ranges need not come in row order; the set sorts them. Both ends of a range are included.
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row) rows.insert(std::size_t(row));
  }
  return rows;
}

IndexSet VNKTableViewWithMenu::rowsForContextClickAt(const QPoint& point) const {
  const QModelIndex index = indexAt(point);
  if (!index.isValid()) return {};
  IndexSet selected = selectedRowIndexes();
  if (selected.count(std::size_t(index.row()))) return selected;
  return IndexSet{std::size_t(index.row())};
}

void VNKTableViewWithMenu::contextMenuEvent(QContextMenuEvent* event) {
  // The viewport's events come with viewport coordinates.
  const IndexSet rows = rowsForContextClickAt(event->pos());
  QMenu* menu =
      rows.empty() || !contextMenuDelegate_ ? nullptr : contextMenuDelegate_->tableViewMenuForRows(this, rows);
  if (!menu) {
    QListView::contextMenuEvent(event);
    return;
  }
  // popup() returns at once, so the menu has to outlive this call.
  menu->popup(event->globalPos());
  event->accept();
}
