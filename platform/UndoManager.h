#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Undo and redo by registered inverse operations, in groups that each make one user action.
//  - `registerUndo` records an operation that undoes a change just made, with the object it
//    changes (the target). Outside undo and redo it goes onto the undo stack and clears redo.
//  - While `undo` runs a group, the registrations its operations make form the redo group; while
//    `redo` runs one, they form a new undo group (redo is kept).
//  - Groups nest; a nested group folds into the outer one, so only the outermost group becomes
//    a step. With grouping by event (the default), a registration outside any group opens one
//    that closes when the main queue next runs, or at the next `undo`/`redo`.
//  - The action name belongs to the group being built, or to the last step when none is open.
// Main thread only.
class UndoManager {
 public:
  using Operation = std::function<void()>;
  // Whether an operation may run now; a step runs only when all of its operations may.
  using Precondition = std::function<bool()>;
  enum class Event { DidCloseUndoGroup, DidUndoChange, DidRedoChange };
  using Observer = std::function<void(Event)>;
  using ObserverToken = std::uint64_t;

  UndoManager();
  ~UndoManager();
  UndoManager(const UndoManager&) = delete;
  UndoManager& operator=(const UndoManager&) = delete;

  // Does nothing while registration is switched off.
  void registerUndo(const void* target, Operation operation);
  // The same, for an operation that may run only while `mayRun` holds.
  void registerUndo(const void* target, Operation operation, Precondition mayRun);

  void beginUndoGrouping();
  void endUndoGrouping();
  int groupingLevel() const;
  bool groupsByEvent() const;
  void setGroupsByEvent(bool groupsByEvent);

  // Counted: each `disable` needs its `enable`.
  void disableUndoRegistration();
  void enableUndoRegistration();
  bool isUndoRegistrationEnabled() const;

  void setActionName(const QString& name);
  QString undoActionName() const;
  QString redoActionName() const;

  bool canUndo() const;
  bool canRedo() const;
  // Whether every operation of the step that `undo` (or `redo`) would run may run now; true
  // when there is no such step.
  bool undoIsAllowed() const;
  bool redoIsAllowed() const;
  // Closes an open group by event first; then runs the last undo group's operations, last
  // registered first. Both do nothing while a group begun explicitly is open, when an operation
  // of a running undo or redo asks for one, and when the step is not allowed now.
  void undo();
  void redo();
  bool isUndoing() const;
  bool isRedoing() const;

  void removeAllActions();
  // Drops every operation of `target`; groups left empty go too.
  void removeAllActionsWithTarget(const void* target);

  // Told after a top-level group closes with something in it, and after each undo and redo.
  ObserverToken addObserver(Observer observer);
  void removeObserver(ObserverToken token);

 private:
  struct Group;
  struct State;
  std::shared_ptr<State> state_;
};
