#pragma once

#include "PreferencesServices.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class ATEMDevicePreferencesViewController;
class GPIPreferencesPane;
class PreferencesGeneralPanes;
class PreferencesOutputPane;
class PreferencesWindowView;
class QObject;
class VNKLiveInputViewController;

// One toolbar item as the factory makes it.
struct PreferencesToolbarItem {
  QString itemIdentifier;
  int tag = 0;
  QString imageName;  // empty: no image
  QString label;
  QString paletteLabel;
  QString toolTip;
};

// The one preferences window: a toolbar of panes, the pane shown, the window sized to it, the
// last pane remembered, and the question about unapplied output changes before the Output pane is
// left or the window closes. Made by the application delegate at start-up and kept for the run;
// its window and panes exist from the first showWindow on. Main thread.
class PreferencesWindowController {
 public:
  // Pane tags.
  enum PaneTag {
    kOutputPaneTag = 0,
    kGeneralPaneTag = 1,
    kGPIPaneTag = 3,
    kImageCapturePaneTag = 4,
    kGraphicsPaneTag = 6,
    kMIDIPaneTag = 7,
    kNodesPaneTag = 8,
    kSourcesPaneTag = 9,
    kATEMPaneTag = 10,
  };
  static constexpr int kNoPane = -1;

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
  // The action of every toolbar item: the switch, then the identifier stored (also when refused).
  void changePanes(const QString& itemIdentifier);
  void setPreferencePaneView(int tag);
  void adjustPreferencesWindowDimensions();
  bool shouldChangeOrClosePlaybackPane();
  bool windowShouldClose();
  void windowWillClose();
  // The close button: asks, and closes the window only on YES. Answers whether it closed.
  bool performClose();

  // Toolbar delegate.
  static QStringList toolbarIDs();
  static QStringList toolbarAllowedItemIdentifiers();
  static PreferencesToolbarItem toolbarItemForItemIdentifier(const QString& itemIdentifier);
  QString selectedToolbarItemIdentifier() const;

  // The pane shown (kNoPane before the first) and whether the ATEM pane was made.
  int currentPaneTag() const;
  bool isATEMPaneMade() const;
  // The ATEM pane's controller: none until that pane is first shown, then kept.
  ATEMDevicePreferencesViewController* atemPreferencesViewController() const;

  // What other parts of the shell call at any time, loaded or not.
  void saveVideoPlayerToUserDefaults();
  // The GPI pane's pop-ups, refilled when a box arrives or leaves (window not loaded yet: nothing).
  void fillTallyvoxPopUpButtons();

  PreferencesGeneralPanes& generalPanes() const;
  PreferencesOutputPane& outputPane() const;
  GPIPreferencesPane& gpiPreferencesPane() const;
  VNKLiveInputViewController& liveInputViewController() const;
  const PreferencesServices& services() const;

 private:
  void windowDidLoad();
  void setPlayerConfigurationView(QObject* settingsView);
  void selectToolbarItem(const QString& identifier);

  struct State;
  std::unique_ptr<State> state_;
};
