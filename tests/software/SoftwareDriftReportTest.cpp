// The technical log's lines about the sound ring's corrections: at most one per report period,
// and none while nothing was corrected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VNKSoftwareAudioRing.h"
#include "VNKSoftwareDriftReport.h"

namespace {

TEST(SoftwareDriftReport, ReportsCorrectionsAtMostOncePerPeriodAndOnlyNewOnes) {
  VNKSoftwareAudioRing ring(1024, 100, 10);
  // 25 frames a second, a line at most every 10 s.
  VNKSoftwareDriftReport report(250, 1000, 25000);
  std::vector<int16_t> samples(2 * 2000, 1);
  std::vector<std::string> lines;
  auto pass = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      if (auto line = report.frameDidPass(ring)) lines.push_back(line->toStdString());
    }
  };

  pass(1000);
  EXPECT_TRUE(lines.empty()) << "nothing corrected, nothing said";

  // The first correction after a quiet spell longer than the period is told at once.
  ring.pushStereo(samples.data(), 1100);  // 76 frames do not fit
  pass(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Software Output sound: 76 samples dropped, 0 repeated and 0 silent in the last 40.0 s to "
                      "follow the sound device's clock");

  // More corrections right away: they wait for the next period, and only they are counted.
  ring.pushStereo(samples.data(), 4);
  std::vector<int16_t> out(2 * 2000);
  ring.read(out.data(), 2000);  // 1024 played, then silence
  pass(249);
  EXPECT_EQ(lines.size(), 1u);
  pass(1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Software Output sound: 4 samples dropped, 0 repeated and 976 silent in the last 10.0 s to "
                      "follow the sound device's clock");
  pass(2000);
  EXPECT_EQ(lines.size(), 2u);
}

}  // namespace
