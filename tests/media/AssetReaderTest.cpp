/*
 * Checks which reader class the factory picks for a file name, what the base reader answers by
 * itself, and the single blank picture of the live reader. The factory cases work on names alone
 * and make no media. The live tests load through loadInfo, which waits for the handler, and then
 * pull samples from the reader. One test runs four threads against the base reader's performance
 * counters.
 */
#include "VNKAssetReader.h"

#include "AssetReaderTestSupport.h"
#include "PixelBuffer.h"
#include "VNKAudioAssetReader.h"
#include "VNKImageAssetReader.h"
#include "VNKLiveAssetReader.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace AssetReaderTestSupport;

namespace {

enum class Kind { None, Image, Audio };

// A null reader and a reader of some other class both give None, so None says only that no image
// or audio reader came back.
Kind kindOf(const VNKAssetReader::Ptr& reader) {
  if (!reader) return Kind::None;
  if (std::dynamic_pointer_cast<VNKImageAssetReader>(reader)) return Kind::Image;
  if (std::dynamic_pointer_cast<VNKAudioAssetReader>(reader)) return Kind::Audio;
  return Kind::None;
}

}  // namespace

TEST(AssetReaderFactory, PicksTheReaderByTheNamesType) {
  struct Case {
    const char* path;
    Kind kind;
  };
  const Case cases[] = {
      {"/media/still.png", Kind::Image},   {"/media/STILL.JPG", Kind::Image}, {"/media/scan.tiff", Kind::Image},
      {"/media/tone.wav", Kind::Audio},    {"/media/tone.MP3", Kind::Audio},  {"/media/tone.m4a", Kind::Audio},
      {"/media/song.m4p", Kind::None},     {"/media/notes.txt", Kind::None},  {"/media/noextension", Kind::None},
  };
  for (const Case& c : cases) {
    const QUrl url = QUrl::fromLocalFile(c.path);
    EXPECT_EQ(kindOf(VNKAssetReader::assetReaderWithFileURL(url)), c.kind) << c.path;
    bool isImage = false, isAudioOnly = false;
    EXPECT_EQ(VNKAssetReader::fileURLIsValidAsset(url, &isImage, &isAudioOnly), c.kind != Kind::None) << c.path;
    EXPECT_EQ(VNKAssetReader::fileURLIsValidAsset(url), c.kind != Kind::None) << c.path;
    // The flags are compared only for accepted names, because a refused one leaves them as they
    // were.
    if (c.kind != Kind::None) {
      EXPECT_EQ(isImage, c.kind == Kind::Image) << c.path;
      EXPECT_EQ(isAudioOnly, c.kind == Kind::Audio) << c.path;
    }
  }
}

TEST(AssetReaderFactory, RefusedFileLeavesTheOutputsAlone) {
  // Both start as true so that a refusal that cleared them would show.
  bool isImage = true, isAudioOnly = true;
  EXPECT_FALSE(VNKAssetReader::fileURLIsValidAsset(QUrl::fromLocalFile("/x/protected.m4p"), &isImage, &isAudioOnly));
  EXPECT_TRUE(isImage);
  EXPECT_TRUE(isAudioOnly);
  EXPECT_FALSE(VNKAssetReader::canOpenAssetWithFileURL(QUrl::fromLocalFile("/x/a.png")));
  EXPECT_FALSE(VNKAssetReader::assetReaderWithFileURL(QUrl("https://example.invalid/a.png")));
}

TEST(AssetReaderBase, DefaultAnswers) {
  VNKAssetReader reader(QUrl::fromLocalFile("/x/a.bin"));
  int calls = 0;
  // The handler refers to a local variable, which works only because the base class calls it
  // before returning; the count is checked straight after.
  reader.loadInfoWithMetadata(true, [&] { ++calls; });
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(reader.isValid());
  EXPECT_EQ(reader.assetType(), VNKAssetTypeUnknown);
  EXPECT_FALSE(reader.setInPoint(1));
  EXPECT_FALSE(reader.setOutPoint(1));
  EXPECT_FALSE(reader.setDuration(MediaTime::make(1, 1)));
  EXPECT_FALSE(reader.setFrameDuration(MediaTime::make(1, 25)));
  EXPECT_FALSE(reader.setDesiredDimensions({10, 10}));
  EXPECT_EQ(reader.inPoint(), MediaTime::make(0, 1));
  EXPECT_EQ(reader.outPoint(), reader.duration());
  EXPECT_EQ(reader.frameRateAsCMTime(), MediaTime::make(1, 1));
  EXPECT_EQ(reader.decodedFrameSize(), QSizeF(0, 0));
  EXPECT_FALSE(reader.audioFormatDescriptionForTrackIndex(0));
  EXPECT_FALSE(reader.isDropFrame());
  EXPECT_FALSE(reader.firstTimeCode());
  EXPECT_FALSE(reader.nextSampleBufferForTrackIndex(nullptr));
  EXPECT_TRUE(reader.metadata().isEmpty());
}

TEST(AssetReaderBase, StartPositionTakesOnlyPositiveValues) {
  VNKAssetReader reader(QUrl::fromLocalFile("/x/a.bin"));
  EXPECT_TRUE(reader.setStartPosition(3.5));
  EXPECT_FALSE(reader.setStartPosition(0));
  EXPECT_FALSE(reader.setStartPosition(-2));
  EXPECT_DOUBLE_EQ(reader.startPosition(), 3.5);
}

TEST(AssetReaderBase, PerformanceCountersAreTakenAndResetAcrossThreads) {
  VNKAssetReader reader(QUrl::fromLocalFile("/x/a.bin"));
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    // Four threads each add 10 frames and 0.5 s a thousand times, which makes 40000 frames and
    // 2000 s in all.
    readers.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) reader.didReadFrames(10, 0.5);
    });
  }
  int taken = 0;
  double seconds = 0;
  // Takes the counters while the threads are still adding. Each getter returns its counter and
  // resets it, so the partial sums must add up with nothing lost or counted twice.
  for (int i = 0; i < 200; ++i) {
    taken += reader.diskReadPerformanceCpt();
    seconds += reader.diskReadPerformanceElapsedTime();
  }
  for (auto& thread : readers) thread.join();
  // Collects what was added after the loop's last take. This has to follow the joins, or late
  // additions would be missing from the sums.
  taken += reader.diskReadPerformanceCpt();
  seconds += reader.diskReadPerformanceElapsedTime();
  EXPECT_EQ(taken, 40000);
  // 0.5 is exact in binary, so the sum does not depend on how the additions were split between
  // takes.
  EXPECT_DOUBLE_EQ(seconds, 2000.0);
  EXPECT_EQ(reader.diskReadPerformanceCpt(), 0);
  EXPECT_EQ(reader.diskReadPerformanceElapsedTime(), 0.0);
}

TEST(LiveAssetReader, OneTransparentFullHDPictureAtOnce) {
  VNKLiveAssetReader reader;
  // The reader is a local variable with no shared_ptr, so its owner count is 0 and loadInfo's wait
  // for the load to let go ends at once.
  LoadOutcome outcome = loadInfo(reader);
  EXPECT_EQ(outcome.handlerCalls, 1);
  EXPECT_EQ(outcome.handlerThread, std::this_thread::get_id());
  EXPECT_TRUE(reader.isValid());
  EXPECT_EQ(reader.assetType(), VNKAssetTypeStillImage);
  EXPECT_EQ(fourCCString(reader.videoFormatDescription()->mediaSubType()), "img ");
  EXPECT_EQ(reader.displaySize(), QSizeF(1920, 1080));
  EXPECT_DOUBLE_EQ(reader.framerate(), 25.0);
  EXPECT_EQ(reader.duration(), MediaTime::make(10, 1));
  EXPECT_EQ(reader.fieldOrder(), VNKFieldOrderProgressive);
  EXPECT_TRUE(reader.isIFrameOnlyCodec());

  // 1.03 s at 25 frames per second is 25.75 frames. The fraction is dropped, so the sample is
  // stamped 25/25.
  ASSERT_TRUE(reader.setStartPosition(1.03));
  auto sample = reader.nextSampleBufferForTrackIndex(nullptr);
  ASSERT_TRUE(sample);
  const PixelBuffer& picture = *sample->imageBuffer();
  EXPECT_EQ(picture.pixelFormat(), kPixelFormat_32ARGB);
  EXPECT_EQ(picture.width(), 1920);
  EXPECT_EQ(picture.height(), 1080);
  bool allClear = true;
  for (int y = 0; y < picture.height() && allClear; ++y) {
    const uint8_t* row = picture.row(y);
    // Four bytes per pixel; any padding after the last pixel of a row is not looked at.
    for (int x = 0; x < picture.width() * 4; ++x) allClear = allClear && row[x] == 0;
  }
  EXPECT_TRUE(allClear);
  EXPECT_EQ(sample->presentationTimeStamp(), MediaTime::make(25, 25));
  EXPECT_EQ(sample->duration(), MediaTime::make(1, 25));
  EXPECT_TRUE(reader.finishedReading());
  EXPECT_FALSE(reader.nextSampleBufferForTrackIndex(nullptr));
}

TEST(LiveAssetReader, IgnoresItsURL) {
  VNKLiveAssetReader reader(QUrl::fromLocalFile("/nowhere/at/all.mov"));
  loadInfo(reader);
  EXPECT_TRUE(reader.isValid());
  EXPECT_TRUE(reader.nextSampleBufferForTrackIndex(nullptr));
}
