/*
 * Runs the callback it was given, or else asks the installed application delegate to reload; a
 * delegate of another type than ApplicationDelegate makes the command do nothing.
 */
#include "ASReReadScheduleScriptCommand.h"

#include "ApplicationDelegate.h"

#include <utility>

ASReReadScheduleScriptCommand::ASReReadScheduleScriptCommand(std::function<void()> reloadSchedule)
    : reloadSchedule_(std::move(reloadSchedule)) {}

QVariant ASReReadScheduleScriptCommand::performDefaultImplementation() {
  if (reloadSchedule_) {
    reloadSchedule_();
  } else if (auto* delegate = dynamic_cast<ApplicationDelegate*>(&ApplicationDelegateProtocol::applicationDelegate())) {
    delegate->reloadSchedule();
  }
  return {};
}
