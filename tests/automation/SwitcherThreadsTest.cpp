// The controller under its three kinds of thread at once: the connection queue connecting and
// letting go, the library's event thread waiting on the main thread, and readers on other threads.

#include "ControllerHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

constexpr int kRounds = 25;

TEST(SwitcherThreads, ReconnectsWhileEventsArriveAndOthersRead) {
  ControllerHarness h;
  h.controller->setIndexOfClipPlayerInput(3);
  std::atomic<bool> done{false};
  std::atomic<int64_t> reads{0};
  std::thread reader([&] {
    while (!done.load()) {
      h.controller->availableInputs();
      h.controller->availableOutputs();
      h.controller->indexOfInputWithIdentifier(3);
      h.controller->indexOfSelectedInputForOutputAtIndex(0);
      h.controller->switcherName();
      h.controller->isConnected();
      h.controller->keyStateForDownstreamKeyerAtIndex(0);
      reads.fetch_add(1);
    }
  });

  for (int round = 0; round < kRounds; ++round) {
    h.connectAndWait();
    // Changes keep coming while the connection is switched off and on again.
    h.library.setProgramInput(round % 2 ? 3 : 1);
    h.library.setInputName(2, QString("Camera 2 (%1)").arg(round));
    h.library.setAuxSource(8001, round % 4);
    h.library.setTransition(0.5, true);
    h.controller->disconnect();
    h.library.setPreviewInput(round % 2 ? 1 : 3);
    h.library.setTransition(0.0, false);
  }
  h.connectAndWait();
  h.settle();
  done = true;
  reader.join();

  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(h.controller->switcherName(), "Simulated Switcher");
  EXPECT_EQ(h.library.liveSwitchers(), 1);
  // Every trigger pairs up: a stop only ever follows a start.
  int playing = 0;
  for (const auto& t : h.delegate.triggers()) {
    if (t == "stop") {
      EXPECT_GT(playing, 0);
      playing = 0;
    } else {
      ++playing;
    }
  }
  h.endController();
  EXPECT_EQ(h.library.liveSwitchers(), 0);
  EXPECT_EQ(h.library.attachedCallbacks(), 0u);
}

TEST(SwitcherThreads, ALossAndADisconnectAtOnceLeaveNoRetryBehind) {
  ControllerHarness h;
  for (int round = 0; round < kRounds; ++round) {
    h.connectAndWait();
    const auto retries = h.retries().size();
    // The loss reaches the main thread while the disconnect runs on the connection queue.
    h.library.dropConnection();
    h.controller->disconnect();
    h.settle();
    ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return !h.controller->isConnected() && h.library.liveSwitchers() == 0; }));
    h.settle();
    for (size_t i = retries; i < h.retries().size(); ++i) {
      // A retry planned by the loss is cancelled by the disconnect that followed, or was never
      // planned because the disconnect came first.
      const auto retry = h.retries()[i];
      EXPECT_TRUE(retry.cancelled->load()) << "round " << round;
    }
  }
  h.endController();
  EXPECT_EQ(h.library.connectAttempts(), kRounds);
}

TEST(SwitcherThreads, TheControllerEndsWhileTheLibraryDeliversEvents) {
  for (int round = 0; round < kRounds; ++round) {
    ControllerHarness h;
    h.library.keepRemovedCallbacks(round % 2 == 0);
    h.controller->setIndexOfClipPlayerInput(3);
    h.connectAndWait();
    for (int i = 0; i < 5; ++i) h.library.setProgramInput(i % 2 ? 3 : 1);
    h.endController();
    h.settle();
    EXPECT_EQ(h.library.liveSwitchers(), 0);
  }
}

}  // namespace
