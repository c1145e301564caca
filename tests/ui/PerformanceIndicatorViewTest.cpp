// The load meter drawn offscreen and read back by pixel: levels, the bar's width, the peak's mark,
// clicks and values that are not numbers.

#include "theme/PerformanceIndicatorDrawing.h"
#include "theme/PerformanceIndicatorView.h"

#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Feeds values to a load meter, grabs the widget into an image and reads pixels back, mostly from
// the middle row. The width of 200 makes one percent two columns, which is how the expected widths
// and mark positions are found. Values set one after another matter as a sequence: the last one is
// the bar and the highest one so far is the peak. Colours are compared exactly, so the pixel
// constants have to match the rounded drawing colours.
constexpr int kWidth = 200;
constexpr int kHeight = 16;
constexpr int kRow = kHeight / 2;

// 8-bit pixels: device white 0.9, the flat bar colours and the marks' (1, 0.076, 0.076) and
// (0.282, 0.716, 0.332).
constexpr QRgb kBackground = qRgb(230, 230, 230);
constexpr QRgb kGreen = qRgb(71, 210, 114);
constexpr QRgb kOrange = qRgb(255, 163, 77);
constexpr QRgb kRed = qRgb(255, 80, 69);
constexpr QRgb kRedMark = qRgb(255, 19, 19);
// Channels are rounded from 255 times the share: 0.282 gives 71.9 and so 72, one more than the
// bar's green of 71, which keeps mark and bar apart.
constexpr QRgb kGreenMark = qRgb(72, 183, 85);
// The inner rectangle (0.5, 0.5, w - 1, h - 1) drawn without antialiasing covers the pixels from
// the second column and row on.
constexpr int kFirst = 1;

QImage drawn(PerformanceIndicatorView& meter) { return meter.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Sets the alpha byte because qRgb makes opaque values, and the comparison covers all four bytes.
QRgb at(const QImage& image, int x, int y = kRow) { return image.pixel(x, y) | 0xff000000u; }

// The columns of the middle row in one colour.
std::vector<int> columnsOf(const QImage& image, QRgb colour) {
  std::vector<int> columns;
  for (int x = 0; x < image.width(); ++x) {
    if (at(image, x) == colour) columns.push_back(x);
  }
  return columns;
}

// The bar's width from the first inner column.
int barWidth(const QImage& image, QRgb colour) {
  // Stops at the first column of another colour, so a gap ends the count. columnsOf counts past
  // gaps, and the two together show that a bar is in one piece.
  int width = 0;
  while (kFirst + width < image.width() && at(image, kFirst + width) == colour) ++width;
  return width;
}

struct Meter {
  Meter() {
    view.resize(kWidth, kHeight);
  }
  void click() {
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(10, kRow));
  }
  PerformanceIndicatorView view;
};

}  // namespace

TEST(PerformanceIndicatorView, AFreshMeterDrawsOnlyItsBackground) {
  Meter meter;
  // -1 stands for no value and no peak yet.
  EXPECT_EQ(meter.view.doubleValue(), -1);
  EXPECT_EQ(meter.view.peakValue(), -1);
  EXPECT_EQ(meter.view.warningLevel(), 70);
  EXPECT_EQ(meter.view.criticalLevel(), 85);
  const QImage image = drawn(meter.view);
  for (int x = kFirst; x < kWidth; ++x) ASSERT_EQ(at(image, x), kBackground) << "x " << x;
  for (int y = kFirst; y < kHeight; ++y) ASSERT_EQ(at(image, 100, y), kBackground) << "y " << y;
}

struct LevelCase {
  double value;
  QRgb colour;
  int width;
};

class PerformanceIndicatorLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(PerformanceIndicatorLevels, TheBarTakesItsLevelsColourAndWidth) {
  const LevelCase c = GetParam();
  Meter meter;
  meter.view.setDoubleValue(c.value);
  const QImage image = drawn(meter.view);
  EXPECT_EQ(barWidth(image, c.colour), c.width) << c.value;
  // If the total equals the width of the run from the left, no second patch of this colour exists
  // in the row.
  EXPECT_EQ(columnsOf(image, c.colour).size(), std::size_t(c.width)) << "one bar, from the left";
}

// The width is the value's share of 200 rounded down: 69.9 gives 139.8 and so 139, 84.99 gives
// 169.98 and so 169. At 100 the bar shows 199 columns, since column 0 lies outside the inner
// rectangle.
INSTANTIATE_TEST_SUITE_P(Values, PerformanceIndicatorLevels,
                         ::testing::Values(LevelCase{69.9, kGreen, 139}, LevelCase{70, kOrange, 140},
                                           LevelCase{84.99, kOrange, 169}, LevelCase{85, kRed, 170},
                                           LevelCase{40, kGreen, 80}, LevelCase{100, kRed, 199},
                                           // Past the right edge, clipped by the view.
                                           LevelCase{120, kRed, 199}));

TEST(PerformanceIndicatorView, ThePeakStandsAsAMarkInItsOwnLevelsColour) {
  Meter meter;
  // The first value leaves a peak of 90, in the red level, and the second a bar of 40, in the
  // green one. The mark stands at 90 % of 200, column 180.
  meter.view.setDoubleValue(90);
  meter.view.setDoubleValue(40);
  EXPECT_EQ(meter.view.peakValue(), 90);
  const QImage image = drawn(meter.view);
  EXPECT_EQ(barWidth(image, kGreen), 80);
  EXPECT_EQ(columnsOf(image, kRedMark), std::vector<int>{180});
  for (int y = kFirst; y < kHeight; ++y) EXPECT_EQ(at(image, 180, y), kRedMark) << "the mark spans the height, y " << y;
  EXPECT_EQ(at(image, 179), kBackground);
  EXPECT_EQ(at(image, 181), kBackground);
}

struct MarkCase {
  // Set in this order; the last is the bar's value.
  std::vector<double> values;
  std::vector<int> markColumns;
  QRgb markColour;
};

class PerformanceIndicatorMarks : public ::testing::TestWithParam<MarkCase> {};

TEST_P(PerformanceIndicatorMarks, TheMarkShowsOnlyTwoPointsPastTheBarAndInsideTheView) {
  const MarkCase c = GetParam();
  Meter meter;
  for (double value : c.values) meter.view.setDoubleValue(value);
  EXPECT_EQ(columnsOf(drawn(meter.view), c.markColour), c.markColumns);
}

// For 50 then 49 the bar ends at 98 and the mark stands at 100, two apart; 49.5 ends it at 99,
// which is too close. For 1 then 0 the distance is also two, so there the small peak itself is
// what suppresses the mark.
INSTANTIATE_TEST_SUITE_P(
    Peaks, PerformanceIndicatorMarks,
    ::testing::Values(
        // 1 point past the bar: no mark; exactly 2: a mark.
        MarkCase{{50, 49.5}, {}, kGreenMark}, MarkCase{{50, 49}, {100}, kGreenMark},
        // A peak of 100 or more marks w - 2.
        MarkCase{{100, 10}, {198}, kRedMark}, MarkCase{{150, 10}, {198}, kRedMark},
        // A peak of 2 % or less has no mark.
        MarkCase{{1, 0}, {}, kGreenMark}));

TEST(PerformanceIndicatorView, AClickClearsThePeakUntilTheValueFallsBelowANewOne) {
  Meter meter;
  meter.view.setDoubleValue(90);
  meter.view.setDoubleValue(40);
  // The click resets the peak to -1 but leaves the value of 40.
  meter.click();
  EXPECT_EQ(meter.view.peakValue(), -1);
  EXPECT_TRUE(columnsOf(drawn(meter.view), kRedMark).empty());

  meter.view.setDoubleValue(30);
  EXPECT_EQ(meter.view.peakValue(), 30) << "the next value is the peak at once";
  QImage image = drawn(meter.view);
  EXPECT_EQ(barWidth(image, kGreen), 60);
  EXPECT_TRUE(columnsOf(image, kGreenMark).empty());
  // 29.5 makes the bar 59 wide against a peak at 60; the 29 below makes it 58 and lets the mark
  // appear.
  meter.view.setDoubleValue(29.5);
  EXPECT_TRUE(columnsOf(drawn(meter.view), kGreenMark).empty()) << "1 point below the peak";
  meter.view.setDoubleValue(29);
  EXPECT_EQ(columnsOf(drawn(meter.view), kGreenMark), std::vector<int>{60});
}

TEST(PerformanceIndicatorView, AValueThatIsNotANumberDrawsNothing) {
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    Meter meter;
    meter.view.setDoubleValue(50);
    // Leaves a peak of 50 over a bar of 20, so a mark would be visible at column 100 if only the
    // bar were skipped for the bad value.
    meter.view.setDoubleValue(20);
    meter.view.setDoubleValue(bad);
    // Infinity in particular must not become the peak, since no later number could exceed it.
    EXPECT_EQ(meter.view.peakValue(), 50) << bad;
    const QImage image = drawn(meter.view);
    for (int x = kFirst; x < kWidth; ++x) ASSERT_EQ(at(image, x), kBackground) << bad << " x " << x;
    // The next number draws again, under the kept peak.
    meter.view.setDoubleValue(10);
    EXPECT_EQ(barWidth(drawn(meter.view), kGreen), 20) << bad;
  }
}

TEST(PerformanceIndicatorDrawing, LevelsAreInclusiveFromBelow) {
  using Level = PerformanceIndicatorDrawing::Level;
  // The pairs sit just under and exactly on each limit, with -1, the value of a fresh meter,
  // counted as green.
  const std::pair<double, Level> cases[] = {{-1, Level::Green}, {69.999, Level::Green}, {70, Level::Orange},
                                            {84.999, Level::Orange}, {85, Level::Red}, {1000, Level::Red}};
  for (const auto& [value, level] : cases) EXPECT_EQ(PerformanceIndicatorDrawing::levelOf(value, 70, 85), level) << value;
}
