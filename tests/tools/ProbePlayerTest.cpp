// `caldrane-probe player`: a playlist document played through the player and the real engine on
// the free-running software output. The headless window's reports must come in the right order,
// and the frame log must show each clip's pictures as ffmpeg decodes them. Commands land after the
// frame asked for, on a loaded machine tens of frames after (the free-running output takes buffered
// pictures as fast as it can): each command is asked for well inside the clip it must meet, and the
// checks are on orders and sets, never on frame numbers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <map>
#include <string>
#include <vector>

#include "ProbeTestSupport.h"

using namespace ProbeTestSupport;

namespace {

// One clip of the media set, as its pictures are called in the checks: "a3" is picture 3 of a.
struct Clip {
  char letter;
  const char* file;
};
// Three clips of 50 pictures each at 25 frames per second: intra, long GOP, long GOP in MPEG-TS.
constexpr Clip kClips[] = {{'a', "play_a.mov"}, {'b', "play_b.mov"}, {'c', "play_c.ts"}};

QString clipPath(char letter, const QString& suffix = QString()) {
  for (const Clip& clip : kClips) {
    if (clip.letter == letter) return mediaFixture(clip.file) + suffix;
  }
  return QString();
}

// ffmpeg's pictures of every clip, made once for the whole suite.
class Pictures {
 public:
  static const Pictures& shared() {
    static const Pictures pictures;
    return pictures;
  }
  const QStringList& of(char letter) const { return digests_.at(letter); }
  // "a3" for a digest of the clips, "-" for any other picture (black).
  QString nameOf(const QString& digest) const { return names_.value(digest, QStringLiteral("-")); }
  // Names of pictures first to end − 1 of a clip, space-separated.
  QString names(char letter, int first, int end) const {
    QStringList list;
    for (int n = first; n < end; ++n) list << QStringLiteral("%1%2").arg(letter).arg(n);
    return list.join(u' ');
  }
  bool distinct() const { return distinct_; }

 private:
  Pictures() {
    for (const Clip& clip : kClips) {
      const QStringList digests = TestSupport::ffmpegFrameMD5s(mediaFixture(clip.file), {"-pix_fmt", "uyvy422"});
      digests_[clip.letter] = digests;
      for (int n = 0; n < digests.size(); ++n) {
        if (names_.contains(digests[n])) distinct_ = false;
        names_.insert(digests[n], QStringLiteral("%1%2").arg(clip.letter).arg(n));
      }
    }
  }
  std::map<char, QStringList> digests_;
  QHash<QString, QString> names_;
  bool distinct_ = true;
};

// A run of the player: what it printed and the names of the pictures it put out, in order.
struct PlayerRun {
  ProgramRun run;
  QStringList lines;    // standard output
  QStringList reports;  // the window's lines: "status …", "item …", "error …"
  QStringList frames;   // the frame log, a picture name per output frame
  QStringList items() const { return reports.filter(QRegularExpression("^item ")); }
  QStringList statuses() const { return reports.filter(QRegularExpression("^status ")); }
  // The pictures of the clips, black left out.
  QStringList shown() const {
    QStringList pictures = frames;
    pictures.removeAll(QStringLiteral("-"));
    return pictures;
  }
};

PlayerRun player(const QStringList& arguments) {
  const QString log = QDir(TestSupport::makeTempDir("player")).filePath("frames.txt");
  PlayerRun result;
  result.run = runProbe(QStringList{"player", "--mode", "1080i 50", "--free-run", "--framelog", log} + arguments);
  result.lines = QString::fromUtf8(result.run.out).split(u'\n', Qt::SkipEmptyParts);
  for (const QString& line : result.lines) {
    if (line.startsWith("status ") || line.startsWith("item ") || line.startsWith("error ")) result.reports << line;
  }
  QFile file(log);
  if (file.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : file.readAll().split('\n')) {
      const QList<QByteArray> fields = line.split(' ');
      if (fields.size() == 5) result.frames << Pictures::shared().nameOf(QString::fromLatin1(fields[1]));
    }
  }
  return result;
}

std::string joined(const QStringList& list, const char* separator = " ") {
  return list.join(QLatin1String(separator)).toStdString();
}

// Consecutive repeats of a picture as one.
QStringList collapsed(const QStringList& pictures) {
  QStringList once;
  for (const QString& picture : pictures) {
    if (once.isEmpty() || once.last() != picture) once << picture;
  }
  return once;
}

// The pictures shown more than once in a row.
QStringList repeated(const QStringList& pictures) {
  QStringList found;
  for (qsizetype i = 1; i < pictures.size(); ++i) {
    if (pictures[i] == pictures[i - 1] && !found.contains(pictures[i])) found << pictures[i];
  }
  return found;
}

// Whether `lines` holds `expected` in this order, other lines between them allowed.
bool inOrder(const QStringList& lines, const QStringList& expected) {
  qsizetype at = 0;
  for (const QString& line : expected) {
    at = lines.indexOf(line, at);
    if (at < 0) return false;
    ++at;
  }
  return true;
}

class ProbePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Clip& clip : kClips) ASSERT_EQ(pictures().of(clip.letter).size(), 50) << clip.file;
    ASSERT_TRUE(pictures().distinct()) << "the clips' pictures must differ";
  }
  static const Pictures& pictures() { return Pictures::shared(); }

  // The run ended by itself: exit 0, then its frame count last.
  static void expectEnded(const PlayerRun& run) {
    EXPECT_EQ(run.run.exitCode, 0) << run.run.err.toStdString();
    ASSERT_FALSE(run.lines.isEmpty());
    EXPECT_TRUE(QRegularExpression("^frames [1-9][0-9]*$").match(run.lines.last()).hasMatch())
        << run.lines.last().toStdString();
  }
};

// The first clip plays, then the stop-mode clip; the list stops there and the third never starts.
TEST_F(ProbePlayerTest, StopModeClipEndsAChainedList) {
  const PlayerRun run = player({"--chain", clipPath('a'), clipPath('b', "#stop"), clipPath('c')});
  expectEnded(run);
  EXPECT_EQ(joined(run.items().filter(QRegularExpression("^item [0-9]")), " | "), "item 0 | item 1");
  EXPECT_TRUE(inOrder(run.reports, {"item 0", "item 1", "status 1 Stopped"})) << joined(run.reports, " | ");
  EXPECT_EQ(joined(run.shown()), joined({pictures().names('a', 0, 50), pictures().names('b', 0, 50)}));
}

// Three chained clips follow one another in the next output frame: every picture once, in order.
TEST_F(ProbePlayerTest, ChainedClipsPlayGaplessly) {
  const PlayerRun run = player({"--chain", clipPath('a'), clipPath('b'), clipPath('c')});
  expectEnded(run);
  EXPECT_EQ(joined(run.items().filter(QRegularExpression("^item [0-9]")), " | "), "item 0 | item 1 | item 2");
  const QStringList shown = run.shown();
  ASSERT_FALSE(shown.isEmpty());
  const qsizetype first = run.frames.indexOf(shown.first());
  const QStringList between = run.frames.mid(first, shown.size());
  EXPECT_EQ(joined(between),
            joined({pictures().names('a', 0, 50), pictures().names('b', 0, 50), pictures().names('c', 0, 50)}))
      << "no black, repeat or gap between the first picture and the last";
}

// A live item between chained clips: the player hands the engine its source, and the clips and
// two seconds of the test input follow one another without a frame between them.
TEST_F(ProbePlayerTest, ALiveItemPlaysBetweenChainedClips) {
  const PlayerRun run = player({"--chain", clipPath('a'), "live:Camera=2", clipPath('b')});
  ASSERT_EQ(run.run.exitCode, 0) << run.run.err.toStdString();
  EXPECT_EQ(joined(run.items().filter(QRegularExpression("^item [0-9]")), " | "), "item 0 | item 1 | item 2");
  const QStringList live = run.lines.filter(QRegularExpression("^live "));
  ASSERT_EQ(live.size(), 1) << joined(run.lines, " | ");
  EXPECT_TRUE(QRegularExpression("^live pictures 50 numbers [0-9]+-[0-9]+ repeated 0 skipped [0-9]+$").match(live[0]).hasMatch())
      << live[0].toStdString();
  const qsizetype first = run.frames.indexOf("a0");
  ASSERT_GE(first, 0);
  QStringList expected = pictures().names('a', 0, 50).split(u' ');
  for (int n = 0; n < 50; ++n) expected << "-";  // the live pictures are none of the clips'
  expected << pictures().names('b', 0, 50).split(u' ');
  EXPECT_EQ(joined(run.frames.mid(first, expected.size())), joined(expected));
}

// A live input whose picture size is not the output's leaves its item offline: the list goes on
// without it.
TEST_F(ProbePlayerTest, ALiveItemOfAnotherSizeIsSkipped) {
  const PlayerRun run =
      player({"--chain", clipPath('a', "@0:0.4"), "live:Camera@PAL=1", clipPath('b', "@0:0.4")});
  ASSERT_EQ(run.run.exitCode, 0) << run.run.err.toStdString();
  EXPECT_EQ(joined(run.items().filter(QRegularExpression("^item [0-9]")), " | "), "item 0 | item 2");
  EXPECT_TRUE(run.lines.filter(QRegularExpression("^live ")).isEmpty()) << joined(run.lines, " | ");
  EXPECT_EQ(joined(run.shown()), joined({pictures().names('a', 0, 10), pictures().names('b', 0, 10)}));
}

// A loop-mode clip starts again after its last picture until the frame count is reached.
TEST_F(ProbePlayerTest, LoopModeClipRepeats) {
  const PlayerRun run = player({"--frames", "40", clipPath('b', "@0:0.4#loop")});
  expectEnded(run);
  const QStringList shown = run.shown();
  ASSERT_GE(shown.size(), 20);
  const QString twice = pictures().names('b', 0, 10) + u' ' + pictures().names('b', 0, 10);
  EXPECT_EQ(joined(shown.mid(0, 20)), twice.toStdString());
  for (qsizetype i = 20; i < shown.size(); ++i) EXPECT_EQ(shown[i], QStringLiteral("b%1").arg(i % 10));
  ASSERT_GE(run.items().size(), 2);
  EXPECT_EQ(joined(run.items().mid(0, 2), " | "), "item 0 | item 0");
}

// In cue mode the first picture is held until `resume`; then the clip plays on.
TEST_F(ProbePlayerTest, CueHoldsTheFirstFrameUntilResumed) {
  const PlayerRun run = player({"--cue", "--at", "20:resume", clipPath('b', "@0:0.4")});
  expectEnded(run);
  EXPECT_TRUE(inOrder(run.statuses(), {"status 5 Hold First Frame", "status 2 Playing"})) << joined(run.reports, " | ");
  const QStringList shown = run.shown();
  EXPECT_EQ(joined(collapsed(shown)), pictures().names('b', 0, 10).toStdString());
  EXPECT_GE(shown.count("b0"), 2) << "the first picture is held: " << joined(shown);
  for (int n = 1; n < 9; ++n) EXPECT_EQ(shown.count(QStringLiteral("b%1").arg(n)), 1) << "b" << n;
}

// A pause repeats the picture it stopped on; after `resume` every picture follows once, in order.
TEST_F(ProbePlayerTest, PauseAndResumeMidClip) {
  const PlayerRun run = player({"--at", "8:pause", "--at", "30:resume", clipPath('b')});
  expectEnded(run);
  EXPECT_TRUE(inOrder(run.statuses(), {"status 2 Playing", "status 3 Paused", "status 2 Playing"}))
      << joined(run.reports, " | ");
  const QStringList shown = run.shown();
  EXPECT_EQ(joined(collapsed(shown)), pictures().names('b', 0, 50).toStdString());
  const QStringList held = repeated(shown);
  ASSERT_EQ(held.size(), 1) << "only the paused picture repeats: " << joined(shown);
  EXPECT_GE(shown.count(held.first()), 5) << joined(shown);
}

struct CommandCase {
  const char* name;
  QStringList arguments;  // before the clips a and b (two seconds each) and c (one second)
  const char* items;      // the item lines, in order
  const char* runs;       // the clips whose pictures go out, in order: "a b a"
  QStringList statuses;   // in this order, other reports between them allowed
};

class ProbePlayerCommand : public ProbePlayerTest, public ::testing::WithParamInterface<CommandCase> {};

// Each command goes to the player as the window would send it: the items start in the expected
// order, each from its first picture and in order from there; a cut-short clip shows a prefix.
TEST_P(ProbePlayerCommand, StartsTheItemsInOrder) {
  const CommandCase& command = GetParam();
  const PlayerRun run =
      player(command.arguments + QStringList{clipPath('a'), clipPath('b'), clipPath('c', "@0:1")});
  expectEnded(run);
  EXPECT_EQ(joined(run.items().filter(QRegularExpression("^item [0-9]"))), command.items) << joined(run.reports, " | ");
  EXPECT_TRUE(inOrder(run.statuses(), command.statuses)) << joined(run.reports, " | ");

  // The shown pictures as runs of one clip each.
  QStringList letters;
  std::vector<QStringList> runs;
  for (const QString& picture : collapsed(run.shown())) {
    if (letters.isEmpty() || letters.last() != picture.left(1) || picture.mid(1) == "0") {
      letters << picture.left(1);
      runs.emplace_back();
    }
    runs.back() << picture;
  }
  EXPECT_EQ(joined(letters), command.runs) << joined(run.shown());
  for (const QStringList& clipRun : runs) {
    const char letter = clipRun.first().at(0).toLatin1();
    EXPECT_EQ(joined(clipRun), pictures().names(letter, 0, int(clipRun.size())).toStdString());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ProbePlayerCommand,
    ::testing::Values(
        CommandCase{"Next", {"--chain", "--at", "5:next"}, "item 0 item 1 item 2", "a b c", {"status 2 Playing"}},
        CommandCase{"NextThenPrevious",
                    {"--chain", "--at", "5:next", "--at", "15:previous"},
                    "item 0 item 1 item 0 item 1 item 2",
                    "a b a b c",
                    {"status 2 Playing"}},
        CommandCase{"PlayIndex", {"--chain", "--at", "5:play=2"}, "item 0 item 2", "a c", {"status 2 Playing"}},
        CommandCase{"Stop", {"--chain", "--at", "5:stop"}, "item 0", "a", {"status 2 Playing", "status 1 Stopped"}},
        CommandCase{"CueIndex",
                    {"--at", "5:cue=1", "--at", "30:resume"},
                    "item 0 item 1",
                    "a b",
                    {"status 2 Playing", "status 5 Hold First Frame", "status 2 Playing"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A cut-short clip under `next` shows fewer than all of its pictures.
TEST_F(ProbePlayerTest, NextCutsTheClipShort) {
  const PlayerRun run = player({"--chain", "--at", "5:next", clipPath('a'), clipPath('b', "@0:0.4")});
  expectEnded(run);
  const QStringList shown = run.shown();
  EXPECT_LT(shown.filter(QRegularExpression("^a")).size(), 50) << joined(shown);
  EXPECT_EQ(joined(shown.filter(QRegularExpression("^b"))), pictures().names('b', 0, 10).toStdString());
}

struct SeekCase {
  const char* name;
  char clip;
  double seconds;
};

class ProbePlayerSeek : public ProbePlayerTest, public ::testing::WithParamInterface<SeekCase> {};

// `seek` pauses and moves the item; after `resume` it plays on from the picture at that time,
// every picture once.
TEST_P(ProbePlayerSeek, ResumesAtThePictureSoughtTo) {
  const SeekCase& seek = GetParam();
  const PlayerRun run = player({"--at", QStringLiteral("5:seek=%1").arg(seek.seconds), "--at", "15:resume",
                                clipPath(seek.clip)});
  expectEnded(run);
  EXPECT_TRUE(inOrder(run.statuses(), {"status 2 Playing", "status 3 Paused", "status 2 Playing"}))
      << joined(run.reports, " | ");
  const QStringList shown = run.shown();
  const int target = int(seek.seconds * 25);
  const QString targetName = QStringLiteral("%1%2").arg(seek.clip).arg(target);
  const qsizetype at = shown.indexOf(targetName);
  ASSERT_GE(at, 0) << "picture " << targetName.toStdString() << " never shown: " << joined(shown);
  QStringList after = shown.mid(at);
  while (after.size() > 1 && after[1] == targetName) after.removeFirst();
  EXPECT_EQ(joined(after), pictures().names(seek.clip, target, 50).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Clips, ProbePlayerSeek,
                         ::testing::Values(SeekCase{"Intra", 'a', 1.0}, SeekCase{"LongGOP", 'b', 1.0},
                                           SeekCase{"LongGOPNearStart", 'b', 0.4}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that cannot be read is named as `playlist` names it and skipped as an invalid item; a
// missing one is skipped as offline.
TEST_F(ProbePlayerTest, SkipsItemsThatCannotPlay) {
  const QString gone = TestSupport::makeTempDir("player") + "/Gone Clip.mov";
  const PlayerRun run = player({"--chain", mediaFixture("notmovie.mov"), gone, clipPath('b', "@0:0.4")});
  expectEnded(run);
  EXPECT_TRUE(run.run.err.contains(("player: cannot read " + mediaFixture("notmovie.mov")).toUtf8()))
      << run.run.err.toStdString();
  EXPECT_EQ(joined(run.items().filter(QRegularExpression("^item [0-9]"))), "item 2");
  EXPECT_EQ(joined(run.shown()), pictures().names('b', 0, 10).toStdString());
}

struct EngineErrorCase {
  const char* name;
  QStringList items;   // "=1" has no file: the engine cannot open it
  const char* error;   // the window's line for it
  const char* played;  // the item lines
  const char* shown;   // the clips whose pictures go out
};

class ProbePlayerEngineError : public ProbePlayerTest, public ::testing::WithParamInterface<EngineErrorCase> {};

// An item the engine cannot open is skipped for the next one, and the window hears of it.
TEST_P(ProbePlayerEngineError, SkipsTheItemAndTellsTheWindow) {
  const EngineErrorCase& failing = GetParam();
  QStringList arguments{"--chain"};
  for (const QString& item : failing.items) arguments << (item.size() == 1 ? clipPath(item.at(0).toLatin1(), "@0:0.4") : item);
  const PlayerRun run = player(arguments);
  expectEnded(run);
  EXPECT_EQ(joined(run.items().filter(QRegularExpression("^item [0-9]"))), failing.played) << joined(run.reports, " | ");
  QStringList letters;
  for (const QString& picture : collapsed(run.shown())) {
    if (letters.isEmpty() || letters.last() != picture.left(1)) letters << picture.left(1);
  }
  EXPECT_EQ(joined(letters), failing.shown);
  EXPECT_TRUE(run.reports.contains(failing.error)) << joined(run.reports, " | ");
}

INSTANTIATE_TEST_SUITE_P(Items, ProbePlayerEngineError,
                         ::testing::Values(EngineErrorCase{"First", {"=1", "b"}, "error 0", "item 1", "b"},
                                           EngineErrorCase{"Between", {"b", "=1", "a"}, "error 1", "item 0 item 2", "b a"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadArguments {
  const char* name;
  QStringList arguments;
  const char* problem;  // in the "player: PROBLEM" line
};

class ProbePlayerBadArguments : public ::testing::TestWithParam<BadArguments> {};

TEST_P(ProbePlayerBadArguments, ExitWithTwoAndNameTheProblem) {
  const BadArguments& bad = GetParam();
  QStringList arguments{"player"};
  for (const QString& argument : bad.arguments) arguments << (argument == "CLIP" ? mediaFixture("play_b.mov") : argument);
  const ProgramRun run = runProbe(arguments);
  EXPECT_EQ(run.exitCode, 2);
  const QString err = QString::fromUtf8(run.err);
  EXPECT_TRUE(err.startsWith("player: ")) << err.toStdString();
  EXPECT_TRUE(err.contains(QLatin1String(bad.problem))) << err.toStdString();
  EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProbePlayerBadArguments,
    ::testing::Values(
        BadArguments{"NoMode", {"CLIP"}, "--mode"},
        BadArguments{"UnknownMode", {"--mode", "1080q 7", "CLIP"}, "unknown mode"},
        BadArguments{"NoItem", {"--mode", "1080i 50"}, "at least one item"},
        BadArguments{"UnknownOption", {"--mode", "1080i 50", "--fast", "CLIP"}, "unknown option"},
        BadArguments{"MissingValue", {"CLIP", "--mode"}, "needs a value"},
        BadArguments{"ZeroFrames", {"--mode", "1080i 50", "--frames", "0", "CLIP"}, "frame count"},
        BadArguments{"UnknownFormat", {"--mode", "1080i 50", "--format", "yuv9", "CLIP"}, "format"},
        BadArguments{"BadItemMode", {"--mode", "1080i 50", "CLIP#sometimes"}, "playback mode"},
        BadArguments{"BadItemPoints", {"--mode", "1080i 50", "CLIP@2:1"}, "in and out points"},
        BadArguments{"CommandWithoutFrame", {"--mode", "1080i 50", "--at", "pause", "CLIP"}, "bad frame"},
        BadArguments{"NegativeFrame", {"--mode", "1080i 50", "--at", "-3:pause", "CLIP"}, "bad frame"},
        BadArguments{"UnknownCommand", {"--mode", "1080i 50", "--at", "5:rewind", "CLIP"}, "unknown command"},
        BadArguments{"ItemOutOfRange", {"--mode", "1080i 50", "--at", "5:play=1", "CLIP"}, "no item 1"},
        BadArguments{"BadIndex", {"--mode", "1080i 50", "--at", "5:cue=first", "CLIP"}, "item index"},
        BadArguments{"BadSeek", {"--mode", "1080i 50", "--at", "5:seek=-1", "CLIP"}, "bad seconds"},
        BadArguments{"ActionWithoutTime", {"--mode", "1080i 50", "--action", "0:Lights", "CLIP"}, "bad action"},
        BadArguments{"ActionBadIndex", {"--mode", "1080i 50", "--action", "first:1:Lights", "CLIP"}, "bad item index"},
        BadArguments{"ActionBadTime", {"--mode", "1080i 50", "--action", "0:soon:Lights", "CLIP"}, "bad time"},
        BadArguments{"ActionWithoutName", {"--mode", "1080i 50", "--action", "0:1:", "CLIP"}, "no action name"},
        BadArguments{"ActionItemOutOfRange", {"--mode", "1080i 50", "--action", "1:1:Lights", "CLIP"}, "no item 1"},
        BadArguments{"ActionsWithoutFolder", {"--mode", "1080i 50", "CLIP", "--actions"}, "needs a value"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
