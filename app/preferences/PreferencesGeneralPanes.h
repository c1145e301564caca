#pragma once

#include "PreferencesServices.h"

#include <QObject>

// The General, image capture, Graphics, MIDI and Nodes panes of the preferences window: their
// controls' state and what each control does. Every control writes its user default at once.
// Main thread.
class PreferencesGeneralPanes : public QObject {
  Q_OBJECT

 public:
  explicit PreferencesGeneralPanes(const PreferencesServices& services, QObject* parent = nullptr);
  ~PreferencesGeneralPanes() override;

  // The window's set-up: the absolute start times and images-as-logos switches disabled and off.
  void disableUnavailableSwitches();
  void enableDisableLogoOverlayItems();
  // The window's set-up: the log folder fields, the resize mode and playback mode pop-ups.
  void fillFromDefaults();
  // The window closes: the log folder fields are stored.
  void windowWillClose();
  // The Graphics pane is shown; `smartEnabled` is the player's SMART resize state.
  void showGraphicsPane(bool smartEnabled);

 private:
  const PreferencesServices& services_;
};
