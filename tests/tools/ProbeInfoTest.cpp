// `caldrane-probe info` against ffprobe, for every generated still and audio file.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

#include "ProbeTestSupport.h"

using namespace ProbeTestSupport;

namespace {

// Each fixture is described twice, by the probe's info command and by ffprobe, and the two JSON
// reports are compared field by field. What ffprobe cannot tell, such as the reader's name, the
// asset type and the frame duration given to a still, is checked against fixed values. codeFor()
// bridges the two ways of naming a codec. Files that cannot be read still yield JSON, and the last
// test takes their validation code from it.
struct Output {
  int exitCode = -1;
  QJsonObject json;
};

Output probeInfo(const QString& file) {
  const ProgramRun info = runProbe({"info", file});
  return {info.exitCode, jsonOf(info)};
}

// The codec code our readers give for each decoder name ffprobe reports.
QString codeFor(const QString& codecName) {
  // The PCM variants share one code, so sample size is compared separately in the audio test. A
  // decoder not listed gives "?", which equals none of the codes here, so a new fixture of another
  // kind needs an entry.
  static const QMap<QString, QString> codes{{"png", "png "},       {"mjpeg", "jpeg"},      {"tiff", "tiff"},
                                            {"bmp", "bmp "},       {"gif", "gif "},        {"pcm_s16le", "lpcm"},
                                            {"pcm_s24be", "lpcm"}, {"pcm_s16be", "lpcm"},  {"mp3", ".mp3"},
                                            {"aac", "aac "}};
  return codes.value(codecName, "?");
}

class ProbeInfoStill : public ::testing::TestWithParam<const char*> {};

TEST_P(ProbeInfoStill, AgreesWithFFprobe) {
  const QString file = mediaFixture(GetParam());
  Output ours = probeInfo(file);
  QJsonObject theirs = firstStream(ffprobe(file), "video");
  // Without this stop an empty ffprobe report would turn the comparisons below into checks against
  // 0 and "".
  ASSERT_FALSE(theirs.isEmpty());
  EXPECT_EQ(ours.exitCode, 0);
  const QJsonObject& facts = ours.json;
  EXPECT_EQ(facts["reader"].toString(), "VNKImageAssetReader");
  EXPECT_EQ(facts["assetType"].toInt(), 6);
  EXPECT_EQ(facts["validation"].toInt(), 0);
  EXPECT_EQ(facts["videoCodec"].toString(), codeFor(theirs["codec_name"].toString()));
  EXPECT_EQ(facts["width"].toInt(), theirs["width"].toInt());
  EXPECT_EQ(facts["height"].toInt(), theirs["height"].toInt());
  // Display size is expected to equal the stored size: stills are shown with square pixels.
  EXPECT_EQ(facts["displayWidth"].toInt(), theirs["width"].toInt());
  EXPECT_EQ(facts["displayHeight"].toInt(), theirs["height"].toInt());
  EXPECT_EQ(facts["frameDuration"].toArray(), (QJsonArray{1, 25}));
  EXPECT_EQ(facts["fieldOrder"].toInt(), 1);
  // isNull() is true for a JSON null but not for an absent key, so the field must be present and
  // empty.
  EXPECT_TRUE(facts["firstTimecode"].isNull());
  EXPECT_TRUE(facts["audioTracks"].toArray().isEmpty());
  EXPECT_TRUE(facts["isStillImage"].toBool());
  EXPECT_FALSE(facts["isAudioOnly"].toBool());
}

INSTANTIATE_TEST_SUITE_P(Generated, ProbeInfoStill,
                         ::testing::Values("odd.png", "still.jpg", "still.tiff", "still.bmp", "still.gif", "cover.png",
                                           "cover.jpg"),
                         TestSupport::TextParamName());

class ProbeInfoAudio : public ::testing::TestWithParam<const char*> {};

TEST_P(ProbeInfoAudio, AgreesWithFFprobe) {
  const QString file = mediaFixture(GetParam());
  Output ours = probeInfo(file);
  // The whole report is kept because the duration is read from its format section and the other
  // values from the audio stream.
  QJsonObject report = ffprobe(file);
  QJsonObject theirs = firstStream(report, "audio");
  ASSERT_FALSE(theirs.isEmpty());
  EXPECT_EQ(ours.exitCode, 0);
  const QJsonObject& facts = ours.json;
  EXPECT_EQ(facts["reader"].toString(), "VNKAudioAssetReader");
  EXPECT_EQ(facts["assetType"].toInt(), 7);
  EXPECT_EQ(facts["validation"].toInt(), 0);
  EXPECT_NEAR(facts["duration"].toDouble(), report["format"].toObject()["duration"].toString().toDouble(), 0.05);
  // Some of these files carry a cover picture, which ffprobe lists as a video stream. It must not
  // make the file count as having video.
  EXPECT_TRUE(facts["videoCodec"].isNull());
  EXPECT_TRUE(facts["width"].isNull());
  EXPECT_TRUE(facts["frameDuration"].isNull());
  EXPECT_TRUE(facts["isAudioOnly"].toBool());
  EXPECT_FALSE(facts["isStillImage"].toBool());
  QJsonArray tracks = facts["audioTracks"].toArray();
  ASSERT_EQ(tracks.size(), 1);
  QJsonObject track = tracks[0].toObject();
  EXPECT_EQ(track["codec"].toString(), codeFor(theirs["codec_name"].toString()));
  EXPECT_EQ(track["channels"].toInt(), theirs["channels"].toInt());
  // ffprobe writes the sample rate as a string and the channel count as a number, hence the extra
  // conversion.
  EXPECT_EQ(track["sampleRate"].toDouble(), theirs["sample_rate"].toString().toDouble());
  // For compressed audio such as MP3 and AAC ffprobe gives 0 bits per sample, and the probe must
  // agree.
  EXPECT_EQ(track["bitsPerChannel"].toInt(), theirs["bits_per_sample"].toInt());
}

INSTANTIATE_TEST_SUITE_P(Generated, ProbeInfoAudio,
                         ::testing::Values("tone.wav", "tone.aiff", "tone44.wav", "tone_mono.mp3", "tone_png_cover.mp3",
                                           "tone_jpg_cover.mp3", "tone_cover.m4a"),
                         TestSupport::TextParamName());

// A missing file gets code 10 or 1 depending on its name: with .png a reader takes it and then
// fails to open it, while with .xyz no reader takes it at all.
TEST(ProbeInfoErrors, UnreadableFilesPrintTheirCodeAndFail) {
  struct Case {
    QString path;
    int validation;
  };
  const Case cases[] = {
      {mediaFixture("zero.png"), 10},
      {mediaFixture("x.m4p"), 10},             // refused by every reader
      {mediaFixture("no-such-file.png"), 10},  // an image name, but nothing to open
      {mediaFixture("no-such-file.xyz"), 1},   // no reader takes it, and it is not there
  };
  for (const Case& c : cases) {
    Output ours = probeInfo(c.path);
    EXPECT_NE(ours.exitCode, 0) << c.path.toStdString();
    // An absent key would read as 0, which is none of the expected codes, so this also proves that
    // the report was printed.
    EXPECT_EQ(ours.json["validation"].toInt(), c.validation) << c.path.toStdString();
  }
}

}  // namespace
