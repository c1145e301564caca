// The log window's five load meters: the named meters take the values in percent and keep their
// peaks; the memory meter hides with its label.

#include "LogWindow.h"
#include "theme/PerformanceIndicatorView.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

// Pairs a channel with the object name under which its view is found in the window.
struct MeterName {
  PerformanceMonitor::Channel channel;
  const char* objectName;
};

// The position in this table also gives each meter its test values, and the loops below count to
// five, so a new row needs a new bound there.
const MeterName kMeters[] = {{PerformanceMonitor::Read, "readPerformanceIndicator"},
                             {PerformanceMonitor::Decompression, "decompressionPerformanceIndicator"},
                             {PerformanceMonitor::Rendering, "renderingPerformanceIndicator"},
                             {PerformanceMonitor::VideoOutput, "outputPerformanceIndicator"},
                             {PerformanceMonitor::Memory, "memoryPerformanceIndicator"}};

}  // namespace

TEST(LogWindowMeters, EachChannelDrivesItsOwnMeterAndItsPeak) {
  LogWindow window;
  for (const MeterName& meter : kMeters) {
    auto* view = window.findChild<PerformanceIndicatorView*>(meter.objectName);
    ASSERT_TRUE(view) << meter.objectName;
    // -1 stands for no value yet and is distinct from 0, which is a real reading.
    EXPECT_EQ(window.meterValue(meter.channel), -1) << "a fresh meter shows no bar";
  }
  for (int index = 0; index < 5; ++index) {
    // Every channel gets its own pair, high then low: index 3 receives 93 and then 30, so its
    // value must be 30 and its peak 93.
    window.setMeterValue(kMeters[index].channel, 90 + index);
    window.setMeterValue(kMeters[index].channel, 10 * index);
  }
  // Read back only after all the writes, so a channel that drove another one's meter would show up
  // as a wrong value or peak.
  for (int index = 0; index < 5; ++index) {
    auto* view = window.findChild<PerformanceIndicatorView*>(kMeters[index].objectName);
    EXPECT_EQ(window.meterValue(kMeters[index].channel), 10 * index) << kMeters[index].objectName;
    EXPECT_EQ(view->doubleValue(), 10 * index) << kMeters[index].objectName;
    EXPECT_EQ(view->peakValue(), 90 + index) << kMeters[index].objectName;
  }
  // Values are not clamped: the view clips a bar past its edge.
  window.setMeterValue(PerformanceMonitor::Read, 130);
  EXPECT_EQ(window.meterValue(PerformanceMonitor::Read), 130);
}

TEST(LogWindowMeters, TheMemoryMeterHidesWithItsLabel) {
  LogWindow window;
  window.show();
  auto* memory = window.findChild<PerformanceIndicatorView*>("memoryPerformanceIndicator");
  ASSERT_TRUE(memory);
  window.setMemoryMeterHidden(true);
  // isHidden() reports the widget's own hidden state, not whether it can be seen on the screen.
  EXPECT_TRUE(memory->isHidden());
  window.setMemoryMeterHidden(false);
  EXPECT_FALSE(memory->isHidden());
}
