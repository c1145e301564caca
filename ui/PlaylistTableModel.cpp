/*
 * Presents a playlist document as a read-only, three-column table, reading each cell from the
 * document on request and keeping no copy. What it does hold is one queued connection per item,
 * which turns that item's change into a dataChanged for its row. The connections cover the items
 * present when they were last built, so reload() must follow a change to the list itself.
 */
#include "PlaylistTableModel.h"

#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "TimecodeUtilities.h"


PlaylistTableModel::PlaylistTableModel(PlaylistDocument& document, QObject* parent)
    : QAbstractTableModel(parent), document_(&document) {
  observeItems();
}

void PlaylistTableModel::reload() {
  beginResetModel();
  endResetModel();
  observeItems();
}

void PlaylistTableModel::detachDocument() {
  beginResetModel();
  // Cleared inside the reset, so views that ask again afterwards find no rows. observeItems() then
  // drops the old connections and makes no new ones.
  document_ = nullptr;
  endResetModel();
  observeItems();
}

void PlaylistTableModel::observeItems() {
  for (const QMetaObject::Connection& connection : itemConnections_) QObject::disconnect(connection);
  itemConnections_.clear();
  if (!document_) return;
  for (const PlaylistItem::Ptr& item : document_->playlistItems()) {
    PlaylistItem* observed = item.get();
    // The slot runs later, when the document may be detached or the item moved or removed. The row
    // is therefore looked up at that moment instead of being captured, and an item no longer found
    // is ignored.
    itemConnections_.push_back(connect(
        observed, &ObservableObject::valueChanged, this,
        [this, observed](const QString&) {
          if (!document_) return;
          const std::size_t row = document_->indexOfPlaylistItem(observed);
          if (row == kNotFoundIndex || int(row) >= rowCount()) return;
          emit dataChanged(index(int(row), 0), index(int(row), ColumnCount - 1));
        },
        Qt::QueuedConnection));
  }
}

// Playback outranks validation: an offline item that is playing reads "Playing", and "Offline"
// appears once it is in none of the three playback states.
QString PlaylistTableModel::statusText(int playbackStatus, int validationStatus) {
  switch (playbackStatus) {
    case PlaylistItemPlaybackStatusPlaying:
      return tr("Playing");
    case PlaylistItemPlaybackStatusPaused:
      return tr("Paused");
    case PlaylistItemPlaybackStatusHoldingLastFrame:
      return tr("Holding last frame");
    default:
      break;
  }
  switch (validationStatus) {
    case ValidationStatusInvalid:
      return tr("Invalid");
    case ValidationStatusOffline:
      return tr("Offline");
    default:
      return QString();
  }
}

int PlaylistTableModel::rowCount(const QModelIndex& parent) const {
  // A valid parent means a cell, and cells have no children in a flat table.
  return parent.isValid() || !document_ ? 0 : int(document_->playlistItemsCount());
}

int PlaylistTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant PlaylistTableModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || !document_) return QVariant();
  const PlaylistItem::Ptr item = document_->playlistItemAtIndex(std::size_t(index.row()));
  if (!item) return QVariant();
  switch (index.column()) {
    case NameColumn:
      return item->displayName();
    case DurationColumn:
      return TimecodeUtilities::timecodeStringWithTime(item->durationInSeconds(), item->framesPerSecond(),
                                                       item->dropFrame());
    case StatusColumn:
      return statusText(item->playbackStatus(), item->validationStatus());
    default:
      return QVariant();
  }
}

QVariant PlaylistTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return QVariant();
  switch (section) {
    case NameColumn:
      return tr("Name");
    case DurationColumn:
      return tr("Duration");
    case StatusColumn:
      return tr("Status");
    default:
      return QVariant();
  }
}
