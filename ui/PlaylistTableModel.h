#pragma once

#include <QAbstractTableModel>
#include <QMetaObject>

#include <vector>

class PlaylistDocument;

// The playlist's items as a plain table: name, duration, status. Reloads when told; an item's
// change repaints its row (item changes may come from any thread, so they are queued).
class PlaylistTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { NameColumn = 0, DurationColumn = 1, StatusColumn = 2, ColumnCount = 3 };

  explicit PlaylistTableModel(PlaylistDocument& document, QObject* parent = nullptr);

  void reload();
  // The document is going away: the table is empty from now on.
  void detachDocument();
  // The text of the status column for an item's playback and validation statuses.
  static QString statusText(int playbackStatus, int validationStatus);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  void observeItems();

  PlaylistDocument* document_;
  std::vector<QMetaObject::Connection> itemConnections_;
};
