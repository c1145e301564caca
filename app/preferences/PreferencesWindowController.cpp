#include "PreferencesWindowController.h"

#include "PreferencesGeneralPanes.h"
#include "VNKLiveInputViewController.h"

// Placeholder until the window lands.
struct PreferencesWindowController::State {
  PreferencesServices services;
  std::unique_ptr<PreferencesGeneralPanes> general;
  std::unique_ptr<VNKLiveInputViewController> live;
};

PreferencesWindowController::PreferencesWindowController(PreferencesServices services)
    : state_(std::make_unique<State>()) {
  state_->services = std::move(services);
  state_->general = std::make_unique<PreferencesGeneralPanes>(state_->services);
  state_->live = std::make_unique<VNKLiveInputViewController>(state_->services);
}

PreferencesWindowController::~PreferencesWindowController() = default;
void PreferencesWindowController::showWindow() {}
bool PreferencesWindowController::isWindowLoaded() const { return false; }
bool PreferencesWindowController::isWindowVisible() const { return false; }
PreferencesWindowView* PreferencesWindowController::view() const { return nullptr; }
void PreferencesWindowController::showLiveInputPreferences() {}
void PreferencesWindowController::switchToPaneWithTag(int tag) { (void)tag; }
void PreferencesWindowController::saveVideoPlayerToUserDefaults() {
  if (state_->services.saveVideoPlayerToUserDefaults) state_->services.saveVideoPlayerToUserDefaults();
}
void PreferencesWindowController::fillTallyvoxPopUpButtons() {}
PreferencesGeneralPanes& PreferencesWindowController::generalPanes() const { return *state_->general; }
VNKLiveInputViewController& PreferencesWindowController::liveInputViewController() const { return *state_->live; }
const PreferencesServices& PreferencesWindowController::services() const { return state_->services; }
