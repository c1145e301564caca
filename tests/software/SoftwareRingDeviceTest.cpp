// The sound ring as the device an audio sink pulls from: every read is served in full.
#include <gtest/gtest.h>

#include <QByteArray>
#include <algorithm>
#include <memory>
#include <vector>

#include "VNKSoftwareAudioRing.h"
#include "VNKSoftwareMonitorFeed.h"
#include "VNKSoftwareRingDevice.h"

namespace {

TEST(SoftwareRingDevice, ReadsAreServedInFullWithSilenceWhereTheRingHasNothing) {
  auto feed = std::make_shared<VNKSoftwareMonitorFeed>(16.0 / 9.0, true);
  VNKSoftwareRingDevice device(feed);
  ASSERT_TRUE(device.open(QIODevice::ReadOnly));
  EXPECT_GT(device.bytesAvailable(), 0);

  // Nothing pushed yet: silence of the full length asked for (whole frames only).
  QByteArray bytes = device.read(4002);
  ASSERT_EQ(bytes.size(), 4000);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; }));

  // Enough for the ring's target: the sound plays.
  const size_t frames = VNKSoftwareMonitorFeed::kRingTarget + 1000;
  std::vector<int16_t> tone(2 * frames, 0x1234);
  feed->sound()->pushStereo(tone.data(), frames);
  bytes = device.read(4000);
  ASSERT_EQ(bytes.size(), 4000);
  const auto* samples = reinterpret_cast<const int16_t*>(bytes.constData());
  EXPECT_TRUE(std::all_of(samples, samples + 2000, [](int16_t s) { return s == 0x1234; }));
  EXPECT_EQ(device.write("x", 1), -1);
}

}  // namespace
