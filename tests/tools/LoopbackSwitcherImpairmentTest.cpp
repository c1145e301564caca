/*
 * Runs packets over a link that loses, doubles and reorders them, first through the link object
 * alone and then between a client and a running switcher. The first part checks exact sequences
 * and that a seed repeats its choices. The second resends each command until it is acknowledged
 * and then compares the switcher's count of applied commands with the number sent, so a repeated
 * packet that ran twice would show.
 */
#include "LoopbackSwitcherTestSupport.h"

using namespace switcher;
using namespace std::chrono_literals;

namespace {

// Each call builds a new link, so the random sequence starts again from the seed. Nothing releases
// a packet still held back at the end, so it is missing from the result.
std::vector<int> passAll(const LinkImpairmentSettings& settings, const std::vector<int>& packets) {
  LinkImpairments<int> link(settings);
  std::vector<int> out;
  for (int p : packets) link.pass(p, [&](int delivered) { out.push_back(delivered); });
  return out;
}

// With reordering at 1, packet 1 waits until 2 has passed, then 3 waits for 4. Packet 5 has no
// successor and never comes out.
TEST(LinkImpairments, LosesDoublesAndReordersAsAsked) {
  struct Row {
    const char* label;
    LinkImpairmentSettings settings;
    std::vector<int> expected;
  };
  const std::vector<int> packets = {1, 2, 3, 4, 5};
  const std::vector<Row> rows = {
      {"none", {}, {1, 2, 3, 4, 5}},
      {"all lost", {.loss = 1}, {}},
      {"all doubled", {.duplicate = 1}, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5}},
      {"each held back behind the next", {.reorder = 1}, {2, 1, 4, 3}},  // the last stays held
  };
  for (const Row& row : rows) EXPECT_EQ(passAll(row.settings, packets), row.expected) << row.label;

  std::vector<int> many(200);
  for (int i = 0; i < 200; ++i) many[size_t(i)] = i;
  const LinkImpairmentSettings half{.loss = 0.5, .seed = 42};
  const auto once = passAll(half, many);
  EXPECT_EQ(passAll(half, many), once);  // seeded: the same packets go
  // About 100 of 200 are expected at a loss of one half; the wide limits only rule out a link that
  // loses far too few or too many.
  EXPECT_GT(once.size(), 50u);
  EXPECT_LT(once.size(), 150u);
  EXPECT_NE(passAll({.loss = 0.5, .seed = 43}, many), once);
}

// Sends one reliable packet until its ack arrives; resent after each quiet interval.
bool sendUntilAcked(LoopbackSwitcherTestClient& client, uint16_t id, const std::vector<uint8_t>& payload) {
  // At 40 ms a round this gives up after about 8 seconds.
  for (int attempt = 0; attempt < 200; ++attempt) {
    client.sendReliable(id, payload);
    // An ack for a later packet also counts if it covers this one, since the ack for this one may
    // itself be lost.
    if (client.receiveUntil([&](const ReceivedPacket& p) { return (p.header.flags & kFlagAck) && isPacketIdCoveredByAck(id, p.header.ackedId); },
                            40ms))
      return true;
  }
  return false;
}

TEST(LoopbackSwitcherImpairments, OverALossyDoublingReorderingLinkEachCommandRunsOnce) {
  LoopbackSwitcherOptions options;
  options.inputs = 4;
  options.resendTimeout = 20ms;
  auto sw = startedSwitcher(options);
  LoopbackSwitcherTestClient client(sw->port());
  ASSERT_TRUE(client.connect());
  // Set only after connecting, so the handshake runs over a clean link.
  sw->setImpairments({.loss = 0.2, .duplicate = 0.3, .reorder = 0.3, .seed = 5});

  constexpr int kCommands = 40;
  for (int i = 1; i <= kCommands; ++i) {
    // The source goes 2, 3, 4, 1 and round again, so each command differs from the one before.
    // After 40 commands it is 1 + 0.
    const uint16_t source = uint16_t(1 + i % 4);
    ASSERT_TRUE(sendUntilAcked(client, uint16_t(i), framed(ChangeProgramInputCommand{0, source}))) << i;
  }
  const auto state = sw->state();
  // Resent and doubled packets reach the switcher more than 40 times, but each id may be applied
  // only once.
  EXPECT_EQ(state.appliedCommands.at("CPgI"), kCommands);
  EXPECT_EQ(state.program, 1 + kCommands % 4);
  // The switcher's own packets get through by its resends: the last program reaches the client.
  sw->setImpairments({});
  EXPECT_TRUE(client.waitForCommand("PrgI", [&](auto d) { return ProgramInputCommand::decode(d, kDefaultProtocolVersion)->source == state.program; },
                                    10s));
}

}  // namespace
