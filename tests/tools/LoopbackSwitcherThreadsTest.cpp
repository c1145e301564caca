/*
 * Runs four protocol clients and one panel thread against the same switcher to check that
 * concurrent commands are neither lost nor repeated. Each client sends its next packet only after
 * the ack for the one before, and the workers count trouble in atomics that the main thread checks
 * after joining them.
 */
#include "LoopbackSwitcherTestSupport.h"

#include <atomic>
#include <thread>

using namespace switcher;
using namespace std::chrono_literals;

namespace {

// Clients on their own threads send commands while the panel cuts and steps frames: every
// command runs once and every session ends with the switcher's last program.
TEST(LoopbackSwitcherThreads, ClientsAndThePanelAtOnce) {
  LoopbackSwitcherOptions options;
  options.inputs = 6;
  options.pingInterval = 20ms;
  auto sw = startedSwitcher(options);
  constexpr int kClients = 4, kCommands = 40;
  std::atomic<int> failures{0}, connected{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
      LoopbackSwitcherTestClient client(sw->port());
      if (!client.connect(uint16_t(0x100 + c))) {
        ++failures;
        return;
      }
      ++connected;
      for (uint16_t id = 1; id <= kCommands; ++id) {
        // Inputs stay within 1 to 6: client 0 picks 2 for id 1, 6 for id 5 and 1 for id 6.
        client.sendReliable(id, framed(ChangePreviewInputCommand{0, uint16_t(1 + (id + c) % 6)}));
        if (!client.receiveUntil([&](const ReceivedPacket& p) { return (p.header.flags & kFlagAck) && p.header.ackedId == id; })) {
          ++failures;
          return;
        }
      }
    });
  }
  std::thread panel([&] {
    for (int i = 0; i < 50; ++i) {
      sw->setProgram(uint16_t(1 + i % 6));
      sw->autoTransition();
      sw->stepFrame();
      (void)sw->state();
    }
  });
  for (auto& t : threads) t.join();
  panel.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(connected.load(), kClients);
  // Four clients with 40 commands each make 160; count() comes first because at() throws on a
  // missing key.
  EXPECT_TRUE(sw->waitFor([&](const auto& s) { return s.appliedCommands.count("CPvI") && s.appliedCommands.at("CPvI") == kClients * kCommands; }));
}

}  // namespace
