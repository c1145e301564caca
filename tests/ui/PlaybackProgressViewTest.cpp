// The progress bar: its value, what it paints (grabbed offscreen), and what the pointer sends to
// its delegate; then the bars, the counters' menu, the lock image, the drop-here image and the
// scrub popover in a real playlist window.

#include "DraggableTableView.h"
#include "PlaybackProgressModel.h"
#include "PlaybackProgressView.h"
#include "RealPlaylistWindow.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Records the bar's reports, one line each.
class RecordingBarDelegate : public PlaybackProgressView_Protocol {
 public:
  // One list for all reports, so a comparison checks their order as well as their content.
  QStringList calls;
  void setMoviePosition(float position, PlaybackProgressBar sender) override {
    // Only position reports tell the two bars apart, by a suffix for the playlist's. The other
    // entries read the same for both.
    calls << QStringLiteral("position %1%2").arg(position).arg(sender == PlaybackProgressBar::Clip ? "" : " playlist");
  }
  void mouseDownInProgressView(PlaybackProgressBar) override { calls << QStringLiteral("down"); }
  void mouseUpInProgressView(PlaybackProgressBar) override { calls << QStringLiteral("up"); }
  void showScrubView(PlaybackProgressBar) override { calls << QStringLiteral("scrub"); }
  void updateScrubTimeInformationsWithPosition(double position, double remaining) override {
    // The default number format drops trailing zeros, so 30.0 is logged as "30".
    calls << QStringLiteral("times %1 %2").arg(position).arg(remaining);
  }
};

struct ValueCase {
  // Also becomes the generated test's name, so it must be unique and made of letters and digits
  // only.
  const char* name;
  double value;
  // What the model gives back, which differs from the value when that is above 1 or not a number.
  double stored;
  double filledWidth;  // of a 200-point bar
};

class ProgressValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ProgressValueTest, StoresAtMostOneAndFillsItsShare) {
  const ValueCase c = GetParam();
  PlaybackProgressModel model(PlaybackProgressBar::Clip);
  model.setDoubleValue(c.value);
  // An exact comparison is possible because a value is either kept as it is or replaced by 1.
  // Storing 1 for NaN also matters here, since NaN would not equal itself.
  EXPECT_EQ(model.doubleValue(), c.stored);
  const PlaybackProgressModel::Parts parts = model.partsOf(QRectF(0, 0, 200, 8));
  EXPECT_EQ(parts.filled.width(), c.filledWidth);
  // The two parts share the bar without gap or overlap, also when one of them is empty.
  EXPECT_EQ(parts.filled.width() + parts.background.width(), 200);
}

// The filled part is a whole number of points: 0.4321 of 200 is 86.42, which gives 86 and leaves
// 114 for the background. A negative value is stored unchanged and is limited only when the parts
// are computed.
INSTANTIATE_TEST_SUITE_P(Values, ProgressValueTest,
                         ::testing::Values(ValueCase{"AboveOneFillsAll", 1.7, 1, 200},
                                           ValueCase{"NotANumberFillsAll", std::nan(""), 1, 200},
                                           ValueCase{"NegativeIsKeptAndFillsNothing", -0.2, -0.2, 0},
                                           ValueCase{"ShareIsFloored", 0.4321, 0.4321, 86},
                                           ValueCase{"ZeroFillsNothing", 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgressModelTest, RedrawsOnlyWhenTheStoredValueChanges) {
  PlaybackProgressModel model(PlaybackProgressBar::Clip);
  // The return value tells whether a redraw is needed; 0 is already stored, so setting it again
  // asks for none.
  EXPECT_FALSE(model.setDoubleValue(0)) << "0 at creation";
  EXPECT_TRUE(model.setDoubleValue(0.5));
  EXPECT_FALSE(model.setDoubleValue(0.5));
  // 2 is stored as 1, and so is the 3 that follows. The comparison is therefore between stored
  // values and not between the arguments.
  EXPECT_TRUE(model.setDoubleValue(2));
  EXPECT_FALSE(model.setDoubleValue(3)) << "both are stored as 1";
}

// The pointer: Ctrl seeks, a plain click does not unless in accurate mode; a double click's
// release asks for the popover and ends the press without seeking.
struct PointerCase {
  const char* name;
  // Stands for the Ctrl key and is passed to both the press and the release.
  bool command;
  bool accurate;
  // Reaches only the release, so a press cannot yet tell a double click from a single one.
  int clickCount;
  QStringList calls;
};

class ProgressPointerTest : public ::testing::TestWithParam<PointerCase> {};

TEST_P(ProgressPointerTest, SendsWhatThePressAsks) {
  const PointerCase c = GetParam();
  RecordingBarDelegate delegate;
  PlaybackProgressModel model(PlaybackProgressBar::Clip);
  model.setDelegate(&delegate);
  model.setAccurateMode(c.accurate);
  // The pointer at 150 of 200 is 0.75 of the bar, so 40 seconds give a position of 30 and a
  // remainder of 10.
  model.setDurationInSeconds(40);
  model.mouseDown(QPointF(150, 3), 200, c.command);
  model.mouseUp(QPointF(150, 3), 200, c.command, c.clickCount);
  EXPECT_EQ(delegate.calls, c.calls);
}

// A seeking click reports its position twice, once on the press and once on the release. With Ctrl
// and a double click the press has already sought, so one position remains and the release sends
// "scrub" in place of the second. "up" is last in each case, which lets the receiver pair it with
// "down".
INSTANTIATE_TEST_SUITE_P(
    Clicks, ProgressPointerTest,
    ::testing::Values(
        PointerCase{"CtrlClickSeeks", true, false, 1, {"down", "position 0.75", "position 0.75", "up"}},
        PointerCase{"PlainClickDoesNotSeek", false, false, 1, {"down", "up"}},
        PointerCase{"AccurateClickSeeksAndReportsTheTime",
                    false,
                    true,
                    1,
                    {"down", "position 0.75", "times 30 10", "position 0.75", "times 30 10", "up"}},
        PointerCase{"DoubleClickReleaseOpensThePopoverAndEndsThePress", false, false, 2, {"down", "scrub", "up"}},
        PointerCase{"CtrlDoubleClickReleaseDoesNotSeekAgain", true, false, 2, {"down", "position 0.75", "scrub", "up"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgressModelTest, PointerTimesAndTheLeavingPointer) {
  RecordingBarDelegate delegate;
  PlaybackProgressModel model(PlaybackProgressBar::Playlist);
  model.setDelegate(&delegate);
  model.setDurationInSeconds(60);
  // The last argument decides the result but not the report: both entries log the time at 50 of
  // 200, which is 15 of 60 seconds.
  EXPECT_FALSE(model.mouseEntered(QPointF(50, 2), 200, false));
  EXPECT_TRUE(model.mouseEntered(QPointF(50, 2), 200, true));
  model.mouseMoved(QPointF(100, 2), 200);
  // Leaving moves the pointer to x = -1, and that position is reported like any other: -1 / 200 of
  // 60 is -0.3, with 60.3 remaining. A receiver has to cope with a time below zero.
  EXPECT_TRUE(model.mouseExited(200));
  EXPECT_EQ(model.mousePosition().x(), -1);
  EXPECT_EQ(delegate.calls, (QStringList{"times 15 45", "times 15 45", "times 30 30", "times -0.3 60.3"}));
  // Too far right counts as the end.
  delegate.calls.clear();
  // 260 is past the width of 200 and is cut to 1. Outside accurate mode a drag sends no times.
  model.mouseDragged(QPointF(260, 2), 200, true);
  EXPECT_EQ(delegate.calls, QStringList{"position 1 playlist"});
}

// The widget, grabbed.
class ProgressViewGrabTest : public ::testing::Test {
 protected:
  ProgressViewGrabTest() : bar_(PlaybackProgressBar::Clip) {
    bar_.resize(100, 10);
    bar_.setColor(QColor::fromRgbF(0.3f, 0.3f, 1.0f));
    bar_.setDelegate(&delegate_);
  }
  QImage grab() { return bar_.grab().toImage(); }
  // Allows a difference of 2 in each channel, because blending and conversion to 8 bits round.
  // Alpha is not compared.
  static bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
  }

  // Declared before the bar so that it is destroyed after it; the bar holds a pointer to this
  // delegate.
  RecordingBarDelegate delegate_;
  PlaybackProgressView bar_;
};

TEST_F(ProgressViewGrabTest, FillsItsShareAndGreysOutInTheBackground) {
  const QColor grey = QColor::fromRgbF(0.9f, 0.9f, 0.9f);
  // Repeats the colour given to the bar in the constructor; the two have to be changed together.
  const QColor blue = QColor::fromRgbF(0.3f, 0.3f, 1.0f);
  // The deactivated colour at alpha 0.3 over the grey.
  const QColor faded = QColor::fromRgbF(0.3f * 0.3f + 0.7f * 0.9f, 0.3f * 0.3f + 0.7f * 0.9f, 1.0f * 0.3f + 0.7f * 0.9f);
  // The faded colour above is computed with an alpha of 0.3, so this check separates a changed
  // alpha from a fault in painting.
  EXPECT_NEAR(bar_.deactivatedColor().alphaF(), 0.3, 0.001);
  struct Case {
    double value;
    bool key;
    QColor left, right;
  };
  // Two columns near the ends are enough: at 0.5 the fill ends at column 50, between them. The
  // last case fills the whole bar without key state, so both ends show the blend, about 0.72,
  // 0.72, 0.93.
  for (const Case& c : {Case{1.7, true, blue, blue}, Case{-0.2, true, grey, grey}, Case{0.5, true, blue, grey},
                        Case{1, false, faded, faded}}) {
    // Sets the key state by hand, so the result does not depend on which window has the focus
    // while the tests run.
    bar_.setWindowIsKeyOverride(c.key);
    bar_.setDoubleValue(c.value);
    const QImage image = grab();
    EXPECT_TRUE(near(image.pixelColor(1, 5), c.left)) << c.value << " " << image.pixelColor(1, 5).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(98, 5), c.right)) << c.value << " " << image.pixelColor(98, 5).name().toStdString();
  }
}

TEST_F(ProgressViewGrabTest, CtrlClickSeeksAPlainClickDoesNotAndADoubleClickAsksForThePopover) {
  // The bar is 100 wide, so x = 75 is 0.75 of it.
  QTest::mouseClick(&bar_, Qt::LeftButton, Qt::ControlModifier, QPoint(75, 5));
  // List contains compares whole entries, so "position 0.75 playlist" would not match. The joined
  // log goes into the message on failure.
  EXPECT_TRUE(delegate_.calls.contains("position 0.75")) << delegate_.calls.join(" / ").toStdString();
  delegate_.calls.clear();
  QTest::mouseClick(&bar_, Qt::LeftButton, Qt::NoModifier, QPoint(75, 5));
  EXPECT_EQ(delegate_.calls, (QStringList{"down", "up"}));
  delegate_.calls.clear();
  // The test's double click is its two presses; the release follows.
  QTest::mouseDClick(&bar_, Qt::LeftButton, Qt::NoModifier, QPoint(75, 5));
  QTest::mouseRelease(&bar_, Qt::LeftButton, Qt::NoModifier, QPoint(75, 5));
  EXPECT_TRUE(delegate_.calls.contains("scrub")) << delegate_.calls.join(" / ").toStdString();
  // Here the log is joined into one text first, so that a position of any value would be found.
  EXPECT_FALSE(delegate_.calls.join(" ").contains("position"));
  EXPECT_EQ(delegate_.calls.last(), "up");
}

// The real window's side.
class ProgressWindowTest : public ::testing::Test, public RealPlaylistWindow {};

TEST_F(ProgressWindowTest, BarsMenuLockAndDropImageAreInTheWindow) {
  open(QStringLiteral("AB"));
  auto* clipBar = window_->findChild<PlaybackProgressView*>(QStringLiteral("clipPlaybackProgressView"));
  auto* playlistBar = window_->findChild<PlaybackProgressView*>(QStringLiteral("playlistPlaybackProgressView"));
  // Checked before use, since findChild returns null for an unknown name.
  ASSERT_TRUE(clipBar && playlistBar);
  EXPECT_EQ(clipBar->color(), QColor::fromRgbF(0.3f, 0.3f, 1.0f));
  EXPECT_EQ(playlistBar->color(), QColor::fromRgbF(1.0f, 0.3f, 0.3f));
  EXPECT_EQ(clipBar->parentWidget()->objectName(), "countersBackgroundView");

  auto* remainingPopUp = window_->findChild<QComboBox*>(QStringLiteral("remainingCounterPopUpButton"));
  auto* playlistRemaining = window_->findChild<QAction*>(QStringLiteral("playlistRemainingContextualMenuItem"));
  auto* itemRemaining = window_->findChild<QAction*>(QStringLiteral("itemRemainingContextualMenuItem"));
  ASSERT_TRUE(remainingPopUp && playlistRemaining && itemRemaining);
  // The test does not assume which choice is set at the start. It triggers the other one and
  // derives the expected states from this value.
  const bool before = playlistRemaining->isChecked();
  (before ? itemRemaining : playlistRemaining)->trigger();
  EXPECT_EQ(playlistRemaining->isChecked(), !before);
  EXPECT_EQ(itemRemaining->isChecked(), before);
  // Index 0 of the menu belongs to the item's remaining time and index 1 to the playlist's, so
  // choosing the item's after the playlist's gives 0.
  EXPECT_EQ(remainingPopUp->currentIndex(), before ? 0 : 1);
  (before ? playlistRemaining : itemRemaining)->trigger();
  // Returning to the first choice shows that the menu follows in both directions.
  EXPECT_EQ(remainingPopUp->currentIndex(), before ? 1 : 0);

  auto* lock = window_->findChild<QToolButton*>(QStringLiteral("enablePlaybackControlsButton"));
  ASSERT_TRUE(lock);
  // The image's name is kept in a property of the button, which can be compared; the icon itself
  // can only be tested for being there.
  EXPECT_EQ(lock->property("imageName").toString(), "NSLockUnlockedTemplate");
  EXPECT_FALSE(lock->icon().isNull());
  // Locking has two effects to check: the button shows the other image, and the chain button is
  // disabled.
  player_.setIsLocked(true);
  EXPECT_EQ(lock->property("imageName").toString(), "NSLockLockedTemplate");
  EXPECT_FALSE(window_->findChild<QWidget*>(QStringLiteral("chainButton"))->isEnabled());
  player_.setIsLocked(false);

  auto* dropHere = window_->findChild<QLabel*>(QStringLiteral("dropVideoPlaylistHereImageView"));
  ASSERT_TRUE(dropHere);
  // isHidden tells the label's own state. isVisible would also be false for as long as the window
  // around it is not shown.
  EXPECT_TRUE(dropHere->isHidden());
  EXPECT_FALSE(dropHere->pixmap().isNull());
}

TEST_F(ProgressWindowTest, DropImageShowsOverTheEmptyTable) {
  // An empty string makes a playlist without items, the one condition under which the label is
  // expected here.
  open(QString());
  auto* dropHere = window_->findChild<QLabel*>(QStringLiteral("dropVideoPlaylistHereImageView"));
  ASSERT_TRUE(dropHere);
  EXPECT_FALSE(dropHere->isHidden());
}

TEST_F(ProgressWindowTest, ScrubPopoverOpensOverTheCountersAndItsSliderReachesTheController) {
  open(QStringLiteral("AB"));
  // Room above the counters for the popover.
  window_->move(100, 400);
  window_->show();
  // The checks below use positions on the screen, so the window has to be there first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  player_.statusNow = 2;
  // The item at index 0 is the first letter given to open, which is why the popover's name field
  // must read "A".
  player_.playing = document_->playlistItemAtIndex(0);
  player_.setDelegate(controller_);
  controller_->showScrubView(PlaybackProgressBar::Clip);
  QFrame* popover = window_->scrubPopover();
  ASSERT_TRUE(popover);
  EXPECT_EQ(popover->objectName(), "scrubPopover");
  EXPECT_TRUE(popover->isVisible());
  auto* counters = window_->findChild<QWidget*>(QStringLiteral("countersBackgroundView"));
  // QRect::bottom is the last row inside the rectangle, so one more is the edge, which has to
  // touch the top of the counters.
  EXPECT_EQ(popover->geometry().bottom() + 1, counters->mapToGlobal(QPoint(0, 0)).y());
  EXPECT_EQ(popover->findChild<QLabel*>(QStringLiteral("scrubItemNameField"))->text(), "A");
  ASSERT_TRUE(popover->findChild<QLabel*>(QStringLiteral("scrubPositionField")));
  ASSERT_TRUE(popover->findChild<QLabel*>(QStringLiteral("scrubRemainingField")));
  auto* slider = popover->findChild<QSlider*>(QStringLiteral("clipPlaybackAccurateProgressSlider"));
  ASSERT_TRUE(slider);
  // Emits the slider's signals directly, so the test covers the connections to the controller and
  // needs no real drag.
  emit slider->sliderPressed();
  EXPECT_TRUE(controller_->isDraggingClipPlaybackAccurateSlider());
  emit slider->sliderReleased();
  EXPECT_FALSE(controller_->isDraggingClipPlaybackAccurateSlider());
  window_->setAccurateSliderValue(0.25);
  // The slider holds integers, so a position from 0 to 1 is multiplied by the scale: 0.25 has to
  // give a quarter of it.
  EXPECT_EQ(slider->value(), PlaylistWindow::kAccurateSliderScale / 4);
  popover->hide();
}

// A window at the top of the screen has no room above its counters: the popover opens below them,
// whole on the screen.
TEST_F(ProgressWindowTest, ScrubPopoverOpensBelowTheCountersWithoutRoomAbove) {
  open(QStringLiteral("AB"));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Puts the window in the top left corner of the usable area, where the space above the counters
  // is smallest.
  window_->move(screen.topLeft());
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  auto* counters = window_->findChild<QWidget*>(QStringLiteral("countersBackgroundView"));
  ASSERT_TRUE(counters);
  controller_->showScrubView(PlaybackProgressBar::Clip);
  QFrame* popover = window_->scrubPopover();
  ASSERT_TRUE(popover && popover->isVisible());
  // Checks the premise of the test. If the popover did fit above, opening below would not be
  // required and the next comparison would mean nothing.
  ASSERT_LT(counters->mapToGlobal(QPoint(0, 0)).y() - popover->height(), screen.top()) << "room above after all";
  // The top of the popover has to equal the first row under the counters, in screen coordinates.
  EXPECT_EQ(popover->geometry().top(), counters->mapToGlobal(QPoint(0, counters->height())).y());
  EXPECT_TRUE(screen.contains(popover->geometry())) << "the popover leaves the screen";
  popover->hide();
}

// A new details level lays the rows out again and then brings the selected row back into view.
TEST_F(ProgressWindowTest, DetailsLevelKeepsTheSelectedRowInView) {
  // The letters make 40 items, one for each character, so row 30 exists and has rows after it.
  open(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn"));
  window_->resize(600, 420);
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  auto* table = window_->tableView();
  const int row = 30;
  window_->selectRows({std::size_t(row)});
  table->scrollTo(table->model()->index(row, 0));
  // Asks for the row's rectangle afresh on each call, because scrolling and a new layout both move
  // it. The viewport must contain the whole row, not just a part.
  const auto rowInView = [&] {
    return table->viewport()->rect().contains(table->visualRect(table->model()->index(row, 0)));
  };
  // Waits with the event loop running, since the row need not be in place as soon as scrollTo
  // returns.
  ASSERT_TRUE(QTest::qWaitFor(rowInView));
  auto* segment = window_->findChild<QToolButton*>(QStringLiteral("detailsLevelSegment2"));
  ASSERT_TRUE(segment);
  segment->click();
  EXPECT_EQ(document_->detailsLevel(), 2u);
  EXPECT_TRUE(segment->isChecked());
  // Both conditions are tested in one pass. Without the height the wait could end at once on the
  // old layout, where the row is in view already; the two together require the row in view at its
  // new size.
  EXPECT_TRUE(QTest::qWaitFor([&] { return rowInView() && table->visualRect(table->model()->index(row, 0)).height() >= 58; }));
  // Going back makes the rows lower, so the row's offset changes in the other direction and the
  // view has to follow again.
  window_->findChild<QToolButton*>(QStringLiteral("detailsLevelSegment0"))->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return rowInView() && table->visualRect(table->model()->index(row, 0)).height() < 44; }));
}

}  // namespace
