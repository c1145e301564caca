/*
 * Turns one text step into presses on the live sources pane: the part before the first "=" picks
 * the action, the rest is its argument. The step handler finds the control, drives it through its
 * user calls and records in the step's JSON line how the pane answered. Adding and editing share
 * one path, which needs the popover open and cancels it if OK was refused. A verb that is not
 * known gives false, while a known one that cannot run gives true with an error text, so callers
 * must check both.
 */
#include "PrefsSourcesSteps.h"

#include "VNKLiveInputViewController.h"
#include "VNKLiveSourceController.h"

#include <optional>

namespace {

QJsonArray inputItems(VNKLiveInputViewController& pane) {
  QJsonArray items;
  const PopUpButtonModel& popUp = pane.videoInputDevicePopupButton();
  for (int index = 0; index < popUp.numberOfItems(); ++index) {
    const PopUpItem* item = popUp.itemAtIndex(index);
    items.append(QJsonObject{{"title", item->title},
                             {"enabled", item->enabled},
                             {"selected", index == popUp.indexOfSelectedItem()}});
  }
  return items;
}

// "I" or "I:NAME": the index, and the name when given.
bool parseIndex(const QString& argument, int& index, std::optional<QString>& name) {
  // Splits at the first colon: "2:Cam:A" gives 2 and "Cam:A". "2" leaves the name unset, while
  // "2:" sets an empty one. Only the number is checked here; whether such a row exists is for
  // cellForRow to tell.
  const qsizetype colon = argument.indexOf(QLatin1Char(':'));
  bool ok = false;
  index = (colon < 0 ? argument : argument.left(colon)).toInt(&ok);
  if (colon >= 0) name = argument.mid(colon + 1);
  return ok;
}

// The popover is open: its proposal and inputs go into the line, then OK as the operator presses it.
void pressOk(VNKLiveInputViewController& pane, const std::optional<QString>& name, QJsonObject& line) {
  // Proposal and inputs are recorded first, because typing a name and pressing OK may change what
  // the pane shows.
  line.insert("proposal", pane.proposedName());
  line.insert("inputs", inputItems(pane));
  if (name) pane.liveNameTextField().userEndEditing(*name);
  pane.inputConfigurationOkButton().userPress();
  line.insert("accepted", !pane.isPopoverShown());
  // A refused OK leaves the popover open; the operator then cancels it.
  if (pane.isPopoverShown()) pane.inputConfigurationCancelButton().userPress();
}

}  // namespace

bool runPrefsSourcesStep(VNKLiveInputViewController& pane, const QString& step, QJsonObject& line, QString* error) {
  const qsizetype equals = step.indexOf(QLatin1Char('='));
  const QString verb = equals < 0 ? step : step.left(equals);
  const QString argument = equals < 0 ? QString() : step.mid(equals + 1);
  // Answers true on purpose: the verb was recognised, and the text in error tells that it could
  // not run.
  const auto fail = [error](const QString& problem) {
    if (error) *error = problem;
    return true;
  };

  if (verb == QLatin1String("add")) {
    pane.addLiveInputButton().userPress();
    // The first input: the pop-up's first item, as the operator picks it.
    if (pane.videoInputDevicePopupButton().numberOfItems() > 0 && pane.videoInputDevicePopupButton().indexOfSelectedItem() != 0) {
      pane.videoInputDevicePopupButton().userSelectItemAtIndex(0);
    }
    // "add" keeps the name the pane proposes, whereas "add=" types an empty one.
    pressOk(pane, equals < 0 ? std::nullopt : std::optional<QString>(argument), line);
    return true;
  }
  if (verb == QLatin1String("cancel")) {
    VNKSourceTableCell* cell = pane.cellForRow(0);
    if (!cell) return fail(QStringLiteral("no source to open"));
    cell->settingsButton().userPress();
    line.insert("proposal", pane.proposedName());
    line.insert("inputs", inputItems(pane));
    pane.inputConfigurationCancelButton().userPress();
    return true;
  }
  // The verb is checked before the argument is parsed, so an unknown step is reported as unknown
  // and not as a bad index.
  if (verb != QLatin1String("edit") && verb != QLatin1String("rename") && verb != QLatin1String("enable") &&
      verb != QLatin1String("disable")) {
    return false;
  }

  int index = -1;
  std::optional<QString> name;
  if (!parseIndex(argument, index, name)) return fail(QStringLiteral("bad source index in %1").arg(step));
  VNKSourceTableCell* cell = pane.cellForRow(index);
  if (!cell) return fail(QStringLiteral("no source at index %1").arg(index));

  if (verb == QLatin1String("edit")) {
    cell->settingsButton().userPress();
    pressOk(pane, name, line);
  } else if (verb == QLatin1String("rename")) {
    if (!name) return fail(QStringLiteral("rename needs I:NAME"));
    cell->displayNameTextField().userEndEditing(*name);
    // Reads the source back instead of trusting the edit: if the name was refused or altered, the
    // comparison gives false.
    line.insert("accepted", cell->objectValue()->displayName() == *name);
  } else {
    const bool on = verb == QLatin1String("enable");
    cell->enableInputCheckBox().userSetOn(on);
    // Compared with the state asked for, so a "disable" that worked is also reported as true.
    line.insert("accepted", cell->objectValue()->isEnabled() == on);
  }
  return true;
}

QJsonArray prefsSourcesJson(VNKLiveInputViewController& pane) {
  QJsonArray sources;
  for (const VNKLiveSource::Ptr& source : pane.liveSources()) {
    sources.append(QJsonObject{{"displayName", source->displayName()},
                               {"inputDisplayName", source->inputDisplayName()},
                               {"enabled", source->isEnabled()}});
  }
  return sources;
}
