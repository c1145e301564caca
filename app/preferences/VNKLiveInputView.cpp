#include "PreferencesPaneViews.h"
#include "VNKLiveInputViewController.h"

#include <QWidget>

// Placeholder until the pane lands.
QWidget* makeLiveInputPreferencesView(VNKLiveInputViewController&) {
  auto* view = new QWidget;
  view->resize(520, 300);
  return view;
}
