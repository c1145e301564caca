/*
 * Feeds the performance monitor one set of load ratios per tick and checks the log messages each
 * tick returns. Read and decompression are averaged over three ticks, while rendering, video
 * output and memory react to a single one. A message is a text with a log level, and it comes only
 * when a channel crosses its warning or critical level, so the monitor has to live through a whole
 * sequence of ticks.
 */
#include "PerformanceMonitor.h"

#include <gtest/gtest.h>

#include <vector>

using Message = PerformanceMonitor::Message;
using Ratios = PerformanceMonitor::Ratios;

namespace {
// Runs all ticks through one monitor, because both the averages and the levels already reported
// carry over from tick to tick. The result has one list per tick, empty where nothing was crossed.
std::vector<std::vector<Message>> run(const std::vector<Ratios>& ticks) {
  PerformanceMonitor monitor;
  std::vector<std::vector<Message>> messages;
  for (const Ratios& ratios : ticks) messages.push_back(monitor.update(ratios));
  return messages;
}
Ratios rendering(double value) {
  Ratios ratios;
  ratios.rendering = value;
  return ratios;
}
}  // namespace

TEST(PerformanceMonitor, ReadIsTheMeanOfThreeTicksSoBothTextsComeOnTheThird) {
  Ratios read;
  read.disk = 0.9;
  PerformanceMonitor monitor;
  EXPECT_TRUE(monitor.update(read).empty());
  // Ticks not yet seen count as zero: one reading of 0.9 gives 0.9 / 3 = 0.3, two give 0.6, and
  // the third reaches 0.9.
  EXPECT_NEAR(monitor.value(PerformanceMonitor::Read), 0.3, 1e-9);
  EXPECT_TRUE(monitor.update(read).empty());
  EXPECT_NEAR(monitor.value(PerformanceMonitor::Read), 0.6, 1e-9);
  // The mean goes from 0.6 to 0.9 and passes both levels in one tick, so both texts come together,
  // the warning first.
  EXPECT_EQ(monitor.update(read), (std::vector<Message>{{"Read Performance Reached Warning Level", 1},
                                                        {"Read Performance Reached Critical Level", 0}}));
  // A channel that stays above its levels is not reported again.
  EXPECT_TRUE(monitor.update(read).empty());
}

TEST(PerformanceMonitor, CrossingsByChannel) {
  struct Case {
    const char* name;
    std::vector<Ratios> ticks;
    std::vector<std::vector<Message>> expected;
  };
  Ratios decompressionHigh;
  decompressionHigh.decompression = 0.9;
  Ratios memoryHigh;
  memoryHigh.memory = 0.9;
  Ratios transferWarning;
  transferWarning.transfer = 0.75;
  Ratios readHigh;
  readHigh.disk = 0.9;
  Ratios readMiddle;
  readMiddle.disk = 0.6;
  // The rows pin the levels down. Warning is reached at 0.7 exactly and lost at 0.69; critical is
  // reached at 0.9 but not held at 0.8. A fall through both levels in one tick, as from 0.9 to
  // 0.1, gives only the text for the warning level.
  const std::vector<Case> cases = {
      {"rendering falls through both levels",
       {rendering(0.9), rendering(0.8), rendering(0.6)},
       {{{"Rendering Performance Reached Warning Level", 1}, {"Rendering Performance Reached Critical Level", 0}},
        {{"Rendering Performance Dropped Below Critical Level", 0}},
        {{"Rendering Performance Dropped Below Warning Level", 1}}}},
      {"exactly the warning level counts as reached",
       {rendering(0.7), rendering(0.7), rendering(0.69)},
       {{{"Rendering Performance Reached Warning Level", 1}}, {}, {{"Rendering Performance Dropped Below Warning Level", 1}}}},
      {"a fall from critical to below warning writes one falling text",
       {rendering(0.9), rendering(0.1)},
       {{{"Rendering Performance Reached Warning Level", 1}, {"Rendering Performance Reached Critical Level", 0}},
        {{"Rendering Performance Dropped Below Warning Level", 1}}}},
      {"video output warning only", {transferWarning, Ratios()},
       {{{"Video Output Performance Reached Warning Level", 1}}, {{"Video Output Performance Dropped Below Warning Level", 1}}}},
      {"memory", {memoryHigh, Ratios()},
       {{{"Memory Usage Reached Warning Level", 1}, {"Memory Usage Reached Critical Level", 0}},
        {{"Memory Usage Dropped Below Warning Level", 1}}}},
      {"decompression is smoothed like read", {decompressionHigh, decompressionHigh, decompressionHigh},
       {{}, {}, {{"Decompression Performance Reached Warning Level", 1}, {"Decompression Performance Reached Critical Level", 0}}}},
      // Read: 0.3 0.6 0.9, then 0.8 (below critical) and 0.5 (below warning), both with the one text at level 0.
      {"read has one falling text at level 0", {readHigh, readHigh, readHigh, readMiddle, Ratios()},
       {{}, {}, {{"Read Performance Reached Warning Level", 1}, {"Read Performance Reached Critical Level", 0}},
        {{"Read Performance Dropped Below Warning Level", 0}}, {{"Read Performance Dropped Below Warning Level", 0}}}},
  };
  for (const Case& test : cases) EXPECT_EQ(run(test.ticks), test.expected) << test.name;
}

TEST(PerformanceMonitor, ChannelsReportInTheirOrderAndMemoryCanBeLeftOut) {
  // The read channel stays silent here although its load is high, since one tick of 0.9 averages
  // to just 0.3.
  Ratios all{0.9, 0, 0.9, 0.9, 0.9};
  all.decompression = 0;
  PerformanceMonitor monitor;
  // Passing false leaves memory out altogether: it sends no message, and its value stays at 0.
  const std::vector<Message> messages = monitor.update(all, false);
  EXPECT_EQ(messages, (std::vector<Message>{{"Rendering Performance Reached Warning Level", 1},
                                            {"Rendering Performance Reached Critical Level", 0},
                                            {"Video Output Performance Reached Warning Level", 1},
                                            {"Video Output Performance Reached Critical Level", 0}}));
  EXPECT_EQ(monitor.value(PerformanceMonitor::Memory), 0);
}
