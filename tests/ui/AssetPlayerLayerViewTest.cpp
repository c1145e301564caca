// The clip preview's widget on the offscreen platform: the picture fitted on black, and a repaint
// whenever the preview says a new picture is there, from whatever thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "AssetPlayerLayerView.h"
#include "FourCC.h"
#include "PixelBuffer.h"
#include "TestSupport.h"

namespace {

// A preview that only holds a picture.
class PicturePreview : public VNKAssetPlayerLayerProtocol {
 public:
  // The playback calls do nothing, since these tests use only the picture, its size and the
  // callback.
  bool play() override { return false; }
  bool pause() override { return false; }
  bool isPlaying() const override { return false; }
  void displayNextFrame() override {}
  void displayPreviousFrame() override {}
  using VNKAssetPlayerLayerProtocol::seekToTime;
  void seekToTime(double, bool, bool) override {}
  void setSessionDuration(double) override {}
  double sessionCurrentTime() const override { return 0; }
  double sessionDuration() const override { return 0; }
  void removeFromSuperlayer() override {}

  // The caller gets its own shared reference, taken under the lock, so a picture being drawn stays
  // alive when show() replaces it from another thread.
  std::shared_ptr<PixelBuffer> copyImageBuffer() const override {
    std::lock_guard lock(mutex_);
    return picture_;
  }
  QSizeF pictureDisplaySize() const override {
    std::lock_guard lock(mutex_);
    return picture_ ? QSizeF(picture_->width(), picture_->height()) : QSizeF();
  }
  // Holds one callback at a time; an empty function clears it, and hasCallback() is then false.
  void setNeedsDisplayCallback(std::function<void()> callback) override {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
  }

  // A picture of one colour, in BGRA.
  void show(int width, int height, QRgb colour) {
    // Filled before the lock is taken and before anyone else can reach it, so a reader never meets
    // a half-written picture.
    auto picture = PixelBuffer::create(width, height, kPixelFormat_32BGRA);
    // Bytes in memory order: qRgb(200, 40, 20) is stored as 20, 40, 200, 255.
    const uint8_t pixel[4] = {uint8_t(qBlue(colour)), uint8_t(qGreen(colour)), uint8_t(qRed(colour)), 255};
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) std::memcpy(picture->row(y) + 4 * x, pixel, 4);
    }
    // Copied under the lock but called after its release. The mutex is not recursive, so a
    // callback that fetched the picture at once would otherwise deadlock.
    std::function<void()> callback;
    {
      std::lock_guard lock(mutex_);
      picture_ = std::move(picture);
      callback = callback_;
    }
    if (callback) callback();
  }
  bool hasCallback() const {
    std::lock_guard lock(mutex_);
    return bool(callback_);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<PixelBuffer> picture_;
  std::function<void()> callback_;
};

struct FitCase {
  const char* name;
  QSize picture;
  QSize view;
  std::optional<QPoint> bar;  // a point that must stay black
  QPoint inside;   // a point of the picture
  QRectF fitted;   // where the picture goes
};

class AssetPlayerLayerViewTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(AssetPlayerLayerViewTest, DrawsThePictureFittedOnBlack) {
  const FitCase& c = GetParam();
  // The smaller of the two scales wins and the rest is shared between both sides. For 160x90 in
  // 320x320 the scales are 2 and 3.56, so the picture is 320x180 with (320 - 180) / 2 = 70 above
  // it. For 90x160 in 400x160 the scale is 1, with (400 - 90) / 2 = 155 at the left.
  EXPECT_EQ(AssetPlayerLayerView::aspectFitRect(QSizeF(c.picture), QRectF(QPointF(0, 0), QSizeF(c.view))), c.fitted);
  auto preview = std::make_shared<PicturePreview>();
  // Shown before the view is attached, so no callback fires: the view has to fetch a picture that
  // is already there.
  preview->show(c.picture.width(), c.picture.height(), qRgb(200, 40, 20));
  AssetPlayerLayerView view;
  view.resize(c.view);
  view.setPlayerLayer(preview);
  const QImage image = view.grab().toImage();
  if (c.bar) {
    EXPECT_EQ(image.pixel(*c.bar), qRgb(0, 0, 0));
  }
  EXPECT_EQ(image.pixel(c.inside), qRgb(200, 40, 20));
  EXPECT_EQ(image.pixel(c.view.width() / 2, c.view.height() / 2), qRgb(200, 40, 20));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, AssetPlayerLayerViewTest,
    ::testing::Values(FitCase{"wide_in_square", {160, 90}, {320, 320}, QPoint(160, 10), {5, 160}, {0, 70, 320, 180}},
                      FitCase{"tall_in_wide", {90, 160}, {400, 160}, QPoint(20, 80), {160, 5}, {155, 0, 90, 160}},
                      FitCase{"same_shape", {64, 36}, {128, 72}, std::nullopt, {1, 1}, {0, 0, 128, 72}}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// Black is expected both with no preview at all and with a preview that has no picture yet.
TEST(AssetPlayerLayerViewBlackTest, WithoutAPictureTheViewIsBlack) {
  AssetPlayerLayerView view;
  view.resize(64, 48);
  EXPECT_EQ(view.grab().toImage().pixel(32, 24), qRgb(0, 0, 0));
  view.setPlayerLayer(std::make_shared<PicturePreview>());
  EXPECT_EQ(view.grab().toImage().pixel(32, 24), qRgb(0, 0, 0));
}

TEST(AssetPlayerLayerViewRepaintTest, RepaintsWhenThePreviewSaysFromAnotherThread) {
  auto preview = std::make_shared<PicturePreview>();
  AssetPlayerLayerView view;
  view.resize(80, 60);
  view.setPlayerLayer(preview);
  view.show();
  // The first paint has to be over before the count is taken, or it could pass for the repaint
  // under test.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] {
    QApplication::processEvents();
    return view.paintCount() > 0;
  }));
  const int before = view.paintCount();
  // The thread has ended before the wait begins, so its callback has already run; the paint itself
  // comes while this thread handles events.
  std::thread([&] { preview->show(16, 9, qRgb(10, 200, 30)); }).join();
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] {
    QApplication::processEvents();
    return view.paintCount() > before;
  }));
  // 16x9 in 80x60 becomes 80x45, with 7.5 above and below, so the centre lies in the picture.
  EXPECT_EQ(view.grab().toImage().pixel(40, 30), qRgb(10, 200, 30));
  // A view that goes lets go of the preview's callback.
  view.setPlayerLayer(nullptr);
  EXPECT_FALSE(preview->hasCallback());
}

}  // namespace
