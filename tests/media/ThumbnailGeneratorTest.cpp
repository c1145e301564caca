/*
 * Requests thumbnails for stills, audio files and movies and checks the bytes, row length and
 * calling thread that come back. The generator answers through a callback, so one helper turns
 * each request into a blocking call and returns an Outcome. JPEG answers are decoded again to
 * learn their real size, while raw pixel answers are measured by bytes per row times height.
 */
#include "VNKAssetThumbnailGenerator.h"

#include "AssetReaderTestSupport.h"
#include "PixelBuffer.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <thread>

using namespace AssetReaderTestSupport;

namespace {

struct Outcome {
  std::optional<BlockBuffer> thumbnail;
  // Starts at -1 so that a reported 0, which a failed request gives, differs from a callback that
  // never ran.
  int64_t bytesPerRow = -1;
  std::thread::id thread;
  int calls = 0;
};

// The outcome and the semaphore are shared with the callback, so one arriving after the 60 second
// timeout still writes to live memory. The generator stays alive until the wait ends. A callback
// that runs inside the request is fine too, since its signal is kept until wait() takes it.
Outcome thumbnail(const QUrl& url, VNKDimensions size, double time, int32_t format) {
  auto generator = VNKAssetThumbnailGenerator::create(url);
  auto outcome = std::make_shared<Outcome>();
  auto done = std::make_shared<DispatchSemaphore>(0);
  generator->thumbnailWithDimensions(size, time, false, format,
                                     [outcome, done](std::optional<BlockBuffer> result, int64_t bytesPerRow) {
                                       outcome->thumbnail = std::move(result);
                                       outcome->bytesPerRow = bytesPerRow;
                                       outcome->thread = std::this_thread::get_id();
                                       ++outcome->calls;
                                       done->signal();
                                     });
  EXPECT_TRUE(done->wait(std::chrono::seconds(60)));
  return *outcome;
}

// Checks the JPEG start marker first. Data that cannot be decoded gives a null image, whose size
// then fails the caller's comparison.
QImage jpegImage(const BlockBuffer& data) {
  QByteArray bytes(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
  EXPECT_TRUE(bytes.startsWith("\xFF\xD8"));
  return QImage::fromData(bytes, "JPEG");
}

}  // namespace

TEST(ThumbnailGenerator, FileNoReaderTakesAnswersAtOnce) {
  Outcome outcome = thumbnail(QUrl::fromLocalFile("/nowhere/notes.txt"), {160, 90}, 0, VNKThumbnailFormatJPEG);
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_FALSE(outcome.thumbnail);
  EXPECT_EQ(outcome.bytesPerRow, 0);
  // The calling thread goes on to block in wait(), so a callback on that same thread must have run
  // inside the request itself.
  EXPECT_EQ(outcome.thread, std::this_thread::get_id());
}

TEST(ThumbnailGenerator, StillIsStretchedIntoTheSize) {
  Outcome outcome = thumbnail(fixtureURL("still.jpg"), {320, 180}, 0, VNKThumbnailFormatJPEG);
  ASSERT_TRUE(outcome.thumbnail);
  EXPECT_NE(outcome.thread, std::this_thread::get_id());
  QImage image = jpegImage(*outcome.thumbnail);
  EXPECT_EQ(image.size(), QSize(320, 180));
  EXPECT_FALSE(thumbnail(fixtureURL("still.jpg"), {320, 180}, 0, VNKThumbnailFormatARGB).thumbnail);
}

// The artwork keeps its own 300 × 300 size and ignores the 160 × 90 asked for. Without artwork, or
// in a raw format, there is no thumbnail.
TEST(ThumbnailGenerator, AudioGivesItsArtworkOnlyAsJPEG) {
  Outcome cover = thumbnail(fixtureURL("tone_png_cover.mp3"), {160, 90}, 0, VNKThumbnailFormatJPEG);
  ASSERT_TRUE(cover.thumbnail);
  EXPECT_EQ(jpegImage(*cover.thumbnail).size(), QSize(300, 300));
  EXPECT_FALSE(thumbnail(fixtureURL("tone_png_cover.mp3"), {160, 90}, 0, VNKThumbnailFormatARGB).thumbnail);
  EXPECT_FALSE(thumbnail(fixtureURL("tone_mono.mp3"), {160, 90}, 0, VNKThumbnailFormatJPEG).thumbnail);
}

TEST(ThumbnailGenerator, MoviesAtTheAskedSizeInEachFormat) {
  for (const char* file : {"prores_hq.mov", "gop50.ts", "pal.dv", "xdcam.mxf", "dnxhd.mxf"}) {
    Outcome jpeg = thumbnail(fixtureURL(file), {160, 90}, 0.2, VNKThumbnailFormatJPEG);
    ASSERT_TRUE(jpeg.thumbnail) << file;
    EXPECT_EQ(jpegImage(*jpeg.thumbnail).size(), QSize(160, 90)) << file;
    Outcome bgra = thumbnail(fixtureURL(file), {160, 90}, 0.2, VNKThumbnailFormatBGRA);
    ASSERT_TRUE(bgra.thumbnail) << file;
    // Rows may be padded beyond 160 * 4 = 640 bytes, so the total size is checked against the
    // reported row length.
    EXPECT_GE(bgra.bytesPerRow, 160 * 4) << file;
    EXPECT_EQ(bgra.thumbnail->size(), size_t(bgra.bytesPerRow) * 90) << file;
  }
  Outcome late = thumbnail(fixtureURL("gop50.ts"), {64, 36}, 10, VNKThumbnailFormatARGB);
  ASSERT_TRUE(late.thumbnail);
  EXPECT_EQ(late.thumbnail->size(), size_t(late.bytesPerRow) * 36);
  EXPECT_FALSE(thumbnail(fixtureURL("gop50.ts"), {64, 36}, 0, 7).thumbnail);  // no such format
}
