#include "PrefsSourcesSteps.h"

#include "VNKLiveInputViewController.h"

// Placeholder until the Sources pane lands.
bool runPrefsSourcesStep(VNKLiveInputViewController& pane, const QString& step, QJsonObject& line, QString* error) {
  (void)pane;
  (void)step;
  (void)line;
  (void)error;
  return false;
}

QJsonArray prefsSourcesJson(VNKLiveInputViewController& pane) {
  (void)pane;
  return {};
}
