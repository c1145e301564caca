// `caldrane-probe decode` and `thumbnail` against ffmpeg's own decode of the same files.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QImageReader>
#include <QRegularExpression>

#include "ProbeTestSupport.h"

using namespace ProbeTestSupport;

namespace {


// The probe prints one line for each decoded picture with its size and an MD5 of its bytes;
// decode() turns those lines into Picture values for the tests. Where the output format has an
// exact ffmpeg counterpart, the digests are compared picture by picture. For the other formats
// just the count and the size are checked. Thumbnails are written to files and their headers read
// back.
struct Picture {
  int width;
  int height;
  QString md5;
};

// A row that does not fit the pattern fails the test and is dropped, so the result can be shorter
// than the output. The exit code is not looked at here: a failed run shows as missing pictures,
// which the callers catch by comparing counts.
std::vector<Picture> decode(const QStringList& arguments) {
  std::vector<Picture> pictures;
  static const QRegularExpression line(R"(^index=\d+ pts=-?\d+/\d+ width=(\d+) height=(\d+) md5=([0-9a-f]{32})$)");
  for (const QString& row : QString::fromUtf8(runProbe(QStringList{"decode"} + arguments).out).split('\n', Qt::SkipEmptyParts)) {
    QRegularExpressionMatch m = line.match(row);
    EXPECT_TRUE(m.hasMatch()) << row.toStdString();
    if (m.hasMatch()) pictures.push_back({m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3)});
  }
  return pictures;
}

class ProbeDecode422 : public ::testing::TestWithParam<const char*> {};

TEST_P(ProbeDecode422, DigestsEqualFFmpegs) {
  const QString file = mediaFixture(GetParam());
  std::vector<Picture> ours = decode({file, "--format", "2vuy"});
  // uyvy422 is ffmpeg's name for the byte order of 2vuy, so equal pictures have equal digests.
  QStringList theirs = TestSupport::ffmpegFrameMD5s(file, {"-pix_fmt", "uyvy422"});
  // This has to stop the test on a mismatch, because the loop indexes both lists by the same
  // number.
  ASSERT_EQ(int(ours.size()), theirs.size());
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i].md5, theirs[int(i)]) << GetParam() << " picture " << i;
}

INSTANTIATE_TEST_SUITE_P(Generated, ProbeDecode422,
                         ::testing::Values("prores_hq.mov", "dv50.mov", "xdcam.mov", "xdcam.mxf", "dnxhd.mov",
                                           "dnxhd.mxf", "dnx1080i.mxf", "avci100.mov", "2vuy.mov", "dvhd1080.mov"),
                         TestSupport::TextParamName());

TEST(ProbeDecodeIMX, PictureIsTheCodedFrameWithoutItsTopLines) {
  const QString file = mediaFixture("imx50.mxf");
  std::vector<Picture> ours = decode({file, "--format", "2vuy"});
  const QByteArray raw =
      TestSupport::runFFmpeg({"-i", file, "-map", "0:v", "-pix_fmt", "uyvy422", "-f", "rawvideo", "-"});
  // 4:2:2 at 8 bits takes 2 bytes a pixel: 1440 bytes a row and 875520 for the 608 coded rows.
  const int rowBytes = 720 * 2;
  const int frameBytes = rowBytes * 608;
  ASSERT_EQ(raw.size() % frameBytes, 0);
  ASSERT_EQ(int(ours.size()), raw.size() / frameBytes);
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(ours[i].width, 720);
    EXPECT_EQ(ours[i].height, 576);
    // The first 32 of the 608 rows are skipped, which leaves the 576 of the picture. For picture 1
    // the slice starts at 875520 + 46080 = 921600.
    const QByteArray rows = raw.mid(qsizetype(i) * frameBytes + 32 * rowBytes, 576 * rowBytes);
    EXPECT_EQ(ours[i].md5, QString::fromLatin1(QCryptographicHash::hash(rows, QCryptographicHash::Md5).toHex()))
        << "picture " << i;
  }
}

TEST(ProbeDecodeFormats, EveryOutputFormatDeliversPictures) {
  struct Case {
    const char* file;
    const char* format;
  };
  const Case cases[] = {{"prores_hq.mov", "v210"}, {"prores_hq.mov", "RGBA"}, {"gop50.ts", "v210"},
                        {"gop50.ts", "RGBA"},      {"dnxhd.mxf", "v210"},     {"dnxhd.mxf", "BGRA"},
                        {"pal.dv", "ARGB"},        {"2vuy.mov", "v210"}};
  for (const Case& c : cases) {
    // The size is given explicitly, so the check also covers the scaling step, and two frames keep
    // each run short.
    std::vector<Picture> pictures = decode({mediaFixture(c.file), "--format", c.format, "--size", "1280x720", "--frames", "2"});
    EXPECT_EQ(pictures.size(), 2u) << c.file << " " << c.format;
    for (const Picture& picture : pictures) {
      EXPECT_EQ(picture.width, 1280);
      EXPECT_EQ(picture.height, 720);
    }
  }
}

TEST(ProbeThumbnail, EachKindAtTheAskedSize) {
  const QString folder = TestSupport::makeTempDir("thumbnails");
  for (const char* file : {"prores_hq.mov", "gop50.ts", "xdcam.mxf", "dnxhd.mxf", "still.jpg", "tone_png_cover.mp3"}) {
    // The suffix is added to the whole fixture name, so files that differ only in extension would
    // not overwrite each other: xdcam.mxf gives xdcam.mxf.jpg.
    const QString out = folder + "/" + QString(file) + ".jpg";
    const ProgramRun made =
        runProbe({"thumbnail", mediaFixture(file), "--time", "0.2", "--size", "160x90", "-o", out});
    ASSERT_EQ(made.exitCode, 0) << file;
    QImageReader reader(out);
    EXPECT_EQ(reader.format(), "jpeg") << file;
    // Audio gives its cover as it is; everything else comes at the asked size.
    EXPECT_EQ(reader.size(), QString(file).endsWith(".mp3") ? QSize(300, 300) : QSize(160, 90)) << file;
  }
}

}  // namespace
