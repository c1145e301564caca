// `caldrane-probe play` on the free-running software output: the frame log against ffmpeg's own
// decode of the same files, picture by picture and audio by audio.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

#include "TestSupport.h"
#include "VNKTestSignal.h"

namespace {

// 1080i 50 at 48 kHz: every frame carries 1920 sample frames of 16-bit stereo.
constexpr int kSamplesPerFrame = 1920;
constexpr int kBytesPerSampleFrame = 4;
constexpr double kFrameRate = 25.0;

QString fixture(const QString& name) {
  return QProcessEnvironment::systemEnvironment().value("CALDRANE_MEDIA_DIR") + "/" + name;
}

QByteArray run(const QString& program, const QStringList& arguments, int* exitCode = nullptr) {
  QProcess process;
  process.start(program, arguments);
  EXPECT_TRUE(process.waitForFinished(1200000)) << program.toStdString();
  if (exitCode) *exitCode = process.exitCode();
  return process.readAllStandardOutput();
}

QStringList pictureDigests(const QString& file) {
  QStringList digests;
  const QString text = QString::fromUtf8(
      run("ffmpeg", {"-v", "error", "-i", file, "-map", "0:v", "-pix_fmt", "uyvy422", "-f", "framemd5", "-"}));
  for (const QString& row : text.split('\n', Qt::SkipEmptyParts)) {
    if (!row.startsWith('#')) digests << row.split(',').last().trimmed();
  }
  return digests;
}

QByteArray pcm(const QString& file) {
  return run("ffmpeg", {"-v", "error", "-i", file, "-map", "0:a", "-f", "s16le", "-ac", "2", "-ar", "48000", "-"});
}

// The digest of the audio an output frame showing picture `n` must carry.
QString audioDigestForPicture(const QByteArray& source, int n) {
  const qsizetype length = qsizetype(kSamplesPerFrame) * kBytesPerSampleFrame;
  const qsizetype first = qsizetype(std::llround(n / kFrameRate * 48000.0)) * kBytesPerSampleFrame;
  if (first + length > source.size()) return QString();
  return QString::fromLatin1(
      QCryptographicHash::hash(source.mid(first, length), QCryptographicHash::Md5).toHex());
}

struct LoggedFrame {
  QString picture;
  uint64_t samples = 0;
  QString audio;
};

struct Played {
  int exitCode = -1;
  QStringList reports;
  std::vector<LoggedFrame> frames;
};

Played play(const QStringList& arguments, const QString& mode = QStringLiteral("1080i 50")) {
  const QString log = QDir(TestSupport::makeTempDir("play")).filePath("frames.txt");
  Played played;
  const QString text = QString::fromUtf8(run(CALDRANE_PROBE_PATH,
                                             QStringList{"play", "--mode", mode, "--free-run", "--framelog", log} +
                                                 arguments,
                                             &played.exitCode));
  played.reports = text.split('\n', Qt::SkipEmptyParts);
  QFile file(log);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << log.toStdString();
  for (const QByteArray& line : file.readAll().split('\n')) {
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() != 5) continue;
    played.frames.push_back(
        {QString::fromLatin1(fields[1]), fields[3].toULongLong(), QString::fromLatin1(fields[4])});
  }
  return played;
}

// The run of frames whose pictures come from `sources`, with what goes before and after it.
struct PictureRun {
  size_t first = 0;
  size_t end = 0;
};

PictureRun pictureRun(const std::vector<LoggedFrame>& frames, const QSet<QString>& sources) {
  PictureRun found;
  while (found.first < frames.size() && !sources.contains(frames[found.first].picture)) ++found.first;
  found.end = frames.size();
  while (found.end > found.first && !sources.contains(frames[found.end - 1].picture)) --found.end;
  return found;
}

QStringList reportsOf(const Played& played) {
  QStringList reports;
  for (const QString& line : played.reports) {
    if (line.startsWith("status ") || line.startsWith("item ")) reports << line;
  }
  return reports;
}

TEST(ProbePlay, TwoItemsPlayGaplessWithTheirAudio) {
  const QString a = fixture("play_a.mov");
  const QString b = fixture("play_b.mov");
  const QStringList aPictures = pictureDigests(a);
  const QStringList bPictures = pictureDigests(b);
  ASSERT_EQ(aPictures.size(), 50);
  ASSERT_EQ(bPictures.size(), 50);
  const QByteArray aAudio = pcm(a);
  const QByteArray bAudio = pcm(b);

  const Played played = play({a, b});
  ASSERT_EQ(played.exitCode, 0);
  const QStringList reports = reportsOf(played);
  const QStringList items = reports.filter(QRegularExpression("^item "));
  EXPECT_EQ(items.join(" | ").toStdString(), "item play_a.mov | item play_b.mov | item none");
  ASSERT_FALSE(reports.isEmpty());
  EXPECT_EQ(reports.last().toStdString(), "status 0 Closed");
  EXPECT_TRUE(reports.contains("status 2 Playing"));

  QSet<QString> sources(aPictures.begin(), aPictures.end());
  sources.unite(QSet<QString>(bPictures.begin(), bPictures.end()));
  const PictureRun shownRun = pictureRun(played.frames, sources);
  QStringList shown;
  for (size_t i = shownRun.first; i < shownRun.end; ++i) shown << played.frames[i].picture;
  EXPECT_EQ(shown.join(" ").toStdString(), (aPictures + bPictures).join(" ").toStdString());
  for (size_t i = shownRun.first; i < shownRun.end && i - shownRun.first < 100; ++i) {
    const int n = int(i - shownRun.first);
    const QString expected = n < 50 ? audioDigestForPicture(aAudio, n) : audioDigestForPicture(bAudio, n - 50);
    EXPECT_EQ(played.frames[i].audio.toStdString(), expected.toStdString()) << "output frame " << n;
  }
  uint64_t total = 0;
  for (const LoggedFrame& frame : played.frames) total += frame.samples;
  EXPECT_EQ(total, uint64_t(played.frames.size()) * kSamplesPerFrame);
}

struct RangeCase {
  const char* file;
  double in;
  double out;
  bool pcmAudio = true;  // compressed audio decodes through other sample formats than ffmpeg's
};

class ProbePlayRange : public ::testing::TestWithParam<RangeCase> {};

// In point included, out point excluded; the audio of every frame is that of its picture.
TEST_P(ProbePlayRange, PlaysExactlyTheFramesBetweenItsPoints) {
  const RangeCase range = GetParam();
  const QString file = fixture(range.file);
  const QStringList pictures = pictureDigests(file);
  const QByteArray audio = range.pcmAudio ? pcm(file) : QByteArray();
  const int first = int(std::lround(range.in * kFrameRate));
  const int end = int(std::lround(range.out * kFrameRate));
  ASSERT_LE(end, pictures.size());

  const Played played =
      play({QString("%1@%2:%3").arg(file).arg(range.in).arg(range.out)});
  ASSERT_EQ(played.exitCode, 0);
  const PictureRun shownRun = pictureRun(played.frames, QSet<QString>(pictures.begin(), pictures.end()));
  QStringList shown;
  for (size_t i = shownRun.first; i < shownRun.end; ++i) shown << played.frames[i].picture;
  EXPECT_EQ(shown.join(" ").toStdString(), pictures.mid(first, end - first).join(" ").toStdString());
  for (size_t i = shownRun.first; range.pcmAudio && i < shownRun.end; ++i) {
    const int n = first + int(i - shownRun.first);
    EXPECT_EQ(played.frames[i].audio.toStdString(), audioDigestForPicture(audio, n).toStdString()) << "picture " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ProbePlayRange,
                         ::testing::Values(RangeCase{"play_a.mov", 0.4, 1.2},    // intra
                                           RangeCase{"play_b.mov", 0.52, 1.48},  // long GOP, mid-GOP points
                                           RangeCase{"play_b.mov", 0.0, 0.2},    // a B-frame needs the next reference
                                           RangeCase{"play_b.mov", 0.44, 1.0},   // open GOP before the key
                                           RangeCase{"play_c.ts", 0.4, 1.2, false},  // the key decodes at the in point
                                           RangeCase{"play_c.ts", 1.0, 1.9, false}),
                         [](const auto& info) {
                           return QString("%1_%2").arg(info.param.file).arg(info.index).replace('.', '_').toStdString();
                         });

// Every output frame carries the audio of the picture it shows: no drift over the whole item.
TEST(ProbePlay, AudioStaysWithItsPictureOverALongItem) {
  const QString file = fixture("play_sync.mov");
  const QStringList pictures = pictureDigests(file);
  ASSERT_EQ(pictures.size(), 500);
  const QByteArray audio = pcm(file);
  QHash<QString, int> indexOf;
  for (int n = 0; n < pictures.size(); ++n) indexOf.insert(pictures[n], n);
  ASSERT_EQ(indexOf.size(), pictures.size()) << "pictures must differ";

  const Played played = play({file});
  ASSERT_EQ(played.exitCode, 0);
  const PictureRun shownRun = pictureRun(played.frames, QSet<QString>(pictures.begin(), pictures.end()));
  ASSERT_EQ(shownRun.end - shownRun.first, size_t(pictures.size()));
  for (size_t i = shownRun.first; i < shownRun.end; ++i) {
    const int n = indexOf.value(played.frames[i].picture, -1);
    ASSERT_EQ(n, int(i - shownRun.first));
    ASSERT_EQ(played.frames[i].samples, uint64_t(kSamplesPerFrame));
    ASSERT_EQ(played.frames[i].audio.toStdString(), audioDigestForPicture(audio, n).toStdString()) << "picture " << n;
  }
}

// 30,000 frames at 29.97 (1602, 1601, 1602, 1601, 1602 samples a frame): each frame carries the
// source's audio from the running sample count, which stays within one sample of n × 1601.6 to the
// end. Run by its own CTest entry (ProbePlayLong).
TEST(ProbePlayLong, AudioStaysInSyncOverThirtyThousandFrames) {
  if (!qEnvironmentVariableIsSet("CALDRANE_LONG_PLAY")) GTEST_SKIP() << "run as the ProbePlayLong test";
  constexpr int kFrames = 30000;
  constexpr double kSamplesPerFrame2997 = 48000.0 * 1001 / 30000;
  const QStringList unit = pictureDigests(fixture("sync_unit.mov"));
  ASSERT_EQ(unit.size(), 1000);
  QStringList pictures;
  for (int loop = 0; loop < kFrames / 1000; ++loop) pictures += unit;  // the item loops the unit
  const QString file = fixture("sync_long.mov");
  const QByteArray audio = pcm(file);
  ASSERT_GE(audio.size(), qsizetype(kFrames * kSamplesPerFrame2997) * kBytesPerSampleFrame);

  const Played played = play({file}, QStringLiteral("NSTC"));
  ASSERT_EQ(played.exitCode, 0);
  const PictureRun shownRun = pictureRun(played.frames, QSet<QString>(unit.begin(), unit.end()));
  ASSERT_EQ(shownRun.end - shownRun.first, size_t(kFrames));
  uint64_t index = 0;
  double worst = 0;
  for (size_t i = shownRun.first; i < shownRun.end; ++i) {
    const int n = int(i - shownRun.first);
    const LoggedFrame& frame = played.frames[i];
    ASSERT_EQ(frame.picture.toStdString(), pictures[n].toStdString()) << "output frame " << n;
    ASSERT_TRUE(frame.samples == 1601 || frame.samples == 1602) << frame.samples;
    worst = std::max(worst, std::fabs(double(index) - n * kSamplesPerFrame2997));
    const QByteArray expected = QCryptographicHash::hash(
        audio.mid(qsizetype(index) * kBytesPerSampleFrame, qsizetype(frame.samples) * kBytesPerSampleFrame),
        QCryptographicHash::Md5);
    ASSERT_EQ(frame.audio.toStdString(), expected.toHex().toStdString()) << "output frame " << n;
    index += frame.samples;
  }
  EXPECT_LE(worst, 1.0);
}

// After the status and item reports: the frames the engine supplied, then what the output's clock
// saw, the slots it skipped and the requests that ended past their slot. Free-running, there is no
// clock to miss.
TEST(ProbePlay, EndsWithTheFrameCountThenWhatTheClockSaw) {
  struct Case {
    const char* what;
    QStringList switches;
    bool freeRunning;
  };
  const Case cases[] = {{"free-running", {"--free-run"}, true}, {"on the clock", {}, false}};
  const QString file = fixture("play_b.mov") + "@0:0.4";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int exitCode = -1;
    const QStringList lines =
        QString::fromUtf8(run(CALDRANE_PROBE_PATH,
                              QStringList{"play", "--mode", "1080i 50"} + c.switches + QStringList{file}, &exitCode))
            .split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(exitCode, 0);
    ASSERT_GE(lines.size(), 4);
    const QStringList tail = lines.mid(lines.size() - 3);
    EXPECT_TRUE(lines[lines.size() - 4].startsWith("status ") || lines[lines.size() - 4].startsWith("item "))
        << lines[lines.size() - 4].toStdString();
    const QRegularExpressionMatch frames = QRegularExpression("^frames ([1-9][0-9]*)$").match(tail[0]);
    const QRegularExpressionMatch dropped = QRegularExpression("^dropped ([0-9]+)$").match(tail[1]);
    const QRegularExpressionMatch late = QRegularExpression("^late ([0-9]+)$").match(tail[2]);
    ASSERT_TRUE(frames.hasMatch() && dropped.hasMatch() && late.hasMatch()) << tail.join(" | ").toStdString();
    if (c.freeRunning) {
      EXPECT_EQ(dropped.captured(1), "0");
      EXPECT_EQ(late.captured(1), "0");
    }
  }
}

// Free-running, the output asks for nothing while the engine has nothing to play, before the
// first item is ready and after the last has ended: `frames N` counts the items' pictures and
// nothing else, the same with and without a frame log, run after run.
TEST(ProbePlay, FreeRunningFrameCountIsTheItemsPicturesEveryRun) {
  struct Case {
    const char* what;
    QStringList items;
    int pictures;
  };
  const Case cases[] = {
      {"one whole clip", {fixture("play_b.mov")}, 50},
      {"three short items", {fixture("play_a.mov") + "@0:0.4", fixture("play_b.mov") + "@0.4:0.8",
                             fixture("play_a.mov") + "@1.2:1.6"}, 30},
  };
  constexpr int kRuns = 4;
  for (const Case& c : cases) {
    for (const bool withLog : {false, true}) {
      for (int runIndex = 0; runIndex < kRuns; ++runIndex) {
        SCOPED_TRACE(QStringLiteral("%1, %2, run %3")
                         .arg(c.what, withLog ? "with a frame log" : "without a frame log")
                         .arg(runIndex)
                         .toStdString());
        QStringList arguments{"play", "--mode", "1080i 50", "--free-run"};
        if (withLog) arguments << "--framelog" << QDir(TestSupport::makeTempDir("count")).filePath("frames.txt");
        int exitCode = -1;
        const QStringList lines =
            QString::fromUtf8(run(CALDRANE_PROBE_PATH, arguments + c.items, &exitCode)).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(exitCode, 0);
        ASSERT_TRUE(lines.contains("item none")) << lines.join(" | ").toStdString();
        EXPECT_EQ(lines.filter(QRegularExpression("^frames ")).join(" ").toStdString(),
                  QStringLiteral("frames %1").arg(c.pictures).toStdString());
      }
    }
  }
}

struct EndCase {
  const char* name;
  QStringList switches;
  QStringList expectedStatuses;  // in order, other reports between them allowed
  bool holdsLastPicture;
};

class ProbePlayEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ProbePlayEnd, ReportsItsEndBehaviour) {
  const EndCase end = GetParam();
  const QString file = fixture("play_b.mov");
  const QStringList pictures = pictureDigests(file).mid(0, 10);
  const Played played = play(end.switches + QStringList{file + "@0:0.4"});
  ASSERT_EQ(played.exitCode, 0);
  const QStringList reports = reportsOf(played);
  qsizetype at = 0;
  for (const QString& status : end.expectedStatuses) {
    at = reports.indexOf(status, at);
    ASSERT_GE(at, 0) << status.toStdString() << " in " << reports.join(" | ").toStdString();
    ++at;
  }
  const PictureRun shownRun = pictureRun(played.frames, QSet<QString>(pictures.begin(), pictures.end()));
  QStringList shown;
  for (size_t i = shownRun.first; i < shownRun.end; ++i) {
    if (shown.isEmpty() || shown.last() != played.frames[i].picture) shown << played.frames[i].picture;
  }
  EXPECT_EQ(shown.join(" ").toStdString(), pictures.join(" ").toStdString());
  if (end.holdsLastPicture) {
    EXPECT_EQ(shownRun.end, played.frames.size()) << "the last picture is held to the end";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Behaviours, ProbePlayEnd,
    ::testing::Values(EndCase{"StopAtEnd", {}, {"status 2 Playing", "status 1 Stopped", "item none"}, false},
                      EndCase{"HoldLast", {"--hold-last"}, {"status 2 Playing", "status 4 Hold Last Frame"}, true},
                      EndCase{"Cue", {"--cue"}, {"status 5 Hold First Frame", "status 2 Playing", "status 1 Stopped"},
                              false}),
    [](const auto& info) { return std::string(info.param.name); });

// A looped item starts again in the request after its last picture, with its audio from the start:
// no black and no repeat at the joins. (Black may come before the first item is queued.)
TEST(ProbePlay, LoopedItemPlaysAgainWithoutAGap) {
  const QString file = fixture("play_b.mov");
  const QStringList pictures = pictureDigests(file).mid(0, 10);
  const QByteArray audio = pcm(file);
  const Played played = play({"--loop", "--frames", "120", file + "@0:0.4"});
  ASSERT_EQ(played.exitCode, 0);
  const PictureRun shownRun = pictureRun(played.frames, QSet<QString>(pictures.begin(), pictures.end()));
  ASSERT_GE(shownRun.end - shownRun.first, 25u);
  for (size_t i = shownRun.first; i < shownRun.end; ++i) {
    const int picture = int((i - shownRun.first) % 10);
    ASSERT_EQ(played.frames[i].picture.toStdString(), pictures[picture].toStdString()) << "output frame " << i;
    EXPECT_EQ(played.frames[i].audio.toStdString(), audioDigestForPicture(audio, picture).toStdString())
        << "output frame " << i;
  }
  const QStringList items = reportsOf(played).filter(QRegularExpression("^item "));
  ASSERT_GE(items.size(), 3);
  EXPECT_EQ(items.mid(0, 3).join(" | ").toStdString(), "item play_b.mov | item play_b.mov | item play_b.mov");
}

// The test signal's audio for the output frame that shows its picture `number`: stereo 16-bit at
// 48 kHz, 1920 sample frames per picture at 25 pictures a second.
QString liveAudioDigest(uint32_t number) {
  QByteArray bytes;
  bytes.reserve(kSamplesPerFrame * kBytesPerSampleFrame);
  const uint64_t first = uint64_t(number) * kSamplesPerFrame;
  for (uint64_t index = first; index < first + kSamplesPerFrame; ++index) {
    for (uint32_t channel = 0; channel < 2; ++channel) {
      const int16_t sample = VNKTestSignal::audioSample(index, channel, 48000.0);
      bytes.append(char(sample & 0xff));
      bytes.append(char((sample >> 8) & 0xff));
    }
  }
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// A file, two seconds of the live input, a file: each follows the one before without a frame
// between them; the live pictures are the input's in capture order, each with its own audio.
TEST(ProbePlayLive, PlaysBetweenTwoFilesWithoutAGap) {
  const QString a = fixture("play_a.mov");
  const QString b = fixture("play_b.mov");
  const QStringList aPictures = pictureDigests(a);
  const QStringList bPictures = pictureDigests(b);
  ASSERT_EQ(aPictures.size(), 50);
  ASSERT_EQ(bPictures.size(), 50);

  const Played played = play({a, "live:Camera=2", b});
  ASSERT_EQ(played.exitCode, 0);
  const QStringList items = reportsOf(played).filter(QRegularExpression("^item "));
  EXPECT_EQ(items.join(" | ").toStdString(), "item play_a.mov | item Camera | item play_b.mov | item none");

  // One run of 50 live pictures in capture order, none repeated. (On a loaded machine the input,
  // which runs in real time, can get ahead of the output and a picture be dropped, as on air.)
  const QStringList live = played.reports.filter(QRegularExpression("^live "));
  ASSERT_EQ(live.size(), 1) << played.reports.join(" | ").toStdString();
  const QRegularExpressionMatch run =
      QRegularExpression("^live pictures 50 numbers ([0-9]+)-([0-9]+) repeated 0 skipped ([0-9]+)$").match(live[0]);
  ASSERT_TRUE(run.hasMatch()) << live[0].toStdString();
  const uint32_t firstNumber = run.captured(1).toUInt();
  const uint32_t skipped = run.captured(3).toUInt();
  EXPECT_EQ(run.captured(2).toUInt(), firstNumber + 49 + skipped);

  QSet<QString> files(aPictures.begin(), aPictures.end());
  files.unite(QSet<QString>(bPictures.begin(), bPictures.end()));
  const PictureRun shownRun = pictureRun(played.frames, files);
  ASSERT_EQ(shownRun.end - shownRun.first, 150u);
  for (size_t n = 0; n < 150; ++n) {
    const LoggedFrame& frame = played.frames[shownRun.first + n];
    if (n < 50) {
      EXPECT_EQ(frame.picture.toStdString(), aPictures[int(n)].toStdString()) << "output frame " << n;
    } else if (n < 100) {
      EXPECT_FALSE(files.contains(frame.picture)) << "output frame " << n;
      if (skipped == 0) {
        EXPECT_EQ(frame.audio.toStdString(), liveAudioDigest(firstNumber + uint32_t(n - 50)).toStdString())
            << "output frame " << n;
      }
    } else {
      EXPECT_EQ(frame.picture.toStdString(), bPictures[int(n - 100)].toStdString()) << "output frame " << n;
    }
  }
}

TEST(ProbePlayLive, RefusesBadLiveItems) {
  const char* const cases[] = {"live:", "live:Camera=0", "live:Camera=x", "live:Camera@No Such Mode", "live:@1080i 50"};
  for (const char* item : cases) {
    int exitCode = -1;
    run(CALDRANE_PROBE_PATH, {"play", "--mode", "1080i 50", "--free-run", item}, &exitCode);
    EXPECT_EQ(exitCode, 2) << item;
  }
  int exitCode = -1;
  run(CALDRANE_PROBE_PATH, {"play", "--mode", "1080i 50", "--free-run", "live:A=1", "live:B=1"}, &exitCode);
  EXPECT_EQ(exitCode, 1);
}

}  // namespace
