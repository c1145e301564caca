// The probe's Timeline commands on the pane, and the stand-in preview they run on: it holds the
// time of the last seek and reports through the main queue, as a preview does.
#include "InspectTimeline.h"

#include "DispatchQueue.h"
#include "PlaylistItem.h"
#include "TimelineClipInspectorViewController.h"
#include "VNKAssetPlayerLayerDelegate.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonValue>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace {

// Reports posted and not yet delivered, over every stand-in. Main thread.
int pendingReports = 0;

// Reports leave through post(), so the delegate hears of a change from the main queue and not
// inside the call that made it. Posting takes a weak reference to this object, so a shared_ptr
// must own it before open() or any move.
class InspectStandInPreview : public VNKAssetPlayerLayerProtocol,
                              public std::enable_shared_from_this<InspectStandInPreview> {
 public:
  explicit InspectStandInPreview(VNKAssetPlayerLayerDelegate* delegate) : delegate_(delegate) {}

  void open() {
    post([](InspectStandInPreview& self) { self.delegate_->assetPlayerLayerDidInitialize(&self); });
  }
  // Playing does not advance the time: current_ changes only in moveTo(), and seeks are ignored
  // while playing_ is set.
  bool play() override {
    playing_ = true;
    return true;
  }
  bool pause() override {
    const bool was = playing_;
    playing_ = false;
    return was;
  }
  bool isPlaying() const override { return playing_; }
  void displayNextFrame() override {
    playing_ = false;
    moveTo(current_ + kFrame, true);
  }
  void displayPreviousFrame() override { moveTo(std::max(0.0, current_ - 1), false); }
  void seekToTime(double seconds, bool precisely, bool backwards) override {
    (void)backwards;
    // A dropped seek posts no report. NaN has to stop here because std::clamp cannot order it.
    if (playing_ || !std::isfinite(seconds)) return;
    moveTo(seconds, precisely);
  }
  void setSessionDuration(double seconds) override { duration_ = seconds; }
  double sessionCurrentTime() const override { return current_; }
  double sessionDuration() const override { return duration_; }
  void removeFromSuperlayer() override { removed_ = true; }

  bool durationIsKnown() const { return duration_ > 0; }

 private:
  static constexpr double kFrame = 0.04;

  void moveTo(double seconds, bool precisely) {
    // With a duration of 10, a seek to 12 reaches 10. While the duration is still 0 only the lower
    // end holds: 12 stays 12 and -1 becomes 0.
    current_ = std::clamp(seconds, 0.0, duration_ > 0 ? duration_ : std::max(seconds, 0.0));
    // The report carries its own copy of the position, so two moves made before delivery report
    // two positions, not the last one twice.
    const double reached = current_;
    post([reached, precisely](InspectStandInPreview& self) { self.delegate_->assetPlayerLayer(&self, reached, precisely); });
  }
  void post(std::function<void(InspectStandInPreview&)> report) {
    ++pendingReports;
    DispatchQueue::main().async([self = weak_from_this(), report = std::move(report)] {
      // Counted down before the preview is looked up, so a report whose preview is gone or removed
      // does not keep deliverReports() waiting.
      --pendingReports;
      if (const std::shared_ptr<InspectStandInPreview> preview = self.lock(); preview && !preview->removed_) {
        report(*preview);
      }
    });
  }

  // Not owned. Once removeFromSuperlayer() has run, pending reports are dropped and the delegate
  // is no longer called.
  VNKAssetPlayerLayerDelegate* delegate_;
  double current_ = 0;
  double duration_ = 0;
  bool playing_ = false;
  bool removed_ = false;
};

// Delivers the stand-ins' reports posted so far.
void deliverReports() {
  // Bounds the wait should a report not arrive. A report posted during delivery raises the count
  // again and is waited for as well.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pendingReports > 0 && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

// A movie's stand-in is as long as the item's media.
void prepare(TimelineClipInspectorViewController& pane) {
  // Outstanding reports, such as the one from open(), reach the pane before its layer and clip are
  // read. Another kind of preview fails the cast and is left alone, and a length already known is
  // kept.
  deliverReports();
  auto* standIn = dynamic_cast<InspectStandInPreview*>(pane.assetLayer().get());
  const PlaylistItem::Ptr item = pane.currentClip();
  if (standIn && item && !standIn->durationIsKnown()) standIn->setSessionDuration(item->mediaFileDurationInSeconds());
}

std::optional<double> seconds(const QString& text) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Comma-separated rows, counted from 0 as the actions table's are.
std::optional<QSet<int>> rows(const QString& text) {
  // "2,0,2" gives rows 0 and 2, and empty parts are skipped. One bad part, as in "1,x", rejects
  // the whole list.
  QSet<int> result;
  for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    bool ok = false;
    const int row = part.trimmed().toInt(&ok);
    if (!ok || row < 0) return std::nullopt;
    result.insert(row);
  }
  if (result.isEmpty()) return std::nullopt;
  return result;
}


// The list a name stands in decides whether a value is required, optional or refused. A new name
// also needs its own branch in runInspectTimelinePaneCommand(), whose last branch assumes that
// rows were read.
const QStringList withSeconds = {QStringLiteral("at"), QStringLiteral("duration")};
const QStringList withOptionalSeconds = {QStringLiteral("mark-in"), QStringLiteral("mark-out")};
const QStringList bare = {QStringLiteral("clear-in"), QStringLiteral("clear-out"), QStringLiteral("split"),
                          QStringLiteral("add-action")};
const QStringList withRows = {QStringLiteral("delete-actions"), QStringLiteral("move-actions")};

QString commandName(const QString& command) {
  // Only the first '=' separates, so "at=1=2" is the command "at" with the value "1=2", which is
  // then refused as a number.
  const qsizetype equals = command.indexOf(QLatin1Char('='));
  return equals < 0 ? command : command.left(equals);
}

bool isPaneCommand(const QString& name) {
  return withSeconds.contains(name) || withOptionalSeconds.contains(name) || bare.contains(name) ||
         withRows.contains(name);
}

}  // namespace

bool isInspectTimelineCommand(const QString& command) { return isPaneCommand(commandName(command)); }

bool runInspectTimelinePaneCommand(TimelineClipInspectorViewController& pane, const QString& command, QString* error) {
  const QString name = commandName(command);
  if (!isPaneCommand(name)) return false;
  const qsizetype equals = command.indexOf(QLatin1Char('='));
  // No '=' and an empty value differ: "mark-in" marks without a time, while "mark-in=" is refused
  // because an empty text is no number.
  const std::optional<QString> value = equals < 0 ? std::nullopt : std::optional<QString>(command.mid(equals + 1));
  // A refusal returns true, since the command was the pane's own; the caller learns of the failure
  // from the error text alone.
  const auto fail = [&](const QString& why) {
    if (error) *error = name + QStringLiteral(": ") + why;
    return true;
  };
  if ((withSeconds.contains(name) || withRows.contains(name)) && !value) return fail(QStringLiteral("needs a value"));
  if (bare.contains(name) && value) return fail(QStringLiteral("takes no value"));
  std::optional<double> time;
  // Commands without a value were dealt with above, so a value still present is either seconds or
  // rows. The checks up to here leave the pane untouched.
  if (value && !withRows.contains(name)) {
    time = seconds(*value);
    if (!time) return fail(QStringLiteral("not a number of seconds: ") + *value);
  }
  std::optional<QSet<int>> selected;
  if (withRows.contains(name)) {
    selected = rows(*value);
    if (!selected) return fail(QStringLiteral("not a list of rows: ") + *value);
  }

  prepare(pane);
  if (name == QLatin1String("at")) {
    if (!pane.assetLayer()) return fail(QStringLiteral("no preview"));
    pane.assetLayer()->seekToTime(*time, true);
  } else if (name == QLatin1String("mark-in")) {
    // Without a time this goes through the pane's segmented control, as a push on segment 0;
    // clearing pushes segment 2.
    time ? pane.markInPoint(*time) : pane.inPointSegmentedControlPushed(0);
  } else if (name == QLatin1String("mark-out")) {
    time ? pane.markOutPoint(*time) : pane.outPointSegmentedControlPushed(0);
  } else if (name == QLatin1String("clear-in")) {
    pane.inPointSegmentedControlPushed(2);
  } else if (name == QLatin1String("clear-out")) {
    pane.outPointSegmentedControlPushed(2);
  } else if (name == QLatin1String("split")) {
    pane.splitButtonPushed();
  } else if (name == QLatin1String("duration")) {
    pane.mediaDurationFieldAction(*time);
  } else if (name == QLatin1String("add-action")) {
    pane.addAction();
  } else {
    // The two action calls take no rows, so the selection has to be set first.
    pane.tableViewSelectionDidChange(*selected);
    name == QLatin1String("delete-actions") ? pane.deleteAction() : pane.changeTimeActions();
  }
  // A seek reports later through the queue; waiting here lets the pane hear of it before the
  // command returns.
  deliverReports();
  return true;
}

QJsonObject inspectTimelinePaneState(TimelineClipInspectorViewController& pane) {
  // Preparing runs the event loop and may change the pane, so the state is read afterwards.
  prepare(pane);
  const TimelinePaneState& state = pane.state();
  QJsonObject keys;
  keys.insert(QStringLiteral("position"), state.currentPosition);
  keys.insert(QStringLiteral("in"), state.inPoint);
  keys.insert(QStringLiteral("out"), state.outPoint);
  keys.insert(QStringLiteral("duration"), state.duration);
  keys.insert(QStringLiteral("mediaDuration"), state.mediaDuration);
  keys.insert(QStringLiteral("enabled"), state.inOutControlsEnabled);
  const PlaylistItem::Ptr item = pane.selectedPlaylistItem();
  keys.insert(QStringLiteral("actions"), item ? QJsonArray::fromVariantList(item->actions()) : QJsonArray());
  return keys;
}

VNKAssetPlayerLayerFactory inspectStandInPreviewFactory() {
  return [](const QUrl& fileURL, VNKAssetPlayerLayerDelegate* delegate) -> VNKAssetPlayerLayerProtocol::Ptr {
    (void)fileURL;
    auto preview = std::make_shared<InspectStandInPreview>(delegate);
    // Called after make_shared because a weak reference taken in the constructor would be empty.
    // The report is queued, so it comes after the factory has returned the preview.
    preview->open();
    return preview;
  };
}
