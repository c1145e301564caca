#pragma once

#include <QVariant>

#include <functional>

// The scripting command that asks for the schedule to be read again: it passes the request to the
// application delegate, which hands it to its scheduler (this program has none, so nothing more
// happens).
class ASReReadScheduleScriptCommand {
 public:
  // `reloadSchedule`: where the request goes; the installed application delegate's when empty.
  explicit ASReReadScheduleScriptCommand(std::function<void()> reloadSchedule = {});

  // Passes the request on and answers nothing (an invalid value).
  QVariant performDefaultImplementation();

 private:
  std::function<void()> reloadSchedule_;
};
