/*
 * Works out, for one playlist item at a given level of detail and row size, what a row shows:
 * background style, text colours, visible parts with their frames and picture names, and tooltips.
 * It paints nothing and changes nothing in the item, which is read anew on each query. The static
 * style and colour methods take raw status values; the instance methods feed them the item's own.
 * Frames come from tables indexed by level, many measured up from the bottom edge and flipped
 * against the bounds height, so the bounds should have the level's row height. subviews and
 * toolTipAt share these frames.
 */
#include "PlaylistTableCellView.h"

#include <QPointF>
#include <algorithm>
#include <array>
#include <cmath>

#include "PlaylistItem.h"
#include "PlaylistItemTypes.h"
#include "VNKLiveSource.h"

namespace {

using RowState = PlaylistTableCellView::RowState;

// Right of the title: the start time and the duration.
constexpr double kTimesWidth = 95;
// The times' left edge, from the right edge: clear of the first attribute slot at level 0.
constexpr double kTimesLeft = 93;
// A date with its time ("1 Dec 2026 09:30") needs more room than the times above it.
constexpr double kDateWidth = 160;
constexpr double kTitleHeight = 16;
constexpr double kIconSize = 13;
// Step between attribute icons, which run leftwards: a 13 wide icon leaves a gap of 3. titleFrame
// gives up the same step per icon at level 0, so the two must change together.
constexpr double kIconSpacing = 16;
constexpr double kTitleX[3] = {105, 135, 135};
// Measured down from the row's top edge, unlike the origins below.
constexpr double kTitleTop[3] = {6, 4, 4};

struct Origin {
  double x;
  double y;
};
// Lower-left origins, y upwards from the row's bottom edge.
constexpr Origin kBadgeOrigin[3] = {{48, -8}, {70, 0}, {70, 7}};
constexpr QSizeF kBadgeSize(16, 44);
constexpr Origin kWarningOrigin[3] = {{71, 9}, {7, 7}, {7, 7}};
constexpr QSizeF kWarningSize(12, 12);
// One origin is enough for all levels, as level 0 never shows a caption picture.
constexpr Origin kClosedCaptionOrigin = {26, 7};
constexpr QSizeF kClosedCaptionSize(20, 12);
constexpr double kThumbnailX = 88;
constexpr double kThumbnailY[3] = {2, 2, 9};
constexpr QSizeF kThumbnailSize(44, 40);
constexpr Origin kSpinnerOrigin[3] = {{89, 7}, {94, 13}, {94, 20}};
constexpr QSizeF kSpinnerSize(16, 16);
constexpr Origin kFinderLabelImageOrigin[3] = {{91, 9.5}, {137, 7}, {137, 23}};
constexpr QSizeF kFinderLabelImageSize(11, 11);
constexpr Origin kFinderLabelDescriptionOrigin[3] = {{150, 22}, {150, 5}, {150, 21}};
// At level 2 the subtitle moves up to 21, leaving room for the bottom line, which fills 4 to 20.
constexpr double kSubTitleY[3] = {5, 5, 21};
constexpr double kBottomLineY = 4;
// The first attribute slot: x from the right edge, y.
constexpr Origin kFirstAttributeSlot[3] = {{106, 8.5}, {21, 7}, {21, 22.5}};

// A state's colours at full strength; fading is applied to copies, so the shared table never
// changes.
struct StateColors {
  QColor outline;
  VNKGradient gradient;
};

QColor rgb255(int red, int green, int blue) {
  return QColor::fromRgbF(red / 255.f, green / 255.f, blue / 255.f);
}

// The table is built at the first call and lives for the run, so callers may hold the returned
// reference. It is indexed by the enum's value without a bounds check: a new or moved RowState
// needs its entry at the same position here.
const StateColors& stateColors(RowState state) {
  static const std::array<StateColors, 5> colors = {{
      // In RowState order: selected, unavailable, playing, paused, idle.
      {QColor::fromRgbF(0.55f, 0.55f, 0.65f), VNKGradient(rgb255(153, 179, 224), rgb255(128, 153, 199))},
      {QColor::fromRgbF(0.71f, 0.0f, 0.01f), VNKGradient(rgb255(252, 72, 72), rgb255(255, 52, 52))},
      {QColor::fromRgbF(0.28f, 0.6f, 0.09f), VNKGradient(rgb255(80, 210, 48), rgb255(80, 200, 48))},
      {QColor::fromRgbF(0.7f, 0.38f, 0.0f), VNKGradient(rgb255(255, 161, 10), rgb255(255, 141, 10))},
      {QColor::fromRgbF(0.7f, 0.7f, 0.7f), VNKGradient(rgb255(229, 229, 229), rgb255(204, 204, 204))},
  }};
  return colors[static_cast<std::size_t>(state)];
}

double stateAlpha(bool isKeyWindow, bool isSelected, bool alreadyPlayed, double playedAlpha) {
  double alpha = isSelected ? 1.0 : (alreadyPlayed ? playedAlpha : 1.0);
  if (!isKeyWindow) alpha /= 2;
  return alpha;
}

// Replaces the colour's alpha instead of multiplying it; the caller's colour is untouched, as the
// parameter is a copy.
QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

}  // namespace

// Clamps as the constructor does, so a row's height and its layout agree for out-of-range levels:
// 5 counts as 2, -1 as 0.
int PlaylistTableCellView::rowHeightForLevel(int level) { return kRowHeights[std::clamp(level, 0, 2)]; }

// The order of the tests is the priority: selection hides every other state, and an unavailable
// item looks unavailable even if its playback status says playing. Items not yet validated go on
// to the playback tests. Holding the last frame has no state of its own and ends as Idle; only its
// badge tells it apart.
PlaylistTableCellView::RowState PlaylistTableCellView::rowState(int32_t playbackStatus,
                                                                int32_t validationStatus, bool isSelected) {
  if (isSelected) return RowState::Selected;
  if (validationStatus == ValidationStatusInvalid || validationStatus == ValidationStatusOffline)
    return RowState::Unavailable;
  if (playbackStatus == PlaylistItemPlaybackStatusPlaying) return RowState::Playing;
  if (playbackStatus == PlaylistItemPlaybackStatusPaused) return RowState::Paused;
  return RowState::Idle;
}

// The outline of a played, unselected row drops to 0.5, or 0.25 when the window is not key.
QColor PlaylistTableCellView::colorWithPlaybackStatus(int32_t playbackStatus, int32_t validationStatus,
                                                      bool isKeyWindow, bool isSelected, bool alreadyPlayed) {
  const QColor& color = stateColors(rowState(playbackStatus, validationStatus, isSelected)).outline;
  const double alpha = stateAlpha(isKeyWindow, isSelected, alreadyPlayed, 0.5);
  return alpha != 1.0 ? withAlpha(color, alpha) : color;
}

// Fades played rows further than the outline does, 0.3 against 0.5, so the border stays stronger
// than the fill.
VNKGradient PlaylistTableCellView::gradientWithPlaybackStatus(int32_t playbackStatus,
                                                              int32_t validationStatus, bool isKeyWindow,
                                                              bool isSelected, bool alreadyPlayed) {
  const VNKGradient& gradient = stateColors(rowState(playbackStatus, validationStatus, isSelected)).gradient;
  const double alpha = stateAlpha(isKeyWindow, isSelected, alreadyPlayed, 0.3);
  return alpha != 1.0 ? gradient.gradientWithAlphaComponent(alpha) : gradient;
}

// Unlike the outline and gradient, this does not depend on whether the window is key.
double PlaylistTableCellView::cellAlpha(bool isSelected, bool alreadyPlayed) {
  return alreadyPlayed && !isSelected ? 0.5 : 1.0;
}

// Each helper derives the state again from the same arguments, so state, outline and gradient
// agree as long as all of them receive the same values.
PlaylistTableCellView::RowStyle PlaylistTableCellView::rowStyle(int32_t playbackStatus,
                                                                int32_t validationStatus, bool isKeyWindow,
                                                                bool isSelected, bool alreadyPlayed) {
  RowStyle style;
  style.state = rowState(playbackStatus, validationStatus, isSelected);
  style.outline =
      colorWithPlaybackStatus(playbackStatus, validationStatus, isKeyWindow, isSelected, alreadyPlayed);
  style.gradient =
      gradientWithPlaybackStatus(playbackStatus, validationStatus, isKeyWindow, isSelected, alreadyPlayed);
  style.cellAlpha = cellAlpha(isSelected, alreadyPlayed);
  return style;
}

// White on a selected row comes first; a label colour counts only while playback is idle, so
// playing, paused and holding rows keep black text.
PlaylistTableCellView::TextColors PlaylistTableCellView::textColors(bool isSelected, int32_t playbackStatus,
                                                                    const std::optional<QColor>& labelColor,
                                                                    bool isKeyWindow) {
  QColor primary = Qt::black;
  if (isSelected)
    primary = Qt::white;
  else if (playbackStatus == PlaylistItemPlaybackStatusIdle && labelColor)
    primary = labelTextColor(*labelColor);
  TextColors colors{primary, withAlpha(primary, 0.8)};
  // As withAlpha replaces the alpha, both colours end at 0.6 here; the secondary one goes from 0.8
  // to 0.6, not to 0.48.
  if (!isKeyWindow) {
    colors.primary = withAlpha(colors.primary, 0.6);
    colors.secondary = withAlpha(colors.secondary, 0.6);
  }
  return colors;
}

QColor PlaylistTableCellView::labelTextColor(const QColor& labelColor) {
  const QColor hsv = labelColor.toHsv();
  const float saturation = std::clamp(hsv.hsvSaturationF() + 0.1f, 0.0f, 1.0f);
  const float brightness = std::clamp(hsv.valueF() - 0.3f, 0.0f, 1.0f);
  return QColor::fromHsvF(hsv.hsvHueF(), saturation, brightness, hsv.alphaF());
}

QString PlaylistTableCellView::warningMessage() {
  return QStringLiteral("The clip uses a different fps than the selected video output.");
}

std::optional<QColor> PlaylistTableCellView::finderColorWithURL(const QUrl& url) {
  (void)url;
  return std::nullopt;
}

QString PlaylistTableCellView::finderLabelWithURL(const QUrl& url) {
  (void)url;
  return QString("");
}

QString PlaylistTableCellView::finderLabelImageWithURL(const QUrl& url) {
  (void)url;
  return QString();
}

// `item` may be null, which stands for a row without one. The level is clamped here because the
// frame methods use it as an unchecked index into tables of three entries.
PlaylistTableCellView::PlaylistTableCellView(const PlaylistItem* item, int levelOfDetails, bool isSelected,
                                             bool isKeyWindow, int32_t defaultResizeMode,
                                             bool fileNameColorDisplay, const QSizeF& boundsSize)
    : item_(item),
      level_(std::clamp(levelOfDetails, 0, 2)),
      isSelected_(isSelected),
      isKeyWindow_(isKeyWindow),
      defaultResizeMode_(defaultResizeMode),
      fileNameColorDisplay_(fileNameColorDisplay),
      bounds_(boundsSize) {}

// A row without an item is styled as idle, valid and not played, so it still gets a background and
// still shows selection.
PlaylistTableCellView::RowStyle PlaylistTableCellView::style() const {
  if (!item_)
    return rowStyle(PlaylistItemPlaybackStatusIdle, ValidationStatusValid, isKeyWindow_, isSelected_, false);
  return rowStyle(item_->playbackStatus(), item_->validationStatus(), isKeyWindow_, isSelected_,
                  item_->isAlreadyPlayed());
}

std::optional<PlaylistTableCellView::TextColors> PlaylistTableCellView::updateTextFieldColors() const {
  if (!item_) return std::nullopt;
  const std::optional<QColor> label =
      fileNameColorDisplay_ ? finderColorWithURL(item_->mediaFileURL()) : std::nullopt;
  return textColors(isSelected_, item_->playbackStatus(), label, isKeyWindow_);
}

bool PlaylistTableCellView::isValidating() const {
  return item_ && item_->validationStatus() == ValidationStatusNotYetValidated;
}

// Validation is tested before playback: an item not yet validated has no badge, even while
// playing. The lock is the weakest, shown only on a valid, idle item.
QString PlaylistTableCellView::badgeImage() const {
  if (!item_) return QString();
  const bool small = level_ == 0;
  switch (item_->validationStatus()) {
    case ValidationStatusInvalid:
    case ValidationStatusOffline:
      return small ? QStringLiteral("OfflineSmall") : QStringLiteral("Offline");
    case ValidationStatusValid:
      switch (item_->playbackStatus()) {
        case PlaylistItemPlaybackStatusHoldingLastFrame:
          return small ? QStringLiteral("HoldLastSmall") : QStringLiteral("HoldLastFrameBadge");
        case PlaylistItemPlaybackStatusPaused:
          return small ? QStringLiteral("PausedSmall") : QStringLiteral("Paused");
        case PlaylistItemPlaybackStatusPlaying:
          return small ? QStringLiteral("PlaySmall") : QStringLiteral("Playing");
        case PlaylistItemPlaybackStatusIdle:
          if (item_->isLocked()) return small ? QStringLiteral("LockedSmall") : QStringLiteral("Locked");
          return QString();
        default:
          return QString();
      }
    default:
      return QString();
  }
}

// Only the invalid and offline badges have a tip. A live clip gives the reason its source failed,
// or an empty text when that reason has no wording; toolTipAt turns empty texts into no tip.
QString PlaylistTableCellView::bagdeImageToolTip() const {
  if (!item_) return QString("");
  switch (item_->validationStatus()) {
    case ValidationStatusInvalid:
      return QStringLiteral("Media is in an unsupported format");
    case ValidationStatusOffline:
      if (item_->isLiveClip())
        return VNKLiveSource::stringFromValidationErrorReason(item_->validationErrorReason())
            .value_or(QString(""));
      return QStringLiteral("Media file cannot be found (offline)");
    default:
      return QString("");
  }
}

PlaylistTableCellView::ClosedCaption PlaylistTableCellView::closedCaptionImage() const {
  const ClosedCaption none{QString(), QString("")};
  if (!item_ || level_ == 0) return none;
  const std::optional<QStringList> types = item_->availableClosedCaptionTypes();
  // The empty check must come before first(), which needs a non-empty list. Only the first type is
  // looked at, so a CEA-708 track listed second does not count.
  if (!types || types->isEmpty()) return none;
  const QString& type = types->first();
  const QString notPreserved = QStringLiteral("CCNotPreserved");
  if (type == QLatin1String("CEA-608"))
    return {notPreserved,
            QStringLiteral("The CC track is CEA-608. Only CEA-708 tracks in HD are supported.")};
  if (type == QLatin1String("ATSC"))
    return {notPreserved,
            QStringLiteral("CC is not supported in SD. Only CEA-708 tracks in HD are supported.")};
  if (type == QLatin1String("CEA-708")) {
    // Level 0 has already returned, so this depends only on the validation reason being a wrong
    // frame rate, not on playback.
    if (shouldShowWarning())
      return {notPreserved,
              QStringLiteral("A valid CC CEA-708 HD track can be found, but it won't be preserved on "
                             "output because the file has a different fps than the output.")};
    return {QStringLiteral("CC"), QString("")};
  }
  return none;
}

// At level 0 the warning gives way as soon as the item is playing, paused or holding its last
// frame; at levels 1 and 2 it stays throughout.
bool PlaylistTableCellView::shouldShowWarning() const {
  if (!item_ || item_->validationErrorReason() != ValidationErrorReasonIncorrectFrameRate) return false;
  return level_ != 0 || item_->playbackStatus() == PlaylistItemPlaybackStatusIdle;
}

bool PlaylistTableCellView::showLastModificationDate() const {
  return level_ >= 2 && item_ && !item_->isLiveClip();
}

QString PlaylistTableCellView::playbackModeImage(int32_t playbackMode) {
  switch (playbackMode) {
    case PlaylistItemPlaybackModeStop:
      return QStringLiteral("StopAtEnd");
    case PlaylistItemPlaybackModeHoldLastFrame:
      return QStringLiteral("HoldLastFrame");
    case PlaylistItemPlaybackModeChain:
      return QStringLiteral("Chain");
    case PlaylistItemPlaybackModeLoop:
      return QStringLiteral("Loop");
    default:
      return QString();
  }
}

// Collects only the icons that apply, then places them from right to left in that order, so a
// missing one leaves no gap. titleFrame relies on the count.
std::vector<PlaylistTableCellView::AttributeIcon> PlaylistTableCellView::drawAttributes() const {
  std::vector<AttributeIcon> icons;
  if (!item_) return icons;
  QStringList images;
  const QString mode = playbackModeImage(item_->playbackMode());
  if (!mode.isEmpty()) images << mode;
  if (item_->resizeMode() != defaultResizeMode_) images << QStringLiteral("resize");
  if (!item_->actions().isEmpty()) images << QStringLiteral("Action");
  const double volume = item_->audioVolume();
  // Volumes from 0.936 to 1.065, both included, count as unchanged: 0.95 gives no icon, 0.9 does.
  if (volume < 0.936 || volume > 1.065) images << QStringLiteral("AudioVolumeGain");
  if (item_->reverseFieldOrder()) images << QStringLiteral("ReverseFieldBadge");
  const Origin slot = kFirstAttributeSlot[level_];
  const double x0 = bounds_.width() - slot.x;
  for (int n = 0; n < images.size(); ++n) {
    // In a row 400 wide and 28 high at level 0, x0 is 294 and the icons start at 294, 278, 262 and
    // so on. std::round takes the slot's 8.5 up to 9, which puts their top at 28 - 9 - 13 = 6.
    icons.push_back({images[n], frameFromBottom(std::round(x0 - kIconSpacing * n), std::round(slot.y),
                                                kIconSize, kIconSize)});
  }
  return icons;
}

// Flips a lower-left origin into Qt's coordinates, where y grows downwards: in a row 44 high, y 5
// and height 16 give a top of 23.
QRectF PlaylistTableCellView::frameFromBottom(double x, double y, double width, double height) const {
  return QRectF(x, bounds_.height() - y - height, width, height);
}

// The half units let a one-pixel line along this edge cover whole pixels instead of straddling
// two.
QRectF PlaylistTableCellView::backgroundFrame() const {
  return QRectF(QPointF(0, 0), bounds_).adjusted(2.5, 1.5, -2.5, -1.5);
}

// At level 0 the icons share the title's line, so each takes 16 off its width: in a row 400 wide
// with two icons, 400 - 95 - 105 - 32 = 168. The title then ends at 273, before the leftmost icon
// at 278. Narrow rows give width 0, never a negative one.
QRectF PlaylistTableCellView::titleFrame() const {
  const double x = kTitleX[level_];
  double width = bounds_.width() - kTimesWidth - x;
  if (level_ == 0) width -= kIconSpacing * double(drawAttributes().size());
  return QRectF(x, kTitleTop[level_], std::max(0.0, width), kTitleHeight);
}

// Needs no allowance for icons on the same line at levels 1 and 2: the fifth and last possible one
// starts 85 from the right edge, and this text ends at 95.
QRectF PlaylistTableCellView::subTitleFrame() const {
  const double x = kTitleX[level_];
  return frameFromBottom(x, kSubTitleY[level_], std::max(0.0, bounds_.width() - kTimesWidth - x),
                         kTitleHeight);
}

// Ends 49 from the right edge, one unit before the duration starts at 48.
QRectF PlaylistTableCellView::startTimeFrame() const {
  return QRectF(bounds_.width() - kTimesLeft, kTitleTop[level_], 44, kTitleHeight);
}

QRectF PlaylistTableCellView::durationFrame() const {
  return QRectF(bounds_.width() - 48, kTitleTop[level_], 44, kTitleHeight);
}

// Ends where the date's frame begins, 160 from the right edge, whether or not a date is shown.
QRectF PlaylistTableCellView::videoCodecDescriptionFrame() const {
  const double x = kTitleX[level_];
  return frameFromBottom(x, kBottomLineY, std::max(0.0, bounds_.width() - kDateWidth - x), kTitleHeight);
}

QRectF PlaylistTableCellView::lastModificationDateFrame() const {
  return frameFromBottom(bounds_.width() - kDateWidth, kBottomLineY, kDateWidth - 5, kTitleHeight);
}

QRectF PlaylistTableCellView::finderLabelImageFrame() const {
  const Origin origin = kFinderLabelImageOrigin[level_];
  return frameFromBottom(origin.x, origin.y, kFinderLabelImageSize.width(), kFinderLabelImageSize.height());
}

QRectF PlaylistTableCellView::finderLabelDescriptionFrame() const {
  const Origin origin = kFinderLabelDescriptionOrigin[level_];
  return frameFromBottom(origin.x, origin.y, std::max(0.0, bounds_.width() - kTimesWidth - origin.x),
                         kTitleHeight);
}

QRectF PlaylistTableCellView::thumbnailImageFrame() const {
  return frameFromBottom(kThumbnailX, kThumbnailY[level_], kThumbnailSize.width(), kThumbnailSize.height());
}

// At level 0 the frame is taller than the row: its top is 28 + 8 - 44 = -8 and it reaches 8 below
// the bottom edge. It is still centred on the row, so a small picture centred in it lands mid-row.
QRectF PlaylistTableCellView::badgeImageFrame() const {
  const Origin origin = kBadgeOrigin[level_];
  return frameFromBottom(origin.x, origin.y, kBadgeSize.width(), kBadgeSize.height());
}

QRectF PlaylistTableCellView::warningImageFrame() const {
  const Origin origin = kWarningOrigin[level_];
  return frameFromBottom(origin.x, origin.y, kWarningSize.width(), kWarningSize.height());
}

QRectF PlaylistTableCellView::closedCaptionImageFrame() const {
  return frameFromBottom(kClosedCaptionOrigin.x, kClosedCaptionOrigin.y, kClosedCaptionSize.width(),
                         kClosedCaptionSize.height());
}

QRectF PlaylistTableCellView::gettingThumbnailIndicatorFrame() const {
  const Origin origin = kSpinnerOrigin[level_];
  return frameFromBottom(origin.x, origin.y, kSpinnerSize.width(), kSpinnerSize.height());
}

// Spans the room of both times, since its text replaces them during validation.
QRectF PlaylistTableCellView::validatingViewFrame() const {
  return QRectF(bounds_.width() - kTimesLeft, kTitleTop[level_], kTimesLeft - 5, kTitleHeight);
}

// The frame methods answer even for parts that are not shown, so the conditions here decide
// visibility. Parts are listed in the order of the calls below, and a row without an item has
// none.
std::vector<PlaylistTableCellView::Subview> PlaylistTableCellView::subviews() const {
  std::vector<Subview> parts;
  if (!item_) return parts;
  const auto text = [&](const char* name, const QRectF& frame) {
    parts.push_back({QString::fromLatin1(name), Subview::Kind::Text, frame, QString()});
  };
  const auto picture = [&](const QString& name, const QRectF& frame, const QString& image) {
    parts.push_back({name, Subview::Kind::Picture, frame, image});
  };
  const QUrl url = item_->mediaFileURL();
  const QString labelImage = finderLabelImageWithURL(url);
  if (!labelImage.isEmpty())
    picture(QStringLiteral("finderLabelImage"), finderLabelImageFrame(), labelImage);
  for (const AttributeIcon& icon : drawAttributes()) picture(icon.image, icon.frame, icon.image);
  text("titleTextField", titleFrame());
  if (showSubTitle()) text("subTitleTextField", subTitleFrame());
  if (showFinderLabelDescription() && !finderLabelWithURL(url).isEmpty())
    text("finderLabelDescriptionField", finderLabelDescriptionFrame());
  if (showVideoCodecDescrition()) text("videoCodecDescriptionField", videoCodecDescriptionFrame());
  if (showLastModificationDate()) text("lastModificationDateField", lastModificationDateFrame());
  if (isValidating()) {
    text("validatingView", validatingViewFrame());
    // An empty picture name, here and for the thumbnail, marks a part whose picture is not a named
    // image.
    picture(QStringLiteral("gettingThumbnailIndicator"), gettingThumbnailIndicatorFrame(), QString());
  } else {
    text("startTimeTextField", startTimeFrame());
    text("durationTextField", durationFrame());
  }
  if (showThumbnailImageView())
    picture(QStringLiteral("thumbnailImageView"), thumbnailImageFrame(), QString());
  const QString badge = badgeImage();
  if (!badge.isEmpty()) picture(QStringLiteral("badgeImageView"), badgeImageFrame(), badge);
  if (shouldShowWarning())
    picture(QStringLiteral("warningImageView"), warningImageFrame(), QStringLiteral("Warning"));
  const QString caption = closedCaptionImage().image;
  if (!caption.isEmpty())
    picture(QStringLiteral("closedCaptionImageView"), closedCaptionImageFrame(), caption);
  return parts;
}

// Only ever shrinks: an 88 by 40 picture in a 44 by 40 frame becomes 44 by 20 with 10 free above
// and below, while a smaller one keeps its size and is centred.
QRectF PlaylistTableCellView::pictureFrame(const QRectF& frame, const QSizeF& pictureSize) {
  QSizeF size = pictureSize;
  if (size.width() > frame.width() || size.height() > frame.height())
    size.scale(frame.size(), Qt::KeepAspectRatio);
  return QRectF(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2, size.width(),
                size.height());
}

std::optional<QString> PlaylistTableCellView::toolTipAt(const QPointF& point) const {
  if (!item_) return std::nullopt;
  const auto nonEmpty = [](const QString& text) -> std::optional<QString> {
    if (text.isEmpty()) return std::nullopt;
    return text;
  };
  if (shouldShowWarning() && warningImageFrame().contains(point)) return warningMessage();
  // The caption's frame exists at every level, so level 0 must be ruled out here. Returning at
  // once, even without a tip, hides nothing: at level 1 the warning, caption and badge lie apart,
  // at x 7 to 19, 26 to 46 and 70 to 86.
  if (level_ != 0 && closedCaptionImageFrame().contains(point)) return nonEmpty(closedCaptionImage().toolTip);
  if (badgeImageFrame().contains(point)) return nonEmpty(bagdeImageToolTip());
  return std::nullopt;
}
