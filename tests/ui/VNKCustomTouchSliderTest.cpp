// The touch strip's scrubber: its cell's geometry and drawing, the knob-width animator's values,
// and the slider's touches.

#include "TrackingSliderCell_Controller.h"
#include "VNKCustomTouchSlider.h"
#include "VNKCustomTouchSliderCell.h"
#include "VNKViewAnimator.h"
#include "VNKViewAnimatorDataSource.h"

#include <QImage>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The frame drawn: the width less its whole part modulo 3, inset by 3; lines from x + 3 every 3.
TEST(VNKCustomTouchSliderCellTest, FrameAndLines) {
  struct Case {
    QRectF frame;
    QRectF inset;
    std::vector<double> lines;
  };
  const std::vector<Case> cases = {
      {QRectF(0, 0, 10, 20), QRectF(3, 3, 3, 14), {3}},  // drawn as if 9 wide
      {QRectF(0, 0, 9, 20), QRectF(3, 3, 3, 14), {3}},
      {QRectF(0, 0, 11, 20), QRectF(3, 3, 3, 14), {3}},
      {QRectF(0, 0, 12, 20), QRectF(3, 3, 6, 14), {3, 6}},
      {QRectF(0, 0, 10.5, 20), QRectF(3, 3, 3.5, 14), {3, 6}},
      {QRectF(2.5, 1, 21, 10), QRectF(5.5, 4, 15, 4), {5, 8, 11, 14, 17, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame.width());
    EXPECT_EQ(VNKCustomTouchSliderCell::insetFrame(c.frame), c.inset);
    EXPECT_EQ(VNKCustomTouchSliderCell::lineXs(c.frame), c.lines);
  }
}

// The knob: x rounded from the free width's share, y the bounds' rounded, the full height.
TEST(VNKCustomTouchSliderCellTest, KnobRect) {
  struct Case {
    double boundsWidth, knobWidth, value, minimum, maximum;
    double x;
  };
  const std::vector<Case> cases = {
      {100, 6, 0, 0, 1, 0},    {100, 6, 1, 0, 1, 94},    {100, 6, 0.5, 0, 1, 47},
      {100, 6, 0.255, 0, 1, 24}, {100, 6, 0.2553, 0, 1, 24}, {100, 40, 0.5, 0, 1, 30},
      {101, 6, 0.5, 0, 1, 48},  // 47.5 rounds up
      {100, 6, 5, 0, 10, 47},  {100, 6, 0.5, 1, 1, 0},  // no span: at the start
  };
  for (const Case& c : cases) {
    const QRectF knob = VNKCustomTouchSliderCell::knobRect(QRectF(0, 0.4, c.boundsWidth, 22), c.knobWidth, c.value,
                                                           c.minimum, c.maximum);
    EXPECT_EQ(knob, QRectF(c.x, 0, c.knobWidth, 22)) << c.boundsWidth << " " << c.knobWidth << " " << c.value;
  }
}

// A data source that records the values it is given.
class RecordingView : public VNKViewAnimatorDataSource {
 public:
  double current = 6;
  std::vector<double> values;
  double currentAnimationValueForAnimator(VNKViewAnimator*) override { return current; }
  void animator(VNKViewAnimator*, double changedValueTo) override {
    values.push_back(changedValueTo);
    current = changedValueTo;
  }
};

// Each step gives from + (to − from) × the raw progress, not the curve's value; the start takes
// `fromValue` from the view.
TEST(VNKViewAnimatorTest, StepsFollowTheRawProgress) {
  RecordingView view;
  VNKViewAnimator animator(100);
  animator.setDelegateView(&view);
  animator.setToValue(40);
  view.current = 6;
  animator.startAnimation();
  animator.stop();
  EXPECT_EQ(animator.fromValue(), 6);
  view.values.clear();
  for (const float p : {0.0f, 0.25f, 0.5f, 1.0f}) animator.setCurrentProgress(p);
  EXPECT_EQ(view.values, (std::vector<double>{6, 14.5, 23, 40}));
  // The curve eases in and out; the steps do not use it.
  animator.setCurrentProgress(0.25f);
  EXPECT_LT(animator.currentValue(), 0.25);
  EXPECT_EQ(animator.duration(), 100);
  EXPECT_EQ(animator.animationCurve().type(), QEasingCurve::InOutQuad);
}

// The touches' reports to the slider's delegate.
class RecordingTracker : public TrackingSliderCell_Controller {
 public:
  QStringList calls;
  void startedScrubbingTimelineAtPosition(double position, QObject*) override {
    calls << QStringLiteral("start %1").arg(position, 0, 'f', 2);
  }
  void stoppedScrubbingTimelineAtPosition(double position, QObject*) override {
    calls << QStringLiteral("stop %1").arg(position, 0, 'f', 2);
  }
};

class TouchSliderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    slider_.resize(206, 22);
    slider_.setDelegate(&tracker_);
    slider_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider_));
  }
  // The animator has run to its end.
  void waitForKnob() {
    if (slider_.knobWidthAnimator()->state() == QAbstractAnimation::Running) {
      QSignalSpy finished(slider_.knobWidthAnimator(), &QAbstractAnimation::finished);
      ASSERT_TRUE(finished.wait(5000));
    }
  }
  RecordingTracker tracker_;
  VNKCustomTouchSlider slider_;
};

// A press is a touch: the value jumps to the pointer, the knob grows to 40 and the delegate hears
// of the start; a drag moves the value with `sliderAction`; the release reports the end and the
// knob shrinks back to 6.
TEST_F(TouchSliderTest, PressDragAndReleaseAreATouch) {
  QSignalSpy actions(&slider_, &VNKCustomTouchSlider::sliderAction);
  EXPECT_EQ(slider_.cell().knobWidth(), 6.0);
  // The free width is 206 − 6 = 200, from x 3.
  QTest::mousePress(&slider_, Qt::LeftButton, {}, QPoint(53, 10));
  EXPECT_TRUE(slider_.cell().isBeingTouched());
  EXPECT_EQ(tracker_.calls, QStringList{"start 0.25"});
  waitForKnob();
  EXPECT_EQ(slider_.cell().knobWidth(), 40.0);
  // The knob is wider now: the free width is 166, from x 20.
  QTest::mouseMove(&slider_, QPoint(103, 10));
  ASSERT_EQ(actions.count(), 1);
  EXPECT_NEAR(actions.at(0).at(0).toDouble(), 0.5, 1e-4);
  QTest::mouseRelease(&slider_, Qt::LeftButton, {}, QPoint(103, 10));
  EXPECT_FALSE(slider_.cell().isBeingTouched());
  EXPECT_EQ(tracker_.calls, (QStringList{"start 0.25", "stop 0.50"}));
  waitForKnob();
  EXPECT_EQ(slider_.cell().knobWidth(), 6.0);
  // Setting the value is not an action.
  slider_.setDoubleValue(0.1);
  EXPECT_EQ(actions.count(), 1);
}

// Drawn: the white knob where the value puts it, the black frame and lines on the background.
TEST_F(TouchSliderTest, DrawsTheKnobAndTheLines) {
  slider_.setDoubleValue(0.5);
  const QImage image = slider_.grab().toImage();
  // The knob spans x 100 to 106.
  EXPECT_EQ(image.pixelColor(103, 11), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(3, 11), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(6, 11), QColor(Qt::black));
  EXPECT_NE(image.pixelColor(4, 11), QColor(Qt::black));
  EXPECT_NE(image.pixelColor(50, 11), QColor(Qt::white));
}

}  // namespace
