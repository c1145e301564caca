// The clip preview on real files made with ffmpeg here: each picture it shows, after seeks, steps
// and playing, is the picture ffmpeg's scaler makes of the same frame (bilinear, to the preview's
// size, with the file's matrix in video range, as BGRA).
#include <gtest/gtest.h>

#include <QDir>

#include <cmath>
#include <mutex>
#include <vector>

#include "ClipPreviewTestSupport.h"
#include "PixelBuffer.h"
#include "RecordingPreviewAudioOutput.h"
#include "TestSupport.h"
#include "VNKAssetPlayerLayer.h"

using namespace ClipPreviewTestSupport;
using Cause = VNKAssetPlayerLayer::PictureCause;
using TestSupport::spinMainQueueUntil;

namespace {

// What the test keeps of a shown picture: a digest in place of the pixels, so that it can be
// compared after the layer is gone.
struct Shown {
  Cause cause;
  MediaTime pts;
  QString md5;
  QSize size;
};

// One action on the layer. The times belong to Seeks and the picture count to Play; the other
// kinds use neither.
struct Step {
  enum Kind { Seeks, Next, Previous, Play } kind;
  std::vector<double> times;  // Seeks: asked back to back
  int pictures = 0;           // Play
};

Step seeks(std::vector<double> times) { return Step{Step::Seeks, std::move(times), 0}; }
Step next() { return Step{Step::Next, {}, 0}; }
Step previous() { return Step{Step::Previous, {}, 0}; }
Step playing(int pictures) { return Step{Step::Play, {}, pictures}; }

// One file to make and the steps to run on it. The decode size and the matrix serve twice or steer
// the reference: the size is expected of the layer and also given to ffmpeg's scaler, and the
// matrix tells that scaler how to read the file.
struct MediaCase {
  const char* name;
  QStringList make;  // ffmpeg arguments before the output file
  const char* file;
  QSize decode;
  const char* matrix;
  std::vector<Step> steps;
  // Zero means that the layer must have no audio output at all.
  int channels = 0;
};

class ClipPreviewMediaTest : public ::testing::TestWithParam<MediaCase> {
 protected:
  // The folder is shared by all cases of the suite, so each case needs a file name of its own.
  static void SetUpTestSuite() { folder_ = new QString(TestSupport::makeTempDir("clip-preview")); }
  static void TearDownTestSuite() {
    QDir(*folder_).removeRecursively();
    delete folder_;
    folder_ = nullptr;
  }
  static QString* folder_;
};

QString* ClipPreviewMediaTest::folder_ = nullptr;

// Input arguments only. The sine source has no end of its own, so the caller must limit the output
// with -t.
QStringList tone() { return {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000"}; }

TEST_P(ClipPreviewMediaTest, ShowsTheDecodedPicturesAsFFmpegScalesThem) {
  const MediaCase& c = GetParam();
  const QString path = *folder_ + "/" + c.file;
  ASSERT_TRUE(TestSupport::ffmpeg(c.make + QStringList{path}).succeeded()) << c.name;

  // The delegate, the lock and the list are declared before the layer because the layer's
  // callbacks refer to them; locals are destroyed in reverse order, so the layer handle goes
  // first.
  RecordingLayerDelegate delegate;
  std::mutex mutex;
  std::vector<Shown> shown;
  auto sound = std::make_shared<RecordingPreviewAudioOutput::Record>();
  VNKAssetPlayerLayer::Options options;
  options.audioOutputFactory = RecordingPreviewAudioOutput::factory(sound);
  options.observer.pictureShown = [&](Cause cause, const SampleBuffer::Ptr& sample) {
    const PixelBuffer& picture = *sample->imageBuffer();
    // The digest is worked out before the lock is taken, so the lock is held just for the append.
    Shown seen{cause, sample->presentationTimeStamp(), TestSupport::pictureMD5(picture),
               QSize(picture.width(), picture.height())};
    std::lock_guard lock(mutex);
    shown.push_back(seen);
  };
  auto shownCount = [&](Cause cause) {
    std::lock_guard lock(mutex);
    return std::count_if(shown.begin(), shown.end(), [&](const Shown& s) { return s.cause == cause; });
  };
  VNKAssetPlayerLayer::Ptr layer = VNKAssetPlayerLayer::initWithFileURL(QUrl::fromLocalFile(path), &delegate, options);
  // Waiting here keeps the main queue running, so work posted to it can go on.
  ASSERT_TRUE(spinMainQueueUntil([&] { return delegate.initialized.load() > 0; }));
  ASSERT_TRUE(layer->previewQueue());
  EXPECT_EQ(layer->decodeSize(), QSizeF(c.decode));
  EXPECT_EQ(layer->hasAudioOutput() ? int(layer->audioFormat().mChannelsPerFrame) : 0, c.channels);
  // Exactly one Ready picture must have arrived. It gives the steps below a first entry to look
  // back to.
  ASSERT_TRUE(spinMainQueueUntil([&] { return layer->canPlay() && shownCount(Cause::Ready) == 1; }));

  const MediaTime frame = layer->frameDuration();
  const double rate = double(frame.timescale()) / double(frame.value());
  // Turns a time into a picture index. Rounding to the nearest absorbs floating-point error: at 25
  // frames per second 1.52 s gives 38.
  auto indexOf = [&](const MediaTime& pts) { return std::llround(pts.seconds() * rate); };
  // The index each step leaves on screen (-1: a key frame at or before the place), and how many
  // pictures were shown by then.
  std::vector<std::pair<long long, size_t>> placed;
  auto shownNow = [&] {
    std::lock_guard lock(mutex);
    return shown.size();
  };
  long long onScreen = 0;
  for (const Step& step : c.steps) {
    // Counted before the step acts, so a report left from an earlier step cannot end its wait.
    const size_t reports = delegate.scrubReportCount();
    switch (step.kind) {
      case Step::Seeks:
        // The seeks are issued without waiting in between, so later ones can overtake those still
        // under way.
        for (double time : step.times) layer->seekToTime(time, true);
        // Not scrubbing is no proof by itself, as it may also hold before the seek begins; the new
        // report shows that the layer has dealt with it.
        ASSERT_TRUE(spinMainQueueUntil(
            [&] { return !layer->isScrubbing() && layer->canPlay() && delegate.scrubReportCount() > reports; }));
        // Only the last time asked for counts: seeks to 1.0, 2.0 and 3.0 s must end on index 75.
        // Pictures shown on the way are still checked for content below.
        onScreen = std::llround(step.times.back() * rate);
        placed.emplace_back(onScreen, shownNow());
        break;
      case Step::Previous:
        layer->displayPreviousFrame();
        ASSERT_TRUE(spinMainQueueUntil(
            [&] { return !layer->isScrubbing() && layer->canPlay() && delegate.scrubReportCount() > reports; }));
        // The exact landing place is left open, so -1 turns off the index check for this entry.
        onScreen = -1;
        placed.emplace_back(onScreen, shownNow());
        break;
      case Step::Next: {
        const size_t before = shownNow();
        layer->displayNextFrame();
        ASSERT_EQ(shownNow(), before + 1);  // shown before the call returns
        {
          std::lock_guard lock(mutex);
          // There is an entry before this one even when no step came earlier, since the Ready
          // picture is in the list.
          const long long previousIndex = indexOf(shown[before - 1].pts);
          EXPECT_EQ(indexOf(shown[before].pts), previousIndex + 1) << "the step shows the next picture";
        }
        break;
      }
      case Step::Play: {
        // Ticks from earlier plays are in the list as well, so the wait asks for new ones on top
        // of them.
        const auto before = shownCount(Cause::Tick);
        ASSERT_TRUE(layer->play());
        // More pictures than asked for may appear before the pause takes hold; those are compared
        // like the rest.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return shownCount(Cause::Tick) >= before + step.pictures; }));
        layer->pause();
        break;
      }
    }
  }
  // The layer is taken down before the comparison, which needs the list of shown pictures to be
  // complete.
  layer->removeFromSuperlayer();

  // Builds the reference filter from the expected size and matrix, for instance scale=960:720 with
  // bt601 for the 4:3 file.
  const QString scale = QStringLiteral("scale=%1:%2:flags=bilinear:in_color_matrix=%3:in_range=tv,format=bgra")
                            .arg(c.decode.width())
                            .arg(c.decode.height())
                            .arg(QString::fromLatin1(c.matrix));
  // Passthrough keeps ffmpeg from repeating or dropping frames to even out the rate, so entry n of
  // the digests is picture n of the file.
  const QStringList digests = TestSupport::ffmpegFrameMD5s(path, {"-fps_mode", "passthrough", "-vf", scale});
  ASSERT_FALSE(digests.isEmpty());
  std::lock_guard lock(mutex);
  for (const auto& [index, count] : placed) {
    ASSERT_GE(count, 1u);
    if (index >= 0) {
      // The count was taken when the step ended, so the entry just before it is the picture the
      // step left on screen.
      EXPECT_EQ(indexOf(shown[count - 1].pts), index) << "the picture a seek leaves on screen";
    }
  }
  long long lastIndex = -1;
  Cause lastCause = Cause::Ready;
  for (const Shown& seen : shown) {
    const long long index = indexOf(seen.pts);
    SCOPED_TRACE(testing::Message() << "picture at index " << index);
    // The index comes from the layer's own timestamps, so it is checked against the list before it
    // picks a digest.
    ASSERT_GE(index, 0);
    ASSERT_LT(index, digests.size());
    EXPECT_EQ(seen.size, c.decode);
    EXPECT_EQ(seen.md5, digests[int(index)]);
    // Playing shows every picture in order; its first tick may show the picture on screen again.
    if (seen.cause == Cause::Tick) {
      // Within a run of ticks no picture may be skipped or repeated. Two Play steps in a row would
      // form a single run here, without the allowance for a repeated first picture.
      if (lastCause == Cause::Tick) {
        EXPECT_EQ(index, lastIndex + 1);
      } else {
        EXPECT_TRUE(index == lastIndex || index == lastIndex + 1);
      }
    }
    // Kept for every cause, so the first tick is measured against the picture that the last seek
    // or step showed.
    lastIndex = index;
    lastCause = seen.cause;
  }
}

// The files differ in what decides size and colour. 720x576 with a pixel aspect of 16/15 displays
// as 768x576 and decodes at 960x720; the same raster without it decodes at 900x720. The first
// passes no colour options and expects bt601, the other is tagged bt709 and must follow its tag.
// In the H.264 file key frames may lie 50 pictures apart, so reaching index 38 can mean decoding
// from much earlier.
INSTANTIATE_TEST_SUITE_P(
    Files, ClipPreviewMediaTest,
    ::testing::Values(
        MediaCase{"h264_1080p25_gop50",
                  QStringList{"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25"} + tone() +
                      QStringList{"-t", "4", "-c:v", "libx264", "-preset", "veryfast", "-g", "50", "-bf", "2",
                                  "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2"},
                  "h264.mp4",
                  {1280, 720},
                  "bt709",
                  {seeks({1.0, 2.0, 3.0}), next(), seeks({1.52}), next(), previous(), playing(4)},
                  2},
        MediaCase{"prores_1080i25",
                  {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-t", "2", "-vf", "setfield=tff", "-c:v",
                   "prores_ks", "-profile:v", "2", "-flags", "+ildct+ilme", "-top", "1", "-pix_fmt", "yuv422p10le"},
                  "prores.mov",
                  {1280, 720},
                  "bt709",
                  {seeks({1.0}), next(), previous(), playing(3)}},
        MediaCase{"sd_4_3_with_sound",
                  QStringList{"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25"} + tone() +
                      QStringList{"-t", "3", "-vf", "setsar=16/15", "-c:v", "libx264", "-preset", "veryfast", "-g",
                                  "12", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-ac", "2"},
                  "sd.mov",
                  {960, 720},
                  "bt601",
                  {seeks({0.6, 1.2}), next(), playing(3)},
                  2},
        MediaCase{"sd_tagged_bt709",
                  {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25", "-t", "2", "-c:v", "libx264", "-preset",
                   "veryfast", "-g", "25", "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709",
                   "-color_trc", "bt709"},
                  "tagged.mp4",
                  {900, 720},
                  "bt709",
                  {seeks({1.2}), next()}}),
    [](const ::testing::TestParamInfo<MediaCase>& info) { return std::string(info.param.name); });

TEST(ClipPreviewAudioFileTest, AnAudioOnlyFileDecodesAt640x480AndPlaysItsSound) {
  const QString folder = TestSupport::makeTempDir("clip-preview-audio");
  const QString path = folder + "/tone.wav";
  ASSERT_TRUE(TestSupport::ffmpeg(tone() + QStringList{"-t", "2", "-ac", "2", "-c:a", "pcm_s16le", path}).succeeded());
  RecordingLayerDelegate delegate;
  auto sound = std::make_shared<RecordingPreviewAudioOutput::Record>();
  VNKAssetPlayerLayer::Options options;
  // The recording output takes the sound, so the test needs no sound device.
  options.audioOutputFactory = RecordingPreviewAudioOutput::factory(sound);
  VNKAssetPlayerLayer::Ptr layer = VNKAssetPlayerLayer::initWithFileURL(QUrl::fromLocalFile(path), &delegate, options);
  ASSERT_TRUE(spinMainQueueUntil([&] { return delegate.initialized.load() > 0; }));
  // There is no picture to take a size from, so the fixed size for sound alone applies.
  EXPECT_EQ(layer->decodeSize(), QSizeF(640, 480));
  ASSERT_TRUE(layer->hasAudioOutput());
  ASSERT_TRUE(spinMainQueueUntil([&] { return layer->canPlay(); }));
  ASSERT_TRUE(layer->play());
  // Beyond the three primed buffers, sound of the tone (a peak near full scale) is queued.
  EXPECT_TRUE(sound->waitFor(
      [](auto& r) {
        // The start is capped at the queue's length, because stepping three places into a shorter
        // queue would pass its end. With two buffers queued the range is empty and the wait goes
        // on.
        return std::any_of(r.queued.begin() + std::min<size_t>(3, r.queued.size()), r.queued.end(),
                           [](const auto& q) { return q.peak > 1000; });
      },
      TestSupport::kPatience));
  // The layer goes before the folder is removed, since it plays from a file in there.
  layer->removeFromSuperlayer();
  QDir(folder).removeRecursively();
}

}  // namespace
