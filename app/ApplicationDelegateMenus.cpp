#include "ApplicationDelegate.h"

#include "PreferencesWindowController.h"

// Placeholder until the menus land.
void ApplicationDelegate::showPreferences() {
  if (preferencesWindowController_) preferencesWindowController_->showWindow();
}
void ApplicationDelegate::showLivePreferences() {
  showPreferences();
  if (preferencesWindowController_) preferencesWindowController_->showLiveInputPreferences();
}
void ApplicationDelegate::showTimeInformation() {}
void ApplicationDelegate::randomize() {}
void ApplicationDelegate::findNextClip() {}
void ApplicationDelegate::findPreviousClip() {}
void ApplicationDelegate::nowPlaying() {}
void ApplicationDelegate::showHideJogShuttleForAll() {}
QString ApplicationDelegate::showHideJogShuttleMenuItemTitle() const { return {}; }
void ApplicationDelegate::showSchedule() {}
void ApplicationDelegate::openSchedule() {}
void ApplicationDelegate::enableDisableScheduling() {}
void ApplicationDelegate::reloadSchedule() {}
void ApplicationDelegate::schedulerStatusDidChange(int status) { (void)status; }
PlaylistWindowControllerProtocol* ApplicationDelegate::currentDocumentWindowController() const { return nullptr; }
