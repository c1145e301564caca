#pragma once

#include "PlaylistItem.h"

#include <QAbstractListModel>
#include <QHash>
#include <QMetaObject>
#include <QSet>

#include <memory>
#include <mutex>
#include <vector>

class PlaylistDocument;
class PlaylistTableDragDelegate;

// The playlist's items, one row each in document order: the item under PlaylistItemRoles::Item,
// its name as the display text. The rows follow the document at every reload by row ranges: rows
// of items that left are removed, rows of new items inserted, a new order of the same items is a
// layout change; only the items that come or go are connected or disconnected. An item's change,
// on whatever thread, repaints its row later on the main thread, changes coalesced. Drags and
// drops are decided by the drag delegate: Qt::CopyAction asks for a copy (the copy modifier
// held), Qt::MoveAction for a plain drop.
class PlaylistItemListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  PlaylistItemListModel(PlaylistDocument& document, PlaylistTableDragDelegate* dragDelegate, QObject* parent = nullptr);
  ~PlaylistItemListModel() override;

  // Follows the document's list as it is now, then repaints the rows.
  void reload();
  // Shows the document's list afresh (a model reset): the view reads its row height again.
  void resetRows();
  // The document or its window is going away: no rows, no drops from now on.
  void detach();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  QStringList mimeTypes() const override;
  // The pasteboard of a drag of the rows; none when the rows may not be dragged.
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  // `row` -1 drops below the last row; a valid `parent` is a drop onto a row.
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }

 private:
  // The items changed since the last repaint, shared with the observations, which run on the
  // thread of the change.
  struct ChangedItems {
    std::mutex mutex;
    PlaylistItemListModel* model = nullptr;  // none once the model is going away
    QSet<const PlaylistItem*> items;
    bool flushScheduled = false;
  };

  void observe(const PlaylistItem::Ptr& item);
  void stopObserving(const PlaylistItem* item);
  void stopObservingAll();
  void indexRows();
  void flushItemChanges();

  PlaylistDocument* document_;
  PlaylistTableDragDelegate* dragDelegate_;
  // The items the rows show, held while they are shown.
  std::vector<PlaylistItem::Ptr> rows_;
  QHash<const PlaylistItem*, QMetaObject::Connection> itemConnections_;
  QHash<const PlaylistItem*, int> rowOfItem_;
  std::shared_ptr<ChangedItems> changed_ = std::make_shared<ChangedItems>();
};
