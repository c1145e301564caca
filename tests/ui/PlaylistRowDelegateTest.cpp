// The playlist row painting in a list view on the offscreen platform: the state colours at chosen
// points of each details level, the row heights, that texts, pictures and indicators are painted
// only inside the frames the row's layout gives them, the validation indicators' timer, the user
// defaults it follows and the tooltips.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QHelpEvent>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>
#include <QToolTip>
#include <QVariantMap>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "LivePlaylistItem.h"
#include "PlaylistItem.h"
#include "PlaylistItemRoles.h"
#include "PlaylistItemTypes.h"
#include "UserDefaults.h"
#include "rows/PlaylistRowDelegate.h"

namespace {

using Cell = PlaylistTableCellView;

constexpr int kViewWidth = 420;

PlaylistItem::Ptr makeItem(int32_t validation, int32_t playback, bool played = false) {
  PlaylistItem::Ptr item = PlaylistItem::create();
  item->setDisplayName(QStringLiteral("clip"));
  item->setValidationStatus(validation);
  item->setPlaybackStatus(playback);
  item->setIsAlreadyPlayed(played);
  item->setPlaybackMode(PlaylistItemPlaybackModeNormal);
  item->setResizeMode(2);
  item->setAudioVolume(1.0);
  return item;
}

// A list view showing real items through the delegate, in the key window.
class PlaylistRowDelegateTest : public ::testing::Test {
 protected:
  PlaylistRowDelegateTest() : defaults(QString()) {
    defaults.setInteger("defaultResizeMode", 2);
    delegate = std::make_unique<PlaylistRowDelegate>(nullptr, &defaults);
    delegate->setWindowIsKeyOverride(true);
    view.setItemDelegate(delegate.get());
    view.setModel(&model);
    view.setFrameShape(QFrame::NoFrame);
    view.setSelectionMode(QAbstractItemView::MultiSelection);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  ~PlaylistRowDelegateTest() override { view.setItemDelegate(nullptr); }

  void addRow(const PlaylistItem::Ptr& item) {
    auto* row = new QStandardItem;
    row->setData(QVariant::fromValue(item), PlaylistItemRoles::Item);
    model.appendRow(row);
  }

  void showAtLevel(int level) {
    delegate->setLevelOfDetails(level);
    const int height = Cell::rowHeightForLevel(level);
    view.resize(kViewWidth, height * model.rowCount());
    if (!view.isVisible()) {
      view.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // The view lays its rows out again after the level's change.
    const QModelIndex last = model.index(model.rowCount() - 1, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view.visualRect(last) == QRect(0, last.row() * height, kViewWidth, height); }));
  }

  UserDefaults defaults;
  std::unique_ptr<PlaylistRowDelegate> delegate;
  QStandardItemModel model;
  QListView view;
};

void expectPixel(const QImage& image, QPoint point, const QColor& expected, const std::string& what) {
  const QColor actual = image.pixelColor(point);
  EXPECT_NEAR(actual.red(), expected.red(), 2) << what << " at " << point.x() << "," << point.y();
  EXPECT_NEAR(actual.green(), expected.green(), 2) << what << " at " << point.x() << "," << point.y();
  EXPECT_NEAR(actual.blue(), expected.blue(), 2) << what << " at " << point.x() << "," << point.y();
}

// The gradient's colour at the pixel row `y` of a row `height` high: top to bottom over the
// rounded rectangle, which is inset 1.5 at the top and bottom.
QColor gradientAt(const VNKGradient& gradient, int y, int height) {
  const double t = (y + 0.5 - 1.5) / (height - 3.0);
  const QColor start = gradient.stops().front().second;
  const QColor end = gradient.stops().back().second;
  return QColor::fromRgbF(float(start.redF() + t * (end.redF() - start.redF())),
                          float(start.greenF() + t * (end.greenF() - start.greenF())),
                          float(start.blueF() + t * (end.blueF() - start.blueF())));
}

QColor blend(const QColor& under, const QColor& over, double alpha) {
  return QColor::fromRgbF(float(under.redF() * (1 - alpha) + over.redF() * alpha),
                          float(under.greenF() * (1 - alpha) + over.greenF() * alpha),
                          float(under.blueF() * (1 - alpha) + over.blueF() * alpha));
}

TEST_F(PlaylistRowDelegateTest, StateColoursAtEveryLevel) {
  struct Row {
    const char* name;
    PlaylistItem::Ptr item;
    bool selected;
    int32_t playback;
    int32_t validation;
  };
  const std::vector<Row> rows = {
      {"playing", makeItem(2, 1), false, 1, 2}, {"paused", makeItem(2, 2), false, 2, 2},
      {"selected", makeItem(2, 1), true, 1, 2}, {"offline", makeItem(3, 0), false, 0, 3},
      {"idle", makeItem(2, 3), false, 3, 2},
  };
  for (const Row& row : rows) addRow(row.item);
  for (int r = 0; r < int(rows.size()); ++r)
    if (rows[r].selected) view.selectionModel()->select(model.index(r, 0), QItemSelectionModel::Select);

  for (const int level : {0, 1, 2}) {
    showAtLevel(level);
    const QImage image = view.viewport()->grab().toImage();
    const int height = Cell::rowHeightForLevel(level);
    const int y = level == 0 ? 14 : 10;
    for (int r = 0; r < int(rows.size()); ++r) {
      const Row& row = rows[r];
      const std::string what = std::string(row.name) + " at level " + std::to_string(level);
      const int top = r * height;
      // The background's sample point is clear of every part the row shows.
      const Cell cell(row.item.get(), level, row.selected, true, 2, false, QSizeF(kViewWidth, height));
      for (const Cell::Subview& part : cell.subviews())
        EXPECT_FALSE(part.frame.contains(QPointF(30.5, y + 0.5))) << what << ", " << part.name.toStdString();
      const QColor outline =
          Cell::colorWithPlaybackStatus(row.playback, row.validation, true, row.selected, false);
      const VNKGradient gradient =
          Cell::gradientWithPlaybackStatus(row.playback, row.validation, true, row.selected, false);
      // The outline's left edge covers the pixel column 2 (inset 2.5, line width 1).
      expectPixel(image, QPoint(2, top + height / 2), outline, what + ", outline");
      expectPixel(image, QPoint(30, top + y), gradientAt(gradient, y, height), what + ", background");
      expectPixel(image, QPoint(kViewWidth / 2, top + height - 2), outline, what + ", bottom outline");
    }
  }
}

TEST_F(PlaylistRowDelegateTest, PlayedRowIsDrawnAtHalfAlpha) {
  addRow(makeItem(2, 0, true));
  showAtLevel(0);
  const QImage image = view.viewport()->grab().toImage();
  // Outside the rounded rectangle the view's own background shows.
  const QColor base = image.pixelColor(0, 14);
  const VNKGradient gradient = Cell::gradientWithPlaybackStatus(0, 2, true, false, false);
  // Gradient alpha 0.3 in a cell at alpha 0.5.
  expectPixel(image, QPoint(30, 14), blend(base, gradientAt(gradient, 14, 28), 0.15), "played background");
}

// A live item has no thumbnail data but a picture of its own, drawn where the thumbnail goes; an
// item with neither leaves the row's background there.
TEST_F(PlaylistRowDelegateTest, LiveItemShowsItsOwnPictureAsThumbnail) {
  const PlaylistItem::Ptr live = LivePlaylistItem::create();
  live->setValidationStatus(ValidationStatusValid);
  addRow(live);
  addRow(makeItem(2, 0));
  showAtLevel(1);
  const QImage image = view.viewport()->grab().toImage();
  const int height = Cell::rowHeightForLevel(1);
  const Cell cell(live.get(), 1, false, true, 2, false, QSizeF(kViewWidth, height));
  const QImage picture = LivePlaylistItem::bigLiveClipImage();
  ASSERT_FALSE(picture.isNull());
  // Near the frame's middle on the left: the live picture's dark ground (the camera sits in the
  // middle); the idle row's gradient there is light grey.
  const QRectF frame = cell.thumbnailImageFrame();
  const QPoint point(int(frame.left() + 4), int(frame.center().y()));
  EXPECT_LT(image.pixelColor(point).lightness(), 100) << "live row";
  EXPECT_GT(image.pixelColor(point + QPoint(0, height)).lightness(), 180) << "row without a thumbnail";
}

// A thumbnail is decoded and scaled once per item, however often and however many rows are
// painted, and again only when the item's thumbnail changes.
TEST_F(PlaylistRowDelegateTest, EachThumbnailIsDecodedOnce) {
  const auto thumbnail = [](QColor colour) {
    QImage image(120, 68, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return data;
  };
  const QByteArray red = thumbnail(Qt::red);
  // More rows than a screen holds many times over, as a long playlist scrolled down and back.
  constexpr int kRows = 1500;
  for (int row = 0; row < kRows; ++row) {
    PlaylistItem::Ptr item = makeItem(2, 0);
    item->setThumbnailData(red);
    addRow(item);
  }
  delegate->setLevelOfDetails(1);
  const int height = Cell::rowHeightForLevel(1);
  QImage canvas(kViewWidth, height, QImage::Format_ARGB32_Premultiplied);
  const auto paintAll = [&] {
    for (int row = 0; row < kRows; ++row) {
      QPainter painter(&canvas);
      QStyleOptionViewItem option;
      option.rect = QRect(0, 0, kViewWidth, height);
      delegate->paint(&painter, option, model.index(row, 0));
    }
  };
  for (int pass = 0; pass < 3; ++pass) paintAll();
  EXPECT_EQ(delegate->thumbnailsDecoded(), kRows);

  // A new thumbnail is decoded at the next paint of its row, once.
  const PlaylistItem::Ptr changed = model.index(7, 0).data(PlaylistItemRoles::Item).value<PlaylistItem::Ptr>();
  changed->setThumbnailData(thumbnail(Qt::blue));
  paintAll();
  paintAll();
  EXPECT_EQ(delegate->thumbnailsDecoded(), kRows + 1);
  {
    QPainter painter(&canvas);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, kViewWidth, height);
    delegate->paint(&painter, option, model.index(7, 0));
  }
  const Cell cell(changed.get(), 1, false, true, 2, false, QSizeF(kViewWidth, height));
  const QColor shown = canvas.pixelColor(cell.thumbnailImageFrame().center().toPoint());
  EXPECT_GT(shown.blue(), 200);
  EXPECT_LT(shown.red(), 60);
}

// The view gives each row the height of its level: taller at each level, levels above 2 as 2.
TEST_F(PlaylistRowDelegateTest, RowHeightsFollowTheLevel) {
  addRow(makeItem(2, 0));
  addRow(makeItem(2, 0));
  showAtLevel(0);
  int previous = view.visualRect(model.index(0, 0)).height();
  for (const int level : {1, 2, 3, 0}) {
    delegate->setLevelOfDetails(level);
    const int height = Cell::rowHeightForLevel(level);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.visualRect(model.index(1, 0)).top() == height; })) << level;
    EXPECT_EQ(view.visualRect(model.index(0, 0)).height(), height) << level;
    EXPECT_EQ(view.visualRect(model.index(0, 0)).width(), view.viewport()->width()) << level;
    if (level == 1 || level == 2) {
      EXPECT_GT(height, previous) << level;
    } else if (level == 3) {
      EXPECT_EQ(height, previous) << level;
    }
    previous = height;
  }
}

// What the painting draws lies where the row's layout says: two rows that differ only in one
// part differ, pixel for pixel, only inside that part's frames.
class PlaylistRowPaintingTest : public PlaylistRowDelegateTest {
 protected:
  QImage paintRow(const PlaylistItem::Ptr& item, int level, int width) {
    delegate->setLevelOfDetails(level);
    addRow(item);
    QImage image(width, Cell::rowHeightForLevel(level), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = image.rect();
    delegate->paint(&painter, option, model.index(model.rowCount() - 1, 0));
    return image;
  }

  // Every pixel where the two pictures differ lies in one of `frames`; and they do differ.
  static void expectDifferencesOnlyIn(const QImage& a, const QImage& b, const std::vector<QRectF>& frames,
                                      const std::string& what) {
    ASSERT_EQ(a.size(), b.size());
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) {
        if (a.pixel(x, y) == b.pixel(x, y)) continue;
        ++differing;
        const QPointF centre(x + 0.5, y + 0.5);
        const bool inside = std::any_of(frames.begin(), frames.end(),
                                        [&](const QRectF& frame) { return frame.contains(centre); });
        EXPECT_TRUE(inside) << what << ": pixel " << x << "," << y << " changed outside the part";
        if (!inside) return;
      }
    }
    EXPECT_GT(differing, 0) << what << ": the part draws nothing";
  }
};

PlaylistItem::Ptr withEveryAttribute(PlaylistItem::Ptr item) {
  item->setPlaybackMode(PlaylistItemPlaybackModeLoop);
  item->setResizeMode(0);
  item->setActions({QVariantMap{{"Action Name", "a"}}});
  item->setAudioVolume(0.5);
  item->setReverseFieldOrder(true);
  return item;
}

// A long title is cut to its frame, wherever the level, the row's width and the icons put it.
TEST_F(PlaylistRowPaintingTest, TitleStaysInItsFrame) {
  for (const int level : {0, 1, 2}) {
    for (const int width : {320, 720}) {
      for (const bool icons : {false, true}) {
        const std::string what = "level " + std::to_string(level) + ", row " + std::to_string(width) +
                                 (icons ? " wide, with icons" : " wide, without icons");
        PlaylistItem::Ptr untitled = makeItem(2, 0);
        untitled->setDisplayName(QString());
        PlaylistItem::Ptr titled = makeItem(2, 0);
        titled->setDisplayName(QString(200, QLatin1Char('W')));
        if (icons) {
          withEveryAttribute(untitled);
          withEveryAttribute(titled);
        }
        const Cell cell(titled.get(), level, false, true, 2, false,
                        QSizeF(width, Cell::rowHeightForLevel(level)));
        expectDifferencesOnlyIn(paintRow(untitled, level, width), paintRow(titled, level, width),
                                {cell.titleFrame()}, what);
      }
    }
  }
}

// The badges, the warning, the caption badge and the attribute icons are drawn in the frames the
// layout gives them, and nowhere else.
TEST_F(PlaylistRowPaintingTest, PicturesStayInTheirFrames) {
  for (const int level : {0, 1, 2}) {
    for (const int width : {320, 720}) {
      const std::string what = "level " + std::to_string(level) + ", row " + std::to_string(width) + " wide";
      PlaylistItem::Ptr plain = makeItem(2, 0);
      plain->setDisplayName(QString());
      PlaylistItem::Ptr decorated = withEveryAttribute(makeItem(2, 0));
      decorated->setDisplayName(QString());
      decorated->setIsLocked(true);
      decorated->setValidationErrorReason(ValidationErrorReasonIncorrectFrameRate);
      decorated->setAvailableClosedCaptionTypes(QStringList{"CEA-708"});
      const Cell cell(decorated.get(), level, false, true, 2, false,
                      QSizeF(width, Cell::rowHeightForLevel(level)));
      std::vector<QRectF> pictures;
      for (const Cell::Subview& part : cell.subviews())
        if (part.kind == Cell::Subview::Kind::Picture && part.name != QLatin1String("thumbnailImageView"))
          pictures.push_back(part.frame);
      // The lock badge, the warning (at level 0 only while idle), the caption badge above level 0
      // and five icons.
      EXPECT_EQ(pictures.size(), level == 0 ? 7u : 8u) << what;
      expectDifferencesOnlyIn(paintRow(plain, level, width), paintRow(decorated, level, width), pictures,
                              what);
    }
  }
}

// A row being validated shows its indicators and the overlay in place of the times, each inside
// its frame.
TEST_F(PlaylistRowPaintingTest, ValidationIndicatorsStayInTheirFrames) {
  for (const int level : {0, 1, 2}) {
    for (const int width : {320, 720}) {
      const std::string what = "level " + std::to_string(level) + ", row " + std::to_string(width) + " wide";
      PlaylistItem::Ptr valid = makeItem(ValidationStatusValid, 0);
      valid->setDisplayName(QString());
      PlaylistItem::Ptr validating = makeItem(ValidationStatusNotYetValidated, 0);
      validating->setDisplayName(QString());
      const QSizeF size(width, Cell::rowHeightForLevel(level));
      std::vector<QRectF> parts;
      for (const PlaylistItem::Ptr& item : {valid, validating})
        for (const Cell::Subview& part : Cell(item.get(), level, false, true, 2, false, size).subviews())
          if (part.name != QLatin1String("titleTextField") &&
              part.name != QLatin1String("subTitleTextField") &&
              part.name != QLatin1String("videoCodecDescriptionField") &&
              part.name != QLatin1String("lastModificationDateField"))
            parts.push_back(part.frame);
      expectDifferencesOnlyIn(paintRow(valid, level, width), paintRow(validating, level, width), parts, what);
    }
  }
}

TEST_F(PlaylistRowDelegateTest, IndicatorTimerRunsOnlyWhileARowIsValidated) {
  addRow(makeItem(2, 0));
  showAtLevel(1);
  view.viewport()->repaint();
  EXPECT_FALSE(delegate->isValidationTimerActive());

  PlaylistItem::Ptr validating = makeItem(ValidationStatusNotYetValidated, 0);
  addRow(validating);
  view.resize(kViewWidth, 88);
  EXPECT_TRUE(QTest::qWaitFor([&] { return delegate->isValidationTimerActive(); }));

  validating->setValidationStatus(ValidationStatusValid);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !delegate->isValidationTimerActive(); }));
}

TEST_F(PlaylistRowDelegateTest, FollowsTheUserDefaults) {
  defaults.setBool("fileNameColorDisplay", false);
  PlaylistRowDelegate observing(nullptr, &defaults);
  EXPECT_EQ(observing.defaultResizeMode(), 2);
  EXPECT_FALSE(observing.fileNameColorDisplay());

  PlaylistItem::Ptr item = makeItem(2, 0);
  item->setResizeMode(0);
  QStyleOptionViewItem option;
  option.rect = QRect(0, 0, kViewWidth, 28);
  ASSERT_EQ(observing.cellView(item.get(), option).drawAttributes().size(), 1u);

  defaults.setInteger("defaultResizeMode", 0);
  defaults.setBool("fileNameColorDisplay", true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return observing.defaultResizeMode() == 0; }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return observing.fileNameColorDisplay(); }));
  EXPECT_TRUE(observing.cellView(item.get(), option).drawAttributes().empty());
}

TEST_F(PlaylistRowDelegateTest, StatusBadgeTooltip) {
  addRow(makeItem(ValidationStatusOffline, 0));
  showAtLevel(1);
  QStyleOptionViewItem option;
  option.rect = view.visualRect(model.index(0, 0));
  const QPoint point = delegate->cellView(nullptr, option).badgeImageFrame().center().toPoint();
  QHelpEvent event(QEvent::ToolTip, point, view.viewport()->mapToGlobal(point));
  QApplication::sendEvent(view.viewport(), &event);
  EXPECT_TRUE(QTest::qWaitFor(
      [] { return QToolTip::text() == QStringLiteral("Media file cannot be found (offline)"); }));
  QToolTip::hideText();
}

}  // namespace
