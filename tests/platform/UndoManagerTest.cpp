/*
 * Tests how undo steps are built, run and dropped. Registrations gather in a group, the outermost
 * group becomes one step when it closes, and undoing the step runs its operations backwards while
 * whatever they register builds the redo step. The fixture keeps two logs, the labels of the
 * operations that ran and the events told to observers, and the tests compare these with literal
 * lists. Where grouping by event is switched off, groups are opened by hand; elsewhere a
 * registration opens one, and it closes when the main queue runs or when undo or redo is called.
 */
#include "UndoManager.h"

#include "DispatchQueue.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Event = UndoManager::Event;
using Labels = std::vector<std::string>;

// Runs the main queue until everything posted to it before this call has run.
void runMainQueueToHere() {
  // The flag is shared with the posted block, so it outlives this function even if the wait fails
  // before the block has run. A failed ASSERT returns from this helper only; the calling test goes
  // on.
  auto reached = std::make_shared<bool>(false);
  DispatchQueue::main().async([reached] { *reached = true; });
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return *reached; }));
}

class UndoManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager.addObserver([this](Event event) { events.push_back(event); });
  }

  // An operation that records its label when it runs.
  void registerOnce(const void* target, const std::string& label) {
    manager.registerUndo(target, [this, label] { ran.push_back(label); });
  }
  // An operation that records its label and registers itself again, as an inverse does: what undo
  // runs, redo can run again.
  void registerToggle(const void* target, const std::string& label) {
    // Undo runs operations backwards, so what they register is in reversed order too: undoing a, b
    // runs b then a, and the redo step built on the way runs a then b.
    manager.registerUndo(target, [this, target, label] {
      ran.push_back(label);
      registerToggle(target, label);
    });
  }
  // One explicit group: one step.
  void step(const std::function<void()>& registrations) {
    // Closing this group makes the step and sends DidCloseUndoGroup, provided no other group is
    // open around it and something was registered inside.
    manager.beginUndoGrouping();
    registrations();
    manager.endUndoGrouping();
  }

  UndoManager manager;
  Labels ran;
  std::vector<Event> events;
  // Only the addresses of these two matter: they are the targets that operations are registered
  // under and removed by.
  int a = 0;
  int b = 0;
};

// A model value whose setter registers its own inverse, as the program's model objects do.
struct Value {
  UndoManager& manager;
  int value = 0;
  void set(int newValue) {
    // The old value is taken before it is overwritten, and the inverse goes through set again.
    // Setting 1, 2, 3 registers set(0), set(1), set(2); undoing the last one calls set(2), which
    // registers set(3) for redo. The operation holds a bare pointer to this object, so it must not
    // run once the object is gone.
    const int old = value;
    value = newValue;
    manager.registerUndo(this, [this, old] { set(old); });
  }
};

TEST_F(UndoManagerTest, UndoRunsAStepsOperationsLastRegisteredFirst) {
  manager.setGroupsByEvent(false);
  // Two targets share the step, which shows that the reverse order holds across the whole step and
  // not target by target.
  step([&] {
    registerOnce(&a, "first");
    registerOnce(&b, "second");
    registerOnce(&a, "third");
  });
  ASSERT_TRUE(manager.canUndo());
  manager.undo();
  EXPECT_EQ(ran, (Labels{"third", "second", "first"}));
  EXPECT_FALSE(manager.canUndo());
}

TEST_F(UndoManagerTest, UndoBuildsTheRedoStepAndRedoKeepsTheOthers) {
  manager.setGroupsByEvent(false);
  Value value{manager};
  for (int v : {1, 2, 3}) step([&] { value.set(v); });

  // Three steps hold the inverses set(0), set(1) and set(2). Two undos run the last two and leave
  // the value at 1, with set(2) on top of the redo stack and set(3) below it.
  manager.undo();
  manager.undo();
  EXPECT_EQ(value.value, 1);
  ASSERT_TRUE(manager.canRedo());
  // This calls set(2), which registers set(1) as it runs. That goes to the undo stack without
  // clearing the redo stack, as a registration outside undo and redo would, so set(3) is still
  // there for the next redo.
  manager.redo();
  EXPECT_EQ(value.value, 2);
  ASSERT_TRUE(manager.canRedo()) << "a redo must keep the redo steps below it";
  manager.redo();
  EXPECT_EQ(value.value, 3);
  EXPECT_FALSE(manager.canRedo());

  // The redone steps undo again, each as its own step.
  manager.undo();
  EXPECT_EQ(value.value, 2);
  manager.undo();
  manager.undo();
  EXPECT_EQ(value.value, 0);
  EXPECT_FALSE(manager.canUndo());
  EXPECT_FALSE(manager.isUndoing());
  EXPECT_FALSE(manager.isRedoing());
}

// What follows an undo, and whether the redo step survives it.
struct AfterUndoCase {
  // This is also the suffix of the generated test's name, so it has to be unique and made of
  // letters, digits and underscores.
  const char* name;
  std::function<void(UndoManager&, const void* target)> action;
  bool redoKept;
};

class UndoManagerRedoClearTest : public ::testing::TestWithParam<AfterUndoCase> {};

TEST_P(UndoManagerRedoClearTest, OnlyANewRegistrationClearsRedo) {
  UndoManager manager;
  manager.setGroupsByEvent(false);
  int target = 0;
  // The lambda captures the std::function that holds it by reference, so what the manager stores
  // calls back into this local variable. It must stay alive for as long as an operation may run.
  const std::function<void()> toggle = [&] { manager.registerUndo(&target, toggle); };
  manager.beginUndoGrouping();
  manager.registerUndo(&target, toggle);
  manager.endUndoGrouping();
  manager.undo();
  ASSERT_TRUE(manager.canRedo());

  // At this point the undo stack is empty and the redo stack holds one step, so a change in
  // canRedo can come only from the action.
  GetParam().action(manager, &target);
  EXPECT_EQ(manager.canRedo(), GetParam().redoKept);
}

// In the last case grouping by event is still off and no group is open. The operation has nowhere
// to go, so it counts as no registration and redo is kept.
INSTANTIATE_TEST_SUITE_P(
    Actions, UndoManagerRedoClearTest,
    ::testing::Values(AfterUndoCase{"RegistrationInAGroup",
                                    [](UndoManager& m, const void* t) {
                                      m.beginUndoGrouping();
                                      m.registerUndo(t, [] {});
                                      m.endUndoGrouping();
                                    },
                                    false},
                      AfterUndoCase{"RegistrationByEventBeforeItsGroupCloses",
                                    [](UndoManager& m, const void* t) {
                                      // The registration opens a group that would close when the
                                      // main queue runs, which does not happen in this test. Redo
                                      // therefore has to be cleared by the registration itself and
                                      // not by the closing of its group.
                                      m.setGroupsByEvent(true);
                                      m.registerUndo(t, [] {});
                                    },
                                    false},
                      AfterUndoCase{"EmptyGroup",
                                    [](UndoManager& m, const void*) {
                                      m.beginUndoGrouping();
                                      m.endUndoGrouping();
                                    },
                                    true},
                      AfterUndoCase{"RegistrationSwitchedOff",
                                    [](UndoManager& m, const void* t) {
                                      // The operation is dropped, so the group closes empty.
                                      // Neither the refused registration nor the empty close may
                                      // touch the redo step.
                                      m.disableUndoRegistration();
                                      m.beginUndoGrouping();
                                      m.registerUndo(t, [] {});
                                      m.endUndoGrouping();
                                      m.enableUndoRegistration();
                                    },
                                    true},
                      AfterUndoCase{"RegistrationWithNoGroupToHoldIt",
                                    [](UndoManager& m, const void* t) { m.registerUndo(t, [] {}); }, true}),
    [](const ::testing::TestParamInfo<AfterUndoCase>& info) { return std::string(info.param.name); });

TEST_F(UndoManagerTest, NestedGroupsFoldIntoTheOutermost) {
  manager.setGroupsByEvent(false);
  manager.beginUndoGrouping();
  registerOnce(&a, "a");
  manager.beginUndoGrouping();
  registerOnce(&a, "b");
  manager.beginUndoGrouping();
  registerOnce(&a, "c");
  EXPECT_EQ(manager.groupingLevel(), 3);
  manager.endUndoGrouping();
  manager.endUndoGrouping();
  EXPECT_TRUE(events.empty()) << "a nested group is no step";
  registerOnce(&a, "d");
  manager.endUndoGrouping();
  EXPECT_EQ(manager.groupingLevel(), 0);
  EXPECT_EQ(events, (std::vector<Event>{Event::DidCloseUndoGroup}));

  // The operations lie in one step in the order they were registered, a, b, c, d, whatever level
  // each came in at, so a single undo runs them backwards.
  manager.undo();
  EXPECT_EQ(ran, (Labels{"d", "c", "b", "a"}));
  EXPECT_FALSE(manager.canUndo());
}

TEST_F(UndoManagerTest, GroupOpenedByARegistrationClosesWhenTheMainQueueRuns) {
  ASSERT_TRUE(manager.groupsByEvent());
  registerOnce(&a, "a1");
  registerOnce(&b, "b1");
  // The first registration opened the group and the second joined it, which is why the level is 1
  // and not 2.
  EXPECT_EQ(manager.groupingLevel(), 1);
  EXPECT_TRUE(events.empty());
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return manager.groupingLevel() == 0; }));
  EXPECT_EQ(events, (std::vector<Event>{Event::DidCloseUndoGroup}));

  // The first group has closed by now, so this registration opens a second one. That makes it a
  // step of its own, and the first undo below takes a2 alone.
  registerOnce(&a, "a2");
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return manager.groupingLevel() == 0; }));
  EXPECT_EQ(events.size(), 2u);

  manager.undo();
  EXPECT_EQ(ran, (Labels{"a2"}));
  manager.undo();
  EXPECT_EQ(ran, (Labels{"a2", "b1", "a1"}));
  EXPECT_FALSE(manager.canUndo());
}

TEST_F(UndoManagerTest, UndoClosesTheGroupOpenedByARegistrationFirst) {
  registerToggle(&a, "a");
  registerToggle(&b, "b");
  EXPECT_TRUE(manager.canUndo()) << "undo would undo the open group";
  // undo first closes the open group, which turns it into a step, and then undoes that step in the
  // same call. The order of the two events shows it.
  manager.undo();
  EXPECT_EQ(ran, (Labels{"b", "a"}));
  EXPECT_EQ(events, (std::vector<Event>{Event::DidCloseUndoGroup, Event::DidUndoChange}));
  EXPECT_EQ(manager.groupingLevel(), 0);

  // The close posted for that group finds nothing left to close.
  runMainQueueToHere();
  EXPECT_EQ(events.size(), 2u);
  manager.redo();
  EXPECT_EQ(ran, (Labels{"b", "a", "a", "b"}));
  EXPECT_EQ(events.back(), Event::DidRedoChange);
}

TEST_F(UndoManagerTest, RedoClosesTheGroupOpenedByARegistrationFirst) {
  registerOnce(&a, "a");
  manager.redo();  // nothing to redo: the registration cleared it
  // Even with nothing to redo, the call has closed the group. The operation is therefore an
  // ordinary step, and the undo below finds it.
  EXPECT_EQ(manager.groupingLevel(), 0);
  EXPECT_EQ(events, (std::vector<Event>{Event::DidCloseUndoGroup}));
  manager.undo();
  EXPECT_EQ(ran, (Labels{"a"}));
}

TEST_F(UndoManagerTest, ExplicitGroupNestsInTheGroupOpenedByARegistration) {
  registerOnce(&a, "a");
  manager.beginUndoGrouping();
  EXPECT_EQ(manager.groupingLevel(), 2);
  // The main queue runs while the explicit group is still open: nothing closes.
  runMainQueueToHere();
  EXPECT_EQ(manager.groupingLevel(), 2);
  manager.undo();  // an explicit group is open: does nothing
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(manager.groupingLevel(), 2);

  registerOnce(&b, "b");
  manager.endUndoGrouping();
  EXPECT_EQ(manager.groupingLevel(), 1);
  EXPECT_TRUE(events.empty());
  // The close that ran earlier found the explicit group open and left everything alone. Another
  // one has to come now that only the outer group is left; without it the level would stay at 1
  // and this wait would fail.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return manager.groupingLevel() == 0; }));
  EXPECT_EQ(events, (std::vector<Event>{Event::DidCloseUndoGroup}));
  manager.undo();
  EXPECT_EQ(ran, (Labels{"b", "a"}));
}

TEST_F(UndoManagerTest, UndoAndRedoDoNothingWhileAnExplicitGroupIsOpen) {
  manager.setGroupsByEvent(false);
  step([&] { registerToggle(&a, "a"); });
  step([&] { registerToggle(&a, "b"); });
  // This leaves step a to undo and step b to redo. The logs are then emptied, so the checks below
  // see only what happens while the group is open.
  manager.undo();
  ran.clear();
  events.clear();

  manager.beginUndoGrouping();
  registerOnce(&b, "open");
  manager.undo();
  manager.redo();
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(manager.groupingLevel(), 1);
  manager.endUndoGrouping();

  // With its group closed, the new operation is the latest step, so undo takes it ahead of a.
  manager.undo();
  EXPECT_EQ(ran, (Labels{"open"}));
}

TEST_F(UndoManagerTest, ActionNamesFollowTheStepsThroughUndoAndRedo) {
  manager.setGroupsByEvent(false);
  manager.setActionName("Nothing");  // no group, no step: nowhere to go
  EXPECT_EQ(manager.undoActionName(), "");

  manager.beginUndoGrouping();
  // A name goes to the open group and may come before the group's first registration.
  manager.setActionName("Move");
  registerToggle(&a, "move");
  manager.endUndoGrouping();
  EXPECT_EQ(manager.undoActionName(), "Move");

  step([&] { registerToggle(&a, "resize"); });
  // The step just made has no name, and undoActionName reports the top step alone, so Move on the
  // step below does not show through.
  EXPECT_EQ(manager.undoActionName(), "");
  manager.setActionName("Resize");  // no group open: names the last step
  EXPECT_EQ(manager.undoActionName(), "Resize");

  // The operation sets no name while it runs, yet the redo step it builds is called Resize: a name
  // travels with its step from one stack to the other. The undo stack then shows the name of the
  // step below, Move.
  manager.undo();
  EXPECT_EQ(manager.undoActionName(), "Move");
  EXPECT_EQ(manager.redoActionName(), "Resize");
  manager.undo();
  EXPECT_EQ(manager.undoActionName(), "");
  EXPECT_EQ(manager.redoActionName(), "Move");

  manager.redo();
  EXPECT_EQ(manager.undoActionName(), "Move");
  EXPECT_EQ(manager.redoActionName(), "Resize");
  manager.redo();
  EXPECT_EQ(manager.undoActionName(), "Resize");
  EXPECT_EQ(manager.redoActionName(), "");
}

TEST_F(UndoManagerTest, AnOperationThatNamesDuringUndoOrRedoRenamesTheStepItBuilds) {
  manager.setGroupsByEvent(false);
  // Run by undo or redo, this names the step being built and registers itself in it, so the name
  // given here wins over the one that would be carried across. Undoing Typing makes a redo step
  // named Undone Typing, and redoing that makes an undo step named Redone Typing. The lambda
  // refers to itself, so the variable must outlive the operations.
  std::function<void()> rename = [&] {
    manager.setActionName(manager.isUndoing() ? "Undone Typing" : "Redone Typing");
    manager.registerUndo(&a, rename);
  };
  manager.beginUndoGrouping();
  manager.setActionName("Typing");
  manager.registerUndo(&a, rename);
  manager.endUndoGrouping();

  manager.undo();
  EXPECT_EQ(manager.redoActionName(), "Undone Typing");
  manager.redo();
  EXPECT_EQ(manager.undoActionName(), "Redone Typing");
}

TEST_F(UndoManagerTest, TheOpenGroupByEventHasItsNameBeforeItCloses) {
  registerToggle(&a, "a");
  // The registration comes first because it opens the group that receives this name. The name then
  // stays with the group when it closes into a step, and goes on to the redo step.
  manager.setActionName("Delete Item");
  EXPECT_EQ(manager.undoActionName(), "Delete Item");
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return manager.groupingLevel() == 0; }));
  EXPECT_EQ(manager.undoActionName(), "Delete Item");
  manager.undo();
  EXPECT_EQ(manager.redoActionName(), "Delete Item");
}

TEST_F(UndoManagerTest, SwitchedOffRegistrationIsCounted) {
  manager.setGroupsByEvent(false);
  manager.disableUndoRegistration();
  manager.disableUndoRegistration();
  EXPECT_FALSE(manager.isUndoRegistrationEnabled());
  // The group opens and closes as usual, but the operation is dropped, so the group stays empty
  // and makes neither a step nor an event.
  step([&] { registerOnce(&a, "dropped"); });
  // One enable against two disables leaves the count at one, so registration is still off.
  manager.enableUndoRegistration();
  EXPECT_FALSE(manager.isUndoRegistrationEnabled());
  step([&] { registerOnce(&a, "dropped too"); });
  EXPECT_FALSE(manager.canUndo());
  EXPECT_TRUE(events.empty());

  manager.enableUndoRegistration();
  EXPECT_TRUE(manager.isUndoRegistrationEnabled());
  manager.enableUndoRegistration();  // one too many: the count stays at zero
  // Had the surplus enable taken the count to minus one, this disable would only bring it back to
  // zero and registration would still be on.
  manager.disableUndoRegistration();
  EXPECT_FALSE(manager.isUndoRegistrationEnabled());
  manager.enableUndoRegistration();
  step([&] { registerOnce(&a, "kept"); });
  manager.undo();
  EXPECT_EQ(ran, (Labels{"kept"}));
}

TEST_F(UndoManagerTest, RemovingATargetDropsItsOperationsAndTheStepsLeftEmpty) {
  manager.setGroupsByEvent(false);
  step([&] { registerToggle(&a, "a1"); });
  step([&] {
    registerToggle(&a, "a2");
    registerToggle(&b, "b2");
  });
  step([&] { registerToggle(&b, "b3"); });
  step([&] { registerToggle(&a, "a4"); });
  manager.undo();
  manager.undo();  // redo: {a4}, {b3}
  ran.clear();

  // Before this call the undo stack holds {a1} and {a2, b2}, and the redo stack {a4} and {b3}.
  // Without a's operations, {b2} is left to undo and {b3} to redo. The steps of a1 and a4 go
  // entirely; kept as empty steps, they would leave canUndo and canRedo true with nothing to run.
  manager.removeAllActionsWithTarget(&a);
  manager.undo();
  EXPECT_EQ(ran, (Labels{"b2"}));
  EXPECT_FALSE(manager.canUndo()) << "the step that held only a1 must be gone";
  // Undoing b2 built a new redo step on top of b3, so the two redos run b2 and then b3.
  manager.redo();
  manager.redo();
  EXPECT_EQ(ran, (Labels{"b2", "b2", "b3"}));
  EXPECT_FALSE(manager.canRedo()) << "the redo step that held only a4 must be gone";
}

TEST_F(UndoManagerTest, RemovingATargetReachesTheOpenGroup) {
  manager.setGroupsByEvent(false);
  manager.beginUndoGrouping();
  registerOnce(&a, "a");
  registerOnce(&b, "b");
  // The operations of an open group are not yet part of a finished step, so the removal has to
  // look in the group as well, or a would run in the undo below.
  manager.removeAllActionsWithTarget(&a);
  manager.endUndoGrouping();
  manager.undo();
  EXPECT_EQ(ran, (Labels{"b"}));

  // A group emptied by the removal makes no step.
  events.clear();
  step([&] {
    registerOnce(&a, "a");
    manager.removeAllActionsWithTarget(&a);
  });
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(manager.canUndo());
}

TEST_F(UndoManagerTest, RemoveAllActionsEmptiesBothStacksAndTheOpenGroup) {
  manager.setGroupsByEvent(false);
  step([&] { registerToggle(&a, "a"); });
  step([&] { registerToggle(&b, "b"); });
  manager.undo();
  manager.beginUndoGrouping();
  registerOnce(&a, "open");
  manager.removeAllActions();
  // The two steps and the undo above have already sent their events. Emptying the log here leaves
  // only what the end of the group might send, which must be nothing, since its one operation was
  // removed.
  events.clear();
  manager.endUndoGrouping();
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(manager.canUndo());
  EXPECT_FALSE(manager.canRedo());
  EXPECT_EQ(manager.undoActionName(), "");
}

TEST_F(UndoManagerTest, ObserversAreToldOfClosedGroupsUndosAndRedosOnly) {
  manager.setGroupsByEvent(false);
  step([&] { registerToggle(&a, "a"); });
  step([&] { registerToggle(&a, "b"); });
  step([] {});  // empty: nothing to tell
  manager.undo();
  manager.undo();
  manager.redo();
  manager.undo();  // the groups undo and redo build are not closed groups
  manager.redo();
  manager.redo();
  manager.redo();  // nothing left to redo: no event
  manager.undo();
  // Two closed groups and seven undos or redos that found a step make nine events. The empty group
  // and the third redo in a row, which met an empty redo stack, add none.
  EXPECT_EQ(events, (std::vector<Event>{Event::DidCloseUndoGroup, Event::DidCloseUndoGroup, Event::DidUndoChange,
                                        Event::DidUndoChange, Event::DidRedoChange, Event::DidUndoChange,
                                        Event::DidRedoChange, Event::DidRedoChange, Event::DidUndoChange}));
}

TEST_F(UndoManagerTest, ObserversMayBeRemovedFromInsideACallback) {
  manager.setGroupsByEvent(false);
  int selfRemoving = 0;
  int removedByAnother = 0;
  // A token is known only once addObserver has returned, so the callbacks capture these variables
  // by reference and read them when they run.
  UndoManager::ObserverToken self = 0;
  UndoManager::ObserverToken later = 0;
  self = manager.addObserver([&](Event) {
    ++selfRemoving;
    manager.removeObserver(self);
  });
  // This observer was added before the one it removes and so is called first: the first event
  // takes the later one out ahead of its turn. On the two events that follow it removes the same
  // token again, which must not disturb the rest.
  manager.addObserver([&](Event) { manager.removeObserver(later); });
  later = manager.addObserver([&](Event) { ++removedByAnother; });

  step([&] { registerToggle(&a, "a"); });
  manager.undo();
  manager.redo();
  EXPECT_EQ(selfRemoving, 1);
  EXPECT_EQ(removedByAnother, 0) << "removed during the first event, before its turn";
  EXPECT_EQ(events.size(), 3u) << "the others keep being told";
}

TEST_F(UndoManagerTest, GroupsAndNamesMadeDuringUndoFoldIntoTheRedoStep) {
  manager.setGroupsByEvent(false);
  // A setter that groups its own registration and names it, as the model objects do.
  struct GroupingValue {
    UndoManager& manager;
    int value = 0;
    std::vector<int> levelsSeen;
    void set(int newValue) {
      const int old = value;
      value = newValue;
      // The level is read before the setter opens its own group. A level of 1 shows that the
      // manager keeps a group open while it undoes, and the setter's group nests inside that one.
      if (manager.isUndoing() || manager.isRedoing()) levelsSeen.push_back(manager.groupingLevel());
      manager.beginUndoGrouping();
      manager.registerUndo(this, [this, old] { set(old); });
      // The setter's own group is the innermost one here, yet the name ends up on the whole step,
      // since a nested group makes no step that could keep it.
      manager.setActionName("Set Value");
      manager.endUndoGrouping();
    }
  };
  GroupingValue x{manager, 0, {}};
  GroupingValue y{manager, 0, {}};
  step([&] {
    x.set(1);
    y.set(2);
  });
  EXPECT_EQ(manager.undoActionName(), "Set Value");

  // This runs y's inverse and then x's, and each opens and closes a group of its own. If those
  // counted as steps there would be two redo steps, and the single redo below would restore only
  // one of the values.
  manager.undo();
  EXPECT_EQ(x.value, 0);
  EXPECT_EQ(y.value, 0);
  EXPECT_EQ(x.levelsSeen, (std::vector<int>{1}));
  EXPECT_EQ(manager.groupingLevel(), 0);
  EXPECT_EQ(manager.redoActionName(), "Set Value");

  manager.redo();  // one redo step holds both
  EXPECT_EQ(x.value, 1);
  EXPECT_EQ(y.value, 2);
  EXPECT_FALSE(manager.canRedo());
  manager.undo();  // and one undo step again
  EXPECT_EQ(x.value, 0);
  EXPECT_EQ(y.value, 0);
  EXPECT_FALSE(manager.canUndo());
  EXPECT_EQ(events, (std::vector<Event>{Event::DidCloseUndoGroup, Event::DidUndoChange, Event::DidRedoChange,
                                        Event::DidUndoChange}));
}

TEST_F(UndoManagerTest, AnOperationCallingTheManagerCannotUnbalanceIt) {
  manager.setGroupsByEvent(false);
  // This step lies under the unruly one. The undo called from inside the operation would run it if
  // it were let through, and its label would show up in the log.
  step([&] { registerOnce(&a, "older step"); });
  step([&] {
    manager.registerUndo(&a, [&] {
      ran.push_back("unruly");
      // The group open at this moment is the one the running undo collects its redo step in. The
      // extra end must leave it open, or the inverse registered next would not reach the redo
      // step.
      manager.endUndoGrouping();  // one more end than it began
      registerToggle(&b, "inverse");
      manager.undo();  // asks for another undo and a redo inside this one
      manager.redo();
      // The manager has to close this group itself once the operation has returned; the level of 0
      // checked after the undo depends on it.
      manager.beginUndoGrouping();  // and leaves a group open
    });
  });

  manager.undo();
  EXPECT_EQ(ran, (Labels{"unruly"}));
  EXPECT_EQ(manager.groupingLevel(), 0);
  EXPECT_FALSE(manager.isUndoing());
  ASSERT_TRUE(manager.canRedo()) << "its registration belongs to the redo step";
  EXPECT_EQ(events, (std::vector<Event>{Event::DidCloseUndoGroup, Event::DidCloseUndoGroup, Event::DidUndoChange}));

  // The older step registers nothing while it runs, so undoing it adds no redo step and leaves the
  // one that holds the inverse in place for the redo below.
  manager.undo();
  EXPECT_EQ(ran, (Labels{"unruly", "older step"}));
  manager.redo();
  EXPECT_EQ(ran, (Labels{"unruly", "older step", "inverse"}));
  EXPECT_FALSE(manager.canRedo()) << "undoing the older step built no redo step";
}

TEST(UndoManagerLifetimeTest, AManagerGoneBeforeTheMainQueueRunsLeavesNothingBehind) {
  auto manager = std::make_unique<UndoManager>();
  int target = 0;
  bool ran = false;
  manager->registerUndo(&target, [&] { ran = true; });
  ASSERT_EQ(manager->groupingLevel(), 1);
  // The open group still has a close waiting on the main queue. When that block runs the manager
  // no longer exists, so the block must be able to tell and must not reach into freed memory.
  manager.reset();
  runMainQueueToHere();
  EXPECT_FALSE(ran);
}

// A step runs only while every one of its operations may: held back, it stays where it is.
TEST_F(UndoManagerTest, AStepWhoseOperationMayNotRunNowStaysUndoneOrRedoneLater) {
  bool allowed = false;
  // A lambda has no name for itself, so it is handed in as self in order to register again with
  // the same condition. The operation keeps only a reference to it, so registerGuarded must
  // outlive the operations. The condition reads allowed at the moment it is asked, not at
  // registration.
  const auto registerGuarded = [&](const std::string& label, const auto& self) -> void {
    manager.registerUndo(
        &a,
        [this, label, &self] {
          ran.push_back(label);
          self(label, self);
        },
        [&allowed] { return allowed; });
  };
  step([&] {
    registerOnce(&b, "free");
    registerGuarded("guarded", registerGuarded);
  });
  EXPECT_FALSE(manager.undoIsAllowed());
  manager.undo();
  EXPECT_TRUE(ran.empty()) << "no operation of the step ran, the free one neither";
  EXPECT_TRUE(manager.canUndo());
  EXPECT_FALSE(manager.canRedo());

  allowed = true;
  EXPECT_TRUE(manager.undoIsAllowed());
  // The guarded operation was registered last, so it runs first, and it registers itself again.
  // The free one does not, so the redo step holds the guarded operation alone and the last check
  // lists free just once.
  manager.undo();
  EXPECT_EQ(ran, (Labels{"guarded", "free"}));
  // The inverse registered while undoing carries its condition into the redo step.
  allowed = false;
  EXPECT_FALSE(manager.redoIsAllowed());
  manager.redo();
  EXPECT_EQ(ran.size(), 2u);
  EXPECT_TRUE(manager.canRedo());
  allowed = true;
  manager.redo();
  EXPECT_EQ(ran, (Labels{"guarded", "free", "guarded"}));
}

// With nothing to undo or redo, nothing holds either back.
TEST_F(UndoManagerTest, EmptyStacksAreAllowed) {
  EXPECT_TRUE(manager.undoIsAllowed());
  EXPECT_TRUE(manager.redoIsAllowed());
  // A group opened by a registration is what undo would run: its condition counts.
  manager.registerUndo(&a, [] {}, [] { return false; });
  EXPECT_FALSE(manager.undoIsAllowed());
  // This closes the group into a step. The condition must count the same whether its operation
  // lies in the open group or on the undo stack.
  runMainQueueToHere();
  EXPECT_FALSE(manager.undoIsAllowed());
}

}  // namespace
