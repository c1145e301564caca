#include "GpiHarness.h"
#include "HidapiGpiBus.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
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
          const bool same = std::find(handedOut.begin(), handedOut.end(), device) != handedOut.end();
          if (!same) lines.append("unknown device");
        });
  }

  std::vector<Listing> listings;
  size_t looks = 0;
  QStringList lines;
  std::vector<std::shared_ptr<GpiDeviceIo>> handedOut;
  HidapiGpiBus bus;
};

struct ListingCase {
  const char* name;
  std::vector<Listing> listings;  // one per look; the first at start
  QStringList expected;
  friend void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }
};

class HidapiGpiBusListingTest : public ::testing::TestWithParam<ListingCase> {};

TEST_P(HidapiGpiBusListingTest, ReportsArrivalsAndDeparturesByPath) {
  const auto& c = GetParam();
  ListedBus b;
  b.listings = c.listings;
  b.bus.start();
  for (size_t i = 1; i < c.listings.size(); ++i) b.bus.poll();
  EXPECT_EQ(b.lines, c.expected);
  EXPECT_EQ(b.bus.pollCount(), int(c.listings.size()));
  b.bus.stop();
}

const GpiInterfaceInfo kA0 = interface("0001:0004:00", "A", 0);
const GpiInterfaceInfo kA1 = interface("0001:0004:01", "A", 1);
const GpiInterfaceInfo kB0 = interface("0001:0007:00", "B", 0);
const GpiInterfaceInfo kA0Again = interface("0001:0009:00", "A", 0);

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
  EXPECT_EQ(b.lines, (QStringList{"arrive 0001:0004:00", "arrive 0001:0004:00"}));
  b.bus.stop();
}

// A listed box that hidapi cannot open: the hub logs it and its writes fail with hidapi's code.
TEST(HidapiGpiBusTest, ABoxThatCannotBeOpenedThroughHidapi) {
  HidapiGpiBus bus([] { return Listing{interface("no-such-device", "A", 0)}; });
  QStringList console;
  GPIGlobalController::Environment environment;
  environment.bus = &bus;
  environment.device.console = [&](const QString& line) { console.append(line); };
  GPIGlobalController hub(environment);
  ASSERT_EQ(hub.devices().size(), 1u);
  hub.devices()[0]->setOutputState(true, 0);
  EXPECT_EQ(console, (QStringList{"Error opening Tallyvox device (-1)", "Cannot write to Tallyvox (-1)"}));
}

// The real enumeration where no box is plugged in (and, in containers, no USB at all).
TEST(HidapiGpiBusTest, StartsLooksAndStopsWithNoBox) {
  if (!HidapiGpiBus::enumerateBoxes().empty()) GTEST_SKIP() << "a GPI box is plugged in";
  HidapiGpiBus bus;
  int changes = 0;
  bus.setHandlers([&](const auto&) { ++changes; }, [&](const auto&) { ++changes; });
  bus.start();
  EXPECT_EQ(bus.pollCount(), 1);
  // The second look comes from the bus's own timer.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return bus.pollCount() >= 2; }));
  bus.stop();
  const int looks = bus.pollCount();
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(bus.isStarted());
  TestSupport::drainMainQueue();
  EXPECT_EQ(bus.pollCount(), looks);
}

}  // namespace
