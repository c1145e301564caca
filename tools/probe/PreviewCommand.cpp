// caldrane-probe preview: the clip preview of one file on a recording sound output, without a
// widget; seeks, steps and plays it as asked and prints what it showed and what it queued.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "DispatchQueue.h"
#include "PixelBuffer.h"
#include "ProbeCommands.h"
#include "RecordingPreviewAudioOutput.h"
#include "VNKAssetPlayerLayer.h"
#include "VNKAssetPlayerLayerDelegate.h"
#include "VNKAssetReader.h"
#include "VNKDecompressionSession.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Layer = VNKAssetPlayerLayer;

// One entry for each --seek or --step. Only Seek uses the times, and it keeps all those of one
// option together because they are asked back to back.
struct Action {
  enum Kind { Seek, StepNext, StepPrevious } kind = Seek;
  std::vector<double> times;
};

struct PreviewRequest {
  QString file;
  // Carried out in command-line order. Playing comes after all of them, wherever --frames stood.
  std::vector<Action> actions;
  std::optional<long long> frames;  // none: no playing; -1: to the end
  QString framelog;
};

// Where the lines go, from whichever thread saw the event.
class LineLog {
 public:
  explicit LineLog(FILE* file) : file_(file) {}
  void line(const QByteArray& text) {
    std::lock_guard lock(mutex_);
    std::fprintf(file_, "%s\n", text.constData());
  }
  void flush() {
    std::lock_guard lock(mutex_);
    std::fflush(file_);
  }

 private:
  std::mutex mutex_;
  // Borrowed, not owned: runPreviewCommand opens the file and closes it.
  FILE* file_;
};

// Always six decimals, 1.5 giving "1.500000", so that lines can be compared as text.
QByteArray seconds(double value) { return QByteArray::number(value, 'f', 6); }

const char* causeName(Layer::PictureCause cause) {
  switch (cause) {
    case Layer::PictureCause::Ready:
      return "ready";
    case Layer::PictureCause::Scrub:
      return "scrub";
    case Layer::PictureCause::Step:
      return "step";
    case Layer::PictureCause::Tick:
      return "tick";
  }
  // Reached only by a value outside the enumeration. The switch has no default, which lets the
  // compiler warn when a new cause is not handled.
  return "tick";
}

const char* useName(Layer::AudioUse use) {
  switch (use) {
    case Layer::AudioUse::Queued:
      return "queued";
    case Layer::AudioUse::Pending:
      return "pending";
    case Layer::AudioUse::Dropped:
      return "dropped";
    case Layer::AudioUse::Silence:
      return "silence";
  }
  return "queued";
}

// MD5 of the picture's BGRA rows, four bytes a pixel, without padding.
QByteArray pictureDigest(PixelBuffer& picture) {
  QCryptographicHash hash(QCryptographicHash::Md5);
  // The lock must cover every read of a row and is released before the digest is returned.
  picture.lockBaseAddress();
  // A picture 1920 pixels wide gives 7680 bytes a row. Only these are hashed, so the same picture
  // has the same digest however far apart its rows lie in memory.
  const size_t bytes = size_t(picture.width()) * 4;
  for (int32_t y = 0; y < picture.height(); ++y) {
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(picture.row(y)), qsizetype(bytes)));
  }
  picture.unlockBaseAddress();
  return hash.result().toHex();
}

// The reports, counted on the main thread.
class ProbeDelegate : public VNKAssetPlayerLayerDelegate {
 public:
  explicit ProbeDelegate(LineLog& log) : log_(log) {}
  void assetPlayerLayerDidInitialize(VNKAssetPlayerLayerProtocol*) override { initialized = true; }
  void assetPlayerLayer(VNKAssetPlayerLayerProtocol*, double didScrubToTime, bool precisely) override {
    double ms = 0;
    {
      // Each scrub of the session ends in one report, in order.
      std::lock_guard lock(requestMutex);
      // The oldest request belongs to this report, and ms is the time since it was asked. With no
      // request waiting, ms stays 0.
      if (!requests.empty()) {
        ms = std::chrono::duration<double, std::milli>(Clock::now() - requests.front()).count();
        requests.pop_front();
      }
    }
    log_.line("scrub time=" + seconds(didScrubToTime) + " precise=" + QByteArray::number(int(precisely)) +
              " ms=" + QByteArray::number(ms, 'f', 3));
    // The action loop compares this with the count it noted before a seek, to tell a new report
    // from an earlier one.
    ++scrubReports;
  }
  void assetPlayerLayerDidFinishPlaying(VNKAssetPlayerLayerProtocol*) override {
    const bool main = QThread::currentThread() == QCoreApplication::instance()->thread();
    log_.line(QByteArray("finished thread=") + (main ? "main" : "other"));
    ++finished;
  }

  bool initialized = false;
  int scrubReports = 0;
  int finished = 0;
  std::mutex requestMutex;
  std::deque<Clock::time_point> requests;  // scrubs asked and not yet reported

 private:
  LineLog& log_;
};

// Runs the event loop until `done` holds; false when `timeout` passed first.
template <typename Done>
bool runUntil(Done done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(1);
  // The nested loop keeps delivering events, among them the reports that can make the condition
  // true, while the timer looks at it about every millisecond. It is thus called many times and
  // must bear repetition.
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done() || Clock::now() > deadline) loop.quit();
  });
  // A condition that already holds returns at once, without handling any events.
  if (done()) return true;
  poll.start();
  loop.exec();
  // Asked once more after the loop, so a condition met just as the time ran out still counts as
  // met.
  return done();
}

std::optional<std::vector<double>> timesNamed(const QString& text) {
  std::vector<double> times;
  // One part that is no time refuses the whole list. Empty parts are kept by split, so "1,,2" has
  // three parts to check.
  for (const QString& part : text.split(',')) {
    const std::optional<double> value = secondsNamed(part);
    if (!value) return std::nullopt;
    times.push_back(*value);
  }
  return times;
}

}  // namespace

int runPreviewCommand(const QStringList& arguments, FILE* out, FILE* err) {
  constexpr const char* kPrefix = "caldrane-probe preview";
  PreviewRequest request;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& option = arguments[i];
    // Only looked at here; the options that take a value step over it with their own ++i. A
    // missing value reads as empty, which --step, --frames and --framelog refuse.
    const QString value = i + 1 < arguments.size() ? arguments[i + 1] : QString();
    bool ok = true;
    if (option == "--seek") {
      const auto times = timesNamed(value);
      ok = times.has_value();
      if (ok) request.actions.push_back(Action{Action::Seek, *times});
      ++i;
    } else if (option == "--step") {
      ok = value == "next" || value == "previous";
      request.actions.push_back(Action{value == "next" ? Action::StepNext : Action::StepPrevious, {}});
      ++i;
    } else if (option == "--frames") {
      if (value == "end") {
        request.frames = -1;
      } else {
        const long long frames = value.toLongLong(&ok);
        // Zero and negative counts are refused, so -1 in the request can only come from "end".
        ok = ok && frames > 0;
        request.frames = frames;
      }
      ++i;
    } else if (option == "--framelog") {
      request.framelog = value;
      ok = !value.isEmpty();
      ++i;
    } else if (!option.startsWith("--") && request.file.isEmpty()) {
      // Only the first plain argument is the file; a second one falls through to the refusal.
      request.file = option;
    } else {
      ok = false;
    }
    if (!ok) return refuseArguments(err, kPrefix, "bad option '" + option + "'");
  }
  if (request.file.isEmpty()) return refuseArguments(err, kPrefix, "FILE [--seek S[,S...]] [--step next|previous]");
  if (!fileIsThere(request.file, err)) return 1;

  // Event lines go to the normal output unless --framelog names a file. The summary goes to the
  // normal output in either case.
  FILE* logFile = out;
  if (!request.framelog.isEmpty()) {
    logFile = std::fopen(QFile::encodeName(request.framelog).constData(), "w");
    if (!logFile) {
      std::fprintf(err, "%s: cannot write %s\n", kPrefix, request.framelog.toUtf8().constData());
      return 1;
    }
  }
  LineLog log(logFile);
  ProbeDelegate delegate(log);

  struct Counts {
    std::mutex mutex;
    long long pictures = 0;
    long long tickPictures = 0;
    long long ticks = 0;
    long long empty = 0;
    bool firstShown = false;
    long long stepPictures = 0;
  };
  // The observers that count hold a copy of this pointer, so the counts live as long as those
  // functions do. The log, the delegate and the frame duration are captured by reference and have
  // to outlive their use.
  auto counts = std::make_shared<Counts>();
  MediaTime frameDuration;  // set before buffering starts, read on the preview queue after
  std::mutex frameMutex;

  Layer::Options options;
  options.audioOutputFactory = RecordingPreviewAudioOutput::factory(nullptr);
  options.observer.pictureShown = [&, counts](Layer::PictureCause cause, const SampleBuffer::Ptr& sample) {
    std::shared_ptr<PixelBuffer> picture = sample ? sample->imageBuffer() : nullptr;
    // A sample without a picture is neither counted nor logged.
    if (!picture) return;
    const MediaTime pts = sample->presentationTimeStamp();
    MediaTime frame;
    {
      std::lock_guard lock(frameMutex);
      frame = frameDuration;
    }
    const double time = pts.isNumeric() ? pts.seconds() : 0;
    // Frames per second as timescale over value. With a frame duration of 1001/30000 the rate is
    // about 29.97, and a picture at 2.002 s gets index 60; rounding absorbs the floating-point
    // error. An unknown duration gives rate 0 and so index 0.
    const double rate = frame.isNumeric() && frame.value() > 0 ? double(frame.timescale()) / double(frame.value()) : 0;
    const long long index = std::llround(time * rate);
    long long n = 0;
    {
      std::lock_guard lock(counts->mutex);
      // Takes the value before the increment, so pictures are numbered from 0. Tick pictures are
      // also counted apart, because --frames must not count those shown by seeks and steps.
      n = counts->pictures++;
      if (cause == Layer::PictureCause::Tick) ++counts->tickPictures;
      if (cause == Layer::PictureCause::Step) ++counts->stepPictures;
      counts->firstShown = true;
    }
    // Hashing and writing happen after the lock is released, so they do not hold up the main
    // thread when it reads the counts.
    log.line("picture n=" + QByteArray::number(n) + " cause=" + causeName(cause) + " index=" +
             QByteArray::number(index) + " pts=" + QByteArray::number(qlonglong(pts.value())) + "/" +
             QByteArray::number(pts.timescale()) + " time=" + seconds(time) + " md5=" + pictureDigest(*picture));
  };
  options.observer.scrubRequested = [&](double time, bool quickly, bool precisely, bool backwards) {
    {
      std::lock_guard lock(delegate.requestMutex);
      // Pushed at the moment of asking; the delegate takes it off again when the scrub is
      // reported, which gives the time the scrub took.
      delegate.requests.push_back(Clock::now());
    }
    log.line("request time=" + seconds(time) + " quick=" + QByteArray::number(int(quickly)) +
             " precise=" + QByteArray::number(int(precisely)) + " backwards=" + QByteArray::number(int(backwards)));
  };
  options.observer.audioStep = [&](const Layer::AudioStep& step) {
    log.line("audio k=" + QByteArray::number(qlonglong(step.frameNumber)) +
             " frames=" + QByteArray::number(qulonglong(step.frames)) + " use=" + useName(step.use) +
             " peak=" + QByteArray::number(step.peak));
  };
  // The tick that finds the end is no empty one.
  options.observer.ticked = [counts](Layer::TickResult result) {
    std::lock_guard lock(counts->mutex);
    if (result == Layer::TickResult::Finished) return;
    ++counts->ticks;
    if (result == Layer::TickResult::Empty) ++counts->empty;
  };

  DispatchQueue::attachMainQueue();
  const QUrl url = QUrl::fromLocalFile(QFileInfo(request.file).absoluteFilePath());
  Layer::Ptr layer = Layer::initWithFileURL(url, &delegate, options);
  int code = 0;
  // Records the failure but does not leave the function: the later phases test the code and are
  // skipped, and the cleanup and summary still run.
  auto fail = [&](const char* what) {
    std::fprintf(err, "%s: %s\n", kPrefix, what);
    code = 1;
  };
  auto firstShown = [&] {
    std::lock_guard lock(counts->mutex);
    return counts->firstShown;
  };
  auto seekDone = [&] { return !layer->isScrubbing() && layer->canPlay(); };

  if (!runUntil([&] { return delegate.initialized; }, 120s)) {
    fail("the preview did not open the file within two minutes");
  } else if (!layer->previewQueue()) {
    const auto session = layer->decompressionSession();
    // Without a preview queue there is nothing to play, so the reader is asked for the reason. The
    // session may be missing too, and readerProblem is then given a null reader.
    printCannotRead(err, kPrefix, request.file, readerProblem(session ? session->asset().get() : nullptr));
    code = 1;
  } else {
    const auto session = layer->decompressionSession();
    const std::shared_ptr<VNKAssetReader> reader = session ? session->asset() : nullptr;
    {
      std::lock_guard lock(frameMutex);
      frameDuration = layer->frameDuration();
    }
    const MediaTime rate = reader ? reader->frameRateAsCMTime() : MediaTime::invalid();
    const QSizeF size = layer->decodeSize();
    log.line("open rate=" + QByteArray::number(qlonglong(rate.value())) + "/" + QByteArray::number(rate.timescale()) +
             " iframe=" + QByteArray::number(int(reader && reader->isIFrameOnlyCodec())) +
             " duration=" + seconds(layer->sessionDuration()) + " decode=" + QByteArray::number(int(size.width())) +
             "x" + QByteArray::number(int(size.height())) +
             " channels=" + QByteArray::number(layer->audioFormat().mChannelsPerFrame));
    // Actions start only once a picture was shown and the layer can play, so the first step or
    // seek starts from a picture on screen.
    if (!runUntil([&] { return firstShown() && layer->canPlay(); }, 120s)) fail("no first picture within two minutes");
  }

  for (const Action& action : request.actions) {
    if (code != 0) break;
    if (action.kind == Action::StepNext) {
      // A step shows the picture after the one on screen once it is decoded: wait for it (a while
      // at most: at the end of the file none comes), so that the step does not depend on how far
      // decoding has got.
      const auto stepReady = [&] {
        const auto session = std::dynamic_pointer_cast<VNKDecompressionSession>(layer->decompressionSession());
        if (!session) return true;
        // Pictures whose order is not settled yet do not count as ready: 5 buffered with 4
        // unordered leave 1. That is enough for a step, unless one frame has to be skipped, which
        // takes 2.
        const int64_t ready = session->bufferedPictureCount() - session->unorderedPresentationTimeCount();
        return ready >= (layer->shouldSkipOneFrame() ? 2 : 1) || session->isFinishedPlaying();
      };
      // The result is ignored on purpose: when the wait runs out, the step is still asked for, and
      // that is no failure.
      runUntil(stepReady, 10s);
      layer->displayNextFrame();
      continue;
    }
    const int reportsBefore = delegate.scrubReports;
    if (action.kind == Action::StepPrevious) {
      layer->displayPreviousFrame();
    } else {
      // All times of one --seek are asked without waiting in between, so a later one can arrive
      // while an earlier one is still being worked on. The wait below is for the whole group.
      for (double time : action.times) layer->seekToTime(time, true);
    }
    if (!layer->isScrubbing()) continue;  // not taken
    // Both conditions are needed, because the layer may have finished scrubbing before its report
    // has been delivered to this thread.
    if (!runUntil([&] { return seekDone() && delegate.scrubReports > reportsBefore; }, 120s)) {
      fail("a seek did not end within two minutes");
    }
  }

  if (code == 0 && request.frames) {
    // Tick pictures shown so far, so that only those from this playing count: 3 before and
    // --frames 10 give a target of 13.
    long long before = 0;
    {
      std::lock_guard lock(counts->mutex);
      before = counts->tickPictures;
    }
    layer->play();
    if (*request.frames < 0) {
      if (!runUntil([&] { return delegate.finished > 0; }, std::chrono::hours(6))) fail("playing did not end");
    } else {
      const long long wanted = before + *request.frames;
      auto played = [&] {
        std::lock_guard lock(counts->mutex);
        // A file that ends before the target is reached also completes the wait, and that is not a
        // failure.
        return counts->tickPictures >= wanted || delegate.finished > 0;
      };
      // Paused from the last picture's tick would race the next tick: the count is checked on
      // the queue that runs them.
      std::shared_ptr<DispatchQueue> queue = layer->previewQueue();
      bool paused = false;
      if (!runUntil([&] {
            // runUntil asks again after its loop has ended; without this line that last call would
            // go to the queue and pause a second time.
            if (paused) return true;
            // Count and pause run as one block on the queue that runs the ticks, so no tick can
            // show a further picture between them.
            queue->sync([&] {
              if (played()) {
                layer->pause();
                paused = true;
              }
            });
            return paused;
          },
          std::chrono::hours(6))) {
        fail("playing did not end");
      }
    }
  }
  // Reports already posted are written before the summary.
  runUntil([] { return true; }, 0ms);
  QCoreApplication::processEvents();
  layer->removeFromSuperlayer();
  {
    std::lock_guard lock(counts->mutex);
    log.flush();
    // Printed after failures too, with whatever was counted until then. The event lines are
    // flushed first.
    std::fprintf(out, "summary pictures=%lld ticks=%lld empty=%lld\n", counts->pictures, counts->ticks, counts->empty);
  }
  // Closes only a file opened here; the caller's stream stays open.
  if (logFile != out) std::fclose(logFile);
  layer.reset();
  return code;
}
