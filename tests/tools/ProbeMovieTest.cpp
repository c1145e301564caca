// `caldrane-probe info` and `samples` on the generated movies, against ffprobe.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

#include "ProbeTestSupport.h"

using namespace ProbeTestSupport;

namespace {

// Turns ffprobe's "N/D" into a number, for instance "30000/1001" into 29.97. Text without exactly
// one slash, or with a denominator of 0 such as "0/0", gives 0 and not a division by zero.
double rational(const QString& text) {
  QStringList parts = text.split('/');
  return parts.size() == 2 && parts[1].toDouble() != 0 ? parts[0].toDouble() / parts[1].toDouble() : 0;
}

// Puts ffprobe's words for the field order into the probe's numbers. A missing or unlisted word
// gives 0.
int fieldOrderNumber(const QString& text) {
  static const QMap<QString, int> numbers{{"progressive", 1}, {"tt", 2}, {"bb", 3}, {"tb", 4}, {"bt", 5}};
  return numbers.value(text, 0);
}

// Derives the probe's asset type from ffprobe's long format name. The first match wins, so the
// order of the lines counts; a name that matches none gives 0. "QuickTime / MOV" gives 1, for
// instance.
int assetTypeOf(const QString& longName) {
  if (longName.contains("QuickTime")) return 1;
  if (longName.startsWith("MXF")) return 2;
  if (longName.contains("DV")) return 4;
  if (longName.contains("MPEG-TS") || longName.contains("MPEG-2")) return 3;
  if (longName.contains("AVI")) return 5;
  return 0;
}

struct MovieCase {
  const char* file;
  const char* codec;        // ours; the container's tag where it has a meaningful one
  int fieldOrder;           // -1: as ffprobe reports it; else the value our rules give
  int audioTracks;          // described audio tracks
  // Found by GoogleTest through the argument's type; without it a failing case would be printed as
  // raw bytes.
  friend void PrintTo(const MovieCase& c, std::ostream* os) { *os << c.file << " ('" << c.codec << "')"; }
};

class ProbeMovieInfo : public ::testing::TestWithParam<MovieCase> {};

// ffprobe is the reference for size, rate, duration, timecode and container. The table supplies
// only what ffprobe words differently or what follows the probe's own rules: the codec tag, some
// field orders and the number of audio tracks.
TEST_P(ProbeMovieInfo, AgreesWithFFprobe) {
  const MovieCase& c = GetParam();
  const QString file = mediaFixture(c.file);
  const ProgramRun info = runProbe({"info", file});
  QJsonObject ours = jsonOf(info);
  QJsonObject report = ffprobe(file);
  QJsonObject video = firstStream(report, "video");
  // Stops here if the probe failed, since the comparisons below would then only repeat that
  // failure.
  ASSERT_EQ(info.exitCode, 0) << c.file;
  EXPECT_EQ(ours["reader"].toString(), "VNKFFmpegMovieAssetReader");
  EXPECT_EQ(ours["validation"].toInt(), 0);
  EXPECT_EQ(ours["assetType"].toInt(), assetTypeOf(report["format"].toObject()["format_long_name"].toString()));
  EXPECT_EQ(ours["videoCodec"].toString(), c.codec);
  EXPECT_EQ(ours["width"].toInt(), video["width"].toInt());
  EXPECT_EQ(ours["height"].toInt(), video["height"].toInt());
  QJsonArray frameDuration = ours["frameDuration"].toArray();
  ASSERT_EQ(frameDuration.size(), 2);
  // The probe gives the length of a frame and ffprobe the rate, so one is the inverse of the
  // other: 1/25 against 25/1. The size check above must come first, because both elements are read
  // here.
  EXPECT_DOUBLE_EQ(frameDuration[0].toDouble() / frameDuration[1].toDouble(),
                   1.0 / rational(video["avg_frame_rate"].toString()));
  // A table value of 0 or more replaces ffprobe's word: pal.dv must give 3 whatever ffprobe
  // reports, while prores_hq.mov with -1 follows the report.
  const int expectedFieldOrder = c.fieldOrder >= 0 ? c.fieldOrder : fieldOrderNumber(video["field_order"].toString());
  EXPECT_EQ(ours["fieldOrder"].toInt(), expectedFieldOrder);
  // Not every container gives its streams a duration; the one of the whole file stands in then.
  // ffprobe writes both as strings, hence the detour through toString.
  const double duration = video.contains("duration") ? video["duration"].toString().toDouble()
                                                     : report["format"].toObject()["duration"].toString().toDouble();
  EXPECT_NEAR(ours["duration"].toDouble(), duration, 0.001);
  const QString timecode = video["tags"].toObject()["timecode"].toString();
  if (timecode.isEmpty()) {
    // isNull is false for a key that is absent, so the probe has to print firstTimecode as null
    // when there is none.
    EXPECT_TRUE(ours["firstTimecode"].isNull());
  } else {
    EXPECT_EQ(ours["firstTimecode"].toString(), timecode);
  }
  EXPECT_EQ(ours["audioTracks"].toArray().size(), c.audioTracks);
  EXPECT_FALSE(ours["isStillImage"].toBool());
  EXPECT_FALSE(ours["isAudioOnly"].toBool());
}

// The last argument makes the test names: GoogleTest allows only letters, digits and underscores,
// and the file names contain a dot. The tag "dvc " keeps its trailing space, as a four-character
// code.
INSTANTIATE_TEST_SUITE_P(
    Generated, ProbeMovieInfo,
    ::testing::Values(MovieCase{"prores_hq.mov", "apch", -1, 1}, MovieCase{"h264_df.mov", "avc1", -1, 1},
                      MovieCase{"tc5994df.mov", "mp2v", -1, 0}, MovieCase{"v210.mov", "v210", -1, 0},
                      MovieCase{"2vuy.mov", "2vuy", -1, 0},
                      // DNxHD of unknown field order takes it from its compression identifier.
                      MovieCase{"dnxhd.mov", "AVdn", 1, 0}, MovieCase{"dnxhd.mxf", "AVdn", -1, 0},
                      MovieCase{"dnx1080i.mxf", "AVdn", -1, 0}, MovieCase{"dnx720.mov", "AVdn", 1, 0},
                      MovieCase{"dnxhr.mov", "AVdn", 1, 0},
                      // Standard-definition DV is always bottom field first.
                      MovieCase{"pal.dv", "dvcp", 3, 1}, MovieCase{"dvcpro25.dv", "dvpp", 3, 1},
                      MovieCase{"ntsc.dv", "dvc ", 3, 1}, MovieCase{"dv50.mov", "dv5p", 3, 0},
                      MovieCase{"dvhd1080.mov", "dvh5", -1, 0}, MovieCase{"dvhd1080.mxf", "dvh5", -1, 0},
                      MovieCase{"dvhd720.mov", "dvhq", -1, 0}, MovieCase{"imx50.mxf", "mp2v", -1, 0},
                      MovieCase{"xdcam.mov", "mp2v", -1, 0}, MovieCase{"xdcam.mxf", "mp2v", -1, 0},
                      MovieCase{"avci100.mov", "ai12", -1, 0}, MovieCase{"mpeg2.ts", "mp2v", -1, 1},
                      MovieCase{"h264_ac3.ts", "avc1", -1, 1}, MovieCase{"ac3_448.ts", "avc1", -1, 0},
                      MovieCase{"gop50.ts", "avc1", -1, 0}, MovieCase{"mpeg2.mpg", "mp2v", -1, 1},
                      MovieCase{"lpcm.vob", "mp2v", -1, 1}, MovieCase{"mp4v_mp3.avi", "mp4v", -1, 1},
                      MovieCase{"ima4.mov", "jpeg", -1, 1}),
    [](const auto& info) { return TestSupport::testName(info.param.file); });

// A movie that cannot be used still gives a JSON report: the exit code is not 0, and `validation`
// holds the reason.
TEST(ProbeMovieInfoErrors, BrokenMoviesGiveTheirCode) {
  struct Case {
    const char* file;
    int validation;
  };
  const Case cases[] = {{"notmovie.mov", 10}, {"truncated.mov", 10}, {"cover_only.mp4", 7}};
  for (const Case& c : cases) {
    const ProgramRun info = runProbe({"info", mediaFixture(c.file)});
    EXPECT_NE(info.exitCode, 0) << c.file;
    EXPECT_EQ(jsonOf(info)["validation"].toInt(), c.validation) << c.file;
  }
  // A path that goes through nodir.txt gives -1, while a file that is merely absent gives 1, so
  // the two cases stay apart.
  EXPECT_EQ(jsonOf(runProbe({"info", mediaFixture("nodir.txt/x.mov")}))["validation"].toInt(), -1);
  EXPECT_EQ(jsonOf(runProbe({"info", mediaFixture("absent.mov")}))["validation"].toInt(), 1);
}

// One printed line of `samples`, with its times in seconds.
struct ProbeSample {
  QString track;
  double pts;
  // NaN when the probe prints "none". Every comparison with NaN is false, so a test that sets a
  // limit on dts fails for a sample without one.
  double dts;
  bool key;
  bool doNotDisplay;
};

// Runs `samples` and parses each line. A line of another form fails the calling test and is left
// out, so the rest can still be compared.
std::vector<ProbeSample> samples(const QStringList& arguments) {
  std::vector<ProbeSample> result;
  const QString text = QString::fromUtf8(runProbe(QStringList{"samples"} + arguments).out);
  // Groups: 1 the track, 2 and 3 the pts as a fraction, 4 the dts, 5 key, 6 doNotDisplay. Anchored
  // at both ends, so a field added to the line or taken from it shows up as a mismatch.
  static const QRegularExpression line(
      R"(^track=(\S+) pts=(-?\d+)/(\d+) dts=(\S+) duration=\S+ size=\d+ key=(\d) doNotDisplay=(\d)$)");
  for (const QString& row : text.split('\n', Qt::SkipEmptyParts)) {
    QRegularExpressionMatch m = line.match(row);
    EXPECT_TRUE(m.hasMatch()) << row.toStdString();
    if (!m.hasMatch()) continue;
    const double dts = m.captured(4) == "none" ? NAN : rational(m.captured(4));
    result.push_back({m.captured(1), m.captured(2).toDouble() / m.captured(3).toDouble(), dts, m.captured(5) == "1",
                      m.captured(6) == "1"});
  }
  return result;
}

// Sample times are ffprobe's packet times less the video stream's start.
class ProbeMovieSamples : public ::testing::TestWithParam<const char*> {};

// Builds the expected times of each track from ffprobe's packets in two passes, then compares them
// one by one with the probe's samples. Neither list is sorted, so the order of the samples is
// checked as well.
TEST_P(ProbeMovieSamples, TimesAreThePacketTimesLessTheStartOffset) {
  const QString file = mediaFixture(GetParam());
  QJsonObject report = ffprobe(file, {"-show_packets"});
  QJsonObject video = firstStream(report, "video");
  std::map<int, QString> tracks;  // stream index → our track name
  tracks[video["index"].toInt()] = "video";
  // Counts audio streams only, in the order of the report: with the video at index 0 and sound at
  // 1 and 2, those become audio0 and audio1.
  int audio = 0;
  for (const QJsonValue& value : report["streams"].toArray()) {
    QJsonObject stream = value.toObject();
    if (stream["codec_type"].toString() == "audio") tracks[stream["index"].toInt()] = QString("audio%1").arg(audio++);
  }
  std::map<QString, std::vector<double>> expected;
  // Larger than any real time, so the first video packet with a pts replaces it. The smallest pts
  // is taken and not the first, since packets come in decoding order.
  double start = 1e30;
  for (const QJsonValue& value : report["packets"].toArray()) {
    QJsonObject packet = value.toObject();
    if (packet["stream_index"].toInt() == video["index"].toInt() && packet.contains("pts_time")) {
      start = std::min(start, packet["pts_time"].toString().toDouble());
    }
  }
  // A second pass, because the start is known only after all video packets have been seen. Audio
  // is shifted by the video's start too, so its times may be negative.
  for (const QJsonValue& value : report["packets"].toArray()) {
    QJsonObject packet = value.toObject();
    auto track = tracks.find(packet["stream_index"].toInt());
    if (track == tracks.end() || !packet.contains("pts_time")) continue;
    expected[track->second].push_back(packet["pts_time"].toString().toDouble() - start);
  }
  std::map<QString, std::vector<double>> ours;
  for (const ProbeSample& sample : samples({file})) ours[sample.track].push_back(sample.pts);
  ASSERT_FALSE(ours["video"].empty());
  for (const auto& [track, times] : ours) {
    // Must stop on a mismatch: the loop below reads expected[track] by the index of `times`.
    ASSERT_EQ(times.size(), expected[track].size()) << track.toStdString();
    for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], expected[track][i], 1e-6) << track.toStdString() << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Generated, ProbeMovieSamples,
                         ::testing::Values("prores_hq.mov", "h264_df.mov", "gop50.ts", "mpeg2.ts", "pal.dv", "ntsc.dv",
                                           "mp4v_mp3.avi", "imx50.mxf", "dnxhd.mxf"),
                         TestSupport::TextParamName());

TEST(ProbeMovieSeek, PreciseSeekIntoALongGOPHidesExactlyTheSamplesBeforeTheTarget) {
  // At 25 frames a second with 50 to a group, 2.0 is frame 50, a key picture; 5.48 is frame 137,
  // inside a group; 13.96 is frame 349, the last of its group.
  for (double target : {5.48, 2.0, 13.96}) {
    auto all = samples({mediaFixture("gop50.ts"), "--seek", QString::number(target), "--precise"});
    int hidden = 0;
    bool sawTarget = false;
    for (const ProbeSample& sample : all) {
      if (sample.track != "video") continue;
      // The small margin keeps rounding from counting the target picture itself as one before it.
      const bool before = sample.pts < target - 1e-9;
      EXPECT_EQ(sample.doNotDisplay, before) << target << " " << sample.pts;
      hidden += before;
      sawTarget = sawTarget || std::abs(sample.pts - target) < 1e-9;
    }
    EXPECT_TRUE(sawTarget) << target;
    // Back to the key picture of the group: every second starts one (50 frames at 25 fps).
    const double keyTime = std::floor(target / 2.0) * 2.0;
    // For 5.48 the group starts at 4.0, so at most 1.48 * 25 = 37 pictures may be hidden; for 2.0
    // none, for 13.96 at most 49. lround keeps a product just under 37 from being cut to 36.
    EXPECT_LE(hidden, int(std::lround((target - keyTime) * 25))) << target;
    ASSERT_FALSE(all.empty());
    // Decoding can only begin at a key picture, so the first sample delivered has to be one.
    EXPECT_TRUE(all.front().key) << target;
  }
}

// Past the out point only pictures decoded before it come, hidden: shown ones need them.
TEST(ProbeMovieSeek, InAndOutPointsBoundTheSamples) {
  auto all = samples({mediaFixture("h264_df.mov"), "--in", "0.5", "--out", "1.5"});
  ASSERT_FALSE(all.empty());
  double lastVideo = 0;
  int references = 0;
  for (const ProbeSample& sample : all) {
    if (sample.track == "video" && sample.pts >= 1.5) {
      // A picture at or after the out point may come only as a hidden reference, and only if it is
      // decoded before that point.
      EXPECT_TRUE(sample.doNotDisplay) << sample.pts;
      EXPECT_LT(sample.dts, 1.5) << sample.pts;
      ++references;
      continue;
    }
    // Reached by audio and by the pictures before the out point. Audio has no exception: none of
    // it may start at 1.5 or later.
    EXPECT_LT(sample.pts, 1.5) << sample.track.toStdString();
    if (sample.track == "video") lastVideo = std::max(lastVideo, sample.pts);
  }
  // Guards against an early stop: the last picture must lie within a tenth of a second of the out
  // point.
  EXPECT_GT(lastVideo, 1.4);
  // Without such a picture the branch above would never have run and its checks would prove
  // nothing.
  EXPECT_GT(references, 0) << "the fixture has B-frames";
}

}  // namespace
