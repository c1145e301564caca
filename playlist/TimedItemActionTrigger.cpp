/*
 * Walks through an item's timed actions with a single index, where -1 means that nothing is left
 * to run. Starting an item sets the index, and each later update compares the position with that
 * one action, runs it when due and moves on. The actions are read from the item again on each
 * call, and scripts and logs are reached through the environment.
 */
#include "TimedItemActionTrigger.h"

#include "ApplicationDelegateProtocol.h"
#include "EnginePlaybackStatus.h"
#include "PlaylistItemTypes.h"
#include "UserDefaults.h"
#include "VNKLogController.h"

#include <utility>

TimedItemActionTrigger::TimedItemActionTrigger() : TimedItemActionTrigger(Environment{}) {}

TimedItemActionTrigger::TimedItemActionTrigger(Environment environment) : environment_(std::move(environment)) {
  // Empty members are filled in here, so the methods can use them without checks.
  if (!environment_.defaults) environment_.defaults = &UserDefaults::standardUserDefaults();
  if (!environment_.application) {
    // The delegate is looked up at each use, not at construction.
    environment_.application = []() -> ApplicationDelegateProtocol& { return ApplicationDelegateProtocol::applicationDelegate(); };
  }
  if (!environment_.technicalLog) {
    environment_.technicalLog = [](const QString& message, const QString& documentName, int level, bool show) {
      VNKLogController::sharedLogController().logMessage(message, documentName, level, show);
    };
  }
}

bool TimedItemActionTrigger::runsInStatus(int32_t status) {
  return status == EnginePlaybackStatusPlaying || status == EnginePlaybackStatusPaused ||
         status == EnginePlaybackStatusHoldFirstFrame;
}

void TimedItemActionTrigger::startAnyOptionActionForPlaylistItem(const PlaylistItem::Ptr& item) {
  // Reset first, so an item without a suitable action does not inherit the index of the previous
  // one.
  nextActionIndex_ = -1;
  if (!item) return;
  const QVariantList actions = item->actions();
  const double inPoint = item->inPointInSeconds();
  for (qsizetype index = 0; index < actions.size(); ++index) {
    // The search follows list order, not time. With an in point of 10 and times 5, 12 and 8, it
    // picks 12; the 8 then follows as already due.
    if (actions.at(index).toMap().value(kTimedItemActionTimeKey).toDouble() >= inPoint) {
      nextActionIndex_ = int32_t(index);
      return;
    }
  }
}

std::optional<TimedItemActionTrigger::Run> TimedItemActionTrigger::executeActionsIfNeeded(
    const PlaylistItem::Ptr& item, double positionInSeconds, const QString& documentName) {
  if (!item || nextActionIndex_ < 0) return std::nullopt;
  const QVariantList actions = item->actions();
  // The list may have become shorter since the walk was prepared.
  if (nextActionIndex_ >= actions.size()) return std::nullopt;
  const QVariantMap entry = actions.at(nextActionIndex_).toMap();
  Run run;
  run.index = nextActionIndex_;
  run.time = entry.value(kTimedItemActionTimeKey).toDouble();
  // The action's time counts from the start of the media, the position from the in point: with an
  // in point of 10, an action at 12 runs once the position reaches 2. Until then the index stays
  // put and the next update asks again.
  if (positionInSeconds + item->inPointInSeconds() < run.time) return std::nullopt;
  run.name = entry.value(kTimedItemActionNameKey).toString();
  run.parameter = entry.value(kTimedItemActionParameterKey).toString();
  environment_.technicalLog(QStringLiteral("Executing action: %1").arg(run.name), documentName, VNKLogLevelDetail, false);
  ApplicationDelegateProtocol& application = environment_.application();
  if (environment_.defaults->boolForKey(QStringLiteral("Log_actions_in_as_run_logs"))) {
    application.writeStringToAsRunLog(QStringLiteral("ACTION\t%1\t%2").arg(run.name, run.parameter), documentName, false, false);
  }
  // The walk moves on before the script runs, so a new item started meanwhile keeps its own walk.
  ++nextActionIndex_;
  // After the last action, further updates return at the first check.
  if (nextActionIndex_ >= actions.size()) nextActionIndex_ = -1;
  // One action per call: two that are due together run on successive updates.
  application.executeActionWithName(run.name, run.parameter);
  return run;
}
