// The engine with its own engine items: their reports reach the engine and the queue follows them.

#include "EngineTestSupport.h"
#include "LogRecorder.h"
#include "VNKItem.h"
#include "VNKSessionBase.h"

namespace {

using namespace EngineTest;

// A session with `frames` output-sized pictures, ready once the test says so.
class ScriptedSession : public VNKSessionBase {
 public:
  // The base class is built first from copies of the delegate and the queue; only then are the
  // parameters moved into this class's own members, so both parts hold them.
  ScriptedSession(std::weak_ptr<VNKDecompressionSessionDelegate> delegate, std::shared_ptr<DispatchQueue> queue,
                  uint32_t id)
      : VNKSessionBase(delegate, queue), delegate_(std::move(delegate)), queue_(std::move(queue)), id_(id) {}

  bool isValid() const override { return true; }
  // Uses the same bound as nextVideoSampleBufferWithFieldToRender(): after the fourth picture the
  // session is finished and hands out nothing more.
  bool isFinishedPlaying() const override { return taken_.load() >= kFrames; }
  bool startBuffering() override {
    buffering_ = true;
    return true;
  }
  // Returns null until becomeReady() has run and again once four pictures are taken. Each picture
  // is marked with the session id and the count before the increment, so the indexes run 0, 1, 2,
  // 3.
  SampleBuffer::Ptr nextVideoSampleBufferWithFieldToRender(int32_t* fieldToRender) override {
    (void)fieldToRender;
    if (!isReadyForPlayback() || taken_.load() >= kFrames) return nullptr;
    auto picture = PixelBuffer::create(320, 180, bufferFormat());
    markPicture(*picture, id_, uint32_t(taken_.load()));
    ++taken_;
    return SampleBuffer::createForImageBuffer(picture, FormatDescription::createForImageBuffer(*picture),
                                              SampleTimingInfo{});
  }
  QSizeF displaySize() const override { return {320, 180}; }

  // Reports, delivered on the delegate queue; the call waits for them.
  void report(void (VNKDecompressionSessionDelegate::*what)(VNKSessionBase*)) {
    // The lock keeps the delegate alive for the length of the call; if it is already gone, nothing
    // is reported.
    queue_->sync([&] {
      if (auto target = delegate_.lock()) ((*target).*what)(this);
    });
  }
  void becomeReady() {
    // The flag goes up before the report, so a delegate that asks for a picture in response
    // already gets one.
    setReadyForPlayback(true);
    report(&VNKDecompressionSessionDelegate::decompressionSessionIsReadyForPlayback);
  }

  static constexpr int kFrames = 4;
  // Atomic and public because the test polls it while the engine may call startBuffering() from
  // another thread.
  std::atomic<bool> buffering_{false};

 private:
  std::weak_ptr<VNKDecompressionSessionDelegate> delegate_;
  std::shared_ptr<DispatchQueue> queue_;
  uint32_t id_;
  std::atomic<int> taken_{0};
};

// Starts the engine pulling from `output` and reporting to `delegate`.
bool start(VNKIOLibTessary& engine, SimulatedOutput& output, ScriptedDelegate& delegate) {
  // Delegate and output are in place before startEngine(), so the reports of the start itself
  // already reach `delegate`. The caller keeps both objects alive, as the engine gets plain
  // pointers.
  engine.setDelegate(&delegate);
  engine.setSelectedOutput(&output);
  return engine.startEngine();
}

// Engine items over scripted sessions: A then B, B's first picture in the request that ends A.
TEST(EngineItemTest, TwoEngineItemsPlayOneAfterTheOther) {
  // Guards `sessions`, because the factory may be called on a different thread from the one that
  // looks sessions up.
  std::mutex mutex;
  std::vector<std::shared_ptr<ScriptedSession>> sessions;
  VNKItem::setSessionFactory([&](const VNKItem&, std::weak_ptr<VNKDecompressionSessionDelegate> delegate,
                                 const std::shared_ptr<DispatchQueue>& queue) {
    std::lock_guard lock(mutex);
    // Ids follow the order of creation: the list is empty for A, giving 0 + 1 = 1, and holds one
    // entry for B, giving 2. The id is the first number of each marker compared below.
    auto session = std::make_shared<ScriptedSession>(delegate, queue, uint32_t(sessions.size() + 1));
    sessions.push_back(session);
    return std::static_pointer_cast<VNKSessionBase>(session);
  });
  const auto session = [&](size_t index) {
    std::lock_guard lock(mutex);
    // A session that was not created yet gives null, so the ASSERT_TRUE after the lookup fails
    // cleanly instead of reading past the end.
    return index < sessions.size() ? sessions[index] : nullptr;
  };
  SimulatedOutput output;
  ScriptedDelegate delegate;
  {
    // The engine lives in an inner scope so that it is destroyed before the factory is reset and
    // before the output and delegate it points to go away.
    VNKIOLibTessary engine;
    ASSERT_TRUE(start(engine, output, delegate));
    runMainQueueToHere();
    // Forgets the reports made by starting the engine, so the transport list checked at the end
    // begins with playback.
    delegate.clear();
    delegate.push(itemNamed("A"));
    delegate.push(itemNamed("B"));
    ASSERT_TRUE(engine.startPlayback());
    auto a = session(0);
    ASSERT_TRUE(a);
    a->report(&VNKDecompressionSessionDelegate::decompressionSessionDidInitialize);
    // A starts buffering only some time after its initialize report, so the main queue is run
    // until startBuffering() has been called.
    ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return a->buffering_.load(); }));
    a->becomeReady();
    // This report makes the engine ask for the item after A. B's session is expected immediately
    // afterwards, without running the main queue again.
    a->report(&VNKDecompressionSessionDelegate::decompressionSessionDidReadAllFrames);  // less than 10 s left
    auto b = session(1);
    ASSERT_TRUE(b);
    b->report(&VNKDecompressionSessionDelegate::decompressionSessionDidInitialize);
    b->becomeReady();

    std::vector<std::pair<uint32_t, uint32_t>> markers;
    // Six requests cross the boundary between the items: requests 0 to 3 use up A's four pictures,
    // and request 4 must already return B's picture 0, with no black frame or repeat between them.
    for (int n = 0; n < 6; ++n) {
      std::shared_ptr<PixelBuffer> picture;
      const uint8_t* audio = nullptr;
      engine.copyNextPixelBuffer(&picture, &audio, 1920, nullptr, false);
      ASSERT_TRUE(picture);
      uint32_t item = 0, index = 0;
      // Reads the two 32-bit marker values back from offsets 0 and 4 of the picture.
      std::memcpy(&item, picture->baseAddress(), 4);
      std::memcpy(&index, picture->baseAddress() + 4, 4);
      markers.emplace_back(item, index);
    }
    EXPECT_EQ(markers, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {2, 1}}));
    runMainQueueToHere();
    // A is announced before the change to playing. B's announcement follows without another status
    // report, because the engine keeps playing across the change of items.
    EXPECT_EQ(delegate.transport(), (std::vector<QString>{"item A", "status 2", "item B"}));
    ASSERT_TRUE(engine.stopEngine());
    runMainQueueToHere();
  }
  // The factory is set on the class, not on one engine, and its lambda refers to locals of this
  // test. It has to be removed before they go out of scope.
  VNKItem::setSessionFactory({});
}

// An item that gets no session reports itself not valid; the engine drops it and asks for another
// because of the error.
TEST(EngineItemTest, ItemWithoutASessionIsReplaced) {
  // The factory answers with an empty pointer, which leaves the item with no playback session at
  // all.
  VNKItem::setSessionFactory([](const VNKItem&, std::weak_ptr<VNKDecompressionSessionDelegate>,
                                const std::shared_ptr<DispatchQueue>&) { return std::shared_ptr<VNKSessionBase>(); });
  ScopedLogRecorder log;
  SimulatedOutput output;
  ScriptedDelegate delegate;
  {
    VNKIOLibTessary engine;
    ASSERT_TRUE(start(engine, output, delegate));
    delegate.push(itemNamed("A"));
    ASSERT_TRUE(engine.startPlayback());
    // startPlayback() still succeeds; the failure shows up later, so the test waits for the
    // question asked because of the error.
    ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return delegate.errorQuestions() == 1; }));
    // An empty block run with sync() returns only after the steps queued before it, so the queue
    // read next is settled.
    engine.playbackQueue()->sync([] {});
    // The delegate had only A to give, so the second question brings no item and the queue ends up
    // empty.
    EXPECT_TRUE(engine.lockedItems().isEmpty());
    EXPECT_EQ(log.matching("Error: Item A (A.mov) is not valid (no playback session), asking for next item").size(), 1u);
    ASSERT_TRUE(engine.stopEngine());
    runMainQueueToHere();
  }
  VNKItem::setSessionFactory({});
}

}  // namespace
