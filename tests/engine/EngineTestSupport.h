/*
 * Lets a test drive a real engine one step at a time and see exactly what reached the output.
 * EngineFixture connects the engine to a simulated output, a scripted delegate and a factory that
 * turns item dictionaries into FakeItem objects. The fake items stamp their number and position
 * into pictures and sound, and pull() reads those stamps back into a Frame. Control calls on an
 * item return after the engine has handled the report on its queue. What is posted to the main
 * queue needs a spin first, so the fixture runs that queue before it hands results back.
 */
#pragma once

// A scripted world around the output engine: items whose frames, audio and reports the test drives,
// an output the test pulls frames from by hand (the test thread stands in for the output's thread),
// and a delegate that answers from a list and records every report in order.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "DispatchQueue.h"
#include "FormatDescription.h"
#include "EnginePlaybackStatus.h"
#include "PixelBuffer.h"
#include "SampleBuffer.h"
#include "SessionStatus.h"
#include "TestSupport.h"
#include "VNKDisplayMode.h"
#include "VNKEngineDelegate.h"
#include "VNKIOLibTessary.h"
#include "VNKVideoOutput.h"

namespace EngineTest {

using namespace std::chrono_literals;

// Runs the main queue until everything posted before this call has run.
inline void runMainQueueToHere() {
  // The flag is shared with the posted block because the wait below can give up after 30 seconds.
  // The block may then still be queued, and a flag on this function's stack would be gone when it
  // ran.
  auto reached = std::make_shared<std::atomic<bool>>(false);
  DispatchQueue::main().async([reached] { reached->store(true); });
  // A failed ASSERT leaves only this helper, so after a timeout the caller goes on with the
  // failure recorded.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return reached->load(); }, 30s));
}

// Marks a picture with its item and frame number in its first 8 bytes.
inline void markPicture(PixelBuffer& picture, uint32_t item, uint32_t frame) {
  // The bytes are in the machine's own order; EngineFixture::pull copies them back from the same
  // two offsets. The picture therefore needs at least 8 bytes, and its first pixels no longer hold
  // image data.
  std::memcpy(picture.baseAddress(), &item, 4);
  std::memcpy(picture.baseAddress() + 4, &frame, 4);
}

// An item that plays `frames` pictures (output-sized unless told) once the test makes it ready.
class FakeItem : public VNKIOLibTessaryItem {
 public:
  // The size, format and bytes per audio frame are what the engine and output ask for; the
  // dictionary's test keys can change the number of pictures and their size.
  FakeItem(QVariantMap dictionary, uint32_t id, VNKIOLibTessary& engine, std::shared_ptr<DispatchQueue> queue,
           int32_t width, int32_t height, uint32_t format, uint32_t bytesPerFrame)
      : dictionary_(std::move(dictionary)),
        id_(id),
        engine_(engine),
        queue_(std::move(queue)),
        width_(width),
        height_(height),
        format_(format),
        bytesPerFrame_(bytesPerFrame) {
    // With testFrames 5 the item has five pictures, and all five can be taken as soon as it is
    // ready. Without the key it has 10. A test holds pictures back later with setAvailable.
    frames_ = dictionary_.value("testFrames", 10).toInt();
    available_ = frames_;
    endBehaviour_ = dictionary_.value("itemEndBehaviour", 0).toInt();
    pictureHeight_ = dictionary_.value("testPictureHeight", height).toInt();
    pictureWidth_ = dictionary_.value("testPictureWidth", width).toInt();
  }

  // Test controls; reports run on the engine's queue, the call waits for them.
  void initialize(bool valid) {
    // Set before the report, so an engine that asks isValid() while handling it already gets the
    // new answer.
    valid_ = valid;
    auto self = shared();
    queue_->sync([&] { engine_.itemIsInitialized(self); });
  }
  void makeReady() {
    // Both values change before the report goes out, so whatever the engine asks while handling it
    // already finds a ready item.
    ready_ = true;
    status_ = SessionStatusReady;
    auto self = shared();
    queue_->sync([&] { engine_.itemIsReadyForPlayback(self); });
  }
  void finishUsingDisk() {
    // Only the report is sent. The status and the pictures on offer stay as they were.
    auto self = shared();
    queue_->sync([&] { engine_.itemFinishedUsingDisk(self); });
  }
  void finishUsingCPU() {
    // As in makeReady, the status is in place before the engine hears of it.
    status_ = SessionStatusAllDecompressed;
    auto self = shared();
    queue_->sync([&] { engine_.itemFinishedUsingCPU(self); });
  }
  // Starves the item without ending it. With 10 frames and setAvailable(3), pictures 0 to 2 come
  // out, then hasVideoFrameReady is false and the next request returns null. isFinishedPlaying
  // stays false, because it compares with all 10. A higher value lets the pictures go on.
  void setAvailable(int frames) { available_ = frames; }
  void setCompletion(double completion) { completion_ = completion; }
  void setStatus(int32_t status) { status_ = status; }
  void setHasAudio(bool hasAudio) { hasAudio_ = hasAudio; }
  // Count and time are set under one lock. Each is handed out once and then reads as zero, see the
  // two getters further down.
  void setDiskCounters(int32_t count, double seconds) {
    std::lock_guard lock(mutex_);
    diskCpt_ = count;
    diskTime_ = seconds;
  }

  // What the engine did with it.
  struct Record {
    std::vector<uint32_t> allowedFormats;
    std::vector<double> shares;
    int stopBuffering = 0;
    std::vector<std::pair<double, bool>> scrubs;
  };
  // Returns a copy made under the lock, so a test can look at it while the engine keeps adding
  // entries.
  Record record() const {
    std::lock_guard lock(mutex_);
    return record_;
  }
  int taken() const { return taken_.load(); }
  uint64_t audioSamplesGiven() const { return audioIndex_.load(); }
  uint32_t id() const { return id_; }

  // VNKIOLibTessaryItem
  bool isValid() const override { return valid_.load(); }
  void allowBufferingWithBufferFormat(uint32_t bufferFormat) override {
    std::lock_guard lock(mutex_);
    record_.allowedFormats.push_back(bufferFormat);
  }
  void scrubToTime(double seconds, bool quickly) override {
    {
      std::lock_guard lock(mutex_);
      record_.scrubs.emplace_back(seconds, quickly);
    }
    // No picture comes out after a scrub until the test calls makeReady again. The count of taken
    // pictures is left alone, so numbering goes on where it stopped and does not jump to the
    // scrubbed time.
    ready_ = false;
  }
  void stopBuffering() override {
    std::lock_guard lock(mutex_);
    ++record_.stopBuffering;
  }
  int32_t decompressionStatus() const override { return status_.load(); }
  double bufferCompletionPercentage() const override { return completion_.load(); }
  void setAllowedBufferCompletionPercentage(double percentage) override {
    std::lock_guard lock(mutex_);
    record_.shares.push_back(percentage);
  }
  void updateWithAttributes(const QVariantMap& attributes) override {
    // Only the end behaviour is taken over. The dictionary that itemDictionary returns keeps the
    // values the item was built with.
    if (attributes.contains("itemEndBehaviour")) endBehaviour_ = attributes.value("itemEndBehaviour").toInt();
  }
  int32_t endBehaviour() const override { return endBehaviour_.load(); }
  QVariantMap itemDictionary() const override { return dictionary_; }
  QVariantMap extendedItemDictionary() const override { return dictionary_; }
  QString displayName() const override { return dictionary_.value("itemDisplayName").toString(); }
  QString itemFileName() const override { return dictionary_.value("itemURL").toUrl().fileName(); }
  bool shouldHoldFirstFrame() const override { return dictionary_.value("itemHoldFirstFrame").toBool(); }
  // Reads the current value, so a change through updateWithAttributes counts here at once.
  bool shouldHoldLastFrame() const override { return endBehaviour_.load() == 2; }
  // The presence of the key decides, not its value: an itemAudioRouting of 0 still counts as a
  // mode.
  bool hasAudioRoutingMode() const override { return dictionary_.contains("itemAudioRouting"); }
  int32_t keyModeAudioSource() const override { return dictionary_.value("itemAudioRouting").toInt(); }
  bool hasAudio() const override { return hasAudio_.load(); }
  bool isFinishedPlaying() const override { return taken_.load() >= frames_; }
  // Its frames not yet taken, on the output's frame duration the engine stamped.
  std::optional<double> remainingSeconds() const override {
    // With a time scale of 25, a frame duration of 1 and 4 of 10 frames taken, this gives 6 * 1 /
    // 25 = 0.24 seconds. Without a time scale there is no answer, which also keeps the division
    // from meeting a zero. Pictures held back by setAvailable still count as remaining.
    const double timeScale = dictionary_.value("itemTimeScale").toDouble();
    if (timeScale <= 0) return std::nullopt;
    return std::max(0, frames_ - taken_.load()) * dictionary_.value("itemFrameDuration").toDouble() / timeScale;
  }
  bool hasVideoFrameReady() const override {
    // The same bound as in nextVideoSampleBufferWithFieldToRender. The two must change together,
    // or the engine would be promised a picture and then get null.
    return ready_.load() && taken_.load() < std::min(available_.load(), frames_);
  }
  SampleBuffer::Ptr nextVideoSampleBufferWithFieldToRender(int32_t* fieldToRender) override {
    (void)fieldToRender;
    // Null stands for "nothing to give now", be it an item not ready, one starved by setAvailable
    // or one played to its end.
    if (!ready_ || taken_.load() >= std::min(available_.load(), frames_)) return nullptr;
    auto picture = PixelBuffer::create(pictureWidth_, pictureHeight_, format_);
    // Leaves before the count goes up, so a failed allocation does not use up a frame number.
    if (!picture) return nullptr;
    if (dictionary_.contains("testRowPattern")) {
      for (int32_t y = 0; y < pictureHeight_; ++y) {
        // Each byte depends on its place: at x 10 in row 2 it is (70 + 26) % 255 = 96. A shifted
        // or mixed-up row therefore shows. These pictures carry no marker, so the item and index
        // that pull() reads from them are just pattern bytes.
        for (size_t x = 0; x < picture->bytesPerRow(); ++x) picture->row(y)[x] = uint8_t((x * 7 + size_t(y) * 13) % 255);
      }
    } else {
      markPicture(*picture, id_, uint32_t(taken_.load()));
    }
    // Raised after the marking, so the first picture carries number 0.
    ++taken_;
    return SampleBuffer::createForImageBuffer(picture, FormatDescription::createForImageBuffer(*picture),
                                              SampleTimingInfo{});
  }
  const uint8_t* nextAudioSamples(uint64_t numberOfSamples) override {
    // Two 16-bit channels: the sample index's low bits, then the item's number.
    audio_.assign(size_t(numberOfSamples) * bytesPerFrame_, 0);
    for (uint64_t i = 0; i < numberOfSamples; ++i) {
      // The index keeps its low 16 bits and starts again at 0 after 65535. After a first request
      // for 1920 samples, the second one begins with index 1920.
      const uint16_t index = uint16_t(audioIndex_.load() + i);
      const uint16_t item = uint16_t(id_);
      // The two marks need four bytes. With smaller frames nothing is written and the sound stays
      // all zero.
      if (bytesPerFrame_ >= 4) {
        std::memcpy(&audio_[size_t(i) * bytesPerFrame_], &index, 2);
        std::memcpy(&audio_[size_t(i) * bytesPerFrame_ + 2], &item, 2);
      }
    }
    audioIndex_ += numberOfSamples;
    return audio_.data();
  }
  bool sessionIsReadyForPlayback() const override { return ready_.load(); }
  QString decompressionSessionDebugDescription() const override { return QStringLiteral("fake session"); }
  int32_t diskReadPerformanceCpt() override {
    std::lock_guard lock(mutex_);
    // Reading takes the value and leaves zero, so a second reading without a new setDiskCounters
    // reports no disk work.
    return std::exchange(diskCpt_, 0);
  }
  double diskReadPerformanceElapsedTime() override {
    std::lock_guard lock(mutex_);
    return std::exchange(diskTime_, 0.0);
  }
  int32_t decompressionPerformanceCpt() override { return 0; }
  double decompressionPerformanceElapsedTime() override { return 0; }
  double frameRate() const override { return 25; }

  // The factory sets this right after building the item. It is weak so that the item does not keep
  // itself alive, and until it is set the control methods would report a null item.
  std::weak_ptr<FakeItem> self;

 private:
  std::shared_ptr<VNKIOLibTessaryItem> shared() { return self.lock(); }

  QVariantMap dictionary_;
  uint32_t id_;
  // Only a reference. The fixture's items outlive the engine in TearDown, so no control method may
  // be called once the engine is gone.
  VNKIOLibTessary& engine_;
  std::shared_ptr<DispatchQueue> queue_;
  int32_t width_, height_;
  int32_t pictureWidth_ = 0, pictureHeight_ = 0;
  uint32_t format_;
  uint32_t bytesPerFrame_;
  int frames_ = 10;
  // The values from here to audioIndex_ are atomic because the test changes or reads them while
  // the engine's queue or an output's frame thread may be using them without a lock.
  std::atomic<int> available_{10};
  std::atomic<int> taken_{0};
  std::atomic<bool> valid_{true};
  std::atomic<bool> ready_{false};
  std::atomic<bool> hasAudio_{true};
  std::atomic<int32_t> status_{SessionStatusInitialized};
  std::atomic<int32_t> endBehaviour_{0};
  std::atomic<double> completion_{0};
  std::atomic<uint64_t> audioIndex_{0};
  std::vector<uint8_t> audio_;
  // Guards record_ and the two disk counters.
  mutable std::mutex mutex_;
  Record record_;
  int32_t diskCpt_ = 0;
  double diskTime_ = 0;
};

// An output that only records its delegate and whether it runs; frames are pulled by the test.
class SimulatedOutput : public VNKVideoOutput {
 public:
  SimulatedOutput(const QString& modeName = "320x180", int64_t frameDuration = 1, int64_t timeScale = 25,
                  int32_t width = 320, int32_t height = 180, uint32_t format = kPixelFormat_422YpCbCr8) {
    setSelectedDisplayMode(std::make_shared<VNKDisplayMode>(modeName, frameDuration, timeScale, width, height,
                                                            VNKFieldDominanceProgressive));
    setBufferFormat(format);
    // Two channels of 16 bits make 4 bytes per audio frame. pull() counts on this when it measures
    // and reads the sound, so a change here needs one there.
    setNumberOfChannels(2);
    setBitsPerChannel(16);
  }
  bool startPlayback(QString* error) override {
    // A refused start leaves the output not running and sets the error text only if the caller
    // gave a place for it.
    if (refuse) {
      if (error) *error = QStringLiteral("refused");
      return false;
    }
    setIsRunning(true);
    return true;
  }
  void stopPlayback() override { setIsRunning(false); }
  bool supportsAudioRoutingDuringKey() const override { return routesAudioDuringKey; }
  bool refuse = false;
  bool routesAudioDuringKey = false;
};

// An output with a frame thread of its own that pulls frames as fast as the engine gives them;
// stopPlayback joins that thread, as a card driver does.
class ThreadedOutput : public SimulatedOutput {
 public:
  bool startPlayback(QString* error) override {
    // The base class decides first, so a refused start creates no thread.
    if (!SimulatedOutput::startPlayback(error)) return false;
    // Cleared before the thread exists; otherwise a start after an earlier stop would give a
    // thread that ends at once.
    stop_ = false;
    // Needs a stop between two starts, because assigning over a std::thread that is still joinable
    // ends the program.
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        if (const DelegateCall target{*this}) {
          std::shared_ptr<PixelBuffer> picture;
          const uint8_t* audio = nullptr;
          int32_t field = 0;
          // Counted before the call, and frames_ after it. While requests_ is one ahead the thread
          // is inside the engine, and if the gap stays, that call is not returning.
          requests_.fetch_add(1);
          target->copyNextPixelBuffer(&picture, &field, &audio, 1920, nullptr, false);
          frames_.fetch_add(1);
        } else {
          std::this_thread::yield();
        }
      }
    });
    return true;
  }
  void stopPlayback() override {
    // The flag must be set before the join, or the loop would never end and the join would wait
    // forever. The joinable check lets a second stop pass, which the destructor relies on.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    SimulatedOutput::stopPlayback();
  }
  // Runs while the members are still there. The thread uses them through this, and destroying a
  // joinable std::thread would end the program.
  ~ThreadedOutput() override { stopPlayback(); }
  std::atomic<uint64_t> requests_{0};
  std::atomic<uint64_t> frames_{0};

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Answers the next-item questions from a list and records every report in order.
class ScriptedDelegate : public VNKEngineDelegate {
 public:
  struct Report {
    QString kind;  // "status", "item", "queue"
    int32_t status = -1;
    QString item;  // display name of the item, empty for none
    int queued = 0;
  };

  std::optional<QVariantMap> nextItem() override { return take(false); }
  std::optional<QVariantMap> nextItemBecauseOfError() override { return take(true); }
  void playbackStatusDidChange(int32_t status) override { add({"status", status, {}, 0}); }
  void itemDidChange(const std::optional<QVariantMap>& item) override {
    add({"item", -1, item ? item->value("itemDisplayName").toString() : QString(), 0});
  }
  void queuedItemsDidChange(const QList<QVariantMap>& items) override {
    // The report is stored and the lock is released before onQueue runs, so the callback may
    // itself call push, clear or transport without a deadlock.
    add({"queue", -1, {}, int(items.size())});
    if (onQueue) onQueue(items);
  }

  // Answers go out in the order they were pushed. Both kinds of question draw on this one list.
  void push(QVariantMap item) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(item));
  }
  int questions() const { return questions_.load(); }
  int errorQuestions() const { return errorQuestions_.load(); }
  // Reports without the queue reports, as "status N" / "item NAME" / "item none".
  std::vector<QString> transport() const {
    std::lock_guard lock(mutex_);
    std::vector<QString> out;
    for (const Report& report : reports_) {
      if (report.kind == "status") out.push_back(QStringLiteral("status %1").arg(report.status));
      // An item without a display name reads as "item none" too, so items whose reports matter
      // need a name.
      if (report.kind == "item") out.push_back(QStringLiteral("item %1").arg(report.item.isEmpty() ? "none" : report.item));
    }
    return out;
  }
  // Forgets only the reports. Answers still waiting and the question counts stay.
  void clear() {
    std::lock_guard lock(mutex_);
    reports_.clear();
  }
  std::function<void(const QList<QVariantMap>&)> onQueue;

 private:
  // The question is counted even when the list is empty, so questions() tells how often the engine
  // asked, not how often it got an item.
  std::optional<QVariantMap> take(bool error) {
    (error ? errorQuestions_ : questions_).fetch_add(1);
    std::lock_guard lock(mutex_);
    if (answers_.empty()) return std::nullopt;
    QVariantMap item = answers_.front();
    answers_.pop_front();
    return item;
  }
  void add(Report report) {
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
  }
  mutable std::mutex mutex_;
  std::deque<QVariantMap> answers_;
  std::vector<Report> reports_;
  std::atomic<int> questions_{0};
  std::atomic<int> errorQuestions_{0};
};

inline QVariantMap itemNamed(const QString& name, int frames = 10, QVariantMap extra = {}) {
  QVariantMap item{{"itemDisplayName", name},
                   {"itemURL", QUrl::fromLocalFile("/media/" + name + ".mov")},
                   {"itemUniqueID", name},
                   {"testFrames", frames}};
  // The extra values go in last and so replace a default of the same key, such as testFrames or
  // itemURL.
  for (auto it = extra.cbegin(); it != extra.cend(); ++it) item.insert(it.key(), it.value());
  return item;
}

// One frame as the output received it.
struct Frame {
  std::shared_ptr<PixelBuffer> picture;
  int32_t field = 0;
  // Borrowed, not owned. A later request may overwrite the samples, which is why pull() copies the
  // marks out at once.
  const uint8_t* audio = nullptr;
  uint64_t samples = 0;
  bool black = false;
  bool silent = false;
  uint32_t item = 0;   // from the marker; 0 for black
  uint32_t index = 0;  // frame number within its item
  uint16_t firstAudioIndex = 0;
  uint16_t audioItem = 0;
};

// The engine on a simulated output with fake items, started and ready.
class EngineFixture : public ::testing::Test {
 public:
  void SetUp() override { startWith(std::make_unique<SimulatedOutput>()); }

  void startWith(std::unique_ptr<SimulatedOutput> simulated) {
    output = std::move(simulated);
    engine = std::make_unique<VNKIOLibTessary>();
    engine->setItemFactory([this](const QVariantMap& dictionary, int32_t, const QSizeF& size,
                                  const AudioStreamBasicDescription& asbd, VNKIOLibTessary& owner,
                                  const std::shared_ptr<DispatchQueue>& queue) {
      // Numbers start at 1, so that 0 in Frame::item is left for frames without a marker.
      auto item = std::make_shared<FakeItem>(dictionary, uint32_t(items.size() + 1), owner, queue,
                                             int32_t(size.width()), int32_t(size.height()), output->bufferFormat(),
                                             asbd.mBytesPerFrame);
      item->self = item;
      std::lock_guard lock(itemsMutex);
      items.push_back(item);
      // A second item of the same name takes the first one's place here, while items keeps both in
      // the order they were made.
      byName[dictionary.value("itemDisplayName").toString()] = item;
      return item;
    });
    engine->setDelegate(&delegate);
    engine->setSelectedOutput(output.get());
    ASSERT_TRUE(engine->startEngine());
    // Reports from the start are let through and then dropped, so a test's list begins with what
    // the test itself caused.
    runMainQueueToHere();
    delegate.clear();
  }

  void TearDown() override {
    // The engine is stopped and destroyed while the output, delegate and items it points to still
    // exist. The last run of the main queue lets blocks it left behind finish before the fixture
    // goes.
    if (engine && output->isRunning()) engine->stopEngine();
    engine.reset();
    runMainQueueToHere();
  }

  std::shared_ptr<FakeItem> item(const QString& name) {
    std::lock_guard lock(itemsMutex);
    // The count check keeps a lookup of an unknown name from adding an empty entry to the map.
    return byName.count(name) ? byName[name] : nullptr;
  }

  // Pulls one frame as the output would, then runs the main queue.
  Frame pull(uint64_t samples = 1920) {
    Frame frame;
    frame.samples = samples;
    engine->copyNextPixelBuffer(&frame.picture, &frame.field, &frame.audio, samples, nullptr, false);
    runMainQueueToHere();
    const auto black = engine->blackPixelBuffer();
    // Black is recognised by identity, as the very buffer the engine holds, not by its pixels. A
    // missing picture is neither black nor marked.
    frame.black = frame.picture && black && frame.picture == black;
    if (frame.picture && !frame.black) {
      std::memcpy(&frame.item, frame.picture->baseAddress(), 4);
      std::memcpy(&frame.index, frame.picture->baseAddress() + 4, 4);
    }
    if (frame.audio) {
      frame.silent = true;
      // Four bytes per sample, so 1920 samples are 7680 bytes. Sound from a fake item is not
      // silent even at index 0, because its second channel carries the item number, which is at
      // least 1.
      const size_t bytes = size_t(samples) * 4;
      for (size_t i = 0; i < bytes; ++i) {
        if (frame.audio[i] != 0) {
          frame.silent = false;
          break;
        }
      }
      std::memcpy(&frame.firstAudioIndex, frame.audio, 2);
      std::memcpy(&frame.audioItem, frame.audio + 2, 2);
    }
    return frame;
  }

  // Queues NAME through startPlayback, initialises it and makes it ready.
  std::shared_ptr<FakeItem> startReady(const QVariantMap& dictionary) {
    // The answer must be in the list before playback starts, since the item is looked up right
    // after that call. The lookup goes by display name, so the dictionary needs one.
    delegate.push(dictionary);
    EXPECT_TRUE(engine->startPlayback());
    auto queued = item(dictionary.value("itemDisplayName").toString());
    if (!queued) {
      // ASSERT macros need a function that returns void, so the failure is added by hand and the
      // caller gets null.
      ADD_FAILURE() << "nothing queued";
      return nullptr;
    }
    queued->initialize(true);
    queued->makeReady();
    runMainQueueToHere();
    return queued;
  }

  // Declared before the engine, so if TearDown did not reset it the engine would still be
  // destroyed first.
  std::unique_ptr<SimulatedOutput> output;
  std::unique_ptr<VNKIOLibTessary> engine;
  ScriptedDelegate delegate;
  std::mutex itemsMutex;
  std::vector<std::shared_ptr<FakeItem>> items;
  std::map<QString, std::shared_ptr<FakeItem>> byName;
};

}  // namespace EngineTest
