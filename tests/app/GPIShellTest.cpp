// The GPI box in the running program's objects: the application delegate's hub on a scripted bus,
// a box's input reaching the front window, the player's status reaching the box's outputs, the
// preferences' list of boxes, and the switch to the next open document.

#include "ApplicationDelegate.h"
#include "CaldraneDocumentController.h"
#include "DevicePlaybackController.h"
#include "DocumentBase.h"
#include "EnginePlaybackStatus.h"
#include "GPIGlobalController.h"
#include "GPIRouting.h"
#include "PreferencesWindowController.h"
#include "RecordingPlaylistWindow.h"
#include "ShellHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// One serial number serves both as the stored preference and as the name of the box on the
// scripted bus.
const QString kBox = QStringLiteral("BOX1");

class StopWindow : public RecordingPlaylistWindow {
 public:
  // Records the call instead of stopping anything, so a test reads from the window's own call list
  // which window the input reached.
  void gpiStop() override { record(QStringLiteral("gpiStop")); }
};

class GPIShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell.outputs = {ShellHarness::output(3, "own")};
    // The serial number is stored before launch(), so the program already finds it in its defaults
    // when it starts.
    shell.defaults.setObject(QStringLiteral("TallyvoxSerialNumber"), kBox);
    shell.launch();
    // A fatal failure in SetUp makes the framework skip the test body, so the tests use gpiBus
    // without checking it again.
    ASSERT_TRUE(shell.gpiBus);
  }
  // Untitled documents, each with a recording window; the last is in front.
  std::vector<std::shared_ptr<StopWindow>> open(int count) {
    std::vector<std::shared_ptr<StopWindow>> windows;
    for (int i = 0; i < count; ++i) {
      std::shared_ptr<DocumentBase> document = shell.delegate->documentController().openUntitledDocumentAndDisplay(false);
      windows.push_back(std::make_shared<StopWindow>());
      document->addWindowController(windows.back());
      documents.push_back(document);
    }
    return windows;
  }
  // The words the program wrote to the box as upper-case hexadecimal. There is no zero padding, so
  // a word below 10000000 would come out shorter than eight digits.
  QStringList written() const {
    QStringList out;
    for (uint32_t word : shell.gpiBus->writtenWords(kBox)) out << QString::number(word, 16).toUpper();
    return out;
  }

  ShellHarness shell;
  // Declared after the shell and therefore destroyed before it, so these references to the
  // documents are gone by the time the shell is torn down.
  std::vector<std::shared_ptr<DocumentBase>> documents;
};

TEST_F(GPIShellTest, ABoxInputReachesTheFrontWindowAndTheLog) {
  shell.defaults.setInteger(QStringLiteral("TallyvoxStopInputIndex"), 1);
  const auto windows = open(2);
  shell.gpiBus->arrive(kBox);

  // Inputs are active low and counted from 1: FFFFFFFE has only bit 0 clear, which is input 1, the
  // one set as the stop input above.
  shell.gpiBus->report(kBox, 0xFFFFFFFEu);

  EXPECT_EQ(windows[1]->calls(), QStringList{"gpiStop"});
  EXPECT_TRUE(windows[0]->calls().isEmpty());
  EXPECT_EQ(shell.written().filter(QStringLiteral("Tallyvox - STOP Playback")).size(), 1);
}

// With the option for all documents on, and both documents on the one player, a single stop still
// reaches just the window in front.
TEST_F(GPIShellTest, EveryDocumentOnOnePlayerMeansTheFrontOneOnly) {
  shell.defaults.setInteger(QStringLiteral("TallyvoxStopInputIndex"), 1);
  shell.defaults.setBool(QStringLiteral("TallyvoxTriggerAllDocuments"), true);
  const auto windows = open(2);
  shell.gpiBus->arrive(kBox);

  shell.gpiBus->report(kBox, 0xFFFFFFFEu);

  EXPECT_EQ(windows[1]->calls(), QStringList{"gpiStop"});
  EXPECT_TRUE(windows[0]->calls().isEmpty());
}

TEST_F(GPIShellTest, ThePlayersStatusDrivesTheTallies) {
  shell.defaults.setInteger(QStringLiteral("TallyvoxPausedOutputIndex"), 1);
  shell.defaults.setInteger(QStringLiteral("TallyvoxPlayingOutputIndex"), 2);
  shell.gpiBus->arrive(kBox);
  DevicePlaybackController* player = shell.delegate->defaultPlayer();
  ASSERT_TRUE(player);

  // As the engine's status reports reach the player, on the main thread.
  player->playbackStatusDidChange(EnginePlaybackStatusPlaying);
  player->playbackStatusDidChange(EnginePlaybackStatusPaused);

  // Outputs are active low too, in the top byte. Arrival writes all ones; playing clears bit 1 for
  // output 2 (FD). On pausing, output 1 goes on first (FC, both on) and only then does output 2 go
  // off (FE), so the change takes two words.
  EXPECT_EQ(written(), (QStringList{"FFFFFFFF", "FDFFFFFF", "FCFFFFFF", "FEFFFFFF"}));
}

TEST_F(GPIShellTest, ThePreferencesListTheBoxesInOrderOfArrival) {
  // This is a function, not a list: each call gives the boxes present at that moment, so one copy
  // serves for all three checks.
  const auto serials = shell.delegate->preferencesWindowController()->services().gpiDeviceSerialNumbers;
  ASSERT_TRUE(serials);
  EXPECT_TRUE(serials().isEmpty());
  shell.gpiBus->arrive(QStringLiteral("B"));
  shell.gpiBus->arrive(QStringLiteral("A"));
  EXPECT_EQ(serials(), (QStringList{"B", "A"}));
  shell.gpiBus->leave(QStringLiteral("B"));
  EXPECT_EQ(serials(), QStringList{"A"});
}

// Each switch shows the windows of the document shown longest ago and brings it to the front, so
// every open document comes round in turn.
TEST_F(GPIShellTest, SwitchingDocumentsGoesRoundEveryOpenDocument) {
  EXPECT_FALSE(shell.delegate->switchToNextOpenDocument()) << "no document";
  // The order moves from 2, 1, 0 to 0, 2, 1, then 1, 0, 2, then back to 2, 1, 0, which is why the
  // fourth switch shows window 0 again.
  const auto windows = open(3);  // front to back: 2, 1, 0
  std::vector<int> shown;
  for (int i = 0; i < 4; ++i) {
    for (const auto& window : windows) window->clearCalls();
    ASSERT_TRUE(shell.delegate->switchToNextOpenDocument());
    for (std::size_t w = 0; w < windows.size(); ++w) {
      if (windows[w]->calls().contains(QStringLiteral("showWindow"))) shown.push_back(int(w));
    }
    // Exactly one window may be shown per switch; the assertion also keeps back() on the next line
    // from being called on an empty vector.
    ASSERT_EQ(shown.size(), std::size_t(i + 1));
    EXPECT_EQ(shell.delegate->frontWindowController(), windows[std::size_t(shown.back())].get());
  }
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 0}));
}

TEST(GPIShell, NoSwitchWhileAModalWindowIsUp) {
  ShellHarness shell;
  bool modal = true;
  shell.adjustEnvironment = [&modal](ApplicationDelegate::Environment& environment) {
    // The flag is captured by reference, so setting it to false later changes the answer without
    // another launch.
    environment.modalWindowIsUp = [&modal] { return modal; };
  };
  shell.launch();
  auto document = shell.delegate->documentController().openUntitledDocumentAndDisplay(false);
  auto window = std::make_shared<RecordingPlaylistWindow>();
  document->addWindowController(window);
  EXPECT_FALSE(shell.delegate->switchToNextOpenDocument());
  EXPECT_TRUE(window->calls().isEmpty());
  modal = false;
  // With a single document open the switch still succeeds and shows that document's window again.
  EXPECT_TRUE(shell.delegate->switchToNextOpenDocument());
  EXPECT_EQ(window->calls(), QStringList{"showWindow"});
}

}  // namespace
