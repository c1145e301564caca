// Pan and scan and letterbox: which source rows and columns reach the output, and that no size,
// stride or format mix reads or writes outside either buffer.

#include "EngineTestSupport.h"

namespace {

using namespace EngineTest;

// Never 0xFF, the value unwritten bytes keep.
uint8_t sourceByte(size_t x, int32_t y) { return uint8_t((x * 7 + size_t(y) * 13) % 255); }

// A picture over exactly bytesPerRow × height bytes of the heap, so the sanitizer sees any access
// past it; byte (x, y) of the source pattern is sourceByte(x, y).
struct ExactBuffer {
  ExactBuffer(int32_t width, int32_t height, uint32_t format, size_t extraStride, bool pattern) {
    const size_t stride = PixelBuffer::minimumBytesPerRow(format, width) + extraStride;
    bytes = std::make_shared<std::vector<uint8_t>>(stride * size_t(height), uint8_t(0xFF));
    if (pattern) {
      for (int32_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < stride; ++x) (*bytes)[size_t(y) * stride + x] = sourceByte(x, y);
      }
    }
    auto keep = bytes;
    buffer = PixelBuffer::createWithBytes(width, height, format, bytes->data(), stride, [keep] {});
  }
  std::shared_ptr<std::vector<uint8_t>> bytes;
  std::shared_ptr<PixelBuffer> buffer;
};


size_t visibleRow(const PixelBuffer& buffer) {
  return PixelBuffer::minimumBytesPerRow(buffer.pixelFormat(), buffer.width());
}

// Whether bytes [from, to) of a destination row hold the format's black pattern.
bool isBlack(const PixelBuffer& buffer, int32_t y, size_t from, size_t to) {
  const QByteArray pattern = VNKIOLibTessary::blackPatternForPixelFormat(buffer.pixelFormat());
  const QByteArray pad = pattern.isEmpty() ? QByteArray(4, '\0') : pattern;
  for (size_t x = from; x < to; ++x) {
    if (buffer.row(y)[x] != uint8_t(pad[qsizetype(x % size_t(pad.size()))])) return false;
  }
  return true;
}

// Whether destination row y, bytes [dx, dx + length), is source row sy from byte sx.
bool isSourceRow(const PixelBuffer& buffer, int32_t y, size_t dx, int32_t sy, size_t sx, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (buffer.row(y)[dx + i] != sourceByte(sx + i, sy)) return false;
  }
  return true;
}

TEST(ResizeTest, LetterboxOfATallerPictureDropsRowsEvenly) {
  for (const int32_t extra : {3, 1}) {
    ExactBuffer source(320, 180 + extra, kPixelFormat_422YpCbCr8, 0, true);
    ExactBuffer destination(320, 180, kPixelFormat_422YpCbCr8, 0, false);
    VNKIOLibTessary::letterbox(*source.buffer, *destination.buffer);
    const int32_t skipped = extra == 3 ? 2 : 0;
    for (int32_t y = 0; y < 180; ++y) {
      ASSERT_TRUE(isSourceRow(*destination.buffer, y, 0, y + skipped, 0, 640)) << "extra " << extra << " row " << y;
    }
  }
}

TEST(ResizeTest, LetterboxOfASmallerPictureCentresItOnBlack) {
  ExactBuffer source(200, 100, kPixelFormat_422YpCbCr8, 0, true);
  ExactBuffer destination(320, 180, kPixelFormat_422YpCbCr8, 0, false);
  VNKIOLibTessary::letterbox(*source.buffer, *destination.buffer);
  // 40 rows above, 40 below; 60 pixels (120 bytes) left, 60 right.
  for (int32_t y = 0; y < 40; ++y) ASSERT_TRUE(isBlack(*destination.buffer, y, 0, 640)) << y;
  for (int32_t y = 140; y < 180; ++y) ASSERT_TRUE(isBlack(*destination.buffer, y, 0, 640)) << y;
  for (int32_t y = 40; y < 140; ++y) {
    ASSERT_TRUE(isBlack(*destination.buffer, y, 0, 120)) << y;
    ASSERT_TRUE(isSourceRow(*destination.buffer, y, 120, y - 40, 0, 400)) << y;
    ASSERT_TRUE(isBlack(*destination.buffer, y, 520, 640)) << y;
  }
}

TEST(ResizeTest, PanAndScanOneRowTallerCropsHorizontallyOnly) {
  ExactBuffer source(330, 181, kPixelFormat_422YpCbCr8, 0, true);
  ExactBuffer destination(320, 180, kPixelFormat_422YpCbCr8, 0, false);
  VNKIOLibTessary::panAndScan(*source.buffer, *destination.buffer);
  // h = 5, started at the even pixel 6: byte 12 of each source row, rows from the top.
  for (int32_t y = 0; y < 180; ++y) ASSERT_TRUE(isSourceRow(*destination.buffer, y, 0, y, 12, 640)) << y;
}

TEST(ResizeTest, PanAndScanOfATallPictureCropsTheMiddleRows) {
  ExactBuffer source(320, 240, kPixelFormat_422YpCbCr8, 0, true);
  ExactBuffer destination(320, 180, kPixelFormat_422YpCbCr8, 0, false);
  VNKIOLibTessary::panAndScan(*source.buffer, *destination.buffer);
  for (int32_t y = 0; y < 180; ++y) ASSERT_TRUE(isSourceRow(*destination.buffer, y, 0, y + 30, 0, 640)) << y;
}

// The vertical crop copies row by row: with different strides every row still starts right.
TEST(ResizeTest, PanAndScanWithDifferentStridesDoesNotShear) {
  ExactBuffer source(320, 240, kPixelFormat_422YpCbCr8, 64, true);
  ExactBuffer destination(320, 180, kPixelFormat_422YpCbCr8, 128, false);
  VNKIOLibTessary::panAndScan(*source.buffer, *destination.buffer);
  for (int32_t y = 0; y < 180; ++y) ASSERT_TRUE(isSourceRow(*destination.buffer, y, 0, y + 30, 0, 640)) << y;
}

TEST(ResizeTest, V210MovesInGroupsOfSixPixels) {
  // 96 wide: rows of 256 bytes. A source 24 pixels narrower is centred at pixel 12, group 2.
  ExactBuffer source(72, 10, kPixelFormat_422YpCbCr10, 0, true);
  ExactBuffer destination(96, 10, kPixelFormat_422YpCbCr10, 0, false);
  VNKIOLibTessary::letterbox(*source.buffer, *destination.buffer);
  for (int32_t y = 0; y < 10; ++y) {
    ASSERT_TRUE(isBlack(*destination.buffer, y, 0, 32)) << y;
    ASSERT_TRUE(isSourceRow(*destination.buffer, y, 32, y, 0, 192)) << y;
    ASSERT_TRUE(isBlack(*destination.buffer, y, 224, 256)) << y;
  }
  // Pan and scan of a picture 12 pixels wider starts at pixel 6, byte 16.
  ExactBuffer wide(108, 10, kPixelFormat_422YpCbCr10, 0, true);
  ExactBuffer cropped(96, 10, kPixelFormat_422YpCbCr10, 0, false);
  VNKIOLibTessary::panAndScan(*wide.buffer, *cropped.buffer);
  for (int32_t y = 0; y < 10; ++y) ASSERT_TRUE(isSourceRow(*cropped.buffer, y, 0, y, 16, 256)) << y;
}

// Sizes and modes that disagree (a picture decoded for another mode): every combination stays
// inside both buffers (the sanitizer checks) and leaves no byte of the destination unwritten.
struct MismatchCase {
  uint32_t format;
  int32_t sourceWidth, sourceHeight;
  size_t sourceExtra;
  int32_t width, height;
  size_t extra;
  // The format and both sizes: e.g. 2vuy_100x50_on_320x180.
  std::string name() const {
    return TestSupport::testName(fourCCString(format)) + "_" + std::to_string(sourceWidth) + "x" +
           std::to_string(sourceHeight) + "_on_" + std::to_string(width) + "x" + std::to_string(height);
  }
  friend void PrintTo(const MismatchCase& c, std::ostream* os) {
    *os << c.name() << " (row extras " << c.sourceExtra << " and " << c.extra << ")";
  }
};

class ResizeMismatchTest : public ::testing::TestWithParam<MismatchCase> {};

TEST_P(ResizeMismatchTest, StaysInsideAndCoversTheOutput) {
  const MismatchCase c = GetParam();
  for (const bool letterbox : {false, true}) {
    ExactBuffer source(c.sourceWidth, c.sourceHeight, c.format, c.sourceExtra, true);
    ExactBuffer destination(c.width, c.height, c.format, c.extra, false);
    ASSERT_TRUE(source.buffer && destination.buffer);
    if (letterbox) {
      VNKIOLibTessary::letterbox(*source.buffer, *destination.buffer);
    } else {
      VNKIOLibTessary::panAndScan(*source.buffer, *destination.buffer);
    }
    const size_t row = visibleRow(*destination.buffer);
    for (int32_t y = 0; y < c.height; ++y) {
      for (size_t x = 0; x < row; ++x) {
        ASSERT_NE(destination.buffer->row(y)[x], 0xFF) << (letterbox ? "letterbox" : "pan and scan") << " " << x
                                                       << "," << y;
      }
      for (size_t x = row; x < destination.buffer->bytesPerRow(); ++x) {
        ASSERT_EQ(destination.buffer->row(y)[x], 0xFF) << "row padding written at " << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ResizeMismatchTest,
    ::testing::Values(
        // narrower and shorter, wider and much taller, narrower and taller, wider and shorter
        MismatchCase{kPixelFormat_422YpCbCr8, 100, 50, 0, 320, 180, 0},
        MismatchCase{kPixelFormat_422YpCbCr8, 500, 400, 32, 320, 180, 64},
        MismatchCase{kPixelFormat_422YpCbCr8, 200, 181, 0, 320, 180, 0},
        MismatchCase{kPixelFormat_422YpCbCr8, 400, 100, 64, 320, 180, 0},
        MismatchCase{kPixelFormat_422YpCbCr8, 321, 183, 0, 320, 180, 2},
        MismatchCase{kPixelFormat_422YpCbCr10, 50, 20, 0, 100, 30, 0},
        MismatchCase{kPixelFormat_422YpCbCr10, 200, 60, 128, 100, 30, 16},
        MismatchCase{kPixelFormat_422YpCbCr10, 70, 31, 0, 100, 30, 0},
        MismatchCase{kPixelFormat_422YpCbCr10, 130, 10, 0, 100, 30, 0},
        MismatchCase{kPixelFormat_32BGRA, 10, 10, 0, 64, 36, 0},
        MismatchCase{kPixelFormat_32BGRA, 100, 80, 4, 64, 36, 8},
        MismatchCase{kPixelFormat_32BGRA, 50, 37, 0, 64, 36, 0},
        MismatchCase{kPixelFormat_32BGRA, 90, 20, 0, 64, 36, 0}),
    [](const ::testing::TestParamInfo<MismatchCase>& info) { return info.param.name(); });

// Through the engine: the mode of the item or of the engine decides, on pictures whose size
// differs from the output.
class ResizeEngineTest : public EngineFixture {};

TEST_F(ResizeEngineTest, LetterboxByItemModeThroughTheSupply) {
  startReady(itemNamed("A", 5, {{"testPictureHeight", 183}, {"itemResizeMode", 1}, {"testRowPattern", true}}));
  const Frame frame = pull();
  ASSERT_TRUE(frame.picture);
  EXPECT_EQ(frame.picture->height(), 180);
  EXPECT_EQ(frame.picture->lockCount(), 0);
  for (int32_t y = 0; y < 180; ++y) ASSERT_TRUE(isSourceRow(*frame.picture, y, 0, y + 2, 0, 640)) << y;
}

TEST_F(ResizeEngineTest, ModesThreeAndFourLeaveThePictureAtItsSize) {
  for (const int mode : {2, 3, 4}) {
    engine->setResizeMode(mode);
    startReady(itemNamed(QStringLiteral("M%1").arg(mode), 1, {{"testPictureHeight", 190}}));
    const Frame frame = pull();
    ASSERT_TRUE(frame.picture);
    EXPECT_EQ(frame.picture->height(), 190) << mode;
    pull();  // ends it
  }
}

class ResizeSDTest : public EngineFixture {
 public:
  void SetUp() override {
    auto sd = std::make_unique<SimulatedOutput>("PAL 16:9", 1, 25, 720, 576);
    sd->setForce169(true);
    startWith(std::move(sd));
  }
};

TEST_F(ResizeSDTest, PanAndScanOnAnAnamorphicOutputLetterboxes) {
  engine->setResizeMode(0);
  delegate.push(itemNamed("A", 5, {{"testPictureHeight", 432}, {"testRowPattern", true}}));
  ASSERT_TRUE(engine->startPlayback());
  EXPECT_EQ(engine->lockedItems()[0].value("itemSDAspectRatio").toInt(), 1);
  auto a = item("A");
  a->initialize(true);
  a->makeReady();
  const Frame frame = pull();
  ASSERT_TRUE(frame.picture);
  for (int32_t y = 0; y < 72; ++y) ASSERT_TRUE(isBlack(*frame.picture, y, 0, 1440)) << y;
  for (int32_t y = 72; y < 504; ++y) ASSERT_TRUE(isSourceRow(*frame.picture, y, 0, y - 72, 0, 1440)) << y;
  for (int32_t y = 504; y < 576; ++y) ASSERT_TRUE(isBlack(*frame.picture, y, 0, 1440)) << y;
}

}  // namespace
