// The contact-support window's parts: the ticket cell's two lines, the refusal shake's path and
// what it moves on each platform.
#include "ContactSupportOutlets.h"
#include "ContactSupportSpyTarget.h"
#include "ContactSupportWindow.h"
#include "TicketCell.h"
#include "WindowShake.h"

#include <QImage>
#include <QPainter>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace O = ContactSupportOutlets;

namespace {

// Pixels of `image` inside `band` whose lightness is below (dark) or above (light) a threshold.
int countPixels(const QImage& image, const QRect& band, bool dark) {
  // bottom() and right() are the last pixels inside a QRect, so the loops include them: a band at
  // y 2 with height 15 covers rows 2 to 16.
  int count = 0;
  for (int y = band.top(); y <= band.bottom(); ++y)
    for (int x = band.left(); x <= band.right(); ++x) {
      const int lightness = QColor(image.pixel(x, y)).lightness();
      // Lightness from 80 to 235 counts as neither, which leaves out the soft edges of the glyphs.
      // The highlight set below, (30, 60, 160), has lightness (160 + 30) / 2 = 95, so the blue
      // ground adds nothing to either count.
      count += dark ? lightness < 80 : lightness > 235;
    }
  return count;
}

TEST(TicketCell, DrawsTheSubjectAndTheNumberWithTheTagOnTwoLinesBlackOrWhiteOnTheHighlight) {
  EXPECT_EQ(TicketCell::secondLine(ContactSupportSpyTarget::ticket("4711", "Output stops", false)), "#4711 - caldrane_video");
  ContactSupportSpyTarget spy;
  // The second subject is the first one's second line: the bold line takes more ink.
  spy.tickets = {ContactSupportSpyTarget::ticket("4711", "#4711 - caldrane_video", false),
                 ContactSupportSpyTarget::ticket("4712", "No sound", false)};
  ContactSupportWindow window(&spy);
  window.loadWindow();
  window.setHidden(O::contactTypeView, true);
  window.setHidden(O::ticketsView, false);
  auto* table = window.outletAs<QTableView>(O::ticketListingTableView);
  QPalette palette = table->palette();
  // Qt picks the palette group by whether the window is active, so both are set and the colours
  // hold either way.
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Highlight, QColor(30, 60, 160));
    palette.setColor(group, QPalette::Base, Qt::white);
    palette.setColor(group, QPalette::AlternateBase, Qt::white);
  }
  table->setPalette(palette);
  window.reloadData(O::ticketListingTableView);
  window.selectRow(O::ticketListingTableView, 1);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // visualRect answers in viewport coordinates, so a grab of the viewport, not of the table with
  // its frame and headers, lets those rectangles index the image directly.
  const QImage image = table->viewport()->grab().toImage();

  struct Case {
    const char* name;
    int row;
    bool dark;  // black text, or white on the highlight
  };
  for (const Case& c : {Case{"plain", 0, true}, Case{"highlighted", 1, false}}) {
    SCOPED_TRACE(c.name);
    const QRect cell = table->visualRect(table->model()->index(c.row, 0));
    // The bands take rows 2 to 16 and 18 to 32 of the cell, so ink of one line is not counted for
    // the other.
    const QRect firstLine(cell.left() + 5, cell.top() + 2, 200, 15);
    const QRect secondLine(cell.left() + 5, cell.top() + 18, 200, 15);
    EXPECT_GT(countPixels(image, firstLine, c.dark), 40);
    EXPECT_GT(countPixels(image, secondLine, c.dark), 40);
    // Text begins 5 points in and 2 points down.
    EXPECT_EQ(countPixels(image, QRect(cell.left(), cell.top(), 5, cell.height()), c.dark), 0);
    EXPECT_EQ(countPixels(image, QRect(cell.left(), cell.top(), cell.width(), 2), c.dark), 0);
  }
  const QRect first = table->visualRect(table->model()->index(0, 0));
  // Both lines of row 0 hold the same characters, so heavier strokes show up as the higher count.
  EXPECT_GT(countPixels(image, QRect(first.left() + 5, first.top() + 2, 300, 15), true),
            countPixels(image, QRect(first.left() + 5, first.top() + 18, 300, 15), true))
      << "the subject is bold";
  const QRect highlighted = table->visualRect(table->model()->index(1, 0));
  // The outermost row of pixels at the top and the bottom is left out, so a line along the cell's
  // border does not count.
  EXPECT_EQ(countPixels(image, highlighted.adjusted(0, 1, 0, -1), true), 0) << "no black on the highlight";
}

TEST(TicketCell, TheTicketTableDrawsItsEntriesThroughTheCell) {
  ContactSupportSpyTarget spy;
  spy.tickets = {ContactSupportSpyTarget::ticket("4711", "Output stops", false),
                 ContactSupportSpyTarget::ticket("4712", "No sound", true)};
  ContactSupportWindow window(&spy);
  window.loadWindow();
  window.reloadData(O::ticketListingTableView);
  auto* table = window.outletAs<QTableView>(O::ticketListingTableView);
  // itemDelegateForColumn is null unless a delegate was set for that very column; one set for the
  // whole table would not pass here.
  EXPECT_NE(qobject_cast<TicketCell*>(table->itemDelegateForColumn(0)), nullptr);
  ASSERT_EQ(table->model()->rowCount(), 2);
  // Column 0 hands the delegate the whole ticket as a map under UserRole, while column 1 turns the
  // last argument of ticket() into a check state.
  EXPECT_EQ(table->model()->index(1, 0).data(Qt::UserRole).toMap().value("subject"), "No sound");
  EXPECT_EQ(table->model()->index(1, 1).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(table->model()->index(0, 1).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_EQ(table->rowHeight(0), TicketCell::kRowHeight);
}

TEST(WindowShake, GoesTwiceLeftAndRightByTwoHundredthsOfTheWidthAndBack) {
  struct Case {
    QPointF origin;
    double width;
    double offset;
  };
  // The offset is 0.02 of the width: 700 gives 14 and 500 gives 10. The width of 1 gives 0.02,
  // which shows that keyFrames does not round to whole pixels.
  for (const Case& c : {Case{{100, 50}, 700, 14}, Case{{0, 0}, 500, 10}, Case{{-40, 300}, 1, 0.02}}) {
    SCOPED_TRACE(c.width);
    const std::vector<WindowShake::KeyFrame> frames = WindowShake::keyFrames(c.origin, c.width);
    const std::vector<double> xs = {c.origin.x(),
                                    c.origin.x() - c.offset,
                                    c.origin.x() + c.offset,
                                    c.origin.x() - c.offset,
                                    c.origin.x() + c.offset,
                                    c.origin.x()};
    // The loop indexes xs by the frames' positions, so a wrong size has to end the test here.
    ASSERT_EQ(frames.size(), xs.size());
    for (size_t index = 0; index < frames.size(); ++index) {
      // Six frames leave five gaps, so the times run 0, 0.2, 0.4, 0.6, 0.8, 1; dividing by 5.0
      // keeps the fractions.
      EXPECT_DOUBLE_EQ(frames[index].at, index / 5.0);
      EXPECT_DOUBLE_EQ(frames[index].position.x(), xs[index]);
      EXPECT_DOUBLE_EQ(frames[index].position.y(), c.origin.y());
    }
  }
  EXPECT_EQ(WindowShake::kDurationMilliseconds, 200);
}

TEST(WindowShake, OnWaylandTheContentsMoveInsteadOfTheWindow) {
  const std::vector<std::pair<QString, bool>> platforms = {
      {"wayland", true}, {"wayland-egl", true}, {"xcb", false}, {"offscreen", false}, {"", false}};
  for (const auto& [name, contents] : platforms) EXPECT_EQ(WindowShake::movesContents(name), contents) << name.toStdString();

  ContactSupportSpyTarget spy;
  ContactSupportWindow window(&spy);
  window.loadWindow();
  window.move(200, 120);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  struct Case {
    const char* platform;
    QWidget* moved;
  };
  // The platform's name is passed in, so both ways of shaking run wherever the test itself runs.
  for (const Case& c : {Case{"xcb", &window}, Case{"wayland", window.contents()}}) {
    SCOPED_TRACE(c.platform);
    const QPoint origin = c.moved->pos();
    window.shakeWindowOn(c.platform);
    QPropertyAnimation* shake = window.shakeAnimation();
    ASSERT_NE(shake, nullptr);
    EXPECT_EQ(shake->targetObject(), c.moved);
    EXPECT_EQ(shake->propertyName(), "pos");
    EXPECT_EQ(shake->duration(), 200);
    // A widget's position is in whole pixels, so the offset is rounded: a width of 710 would give
    // 14.2 and move by 14.
    const int offset = qRound(0.02 * window.width());
    EXPECT_EQ(shake->keyValueAt(0.2).toPoint(), origin - QPoint(offset, 0));
    EXPECT_EQ(shake->keyValueAt(0.4).toPoint(), origin + QPoint(offset, 0));
    // The animation's state is still read after it has ended, so the window must not delete it on
    // stopping.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shake->state() == QAbstractAnimation::Stopped; }));
    EXPECT_EQ(c.moved->pos(), origin);
  }
}

TEST(WindowShake, ASecondShakeStartsFromTheFirstOnesOrigin) {
  ContactSupportSpyTarget spy;
  ContactSupportWindow window(&spy);
  window.loadWindow();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QPoint origin = window.contents()->pos();
  window.shakeWindowOn("wayland");
  // Part way through the first shake, the contents stand off their place.
  window.shakeAnimation()->setCurrentTime(50);
  // Time 50 of 200 is progress 0.25, a quarter of the way from the left frame at 0.2 to the right
  // one at 0.4. With linear easing that is half an offset to the left.
  ASSERT_NE(window.contents()->pos(), origin);
  window.shakeWindowOn("wayland");
  // If the second shake took the current position as its origin, the contents would come to rest
  // off their place, a little further with repeated shakes.
  EXPECT_EQ(window.shakeAnimation()->keyValueAt(0).toPoint(), origin);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.shakeAnimation()->state() == QAbstractAnimation::Stopped; }));
  EXPECT_EQ(window.contents()->pos(), origin);
}

}  // namespace
