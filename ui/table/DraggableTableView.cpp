/*
 * Runs the drag and drop of the playlist table: it starts drags from the selection, asks the model
 * whether a drop may land, and draws the line that marks the spot. validateDrag is the step shared
 * by enter and move; it leaves the target in dropRow_, which paintEvent reads and dragLeaveEvent
 * clears. dropEvent works out row and action afresh from the event and hands the data to the
 * model. The held keys reach the model as Copy or Move, while an accepted event is answered with
 * Copy.
 */
#include "DraggableTableView.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>

#include <algorithm>

DraggableTableView::DraggableTableView(QWidget* parent) : VNKTableViewWithMenu(parent) {
  // The list measures one row and takes its size for all, so rows of differing height would be
  // laid out wrongly.
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::CopyAction);
  setDropIndicatorShown(false);  // drawn here, between rows only
  setFocusPolicy(Qt::StrongFocus);
}

bool DraggableTableView::isCopyModifier(Qt::KeyboardModifiers modifiers) {
  return modifiers & (Qt::ControlModifier | Qt::AltModifier);
}

int DraggableTableView::dropRowAt(const QPoint& point) const {
  const int count = model() ? model()->rowCount(rootIndex()) : 0;
  const QModelIndex index = indexAt(point);
  if (!index.isValid()) return count;
  const QRect rect = visualRect(index);
  // The centre is a whole pixel: a 28-pixel row at y 0 has it at 13, so y 13 gives the row itself
  // and y 14 the next one.
  return point.y() > rect.center().y() ? index.row() + 1 : index.row();
}

void DraggableTableView::startDrag(Qt::DropActions supportedActions) {
  (void)supportedActions;
  if (!model()) return;
  QModelIndexList indexes = selectedIndexes();
  if (indexes.isEmpty()) return;
  std::sort(indexes.begin(), indexes.end());
  QMimeData* data = model()->mimeData(indexes);
  if (!data) return;  // refused, after its alert
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  // Copy only, whoever receives it; whatever the answer, the source removes nothing.
  drag->exec(Qt::CopyAction, Qt::CopyAction);
}

bool DraggableTableView::validateDrag(QDropEvent* event) {
  const int row = dropRowAt(event->position().toPoint());
  const Qt::DropAction action = isCopyModifier(event->modifiers()) ? Qt::CopyAction : Qt::MoveAction;
  const bool accepted = model() && event->mimeData() &&
                        model()->canDropMimeData(event->mimeData(), action, row, 0, QModelIndex());
  isDragging_ = accepted;
  const int indicator = accepted ? row : -1;
  // Moves arrive in quick succession, so the viewport repaints only when the line changes place.
  if (indicator != dropRow_) {
    dropRow_ = indicator;
    viewport()->update();
  }
  if (accepted) {
    // The source is told Copy even when the model was asked about a move, so it has no cause to
    // delete its rows or files.
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
  return accepted;
}

void DraggableTableView::dragEnterEvent(QDragEnterEvent* event) {
  if (dragEnterHandler_) dragEnterHandler_();
  if (!validateDrag(event)) {
    // Keep receiving moves: another row may take the drop.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
  }
}

void DraggableTableView::dragMoveEvent(QDragMoveEvent* event) {
  // The base scrolls the table near its edges; the decision is made again below.
  VNKTableViewWithMenu::dragMoveEvent(event);
  validateDrag(event);
}

void DraggableTableView::dragLeaveEvent(QDragLeaveEvent* event) {
  VNKTableViewWithMenu::dragLeaveEvent(event);
  dropRow_ = -1;
  viewport()->update();
}

void DraggableTableView::dropEvent(QDropEvent* event) {
  const int row = dropRowAt(event->position().toPoint());
  const Qt::DropAction action = isCopyModifier(event->modifiers()) ? Qt::CopyAction : Qt::MoveAction;
  isDragging_ = false;
  // The base's drag state and edge scrolling end as when the drag leaves.
  QDragLeaveEvent leave;
  dragLeaveEvent(&leave);
  if (model() && event->mimeData() && model()->dropMimeData(event->mimeData(), action, row, 0, QModelIndex())) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void DraggableTableView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
    if (deleteKeyHandler_) deleteKeyHandler_();
    // Accepted even without a handler, so the key goes no further up the parent widgets.
    event->accept();
    return;
  }
  // The window's Edit menu copies rows; the list would copy a row's text.
  if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut) ||
      event->matches(QKeySequence::Paste)) {
    event->ignore();
    return;
  }
  VNKTableViewWithMenu::keyPressEvent(event);
}

void DraggableTableView::paintEvent(QPaintEvent* event) {
  VNKTableViewWithMenu::paintEvent(event);
  if (dropRow_ < 0 || !model()) return;
  const int count = model()->rowCount(rootIndex());
  int y = 0;
  if (dropRow_ < count) {
    y = visualRect(model()->index(dropRow_, 0, rootIndex())).top();
  } else if (count > 0) {
    // Past the last row the line sits just under it: with three 28-pixel rows, unscrolled, the
    // last one ends at 83 and y is 84. An empty table keeps y at 0.
    y = visualRect(model()->index(count - 1, 0, rootIndex())).bottom() + 1;
  }
  QPainter painter(viewport());
  painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
  painter.drawLine(0, y, viewport()->width(), y);
}
