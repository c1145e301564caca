/*
 * Follows the shared time information and turns each dictionary into the texts and fonts of one
 * read-out window. The chosen tag selects a row of the read-out table, which gives the dictionary
 * key to read and whether the formatter colours a countdown. The window is made on the first
 * showWindow; until then values are stored and the display steps return early. Texts are set
 * before fonts, because computeFonts measures what the view currently shows. A value of -1 stands
 * for no time to show, as when nothing is playing.
 */
#include "TimeInformationWindowController.h"

#include "PlaylistItem.h"
#include "TimeInformations.h"

#include <QFontMetricsF>
#include <QObject>

#include <algorithm>
#include <cmath>

namespace {

using Field = TimeInformationWindowView::Field;

const QString kNoItemName = QStringLiteral("<none>");

// QFontMetricsF's sizes, remembered: an update measures the same few texts again and again.
TimeInformationWindowController::TextMeasurer rememberedMetrics() {
  struct Measured {
    QString text;
    QFont font;
    QSizeF size;
  };
  // Held by a shared pointer because std::function copies its target; copies of the measurer then
  // share one list.
  auto measured = std::make_shared<std::vector<Measured>>();
  return [measured](const QString& text, const QFont& font) {
    for (const Measured& known : *measured) {
      if (known.text == text && known.font == font) return known.size;
    }
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
    // Emptied as a whole at 16 entries, which keeps the linear search short while resizing brings
    // in new texts.
    if (measured->size() >= 16) measured->clear();
    measured->push_back({text, font, size});
    return size;
  };
}

QString displayNameOfItemUnder(const QVariantMap& infos, const QString& key) {
  // A missing key or a value of another type converts to a null pointer, which reads as no item.
  const auto item = infos.value(key).value<PlaylistItem::Ptr>();
  return item ? item->displayName() : kNoItemName;
}

}  // namespace

const std::array<TimeInformationWindowController::ReadOut, 6>& TimeInformationWindowController::readOuts() {
  // Row i must hold tag i, since readOutWithTag uses the tag as the index. The window's pop-up
  // titles follow the same numbering.
  static const std::array<ReadOut, 6> table{{{0, kTimeInformationClipRemainingTimeKey, true},
                                             {1, kTimeInformationClipPositionTimeKey, false},
                                             {2, kTimeInformationTimeCodePositionKey, false},
                                             {3, kTimeInformationPlaylistRemainingTimeKey, true},
                                             {4, kTimeInformationPlaylistElapsedTimeKey, false},
                                             {5, kTimeInformationInternalMacClockKey, false}}};
  return table;
}

std::optional<TimeInformationWindowController::ReadOut> TimeInformationWindowController::readOutWithTag(int32_t tag) {
  // Tags such as -1 or 6 give none, and the callers then leave the time or the colours as they
  // were.
  if (tag < 0 || tag >= int32_t(readOuts().size())) return std::nullopt;
  return readOuts()[std::size_t(tag)];
}

TimeInformationWindowController::TimeInformationWindowController(Services services)
    : services_(std::move(services)), context_(std::make_unique<QObject>()) {
  // fontSizedForAreaSize calls the measurer without testing it, so a default has to be in place
  // from the start.
  if (!services_.measureText) services_.measureText = rememberedMetrics();
  TimeInformations* timeInformations = services_.timeInformations;
  if (!timeInformations) return;
  timeInformations->observeValueForKey(
      QStringLiteral("timeInformation"),
      [this, timeInformations] { updateTimeInformationWithInfosDict(timeInformations->timeInformation().value_or(QVariantMap())); },
      context_.get());
  // The initial notification: before the first tick there is no dictionary, which reads as not playing.
  updateTimeInformationWithInfosDict(timeInformations->timeInformation().value_or(QVariantMap()));
}

TimeInformationWindowController::~TimeInformationWindowController() {
  // The observation ends with the context, before the view goes.
  context_.reset();
  view_.reset();
}

// Loads the window once. Without a factory, or when it returns null, nothing is shown and the next
// call tries again.
void TimeInformationWindowController::showWindow() {
  if (!view_ && services_.makeView) {
    // Moves the view from the factory's ordinary deleter to ViewDisposer, so that it ends through
    // dispose and can put off its deletion during a close.
    view_.reset(services_.makeView(*this).release());
    if (view_) {
      awakeFromNib();
      windowDidLoad();
    }
  }
  if (view_) view_->showWindow();
}

// Runs before the pop-up's tag is read, so the colours are those of the tag held so far, 0 at
// first. The fonts come last because they are fitted to the text shown.
void TimeInformationWindowController::awakeFromNib() {
  formatter_.setFormat(0);
  formatter_.setMinForStringValue(0.0);
  showTimeText();
  adaptTimeFormatter();
  computeFonts();
}

void TimeInformationWindowController::windowDidLoad() {
  timeInfoType_ = view_->selectedTag();
  if (!services_.timeInformationWindowControllers) return;
  const std::vector<TimeInformationWindowController*> open = services_.timeInformationWindowControllers();
  // Needs at least two open read-outs, and acts on the last one in the list, which may not have a
  // view yet. The zero point asks only that the window be kept on its screen.
  if (open.size() >= 2 && open.back() && open.back()->view()) open.back()->view()->cascadeTopLeftFromPoint(QPointF(0, 0));
}

void TimeInformationWindowController::timeInformationPopUpButtonPushed() {
  // Reset before the tag changes, because adaptTimeFormatter redraws the held value: the old
  // read-out's time must not appear in the new one's colours.
  setTimeInformationToDisplayAsDouble(-1);
  if (view_) timeInfoType_ = view_->selectedTag();
  adaptTimeFormatter();
  computeFonts();
}

void TimeInformationWindowController::windowWillClose() {
  // The removal frees this controller: nothing may follow it.
  if (services_.removeTimeInformationWindowController) services_.removeTimeInformationWindowController(*this);
}

void TimeInformationWindowController::windowDidResize() { computeFonts(); }

void TimeInformationWindowController::updateTimeInformationWithInfosDict(const QVariantMap& infos) {
  if (!infos.value(kTimeInformationVideoPlayerIsPlayingKey).toBool()) {
    // Only the time is reset; the names and the fonts stay as last shown.
    setTimeInformationToDisplayAsDouble(-1);
    return;
  }
  if (view_) {
    view_->setText(Field::currentClipValue, displayNameOfItemUnder(infos, kTimeInformationCurrentlyPlayingItemKey));
    view_->setText(Field::nextClipValue, displayNameOfItemUnder(infos, kTimeInformationNextValidItemKey));
  }
  if (const std::optional<ReadOut> readOut = readOutWithTag(timeInfoType_)) {
    // A key missing from the dictionary reads as 0, not as -1.
    setTimeInformationToDisplayAsDouble(infos.value(readOut->key).toDouble());
  }
  computeFonts();
}

// The colours are part of the styled text, so a changed setting shows only once the text has been
// produced again.
void TimeInformationWindowController::adaptTimeFormatter() {
  if (const std::optional<ReadOut> readOut = readOutWithTag(timeInfoType_)) {
    formatter_.setMakeCountDownColor(readOut->countDownColors);
    showTimeText();
  }
}

// Fits the time on its own, then gives both names and their captions the smaller of the two name
// fonts: fits of 14 and 11 points set 11 on the four labels. Does nothing without a view, so a
// resize while the window is being made is harmless.
void TimeInformationWindowController::computeFonts() {
  if (!view_) return;
  const QSizeF timeFrame = view_->frameSize(Field::timeField);
  // A field narrower than 60 gives a negative width here; the lower bound in scaleToAspectFit
  // still makes a usable font of it.
  const QSizeF timeArea(timeFrame.width() - 2 * kTimeFieldSideInset, timeFrame.height());
  view_->setFont(Field::timeField, fontSizedForAreaSize(timeArea, view_->text(Field::timeField), view_->font(Field::timeField)));

  auto fitted = [this](Field field) { return fontSizedForAreaSize(view_->frameSize(field), view_->text(field), view_->font(field)); };
  const QFont current = fitted(Field::currentClipValue);
  const QFont next = fitted(Field::nextClipValue);
  const QFont& names = current.pointSizeF() < next.pointSizeF() ? current : next;
  for (Field field : {Field::currentClipValue, Field::nextClipValue, Field::currentClipField, Field::nextClipField}) {
    view_->setFont(field, names);
  }
}

// Measures at the probe size and scales from there, taking text to grow in proportion to its point
// size. A text of 50 by 12 at 10 points in an area of 200 by 36 scales by min(4, 3) and gets 30
// points.
QFont TimeInformationWindowController::fontSizedForAreaSize(QSizeF area, const QString& string, const QFont& font) const {
  if (string.isEmpty()) return font;
  QFont probe(font);
  probe.setPointSizeF(kProbePointSize);
  const QSizeF measured = services_.measureText(string, probe);
  // Written as negated comparisons so that NaN is turned away along with zero.
  if (!(measured.width() > 0) || !(measured.height() > 0)) return font;
  const float scale = scaleToAspectFit(measured, area, 0);
  QFont sized(font);
  sized.setPointSizeF(probe.pointSizeF() * double(scale));
  return sized;
}

float TimeInformationWindowController::scaleToAspectFit(QSizeF size, QSizeF into, float padding) {
  const double widthScale = (into.width() - double(padding)) / size.width();
  const double heightScale = (into.height() - double(padding)) / size.height();
  const float scale = float(std::min(widthScale, heightScale));
  // Tested before the lower bound is applied, so that NaN and infinity become 1 and do not pass
  // through std::max.
  if (!std::isfinite(scale)) return 1.0f;
  return std::max(scale, kMinimumScale);
}

void TimeInformationWindowController::setTimeInformationToDisplayAsDouble(double seconds) {
  // Stored even without a window; awakeFromNib shows the held value once there is one.
  timeInformationToDisplayAsDouble_ = seconds;
  showTimeText();
}

void TimeInformationWindowController::showTimeText() {
  if (!view_) return;
  TextAttributes attributes;
  // The formatter gets the view's own colour as the base for its styling.
  attributes.foregroundColor = view_->timeTextColor();
  view_->setTimeText(formatter_.attributedStringForObjectValue(timeInformationToDisplayAsDouble_, attributes));
}
