// The themed and background views drawn offscreen: the dark interface switch and edge lines, the
// dark pop-up's title colours, cache and bezel, the partly redrawn rounded panel, the centred text
// frame and the forwarded context menu.

#include "NotificationCenter.h"
#include "UserDefaults.h"
#include "theme/BasicBlackView.h"
#include "theme/BlackPopUpButton.h"
#include "theme/BlackPopUpButtonButtonCell.h"
#include "theme/BlackView.h"
#include "theme/ClickableImageView.h"
#include "theme/CountersBackgroundView.h"
#include "theme/GrayGradientView.h"
#include "theme/NSKeyView.h"
#include "theme/NavigationContentView.h"
#include "theme/PatternView.h"
#include "theme/VNKColorView.h"
#include "theme/VNKVerticallyCenteredTextFieldCell.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Includes the widget's own background, unlike the rendering over white below.
QImage grabbed(QWidget& widget) { return widget.grab().toImage(); }

// Drawn over white without the widget's own background; only `region` when given.
QImage renderedOverWhite(QWidget& widget, const QRegion& region = QRegion()) {
  // Starts all white, so a pixel the widget leaves alone stays white and can be told from a
  // painted one. An empty region means the whole widget.
  QImage image(widget.size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  widget.render(&image, QPoint(), region, QWidget::DrawChildren);
  return image;
}

// Reads the red component alone, which is enough where the three are equal.
int grey(const QImage& image, int x, int y) { return image.pixelColor(x, y).red(); }

class BasicBlackViewTest : public ::testing::Test {
 protected:
  // The view gets the fixture's own settings and notification centre, so nothing leaks between
  // tests. The view is local to each test and so is destroyed before these two, which it holds by
  // pointer.
  std::unique_ptr<BasicBlackView> makeView() {
    auto view = std::make_unique<BasicBlackView>(nullptr, &defaults, &center);
    view->resize(40, 30);
    view->setStandardColor(Qt::white);
    return view;
  }
  // The style travels as an untyped pointer: the address of a QString, or null when no style is
  // named.
  void postStyle(const void* object) { center.post(QStringLiteral("appInterfaceStyleDidChange"), object); }

  UserDefaults defaults;
  NotificationCenter center;
};

TEST_F(BasicBlackViewTest, DarkInterfaceDefaultDrawsDarkBlackUntilAnotherStyleIsPosted) {
  // Set before the view is made, because the view must start out dark without any notification.
  defaults.setBool(QStringLiteral("BlackInterface"), true);
  auto view = makeView();
  EXPECT_EQ(grabbed(*view).pixelColor(20, 15), QColor(32, 32, 32));

  const QString otherStyle = QStringLiteral("Aqua");
  postStyle(&otherStyle);
  EXPECT_EQ(grabbed(*view).pixelColor(20, 15), QColor(Qt::white));

  postStyle(&BasicBlackView::kBlackInterfaceStyle);
  EXPECT_EQ(grabbed(*view).pixelColor(20, 15), QColor(32, 32, 32));

  // A notification without a style counts as not dark, so the view goes back to its standard
  // colour.
  postStyle(nullptr);
  EXPECT_EQ(grabbed(*view).pixelColor(20, 15), QColor(Qt::white));

  // A freed view no longer hears the notification.
  view.reset();
  postStyle(&BasicBlackView::kBlackInterfaceStyle);
}

TEST_F(BasicBlackViewTest, WithoutTheDefaultDrawsTheStandardColour) {
  auto view = makeView();
  EXPECT_EQ(grabbed(*view).pixelColor(20, 15), QColor(Qt::white));
  // Replaces the dark grey (32, 32, 32) that the dark state uses by default. The colour shows once
  // the dark style is posted, even though the setting was never turned on.
  view->setBlackInterfaceColor(Qt::blue);
  postStyle(&BasicBlackView::kBlackInterfaceStyle);
  EXPECT_EQ(grabbed(*view).pixelColor(20, 15), QColor(Qt::blue));
}

// `options` is a set of bits, and the four flags tell which edges must then carry a line.
struct BorderCase {
  unsigned options;
  bool top, right, bottom, left;
};

class BorderOptionsTest : public BasicBlackViewTest, public ::testing::WithParamInterface<BorderCase> {};

TEST_P(BorderOptionsTest, DrawsALineAlongEachChosenEdge) {
  const BorderCase& c = GetParam();
  auto view = makeView();
  view->setBorderColor(Qt::black);
  view->setBorderOptions(c.options);
  const QImage image = grabbed(*view);
  // Each edge is sampled near its middle, away from the corners, where the lines of two edges
  // meet. In a view of 40 by 30 the last column is 39 and the last row 29.
  const auto line = [&](int x, int y) { return grey(image, x, y) < 16; };
  EXPECT_EQ(line(20, 0), c.top);
  EXPECT_EQ(line(39, 15), c.right);
  EXPECT_EQ(line(20, 29), c.bottom);
  EXPECT_EQ(line(0, 15), c.left);
  EXPECT_EQ(grey(image, 20, 1), 255);  // one pixel wide
  EXPECT_EQ(grey(image, 20, 15), 255);
}

// Bit 2 is the top edge, and 28 = 4 + 8 + 16 covers the other three, so 30 = 2 + 28 draws all
// four. Bit 1 draws no line.
INSTANTIATE_TEST_SUITE_P(Options, BorderOptionsTest,
                         ::testing::Values(BorderCase{0, false, false, false, false},
                                           BorderCase{28, false, true, true, true},
                                           BorderCase{2, true, false, false, false},
                                           BorderCase{1, false, false, false, false},
                                           BorderCase{30, true, true, true, true}));

TEST(BlackViewTest, FillsWithDarkBlack) {
  BlackView view;
  view.resize(10, 10);
  EXPECT_EQ(grabbed(view).pixelColor(5, 5), QColor(32, 32, 32));
}

using Cell = BlackPopUpButtonButtonCell;

struct TitleColorCase {
  bool enabled, undefined, mouseEntered;
  QColor expected;
};

class PopUpTitleColorTest : public ::testing::TestWithParam<TitleColorCase> {};

TEST_P(PopUpTitleColorTest, PicksTheColourOfTheState) {
  const TitleColorCase& c = GetParam();
  EXPECT_EQ(Cell::titleColor(c.enabled, c.undefined, c.mouseEntered), c.expected);
}

const QColor kWhite032 = QColor::fromRgbF(0.32f, 0.32f, 0.32f);
const QColor kWhite09 = QColor::fromRgbF(0.9f, 0.9f, 0.9f);
const QColor kLightGray = QColor::fromRgbF(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f);

// The states have an order of precedence. The pointer over the button wins over everything, then
// the undefined state, then disabled; white is left for an enabled button with none of these. The
// third and fourth rows show that undefined hides the enabled state.
INSTANTIATE_TEST_SUITE_P(States, PopUpTitleColorTest,
                         ::testing::Values(TitleColorCase{true, false, false, Qt::white},
                                           TitleColorCase{false, false, false, kLightGray},
                                           TitleColorCase{true, true, false, kWhite032},
                                           TitleColorCase{false, true, false, kWhite032},
                                           TitleColorCase{true, true, true, kWhite09},
                                           TitleColorCase{false, false, true, kWhite09}));

// A new cell is bordered. Its title is styled once and kept, so the pointer's arrival leaves it
// white; the new text makes the cell style it again, now with the pointer's 0.9 grey.
TEST(PopUpCellTest, BorderedCellKeepsItsCachedTitleUntilTheTextChanges) {
  Cell cell;
  cell.setTitle("One");
  EXPECT_EQ(cell.attributedTitle().foregroundColor, QColor(Qt::white));
  cell.setMouseEntered(true);
  EXPECT_EQ(cell.attributedTitle().foregroundColor, QColor(Qt::white));
  cell.setTitle("Two");
  EXPECT_EQ(cell.attributedTitle().text, "Two");
  EXPECT_EQ(cell.attributedTitle().foregroundColor, kWhite09);
}

// Without a border nothing is kept between requests, so the pointer's colour shows at once with
// the same text.
TEST(PopUpCellTest, UnborderedCellRestylesAtEveryRequest) {
  Cell cell;
  cell.setBordered(false);
  cell.setTitle("One");
  EXPECT_EQ(cell.attributedTitle().foregroundColor, QColor(Qt::white));
  cell.setMouseEntered(true);
  EXPECT_EQ(cell.attributedTitle().foregroundColor, kWhite09);
}

// setEnabled colours the kept title by the enabled state alone. The cell is still undefined here,
// for which titleColor would choose the 0.32 grey, yet the title turns light grey and then white.
TEST(PopUpCellTest, EnablingRecoloursTheCachedTitle) {
  Cell cell;
  cell.setIsUndefined(true);
  cell.setTitle("One");
  EXPECT_EQ(cell.attributedTitle().foregroundColor, kWhite032);
  cell.setEnabled(false);
  EXPECT_EQ(cell.attributedTitle().foregroundColor, kLightGray);
  cell.setEnabled(true);
  EXPECT_EQ(cell.attributedTitle().foregroundColor, QColor(Qt::white));
}

// The cell takes one point off the font it is given, 13 to 12. drawTitle answers the rectangle it
// used: one point higher in the regular size, y 3 to 2, and unchanged in the small one.
TEST(PopUpCellTest, TitleIsOnePointSmallerAndRaisedInTheRegularSize) {
  Cell cell;
  QFont font;
  font.setPointSizeF(13);
  cell.setFont(font);
  cell.setTitle("One");
  EXPECT_DOUBLE_EQ(cell.attributedTitle().font.pointSizeF(), 12);

  // The image only gives the painter something to draw on; its pixels are not read. It is declared
  // before the painter because it has to outlive it.
  QImage image(100, 22, QImage::Format_ARGB32);
  QPainter painter(&image);
  EXPECT_EQ(cell.drawTitle(painter, QRectF(5, 3, 80, 16)), QRectF(5, 2, 80, 16));
  cell.setControlSize(Cell::ControlSize::Small);
  EXPECT_EQ(cell.drawTitle(painter, QRectF(5, 3, 80, 16)), QRectF(5, 3, 80, 16));
}

// Arrow points come as two base corners and then the tip. They follow from the inner bezel: x is
// its width minus 9, 4 and 6.5, so a width of 93 gives 84, 89 and 86.5. With its top at 3.5, the
// up arrow's base is 7 lower and its tip 3 lower, at 10.5 and 6.5; the down arrow uses 10 and 14,
// at 13.5 and 17.5.
struct BezelCase {
  std::string name;
  QRectF frame;
  Cell::ControlSize size;
  QRectF outer;
  QPolygonF upArrow;
  QPolygonF downArrow;
};

class PopUpBezelTest : public ::testing::TestWithParam<BezelCase> {};

TEST_P(PopUpBezelTest, PlacesBezelAndArrows) {
  const BezelCase& c = GetParam();
  const Cell::BezelGeometry geometry = Cell::bezelGeometry(c.frame, c.size);
  EXPECT_EQ(geometry.outer, c.outer);
  // The inner bezel is the outer one shrunk by one point on each side, whatever the size.
  EXPECT_EQ(geometry.inner, c.outer.adjusted(1, 1, -1, -1));
  // Checked before the loop, which indexes three points in each arrow.
  ASSERT_EQ(geometry.upArrow.size(), 3);
  ASSERT_EQ(geometry.downArrow.size(), 3);
  for (int i = 0; i < 3; ++i) {
    // Scaling by 0.9 or 0.7 is not exact in floating point, hence a tolerance. In the case that
    // starts at x 10, the arrows' x still has no 10 in it: it depends on the width alone.
    EXPECT_NEAR(geometry.upArrow[i].x(), c.upArrow[i].x(), 1e-5) << i;
    EXPECT_NEAR(geometry.upArrow[i].y(), c.upArrow[i].y(), 1e-5) << i;
    EXPECT_NEAR(geometry.downArrow[i].x(), c.downArrow[i].x(), 1e-5) << i;
    EXPECT_NEAR(geometry.downArrow[i].y(), c.downArrow[i].y(), 1e-5) << i;
  }
}

// Regular: outer (1.5, 2.5, 95, 15), inner width 93 and y 3.5. Small, at x 10: outer (12.5, 2.5, 94, 16),
// inner width 92 and y 3.5, arrows scaled by 0.9 in y. Mini: outer (0.5, 0.5, 97, 21), inner width 95, y 1.5.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PopUpBezelTest,
    ::testing::Values(BezelCase{"Regular", QRectF(0, 0, 100, 22), Cell::ControlSize::Regular,
                                QRectF(1.5, 2.5, 95, 15), QPolygonF{{84, 10.5}, {89, 10.5}, {86.5, 6.5}},
                                QPolygonF{{84, 13.5}, {89, 13.5}, {86.5, 17.5}}},
                      BezelCase{"SmallAwayFromZero", QRectF(10, 0, 100, 22), Cell::ControlSize::Small,
                                QRectF(12.5, 2.5, 94, 16),
                                QPolygonF{{83, 10.5 * 0.9}, {88, 10.5 * 0.9}, {85.5, 6.5 * 0.9}},
                                QPolygonF{{83, 13.5 * 0.9}, {88, 13.5 * 0.9}, {85.5, 17.5 * 0.9}}},
                      BezelCase{"Mini", QRectF(0, 0, 100, 22), Cell::ControlSize::Mini,
                                QRectF(0.5, 0.5, 97, 21),
                                QPolygonF{{86, 8.5 * 0.7}, {91, 8.5 * 0.7}, {88.5, 4.5 * 0.7}},
                                QPolygonF{{86, 11.5 * 0.7}, {91, 11.5 * 0.7}, {88.5, 15.5 * 0.7}}}),
    [](const auto& info) { return info.param.name; });

TEST(BlackPopUpButtonTest, DrawsItsBezelAndArrowsAndFollowsThePointerAndTheEnabledState) {
  BlackPopUpButton button;
  button.addItems({"First", "Second"});
  button.resize(120, 22);
  const QImage image = renderedOverWhite(button);
  // Inside the bezel, left of the title: the dark gradient (grey 0.13 to 0.1).
  EXPECT_LE(grey(image, 3, 10), 40);
  // The middle of the up arrow (x 120 - 7 - 6.5, y 9.5): grey.
  EXPECT_NEAR(grey(image, 106, 9), 128, 12);
  // Outside the bezel, at the top: not drawn.
  EXPECT_EQ(image.pixelColor(60, 0), QColor(Qt::white));

  // The events are sent directly, so the test does not depend on where the platform's pointer is.
  // The cell's flag and the cursor's shape have to change together.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&button, &enter);
  EXPECT_TRUE(button.cell().mouseEntered());
  EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&button, &leave);
  EXPECT_FALSE(button.cell().mouseEntered());
  EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);

  // Disabling the widget must reach the cell, which keeps its own enabled flag and recolours its
  // title.
  button.setEnabled(false);
  EXPECT_FALSE(button.cell().isEnabled());
  EXPECT_EQ(button.cell().attributedTitle().foregroundColor, kLightGray);

  // The button and its cell must agree on the state.
  button.setIsUndefined(true);
  EXPECT_TRUE(button.isUndefined());
  EXPECT_TRUE(button.cell().isUndefined());
}

// The rounding follows the area being redrawn and not the view. Redrawing a part therefore rounds
// the corners of that part, even in the middle of the view.
TEST(ColorViewTest, RoundsTheCornersOfTheAreaBeingRedrawn) {
  VNKColorView view;
  view.resize(100, 60);
  view.setColor(Qt::red, 1.0);
  view.setRoundedPath(true, 20);

  const QImage whole = renderedOverWhite(view);
  // With radius 20 the corner's arc is centred on (20, 20). Pixel (1, 1) is about 27 points from
  // there, so it is outside the arc and stays white.
  EXPECT_EQ(whole.pixelColor(1, 1), QColor(Qt::white));
  EXPECT_EQ(whole.pixelColor(48, 1), QColor(Qt::red));
  EXPECT_EQ(whole.pixelColor(50, 30), QColor(Qt::red));

  // Redraws the left 50 columns. The corner at their right has its arc centred on (30, 20), and
  // (48, 1) is about 26 points away, so the pixel that was red in the full drawing is white here.
  const QImage leftHalf = renderedOverWhite(view, QRegion(0, 0, 50, 60));
  EXPECT_EQ(leftHalf.pixelColor(1, 1), QColor(Qt::white));
  EXPECT_EQ(leftHalf.pixelColor(48, 1), QColor(Qt::white));  // the redrawn area's own corner
  EXPECT_EQ(leftHalf.pixelColor(48, 30), QColor(Qt::red));
  EXPECT_EQ(leftHalf.pixelColor(70, 30), QColor(Qt::white));  // not redrawn

  // With rounding off the radius has no effect and the corner pixel is painted. Blue at 0.5 over
  // white leaves half the red, about 127, and the full 255 of blue.
  view.setRoundedPath(false, 20);
  view.setColor(Qt::blue, 0.5);
  const QImage plain = renderedOverWhite(view);
  EXPECT_NEAR(plain.pixelColor(0, 0).red(), 127, 1);
  EXPECT_EQ(plain.pixelColor(0, 0).blue(), 255);
}

struct InsetCase {
  double frameHeight, fontHeight;
  int inset;
};

class CenteredCellInsetTest : public ::testing::TestWithParam<InsetCase> {};

TEST_P(CenteredCellInsetTest, InsetsByHalfTheSpareHeight) {
  const InsetCase& c = GetParam();
  EXPECT_EQ(VNKVerticallyCenteredTextFieldCell::verticalInset(c.frameHeight, c.fontHeight), c.inset);
}

// The inset is half the spare height with the fraction dropped: (22 - 15.2) / 2 = 3.4 gives 3, and
// (22 - 16.01) / 2 = 2.995 gives 2, not 3. A font height of 0 gives half the frame, 11.
INSTANTIATE_TEST_SUITE_P(Heights, CenteredCellInsetTest,
                         ::testing::Values(InsetCase{22, 15.2, 3}, InsetCase{22, 16, 3},
                                           InsetCase{22, 16.01, 2}, InsetCase{23, 16, 3},
                                           InsetCase{22, 0, 11}));

TEST(CenteredCellTest, AdjustedFrameIsCentredOnTheFontHeight) {
  VNKVerticallyCenteredTextFieldCell cell;
  // The height of the default font depends on the platform, so the expected inset is computed from
  // it. An inset of 12, for example, would turn the frame into y 12 and height 40 - 24 = 16.
  const int inset =
      VNKVerticallyCenteredTextFieldCell::verticalInset(40, QFontMetricsF(cell.font()).height());
  EXPECT_EQ(cell.adjustedFrameToVerticallyCenterText(QRectF(4, 0, 100, 40)),
            QRectF(4, inset, 100, 40 - 2 * inset));
}

// Receives the context menus that reach it.
class MenuRecorder : public QWidget {
 public:
  // Handling the event without ignoring it ends its way up the parents, so a recorder in between
  // would both note the menu and keep it from the table.
  void contextMenuEvent(QContextMenuEvent* event) override { positions.push_back(event->pos()); }
  std::vector<QPoint> positions;
};

// The image view's parents are the cell view, the viewport and the table, in that order. The menu
// must go straight to the third, past two recorders that would otherwise have taken it.
TEST(ClickableImageViewTest, ShowsTheMenuOfTheViewThreeLevelsUp) {
  MenuRecorder table;
  table.resize(300, 200);
  // Each widget made with new belongs to its Qt parent, so the table on the stack frees the whole
  // chain when the test ends.
  auto* viewport = new MenuRecorder;
  viewport->setParent(&table);
  viewport->setGeometry(10, 20, 280, 170);
  auto* cellView = new MenuRecorder;
  cellView->setParent(viewport);
  cellView->setGeometry(5, 40, 200, 30);
  auto* image = new ClickableImageView(cellView);
  image->setGeometry(3, 4, 16, 16);

  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), image->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(image, &event);
  // The position is translated to the table's coordinates by adding the offsets of each level: x
  // is 20 and y is 66.
  EXPECT_EQ(table.positions, std::vector<QPoint>{QPoint(10 + 5 + 3 + 2, 20 + 40 + 4 + 2)});
  EXPECT_TRUE(viewport->positions.empty());
  EXPECT_TRUE(cellView->positions.empty());

  // Two levels only: no menu, and the event goes no further.
  auto* shallow = new ClickableImageView(viewport);
  QContextMenuEvent another(QContextMenuEvent::Mouse, QPoint(1, 1), shallow->mapToGlobal(QPoint(1, 1)));
  QApplication::sendEvent(shallow, &another);
  // The count stays at the one from before. The viewport recorded nothing either, so the image
  // view kept the event and did not let it pass to its parent.
  EXPECT_EQ(table.positions.size(), 1u);
  EXPECT_TRUE(viewport->positions.empty());
}

// The flat palette: plain light grey whatever the pattern image, the grey bar, the translucent
// panel, the counters' yellow panel.
TEST(BackgroundViewsTest, DrawTheirBackgrounds) {
  PatternView pattern;
  pattern.resize(50, 40);
  // A strongly coloured image, so that any trace of it in the grab would upset the grey expected
  // below.
  QPixmap red(8, 8);
  red.fill(Qt::red);
  pattern.setPaternImage(red);
  const QImage patternImage = grabbed(pattern);
  EXPECT_NEAR(grey(patternImage, 25, 20), 245, 1);
  // Equal red and green rule out a tint from the red image.
  EXPECT_EQ(patternImage.pixelColor(25, 20).green(), patternImage.pixelColor(25, 20).red());
  EXPECT_TRUE(pattern.gradient().isEqualToGradient(pattern.gradient()));
  // The view still answers a gradient, beginning with black at alpha 128, though the pixel sampled
  // above is light grey.
  EXPECT_EQ(pattern.gradient().stops().front().second.rgba(), qRgba(0, 0, 0, 128));

  GrayGradientView bar;
  bar.resize(50, 40);
  const QImage barImage = renderedOverWhite(bar);
  // 0.95 * 255 is about 242 and 0.9 * 255 about 230. In the last row, the line of 0.2, or 51,
  // covers half of the pixel: (230 + 51) / 2 is about 140.
  EXPECT_NEAR(grey(barImage, 25, 0), 242, 2);   // 0.95 at the top
  EXPECT_NEAR(grey(barImage, 25, 38), 230, 2);  // 0.9 at the bottom
  EXPECT_NEAR(grey(barImage, 25, 39), 140, 4);  // half covered by the 0.2 line

  NavigationContentView panel;
  panel.resize(50, 40);
  const QImage panelImage = renderedOverWhite(panel);
  // 250 * 0.8 + 255 * 0.2 = 251. Where the frame covers half of an edge pixel, about half of that
  // is left, 125.
  EXPECT_NEAR(grey(panelImage, 25, 20), 251, 1);  // 250 at alpha 0.8 over white
  EXPECT_NEAR(grey(panelImage, 0, 20), 125, 4);   // the frame's inner half
  EXPECT_NEAR(grey(panelImage, 25, 39), 125, 4);

  CountersBackgroundView counters;
  counters.resize(80, 40);
  const QImage countersImage = renderedOverWhite(counters);
  const QColor top = countersImage.pixelColor(40, 3);
  const QColor bottom = countersImage.pixelColor(40, 37);
  // Less blue than red is what makes the panel yellow; the margin of 15 keeps a plain grey from
  // passing.
  EXPECT_GT(top.red(), top.blue() + 15);                           // pale yellow
  EXPECT_GT(top.green(), bottom.green());                          // lighter at the top
  // In a view 80 wide the panel ends at 78.5, so column 79 is outside it and keeps the white
  // underneath.
  EXPECT_EQ(countersImage.pixelColor(79, 20), QColor(Qt::white));  // the panel ends 1.5 points in
  EXPECT_EQ(countersImage.pixelColor(1, 0), QColor(Qt::white));

  NSKeyView keyView;
  // Strong focus means the view takes the keyboard by Tab as well as by a click.
  EXPECT_EQ(keyView.focusPolicy(), Qt::StrongFocus);
}

}  // namespace
