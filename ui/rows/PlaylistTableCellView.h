#pragma once

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <optional>
#include <vector>

#include "theme/VNKGradient.h"

class PlaylistItem;

// What one playlist row shows of its item: the state colours, the text colours, the badges and
// their tooltips, the attribute icons and where every part goes for the details level. No
// widgets: the row painting asks it and draws. Frames are in the row's coordinates, y downwards,
// the row's top-left corner at (0, 0).
class PlaylistTableCellView {
 public:
  // In order of precedence.
  enum class RowState { Selected, Unavailable, Playing, Paused, Idle };

  struct TextColors {
    QColor primary;    // title, Finder label name, start time, duration
    QColor secondary;  // codec description, subtitle, modification date
  };

  struct RowStyle {
    RowState state = RowState::Idle;
    QColor outline;
    VNKGradient gradient;
    double cellAlpha = 1.0;
  };

  struct ClosedCaption {
    QString image;  // an image name, empty for none
    QString toolTip;
  };

  // An attribute icon and the rectangle it is drawn in.
  struct AttributeIcon {
    QString image;
    QRectF frame;
  };

  // A part the row shows, and its frame.
  struct Subview {
    enum class Kind { Text, Picture };
    QString name;  // the outlet's name; an attribute icon's image name
    Kind kind;
    QRectF frame;
    QString image;  // a named picture drawn centred in the frame; empty for the others
  };

  static constexpr int kRowHeights[3] = {28, 44, 58};
  // Levels above 2 are drawn as level 2.
  static int rowHeightForLevel(int level);

  static RowState rowState(int32_t playbackStatus, int32_t validationStatus, bool isSelected);
  // The state's outline colour: alpha 1 selected, else 0.5 once played, halved in a window that
  // is not key.
  static QColor colorWithPlaybackStatus(int32_t playbackStatus, int32_t validationStatus, bool isKeyWindow,
                                        bool isSelected, bool alreadyPlayed);
  // The state's background gradient, by the same rule with 0.3 for a played row.
  static VNKGradient gradientWithPlaybackStatus(int32_t playbackStatus, int32_t validationStatus,
                                                bool isKeyWindow, bool isSelected, bool alreadyPlayed);
  // 0.5 for a played row that is not selected, else 1.
  static double cellAlpha(bool isSelected, bool alreadyPlayed);
  static RowStyle rowStyle(int32_t playbackStatus, int32_t validationStatus, bool isKeyWindow,
                           bool isSelected, bool alreadyPlayed);
  // White when selected; black for an item that is not idle; else the file's label colour when
  // one is given, else black. The secondary colour is the primary at alpha 0.8; both get alpha 0.6
  // in a window that is not key.
  static TextColors textColors(bool isSelected, int32_t playbackStatus,
                               const std::optional<QColor>& labelColor, bool isKeyWindow);
  // A label colour made readable as text: same hue and alpha, saturation + 0.1, brightness − 0.3.
  static QColor labelTextColor(const QColor& labelColor);

  static QString warningMessage();

  // The file's label. Linux files carry none: no colour, no image, an empty name.
  static std::optional<QColor> finderColorWithURL(const QUrl& url);
  static QString finderLabelWithURL(const QUrl& url);
  static QString finderLabelImageWithURL(const QUrl& url);

  PlaylistTableCellView(const PlaylistItem* item, int levelOfDetails, bool isSelected, bool isKeyWindow,
                        int32_t defaultResizeMode, bool fileNameColorDisplay, const QSizeF& boundsSize);

  const PlaylistItem* item() const { return item_; }
  // 0, 1 or 2 (higher levels as 2).
  int level() const { return level_; }
  RowStyle style() const;
  // Unchanged (none) while there is no item.
  std::optional<TextColors> updateTextFieldColors() const;
  // The item is being validated: the overlay and the spinning indicators show.
  bool isValidating() const;

  QString badgeImage() const;  // image name, empty for none
  QString bagdeImageToolTip() const;
  ClosedCaption closedCaptionImage() const;
  bool shouldShowWarning() const;
  bool showSubTitle() const { return level_ != 0; }
  bool showFinderLabelDescription() const { return level_ != 0; }
  bool showThumbnailImageView() const { return level_ != 0; }
  bool showVideoCodecDescrition() const { return level_ > 1; }
  bool showLastModificationDate() const;

  // Right to left from the first slot: playback mode, resize, actions, gain, reversed fields.
  std::vector<AttributeIcon> drawAttributes() const;
  // The playback-mode icon's name, empty for normal and unknown modes.
  static QString playbackModeImage(int32_t playbackMode);

  // Frames of the subviews. No text gets a negative width, however narrow the row.
  QRectF backgroundFrame() const;  // the rounded rectangle's
  QRectF titleFrame() const;       // its width follows the icons at level 0
  QRectF subTitleFrame() const;
  QRectF startTimeFrame() const;
  QRectF durationFrame() const;
  QRectF videoCodecDescriptionFrame() const;
  QRectF lastModificationDateFrame() const;
  QRectF finderLabelImageFrame() const;
  QRectF finderLabelDescriptionFrame() const;
  QRectF thumbnailImageFrame() const;
  QRectF badgeImageFrame() const;
  QRectF warningImageFrame() const;
  QRectF closedCaptionImageFrame() const;
  QRectF gettingThumbnailIndicatorFrame() const;
  QRectF validatingViewFrame() const;

  // Every part the row shows for its item and level, as painted: texts, badges, icons,
  // thumbnail and indicators. Nothing while there is no item.
  std::vector<Subview> subviews() const;
  // Where a picture of `pictureSize` is drawn in `frame`: scaled down to fit when it is larger,
  // centred.
  static QRectF pictureFrame(const QRectF& frame, const QSizeF& pictureSize);

  // The tooltip of the subview under `point`; none where no subview with a tooltip is.
  std::optional<QString> toolTipAt(const QPointF& point) const;

 private:
  // A frame given by its lower-left origin, y upwards from the row's bottom edge.
  QRectF frameFromBottom(double x, double y, double width, double height) const;

  const PlaylistItem* item_;
  int level_;
  bool isSelected_;
  bool isKeyWindow_;
  int32_t defaultResizeMode_;
  bool fileNameColorDisplay_;
  QSizeF bounds_;
};
