// The in/out viewer's bar: its geometry alone, and the painted bar.
#include "InOutPointViewer.h"
#include "InOutPointViewerGeometry.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Checks an in/out bar twice: first as plain numbers from a geometry function, then as pixels
// grabbed from the widget. Both use a bar 200 wide with points at 15 and 45 of a duration of 60,
// so the columns sampled from the picture follow from the first row of the geometry table. A last
// test loads a set of images from the resources by name.
TEST(InOutPointViewerGeometryTest, RangeAndMarks) {
  struct Case {
    const char* name;
    double width, in, out, duration;
    double rangeStart, rangeEnd;
    // An empty optional means no mark, which the comparison keeps apart from a mark at 0.
    std::optional<double> inMark, outMark;
  };
  // With both points set, 15 / 60 of 200 starts the range at 50 and its mark stands one to the
  // left, at 49. A point of 0 counts as unset, and a duration of 0 or less gives the full bar
  // without marks.
  const Case cases[] = {
      {"both marks", 200, 15, 45, 60, 50, 150, 49, 149},
      {"in only", 200, 15, 0, 60, 50, 200, 49, std::nullopt},
      {"out only", 200, 0, 45, 60, 0, 150, std::nullopt, 149},
      {"no marks", 200, 0, 0, 60, 0, 200, std::nullopt, std::nullopt},
      {"no duration", 200, 15, 45, 0, 0, 200, std::nullopt, std::nullopt},
      {"negative duration", 200, 15, 45, -1, 0, 200, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InOutPointViewerGeometry g = InOutPointViewerGeometry::make(c.width, c.in, c.out, c.duration);
    EXPECT_DOUBLE_EQ(g.rangeStart, c.rangeStart);
    EXPECT_DOUBLE_EQ(g.rangeEnd, c.rangeEnd);
    EXPECT_EQ(g.inMarkX, c.inMark);
    EXPECT_EQ(g.outMarkX, c.outMark);
  }
}

// The playing range is drawn darker than the rest of the bar.
TEST(InOutPointViewerTest, ThePlayingRangeStandsOut) {
  InOutPointViewer viewer;
  viewer.resize(200, 12);
  viewer.setDuration(60);
  viewer.setInPointValue(15);
  viewer.setOutPointValue(45);
  EXPECT_EQ(viewer.durationValue(), 60);
  const QImage picture = viewer.grab().toImage();
  const int row = 2;
  // The range covers 50 to 150, so columns 20, 100 and 180 lie before, in and after it.
  const QColor outside = picture.pixelColor(20, row), inside = picture.pixelColor(100, row),
               after = picture.pixelColor(180, row);
  EXPECT_NE(outside, inside);
  EXPECT_EQ(outside, after);

  // With both points unset the range is the full bar, so the outer columns now take the colour
  // sampled inside.
  viewer.setInPointValue(0);
  viewer.setOutPointValue(0);
  const QImage whole = viewer.grab().toImage();
  EXPECT_EQ(whole.pixelColor(20, row), inside);
  EXPECT_EQ(whole.pixelColor(180, row), inside);
}

// The pane's images are in the resources under their names.
TEST(InOutPointViewerTest, TheTimelineImagesAreThere) {
  for (const char* name : {"In Point 2", "Out Point 2", "PlaySmallGrey", "PausedSmallGrey", "NSTouchBarPlayTemplate",
                           "NSTouchBarPauseTemplate", "NSTouchBarAddTemplate"}) {
    EXPECT_FALSE(QImage(QStringLiteral(":/images/%1.png").arg(QString::fromLatin1(name))).isNull()) << name;
  }
}

}  // namespace
