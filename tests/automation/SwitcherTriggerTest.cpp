// The rule that turns program, preview and transition changes on the first mix-effect block into
// playback start and stop, on the simulated switcher: the clip player's input is 3 ("Camera 3").

#include "ControllerHarness.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Step = std::function<void(ControllerHarness&)>;

// The step builders return an action to run later, since the table is put together before a
// harness exists. They capture their arguments by value for the same reason.
Step program(int64_t input) {
  return [input](ControllerHarness& h) { h.library.setProgramInput(input); };
}
Step preview(int64_t input) {
  return [input](ControllerHarness& h) { h.library.setPreviewInput(input); };
}
// Sets the position and the in-transition state in one step: transition(0.5, true) is the middle
// of a mix and transition(0.0, false) its end.
Step transition(double position, bool inTransition) {
  return [position, inTransition](ControllerHarness& h) { h.library.setTransition(position, inTransition); };
}
Step position(double value) {
  return [value](ControllerHarness& h) { h.library.setTransitionPosition(value); };
}
// Leaves key 1 as the only part of the next transition, without the background, so a mix that
// follows is not one that changes the program picture.
Step keysOnly() {
  return [](ControllerHarness& h) { h.library.setNextTransitionSelection(bmdSwitcherTransitionSelectionKey1); };
}
// Changes a setting of the controller, not of the switcher, so this step causes no library event
// of its own.
Step clipInput(int64_t input) {
  return [input](ControllerHarness& h) { h.controller->setIndexOfClipPlayerInput(input); };
}
// Drops the calls recorded so far, so that a row can first bring the clip input to program and
// then count only what the later steps cause.
Step forget() {
  return [](ControllerHarness& h) { h.delegate.clear(); };
}

// The expected triggers are compared whole and in order, so an extra start or stop fails the row.
// The selected count follows the program and preview steps that really change something since the
// last forget(): four in the key-only row, none where program 1 and preview 2 are set again.
struct TriggerCase {
  const char* name;
  int64_t program;  // at connection
  int64_t preview;
  std::vector<Step> steps;
  QStringList triggers;
  int selectedReports;  // -1: not checked
  bool playingAfter;
};

class SwitcherTriggerTest : public ::testing::TestWithParam<TriggerCase> {};

// The clip input is set before connecting, so the rule knows it from the first event. In the row
// with the mix towards input 3, one start comes during the mix and a second when it has ended with
// 3 on program.
TEST_P(SwitcherTriggerTest, SendsTheTriggersOfTheTable) {
  const auto& c = GetParam();
  ControllerHarness::Options options;
  options.setup.programInput = c.program;
  options.setup.previewInput = c.preview;
  ControllerHarness h(options);
  h.controller->setIndexOfClipPlayerInput(3);
  h.connectAndWait();
  // Connecting may report state of its own, which must not count towards the row.
  h.delegate.clear();

  for (const auto& step : c.steps) {
    step(h);
    // Settling after each step delivers its events before the next change, so the controller sees
    // them one at a time in the order of the table.
    h.settle();
  }
  EXPECT_EQ(h.delegate.triggers(), c.triggers);
  if (c.selectedReports >= 0) {
    EXPECT_EQ(h.delegate.calls("selected").size(), c.selectedReports) << h.delegate.calls().join(", ").toStdString();
  }
  EXPECT_EQ(h.controller->isPlayingClip(), c.playingAfter);
}

// A mix from program A to preview B ends with B on program and A on preview; a switcher may
// report either change first, and the position may come back to 0 before or after.
INSTANTIATE_TEST_SUITE_P(
    Rule, SwitcherTriggerTest,
    ::testing::Values(
        TriggerCase{"CutToTheClipInput", 1, 3, {program(3), preview(1)}, {"start"}, 2, true},
        TriggerCase{"MixTowardsTheClipInputStartsEarlyAndAgainAtTheEnd",
                    1, 3,
                    {transition(0.25, true), position(0.5), transition(0.0, false), program(3), preview(1)},
                    {"start", "start"}, 2, true},
        TriggerCase{"CutAwayFromTheClipInput", 1, 3, {program(3), preview(1), forget(), program(2)}, {"stop"}, 1, false},
        TriggerCase{"MixAwayProgramReportedFirst",
                    1, 3,
                    {program(3), preview(1), forget(), transition(0.5, true), transition(0.0, false), program(1), preview(3)},
                    {"stop"}, 2, false},
        TriggerCase{"MixAwayPreviewReportedFirst",
                    1, 3,
                    {program(3), preview(1), forget(), transition(0.5, true), transition(0.0, false), preview(3), program(1)},
                    {"stop"}, 2, false},
        TriggerCase{"MixAwayProgramReportedBeforeThePositionReturns",
                    1, 3,
                    {program(3), preview(1), forget(), transition(0.9, true), program(1), preview(3), transition(0.0, false)},
                    {"stop"}, 2, false},
        TriggerCase{"KeyOnlyTransitionsTriggerNothingButAreReported",
                    1, 3,
                    {keysOnly(), program(3), preview(1), transition(0.5, true), program(1), preview(3)},
                    {}, 4, false},
        TriggerCase{"TheSameProgramAgainReportsNothing", 1, 2, {program(1), preview(2)}, {}, 0, false},
        TriggerCase{"ACutBetweenOtherInputsTriggersNothing", 1, 2, {program(2), preview(1)}, {}, 2, false},
        TriggerCase{"AChangedClipInputCountsFromTheNextChange",
                    1, 4,
                    {clipInput(4), program(4)},
                    {"start"}, 1, true},
        TriggerCase{"AClipInputThatIsNoInputNeverMatches", 1, 2, {clipInput(99), program(99)}, {}, 1, false},
        // Input 5 has no name: it is not among the inputs the controller offers.
        TriggerCase{"ANamelessInputNeverMatches", 1, 2, {clipInput(5), program(5)}, {}, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Looks at the thread behaviour from inside the delegate's trigger. If the library only queued its
// event and went on, it could already be idle when playback is started.
TEST(SwitcherTrigger, TheLibraryThreadWaitsUntilTheRuleHasRun) {
  ControllerHarness h;
  h.controller->setIndexOfClipPlayerInput(3);
  h.connectAndWait();
  std::atomic<bool> libraryWaited{false};
  std::atomic<bool> onMain{false};
  h.delegate.onTrigger = [&] {
    // The event that caused this is still being delivered.
    libraryWaited = !h.library.isIdle();
    onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
  };
  // Read after connecting, so that events from the connection are left out: the single program
  // change must add exactly one.
  const auto delivered = h.library.deliveredEvents();
  h.library.setProgramInput(3);
  h.settle();
  EXPECT_EQ(h.delegate.triggers(), QStringList({"start"}));
  EXPECT_TRUE(libraryWaited.load());
  EXPECT_TRUE(onMain.load());
  EXPECT_EQ(h.library.deliveredEvents(), delivered + 1);
}

// Calls the update methods directly, as a monitor would, on a controller that was never connected.
// They must return without reporting anything to the delegate.
TEST(SwitcherTrigger, WithoutAConnectionTheRuleDoesNothing) {
  ControllerHarness h;
  h.controller->setIndexOfClipPlayerInput(3);
  h.controller->updateProgramState();
  h.controller->updatePreviewState();
  h.controller->updateInTransitionState();
  EXPECT_FALSE(h.controller->isBackgroundEnabledForTransitions());
  EXPECT_TRUE(h.delegate.calls().isEmpty());
}

// When the switcher offers no transition parameters, the controller cannot learn whether the
// background takes part and answers no.
TEST(SwitcherTrigger, WithoutTransitionParametersTheBackgroundCountsAsOff) {
  ControllerHarness::Options options;
  options.setup.transitionParameters = false;
  ControllerHarness h(options);
  h.controller->setIndexOfClipPlayerInput(3);
  h.connectAndWait();
  EXPECT_FALSE(h.controller->isBackgroundEnabledForTransitions());
  // The same change to input 3 gives a start in the table above; here the background counts as off
  // and it must give none.
  h.library.setProgramInput(3);
  h.settle();
  EXPECT_TRUE(h.delegate.triggers().isEmpty());
}

}  // namespace
