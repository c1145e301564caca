/*
 * Paints playlist rows and answers their tool tips. For each call a PlaylistTableCellView is built
 * from the item, the row's state and the settings held here; it supplies frames, colours and
 * flags, and this code draws from them. Painting also records which views use the delegate and
 * which rows are being validated, so that setting changes can redraw the views and a timer can
 * turn the indicators. Scaled thumbnails are cached between paints. Changes of the observed
 * defaults update the held settings and redraw.
 */
#include "PlaylistRowDelegate.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "PlaylistItem.h"
#include "PlaylistItemRoles.h"
#include "PlaylistRowImages.h"
#include "VNKTimeFormatter.h"

namespace {

const QString kDefaultResizeModeKey = QStringLiteral("defaultResizeMode");
const QString kPlaybackModeKey = QStringLiteral("playbackMode");
const QString kFileNameColorDisplayKey = QStringLiteral("fileNameColorDisplay");

// Twelve spokes at 80 ms make one turn in 960 ms. The timer uses the same step, so each tick moves
// the indicators by about one spoke.
constexpr int kIndicatorStepMilliseconds = 80;
constexpr int kIndicatorSpokes = 12;
// Rows whose pictures are kept: a few screens of a long playlist many times over (some 4 kB each).
constexpr qsizetype kThumbnailsKept = 8192;

// The metrics are kept beside their fonts because text is elided on each paint, and building them
// anew for each row would be wasted work.
struct RowFonts {
  QFont title;
  QFont text;
  QFont times;  // narrow enough for "00:00:00" in its field
  QFontMetricsF titleMetrics;
  QFontMetricsF textMetrics;
  QFontMetricsF timesMetrics;
};

// Made once and kept past the application's end: fonts must not outlive the font database.
const RowFonts& rowFonts() {
  static const RowFonts* fonts = [] {
    QFont title;
    title.setPixelSize(12);
    title.setBold(true);
    QFont text;
    text.setPixelSize(11);
    QFont times(QStringLiteral("Liberation Sans"));
    times.setPixelSize(11);
    return new RowFonts{title, text, times, QFontMetricsF(title), QFontMetricsF(text), QFontMetricsF(times)};
  }();
  return *fonts;
}

// Start times wrap at 24 hours; durations do not.
const VNKTimeFormatter& startTimeFormatter() {
  static const VNKTimeFormatter formatter = [] {
    VNKTimeFormatter made;
    made.setFormat(0);
    made.setAllowMoreThan24Hours(false);
    return made;
  }();
  return formatter;
}

// Differs from the start times' formatter only in leaving the 24-hour setting at its default.
const VNKTimeFormatter& durationFormatter() {
  static const VNKTimeFormatter formatter = [] {
    VNKTimeFormatter made;
    made.setFormat(0);
    return made;
  }();
  return formatter;
}

// The step of the indicators' turn, the same for every row.
int indicatorPhase() {
  // Starts with the first indicator drawn and is shared by the rows, so they turn in step. 250 ms
  // gives step 3, and 1000 ms is twelve steps, which wraps to 0.
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  return int((clock.elapsed() / kIndicatorStepMilliseconds) % kIndicatorSpokes);
}

// Draws one line, centred vertically and cut with an ellipsis at the frame's width. It leaves its
// font and pen set on the painter; callers rely on paint's save and restore.
void drawText(QPainter& painter, const QRectF& frame, const QString& text, const QFont& font,
              const QFontMetricsF& metrics, const QColor& color, Qt::Alignment alignment = Qt::AlignLeft) {
  if (text.isEmpty() || frame.width() <= 0) return;
  painter.setFont(font);
  painter.setPen(color);
  painter.drawText(frame, int(alignment | Qt::AlignVCenter),
                   metrics.elidedText(text, Qt::ElideRight, frame.width()));
}

// The image scaled down to fit the frame, if needed, and centred in it.
void drawImageInFrame(QPainter& painter, const QPixmap& image, const QRectF& frame) {
  if (image.isNull()) return;
  // The frame is worked out from the size in device-independent pixels, the source from the real
  // pixels. A 64 by 64 image with a pixel ratio of 2 counts as 32 by 32, yet its whole content is
  // drawn.
  painter.drawPixmap(PlaylistTableCellView::pictureFrame(frame, image.deviceIndependentSize()), image,
                     QRectF(QPointF(0, 0), image.size()));
}

// Draws spokes that fade with the time since each one led. A frame of 12 by 12 gives radius 6, pen
// width 1.5 and spokes from 2.7 to 5.25 from the centre.
void drawIndicator(QPainter& painter, const QRectF& frame, const QColor& color) {
  const QPointF centre = frame.center();
  const double radius = std::min(frame.width(), frame.height()) / 2;
  const double penWidth = std::max(1.0, radius / 4);
  // The spokes' round ends stay inside the frame.
  const double outer = radius - penWidth / 2;
  const double inner = radius * 0.45;
  const int phase = indicatorPhase();
  painter.save();
  for (int spoke = 0; spoke < kIndicatorSpokes; ++spoke) {
    // Steps since this spoke led. Adding the spoke count keeps the remainder from going negative:
    // phase 2 and spoke 5 give 9.
    const int age = (phase - spoke + kIndicatorSpokes) % kIndicatorSpokes;
    QColor spokeColor = color;
    // Age 0 keeps the full alpha, and age 11, the oldest, a quarter of it.
    spokeColor.setAlphaF(color.alphaF() * float(1.0 - 0.75 * age / (kIndicatorSpokes - 1)));
    painter.setPen(QPen(spokeColor, penWidth, Qt::SolidLine, Qt::RoundCap));
    const double angle = 2 * std::numbers::pi * spoke / kIndicatorSpokes;
    // Spoke 0 points up because y grows downwards; the following ones go clockwise, spoke 3 to the
    // right.
    const QPointF direction(std::sin(angle), -std::cos(angle));
    painter.drawLine(centre + direction * inner, centre + direction * outer);
  }
  painter.restore();
}

}  // namespace

// Reads the settings once, then lets the observers keep them current. The playback mode is not
// held here, so its observer only asks for a redraw.
PlaylistRowDelegate::PlaylistRowDelegate(QObject* parent, UserDefaults* defaults)
    : QStyledItemDelegate(parent),
      defaults_(defaults ? *defaults : UserDefaults::standardUserDefaults()),
      validationTimer_(new QTimer(this)),
      thumbnails_(kThumbnailsKept) {
  validationTimer_->setInterval(kIndicatorStepMilliseconds);
  connect(validationTimer_, &QTimer::timeout, this, &PlaylistRowDelegate::turnValidationIndicators);
  defaultResizeMode_ = int32_t(defaults_.integerForKey(kDefaultResizeModeKey));
  fileNameColorDisplay_ = defaults_.boolForKey(kFileNameColorDisplayKey);
  // Told on the main thread, and only while this delegate lives.
  observerTokens_.push_back(defaults_.addObserver(kDefaultResizeModeKey, this, [this](const QString&, const QVariant&) {
    defaultResizeModeDidChange(int32_t(defaults_.integerForKey(kDefaultResizeModeKey)));
  }));
  observerTokens_.push_back(
      defaults_.addObserver(kPlaybackModeKey, this, [this](const QString&, const QVariant&) { defaultPlaybackModeDidChange(); }));
  observerTokens_.push_back(defaults_.addObserver(kFileNameColorDisplayKey, this, [this](const QString&, const QVariant&) {
    setFileNameColorDisplay(defaults_.boolForKey(kFileNameColorDisplayKey));
  }));
}

PlaylistRowDelegate::~PlaylistRowDelegate() {
  // The defaults can outlive this delegate, so its observers are taken out one by one with their
  // tokens.
  for (const UserDefaults::ObserverToken token : observerTokens_) defaults_.removeObserver(token);
}

void PlaylistRowDelegate::setLevelOfDetails(int level) {
  if (level == levelOfDetails_) return;
  levelOfDetails_ = level;
  // The height depends on the level alone, so no particular index is named. Without this signal
  // views would keep the old row heights.
  emit sizeHintChanged(QModelIndex());
  redrawViews();
}

// A set value replaces the window state that views report; nullopt goes back to that state.
void PlaylistRowDelegate::setWindowIsKeyOverride(std::optional<bool> isKey) {
  windowIsKeyOverride_ = isKey;
  redrawViews();
}

bool PlaylistRowDelegate::isValidationTimerActive() const { return validationTimer_->isActive(); }

void PlaylistRowDelegate::defaultResizeModeDidChange(int32_t mode) {
  defaultResizeMode_ = mode;
  redrawViews();
}

void PlaylistRowDelegate::defaultPlaybackModeDidChange() { redrawViews(); }

void PlaylistRowDelegate::setFileNameColorDisplay(bool display) {
  fileNameColorDisplay_ = display;
  redrawViews();
}

// Reaches only views that have painted with this delegate. Deleted ones have turned into null
// pointers and are dropped here first.
void PlaylistRowDelegate::redrawViews() {
  std::erase_if(views_, [](const QPointer<QAbstractItemView>& view) { return view.isNull(); });
  for (const QPointer<QAbstractItemView>& view : views_) view->viewport()->update();
}

// Learns the views from painting, as the delegate is not told who uses it. A null widget, or one
// that is not an item view, is passed over, so drawing elsewhere records nothing.
void PlaylistRowDelegate::rememberView(const QWidget* widget) const {
  auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(widget));
  if (!view) return;
  for (const QPointer<QAbstractItemView>& known : views_)
    if (known == view) return;
  views_.emplace_back(view);
}

// Adds a row once, however often it is painted, and starts the timer if it is idle. The persistent
// index follows the row when others are inserted or removed before it.
void PlaylistRowDelegate::rememberValidatingRow(const QWidget* widget, const QModelIndex& index) const {
  auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(widget));
  if (!view) return;
  for (const ValidatingRow& row : validatingRows_)
    if (row.view == view && row.index == index) return;
  validatingRows_.push_back({view, QPersistentModelIndex(index)});
  if (!validationTimer_->isActive()) validationTimer_->start();
}

// First drops rows that no longer need turning: view or row gone, item missing, validation over,
// or out of sight. The others are repainted, and the timer stops when none is left;
// rememberValidatingRow starts it again.
void PlaylistRowDelegate::turnValidationIndicators() {
  std::erase_if(validatingRows_, [](const ValidatingRow& row) {
    if (!row.view || !row.index.isValid()) return true;
    const auto item = row.index.data(PlaylistItemRoles::Item).value<PlaylistItem::Ptr>();
    if (!item || item->validationStatus() != ValidationStatusNotYetValidated) return true;
    // Rows scrolled away join again when they are painted.
    return !row.view->visualRect(row.index).intersects(row.view->viewport()->rect());
  });
  // Only the item's own area is updated, not the whole view. The repaint calls
  // rememberValidatingRow again, which finds the row already listed.
  for (const ValidatingRow& row : validatingRows_) row.view->update(row.index);
  if (validatingRows_.empty()) validationTimer_->stop();
}

bool PlaylistRowDelegate::isKeyWindow(const QStyleOptionViewItem& option) const {
  if (windowIsKeyOverride_) return *windowIsKeyOverride_;
  return option.state.testFlag(QStyle::State_Active);
}

// Used by both paint and helpEvent, so that tool tips are looked up in the same layout that was
// drawn. Only the size of the row is passed: frames start at the row's own top left corner, not
// the view's. The item may be null.
PlaylistTableCellView PlaylistRowDelegate::cellView(const PlaylistItem* item,
                                                    const QStyleOptionViewItem& option) const {
  return PlaylistTableCellView(item, levelOfDetails_, option.state.testFlag(QStyle::State_Selected),
                               isKeyWindow(option), defaultResizeMode_, fileNameColorDisplay_,
                               QSizeF(option.rect.size()));
}

// Returns the item's picture scaled to the size asked for, from the cache when its source is
// unchanged. An entry is found by item address and rounded size, then checked against the data's
// address and length and the image's cache key. The entry holds a share of the data, so those
// bytes stay alive and their address cannot come to mean others while it exists.
QPixmap PlaylistRowDelegate::thumbnailFor(const PlaylistItem& item, const QSizeF& size) const {
  const QByteArray data = item.thumbnailData();
  // Without thumbnail data an item may still have a picture of its own (a live item's), shared
  // by all such items: asking for it costs nothing.
  const QImage ownImage = data.isEmpty() ? item.thumbnailImage() : QImage();
  // 0 stands for no picture of its own, whether the item has data or nothing at all.
  const qint64 imageKey = ownImage.isNull() ? 0 : ownImage.cacheKey();
  const ThumbnailKey key{&item, size.toSize()};
  // The same bytes (shared, not compared) or the same picture: drawn as before.
  if (const Thumbnail* found = thumbnails_.object(key);
      found && found->data.constData() == data.constData() && found->data.size() == data.size() &&
      found->imageKey == imageKey)
    return found->pixmap;
  // Stays null when there is no image or it cannot be decoded. That result is cached too, so a bad
  // thumbnail is not decoded again on each paint.
  QPixmap pixmap;
  const QImage image = data.isEmpty() ? ownImage : PlaylistItem::imageWithData(data);
  if (!image.isNull()) {
    // Scaling here, once, lets later paints draw a small pixmap. The proportions are kept, so it
    // may be smaller than the frame on one side; drawImageInFrame centres it.
    pixmap = QPixmap::fromImage(image.scaled(key.size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ++thumbnailsDecoded_;
  }
  // The cache owns the entry and may drop it later, so callers get the pixmap by value and no
  // pointer into the cache.
  thumbnails_.insert(key, new Thumbnail{data, imageKey, pixmap});
  return pixmap;
}

// Draws from back to front: background, label and attribute icons, texts, times or validation
// notice, then thumbnail, badge, warning and caption mark. The two ways out both restore the
// painter, which the view goes on using for other rows.
void PlaylistRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  // Done before anything can return, so that a view showing only rows without items is known to
  // redrawViews too.
  rememberView(option.widget);
  const PlaylistItem::Ptr itemPtr = index.data(PlaylistItemRoles::Item).value<PlaylistItem::Ptr>();
  const PlaylistItem* item = itemPtr.get();
  const PlaylistTableCellView cell = cellView(item, option);
  const PlaylistTableCellView::RowStyle style = cell.style();

  painter->save();
  // From here on coordinates are relative to the row, as the cell view's frames are. The clip
  // below is given in the same terms.
  painter->translate(option.rect.topLeft());
  painter->setClipRect(QRect(QPoint(0, 0), option.rect.size()));
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  // Set before the background, so it fades the whole row and not just its texts.
  if (item) painter->setOpacity(style.cellAlpha);

  QPainterPath background;
  background.addRoundedRect(cell.backgroundFrame(), 3, 3);
  style.gradient.drawInPath(*painter, background, -90);
  painter->strokePath(background, QPen(style.outline, 1));

  // A row without an item gets its background only. The code below dereferences the item, so this
  // return must stay ahead of it.
  if (!item) {
    painter->restore();
    return;
  }

  const PlaylistTableCellView::TextColors colors = *cell.updateTextFieldColors();
  const RowFonts& fonts = rowFonts();

  // The file's label, then the attribute icons.
  const QString labelName = PlaylistTableCellView::finderLabelWithURL(item->mediaFileURL());
  const QString labelImage = PlaylistTableCellView::finderLabelImageWithURL(item->mediaFileURL());
  if (!labelImage.isEmpty())
    drawImageInFrame(*painter, PlaylistRowImages::image(labelImage), cell.finderLabelImageFrame());
  for (const PlaylistTableCellView::AttributeIcon& icon : cell.drawAttributes()) {
    const QPixmap image = PlaylistRowImages::image(icon.image);
    // Attribute icons fill the frame they are given, whereas the other pictures are fitted and
    // centred by drawImageInFrame.
    painter->drawPixmap(icon.frame, image, QRectF(QPointF(0, 0), image.size()));
  }

  drawText(*painter, cell.titleFrame(), item->displayName(), fonts.title, fonts.titleMetrics, colors.primary);
  if (cell.showSubTitle())
    drawText(*painter, cell.subTitleFrame(), item->subTitle(), fonts.text, fonts.textMetrics,
             colors.secondary);
  if (cell.showFinderLabelDescription() && !labelName.isEmpty())
    drawText(*painter, cell.finderLabelDescriptionFrame(), labelName, fonts.text, fonts.textMetrics,
             colors.primary);
  if (cell.showVideoCodecDescrition())
    drawText(*painter, cell.videoCodecDescriptionFrame(), item->contentDescription(), fonts.text,
             fonts.textMetrics, colors.secondary);
  if (cell.showLastModificationDate()) {
    const QDateTime date = item->mediaFileLastModificationDate();
    // A file without a known date leaves the field empty.
    if (date.isValid())
      drawText(*painter, cell.lastModificationDateFrame(),
               QLocale().toString(date.toLocalTime(), QLocale::ShortFormat), fonts.text, fonts.textMetrics,
               colors.secondary, Qt::AlignRight);
  }

  // While the item is being validated, the notice replaces the start time and duration; the rest
  // of the row is drawn as usual.
  const bool validating = cell.isValidating();
  if (validating) {
    const QRectF overlay = cell.validatingViewFrame();
    // The indicator is 12 high, so starting 6 above the centre line centres it. The text begins at
    // 16, which leaves a gap of 4.
    const QRectF indicator(overlay.left(), overlay.center().y() - 6, 12, 12);
    drawIndicator(*painter, indicator, colors.primary);
    drawText(*painter, overlay.adjusted(16, 0, 0, 0), tr("Validating..."), fonts.text, fonts.textMetrics,
             colors.secondary);
    drawIndicator(*painter, cell.gettingThumbnailIndicatorFrame(), colors.primary);
    // Recorded on painting, so only rows that have been drawn keep the timer running.
    rememberValidatingRow(option.widget, index);
  } else {
    drawText(*painter, cell.startTimeFrame(),
             startTimeFormatter().stringForObjectValue(item->startTimeInSeconds()), fonts.times,
             fonts.timesMetrics, colors.primary);
    drawText(*painter, cell.durationFrame(),
             durationFormatter().stringForObjectValue(item->durationInSeconds()), fonts.times,
             fonts.timesMetrics, colors.primary, Qt::AlignRight);
  }

  if (cell.showThumbnailImageView()) {
    const QRectF frame = cell.thumbnailImageFrame();
    // The frame's size is part of the cache key; a level of detail with another thumbnail size
    // gets an entry of its own.
    drawImageInFrame(*painter, thumbnailFor(*item, frame.size()), frame);
  }
  drawImageInFrame(*painter, PlaylistRowImages::image(cell.badgeImage()), cell.badgeImageFrame());
  if (cell.shouldShowWarning())
    drawImageInFrame(*painter, PlaylistRowImages::image(QStringLiteral("Warning")), cell.warningImageFrame());
  const PlaylistTableCellView::ClosedCaption caption = cell.closedCaptionImage();
  if (!caption.image.isEmpty())
    drawImageInFrame(*painter, PlaylistRowImages::image(caption.image), cell.closedCaptionImageFrame());

  painter->restore();
}

// Asks for no width, only for the height of the current level. It is the same for each row, which
// is why setLevelOfDetails announces a change.
QSize PlaylistRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  (void)option;
  (void)index;
  return QSize(0, PlaylistTableCellView::rowHeightForLevel(levelOfDetails_));
}

bool PlaylistRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
  // Other help requests, and a null event, go to the base class.
  if (!event || event->type() != QEvent::ToolTip)
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  const PlaylistItem::Ptr item = index.data(PlaylistItemRoles::Item).value<PlaylistItem::Ptr>();
  const PlaylistTableCellView cell = cellView(item.get(), option);
  // The event gives the position in the view, the cell view wants it in the row: y 130 in a row
  // starting at 120 becomes 10.
  const std::optional<QString> toolTip = cell.toolTipAt(QPointF(event->pos() - option.rect.topLeft()));
  if (!toolTip) {
    // Hides a tip left over from another part of the row, then ignores the event to show that it
    // was not used.
    QToolTip::hideText();
    event->ignore();
    return false;
  }
  // With the row's rectangle given, Qt takes the tip away once the pointer leaves the row.
  QToolTip::showText(event->globalPos(), *toolTip, view ? view->viewport() : nullptr, option.rect);
  return true;
}
