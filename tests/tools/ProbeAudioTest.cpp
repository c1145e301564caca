// `caldrane-probe audio` against the ffmpeg tool, byte for byte, on the PCM fixture and its AAC twin.
#include <gtest/gtest.h>

#include <QByteArray>

#include <ostream>

#include "ProbeTestSupport.h"

using namespace ProbeTestSupport;

namespace {

// Each case decodes one fixture from a start time with both the probe and the ffmpeg tool, and
// requires the two raw PCM streams to be identical. The fields hold the arguments of both runs, so
// bits and ffmpegFormat must name the same sample layout: "24" goes with "s24le". A separate test
// covers the exit codes, 2 for a bad command line and 1 for a file that cannot serve.
struct AudioCase {
  const char* name;
  QString file;
  QString start;
  QString bits;
  QString ffmpegFormat;
  // GoogleTest finds this function by argument lookup and prints the case's name where it would
  // otherwise dump the bytes of the struct.
  friend void PrintTo(const AudioCase& c, std::ostream* os) { *os << c.name; }
};

class ProbeAudio : public ::testing::TestWithParam<AudioCase> {};

TEST_P(ProbeAudio, MatchesTheFFmpegToolByteForByte) {
  const AudioCase& c = GetParam();
  const QString file = mediaFixture(c.file);
  const ProgramRun ours = runProbe({"audio", file, "--start", c.start, "--channels", "2", "--bits", c.bits});
  ASSERT_EQ(ours.exitCode, 0) << ours.err.toStdString();
  // With -ss after the input, ffmpeg decodes from the beginning and discards what lies before the
  // start, so the reference does not depend on where a seek lands.
  const ProgramRun theirs = run("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-ss", c.start, "-f", c.ffmpegFormat,
                                           "-ac", "2", "-ar", "48000", "-"});
  ASSERT_EQ(theirs.exitCode, 0) << theirs.err.toStdString();
  // Two empty or tiny streams would also be equal. 96000 bytes are half a second of 16-bit stereo
  // at 48 kHz.
  ASSERT_GT(theirs.out.size(), 48000 * 2);
  EXPECT_EQ(ours.out.size(), theirs.out.size());
  // The first difference, if any, says more than two megabytes of bytes.
  qsizetype first = 0;
  while (first < std::min(ours.out.size(), theirs.out.size()) && ours.out[first] == theirs.out[first]) ++first;
  // The loop stops at the first mismatch or at the end of the shorter stream, so reaching the
  // reference's full size means that each of its bytes matched.
  EXPECT_EQ(first, theirs.out.size()) << "first difference at byte " << first;
}

INSTANTIATE_TEST_SUITE_P(Starts, ProbeAudio,
                         ::testing::Values(AudioCase{"FromTheBeginning", "pcm_stereo.mov", "0", "16", "s16le"},
                                           AudioCase{"InsideTheFirstSecond", "pcm_stereo.mov", "0.73", "16", "s16le"},
                                           AudioCase{"AfterASeek", "pcm_stereo.mov", "1.37", "16", "s16le"},
                                           AudioCase{"TwentyFourBits", "pcm_stereo.mov", "0.5", "24", "s24le"},
                                           // Decoded from the first packet on, AAC comes out as the
                                           // tool has it: the priming dropped, not a frame shifted.
                                           AudioCase{"AACFromTheBeginning", "aac_stereo.mov", "0", "16", "s16le"},
                                           AudioCase{"AACInsideTheFirstSecond", "aac_stereo.mov", "0.73", "16",
                                                     "s16le"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeAudioErrors, RefusesBadOptionsAndFilesWithoutAudio) {
  const ProgramRun noFile = runProbe({"audio"});
  EXPECT_EQ(noFile.exitCode, 2);
  EXPECT_TRUE(noFile.err.contains("give a file")) << noFile.err.toStdString();
  const ProgramRun badBits = runProbe({"audio", mediaFixture("pcm_stereo.mov"), "--bits", "20"});
  EXPECT_EQ(badBits.exitCode, 2);
  EXPECT_TRUE(badBits.out.isEmpty());
  // This file opens and has a picture but no sound, so the refusal is exit code 1 and nothing goes
  // to standard output.
  const ProgramRun silent = runProbe({"audio", mediaFixture("gop50.ts")});
  EXPECT_EQ(silent.exitCode, 1);
  EXPECT_TRUE(silent.err.contains("has no audio track")) << silent.err.toStdString();
  EXPECT_TRUE(silent.out.isEmpty());
}

}  // namespace
