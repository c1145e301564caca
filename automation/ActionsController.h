#pragma once

#include "AppleScriptAction.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

// The action scripts of the Actions folder, in the order the file system lists them (never
// sorted), and runs one by name. A name is only ever looked up among the loaded scripts; it never
// becomes part of a path. Main thread.
class ActionsController {
 public:
  // `folderPath`: the Actions folder (beside the executable when empty); `log`: the technical log
  // (the shared one when empty). The list starts empty.
  explicit ActionsController(QString folderPath = QString(), AppleScriptAction::TechnicalLog log = {});

  // Empties the list, then loads every entry of the folder that is a script; a missing or empty
  // folder leaves the list empty.
  void loadActions();
  const std::vector<std::shared_ptr<AppleScriptAction>>& actionsArray() const { return actionsArray_; }
  // The scripts' names, in the list's order.
  QStringList actionNames() const;
  // The first script of that name; -1 when none.
  int32_t itemIndexOfActionName(const QString& name) const;
  // "" for a negative or too large index.
  QString actionNameAtIndex(int32_t index) const;
  // Runs the first script of that name; false when the list is empty or no script has the name,
  // true whatever the run gave. `outcome`, when given, gets how the run ended.
  bool executeActionWithName(const QString& name, const QString& parameter, ActionRunOutcome* outcome = nullptr);

  QString folderPath() const { return folderPath_; }

 private:
  QString folderPath_;
  AppleScriptAction::TechnicalLog log_;
  std::vector<std::shared_ptr<AppleScriptAction>> actionsArray_;
};
