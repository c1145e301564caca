// The one-deep picture mailbox between the frame thread and the monitor.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "VNKSoftwareMailbox.h"

namespace {

using Mailbox = VNKSoftwareMailbox<std::shared_ptr<int>>;

TEST(SoftwareMailbox, TheTakerGetsTheLatestAndANewerValueReplacesTheWaitingOne) {
  Mailbox mailbox;
  std::shared_ptr<int> taken;
  EXPECT_FALSE(mailbox.hasFresh());
  EXPECT_FALSE(mailbox.take(&taken));

  auto first = std::make_shared<int>(1);
  // Watches the value without owning it. Once moved in, the mailbox holds the only owner, so the
  // watch expires as soon as the value is replaced and released.
  std::weak_ptr<int> firstWatch = first;
  mailbox.put(std::move(first));
  mailbox.put(std::make_shared<int>(2));
  EXPECT_TRUE(mailbox.hasFresh());
  EXPECT_EQ(mailbox.droppedCount(), 1u);
  EXPECT_TRUE(firstWatch.expired()) << "the replaced value is released, not kept in a slot";

  ASSERT_TRUE(mailbox.take(&taken));
  EXPECT_EQ(*taken, 2);
  EXPECT_FALSE(mailbox.hasFresh());
  EXPECT_FALSE(mailbox.take(&taken)) << "nothing new: the taker keeps what it has";
  EXPECT_EQ(*taken, 2);

  mailbox.put(std::make_shared<int>(3));
  ASSERT_TRUE(mailbox.take(&taken));
  EXPECT_EQ(*taken, 3);
  EXPECT_EQ(mailbox.droppedCount(), 1u);
}

TEST(SoftwareMailbox, TheProducerGoesOnWhileTheTakerHoldsAValue) {
  Mailbox mailbox;
  mailbox.put(std::make_shared<int>(0));
  std::shared_ptr<int> held;
  ASSERT_TRUE(mailbox.take(&held));

  // The taker keeps its value; a thousand puts on another thread all return.
  std::thread producer([&] {
    for (int i = 1; i <= 1000; ++i) mailbox.put(std::make_shared<int>(i));
  });
  // The join returns only if no put() waited for the taker, which still holds value 0.
  producer.join();
  EXPECT_EQ(*held, 0);
  // Values 1 to 999 were each replaced before being taken. Value 0 had been taken and 1000 is
  // still waiting, so neither counts.
  EXPECT_EQ(mailbox.droppedCount(), 999u);
  std::shared_ptr<int> latest;
  ASSERT_TRUE(mailbox.take(&latest));
  EXPECT_EQ(*latest, 1000);
}

TEST(SoftwareMailbox, ConcurrentTakesSeeIncreasingValuesAndTheLastOne) {
  Mailbox mailbox;
  constexpr int kCount = 200000;
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int i = 1; i <= kCount; ++i) mailbox.put(std::make_shared<int>(i));
    done.store(true);
  });
  int last = 0;
  int takes = 0;
  bool ordered = true;
  std::shared_ptr<int> value;
  for (;;) {
    // Must be read before take(). If it is true, every put has already happened, so the take below
    // cannot miss the last value; read afterwards, a final put could slip in between.
    const bool finished = done.load();
    if (mailbox.take(&value)) {
      ordered = ordered && *value > last;
      last = *value;
      ++takes;
    }
    if (finished && !mailbox.hasFresh()) break;
  }
  producer.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(last, kCount);
  // A value is either taken once or replaced while waiting, so the two counts add up to the number
  // of puts.
  EXPECT_EQ(mailbox.droppedCount() + uint64_t(takes), uint64_t(kCount));
}

}  // namespace
