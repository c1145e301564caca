#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class VNKLiveInputViewController;

// The Sources steps of `prefs`, run on the pane as the operator would: add[=NAME] (the popover on
// the first input, OK), edit=I[:NAME] (OK), cancel (a popover opened on the first source, then
// Cancel), rename=I:NAME (in the list), enable=I, disable=I. Answers false when `step` is none of
// them; otherwise fills the step's own members ("proposal", "inputs" for add and edit) into `line`
// and answers true, leaving a problem in `error` for a step that could not run (a bad index).
bool runPrefsSourcesStep(VNKLiveInputViewController& pane, const QString& step, QJsonObject& line, QString* error);
// The live sources, in list order: [{"displayName","inputDisplayName","enabled"}].
QJsonArray prefsSourcesJson(VNKLiveInputViewController& pane);
