/*
 * Turns small image files, both ready-made fixtures and ones built here byte by byte, into a video
 * reader and checks what comes out. Each test creates a reader, applies any size or timing
 * settings, loads it through loadInfo and then asks for the next sample, which should be one ARGB
 * picture and after that nothing. The PNG helpers build files with a well-formed header and
 * unusable picture data, so that a failure at loading can be told apart from one at decoding.
 * Tests that need settings create the reader themselves, because loadedReader has already loaded
 * the one it returns.
 */
#include "VNKImageAssetReader.h"

#include "AssetReaderTestSupport.h"
#include "PixelBuffer.h"
#include "TestSupport.h"
#include "VNKLogController.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QtEndian>

#include <libexif/exif-data.h>

#include <gtest/gtest.h>

using namespace AssetReaderTestSupport;

namespace {

std::shared_ptr<VNKImageAssetReader> loadedReader(const QString& path, bool withMetadata = false) {
  auto reader = std::make_shared<VNKImageAssetReader>(QUrl::fromLocalFile(path));
  loadInfo(*reader, withMetadata);
  return reader;
}

// The A R G B bytes of a pixel of the reader's picture.
std::array<uint8_t, 4> pixelAt(const PixelBuffer& buffer, int x, int y) {
  // Four bytes per pixel, counted from the start of the row. Neither x nor y is checked here, so
  // callers must stay inside the buffer.
  const uint8_t* p = buffer.row(y) + 4 * x;
  return {p[0], p[1], p[2], p[3]};
}

// A failed ASSERT_TRUE leaves only this helper; the calling test carries on. The QFile closes on
// return, so the bytes are on file before a reader opens it.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// The checksum PNG puts at the end of each chunk, worked out bit by bit: it starts from all ones
// and is inverted at the end.
quint32 crc32(const QByteArray& bytes) {
  quint32 crc = 0xFFFFFFFFu;
  for (char c : bytes) {
    // Without the cast a signed char such as 0x89 would be sign-extended and flip the upper 24
    // bits as well.
    crc ^= quint8(c);
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in only when a 1 is shifted out.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The length counts the data alone while the checksum covers type and data. An empty IEND
// therefore has length 0 but still a checksum over its four letters.
QByteArray pngChunk(const QByteArray& type, const QByteArray& data) {
  QByteArray body = type + data;
  uchar be[4];
  QByteArray chunk;
  qToBigEndian(quint32(data.size()), be);
  chunk.append(reinterpret_cast<const char*>(be), 4).append(body);
  qToBigEndian(crc32(body), be);
  chunk.append(reinterpret_cast<const char*>(be), 4);
  return chunk;
}

// A PNG whose header claims the given size and whose picture data is not a picture.
QByteArray pngWithBrokenData(quint32 width, quint32 height) {
  QByteArray ihdr;
  uchar be[4];
  for (quint32 v : {width, height}) {
    qToBigEndian(v, be);
    ihdr.append(reinterpret_cast<const char*>(be), 4);
  }
  // The explicit length is needed because the string holds zero bytes; without it the append would
  // stop after two. With the two sizes this makes the 13 bytes of an IHDR.
  ihdr.append("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA
  // The chunk checksums are correct, so it is the content of IDAT that fails: its first byte, 'g'
  // (0x67), ends in 7, where a zlib stream needs 8 for deflate.
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", "garbage!") +
         pngChunk("IEND", {});
}

}  // namespace

// The codec is compared with the whole four-character code, so shorter names carry a trailing
// space, as in "png ". Width and height are those of the file, before any padding.
struct StillCase {
  const char* file;
  const char* codec;
  int width;
  int height;
  // GoogleTest finds this by argument lookup and uses it to print the case in its messages instead
  // of the raw bytes of the struct.
  friend void PrintTo(const StillCase& c, std::ostream* os) {
    *os << c.file << " ('" << c.codec << "', " << c.width << "x" << c.height << ")";
  }
};

class StillFixtures : public ::testing::TestWithParam<StillCase> {};

TEST_P(StillFixtures, ReportFactsAndOnePictureAtTheirOwnSize) {
  const StillCase& c = GetParam();
  auto reader = std::make_shared<VNKImageAssetReader>(fixtureURL(c.file));
  LoadOutcome outcome = loadInfo(*reader);
  EXPECT_EQ(outcome.handlerCalls, 1);
  // A first load reports from another thread. A repeated load does not, as the reload test below
  // shows.
  EXPECT_NE(outcome.handlerThread, std::this_thread::get_id());
  ASSERT_TRUE(reader->isValid()) << reader->validationError();
  EXPECT_EQ(reader->validationError(), 0);
  EXPECT_EQ(reader->assetType(), VNKAssetTypeStillImage);
  ASSERT_TRUE(reader->videoFormatDescription());
  EXPECT_EQ(fourCCString(reader->videoFormatDescription()->mediaSubType()), c.codec);
  EXPECT_EQ(reader->displaySize(), QSizeF(c.width, c.height));
  EXPECT_EQ(reader->decodedFrameSize(), QSizeF(c.width, c.height));
  EXPECT_DOUBLE_EQ(reader->framerate(), 25.0);
  EXPECT_EQ(reader->frameRateAsCMTime(), MediaTime::make(25, 1));
  EXPECT_EQ(reader->fieldOrder(), VNKFieldOrderProgressive);
  EXPECT_FALSE(reader->isInterlaced());
  EXPECT_TRUE(reader->isIFrameOnlyCodec());
  EXPECT_EQ(reader->numberOfAudioTracks(), 0);
  EXPECT_FALSE(reader->firstTimeCode());

  auto sample = reader->nextSampleBufferForTrackIndex(nullptr);
  ASSERT_TRUE(sample);
  ASSERT_TRUE(sample->imageBuffer());
  EXPECT_EQ(sample->imageBuffer()->pixelFormat(), kPixelFormat_32ARGB);
  // Odd widths are rounded up to the next even one: 1919 + 1 = 1920, while 300 + 0 stays 300.
  EXPECT_EQ(sample->imageBuffer()->width(), c.width + c.width % 2);
  EXPECT_EQ(sample->imageBuffer()->height(), c.height);
  EXPECT_EQ(sample->imageBuffer()->lockCount(), 0);
  EXPECT_EQ(sample->duration(), MediaTime::make(1, 25));
  EXPECT_EQ(sample->presentationTimeStamp(), MediaTime::make(0, 25));
  // Asking for the count also clears it, so the order of these two lines matters: 10 for the one
  // picture, then 0.
  EXPECT_EQ(reader->diskReadPerformanceCpt(), 10);
  EXPECT_EQ(reader->diskReadPerformanceCpt(), 0);
}

INSTANTIATE_TEST_SUITE_P(Generated, StillFixtures,
                         ::testing::Values(StillCase{"odd.png", "png ", 1919, 1080},
                                           StillCase{"still.jpg", "jpeg", 1920, 1200},
                                           StillCase{"still.tiff", "tiff", 640, 360},
                                           StillCase{"still.bmp", "bmp ", 640, 360},
                                           StillCase{"still.gif", "gif ", 640, 360},
                                           StillCase{"cover.png", "png ", 300, 300}),
                         [](const auto& info) { return TestSupport::testName(info.param.file); });

TEST(ImageAssetReader, OddWidthGetsAnEvenBufferWithAClearLastColumn) {
  auto reader = loadedReader(mediaFixture("odd.png"));
  auto sample = reader->nextSampleBufferForTrackIndex(nullptr);
  ASSERT_TRUE(sample);
  const PixelBuffer& picture = *sample->imageBuffer();
  ASSERT_EQ(picture.width(), 1920);
  // Every 97th row is enough of a sample: rows 0, 97 and so on to 1067, twelve in all.
  for (int y = 0; y < picture.height(); y += 97) {
    EXPECT_EQ(pixelAt(picture, 1919, y), (std::array<uint8_t, 4>{0, 0, 0, 0})) << y;
    EXPECT_EQ(pixelAt(picture, 1918, y)[0], 0xFF) << y;  // opaque picture up to its own width
  }
}

TEST(ImageAssetReader, PixelsAreARGBBytes) {
  QString path = TestSupport::makeTempDir("image") + "/colours.png";
  // The width is even, so no padding column is added, and PNG is lossless, so exact byte values
  // can be compared.
  QImage image(4, 2, QImage::Format_ARGB32);
  image.fill(QColor(255, 0, 0));
  image.setPixelColor(1, 0, QColor(0, 0, 255));
  image.setPixelColor(2, 0, QColor(0, 255, 0, 0));  // fully transparent
  ASSERT_TRUE(image.save(path));
  auto reader = loadedReader(path);
  auto sample = reader->nextSampleBufferForTrackIndex(nullptr);
  ASSERT_TRUE(sample);
  const PixelBuffer& picture = *sample->imageBuffer();
  EXPECT_EQ(pixelAt(picture, 0, 0), (std::array<uint8_t, 4>{0xFF, 0xFF, 0, 0}));
  EXPECT_EQ(pixelAt(picture, 1, 0), (std::array<uint8_t, 4>{0xFF, 0, 0, 0xFF}));
  EXPECT_EQ(pixelAt(picture, 2, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));  // premultiplied
}

TEST(ImageAssetReader, DesiredSizeSqueezesTheWholeImage) {
  auto reader = std::make_shared<VNKImageAssetReader>(fixtureURL("still.jpg"));
  // 1920x1200 to 1280x720 scales the width by 2/3 but the height by 0.6, so the picture's shape
  // has to change to fill the buffer.
  ASSERT_TRUE(reader->setDesiredDimensions({1280, 720}));
  loadInfo(*reader);
  auto sample = reader->nextSampleBufferForTrackIndex(nullptr);
  ASSERT_TRUE(sample);
  const PixelBuffer& picture = *sample->imageBuffer();
  EXPECT_EQ(picture.width(), 1280);
  EXPECT_EQ(picture.height(), 720);
  // The whole image is squeezed in: each quadrant's colour lands in the same quadrant.
  QImage source(1920, 1200, QImage::Format_RGB32);
  const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
  // q % 2 picks the column and q / 2 the row. For q = 2 that is x 0 to 959 and y 600 to 1199, the
  // blue quadrant at the lower left.
  for (int q = 0; q < 4; ++q) {
    for (int y = (q / 2) * 600; y < (q / 2 + 1) * 600; ++y) {
      for (int x = (q % 2) * 960; x < (q % 2 + 1) * 960; ++x) source.setPixelColor(x, y, colours[q]);
    }
  }
  const QString path = TestSupport::makeTempDir("quadrants") + "/quadrants.png";
  ASSERT_TRUE(source.save(path));
  auto squeezed = std::make_shared<VNKImageAssetReader>(QUrl::fromLocalFile(path));
  squeezed->setDesiredDimensions({1280, 720});
  loadInfo(*squeezed);
  auto quadrants = squeezed->nextSampleBufferForTrackIndex(nullptr);
  ASSERT_TRUE(quadrants);
  const PixelBuffer& scaled = *quadrants->imageBuffer();
  for (int q = 0; q < 4; ++q) {
    // Samples the middle of each scaled quadrant, for q = 3 the point (960, 540), well away from
    // the borders where scaling may blend two colours.
    const int x = (q % 2) * 640 + 320;
    const int y = (q / 2) * 360 + 180;
    const QColor c = colours[q];
    EXPECT_EQ(pixelAt(scaled, x, y), (std::array<uint8_t, 4>{0xFF, uint8_t(c.red()), uint8_t(c.green()),
                                                             uint8_t(c.blue())}))
        << q;
  }
  // The last pixel is the yellow quadrant's, not left empty.
  EXPECT_EQ(pixelAt(scaled, 1279, 719), (std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0}));
}

TEST(ImageAssetReader, ReadTwiceThenReloadGivesTheSamePictureAgain) {
  auto reader = loadedReader(mediaFixture("cover.png"));
  auto first = reader->nextSampleBufferForTrackIndex(nullptr);
  ASSERT_TRUE(first);
  // One picture is the whole stream: the reader is finished right after handing it out, and a
  // further read gives nothing until the next load rewinds it.
  EXPECT_TRUE(reader->finishedReading());
  EXPECT_FALSE(reader->nextSampleBufferForTrackIndex(nullptr));
  LoadOutcome again = loadInfo(*reader);
  EXPECT_EQ(again.handlerThread, std::this_thread::get_id());  // already loaded: at once
  EXPECT_FALSE(reader->finishedReading());
  EXPECT_EQ(reader->nextSampleBufferForTrackIndex(nullptr), first);
}

TEST(ImageAssetReader, PictureSitsOnTheFrameGridAtTheStartPosition) {
  auto reader = std::make_shared<VNKImageAssetReader>(fixtureURL("cover.png"));
  reader->setFrameDuration(MediaTime::make(1001, 30000));
  reader->setDuration(MediaTime::make(10, 1));
  ASSERT_TRUE(reader->setStartPosition(2.0));
  loadInfo(*reader);
  // Ten seconds are about 299.7 frames of 1001/30000 s. The duration is expected back exactly as
  // set, not rounded to whole frames.
  EXPECT_EQ(reader->duration(), MediaTime::make(10, 1));
  EXPECT_EQ(reader->outPoint(), MediaTime::make(10, 1));
  EXPECT_NEAR(reader->framerate(), 29.97, 0.001);
  EXPECT_EQ(reader->frameRateAsCMTime(), MediaTime::make(30000, 1001));
  auto sample = reader->nextSampleBufferForTrackIndex(nullptr);
  ASSERT_TRUE(sample);
  // 2 s = 60000 units = 59.94 frames: the frame that starts at or before it, frame 59.
  EXPECT_EQ(sample->presentationTimeStamp(), MediaTime::make(59 * 1001, 30000));
  EXPECT_EQ(sample->decodeTimeStamp(), sample->presentationTimeStamp());
}

TEST(ImageAssetReader, MetadataOnlyWhenAsked) {
  // A JPEG with an EXIF block made here.
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(Qt::gray);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "JPEG"));
  ExifData* exif = exif_data_new();
  exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
  ExifEntry* entry = exif_entry_new();
  // The entry must belong to a directory before it is initialised, since libexif takes the byte
  // order from the parent and does nothing without one.
  exif_content_add_entry(exif->ifd[EXIF_IFD_EXIF], entry);
  exif_entry_initialize(entry, EXIF_TAG_COLOR_SPACE);
  unsigned char* block = nullptr;
  unsigned int blockSize = 0;
  exif_data_save_data(exif, &block, &blockSize);
  QByteArray app1("\xFF\xE1", 2);
  // The segment length is big-endian and counts its own two bytes but not the marker. A block of
  // 100 bytes would give 102, stored as 0x00 0x66.
  app1.append(char((blockSize + 2) >> 8)).append(char((blockSize + 2) & 0xFF));
  app1.append(reinterpret_cast<const char*>(block), int(blockSize));
  free(block);
  // The directory holds its own reference to the entry, so this drops only the one from
  // exif_entry_new; releasing the data then frees the rest.
  exif_entry_unref(entry);
  exif_data_unref(exif);
  // Offset 2 is just behind the two-byte start-of-image marker, which has to remain first in the
  // file.
  jpeg.insert(2, app1);
  QString path = TestSupport::makeTempDir("exif") + "/photo.jpg";
  writeFile(path, jpeg);

  EXPECT_TRUE(loadedReader(path, false)->metadata().isEmpty());
  QVariantMap metadata = loadedReader(path, true)->metadata();
  EXPECT_EQ(metadata.value("ColorSpace").toString(), "Uncalibrated");  // the entry's default
}

// make receives the full path and puts the bad file there, or leaves the path empty for the
// missing one; validation is the code expected after loading.
struct BadImageCase {
  const char* name;
  std::function<void(const QString& path)> make;
  int validation;
};

TEST(ImageAssetReader, BadFilesGetTheirCodeAndNeverAPicture) {
  const QString folder = TestSupport::makeTempDir("badimages");
  // Two groups: what cannot be recognised as an image at all, and PNGs with a readable header but
  // an unusable size. At four bytes per pixel, 100000x100000 would need 40 GB.
  const BadImageCase cases[] = {
      {"missing.png", [](const QString&) {}, VNKAssetValidationFormatNotSupported},
      {"folder.png", [](const QString& path) { QDir().mkpath(path); }, VNKAssetValidationFormatNotSupported},
      {"text.png", [](const QString& path) { writeFile(path, "not a picture at all\n"); },
       VNKAssetValidationFormatNotSupported},
      {"empty.png", [](const QString& path) { writeFile(path, QByteArray()); }, VNKAssetValidationFormatNotSupported},
      {"zero.png", [](const QString& path) { writeFile(path, pngWithBrokenData(0, 0)); },
       VNKAssetValidationNoDescription},
      {"gigantic.png", [](const QString& path) { writeFile(path, pngWithBrokenData(100000, 100000)); },
       VNKAssetValidationNoDescription},
  };
  for (const BadImageCase& c : cases) {
    const QString path = folder + "/" + c.name;
    c.make(path);
    auto reader = loadedReader(path);
    EXPECT_FALSE(reader->isValid()) << c.name;
    EXPECT_EQ(reader->validationError(), c.validation) << c.name;
    EXPECT_FALSE(reader->nextSampleBufferForTrackIndex(nullptr)) << c.name;
  }
}

TEST(ImageAssetReader, PictureThatCannotBeDecodedEndsTheReadAfterBoundedAttempts) {
  // The header is good, the picture data is missing.
  const QString path = TestSupport::makeTempDir("truncated") + "/cut.png";
  writeFile(path, pngWithBrokenData(64, 32));
  auto reader = loadedReader(path);
  ASSERT_TRUE(reader->isValid());
  EXPECT_EQ(reader->displaySize(), QSizeF(64, 32));
  int polls = 0;
  // The limit of 1000 keeps the test from hanging if the reader never gives up. Each poll is one
  // failed attempt, so the count must end exactly at kMaximumPictureFailures.
  while (!reader->finishedReading() && polls < 1000) {
    EXPECT_FALSE(reader->nextSampleBufferForTrackIndex(nullptr));
    ++polls;
  }
  EXPECT_TRUE(reader->finishedReading());
  EXPECT_EQ(polls, VNKImageAssetReader::kMaximumPictureFailures);
}
