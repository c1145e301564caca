// The time read-out's Qt window on the offscreen platform: the outlets, the pop-up's tags, fonts
// that follow the window's size, the count-down colours in pixels and the name fonts.

#include "PlaylistItem.h"
#include "TimeInformationWindow.h"
#include "TimeInformationWindowController.h"
#include "TimeInformations.h"

#include <QComboBox>
#include <QDateTime>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Field = TimeInformationWindowView::Field;

QVariantMap playing(double remaining, const QString& name, const QString& next = QString()) {
  PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(QStringLiteral("/media/readout/a.mov"));
  item->setDisplayName(name);
  QVariantMap infos{{kTimeInformationClipRemainingTimeKey, remaining},
                    {kTimeInformationClipPositionTimeKey, 8.0},
                    {kTimeInformationTimeCodePositionKey, 3608.0},
                    {kTimeInformationPlaylistRemainingTimeKey, 100.0},
                    {kTimeInformationPlaylistElapsedTimeKey, 20.0},
                    {kTimeInformationInternalMacClockKey, 52325.0},
                    {kTimeInformationVideoPlayerIsPlayingKey, true},
                    {kTimeInformationCurrentlyPlayingItemKey, QVariant::fromValue(item)}};
  // An empty next leaves the key out, which stands for no following clip.
  if (!next.isEmpty()) {
    PlaylistItem::Ptr following = PlaylistItem::createWithMediaFilePath(QStringLiteral("/media/readout/b.mov"));
    following->setDisplayName(next);
    infos.insert(kTimeInformationNextValidItemKey, QVariant::fromValue(following));
  }
  return infos;
}

struct Readout {
  Readout() {
    TimeInformationWindowController::Services services;
    services.timeInformations = &timeInformations;
    services.makeView = TimeInformationWindow::makeView;
    controller = std::make_unique<TimeInformationWindowController>(std::move(services));
    controller->showWindow();
    // Null if the controller has no view or one of another type. The pointer does not own the
    // window and is good only while the controller keeps it.
    window = dynamic_cast<TimeInformationWindow*>(controller->view());
  }
  double timeFontSize() const { return window->label(Field::timeField)->font().pointSizeF(); }

  // Declared before the controller so that it is destroyed after it; the controller is given its
  // address.
  TimeInformations timeInformations{false, [] { return QDateTime::currentDateTime(); }};
  std::unique_ptr<TimeInformationWindowController> controller;
  TimeInformationWindow* window = nullptr;
};

// Pixels of the time field close to a colour.
int pixelsNear(const QImage& image, QColor colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // Each channel may be off by at most 11. Orange and red lie about 128 apart in green, so no
      // pixel counts for both, and strongly blended edges of the figures drop out.
      if (std::abs(pixel.red() - colour.red()) < 12 && std::abs(pixel.green() - colour.green()) < 12 &&
          std::abs(pixel.blue() - colour.blue()) < 12)
        ++count;
    }
  }
  return count;
}

}  // namespace

TEST(TimeInformationWindow, ThePopUpsItemsCarryTheSixTags) {
  Readout readout;
  ASSERT_TRUE(readout.window);
  for (const char* name : {"timeField", "currentClipField", "currentClipValue", "nextClipField", "nextClipValue"}) {
    EXPECT_TRUE(readout.window->findChild<QLabel*>(name)) << name;
  }
  QComboBox* popUp = readout.window->findChild<QComboBox*>("timeInformationPopUpButton");
  ASSERT_EQ(popUp, readout.window->timeInformationPopUpButton());
  ASSERT_EQ(popUp->count(), 6);
  for (int index = 0; index < 6; ++index) {
    // toInt() gives 0 for an item without data, so index 0 alone would prove nothing; items 1 to 5
    // show that the tags are really stored.
    EXPECT_EQ(popUp->itemData(index).toInt(), index);
    EXPECT_FALSE(popUp->itemText(index).isEmpty());
  }
  EXPECT_EQ(readout.controller->timeInfoType(), 0) << "the pop-up's first item is chosen when the window loads";
}

TEST(TimeInformationWindow, WideningTheWindowEnlargesTheFiguresAtOnce) {
  Readout readout;
  // The figures are set once, before the resizes. No dictionary follows, so a change of the font
  // size comes from the resize alone.
  readout.timeInformations.setTimeInformation(playing(25, "Opening"));
  readout.window->resize(400, 240);
  const double narrow = readout.timeFontSize();
  readout.window->resize(1200, 240);
  const double wide = readout.timeFontSize();
  EXPECT_GT(wide, narrow);
  // Tall enough not to bound it: the figures fill the field's width less the side insets.
  readout.window->resize(900, 900);
  const QFontMetricsF metrics(readout.window->label(Field::timeField)->font());
  const double fieldWidth = readout.window->label(Field::timeField)->width();
  // The 60 is the inset of 30 on each side. Real glyph widths need not follow the point size
  // exactly, so the text may miss by 5% of the field, 45 for a field 900 wide.
  EXPECT_NEAR(metrics.horizontalAdvance(QStringLiteral("00:00:25")), fieldWidth - 60, fieldWidth * 0.05);
}

TEST(TimeInformationWindow, TheNamesAndLabelsShareOneFont) {
  Readout readout;
  // The long name needs a smaller font than "News" would get by itself, so equal fonts show that
  // the size is shared.
  readout.timeInformations.setTimeInformation(playing(25, "Opening Titles Of The Evening Show", "News"));
  const QFont names = readout.window->label(Field::currentClipValue)->font();
  for (Field field : {Field::nextClipValue, Field::currentClipField, Field::nextClipField}) {
    EXPECT_EQ(readout.window->label(field)->font(), names);
  }
  EXPECT_EQ(readout.window->text(Field::nextClipValue), "News");
}

TEST(TimeInformationWindow, TheCountDownTurnsOrangeThenRed) {
  struct Case {
    double remaining;
    QColor colour;
  };
  const QColor orange = QColor::fromRgbF(1, 0.5, 0);
  const QColor red = QColor::fromRgbF(1, 0, 0);
  const Case cases[] = {{25, orange}, {8, red}};
  for (const Case& c : cases) {
    Readout readout;
    readout.window->resize(640, 240);
    readout.timeInformations.setTimeInformation(playing(c.remaining, "Opening"));
    // grab() renders the label into a pixmap, so the colours are checked as painted, not as set.
    const QImage image = readout.window->label(Field::timeField)->grab().toImage();
    EXPECT_GT(pixelsNear(image, c.colour), 50) << c.remaining;
    // The other colour must be absent altogether, so the figures cannot be part orange and part
    // red.
    EXPECT_EQ(pixelsNear(image, c.colour == red ? orange : red), 0) << c.remaining;
  }
  // The clock has no count-down colours.
  Readout clock;
  clock.window->resize(640, 240);
  QComboBox* popUp = clock.window->timeInformationPopUpButton();
  // setCurrentIndex() does not emit activated, which Qt keeps for a choice by the user, so the
  // signal is sent by hand afterwards.
  popUp->setCurrentIndex(5);
  emit popUp->activated(5);
  // 8 seconds remaining would paint the figures red under tag 0; the clock shows its own 52325
  // seconds instead.
  clock.timeInformations.setTimeInformation(playing(8, "Opening"));
  EXPECT_EQ(clock.window->text(Field::timeField), "14:32:05");
  const QImage image = clock.window->label(Field::timeField)->grab().toImage();
  EXPECT_EQ(pixelsNear(image, red), 0);
  // White figures prove that something was painted, so the zero count of red is not due to an
  // empty image.
  EXPECT_GT(pixelsNear(image, Qt::white), 50);
}
