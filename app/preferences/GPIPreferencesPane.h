#pragma once

#include "ControlModels.h"
#include "PreferencesServices.h"

#include <QObject>
#include <QString>

#include <array>

class UserDefaults;

// The GPI pane: which box is obeyed, how its inputs are used, which input fires each transport
// action and which output carries each tally. It only reads and writes user defaults; the hub and
// the routing read the same keys, so a choice takes effect at once. A port serves one action
// only: a port another action holds is refused with an alert. Main thread.
class GPIPreferencesPane : public QObject {
  Q_OBJECT

 public:
  // The actions, in the order of the settings table (the fill order).
  enum Action {
    kCueSelectedClip,
    kPlaySelectedClip,
    kReCueCurrentClip,
    kRePlayCurrentClip,
    kCueNextClip,
    kPlayNextClip,
    kSpaceBar,
    kStop,
    kStopToBlack,
    kPause,
    kReleasePause,
    kSelectPreviousClip,
    kSelectNextClip,
    kPlaying,
    kPaused,
    kActionCount
  };
  enum class Port { Input, Output };
  struct ActionDescription {
    Action action;
    const char* outlet;  // none: the handler exists, the pop-up is neither filled nor tested
    const char* key;
    Port port;
    void (GPIPreferencesPane::*handler)(PopUpButtonModel& sender);
  };
  static const std::array<ActionDescription, kActionCount>& actions();

  static constexpr int kInputCount = 24;
  static constexpr int kOutputCount = 8;
  static constexpr int kRemoteControlUsage = 0;
  static constexpr int kSwitcherUsage = 1;
  static constexpr const char* kNoneTitle = "<None>";

  explicit GPIPreferencesPane(const PreferencesServices& services, QObject* parent = nullptr);
  ~GPIPreferencesPane() override;

  PopUpButtonModel& tallyvoxPopUpButton() { return tallyvoxPopUpButton_; }
  PopUpButtonModel& tallyvoxUsagePopUpButton() { return tallyvoxUsagePopUpButton_; }
  ButtonModel& tallyvoxSwitcherSettingsBox() { return tallyvoxSwitcherSettingsBox_; }
  TextFieldModel& tallyvoxSwitcherInputLabel() { return tallyvoxSwitcherInputLabel_; }
  PopUpButtonModel& tallyvoxSwitcherInputPopUpButton() { return tallyvoxSwitcherInputPopUpButton_; }
  CheckBoxModel& tallyvoxATEMCueNextClipCheckBox() { return tallyvoxATEMCueNextClipCheckBox_; }
  ButtonModel& tallyvoxInputActionsBox() { return tallyvoxInputActionsBox_; }
  ButtonModel& tallyvoxOutputActionsBox() { return tallyvoxOutputActionsBox_; }
  CheckBoxModel& tallyvoxAllOpenDocumentsCheckBox() { return tallyvoxAllOpenDocumentsCheckBox_; }
  // The pop-up of an action with an outlet; none for stop to black.
  PopUpButtonModel* actionPopUpButton(Action action);

  // Fills and selects every control from the user defaults.
  void fillTallyvoxPopUpButtons();
  void tallyvoxPopUpButtonChanged();
  void tallyvoxUsagePopUpButtonChanged();
  void tallyvoxUpdateViews();
  void tallyvoxSwitcherInputPopUpButtonChanged();
  void tallyvoxAllDocumentsCheckBoxChanged();
  void tallyvoxATEMCueNextClipCheckBoxChanged();

  // The action handlers: `sender` is the pop-up whose selection the operator changed.
  void tallyvoxCueSelectedClipPopUpButtonChanged(PopUpButtonModel& sender);
  void tallyvoxPlaySelectedClipPopUpButtonChanged(PopUpButtonModel& sender);
  void tallyvoxReCueCurrentClipPopUpButtonChanged(PopUpButtonModel& sender);
  void tallyvoxRePlayCurrentClipPopUpButtonChanged(PopUpButtonModel& sender);
  void tallyvoxCueNextClipPopUpButtonChanged(PopUpButtonModel& sender);
  void tallyvoxPlayNextClipPopUpButtonChanged(PopUpButtonModel& sender);
  void tallyvoxSpaceBarPopUpButtonChanged(PopUpButtonModel& sender);
  void tallyvoxStopPopUpButtonChanged(PopUpButtonModel& sender);
  void tallyvoxStopToBlackPopUpButtonChanged(PopUpButtonModel& sender);
  void tallyvoxPausePopUpButtonChanged(PopUpButtonModel& sender);
  void tallyvoxReleasePausePopUpButtonChanged(PopUpButtonModel& sender);
  void tallyvoxSelectPreviousClipPopUpButtonChanged(PopUpButtonModel& sender);
  void tallyvoxSelectNextClipPopUpButtonChanged(PopUpButtonModel& sender);
  void tallyvoxPlayingPopUpButtonChanged(PopUpButtonModel& sender);
  void tallyvoxPausedPopUpButtonChanged(PopUpButtonModel& sender);

  // Whether another action's pop-up (one with an outlet, not `popUp`) has `index` selected; index
  // 0 is never in use.
  bool isGPIInputAlreadyInUse(int index, const PopUpButtonModel* popUp) const;
  bool isGPIOutputAlreadyInUse(int index, const PopUpButtonModel* popUp) const;

 private:
  void actionPopUpButtonChanged(Action action, PopUpButtonModel& sender);
  void showCueNextClip();

  UserDefaults* defaults_;
  PreferencesServices services_;
  quint64 cueNextObserver_ = 0;
  PopUpButtonModel tallyvoxPopUpButton_;
  PopUpButtonModel tallyvoxUsagePopUpButton_;
  ButtonModel tallyvoxSwitcherSettingsBox_;
  TextFieldModel tallyvoxSwitcherInputLabel_;
  PopUpButtonModel tallyvoxSwitcherInputPopUpButton_;
  CheckBoxModel tallyvoxATEMCueNextClipCheckBox_;
  ButtonModel tallyvoxInputActionsBox_;
  ButtonModel tallyvoxOutputActionsBox_;
  CheckBoxModel tallyvoxAllOpenDocumentsCheckBox_;
  // By action; the stop-to-black entry is never filled, shown or tested.
  std::array<PopUpButtonModel, kActionCount> actionPopUpButtons_;
};
