// `caldrane-probe info` against ffprobe, for every generated still and audio file.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

QString fixture(const QString& name) {
  return QProcessEnvironment::systemEnvironment().value("CALDRANE_MEDIA_DIR") + "/" + name;
}

struct Output {
  int exitCode = -1;
  QJsonObject json;
};

Output runJson(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
  QJsonParseError error;
  QJsonDocument document = QJsonDocument::fromJson(process.readAllStandardOutput(), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << program.toStdString() << " " << arguments.join(' ').toStdString();
  return {process.exitCode(), document.object()};
}

Output probeInfo(const QString& file) { return runJson(CALDRANE_PROBE_PATH, {"info", file}); }

QJsonObject ffprobe(const QString& file) {
  return runJson("ffprobe", {"-v", "error", "-of", "json", "-show_streams", "-show_format", file}).json;
}

QJsonObject firstStream(const QJsonObject& ffprobeOutput, const QString& type) {
  for (const QJsonValue& stream : ffprobeOutput["streams"].toArray()) {
    QJsonObject object = stream.toObject();
    const bool attachedPicture = object["disposition"].toObject()["attached_pic"].toInt() == 1;
    if (object["codec_type"].toString() == type && !attachedPicture) return object;
  }
  return {};
}

// The codec code our readers give for each decoder name ffprobe reports.
QString codeFor(const QString& codecName) {
  static const QMap<QString, QString> codes{{"png", "png "},       {"mjpeg", "jpeg"},      {"tiff", "tiff"},
                                            {"bmp", "bmp "},       {"gif", "gif "},        {"pcm_s16le", "lpcm"},
                                            {"pcm_s24be", "lpcm"}, {"pcm_s16be", "lpcm"},  {"mp3", ".mp3"},
                                            {"aac", "aac "}};
  return codes.value(codecName, "?");
}

class ProbeInfoStill : public ::testing::TestWithParam<const char*> {};

TEST_P(ProbeInfoStill, AgreesWithFFprobe) {
  const QString file = fixture(GetParam());
  Output ours = probeInfo(file);
  QJsonObject theirs = firstStream(ffprobe(file), "video");
  ASSERT_FALSE(theirs.isEmpty());
  EXPECT_EQ(ours.exitCode, 0);
  const QJsonObject& facts = ours.json;
  EXPECT_EQ(facts["reader"].toString(), "VNKImageAssetReader");
  EXPECT_EQ(facts["assetType"].toInt(), 6);
  EXPECT_EQ(facts["validation"].toInt(), 0);
  EXPECT_EQ(facts["videoCodec"].toString(), codeFor(theirs["codec_name"].toString()));
  EXPECT_EQ(facts["width"].toInt(), theirs["width"].toInt());
  EXPECT_EQ(facts["height"].toInt(), theirs["height"].toInt());
  EXPECT_EQ(facts["displayWidth"].toInt(), theirs["width"].toInt());
  EXPECT_EQ(facts["displayHeight"].toInt(), theirs["height"].toInt());
  EXPECT_EQ(facts["frameDuration"].toArray(), (QJsonArray{1, 25}));
  EXPECT_EQ(facts["fieldOrder"].toInt(), 1);
  EXPECT_TRUE(facts["firstTimecode"].isNull());
  EXPECT_TRUE(facts["audioTracks"].toArray().isEmpty());
  EXPECT_TRUE(facts["isStillImage"].toBool());
  EXPECT_FALSE(facts["isAudioOnly"].toBool());
}

INSTANTIATE_TEST_SUITE_P(Generated, ProbeInfoStill,
                         ::testing::Values("odd.png", "still.jpg", "still.tiff", "still.bmp", "still.gif", "cover.png",
                                           "cover.jpg"));

class ProbeInfoAudio : public ::testing::TestWithParam<const char*> {};

TEST_P(ProbeInfoAudio, AgreesWithFFprobe) {
  const QString file = fixture(GetParam());
  Output ours = probeInfo(file);
  QJsonObject report = ffprobe(file);
  QJsonObject theirs = firstStream(report, "audio");
  ASSERT_FALSE(theirs.isEmpty());
  EXPECT_EQ(ours.exitCode, 0);
  const QJsonObject& facts = ours.json;
  EXPECT_EQ(facts["reader"].toString(), "VNKAudioAssetReader");
  EXPECT_EQ(facts["assetType"].toInt(), 7);
  EXPECT_EQ(facts["validation"].toInt(), 0);
  EXPECT_NEAR(facts["duration"].toDouble(), report["format"].toObject()["duration"].toString().toDouble(), 0.05);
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
  EXPECT_EQ(track["sampleRate"].toDouble(), theirs["sample_rate"].toString().toDouble());
  EXPECT_EQ(track["bitsPerChannel"].toInt(), theirs["bits_per_sample"].toInt());
}

INSTANTIATE_TEST_SUITE_P(Generated, ProbeInfoAudio,
                         ::testing::Values("tone.wav", "tone.aiff", "tone44.wav", "tone_mono.mp3", "tone_png_cover.mp3",
                                           "tone_jpg_cover.mp3", "tone_cover.m4a"));

TEST(ProbeInfoErrors, UnreadableFilesPrintTheirCodeAndFail) {
  struct Case {
    QString path;
    int validation;
  };
  const Case cases[] = {
      {fixture("zero.png"), 10},
      {fixture("x.m4p"), 10},             // refused by every reader
      {fixture("no-such-file.png"), 10},  // an image name, but nothing to open
      {fixture("no-such-file.xyz"), 1},   // no reader takes it, and it is not there
  };
  for (const Case& c : cases) {
    Output ours = probeInfo(c.path);
    EXPECT_NE(ours.exitCode, 0) << c.path.toStdString();
    EXPECT_EQ(ours.json["validation"].toInt(), c.validation) << c.path.toStdString();
  }
}

}  // namespace
