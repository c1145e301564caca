/*
 * Checks the hub that keeps a list of GPI box controllers as boxes arrive on and leave a scripted
 * bus. An arrival creates a controller, adds it to the list and is reported to the delegate; a
 * departure takes it out again, and changes on a listed box are passed on to the same delegate.
 * The selection is a stored serial number and need not name a box that is present. The last tests
 * end a box or the hub while a pulse is under way, since the pulse outlives both.
 */
#include "GpiHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// A hub on a scripted bus, its reports written down.
struct HubHarness {
  HubHarness() { makeHub(); }

  // The bus, the clock and the console have to be in the environment before the hub is made, since
  // they are handed over at construction. The delegate is set afterwards, which is early enough
  // while the bus is still empty.
  void makeHub() {
    GPIGlobalController::Environment environment;
    environment.bus = &bus;
    environment.device.performAfterDelay = scheduler.performAfterDelay();
    // Every box the hub creates writes its console lines into this one list.
    environment.device.console = [this](const QString& line) { console.append(line); };
    hub = std::make_unique<GPIGlobalController>(environment);
    hub->setDelegate(&delegate);
  }

  // Serial numbers in the hub's own order, which the arrival cases compare.
  QStringList serials() const {
    QStringList list;
    for (const auto& device : hub->devices()) list.append(device->serialNumber());
    return list;
  }

  ScriptedGpiBus bus;
  ManualScheduler scheduler;
  RecordingGpiDelegate delegate;
  QStringList console;
  // Declared last and so destroyed first, while the bus, scheduler, delegate and console it works
  // with still exist.
  std::unique_ptr<GPIGlobalController> hub;
};

// ---- Arrivals and departures -----------------------------------------------------------------

struct ArrivalCase {
  const char* name;
  friend void PrintTo(const ArrivalCase& c, std::ostream* os) { *os << c.name; }
  // Runs once the hub is listening, so each arrival and departure is handled as it happens.
  std::function<void(ScriptedGpiBus&)> script;
  QStringList expected;
  QStringList devices;
};

class HubArrivalTest : public ::testing::TestWithParam<ArrivalCase> {};

// Compares both the reports and the final list, so a box that is announced but not kept, or kept
// but not announced, fails.
TEST_P(HubArrivalTest, KeepsOneControllerPerBoxInOrderOfArrival) {
  const auto& c = GetParam();
  HubHarness h;
  c.script(h.bus);
  EXPECT_EQ(h.delegate.lines, c.expected);
  EXPECT_EQ(h.serials(), c.devices);
  EXPECT_TRUE(h.console.isEmpty()) << h.console.join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, HubArrivalTest,
    ::testing::Values(
        ArrivalCase{"OneBox", [](ScriptedGpiBus& b) { b.arrive("A"); }, {"connect A"}, {"A"}},
        ArrivalCase{"TwoBoxesInOrder",
                    [](ScriptedGpiBus& b) {
                      // B comes before A to show that the list follows arrival and is not sorted
                      // by serial number.
                      b.arrive("B");
                      b.arrive("A");
                    },
                    {"connect B", "connect A"},
                    {"B", "A"}},
        ArrivalCase{"RepeatedSerialIgnored",
                    [](ScriptedGpiBus& b) {
                      b.arrive("A");
                      // The same serial number again gives neither a second controller nor a
                      // second report.
                      b.arrive("A");
                    },
                    {"connect A"},
                    {"A"}},
        ArrivalCase{"OtherInterfacesIgnored",
                    [](ScriptedGpiBus& b) {
                      // The second argument is the interface. Just interface 0 makes a box; others
                      // are passed over, even with a serial number not seen before.
                      b.arrive("A", 1);
                      b.arrive("B", 2);
                    },
                    {},
                    {}},
        ArrivalCase{"BoxWithBothInterfaces",
                    [](ScriptedGpiBus& b) {
                      // Interface 1 comes first and must not take the serial number, or the real
                      // one after it would be ignored as a repeat.
                      b.arrive("A", 1);
                      b.arrive("A", 0);
                    },
                    {"connect A"},
                    {"A"}},
        ArrivalCase{"Departure",
                    [](ScriptedGpiBus& b) {
                      b.arrive("A");
                      b.arrive("B");
                      b.leave("A");
                    },
                    {"connect A", "connect B", "disconnect A"},
                    {"B"}},
        ArrivalCase{"OtherInterfaceLeavingKeepsTheBox",
                    [](ScriptedGpiBus& b) {
                      b.arrive("A");
                      b.arrive("A", 1);
                      // Carries the listed box's serial number but is another device, so the box
                      // has to stay.
                      b.leave("A", 1);
                    },
                    {"connect A"},
                    {"A"}},
        ArrivalCase{"UnlistedDeviceLeavingIgnored",
                    [](ScriptedGpiBus& b) {
                      b.arrive("A");
                      // This device was never listed because its serial number was taken. Its
                      // departure has to be matched by device; matching by serial number would
                      // remove the first box.
                      auto repeated = b.arrive("A");
                      b.leave(repeated);
                    },
                    {"connect A"},
                    {"A"}},
        ArrivalCase{"BackAgain",
                    [](ScriptedGpiBus& b) {
                      b.arrive("A");
                      b.arrive("B");
                      b.leave("A");
                      // A box that returns is a new arrival and goes to the end of the list,
                      // behind B.
                      b.arrive("A");
                    },
                    {"connect A", "connect B", "disconnect A", "connect A"},
                    {"B", "A"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GPIGlobalControllerTest, ABoxThatCannotBeOpenedIsLoggedAndListed) {
  HubHarness h;
  // The last argument makes the open fail with code 7. The box is still listed and announced, so
  // the user can see that it is there.
  h.bus.arrive("A", 0, ScriptedGpiBus::kIdleWord, 7);
  EXPECT_EQ(h.console, (QStringList{"Error opening Tallyvox device (7)"}));
  EXPECT_EQ(h.serials(), (QStringList{"A"}));
  EXPECT_EQ(h.delegate.lines, (QStringList{"connect A"}));
}

TEST(GPIGlobalControllerTest, BoxesPresentAtStartAreFoundInOrder) {
  ScriptedGpiBus bus;
  // These boxes arrive before a hub exists, so the hub has to find them while it is being
  // constructed.
  bus.arrive("B");
  bus.arrive("C", 1);
  bus.arrive("A");
  RecordingGpiDelegate delegate;
  GPIGlobalController::Environment environment;
  environment.bus = &bus;
  environment.device.console = [](const QString&) {};
  // Passed in the environment and not through setDelegate, because the connect reports are made
  // during construction and would be missed otherwise.
  environment.delegate = &delegate;
  GPIGlobalController hub(environment);
  EXPECT_EQ(hub.delegate(), &delegate);
  EXPECT_EQ(delegate.lines, (QStringList{"connect B", "connect A"}));
  ASSERT_EQ(hub.devices().size(), 2u);
  EXPECT_EQ(hub.devices()[0]->serialNumber(), "B");
  EXPECT_EQ(hub.devices()[1]->serialNumber(), "A");
  // The first box found becomes the selection, just as with a later first arrival.
  EXPECT_EQ(hub.selectedDeviceSerialNumber(), "B");
  EXPECT_TRUE(bus.isOpen("B"));
  // An interface the hub passes over must not be opened either.
  EXPECT_FALSE(bus.isOpen("C", 1));
}

TEST(GPIGlobalControllerTest, TheFirstReadReportsNothingAndLaterChangesArePassedOn) {
  HubHarness h;
  h.bus.arrive("A", 0, 0xFFFFFFFEu);  // input 0 already active
  // Equal to the first read, so it adds no line.
  ASSERT_TRUE(h.bus.report("A", 0xFFFFFFFEu));
  // Bit 0 goes back to 1 and bit 2 to 0, which gives "input A 0 NO" followed by "input A 2 YES".
  ASSERT_TRUE(h.bus.report("A", 0xFFFFFFFBu));
  h.hub->deviceWithSerialNumber("A")->setOutputState(true, 3);
  EXPECT_EQ(h.delegate.lines,
            (QStringList{"connect A", "input A 0 NO", "input A 2 YES", "output A 3 YES"}));
  // Input 2 is active at this point, yet its bit is high in the written word; just bit 27 is
  // cleared.
  EXPECT_EQ(h.bus.writtenWords("A"), (std::vector<uint32_t>{0xF7FFFFFFu}));
}

TEST(GPIGlobalControllerTest, DepartureClosesTheBoxAndItsReportsStop) {
  HubHarness h;
  h.bus.arrive("A");
  h.bus.leave("A");
  EXPECT_EQ(h.bus.closeCount("A"), 1);
  EXPECT_EQ(h.hub->deviceWithSerialNumber("A"), nullptr);
  // Coming back makes a fresh controller. If the old one were still listening, the report below
  // would add its input line twice.
  h.bus.arrive("A");
  ASSERT_TRUE(h.bus.report("A", 0xFFFFFFFEu));
  EXPECT_EQ(h.delegate.lines, (QStringList{"connect A", "disconnect A", "connect A", "input A 0 YES"}));
}

TEST(GPIGlobalControllerTest, WorksWithoutADelegate) {
  HubHarness h;
  // From here on each step that would report has nobody to tell and must still do its work.
  h.hub->setDelegate(nullptr);
  h.bus.arrive("A");
  // The box is opened and listens even though there is no delegate.
  ASSERT_TRUE(h.bus.report("A", 0xFFFFFFFEu));
  h.hub->deviceWithSerialNumber("A")->setOutputState(true, 0);
  h.bus.leave("A");
  EXPECT_TRUE(h.delegate.lines.isEmpty());
  EXPECT_TRUE(h.hub->devices().empty());
}

TEST(GPIGlobalControllerTest, WithoutABusThereIsNoBox) {
  // A default environment has no bus. Lookups then give an empty list, a null device and -1.
  GPIGlobalController hub(GPIGlobalController::Environment{});
  EXPECT_TRUE(hub.devices().empty());
  EXPECT_EQ(hub.selectedDevice(), nullptr);
  EXPECT_EQ(hub.indexOfDeviceWithSerialNumber("A"), -1);
}

TEST(GPIGlobalControllerTest, LooksBoxesUpBySerialAndByDevice) {
  HubHarness h;
  auto a = h.bus.arrive("A");
  auto b = h.bus.arrive("B");
  // Shares B's serial number but is a different device, so looking it up by device gives -1 while
  // looking up "B" gives 1.
  auto repeated = h.bus.arrive("B");
  auto other = h.bus.arrive("A", 1);
  EXPECT_EQ(h.hub->indexOfDeviceWithSerialNumber("A"), 0);
  EXPECT_EQ(h.hub->indexOfDeviceWithSerialNumber("B"), 1);
  EXPECT_EQ(h.hub->indexOfDeviceWithSerialNumber("Z"), -1);
  EXPECT_EQ(h.hub->indexOfDeviceWithDeviceRef(a), 0);
  EXPECT_EQ(h.hub->indexOfDeviceWithDeviceRef(b), 1);
  EXPECT_EQ(h.hub->indexOfDeviceWithDeviceRef(repeated), -1);
  EXPECT_EQ(h.hub->indexOfDeviceWithDeviceRef(other), -1);
  // A null device must not match an entry by accident.
  EXPECT_EQ(h.hub->indexOfDeviceWithDeviceRef(nullptr), -1);
  EXPECT_EQ(h.hub->deviceWithSerialNumber("B"), h.hub->devices()[1].get());
  EXPECT_EQ(h.hub->deviceWithSerialNumber("B")->deviceRef(), b);
}

// ---- Selection -------------------------------------------------------------------------------

struct SelectionCase {
  const char* name;
  friend void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }
  std::function<void(HubHarness&)> script;
  QString selected;
  // Needed beside the text because Qt treats a null QString and an empty one as equal when
  // comparing.
  bool isNull;        // the selection is nil, not an empty text
  QString selectedBox;  // the serial of selectedDevice(), "" for none
};

class HubSelectionTest : public ::testing::TestWithParam<SelectionCase> {};

// Checks the stored serial number and the box it leads to separately, since a serial number may be
// stored whose box is absent.
TEST_P(HubSelectionTest, FollowsTheSelectionRules) {
  const auto& c = GetParam();
  HubHarness h;
  c.script(h);
  EXPECT_EQ(h.hub->selectedDeviceSerialNumber(), c.selected);
  EXPECT_EQ(h.hub->selectedDeviceSerialNumber().isNull(), c.isNull);
  auto* box = h.hub->selectedDevice();
  EXPECT_EQ(box ? box->serialNumber() : QString(""), c.selectedBox);
}

// The stored text starts empty and not null. Selecting "" picks the first box, and with no box it
// leaves a null text; a later arrival fills the selection in either state.
INSTANTIATE_TEST_SUITE_P(
    Rules, HubSelectionTest,
    ::testing::Values(
        SelectionCase{"EmptyAtFirst", [](HubHarness&) {}, "", false, ""},
        SelectionCase{"FirstArrivalSelected",
                      [](HubHarness& h) {
                        h.bus.arrive("A");
                        // B arrives while A is selected and must not take the selection over.
                        h.bus.arrive("B");
                      },
                      "A", false, "A"},
        SelectionCase{"ArrivalKeepsAStoredSelection",
                      [](HubHarness& h) {
                        // Stored before a box is there, so the arrival of A finds a selection and
                        // leaves it, even though Z is absent.
                        h.hub->setSelectedDeviceSerialNumber("Z");
                        h.bus.arrive("A");
                      },
                      "Z", false, ""},
        SelectionCase{"PresentBoxSelected",
                      [](HubHarness& h) {
                        h.bus.arrive("A");
                        h.bus.arrive("B");
                        h.hub->selectDeviceWithSerialNumber("B");
                      },
                      "B", false, "B"},
        SelectionCase{"AbsentBoxNotSelected",
                      [](HubHarness& h) {
                        h.bus.arrive("A");
                        // Z is not in the list, so this call changes nothing and A stays selected.
                        h.hub->selectDeviceWithSerialNumber("Z");
                      },
                      "A", false, "A"},
        SelectionCase{"EmptyTextSelectsTheFirstBox",
                      [](HubHarness& h) {
                        h.bus.arrive("A");
                        h.bus.arrive("B");
                        // Moves the selection away from A first; otherwise the next call could do
                        // nothing and still pass.
                        h.hub->selectDeviceWithSerialNumber("B");
                        h.hub->selectDeviceWithSerialNumber("");
                      },
                      "A", false, "A"},
        SelectionCase{"EmptyTextWithoutABoxSelectsNothing",
                      [](HubHarness& h) { h.hub->selectDeviceWithSerialNumber(""); }, QString(), true, ""},
        SelectionCase{"NothingSelectedThenAnArrival",
                      [](HubHarness& h) {
                        // With no box present this leaves a null selection, which the next arrival
                        // must treat like an empty one.
                        h.hub->selectDeviceWithSerialNumber("");
                        h.bus.arrive("B");
                      },
                      "B", false, "B"},
        SelectionCase{"SelectedBoxLeaves",
                      [](HubHarness& h) {
                        h.bus.arrive("A");
                        h.bus.arrive("B");
                        // The serial number is kept but selectedDevice() gives none. B is not
                        // selected in its place.
                        h.bus.leave("A");
                      },
                      "A", false, ""},
        SelectionCase{"StoredAsGiven",
                      [](HubHarness& h) {
                        h.bus.arrive("A");
                        // Unlike selectDeviceWithSerialNumber, this setter stores the text without
                        // looking for the box.
                        h.hub->setSelectedDeviceSerialNumber("Z");
                      },
                      "Z", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Pulses across a departure ---------------------------------------------------------------

TEST(GPIGlobalControllerTest, ABoxLeavingMidPulse) {
  HubHarness h;
  h.bus.arrive("A");
  // Writes 0xFEFFFFFF now and plans the opposite write, whose block keeps the controller alive.
  h.hub->deviceWithSerialNumber("A")->pulseOutputAtIndex(0);
  std::weak_ptr<GPIDeviceController> weak = h.hub->devices()[0];
  h.bus.leave("A");
  // The hub drops the box at once, although the controller still lives on in the planned block.
  EXPECT_TRUE(h.hub->devices().empty());
  ASSERT_FALSE(weak.expired());

  // Uses the controller's own constant, so the test still reaches the pulse's end if the duration
  // changes.
  h.scheduler.advance(GPIDeviceController::kPulseDuration);
  EXPECT_TRUE(weak.expired());
  // The end still tries its write, which the gone box refuses; the hub has stopped listening.
  EXPECT_EQ(h.bus.writtenWords("A"), (std::vector<uint32_t>{0xFEFFFFFFu, 0xFFFFFFFFu}));
  EXPECT_EQ(h.console, (QStringList{"Cannot write to Tallyvox (-1)"}));
  // There is no "output A 0 NO" after the disconnect: the late change stays inside the controller.
  EXPECT_EQ(h.delegate.lines, (QStringList{"connect A", "output A 0 YES", "disconnect A"}));
  EXPECT_EQ(h.bus.closeCount("A"), 1);
}

TEST(GPIGlobalControllerTest, TheHubGoingMidPulse) {
  HubHarness h;
  h.bus.arrive("A");
  h.hub->deviceWithSerialNumber("A")->pulseOutputAtIndex(4);
  // Ends the hub with the pulse pending. The bus is stopped, but the box's controller stays until
  // its planned write has run.
  h.hub.reset();
  EXPECT_FALSE(h.bus.isStarted());
  h.scheduler.advance(GPIDeviceController::kPulseDuration);
  // The second word puts output 4 back, so the output is not left active when the hub goes.
  EXPECT_EQ(h.bus.writtenWords("A"), (std::vector<uint32_t>{0xEFFFFFFFu, 0xFFFFFFFFu}));
  // The output's return is not reported, because the hub that passed such lines on no longer
  // exists.
  EXPECT_EQ(h.delegate.lines, (QStringList{"connect A", "output A 4 YES"}));
  EXPECT_EQ(h.bus.closeCount("A"), 1);
  // A bus without its hub reports to no one.
  h.bus.arrive("B");
  // Still the two lines from before the hub went, so the arrival of B was not announced.
  EXPECT_EQ(h.delegate.lines.size(), 2);
}

}  // namespace
