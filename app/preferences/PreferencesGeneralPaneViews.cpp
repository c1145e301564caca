#include "PreferencesGeneralPanes.h"
#include "PreferencesPaneViews.h"

#include <QWidget>

// Placeholders until the panes land.
namespace {
QWidget* placeholder() {
  auto* view = new QWidget;
  view->resize(520, 300);
  return view;
}
}  // namespace

QWidget* makeGeneralPreferencesView(PreferencesGeneralPanes&) { return placeholder(); }
QWidget* makeImageCapturePreferencesView(PreferencesGeneralPanes&) { return placeholder(); }
QWidget* makeGraphicsPreferencesView(PreferencesGeneralPanes&) { return placeholder(); }
QWidget* makeMidiPreferencesView(PreferencesGeneralPanes&) { return placeholder(); }
QWidget* makeNodesPreferencesView(PreferencesGeneralPanes&) { return placeholder(); }
