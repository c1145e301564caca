// The engine's per-frame supply at 1080p50 ('2vuy', 2 channels of 16 bits, 960 samples a frame):
// the wall time of one copyNextPixelBuffer call, as an output device makes it, while the current
// item always has a picture ready. The item hands out a pool of pre-made pictures and one audio
// block, so that only the engine's own work is timed: the step on its playback queue, the supply
// and, for pictures of another size than the output's, the resize.
// One line per case: picture size and resize mode, what the resize does ("no": the picture has the
// output's size; "copy": it is copied into an output-sized picture; "as-is": it goes out at its own
// size), then frames, mean, p50, p99, p99.9 and max in microseconds, p99 over the frame period, and
// the allocations one call makes on the calling thread (mean and max over the timed calls):
// through operator new, and through the malloc family (Qt's texts and containers and FFmpeg
// allocate there). Sanitizer builds keep their own allocator and count nothing ("-").
// Each case runs twice: with the engine alone (one item handed over by a bare delegate), and with
// the player as the engine's delegate, answering from a playlist document ("-player"). The two run
// in turn, --rounds R times (default 5); the lines show the first round, and the last columns of a
// player line give its mean and p99 over those of the engine alone, each the median over the rounds.
//   bench_supply [--frames N] [--warmup W] [--rounds R]
#include <QCoreApplication>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DevicePlaybackController.h"
#include "DispatchQueue.h"
#include "FormatDescription.h"
#include "NotificationCenter.h"
#include "PixelBuffer.h"
#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "ProcessMemory.h"
#include "SampleBuffer.h"
#include "SessionStatus.h"
#include "UserDefaults.h"
#include "VNKDeviceDisplayMode.h"
#include "VNKDisplayMode.h"
#include "VNKEngineDelegate.h"
#include "VNKIOLibTessary.h"
#include "VNKVideoOutput.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kCountsAllocations = false;
namespace {
uint64_t newCallsOnThisThread() { return 0; }
uint64_t mallocCallsOnThisThread() { return 0; }
}  // namespace
#else
constexpr bool kCountsAllocations = true;

// Allocations counted per thread. operator new and delete are replaced; the malloc family is
// interposed and forwarded to glibc's own entry points, which operator new uses as well, so that
// each allocation counts once.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
void __libc_free(void* pointer);
}

namespace {

thread_local uint64_t tNewCalls = 0;
thread_local uint64_t tMallocCalls = 0;

uint64_t newCallsOnThisThread() { return tNewCalls; }
uint64_t mallocCallsOnThisThread() { return tMallocCalls; }

void* countedNew(size_t size, size_t alignment) {
  ++tNewCalls;
  if (size == 0) size = 1;
  void* pointer = alignment > alignof(std::max_align_t) ? __libc_memalign(alignment, size) : __libc_malloc(size);
  if (!pointer) throw std::bad_alloc();
  return pointer;
}

void* countedNewNoThrow(size_t size, size_t alignment) noexcept {
  try {
    return countedNew(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(size_t size) { return countedNew(size, 0); }
void* operator new[](size_t size) { return countedNew(size, 0); }
void* operator new(size_t size, std::align_val_t alignment) { return countedNew(size, size_t(alignment)); }
void* operator new[](size_t size, std::align_val_t alignment) { return countedNew(size, size_t(alignment)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return countedNewNoThrow(size, 0); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return countedNewNoThrow(size, 0); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return countedNewNoThrow(size, size_t(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return countedNewNoThrow(size, size_t(alignment));
}
void operator delete(void* pointer) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer) noexcept { __libc_free(pointer); }
void operator delete(void* pointer, size_t) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer, size_t) noexcept { __libc_free(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { __libc_free(pointer); }
void operator delete(void* pointer, size_t, std::align_val_t) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer, size_t, std::align_val_t) noexcept { __libc_free(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { __libc_free(pointer); }
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free(pointer); }

extern "C" {
void* malloc(size_t size) noexcept {
  ++tMallocCalls;
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
  ++tMallocCalls;
  return __libc_calloc(count, size);
}
// Counted when it may allocate: a new block, or a block that may move.
void* realloc(void* pointer, size_t size) noexcept {
  if (size != 0) ++tMallocCalls;
  return __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size) noexcept {
  ++tMallocCalls;
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
  ++tMallocCalls;
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** result, size_t alignment, size_t size) noexcept {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  ++tMallocCalls;
  void* pointer = __libc_memalign(alignment, size);
  if (!pointer && size != 0) return ENOMEM;
  *result = pointer;
  return 0;
}
void* valloc(size_t size) noexcept {
  ++tMallocCalls;
  return __libc_valloc(size);
}
void* pvalloc(size_t size) noexcept {
  ++tMallocCalls;
  return __libc_pvalloc(size);
}
void free(void* pointer) noexcept { __libc_free(pointer); }
}
#endif

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int32_t kOutputWidth = 1920;
constexpr int32_t kOutputHeight = 1080;
constexpr int64_t kFrameDuration = 1;
constexpr int64_t kTimeScale = 50;
constexpr uint64_t kSamplesPerFrame = 960;
constexpr int kPictures = 8;
constexpr int kItemFrames = 20000;

// Engine resize modes.
constexpr int32_t kPanAndScan = 0;
constexpr int32_t kLetterbox = 1;
constexpr int32_t kFill = 2;

// Runs the main queue until everything posted before this call has run.
bool runMainQueueToHere() {
  auto reached = std::make_shared<std::atomic<bool>>(false);
  DispatchQueue::main().async([reached] { reached->store(true); });
  const auto deadline = Clock::now() + 30s;
  while (!reached->load()) {
    if (Clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// An output that is pulled by hand: this thread stands in for the device's.
class PulledOutput : public VNKVideoOutput {
 public:
  PulledOutput() {
    setSelectedDisplayMode(std::make_shared<VNKDisplayMode>("1080p50", kFrameDuration, kTimeScale, kOutputWidth,
                                                            kOutputHeight, VNKFieldDominanceProgressive));
    setBufferFormat(kPixelFormat_422YpCbCr8);
    setNumberOfChannels(2);
    setBitsPerChannel(16);
  }
  bool startPlayback(QString*) override {
    setIsRunning(true);
    return true;
  }
  void stopPlayback() override { setIsRunning(false); }
};

// A long item whose pictures and audio are made once: it cycles through kPictures samples and
// hands out the same audio block every frame.
class PooledItem : public VNKIOLibTessaryItem {
 public:
  PooledItem(QVariantMap dictionary, VNKIOLibTessary& engine, std::shared_ptr<DispatchQueue> queue, int32_t width,
             int32_t height, uint32_t bytesPerFrame, int frames)
      : dictionary_(std::move(dictionary)), engine_(engine), queue_(std::move(queue)), frames_(frames) {
    for (int i = 0; i < kPictures; ++i) {
      auto picture = PixelBuffer::create(width, height, kPixelFormat_422YpCbCr8);
      if (!picture) return;
      // Written through, so that every page is the picture's own rather than the shared zero page.
      for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = picture->row(y);
        for (size_t x = 0; x < picture->bytesPerRow(); ++x) row[x] = uint8_t(16 + (x + size_t(y) + size_t(i) * 29) % 220);
      }
      samples_.push_back(SampleBuffer::createForImageBuffer(picture, FormatDescription::createForImageBuffer(*picture),
                                                            SampleTimingInfo{}));
    }
    audio_.resize(size_t(kSamplesPerFrame) * bytesPerFrame);
    for (size_t i = 0; i < audio_.size(); ++i) audio_[i] = uint8_t(i * 7);
  }

  bool made() const { return samples_.size() == size_t(kPictures); }
  int taken() const { return taken_.load(); }

  // The item's reports, on the engine's queue.
  void initialize(const std::shared_ptr<VNKIOLibTessaryItem>& self) {
    queue_->sync([&] { engine_.itemIsInitialized(self); });
  }
  void makeReady(const std::shared_ptr<VNKIOLibTessaryItem>& self) {
    ready_ = true;
    queue_->sync([&] { engine_.itemIsReadyForPlayback(self); });
  }

  // VNKIOLibTessaryItem
  bool isValid() const override { return made(); }
  void allowBufferingWithBufferFormat(uint32_t) override {}
  void scrubToTime(double, bool) override {}
  void stopBuffering() override {}
  int32_t decompressionStatus() const override { return ready_ ? SessionStatusReady : SessionStatusInitialized; }
  double bufferCompletionPercentage() const override { return 1.0; }
  void setAllowedBufferCompletionPercentage(double) override {}
  void updateWithAttributes(const QVariantMap&) override {}
  int32_t endBehaviour() const override { return 0; }
  QVariantMap itemDictionary() const override { return dictionary_; }
  QVariantMap extendedItemDictionary() const override { return dictionary_; }
  QString displayName() const override { return dictionary_.value("itemDisplayName").toString(); }
  QString itemFileName() const override { return dictionary_.value("itemURL").toUrl().fileName(); }
  bool shouldHoldFirstFrame() const override { return false; }
  bool shouldHoldLastFrame() const override { return false; }
  bool hasAudioRoutingMode() const override { return false; }
  int32_t keyModeAudioSource() const override { return 0; }
  bool hasAudio() const override { return true; }
  bool isFinishedPlaying() const override { return taken_.load() >= frames_; }
  bool hasVideoFrameReady() const override { return ready_.load() && taken_.load() < frames_; }
  SampleBuffer::Ptr nextVideoSampleBufferWithFieldToRender(int32_t*) override {
    if (!hasVideoFrameReady()) return nullptr;
    const int index = taken_.fetch_add(1);
    return samples_[size_t(index % kPictures)];
  }
  const uint8_t* nextAudioSamples(uint64_t numberOfSamples) override {
    return numberOfSamples <= kSamplesPerFrame ? audio_.data() : nullptr;
  }
  bool sessionIsReadyForPlayback() const override { return ready_.load(); }
  QString decompressionSessionDebugDescription() const override { return QStringLiteral("pooled pictures"); }
  int32_t diskReadPerformanceCpt() override { return 0; }
  double diskReadPerformanceElapsedTime() override { return 0; }
  int32_t decompressionPerformanceCpt() override { return 0; }
  double decompressionPerformanceElapsedTime() override { return 0; }
  double frameRate() const override { return double(kTimeScale) / double(kFrameDuration); }

 private:
  QVariantMap dictionary_;
  VNKIOLibTessary& engine_;
  std::shared_ptr<DispatchQueue> queue_;
  int frames_;
  std::vector<SampleBuffer::Ptr> samples_;
  std::vector<uint8_t> audio_;
  std::atomic<int> taken_{0};
  std::atomic<bool> ready_{false};
};

// Hands the engine one item, once.
class OneItemDelegate : public VNKEngineDelegate {
 public:
  explicit OneItemDelegate(QVariantMap item) : item_(std::move(item)) {}
  std::optional<QVariantMap> nextItem() override { return std::exchange(item_, std::nullopt); }

 private:
  std::optional<QVariantMap> item_;
};

struct Case {
  int32_t width;
  int32_t height;
  int32_t resizeMode;
  // The mode comes with the item ("itemResizeMode") rather than from the engine.
  bool itemMode = false;
};

const char* modeName(int32_t mode) {
  switch (mode) {
    case kPanAndScan:
      return "pan-and-scan";
    case kLetterbox:
      return "letterbox";
    case kFill:
      return "fill";
    default:
      return "natural";
  }
}

struct Result {
  std::vector<double> micros;  // sorted
  // Per timed call, on the calling thread.
  std::vector<uint64_t> newCalls;
  std::vector<uint64_t> mallocCalls;
};

double percentile(const std::vector<double>& sorted, double fraction) {
  // Nearest rank.
  const size_t rank = size_t(std::ceil(fraction * double(sorted.size())));
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

// Mean and max of per-call counts, in columns of the given widths; "-" where nothing is counted.
std::string allocationCells(const std::vector<uint64_t>& counts, int meanWidth, int maxWidth) {
  char text[64];
  if (!kCountsAllocations || counts.empty()) {
    std::snprintf(text, sizeof text, "%*s %*s", meanWidth, "-", maxWidth, "-");
    return text;
  }
  uint64_t sum = 0;
  for (uint64_t count : counts) sum += count;
  std::snprintf(text, sizeof text, "%*.2f %*llu", meanWidth, double(sum) / double(counts.size()), maxWidth,
                static_cast<unsigned long long>(*std::max_element(counts.begin(), counts.end())));
  return text;
}

// The item numbering of an engine resize mode.
int32_t itemResizeModeForEngineResizeMode(int32_t mode) {
  switch (mode) {
    case kPanAndScan:
      return 2;
    case kLetterbox:
      return 1;
    case kFill:
      return 0;
    default:
      return 3;
  }
}

std::optional<Result> runCase(const Case& c, bool throughPlayer, int warmup, int frames, std::string* error) {
  PulledOutput output;
  std::shared_ptr<PooledItem> item;
  const int itemFrames = std::max(kItemFrames, warmup + frames + 10);
  const auto makeEngine = [&] {
    auto engine = std::make_unique<VNKIOLibTessary>();
    engine->setItemFactory([&](const QVariantMap& dictionary, int32_t, const QSizeF&,
                               const AudioStreamBasicDescription& asbd, VNKIOLibTessary& owner,
                               const std::shared_ptr<DispatchQueue>& queue) -> std::shared_ptr<VNKIOLibTessaryItem> {
      item = std::make_shared<PooledItem>(dictionary, owner, queue, c.width, c.height, asbd.mBytesPerFrame, itemFrames);
      return item;
    });
    return engine;
  };

  // The player: its engine pulls from the output, and it answers from a one-item playlist.
  NotificationCenter notifications;
  UserDefaults defaults;
  PlaylistDocument document;
  std::unique_ptr<DevicePlaybackController> player;
  std::unique_ptr<VNKIOLibTessary> ownEngine;
  std::optional<OneItemDelegate> delegate;
  VNKIOLibTessary* engine = nullptr;
  if (throughPlayer) {
    const std::shared_ptr<VNKVideoOutput> shared(&output, [](VNKVideoOutput*) {});
    DevicePlaybackController::Environment environment;
    environment.makeEngine = [&]() -> std::unique_ptr<VNKEngineProtocol> {
      auto made = makeEngine();
      engine = made.get();
      return made;
    };
    environment.availableOutputs = [shared] { return QList<std::shared_ptr<VNKVideoOutput>>{shared}; };
    environment.notificationCenter = &notifications;
    environment.defaults = &defaults;
    player = std::make_unique<DevicePlaybackController>(std::nullopt, environment);
    player->selectOutputDevice(shared);
    const PlaylistItem::Ptr clip = PlaylistItem::create();
    clip->setDisplayName(QStringLiteral("bench"));
    clip->setMediaFileURL(QUrl::fromLocalFile(QStringLiteral("/media/bench.mov")));
    clip->setResizeMode(itemResizeModeForEngineResizeMode(c.resizeMode));
    document.addClips({clip});
  } else {
    ownEngine = makeEngine();
    engine = ownEngine.get();
    QVariantMap dictionary{{"itemDisplayName", QStringLiteral("bench")},
                           {"itemURL", QUrl::fromLocalFile(QStringLiteral("/media/bench.mov"))},
                           {"itemUniqueID", QStringLiteral("bench")}};
    if (c.itemMode) dictionary.insert(QStringLiteral("itemResizeMode"), c.resizeMode);
    delegate.emplace(dictionary);
    engine->setDelegate(&*delegate);
    engine->setSelectedOutput(&output);
    if (!c.itemMode) engine->setResizeMode(c.resizeMode);
  }

  const auto finish = [&](const char* why) -> std::optional<Result> {
    if (why) *error = why;
    if (player) {
      player->endOutput();
      player.reset();
    } else {
      if (output.isRunning()) engine->stopEngine();
      ownEngine.reset();
    }
    runMainQueueToHere();
    return std::nullopt;
  };
  if (throughPlayer) {
    // Output starts first; the player starts playback once the engine reports it stopped.
    if (!player->playItem(document.firstPlayableItem(), 0, false, false)) return finish("the player did not start");
    for (int i = 0; i < 100 && !item; ++i) runMainQueueToHere();
    if (!item) return finish("no item was queued");
  } else {
    if (!engine->startEngine()) return finish("the engine did not start");
    if (!engine->startPlayback() || !item) return finish("no item was queued");
  }
  if (!item->made()) return finish("the item's pictures could not be made");
  item->initialize(item);
  item->makeReady(item);
  if (!runMainQueueToHere()) return finish("the main queue did not run");

  std::shared_ptr<PixelBuffer> picture;
  std::shared_ptr<SampleBuffer> closedCaption;
  const uint8_t* audio = nullptr;
  int32_t field = 0;
  const std::shared_ptr<PixelBuffer> black = engine->blackPixelBuffer();
  Result result;
  result.micros.reserve(size_t(frames));
  result.newCalls.reserve(size_t(frames));
  result.mallocCalls.reserve(size_t(frames));
  for (int i = 0; i < warmup + frames; ++i) {
    if (!item->hasVideoFrameReady()) return finish("the item ran out of pictures");
    const int before = item->taken();
    const uint64_t newBefore = newCallsOnThisThread();
    const uint64_t mallocBefore = mallocCallsOnThisThread();
    const auto start = Clock::now();
    engine->copyNextPixelBuffer(&picture, &field, &audio, kSamplesPerFrame, &closedCaption, false);
    const auto end = Clock::now();
    const uint64_t newAfter = newCallsOnThisThread();
    const uint64_t mallocAfter = mallocCallsOnThisThread();
    // Every timed call hands out a new picture of the item with its audio.
    if (item->taken() != before + 1 || !picture || picture == black || !audio) {
      return finish("a call gave no new picture of the item");
    }
    if (i >= warmup) {
      result.micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
      result.newCalls.push_back(newAfter - newBefore);
      result.mallocCalls.push_back(mallocAfter - mallocBefore);
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  picture.reset();
  finish(nullptr);
  std::sort(result.micros.begin(), result.micros.end());
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  returnLargeFreedBlocksToTheSystem();
  QCoreApplication app(argc, argv);
  DispatchQueue::attachMainQueue();
  int frames = 10000;
  int warmup = 200;
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--warmup") == 0 && i + 1 < argc) {
      warmup = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: bench_supply [--frames N] [--warmup W] [--rounds R]\n");
      return 2;
    }
  }
  if (frames < 1 || warmup < 0 || rounds < 1) {
    std::fprintf(stderr, "bench_supply: frames and rounds must be at least 1 and warmup at least 0\n");
    return 2;
  }

  // The output-sized picture first (no resize), then the other sizes in the default mode (the
  // picture goes out as it is) and in the two modes that copy it into an output-sized picture:
  // letterbox (bars above and below, bars at the sides) and pan and scan (vertical crop, horizontal
  // crop); last, letterbox asked for by the item itself.
  const std::vector<Case> cases = {
      {1920, 1080, kFill},       {1280, 720, kFill},          {1440, 1080, kFill},
      {1280, 720, kLetterbox},   {1440, 1080, kLetterbox},    {1920, 1440, kPanAndScan},
      {2560, 1080, kPanAndScan}, {1440, 1080, kLetterbox, true},
  };
  const double periodMicros = 1e6 * double(kFrameDuration) / double(kTimeScale);
  std::printf("%-24s %-6s %7s %9s %9s %9s %9s %9s %10s %8s %7s %11s %10s\n", "case", "resize", "frames", "mean_us",
              "p50_us", "p99_us", "p99.9_us", "max_us", "p99/period", "new_mean", "new_max", "malloc_mean",
              "malloc_max");
  int failures = 0;
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
  };
  for (const Case& c : cases) {
    // The item's own resize mode is what the player always hands over: that case needs no twin.
    const std::vector<bool> variants = c.itemMode ? std::vector<bool>{false} : std::vector<bool>{false, true};
    std::vector<double> means[2];
    std::vector<double> p99s[2];
    std::optional<Result> first[2];
    bool failed = false;
    for (int round = 0; round < rounds && !failed; ++round) {
      for (const bool throughPlayer : variants) {
        std::string error;
        std::optional<Result> result = runCase(c, throughPlayer, warmup, frames, &error);
        if (!result) {
          std::fprintf(stderr, "bench_supply: %dx%d%s: %s\n", c.width, c.height, throughPlayer ? " player" : "",
                       error.c_str());
          failed = true;
          break;
        }
        double sum = 0;
        for (double value : result->micros) sum += value;
        means[throughPlayer].push_back(sum / double(result->micros.size()));
        p99s[throughPlayer].push_back(percentile(result->micros, 0.99));
        if (round == 0) first[throughPlayer] = std::move(result);
      }
    }
    if (failed) {
      ++failures;
      continue;
    }
    for (const bool throughPlayer : variants) {
      const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + "/" +
                               modeName(c.resizeMode) + (c.itemMode ? "-item" : "") + (throughPlayer ? "-player" : "");
      const bool sameSize = c.width == kOutputWidth && c.height == kOutputHeight;
      const char* resize = sameSize ? "no" : c.resizeMode == kPanAndScan || c.resizeMode == kLetterbox ? "copy" : "as-is";
      const Result& result = *first[throughPlayer];
      const std::vector<double>& micros = result.micros;
      const double p99 = percentile(micros, 0.99);
      std::printf("%-24s %-6s %7zu %9.1f %9.1f %9.1f %9.1f %9.1f %10.4f %s %s", name.c_str(), resize, micros.size(),
                  means[throughPlayer].front(), percentile(micros, 0.5), p99, percentile(micros, 0.999), micros.back(),
                  p99 / periodMicros, allocationCells(result.newCalls, 8, 7).c_str(),
                  allocationCells(result.mallocCalls, 11, 10).c_str());
      if (throughPlayer) {
        std::printf("  mean/alone %.3f p99/alone %.3f", median(means[1]) / median(means[0]),
                    median(p99s[1]) / median(p99s[0]));
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  return failures == 0 ? 0 : 1;
}
