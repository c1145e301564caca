// `caldrane-probe preview`: what the clip preview shows after seeks, steps and playing, line by
// line, checked against ffmpeg's own pictures of the same frames.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include <cmath>

#include "ProbeTestSupport.h"

using namespace ProbeTestSupport;

namespace {

// What the test keeps of one picture line in the frame log. `index` is the clip's frame number and
// later selects the ffmpeg digest to compare with `md5`.
struct PictureLine {
  QString cause;
  int index = 0;
  QString md5;
};

class ProbePreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = TestSupport::makeTempDir("probe-preview");
    clip_ = folder_ + "/clip.mp4";
    // 3 s at 25 pictures a second make 75 frames. They are larger than the 1280x720 the preview
    // decodes to, so scaling is covered, and `-g 50` with `-bf 2` puts the seek targets between
    // key frames, with B-frames allowed. A fatal failure in SetUp keeps gtest from running the
    // test body.
    ASSERT_TRUE(TestSupport::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-f", "lavfi", "-i",
                                     "sine=frequency=1000:sample_rate=48000", "-t", "3", "-c:v", "libx264", "-preset",
                                     "veryfast", "-g", "50", "-bf", "2", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac",
                                     "2", clip_})
                    .succeeded());
  }
  void TearDown() override { QDir(folder_).removeRecursively(); }
  QString folder_;
  QString clip_;
};

TEST_F(ProbePreviewTest, PrintsEachPictureAsFFmpegScalesItAndEachReport) {
  const QString log = folder_ + "/preview.log";
  // At 25 pictures a second the seeks ask for frames 13, 30 and 52; the steps and the playing then
  // go on from the last.
  const ProgramRun run = runProbe({"preview", clip_, "--seek", "0.52,1.2,2.08", "--step", "next", "--step",
                                   "previous", "--frames", "end", "--framelog", log});
  ASSERT_TRUE(run.succeeded()) << run.err.toStdString();
  QFile file(log);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines[0], "open rate=25/1 iframe=0 duration=3.000000 decode=1280x720 channels=2");

  // The patterns are anchored at both ends, so a log line with an added, missing or renamed field
  // matches none of them and ends in the ADD_FAILURE branch.
  static const QRegularExpression picture(
      R"(^picture n=(\d+) cause=(ready|scrub|step|tick) index=(\d+) pts=-?\d+/\d+ time=[\d.]+ md5=([0-9a-f]{32})$)");
  static const QRegularExpression request(R"(^request time=([\d.]+) quick=([01]) precise=([01]) backwards=([01])$)");
  static const QRegularExpression scrub(R"(^scrub time=([\d.]+) precise=([01]) ms=[\d.]+$)");
  static const QRegularExpression audio(R"(^audio k=(\d+) frames=(\d+) use=(queued|pending|dropped|silence) peak=\d+$)");
  std::vector<PictureLine> pictures;
  QStringList requests;
  QStringList scrubs;
  int audioLines = 0;
  int finished = 0;
  for (const QString& line : lines.mid(1)) {
    if (const auto m = picture.match(line); m.hasMatch()) {
      // `n` must count from 0 without gaps, so it equals the number of pictures collected so far.
      EXPECT_EQ(m.captured(1).toInt(), int(pictures.size()));
      pictures.push_back(PictureLine{m.captured(2), m.captured(3).toInt(), m.captured(4)});
    } else if (const auto r = request.match(line); r.hasMatch()) {
      requests << line;
    } else if (scrub.match(line).hasMatch()) {
      scrubs << line;
    } else if (const auto a = audio.match(line); a.hasMatch()) {
      // 1920 is one picture's share of the clip's audio: 48000 / 25.
      EXPECT_EQ(a.captured(2).toInt(), 1920) << line.toStdString();
      ++audioLines;
    } else if (line == "finished thread=main") {
      ++finished;
    } else {
      ADD_FAILURE() << "unexpected line: " << line.toStdString();
    }
  }
  // Three seeks asked back to back: the first and then one more to the last time; the step back
  // is one more, quick and backwards.
  EXPECT_EQ(requests, QStringList({"request time=0.520000 quick=0 precise=1 backwards=0",
                                   "request time=2.080000 quick=0 precise=1 backwards=0",
                                   "request time=1.120000 quick=1 precise=0 backwards=1"}));
  // The ASSERT guards the index below. The second scrub belongs to 2.08 s, so the skipped 1.2 s
  // has no line between the first and it.
  ASSERT_EQ(scrubs.size(), 3);
  EXPECT_TRUE(scrubs[1].startsWith("scrub time=2.080000 precise=1"));
  EXPECT_EQ(finished, 1);
  EXPECT_GT(audioLines, 50);
  // Ticks without a picture depend on the machine's load: only their count is printed.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^summary pictures=%1 ticks=\\d+ empty=\\d+$").arg(pictures.size()))
                  .match(QString::fromUtf8(run.out).trimmed())
                  .hasMatch())
      << run.out.toStdString();

  // The reference: ffmpeg scales the same clip to the preview's decode size and format.
  // `passthrough` keeps it from repeating or dropping frames, so `digests[i]` belongs to clip
  // frame i. Changing the preview's size, filter or colour matrix means changing this filter too.
  const QStringList digests = TestSupport::ffmpegFrameMD5s(
      clip_, {"-fps_mode", "passthrough", "-vf",
              "scale=1280:720:flags=bilinear:in_color_matrix=bt709:in_range=tv,format=bgra"});
  ASSERT_EQ(digests.size(), 75);
  ASSERT_GE(pictures.size(), 6u);
  EXPECT_EQ(pictures[0].cause, "ready");
  EXPECT_EQ(pictures[0].index, 0);
  // 2.08 × 25 = 52, and `next` makes it 53. The index of `pictures[1]` is not pinned, but its
  // digest is still checked in the loop.
  EXPECT_EQ(pictures[2].index, 52);  // where the seeks ended
  EXPECT_EQ(pictures[3].cause, "step");
  EXPECT_EQ(pictures[3].index, 53);
  EXPECT_EQ(pictures.back().index, 74);  // played to the end
  // Each picture is looked up by its own logged index, so the comparison holds even when a loaded
  // machine skips pictures while playing.
  for (const PictureLine& shown : pictures) {
    ASSERT_LT(shown.index, digests.size());
    EXPECT_EQ(shown.md5, digests[shown.index]) << shown.cause.toStdString() << " at " << shown.index;
  }
}

TEST_F(ProbePreviewTest, RefusesBadOptions) {
  // In turn: no clip, an unknown step word, a frame count of zero and a seek time that is no
  // number. Each must end with exit code 2.
  for (const QStringList& arguments :
       {QStringList{"preview"}, QStringList{"preview", "clip.mp4", "--step", "sideways"},
        QStringList{"preview", "clip.mp4", "--frames", "0"}, QStringList{"preview", "clip.mp4", "--seek", "x"}}) {
    const ProgramRun run = runProbe(arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
  }
}

}  // namespace
