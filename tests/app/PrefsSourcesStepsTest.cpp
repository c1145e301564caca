/*
 * Runs text steps such as "add=Stage" or "rename=1:Camera" against a live-input pane and checks
 * the JSON each one reports. A step goes through run() to runPrefsSourcesStep, whose result only
 * tells whether the step is known; a known step that cannot be done is reported through the error
 * string. The long test is one script: each step works on the list the earlier ones left, so their
 * order matters.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

#include "FakeDeviceInput.h"
#include "NotificationCenter.h"
#include "PrefsSourcesSteps.h"
#include "ScriptedAlertPresenter.h"
#include "SourcesPaneWorld.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "VNKLiveInputViewController.h"
#include "VNKLiveSourceController.h"

namespace {

// The world is a base class, so it is built before the pane and destroyed after it, and the
// services stay valid for the pane's whole life.
class PrefsSourcesStepsTest : public ::testing::Test, public SourcesPaneWorld {
 protected:
  PrefsSourcesStepsTest() {
    listInputs = [this] { return inputs; };
    pane = std::make_unique<VNKLiveInputViewController>(services);
    TestSupport::drainMainQueue();
  }
  QJsonObject run(const QString& step, QString* error = nullptr) {
    QJsonObject line;
    EXPECT_TRUE(runPrefsSourcesStep(*pane, step, line, error)) << step.toStdString();
    return line;
  }

  QList<std::shared_ptr<VNKDeviceInput>> inputs{std::make_shared<FakeDeviceInput>("Input 1", "id-1"),
                                                std::make_shared<FakeDeviceInput>("Input 2", "id-2")};
  std::unique_ptr<VNKLiveInputViewController> pane;
};

TEST_F(PrefsSourcesStepsTest, StepsDriveThePaneAndReportIt) {
  QJsonObject line = run("add");
  EXPECT_EQ(line["proposal"], "Live Source");
  EXPECT_EQ(line["inputs"], (QJsonArray{QJsonObject{{"title", "Input 1"}, {"enabled", true}, {"selected", true}},
                                       QJsonObject{{"title", "Input 2"}, {"enabled", true}, {"selected", false}}}));
  EXPECT_EQ(line["accepted"], true);
  // "Live Source" is taken by the first add, so the proposal moves on to "Live Source 2"; the name
  // given in the step then replaces it.
  EXPECT_EQ(run("add=Stage")["proposal"], "Live Source 2");
  // Stage went on top.
  EXPECT_EQ(prefsSourcesJson(*pane),
            (QJsonArray{QJsonObject{{"displayName", "Stage"}, {"inputDisplayName", "Input 1"}, {"enabled", false}},
                        QJsonObject{{"displayName", "Live Source"}, {"inputDisplayName", "Input 1"}, {"enabled", false}}}));
  EXPECT_EQ(run("enable=0")["accepted"], true);
  presenter.answerAlert(0);
  EXPECT_EQ(run("enable=1")["accepted"], false);
  presenter.answerAlert(0);
  // Row 0 is already called Stage, so the same name is refused for row 1, while the unused
  // "Camera" goes through.
  EXPECT_EQ(run("rename=1:Stage")["accepted"], false);
  EXPECT_EQ(run("rename=1:Camera")["accepted"], true);
  EXPECT_EQ(run("edit=1:Camera 2")["proposal"], "Camera");
  line = run("cancel");
  EXPECT_EQ(line["proposal"], "Stage");
  EXPECT_FALSE(pane->isPopoverShown());
  EXPECT_EQ(run("disable=0")["accepted"], true);
  EXPECT_EQ(prefsSourcesJson(*pane)[1].toObject()["displayName"], "Camera 2");
  EXPECT_EQ(presenter.unansweredCount(), 0);
}

TEST_F(PrefsSourcesStepsTest, BadStepsAndIndexes) {
  QJsonObject line;
  EXPECT_FALSE(runPrefsSourcesStep(*pane, "window", line, nullptr));
  // The list is empty here, so rows 0 and 3 don't exist and "cancel" has no source to work on; "x"
  // is no row number.
  for (const char* step : {"edit=0", "enable=x", "rename=3:Name", "cancel"}) {
    QString error;
    run(step, &error);
    EXPECT_FALSE(error.isEmpty()) << step;
  }
}

}  // namespace
