// `caldrane-probe inspect`: the clip inspector without its panel on validated fixtures, one line
// per command.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

#include "ProbeTestSupport.h"

using namespace ProbeTestSupport;

namespace {

// Runs the sub-command and parses its standard output into one JSON object per line. The whole run
// is left in `run`, which must not be null, so that a test can check the exit code and show
// standard error before it looks at the lines.
std::vector<QJsonObject> inspect(const QStringList& arguments, ProgramRun* run) {
  *run = runProbe(QStringList{"inspect"} + arguments);
  return jsonLinesOf(*run);
}

// Borrows the folder of a real fixture, so the path is absolute and differs from a usable one only
// in its file name.
QString missingFile() { return QFileInfo(mediaFixture("prores_hq.mov")).absolutePath() + "/missing-inspect.mov"; }

}  // namespace

// Each command after --do answers with one line, so eight commands give eight lines and a line's
// index is its command's place: lines[0] belongs to select=0, lines[7] to the last pane=metadata.
TEST(ProbeInspect, TitleWarningAndPanesFollowTheSelection) {
  ProgramRun run;
  const std::vector<QJsonObject> lines =
      inspect({mediaFixture("prores_hq.mov"), mediaFixture("h264_df.mov"), mediaFixture("still.jpg"), missingFile(), "--do",
               "select=0", "select=1", "select=3", "select=2", "pane=info", "select=0,1", "select=", "pane=metadata"},
              &run);
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  // Must stop the test on a mismatch: the loop below indexes the eight rows of `expected` by the
  // line number.
  ASSERT_EQ(lines.size(), 8u);
  struct Expected {
    const char* title;
    // A QJsonValue rather than a string, so that a row can ask for null as well as for a text.
    QJsonValue warning;
  };
  // Rows follow the commands, not the clips: select=3 comes before select=2, so the missing file
  // is the third row and the still the fourth.
  const Expected expected[] = {
      {"prores_hq", "File is valid"},
      {"h264_df", "The clip uses a different fps than the selected video output."},
      {"missing-inspect", "Media file cannot be found (offline)"},
      {"still", "File is valid"},
      {"still", "File is valid"},
      {"Multiple Selection", QJsonValue::Null},  // the Info pane hides the line
      {"No Selection", QJsonValue::Null},
      {"No Selection", QJsonValue::Null},
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]["do"].toString().toStdString());
    EXPECT_EQ(lines[i]["title"].toString(), QString::fromLatin1(expected[i].title));
    // A key left out of the line would read as undefined, which is not equal to null, so the rows
    // with Null also demand that the key is printed.
    EXPECT_EQ(QJsonValue(lines[i]["warning"]), expected[i].warning);
    // Selecting and switching panes only look at the clips, so none of these commands may mark the
    // document or raise an alert.
    EXPECT_FALSE(lines[i]["changed"].toBool());
    EXPECT_TRUE(lines[i]["alert"].isNull());
  }
  // lines[4] answers pane=info. The still was selected one command earlier, so its values here
  // show that the selection outlives a change of pane.
  const QJsonObject info = lines[4]["pane"].toObject();
  EXPECT_EQ(info["FPS:"].toString(), "Still Image");
  EXPECT_EQ(info["In Point:"].toString(), "none");
  EXPECT_EQ(info["Size:"].toString(), "1920 x 1200");
  EXPECT_EQ(lines[5]["pane"].toObject()["label"].toString(), "Multiple Selection");
  EXPECT_EQ(lines[7]["pane"].toObject()["label"].toString(), "No Selection");
  EXPECT_TRUE(lines[7]["pane"].toObject()["rows"].toArray().isEmpty());
  // The file's metadata keys, each after a space.
  const std::vector<QJsonObject> metadata =
      inspect({mediaFixture("prores_hq.mov"), "--do", "pane=metadata", "select=0"}, &run);
  // Here the pane is chosen before anything is selected, the other way round from above, so
  // lines[1] shows that a new selection fills a pane that is already open.
  ASSERT_EQ(metadata.size(), 2u);
  bool encoder = false;
  for (const QJsonValue& row : metadata[1]["pane"].toObject()["rows"].toArray())
    encoder |= row.toArray().at(0).toString() == " encoder";
  EXPECT_TRUE(encoder);
}

TEST(ProbeInspect, AttributesApplyToEverySelectedItemAndMarkTheDocument) {
  ProgramRun run;
  const std::vector<QJsonObject> lines =
      inspect({mediaFixture("prores_hq.mov"), mediaFixture("still.jpg") + "#loop", "--logos", "A.png,B.png", "--do", "select=0,1",
               "playback=Loop", "playback=Loop", "volume=0.5", "db=-6", "logo=A.png", "reverse=on", "resize=1"},
              &run);
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  ASSERT_EQ(lines.size(), 8u);
  // After select=0,1 the pane sums up both clips. Only the second was given #loop, so their
  // playback differs and reads "Multiple Values", while their volumes agree and read as 0 dB.
  const QJsonObject first = lines[0]["pane"].toObject();
  EXPECT_EQ(first["playback"].toString(), "Multiple Values");
  EXPECT_EQ(first["db"].toDouble(), 0.0);
  EXPECT_EQ(lines[0]["warning"].toString(), "-");
  // The flag tells of its own command alone and does not stay set: the first playback=Loop changes
  // the items (true), the repeated one finds them so already (false), and volume=0.5 sets it
  // again.
  const bool changed[] = {false, true, false, true, true, true, true, true};
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i]["changed"].toBool(), changed[i]) << i;
  EXPECT_EQ(lines[1]["pane"].toObject()["playback"].toString(), "Loop");
  // lines[3] answers volume=0.5, shown in decibels: 20 * log10(0.5) = -6.0206.
  EXPECT_NEAR(lines[3]["pane"].toObject()["db"].toDouble(), -6.0206, 1e-4);
  // The last line holds the sum of all the commands, so each value below also shows that no later
  // command undid an earlier one.
  const QJsonArray items = lines.back()["items"].toArray();
  ASSERT_EQ(items.size(), 2);
  for (const QJsonValue& value : items) {
    const QJsonObject item = value.toObject();
    EXPECT_EQ(item["playbackMode"].toInt(), 4);
    // db=-6 came after volume=0.5 and replaces it: 10^(-6/20) = 0.5012. The tolerance of 1e-4 is
    // tight enough to tell that from the 0.5 set before.
    EXPECT_NEAR(item["audioVolume"].toDouble(), 0.5012, 1e-4);
    EXPECT_EQ(item["logoFilename"].toString(), "A.png");
    // No command sets this by itself; it is expected to be on once logo=A.png has named a logo.
    EXPECT_TRUE(item["logoIsEnabled"].toBool());
    EXPECT_TRUE(item["reverseFieldOrder"].toBool());
    EXPECT_EQ(item["resizeMode"].toInt(), 1);
  }
  // The item stores the number given to resize, 1, while the pane shows the name that goes with
  // it.
  EXPECT_EQ(lines.back()["pane"].toObject()["resize"].toString(), "Letterbox");
  // Not undoable: nothing to undo.
  EXPECT_TRUE(lines.back()["undo"].isNull());
}

TEST(ProbeInspect, RefusesWhatItCannotRead) {
  // In order: an unknown command, an unknown playback name, an index beyond the single clip, an
  // unknown pane, a switch that is neither on nor off, and a clip with no --do at all.
  const QStringList refused[] = {
      {mediaFixture("prores_hq.mov"), "--do", "no-such-command"},
      {mediaFixture("prores_hq.mov"), "--do", "select=0", "playback=Sideways"},
      {mediaFixture("prores_hq.mov"), "--do", "select=7"},
      {mediaFixture("prores_hq.mov"), "--do", "pane=colour"},
      {mediaFixture("prores_hq.mov"), "--do", "reverse=maybe"},
      {mediaFixture("prores_hq.mov")},
  };
  for (const QStringList& arguments : refused) {
    const ProgramRun run = runProbe(QStringList{"inspect"} + arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
    EXPECT_TRUE(run.err.contains("inspect: ")) << run.err.toStdString();
  }
}

TEST(ProbeInspect, TimelineMarksSplitsAndUndoesOnTheStandInPreview) {
  ProgramRun run;
  // play_a.mov lasts 2 s: a part of it is marked, then split inside the part that plays.
  const std::vector<QJsonObject> lines =
      inspect({mediaFixture("play_a.mov"), "--do", "select=0", "pane=timeline", "at=1.5", "mark-out", "at=0.2",
               "mark-in", "mark-in=1.5", "mark-out=9", "at=1", "split", "undo", "redo", "add-action"},
              &run);
  // The indices used below follow the thirteen commands: 3 is mark-out, 5 mark-in, 6 mark-in=1.5,
  // 7 mark-out=9, 9 split, 10 undo, 11 redo and 12 add-action.
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  ASSERT_EQ(lines.size(), 13u);
  const QJsonObject pane = lines[1]["pane"].toObject();
  // Nothing is marked yet, so the pane's in and out points are the ends of the media, 0 and 2 s.
  EXPECT_EQ(pane["in"].toDouble(), 0.0);
  EXPECT_NEAR(pane["out"].toDouble(), 2.0, 1e-9);
  EXPECT_NEAR(pane["mediaDuration"].toDouble(), 2.0, 1e-9);
  EXPECT_TRUE(pane["enabled"].toBool());
  EXPECT_EQ(lines[2]["pane"].toObject()["position"].toDouble(), 1.5);

  // mark-out without a value takes the position that at=1.5 set just before; mark-in later takes
  // 0.2 in the same way.
  EXPECT_EQ(lines[3]["undo"].toString(), "Mark Out");
  EXPECT_NEAR(lines[3]["pane"].toObject()["out"].toDouble(), 1.5, 1e-9);
  EXPECT_EQ(lines[5]["undo"].toString(), "Mark In");
  // 1.5 - 0.2 = 1.3 s remain between the two points.
  EXPECT_NEAR(lines[5]["pane"].toObject()["duration"].toDouble(), 1.3, 1e-9);
  // An in point on the out point is refused with the alert's words.
  EXPECT_EQ(lines[6]["alert"].toString(),
            "The In Point is at the same position as Out Point. Place your cursor before the Out Point, and try again.");
  EXPECT_FALSE(lines[6]["changed"].toBool());
  // Past the media: no alert, the field snaps back to the media's end, the item keeps its point.
  EXPECT_TRUE(lines[7]["alert"].isNull());
  EXPECT_FALSE(lines[7]["changed"].toBool());
  // The pane and the item differ here on purpose: the field shows 2.0, the end of the media, while
  // the item keeps the 1.5 marked earlier.
  EXPECT_NEAR(lines[7]["pane"].toObject()["out"].toDouble(), 2.0, 1e-9);
  EXPECT_NEAR(lines[7]["items"].toArray().at(0).toObject()["outPoint"].toDouble(), 1.5, 1e-9);

  // The split inside 0.2 .. 1.5 makes two items.
  ASSERT_EQ(lines[9]["items"].toArray().size(), 2) << run.out.toStdString();
  EXPECT_TRUE(lines[9]["changed"].toBool());
  // undo joins the two parts into one item again, and redo brings back the second, so add-action
  // below works on a split list.
  EXPECT_EQ(lines[10]["items"].toArray().size(), 1);
  EXPECT_EQ(lines[11]["items"].toArray().size(), 2);
  // The action is added at the previewed time to the first selected item.
  const QJsonArray actions = lines[12]["items"].toArray().at(0).toObject()["actions"].toArray();
  ASSERT_EQ(actions.size(), 1);
  EXPECT_TRUE(lines[12]["changed"].toBool());
}
