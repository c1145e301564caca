#include "PlaylistItemListModel.h"

#include "PlaylistDocument.h"
#include "PlaylistItemPasteboard.h"
#include "PlaylistItemRoles.h"
#include "PlaylistWindowController.h"

#include <QMimeData>

#include <algorithm>

PlaylistItemListModel::PlaylistItemListModel(PlaylistDocument& document, PlaylistWindowController* controller,
                                             QObject* parent)
    : QAbstractListModel(parent), document_(&document), controller_(controller) {
  changed_->model = this;
  rowCount_ = int(document_->playlistItemsCount());
  observeItems();
}

PlaylistItemListModel::~PlaylistItemListModel() {
  {
    std::lock_guard lock(changed_->mutex);
    changed_->model = nullptr;
  }
  for (const QMetaObject::Connection& connection : itemConnections_) QObject::disconnect(connection);
}

void PlaylistItemListModel::reload() {
  beginResetModel();
  rowCount_ = document_ ? int(document_->playlistItemsCount()) : 0;
  endResetModel();
  observeItems();
}

void PlaylistItemListModel::detach() {
  beginResetModel();
  document_ = nullptr;
  controller_ = nullptr;
  rowCount_ = 0;
  endResetModel();
  observeItems();
}

void PlaylistItemListModel::observeItems() {
  for (const QMetaObject::Connection& connection : itemConnections_) QObject::disconnect(connection);
  itemConnections_.clear();
  rowOfItem_.clear();
  if (!document_) return;
  const PlaylistDocument::Items items = document_->playlistItems();
  itemConnections_.reserve(items.size());
  rowOfItem_.reserve(qsizetype(items.size()));
  for (std::size_t row = 0; row < items.size(); ++row) {
    const PlaylistItem* observed = items[row].get();
    rowOfItem_.insert(observed, int(row));
    // Run on the thread of the change: only noted here, repainted once on the main thread. The
    // item is the connection's context: a signal emitted on another thread must never reach a
    // receiver being freed on this one, so the model disconnects itself.
    itemConnections_.push_back(connect(
        observed, &ObservableObject::valueChanged, observed,
        [changed = changed_, observed](const QString&) {
          std::lock_guard lock(changed->mutex);
          changed->items.insert(observed);
          if (changed->flushScheduled || !changed->model) return;
          changed->flushScheduled = true;
          QMetaObject::invokeMethod(changed->model, &PlaylistItemListModel::flushItemChanges, Qt::QueuedConnection);
        },
        Qt::DirectConnection));
  }
}

void PlaylistItemListModel::flushItemChanges() {
  QSet<const PlaylistItem*> changed;
  {
    std::lock_guard lock(changed_->mutex);
    changed = std::exchange(changed_->items, {});
    changed_->flushScheduled = false;
  }
  if (!document_) return;
  int first = rowCount_;
  int last = -1;
  for (const PlaylistItem* item : changed) {
    const auto found = rowOfItem_.constFind(item);
    if (found == rowOfItem_.constEnd() || found.value() >= rowCount_) continue;
    // Only compared, never used: the item may be gone.
    if (document_->playlistItemAtIndex(std::size_t(found.value())).get() != item) continue;
    first = std::min(first, found.value());
    last = std::max(last, found.value());
  }
  if (last >= first) emit dataChanged(index(first), index(last));
}

int PlaylistItemListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rowCount_; }

QVariant PlaylistItemListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !document_ || index.row() >= rowCount_) return QVariant();
  const PlaylistItem::Ptr item = document_->playlistItemAtIndex(std::size_t(index.row()));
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
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList PlaylistItemListModel::mimeTypes() const {
  return {PlaylistItemPasteboard::kItemsType, QStringLiteral("text/uri-list")};
}

QMimeData* PlaylistItemListModel::mimeData(const QModelIndexList& indexes) const {
  if (!controller_) return nullptr;
  IndexSet rows;
  for (const QModelIndex& index : indexes) {
    if (index.isValid() && index.row() < rowCount_) rows.insert(std::size_t(index.row()));
  }
  if (rows.empty()) return nullptr;
  return controller_->writeRowsForDrag(rows).release();
}

bool PlaylistItemListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                            const QModelIndex& parent) const {
  (void)column;
  if (!controller_ || !data) return false;
  return controller_->validateDrop(*data, row, parent.isValid(), action == Qt::CopyAction) != DropOperation::None;
}

bool PlaylistItemListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                         const QModelIndex& parent) {
  (void)column;
  if (!controller_ || !data) return false;
  return controller_->acceptDrop(*data, row, parent.isValid(), action == Qt::CopyAction);
}
