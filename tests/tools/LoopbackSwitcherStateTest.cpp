/*
 * Connects test clients to a running loopback switcher and compares the commands they receive with
 * the state the switcher reports. A client's command list starts with the full dump sent on
 * connecting and then grows with each update, so tests note an index or wait for a matching
 * command before they look. Transitions advance by stepFrame(), which lets a test count the
 * updates of each frame. The tests cover the dump, input names, transitions, updates to several
 * clients and the lines reported for local changes.
 */
#include "LoopbackSwitcherTestSupport.h"

#include <algorithm>

using namespace switcher;

namespace {

// The names in order of first appearance.
std::vector<std::string> firstAppearances(const std::vector<ReceivedCommand>& commands) {
  // Repeats are dropped, so a run of many InPr commands counts as one step and the same expected
  // order serves for different numbers of inputs.
  std::vector<std::string> names;
  for (const auto& c : commands)
    if (std::find(names.begin(), names.end(), c.name) == names.end()) names.push_back(c.name);
  return names;
}

size_t countOf(const std::vector<ReceivedCommand>& commands, const std::string& name) {
  return size_t(std::count_if(commands.begin(), commands.end(), [&](const auto& c) { return c.name == name; }));
}

// Gives the size of the first command with this name, or 0 if there is none, which matches none of
// the expected sizes.
size_t sizeOf(const std::vector<ReceivedCommand>& commands, const std::string& name) {
  for (const auto& c : commands)
    if (c.name == name) return c.data.size();
  return 0;
}

// Four cameras and one aux output make 4 + 10 + 1 = 15 InPr commands. The protocol version changes
// the layout of some commands: _top has 28 bytes by default, 24 at 2.28 and 20 at 2.22, where AMIP
// grows from 16 to 20.
TEST(LoopbackSwitcherState, TheDumpComesInOrderWithInCmLast) {
  struct Row {
    const char* label;
    LoopbackSwitcherOptions options;
    std::vector<std::string> order;
    size_t inputs, audio;  // InPr (K cameras, 10 internal sources and outputs, the aux outputs); AMIP or FAIP and FASP
    size_t topSize, audioSize;
  };
  const std::vector<std::string> classic = {"_ver", "_pin", "_top", "_MeC", "_AMC", "InPr", "PrgI", "PrvI", "TrSS", "TrPr",
                                            "TrPs", "TMxP", "AuxS", "DskB", "DskP", "DskS", "AMIP", "InCm"};
  const std::vector<std::string> fairlight = {"_ver", "_pin", "_top", "_MeC", "_FAC", "InPr", "PrgI", "PrvI", "TrSS", "TrPr",
                                              "TrPs", "TMxP", "AuxS", "DskB", "DskP", "DskS", "FAIP", "FASP", "InCm"};
  const std::vector<Row> rows = {
      {"classic, 4 inputs", {.inputs = 4}, classic, 4 + 10 + 1, 4 + 2, 28, 16},
      {"classic, 12 inputs, 3 aux", {.inputs = 12, .auxes = 3}, classic, 12 + 10 + 3, 12 + 2, 28, 16},
      {"fairlight, 6 inputs", {.inputs = 6, .audio = AudioProfile::Fairlight}, fairlight, 6 + 10 + 1, 6 + 1, 28, 16},
      {"classic at 2.28", {.inputs = 4, .version = {2, 28}}, classic, 4 + 10 + 1, 4 + 2, 24, 16},
      {"classic at 2.22", {.inputs = 4, .version = {2, 22}}, classic, 4 + 10 + 1, 4 + 2, 20, 20},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto sw = startedSwitcher(row.options);
    LoopbackSwitcherTestClient client(sw->port());
    ASSERT_TRUE(client.connect());
    // A reference, not a copy; nothing more is received in this round, so the list stays as the
    // dump left it.
    const auto& got = client.commands;
    EXPECT_EQ(firstAppearances(got), row.order);
    // InCm marks the end of the dump, so it has to be last and occur once; state sent after it
    // would reach a client that already believes it is complete.
    EXPECT_EQ(got.back().name, "InCm");
    EXPECT_EQ(countOf(got, "InCm"), 1u);
    EXPECT_EQ(countOf(got, "InPr"), row.inputs);
    const bool isClassic = row.options.audio == AudioProfile::Classic;
    EXPECT_EQ(countOf(got, isClassic ? "AMIP" : "FAIP"), row.audio);
    EXPECT_EQ(countOf(got, "FASP"), isClassic ? 0u : row.audio);
    // One _AMC plus the inputs for the classic mixer, and zero for the other profile, so the two
    // audio families never appear together.
    EXPECT_EQ(countOf(got, "AMIP") + countOf(got, "_AMC"), isClassic ? row.audio + 1 : 0u);
    EXPECT_EQ(countOf(got, "DskS"), 2u);
    EXPECT_EQ(sizeOf(got, "_top"), row.topSize);
    EXPECT_EQ(sizeOf(got, isClassic ? "AMIP" : "FAIP"), row.audioSize);
    const auto version = VersionCommand::decode(got.front().data, row.options.version);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->minor, row.options.version.minor);
    // The third command is _top, as the order checked above begins with _ver, _pin and _top.
    // Decoding needs the row's own version because the layout depends on it.
    const auto top = TopologyCommand::decode(client.commands[2].data, row.options.version);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->sources, row.inputs);
    EXPECT_EQ(top->auxes, row.options.auxes);
  }
}

// The internal sources have fixed ids well above the cameras, so the number of cameras does not
// move them. Camera ids start at 1, with 0 for black, and the aux outputs count up from 8001.
TEST(LoopbackSwitcherState, InputsAreNamedAndTypedLikeASwitchersOwn) {
  auto sw = startedSwitcher({.inputs = 3, .auxes = 2});
  LoopbackSwitcherTestClient client(sw->port());
  ASSERT_TRUE(client.connect());
  std::map<uint16_t, InputPropertiesCommand> inputs;
  for (const auto& c : client.commands)
    if (c.name == "InPr") {
      const auto input = InputPropertiesCommand::decode(c.data, kDefaultProtocolVersion);
      ASSERT_TRUE(input);
      inputs[input->id] = *input;
    }
  struct Row {
    uint16_t id;
    const char* longName;
    const char* shortName;
    uint8_t type;
  };
  for (const Row& r : {Row{0, "Black", "BLK", kPortBlack}, Row{1, "Camera 1", "CAM1", kPortExternal},
                       Row{3, "Camera 3", "CAM3", kPortExternal}, Row{1000, "Color Bars", "BARS", kPortColorBars},
                       Row{2001, "Color 1", "COL1", kPortColorGenerator}, Row{2002, "Color 2", "COL2", kPortColorGenerator},
                       Row{3010, "Media Player 1", "MP1", kPortMediaPlayerFill},
                       Row{3011, "Media Player 1 Key", "MP1K", kPortMediaPlayerKey},
                       Row{10010, "Program", "PGM", kPortMixEffectOutput}, Row{10011, "Preview", "PVW", kPortMixEffectOutput},
                       Row{8001, "Aux 1", "AUX1", kPortAuxOutput}, Row{8002, "Aux 2", "AUX2", kPortAuxOutput}}) {
    SCOPED_TRACE(r.id);
    // Checked before the lookups below, since operator[] on a map would add an empty entry for a
    // missing id.
    ASSERT_TRUE(inputs.count(r.id));
    EXPECT_EQ(inputs[r.id].longName, r.longName);
    EXPECT_EQ(inputs[r.id].shortName, r.shortName);
    EXPECT_EQ(inputs[r.id].internalPortType, r.type);
  }
  // The first ids past the three cameras and the two aux outputs must not exist.
  EXPECT_FALSE(inputs.count(4));
  EXPECT_FALSE(inputs.count(8003));
  // The classic mixer lists its external audio inputs with a port type.
  size_t external = 0;
  for (const auto& c : client.commands)
    if (c.name == "AMIP") {
      const auto a = AudioMixerInputCommand::decode(c.data, kDefaultProtocolVersion);
      ASSERT_TRUE(a);
      if (a->sourceType == kAudioSourceExternal) {
        ++external;
        EXPECT_NE(a->portType, 0);
      }
    }
  // Two external inputs whatever the number of cameras: the same two that the dump test adds to
  // the camera count for AMIP.
  EXPECT_EQ(external, 2u);
}

// Starts at an index so that position updates from the initial dump can be left out.
std::vector<TransitionPositionCommand> positions(const std::vector<ReceivedCommand>& commands, size_t from) {
  std::vector<TransitionPositionCommand> out;
  for (size_t i = from; i < commands.size(); ++i)
    if (commands[i].name == "TrPs") out.push_back(*TransitionPositionCommand::decode(commands[i].data, kDefaultProtocolVersion));
  return out;
}

// A transition of N frames sends N + 1 position updates. With a rate of 5 the first five have 4,
// 3, 2, 1 and 0 frames remaining and a rising handle, and the sixth reports that the transition is
// over. If only a key takes part, the same updates are sent but program stays where it was.
TEST(LoopbackSwitcherState, AnAutoTransitionRunsOneUpdatePerFrameThenSwaps) {
  struct Row {
    const char* label;
    uint8_t rate;
    uint8_t selection;  // 1 background, 2 the first key only
    bool swaps;
  };
  for (const Row& row : {Row{"one frame", 1, 1, true}, Row{"five frames", 5, 1, true}, Row{"default rate", 25, 1, true},
                         Row{"key only", 4, 2, false}}) {
    SCOPED_TRACE(row.label);
    auto sw = startedSwitcher({.inputs = 4});
    LoopbackSwitcherTestClient client(sw->port());
    ASSERT_TRUE(client.connect());
    const auto before = sw->state();
    sw->setMixRate(row.rate);
    client.sendReliable(1, framed(ChangeTransitionSettingsCommand{2, 0, 0, row.selection}));
    ASSERT_TRUE(client.waitForCommand("TrSS"));
    // Taken after the answer to the settings command, so the commands from here on belong to the
    // transition.
    const size_t start = client.commands.size();
    client.sendReliable(2, framed(AutoTransitionCommand{0}));
    // The command arrives over the network, so the frames may only be stepped once the switcher
    // has started. Steps taken earlier would be lost and the transition would never end.
    ASSERT_TRUE(sw->waitFor([](const auto& s) { return s.inTransition; }));
    for (int frame = 0; frame < row.rate; ++frame) sw->stepFrame();
    ASSERT_TRUE(client.waitForCommand("TrPs", [](auto data) { return data[1] == 0; }));  // idle again

    const auto trps = positions(client.commands, start);
    // An ASSERT, because the lines below index the list up to the rate.
    ASSERT_EQ(trps.size(), size_t(row.rate) + 1);
    for (size_t i = 0; i < row.rate; ++i) {
      EXPECT_EQ(trps[i].inTransition, 1);
      EXPECT_EQ(trps[i].framesRemaining, row.rate - 1 - i);
      if (i > 0) {
        EXPECT_GT(trps[i].handlePosition, trps[i - 1].handlePosition);
      }
    }
    // The last running update is already at the end of the range, before the one that reports
    // idle.
    EXPECT_EQ(trps[row.rate - 1].handlePosition, kTransitionPositionMax);
    EXPECT_EQ(trps.back().inTransition, 0);

    std::vector<std::string> order;  // the sequence's shape apart from the position updates
    // Position updates were checked above and late settings answers do not matter here, so what
    // remains is the order of the program and preview changes.
    for (size_t i = start; i < client.commands.size(); ++i)
      if (client.commands[i].name != "TrPs" && client.commands[i].name != "TrSS") order.push_back(client.commands[i].name);
    const auto after = sw->state();
    EXPECT_FALSE(after.inTransition);
    if (row.swaps) {
      // Preview is first reported as live, because its picture is now part of the output. After
      // the last frame program and then preview follow with their sources exchanged.
      EXPECT_EQ(order, (std::vector<std::string>{"PrvI", "PrgI", "PrvI"}));
      const auto live = PreviewInputCommand::decode(client.commands[start].data, kDefaultProtocolVersion);
      EXPECT_EQ(client.commands[start].name, "PrvI");
      EXPECT_EQ(live->previewLive, 1);
      EXPECT_EQ(after.program, before.preview);
      EXPECT_EQ(after.preview, before.program);
      EXPECT_FALSE(after.previewLive);
    } else {
      EXPECT_EQ(std::count(order.begin(), order.end(), "PrgI"), 0);
      EXPECT_EQ(after.program, before.program);
    }
  }
}

// The rows run on one switcher and build on each other, so their order matters. The first two set
// program 3 and preview 1000, the cut exchanges them, and moving the handle to 10000 exchanges
// them back. Each row is checked for the sender, for a second client that sent nothing, and in the
// switcher's own state.
TEST(LoopbackSwitcherState, ClientCommandsChangeStateAndReachEverySession) {
  auto sw = startedSwitcher({.inputs = 4, .auxes = 2});
  LoopbackSwitcherTestClient sender(sw->port()), watcher(sw->port());
  ASSERT_TRUE(sender.connect(0x11));
  ASSERT_TRUE(watcher.connect(0x22));
  struct Row {
    const char* label;
    std::vector<uint8_t> payload;
    std::string update;
    std::function<bool(std::span<const uint8_t>)> matches;
    std::function<bool(const LoopbackSwitcherState&)> holds;
  };
  const auto v = kDefaultProtocolVersion;
  const std::vector<Row> rows = {
      {"program", framed(ChangeProgramInputCommand{0, 3}), "PrgI",
       [&](auto d) { return ProgramInputCommand::decode(d, v)->source == 3; }, [](auto& s) { return s.program == 3; }},
      {"preview", framed(ChangePreviewInputCommand{0, 1000}), "PrvI",
       [&](auto d) { return PreviewInputCommand::decode(d, v)->source == 1000; }, [](auto& s) { return s.preview == 1000; }},
      {"cut", framed(CutCommand{0}), "PrgI", [&](auto d) { return ProgramInputCommand::decode(d, v)->source == 1000; },
       [](auto& s) { return s.program == 1000 && s.preview == 3; }},
      {"aux", framed(ChangeAuxSourceCommand{1, 1, 2}), "AuxS",
       [&](auto d) { auto a = AuxSourceCommand::decode(d, v); return a->aux == 1 && a->source == 2; },
       [](auto& s) { return s.auxSources[1] == 2; }},
      {"key on air", framed(ChangeDownstreamKeyOnAirCommand{1, 1}), "DskS",
       [&](auto d) { auto k = DownstreamKeyStateCommand::decode(d, v); return k->key == 1 && k->onAir == 1; },
       [](auto& s) { return s.downstreamKeys[1].onAir; }},
      {"audio mix option", framed(ChangeAudioMixerInputCommand{1, 2, kAudioMixOn, 0, 0, 0}), "AMIP",
       [&](auto d) { auto a = AudioMixerInputCommand::decode(d, v); return a->index == 2 && a->mixOption == kAudioMixOn; },
       [](auto& s) { return s.audioInputs[1].mixOption == kAudioMixOn; }},
      {"handle half way", framed(ChangeTransitionPositionCommand{0, 5000}), "TrPs",
       [&](auto d) { auto t = TransitionPositionCommand::decode(d, v); return t->inTransition == 1 && t->handlePosition == 5000; },
       [](auto& s) { return s.inTransition && s.handlePosition == 5000; }},
      {"handle at the end", framed(ChangeTransitionPositionCommand{0, 10000}), "PrgI",
       [&](auto d) { return ProgramInputCommand::decode(d, v)->source == 3; },
       [](auto& s) { return !s.inTransition && s.program == 3 && s.preview == 1000; }},
  };
  uint16_t id = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Ids must go up by one for each packet, as a repeated id would be taken for a resend and not
    // run again.
    sender.sendReliable(id++, row.payload);
    EXPECT_TRUE(sender.waitForCommand(row.update, row.matches));
    EXPECT_TRUE(watcher.waitForCommand(row.update, row.matches));
    EXPECT_TRUE(row.holds(sw->state()));
  }
  // A source the bank does not offer changes nothing.
  sender.sendReliable(id++, framed(ChangeProgramInputCommand{0, 8001}));
  // A refused command brings no update to wait for, so the ack of this last packet, whose id is id
  // - 1 after the increment, shows that it has arrived. Id 8001 is an aux output and not something
  // program can show.
  ASSERT_TRUE(sender.receiveUntil([&](const ReceivedPacket& p) { return (p.header.flags & kFlagAck) && p.header.ackedId == id - 1; }));
  EXPECT_EQ(sw->state().program, 3);
}

// The key goes on air by itself after as many frames as its rate, which is read from the state so
// that the test does not depend on the default.
TEST(LoopbackSwitcherState, ADownstreamKeyAutoRunsOnTheFrameClock) {
  auto sw = startedSwitcher({.inputs = 2});
  LoopbackSwitcherTestClient client(sw->port());
  ASSERT_TRUE(client.connect());
  const uint8_t rate = sw->state().downstreamKeys[0].rate;
  client.sendReliable(1, framed(DownstreamKeyAutoCommand{0, 0, 0}));
  // As with the main transition, stepping has to wait until the command has taken effect.
  ASSERT_TRUE(sw->waitFor([](const auto& s) { return s.downstreamKeys[0].inTransition; }));
  for (int i = 0; i < rate; ++i) sw->stepFrame();
  EXPECT_TRUE(sw->waitFor([](const auto& s) { return !s.downstreamKeys[0].inTransition && s.downstreamKeys[0].onAir; }));
  EXPECT_TRUE(client.waitForCommand("DskS", [](auto d) { return d[1] == 1 && d[2] == 0; }));
}

// With three cameras the switcher starts with preview on 2, so the cut after setProgram(3) reports
// program 2 and preview 3. A rate of 2 moves the handle by 10000 / 2 = 5000 per frame. The second
// frame reports 10000, then the exchange, then the handle back at 0. Setting the rate and starting
// the transition report no line of their own.
TEST(LoopbackSwitcherState, ThePanelsOwnChangesReportOneLineEach) {
  std::mutex mutex;
  std::vector<std::string> lines;
  LoopbackSwitcherOptions options;
  options.inputs = 3;
  options.onChange = [&](const std::string& line) {
    // The lock allows the callback to run on another thread than the test. The mutex and the list
    // are declared before the switcher, so they outlive it.
    std::lock_guard lock(mutex);
    lines.push_back(line);
  };
  auto sw = startedSwitcher(options);
  sw->setMixRate(2);
  sw->setProgram(3);
  sw->cut();
  sw->autoTransition();
  sw->stepFrame();
  sw->stepFrame();
  std::lock_guard lock(mutex);
  EXPECT_EQ(lines, (std::vector<std::string>{"program 3", "program 2", "preview 3", "transition 5000", "transition 10000",
                                             "program 3", "preview 2", "transition 0"}));
}

}  // namespace
