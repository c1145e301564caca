// `caldrane-probe session`: the pictures and audio a session hands out per output frame.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <vector>

#include "ProbeTestSupport.h"

using namespace ProbeTestSupport;

namespace {

// One output frame as printed by the probe. The defaults of `repeat` and `dropped` are also what a
// row without those optional parts yields.
struct Frame {
  int picture = -1;  // -1: none
  bool repeat = false;
  int dropped = 0;
  int audio = 0;
};

// Runs the probe and turns each row of its standard output into a Frame. A row that does not fit
// fails the test and is skipped, so even a refused run may print nothing else there. `exitCode`
// may be null when the caller does not check it.
std::vector<Frame> session(const QStringList& arguments, int* exitCode = nullptr) {
  const ProgramRun run = runProbe(QStringList{"session"} + arguments);
  if (exitCode) *exitCode = run.exitCode;
  static const QRegularExpression line(R"(^frame=(\d+) picture=(\d+|none)( repeat)?(?: drop=(\d+))? audio=(\d+)$)");
  std::vector<Frame> frames;
  for (const QString& row : QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts)) {
    const QRegularExpressionMatch m = line.match(row);
    EXPECT_TRUE(m.hasMatch()) << row.toStdString();
    if (!m.hasMatch()) continue;
    // Rows must be numbered from 0 without gaps, which lets the tests use the vector's index as
    // the output frame number.
    EXPECT_EQ(m.captured(1).toInt(), int(frames.size()));
    Frame frame;
    frame.picture = m.captured(2) == "none" ? -1 : m.captured(2).toInt();
    frame.repeat = !m.captured(3).isEmpty();
    // Without a `drop=` part the capture is empty, and toInt() gives 0 for it.
    frame.dropped = m.captured(4).toInt();
    frame.audio = m.captured(5).toInt();
    frames.push_back(frame);
  }
  return frames;
}

std::vector<int> pictures(const std::vector<Frame>& frames) {
  std::vector<int> numbers;
  for (const Frame& frame : frames) numbers.push_back(frame.picture);
  return numbers;
}

TEST(ProbeSessionTest, DropsOnePictureInSixFrom2997To25) {
  int code = -1;
  const std::vector<Frame> frames =
      session({mediaFixture("rate_2997.mov"), "--output-duration", "1/25", "--frames", "14"}, &code);
  EXPECT_EQ(code, 0);
  // One output frame spans about 1.2 pictures (30000/1001 / 25). Frame 6 falls at 7.19 and shows
  // 7, dropping 6; frame 11 falls at 13.19 and shows 13, dropping 12.
  EXPECT_EQ(pictures(frames), (std::vector<int>{0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 13, 14, 15}));
  ASSERT_EQ(frames.size(), 14u);
  EXPECT_EQ(frames[6].dropped, 1);
  EXPECT_EQ(frames[11].dropped, 1);
  EXPECT_EQ(frames[5].dropped, 0);
  for (const Frame& frame : frames) EXPECT_EQ(frame.audio, 1920);
}

TEST(ProbeSessionTest, RepeatsEveryFifthPictureFrom25To2997WithTheOutputsAudioCadence) {
  const std::vector<Frame> frames =
      session({mediaFixture("rate_25.mov"), "--output-duration", "1001/30000", "--frames", "17"});
  // Six output frames last about five pictures (6 × 25 × 1001/30000 = 5.005), so one in six is a
  // repeat: here frames 6 and 12.
  EXPECT_EQ(pictures(frames), (std::vector<int>{0, 1, 2, 3, 4, 5, 5, 6, 7, 8, 9, 10, 10, 11, 12, 13, 14}));
  ASSERT_EQ(frames.size(), 17u);
  EXPECT_TRUE(frames[6].repeat);
  EXPECT_TRUE(frames[12].repeat);
  // 48000 × 1001/30000 is 1601.6 samples a frame, so five frames share 8008: three of 1602 and two
  // of 1601. Repeated pictures keep to the same cadence.
  const std::vector<int> cadence{1602, 1601, 1602, 1601, 1602};
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].audio, cadence[i % 5]) << i;
}

TEST(ProbeSessionTest, StartsAtTheInPointAndEndsAtTheEnd) {
  const std::vector<Frame> frames =
      session({mediaFixture("rate_2997.mov"), "--output-duration", "1001/30000", "--in", "2.5"});
  ASSERT_FALSE(frames.empty());
  // 2.5 s is picture 74.925: the reader starts on the picture there, and the clip has 90.
  EXPECT_EQ(frames.front().picture, 75);
  EXPECT_EQ(frames.back().picture, 89);
  // Without `--frames` the run goes on to the clip's last picture: 75 to 89 is 15.
  EXPECT_EQ(frames.size(), 15u);
}

TEST(ProbeSessionTest, RefusesBadOptions) {
  int code = 0;
  session({mediaFixture("rate_25.mov"), "--output-duration", "25"}, &code);
  EXPECT_EQ(code, 2);
  session({mediaFixture("rate_25.mov")}, &code);
  EXPECT_EQ(code, 2);
  // The duration is one that the first test uses with success, so here it is the file that is
  // refused, with 1 instead of the 2 for bad options.
  session({mediaFixture("notmovie.mov"), "--output-duration", "1/25"}, &code);
  EXPECT_EQ(code, 1);
}

}  // namespace
