#pragma once

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>
#include <cstdint>
#include <optional>
#include <vector>

#include "PlaylistTableCellView.h"
#include "UserDefaults.h"

class QAbstractItemView;
class QTimer;

// Paints the playlist's rows: one item per row, read from the model's PlaylistItemRoles::Item.
// The row's background tells its state (selected, unavailable, playing, paused, idle), so the
// view's own selection and focus are never drawn. Rows being validated show a spinning indicator,
// turned by one timer that runs only while such a row is on screen. Follows the user defaults
// "defaultResizeMode", "playbackMode" and "fileNameColorDisplay" and repaints the views it has
// painted in when they change. Main thread only.
class PlaylistRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // Observes the standard user defaults, or `defaults` when given (not owned; it must outlive the
  // delegate).
  explicit PlaylistRowDelegate(QObject* parent = nullptr, UserDefaults* defaults = nullptr);
  ~PlaylistRowDelegate() override;

  // 0, 1 or 2 (rows of 28, 44 and 58); higher levels are drawn as 2. A change lays the views out
  // again.
  int levelOfDetails() const { return levelOfDetails_; }
  void setLevelOfDetails(int level);

  // Whether rows are drawn as in the key window; none (the default) reads the view's active state.
  void setWindowIsKeyOverride(std::optional<bool> isKey);

  int32_t defaultResizeMode() const { return defaultResizeMode_; }
  bool fileNameColorDisplay() const { return fileNameColorDisplay_; }
  // The validation indicators' timer is running.
  bool isValidationTimerActive() const;
  // Thumbnails decoded and scaled so far: once per item, size and thumbnail.
  int thumbnailsDecoded() const { return thumbnailsDecoded_; }

  // The description of the row `option` paints for `item` (none for a row without one).
  PlaylistTableCellView cellView(const PlaylistItem* item, const QStyleOptionViewItem& option) const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  // A row's picture as drawn, kept until its item's thumbnail changes. Keyed by the item and the
  // size drawn; compared only, never used: the item may be gone.
  struct ThumbnailKey {
    const PlaylistItem* item;
    QSize size;
    bool operator==(const ThumbnailKey&) const = default;
    friend size_t qHash(const ThumbnailKey& key, size_t seed = 0) {
      return qHashMulti(seed, key.item, key.size.width(), key.size.height());
    }
  };
  struct Thumbnail {
    QByteArray data;  // what the pixmap was made from
    qint64 imageKey = 0;  // or the item's own picture, when it has no thumbnail data
    QPixmap pixmap;
  };

  void defaultResizeModeDidChange(int32_t mode);
  void defaultPlaybackModeDidChange();
  void setFileNameColorDisplay(bool display);
  void redrawViews();
  void turnValidationIndicators();
  void rememberView(const QWidget* widget) const;
  void rememberValidatingRow(const QWidget* widget, const QModelIndex& index) const;
  QPixmap thumbnailFor(const PlaylistItem& item, const QSizeF& size) const;
  bool isKeyWindow(const QStyleOptionViewItem& option) const;

  UserDefaults& defaults_;
  std::vector<UserDefaults::ObserverToken> observerTokens_;
  int levelOfDetails_ = 0;
  std::optional<bool> windowIsKeyOverride_;
  int32_t defaultResizeMode_ = 0;
  bool fileNameColorDisplay_ = false;
  QTimer* validationTimer_;
  // Views painted in, and the rows on screen that are being validated.
  mutable std::vector<QPointer<QAbstractItemView>> views_;
  struct ValidatingRow {
    QPointer<QAbstractItemView> view;
    QPersistentModelIndex index;
  };
  mutable std::vector<ValidatingRow> validatingRows_;
  // The rows' pictures, the least recently drawn going first.
  mutable QCache<ThumbnailKey, Thumbnail> thumbnails_;
  mutable int thumbnailsDecoded_ = 0;
};
