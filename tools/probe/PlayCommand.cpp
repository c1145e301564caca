// caldrane-probe play: plays items through the engine on the software output and prints the
// engine's status and item reports in order, then the frames the engine supplied and what the
// output's clock saw.
#include "ProbeCommands.h"
#include "ProbeFrameCounter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "DispatchQueue.h"
#include "EnginePlaybackStatus.h"
#include "PixelBuffer.h"
#include "VNKDeviceController.h"
#include "VNKDurationRecord.h"
#include "VNKDisplayMode.h"
#include "VNKEngineDelegate.h"
#include "VNKIOLibTessary.h"
#include "VNKItem.h"
#include "VNKItemKeys.h"
#include "VNKSharefeedOutput.h"
#include "VNKVideoOutput.h"
#include "VNKVideoOutputSettings.h"

namespace {

// Turns the command line into item dictionaries, plays them through the engine on a software
// output and prints what was reported and counted. Arguments, mode, files and live sources are
// checked before the engine is created, so a bad one ends the run early. PlayDelegate hands out
// the items and keeps the last status, which the waiting loops poll. Its reports come through the
// main queue, so that queue has to be run both while playing and while stopping. The counter, and
// the feed if there is one, sit beside the output and outlive the engine to be read at the end.
constexpr int32_t kEndBehaviourNormal = 0;
constexpr int32_t kEndBehaviourHoldLastFrame = 2;
constexpr int32_t kEndBehaviourChain = 3;

// Either live or path is used. The three flags are those given before the item on the command
// line: in "a.mov --cue b.mov" only b.mov is cued.
struct PlayItem {
  QString path;
  std::optional<LiveArgument> live;
  std::optional<double> inPoint;
  std::optional<double> outPoint;
  bool chain = false;
  bool cue = false;
  bool holdLast = false;
};

bool parsePoint(const QString& text, std::optional<double>* point) {
  // An empty text is a valid answer that leaves the point unset, so the item starts or ends where
  // its media does.
  if (text.isEmpty()) return true;
  bool ok = false;
  const double seconds = text.toDouble(&ok);
  if (!ok || seconds < 0) return false;
  *point = seconds;
  return true;
}

// PATH[@IN:OUT] in seconds; either point may be left empty.
bool parseItem(const QString& text, PlayItem* item) {
  const qsizetype at = text.lastIndexOf(u'@');
  if (at < 0) {
    item->path = text;
    return !text.isEmpty();
  }
  item->path = text.left(at);
  const QStringList points = text.mid(at + 1).split(u':');
  if (item->path.isEmpty() || points.size() != 2) return false;
  if (!parsePoint(points[0], &item->inPoint) || !parsePoint(points[1], &item->outPoint)) return false;
  // The order is checked only when both points are given: "@5:5" is refused, "@5:" is accepted.
  return !(item->inPoint && item->outPoint && *item->outPoint <= *item->inPoint);
}

QVariantMap itemDictionary(const PlayItem& item, size_t index, const ProbeLiveSources& sources) {
  // Identifiers count from 1 in list order, and an item that comes round again under --loop keeps
  // its own. When both flags are set, holding the last frame wins over chaining.
  QVariantMap dictionary{{kItemUniqueIDKey, QString::number(index + 1)},
                         {kItemHoldFirstFrameKey, item.cue},
                         {kItemEndBehaviourKey, item.holdLast ? kEndBehaviourHoldLastFrame
                                                : item.chain  ? kEndBehaviourChain
                                                              : kEndBehaviourNormal}};
  if (item.live) {
    dictionary.insert(kItemIsLiveInputKey, true);
    // The live items share one source, so the sources have to be prepared before the dictionaries
    // are built.
    dictionary.insert(kItemLiveSourceKey, QVariant::fromValue(sources.source()));
    dictionary.insert(kItemDisplayNameKey, item.live->source);
    if (item.live->seconds) dictionary.insert(kItemDurationKey, *item.live->seconds);
    // Leaves before the URL and the points, which belong to files only.
    return dictionary;
  }
  const QFileInfo file(item.path);
  dictionary.insert(kItemURLKey, QUrl::fromLocalFile(file.absoluteFilePath()));
  dictionary.insert(kItemDisplayNameKey, file.fileName());
  if (item.inPoint) dictionary.insert(kItemInPointKey, *item.inPoint);
  if (item.outPoint) dictionary.insert(kItemOutPointKey, *item.outPoint);
  return dictionary;
}

// Answers the engine from the list and prints its reports, which arrive on the main queue.
class PlayDelegate : public VNKEngineDelegate {
 public:
  // With `loop` the list starts again after its last item.
  PlayDelegate(std::deque<QVariantMap> items, bool loop, FILE* out)
      : items_(std::move(items)), loop_(loop), out_(out) {}

  // After an error the list simply goes on; the failed item is not offered again unless --loop
  // brings it round.
  std::optional<QVariantMap> nextItem() override { return take(); }
  std::optional<QVariantMap> nextItemBecauseOfError() override { return take(); }
  void playbackStatusDidChange(int32_t status) override {
    std::fprintf(out_, "status %d %s\n", status, stringFromEnginePlaybackStatus(status).toUtf8().constData());
    std::fflush(out_);
    lastStatus = status;
  }
  void itemDidChange(const std::optional<QVariantMap>& item) override {
    std::fprintf(out_, "item %s\n",
                 item ? item->value(kItemDisplayNameKey).toString().toUtf8().constData() : "none");
    std::fflush(out_);
    // Set once and never cleared, so the waiting loop also asks whether items remain and whether
    // the engine still holds any.
    if (!item) endedWithoutItem = true;
  }
  bool remaining() const {
    std::lock_guard lock(mutex_);
    return !items_.empty();
  }

  // Stays -1 until the first report arrives.
  int32_t lastStatus = -1;
  bool endedWithoutItem = false;

 private:
  std::optional<QVariantMap> take() {
    // Guards the list shared with remaining(), so the engine may ask from a thread other than the
    // one that waits.
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    QVariantMap item = items_.front();
    items_.pop_front();
    // With A and B in the list, taking A leaves B, A. A looping list never runs empty, so such a
    // run needs another reason to end.
    if (loop_) items_.push_back(item);
    return item;
  }
  mutable std::mutex mutex_;
  std::deque<QVariantMap> items_;
  const bool loop_;
  FILE* out_;
};

void spinMainQueueUntil(const std::function<bool()>& done) {
  // There is no time limit: the condition has to come true in the end. It is tested before the
  // first event is handled, and the short sleep keeps the loop from taking a whole core.
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void printUsage(FILE* err) {
  std::fprintf(err,
               "usage: caldrane-probe play --mode NAME [--format 2vuy|v210|BGRA|ARGB|RGBA] [--channels N] "
               "[--frames K] [--free-run] [--framelog FILE] [--chain] [--cue] [--hold-last] [--loop] "
               "[--sharefeed NAME [--sharefeed-clients N]] ITEM...\n"
               "  ITEM: PATH[@IN:OUT] or live:SOURCE[@MODE][=SECONDS]\n"
               "  --loop plays the list again after its last item, until --frames K frames have been output\n"
               "  --sharefeed offers every frame to other programs as feed NAME; --sharefeed-clients waits up to\n"
               "    10 s for N of them before playing\n");
}

// The p50 and p99 of durations in nanoseconds, in microseconds.
void printPercentiles(FILE* out, const char* what, std::vector<uint32_t> nanoseconds) {
  if (nanoseconds.empty()) {
    std::fprintf(out, "%s us p50 - p99 -\n", what);
    return;
  }
  // Sorts the function's own copy, so the caller's durations keep their order.
  std::sort(nanoseconds.begin(), nanoseconds.end());
  auto at = [&](double fraction) {
    // Picks the nearest recorded value without interpolating. For 1000, 2000, 3000 and 4000 ns,
    // p50 is index 0.5 * 3 + 0.5 = 2 and prints 3.0, and p99 is index 3 and prints 4.0.
    const size_t index = std::min(nanoseconds.size() - 1, size_t(fraction * double(nanoseconds.size() - 1) + 0.5));
    return double(nanoseconds[index]) / 1000.0;
  };
  std::fprintf(out, "%s us p50 %.1f p99 %.1f\n", what, at(0.50), at(0.99));
}

}  // namespace

int runPlayCommand(const QStringList& arguments, FILE* out, FILE* err) {
  OutputOptions options;
  bool loop = false;
  QString sharefeedName;
  long long sharefeedClients = 0;
  PlayItem flags;
  std::vector<PlayItem> items;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    bool ok = true;
    QString problem;
    if (takeOutputOption(arguments, i, OutputOptionSet{}, options, &problem)) {
      // True means only that the option was recognised; a bad value for it shows in the problem
      // text.
      if (!problem.isEmpty()) {
        refuseArguments(err, "play", problem);
        printUsage(err);
        return 2;
      }
    } else if (argument == "--chain") {
      flags.chain = true;
    } else if (argument == "--cue") {
      flags.cue = true;
    } else if (argument == "--hold-last") {
      flags.holdLast = true;
    } else if (argument == "--loop") {
      loop = true;
    } else if (argument == "--sharefeed" || argument == "--sharefeed-clients") {
      if (i + 1 >= arguments.size()) return refuseArguments(err, "play", argument + " needs a value");
      const QString value = arguments[++i];
      if (argument == "--sharefeed") {
        if (!SharefeedWire::isValidFeedName(value)) return refuseArguments(err, "play", "bad feed name '" + value + "'");
        sharefeedName = value;
      } else {
        sharefeedClients = value.toLongLong(&ok);
        if (!ok || sharefeedClients < 0) return refuseArguments(err, "play", "bad client count '" + value + "'");
      }
    } else if (argument.startsWith("--")) {
      ok = false;
    } else if (isLiveArgument(argument)) {
      // Copies the flags as they stand now, so options further on do not change this item.
      PlayItem item = flags;
      item.live = parseLiveArgument(argument, &problem);
      if (!item.live) return refuseArguments(err, "play", problem);
      items.push_back(item);
    } else {
      PlayItem item = flags;
      ok = parseItem(argument, &item);
      if (ok) items.push_back(item);
    }
    if (!ok) {
      std::fprintf(err, "play: bad argument '%s'\n", argument.toUtf8().constData());
      printUsage(err);
      return 2;
    }
  }
  // A loop without --frames would not end by itself, and waiting for clients makes no sense
  // without a feed to connect to.
  if (items.empty() || (loop && options.frames == 0) || (sharefeedClients > 0 && sharefeedName.isEmpty())) {
    printUsage(err);
    return 2;
  }
  QString modeProblem;
  const VNKDisplayMode::ConstPtr mode = outputDisplayMode(options, OutputOptionSet{}, &modeProblem);
  if (!mode) {
    refuseArguments(err, "play", modeProblem);
    // The usage is printed only when no mode was named; for an unusable name the reason alone is
    // enough.
    if (options.modeName.isEmpty()) printUsage(err);
    return 2;
  }
  // A file the engine could not play is named here, with the reason, rather than skipped.
  std::vector<LiveArgument> liveItems;
  for (const PlayItem& item : items) {
    if (item.live) {
      liveItems.push_back(*item.live);
    } else if (!openLoadedReader(item.path, "play", err)) {
      return 1;
    }
  }
  const std::shared_ptr<VNKVideoOutput> output = prepareSoftwareOutput(*mode, options.output, "play", err);
  if (!output) return 1;
  ProbeLiveSources liveSources;
  if (!liveSources.prepare(liveItems, *mode, options.output.format, "play", err)) return 1;

  std::deque<QVariantMap> dictionaries;
  for (size_t index = 0; index < items.size(); ++index) {
    dictionaries.push_back(itemDictionary(items[index], index, liveSources));
  }
  // Declared outside the engine's block, like the output and the counter, because the engine is
  // given plain pointers to the delegate and the output.
  PlayDelegate delegate(std::move(dictionaries), loop, out);
  auto counter = std::make_shared<ProbeFrameCounter>(!liveItems.empty());
  std::shared_ptr<VNKSharefeedOutput> sharefeed;
  if (!sharefeedName.isEmpty()) sharefeed = std::make_shared<VNKSharefeedOutput>(sharefeedName);
  int result = 0;
  {
    VNKIOLibTessary engine;
    engine.setDelegate(&delegate);
    engine.setSelectedOutput(output.get());
    // The feed before the counter: the frame that ends a --frames run has reached it by then.
    if (sharefeed) engine.addAuxiliaryOuput(sharefeed);
    engine.addAuxiliaryOuput(counter);
    if (sharefeed) {
      // Started here with the settings the engine gives it, so that the clients are there before
      // the output asks for its first frame; the engine's start then keeps them.
      sharefeed->setSelectedDisplayMode(output->selectedDisplayMode());
      sharefeed->setBufferFormat(output->bufferFormat());
      sharefeed->setNumberOfChannels(output->numberOfChannels());
      sharefeed->setBitsPerChannel(output->bitsPerChannel());
      sharefeed->setKeyModeAudioSource(output->keyModeAudioSource());
      sharefeed->startPlayback(nullptr);
      // A feed that fails is reported but does not stop the run or change the exit code.
      if (sharefeed->failureReason().isEmpty()) {
        std::fprintf(out, "sharefeed listening %s\n", sharefeed->socketPath().toUtf8().constData());
      } else {
        std::fprintf(out, "sharefeed failed %s\n", sharefeed->failureReason().toUtf8().constData());
      }
      std::fflush(out);
      // The result is not looked at: after ten seconds playing starts with however many clients
      // are there.
      if (sharefeedClients > 0) sharefeed->waitForClients(size_t(sharefeedClients), std::chrono::seconds(10));
    }
    if (!engine.startEngine()) {
      std::fprintf(err, "play: the output did not start\n");
      return 1;
    }
    engine.startPlayback();
    // Holds the status seen by the previous poll. Comparing with it resumes a held item once on
    // entering the state, not at each poll; a later cued item is resumed too, provided another
    // status was seen in between.
    int32_t resumedAt = -1;
    spinMainQueueUntil([&] {
      // A count of 0 means no limit. The counter may pass the limit before the next poll, so the
      // printed total can be higher than K.
      if (options.frames > 0 && counter->frames.load() >= uint64_t(options.frames)) return true;
      const int32_t status = delegate.lastStatus;
      // A cued item is resumed once it shows its first frame.
      if (status == EnginePlaybackStatusHoldFirstFrame && resumedAt != status) engine.pausePlayback(false);
      resumedAt = status;
      // Holding the last frame would go on for good, so it ends the run even if the list still has
      // items.
      if (status == EnginePlaybackStatusHoldLastFrame) return true;
      // The last item ended: nothing left to hand out and nothing queued.
      return delegate.endedWithoutItem && !delegate.remaining() && engine.lockedItems().isEmpty();
    });
    engine.stopEngine();
    // The closing status also arrives through the main queue, so the delegate must stay attached
    // and the queue must run until it has come.
    spinMainQueueUntil([&] { return delegate.lastStatus == EnginePlaybackStatusClosed; });
    engine.setDelegate(nullptr);
  }
  // The items' sessions end in the background; the process must not exit under them.
  if (!VNKItem::waitForDiscardedSessions(std::chrono::seconds(60))) {
    std::fprintf(err, "play: the items' sessions did not stop\n");
    // The counts are still printed after this failure; only the exit code changes.
    result = 1;
  }
  // Read after the engine is gone, so no more frames can be added while the figures are printed.
  std::fprintf(out, "frames %llu\n", static_cast<unsigned long long>(counter->frames.load()));
  // What the output's clock saw: the slots it skipped and the requests that ended past their slot.
  std::fprintf(out, "dropped %d\nlate %d\n", output->droppedFramesCount(), output->lateFramesCount());
  if (!liveItems.empty()) counter->livePictures.print(out);
  if (sharefeed) {
    const VNKSharefeedOutput::Statistics statistics = sharefeed->statistics();
    std::fprintf(out, "sharefeed clients %llu frames %llu skipped %llu copied %llu\n",
                 static_cast<unsigned long long>(statistics.clients), static_cast<unsigned long long>(statistics.frames),
                 static_cast<unsigned long long>(statistics.skipped), static_cast<unsigned long long>(statistics.copied));
    // Without a frame log there are no append times to set beside the send times, so both lines
    // are left out.
    if (!options.output.frameLog.isEmpty()) {
      printPercentiles(out, "sharefeed send", sharefeed->sendDurations());
      printPercentiles(out, "framelog append", VNKDurationRecord::named("framelog append").durations());
    }
  }
  return result;
}
