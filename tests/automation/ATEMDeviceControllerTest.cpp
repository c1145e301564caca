/*
 * Drives an ATEMDeviceController against a simulated switcher library and checks what comes out:
 * log lines, delegate calls, retry requests, observer calls and the commands sent to the switcher.
 * Apart from the check of the static helpers, a test builds its own ControllerHarness, usually
 * connects with connectAndWait, and then acts on the controller or on the library. Reports arrive
 * asynchronously, so a test settles, drains the main queue or spins on a condition before it
 * asserts. Retries are recorded with their delay, and a test runs the recorded block itself
 * instead of waiting. Setup changes go into the options before the harness is constructed.
 */
#include "ControllerHarness.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <optional>

namespace {

// The three overloads reduce a list to its names, so one comparison checks content, order and
// length together.
QStringList names(const QList<ATEMInput>& inputs) {
  QStringList list;
  for (const auto& i : inputs) list.append(i.name);
  return list;
}
QStringList names(const QList<ATEMOutput>& outputs) {
  QStringList list;
  for (const auto& o : outputs) list.append(o.name);
  return list;
}
QStringList names(const QList<ATEMDownstreamKeyer>& keyers) {
  QStringList list;
  for (const auto& k : keyers) list.append(k.name);
  return list;
}

// ---- Connection failures ---------------------------------------------------------------------

struct ConnectFailureCase {
  // Becomes the last part of the test's name, so it must be unique among the rows and hold only
  // letters, digits and underscores.
  const char* name;
  bool libraryInstalled;
  // Empty in the row without the library, where no connect result has to be simulated.
  std::optional<BMDSwitcherConnectToFailure> failure;
  // The text expected between the parentheses of the log line.
  const char* reason;
  bool retried;
};

class ConnectFailureTest : public ::testing::TestWithParam<ConnectFailureCase> {};

// A failed connect must give exactly one shown log line and leave both connection flags down. The
// rows differ in the reason logged and in whether a retry is requested.
TEST_P(ConnectFailureTest, LogsTheReasonAndRetriesOnlyWhereItCan) {
  const auto& c = GetParam();
  ControllerHarness::Options options;
  options.libraryInstalled = c.libraryInstalled;
  ControllerHarness h(options);
  // The setting affects a single attempt: nothing clears it here, yet the retry further down has
  // to succeed.
  if (c.failure) h.library.failConnects(*c.failure);

  h.controller->connect();
  h.waitForLogs(1);
  // Work already queued on the main thread gets to run first, so that a duplicate log line or an
  // unwanted retry would show in the exact counts below.
  TestSupport::drainMainQueue();

  const auto logs = h.logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].text, QString("ATEMPlugin: could not connect to ATEM switcher (%1)").arg(c.reason));
  EXPECT_EQ(logs[0].level, 1);
  EXPECT_TRUE(logs[0].shown);
  EXPECT_FALSE(h.controller->isConnecting());
  EXPECT_FALSE(h.controller->isConnected());

  const auto retries = h.retries();
  // Rows without a retry end here, since the rest of the test runs the recorded retry block.
  if (!c.retried) {
    EXPECT_TRUE(retries.empty());
    return;
  }
  ASSERT_EQ(retries.size(), 1u);
  EXPECT_EQ(retries[0].delay, std::chrono::milliseconds(5000));
  // The retry's attempt finds the switcher answering.
  retries[0].block();
  // Running the block only sets the second attempt going, so the result is awaited on the main
  // queue. The count of two is the failed attempt plus this one.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return h.controller->isConnected(); }));
  EXPECT_EQ(h.library.connectAttempts(), 2);
  EXPECT_EQ(h.logTexts().last(), "ATEMPlugin: successfully connected to ATEM switcher");
}

// CorruptData represents a failure that has no wording of its own: it gets the unknown-reason text
// and is still retried. A missing library and incompatible firmware are the two rows that end
// without a retry.
INSTANTIATE_TEST_SUITE_P(
    Reasons, ConnectFailureTest,
    ::testing::Values(ConnectFailureCase{"LibraryMissing", false, std::nullopt, "ATEM Drivers not installed", false},
                      ConnectFailureCase{"NoResponse", true, bmdSwitcherConnectToFailureNoResponse, "No response from Switcher", true},
                      ConnectFailureCase{"IncompatibleFirmware", true, bmdSwitcherConnectToFailureIncompatibleFirmware,
                                         "Switcher has incompatible firmware", false},
                      ConnectFailureCase{"OtherReason", true, bmdSwitcherConnectToFailureCorruptData,
                                         "Connection failed for unknown reason", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The second connect is not swallowed by the first failure: two calls give two identical lines,
// and neither asks for a retry.
TEST(ATEMDeviceControllerConnection, WithoutTheLibraryEachConnectFailsOnceAndNeverRetries) {
  ControllerHarness::Options options;
  options.libraryInstalled = false;
  ControllerHarness h(options);
  h.controller->connect();
  h.controller->connect();
  h.waitForLogs(2);
  TestSupport::drainMainQueue();
  // This QStringList constructor builds a list of two copies of the text.
  EXPECT_EQ(h.logTexts(), QStringList(2, "ATEMPlugin: could not connect to ATEM switcher (ATEM Drivers not installed)"));
  EXPECT_TRUE(h.retries().empty());
}

// ---- Monitoring start ------------------------------------------------------------------------

TEST(ATEMDeviceControllerMonitoring, BuildsTheListsAndReportsInOrder) {
  ControllerHarness h;
  h.connectAndWait();
  auto& c = *h.controller;

  EXPECT_EQ(c.switcherName(), "Simulated Switcher");
  EXPECT_FALSE(c.isConnecting());
  // The nameless input 5 is left out.
  EXPECT_EQ(names(c.availableInputs()), QStringList({"Black", "Camera 1", "Camera 2", "Camera 3", "Camera 4", "Color Bars", "Aux 1"}));
  // The positions matter to the later tests: Program is output 0, Preview is 1 and the aux output
  // is 2, while the aux output's identifier is 8001.
  EXPECT_EQ(names(c.availableOutputs()), QStringList({"Program Output", "Preview", "Aux 1"}));
  EXPECT_EQ(names(c.availableDownstreamKeyers()), QStringList({"Downstream Keyer 1", "Downstream Keyer 2"}));
  // The source is an input identifier, not a list position. For the cameras the two coincide
  // (Camera 1 is identifier 1 at index 1), but Color Bars is identifier 1000 at index 5.
  EXPECT_EQ(c.programOutput()->selectedSource, 1);
  EXPECT_EQ(c.previewOutput()->selectedSource, 2);
  EXPECT_EQ(c.outputWithIdentifier(8001)->selectedSource, 1);
  EXPECT_TRUE(c.inputWithIdentifier(1)->isExternal());
  EXPECT_FALSE(c.inputWithIdentifier(0)->isExternal());

  // The full sequence is compared, so an extra, missing or reordered call fails. Inputs come
  // before the configuration call, keyers after it, and connect is last. "selected 1 2" means
  // input index 1 on output index 2; the program and preview sources give no such call here.
  EXPECT_EQ(h.delegate.calls(), QStringList({"input 0 Black", "input 1 Camera 1", "input 2 Camera 2", "input 3 Camera 3",
                                             "input 4 Camera 4", "input 5 Color Bars", "input 6 Aux 1", "configuration",
                                             "keyer 0 Downstream Keyer 1", "keyer 1 Downstream Keyer 2",
                                             // the aux output's source, recorded by the aux update
                                             "selected 1 2", "connect"}));
  const auto logs = h.logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].text, "ATEMPlugin: successfully connected to ATEM switcher");
  EXPECT_EQ(logs[0].level, 1);
  // Success is logged but not shown, unlike the connection failures and losses, at the same level
  // 1.
  EXPECT_FALSE(logs[0].shown);
  EXPECT_EQ(h.library.connectAddresses(), QStringList({"127.0.0.1"}));
}

// A clip input that is already on program when monitoring starts is a state found, not a switch to
// it, so it must not trigger a start.
TEST(ATEMDeviceControllerMonitoring, ConnectingWhileTheClipInputIsOnProgramSendsNoStart) {
  ControllerHarness::Options options;
  options.setup.programInput = 3;
  ControllerHarness h(options);
  // Set before connecting, so the clip input is known while the initial program source is being
  // read. Index 3 is Camera 3, whose identifier is also 3, matching programInput.
  h.controller->setIndexOfClipPlayerInput(3);
  h.connectAndWait();
  EXPECT_TRUE(h.delegate.triggers().isEmpty());
  EXPECT_FALSE(h.controller->isPlayingClip());
}

TEST(ATEMDeviceControllerMonitoring, ObserversHearOfTheConnectionOnTheMainThread) {
  ControllerHarness h;
  QStringList heard;
  // Atomic because a notification on the wrong thread would write it from that thread while the
  // test reads it here.
  std::atomic<bool> offMain{false};
  for (const char* key : {"isConnected", "isConnecting", "availableInputs", "availableOutputs"}) {
    h.controller->observeValueForKey(key, [&heard, &offMain, key] {
      const bool main = QThread::currentThread() == QCoreApplication::instance()->thread();
      // Just the two connection keys are held to the main thread; the list keys are observed too,
      // but nothing is recorded for them.
      if (QString(key).startsWith("is")) {
        if (!main) offMain = true;
        heard.append(key);  // only ever touched on the main thread
      }
    });
  }
  h.connectAndWait();
  EXPECT_FALSE(offMain.load());
  // isConnecting is heard twice, once going up and once coming down, and the fall comes before
  // isConnected is announced.
  EXPECT_EQ(heard, QStringList({"isConnecting", "isConnecting", "isConnected"}));
}

TEST(ATEMDeviceControllerMonitoring, ALostSwitcherKeepsTheListsAndRetries) {
  ControllerHarness h;
  h.connectAndWait();
  // Taken before the drop, to compare with the lists that remain afterwards.
  const auto inputs = names(h.controller->availableInputs());
  h.library.dropConnection();
  // The first line is the successful connection, so the loss is the second.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return h.logs().size() == 2; }));
  h.waitForRelease();

  EXPECT_EQ(h.logs()[1].text, "ATEMPlugin: lost connection to the ATEM switcher");
  EXPECT_TRUE(h.logs()[1].shown);
  EXPECT_FALSE(h.controller->isConnected());
  EXPECT_EQ(h.controller->switcherName(), "");
  // The inputs, outputs and keyers outlive the connection, while the switcher's name is cleared.
  // Lookups by index therefore still answer during the wait for a retry.
  EXPECT_EQ(names(h.controller->availableInputs()), inputs);
  EXPECT_EQ(h.controller->numberOfOutputs(), 3);
  EXPECT_EQ(h.controller->availableDownstreamKeyers().size(), 2);
  ASSERT_EQ(h.retries().size(), 1u);
  EXPECT_EQ(h.retries()[0].delay, std::chrono::milliseconds(5000));
}

TEST(ATEMDeviceControllerMonitoring, ALossWhileMonitoringStartsLeavesItDisconnected) {
  ControllerHarness h;
  std::atomic<bool> dropped{false};
  // The callback runs inside the delegate call, so the monitoring start is held up in the middle
  // while the connection drops. The exchange lets just the first call through; later ones return
  // at once.
  h.delegate.onCall = [&](const QString& call) {
    // The first report of the monitoring start, on the connection queue.
    if (dropped.exchange(true)) return;
    EXPECT_EQ(call, "input 0 Black");
    h.library.dropConnection();
    // Holding this thread until the loss is logged guarantees that the remaining steps of the
    // monitoring start run after it. The plain wait is used because this is not the main thread.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return h.logTexts().contains("ATEMPlugin: lost connection to the ATEM switcher"); }));
  };
  h.controller->connect();
  // No connected state can be awaited here, so the retry request marks the point where the loss
  // has been handled.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return h.retries().size() == 1; }));
  h.waitForRelease();
  EXPECT_FALSE(h.controller->isConnected());
  EXPECT_FALSE(h.controller->isConnecting());
  EXPECT_TRUE(h.delegate.calls("connect").isEmpty());
  // The flag must not even go up briefly, which the final value alone would not reveal.
  EXPECT_FALSE(h.connectedHistory.contains(true));
}

// A switcher without a classic audio mixer (a Fairlight one) or without keyers is monitored
// without them and ends up connected.
struct OptionalPartCase {
  const char* name;
  // Edits the simulated switcher's setup, so it has to run before the harness is constructed from
  // the options.
  std::function<void(SimulatedSwitcherSetup&)> remove;
  const char* consoleLine;
  // How many keyers remain listed: still 2 without the mixer, 0 without the keyer iterator.
  int keyers;
};

class OptionalPartTest : public ::testing::TestWithParam<OptionalPartCase> {};

TEST_P(OptionalPartTest, TheConnectionIsMadeWithoutIt) {
  ControllerHarness::Options options;
  GetParam().remove(options.setup);
  ControllerHarness h(options);
  // Needed for the trigger check at the end, where input 3 goes on program.
  h.controller->setIndexOfClipPlayerInput(3);
  h.connectAndWait();

  EXPECT_TRUE(h.controller->isConnected());
  EXPECT_FALSE(h.controller->isConnecting());
  EXPECT_TRUE(h.console().contains(GetParam().consoleLine)) << h.console().join("\n").toStdString();
  EXPECT_EQ(h.controller->numberOfOutputs(), 3);
  EXPECT_EQ(h.controller->availableDownstreamKeyers().size(), GetParam().keyers);
  EXPECT_EQ(h.delegate.calls("connect").size(), 1);
  // The trigger rule works on the lists.
  h.library.setProgramInput(3);
  h.settle();
  // Program moves from input 1 to the clip input 3, which gives exactly one start even though a
  // part is missing.
  EXPECT_EQ(h.delegate.triggers(), QStringList({"start"}));
}

INSTANTIATE_TEST_SUITE_P(
    Parts, OptionalPartTest,
    ::testing::Values(OptionalPartCase{"NoClassicAudioMixer", [](SimulatedSwitcherSetup& s) { s.classicAudioMixer = false; },
                                       "Could not get the IID_IBMDSwitcherAudioMixer", 2},
                      OptionalPartCase{"NoKeyerIterator", [](SimulatedSwitcherSetup& s) { s.downstreamKeyIterator = false; },
                                       "Could not get the IID_IBMDSwitcherDownstreamKeyIterator", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a product name or a mix-effect block the switcher cannot be monitored: it stays in
// Connecting until something ends the attempt.
TEST(ATEMDeviceControllerMonitoring, WithoutAProductNameTheConnectionStaysConnecting) {
  ControllerHarness::Options options;
  options.setup.productNameReadable = false;
  ControllerHarness h(options);
  h.controller->connect();
  // This attempt neither connects nor fails, so the console line is the sign that the monitoring
  // start has stopped.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return h.console().contains("Could not get switcher product name"); }));
  TestSupport::drainMainQueue();
  EXPECT_TRUE(h.controller->isConnecting());
  EXPECT_FALSE(h.controller->isConnected());
  // The disconnect is what ends the attempt; until then isConnecting stays true.
  h.controller->disconnect();
  h.waitForRelease();
  EXPECT_FALSE(h.controller->isConnecting());
}

// ---- Retries and a single live connection ----------------------------------------------------

TEST(ATEMDeviceControllerRetry, DisconnectCancelsAPendingRetry) {
  ControllerHarness h;
  h.library.failConnects(bmdSwitcherConnectToFailureNoResponse);
  h.controller->connect();
  h.waitForLogs(1);
  // The retry request is awaited separately, as the log line alone does not show that it has been
  // recorded.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return h.retries().size() == 1; }));

  h.controller->disconnect();
  // A copy of the record; its cancelled flag is reached through a pointer, so it shows the change
  // made by the disconnect.
  const auto retry = h.retries()[0];
  EXPECT_TRUE(retry.cancelled->load());
  // Even a timer that fired as the disconnect came brings no connection back.
  retry.block();
  // The block may only queue work, so attempts are counted after the controller has been ended.
  // The one counted is the original failure.
  h.endController();
  EXPECT_EQ(h.library.connectAttempts(), 1);
}

// The same rule for a retry that comes from losing an established connection instead of from a
// failed attempt.
TEST(ATEMDeviceControllerRetry, DisconnectAfterALossCancelsItsRetry) {
  ControllerHarness h;
  h.connectAndWait();
  h.library.dropConnection();
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return h.retries().size() == 1; }));
  h.controller->disconnect();
  EXPECT_TRUE(h.retries()[0].cancelled->load());
  h.retries()[0].block();
  h.endController();
  EXPECT_EQ(h.library.connectAttempts(), 1);
}

TEST(ATEMDeviceControllerRetry, ARetryAfterANewerConnectMakesNoSecondConnection) {
  ControllerHarness h;
  h.library.failConnects(bmdSwitcherConnectToFailureNoResponse);
  h.controller->connect();
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return h.retries().size() == 1; }));
  h.connectAndWait();
  // The failed attempt and the newer connect make two; the stale retry must not add a third.
  ASSERT_EQ(h.library.connectAttempts(), 2);

  // Run without having been cancelled by a disconnect, the block must find the live connection and
  // leave it alone.
  h.retries()[0].block();
  TestSupport::drainMainQueue();
  EXPECT_TRUE(h.controller->isConnected());
  h.endController();
  EXPECT_EQ(h.library.connectAttempts(), 2);
  // A single true shows that the live connection was neither dropped nor made again by the old
  // retry.
  EXPECT_EQ(h.connectedHistory, QList<bool>({true}));
}

TEST(ATEMDeviceControllerRetry, ANewAttemptLetsTheOldSwitcherGoFirst) {
  ControllerHarness h;
  h.connectAndWait();
  // The number of callbacks one connection attaches. The same number after reconnecting shows that
  // the old switcher's callbacks were detached and not added to.
  const size_t callbacks = h.library.attachedCallbacks();
  h.controller->setSwitcherIPAddress("127.0.0.2");
  h.connectAndWait();
  // The old connection ended before the new one was made.
  EXPECT_EQ(h.connectedHistory, QList<bool>({true, false, true}));
  // The delegate hears of both connections, but one switcher object remains alive.
  EXPECT_EQ(h.delegate.calls("connect").size(), 2);
  EXPECT_EQ(h.library.liveSwitchers(), 1);
  EXPECT_EQ(h.library.attachedCallbacks(), callbacks);
  EXPECT_EQ(h.library.connectAddresses(), QStringList({"127.0.0.1", "127.0.0.2"}));
}

TEST(ATEMDeviceControllerRetry, ALateDisconnectionReportAfterDisconnectIsIgnored) {
  ControllerHarness h;
  // Makes the simulated library hold on to callbacks the controller has removed, so that a
  // disconnection report can still arrive after the controller has let go.
  h.library.keepRemovedCallbacks(true);
  h.connectAndWait();
  h.controller->disconnect();
  // The drop has to come after the switcher is released; earlier, it would be an ordinary loss,
  // with its log line and retry.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return h.library.liveSwitchers() == 0; }));
  h.settle();
  // The library still calls the switcher monitor it holds.
  h.library.dropConnection();
  h.settle();
  EXPECT_EQ(h.logTexts(), QStringList({"ATEMPlugin: successfully connected to ATEM switcher"}));
  EXPECT_TRUE(h.retries().empty());
}

TEST(ATEMDeviceControllerRetry, AConnectWhileAnAttemptIsUnderWayIsTheOneThatStands) {
  ControllerHarness h;
  // Parks the attempt inside the library. Waiting until waitingConnects is 1 makes sure that the
  // disconnect really overtakes an attempt under way.
  h.library.holdConnects(true);
  h.controller->connect();
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return h.library.waitingConnects() == 1; }));
  h.controller->disconnect();
  // The held connect now completes for an attempt that has already been abandoned, and its result
  // must be discarded.
  h.library.holdConnects(false);
  // Connecting, then not: the attempt's switcher is let go of, never monitored.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return h.connectingHistory == QList<bool>({true, false}); }));
  h.endController();
  EXPECT_TRUE(h.connectedHistory.isEmpty());
  EXPECT_TRUE(h.delegate.calls("connect").isEmpty());
  EXPECT_EQ(h.library.liveSwitchers(), 0);
}

// ---- Lookups ---------------------------------------------------------------------------------

TEST(ATEMDeviceControllerLookups, AnswerFromTheLists) {
  ControllerHarness h;
  h.connectAndWait();
  auto& c = *h.controller;
  EXPECT_EQ(c.numberOfInputs(), 7);
  EXPECT_EQ(c.nameOfInputAtIndex(1), "Camera 1");
  // Seven inputs give the valid indexes 0 to 6; one past the end and a negative index both answer
  // a null string.
  EXPECT_TRUE(c.nameOfInputAtIndex(7).isNull());
  EXPECT_TRUE(c.nameOfInputAtIndex(-1).isNull());
  EXPECT_EQ(c.nameOfOutputAtIndex(2), "Aux 1");
  EXPECT_TRUE(c.nameOfOutputAtIndex(3).isNull());
  EXPECT_EQ(c.indexOfInputWithName("Camera 4"), 4);
  EXPECT_EQ(c.indexOfInputWithName("Camera 9"), -1);
  EXPECT_EQ(c.indexOfOutputWithName("Preview"), 1);
  // Index and identifier part ways here: identifier 1000 sits at index 5, while identifier 5
  // belongs to the nameless input that is left out of the list and so is not found.
  EXPECT_EQ(c.indexOfInputWithIdentifier(1000), 5);
  EXPECT_EQ(c.indexOfInputWithIdentifier(5), -1);
  EXPECT_EQ(c.indexOfOutputWithIdentifier(8001), 2);
  EXPECT_EQ(c.indexOfProgramOutput(), 0);
  EXPECT_EQ(c.indexOfPreviewOutput(), 1);
  EXPECT_FALSE(c.inputWithIdentifier(5).has_value());
  // The output's source identifier is translated into an input index: program has source 1, which
  // is at index 1. An output index outside 0 to 2 gives -1.
  EXPECT_EQ(c.indexOfSelectedInputForOutputAtIndex(0), 1);
  EXPECT_EQ(c.indexOfSelectedInputForOutputAtIndex(1), 2);
  EXPECT_EQ(c.indexOfSelectedInputForOutputAtIndex(3), -1);
  EXPECT_EQ(c.indexOfSelectedInputForOutputAtIndex(-1), -1);
  // A source that is not among the inputs.
  h.library.setProgramInput(5);
  h.settle();
  // Program now carries the nameless input 5. The output exists, but its source has no place in
  // the list, so the answer is -1 as well.
  EXPECT_EQ(c.indexOfSelectedInputForOutputAtIndex(0), -1);
}

// No connect is made, so this pins the answers of a fresh controller: -1, no value or an empty
// name.
TEST(ATEMDeviceControllerLookups, EmptyListsAnswerNothing) {
  ControllerHarness h;
  auto& c = *h.controller;
  EXPECT_EQ(c.numberOfInputs(), 0);
  EXPECT_EQ(c.indexOfInputWithName("Black"), -1);
  EXPECT_EQ(c.indexOfOutputWithName("Preview"), -1);
  EXPECT_EQ(c.indexOfProgramOutput(), -1);
  EXPECT_FALSE(c.programOutput().has_value());
  EXPECT_EQ(c.indexOfClipPlayerInput(), -1);
  EXPECT_EQ(c.switcherName(), "");
}

TEST(ATEMDeviceControllerClass, StringWithOSTypeAndAddressCheck) {
  // The conversion turns a packed four-character code back into its text, so packing with fourCC
  // and converting must give the same four letters.
  EXPECT_EQ(ATEMDeviceController::stringWithOSType(fourCC("extn")), "extn");
  EXPECT_EQ(ATEMDeviceController::stringWithOSType(fourCC("auxo")), "auxo");
  struct Row {
    const char* address;
    bool valid;
  };
  // Being well-formed IPv6 is not enough: fe80::1:2 passes and ::1 does not. For IPv4, all four
  // parts are required and 256 is above the limit of 255; host names and the empty string are
  // refused.
  for (const Row& row : {Row{"127.0.0.1", true}, Row{"192.168.0.1", true}, Row{"1.2.3.4", true}, Row{"::1", false},
                         Row{"fe80::1:2", true}, Row{"1.2.3", false}, Row{"256.1.1.1", false}, Row{"switcher.local", false},
                         Row{"", false}}) {
    EXPECT_EQ(ATEMDeviceController::validateIPAddress(row.address), row.valid) << row.address;
  }
}

// ---- Updates from the monitors ---------------------------------------------------------------

TEST(ATEMDeviceControllerUpdates, ANameChangeRenamesThatInput) {
  ControllerHarness h;
  h.connectAndWait();
  // Drops the calls made by the monitoring start, so that just those caused by the change remain.
  h.delegate.clear();
  int announced = 0;
  // Observed after connecting, so building the list is not counted and the rename must announce it
  // exactly once.
  h.controller->observeValueForKey("availableInputs", [&] { ++announced; });
  h.library.setInputName(3, QString("Clip Player"));
  h.settle();
  EXPECT_EQ(h.controller->nameOfInputAtIndex(3), "Clip Player");
  EXPECT_EQ(h.delegate.calls(), QStringList({"input 3 Clip Player"}));
  EXPECT_EQ(announced, 1);
}

TEST(ATEMDeviceControllerUpdates, AuxAudioAndKeyerChanges) {
  ControllerHarness h;
  h.connectAndWait();
  h.delegate.clear();

  h.library.setAuxSource(8001, 4);
  h.library.setAudioMixedIn(0, true);
  h.library.setKeyerOnAir(1, true);
  h.settle();
  // The aux and audio changes reach the delegate, in that order; the keyer's on-air change shows
  // up on the console instead.
  EXPECT_EQ(h.delegate.calls(), QStringList({"selected 4 2", "audio 1"}));
  EXPECT_EQ(h.controller->outputWithIdentifier(8001)->selectedSource, 4);
  EXPECT_TRUE(h.controller->externalAudioInputState());
  // The console counts keyers from 0: this one, at index 1, is listed under the name Downstream
  // Keyer 2.
  EXPECT_TRUE(h.console().contains("Downstream Keyer 1 has changed its OnAir state (1)"));
}

// ---- Control operations ----------------------------------------------------------------------

struct SelectCase {
  const char* name;
  // Both input and output are list positions, whereas the command carries the input's identifier:
  // index 5 on Preview is sent as "pvip 1000".
  int64_t input;
  int64_t output;
  // Tells whether both indexes were accepted, not whether something was sent: the aux row answers
  // true without a command.
  bool result;
  const char* command;  // what the switcher is asked, or nothing
};

class SelectInputTest : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectInputTest, SwitchesProgramAndPreviewOnly) {
  const auto& c = GetParam();
  ControllerHarness h;
  h.connectAndWait();
  EXPECT_EQ(h.controller->selectInputAtIndex(c.input, c.output), c.result);
  h.settle();
  // A null command stands for an empty list, so those rows also prove that nothing at all was
  // sent.
  EXPECT_EQ(h.library.commands(), c.command ? QStringList({c.command}) : QStringList());
}

// Inputs 0 to 6 and outputs 0 to 2 are in range. An index outside them is answered with false on
// either side and sends nothing.
INSTANTIATE_TEST_SUITE_P(Outputs, SelectInputTest,
                         ::testing::Values(SelectCase{"Program", 3, 0, true, "pgip 3"}, SelectCase{"Preview", 5, 1, true, "pvip 1000"},
                                           SelectCase{"AuxSwitchesNothing", 1, 2, true, nullptr},
                                           SelectCase{"InputPastTheEnd", 7, 0, false, nullptr},
                                           SelectCase{"NegativeInput", -1, 0, false, nullptr},
                                           SelectCase{"OutputPastTheEnd", 1, 3, false, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no connection, the calls that return a value answer false. The external audio setter
// returns nothing, so the empty command list is its check.
TEST(ATEMDeviceControllerControl, NothingIsSwitchedWithoutAConnection) {
  ControllerHarness h;
  EXPECT_FALSE(h.controller->selectInputAtIndex(0, 0));
  EXPECT_FALSE(h.controller->setKeyState(true, 0));
  EXPECT_FALSE(h.controller->keyStateForDownstreamKeyerAtIndex(0));
  EXPECT_FALSE(h.controller->setAuxOutputWithIdentifier(8001, 1));
  h.controller->setExternalAudioInputState(true);
  EXPECT_TRUE(h.library.commands().isEmpty());
}

TEST(ATEMDeviceControllerControl, KeyStates) {
  ControllerHarness h;
  h.connectAndWait();
  EXPECT_TRUE(h.controller->setKeyState(true, 1));
  h.settle();
  EXPECT_TRUE(h.library.keyerOnAir(1));
  EXPECT_TRUE(h.controller->keyStateForDownstreamKeyerAtIndex(1));
  EXPECT_FALSE(h.controller->keyStateForDownstreamKeyerAtIndex(0));
  // Two keyers give the indexes 0 and 1, so 2 and -1 are refused.
  EXPECT_FALSE(h.controller->setKeyState(true, 2));
  EXPECT_FALSE(h.controller->setKeyState(true, -1));
  EXPECT_FALSE(h.controller->keyStateForDownstreamKeyerAtIndex(2));
  // The refused calls leave no trace; "dsk 1 1" is keyer 1 being put on air.
  EXPECT_EQ(h.library.commands(), QStringList({"dsk 1 1"}));
}

TEST(ATEMDeviceControllerControl, AuxOutputSource) {
  ControllerHarness h;
  h.connectAndWait();
  h.delegate.clear();
  // Takes identifiers for both output and source, unlike selectInputAtIndex, and does switch the
  // aux output.
  EXPECT_TRUE(h.controller->setAuxOutputWithIdentifier(8001, 3));
  // Read before settling: the controller updates its own record at once, without waiting for the
  // switcher's confirmation.
  EXPECT_EQ(h.controller->outputWithIdentifier(8001)->selectedSource, 3);
  EXPECT_FALSE(h.controller->setAuxOutputWithIdentifier(4, 3));  // not an aux output
  h.settle();
  EXPECT_EQ(h.library.auxSource(8001), 3);
  EXPECT_EQ(h.library.commands(), QStringList({"aux 8001 3"}));
  // The switcher's confirmation changes nothing further.
  EXPECT_EQ(h.delegate.calls(), QStringList({"selected 3 2"}));
}

TEST(ATEMDeviceControllerControl, ExternalAudioInputs) {
  ControllerHarness h;
  h.connectAndWait();
  h.controller->setExternalAudioInputState(true);
  h.settle();
  EXPECT_TRUE(h.controller->externalAudioInputState());
  // Only the external input (0) is switched, not the embedded one.
  EXPECT_EQ(h.library.commands(), QStringList({"mix 0 onon"}));
  EXPECT_EQ(h.library.audioMixOption(1), bmdSwitcherAudioMixOptionOff);

  // The input is on at this point. The switcher refuses the change to off, so the reported state
  // has to stay true instead of following the request.
  h.library.failMixOption(0, E_FAIL);
  h.controller->setExternalAudioInputState(false);
  EXPECT_TRUE(h.controller->externalAudioInputState());
  EXPECT_TRUE(h.console().contains(QString("Failed setting the mix option for external audio output (%1)").arg(int(E_FAIL))));
}

TEST(ATEMDeviceControllerControl, ExternalAudioWithoutAClassicMixer) {
  ControllerHarness::Options options;
  options.setup.classicAudioMixer = false;
  ControllerHarness h(options);
  h.connectAndWait();
  // Connecting without the mixer already prints the same console line, so only what is added after
  // this point is compared.
  const auto before = h.console().size();
  h.controller->setExternalAudioInputState(true);
  EXPECT_EQ(h.console().mid(before), QStringList({"Could not get the IID_IBMDSwitcherAudioMixer"}));
  EXPECT_TRUE(h.library.commands().isEmpty());
}

}  // namespace
