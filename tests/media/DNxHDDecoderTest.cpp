/*
 * Runs VNKDNxHDDecoder against real movies and the DNx library it loads at run time, comparing the
 * pictures with what FFmpeg makes of the same files. A typical test reads the samples of a
 * fixture, builds a decoder with makeDecoder, calls setup, feeds the samples and then looks at the
 * pictures and failures the collector received. The record tests need no library: they check the
 * structures handed to it and where the compression ID is found. The fixture class redirects the
 * library through an environment variable, and since the library's use count is shared by the
 * whole process, each fixture test must end with it back at zero.
 */
#include "VNKDNxHDDecoder.h"

#include "AssetReaderTestSupport.h"
#include "DecoderTestSupport.h"
#include "PixelBuffer.h"
#include "TestSupport.h"
#include "VNKFFmpegMovieAssetReader.h"
#include "VNKLogController.h"


#include "LogRecorder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <barrier>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

extern "C" {
#include <libavutil/log.h>
}

using namespace AssetReaderTestSupport;

namespace {

// Names the environment variable that overrides the library path. Changing it affects the whole
// process, so tests set it only while no decoder is being set up on another thread.
constexpr const char* kLibraryVariable = "CALDRANE_DNX_LIBRARY";

// Points the decoder at the freshly built library for one test and puts the variable back after.
class DNxHDDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into a string because the pointer from getenv may become invalid once
    // setenv changes the variable.
    if (const char* value = std::getenv(kLibraryVariable)) saved_ = value;
    setenv(kLibraryVariable, CALDRANE_DNX_LIBRARY_PATH, 1);
  }
  void TearDown() override {
    // Objects local to a test body are destroyed before TearDown runs, so a count above zero means
    // that a decoder or a failed set-up kept its use of the library.
    EXPECT_EQ(VNKDNxHDDecoder::libraryUserCount(), 0);
    // A variable that was not set before has to be removed again, not set to some value, or later
    // code would still see an override.
    if (saved_) {
      setenv(kLibraryVariable, saved_->c_str(), 1);
    } else {
      unsetenv(kLibraryVariable);
    }
  }

 private:
  std::optional<std::string> saved_;
};

// The library's own view of the calls made into it.
DNXCallCounts libraryCallCounts() {
  // Opened once and never closed, so the library and its counters stay loaded even when the
  // decoders let go of it. The counts run on through the process, which is why callers compare two
  // snapshots.
  static void* handle = dlopen(CALDRANE_DNX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  DNXCallCounts counts{};
  if (!handle) {
    ADD_FAILURE() << dlerror();
    return counts;
  }
  auto get = reinterpret_cast<DNX_GetCallCountsFunction>(dlsym(handle, "DNX_GetCallCounts"));
  // Without the function the counts stay at the zeros they were initialised with.
  if (get) get(&counts);
  return counts;
}

using Collector = DecoderTestSupport::PictureRecorder;
using Picture = Collector::Picture;
using TestSupport::pictureMD5;

// Every video sample of the movie; the test fails when it has none.
Movie readMovie(const QString& name) {
  Movie movie = readVideoSamples(name);
  // These checks are not fatal because gtest's ASSERT macros need a function that returns void.
  // After a failure the caller still gets the movie and goes on with it.
  EXPECT_TRUE(movie.reader->isValid()) << name.toStdString() << " does not open";
  EXPECT_FALSE(movie.samples.empty()) << name.toStdString();
  return movie;
}

QStringList ffmpegFrameMD5s(const QString& name, const QStringList& output) {
  return TestSupport::ffmpegFrameMD5s(mediaFixture(name), output);
}

// Configures a decoder but leaves setup to the caller, so that tests can also check a set-up that
// fails. The collector is passed by address and has to live as long as the decoder may report to
// it. Without a size the decoder keeps its own choice of output dimensions.
std::unique_ptr<VNKDNxHDDecoder> makeDecoder(const FormatDescription::Ptr& format, Collector& collector,
                                             uint32_t pixelFormat = kPixelFormat_422YpCbCr8,
                                             std::optional<VNKOutputDimensions> size = std::nullopt) {
  auto decoder = std::make_unique<VNKDNxHDDecoder>(format);
  if (size) decoder->setOutputDimensions(*size);
  decoder->setPixelFormat(pixelFormat);
  decoder->setDelegate(&collector);
  return decoder;
}

// The format with its 'ARES' payload replaced, or without any atoms when `ares` is empty.
FormatDescription::Ptr withARES(const FormatDescription& format, const QByteArray& ares) {
  QVariantMap extensions = format.extensions();
  // The whole atoms entry goes, not just 'ARES', so the new format has either the given payload as
  // its only atom or no atoms.
  extensions.remove(kFormatDescriptionExtension_SampleDescriptionExtensionAtoms);
  if (!ares.isEmpty()) {
    extensions.insert(kFormatDescriptionExtension_SampleDescriptionExtensionAtoms, QVariantMap{{"ARES", ares}});
  }
  return FormatDescription::createVideo(format.mediaSubType(), format.dimensions().width, format.dimensions().height,
                                        extensions);
}

// Builds the smallest payload the tests need: a tag in the first eight bytes and the compression
// ID in bytes 8 to 11, most significant byte first. For 1256, which is 0x4E8, these bytes are 00
// 00 04 E8. The rest stays zero.
QByteArray aresWithCompressionID(uint32_t compressionID) {
  QByteArray payload(112, '\0');
  payload.replace(0, 8, "ARES0001");
  for (int i = 0; i < 4; ++i) payload[8 + i] = char((compressionID >> (24 - 8 * i)) & 0xFF);
  return payload;
}

// Keeps the model's format and timing and swaps only the data, so a failure can be recognised by
// the presentation time of the model.
SampleBuffer::Ptr sampleWithBytes(const SampleBuffer& model, QByteArray bytes) {
  return SampleBuffer::create(model.formatDescription(), BlockBuffer::fromBytes(std::move(bytes)), 1,
                              model.timingInfo());
}

// This QByteArray constructor copies the data, so the result can be changed or outlive the sample.
QByteArray bytesOf(const SampleBuffer& sample) {
  return QByteArray(reinterpret_cast<const char*>(sample.dataBuffer().data()), qsizetype(sample.dataBuffer().size()));
}

// The share of bytes of two pictures of one format and size that differ by at most `tolerance`.
double shareWithin(const PixelBuffer& a, const PixelBuffer& b, int tolerance) {
  // Only the bytes that hold pixels are compared. Rows may be longer than this, and the padding
  // behind the pixels has no defined content. The loops use the size of the first picture, so the
  // second must not be smaller.
  const size_t row = PixelBuffer::minimumBytesPerRow(a.pixelFormat(), a.width());
  size_t close = 0;
  for (int32_t y = 0; y < a.height(); ++y) {
    for (size_t x = 0; x < row; ++x) close += std::abs(int(a.row(y)[x]) - int(b.row(y)[x])) <= tolerance;
  }
  return double(close) / double(row * size_t(a.height()));
}


// What a movie must report after set-up: the compression ID from its format and the size of its
// decoded pictures.
struct FixtureCase {
  const char* name;
  uint32_t compressionID;
  int32_t width;
  int32_t height;
};

const FixtureCase kFixtures[] = {
    {"dnxhd.mov", 1237, 1920, 1080},
    {"dnxhd.mxf", 1237, 1920, 1080},
    {"dnx1080i.mxf", 1242, 1920, 1080},
    {"dnx720.mov", 1251, 1280, 720},
    {"dnxhr.mov", 1273, 1280, 720},
};

}  // namespace

TEST_F(DNxHDDecoderTest, EveryFixtureDecodesLikeFFmpegTo2vuy) {
  for (const FixtureCase& fixture : kFixtures) {
    SCOPED_TRACE(fixture.name);
    Movie movie = readMovie(fixture.name);
    ASSERT_TRUE(movie.format);
    Collector collector;
    auto decoder = makeDecoder(movie.format, collector);
    EXPECT_EQ(decoder->framesNeededForPlayback(), 3);
    ASSERT_TRUE(decoder->setup());
    EXPECT_EQ(decoder->compressionID(), fixture.compressionID);
    EXPECT_FALSE(decoder->usesPixelTransfer());
    // The pictures are examined right after this loop without waiting, so the test relies on each
    // call delivering its result before it returns.
    for (const SampleBuffer::Ptr& sample : movie.samples) decoder->decodeSampleBuffer(sample, false);

    EXPECT_TRUE(collector.failures.empty());
    const QStringList expected = ffmpegFrameMD5s(fixture.name, {"-pix_fmt", "uyvy422"});
    // Fatal because the loop below uses one index for the pictures, the checksums and the samples.
    ASSERT_EQ(collector.pictures.size(), size_t(expected.size()));
    ASSERT_EQ(collector.pictures.size(), movie.samples.size());
    for (size_t i = 0; i < collector.pictures.size(); ++i) {
      const Picture& picture = collector.pictures[i];
      const PixelBuffer& image = *picture.sample->imageBuffer();
      ASSERT_EQ(image.pixelFormat(), kPixelFormat_422YpCbCr8);
      ASSERT_EQ(image.width(), fixture.width);
      ASSERT_EQ(image.height(), fixture.height);
      // The decoder has to lock a buffer to write into it, and this shows that each lock was
      // released before delivery.
      EXPECT_EQ(image.lockCount(), 0);
      EXPECT_EQ(pictureMD5(image), expected[qsizetype(i)]) << "picture " << i;
      EXPECT_EQ(picture.sample->presentationTimeStamp(), movie.samples[i]->presentationTimeStamp());
      EXPECT_EQ(picture.sample->duration(), movie.samples[i]->duration());
      // The picture carries no decode time of its own; the sample's decode time reaches the
      // delegate as a separate value, checked next.
      EXPECT_FALSE(picture.sample->decodeTimeStamp().isValid());
      EXPECT_EQ(picture.decodingTimestamp, movie.samples[i]->decodeTimeStamp());
    }
    // One output description, made from the first picture, serves them all.
    EXPECT_EQ(collector.pictures.front().sample->formatDescription(), collector.pictures.back().sample->formatDescription());
  }
}

TEST_F(DNxHDDecoderTest, V210IsPackedLikeFFmpeg) {
  for (const char* name : {"dnxhd.mov", "dnx720.mov"}) {
    SCOPED_TRACE(name);
    Movie movie = readMovie(name);
    Collector collector;
    auto decoder = makeDecoder(movie.format, collector, kPixelFormat_422YpCbCr10);
    ASSERT_TRUE(decoder->setup());
    EXPECT_FALSE(decoder->usesPixelTransfer());
    for (const SampleBuffer::Ptr& sample : movie.samples) decoder->decodeSampleBuffer(sample, false);
    EXPECT_TRUE(collector.failures.empty());
    // FFmpeg first decodes to planar 10-bit 4:2:2 and then packs that with its v210 encoder, so
    // the checksum covers the packing as well as the decoded values.
    const QStringList expected = ffmpegFrameMD5s(name, {"-pix_fmt", "yuv422p10le", "-c:v", "v210"});
    ASSERT_EQ(collector.pictures.size(), size_t(expected.size()));
    for (size_t i = 0; i < collector.pictures.size(); ++i) {
      const PixelBuffer& image = *collector.pictures[i].sample->imageBuffer();
      ASSERT_EQ(image.pixelFormat(), kPixelFormat_422YpCbCr10);
      EXPECT_EQ(image.width(), movie.format->dimensions().width);
      EXPECT_EQ(image.height(), movie.format->dimensions().height);
      EXPECT_EQ(pictureMD5(image), expected[qsizetype(i)]) << "picture " << i;
    }
  }
}

TEST_F(DNxHDDecoderTest, RGBOutputsHoldTheSamePicture) {
  Movie movie = readMovie("dnxhd.mov");
  struct Output {
    // Each layout lists where its channels lie within a four-byte pixel, so the same comparison
    // works for all three.
    uint32_t format;
    int red, green, blue, alpha;  // byte positions
  };
  const Output outputs[] = {
      {kPixelFormat_32BGRA, 2, 1, 0, 3},
      {kPixelFormat_32ARGB, 1, 2, 3, 0},
      {kPixelFormat_32RGBA, 0, 1, 2, 3},
  };
  std::vector<std::shared_ptr<PixelBuffer>> images;
  for (const Output& output : outputs) {
    Collector collector;
    auto decoder = makeDecoder(movie.format, collector, output.format);
    ASSERT_TRUE(decoder->setup()) << fourCCString(output.format);
    decoder->decodeSampleBuffer(movie.samples.front(), false);
    ASSERT_EQ(collector.pictures.size(), 1u) << fourCCString(output.format);
    // The shared pointer keeps the picture alive after the collector and decoder of this round are
    // gone.
    images.push_back(collector.pictures.front().sample->imageBuffer());
    EXPECT_EQ(images.back()->pixelFormat(), output.format);
    EXPECT_EQ(images.back()->width(), 1920);
    EXPECT_EQ(images.back()->height(), 1080);
  }
  // The same colours in each layout, opaque.
  int64_t brightness = 0;
  for (int32_t y = 0; y < 1080; y += 7) {
    for (int32_t x = 0; x < 1920; x += 5) {
      // The first output is BGRA, so in the reference pixel red is byte 2, green byte 1 and blue
      // byte 0. The steps of 7 rows and 5 columns sample the picture instead of visiting every
      // pixel.
      const uint8_t* reference = images[0]->row(y) + 4 * x;
      for (size_t i = 0; i < images.size(); ++i) {
        const uint8_t* pixel = images[i]->row(y) + 4 * x;
        ASSERT_EQ(pixel[outputs[i].alpha], 255);
        ASSERT_EQ(pixel[outputs[i].red], reference[2]);
        ASSERT_EQ(pixel[outputs[i].green], reference[1]);
        ASSERT_EQ(pixel[outputs[i].blue], reference[0]);
      }
      brightness += reference[0] + reference[1] + reference[2];
    }
  }
  // Three black pictures would pass the comparisons above, so some pixel has to be brighter than
  // zero.
  EXPECT_GT(brightness, 0);
}

TEST_F(DNxHDDecoderTest, RGBMatchesThe2vuyPicture) {
  Movie movie = readMovie("dnxhd.mov");
  Collector yuv, rgb;
  auto yuvDecoder = makeDecoder(movie.format, yuv);
  auto rgbDecoder = makeDecoder(movie.format, rgb, kPixelFormat_32RGBA);
  ASSERT_TRUE(yuvDecoder->setup());
  ASSERT_TRUE(rgbDecoder->setup());
  yuvDecoder->decodeSampleBuffer(movie.samples.front(), false);
  rgbDecoder->decodeSampleBuffer(movie.samples.front(), false);
  ASSERT_EQ(yuv.pictures.size(), 1u);
  ASSERT_EQ(rgb.pictures.size(), 1u);
  const PixelBuffer& uyvy = *yuv.pictures[0].sample->imageBuffer();
  const PixelBuffer& rgba = *rgb.pictures[0].sample->imageBuffer();
  // BT.709 luma of the RGB picture in video range against the decoded luma, where no channel clipped.
  double sum = 0;
  int count = 0;
  for (int32_t y = 0; y < 1080; y += 3) {
    for (int32_t x = 0; x < 1920; x += 3) {
      const uint8_t* p = rgba.row(y) + 4 * x;
      // The range covers the three colour bytes and leaves out alpha, which is 255 throughout and
      // would make every pixel look clipped. A channel at 0 or 255 may have lost part of its
      // value, so luma cannot be recovered from it.
      if (*std::max_element(p, p + 3) == 255 || *std::min_element(p, p + 3) == 0) continue;  // clipped
      // Full-range RGB is scaled to the 219 steps of video luma, which start at 16. A grey of 100
      // gives 16 + 100 * 219 / 255, about 101.9.
      const double luma = 16 + (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) * 219.0 / 255.0;
      // In this layout the bytes run U, Y, V, Y, so the luma of pixel x is byte 2x + 1; for x = 3
      // that is byte 7.
      sum += std::abs(luma - uyvy.row(y)[2 * x + 1]);
      ++count;
    }
  }
  // Keeps the division below from being by zero, and makes sure the average rests on a fair number
  // of pixels.
  ASSERT_GT(count, 1000);
  EXPECT_LT(sum / count, 1.0);
}

TEST_F(DNxHDDecoderTest, A720pPictureIsScaledToA1080Output) {
  Movie movie = readMovie("dnx720.mov");
  Collector native, scaled;
  auto nativeDecoder = makeDecoder(movie.format, native);
  auto scaledDecoder = makeDecoder(movie.format, scaled, kPixelFormat_422YpCbCr8, VNKOutputDimensions{1920, 1080});
  ASSERT_TRUE(nativeDecoder->setup());
  ASSERT_TRUE(scaledDecoder->setup());
  EXPECT_FALSE(nativeDecoder->usesPixelTransfer());
  EXPECT_TRUE(scaledDecoder->usesPixelTransfer());
  // Two samples are decoded and the second picture is compared, so the scaling path is also shown
  // to work beyond its first use.
  for (size_t i = 0; i < 2; ++i) {
    nativeDecoder->decodeSampleBuffer(movie.samples[i], false);
    scaledDecoder->decodeSampleBuffer(movie.samples[i], false);
  }
  ASSERT_EQ(scaled.pictures.size(), 2u);
  EXPECT_TRUE(scaled.failures.empty());
  const PixelBuffer& big = *scaled.pictures[1].sample->imageBuffer();
  const PixelBuffer& small = *native.pictures[1].sample->imageBuffer();
  EXPECT_EQ(big.width(), 1920);
  EXPECT_EQ(big.height(), 1080);
  EXPECT_EQ(scaled.pictures[1].sample->formatDescription()->dimensions(), (VideoDimensions{1920, 1080}));
  // Luma at a point of the large picture is near the luma at the same place of the small one.
  double sum = 0;
  int count = 0;
  for (int32_t y = 0; y < 1080; y += 3) {
    for (int32_t x = 0; x < 1920; x += 3) {
      // Steps of 3 in the large picture land exactly on steps of 2 in the small one: row 1077 maps
      // to row 718 and column 1917 to column 1278, so no rounding enters the comparison.
      sum += std::abs(int(big.row(y)[2 * x + 1]) - int(small.row(y * 2 / 3)[2 * (x * 2 / 3) + 1]));
      ++count;
    }
  }
  // Interpolation changes single values, above all at edges, so the limit is on the average
  // difference and not on each pixel.
  EXPECT_LT(sum / count, 6.0);
}

TEST_F(DNxHDDecoderTest, CompressionID1256Decodes2vuyThroughBGRA) {
  Movie movie = readMovie("dnxhd.mov");
  Collector direct, viaBGRA;
  auto directDecoder = makeDecoder(movie.format, direct);
  // Only the ID in the format changes; the picture data is still that of dnxhd.mov. This lets the
  // BGRA path be compared with the direct one on the same source.
  auto bgraDecoder = makeDecoder(withARES(*movie.format, aresWithCompressionID(1256)), viaBGRA);
  ASSERT_TRUE(directDecoder->setup());
  ASSERT_TRUE(bgraDecoder->setup());
  EXPECT_EQ(bgraDecoder->compressionID(), 1256u);
  EXPECT_TRUE(bgraDecoder->usesPixelTransfer());  // at equal sizes
  directDecoder->decodeSampleBuffer(movie.samples.front(), false);
  bgraDecoder->decodeSampleBuffer(movie.samples.front(), false);
  ASSERT_EQ(viaBGRA.pictures.size(), 1u);
  const PixelBuffer& image = *viaBGRA.pictures[0].sample->imageBuffer();
  EXPECT_EQ(image.pixelFormat(), kPixelFormat_422YpCbCr8);
  const PixelBuffer& reference = *direct.pictures[0].sample->imageBuffer();
  // The same picture; saturated colours of this BT.601 source move when clipped to RGB under BT.709.
  EXPECT_GT(shareWithin(image, reference, 16), 0.99);
  EXPECT_GT(shareWithin(image, reference, 1), 0.25);
}

TEST(DNxHDDecoderRecords, RecordsFollowTheCompressionIDAndPixelFormat) {
  // The first four fields are the input and the raster expected for it, the next five the output
  // record, and the last the format the library writes, which can differ from the one asked for.
  struct Case {
    uint32_t compressionID;
    uint32_t pixelFormat;
    uint32_t width, height;
    uint32_t colorModel, layout, scanMode, rasterMode, bytesPerRow;
    uint32_t decodeFormat;
  };
  // Row lengths follow from the width: 1920 pixels take 3840 bytes at two bytes each and 7680 at
  // four. v210 rows come in blocks of 48 pixels and 128 bytes, so 1920 pixels are 40 blocks or
  // 5120 bytes, and 1280 pixels are rounded up to 27 blocks or 3456 bytes.
  const Case cases[] = {
      {1237, kPixelFormat_422YpCbCr8, 1920, 1080, 1, 2, 64, 1, 3840, kPixelFormat_422YpCbCr8},
      {1242, kPixelFormat_422YpCbCr8, 1920, 1080, 1, 2, 1, 1, 3840, kPixelFormat_422YpCbCr8},
      {1244, kPixelFormat_422YpCbCr8, 1920, 1080, 1, 2, 1, 4, 3840, kPixelFormat_422YpCbCr8},
      {1260, kPixelFormat_422YpCbCr8, 1920, 1080, 1, 2, 1, 1, 3840, kPixelFormat_422YpCbCr8},
      {1250, kPixelFormat_422YpCbCr8, 1280, 720, 1, 2, 64, 1, 2560, kPixelFormat_422YpCbCr8},
      {1252, kPixelFormat_422YpCbCr8, 1280, 720, 1, 2, 64, 1, 2560, kPixelFormat_422YpCbCr8},
      {1258, kPixelFormat_422YpCbCr8, 1280, 720, 1, 2, 64, 1, 2560, kPixelFormat_422YpCbCr8},
      {1256, kPixelFormat_422YpCbCr8, 1920, 1080, 2, 8, 64, 1, 7680, kPixelFormat_32BGRA},
      {1237, kPixelFormat_32ARGB, 1920, 1080, 2, 4, 64, 1, 7680, kPixelFormat_32ARGB},
      {1237, kPixelFormat_32BGRA, 1920, 1080, 2, 8, 64, 1, 7680, kPixelFormat_32BGRA},
      {1251, kPixelFormat_32BGRA, 1280, 720, 2, 8, 64, 1, 5120, kPixelFormat_32BGRA},
      // Rows the library can write for the formats without a row length of their own.
      {1237, kPixelFormat_422YpCbCr10, 1920, 1080, 1, DNX_LAYOUT_V210, 64, 1, 5120, kPixelFormat_422YpCbCr10},
      {1251, kPixelFormat_422YpCbCr10, 1280, 720, 1, DNX_LAYOUT_V210, 64, 1, 3456, kPixelFormat_422YpCbCr10},
      {1237, kPixelFormat_32RGBA, 1920, 1080, 2, DNX_LAYOUT_RGBA8, 64, 1, 7680, kPixelFormat_32RGBA},
      // DNxHR has no fixed raster: the source's.
      {1273, kPixelFormat_422YpCbCr8, 1280, 720, 1, 2, 64, 1, 2560, kPixelFormat_422YpCbCr8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.compressionID << " " << fourCCString(c.pixelFormat));
    // The source size is 1280 x 720 for every case. The cases that expect 1920 x 1080 therefore
    // show that the raster comes from the compression ID, and only 1273 takes over the size given
    // here.
    const auto records = VNKDNxHDDecoder::recordsForCompressionID(c.compressionID, c.pixelFormat, {1280, 720});
    EXPECT_EQ(records.compressed.width, c.width);
    EXPECT_EQ(records.compressed.height, c.height);
    EXPECT_EQ(records.compressed.compressionID, c.compressionID);
    EXPECT_EQ(records.codedSize, (VNKOutputDimensions{int32_t(c.width), int32_t(c.height)}));
    EXPECT_EQ(records.uncompressed.colorModel, c.colorModel);
    EXPECT_EQ(records.uncompressed.layout, c.layout);
    EXPECT_EQ(records.uncompressed.scanMode, c.scanMode);
    EXPECT_EQ(records.uncompressed.rasterMode, c.rasterMode);
    EXPECT_EQ(records.uncompressed.bytesPerRow, c.bytesPerRow);
    EXPECT_EQ(records.decodeFormat, c.decodeFormat);
  }
}

TEST(DNxHDDecoderRecords, RecordBytesAreLittleEndianWithTheirSizesFirst) {
  const auto records = VNKDNxHDDecoder::recordsForCompressionID(1252, kPixelFormat_422YpCbCr8, {1280, 720});
  // Assembles each word from single bytes, so the test checks the stored byte order itself and
  // would not hide a wrong one by reading with the order of the machine.
  auto words = [](const void* record, size_t size) {
    std::vector<uint32_t> out(size / 4);
    const auto* bytes = static_cast<const uint8_t*>(record);
    for (size_t i = 0; i < out.size(); ++i) {
      out[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
               uint32_t(bytes[4 * i + 3]) << 24;
    }
    return out;
  };
  // The first word is the record's own size of 64 bytes. Width, height and compression ID follow
  // as the third, fourth and fifth words, and the resize fills the remaining eight of the 16 words
  // with zeros.
  std::vector<uint32_t> compressed = {64, 0, 1280, 720, 1252, 1, 1, 1};
  compressed.resize(16, 0);
  EXPECT_EQ(words(&records.compressed, 64), compressed);
  // 50 bytes: twelve words, then a 16-bit zero.
  EXPECT_EQ(words(&records.uncompressed, 48), (std::vector<uint32_t>{50, 0, 1, 1, 1, 2, 64, 1, 0, 2560, 0, 0}));
  // Starts at 1 so that the zero found below must have come from the record.
  uint16_t last = 1;
  std::memcpy(&last, reinterpret_cast<const uint8_t*>(&records.uncompressed) + 48, 2);
  EXPECT_EQ(last, 0);
  // Six words make the 24 bytes that the first word states.
  EXPECT_EQ(words(&records.operation, 24), (std::vector<uint32_t>{24, 0, 2, 1, 0, 1}));
}

TEST(DNxHDDecoderRecords, CompressionIDsComeFromTheAtomOrThePictureHeader) {
  EXPECT_EQ(VNKDNxHDDecoder::compressionIDFromARES(aresWithCompressionID(1251)), 1251u);
  // The ID ends at byte 11, counted from zero, so 12 bytes are the least that can hold it and 11
  // give no result.
  EXPECT_EQ(VNKDNxHDDecoder::compressionIDFromARES(QByteArray(11, '\0')), std::nullopt);
  // Only the first five bytes and the ID at bytes 40 to 43 are filled in; the other bytes are
  // zero. The ID is stored most significant byte first: 0x04D5 is 1237.
  uint8_t header[44] = {0x00, 0x00, 0x02, 0x80, 0x01};
  header[40] = 0x00;
  header[41] = 0x00;
  header[42] = 0x04;
  header[43] = 0xD5;  // 1237
  EXPECT_EQ(VNKDNxHDDecoder::compressionIDFromPicture(header, sizeof header), 1237u);
  // One byte less cuts off the end of the ID.
  EXPECT_EQ(VNKDNxHDDecoder::compressionIDFromPicture(header, 43), std::nullopt);
  // With a changed start the data is not taken for a picture, although the ID bytes are still in
  // place.
  header[3] = 0x81;
  EXPECT_EQ(VNKDNxHDDecoder::compressionIDFromPicture(header, sizeof header), std::nullopt);
}

TEST_F(DNxHDDecoderTest, WithoutAnARESPayloadTheFirstPictureGivesTheCompressionID) {
  Movie movie = readMovie("dnx720.mov");
  Collector collector;
  auto decoder = makeDecoder(withARES(*movie.format, {}), collector);
  ASSERT_TRUE(decoder->setup());
  // Set-up succeeds on a default ID, since no picture has been seen yet, and already counts as a
  // user of the library. The loop below then replaces the default with the ID from the first
  // picture's header.
  EXPECT_EQ(decoder->compressionID(), VNKDNxHDDecoder::kDefaultCompressionID);
  EXPECT_EQ(VNKDNxHDDecoder::libraryUserCount(), 1);
  for (const SampleBuffer::Ptr& sample : movie.samples) decoder->decodeSampleBuffer(sample, false);
  EXPECT_EQ(decoder->compressionID(), 1251u);
  EXPECT_TRUE(collector.failures.empty());
  const QStringList expected = ffmpegFrameMD5s("dnx720.mov", {"-pix_fmt", "uyvy422"});
  ASSERT_EQ(collector.pictures.size(), size_t(expected.size()));
  // Comparing the last picture shows that decoding went on correctly after the ID had been
  // changed.
  EXPECT_EQ(pictureMD5(*collector.pictures.back().sample->imageBuffer()), expected.back());
}

TEST_F(DNxHDDecoderTest, WithoutAnyCompressionIDTheSampleFailsWithTheAtomMessage) {
  // The recorder has to exist before the decoder does any work, so that the message is caught.
  ScopedLogRecorder log;
  Movie movie = readMovie("dnxhd.mov");
  Collector collector;
  auto decoder = makeDecoder(withARES(*movie.format, {}), collector);
  ASSERT_TRUE(decoder->setup());
  // 4096 bytes are long enough to contain a header, so the sample is turned down for its content
  // and not for its length.
  const SampleBuffer::Ptr notDNxHD = sampleWithBytes(*movie.samples[0], QByteArray(4096, '\x55'));
  decoder->decodeSampleBuffer(notDNxHD, false);
  decoder->decodeSampleBuffer(notDNxHD, false);
  ASSERT_EQ(collector.failures.size(), 2u);
  // A failure is reported with the presentation time of the sample that caused it, taken here from
  // the model sample.
  EXPECT_EQ(collector.failures[0], movie.samples[0]->presentationTimeStamp());
  EXPECT_TRUE(collector.pictures.empty());
  const auto shown = log.shown();
  const auto count = std::count(shown.begin(), shown.end(),
                                std::pair<QString, int>{"Error: Could not get ARES atom to setup DNxHD decoder", 1});
  EXPECT_EQ(count, 1);  // once per decoder
  // A real picture afterwards still sets the decoder up.
  decoder->decodeSampleBuffer(movie.samples[1], false);
  EXPECT_EQ(collector.pictures.size(), 1u);
}

TEST_F(DNxHDDecoderTest, LibraryIsInitialisedForTheFirstUserAndFinalisedAfterTheLast) {
  Movie movie = readMovie("dnxhd.mov");
  // The counters also include the calls of earlier tests in this process, so the checks below use
  // differences from this snapshot.
  const DNXCallCounts before = libraryCallCounts();
  std::unique_ptr<VNKDNxHDDecoder> decoders[2];
  Collector collectors[2];
  for (int i = 0; i < 2; ++i) decoders[i] = makeDecoder(movie.format, collectors[i]);

  // Two set-ups at the same time on two threads.
  {
    // Holds both threads until each has arrived, so that the two set-ups overlap as closely as
    // possible and compete for the first use of the library.
    std::barrier start(2);
    bool results[2] = {};
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
      // The index is captured by value because the loop goes on changing it. The references stay
      // valid because the threads are joined before the block ends.
      threads[i] = std::thread([&, i] {
        start.arrive_and_wait();
        results[i] = decoders[i]->setup();
      });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_TRUE(results[0] && results[1]);
  }
  DNXCallCounts now = libraryCallCounts();
  // Two decoders are created, but whichever thread comes first initialises the library for both.
  EXPECT_EQ(now.initialize - before.initialize, 1);
  EXPECT_EQ(now.createDecoder - before.createDecoder, 2);
  EXPECT_EQ(now.liveDecoders - before.liveDecoders, 2);
  EXPECT_EQ(VNKDNxHDDecoder::libraryUserCount(), 2);
  for (int i = 0; i < 2; ++i) decoders[i]->decodeSampleBuffer(movie.samples[0], false);
  EXPECT_EQ(collectors[0].pictures.size(), 1u);
  EXPECT_EQ(collectors[1].pictures.size(), 1u);

  // Released at the same time: one finalise, after both decoders are gone.
  {
    std::barrier start(2);
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
      threads[i] = std::thread([&, i] {
        start.arrive_and_wait();
        // Destroying the decoder is what gives up its use of the library; there is no separate
        // call for it.
        decoders[i].reset();
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  now = libraryCallCounts();
  EXPECT_EQ(now.finalize - before.finalize, 1);
  EXPECT_EQ(now.deleteDecoder - before.deleteDecoder, 2);
  EXPECT_EQ(now.liveDecoders, before.liveDecoders);
  EXPECT_EQ(VNKDNxHDDecoder::libraryUserCount(), 0);

  // One after the other: the second set-up comes after the first release and initialises again.
  Collector collector;
  auto first = makeDecoder(movie.format, collector);
  ASSERT_TRUE(first->setup());
  auto second = makeDecoder(movie.format, collector);
  ASSERT_TRUE(second->setup());
  first.reset();
  // Still the single finalise from the concurrent part above.
  EXPECT_EQ(libraryCallCounts().finalize - before.finalize, 1);  // the second still uses it
  second.reset();
  auto third = makeDecoder(movie.format, collector);
  ASSERT_TRUE(third->setup());
  third.reset();
  now = libraryCallCounts();
  // One initialise came from the two threads, one from the overlapping pair first and second, and
  // one from third, which started when no user was left. Each is matched by a finalise.
  EXPECT_EQ(now.initialize - before.initialize, 3);
  EXPECT_EQ(now.finalize - before.finalize, 3);
}

TEST_F(DNxHDDecoderTest, AMissingOrIncompleteLibraryFailsSetUp) {
  Movie movie = readMovie("dnxhd.mov");
  Dl_info info{};
  // Finds the file that contains av_log, which gives the path of a file that can really be loaded
  // on whatever machine the test runs.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&av_log), &info), 0);
  struct Case {
    std::string path;
    QString detail;
  };
  const Case cases[] = {
      {"/nonexistent/libDNX.so", "/nonexistent/libDNX.so"},
      {info.dli_fname, "DNX_Initialize"},  // a real library without the calls
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ScopedLogRecorder log;
    setenv(kLibraryVariable, c.path.c_str(), 1);
    // The path follows the variable as it is now, so it is not fixed at the first use in the
    // process.
    EXPECT_EQ(VNKDNxHDDecoder::libraryPath(), QString::fromStdString(c.path));
    Collector collector;
    auto decoder = makeDecoder(movie.format, collector);
    EXPECT_FALSE(decoder->setup());
    EXPECT_EQ(VNKDNxHDDecoder::libraryUserCount(), 0);
    // A decoder whose set-up failed still answers each sample with a failure, so the caller is not
    // left waiting for a picture.
    decoder->decodeSampleBuffer(movie.samples[0], false);
    EXPECT_EQ(collector.failures.size(), 1u);
    const auto shown = log.shown();
    // Exactly one message: the decode call after the failed set-up does not log the problem again.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].first.startsWith("Error: Could not load the DNxHD decoding library: ")) << shown[0].first.toStdString();
    EXPECT_TRUE(shown[0].first.contains(c.detail)) << shown[0].first.toStdString();
    EXPECT_EQ(shown[0].second, 0);
  }
  // Back to the real library: set-up works again.
  setenv(kLibraryVariable, CALDRANE_DNX_LIBRARY_PATH, 1);
  Collector collector;
  auto decoder = makeDecoder(movie.format, collector);
  EXPECT_TRUE(decoder->setup());
}

TEST_F(DNxHDDecoderTest, TheDefaultLibraryLiesBesideTheExecutable) {
  unsetenv(kLibraryVariable);
  char executable[4096] = {};
  // readlink does not add a terminator, so one byte of the zeroed array is held back for it.
  ASSERT_GT(readlink("/proc/self/exe", executable, sizeof executable - 1), 0);
  // Drops the last part of the path: /a/b/test becomes /a/b.
  const QString folder = QString::fromLocal8Bit(executable).section('/', 0, -2);
  EXPECT_EQ(VNKDNxHDDecoder::libraryPath(), folder + "/libDNX.so");
}

TEST_F(DNxHDDecoderTest, ALibraryThatRefusesTheRecordsFailsSetUpWithItsResult) {
  ScopedLogRecorder log;
  const DNXCallCounts before = libraryCallCounts();
  Collector collector;
  // DNxHR takes the source raster, here one beyond what the library decodes.
  const QVariantMap atoms{{"ARES", aresWithCompressionID(1273)}};
  // The output size is an ordinary 1920 x 1080, so the refusal comes from the source raster of
  // 20000 x 20000 and not from the output.
  auto decoder = makeDecoder(FormatDescription::createVideo(fourCC("AVdn"), 20000, 20000,
                                                            {{kFormatDescriptionExtension_SampleDescriptionExtensionAtoms, atoms}}),
                             collector, kPixelFormat_422YpCbCr8, VNKOutputDimensions{1920, 1080});
  EXPECT_FALSE(decoder->setup());
  const auto shown = log.shown();
  ASSERT_EQ(shown.size(), 1u);
  // The number in brackets is the result code the library returned.
  EXPECT_EQ(shown[0], (std::pair<QString, int>{"Error: Could not create DNxHD decoder (2)", 0}));
  // The failed set-up gave its use of the library back.
  EXPECT_EQ(VNKDNxHDDecoder::libraryUserCount(), 0);
  const DNXCallCounts now = libraryCallCounts();
  // The library was loaded and initialised before it refused the records, so the failed set-up
  // also has to finalise it.
  EXPECT_EQ(now.initialize - before.initialize, 1);
  EXPECT_EQ(now.finalize - before.finalize, 1);
}

TEST_F(DNxHDDecoderTest, ABrokenSampleFailsAndTheNextOneDecodes) {
  Movie movie = readMovie("dnxhd.mov");
  ASSERT_GE(movie.samples.size(), 5u);
  const QStringList expected = ffmpegFrameMD5s("dnxhd.mov", {"-pix_fmt", "uyvy422"});
  ASSERT_EQ(size_t(expected.size()), movie.samples.size());
  const QByteArray good = bytesOf(*movie.samples[1]);
  // The copy shares its data with the first array until data() is called for writing, which
  // separates them, so the good bytes stay intact.
  QByteArray noHeader = good;
  std::memset(noHeader.data(), 0, 8);
  // Four ways to be broken: no header at the start, a cut soon after the header, half a picture,
  // and no data at all.
  const QByteArray broken[] = {noHeader, good.left(100), good.left(good.size() / 2), QByteArray()};

  Collector collector;
  auto decoder = makeDecoder(movie.format, collector);
  ASSERT_TRUE(decoder->setup());
  decoder->decodeSampleBuffer(movie.samples[0], false);
  for (size_t i = 0; i < std::size(broken); ++i) {
    SCOPED_TRACE(i);
    decoder->decodeSampleBuffer(sampleWithBytes(*movie.samples[1], broken[i]), false);
    ASSERT_EQ(collector.failures.size(), i + 1);
    EXPECT_EQ(collector.failures.back(), movie.samples[1]->presentationTimeStamp());
    // Uses samples 2, 3, 4 and then 2 again, which is why five samples are required above. DNxHD
    // pictures do not depend on each other, so each can be decoded out of order and compared with
    // FFmpeg's picture of the same index.
    decoder->decodeSampleBuffer(movie.samples[2 + i % 3], false);
    // Sample 0 gave the first picture and each round adds one, so round 0 ends with two. The
    // broken sample must not have produced any.
    ASSERT_EQ(collector.pictures.size(), i + 2);
    EXPECT_EQ(pictureMD5(*collector.pictures.back().sample->imageBuffer()), expected[qsizetype(2 + i % 3)]);
  }
}

TEST_F(DNxHDDecoderTest, UnsupportedOutputsFailSetUp) {
  Movie movie = readMovie("dnxhd.mov");
  Collector collector;
  // A pixel format the decoder has no records for is refused at set-up, before any sample arrives.
  auto decoder = makeDecoder(movie.format, collector, fourCC("yuvs"));
  EXPECT_FALSE(decoder->setup());
  auto tiny = makeDecoder(movie.format, collector, kPixelFormat_422YpCbCr8, VNKOutputDimensions{0, 0});
  EXPECT_FALSE(tiny->setup());
  // Neither refusal may leave a use of the library behind.
  EXPECT_EQ(VNKDNxHDDecoder::libraryUserCount(), 0);
}

// The library on its own: its checks of the records and buffers.
TEST_F(DNxHDDecoderTest, LibraryRefusesRecordsAndBuffersItCannotUse) {
  // Takes its own reference to the library, given back by dlclose at the end. The calls below go
  // straight to the library and do not pass through the decoder's use count.
  void* handle = dlopen(CALDRANE_DNX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(handle) << dlerror();
  auto initialize = reinterpret_cast<DNX_InitializeFunction>(dlsym(handle, "DNX_Initialize"));
  auto create = reinterpret_cast<DNX_CreateDecoderFunction>(dlsym(handle, "DNX_CreateDecoder"));
  auto decode = reinterpret_cast<DNX_DecodeFrameFunction>(dlsym(handle, "DNX_DecodeFrame"));
  auto destroy = reinterpret_cast<DNX_DeleteDecoderFunction>(dlsym(handle, "DNX_DeleteDecoder"));
  auto finalize = reinterpret_cast<DNX_FinalizeFunction>(dlsym(handle, "DNX_Finalize"));
  ASSERT_TRUE(initialize && create && decode && destroy && finalize);

  // No source size is needed, because 1237 brings its own raster.
  auto records = VNKDNxHDDecoder::recordsForCompressionID(1237, kPixelFormat_422YpCbCr8, {});
  // Starts as a pointer that is not null, so that the null found after the refused call shows that
  // the library cleared it.
  DNXDecoder* decoder = reinterpret_cast<DNXDecoder*>(1);
  // This only holds while nobody else has the library initialised, so it depends on earlier tests
  // having released their decoders.
  EXPECT_EQ(create(&records.compressed, &records.uncompressed, &records.operation, &decoder), DNX_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(decoder, nullptr);
  initialize();

  // The rows of 0 bytes that v210 used to get, a wrong record size, a layout of another colour model.
  auto v210 = VNKDNxHDDecoder::recordsForCompressionID(1237, kPixelFormat_422YpCbCr10, {});
  v210.uncompressed.bytesPerRow = 0;
  EXPECT_EQ(create(&v210.compressed, &v210.uncompressed, &v210.operation, &decoder), DNX_ERROR_INVALID_ARGUMENT);
  auto wrongSize = records;
  // The operation record is 24 bytes long, and the size it states has to match.
  wrongSize.operation.size = 20;
  EXPECT_EQ(create(&wrongSize.compressed, &wrongSize.uncompressed, &wrongSize.operation, &decoder),
            DNX_ERROR_INVALID_ARGUMENT);
  auto mixed = records;
  // The layout stays the YCbCr one while the colour model says RGB. Each value is known by itself,
  // so the result is an unsupported format and not an invalid argument.
  mixed.uncompressed.colorModel = DNX_COLOR_MODEL_RGB;
  EXPECT_EQ(create(&mixed.compressed, &mixed.uncompressed, &mixed.operation, &decoder), DNX_ERROR_UNSUPPORTED_FORMAT);

  ASSERT_EQ(create(&records.compressed, &records.uncompressed, &records.operation, &decoder), DNX_OK);
  ASSERT_NE(decoder, nullptr);
  Movie movie = readMovie("dnxhd.mov");
  const QByteArray picture = bytesOf(*movie.samples[0]);
  // 1080 rows of 3840 bytes are 4147200 bytes, the least the output can be; one byte less is
  // refused below.
  const uint32_t needed = 1080 * 3840;
  std::vector<uint8_t> output(needed);
  EXPECT_EQ(decode(decoder, picture.constData(), output.data(), uint32_t(picture.size()), needed - 1),
            DNX_ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(decode(decoder, picture.constData(), output.data(), 0, needed), DNX_ERROR_INVALID_ARGUMENT);
  // The same decoder works after the two refused calls, so they leave it usable.
  EXPECT_EQ(decode(decoder, picture.constData(), output.data(), uint32_t(picture.size()), needed), DNX_OK);
  // The decoder is deleted while the library is still initialised; finalising comes after it, as
  // in the decoder class's own order.
  EXPECT_EQ(destroy(decoder), DNX_OK);
  finalize();
  dlclose(handle);
}
