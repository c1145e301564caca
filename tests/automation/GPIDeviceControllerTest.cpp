/*
 * Checks the GPI box controller against a scripted bus: words reported by the box become delegate
 * lines, and output changes become 32-bit words written to it. Bits 0 to 23 are the inputs and
 * bits 24 to 31 the outputs, and a line is active while its bit is 0, so 0xFEFFFFFF means output 0
 * active. GpiBoxHarness opens box "A" with a chosen first word, after which tests push reports,
 * call the controller and compare the written words, the recorded lines and the console. Pulses
 * end when a test advances a manual clock, or in one test on the main loop.
 */
#include "GpiHarness.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

using Words = std::vector<uint32_t>;

// ---- Input reports ---------------------------------------------------------------------------

struct ReportCase {
  // Becomes part of the test's name through the lambda at the end of the suite, so it must be
  // unique in the suite and hold just letters, digits and underscores.
  const char* name;
  // GoogleTest finds this by argument lookup and prints the name when a case fails; without it the
  // struct would be dumped as raw bytes.
  friend void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }
  std::optional<uint32_t> firstReport;  // none: the first read fails
  // Delivered in this order after the first read, so each word is compared with the state the one
  // before it left.
  Words reports;
  QStringList expected;
};

// Empty on purpose: the first report must be known before the controller exists, so the harness is
// built in the test body and not in the fixture.
class InputReportTest : public ::testing::TestWithParam<ReportCase> {};

// Feeds the words one by one and compares the whole list of lines, so a missing, doubled or
// misplaced line fails as well as a wrong one. The bus answers true when a report found an open,
// listening box.
TEST_P(InputReportTest, ReportsEachChangedLineOnce) {
  const auto& c = GetParam();
  GpiBoxHarness::Options options;
  options.firstReport = c.firstReport;
  GpiBoxHarness h(options);
  for (uint32_t word : c.reports) ASSERT_TRUE(h.bus.report("A", word));
  EXPECT_EQ(h.delegate.lines, c.expected);
  // Taking in a report must never write to the box, or reading a line could disturb the outputs.
  EXPECT_TRUE(h.written().empty());
}

// In 0xFF7FFFFA the last digit A is binary 1010, so bits 0 and 2 are 0, and the 7 clears bit 23:
// inputs 0, 2 and 23 are reported, lowest first. In 0x7FFFFFFE bit 31 is output 31 - 24 = 7, and
// its line follows that of input 0.
INSTANTIATE_TEST_SUITE_P(
    Words, InputReportTest,
    ::testing::Values(
        ReportCase{"InputZeroActive", 0xFFFFFFFFu, {0xFFFFFFFEu}, {"input A 0 YES"}},
        ReportCase{"SameReportAgain", 0xFFFFFFFFu, {0xFFFFFFFEu, 0xFFFFFFFEu}, {"input A 0 YES"}},
        ReportCase{"PressAndRelease", 0xFFFFFFFFu, {0xFFFFFFFEu, 0xFFFFFFFFu}, {"input A 0 YES", "input A 0 NO"}},
        ReportCase{"SeveralInputsInLineOrder",
                   0xFFFFFFFFu,
                   {0xFF7FFFFAu},
                   {"input A 0 YES", "input A 2 YES", "input A 23 YES"}},
        ReportCase{"OutputBitsOfAReport", 0xFFFFFFFFu, {0xFEFFFFFFu}, {"output A 0 YES"}},
        ReportCase{"InputsBeforeOutputs", 0xFFFFFFFFu, {0x7FFFFFFEu}, {"input A 0 YES", "output A 7 YES"}},
        ReportCase{"AllLinesInactive", 0xFFFFFFFFu, {0xFFFFFFFFu}, {}},
        // The first read fills the words without reporting, so lines already active stay quiet.
        ReportCase{"ActiveAtTheFirstRead", 0xFFFFFFFEu, {0xFFFFFFFEu}, {}},
        ReportCase{"ReleasedAfterTheFirstRead", 0xFEFFFFFEu, {0xFFFFFFFFu}, {"input A 0 NO", "output A 0 NO"}},
        // Without a first read every active line is news.
        ReportCase{"FirstReadFailed", std::nullopt, {0xFFFFFFFEu}, {"input A 0 YES"}},
        ReportCase{"FirstReadFailedSeveral", std::nullopt, {0xFFFFFFFAu}, {"input A 0 YES", "input A 2 YES"}},
        ReportCase{"FirstReadFailedIdle", std::nullopt, {0xFFFFFFFFu}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The states must be readable straight after construction, before any report has come in.
TEST(GPIDeviceControllerTest, TheFirstReadSetsTheLines) {
  GpiBoxHarness::Options options;
  // The last digit B is 1011, which clears bit 2, and the D in 0xFD clears bit 25, which is output
  // 25 - 24 = 1.
  options.firstReport = 0xFDFFFFFBu;  // input 2 and output 1 active
  GpiBoxHarness h(options);
  for (int32_t i = 0; i < GPIDeviceController::kInputCount; ++i)
    EXPECT_EQ(h.controller->getInputStateAtIndex(i), i == 2) << "input " << i;
  for (int32_t j = 0; j < GPIDeviceController::kOutputCount; ++j)
    EXPECT_EQ(h.controller->getOutputStateAtIndex(j), j == 1) << "output " << j;
  // Both words start out equal to the first read. A later report is judged by its difference from
  // what is stored, so an unchanged line gives no news.
  EXPECT_EQ(h.controller->newReportValue(), 0xFDFFFFFBu);
  EXPECT_EQ(h.controller->oldReportValue(), 0xFDFFFFFBu);
}

// A delegate that drives an output while an input is being reported (a tally following a start)
// still hears of every other input of the same report.
TEST(GPIDeviceControllerTest, AWriteFromTheDelegateLosesNoInput) {
  // The write happens inside the report's own loop: input 0 is announced, the delegate sets output
  // 0, and the controller's stored word changes before input 2 has been looked at.
  GpiBoxHarness h;
  h.delegate.onInput = [&](const QString&, int32_t line, bool state) {
    if (line == 0 && state) h.controller->setOutputState(true, 0);
  };
  ASSERT_TRUE(h.bus.report("A", 0xFFFFFFFAu));
  // The output's line stands between the two inputs because the nested write reports before the
  // delegate returns. Input 2 must still follow, although the stored word was replaced in the
  // meantime.
  EXPECT_EQ(h.delegate.lines, (QStringList{"input A 0 YES", "output A 0 YES", "input A 2 YES"}));
  // The written word has inputs 0 and 2 high, though both are active at that moment; just bit 24
  // is cleared.
  EXPECT_EQ(h.written(), (Words{0xFEFFFFFFu}));
}

// ---- Writing outputs -------------------------------------------------------------------------

struct WriteCase {
  const char* name;
  friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
  std::optional<uint32_t> firstReport;
  // Runs against the finished controller, after the first read has set the lines.
  std::function<void(GPIDeviceController&)> act;
  // One entry for each write, in order, so a case also fixes how many writes an operation takes.
  Words written;
  QStringList expected;
};

class OutputWriteTest : public ::testing::TestWithParam<WriteCase> {};

// Compares what went to the box with what the delegate heard; the two can differ, since a repeated
// state is written again but is no change to report.
TEST_P(OutputWriteTest, WritesTheWholeWordWithTheInputsHigh) {
  const auto& c = GetParam();
  GpiBoxHarness::Options options;
  options.firstReport = c.firstReport;
  GpiBoxHarness h(options);
  c.act(*h.controller);
  EXPECT_EQ(h.written(), c.written);
  EXPECT_EQ(h.delegate.lines, c.expected);
  // An empty console means that no write was refused; the message shows the lines if there are
  // some.
  EXPECT_TRUE(h.console.isEmpty()) << h.console.join("\n").toStdString();
}

// Builds one entry for setOutputStatesTo. An invalid QVariant leaves its key out altogether, which
// is how the incomplete entries of a list are made.
QVariantMap entry(const QVariant& index, const QVariant& state) {
  QVariantMap map;
  if (index.isValid()) map["index"] = index;
  if (state.isValid()) map["state"] = state;
  return map;
}

// Changing one output keeps the others: from 0x7FFFFFFF, where output 7 is active, setting output
// 2 clears bit 26 and gives 0x7BFFFFFF. A list is gathered into a single write: from 0xFE in the
// top byte, releasing output 0 and setting outputs 1 and 3 gives binary 11110101, so 0xF5FFFFFF.
INSTANTIATE_TEST_SUITE_P(
    Operations, OutputWriteTest,
    ::testing::Values(
        WriteCase{"OutputZeroActive", 0xFFFFFFFFu, [](GPIDeviceController& c) { c.setOutputState(true, 0); },
                  {0xFEFFFFFFu}, {"output A 0 YES"}},
        WriteCase{"ActiveInputsStayHighInTheWord", 0xFFFFFFF0u,
                  [](GPIDeviceController& c) { c.setOutputState(true, 0); }, {0xFEFFFFFFu}, {"output A 0 YES"}},
        WriteCase{"OutputZeroBackToInactive", 0xFFFFFFFFu,
                  [](GPIDeviceController& c) {
                    // The second call has to start from the word the first one stored: bit 24 goes
                    // to 0 and then back to 1, which ends at 0xFFFFFFFF.
                    c.setOutputState(true, 0);
                    c.setOutputState(false, 0);
                  },
                  {0xFEFFFFFFu, 0xFFFFFFFFu}, {"output A 0 YES", "output A 0 NO"}},
        WriteCase{"TwoOutputsTwoWrites", 0xFFFFFFFFu,
                  [](GPIDeviceController& c) {
                    // Two single calls make two writes, and the second word still holds the first
                    // output: 0xFE becomes 0xFC in the top byte.
                    c.setOutputState(true, 0);
                    c.setOutputState(true, 1);
                  },
                  {0xFEFFFFFFu, 0xFCFFFFFFu}, {"output A 0 YES", "output A 1 YES"}},
        WriteCase{"SameStateAgainWritesButReportsNothing", 0xFEFFFFFFu,
                  [](GPIDeviceController& c) { c.setOutputState(true, 0); }, {0xFEFFFFFFu}, {}},
        WriteCase{"KeepsTheOtherOutputsOfTheFirstRead", 0x7FFFFFFFu,
                  [](GPIDeviceController& c) { c.setOutputState(true, 2); }, {0x7BFFFFFFu}, {"output A 2 YES"}},
        WriteCase{"LastOutput", 0xFFFFFFFFu, [](GPIDeviceController& c) { c.setOutputState(true, 7); },
                  {0x7FFFFFFFu}, {"output A 7 YES"}},
        WriteCase{"StatesListOneEntry", 0xFFFFFFFFu,
                  [](GPIDeviceController& c) { c.setOutputStatesTo({entry(2, true)}); }, {0xFBFFFFFFu},
                  {"output A 2 YES"}},
        WriteCase{"SetOutputStateLikeTheList", 0xFFFFFFFFu,
                  [](GPIDeviceController& c) { c.setOutputState(true, 2); }, {0xFBFFFFFFu}, {"output A 2 YES"}},
        WriteCase{"StatesListManyEntriesOneWrite", 0xFEFFFFFFu,
                  [](GPIDeviceController& c) { c.setOutputStatesTo({entry(0, false), entry(1, true), entry(3, true)}); },
                  {0xF5FFFFFFu}, {"output A 0 NO", "output A 1 YES", "output A 3 YES"}},
        WriteCase{"StatesListSkipsIncompleteEntries", 0xFFFFFFFFu,
                  [](GPIDeviceController& c) {
                    // The first entry has no state and the second no index. Both are passed over
                    // without stopping the list, so the third still clears bit 27.
                    c.setOutputStatesTo({entry(2, QVariant()), entry(QVariant(), true), entry(3, true)});
                  },
                  {0xF7FFFFFFu}, {"output A 3 YES"}},
        WriteCase{"OutputObjectSetsItsLine", 0xFFFFFFFFu,
                  [](GPIDeviceController& c) { c.outputs()[5]->setState(true); }, {0xDFFFFFFFu}, {"output A 5 YES"}},
        WriteCase{"CurrentValuesAsGiven", 0xFFFFFFFFu,
                  [](GPIDeviceController& c) { EXPECT_EQ(c.setIOWarriorCurrentValues(0x00FFFFFFu), 0); },
                  {0x00FFFFFFu},
                  {"output A 0 YES", "output A 1 YES", "output A 2 YES", "output A 3 YES", "output A 4 YES",
                   "output A 5 YES", "output A 6 YES", "output A 7 YES"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Failures --------------------------------------------------------------------------------

struct WriteCodeCase {
  const char* name;
  friend void PrintTo(const WriteCodeCase& c, std::ostream* os) { *os << c.name; }
  int code;
  // The code's low 16 bits read as a signed number.
  int16_t result;
};

class WriteCodeTest : public ::testing::TestWithParam<WriteCodeCase> {};

// A refused write is not rolled back. The controller goes on with the state it was asked for, so
// the next write carries the earlier change too.
TEST_P(WriteCodeTest, ReportsTheLowSixteenBitsAndKeepsTheWantedState) {
  const auto& c = GetParam();
  GpiBoxHarness h;
  // From here on the box answers writes with this code.
  h.bus.writes("A", c.code);
  // This call hands the code back to its caller and logs nothing; the console line comes from
  // setOutputState, checked below.
  EXPECT_EQ(h.controller->setIOWarriorCurrentValues(0xFBFFFFFFu), c.result);
  EXPECT_TRUE(h.console.isEmpty());

  h.controller->setOutputState(true, 0);
  const QStringList expected =
      c.result == 0 ? QStringList{} : QStringList{QString("Cannot write to Tallyvox (%1)").arg(c.result)};
  EXPECT_EQ(h.console, expected);
  // The stored word and the delegate carry the wanted state whatever the box answered.
  EXPECT_TRUE(h.controller->getOutputStateAtIndex(0));
  // Output 2 was set by the first write and must survive both that write's failure and the second
  // write.
  EXPECT_TRUE(h.controller->getOutputStateAtIndex(2));
  EXPECT_EQ(h.delegate.lines, (QStringList{"output A 2 YES", "output A 0 YES"}));
  // The second word builds on the first: B is 1011, and clearing bit 24 as well makes it 1010, so
  // 0xFB turns into 0xFA.
  EXPECT_EQ(h.written(), (Words{0xFBFFFFFFu, 0xFAFFFFFFu}));
}

// 0x1FFFF keeps 0xFFFF, which is -1 as a signed 16-bit number. 0x12345 keeps 0x2345, which is
// 9029, and 0xE00002C0 keeps 0x02C0, which is 704, so a negative code can come back positive.
INSTANTIATE_TEST_SUITE_P(Codes, WriteCodeTest,
                         ::testing::Values(WriteCodeCase{"Success", 0, 0}, WriteCodeCase{"MinusOne", -1, -1},
                                           WriteCodeCase{"HighBitsDropped", 0x1FFFF, -1},
                                           WriteCodeCase{"LowBitsKept", 0x12345, 9029},
                                           WriteCodeCase{"NegativeLowHalf", int(0xE00002C0u), 704},
                                           WriteCodeCase{"PositiveSmall", 5, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed open does not stop the controller from being made. It stays usable, but gets no reports
// and has its writes refused.
TEST(GPIDeviceControllerTest, AFailedOpenIsLoggedAndTheBoxStaysDeaf) {
  GpiBoxHarness::Options options;
  options.openCode = -536870203;
  options.firstReport = 0xFFFFFFFEu;
  GpiBoxHarness h(options);
  EXPECT_EQ(h.console, (QStringList{"Error opening Tallyvox device (-536870203)"}));
  // False means that the report reached nobody.
  EXPECT_FALSE(h.bus.report("A", 0xFFFFFFFEu));
  EXPECT_TRUE(h.delegate.lines.isEmpty());

  // Drops the line about the open so that the next check sees the write's line alone.
  h.console.clear();
  h.controller->setOutputState(true, 1);
  EXPECT_EQ(h.console, (QStringList{"Cannot write to Tallyvox (-1)"}));
}

// Before the box has told its lines, a tally write drives only the output it means.
struct UnknownLinesCase {
  const char* name;
  friend void PrintTo(const UnknownLinesCase& c, std::ostream* os) { *os << c.name; }
  std::optional<uint32_t> firstReport;
  // Zero lets the open succeed; another value makes it fail with that code.
  int openCode;
};

class UnknownLinesTest : public ::testing::TestWithParam<UnknownLinesCase> {};

// With no word read, the controller must start from all lines inactive. Starting from a word of 0
// would mean every line active, and the first write would then switch on all eight outputs.
TEST_P(UnknownLinesTest, AWriteDrivesOnlyItsOwnOutput) {
  const auto& c = GetParam();
  GpiBoxHarness::Options options;
  options.firstReport = c.firstReport;
  options.openCode = c.openCode;
  GpiBoxHarness h(options);
  h.controller->setOutputState(true, 0);
  // The bus notes the word even when the box was never opened and refuses it, so both cases can be
  // checked alike.
  EXPECT_EQ(h.written(), (Words{0xFEFFFFFFu}));
  EXPECT_EQ(h.delegate.lines, (QStringList{"output A 0 YES"}));
  // Starts at 1 because output 0 is the one just driven.
  for (int32_t j = 1; j < GPIDeviceController::kOutputCount; ++j) EXPECT_FALSE(h.controller->getOutputStateAtIndex(j));
  for (int32_t i = 0; i < GPIDeviceController::kInputCount; ++i) EXPECT_FALSE(h.controller->getInputStateAtIndex(i));
}

// The second case has a first word ready, but its open fails, so the lines are as unknown as when
// the read itself fails.
INSTANTIATE_TEST_SUITE_P(Failures, UnknownLinesTest,
                         ::testing::Values(UnknownLinesCase{"FirstReadFailed", std::nullopt, 0},
                                           UnknownLinesCase{"OpenFailed", 0xFFFFFFFFu, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Pulses ----------------------------------------------------------------------------------

TEST(GPIDeviceControllerTest, APulseInvertsTheOutputForAFifthOfASecond) {
  GpiBoxHarness h;
  // Output 2 is inactive, so the pulse clears bit 26 at once and plans the opposite write for
  // later. The counter tells how many pulses are still under way.
  h.controller->pulseOutputAtIndex(2);
  EXPECT_EQ(h.written(), (Words{0xFBFFFFFFu}));
  EXPECT_EQ(h.controller->pulseCounter(), 1);
  ASSERT_EQ(h.scheduler.pending().size(), 1u);
  EXPECT_EQ(h.scheduler.pending()[0].delay, std::chrono::milliseconds(200));

  // Stops one millisecond short of the end to show that nothing is written early; the next
  // millisecond brings the second write.
  h.scheduler.advance(std::chrono::milliseconds(199));
  EXPECT_EQ(h.written().size(), 1u);
  h.scheduler.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(h.written(), (Words{0xFBFFFFFFu, 0xFFFFFFFFu}));
  EXPECT_EQ(h.controller->pulseCounter(), 0);
  EXPECT_EQ(h.delegate.lines, (QStringList{"output A 2 YES", "output A 2 NO"}));
}

// A pulse inverts whatever state it finds, so an active output goes inactive first and active
// again at the end.
TEST(GPIDeviceControllerTest, APulseOnAnActiveOutputReleasesItForAWhile) {
  GpiBoxHarness::Options options;
  options.firstReport = 0xFEFFFFFFu;
  GpiBoxHarness h(options);
  // Goes through the output's own object, which must lead to the same pulse as pulseOutputAtIndex.
  h.controller->outputs()[0]->handlePulseCommand();
  h.scheduler.advance(std::chrono::milliseconds(200));
  EXPECT_EQ(h.written(), (Words{0xFFFFFFFFu, 0xFEFFFFFFu}));
  EXPECT_EQ(h.delegate.lines, (QStringList{"output A 0 NO", "output A 0 YES"}));
}

// While a pulse is under way the box's own view of its outputs is not taken from reports.
struct PulseReportCase {
  const char* name;
  friend void PrintTo(const PulseReportCase& c, std::ostream* os) { *os << c.name; }
  // False lets the pulse run out before the report is sent.
  bool duringPulse;
  uint32_t report;
  QStringList expected;  // after the pulse's own lines
};

class PulseReportTest : public ::testing::TestWithParam<PulseReportCase> {};

// Reports are taken in at two moments of a pulse on output 2. Inputs count at both, while output
// bits count again once the counter is back at zero.
TEST_P(PulseReportTest, OutputBitsOfReportsCountOnlyWithoutAPulse) {
  const auto& c = GetParam();
  GpiBoxHarness h;
  h.controller->pulseOutputAtIndex(2);
  if (!c.duringPulse) h.scheduler.advance(std::chrono::milliseconds(200));
  // Removes the pulse's own lines, so that what remains comes from the report.
  h.delegate.lines.clear();
  ASSERT_TRUE(h.bus.report("A", c.report));
  EXPECT_EQ(h.delegate.lines, c.expected);
}

// 0xFAFFFFFE has outputs 0 and 2 and input 0 active, yet during the pulse just the input is
// reported. In the last case the pulse has already released output 2, so 0xFBFFFFFF is a real
// change and is announced.
INSTANTIATE_TEST_SUITE_P(
    Reports, PulseReportTest,
    ::testing::Values(
        // The box reports its outputs as they were before the pulse's write reached it.
        PulseReportCase{"StaleOutputsDuringThePulse", true, 0xFFFFFFFEu, {"input A 0 YES"}},
        PulseReportCase{"OtherOutputDuringThePulse", true, 0xFAFFFFFEu, {"input A 0 YES"}},
        PulseReportCase{"OutputsOnlyDuringThePulse", true, 0xFFFFFFFFu, {}},
        PulseReportCase{"OutputsAfterThePulse", false, 0xFEFFFFFEu, {"input A 0 YES", "output A 0 YES"}},
        PulseReportCase{"OutputsOnlyAfterThePulse", false, 0xFBFFFFFFu, {"output A 2 YES"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The planned end holds a shared reference to the controller. Without it, letting go of the
// controller mid-pulse would leave the output inverted.
TEST(GPIDeviceControllerTest, APendingPulseEndKeepsTheControllerAlive) {
  GpiBoxHarness h;
  h.controller->pulseOutputAtIndex(1);
  std::weak_ptr<GPIDeviceController> weak = h.controller;
  // Gives up the harness's own reference; the box must stay open because the second write is still
  // to come.
  h.controller.reset();
  ASSERT_FALSE(weak.expired());
  EXPECT_EQ(h.bus.closeCount("A"), 0);

  // Running the end writes the output back and then frees the last reference, which closes the
  // box.
  h.scheduler.advance(std::chrono::milliseconds(200));
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(h.written(), (Words{0xFDFFFFFFu, 0xFFFFFFFFu}));
  EXPECT_EQ(h.bus.closeCount("A"), 1);
}

// Without a scheduler of its own the pulse ends on a timer of the main thread.
TEST(GPIDeviceControllerTest, APulseEndsOnTheMainLoopByDefault) {
  // Built by hand and not with the harness, because the harness brings the manual scheduler this
  // test must do without.
  ScriptedGpiBus bus;
  bus.start();
  auto device = bus.arrive("A");
  // No delay function is set here, which makes the controller fall back on its main-thread timer.
  GPIDeviceControllerEnvironment environment;
  environment.console = [](const QString&) {};
  auto controller = GPIDeviceController::initWithDeviceRef(device, "A", environment);
  controller->pulseOutputAtIndex(3);
  EXPECT_EQ(bus.writtenWords("A"), (Words{0xF7FFFFFFu}));
  // The timer fires only while the main loop runs, so the test has to spin it and not just sleep.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return bus.writtenWords("A").size() == 2; }));
  EXPECT_EQ(bus.writtenWords("A"), (Words{0xF7FFFFFFu, 0xFFFFFFFFu}));
  EXPECT_EQ(controller->pulseCounter(), 0);
}

// ---- Lines, bits and descriptions ------------------------------------------------------------

TEST(GPIDeviceControllerTest, ReleaseClosesTheBox) {
  GpiBoxHarness h;
  EXPECT_TRUE(h.bus.isOpen("A"));
  // No pulse is pending, so this is the last reference and the box is closed at once.
  h.controller.reset();
  EXPECT_FALSE(h.bus.isOpen("A"));
  EXPECT_EQ(h.bus.closeCount("A"), 1);
  EXPECT_FALSE(h.bus.report("A", 0xFFFFFFFEu));
}

struct BitCase {
  // These cases have no name field, so the suite uses GoogleTest's numbering and this text tells
  // which bit failed.
  friend void PrintTo(const BitCase& c, std::ostream* os) { *os << "bit " << c.index; }
  int32_t index;
  uint32_t word;
  // The word after setBitAtIndex, which writes a 1 and so makes the line inactive.
  uint32_t set;
  uint32_t cleared;
  // What bitValueAtIndex gives: true for a 0 bit, the opposite of the bit's plain value.
  bool active;
};

class BitTest : public ::testing::TestWithParam<BitCase> {};

TEST_P(BitTest, BitNumbersAreTakenModuloThirtyTwo) {
  const auto& c = GetParam();
  uint32_t word = c.word;
  GPIDeviceController::setBitAtIndex(c.index, &word);
  EXPECT_EQ(word, c.set);
  // Starts again from the given word, because the call above changed it in place.
  word = c.word;
  GPIDeviceController::clearBitAtIndex(c.index, &word);
  EXPECT_EQ(word, c.cleared);
  EXPECT_EQ(GPIDeviceController::bitValueAtIndex(c.index, c.word), c.active);
}

// Index 32 wraps to bit 0 and 33 to bit 1: 0xFFFFFFFD has bit 1 at 0, so 33 counts as active. Bit
// 31 guards the top of the word, where a signed shift could go wrong.
INSTANTIATE_TEST_SUITE_P(Bits, BitTest,
                         ::testing::Values(BitCase{0, 0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFEu, true},
                                           BitCase{0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFEu, false},
                                           BitCase{31, 0x00000000u, 0x80000000u, 0x00000000u, true},
                                           BitCase{32, 0x00000000u, 0x00000001u, 0x00000000u, true},
                                           BitCase{33, 0xFFFFFFFDu, 0xFFFFFFFFu, 0xFFFFFFFDu, true},
                                           BitCase{24, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFEFFFFFFu, false}));

TEST(GPIDeviceControllerTest, JSONListsEveryLineWithItsState) {
  GpiBoxHarness::Options options;
  // B is 1011, which clears bit 30, and 30 - 24 gives output 6.
  options.firstReport = 0xBFFFFFFEu;  // input 0 and output 6 active
  GpiBoxHarness h(options);
  const auto& c = *h.controller;

  const QVariantMap description = c.JSONDescription();
  EXPECT_EQ(description.value("serial_number").toString(), "A");
  EXPECT_EQ(description.value("input_count").toInt(), 24);
  EXPECT_EQ(description.value("output_count").toInt(), 8);
  // The description holds the counts and the serial number and nothing more; the lines come from
  // the calls below.
  EXPECT_EQ(description.size(), 3);

  const QVariantList inputs = c.JSONInputs();
  ASSERT_EQ(inputs.size(), 24);
  for (int i = 0; i < inputs.size(); ++i) {
    const QVariantMap line = inputs[i].toMap();
    EXPECT_EQ(line.value("index").toInt(), i);
    EXPECT_EQ(line.value("state").toBool(), i == 0) << "input " << i;
    // The list and the single lookup must give equal maps, so a key added to one has to be added
    // to the other.
    EXPECT_EQ(line, c.JSONInputAtIndex(i));
  }
  const QVariantList outputs = c.JSONOutputs();
  ASSERT_EQ(outputs.size(), 8);
  for (int j = 0; j < outputs.size(); ++j) {
    const QVariantMap line = outputs[j].toMap();
    EXPECT_EQ(line.value("index").toInt(), j);
    EXPECT_EQ(line.value("state").toBool(), j == 6) << "output " << j;
    EXPECT_EQ(line, c.JSONOutputAtIndex(j));
  }
}

TEST(GPIDeviceControllerTest, LineObjectsReadTheirOwnLines) {
  GpiBoxHarness::Options options;
  // The E clears bit 28, which is output 4, and the 7 in 0x7FFF clears bit 15.
  options.firstReport = 0xEFFF7FFFu;  // input 15 and output 4 active
  GpiBoxHarness h(options);
  const auto& c = *h.controller;
  ASSERT_EQ(c.inputs().size(), 24u);
  ASSERT_EQ(c.outputs().size(), 8u);
  for (size_t i = 0; i < c.inputs().size(); ++i) {
    EXPECT_EQ(c.inputs()[i]->index(), int32_t(i));
    EXPECT_EQ(c.inputs()[i]->state(), i == 15) << "input " << i;
  }
  for (size_t j = 0; j < c.outputs().size(); ++j) {
    // Output objects are numbered from 0 within the outputs, not by their bit in the word.
    EXPECT_EQ(c.outputs()[j]->index(), int32_t(j));
    EXPECT_EQ(c.outputs()[j]->state(), j == 4) << "output " << j;
  }
  EXPECT_EQ(c.serialNumber(), "A");
  EXPECT_EQ(c.deviceRef(), h.device);
}

}  // namespace
