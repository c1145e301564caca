// Item switches on the clocked software output: a playlist of short items played back to back
// (normal end behaviour) at "1080i 50" in '2vuy' with 16-bit audio, every frame request the output
// makes timed by a delegate that stands between the output and the engine.
//   bench_switch [--channels N] [--requests FILE] [--trace FILE] [--slowest K] PATH@IN:OUT...
// Prints a header line and one line of figures: requests timed, requests made before the timing
// delegate was in place, leading black, frames from the first to the last picture of the playlist
// (and how many the in and out points give, on the output's 40 ms frame grid), new pictures,
// repeats of the previous picture, black frames between pictures, dropped clock slots, trailing
// black, then p50, p99, p99.9 and max request time in ms, max over the frame period, what most of
// the slowest request's time went to (causeOf), p99 and max of how late requests started after
// their clock slot began (the frame thread's wake-up), the items that started and the peak
// resident memory.
// --requests writes one line per timed request; --trace writes the K slowest requests (default 8)
// with what the engine did around them: its technical log lines (written to stderr, which is read
// here and stamped on arrival), item creation, session creation and decoder creation, each with
// the thread it ran on, then the whole time line.
#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DispatchQueue.h"
#include "EnginePlaybackStatus.h"
#include "PixelBuffer.h"
#include "ProcessMemory.h"
#include "SoftwareOutputOptions.h"
#include "VNKDecoder.h"
#include "VNKDecompressionSession.h"
#include "VNKDisplayMode.h"
#include "VNKEngineDelegate.h"
#include "VNKIOLibTessary.h"
#include "VNKItem.h"
#include "VNKItemKeys.h"
#include "VNKVideoOutput.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const QString kModeName = QStringLiteral("1080i 50");

double millis(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

std::string threadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// What happened in the engine, on any thread: a span (item creation, decoder creation) or a
// moment (a log line).
struct Event {
  Clock::time_point start;
  Clock::time_point end;
  std::string what;
};

class Timeline {
 public:
  void add(Clock::time_point start, Clock::time_point end, std::string what) {
    std::lock_guard lock(mutex_);
    events_.push_back({start, end, std::move(what)});
  }
  // Runs `work` and records it as a span.
  template <typename Work>
  auto timed(const std::string& what, Work&& work) {
    const Clock::time_point start = Clock::now();
    auto result = work();
    add(start, Clock::now(), what + " [" + threadName() + "]");
    return result;
  }
  std::vector<Event> sorted() const {
    std::lock_guard lock(mutex_);
    std::vector<Event> events = events_;
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.start < b.start; });
    return events;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

Timeline& timeline() {
  static Timeline* shared = new Timeline;  // lives for the process: hooks may outlive main's objects
  return *shared;
}

// Reads what the process writes to stderr (the technical log prints there without a log delegate)
// and stamps each line as it arrives.
class StderrCapture {
 public:
  bool start() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    saved_ = dup(STDERR_FILENO);
    if (saved_ < 0 || dup2(fds[1], STDERR_FILENO) < 0) return false;
    close(fds[1]);
    readEnd_ = fds[0];
    reader_ = std::thread([this] { read(); });
    return true;
  }
  void stop() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);  // the pipe's last write end goes: the reader sees its end
    close(saved_);
    saved_ = -1;
    reader_.join();
    close(readEnd_);
  }

 private:
  void read() {
    std::string pending;
    char buffer[4096];
    for (;;) {
      const ssize_t count = ::read(readEnd_, buffer, sizeof buffer);
      if (count <= 0) break;
      const Clock::time_point now = Clock::now();
      pending.append(buffer, size_t(count));
      for (size_t newline; (newline = pending.find('\n')) != std::string::npos;) {
        timeline().add(now, now, "log: " + pending.substr(0, newline));
        pending.erase(0, newline + 1);
      }
    }
  }
  int saved_ = -1;
  int readEnd_ = -1;
  std::thread reader_;
};

enum class Kind : uint8_t { New, Repeat, Black };

// Where the time of a request went: the calling thread's CPU time, context switches and time spent
// runnable but not running, and the run and runnable time of the playback queue's worker thread
// (from the threads' scheduler statistics).
struct ThreadTimes {
  int64_t cpuNanos = 0;
  int64_t voluntarySwitches = 0;
  int64_t involuntarySwitches = 0;
  int64_t runnableNanos = 0;
  int64_t queueRunNanos = 0;
  int64_t queueRunnableNanos = 0;

  ThreadTimes operator-(const ThreadTimes& other) const {
    return {cpuNanos - other.cpuNanos,           voluntarySwitches - other.voluntarySwitches,
            involuntarySwitches - other.involuntarySwitches, runnableNanos - other.runnableNanos,
            queueRunNanos - other.queueRunNanos, queueRunnableNanos - other.queueRunnableNanos};
  }
};

// Reads ThreadTimes on the calling thread without allocating, through files opened beforehand.
class ThreadClock {
 public:
  explicit ThreadClock(pid_t worker)
      : worker_(open(("/proc/self/task/" + std::to_string(worker) + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ThreadClock() {
    for (int fd : {worker_, caller_}) {
      if (fd >= 0) close(fd);
    }
  }
  ThreadClock(const ThreadClock&) = delete;
  ThreadClock& operator=(const ThreadClock&) = delete;

  ThreadTimes now() {
    if (caller_ < 0) caller_ = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    ThreadTimes times;
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    times.cpuNanos = int64_t(cpu.tv_sec) * 1000000000 + cpu.tv_nsec;
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    times.voluntarySwitches = usage.ru_nvcsw;
    times.involuntarySwitches = usage.ru_nivcsw;
    int64_t run = 0;
    readSchedstat(caller_, &run, &times.runnableNanos);
    readSchedstat(worker_, &times.queueRunNanos, &times.queueRunnableNanos);
    return times;
  }

 private:
  // "run runnable timeslices" in nanoseconds.
  static void readSchedstat(int fd, int64_t* run, int64_t* runnable) {
    char text[96];
    const ssize_t length = fd >= 0 ? pread(fd, text, sizeof text - 1, 0) : -1;
    if (length <= 0) return;
    text[length] = '\0';
    long long first = 0;
    long long second = 0;
    if (std::sscanf(text, "%lld %lld", &first, &second) != 2) return;
    *run = first;
    *runnable = second;
  }

  const int worker_;
  int caller_ = -1;
};

struct Request {
  Clock::time_point start;
  Clock::time_point end;
  Kind kind;
  ThreadTimes times;  // during the request
};

// Counts every frame the engine supplies, through whichever delegate the output called.
class SuppliedFrames : public VNKVideoOutput {
 public:
  void sendFrame(const std::shared_ptr<PixelBuffer>&, const uint8_t*, uint64_t, const std::shared_ptr<SampleBuffer>&,
                 const AudioStreamBasicDescription&) override {
    count.fetch_add(1);
  }
  std::atomic<uint64_t> count{0};
};

// Stands between the output and the engine: times each frame request and tells a new picture
// from a repeat of the previous one and from black. Allocates nothing per request.
class TimingDelegate : public VNKDeviceOutputDelegate {
 public:
  TimingDelegate(VNKIOLibTessary& engine, std::shared_ptr<PixelBuffer> black, const SuppliedFrames& supplied,
                 pid_t queueWorker)
      : engine_(engine), black_(std::move(black)), supplied_(supplied), threadClock_(queueWorker) {
    requests_.reserve(1 << 16);
  }

  // Each request is passed on as it came: the software output asks with the field.
  void copyNextPixelBuffer(std::shared_ptr<PixelBuffer>* pixelBuffer, const uint8_t** audioSamples,
                           uint64_t numberOfSamples, std::shared_ptr<SampleBuffer>* closedCaptionBuffer,
                           bool preroll) override {
    timed(*pixelBuffer, [&] {
      engine_.copyNextPixelBuffer(pixelBuffer, audioSamples, numberOfSamples, closedCaptionBuffer, preroll);
    });
  }
  void copyNextPixelBuffer(std::shared_ptr<PixelBuffer>* pixelBuffer, int32_t* fieldToRender,
                           const uint8_t** audioSamples, uint64_t numberOfSamples,
                           std::shared_ptr<SampleBuffer>* closedCaptionBuffer, bool preroll) override {
    timed(*pixelBuffer, [&] {
      engine_.copyNextPixelBuffer(pixelBuffer, fieldToRender, audioSamples, numberOfSamples, closedCaptionBuffer,
                                  preroll);
    });
  }
  bool isReadyForNextFrame() override { return engine_.isReadyForNextFrame(); }
  VNKNextFrame waitForNextFrame(std::stop_token stop, std::chrono::nanoseconds limit) override {
    return engine_.waitForNextFrame(stop, limit);
  }
  void logMessage(const QString& message, int32_t level, bool show) override {
    engine_.logMessage(message, level, show);
  }

  bool inFlight() const { return inFlight_.load() != 0; }
  // Read once the output no longer calls this delegate.
  const std::vector<Request>& requests() const { return requests_; }
  uint64_t suppliedBefore() const { return suppliedBefore_; }
  void releasePicture() { previous_.reset(); }

 private:
  // Runs `forward`, one request passed on to the engine, which answers into `picture`, and records it.
  template <typename Forward>
  void timed(const std::shared_ptr<PixelBuffer>& picture, Forward&& forward) {
    inFlight_.fetch_add(1);
    if (requests_.empty()) suppliedBefore_ = supplied_.count.load();
    const ThreadTimes before = threadClock_.now();
    const Clock::time_point start = Clock::now();
    forward();
    const Clock::time_point end = Clock::now();
    const ThreadTimes after = threadClock_.now();
    const Kind kind = picture == black_ ? Kind::Black : picture == previous_ ? Kind::Repeat : Kind::New;
    previous_ = picture;
    if (requests_.size() < requests_.capacity()) requests_.push_back({start, end, kind, after - before});
    inFlight_.fetch_sub(1);
  }

  VNKIOLibTessary& engine_;
  const std::shared_ptr<PixelBuffer> black_;
  const SuppliedFrames& supplied_;
  ThreadClock threadClock_;
  std::shared_ptr<PixelBuffer> previous_;
  std::vector<Request> requests_;
  uint64_t suppliedBefore_ = 0;
  std::atomic<int> inFlight_{0};
};

// Hands the engine the playlist once, in order; asked on the engine's threads.
class PlaylistDelegate : public VNKEngineDelegate {
 public:
  explicit PlaylistDelegate(std::deque<QVariantMap> items) : items_(std::move(items)) {}
  std::optional<QVariantMap> nextItem() override {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    QVariantMap item = items_.front();
    items_.pop_front();
    return item;
  }
  std::optional<QVariantMap> nextItemBecauseOfError() override { return nextItem(); }
  void playbackStatusDidChange(int32_t status) override { lastStatus = status; }
  void itemDidChange(const std::optional<QVariantMap>& item) override {
    if (item) {
      ++itemsStarted;
    } else {
      ended = true;
    }
  }
  bool remaining() const {
    std::lock_guard lock(mutex_);
    return !items_.empty();
  }

  // On the main thread.
  int32_t lastStatus = -1;
  int itemsStarted = 0;
  bool ended = false;

 private:
  mutable std::mutex mutex_;
  std::deque<QVariantMap> items_;
};

struct PlaylistEntry {
  QString path;
  double inPoint = 0;
  double outPoint = 0;
};

// PATH@IN:OUT, both points in seconds.
std::optional<PlaylistEntry> parseEntry(const QString& text) {
  const qsizetype at = text.lastIndexOf(u'@');
  if (at <= 0) return std::nullopt;
  const QStringList points = text.mid(at + 1).split(u':');
  if (points.size() != 2) return std::nullopt;
  bool inOk = false;
  bool outOk = false;
  PlaylistEntry entry{text.left(at), points[0].toDouble(&inOk), points[1].toDouble(&outOk)};
  if (!inOk || !outOk || entry.inPoint < 0 || entry.outPoint <= entry.inPoint) return std::nullopt;
  if (!QFileInfo(entry.path).isFile()) return std::nullopt;
  return entry;
}

// The frames of an entry on a grid of `frameMicros`: those that start in [in, out).
int64_t framesOf(const PlaylistEntry& entry, int64_t frameMicros) {
  const auto firstAtOrAfter = [&](double seconds) {
    const int64_t micros = std::llround(seconds * 1e6);
    return (micros + frameMicros - 1) / frameMicros;
  };
  return firstAtOrAfter(entry.outPoint) - firstAtOrAfter(entry.inPoint);
}

QVariantMap itemDictionary(const PlaylistEntry& entry, size_t index) {
  const QFileInfo file(entry.path);
  return {{kItemURLKey, QUrl::fromLocalFile(file.absoluteFilePath())},
          {kItemDisplayNameKey, QStringLiteral("%1 %2").arg(index + 1).arg(file.fileName())},
          {kItemUniqueIDKey, QString::number(index + 1)},
          {kItemEndBehaviourKey, 0},
          {kItemInPointKey, entry.inPoint},
          {kItemOutPointKey, entry.outPoint}};
}

// Times item creation (on the playback queue), session creation inside it and, through the
// session's decoder factory, decoder creation when buffering starts.
void installCreationHooks(VNKIOLibTessary& engine) {
  engine.setItemFactory([base = VNKIOLibTessary::defaultItemFactory()](
                            const QVariantMap& dictionary, int32_t resizeMode, const QSizeF& outputSize,
                            const AudioStreamBasicDescription& asbd, VNKIOLibTessary& owner,
                            const std::shared_ptr<DispatchQueue>& queue) {
    const std::string name = dictionary.value(kItemDisplayNameKey).toString().toStdString();
    return timeline().timed("item created: " + name,
                            [&] { return base(dictionary, resizeMode, outputSize, asbd, owner, queue); });
  });
  VNKItem::setSessionFactory([](const VNKItem& item, std::weak_ptr<VNKDecompressionSessionDelegate> delegate,
                                const std::shared_ptr<DispatchQueue>& delegateQueue) {
    const std::string name = item.displayName().toStdString();
    std::shared_ptr<VNKSessionBase> session = timeline().timed(
        "session created: " + name, [&] { return VNKItem::defaultSessionFactory(item, delegate, delegateQueue); });
    if (const auto decompression = std::dynamic_pointer_cast<VNKDecompressionSession>(session)) {
      decompression->setDecoderFactory([name](VNKAssetReader& asset) {
        return timeline().timed("decoder created: " + name, [&] { return VNKDecoder::copyDecoderForAsset(asset); });
      });
    }
    return session;
  });
}

void spinMainQueueUntil(const std::function<bool()>& done, Clock::duration limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (!done() && Clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(1ms);
  }
}

double percentile(const std::vector<double>& sorted, double fraction) {
  // Nearest rank.
  const size_t rank = size_t(std::ceil(fraction * double(sorted.size())));
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

// The output's clock replayed from the request times. The request after slot s is made at the
// start of slot s + 1, or at once when that start has passed; a request that ends after slot s + 1
// has passed entirely skips to the slot it ends in (the skipped slots are dropped). The clock's
// start is taken from the requests: slot k starts at most at the k-th request's start.
struct ClockReplay {
  int64_t dropped = 0;
  std::vector<double> lateMillis;  // each request's start after its slot's start
};

ClockReplay replayClock(const std::vector<Request>& requests, int64_t firstSlot, Clock::duration period) {
  ClockReplay replay;
  if (requests.empty()) return replay;
  Clock::time_point origin = requests.front().start - firstSlot * period;
  for (int pass = 0; pass < 2; ++pass) {
    int64_t slot = firstSlot;
    Clock::time_point earliest = origin;
    replay = {};
    for (const Request& request : requests) {
      earliest = std::min(earliest, request.start - slot * period);
      replay.lateMillis.push_back(millis(request.start - (origin + slot * period)));
      ++slot;
      const int64_t current = (request.end - origin) / period;
      if (current > slot) {
        replay.dropped += current - slot;
        slot = current;
      }
    }
    origin = earliest;
  }
  return replay;
}

// The process's peak resident memory (VmHWM) in bytes, 0 when unknown.
int64_t peakResidentBytes() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  long long kilobytes = 0;
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "VmHWM: %lld kB", &kilobytes) == 1) break;
  }
  std::fclose(status);
  return int64_t(kilobytes) * 1024;
}

// What most of a request's time went to: "supply" (CPU time of the output thread, on which the
// supply step runs), "output" (the output thread runnable but not running), "worker" (the playback
// queue's worker runnable but not running: the hand-over of each step waits for it), "queue" (the
// worker running another step), or "other" when none of them covers a quarter of the request.
const char* causeOf(const Request& request) {
  const int64_t total = std::chrono::duration_cast<std::chrono::nanoseconds>(request.end - request.start).count();
  const ThreadTimes& times = request.times;
  const std::pair<const char*, int64_t> shares[] = {{"supply", times.cpuNanos},
                                                    {"output", times.runnableNanos},
                                                    {"worker", times.queueRunnableNanos},
                                                    {"queue", times.queueRunNanos}};
  const auto* largest = std::max_element(std::begin(shares), std::end(shares),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
  return largest->second * 4 >= total ? largest->first : "other";
}

const char* const kTimesHeader = "cpu_ms voluntary involuntary runnable_ms queue_run_ms queue_runnable_ms";

void printTimes(FILE* file, const ThreadTimes& times) {
  std::fprintf(file, "%.3f %lld %lld %.3f %.3f %.3f\n", double(times.cpuNanos) / 1e6,
               static_cast<long long>(times.voluntarySwitches), static_cast<long long>(times.involuntarySwitches),
               double(times.runnableNanos) / 1e6, double(times.queueRunNanos) / 1e6,
               double(times.queueRunnableNanos) / 1e6);
}

void writeRequests(const char* path, const std::vector<Request>& requests, Clock::time_point origin) {
  FILE* file = std::fopen(path, "w");
  if (!file) return;
  std::fprintf(file, "index start_ms duration_ms kind %s\n", kTimesHeader);
  static const char* const kinds[] = {"new", "repeat", "black"};
  for (size_t i = 0; i < requests.size(); ++i) {
    std::fprintf(file, "%zu %.3f %.3f %s ", i, millis(requests[i].start - origin),
                 millis(requests[i].end - requests[i].start), kinds[int(requests[i].kind)]);
    printTimes(file, requests[i].times);
  }
  std::fclose(file);
}

void printEvent(FILE* file, const Event& event, Clock::time_point origin) {
  if (event.end == event.start) {
    std::fprintf(file, "  %10.3f            %s\n", millis(event.start - origin), event.what.c_str());
  } else {
    std::fprintf(file, "  %10.3f %9.3f  %s\n", millis(event.start - origin), millis(event.end - event.start),
                 event.what.c_str());
  }
}

// The slowest requests, each with the events from 100 ms before it to its end; then everything.
void writeTrace(const char* path, const std::vector<Request>& requests, size_t slowest, Clock::time_point origin) {
  FILE* file = std::fopen(path, "w");
  if (!file) return;
  const std::vector<Event> events = timeline().sorted();
  std::vector<size_t> order(requests.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto duration = [&](size_t i) { return requests[i].end - requests[i].start; };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return duration(a) > duration(b); });
  std::map<std::string, int> causes;
  for (size_t i = 0; i < requests.size(); ++i) {
    if (duration(i) > 2ms) ++causes[causeOf(requests[i])];
  }
  order.resize(std::min(order.size(), slowest));
  std::fprintf(file, "origin %lld ns on CLOCK_MONOTONIC (the first timed request)\n",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(origin.time_since_epoch()).count()));
  std::fprintf(file,
               "times in ms from the first timed request; spans give their length. During each request: the\n"
               "output thread's CPU time, voluntary and involuntary context switches and time spent runnable\n"
               "but not running; the playback queue worker's run time and time spent runnable (a thread's\n"
               "runnable time is counted when it next gets a CPU, so it may include time before the request).\n");
  std::fprintf(file, "requests over 2 ms by what most of their time went to:");
  for (const auto& [cause, count] : causes) std::fprintf(file, " %s %d", cause.c_str(), count);
  std::fprintf(file, "\n");
  for (size_t i : order) {
    const Request& request = requests[i];
    std::fprintf(file, "\nrequest %zu at %.3f took %.3f, mostly %s; %s ", i, millis(request.start - origin),
                 millis(duration(i)), causeOf(request), kTimesHeader);
    printTimes(file, request.times);
    for (const Event& event : events) {
      if (event.end >= request.start - 100ms && event.start <= request.end) printEvent(file, event, origin);
    }
  }
  std::fprintf(file, "\ntime line (requests over 2 ms)\n");
  size_t next = 0;
  for (size_t i = 0; i < requests.size(); ++i) {
    while (next < events.size() && events[next].start <= requests[i].start) printEvent(file, events[next++], origin);
    if (duration(i) > 2ms) {
      std::fprintf(file, "  %10.3f %9.3f  REQUEST %zu\n", millis(requests[i].start - origin), millis(duration(i)), i);
    }
  }
  while (next < events.size()) printEvent(file, events[next++], origin);
  std::fclose(file);
}

void printUsage() {
  std::fprintf(stderr,
               "usage: bench_switch [--channels N] [--requests FILE] [--trace FILE] [--slowest K] PATH@IN:OUT...\n");
}

}  // namespace

int main(int argc, char** argv) {
  returnLargeFreedBlocksToTheSystem();
  QCoreApplication app(argc, argv);
  int channels = 2;
  const char* requestsPath = nullptr;
  const char* tracePath = nullptr;
  size_t slowest = 8;
  std::vector<PlaylistEntry> entries;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--channels") == 0 && hasValue) {
      channels = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--requests") == 0 && hasValue) {
      requestsPath = argv[++i];
    } else if (std::strcmp(argv[i], "--trace") == 0 && hasValue) {
      tracePath = argv[++i];
    } else if (std::strcmp(argv[i], "--slowest") == 0 && hasValue) {
      slowest = size_t(std::max(1, std::atoi(argv[++i])));
    } else if (const std::optional<PlaylistEntry> entry = parseEntry(QString::fromLocal8Bit(argv[i]))) {
      entries.push_back(*entry);
    } else {
      std::fprintf(stderr, "bench_switch: bad argument '%s'\n", argv[i]);
      printUsage();
      return 2;
    }
  }
  if (entries.empty() || channels < 2 || channels > 16) {
    printUsage();
    return 2;
  }

  const VNKDisplayMode::ConstPtr mode = VNKDisplayMode::displayModeWithName(kModeName);
  if (!mode) {
    std::fprintf(stderr, "bench_switch: no display mode %s\n", kModeName.toUtf8().constData());
    return 1;
  }
  const Clock::duration period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(double(mode->frameDuration()) / double(mode->timeScale())));
  const int64_t frameMicros = std::chrono::duration_cast<std::chrono::microseconds>(period).count();
  int64_t expectedFrames = 0;
  std::deque<QVariantMap> dictionaries;
  for (size_t i = 0; i < entries.size(); ++i) {
    expectedFrames += framesOf(entries[i], frameMicros);
    dictionaries.push_back(itemDictionary(entries[i], i));
  }

  StderrCapture capture;
  if (!capture.start()) {
    std::fprintf(stderr, "bench_switch: stderr cannot be read\n");
    return 1;
  }
  SoftwareOutputOptions options;
  options.channels = channels;
  QString problem;
  const std::shared_ptr<VNKVideoOutput> output = prepareSoftwareOutput(*mode, options, &problem);
  if (!output) {
    capture.stop();
    std::fprintf(stderr, "bench_switch: %s\n", problem.toUtf8().constData());
    return 1;
  }

  PlaylistDelegate delegate(std::move(dictionaries));
  const auto supplied = std::make_shared<SuppliedFrames>();
  std::unique_ptr<TimingDelegate> timing;
  bool finished = false;
  {
    VNKIOLibTessary engine;
    installCreationHooks(engine);
    std::atomic<pid_t> worker{0};
    engine.playbackQueue()->async([&] { worker.store(gettid()); });
    while (worker.load() == 0) std::this_thread::yield();
    engine.setDelegate(&delegate);
    engine.setSelectedOutput(output.get());
    engine.addAuxiliaryOuput(supplied);
    if (!engine.startEngine()) {
      capture.stop();
      std::fprintf(stderr, "bench_switch: the output did not start\n");
      return 1;
    }
    timing = std::make_unique<TimingDelegate>(engine, engine.blackPixelBuffer(), *supplied, worker.load());
    output->setDelegate(timing.get());
    engine.startPlayback();
    spinMainQueueUntil(
        [&] { return delegate.ended && !delegate.remaining() && engine.lockedItems().isEmpty(); },
        std::chrono::seconds(60 + 2 * entries.size()));
    finished = delegate.ended;

    // Back to the engine; once two more frames have been supplied no request can still be on its
    // way into the timing delegate.
    output->setDelegate(&engine);
    const uint64_t mark = supplied->count.load();
    spinMainQueueUntil([&] { return supplied->count.load() >= mark + 2 && !timing->inFlight(); }, 10s);
    timing->releasePicture();
    engine.stopEngine();
    spinMainQueueUntil([&] { return delegate.lastStatus == EnginePlaybackStatusClosed; }, 10s);
    engine.setDelegate(nullptr);
  }
  const bool sessionsEnded = VNKItem::waitForDiscardedSessions(60s);
  capture.stop();
  if (!finished) {
    std::fprintf(stderr, "bench_switch: the playlist did not end (%d of %zu items started)\n", delegate.itemsStarted,
                 entries.size());
    return 1;
  }
  if (!sessionsEnded) std::fprintf(stderr, "bench_switch: the items' sessions did not stop\n");

  const std::vector<Request>& requests = timing->requests();
  const auto firstNew = std::find_if(requests.begin(), requests.end(), [](const Request& r) { return r.kind == Kind::New; });
  if (firstNew == requests.end()) {
    std::fprintf(stderr, "bench_switch: no picture was supplied\n");
    return 1;
  }
  const auto lastNew =
      std::find_if(requests.rbegin(), requests.rend(), [](const Request& r) { return r.kind == Kind::New; }).base();
  int64_t pictures = 0;
  int64_t repeats = 0;
  int64_t blacks = 0;
  for (auto request = firstNew; request != lastNew; ++request) {
    pictures += request->kind == Kind::New;
    repeats += request->kind == Kind::Repeat;
    blacks += request->kind == Kind::Black;
  }
  // Times over every request up to the playlist's last picture.
  const std::vector<Request> played(requests.begin(), lastNew);
  std::vector<double> times;
  for (const Request& request : played) times.push_back(millis(request.end - request.start));
  std::sort(times.begin(), times.end());
  const double periodMillis = millis(period);
  const uint64_t untimed = timing->suppliedBefore();
  ClockReplay replay = replayClock(played, int64_t(untimed), period);
  std::sort(replay.lateMillis.begin(), replay.lateMillis.end());

  const auto longest = std::max_element(played.begin(), played.end(), [](const Request& a, const Request& b) {
    return a.end - a.start < b.end - b.start;
  });
  std::printf("%8s %7s %7s %7s %8s %8s %7s %7s %7s %8s %8s %8s %8s %8s %10s %9s %8s %8s %6s %7s\n", "requests",
              "untimed", "leading", "program", "expected", "pictures", "repeats", "black", "dropped", "trailing",
              "p50_ms", "p99_ms", "p99.9_ms", "max_ms", "max/period", "max_cause", "late_p99", "late_max", "items",
              "peak_MB");
  std::printf("%8zu %7llu %7td %7td %8lld %8lld %7lld %7lld %7lld %8td %8.3f %8.3f %8.3f %8.3f %10.4f %9s %8.3f %8.3f "
              "%6d %7.0f\n",
              requests.size(), static_cast<unsigned long long>(untimed), firstNew - requests.begin(),
              lastNew - firstNew, static_cast<long long>(expectedFrames), static_cast<long long>(pictures),
              static_cast<long long>(repeats), static_cast<long long>(blacks), static_cast<long long>(replay.dropped),
              requests.end() - lastNew, percentile(times, 0.5), percentile(times, 0.99), percentile(times, 0.999),
              times.back(), times.back() / periodMillis, causeOf(*longest), percentile(replay.lateMillis, 0.99),
              replay.lateMillis.back(),
              delegate.itemsStarted, double(peakResidentBytes()) / 1e6);
  const Clock::time_point origin = requests.front().start;
  if (requestsPath) writeRequests(requestsPath, requests, origin);
  if (tracePath) writeTrace(tracePath, played, slowest, origin);
  return 0;
}
