/*
 * Decodes real movie fixtures and checks the pictures the decoder hands to its delegate.
 * Compressed samples come from a movie reader, pass through the decoder one by one and end up in a
 * recorder, together with any failures. The pictures are then compared with the output of the
 * ffmpeg command-line tool, or with a second decoding of the same file. A decoder needs its pixel
 * format and delegate before setup(), and finish() after the last sample, because it may hold
 * pictures back until then.
 */
#include "VNKFFmpegDecoder.h"

#include "AssetReaderTestSupport.h"
#include "DecoderTestSupport.h"
#include "PixelBuffer.h"
#include "VNKFFmpegMovieAssetReader.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace AssetReaderTestSupport;

namespace {

using RecordingDecoderDelegate = DecoderTestSupport::PictureRecorder;

// A reader and its decoder, set up for one output.
struct Decoding {
  // Declared before the decoder so that it is destroyed after it; the decoder is built on the
  // reader's codec context.
  std::shared_ptr<VNKFFmpegMovieAssetReader> reader;
  std::unique_ptr<VNKFFmpegDecoder> decoder;
  // The decoder is given this member's address, so a Decoding has to stay where it was
  // constructed.
  RecordingDecoderDelegate delegate;

  // A constructor cannot use the ASSERT macros, so an unreadable file leaves the decoder null.
  // That is why tests check the decoder before using it.
  explicit Decoding(const QString& name, uint32_t pixelFormat = kPixelFormat_422YpCbCr8, bool reverseField = false)
      : reader(openMovie(mediaFixture(name))) {
    EXPECT_TRUE(reader->isValid()) << name.toStdString();
    if (!reader->isValid()) return;
    decoder = std::make_unique<VNKFFmpegDecoder>(reader->codecContext(), reader->videoStreamTimeBase(), reverseField);
    decoder->setPixelFormat(pixelFormat);
    decoder->setDelegate(&delegate);
    EXPECT_TRUE(decoder->setup());
  }
  // Feeds the samples, then finishes.
  void decode(const std::vector<SampleBuffer::Ptr>& samples, bool finish = true) {
    // The second argument says whether a picture is wanted for this sample.
    for (const auto& sample : samples) decoder->decodeSampleBuffer(sample, true);
    if (finish) decoder->finish();
  }
};

using TestSupport::pictureMD5;
using TestSupport::visibleRows;

QStringList framemd5(const QString& name, const QStringList& output) {
  return TestSupport::ffmpegFrameMD5s(mediaFixture(name), output);
}

// The pictures of `ffmpeg -f rawvideo`, cut into frames of `frameBytes`.
std::vector<QByteArray> rawFrames(const QString& name, const QStringList& output, qsizetype frameBytes) {
  // Maps video alone, so no audio bytes end up between the frames. A trailing piece shorter than a
  // frame is dropped, and frameBytes must be above zero or the loop would not advance.
  const QByteArray raw = TestSupport::runFFmpeg(QStringList{"-i", mediaFixture(name), "-map", "0:v"} + output +
                                                QStringList{"-f", "rawvideo", "-"});
  std::vector<QByteArray> frames;
  for (qsizetype at = 0; at + frameBytes <= raw.size(); at += frameBytes) frames.push_back(raw.mid(at, frameBytes));
  return frames;
}

}  // namespace

// Pictures as the ffmpeg tool decodes and converts them with the same scaler: exact digests.
// (4:2:0 sources go through a vertical chroma filter; against the tool's default bicubic one
// they stay near 41 dB, so the tool is given our bilinear filter.)
TEST(FFmpegDecoderTest, PicturesMatchTheFFmpegTool) {
  struct Case {
    const char* file;
    int width, height;
  };
  const Case cases[] = {
      {"dvhd1080.mov", 1440, 1080},  // DVCPRO HD, 4:2:2
      {"avci100.mov", 1920, 1080},   // AVC-Intra 100, 10-bit 4:2:2
      {"h264_ac3.ts", 1280, 720},    // H.264 4:2:0
      {"gop50.ts", 640, 360},        // H.264 4:2:0 with B-frames
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Decoding decoding(c.file);
    ASSERT_TRUE(decoding.decoder);
    // The output has the stored size of the stream, so the DVCPRO HD file gives 1440 and is not
    // widened to 1920.
    EXPECT_EQ(decoding.decoder->outputDimensions(), (VNKOutputDimensions{c.width, c.height}));
    decoding.decode(videoSamples(*decoding.reader));
    const auto& pictures = decoding.delegate.pictures;
    EXPECT_TRUE(decoding.delegate.failures.empty());

    const auto digests = framemd5(c.file, {"-sws_flags", "bilinear", "-pix_fmt", "uyvy422"});
    // Checked before the loop, which uses the picture index to read the digests.
    ASSERT_EQ(pictures.size(), size_t(digests.size()));
    for (size_t i = 0; i < pictures.size(); ++i) {
      EXPECT_EQ(pictureMD5(*pictures[i].sample->imageBuffer()), digests[i]) << "picture " << i;
    }
    // Presentation order, one frame apart.
    for (size_t i = 1; i < pictures.size(); ++i) {
      const SampleBuffer& previous = *pictures[i - 1].sample;
      // Times are compared exactly: each picture starts where the one before it ends, even when
      // the samples were fed in a different decode order.
      EXPECT_EQ(pictures[i].sample->presentationTimeStamp(), previous.presentationTimeStamp() + previous.duration())
          << "picture " << i;
    }
  }
}

// Covers both ways a picture can come out, during a decode call or at the final drain, and then
// reuses the same decoder.
TEST(FFmpegDecoderTest, FinishDeliversHeldPicturesWithDecodeTimeZeroAndTheDecoderGoesOn) {
  Decoding decoding("gop50.ts");
  ASSERT_TRUE(decoding.decoder);
  EXPECT_EQ(decoding.decoder->framesNeededForPlayback(), 5);
  const auto samples = videoSamples(*decoding.reader, 12);
  ASSERT_EQ(samples.size(), 12u);
  auto& pictures = decoding.delegate.pictures;

  decoding.decode(samples, false);
  // Taken as a number now, because finish() appends to the same list and this marks where the
  // drained pictures begin.
  const size_t beforeFinish = pictures.size();
  ASSERT_LT(beforeFinish, samples.size()) << "B-frames keep pictures back";
  // Pictures that come out while a sample is decoded carry that sample's decode time.
  for (size_t i = 0; i < beforeFinish; ++i) {
    const bool ofASample = std::any_of(samples.begin(), samples.end(), [&](const SampleBuffer::Ptr& sample) {
      return sample->decodeTimeStamp() == pictures[i].decodingTimestamp;
    });
    EXPECT_TRUE(ofASample) << pictures[i].decodingTimestamp.debugString();
  }
  decoding.decoder->finish();
  ASSERT_EQ(pictures.size(), samples.size());
  // No sample is being decoded during the drain, so there is no decode time to pass on and zero
  // stands in for it.
  for (size_t i = beforeFinish; i < pictures.size(); ++i) EXPECT_EQ(pictures[i].decodingTimestamp, MediaTime::zero());

  // After the drain the same samples decode again to the same pictures.
  QStringList first;
  for (const auto& picture : pictures) first.push_back(pictureMD5(*picture.sample->imageBuffer()));
  // Emptied so that the second run is counted alone. libavcodec accepts no packets after a drain
  // until it is flushed, so this run would give nothing if finish() left the codec in that state.
  pictures.clear();
  decoding.decode(samples);
  ASSERT_EQ(pictures.size(), samples.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_EQ(pictureMD5(*pictures[i].sample->imageBuffer()), first[i]) << i;
  }
}

// Moving the picture down by a line puts each line into the other field. Output line y must be
// source line y - 1, the top line is filled with black, and the last source line falls off.
TEST(FFmpegDecoderTest, ReverseFieldMovesThePictureOneLineDown) {
  Decoding plain("avci100.mov");
  Decoding reversed("avci100.mov", kPixelFormat_422YpCbCr8, true);
  ASSERT_TRUE(plain.decoder && reversed.decoder);
  EXPECT_EQ(reversed.decoder->reverseFieldOrder(), std::optional<bool>(true));
  const auto samples = videoSamples(*plain.reader, 2);
  plain.decode(samples);
  // The second decoder gets samples from its own reader, so the two decodings share no codec
  // context.
  reversed.decode(videoSamples(*reversed.reader, 2));
  ASSERT_EQ(plain.delegate.pictures.size(), 2u);
  ASSERT_EQ(reversed.delegate.pictures.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const PixelBuffer& source = *plain.delegate.pictures[i].sample->imageBuffer();
    const PixelBuffer& moved = *reversed.delegate.pictures[i].sample->imageBuffer();
    ASSERT_EQ(moved.height(), 1080);
    const size_t bytes = PixelBuffer::minimumBytesPerRow(kPixelFormat_422YpCbCr8, 1920);
    // Black in this format is 0x80 for the chroma bytes at even positions and 0x10 for the luma
    // bytes at odd ones.
    for (size_t b = 0; b < bytes; ++b) ASSERT_EQ(moved.row(0)[b], b % 2 ? 0x10 : 0x80) << b;
    // Compares the 3840 visible bytes of each line, since a row may be followed by padding.
    for (int y = 1; y < 1080; ++y) ASSERT_EQ(std::memcmp(moved.row(y), source.row(y - 1), bytes), 0) << "line " << y;
  }
}

// The 10-bit output is compared byte for byte with the tool's. The RGB outputs are checked for
// count, format, size and opaque alpha.
TEST(FFmpegDecoderTest, EveryOutputFormatGivesPictures) {
  const uint32_t formats[] = {kPixelFormat_422YpCbCr10, kPixelFormat_32RGBA, kPixelFormat_32BGRA, kPixelFormat_32ARGB};
  // The 10-bit source packed as the tool's v210 encoder packs it.
  const qsizetype v210Frame = qsizetype(PixelBuffer::minimumBytesPerRow(kPixelFormat_422YpCbCr10, 1920)) * 1080;
  const auto encoded = rawFrames("avci100.mov", {"-c:v", "v210"}, v210Frame);
  for (uint32_t format : formats) {
    SCOPED_TRACE(fourCCString(format));
    Decoding decoding("avci100.mov", format);
    ASSERT_TRUE(decoding.decoder);
    decoding.decode(videoSamples(*decoding.reader));
    const auto& pictures = decoding.delegate.pictures;
    ASSERT_EQ(pictures.size(), encoded.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
      const PixelBuffer& image = *pictures[i].sample->imageBuffer();
      ASSERT_EQ(image.pixelFormat(), format);
      ASSERT_EQ(image.width(), 1920);
      ASSERT_EQ(image.height(), 1080);
      if (format == kPixelFormat_422YpCbCr10) {
        EXPECT_EQ(visibleRows(image), encoded[i]) << "picture " << i;
      } else {
        // Alpha is the first byte of a pixel in ARGB and the last in RGBA and BGRA.
        const int alpha = format == kPixelFormat_32ARGB ? 0 : 3;
        // Samples a grid of 12 lines by 20 columns; testing each pixel would add much time and
        // little else.
        for (int y = 0; y < 1080; y += 97) {
          for (int x = 0; x < 1920; x += 101) ASSERT_EQ(image.row(y)[4 * x + alpha], 255) << x << "," << y;
        }
      }
    }
  }
}

// The stream changes from 1280 × 720 to 640 × 360 in the middle: each picture is scaled from its
// own size, so nothing is read past the smaller frames and the later pictures are exactly the
// small stream scaled up by the same scaler.
TEST(FFmpegDecoderTest, SizeChangeMidStreamIsScaledFromEachFramesOwnSize) {
  Decoding decoding("change.ts");
  ASSERT_TRUE(decoding.decoder);
  // The output size is set from the start of the stream and stays 1280 x 720 after the change.
  EXPECT_EQ(decoding.decoder->outputDimensions(), (VNKOutputDimensions{1280, 720}));
  decoding.decode(videoSamples(*decoding.reader));
  const auto& pictures = decoding.delegate.pictures;
  EXPECT_TRUE(decoding.delegate.failures.empty());

  auto digests = framemd5("h264_ac3.ts", {"-sws_flags", "bilinear", "-pix_fmt", "uyvy422"});
  // Remembered before the small stream's digests are appended, so that a failure message can tell
  // which half a picture belongs to.
  const size_t large = size_t(digests.size());
  digests += framemd5("gop50.ts", {"-vf", "scale=1280:720:flags=bilinear", "-pix_fmt", "uyvy422"});
  ASSERT_EQ(pictures.size(), size_t(digests.size()));
  for (size_t i = 0; i < pictures.size(); ++i) {
    const PixelBuffer& image = *pictures[i].sample->imageBuffer();
    ASSERT_EQ(image.width(), 1280);
    ASSERT_EQ(image.height(), 720);
    EXPECT_EQ(pictureMD5(image), digests[i]) << (i < large ? "large picture " : "small picture ") << i;
  }
}

// Two decodings of one file run side by side, one with a ruined second sample. The damage must
// stay with that sample and leave its neighbours as they are in the clean run.
TEST(FFmpegDecoderTest, CorruptPacketFailsAloneAndTheNextDecodes) {
  Decoding clean("dvhd1080.mov");
  Decoding damaged("dvhd1080.mov");
  ASSERT_TRUE(clean.decoder && damaged.decoder);
  const auto samples = videoSamples(*clean.reader);
  ASSERT_GE(samples.size(), 4u);
  clean.decode(samples);

  std::vector<SampleBuffer::Ptr> fed = videoSamples(*damaged.reader);
  ASSERT_EQ(fed.size(), samples.size());
  // Copies the bytes, so that the reader's own sample is not altered by the inversion.
  QByteArray bytes(reinterpret_cast<const char*>(fed[1]->dataBuffer().data()), qsizetype(fed[1]->dataBuffer().size()));
  for (auto& byte : bytes) byte = char(~byte);
  // Keeps the original format and timing, because the failure is recognised by its presentation
  // time.
  fed[1] = SampleBuffer::create(fed[1]->formatDescription(), BlockBuffer::fromBytes(bytes), 1, fed[1]->timingInfo());
  damaged.decode(fed);

  const auto& failures = damaged.delegate.failures;
  const auto& pictures = damaged.delegate.pictures;
  // Either outcome is accepted: the decoder reports this one sample as failed, or it leaves
  // exactly one picture out.
  const bool reported = failures.size() == 1 && failures[0] == fed[1]->presentationTimeStamp();
  const bool dropped = pictures.size() == samples.size() - 1;
  EXPECT_TRUE(reported || dropped) << failures.size() << " failures, " << pictures.size() << " pictures";
  // Every other picture is the clean one of its time.
  size_t matched = 0;
  for (const auto& picture : pictures) {
    for (const auto& reference : clean.delegate.pictures) {
      if (picture.sample->presentationTimeStamp() != reference.sample->presentationTimeStamp()) continue;
      // Should the damaged sample still give a picture, its content is not judged.
      if (picture.sample->presentationTimeStamp() == fed[1]->presentationTimeStamp()) continue;
      EXPECT_EQ(visibleRows(*picture.sample->imageBuffer()), visibleRows(*reference.sample->imageBuffer()));
      ++matched;
    }
  }
  // Without this count the loop would also pass if pictures were missing or had unexpected times.
  EXPECT_EQ(matched, samples.size() - 1);
}

// A sample sent without output is decoded as a reference only: no picture and no failure for it,
// and the pictures that need it are whole.
TEST(FFmpegDecoderTest, SampleSentWithoutOutputGivesNeitherPictureNorFailure) {
  Decoding reference("gop50.ts");
  Decoding hiding("gop50.ts");
  ASSERT_TRUE(reference.decoder && hiding.decoder);
  const auto samples = videoSamples(*reference.reader, 12);
  ASSERT_EQ(samples.size(), 12u);
  reference.decode(samples);
  ASSERT_EQ(reference.delegate.pictures.size(), samples.size());

  // The second sample in decode order is a reference the B-frames after it use.
  const auto fed = videoSamples(*hiding.reader, 12);
  const MediaTime hidden = fed[1]->presentationTimeStamp();
  // The hidden sample is still decoded, since later pictures are predicted from it. Skipping it
  // altogether would damage them, and the digests below would differ.
  for (size_t i = 0; i < fed.size(); ++i) hiding.decoder->decodeSampleBuffer(fed[i], i != 1);
  // An empty sample sent without output fails nobody either.
  auto empty = SampleBuffer::create(fed[2]->formatDescription(), BlockBuffer(), 1, fed[2]->timingInfo());
  hiding.decoder->decodeSampleBuffer(empty, false);
  hiding.decoder->finish();

  EXPECT_TRUE(hiding.delegate.failures.empty());
  ASSERT_EQ(hiding.delegate.pictures.size(), samples.size() - 1);
  for (const auto& picture : hiding.delegate.pictures) {
    const MediaTime time = picture.sample->presentationTimeStamp();
    EXPECT_NE(time, hidden);
    // Matched by time, because the missing picture shifts the positions of those after it.
    const auto same = std::find_if(reference.delegate.pictures.begin(), reference.delegate.pictures.end(),
                                   [&](const auto& other) { return other.sample->presentationTimeStamp() == time; });
    ASSERT_NE(same, reference.delegate.pictures.end());
    EXPECT_EQ(pictureMD5(*picture.sample->imageBuffer()), pictureMD5(*same->sample->imageBuffer()))
        << time.debugString();
  }
}

// Covers two separate causes: a usable codec with a pixel format that is not offered as output,
// and a context for which no decoder exists.
TEST(FFmpegDecoderTest, SetupFailsWithoutDecoderOrOutputFormat) {
  auto reader = openMovie(mediaFixture("gop50.ts"));
  ASSERT_TRUE(reader->isValid());
  {
    VNKFFmpegDecoder decoder(reader->codecContext(), reader->videoStreamTimeBase(), false);
    decoder.setPixelFormat(fourCC("yuvs"));
    EXPECT_FALSE(decoder.setup());
  }
  AVCodecContext* unknown = avcodec_alloc_context3(nullptr);
  unknown->codec_id = AV_CODEC_ID_NONE;
  {
    // The inner block ends the decoder's life before the context it was given is freed below.
    VNKFFmpegDecoder decoder(unknown, AVRational{1, 25}, false);
    EXPECT_FALSE(decoder.setup());
  }
  avcodec_free_context(&unknown);
}
