#pragma once

#include "ClipInspectorViewController.h"
#include "NotificationCenter.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class PlaylistDocument;
class PlaylistItem;

inline const QString kLogoFilenamesDidChangeNotification = QStringLiteral("LogoFilenamesDidChange");

// The Attributes pane: playback mode, resize mode, reverse field order, overlay logo and volume of
// every selected item at once. Settings the items disagree on show as "Multiple Values", the mixed
// check box or a disabled decibel field; a choice applies to every selected item.
class AttributesClipInspectorViewController : public ClipInspectorViewController {
 public:
  enum class CheckState { Off, On, Mixed };
  struct MenuItem {
    QString title;
    int tag = 0;
    bool isSeparator = false;
    bool hasAction = true;
    bool operator==(const MenuItem& other) const {
      return title == other.title && tag == other.tag && isSeparator == other.isSeparator;
    }
  };
  struct Menu {
    std::vector<MenuItem> items;
    int selectedIndex = -1;
    const MenuItem* selectedItem() const {
      return selectedIndex >= 0 && selectedIndex < int(items.size()) ? &items[std::size_t(selectedIndex)] : nullptr;
    }
    QString selectedTitle() const { return selectedItem() ? selectedItem()->title : QString(); }
  };
  struct State {
    QString selectionValidationLabel;  // "No Selection" or empty
    bool contentViewVisible = false;
    Menu playbackMode;
    Menu resizeMode;
    Menu logoOverlay;
    bool logoOverlayVisible = false;
    CheckState reverseFieldOrder = CheckState::Off;
    bool reverseFieldOrderAllowsMixedState = false;
    bool audioVolumeContainerVisible = true;
    double audioVolume = 1.0;  // the slider's gain
    bool audioVolumeSliderEnabled = true;
    bool audioVolumeDBFieldEnabled = true;
    QString audioVolumeDBText;
  };

  // The slider's range, as gain.
  static constexpr double kMinimumVolume = 0.0;
  static constexpr double kMaximumVolume = 2.0;

  explicit AttributesClipInspectorViewController(ClipInspectorWindowController* delegate);
  ~AttributesClipInspectorViewController() override;

  void updateContents() override;
  const State& state() const { return state_; }
  void hideAudioVolumeIfNeeded();
  void updateLogoPopupButton();

  // The operator picks the entry at `index` of a menu; the pop-up then reports its action.
  void selectPlaybackModeItem(int index);
  void selectResizeModeItem(int index);
  void selectLogoOverlayItem(int index);
  // The same by title (the probe's commands); false when the menu has no such entry.
  bool selectPlaybackModeItemWithTitleOrTag(const QString& titleOrTag);
  bool selectResizeModeItemWithTitleOrTag(const QString& titleOrTag);
  bool selectLogoOverlayItemWithTitle(const QString& title);
  void playbackModePopUpButtonDidChange();
  void resizeModeSelectionDidChange();
  void logoOverlaySelectionDidChange();

  // A click on the check box moves it to its next state, then reports.
  void clickReverseFieldOrderCheckBox();
  void setReverseFieldOrderCheckBoxState(CheckState state) { state_.reverseFieldOrder = state; }
  void reverseFieldOrderCheckBoxDidChange();

  // The slider moved to `gain`; a decibel value typed in the field.
  void audioVolumeSliderAction(double gain);
  void audioVolumeDBFieldAction(const QString& text);
  void changeAudioVolumeWithDoubleValue(double value);
  static double getDecibelValueFromValue(double gain);
  // The field's text of a decibel value.
  static QString decibelText(double decibels);

 private:
  static Menu playbackModeMenu();
  static Menu resizeModeMenu();
  static int indexOfTag(const Menu& menu, int tag);
  static int indexOfTitle(const Menu& menu, const QString& title);
  static void removeMultipleValues(Menu& menu);
  static bool selectTitleOrTag(Menu& menu, const QString& titleOrTag);
  QString logoTitleOf(const PlaylistItem& item) const;
  // Marks the document of each item (the inspector's for an item without one); with
  // `recomputeStartTimes` the documents recompute their start times first, with `redrawRows` their
  // windows redraw the table.
  void markDocumentsChanged(bool recomputeStartTimes, bool redrawRows);
  NotificationCenter& center() const;

  State state_;
  std::optional<MenuItem> lastPlaybackModePopUpButtonSelectedItem_;
  std::optional<MenuItem> lastResizeModePopUpButtonSelectedItem_;
  std::optional<MenuItem> lastLogoOverlayPopUpButtonSelectedItem_;
  std::optional<NotificationCenter::ObserverToken> logoObserver_;
};
