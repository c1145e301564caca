#include "UndoManager.h"

#include "DispatchQueue.h"

#include <algorithm>
#include <utility>

struct UndoManager::Group {
  struct Entry {
    const void* target;
    Operation operation;
    Precondition mayRun;
  };
  std::vector<Entry> entries;
  QString actionName;

  bool isAllowed() const {
    return std::all_of(entries.begin(), entries.end(), [](const Entry& entry) { return !entry.mayRun || entry.mayRun(); });
  }
};

struct UndoManager::State : std::enable_shared_from_this<UndoManager::State> {
  struct ObserverEntry {
    ObserverToken token;
    Observer observer;
    bool alive = true;
  };

  std::vector<Group> undoStack;
  std::vector<Group> redoStack;
  // The group being built while `level` > 0: a top-level group with everything nested in it, or
  // during undo and redo the group their operations register into.
  Group open;
  int level = 0;
  bool openedByEvent = false;
  bool closeScheduled = false;
  bool groupsByEvent = true;
  int disabled = 0;
  bool undoing = false;
  bool redoing = false;
  std::vector<std::shared_ptr<ObserverEntry>> observers;
  ObserverToken nextToken = 1;

  bool byEventGroupOpen() const { return level == 1 && openedByEvent && !undoing && !redoing; }

  void notify(Event event) {
    // A copy, so that observers may add and remove observers meanwhile.
    const auto current = observers;
    for (const auto& entry : current) {
      if (entry->alive) entry->observer(event);
    }
  }

  // Ends the top-level group; one with operations becomes the newest undo step.
  void closeTopLevel() {
    Group group = std::move(open);
    open = Group{};
    level = 0;
    openedByEvent = false;
    if (group.entries.empty()) return;
    undoStack.push_back(std::move(group));
    notify(Event::DidCloseUndoGroup);
  }

  // The group opened by a registration closes when the main queue next runs. One pending close
  // serves every such group opened before it runs.
  void scheduleClose() {
    if (closeScheduled) return;
    closeScheduled = true;
    DispatchQueue::main().async([weak = weak_from_this()] {
      if (auto state = weak.lock()) state->closeByEvent();
    });
  }

  void closeByEvent() {
    closeScheduled = false;
    // With an explicit group still open inside, the close waits for that group's end.
    if (byEventGroupOpen()) closeTopLevel();
  }

  // Runs the newest step of `from` with `flag` set; what its operations register becomes the
  // newest step of `to`, named as the step that ran unless an operation names it.
  void runStep(std::vector<Group>& from, std::vector<Group>& to, bool& flag) {
    Group step = std::move(from.back());
    from.pop_back();
    flag = true;
    level = 1;
    openedByEvent = false;
    open = Group{{}, step.actionName};
    for (auto it = step.entries.rbegin(); it != step.entries.rend(); ++it) it->operation();
    flag = false;
    // Groups the operations began and left open fold in as well.
    Group built = std::move(open);
    open = Group{};
    level = 0;
    if (!built.entries.empty()) to.push_back(std::move(built));
  }
};

UndoManager::UndoManager() : state_(std::make_shared<State>()) {}

UndoManager::~UndoManager() = default;

void UndoManager::registerUndo(const void* target, Operation operation) {
  registerUndo(target, std::move(operation), Precondition());
}

void UndoManager::registerUndo(const void* target, Operation operation, Precondition mayRun) {
  State& s = *state_;
  if (s.disabled > 0 || !operation) return;
  if (!s.undoing && !s.redoing) {
    if (s.level == 0) {
      // Without grouping by event there is no group to hold it, and it is dropped.
      if (!s.groupsByEvent) return;
      s.level = 1;
      s.openedByEvent = true;
      s.open = Group{};
      s.scheduleClose();
    }
    s.redoStack.clear();
  }
  s.open.entries.push_back(Group::Entry{target, std::move(operation), std::move(mayRun)});
}

void UndoManager::beginUndoGrouping() {
  State& s = *state_;
  if (s.level == 0) {
    s.open = Group{};
    s.openedByEvent = false;
  }
  ++s.level;
}

void UndoManager::endUndoGrouping() {
  const auto keep = state_;  // an observer may end this manager's life
  State& s = *keep;
  if (s.level == 0) return;
  // The group of a running undo or redo ends when the undo or redo does.
  if ((s.undoing || s.redoing) && s.level == 1) return;
  if (s.level > 1) {
    --s.level;
    // An explicit group inside the one opened by a registration may have outlived its close.
    if (s.byEventGroupOpen()) s.scheduleClose();
    return;
  }
  s.closeTopLevel();
}

int UndoManager::groupingLevel() const { return state_->level; }

bool UndoManager::groupsByEvent() const { return state_->groupsByEvent; }

void UndoManager::setGroupsByEvent(bool groupsByEvent) { state_->groupsByEvent = groupsByEvent; }

void UndoManager::disableUndoRegistration() { ++state_->disabled; }

void UndoManager::enableUndoRegistration() {
  if (state_->disabled > 0) --state_->disabled;
}

bool UndoManager::isUndoRegistrationEnabled() const { return state_->disabled == 0; }

void UndoManager::setActionName(const QString& name) {
  State& s = *state_;
  if (s.level > 0) {
    s.open.actionName = name;
  } else if (!s.undoStack.empty()) {
    s.undoStack.back().actionName = name;
  }
}

QString UndoManager::undoActionName() const {
  const State& s = *state_;
  // A group opened by a registration is what `undo` would undo first.
  if (s.byEventGroupOpen() && !s.open.entries.empty()) return s.open.actionName;
  return s.undoStack.empty() ? QString() : s.undoStack.back().actionName;
}

QString UndoManager::redoActionName() const {
  const State& s = *state_;
  return s.redoStack.empty() ? QString() : s.redoStack.back().actionName;
}

bool UndoManager::canUndo() const {
  const State& s = *state_;
  return !s.undoStack.empty() || (s.byEventGroupOpen() && !s.open.entries.empty());
}

bool UndoManager::canRedo() const { return !state_->redoStack.empty(); }

bool UndoManager::undoIsAllowed() const {
  const State& s = *state_;
  if (s.byEventGroupOpen() && !s.open.entries.empty()) return s.open.isAllowed();
  return s.undoStack.empty() || s.undoStack.back().isAllowed();
}

bool UndoManager::redoIsAllowed() const {
  const State& s = *state_;
  return s.redoStack.empty() || s.redoStack.back().isAllowed();
}

void UndoManager::undo() {
  const auto keep = state_;  // an operation or observer may end this manager's life
  State& s = *keep;
  if (s.undoing || s.redoing || !undoIsAllowed()) return;
  if (s.byEventGroupOpen()) s.closeTopLevel();
  if (s.level > 0 || s.undoStack.empty()) return;
  s.runStep(s.undoStack, s.redoStack, s.undoing);
  s.notify(Event::DidUndoChange);
}

void UndoManager::redo() {
  const auto keep = state_;
  State& s = *keep;
  if (s.undoing || s.redoing || !redoIsAllowed()) return;
  if (s.byEventGroupOpen()) s.closeTopLevel();
  if (s.level > 0 || s.redoStack.empty()) return;
  s.runStep(s.redoStack, s.undoStack, s.redoing);
  s.notify(Event::DidRedoChange);
}

bool UndoManager::isUndoing() const { return state_->undoing; }

bool UndoManager::isRedoing() const { return state_->redoing; }

void UndoManager::removeAllActions() {
  State& s = *state_;
  s.undoStack.clear();
  s.redoStack.clear();
  s.open.entries.clear();
}

void UndoManager::removeAllActionsWithTarget(const void* target) {
  State& s = *state_;
  const auto ofTarget = [target](const Group::Entry& entry) { return entry.target == target; };
  for (std::vector<Group>* stack : {&s.undoStack, &s.redoStack}) {
    for (Group& group : *stack) std::erase_if(group.entries, ofTarget);
    std::erase_if(*stack, [](const Group& group) { return group.entries.empty(); });
  }
  std::erase_if(s.open.entries, ofTarget);
}

UndoManager::ObserverToken UndoManager::addObserver(Observer observer) {
  State& s = *state_;
  const ObserverToken token = s.nextToken++;
  s.observers.push_back(std::make_shared<State::ObserverEntry>(State::ObserverEntry{token, std::move(observer)}));
  return token;
}

void UndoManager::removeObserver(ObserverToken token) {
  State& s = *state_;
  const auto it = std::find_if(s.observers.begin(), s.observers.end(),
                               [token](const auto& entry) { return entry->token == token; });
  if (it == s.observers.end()) return;
  (*it)->alive = false;
  s.observers.erase(it);
}
