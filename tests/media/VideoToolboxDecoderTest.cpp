/*
 * Runs the decoder on described formats and on real movie samples, and checks where picture lines
 * land, which times pictures carry and how failures are reported. A test sets up a decoder with a
 * recording delegate, feeds it samples, calls finish() to get the pictures still held, and then
 * looks at what the delegate collected. Reference rows come from a bare decompression session or
 * from ffmpeg's own raw output, so placement is compared byte by byte. Settings go in before
 * setup(), and the delegate has to outlive the decoder.
 */
#include "VNKVideoToolboxDecoder.h"

#include "AssetReaderTestSupport.h"
#include "DecoderTestSupport.h"
#include "LogRecorder.h"
#include "PixelBuffer.h"
#include "PixelTransferSession.h"
#include "SampleBuffer.h"
#include "TestSupport.h"
#include "VNKFFmpegMovieAssetReader.h"
#include "VNKLogController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

using namespace AssetReaderTestSupport;

namespace {

using DecoderTestSupport::PictureRecorder;
using RecordingDelegate = PictureRecorder;

// Counts libavcodec's error lines while it lives.
class ScopedFFmpegErrorCounter {
 public:
  // Starts from zero and takes over libavutil's log callback, which is one for the whole process:
  // error lines from any codec in the process are counted, and creating another counter resets the
  // number.
  ScopedFFmpegErrorCounter() {
    count().store(0);
    av_log_set_callback([](void*, int level, const char*, va_list) {
      // Lower levels are more severe in libavutil, so fatal and panic lines count as well.
      if (level <= AV_LOG_ERROR) count().fetch_add(1);
    });
  }
  ~ScopedFFmpegErrorCounter() { av_log_set_callback(av_log_default_callback); }
  int errors() const { return count().load(); }

 private:
  // Static, because the callback is a plain function pointer and cannot capture the object;
  // atomic, because codec threads may log at the same time.
  static std::atomic<int>& count() {
    static std::atomic<int> errors{0};
    return errors;
  }
};

// Sets everything up except for the call to setup(), which the tests make themselves to check its
// result. The decoder gets a pointer to the delegate, so callers declare the delegate first and it
// is destroyed last.
std::unique_ptr<VNKVideoToolboxDecoder> makeDecoder(FormatDescription::Ptr format, RecordingDelegate& delegate,
                                                    bool reverse = false,
                                                    std::optional<VNKOutputDimensions> output = std::nullopt) {
  auto decoder = std::make_unique<VNKVideoToolboxDecoder>(std::move(format));
  decoder->setReverseFieldOrder(reverse);
  // Without a given size the decoder keeps the one it derives from the format.
  if (output) decoder->setOutputDimensions(*output);
  // The same byte order as ffmpeg's uyvy422, which lets rows be compared directly.
  decoder->setPixelFormat(kPixelFormat_422YpCbCr8);
  decoder->setDelegate(&delegate);
  return decoder;
}

// Pictures of the session alone at the source size: the rows the decoder must place.
std::vector<std::shared_ptr<PixelBuffer>> plainPictures(const Movie& movie, size_t count) {
  std::vector<std::shared_ptr<PixelBuffer>> pictures;
  auto session = DecompressionSession::create(
      movie.format, {}, [&pictures](int, std::shared_ptr<PixelBuffer> picture, const MediaTime&, const MediaTime&) {
        // A call without a picture is passed over, so a failed sample makes the list shorter;
        // callers check the size before they index it.
        if (picture) pictures.push_back(std::move(picture));
      });
  if (!session) return pictures;
  for (size_t i = 0; i < count && i < movie.samples.size(); ++i) session->decode(*movie.samples[i]);
  // Brings out the pictures the session still holds before the list is returned.
  session->finish();
  return pictures;
}

// Copies just the bytes that hold pixels, leaving out any padding at the end of the row: 1440
// bytes for 720 pixels at two bytes each.
QByteArray rowBytes(const PixelBuffer& picture, int32_t y) {
  return QByteArray(reinterpret_cast<const char*>(picture.row(y)),
                    qsizetype(PixelBuffer::minimumBytesPerRow(picture.pixelFormat(), picture.width())));
}

// The output is all frames back to back without row padding, so row y of frame n starts at (n *
// height + y) * width * 2.
QByteArray ffmpegRawUYVY(const QString& name) {
  return TestSupport::runFFmpeg(
      {"-i", mediaFixture(name), "-map", "0:v", "-pix_fmt", "uyvy422", "-f", "rawvideo", "-"});
}

// The subtype must have four characters, which is why "dvc " carries a space. A profile of 0
// leaves the extension out altogether.
FormatDescription::Ptr describe(const char* subtype, int32_t width, int32_t height, uint32_t profile = 0) {
  char code[5] = {};
  std::copy_n(subtype, 4, code);
  QVariantMap extensions;
  if (profile) extensions.insert(kFormatDescriptionExtension_ConformsToMPEG2VideoProfile, profile);
  return FormatDescription::createVideo(fourCC(code), width, height, extensions);
}

// One row of video black: chroma 0x80 and luma 0x10, repeated for 720 pixels to give 1440 bytes.
const QByteArray kBlackRow = QByteArray("\x80\x10", 2).repeated(720);

}  // namespace

// The answer depends on the subtype and is available without setup().
TEST(VideoToolboxDecoder, FramesNeededForPlayback) {
  const std::pair<const char*, int64_t> rows[] = {
      {"avc1", 5}, {"mp4v", 5}, {"apch", 3}, {"mp2v", 3}, {"dvcp", 3}, {"jpeg", 3}, {"SVQ3", 3}};
  for (const auto& [subtype, frames] : rows) {
    EXPECT_EQ(VNKVideoToolboxDecoder(describe(subtype, 720, 576)).framesNeededForPlayback(), frames) << subtype;
  }
}

TEST(VideoToolboxDecoder, FieldPlacementAndIMXSetup) {
  struct Row {
    const char* subtype;
    int32_t height;
    uint32_t profile;
    int32_t outputHeight;  // 0: the decoder's own
    bool reverse;
    int32_t expectedHeight;
    // The line of the output on which the first source line lands; empty when the decoder places
    // nothing.
    std::optional<int32_t> offset;
    // False when setup() still succeeds but warns that the reversal was not applied.
    bool applied;
    // Lines above the picture in the coded frame; in this table a value other than 0 also means
    // IMX.
    uint64_t padding;
  };
  const uint32_t mx5n = fourCC("mx5n"), mx5p = fourCC("mx5p"), xd5c = fourCC("xd5c");
  // Offsets are half the height difference, and reversal moves the picture one more line away from
  // zero. 480 into 486 gives 6 / 2 = 3, or 4 reversed; 576 into 480 gives -48 and then -49; 608
  // into 576 gives -16 and then -17. At equal heights reversal adds a line to the output and
  // places the picture at 1. The padding is the coded height less the picture's: 512 - 486 = 26
  // and 608 - 576 = 32.
  const Row rows[] = {
      {"dvc ", 480, 0, 486, false, 486, 3, true, 0},     // NTSC in a 486-line output
      {"dvc ", 480, 0, 486, true, 486, 4, true, 0},
      {"dvc ", 480, 0, 0, false, 480, std::nullopt, true, 0},
      {"dvc ", 480, 0, 0, true, 481, 1, true, 0},        // equal heights: one line more
      {"dvcp", 576, 0, 0, true, 577, 1, true, 0},
      {"dvcp", 576, 0, 0, false, 576, std::nullopt, true, 0},
      {"dvcp", 576, 0, 480, true, 480, -49, true, 0},
      {"apcn", 480, 0, 719, true, 719, 120, true, 0},    // the last height that is placed
      {"apcn", 480, 0, 720, true, 720, std::nullopt, true, 0},
      {"apch", 1080, 0, 0, true, 1080, std::nullopt, true, 0},
      {"mp2v", 512, mx5n, 0, true, 486, -14, false, 26},  // IMX decodes at the coded size
      {"mp2v", 608, mx5p, 0, true, 576, -17, false, 32},
      {"mp2v", 608, mx5p, 0, false, 576, std::nullopt, true, 32},
      {"mp2v", 608, xd5c, 0, false, 608, std::nullopt, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.subtype << " " << row.height << " into " << row.outputHeight
                                    << (row.reverse ? " reversed" : ""));
    ScopedLogRecorder log;
    RecordingDelegate delegate;
    std::optional<VNKOutputDimensions> output;
    if (row.outputHeight) output = VNKOutputDimensions{720, row.outputHeight};
    auto decoder = makeDecoder(describe(row.subtype, 720, row.height, row.profile), delegate, row.reverse, output);
    ASSERT_TRUE(decoder->setup());
    EXPECT_EQ(decoder->outputDimensions(), (VNKOutputDimensions{720, row.expectedHeight}));
    EXPECT_EQ(decoder->topPaddingPixels(), row.padding);
    EXPECT_EQ(decoder->isIMX(), row.padding != 0);
    EXPECT_FALSE(decoder->usesPixelTransfer());
    // Fatal, because the block below reads the placement and must not do so when there is none.
    ASSERT_EQ(decoder->fieldPlacement().has_value(), row.offset.has_value());
    if (row.offset) {
      EXPECT_EQ(decoder->fieldPlacement()->y, *row.offset);
      EXPECT_EQ(decoder->fieldPlacement()->x, 0);
      EXPECT_EQ(decoder->fieldPlacement()->width, 720);
      EXPECT_EQ(decoder->fieldPlacement()->height, row.height);
    }
    const auto shown = log.shown();
    if (row.applied) {
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_EQ(shown.size(), 1u);
      // The failed reversal is shown once, as a warning carrying libavutil's code for an invalid
      // argument; setup() has returned true all the same.
      EXPECT_EQ(shown[0].first, QStringLiteral("Error: Reverse field could not be applied: %1").arg(AVERROR(EINVAL)));
      EXPECT_EQ(shown[0].second, VNKLogLevelWarning);
    }
    if (row.padding) {
      // Once the source is known as IMX, a new setup leaves the placement out.
      ASSERT_TRUE(decoder->setup());
      EXPECT_FALSE(decoder->fieldPlacement().has_value());
    }
  }
}

// At offset 3 the output has black rows 0 to 2 and 483 to 485; at offset 4, rows 0 to 3 and 484 to
// 485. The 480 rows in between must be the source's, unscaled.
TEST(VideoToolboxDecoder, NTSCLinesGoAtOffsetThreeOrFourOf486) {
  const Movie movie = readVideoSamples("ntsc.dv");
  ASSERT_GE(movie.samples.size(), 3u);
  const auto plain = plainPictures(movie, 3);
  ASSERT_EQ(plain.size(), 3u);
  for (const auto& [reverse, offset] : {std::pair{false, 3}, std::pair{true, 4}}) {
    SCOPED_TRACE(reverse ? "reversed" : "not reversed");
    RecordingDelegate delegate;
    auto decoder = makeDecoder(movie.format, delegate, reverse, VNKOutputDimensions{720, 486});
    ASSERT_TRUE(decoder->setup());
    for (size_t i = 0; i < 3; ++i) decoder->decodeSampleBuffer(movie.samples[i], true);
    // Has to come before the checks, since pictures may still be held at this point.
    decoder->finish();
    ASSERT_EQ(delegate.pictures.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      const PixelBuffer& picture = delegate.picture(i);
      ASSERT_EQ(picture.width(), 720);
      ASSERT_EQ(picture.height(), 486);
      for (int32_t y = 0; y < 486; ++y) {
        const bool inside = y >= offset && y < offset + 480;
        // Comparing with picture i of the plain decode also proves that the pictures come out in
        // the same order.
        ASSERT_EQ(rowBytes(picture, y), inside ? rowBytes(*plain[i], y - offset) : kBlackRow) << "row " << y;
      }
    }
  }
}

TEST(VideoToolboxDecoder, ReversalAtEqualHeightsGives577Lines) {
  const Movie movie = readVideoSamples("pal.dv");
  ASSERT_GE(movie.samples.size(), 2u);
  const auto plain = plainPictures(movie, 2);
  ASSERT_EQ(plain.size(), 2u);
  RecordingDelegate delegate;
  // No output size is given: that is the case in which reversal makes the output one line higher
  // than the source.
  auto decoder = makeDecoder(movie.format, delegate, true);
  ASSERT_TRUE(decoder->setup());
  for (size_t i = 0; i < 2; ++i) decoder->decodeSampleBuffer(movie.samples[i], true);
  decoder->finish();
  ASSERT_EQ(delegate.pictures.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const PixelBuffer& picture = delegate.picture(i);
    ASSERT_EQ(picture.height(), 577);
    ASSERT_EQ(rowBytes(picture, 0), kBlackRow);
    // Everything moves down by one line, so output row 576 is the source's last row, 575, and
    // nothing is cut off.
    for (int32_t y = 1; y < 577; ++y) ASSERT_EQ(rowBytes(picture, y), rowBytes(*plain[i], y - 1)) << "row " << y;
    // The sample's own times, and the format of the picture.
    EXPECT_EQ(delegate.pictures[i].sample->presentationTimeStamp(), movie.samples[i]->presentationTimeStamp());
    EXPECT_EQ(delegate.pictures[i].sample->duration(), movie.samples[i]->duration());
    // The picture's sample carries no decode time; the delegate gets that separately, as
    // decodingTimestamp.
    EXPECT_FALSE(delegate.pictures[i].sample->decodeTimeStamp().isValid());
    EXPECT_EQ(delegate.pictures[i].sample->formatDescription()->dimensions(), (VideoDimensions{720, 577}));
  }
}

// 625-line IMX comes out as the 576 lines below the 32 lines of padding, one line earlier with
// reversal, equal to those rows of ffmpeg's decode of the coded frame.
TEST(VideoToolboxDecoder, IMXDropsTheLinesAboveThePicture) {
  const Movie movie = readVideoSamples("imx50.mxf");
  ASSERT_GE(movie.samples.size(), 3u);
  ASSERT_EQ(movie.format->dimensions(), (VideoDimensions{720, 608}));
  const QByteArray raw = ffmpegRawUYVY("imx50.mxf");
  // 875520 bytes: the coded frame with its padding lines, as ffmpeg writes it.
  const qsizetype frameBytes = 720 * 2 * 608;
  ASSERT_GE(raw.size(), frameBytes * 3);
  // The first coded row that is visible. With reversal the window is rows 31 to 606, so one
  // padding line shows at the top and the last picture line is left out.
  for (const auto& [reverse, firstRow] : {std::pair{false, 32}, std::pair{true, 31}}) {
    SCOPED_TRACE(reverse ? "reversed" : "not reversed");
    ScopedLogRecorder log;
    RecordingDelegate delegate;
    auto decoder = makeDecoder(movie.format, delegate, reverse);
    // The output size is already known before setup() is called.
    EXPECT_EQ(decoder->outputDimensions(), (VNKOutputDimensions{720, 576}));
    ASSERT_TRUE(decoder->setup());
    EXPECT_TRUE(decoder->isIMX());
    EXPECT_FALSE(decoder->usesPixelTransfer());
    for (size_t i = 0; i < 3; ++i) decoder->decodeSampleBuffer(movie.samples[i], true);
    decoder->finish();
    ASSERT_EQ(delegate.pictures.size(), 3u);
    EXPECT_TRUE(delegate.failures.empty());
    for (size_t i = 0; i < 3; ++i) {
      const PixelBuffer& picture = delegate.picture(i);
      ASSERT_EQ(picture.width(), 720);
      ASSERT_EQ(picture.height(), 576);
      for (int32_t y = 0; y < 576; ++y) {
        // Row 0 of picture 1 without reversal, for example, starts at 875520 + 32 * 1440 = 921600.
        const QByteArray expected = raw.mid(qsizetype(i) * frameBytes + qsizetype(firstRow + y) * 1440, 1440);
        ASSERT_EQ(rowBytes(picture, y), expected) << "picture " << i << " row " << y;
      }
      // The decode time of the sample last given to the decoder when the picture came out: its
      // own, or a later one's while its conversion ran beside the next samples' decoding.
      EXPECT_GE(delegate.pictures[i].decodingTimestamp, movie.samples[i]->decodeTimeStamp());
      EXPECT_LE(delegate.pictures[i].decodingTimestamp, movie.samples[2]->decodeTimeStamp());
    }
  }
}

// Asking for a size other than the trimmed picture brings in the pixel transfer, which the IMX
// test at 720 x 576 does without.
TEST(VideoToolboxDecoder, IMXOfAnotherSizeGoesThroughThePool) {
  const Movie movie = readVideoSamples("imx50.mxf");
  ASSERT_GE(movie.samples.size(), 1u);
  const QByteArray raw = ffmpegRawUYVY("imx50.mxf");
  ASSERT_GE(raw.size(), 720 * 2 * 608);
  RecordingDelegate delegate;
  auto decoder = makeDecoder(movie.format, delegate, false, VNKOutputDimensions{360, 288});
  ASSERT_TRUE(decoder->setup());
  EXPECT_TRUE(decoder->usesPixelTransfer());
  decoder->decodeSampleBuffer(movie.samples[0], true);
  decoder->finish();
  ASSERT_EQ(delegate.pictures.size(), 1u);
  const PixelBuffer& picture = delegate.picture(0);
  ASSERT_EQ(picture.width(), 360);
  ASSERT_EQ(picture.height(), 288);
  // The trimmed picture, scaled: the padding takes no part.
  QByteArray trimmed = raw.mid(32 * 1440, 576 * 1440);
  // Wraps the 576 lines below the padding as a picture of their own; the byte array stays in scope
  // until the end of the test.
  auto source = PixelBuffer::createWithBytes(720, 576, kPixelFormat_422YpCbCr8,
                                             reinterpret_cast<uint8_t*>(trimmed.data()), 1440, {});
  auto expected = PixelBuffer::create(360, 288, kPixelFormat_422YpCbCr8);
  ASSERT_TRUE(source && expected);
  PixelTransferSession transfer;
  // The expected picture is scaled by the same class, so the comparison shows which lines went
  // into the scaling and says nothing about its quality.
  ASSERT_EQ(transfer.transferImage(*source, *expected), 0);
  for (int32_t y = 0; y < 288; ++y) ASSERT_EQ(rowBytes(picture, y), rowBytes(*expected, y)) << "row " << y;
}

TEST(VideoToolboxDecoder, FinishDeliversHeldPicturesWithTheLastDecodeTime) {
  const Movie movie = readVideoSamples("h264_df.mov");
  ASSERT_EQ(movie.samples.size(), 60u);
  RecordingDelegate delegate;
  auto decoder = makeDecoder(movie.format, delegate);
  ASSERT_TRUE(decoder->setup());
  // The first ten samples are decoded but not wanted. Later pictures may depend on them, yet none
  // of them may reach the delegate, which leaves 60 - 10 = 50.
  for (size_t i = 0; i < 10; ++i) decoder->decodeSampleBuffer(movie.samples[i], false);
  EXPECT_TRUE(delegate.pictures.empty());
  for (size_t i = 10; i < movie.samples.size(); ++i) decoder->decodeSampleBuffer(movie.samples[i], true);
  const size_t beforeFinish = delegate.pictures.size();
  decoder->finish();
  ASSERT_EQ(delegate.pictures.size(), 50u);
  // At least one picture must still be held here, or the loop below would check nothing.
  EXPECT_LT(beforeFinish, 50u);
  EXPECT_TRUE(delegate.failures.empty());
  for (size_t i = beforeFinish; i < delegate.pictures.size(); ++i) {
    // Held pictures come out after the last sample went in, so they carry its decode time and not
    // their own.
    EXPECT_EQ(delegate.pictures[i].decodingTimestamp, movie.samples.back()->decodeTimeStamp());
  }
  EXPECT_EQ(delegate.picture(0).width(), 640);
  EXPECT_EQ(delegate.picture(0).height(), 360);
}

// A sample that fails is decoded once more; when that fails too, a wanted picture is reported.
TEST(VideoToolboxDecoder, FailedSampleIsRetriedOnceThenReported) {
  const Movie movie = readVideoSamples("ima4.mov");  // Photo-JPEG: one sample at a time
  ASSERT_GE(movie.samples.size(), 2u);
  const SampleBuffer::Ptr corrupt = DecoderTestSupport::garbageLike(*movie.samples[0], 11);

  // Number of error lines a single failed attempt writes. It is measured rather than assumed,
  // because one failure may log several lines.
  int oneAttempt = 0;
  {
    ScopedFFmpegErrorCounter errors;
    auto session = DecompressionSession::create(movie.format, {}, {});
    ASSERT_TRUE(session);
    ASSERT_LT(session->decode(*corrupt), 0);
    oneAttempt = errors.errors();
  }
  // Also keeps the division below from dividing by zero.
  ASSERT_GT(oneAttempt, 0);

  for (const bool shouldOutput : {true, false}) {
    SCOPED_TRACE(shouldOutput ? "wanted" : "not wanted");
    ScopedLogRecorder log;
    RecordingDelegate delegate;
    auto decoder = makeDecoder(movie.format, delegate);
    ASSERT_TRUE(decoder->setup());
    int attempts = 0;
    {
      ScopedFFmpegErrorCounter errors;
      decoder->decodeSampleBuffer(corrupt, shouldOutput);
      // If one attempt logs 3 lines, for example, 6 lines mean that the sample was decoded twice.
      attempts = errors.errors() / oneAttempt;
    }
    EXPECT_EQ(attempts, 2);
    // A good sample after the bad one shows that the decoder goes on working and that the failed
    // one left no picture behind.
    decoder->decodeSampleBuffer(movie.samples[1], true);
    decoder->finish();
    ASSERT_EQ(delegate.pictures.size(), 1u);
    EXPECT_EQ(delegate.pictures[0].sample->presentationTimeStamp(), movie.samples[1]->presentationTimeStamp());
    // The failure goes to the written log and is not shown to the user, and for an unwanted
    // picture it is not even written.
    const bool logged = !log.writtenMatching("Decoding failed. Error: ").isEmpty();
    EXPECT_TRUE(log.shown().empty());
    if (shouldOutput) {
      ASSERT_EQ(delegate.failures.size(), 1u);
      EXPECT_EQ(delegate.failures[0], corrupt->presentationTimeStamp());
      EXPECT_TRUE(logged);
    } else {
      EXPECT_TRUE(delegate.failures.empty());
      EXPECT_FALSE(logged);
    }
  }
}

// A subtype without a decoder makes setup() return false and shows one error that names the
// subtype and the size.
TEST(VideoToolboxDecoder, UnknownSubtypeFailsSetup) {
  ScopedLogRecorder log;
  RecordingDelegate delegate;
  auto decoder = makeDecoder(describe("xxxx", 720, 576), delegate);
  EXPECT_FALSE(decoder->setup());
  const auto shown = log.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, QStringLiteral("Error creating decoder: Decoder not found ('xxxx' 720 x 576)"));
  EXPECT_EQ(shown[0].second, VNKLogLevelError);
  // Decoding without a session reports the wanted picture.
  const SampleTimingInfo timing{MediaTime::make(1, 25), MediaTime::make(3, 25), {}};
  // The sample's presentation time is 3/25, and the failure has to carry that time and not the
  // duration of 1/25.
  decoder->decodeSampleBuffer(
      SampleBuffer::create(describe("xxxx", 720, 576), BlockBuffer::fromBytes("x"), 1, {timing}), true);
  ASSERT_EQ(delegate.failures.size(), 1u);
  EXPECT_EQ(delegate.failures[0], MediaTime::make(3, 25));
}

// Frame threads report a sample's error later: it still reaches the delegate, with that sample's
// time, and the pictures around it come out.
TEST(VideoToolboxDecoder, LateErrorOfACorruptSampleIsReported) {
  const Movie movie = readVideoSamples("prores_hq.mov");
  ASSERT_GE(movie.samples.size(), 6u);
  const SampleBuffer::Ptr& original = movie.samples[3];
  // Works on a copy of the bytes, so the movie's own sample stays intact.
  QByteArray bytes(reinterpret_cast<const char*>(original->dataBuffer().data()), qsizetype(original->dataBuffer().size()));
  for (qsizetype i = 8; i < bytes.size(); ++i) bytes[i] = char(0xFF);  // past the frame header: garbage
  // Keeps the original's format and timing, so that the reported failure can be matched to this
  // sample by its time.
  auto corrupt = SampleBuffer::create(original->formatDescription(), BlockBuffer::fromBytes(bytes), 1,
                                      original->timingInfo());
  ASSERT_TRUE(corrupt);
  RecordingDelegate delegate;
  auto decoder = makeDecoder(movie.format, delegate);
  ASSERT_TRUE(decoder->setup());
  for (size_t i = 0; i < movie.samples.size(); ++i) decoder->decodeSampleBuffer(i == 3 ? corrupt : movie.samples[i], true);
  // An error still pending in the frame threads has to arrive by the end of this call, so the
  // failures are counted after it.
  decoder->finish();
  ASSERT_EQ(delegate.failures.size(), 1u);
  EXPECT_EQ(delegate.failures[0], original->presentationTimeStamp());
  // Exactly one picture is lost: the corrupt sample must not take its neighbours with it.
  EXPECT_EQ(delegate.pictures.size(), movie.samples.size() - 1);
}
