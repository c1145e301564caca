/*
 * Keeps a list of script actions built from the entries of one folder, and finds them by name or
 * position to run them. The constructor only settles the folder and the log, so lookups find
 * nothing until loadActions has filled the list.
 */
#include "ActionsController.h"

#include "VNKLogController.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>

#include <utility>

ActionsController::ActionsController(QString folderPath, AppleScriptAction::TechnicalLog log)
    : folderPath_(std::move(folderPath)), log_(std::move(log)) {
  if (folderPath_.isEmpty()) folderPath_ = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Actions"));
  if (!log_) {
    log_ = [](const QString& message, int level, bool show) {
      VNKLogController::sharedLogController().logMessage(message, level, show);
    };
  }
}

void ActionsController::loadActions() {
  // Each load starts afresh, so an index obtained before a reload may afterwards mean another
  // action or none.
  actionsArray_.clear();
  // The file system's order: the iterator does not sort.
  QDirIterator entries(folderPath_, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  while (entries.hasNext()) {
    // Entries that yield no action are skipped, so list positions can differ from folder
    // positions.
    if (auto action = AppleScriptAction::initWithPath(entries.next(), log_)) actionsArray_.push_back(std::move(action));
  }
}

QStringList ActionsController::actionNames() const {
  QStringList names;
  for (const auto& action : actionsArray_) names << action->name();
  return names;
}

// Exact, case-sensitive match; among duplicate names the first loaded wins.
int32_t ActionsController::itemIndexOfActionName(const QString& name) const {
  for (std::size_t index = 0; index < actionsArray_.size(); ++index) {
    if (actionsArray_[index]->name() == name) return int32_t(index);
  }
  return -1;
}

QString ActionsController::actionNameAtIndex(int32_t index) const {
  // The negative test must precede the cast: -1 would become a huge unsigned value.
  if (index < 0 || std::size_t(index) >= actionsArray_.size()) return QStringLiteral("");
  return actionsArray_[std::size_t(index)]->name();
}

// True means the action was found and run, not that its script succeeded; on false, outcome is
// left untouched.
bool ActionsController::executeActionWithName(const QString& name, const QString& parameter, ActionRunOutcome* outcome) {
  const int32_t index = itemIndexOfActionName(name);
  if (index < 0) return false;
  // The list may be reloaded while the script runs (a folder change seen meanwhile): the script is held.
  const std::shared_ptr<AppleScriptAction> action = actionsArray_[std::size_t(index)];
  const ActionRunOutcome ran = action->executeAppleEvent(parameter, name);
  if (outcome) *outcome = ran;
  return true;
}
