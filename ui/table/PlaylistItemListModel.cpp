/*
 * Presents the document's playlist items to a view as a flat list and keeps the two in step. rows_
 * is the model's own copy of the list; rowOfItem_ maps an item to its row and has to be rebuilt by
 * indexRows after rows_ changes. reload turns the copy into the document's present list by
 * removals, one reorder and insertions, while resetRows starts afresh. Changes inside items can
 * come from other threads: the handlers note them in changed_ under its mutex, and
 * flushItemChanges turns them into a repaint. Drags and drops go to the drag delegate.
 */
#include "PlaylistItemListModel.h"

#include "PlaylistDocument.h"
#include "PlaylistItemPasteboard.h"
#include "PlaylistItemRoles.h"
#include "PlaylistTableDragDelegate.h"

#include <QMimeData>

#include <algorithm>
#include <utility>

PlaylistItemListModel::PlaylistItemListModel(PlaylistDocument& document, PlaylistTableDragDelegate* dragDelegate,
                                             QObject* parent)
    : QAbstractListModel(parent), document_(&document), dragDelegate_(dragDelegate) {
  changed_->model = this;
  rows_ = document_->playlistItems();
  for (const PlaylistItem::Ptr& item : rows_) observe(item);
  indexRows();
}

PlaylistItemListModel::~PlaylistItemListModel() {
  {
    // The change handlers queue their call to the model while holding this mutex, so once the
    // pointer is null none of them can reach a model being destroyed.
    std::lock_guard lock(changed_->mutex);
    changed_->model = nullptr;
  }
  stopObservingAll();
}

void PlaylistItemListModel::resetRows() {
  beginResetModel();
  rows_ = document_ ? document_->playlistItems() : PlaylistDocument::Items{};
  // Must come before the loop below, which asks rowOfItem_ which items stayed.
  indexRows();
  // The items that stay keep their observation: only those that left and those that came change.
  for (auto it = itemConnections_.begin(); it != itemConnections_.end();) {
    if (rowOfItem_.contains(it.key())) {
      ++it;
      continue;
    }
    QObject::disconnect(it.value());
    it = itemConnections_.erase(it);
  }
  for (const PlaylistItem::Ptr& item : rows_) observe(item);
  endResetModel();
}

void PlaylistItemListModel::reload() {
  const PlaylistDocument::Items next = document_ ? document_->playlistItems() : PlaylistDocument::Items{};
  QHash<const PlaylistItem*, int> nextRow;
  nextRow.reserve(qsizetype(next.size()));
  for (std::size_t row = 0; row < next.size(); ++row) nextRow.insert(next[row].get(), int(row));
  // An item shown twice has no one row to follow: shown afresh.
  if (std::size_t(nextRow.size()) != next.size() || std::size_t(rowOfItem_.size()) != rows_.size()) {
    resetRows();
    return;
  }

  // The rows of items that left, last run first.
  for (int row = int(rows_.size()) - 1; row >= 0; --row) {
    if (nextRow.contains(rows_[std::size_t(row)].get())) continue;
    // Working from the end keeps the row numbers still to be visited valid. With A B C D E
    // becoming A D, row 4 goes first, then rows 1 to 2 together.
    const int last = row;
    while (row > 0 && !nextRow.contains(rows_[std::size_t(row - 1)].get())) --row;
    beginRemoveRows(QModelIndex(), row, last);
    for (int gone = row; gone <= last; ++gone) stopObserving(rows_[std::size_t(gone)].get());
    rows_.erase(rows_.begin() + row, rows_.begin() + last + 1);
    endRemoveRows();
  }

  // The items that stay, in their new order.
  const bool inOrder = std::is_sorted(rows_.begin(), rows_.end(), [&](const auto& a, const auto& b) {
    // Every row left is in nextRow by now; before the removals, a missing item would have counted
    // as row 0.
    return nextRow.value(a.get()) < nextRow.value(b.get());
  });
  if (!inOrder) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // order lists the old rows by new position and newRowOf is its inverse: A B C becoming C A B
    // gives order 2, 0, 1 and newRowOf 1, 2, 0.
    std::vector<int> order(rows_.size());
    for (std::size_t row = 0; row < order.size(); ++row) order[row] = int(row);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      return nextRow.value(rows_[std::size_t(a)].get()) < nextRow.value(rows_[std::size_t(b)].get());
    });
    std::vector<int> newRowOf(order.size());
    std::vector<PlaylistItem::Ptr> sorted;
    sorted.reserve(rows_.size());
    for (std::size_t row = 0; row < order.size(); ++row) {
      newRowOf[std::size_t(order[row])] = int(row);
      sorted.push_back(rows_[std::size_t(order[row])]);
    }
    // Read only after layoutAboutToBeChanged, since receivers may create persistent indexes while
    // handling it. Mapping them lets the selection and the current row follow their items.
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (const QModelIndex& index : persistent) {
      moved << (index.row() < int(newRowOf.size()) ? this->index(newRowOf[std::size_t(index.row())]) : QModelIndex());
    }
    changePersistentIndexList(persistent, moved);
    rows_ = std::move(sorted);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }

  // The new items, run by run.
  QSet<const PlaylistItem*> kept;
  kept.reserve(qsizetype(rows_.size()));
  for (const PlaylistItem::Ptr& item : rows_) kept.insert(item.get());
  std::size_t row = 0;
  for (std::size_t at = 0; at < next.size();) {
    if (kept.contains(next[at].get())) {
      ++row;
      ++at;
      continue;
    }
    // The kept rows already stand in the order of next, so the walk meets them one by one. Going
    // from A D to A X Y D Z inserts rows 1 to 2, then row 4.
    std::size_t end = at;
    while (end < next.size() && !kept.contains(next[end].get())) ++end;
    beginInsertRows(QModelIndex(), int(row), int(row + end - at - 1));
    rows_.insert(rows_.begin() + std::ptrdiff_t(row), next.begin() + std::ptrdiff_t(at), next.begin() + std::ptrdiff_t(end));
    for (std::size_t added = at; added < end; ++added) observe(next[added]);
    endInsertRows();
    row += end - at;
    at = end;
  }
  indexRows();
  // What the list does not tell (start times, the played marks) shows at the next paint.
  if (!rows_.empty()) emit dataChanged(index(0), index(int(rows_.size()) - 1));
}

void PlaylistItemListModel::detach() {
  beginResetModel();
  // Without a document and a delegate, later reloads give an empty list, and drags and drops are
  // refused.
  document_ = nullptr;
  dragDelegate_ = nullptr;
  stopObservingAll();
  rows_.clear();
  rowOfItem_.clear();
  endResetModel();
}

void PlaylistItemListModel::indexRows() {
  rowOfItem_.clear();
  rowOfItem_.reserve(qsizetype(rows_.size()));
  // An item listed twice keeps one entry, its last row, which leaves the hash smaller than rows_;
  // reload relies on that to notice it.
  for (std::size_t row = 0; row < rows_.size(); ++row) rowOfItem_.insert(rows_[row].get(), int(row));
}

void PlaylistItemListModel::observe(const PlaylistItem::Ptr& item) {
  const PlaylistItem* observed = item.get();
  if (!observed || itemConnections_.contains(observed)) return;
  // Run on the thread of the change: only noted here, repainted once on the main thread. The
  // item is the connection's context: a signal emitted on another thread must never reach a
  // receiver being freed on this one, so the model disconnects itself.
  itemConnections_.insert(
      observed, connect(
                    observed, &ObservableObject::valueChanged, observed,
                    [changed = changed_, observed](const QString&) {
                      std::lock_guard lock(changed->mutex);
                      changed->items.insert(observed);
                      // One queued flush serves all changes noted until it runs; a null model
                      // means its destructor has begun.
                      if (changed->flushScheduled || !changed->model) return;
                      changed->flushScheduled = true;
                      QMetaObject::invokeMethod(changed->model, &PlaylistItemListModel::flushItemChanges,
                                                Qt::QueuedConnection);
                    },
                    Qt::DirectConnection));
}

void PlaylistItemListModel::stopObserving(const PlaylistItem* item) {
  const auto found = itemConnections_.constFind(item);
  if (found == itemConnections_.constEnd()) return;
  QObject::disconnect(found.value());
  itemConnections_.erase(found);
}

void PlaylistItemListModel::stopObservingAll() {
  for (const QMetaObject::Connection& connection : std::as_const(itemConnections_)) QObject::disconnect(connection);
  itemConnections_.clear();
}

void PlaylistItemListModel::flushItemChanges() {
  QSet<const PlaylistItem*> changed;
  {
    std::lock_guard lock(changed_->mutex);
    // Set and flag are taken under one lock, so a change noted after it is released schedules a
    // new flush. The signal below goes out unlocked, so a slot that changes an item can take the
    // mutex again.
    changed = std::exchange(changed_->items, {});
    changed_->flushScheduled = false;
  }
  // With no match, last stays below first and nothing is emitted. Changes at rows 3 and 40 give
  // one span, 3 to 40, the rows between included.
  int first = int(rows_.size());
  int last = -1;
  for (const PlaylistItem* item : changed) {
    // Only compared: an item noted after its row went may be gone.
    const auto found = rowOfItem_.constFind(item);
    if (found == rowOfItem_.constEnd()) continue;
    first = std::min(first, found.value());
    last = std::max(last, found.value());
  }
  if (last >= first) emit dataChanged(index(first), index(last));
}

int PlaylistItemListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

QVariant PlaylistItemListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(rows_.size())) return QVariant();
  const PlaylistItem::Ptr& item = rows_[std::size_t(index.row())];
  if (!item) return QVariant();
  switch (role) {
    case Qt::DisplayRole:
      return item->displayName();
    case PlaylistItemRoles::Item:
      return QVariant::fromValue(item);
    default:
      return QVariant();
  }
}

Qt::ItemFlags PlaylistItemListModel::flags(const QModelIndex& index) const {
  // The invalid index stands for the space between rows, the only place that takes drops; a row
  // itself carries no drop flag.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList PlaylistItemListModel::mimeTypes() const {
  return {PlaylistItemPasteboard::kItemsType, QStringLiteral("text/uri-list")};
}

QMimeData* PlaylistItemListModel::mimeData(const QModelIndexList& indexes) const {
  if (!dragDelegate_) return nullptr;
  IndexSet rows;
  for (const QModelIndex& index : indexes) {
    if (index.isValid() && index.row() < int(rows_.size())) rows.insert(std::size_t(index.row()));
  }
  if (rows.empty()) return nullptr;
  // The caller owns the result; a null one keeps DraggableTableView from starting a drag.
  return dragDelegate_->writeRowsForDrag(rows).release();
}

bool PlaylistItemListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                            const QModelIndex& parent) const {
  (void)column;
  if (!dragDelegate_ || !data) return false;
  // The action only tells whether a copy was asked for, and a valid parent means a drop on a row
  // rather than between rows.
  return dragDelegate_->validateDrop(*data, row, parent.isValid(), action == Qt::CopyAction) != DropOperation::None;
}

bool PlaylistItemListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                         const QModelIndex& parent) {
  (void)column;
  if (!dragDelegate_ || !data) return false;
  return dragDelegate_->acceptDrop(*data, row, parent.isValid(), action == Qt::CopyAction);
}
