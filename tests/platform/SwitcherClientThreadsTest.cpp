// The switcher library's threads: callbacks held while they are told, teardown while the event
// thread waits for the main thread, the last release from inside a callback, and calls from
// many threads at once.

#include "SwitcherClientTestSupport.h"

#include "MainThreadPerformer.h"
#include "TestSupport.h"

#include <thread>

using namespace switcher_test;
using switcher::LoopbackSwitcher;
using switcher::LoopbackSwitcherState;

namespace {

// A block callback that can hold the event thread inside Notify until released, and says when
// its last reference went.
class GatedCallback final : public SwitcherUnknown<IBMDSwitcherMixEffectBlockCallback> {
 public:
  HRESULT Notify(uint32_t) override {
    std::unique_lock lock(mutex_);
    inside_ = true;
    cv_.notify_all();
    cv_.wait_for(lock, 10s, [&] { return open_; });
    return S_OK;
  }
  bool waitInside() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 10s, [&] { return inside_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  explicit GatedCallback(std::shared_ptr<std::atomic<bool>> gone)
      : SwitcherUnknown(IID_IBMDSwitcherMixEffectBlockCallback), gone_(std::move(gone)) {}

 private:
  ~GatedCallback() override { gone_->store(true); }
  std::shared_ptr<std::atomic<bool>> gone_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool inside_ = false, open_ = false;
};

class SwitcherThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emulator = std::make_unique<LoopbackSwitcher>(fastSwitcherOptions());
    ASSERT_TRUE(emulator->start());
    switcher = connectTo(emulator->port(), fastClientOptions(emulator->port()));
    ASSERT_TRUE(switcher);
    block = firstBlock(switcher.get());
    ASSERT_TRUE(block);
  }
  void TearDown() override { TestSupport::drainMainQueue(); }

  std::unique_ptr<LoopbackSwitcher> emulator;
  Held<IBMDSwitcher> switcher;
  Held<IBMDSwitcherMixEffectBlock> block;
  EventLog events;
};

}  // namespace

TEST_F(SwitcherThreadsTest, ACallbackRemovedWhileItIsToldStaysAliveUntilTheLibraryLetsGo) {
  auto gone = std::make_shared<std::atomic<bool>>(false);
  auto* callback = new GatedCallback(gone);
  ASSERT_EQ(block->AddCallback(callback), S_OK);
  emulator->setProgram(3);
  ASSERT_TRUE(callback->waitInside());
  EXPECT_EQ(block->RemoveCallback(callback), S_OK);
  EXPECT_EQ(block->RemoveCallback(callback), E_INVALIDARG);
  // Ours and the registration's are gone; the delivery still holds one.
  EXPECT_EQ(callback->Release(), 1u);
  EXPECT_FALSE(gone->load());
  callback->open();
  // Nothing tells when the library lets go but the count itself: a later event's delivery,
  // which no longer reaches the callback, comes after it.
  auto* later = new Recorder<IBMDSwitcherMixEffectBlockCallback>(events, "later");
  ASSERT_EQ(block->AddCallback(later), S_OK);
  emulator->setProgram(4);
  ASSERT_TRUE(events.waitForLine("later pgip"));
  EXPECT_TRUE(gone->load());
  block->RemoveCallback(later);
  later->Release();
}

TEST_F(SwitcherThreadsTest, ReleasingOnTheMainThreadWhileACallbackWaitsForIt) {
  std::atomic<bool> entered{false}, hopRan{false};
  std::atomic<int> hopAnswer{-1};
  EventLog entry;
  auto* callback = new Recorder<IBMDSwitcherMixEffectBlockCallback>(events, "hop");
  callback->onNotify = [&](uint32_t) {
    if (entered.exchange(true)) return;
    entry.add("entered");
    hopAnswer = MainThreadPerformer::performAndWait([&] { hopRan = true; }) ? 1 : 0;
  };
  ASSERT_EQ(block->AddCallback(callback), S_OK);
  emulator->setProgram(2);
  ASSERT_TRUE(entry.waitForLine("entered"));
  // The main thread (this one) releases the switcher while the event thread waits for it.
  block.reset();
  switcher.reset();
  EXPECT_EQ(hopAnswer.load(), 0);
  TestSupport::drainMainQueue();
  EXPECT_FALSE(hopRan.load());
  callback->Release();
}

// The program's monitors handle an event on the main thread while the event thread waits; a
// disconnection handled there lets the switcher go from inside that very hand-over.
TEST_F(SwitcherThreadsTest, TheLastReleaseMayComeFromTheMainThreadWhileItHandlesAnEvent) {
  IBMDSwitcher* owned = switcher.take();
  std::atomic<bool> released{false};
  auto* callback = new Recorder<IBMDSwitcherMixEffectBlockCallback>(events, "main");
  callback->onNotify = [&](uint32_t) {
    MainThreadPerformer::performAndWait([&] {
      if (!released.exchange(true)) owned->Release();
    });
  };
  ASSERT_EQ(block->AddCallback(callback), S_OK);
  emulator->setProgram(2);
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return released.load(); }));
  EXPECT_TRUE(emulator->waitFor([](const LoopbackSwitcherState& s) { return s.sessions == 0; }));
  EXPECT_EQ(block->PerformCut(), E_FAIL);
  block->RemoveCallback(callback);
  callback->Release();
}

TEST_F(SwitcherThreadsTest, TheLastReleaseMayComeFromInsideACallback) {
  IBMDSwitcher* owned = switcher.take();
  auto* callback = new Recorder<IBMDSwitcherMixEffectBlockCallback>(events, "inside");
  std::atomic<bool> released{false};
  callback->onNotify = [&](uint32_t) {
    if (!released.exchange(true)) owned->Release();
  };
  ASSERT_EQ(block->AddCallback(callback), S_OK);
  emulator->setProgram(2);
  ASSERT_TRUE(events.waitForLine("inside pgip"));
  EXPECT_TRUE(released.load());
  EXPECT_TRUE(emulator->waitFor([](const LoopbackSwitcherState& s) { return s.sessions == 0; }));  // it said goodbye
  EXPECT_EQ(block->PerformCut(), E_FAIL);
  EXPECT_EQ(programOf(block.get()), 2);
  block->RemoveCallback(callback);
  callback->Release();
}

TEST_F(SwitcherThreadsTest, CallsFromManyThreadsWhileEventsArrive) {
  constexpr int kThreads = 4, kPerThread = 100;
  auto* recorder = new Recorder<IBMDSwitcherMixEffectBlockCallback>(events, "many", [&](uint32_t type) {
    int64_t value = 0;
    block->GetInt(type, &value);
    return std::string();
  });
  ASSERT_EQ(block->AddCallback(recorder), S_OK);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto* own = new Recorder<IBMDSwitcherMixEffectBlockCallback>(events, "own" + std::to_string(t));
      for (int i = 0; i < kPerThread; ++i) {
        EXPECT_EQ(block->SetInt(bmdSwitcherMixEffectBlockPropertyIdPreviewInput, 1 + (i + t) % 4), S_OK);
        int64_t value = 0;
        double position = 0;
        block->GetInt(bmdSwitcherMixEffectBlockPropertyIdProgramInput, &value);
        block->GetFloat(bmdSwitcherMixEffectBlockPropertyIdTransitionPosition, &position);
        if (i % 10 == 0) {
          block->AddCallback(own);
          block->RemoveCallback(own);
        }
      }
      own->Release();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(emulator->waitFor([](const LoopbackSwitcherState& s) {
    return s.appliedCommands.count("CPvI") && s.appliedCommands.at("CPvI") == kThreads * kPerThread;
  }));
  block->RemoveCallback(recorder);
  recorder->Release();
}
