// Connecting to a scripted switcher whose initial state is written by hand: a state that never
// ends, broken frames, inputs without names.

#include "SwitcherClientScriptedPeer.h"
#include "SwitcherClientTestSupport.h"

#include "SwitcherCommands.h"

#include <future>

using switcher_test::Datagram;
using switcher_test::Held;
using switcher_test::ScriptedPeer;
using namespace switcher;
using namespace std::chrono_literals;

namespace {

// Encodes the command for kDefaultProtocolVersion and appends it to the payload, so several calls
// build one packet whose commands stand in the order of the calls.
template <class Command>
void add(std::vector<uint8_t>& payload, const Command& command) {
  const auto data = command.encode(kDefaultProtocolVersion);
  appendCommand(payload, Command::kName, data);
}

InputPropertiesCommand namedInput(uint16_t id, std::string longName, std::string shortName) {
  InputPropertiesCommand command;
  command.id = id;
  command.longName = std::move(longName);
  command.shortName = std::move(shortName);
  return command;
}

// An initial state that lacks its end: no InitCompleteCommand is in it, so each test decides
// whether and when the state is finished. Input 1 has an empty long name and the program is input
// 2, which later checks rely on.
std::vector<uint8_t> topologyAndInputs() {
  std::vector<uint8_t> payload;
  add(payload, VersionCommand{2, 30});
  TopologyCommand topology;
  topology.mixEffects = 1;
  add(payload, topology);
  add(payload, namedInput(1, "", "CAM1"));
  add(payload, namedInput(2, "Camera 2", "CAM2"));
  add(payload, ProgramInputCommand{0, 2});
  return payload;
}

class SwitcherClientDumpTest : public ::testing::Test {
 protected:
  // Starts connecting; answers the hello.
  std::future<HRESULT> startConnecting(SwitcherConnectionOptions options) {
    // The tests pass port 0 in their options; the port the peer was given is known only at run
    // time and replaces it here.
    options.port = peer.port();
    discovery = Held<IBMDSwitcherDiscovery>(CreateBMDSwitcherDiscovery(options));
    // ConnectTo waits for the peer's answers, so it runs on a thread of its own while the test
    // thread plays the switcher. That thread writes switcher and reason, so a test reads them only
    // after get() on the returned future.
    auto connecting = std::async(std::launch::async, [this] {
      return discovery->ConnectTo("127.0.0.1", switcher.out(), &reason);
    });
    // Receiving the hello also stores the client's address in the peer; without it sendSyn would
    // have nowhere to send.
    auto hello = peer.receive();
    EXPECT_TRUE(hello);
    if (hello) peer.sendSyn(hello->header.sessionId, SynOpcode::Accept, ScriptedPeer::kAssigned);
    return connecting;
  }

  // Declared first and so destroyed last: the socket is still open while the switcher and the
  // discovery object are released.
  ScriptedPeer peer;
  Held<IBMDSwitcherDiscovery> discovery;
  Held<IBMDSwitcher> switcher;
  BMDSwitcherConnectToFailure reason{};
};

}  // namespace

TEST_F(SwitcherClientDumpTest, AStateThatNeverEndsTimesOut) {
  auto options = switcher_test::fastClientOptions(0);
  // Replaces the 10 s of the fast options, so the wait for an end that is not sent stays short.
  options.stateDumpTimeout = 300ms;
  auto connecting = startConnecting(options);
  peer.sendReliable(1, topologyAndInputs());
  EXPECT_EQ(connecting.get(), E_FAIL);
  EXPECT_EQ(fourCCString(reason), "cfst");
  EXPECT_FALSE(switcher);
  // It says goodbye rather than leave the session taken.
  EXPECT_TRUE(peer.receiveUntil([](const Datagram& d) {
    // The payload's first byte is the opcode, as in sendSyn, so an empty payload has to be ruled
    // out before it is read.
    return (d.header.flags & kFlagSyn) && !d.payload.empty() && d.payload[0] == uint8_t(SynOpcode::Close);
  }));
}

TEST_F(SwitcherClientDumpTest, BrokenFramesEndTheirPacketOnly) {
  auto connecting = startConnecting(switcher_test::fastClientOptions(0));
  auto first = topologyAndInputs();
  // The length field says 3, but the frame's own header with its name already takes 8 bytes, so
  // the start of the next frame cannot be worked out from it.
  first.insert(first.end(), {0x00, 0x03, 0x00, 0x00, 'P', 'r', 'g', 'I'});  // a length under 8
  add(first, ProgramInputCommand{0, 1});                                  // lost with the broken frame
  peer.sendReliable(1, first);
  std::vector<uint8_t> second;
  add(second, InitCompleteCommand{});
  // The end of the state travels in a packet of its own, since anything after the broken frame in
  // packet 1 is dropped. ConnectTo can succeed only if packet 2 is still read normally.
  peer.sendReliable(2, second);
  ASSERT_EQ(connecting.get(), S_OK) << fourCCString(reason);
  auto block = switcher_test::firstBlock(switcher.get());
  ASSERT_TRUE(block);
  // Program 2 comes from the commands before the broken frame; a 1 would mean the command behind
  // it had been applied.
  EXPECT_EQ(switcher_test::programOf(block.get()), 2);
}

TEST_F(SwitcherClientDumpTest, TheTransitionPositionIsTheHandlesWhileInTransitionAndZeroWhenIdle) {
  auto connecting = startConnecting(switcher_test::fastClientOptions(0));
  auto payload = topologyAndInputs();
  TransitionPositionCommand position;
  position.handlePosition = kTransitionPositionMax;  // a finished transition's last report
  add(payload, position);
  add(payload, InitCompleteCommand{});
  peer.sendReliable(1, payload);
  ASSERT_EQ(connecting.get(), S_OK) << fourCCString(reason);
  auto block = switcher_test::firstBlock(switcher.get());
  ASSERT_TRUE(block);
  double value = -1;
  ASSERT_EQ(block->GetFloat(bmdSwitcherMixEffectBlockPropertyIdTransitionPosition, &value), S_OK);
  // The handle was reported at its maximum, yet the property reads zero because no transition is
  // running.
  EXPECT_EQ(value, 0.0);

  switcher_test::EventLog events;
  // The probe reads the block inside the callback, so each line shows the position as it stood
  // when the event was told. It captures block by reference, and the recorder keeps a reference to
  // events, so both must outlive the registration.
  auto* recorder = new switcher_test::Recorder<IBMDSwitcherMixEffectBlockCallback>(events, "me", [&](uint32_t type) {
    double seen = -1;
    block->GetFloat(bmdSwitcherMixEffectBlockPropertyIdTransitionPosition, &seen);
    // The property is a fraction: 2500 is read as 0.25, and 0.25 * 10000 + 0.5 cut to an integer
    // gives 2500 again. The exclamation mark singles out the in-transition event.
    return std::to_string(int(seen * 10000 + 0.5)) + (type == bmdSwitcherMixEffectBlockPropertyIdInTransition ? "!" : "");
  });
  ASSERT_EQ(block->AddCallback(recorder), S_OK);
  std::vector<uint8_t> moving;
  position.inTransition = 1;
  position.handlePosition = 2500;
  add(moving, position);
  peer.sendReliable(2, moving);
  // This is the later of the two expected lines, so once it is there the log can be compared as a
  // whole.
  ASSERT_TRUE(events.waitForLine("me iits=2500!"));
  EXPECT_EQ(events.lines(), (std::vector<std::string>{"me tsps=2500", "me iits=2500!"}));
  // Unregisters before block and events go out of scope, then gives up the creator's reference
  // that came with new.
  block->RemoveCallback(recorder);
  recorder->Release();
}

TEST_F(SwitcherClientDumpTest, AnInputWithoutALongNameHasNone) {
  auto connecting = startConnecting(switcher_test::fastClientOptions(0));
  auto payload = topologyAndInputs();
  add(payload, InitCompleteCommand{});
  peer.sendReliable(1, payload);
  ASSERT_EQ(connecting.get(), S_OK) << fourCCString(reason);
  auto inputs = switcher_test::listed<IBMDSwitcherInput, IBMDSwitcherInputIterator>(switcher.get(), IID_IBMDSwitcherInputIterator);
  ASSERT_EQ(inputs.size(), 2u);
  QString name;
  // An empty long name counts as missing and gives E_FAIL, while the short name of the same input
  // can still be read.
  EXPECT_EQ(inputs[0]->GetString(bmdSwitcherInputPropertyIdLongName, &name), E_FAIL);
  ASSERT_EQ(inputs[0]->GetString(bmdSwitcherInputPropertyIdShortName, &name), S_OK);
  EXPECT_EQ(name, "CAM1");
  ASSERT_EQ(inputs[1]->GetString(bmdSwitcherInputPropertyIdLongName, &name), S_OK);
  EXPECT_EQ(name, "Camera 2");
  // No audio mixer was announced: none is offered.
  void* mixer = &mixer;
  // The pointer starts out non-null, pointing at itself, so the null check below proves that the
  // failed query cleared it.
  EXPECT_EQ(switcher->QueryInterface(IID_IBMDSwitcherAudioMixer, &mixer), E_NOINTERFACE);
  EXPECT_EQ(mixer, nullptr);
}
