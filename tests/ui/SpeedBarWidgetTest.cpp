// The speed bar's widgets on the offscreen platform: the rate slider's normal-speed mark by
// pixel, the jog/shuttle slider's spring back, the slider animation's limits, and the bar shown
// and hidden in a real playlist window.

#include "AnimatedSliderAppDelegate.h"
#include "FloatValueSlider.h"
#include "KeyboardAwareWindow.h"
#include "PlaybackAccurateSliderCell.h"
#include "PlaylistSpeedBar.h"
#include "PlaylistWindowJogShuttle.h"
#include "RateCustomSliderCell.h"
#include "RateSlider.h"
#include "DraggableTableView.h"
#include "RealPlaylistWindow.h"

#include <QAbstractItemView>
#include <QImage>
#include <QKeyEvent>
#include <QSlider>
#include <QLabel>
#include <QPropertyAnimation>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The columns of the slider's row `y` painted in the mark's colour.
std::vector<int> markColumns(RateSlider& slider, int y) {
  // The image is in device pixels, so the expected column numbers hold at a device pixel ratio of
  // 1, where one column is one point of the slider.
  const QImage image = slider.grab().toImage();
  std::vector<int> columns;
  for (int x = 0; x < image.width(); ++x) {
    // The match is exact, so a pixel blended with its neighbour by antialiasing would not count as
    // the mark.
    if (QColor(image.pixel(x, y)) == RateCustomSliderCell::specialMarkColor()) columns.push_back(x);
  }
  return columns;
}

TEST(RateSliderMark, SitsAtNormalSpeedWhateverTheLimits) {
  struct Case {
    double minimum, maximum;
    std::vector<int> columns;  // on a slider 400 wide
  };
  // The expected columns follow 400 * (9.21 - minimum) / (maximum - minimum) - 2, cut to a whole
  // number. For 0 to 92.1 that is 400 * 0.1 - 2 = 38. With the minimum at 9.21 it is -2, which no
  // column of the image can show, hence the empty list.
  const Case cases[] = {
      {0, 18.42, {198}},  // the middle
      {0, 92.1, {38}},    // a tenth along
      {8.71, 9.71, {198}},
      {7.21, 9.21, {398}},  // normal speed at the maximum
      // The bar's own limits: 197.97, not antialiased.
      {PlaylistWindowJogShuttle::kSpeedSliderMinimum, PlaylistWindowJogShuttle::kSpeedSliderMaximum, {197}},
      {9.21, 20, {}},  // at the minimum: 2 points left of the bar, off the slider
  };
  for (const Case& c : cases) {
    RateSlider slider;
    slider.resize(400, 34);
    slider.setDoubleRange(c.minimum, c.maximum);
    // The knob at the far end from the mark.
    slider.setDoubleValue(9.21 - c.minimum < c.maximum - 9.21 ? c.maximum : c.minimum);
    slider.cell().setDrawSpecialMark(true);
    // Drawn from 12 to 30 points below the bar's top, not antialiased: one column, under the
    // standard bar, which covers its middle.
    for (int y : {12, 13, 29}) EXPECT_EQ(markColumns(slider, y), c.columns) << c.minimum << "-" << c.maximum << " y " << y;
    // Rows 10 and 31 lie just outside the mark's 12 to 30, so these two checks bound its height
    // from above and below.
    EXPECT_TRUE(markColumns(slider, 10).empty());
    EXPECT_TRUE(markColumns(slider, 31).empty());
    slider.cell().setDrawSpecialMark(false);
    EXPECT_TRUE(markColumns(slider, 14).empty()) << "no mark unless asked";
  }
}

// The controller is a pair of callbacks, one for the start and one for the end of a drag, and
// either may be left empty. The slider's own press and release signals lead to the same callbacks
// as startTracking and stopTracking.
TEST(RateSliderMark, DragReportsReachTheControllerWhenItHasThem) {
  RateSlider slider;
  QStringList reports;
  EXPECT_TRUE(slider.cell().startTracking()) << "without a controller";
  slider.cell().stopTracking();
  slider.cell().setController({[&] { reports << "started"; }, [&] { reports << "stopped"; }});
  emit slider.sliderPressed();
  emit slider.sliderReleased();
  EXPECT_EQ(reports, (QStringList{"started", "stopped"}));
  // A second setController replaces the whole pair. The start callback is now empty, so
  // startTracking must add no report and still answer true.
  slider.cell().setController({{}, [&] { reports << "stopped again"; }});
  EXPECT_TRUE(slider.cell().startTracking());
  slider.cell().stopTracking();
  EXPECT_EQ(reports.last(), QStringLiteral("stopped again"));
}

TEST(RateSliderValue, ReadsItsPositionAsARate) {
  RateSlider slider;
  slider.setDoubleRange(PlaylistWindowJogShuttle::kSpeedSliderMinimum, PlaylistWindowJogShuttle::kSpeedSliderMaximum);
  for (double rate : {0.1, 0.5, 1.4, 10.0}) {
    slider.setDoubleValue(std::log(rate * 10000));
    EXPECT_NEAR(slider.floatValue(), rate, rate * 1e-3) << rate;
  }
  // 9.21 is ln(10000) = 9.2103 rounded, for which the plain formula gives about 0.9997. The slider
  // is therefore compared with rateFromPosition and not with 1.
  slider.setDoubleValue(9.21);
  EXPECT_FLOAT_EQ(slider.floatValue(), PlaylistWindowJogShuttle::rateFromPosition(9.21));
}

TEST(SliderAnimation, AnimatesFloatValueOnlyAndKeepsWithinTheLimits) {
  FloatValueSlider slider;
  slider.setDoubleRange(-5, 5);
  EXPECT_EQ(FloatValueSlider::defaultAnimationForKey(&slider, "value"), nullptr);
  AnimatedSliderAppDelegate animator;
  EXPECT_EQ(animator.animateToFloatValue(1), nullptr) << "no slider";
  animator.setSlider(&slider);
  // NaN compares false with both limits, so it cannot be brought within them; the request has to
  // be refused with a null animation.
  EXPECT_EQ(animator.animateToFloatValue(std::numeric_limits<float>::quiet_NaN()), nullptr);
  struct Case {
    float to;
    double reached;
  };
  // Targets 7 and -9 lie outside -5 to 5 and must end on the nearer limit. 2.5 has an exact float
  // form, so it can be compared as a double without a tolerance.
  for (const Case& c : {Case{7, 5}, Case{-9, -5}, Case{2.5f, 2.5}}) {
    QPropertyAnimation* animation = animator.animateToFloatValue(c.to);
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->duration(), 500);
    EXPECT_EQ(animation->propertyName(), QByteArray("floatValue"));
    // The animation advances in the event loop, which first runs inside wait(), so a spy made here
    // cannot miss the end. The 10 seconds are only a ceiling for a 500 ms animation.
    QSignalSpy finished(animation, &QAbstractAnimation::finished);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_DOUBLE_EQ(slider.doubleValue(), c.reached) << c.to;
  }
  FloatValueSlider sender;
  sender.setDoubleRange(-10, 10);
  sender.setDoubleValue(-1.5);
  // The target is read from the sender's value. The sender has wider limits than the animated
  // slider, but -1.5 is inside both, so it arrives unchanged.
  QPropertyAnimation* animation = animator.animateToFloatValueFrom(&sender);
  ASSERT_TRUE(animation);
  QSignalSpy finished(animation, &QAbstractAnimation::finished);
  ASSERT_TRUE(finished.wait(10000));
  EXPECT_DOUBLE_EQ(slider.doubleValue(), -1.5);
}

TEST(SpeedBarJog, SpringsBackToZeroAndSaysSoOnceThere) {
  PlaylistSpeedBar bar;
  FloatValueSlider* jog = bar.jogShuttleSlider();
  EXPECT_DOUBLE_EQ(jog->doubleMinimum(), -5);
  EXPECT_DOUBLE_EQ(jog->doubleMaximum(), 5);
  for (double from : {3.0, -4.5}) {
    jog->setDoubleValue(from);
    std::vector<double> values;
    // The values on the way back are collected as listeners of the bar get them, not read from the
    // slider afterwards.
    QObject::connect(&bar, &PlaylistSpeedBar::jogShuttleValueChanged, &bar, [&](double value) { values.push_back(value); });
    QSignalSpy returned(&bar, &PlaylistSpeedBar::jogShuttleReturnedToZero);
    bar.returnJogShuttleToZero();
    ASSERT_TRUE(bar.jogShuttleReturnAnimation());
    EXPECT_EQ(bar.jogShuttleReturnAnimation()->duration(), 500);
    ASSERT_TRUE(returned.wait(10000));
    EXPECT_EQ(returned.count(), 1);
    EXPECT_DOUBLE_EQ(jog->doubleValue(), 0);
    ASSERT_FALSE(values.empty());
    // The last reported value has to be 0 itself, or a listener that follows the values alone
    // would be left at a small remaining speed.
    EXPECT_DOUBLE_EQ(values.back(), 0);
    // The distance from 0 must not grow between two reports, so the jog neither overshoots nor
    // jumps back. Absolute values let one check serve both the start at 3.0 and the one at -4.5.
    for (std::size_t i = 1; i < values.size(); ++i) EXPECT_LE(std::abs(values[i]), std::abs(values[i - 1]));
    // The lambda refers to this pass's `values`. Left connected, it would write to a destroyed
    // vector during the next pass.
    QObject::disconnect(&bar, &PlaylistSpeedBar::jogShuttleValueChanged, &bar, nullptr);
  }
}

// Keyboard and page steps change the value without a press or release of the handle, so the bar
// has to report a release of its own or the jog would stay off 0.
TEST(SpeedBarJog, AStepWithoutADragSpringsBackToo) {
  PlaylistSpeedBar bar;
  bar.resize(800, 49);
  QSignalSpy released(&bar, &PlaylistSpeedBar::jogShuttleReleased);
  for (auto action : {QAbstractSlider::SliderPageStepAdd, QAbstractSlider::SliderSingleStepSub}) {
    bar.jogShuttleSlider()->triggerAction(action);
    EXPECT_NE(bar.jogShuttleSlider()->doubleValue(), 0);
  }
  // wait() answers true for a signal that arrives while it runs, so at least one of the releases
  // is delivered through the event loop and not inside triggerAction.
  ASSERT_TRUE(released.wait(10000));
  // A drag reports its own release only.
  bar.jogShuttleSlider()->setSliderDown(true);
  // The handle is down, so this move belongs to a drag and must not queue a release as the steps
  // above did. setSliderDown(false) then emits the one release the drag is due.
  bar.jogShuttleSlider()->triggerAction(QAbstractSlider::SliderMove);
  bar.jogShuttleSlider()->setSliderDown(false);
  // Both queues are emptied before counting, so that a surplus release still waiting would show up
  // as a fourth.
  TestSupport::drainMainQueue();
  QCoreApplication::processEvents();
  EXPECT_EQ(released.count(), 3) << "one for each step, one for the drag's release";
}

// GoogleTest builds a new fixture for each test, so each one installs its own shell and window
// factory, and the base's destructor closes the document and takes them away again.
class SpeedBarWindowTest : public ::testing::Test, protected RealPlaylistWindow {};

TEST_F(SpeedBarWindowTest, ShowingTheBarTakesItsHeightFromTheTable) {
  open(QStringLiteral("ABC"));
  window_->resize(720, 560);
  window_->show();
  PlaylistSpeedBar* bar = window_->speedView();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar, window_->findChild<PlaylistSpeedBar*>(QStringLiteral("speedView")));
  EXPECT_TRUE(bar->speedSlider()->cell().drawSpecialMark());
  EXPECT_EQ(window_->findChild<QLabel*>(QStringLiteral("speedLabel"))->parentWidget(), bar);
  // The plain shell hides the bars: the window starts without it.
  EXPECT_FALSE(bar->isVisible());
  // Pending layout work is finished first; the table's height is the baseline for both comparisons
  // below.
  QCoreApplication::processEvents();
  QWidget* table = window_->tableView();
  const int tableHeight = table->height();

  // Waits for a running show or hide animation, if there is one, then lets the layout react to the
  // bar's final height. The lambda returns nothing because ASSERT_TRUE needs a void function.
  const auto settle = [&] {
    if (QPropertyAnimation* animation = bar->showHideAnimation()) {
      QSignalSpy finished(animation, &QAbstractAnimation::finished);
      ASSERT_TRUE(finished.wait(10000));
    }
    QCoreApplication::processEvents();
  };
  controller_->showJogShuttle();
  // The window reports the bar as shown as soon as it is asked for, while the animation is still
  // to run.
  EXPECT_TRUE(window_->isSpeedViewShown());
  ASSERT_TRUE(bar->showHideAnimation()) << "animated";
  settle();
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->height(), 49);
  EXPECT_EQ(table->height(), tableHeight - 49);
  EXPECT_EQ(window_->findChild<QLabel*>(QStringLiteral("speedLabel"))->text(), QStringLiteral("Speed: 1.00"));

  controller_->hideJogShuttle();
  EXPECT_FALSE(window_->isSpeedViewShown());
  settle();
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(table->height(), tableHeight);
}

TEST_F(SpeedBarWindowTest, TheSlidersReachTheController) {
  open(QStringLiteral("AB"));
  PlaylistSpeedBar* bar = window_->speedView();
  // Twice normal speed is at ln(20000) = 9.903.
  bar->speedSlider()->setDoubleValue(std::log(2.0 * 10000));
  EXPECT_NEAR(controller_->speed(), 2.0, 2e-3);
  EXPECT_EQ(window_->findChild<QLabel*>(QStringLiteral("speedLabel"))->text(), QStringLiteral("Speed: 2.00"));
  // The speed keys move the slider without it reporting back.
  controller_->speedStepDown();
  // One step down is 0.1, so the speed goes from 2.0 to 1.9.
  EXPECT_NEAR(bar->speedSlider()->floatValue(), 1.9, 2e-3);
  // Let go, the jog returns to 0 with the values kept from the player until it is there.
  bar->jogShuttleSlider()->setDoubleValue(2);
  QSignalSpy returned(bar, &PlaylistSpeedBar::jogShuttleReturnedToZero);
  // Setting the value is no release, so the signal is emitted by hand; it starts the return, and
  // the controller's flag is already up when emit comes back.
  emit bar->jogShuttleSlider()->sliderReleased();
  EXPECT_TRUE(controller_->jogShuttle().returningJoggleToZero());
  ASSERT_TRUE(returned.wait(10000));
  EXPECT_FALSE(controller_->jogShuttle().returningJoggleToZero());
  EXPECT_DOUBLE_EQ(bar->jogShuttleSlider()->doubleValue(), 0);
}

}  // namespace

namespace {

TEST(KeyboardAwareWindowKeys, TheDelegateTakesItsKeysAndPassesTheOthersOn) {
  struct Case {
    bool delegate;
    Qt::Key key;
    bool accepted;  // taken, not passed on
    QStringList seen;
  };
  // With a delegate, its answer decides: true for K accepts the event, false for X leaves it
  // ignored. Without one, the window accepts both keys.
  const Case cases[] = {
      {true, Qt::Key_K, true, {"K"}},
      {true, Qt::Key_X, false, {"X"}},
      {false, Qt::Key_K, true, {}},
      {false, Qt::Key_X, true, {}},
  };
  for (const Case& c : cases) {
    KeyboardAwareWindow window;
    QStringList seen;
    if (c.delegate) {
      window.setKeyDownDelegate([&](QKeyEvent& event) {
        seen << event.text().toUpper();
        return event.key() == Qt::Key_K;
      });
    }
    QKeyEvent event(QEvent::KeyPress, c.key, Qt::NoModifier, QKeySequence(c.key).toString().toLower());
    // A new key event starts out accepted. Clearing that first means a later accepted state comes
    // from the window's handling.
    event.ignore();
    QCoreApplication::sendEvent(&window, &event);
    EXPECT_EQ(event.isAccepted(), c.accepted) << c.delegate << " " << c.key;
    EXPECT_EQ(seen, c.seen);
  }
}

TEST(PlaybackAccurateSliderCellReports, StartAndStopOfADragReachTheDelegateWhenItHasThem) {
  QSlider slider;
  auto* cell = new PlaybackAccurateSliderCell(&slider);
  QStringList reports;
  emit slider.sliderPressed();  // no delegate yet
  cell->setDelegate({[&] { reports << "started"; }, [&] { reports << "stopped"; }});
  emit slider.sliderPressed();
  emit slider.sliderReleased();
  // The new pair replaces the old one and has no start callback, so startTracking adds nothing and
  // the list ends with three entries.
  cell->setDelegate({{}, [&] { reports << "stopped only"; }});
  EXPECT_TRUE(cell->startTracking());
  emit slider.sliderReleased();
  EXPECT_EQ(reports, (QStringList{"started", "stopped", "stopped only"}));
}

}  // namespace
