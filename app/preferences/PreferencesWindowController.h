#pragma once

#include "PreferencesServices.h"

#include <memory>

class PreferencesGeneralPanes;
class PreferencesWindowView;
class VNKLiveInputViewController;

// The one preferences window: a toolbar of panes, the pane shown, the window sized to it, the
// last pane remembered, and the question about unapplied output changes before the Output pane is
// left or the window closes. Made by the application delegate at start-up and kept for the run;
// its window and panes exist from the first showWindow on. Main thread.
class PreferencesWindowController {
 public:
  explicit PreferencesWindowController(PreferencesServices services);
  ~PreferencesWindowController();
  PreferencesWindowController(const PreferencesWindowController&) = delete;
  PreferencesWindowController& operator=(const PreferencesWindowController&) = delete;

  // Loads the window on first use (its set-up runs once), then shows it in front.
  void showWindow();
  bool isWindowLoaded() const;
  bool isWindowVisible() const;
  // The widgets; none until loaded or when running headless.
  PreferencesWindowView* view() const;

  // Shows the Sources pane: no question asked, the toolbar and the stored pane untouched.
  void showLiveInputPreferences();
  void switchToPaneWithTag(int tag);

  // What other parts of the shell call at any time, loaded or not.
  void saveVideoPlayerToUserDefaults();
  // The GPI pane's pop-ups, refilled when a box arrives or leaves (no GPI pane yet: nothing).
  void fillTallyvoxPopUpButtons();

  PreferencesGeneralPanes& generalPanes() const;
  VNKLiveInputViewController& liveInputViewController() const;
  const PreferencesServices& services() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
