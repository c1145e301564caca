// The running program's objects and a switcher: the application delegate with its switcher
// connection over the real protocol layer to the loopback switcher on 127.0.0.1, a playlist
// document in the real playlist window (offscreen) and the player on the free-running software
// output. A cut to the clip-player input on the switcher starts playback in the front window;
// taking it off air cues the next item.

#include "ATEMDeviceController.h"
#include "ApplicationDelegate.h"
#include "CaldraneDocumentController.h"
#include "DevicePlaybackController.h"
#include "EnginePlaybackStatus.h"
#include "LoopbackSwitcher.h"
#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindow.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowView.h"
#include "PlayoutShow.h"
#include "ShellHarness.h"
#include "SwitcherDiscovery.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "VNKDeviceController.h"
#include "VNKDisplayMode.h"
#include "VNKItem.h"
#include "VNKVideoOutput.h"
#include "VNKVideoOutputSettings.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using TestSupport::spinMainQueueUntil;

// The software output, free-running at 1080i 50, without a monitor window or sound.
std::shared_ptr<VNKVideoOutput> freeRunningSoftwareOutput() {
  VNKDeviceController::setPlugInsFolderPath(QStringLiteral(CALDRANE_PLUGINS_DIR));
  const std::shared_ptr<VNKDeviceController> host = VNKDeviceController::sharedDeviceController();
  if (!host) return nullptr;
  std::shared_ptr<VNKVideoOutput> output = host->outputWithName(QStringLiteral("Software Output"));
  if (!output) return nullptr;
  const VNKDisplayMode::ConstPtr mode = VNKDisplayMode::displayModeWithName(QStringLiteral("1080i 50"));
  output->setSettingsDictionary({{kOutputSettingsVideoModeDescriptionKey, mode->dictionaryRepresentation()},
                                 {kOutputSettingsBufferFormatKey, QVariant::fromValue<uint>(kPixelFormat_422YpCbCr8)},
                                 {kOutputSettingsNumberOfAudioChannelsKey, QVariant::fromValue<qulonglong>(2)},
                                 {kOutputSettingsBitsPerAudioChannelKey, QVariant::fromValue<qulonglong>(16)},
                                 {QStringLiteral("freeRunning"), true},
                                 {QStringLiteral("monitorEnabled"), false},
                                 {QStringLiteral("audioOutputEnabled"), false}});
  return output;
}

class SwitcherPlayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    switcher::LoopbackSwitcherOptions options;
    options.logDrops = false;
    options.inputs = 4;
    loopback = std::make_unique<switcher::LoopbackSwitcher>(options);
    std::string error;
    ASSERT_TRUE(loopback->start(&error)) << error;
    output = freeRunningSoftwareOutput();
    ASSERT_TRUE(output) << "no software output in " << VNKDeviceController::plugInsFolderPath().toStdString();

    // The switcher's address first: the setting is never on with another one.
    shell.defaults.setObject(QStringLiteral("ATEMSwitcherIPAddress"), QStringLiteral("127.0.0.1"));
    shell.defaults.setInteger(QStringLiteral("ATEMSwitcherSelectedVideoSourceIndex"), 3);
    // The windows read the standard defaults.
    UserDefaults& standard = UserDefaults::standardUserDefaults();
    if (standard.hasStoredValue(kAutoCue)) earlierAutoCue = standard.objectForKey(kAutoCue);
    standard.setBool(kAutoCue, true);
    shell.defaults.setBool(QStringLiteral("ATEMSwitcherUseSwitcher"), true);
    const uint16_t port = loopback->port();
    shell.outputs = {output};
    shell.adjustEnvironment = [port](ApplicationDelegate::Environment& environment) {
      environment.makePlayer = [](const std::optional<QVariantMap>& settings, bool smart) {
        return std::make_unique<DevicePlaybackController>(settings, smart);
      };
      environment.switcher.makeDiscovery = [port]() -> IBMDSwitcherDiscovery* {
        SwitcherConnectionOptions connection;
        connection.port = port;
        return CreateBMDSwitcherDiscovery(connection);
      };
    };
    PlaylistWindow::installWindowFactory();
    shell.launch();
  }

  void TearDown() override {
    if (shell.delegate) {
      // The switcher first, so that no trigger arrives while the rest goes.
      shell.delegate->disconnectATEMSwitcher();
      if (DevicePlaybackController* player = shell.delegate->defaultPlayer()) {
        player->endOutput();
        EXPECT_TRUE(spinMainQueueUntil([&] { return player->status() == EnginePlaybackStatusClosed; }));
      }
      if (document && !document->isClosed()) {
        shell.alerts.answerAlert(2);
        document->close();
      }
      document.reset();
      for (const auto& player : shell.delegate->devicePlaybackControllers()) player->stopUsingEngine();
      shell.delegate.reset();
    }
    PlaylistDocument::setWindowControllerFactory(nullptr);
    TestSupport::drainMainQueue();
    EXPECT_TRUE(VNKItem::waitForDiscardedSessions(TestSupport::kPatience));
    loopback.reset();
    UserDefaults::standardUserDefaults().setObject(kAutoCue, earlierAutoCue);
  }

  // A document of three clips in the real window, in front.
  PlaylistWindowController* openPlaylist() {
    document = std::make_shared<PlaylistDocument>();
    fillPlayoutShow(*document, &shell.alerts);
    shell.delegate->documentController().addDocument(document);
    document->makeWindowControllers();
    return dynamic_cast<PlaylistWindowController*>(document->playlistWindowController());
  }

  const QString kAutoCue = QStringLiteral("ATEMAutoCueNextItem");
  QVariant earlierAutoCue;
  ShellHarness shell;
  std::unique_ptr<switcher::LoopbackSwitcher> loopback;
  std::shared_ptr<VNKVideoOutput> output;
  std::shared_ptr<PlaylistDocument> document;
};

TEST_F(SwitcherPlayoutTest, ACutToTheClipInputPlaysAndOffAirCuesTheNextItem) {
  PlaylistWindowController* window = openPlaylist();
  ASSERT_TRUE(window);
  ASSERT_EQ(shell.delegate->frontWindowController(), window);
  ATEMDeviceController* controller = shell.delegate->atemDeviceController();
  ASSERT_TRUE(controller);
  // Connected at start-up, the setting being on; the switcher shows another input.
  ASSERT_TRUE(spinMainQueueUntil([&] { return controller->isConnected(); }));
  ASSERT_NE(loopback->state().program, 3);
  DevicePlaybackController* player = shell.delegate->defaultPlayer();
  ASSERT_TRUE(player && player->selectedOutputDevice()) << "the player on the software output";
  EXPECT_EQ(player->status(), EnginePlaybackStatusClosed) << "the switcher's start opens the output";

  // The operator cuts to the clip-player input.
  loopback->setPreview(3);
  loopback->cut();
  ASSERT_TRUE(spinMainQueueUntil([&] {
    return window->playbackStatus() == EnginePlaybackStatusPlaying && window->currentlyPlayingClip() == document->playlistItemAtIndex(0);
  })) << "status " << window->playbackStatus() << " player " << player->status();
  EXPECT_TRUE(window->autoFollowPlayback());
  EXPECT_EQ(loopback->state().program, 3);

  // And away from it: the next item is selected and cued on its first frame.
  loopback->cut();
  ASSERT_TRUE(spinMainQueueUntil([&] {
    return window->playbackStatus() == EnginePlaybackStatusHoldFirstFrame &&
           window->currentlyPlayingClip() == document->playlistItemAtIndex(1);
  })) << "status " << window->playbackStatus();
  EXPECT_EQ(window->view()->selectedRows(), IndexSet{1});
  const QStringList written = shell.written();
  EXPECT_EQ(written.filter(QStringLiteral("ATEM Control - START Playback")).size(), 1);
  EXPECT_EQ(written.filter(QStringLiteral("ATEM Control - STOP Playback")).size(), 1);
}

}  // namespace
