#pragma once

class ATEMDevicePreferencesViewController;
class GPIPreferencesPane;
class PreferencesOutputPane;
class QWidget;

// The widgets of the Output, GPI and ATEM panes, owned by the caller; each view's size is the
// pane's size in the window.
QWidget* makeOutputPreferencesView(PreferencesOutputPane& pane);  // tag 0
QWidget* makeGPIPreferencesView(GPIPreferencesPane& pane);          // tag 3
QWidget* makeATEMPreferencesView(ATEMDevicePreferencesViewController& pane);  // tag 10

// The Output pane's container of a device's settings view, found by its object name.
inline constexpr const char* kPlayerPluginConfigurationViewName = "playerPluginConfigurationView";
