// The frame slots of the software output and the test-signal input: where each slot starts, which
// slot a time falls to, and the slot that follows a frame that took too long.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "../../plugins/software/VNKSoftwareFrameSlots.h"
#include "VNKDisplayMode.h"

namespace {

struct SlotStartCase {
  const char* name;
  int64_t frameDuration;
  int64_t timeScale;
  uint64_t slot;
  int64_t start;  // nanoseconds
};

void PrintTo(const SlotStartCase& c, std::ostream* os) { *os << c.name; }

class SoftwareFrameSlotsStart : public ::testing::TestWithParam<SlotStartCase> {};

TEST_P(SoftwareFrameSlotsStart, IsTheExactTimeRoundedDown) {
  const SlotStartCase& c = GetParam();
  const VNKSoftwareFrameSlots frameSlots(c.frameDuration, c.timeScale);
  EXPECT_EQ(frameSlots.startOf(c.slot), c.start);
  EXPECT_EQ(frameSlots.firstFrom(c.start), c.slot);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SoftwareFrameSlotsStart,
    ::testing::Values(SlotStartCase{"Pal", 1, 25, 3, 120000000},
                      SlotStartCase{"Ntsc", 1001, 30000, 3, 100100000},
                      SlotStartCase{"NtscAfterAnHourOfNominalFrames", 1001, 30000, 108000, 3603600000000},
                      SlotStartCase{"P5994RoundsDown", 1001, 60000, 1, 16683333},
                      SlotStartCase{"P5994SeventhRoundsDown", 1001, 60000, 7, 116783333},
                      // A day of nominal frames later, still exact: no drift from adding up periods.
                      SlotStartCase{"P5994AfterADayOfNominalFrames", 1001, 60000, 5184000, 86486400000000},
                      SlotStartCase{"Start", 1001, 24000, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Every mode of the table: the frameSlots' starts climb, each time falls to the first slot starting at
// or after it, and the slot after a frame is the next one unless the frame ran past its start.
TEST(SoftwareFrameSlots, EveryModeFindsTheSlotOfATimeAndTheSlotAfterALateFrame) {
  for (const VNKDisplayMode::ConstPtr& mode : VNKDisplayMode::displayModesArray()) {
    SCOPED_TRACE(mode->name().toStdString());
    const VNKSoftwareFrameSlots frameSlots(mode->frameDuration(), mode->timeScale());
    EXPECT_EQ(frameSlots.firstFrom(-1), 0u);
    EXPECT_EQ(frameSlots.firstFrom(0), 0u);
    for (const uint64_t slot : {uint64_t(0), uint64_t(1), uint64_t(7), uint64_t(1000), uint64_t(123456789)}) {
      SCOPED_TRACE(slot);
      const int64_t start = frameSlots.startOf(slot);
      const int64_t nextStart = frameSlots.startOf(slot + 1);
      ASSERT_LT(start, nextStart);
      EXPECT_EQ(frameSlots.firstFrom(start), slot);
      EXPECT_EQ(frameSlots.firstFrom(start + 1), slot + 1);
      EXPECT_EQ(frameSlots.firstFrom(nextStart), slot + 1);

      // On time: up to the start of the next slot, inclusive.
      EXPECT_EQ(frameSlots.after(slot, start), slot + 1);
      EXPECT_EQ(frameSlots.after(slot, nextStart), slot + 1);
      // Late by a nanosecond: the next slot went by.
      EXPECT_EQ(frameSlots.after(slot, nextStart + 1), slot + 2);
      // Late by several frameSlots: the first that starts at or after the return.
      const int64_t muchLater = frameSlots.startOf(slot + 5) - 1;
      EXPECT_EQ(frameSlots.after(slot, muchLater), slot + 5);
      EXPECT_EQ(frameSlots.after(slot, frameSlots.startOf(slot + 5)), slot + 5);
    }
  }
}

}  // namespace
