/*
 * Runs HidapiGpiBus with its listing function, and in many tests its hidapi device calls, replaced
 * by scripted ones. ListedBus checks which paths the bus reports as arrived or gone from one look
 * to the next. FakeHidHub puts a GPIGlobalController on top, so an output change can be followed
 * down to the written bytes and a report up to the delegate's lines. Reports and read failures
 * come through a reader thread, so tests spin the main queue before checking them, and FakeHid
 * guards its boxes with a mutex. Two tests near the end use the bus's own device calls.
 */
#include "GpiHarness.h"
#include "HidapiGpiBus.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

GpiInterfaceInfo interface(const char* path, const char* serial, int number) {
  GpiInterfaceInfo info;
  info.id = path;
  info.serialNumber = serial;
  info.interfaceNumber = number;
  return info;
}

using Listing = std::vector<GpiInterfaceInfo>;

// A bus whose listings are given one look at a time, its reports written down.
struct ListedBus {
  ListedBus()
      : bus([this] {
          if (listings.empty()) return Listing{};
          // The last listing repeats once the script runs out: with two listings, looks 0, 1, 2
          // and 3 give entries 0, 1, 1 and 1.
          const size_t look = std::min(looks++, listings.size() - 1);
          return listings[look];
        }) {
    bus.setHandlers(
        [this](const std::shared_ptr<GpiDeviceIo>& device) {
          lines.append("arrive " + device->info().id);
          handedOut.push_back(device);
        },
        [this](const std::shared_ptr<GpiDeviceIo>& device) {
          lines.append("leave " + device->info().id);
          // A departure must carry the same object that was handed out on arrival, not a new one
          // for the same path; otherwise the extra line makes the comparison fail.
          const bool same = std::find(handedOut.begin(), handedOut.end(), device) != handedOut.end();
          if (!same) lines.append("unknown device");
        });
  }

  std::vector<Listing> listings;
  size_t looks = 0;
  QStringList lines;
  std::vector<std::shared_ptr<GpiDeviceIo>> handedOut;
  // Declared last, so the members its callbacks use are built before it and destroyed after it.
  HidapiGpiBus bus;
};

struct ListingCase {
  const char* name;
  std::vector<Listing> listings;  // one per look; the first at start
  QStringList expected;
  // GoogleTest prints a parameter through this, so a failing case shows its name.
  friend void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }
};

class HidapiGpiBusListingTest : public ::testing::TestWithParam<ListingCase> {};

TEST_P(HidapiGpiBusListingTest, ReportsArrivalsAndDeparturesByPath) {
  const auto& c = GetParam();
  ListedBus b;
  b.listings = c.listings;
  b.bus.start();
  // start() has already taken the first listing, so the loop begins at 1: three listings mean one
  // start and two polls, and a pollCount() of 3.
  for (size_t i = 1; i < c.listings.size(); ++i) b.bus.poll();
  EXPECT_EQ(b.lines, c.expected);
  EXPECT_EQ(b.bus.pollCount(), int(c.listings.size()));
  b.bus.stop();
}

const GpiInterfaceInfo kA0 = interface("0001:0004:00", "A", 0);
const GpiInterfaceInfo kA1 = interface("0001:0004:01", "A", 1);
const GpiInterfaceInfo kB0 = interface("0001:0007:00", "B", 0);
// Same serial number and interface number as kA0; the path alone tells the two apart, which is
// what makes it a new arrival.
const GpiInterfaceInfo kA0Again = interface("0001:0009:00", "A", 0);

// When one look both loses and gains a box, the departure is reported first: going from kA0 to kB0
// gives "leave 0001:0004:00" before "arrive 0001:0007:00".
INSTANTIATE_TEST_SUITE_P(
    Looks, HidapiGpiBusListingTest,
    ::testing::Values(
        ListingCase{"NothingThere", {{}, {}}, {}},
        ListingCase{"PresentAtStart", {{kA0, kA1}}, {"arrive 0001:0004:00", "arrive 0001:0004:01"}},
        ListingCase{"StillThereIsNoNews", {{kA0}, {kA0}, {kA0}}, {"arrive 0001:0004:00"}},
        ListingCase{"ArrivesLater", {{}, {kB0}}, {"arrive 0001:0007:00"}},
        ListingCase{"Leaves", {{kA0, kA1}, {kA1}}, {"arrive 0001:0004:00", "arrive 0001:0004:01", "leave 0001:0004:00"}},
        ListingCase{"GoneBeforeNew",
                    {{kA0}, {kB0}},
                    {"arrive 0001:0004:00", "leave 0001:0004:00", "arrive 0001:0007:00"}},
        ListingCase{"PluggedAgainNewPath",
                    {{kA0}, {}, {kA0Again}},
                    {"arrive 0001:0004:00", "leave 0001:0004:00", "arrive 0001:0009:00"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HidapiGpiBusTest, StopForgetsTheBusAndStartLooksAgain) {
  ListedBus b;
  b.listings = {{kA0}};
  b.bus.start();
  EXPECT_TRUE(b.bus.isStarted());
  b.bus.stop();
  EXPECT_FALSE(b.bus.isStarted());
  b.bus.start();
  // The one listing answers both starts. stop() adds no "leave" line, and since it forgets the
  // known paths the second start reports the same path as an arrival again.
  EXPECT_EQ(b.lines, (QStringList{"arrive 0001:0004:00", "arrive 0001:0004:00"}));
  b.bus.stop();
}

// hidapi's device calls on boxes that exist only here. Each opened path gets a handle of its own;
// reads wait for scripted reports (an empty one is a failed read) and time out as hidapi's do.
class FakeHid {
 public:
  struct Box {
    std::vector<unsigned char> firstReport = {0, 0xFF, 0xFF, 0xFF, 0xFF};  // report ID, then 4 bytes
    // A whole write is five bytes: the report ID and the four bytes of the word.
    int writeAnswer = 5;
    std::deque<std::vector<unsigned char>> reports;
    std::vector<std::vector<unsigned char>> written;
    bool open = false;
    int closes = 0;
    // Set when a read begins on a closed box, which would mean the reader outlived the handle.
    bool readWhileClosed = false;
  };

  HidapiGpiBus::DeviceCalls calls() {
    HidapiGpiBus::DeviceCalls c;
    c.openPath = [this](const char* path) -> hid_device_* {
      std::lock_guard lock(mutex_);
      auto found = boxes_.find(path);
      // A path that was never added cannot be opened; null is how hidapi reports that.
      if (found == boxes_.end()) return nullptr;
      found->second.open = true;
      return handle(found->first);
    };
    c.getInputReport = [this](hid_device_* h, unsigned char* data, size_t length) {
      std::lock_guard lock(mutex_);
      Box& box = boxOf(h);
      // The caller must put report ID 0 in the first byte before asking, as hidapi requires; any
      // other value fails the call just as an empty first report does.
      if (box.firstReport.empty() || data[0] != 0) return -1;
      const size_t count = std::min(length, box.firstReport.size());
      std::memcpy(data, box.firstReport.data(), count);
      return int(count);
    };
    c.write = [this](hid_device_* h, const unsigned char* data, size_t length) {
      std::lock_guard lock(mutex_);
      Box& box = boxOf(h);
      box.written.emplace_back(data, data + length);
      return box.writeAnswer;
    };
    c.readTimeout = [this](hid_device_* h, unsigned char* data, size_t length, int milliseconds) {
      std::unique_lock lock(mutex_);
      // This reference is used across the wait, during which the mutex is released. It stays valid
      // because map entries do not move when others are added, and nothing here erases one.
      Box& box = boxOf(h);
      if (!box.open) box.readWhileClosed = true;
      // The boxes share one condition variable, so a report for another box wakes this read too;
      // it then finds its own queue empty and waits on.
      changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return !box.reports.empty(); });
      if (box.reports.empty()) return 0;
      auto report = std::move(box.reports.front());
      box.reports.pop_front();
      if (report.empty()) return -1;
      const size_t count = std::min(length, report.size());
      std::memcpy(data, report.data(), count);
      return int(count);
    };
    c.close = [this](hid_device_* h) {
      std::lock_guard lock(mutex_);
      Box& box = boxOf(h);
      box.open = false;
      // Counted rather than flagged, so closing twice would show as 2.
      ++box.closes;
    };
    return c;
  }

  void add(const std::string& path) { add(path, Box()); }
  void add(const std::string& path, Box box) {
    std::lock_guard lock(mutex_);
    boxes_[path] = std::move(box);
  }
  void report(const std::string& path, std::vector<unsigned char> bytes) {
    {
      std::lock_guard lock(mutex_);
      boxes_.at(path).reports.push_back(std::move(bytes));
    }
    // Wakes every waiting read, since a single notification could go to the reader of a different
    // box.
    changed_.notify_all();
  }
  void failRead(const std::string& path) { report(path, {}); }
  void setWriteAnswer(const std::string& path, int answer) {
    std::lock_guard lock(mutex_);
    boxes_.at(path).writeAnswer = answer;
  }
  // Returns a copy made under the lock, so a test can look at it while a reader thread is still
  // changing the original.
  Box box(const std::string& path) {
    std::lock_guard lock(mutex_);
    return boxes_.at(path);
  }

 private:
  // The handle is the address of the box's path in the map, which stays put.
  hid_device_* handle(const std::string& path) {
    return reinterpret_cast<hid_device_*>(const_cast<std::string*>(&boxes_.find(path)->first));
  }
  // Turns the handle back into the path and looks the box up. Callers must already hold mutex_,
  // which cannot be locked twice by one thread, so neither this nor handle() locks it.
  Box& boxOf(hid_device_* h) { return boxes_.at(*reinterpret_cast<const std::string*>(h)); }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Box> boxes_;
};

// A hub on the hidapi bus over fake boxes, with a listing the test changes. `box` is the I/O
// interface's behaviour.
struct FakeHidHub {
  explicit FakeHidHub(FakeHid::Box box = {}) {
    hid.add("0001:0004:00", std::move(box));
    hid.add("0001:0004:01");
    listing = {kA0, kA1};
    // The lambda reads `listing` afresh at each look, so a test changes what is plugged in by
    // assigning to it and calling poll().
    bus = std::make_unique<HidapiGpiBus>([this] { return listing; }, hid.calls());
    GPIGlobalController::Environment environment;
    environment.bus = bus.get();
    environment.device.console = [this](const QString& line) { console.append(line); };
    environment.delegate = &delegate;
    // Making the hub is enough to connect the box: tests find "connect A" right afterwards without
    // starting the bus themselves.
    hub = std::make_unique<GPIGlobalController>(environment);
  }

  // The order matters at teardown: the hub goes first, then the bus it points to, then the fake
  // device calls and listing that the bus uses.
  FakeHid hid;
  Listing listing;
  QStringList console;
  RecordingGpiDelegate delegate;
  std::unique_ptr<HidapiGpiBus> bus;
  std::unique_ptr<GPIGlobalController> hub;
};

using ByteList = std::vector<std::vector<unsigned char>>;

TEST(HidapiGpiBusTest, WordsGoThroughHidapiLittleEndianAfterReportIDZero) {
  FakeHid::Box box;
  box.firstReport = {0, 0xFE, 0xFF, 0xFF, 0x7F};  // input 0 and output 7 active
  FakeHidHub h(box);
  auto* controller = h.hub->deviceWithSerialNumber("A");
  ASSERT_NE(controller, nullptr);
  // Lowest byte first, FE FF FF 7F is 0x7FFFFFFE. A cleared bit means active: bit 0 is input 0,
  // and bit 31 is output 7 because outputs start at bit 24.
  EXPECT_EQ(controller->newReportValue(), 0x7FFFFFFEu);
  EXPECT_FALSE(h.hid.box("0001:0004:01").open);  // the other interface is left alone

  controller->setOutputState(true, 1);
  // Output 1 is bit 25, so the top byte goes from 7F to 7D, keeping output 7 active. The input
  // bits are written as ones even though input 0 is active, hence FF and not FE in the lowest
  // byte.
  EXPECT_EQ(h.hid.box("0001:0004:00").written, (ByteList{{0x00, 0xFF, 0xFF, 0xFF, 0x7D}}));

  // Reports read this way have no report ID in front, unlike the first report. The low byte goes
  // from FE to FB: bit 0 rises, so input 0 turns off, and bit 2 falls, so input 2 turns on.
  h.hid.report("0001:0004:00", {0xFB, 0xFF, 0xFF, 0x7D});
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return h.delegate.lines.size() >= 3; }));
  EXPECT_EQ(h.delegate.lines, (QStringList{"connect A", "output A 1 YES", "input A 0 NO", "input A 2 YES"}));
}

struct HidWriteCase {
  const char* name;
  int answer;
  QStringList console;
  friend void PrintTo(const HidWriteCase& c, std::ostream* os) { *os << c.name; }
};

class HidapiWriteTest : public ::testing::TestWithParam<HidWriteCase> {};

TEST_P(HidapiWriteTest, AnythingButTheWholeReportIsHidapisFailure) {
  const auto& c = GetParam();
  FakeHidHub h;
  h.hid.setWriteAnswer("0001:0004:00", c.answer);
  h.hub->deviceWithSerialNumber("A")->setOutputState(true, 0);
  EXPECT_EQ(h.console, c.console);
}

// A short write of 3 bytes is logged with -1, the same as a failed one, so the console never shows
// the partial count.
INSTANTIATE_TEST_SUITE_P(Answers, HidapiWriteTest,
                         ::testing::Values(HidWriteCase{"Whole", 5, {}},
                                           HidWriteCase{"Failed", -1, {"Cannot write to Tallyvox (-1)"}},
                                           HidWriteCase{"Short", 3, {"Cannot write to Tallyvox (-1)"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HidapiGpiBusTest, AFirstReadThatFailsLeavesTheWordsAsMade) {
  FakeHid::Box box;
  // An empty first report makes getInputReport answer -1. The box must still connect, with both
  // words left at 0xFFFFFFFF, where no input or output is active.
  box.firstReport = {};
  FakeHidHub h(box);
  ASSERT_NE(h.hub->deviceWithSerialNumber("A"), nullptr);
  EXPECT_EQ(h.hub->deviceWithSerialNumber("A")->newReportValue(), 0xFFFFFFFFu);
  EXPECT_EQ(h.hub->deviceWithSerialNumber("A")->oldReportValue(), 0xFFFFFFFFu);
}

TEST(HidapiGpiBusTest, AFailedReadIsADepartureUntilTheBoxHasGone) {
  FakeHidHub h;
  ASSERT_EQ(h.delegate.lines, (QStringList{"connect A"}));
  h.hid.failRead("0001:0004:00");
  // The failure is seen on the reader's thread and reaches the hub through the main queue, so no
  // poll is needed for the disconnect.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return h.delegate.lines.size() >= 2; }));
  EXPECT_EQ(h.delegate.lines, (QStringList{"connect A", "disconnect A"}));
  EXPECT_EQ(h.hid.box("0001:0004:00").closes, 1);
  EXPECT_FALSE(h.hid.box("0001:0004:00").readWhileClosed);

  h.bus->poll();  // still listed: not taken again
  EXPECT_EQ(h.delegate.lines.size(), 2);
  // One look without kA0 is what lets its path count as new again; the poll above showed that a
  // failed box which stays listed is not taken back.
  h.listing = {kA1};
  h.bus->poll();
  h.listing = {kA0, kA1};
  h.bus->poll();  // back on the bus
  EXPECT_EQ(h.delegate.lines, (QStringList{"connect A", "disconnect A", "connect A"}));
}

TEST(HidapiGpiBusTest, ABoxLeavingTheListingIsClosedWithItsReaderStopped) {
  FakeHidHub h;
  h.listing = {};
  h.bus->poll();
  EXPECT_EQ(h.delegate.lines, (QStringList{"connect A", "disconnect A"}));
  EXPECT_EQ(h.hid.box("0001:0004:00").closes, 1);
  // Queued after the departure, when no reader should be left to take it; a third delegate line
  // would mean one was still running.
  h.hid.report("0001:0004:00", {0xFE, 0xFF, 0xFF, 0xFF});
  TestSupport::drainMainQueue();
  EXPECT_EQ(h.delegate.lines.size(), 2);
  EXPECT_FALSE(h.hid.box("0001:0004:00").readWhileClosed);
}

TEST(HidapiGpiBusTest, TheHubGoingClosesItsBoxes) {
  FakeHidHub h;
  h.hub.reset();
  EXPECT_EQ(h.hid.box("0001:0004:00").closes, 1);
  // The bus belongs to the fixture and outlives the hub, so it can still be asked here whether the
  // hub stopped it on the way out.
  EXPECT_FALSE(h.bus->isStarted());
}

// A listed box that hidapi cannot open: the hub logs it and its writes fail with hidapi's code.
TEST(HidapiGpiBusTest, ABoxThatCannotBeOpenedThroughHidapi) {
  // No device calls are passed, so the bus uses its own, and the made-up path fails to open.
  HidapiGpiBus bus([] { return Listing{interface("no-such-device", "A", 0)}; });
  QStringList console;
  GPIGlobalController::Environment environment;
  environment.bus = &bus;
  environment.device.console = [&](const QString& line) { console.append(line); };
  GPIGlobalController hub(environment);
  // The box stays in the hub's list although opening it failed, so the write below still has a
  // controller to go through.
  ASSERT_EQ(hub.devices().size(), 1u);
  hub.devices()[0]->setOutputState(true, 0);
  EXPECT_EQ(console, (QStringList{"Error opening Tallyvox device (-1)", "Cannot write to Tallyvox (-1)"}));
}

// The real enumeration where no box is plugged in (and, in containers, no USB at all).
TEST(HidapiGpiBusTest, StartsLooksAndStopsWithNoBox) {
  // A real box would be reported as an arrival and break the check that nothing changed.
  if (!HidapiGpiBus::enumerateBoxes().empty()) GTEST_SKIP() << "a GPI box is plugged in";
  HidapiGpiBus bus;
  int changes = 0;
  // Arrivals and departures share one counter, as neither may happen here.
  bus.setHandlers([&](const auto&) { ++changes; }, [&](const auto&) { ++changes; });
  bus.start();
  EXPECT_EQ(bus.pollCount(), 1);
  // The second look comes from the bus's own timer.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return bus.pollCount() >= 2; }));
  bus.stop();
  // Read after stop(), so a look still waiting in the main queue would raise the count during the
  // drain.
  const int looks = bus.pollCount();
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(bus.isStarted());
  TestSupport::drainMainQueue();
  EXPECT_EQ(bus.pollCount(), looks);
}

}  // namespace
