// Play, pause, resume, seek, next and stop at random against an output that pulls frames as fast
// as the engine answers: every request is answered, the reports keep their order, and no frame of
// a stopped item goes out after the stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "EngineTestSupport.h"

namespace {

using namespace EngineTest;

// A fake item that buffers, becomes ready and reports the end of its reading by itself.
class AutomaticItem : public FakeItem {
 public:
  AutomaticItem(QVariantMap dictionary, uint32_t id, VNKIOLibTessary& engine, std::shared_ptr<DispatchQueue> queue,
                int32_t width, int32_t height, uint32_t format, uint32_t bytesPerFrame)
      : FakeItem(std::move(dictionary), id, engine, queue, width, height, format, bytesPerFrame),
        queue_(std::move(queue)) {}

  void allowBufferingWithBufferFormat(uint32_t bufferFormat) override {
    FakeItem::allowBufferingWithBufferFormat(bufferFormat);
    if (!initialized_.exchange(true)) {
      queue_->async([weak = automatic] {
        if (const auto self = weak.lock()) {
          self->initialize(true);
          self->makeReady();
        }
      });
    }
  }
  void scrubToTime(double seconds, bool quickly) override {
    FakeItem::scrubToTime(seconds, quickly);
    queue_->async([weak = automatic] {
      if (const auto self = weak.lock()) self->makeReady();
    });
  }
  SampleBuffer::Ptr nextVideoSampleBufferWithFieldToRender(int32_t* field) override {
    SampleBuffer::Ptr sample = FakeItem::nextVideoSampleBufferWithFieldToRender(field);
    if (sample && taken() == kFrames / 2) {
      queue_->async([weak = automatic] {
        if (const auto self = weak.lock()) {
          self->finishUsingDisk();
          self->finishUsingCPU();
        }
      });
    }
    return sample;
  }

  static constexpr int kFrames = 12;
  std::weak_ptr<AutomaticItem> automatic;

 private:
  std::shared_ptr<DispatchQueue> queue_;
  std::atomic<bool> initialized_{false};
};

// Pulls frames on its own thread, as fast as they come up to the number the test allows, and
// records each one with the request's sequence number.
class RecordingFreeRunOutput : public SimulatedOutput {
 public:
  struct Pulled {
    uint64_t sequence;
    uint32_t item;  // 0 for black or no picture
  };

  explicit RecordingFreeRunOutput(uint64_t frames) : wanted_(frames) { pulled_.reserve(frames); }
  ~RecordingFreeRunOutput() override { stopPlayback(); }

  bool startPlayback(QString* error) override {
    if (!SimulatedOutput::startPlayback(error)) return false;
    stop_ = false;
    thread_ = std::thread([this] {
      while (!stop_.load() && sequence_.load() < wanted_) {
        {
          std::unique_lock lock(mutex_);
          allowedChanged_.wait(lock, [&] { return stop_.load() || sequence_.load() < allowed_; });
          if (stop_.load()) break;
        }
        const DelegateCall call{*this};
        if (!call) continue;
        std::shared_ptr<PixelBuffer> picture;
        const uint8_t* audio = nullptr;
        int32_t field = 0;
        const uint64_t sequence = sequence_.fetch_add(1) + 1;
        call->copyNextPixelBuffer(&picture, &field, &audio, 1920, nullptr, false);
        uint32_t item = 0;
        if (picture && picture != black) std::memcpy(&item, picture->baseAddress(), 4);
        std::lock_guard lock(mutex_);
        pulled_.push_back({sequence, item});
      }
    });
    return true;
  }
  void stopPlayback() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    allowedChanged_.notify_all();
    if (thread_.joinable()) thread_.join();
    SimulatedOutput::stopPlayback();
  }
  // Lets the output pull `frames` more.
  void allow(uint64_t frames) {
    {
      std::lock_guard lock(mutex_);
      allowed_ = std::min(wanted_, allowed_ + frames);
    }
    allowedChanged_.notify_all();
  }
  uint64_t allowed() {
    std::lock_guard lock(mutex_);
    return allowed_;
  }
  uint64_t sequence() const { return sequence_.load(); }
  bool done() const { return sequence_.load() >= wanted_; }
  std::vector<Pulled> pulled() {
    std::lock_guard lock(mutex_);
    return pulled_;
  }
  std::shared_ptr<PixelBuffer> black;

 private:
  const uint64_t wanted_;
  std::atomic<uint64_t> sequence_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable allowedChanged_;
  uint64_t allowed_ = 0;
  std::vector<Pulled> pulled_;
};

TEST(TransportStressTest, RandomTransportAgainstAFreeRunningOutput) {
  constexpr uint64_t kFrames = 10000;
  auto output = std::make_unique<RecordingFreeRunOutput>(kFrames);
  auto engine = std::make_unique<VNKIOLibTessary>();
  std::atomic<uint32_t> made{0};
  engine->setItemFactory([&](const QVariantMap& dictionary, int32_t, const QSizeF& size,
                             const AudioStreamBasicDescription& asbd, VNKIOLibTessary& owner,
                             const std::shared_ptr<DispatchQueue>& queue) -> std::shared_ptr<VNKIOLibTessaryItem> {
    auto item = std::make_shared<AutomaticItem>(dictionary, made.fetch_add(1) + 1, owner, queue,
                                                int32_t(size.width()), int32_t(size.height()),
                                                kPixelFormat_422YpCbCr8, asbd.mBytesPerFrame);
    item->self = item;
    item->automatic = item;
    return item;
  });
  ScriptedDelegate delegate;
  // Every question is answered with a new item, some of them cued.
  std::atomic<int> answers{0};
  engine->setDelegate(&delegate);
  const auto supply = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const int n = answers.fetch_add(1);
      delegate.push(itemNamed(QStringLiteral("item%1").arg(n), AutomaticItem::kFrames,
                              n % 7 == 3 ? QVariantMap{{"itemHoldFirstFrame", true}} : QVariantMap{}));
    }
  };
  supply(64);
  engine->setSelectedOutput(output.get());
  ASSERT_TRUE(engine->startEngine());
  output->black = engine->blackPixelBuffer();

  struct Stop {
    uint64_t sequence;  // requests numbered above it started after the stop had run
    uint32_t lastItem;  // items up to this one were made before it
  };
  std::vector<Stop> stops;
  std::mt19937 random(20261219);
  enum Operation { Play, Pause, Resume, Seek, Next, StopNow, kOperations };
  while (!output->done()) {
    switch (Operation(random() % kOperations)) {
      case Play:
        engine->startPlayback();
        break;
      case Pause:
        engine->pausePlayback(true);
        break;
      case Resume:
        engine->pausePlayback(false);
        break;
      case Seek:
        engine->setCurrentItemTime(double(random() % 10) / 25.0);
        break;
      case Next:
        engine->forceNextItem();
        break;
      case StopNow:
        engine->stopPlayback();
        // The stop runs on the playback queue; once a later step has run, it has.
        engine->playbackQueue()->sync([] {});
        stops.push_back({output->sequence(), made.load()});
        break;
      case kOperations:
        break;
    }
    if (answers.load() - delegate.questions() - delegate.errorQuestions() < 16) supply(32);
    // A few frames between two operations, and the reports of the main queue.
    output->allow(1 + random() % 8);
    const uint64_t target = output->allowed();
    ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return output->sequence() >= target; }, TestSupport::kPatience))
        << "the output stopped getting frames at request " << output->sequence();
  }
  engine->stopEngine();
  runMainQueueToHere();
  engine.reset();

  const std::vector<RecordingFreeRunOutput::Pulled> pulled = output->pulled();
  ASSERT_EQ(pulled.size(), kFrames);
  ASSERT_FALSE(stops.empty());
  size_t stop = 0;
  uint32_t newestStopped = 0;
  for (const auto& frame : pulled) {
    while (stop < stops.size() && frame.sequence > stops[stop].sequence) newestStopped = stops[stop++].lastItem;
    EXPECT_TRUE(frame.item == 0 || frame.item > newestStopped)
        << "request " << frame.sequence << " showed item " << frame.item << ", stopped before it";
  }

  // Reports in order: an item's start is reported before the Playing status that follows it, and
  // when playback stops for want of items, the status comes before the item report of none.
  const std::vector<QString> transport = delegate.transport();
  ASSERT_FALSE(transport.empty());
  for (size_t i = 1; i < transport.size(); ++i) {
    if (transport[i] == QStringLiteral("item none")) {
      EXPECT_TRUE(transport[i - 1].startsWith(QStringLiteral("status")) || transport[i - 1] == transport[i])
          << "report " << i << ": " << transport[i - 1].toStdString() << " then item none";
    }
  }
}

}  // namespace
