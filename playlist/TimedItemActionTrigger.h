#pragma once

#include "PlaylistItem.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class ApplicationDelegateProtocol;
class UserDefaults;

// Fires an item's timed actions while it plays: prepared when the item starts, then asked at each
// time-information update, when it runs at most one action that is due. The actions run in their
// list's order through the application delegate's scripts. Main thread.
class TimedItemActionTrigger {
 public:
  struct Environment {
    // "Log_actions_in_as_run_logs"; the standard defaults when null.
    UserDefaults* defaults = nullptr;
    // The scripts and the as-run log; the installed application delegate when empty.
    std::function<ApplicationDelegateProtocol&()> application;
    // The technical log with a document name; the shared log when empty.
    std::function<void(const QString& message, const QString& documentName, int level, bool show)> technicalLog;
  };

  // One action the trigger ran.
  struct Run {
    int32_t index = -1;  // its position in the item's actions
    QString name;
    QString parameter;
    double time = 0;
  };

  TimedItemActionTrigger();
  explicit TimedItemActionTrigger(Environment environment);

  // The player statuses in which the updates run actions: playing, paused, holding the first frame.
  static bool runsInStatus(int32_t status);

  // The first action at or after the item's in point is the next; actions before it that come
  // first in the list are skipped for this play. None for no item or no such action.
  void startAnyOptionActionForPlaylistItem(const PlaylistItem::Ptr& item);
  // One update: `positionInSeconds` is the time played from the in point. Runs the next action
  // when its time has come and answers it; nothing otherwise.
  std::optional<Run> executeActionsIfNeeded(const PlaylistItem::Ptr& item, double positionInSeconds,
                                            const QString& documentName);
  // The position of the next action in the item's actions; -1 when none is left.
  int32_t nextActionIndex() const { return nextActionIndex_; }

 private:
  Environment environment_;
  int32_t nextActionIndex_ = -1;
};
