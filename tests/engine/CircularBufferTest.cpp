/*
 * Pins down how a ring of bytes moves its read and write positions and its running totals, checked
 * through pointer offsets, counts and the bytes themselves. Bytes are written straight at the
 * write pointer and become readable once committed; the reader looks at the read pointer and then
 * advances it. The fixture's tests do this on one thread with a capacity of 100, while the last
 * test runs a writer and a reader at the same time.
 */
#include "LogRecorder.h"
#include "VNKCircularBuffer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// A ring of capacity 100 whose offsets are measured from the start of its storage.
class CircularBufferTest : public ::testing::Test {
 protected:
  VNKCircularBuffer ring{"test ring", 100};
  // Members are initialised in order of declaration, so this is taken after the ring exists and
  // before anything is written.
  uint8_t* const start = ring.getWritePointer();
  uint8_t next = 0;

  // Writes and commits `length` bytes counting on from the last value written.
  void write(uint64_t length) {
    // Fetched anew for every write, since a commit can move the unread bytes and the write
    // position with them.
    uint8_t* at = ring.getWritePointer();
    for (uint64_t i = 0; i < length; ++i) at[i] = next++;
    ring.advanceWritePointer(length);
  }
  uint64_t readOffset() const { return static_cast<uint64_t>(ring.getReadPointer() - start); }
  uint64_t writeOffset() const { return static_cast<uint64_t>(ring.getWritePointer() - start); }
};

TEST_F(CircularBufferTest, CompactsOnlyOnceTheReadPositionHasPassedTheFirstThird) {
  write(60);
  ring.advanceReadPointer(60);
  // The read position is 60, below the capacity of 100, so this commit moves nothing although the
  // written bytes now end at offset 120.
  write(60);
  EXPECT_EQ(ring.availableBytesForReading(), 60u);
  EXPECT_EQ(readOffset(), 60u);
  ring.advanceReadPointer(50);
  EXPECT_EQ(readOffset(), 110u);
  // The read position of 110 is past 100, so this commit moves the unread bytes to the start: 10
  // left over plus 10 new end at offset 20.
  write(10);
  EXPECT_EQ(readOffset(), 0u);
  EXPECT_EQ(writeOffset(), 20u);
  ASSERT_EQ(ring.availableBytesForReading(), 20u);
  // The 20 readable bytes are the values 110 to 129, in order.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ring.getReadPointer()[i], static_cast<uint8_t>(110 + i));
}

TEST_F(CircularBufferTest, OverflowDropsTheOldestBytesAndLogsTheName) {
  ScopedLogRecorder recorder;
  write(80);
  // With 20 bytes free, 40 more push out the 20 oldest. Those count as read, which keeps
  // totalWritten minus totalRead at the 100 readable bytes.
  write(40);
  EXPECT_EQ(ring.availableBytesForReading(), 100u);
  EXPECT_EQ(ring.totalRead(), 20u);
  EXPECT_EQ(ring.totalWritten(), 120u);
  EXPECT_EQ(readOffset(), 20u);
  EXPECT_EQ(ring.getReadPointer()[0], 20);
  EXPECT_EQ(recorder.writtenMatching("Error: Circular Buffer 'test ring' is full").size(), 1);
  EXPECT_TRUE(recorder.shown().empty());
}

TEST_F(CircularBufferTest, AnEmptyCommitChangesNothingEvenPastTheFirstThird) {
  write(100);
  ring.advanceReadPointer(100);
  ring.advanceWritePointer(0);
  EXPECT_EQ(readOffset(), 100u);
  EXPECT_EQ(writeOffset(), 100u);
  // Exactly at the capacity counts as past: the next non-empty commit compacts.
  write(5);
  EXPECT_EQ(readOffset(), 0u);
  EXPECT_EQ(writeOffset(), 5u);
}

TEST_F(CircularBufferTest, ReadingMoreThanIsReadableEmptiesTheBuffer) {
  write(30);
  ring.advanceReadPointer(50);
  EXPECT_EQ(ring.availableBytesForReading(), 0u);
  EXPECT_EQ(readOffset(), writeOffset());
  EXPECT_EQ(ring.totalRead(), 30u);
  // Room is the capacity less the unread bytes, so it is the full 100 even though the write offset
  // stands at 30.
  EXPECT_EQ(ring.availableBytesForWriting(), 100u);
}

TEST_F(CircularBufferTest, ResetStartsAgainAtTheStartWithZeroCounts) {
  write(70);
  ring.advanceReadPointer(20);
  ring.reset();
  EXPECT_EQ(ring.totalRead(), 0u);
  EXPECT_EQ(ring.totalWritten(), 0u);
  EXPECT_EQ(ring.getWritePointer(), start);
  write(10);
  EXPECT_EQ(ring.totalWritten(), 10u);
  EXPECT_EQ(ring.availableBytesForReading(), 10u);
}

// One producer and one consumer on their own threads: every byte arrives once and in order.
TEST(CircularBufferStress, OneProducerAndOneConsumerSeeEveryByteInOrder) {
  VNKCircularBuffer ring("stress", 4096);
  constexpr uint64_t kTotal = 8 * 1024 * 1024;
  std::thread producer([&] {
    uint64_t written = 0;
    uint32_t chunk = 1;
    while (written < kTotal) {
      const uint64_t room = ring.availableBytesForWriting();
      // Staying within the reported room keeps the ring from dropping old bytes, which would break
      // the sequence the reader checks.
      const uint64_t length = std::min<uint64_t>({room, chunk, kTotal - written});
      if (length == 0) {
        std::this_thread::yield();
        continue;
      }
      uint8_t* at = ring.getWritePointer();
      // 251 does not divide the capacity of 4096, so bytes misplaced by a whole capacity show up
      // as mismatches: 4096 % 251 is 80.
      for (uint64_t i = 0; i < length; ++i) at[i] = static_cast<uint8_t>((written + i) % 251);
      ring.advanceWritePointer(length);
      written += length;
      chunk = chunk % 1500 + 97;
    }
  });
  uint64_t read = 0;
  uint64_t mismatches = 0;
  uint32_t chunk = 3;
  while (read < kTotal) {
    const uint64_t length = std::min<uint64_t>(ring.availableBytesForReading(), chunk);
    if (length == 0) {
      std::this_thread::yield();
      continue;
    }
    const uint8_t* at = ring.getReadPointer();
    for (uint64_t i = 0; i < length; ++i) mismatches += at[i] != static_cast<uint8_t>((read + i) % 251);
    ring.advanceReadPointer(length);
    read += length;
    chunk = chunk % 2000 + 131;
  }
  // The totals are final only after the join, and the thread uses the ring by reference until
  // then.
  producer.join();
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(ring.totalRead(), kTotal);
  EXPECT_EQ(ring.totalWritten(), kTotal);
}

}  // namespace
