#pragma once

class PreferencesGeneralPanes;
class QWidget;
class VNKLiveInputViewController;

// The panes' widgets, made by the window's widgets and owned by the caller. Each view's size is
// the pane's size in the window.
QWidget* makeGeneralPreferencesView(PreferencesGeneralPanes& panes);       // tag 1
QWidget* makeImageCapturePreferencesView(PreferencesGeneralPanes& panes);  // tag 4
QWidget* makeGraphicsPreferencesView(PreferencesGeneralPanes& panes);      // tag 6
QWidget* makeMidiPreferencesView(PreferencesGeneralPanes& panes);          // tag 7
QWidget* makeNodesPreferencesView(PreferencesGeneralPanes& panes);         // tag 8
QWidget* makeLiveInputPreferencesView(VNKLiveInputViewController& pane);   // tag 9
