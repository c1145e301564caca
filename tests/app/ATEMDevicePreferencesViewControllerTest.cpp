// The switcher pane's decisions against a switcher controller on the simulated switcher library:
// the light or the spinner by the connection's state, and the pop-up of external inputs with the
// clip-player input selected, kept after the connection is lost.

#include "ATEMDeviceController.h"
#include "ATEMDevicePreferencesViewController.h"
#include "ApplicationDelegate.h"
#include "SimulatedSwitcher.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using TestSupport::spinMainQueueUntil;

// Black, external inputs 1..8 named "Camera N", colour bars and an aux output.
SimulatedSwitcherSetup eightCameras() {
  // Camera inputs give no port type and rely on the setup's default; the other inputs name theirs.
  // Only the cameras should reach the pane's pop-up, so Black, Color Bars and Aux 1 are the inputs
  // it has to leave out.
  SimulatedSwitcherSetup setup;
  setup.inputs.push_back({0, QStringLiteral("Black"), bmdSwitcherPortTypeBlack});
  for (int64_t id = 1; id <= 8; ++id) setup.inputs.push_back({id, QStringLiteral("Camera %1").arg(id)});
  setup.inputs.push_back({1000, QStringLiteral("Color Bars"), bmdSwitcherPortTypeColorBars});
  setup.inputs.push_back({8001, QStringLiteral("Aux 1"), bmdSwitcherPortTypeAuxOutput, 1});
  setup.programInput = 1;
  setup.previewInput = 2;
  return setup;
}

// Builds the titles the pop-up should show, in identifier order: cameras(2) gives "Camera 1",
// "Camera 2". The wording has to match the names given in eightCameras().
QStringList cameras(int count) {
  QStringList titles;
  for (int id = 1; id <= count; ++id) titles << QStringLiteral("Camera %1").arg(id);
  return titles;
}

// How far the test takes the connection before it looks at the pane. Lost goes through Connected
// first, so the inputs were listed before the drop.
enum class Stage { NeverConnected, Connecting, Connected, Lost };

// One row of the table: the stage and stored clip input go in, the rest is what the pane must
// show. The selected index counts pop-up items from 0 while clipInput is a switcher identifier, so
// clip input 3 is expected at index 2.
struct PaneCase {
  const char* name;
  Stage stage;
  int64_t clipInput;
  bool lightShown;
  const char* image;  // of the light, when shown
  bool spinning;
  QStringList titles;
  int selected;  // item index, -1 for none
};

// Joins a real switcher controller to the simulated library and hands it to the pane through the
// services. Logging goes to empty functions, and the address is set before a test connects.
class SwitcherThreadsPane : public ::testing::TestWithParam<PaneCase> {
 protected:
  SwitcherThreadsPane() {
    ApplicationDelegate::registerDefaults(defaults);
    ATEMDeviceControllerEnvironment environment;
    environment.makeDiscovery = library.discoveryFactory();
    environment.technicalLog = [](const QString&, int, bool) {};
    environment.console = [](const QString&) {};
    // Retries are never run: a lost connection stays lost.
    environment.scheduleAfter = [](std::chrono::milliseconds, std::function<void()>) {
      // The value returned is the function that would cancel the retry; as nothing was scheduled,
      // it does nothing.
      return std::function<void()>([] {});
    };
    controller = std::make_unique<ATEMDeviceController>(std::move(environment));
    controller->setSwitcherIPAddress(QStringLiteral("127.0.0.1"));
    services.defaults = &defaults;
    // Looks the controller up at the time of the call, so the services keep no pointer of their
    // own.
    services.atemDeviceController = [this] { return controller.get(); };
  }
  ~SwitcherThreadsPane() override {
    // The Connecting case ends with a connect still held in the library, so it is let go before
    // the controller is destroyed.
    library.holdConnects(false);
    controller.reset();
  }

  SimulatedSwitcherLibrary library{eightCameras()};
  std::unique_ptr<ATEMDeviceController> controller;
  UserDefaults defaults{QString()};
  PreferencesServices services;
};

TEST_P(SwitcherThreadsPane, LightSpinnerAndInputs) {
  const PaneCase& c = GetParam();
  // Set before the pane exists, so the selection must come from the stored identifier once the
  // inputs are listed.
  controller->setIndexOfClipPlayerInput(c.clipInput);
  ATEMDevicePreferencesViewController pane(services);
  pane.viewDidLoad();

  switch (c.stage) {
    case Stage::NeverConnected:
      break;
    case Stage::Connecting:
      library.holdConnects(true);
      controller->connect();
      // Waits for both sides: the library holds exactly one connect, and the controller reports
      // that it is connecting. The pane's spinner follows through the main queue and gets its own
      // wait.
      ASSERT_TRUE(spinMainQueueUntil([&] { return library.waitingConnects() == 1 && controller->isConnecting(); }));
      ASSERT_TRUE(spinMainQueueUntil([&] { return pane.connectionProgressIndicator().isAnimating(); }));
      break;
    case Stage::Connected:
    case Stage::Lost:
      controller->connect();
      // The connected state, the Green light and the filled pop-up may arrive in different turns
      // of the main queue. Waiting for only one of them could check the pane halfway through.
      ASSERT_TRUE(spinMainQueueUntil([&] {
        return controller->isConnected() && pane.connectionStatusImageView().imageName() == QLatin1String("Green") &&
               pane.inputPopUpButton().numberOfItems() > 0;
      }));
      if (c.stage == Stage::Lost) {
        library.dropConnection();
        ASSERT_TRUE(spinMainQueueUntil([&] {
          return !controller->isConnected() && pane.connectionStatusImageView().imageName() == QLatin1String("Red");
        }));
      }
      break;
  }

  EXPECT_EQ(!pane.connectionStatusImageView().isHidden(), c.lightShown);
  // While connecting the light is hidden and the row's image is empty, so the image name is
  // compared only when the light shows.
  if (c.lightShown) {
    EXPECT_EQ(pane.connectionStatusImageView().imageName(), QLatin1String(c.image));
  }
  EXPECT_EQ(pane.connectionProgressIndicator().isAnimating(), c.spinning);
  EXPECT_EQ(!pane.connectionProgressIndicator().isHidden(), c.spinning);
  EXPECT_EQ(pane.inputPopUpButton().itemTitles(), c.titles);
  EXPECT_EQ(pane.inputPopUpButton().indexOfSelectedItem(), c.selected);
  for (int i = 0; i < pane.inputPopUpButton().numberOfItems(); ++i) {
    // The listed inputs have identifiers 1 to 8 in order, so index 0 carries tag 1 and index 7
    // carries tag 8. With an empty pop-up the loop checks nothing.
    EXPECT_EQ(pane.inputPopUpButton().itemAtIndex(i)->tag, i + 1) << "tagged with the input's identifier";
  }
}

// Clip input 3 is the third camera, index 2. Clip input 12 matches no listed input and gives -1
// although all eight cameras are there.
INSTANTIATE_TEST_SUITE_P(
    Stages, SwitcherThreadsPane,
    ::testing::Values(PaneCase{"NeverConnectedShowsRedAndNoInputs", Stage::NeverConnected, 3, true, "Red", false, {}, -1},
                      PaneCase{"ConnectingShowsOnlyTheSpinner", Stage::Connecting, 3, false, "", true, {}, -1},
                      PaneCase{"ConnectedListsTheExternalInputsWithTheClipInputSelected", Stage::Connected, 3, true,
                               "Green", false, cameras(8), 2},
                      PaneCase{"AClipInputNotAmongThemSelectsNothing", Stage::Connected, 12, true, "Green", false,
                               cameras(8), -1},
                      PaneCase{"LostShowsRedAndKeepsTheInputs", Stage::Lost, 3, true, "Red", false, cameras(8), 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ATEMPaneSettings, ChoosingAnInputWritesItsIdentifierAndNothingElse) {
  UserDefaults defaults{QString()};
  ApplicationDelegate::registerDefaults(defaults);
  PreferencesServices services;
  services.defaults = &defaults;
  ATEMDevicePreferencesViewController pane(services);
  PopUpItem camera;
  camera.title = QStringLiteral("Camera 5");
  camera.tag = 5;
  pane.inputPopUpButton().addItem(camera);
  // Acts as the user's choice. The setting must receive the item's tag, 5, and not its index, 0.
  pane.inputPopUpButton().userSelectItemAtIndex(0);
  EXPECT_EQ(defaults.integerForKey(QStringLiteral("ATEMSwitcherSelectedVideoSourceIndex")), 5);
  EXPECT_FALSE(defaults.boolForKey(QStringLiteral("ATEMSwitcherUseSwitcher")));
  // A change made elsewhere selects the item of that identifier.
  defaults.setInteger(QStringLiteral("ATEMSwitcherSelectedVideoSourceIndex"), 9);
  // No item has tag 9, so the selection is cleared and does not stay on Camera 5.
  EXPECT_EQ(pane.inputPopUpButton().indexOfSelectedItem(), -1);
}

}  // namespace
