// `caldrane-probe validate` against ffprobe, over the generated fixtures: what validation through
// the player makes of each kind of file.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <vector>

#include "ProbeTestSupport.h"

using namespace ProbeTestSupport;

namespace {

enum class Kind { Movie, Still, Sound, Broken };

struct Case {
  const char* file;  // a fixture, or a name of none
  Kind kind;
  const char* status;
  const char* reason;
};

// One container of each kind among the fixtures, a still, sound files, a broken and a missing file,
// and a 29.97 fps movie, whose rate does not fit the default 1080i 50 output.
const std::vector<Case>& cases() {
  static const std::vector<Case> table{
      {"prores_hq.mov", Kind::Movie, "valid", "none"},
      {"xdcam.mxf", Kind::Movie, "valid", "none"},
      {"mpeg2.ts", Kind::Movie, "valid", "none"},
      {"mpeg2.mpg", Kind::Movie, "valid", "none"},
      {"pal.dv", Kind::Movie, "valid", "none"},
      {"mp4v_mp3.avi", Kind::Movie, "valid", "none"},
      {"rate_50.mov", Kind::Movie, "valid", "none"},
      {"h264_df.mov", Kind::Movie, "valid", "incorrectFrameRate"},
      {"still.jpg", Kind::Still, "valid", "none"},
      {"tone.wav", Kind::Sound, "valid", "none"},
      {"tone_mono.mp3", Kind::Sound, "valid", "none"},
      {"notmovie.mov", Kind::Broken, "invalid", nullptr},
      {"missing-file.mov", Kind::Broken, "offline", "fileNotFound"},
  };
  return table;
}

QString pathOf(const Case& row) {
  const QString fixture = mediaFixture(row.file);
  return QFileInfo::exists(fixture) ? fixture : QFileInfo(fixture).absolutePath() + "/" + row.file;
}

double rational(const QString& text) {
  const QStringList parts = text.split('/');
  if (parts.size() != 2 || parts[1].toDouble() == 0) return text.toDouble();
  return parts[0].toDouble() / parts[1].toDouble();
}

// The display width ffprobe implies: the coded width stretched by the sample aspect ratio, when it
// gives one that is not 0:1 or 1:1.
double displayWidthOf(const QJsonObject& video) {
  const double width = video["width"].toDouble();
  const QStringList sar = video["sample_aspect_ratio"].toString().split(':');
  if (sar.size() != 2 || sar[0].toDouble() <= 0 || sar[1].toDouble() <= 0) return width;
  return width * sar[0].toDouble() / sar[1].toDouble();
}

double durationOf(const QJsonObject& report, const QJsonObject& stream) {
  return stream.contains("duration") ? stream["duration"].toString().toDouble()
                                     : report["format"].toObject()["duration"].toString().toDouble();
}

// One validate run, its lines as objects.
std::vector<QJsonObject> validate(const QStringList& arguments, ProgramRun* run) {
  *run = runProbe(QStringList{"validate"} + arguments);
  return jsonLinesOf(*run);
}

class ProbeValidate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    QStringList items;
    for (const Case& row : cases()) items << pathOf(row);
    lines_ = validate(items, &run_);
  }
  static ProgramRun run_;
  static std::vector<QJsonObject> lines_;
};

ProgramRun ProbeValidate::run_;
std::vector<QJsonObject> ProbeValidate::lines_;

TEST_F(ProbeValidate, EveryItemSettlesWithItsOwnLine) {
  EXPECT_EQ(run_.exitCode, 0) << run_.err.toStdString();
  ASSERT_EQ(lines_.size(), cases().size()) << run_.out.toStdString();
  for (std::size_t i = 0; i < lines_.size(); ++i) EXPECT_EQ(lines_[i]["index"].toInt(), int(i));
}

TEST_F(ProbeValidate, StatusAndReasonOfEachFile) {
  ASSERT_EQ(lines_.size(), cases().size());
  for (std::size_t i = 0; i < cases().size(); ++i) {
    const Case& row = cases()[i];
    SCOPED_TRACE(row.file);
    const QJsonObject& ours = lines_[i];
    EXPECT_EQ(ours["status"].toString(), row.status);
    if (row.reason) {
      EXPECT_EQ(ours["reason"].toString(), row.reason);
    } else {
      // A file no reader takes: some reason other than none or a missing file.
      EXPECT_NE(ours["reason"].toString(), "none");
      EXPECT_NE(ours["reason"].toString(), "fileNotFound");
    }
    EXPECT_EQ(ours["isStillImage"].toBool(), row.kind == Kind::Still);
    EXPECT_EQ(ours["isSoundFile"].toBool(), row.kind == Kind::Sound);
    EXPECT_TRUE(ours["captions"].isArray());
  }
}

TEST_F(ProbeValidate, MoviesAgreeWithFFprobe) {
  ASSERT_EQ(lines_.size(), cases().size());
  for (std::size_t i = 0; i < cases().size(); ++i) {
    const Case& row = cases()[i];
    if (row.kind != Kind::Movie) continue;
    SCOPED_TRACE(row.file);
    const QJsonObject& ours = lines_[i];
    const QJsonObject report = ffprobe(pathOf(row));
    const QJsonObject video = firstStream(report, "video");
    ASSERT_FALSE(video.isEmpty());
    EXPECT_NEAR(ours["mediaDuration"].toDouble(), durationOf(report, video), 0.05);
    EXPECT_NEAR(ours["framesPerSecond"].toDouble(), rational(video["r_frame_rate"].toString()), 0.01);
    // Display sizes may be rounded to whole pixels either side.
    EXPECT_NEAR(ours["width"].toDouble(), displayWidthOf(video), 1.0);
    EXPECT_NEAR(ours["height"].toDouble(), video["height"].toDouble(), 1.0);
    // The thumbnail is 120 wide at the movie's display proportions.
    const QJsonArray thumbnail = ours["thumbnail"].toArray();
    ASSERT_EQ(thumbnail.size(), 2) << QJsonDocument(ours).toJson().toStdString();
    EXPECT_EQ(thumbnail[0].toInt(), 120);
    EXPECT_EQ(thumbnail[1].toInt(),
              std::lround(ours["height"].toDouble() / ours["width"].toDouble() * 120.0));
    EXPECT_FALSE(ours["videoCodec"].toString().isEmpty());
  }
}

TEST_F(ProbeValidate, StillsAndSoundAgreeWithFFprobe) {
  ASSERT_EQ(lines_.size(), cases().size());
  for (std::size_t i = 0; i < cases().size(); ++i) {
    const Case& row = cases()[i];
    if (row.kind != Kind::Still && row.kind != Kind::Sound) continue;
    SCOPED_TRACE(row.file);
    const QJsonObject& ours = lines_[i];
    const QJsonObject report = ffprobe(pathOf(row));
    // Both take the output's rate.
    EXPECT_NEAR(ours["framesPerSecond"].toDouble(), 25.0, 0.01);
    if (row.kind == Kind::Still) {
      const QJsonObject video = firstStream(report, "video");
      EXPECT_DOUBLE_EQ(ours["duration"].toDouble(), 10.0);
      EXPECT_NEAR(ours["width"].toDouble(), displayWidthOf(video), 1.0);
      EXPECT_NEAR(ours["height"].toDouble(), video["height"].toDouble(), 1.0);
    } else {
      const QJsonObject audio = firstStream(report, "audio");
      EXPECT_NEAR(ours["mediaDuration"].toDouble(), durationOf(report, audio), 0.05);
      EXPECT_NEAR(ours["duration"].toDouble(), ours["mediaDuration"].toDouble(), 0.05);
      EXPECT_FALSE(ours["audioCodec"].toString().isEmpty());
    }
  }
}

TEST_F(ProbeValidate, FilesThatFailHaveNoThumbnail) {
  ASSERT_EQ(lines_.size(), cases().size());
  for (std::size_t i = 0; i < cases().size(); ++i) {
    if (cases()[i].kind != Kind::Broken) continue;
    SCOPED_TRACE(cases()[i].file);
    EXPECT_TRUE(lines_[i]["thumbnail"].isNull());
  }
}

// The rate rule follows the output: 29.97 fps is wrong for 1080i 50 and right for a 59.94 mode.
TEST(ProbeValidateRate, FollowsTheOutputMode) {
  const QString movie = mediaFixture("h264_df.mov");
  ProgramRun run;
  const std::vector<QJsonObject> lines = validate({"--output-mode", "1080i 59.94", movie}, &run);
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["status"].toString(), "valid");
  EXPECT_EQ(lines[0]["reason"].toString(), "none");
  EXPECT_NEAR(lines[0]["framesPerSecond"].toDouble(), 30000.0 / 1001.0, 0.01);
}

// An item of a duration alone has no file to read and no thumbnail to wait for: it settles as it
// was made, beside a file that is validated.
TEST(ProbeValidateRate, AnItemWithoutAFileSettles) {
  ProgramRun run;
  const std::vector<QJsonObject> lines = validate({"=4", mediaFixture("tone.wav")}, &run);
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["status"].toString(), "valid");
  EXPECT_DOUBLE_EQ(lines[0]["duration"].toDouble(), 4.0);
  EXPECT_TRUE(lines[0]["thumbnail"].isNull());
  EXPECT_EQ(lines[1]["status"].toString(), "valid");
  EXPECT_TRUE(lines[1]["isSoundFile"].toBool());
}

TEST(ProbeValidateArguments, BadOnesExitTwo) {
  const std::vector<QStringList> bad{{},
                                     {"--output-mode"},
                                     {"--output-mode", "no such mode", mediaFixture("tone.wav")},
                                     {"--frobnicate", mediaFixture("tone.wav")},
                                     {mediaFixture("tone.wav") + "!bogus"}};
  for (const QStringList& arguments : bad) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    const ProgramRun run = runProbe(QStringList{"validate"} + arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.startsWith("validate: ")) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
  }
}

}  // namespace
