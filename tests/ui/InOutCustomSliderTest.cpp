// The position slider's drag reports, with real mouse events on the offscreen platform.
#include "InOutCustomSlider.h"
#include "TrackingSliderCell_Controller.h"

#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Records the reports and the slider's value changes in one sequence.
class RecordingScrubController : public TrackingSliderCell_Controller {
 public:
  // QString::arg writes a double in its shortest form up to six significant digits, so 0 becomes
  // "start 0" and 0.5 becomes "start 0.5", the strings the tests compare.
  void startedScrubbingTimelineAtPosition(double position, QObject* sender) override {
    events << QStringLiteral("start %1").arg(position);
    senders << sender;
  }
  void stoppedScrubbingTimelineAtPosition(double position, QObject* sender) override {
    events << QStringLiteral("stop %1").arg(position);
    senders << sender;
  }
  QStringList events;
  // Filled only by start and stop reports. Value changes go into events alone, so the indexes of
  // the two lists do not correspond.
  QList<QObject*> senders;
};

TEST(InOutCustomSliderTest, ADragReportsItsStartBeforeAnyChangeAndItsStopAfterTheRelease) {
  InOutCustomSlider slider;
  slider.resize(300, 24);
  slider.show();
  RecordingScrubController controller;
  slider.setController(&controller);
  // Value changes join the same list as the reports, which is what lets the test check their
  // order.
  QObject::connect(&slider, &InOutCustomSlider::positionChanged,
                   [&](double position) { controller.events << QStringLiteral("value %1").arg(position); });
  slider.setDoubleValue(0);
  // Setting the starting value from code must not count as scrubbing.
  ASSERT_TRUE(controller.events.isEmpty());

  // At value 0 the handle sits at the left end, so this point grabs it.
  const QPoint handle(4, 12);
  QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, handle);
  QTest::mouseMove(&slider, QPoint(150, 12));
  QTest::mouseMove(&slider, QPoint(296, 12));
  QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(296, 12));

  // At least a start, one value change and a stop.
  ASSERT_GE(controller.events.size(), 3);
  EXPECT_EQ(controller.events.front(), "start 0");
  EXPECT_TRUE(controller.events.back().startsWith("stop "));
  EXPECT_EQ(controller.events.filter("start").size(), 1);
  EXPECT_EQ(controller.events.filter("stop").size(), 1);
  EXPECT_GT(controller.events.filter("value").size(), 0);
  // The stop report carries the value the drag ended on.
  EXPECT_EQ(controller.events.back(), QStringLiteral("stop %1").arg(slider.doubleValue()));
  // The release at x = 296 of 300 is close to the right end.
  EXPECT_GT(slider.doubleValue(), 0.9);
  EXPECT_EQ(controller.senders.front(), &slider);
}

TEST(InOutCustomSliderTest, AClickOnTheGrooveIsADragToo) {
  InOutCustomSlider slider;
  slider.resize(300, 24);
  slider.show();
  RecordingScrubController controller;
  slider.setController(&controller);
  // Set before the signal is connected, so this change stays out of the events.
  slider.setDoubleValue(0.5);
  QObject::connect(&slider, &InOutCustomSlider::positionChanged,
                   [&](double position) { controller.events << QStringLiteral("value %1").arg(position); });
  QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(290, 12));
  ASSERT_FALSE(controller.events.isEmpty());
  // The start report carries the value from before the click moved anything.
  EXPECT_EQ(controller.events.front(), "start 0.5");
  EXPECT_TRUE(controller.events.back().startsWith("stop "));
}

TEST(InOutCustomSliderTest, PositionsMapOntoTheSteps) {
  InOutCustomSlider slider;
  struct Case {
    double set;
    double read;
  };
  // Values beyond the range are held at its ends, so 1.5 reads 1 and -1 reads 0. 0.33333 reads
  // 0.3333, as the fifth decimal is finer than a step.
  for (const Case& c : {Case{0.25, 0.25}, Case{1.5, 1}, Case{-1, 0}, Case{0.33333, 0.3333}}) {
    slider.setDoubleValue(c.set);
    EXPECT_DOUBLE_EQ(slider.doubleValue(), c.read) << c.set;
  }
  slider.setDoubleValue(0.25);
  EXPECT_FLOAT_EQ(slider.knobRatio(), 0.25f);
}

}  // namespace
