// The monitor window's widget on the offscreen platform: the latest picture of the feed, converted
// once on a thread of its own, scaled to fit with the display mode's aspect, black bars around it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <atomic>
#include <memory>
#include <thread>

#include "PixelBuffer.h"
#include "TestSupport.h"
#include "VNKSoftwareMonitor.h"
#include "VNKSoftwareMonitorFeed.h"
#include "VNKSoftwareMonitorWidget.h"
#include "VNKSoftwarePictureConverter.h"
#include "VNKSoftwareSoundOutput.h"

namespace {

// A BGRA picture: `left` on its left half, `right` on its right half.
std::shared_ptr<const PixelBuffer> halves(int32_t width, int32_t height, QRgb left, QRgb right) {
  auto picture = PixelBuffer::create(width, height, kPixelFormat_32BGRA);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const QRgb colour = x < width / 2 ? left : right;
      uint8_t* pixel = picture->row(y) + x * 4;
      pixel[0] = uint8_t(qBlue(colour));
      pixel[1] = uint8_t(qGreen(colour));
      pixel[2] = uint8_t(qRed(colour));
      pixel[3] = 255;
    }
  }
  return picture;
}

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kBlue = qRgb(0, 0, 255);

struct Sample {
  int x, y;
  QRgb colour;
};

// Whether the widget shows `colour` at (x, y) once its converter has had the latest picture.
bool showsSoon(QWidget& widget, int x, int y, QRgb colour) {
  return TestSupport::spinMainQueueUntil(
      [&] { return (widget.grab().toImage().pixel(x, y) & 0xffffff) == (colour & 0xffffff); });
}

void expectSamples(const QImage& image, std::initializer_list<Sample> samples) {
  for (const Sample& s : samples) {
    EXPECT_EQ(image.pixel(s.x, s.y) & 0xffffff, s.colour & 0xffffff) << "at " << s.x << "," << s.y;
  }
}

TEST(SoftwareMonitorWidget, PaintsTheLatestPictureLetterboxedWithTheModesAspect) {
  auto feed = std::make_shared<VNKSoftwareMonitorFeed>(16.0 / 9.0, false);
  VNKSoftwareMonitorWidget widget;
  widget.resize(400, 300);
  widget.setFeed(feed);

  // Two pictures before the paint: only the second is shown.
  feed->pictures().put(halves(64, 36, kRed, kRed));
  feed->pictures().put(halves(64, 36, kGreen, kBlue));
  ASSERT_TRUE(showsSoon(widget, 100, 150, kGreen));
  const QImage shown = widget.grab().toImage();
  EXPECT_FALSE(feed->pictures().hasFresh());
  ASSERT_EQ(shown.size(), QSize(400, 300));
  // 400 x 225 in the middle: bars of 37 and 38 lines above and below.
  expectSamples(shown, {{200, 5, kBlack}, {200, 35, kBlack}, {200, 295, kBlack}, {200, 264, kBlack},
                        {100, 40, kGreen}, {100, 150, kGreen}, {5, 150, kGreen}, {300, 150, kBlue},
                        {395, 259, kBlue}});

  // No new picture: the last one stays.
  expectSamples(widget.grab().toImage(), {{100, 150, kGreen}, {300, 150, kBlue}});

  // A narrower mode in a wide widget: bars left and right.
  auto narrow = std::make_shared<VNKSoftwareMonitorFeed>(4.0 / 3.0, false);
  widget.resize(400, 200);
  widget.setFeed(narrow);
  narrow->pictures().put(halves(72, 54, kRed, kBlue));
  ASSERT_TRUE(showsSoon(widget, 80, 100, kRed));
  expectSamples(widget.grab().toImage(),
                {{20, 100, kBlack}, {60, 100, kBlack}, {380, 100, kBlack}, {340, 100, kBlack},
                 {80, 100, kRed}, {120, 10, kRed}, {320, 190, kBlue}});

  // Without a feed (the output stopped): black.
  widget.setFeed(nullptr);
  expectSamples(widget.grab().toImage(), {{120, 100, kBlack}, {320, 100, kBlack}});
}

// Each picture is converted once, off the window's thread; paints draw the image made.
TEST(SoftwareMonitorWidget, ConvertsEachPictureOnceOffThePaintPath) {
  std::atomic<int> conversions{0};
  std::atomic<bool> onWindowThread{false};
  const std::thread::id windowThread = std::this_thread::get_id();
  auto feed = std::make_shared<VNKSoftwareMonitorFeed>(16.0 / 9.0, false);
  VNKSoftwareMonitorWidget widget(nullptr, [&](const PixelBuffer& picture) {
    if (std::this_thread::get_id() == windowThread) onWindowThread = true;
    ++conversions;
    return VNKSoftwarePictureConverter::imageFromPixelBuffer(picture);
  });
  widget.resize(320, 180);
  widget.setFeed(feed);
  feed->pictures().put(halves(64, 36, kRed, kBlue));
  ASSERT_TRUE(showsSoon(widget, 80, 90, kRed));
  for (int paint = 0; paint < 20; ++paint) expectSamples(widget.grab().toImage(), {{80, 90, kRed}, {240, 90, kBlue}});
  EXPECT_EQ(conversions.load(), 1);

  feed->pictures().put(halves(64, 36, kGreen, kGreen));
  ASSERT_TRUE(showsSoon(widget, 240, 90, kGreen));
  for (int paint = 0; paint < 20; ++paint) widget.grab();
  EXPECT_EQ(conversions.load(), 2);
  EXPECT_FALSE(onWindowThread.load());

  // A picture of a feed that went is not shown by the next one.
  auto next = std::make_shared<VNKSoftwareMonitorFeed>(16.0 / 9.0, false);
  widget.setFeed(next);
  expectSamples(widget.grab().toImage(), {{80, 90, kBlack}, {240, 90, kBlack}});
}

TEST(SoftwareMonitorWidget, PictureRectFitsTheAspectInTheMiddle) {
  struct Case {
    QSize size;
    double aspect;
    QRect expected;
  };
  const Case cases[] = {
      {{1920, 1080}, 16.0 / 9.0, {0, 0, 1920, 1080}},
      {{1920, 1200}, 16.0 / 9.0, {0, 60, 1920, 1080}},
      {{1920, 1080}, 4.0 / 3.0, {240, 0, 1440, 1080}},
      {{720, 576}, 1024.0 / 576.0, {0, 85, 720, 405}},
      {{0, 100}, 16.0 / 9.0, {}},
      {{100, 100}, 0.0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VNKSoftwareMonitorWidget::pictureRect(c.size, c.aspect), c.expected)
        << c.size.width() << "x" << c.size.height() << " at " << c.aspect;
  }
}

TEST(SoftwareMonitorHeadless, TheOffscreenPlatformGetsNoWindowAndNoSound) {
  EXPECT_FALSE(VNKSoftwareMonitor::canShowPictures());
  EXPECT_FALSE(VNKSoftwareMonitor::canPlaySound());
  {
    VNKSoftwareMonitor monitor;
    VNKSoftwareMonitor::Options options;
    options.monitorEnabled = true;
    options.audioOutputEnabled = true;
    options.monitorFullScreen = true;
    EXPECT_EQ(monitor.start(options, 16.0 / 9.0), nullptr);
    monitor.stop();
    QCoreApplication::processEvents();
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
  EXPECT_TRUE(QCoreApplication::instance()->findChildren<VNKSoftwareSoundOutput*>().isEmpty());
}

}  // namespace
