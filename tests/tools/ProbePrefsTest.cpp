// caldrane-probe prefs: the real preferences window offscreen, driven step by step, with the
// standard user defaults in a private config folder of each run.
#include "ProbeTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using ProbeTestSupport::jsonLinesOf;
using ProbeTestSupport::runProbe;

// A fresh config folder for the runs of one test, the seed file in it.
class ProbePrefsTest : public ::testing::Test {
 protected:
  // Both initializers run when gtest builds the fixture, before SetUp, so `previous` holds the
  // caller's value and not the one SetUp puts in its place. Each test gets its own fixture object,
  // and so its own makeTempDir call.
  QString folder = TestSupport::makeTempDir("probe-prefs");
  QByteArray previous = qgetenv("XDG_CONFIG_HOME");

  void SetUp() override { qputenv("XDG_CONFIG_HOME", QDir(folder).filePath("config").toUtf8()); }
  void TearDown() override { qputenv("XDG_CONFIG_HOME", previous); }

  // The result goes after `--seed`. QFile closes, and so flushes, when `file` leaves scope, so the
  // JSON is complete before the probe whose arguments contain this call starts. The name is fixed:
  // a second call in one test would overwrite the first seed.
  QString seed(const QJsonObject& values) {
    const QString path = QDir(folder).filePath("seed.json");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(values).toJson());
    return path;
  }
  // Just these two keys are seeded for a player, so the `outputSettings` a test later finds under
  // `newV3Players` must have been added by the run.
  static QJsonObject player(const QString& name, const QString& uniqueID) {
    return {{"name", name}, {"selectedOutputUniqueID", uniqueID}};
  }
  // Keeps the order of the `outputs` array, so comparing the result pins the order of the list as
  // well as its entries.
  static QStringList titles(const QJsonObject& state) {
    QStringList titles;
    for (const QJsonValue& output : state["outputs"].toArray()) titles << output["title"].toString();
    return titles;
  }
};

TEST_F(ProbePrefsTest, AModeAppliedInTheSoftwareOutputsViewIsSavedBesideTheOtherPlayers) {
  const QJsonObject second = player("Card Z", "Z");
  // The steps change the first player; the second is there to show that saving one entry keeps its
  // neighbour.
  const auto ran = runProbe({"prefs", "--seed", seed({{"newV3Players", QJsonArray{player("Software Output", "software-output-1"), second}}}),
                             "--no-inputs", "open", "mode=720p 50", "apply"});
  ASSERT_TRUE(ran.succeeded()) << ran.err.toStdString();
  const std::vector<QJsonObject> lines = jsonLinesOf(ran);
  // One line for each of the three steps and a last one with the final state: 3 + 1 = 4. An
  // ASSERT, because the loop and `lines.back()` below index into it.
  ASSERT_EQ(lines.size(), 4u) << ran.out.toStdString();
  const char* steps[] = {"open", "mode=720p 50", "apply"};
  for (int index = 0; index < 3; ++index) {
    EXPECT_EQ(lines[index]["step"].toString(), steps[index]);
    EXPECT_EQ(lines[index]["alerts"].toArray().size(), 0) << ran.out.toStdString();
  }
  const QJsonObject state = lines.back();
  EXPECT_EQ(state["paneTag"].toInt(), 0);
  EXPECT_EQ(state["toolbar"].toString(), "Playback");
  EXPECT_EQ(state["player"].toObject()["output"].toString(), "Software Output");
  EXPECT_EQ(state["player"].toObject()["mode"].toString(), "720p 50");
  EXPECT_FALSE(state["player"].toObject()["dirty"].toBool());
  const QJsonArray saved = state["stored"]["newV3Players"].toArray();
  ASSERT_EQ(saved.size(), 2) << ran.out.toStdString();
  EXPECT_EQ(saved[0]["outputSettings"]["videoModeDescription"]["name"].toString(), "720p 50");
  // Compares the whole object, so a key added to or lost from the untouched player fails too.
  EXPECT_EQ(saved[1].toObject(), second);
}

TEST_F(ProbePrefsTest, AMissingSavedDeviceAndARefusedSwitch) {
  const auto ran = runProbe({"prefs", "--seed", seed({{"newV3Players", QJsonArray{player("Gone Card", "gone")}}}),
                             "--no-inputs", "open", "output=Software Output", "answer=Cancel", "pane=GPI"});
  ASSERT_TRUE(ran.succeeded()) << ran.err.toStdString();
  const std::vector<QJsonObject> lines = jsonLinesOf(ran);
  ASSERT_EQ(lines.size(), 5u) << ran.out.toStdString();
  // Four steps and the state make five lines, so index 3 is `pane=GPI`. The answer is given one
  // step ahead, and the alert it answers is reported by the step that raises it.
  const QJsonArray asked = lines[3]["alerts"].toArray();
  ASSERT_EQ(asked.size(), 1) << ran.out.toStdString();
  EXPECT_EQ(asked[0]["message"].toString(), "Warning!");
  EXPECT_EQ(asked[0]["answer"].toString(), "Cancel");
  const QJsonObject state = lines.back();
  // The saved device that was not found stays in the list, marked and after the present one; the
  // next check expects it to be disabled.
  EXPECT_EQ(titles(state), (QStringList{"Software Output", "Gone Card <Missing>"}));
  EXPECT_FALSE(state["outputs"].toArray()[1].toObject()["enabled"].toBool());
  EXPECT_TRUE(state["outputs"].toArray()[0].toObject()["selected"].toBool());
  // The cancelled switch leaves the window on pane 0, yet the stored toolbar identifier below is
  // already `GPI`. The stored value therefore does not tell which pane is shown.
  EXPECT_EQ(state["paneTag"].toInt(), 0);
  EXPECT_EQ(state["toolbar"].toString(), "Playback");
  EXPECT_TRUE(state["player"].toObject()["output"].isNull());
  EXPECT_EQ(state["stored"]["SelectedToolbarItemIdentifier"].toString(), "GPI");
}

TEST_F(ProbePrefsTest, ClosingWithAnUnappliedModeAnsweredDontApplyReverts) {
  // No seed here, so finding `newV3Players` absent at the end shows that the discarded edit saved
  // no player list.
  const auto ran = runProbe({"prefs", "--no-inputs", "open", "mode=720p 50", "answer=Don't Apply", "close"});
  ASSERT_TRUE(ran.succeeded()) << ran.err.toStdString();
  const std::vector<QJsonObject> lines = jsonLinesOf(ran);
  ASSERT_EQ(lines.size(), 5u) << ran.out.toStdString();
  ASSERT_EQ(lines[3]["alerts"].toArray().size(), 1);
  EXPECT_EQ(lines[3]["alerts"].toArray()[0].toObject()["answer"].toString(), "Don't Apply");
  const QJsonObject state = lines.back();
  // Two checks together: the mode is no longer the edited one, and it is still a named mode. An
  // empty string alone would pass the first.
  EXPECT_NE(state["player"].toObject()["mode"].toString(), "720p 50");
  EXPECT_FALSE(state["player"].toObject()["mode"].toString().isEmpty());
  EXPECT_FALSE(state["player"].toObject()["dirty"].toBool());
  EXPECT_FALSE(state["stored"].toObject().contains("newV3Players"));
}

TEST_F(ProbePrefsTest, ABadStepEndsTheRun) {
  // An unknown output, an unknown mode and an unknown step word, each placed between a good `open`
  // and an `apply` that must not be reached.
  for (const char* step : {"output=No Such Card", "mode=999p", "frobnicate"}) {
    SCOPED_TRACE(step);
    const auto ran = runProbe({"prefs", "--no-inputs", "open", step, "apply"});
    ASSERT_TRUE(ran.finished);
    EXPECT_EQ(ran.exitCode, 2);
    EXPECT_FALSE(ran.err.isEmpty());
    // One line also rules out the closing state line, which the successful runs above print after
    // their steps.
    EXPECT_EQ(jsonLinesOf(ran).size(), 1u) << "only the step before it";
  }
}

}  // namespace
