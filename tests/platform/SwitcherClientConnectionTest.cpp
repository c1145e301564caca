// The switcher library against the loopback switcher in process: connecting, the objects and
// their state, commands, impaired links, restarts and silence.

#include "SwitcherClientTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <set>

using namespace switcher_test;
using switcher::LoopbackSwitcher;
using switcher::LoopbackSwitcherOptions;
using switcher::LoopbackSwitcherState;

namespace {

// Starts the emulator, connects the library to it, and gathers what both sides say in two logs.
// The order of the members matters: the emulator is declared last and so destroyed first, while
// the log that its onChange writes to is still there. The logs belong to the fixture and keep
// their lines when a test starts a second emulator.
class SwitcherClientConnectionTest : public ::testing::Test {
 protected:
  // The options are taken by value, and onChange is replaced here whatever the test had set.
  // connect reads the port from the emulator, so this has to come first.
  void startSwitcher(LoopbackSwitcherOptions options = fastSwitcherOptions()) {
    options.onChange = [this](const std::string& line) { changes.add(line); };
    emulator = std::make_unique<LoopbackSwitcher>(options);
    std::string error;
    ASSERT_TRUE(emulator->start(&error)) << error;
  }
  // Silence longer than the liveness timeout ends the connection, so a test that waits for a loss
  // can pass a shorter one.
  Held<IBMDSwitcher> connect(std::chrono::milliseconds liveness = 3s) {
    auto options = fastClientOptions(emulator->port());
    options.livenessTimeout = liveness;
    return connectTo(emulator->port(), options);
  }
  // A setter returns before the switcher has applied its command, so tests wait for the emulator's
  // state here rather than read it once.
  bool waitForSwitcher(const std::function<bool(const LoopbackSwitcherState&)>& condition) {
    return emulator->waitFor(condition, 10s);
  }

  EventLog changes;  // the emulator's own change lines
  EventLog events;   // what the library's callbacks were told
  std::unique_ptr<LoopbackSwitcher> emulator;
};

// A failed read becomes a text no input has, so that it shows in a comparison instead of passing
// for an empty name.
std::string text(IBMDSwitcherInput* input, uint32_t property) {
  QString value;
  return input->GetString(property, &value) == S_OK ? value.toStdString() : "<fail>";
}

// A port where nothing answers: bound for a moment by us, then let go.
uint16_t silentPort() {
  // The address leaves the port at 0, so bind has the system choose a free one, and getsockname
  // reads it back. UDP has no listening state: once the socket is closed, nobody is there to
  // answer a datagram to this port.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace

// State set before connecting must arrive with the connection itself. The test goes through
// inputs, the mix effect block, downstream keys and audio, and reads each through its own
// interface. Where a value depends on the emulator's set-up, it is compared with emulator->state()
// rather than with a constant.
TEST_F(SwitcherClientConnectionTest, TheObjectsShowTheSwitchersState) {
  startSwitcher();
  emulator->setProgram(2);
  emulator->setPreview(3);
  auto switcher = connect();
  ASSERT_TRUE(switcher);

  QString product;
  ASSERT_EQ(switcher->GetProductName(&product), S_OK);
  EXPECT_EQ(product.toStdString(), "Caldrane Loopback Switcher");

  auto inputs = listed<IBMDSwitcherInput, IBMDSwitcherInputIterator>(switcher.get(), IID_IBMDSwitcherInputIterator);
  std::map<int64_t, std::pair<std::string, int64_t>> byId;
  std::vector<int64_t> ids;
  for (auto& input : inputs) {
    BMDSwitcherInputId id = -1;
    int64_t portType = 0;
    ASSERT_EQ(input->GetInputId(&id), S_OK);
    ASSERT_EQ(input->GetInt(bmdSwitcherInputPropertyIdPortType, &portType), S_OK);
    ids.push_back(id);
    byId[id] = {text(input.get(), bmdSwitcherInputPropertyIdLongName), portType};
  }
  ASSERT_GE(ids.size(), 6u);
  EXPECT_EQ(std::set<int64_t>(ids.begin(), ids.end()).size(), ids.size());
  EXPECT_EQ(ids.front(), 0);  // in the switcher's order: black first
  // A sample, not the whole list: other inputs may be there, and just these are looked up by id.
  const struct {
    int64_t id;
    const char* name;
    uint32_t portType;
  } expected[] = {{0, "Black", bmdSwitcherPortTypeBlack},
                  {1, "Camera 1", bmdSwitcherPortTypeExternal},
                  {4, "Camera 4", bmdSwitcherPortTypeExternal},
                  {1000, "Color Bars", bmdSwitcherPortTypeColorBars},
                  {10010, "Program", bmdSwitcherPortTypeMixEffectBlockOutput},
                  {8001, "Aux 1", bmdSwitcherPortTypeAuxOutput}};
  for (const auto& e : expected) {
    ASSERT_TRUE(byId.count(e.id)) << e.id;
    EXPECT_EQ(byId[e.id].first, e.name) << e.id;
    EXPECT_EQ(byId[e.id].second, int64_t(e.portType)) << e.id;
  }

  // Aux outputs alone offer the aux interface; its source is the switcher's.
  for (auto& input : inputs) {
    BMDSwitcherInputId id = -1;
    input->GetInputId(&id);
    Held<IBMDSwitcherInputAux> aux;
    // The answer is kept and judged by id: every input but 8001 must refuse with E_NOINTERFACE and
    // leave the holder empty. This switcher thus has a single aux output, whose source is entry 0
    // of auxSources.
    const HRESULT answer = input->QueryInterface(IID_IBMDSwitcherInputAux, aux.outVoid());
    if (id != 8001) {
      EXPECT_EQ(answer, E_NOINTERFACE) << id;
      EXPECT_FALSE(aux);
      continue;
    }
    ASSERT_EQ(answer, S_OK);
    BMDSwitcherInputId source = -1;
    ASSERT_EQ(aux->GetInputSource(&source), S_OK);
    EXPECT_EQ(source, emulator->state().auxSources.at(0));
  }

  auto block = firstBlock(switcher.get());
  ASSERT_TRUE(block);
  EXPECT_EQ(programOf(block.get()), 2);
  int64_t preview = -1;
  ASSERT_EQ(block->GetInt(bmdSwitcherMixEffectBlockPropertyIdPreviewInput, &preview), S_OK);
  EXPECT_EQ(preview, 3);
  double position = -1;
  ASSERT_EQ(block->GetFloat(bmdSwitcherMixEffectBlockPropertyIdTransitionPosition, &position), S_OK);
  EXPECT_EQ(position, 0.0);
  // Starts as true, the opposite of the right answer, so that false has to come from the call.
  bool inTransition = true;
  ASSERT_EQ(block->GetFlag(bmdSwitcherMixEffectBlockPropertyIdInTransition, &inTransition), S_OK);
  EXPECT_FALSE(inTransition);
  Held<IBMDSwitcherTransitionParameters> parameters;
  ASSERT_EQ(block->QueryInterface(IID_IBMDSwitcherTransitionParameters, parameters.outVoid()), S_OK);
  uint32_t selection = 0;
  ASSERT_EQ(parameters->GetNextTransitionSelection(&selection), S_OK);
  EXPECT_EQ(selection, uint32_t(emulator->state().transition.nextSelection));

  auto keys = listed<IBMDSwitcherDownstreamKey, IBMDSwitcherDownstreamKeyIterator>(switcher.get(),
                                                                                   IID_IBMDSwitcherDownstreamKeyIterator);
  ASSERT_EQ(keys.size(), 2u);
  for (auto& key : keys) {
    bool onAir = true;
    ASSERT_EQ(key->GetOnAir(&onAir), S_OK);
    EXPECT_FALSE(onAir);
  }

  Held<IBMDSwitcherAudioMixer> mixer;
  ASSERT_EQ(switcher->QueryInterface(IID_IBMDSwitcherAudioMixer, mixer.outVoid()), S_OK);
  auto audioInputs = listed<IBMDSwitcherAudioInput, IBMDSwitcherAudioInputIterator>(mixer.get(), IID_IBMDSwitcherAudioInputIterator);
  const auto switcherAudio = emulator->state().audioInputs;
  ASSERT_EQ(audioInputs.size(), switcherAudio.size());
  for (size_t i = 0; i < audioInputs.size(); ++i) {
    uint32_t type = 0, option = 0;
    bool mixedIn = false;
    ASSERT_EQ(audioInputs[i]->GetType(&type), S_OK);
    ASSERT_EQ(audioInputs[i]->GetMixOption(&option), S_OK);
    ASSERT_EQ(audioInputs[i]->IsMixedIn(&mixedIn), S_OK);
    // Source type 2 on the switcher must come out as external, 1 as media player and the rest as
    // embedded with video.
    const uint32_t expectedType = switcherAudio[i].sourceType == 2   ? bmdSwitcherAudioInputTypeExternal
                                  : switcherAudio[i].sourceType == 1 ? bmdSwitcherAudioInputTypeMediaPlayer
                                                                     : bmdSwitcherAudioInputTypeEmbeddedWithVideo;
    EXPECT_EQ(type, expectedType) << i;
    // A mix option of 1 alone counts as mixed in; with another value IsMixedIn must say false.
    EXPECT_EQ(mixedIn, switcherAudio[i].mixOption == 1) << i;
  }
  EXPECT_TRUE(std::any_of(audioInputs.begin(), audioInputs.end(), [](auto& input) {
    uint32_t type = 0;
    input->GetType(&type);
    return type == bmdSwitcherAudioInputTypeExternal;
  }));
}

TEST_F(SwitcherClientConnectionTest, InterfacesAnswerAsReferenceCountedObjects) {
  startSwitcher();
  auto switcher = connect();
  ASSERT_TRUE(switcher);
  auto block = firstBlock(switcher.get());
  ASSERT_TRUE(block);
  EXPECT_EQ(switcher->QueryInterface(IID_IBMDSwitcher, nullptr), E_POINTER);
  // Points at itself just to be non-null, so that the null seen after the refusal must have been
  // written by the call.
  void* out = &out;
  EXPECT_EQ(switcher->QueryInterface(IID_IBMDSwitcherDownstreamKey, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  out = &out;
  EXPECT_EQ(block->QueryInterface(IID_IBMDSwitcherInputAux, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  out = &out;
  EXPECT_EQ(switcher->CreateIterator(IID_IBMDSwitcherAudioInputIterator, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  Held<IUnknown> same;
  ASSERT_EQ(switcher->QueryInterface(IID_IUnknown, same.outVoid()), S_OK);
  // COM identity: asking an object for IUnknown must give the same pointer whichever interface is
  // asked, as callers compare objects that way.
  EXPECT_EQ(static_cast<void*>(same.get()), static_cast<void*>(static_cast<IUnknown*>(switcher.get())));
  // The null pointer is found before the unknown property: the same property with a real pointer
  // gives E_INVALIDARG below.
  EXPECT_EQ(block->GetInt(fourCC("none"), nullptr), E_POINTER);
  int64_t value = 0;
  EXPECT_EQ(block->GetInt(fourCC("none"), &value), E_INVALIDARG);

  // An input held past the switcher's last release still answers from the last state.
  auto inputs = listed<IBMDSwitcherInput, IBMDSwitcherInputIterator>(switcher.get(), IID_IBMDSwitcherInputIterator);
  ASSERT_GE(inputs.size(), 2u);
  // take hands the reference over to camera, so clearing the list releases the other inputs and
  // not this one. Entry 1 is the input after black, Camera 1.
  Held<IBMDSwitcherInput> camera(inputs[1].take());
  inputs.clear();
  block.reset();
  switcher.reset();
  EXPECT_EQ(text(camera.get(), bmdSwitcherInputPropertyIdLongName), "Camera 1");
}

TEST_F(SwitcherClientConnectionTest, AFairlightSwitcherHasNoClassicMixer) {
  auto options = fastSwitcherOptions();
  options.audio = switcher::AudioProfile::Fairlight;
  startSwitcher(options);
  auto switcher = connect();
  ASSERT_TRUE(switcher);
  void* mixer = &mixer;
  EXPECT_EQ(switcher->QueryInterface(IID_IBMDSwitcherAudioMixer, &mixer), E_NOINTERFACE);
  EXPECT_EQ(mixer, nullptr);
  auto block = firstBlock(switcher.get());  // the rest is there
  EXPECT_TRUE(block);
}

TEST_F(SwitcherClientConnectionTest, FailedConnectionsSayWhy) {
  struct Case {
    const char* name;
    std::function<void(LoopbackSwitcherOptions&)> configure;  // empty: no switcher at all
    const char* address;
    uint32_t reason;
  };
  // In the second case a switcher is running and the address is what fails: a name in place of a
  // numeric address is reported like a switcher that does not answer. A session limit of 0 makes
  // the switcher full from the start. Versions fail both ways, with a higher major number and with
  // a lower minor one.
  const Case cases[] = {
      {"nothing at the port", {}, "127.0.0.1", bmdSwitcherConnectToFailureNoResponse},
      {"no address", [](LoopbackSwitcherOptions&) {}, "switcher.local", bmdSwitcherConnectToFailureNoResponse},
      {"every session taken", [](LoopbackSwitcherOptions& o) { o.sessionLimit = 0; }, "127.0.0.1",
       bmdSwitcherConnectToFailureSwitcherFull},
      {"a newer major version", [](LoopbackSwitcherOptions& o) { o.version = {3, 0}; }, "127.0.0.1",
       bmdSwitcherConnectToFailureIncompatibleFirmware},
      {"an older minor version", [](LoopbackSwitcherOptions& o) { o.version = {2, 21}; }, "127.0.0.1",
       bmdSwitcherConnectToFailureIncompatibleFirmware},
  };
  for (const auto& c : cases) {
    std::unique_ptr<LoopbackSwitcher> server;
    uint16_t port = 0;
    if (c.configure) {
      auto options = fastSwitcherOptions();
      c.configure(options);
      server = std::make_unique<LoopbackSwitcher>(options);
      ASSERT_TRUE(server->start()) << c.name;
      port = server->port();
    } else {
      port = silentPort();
    }
    Held<IBMDSwitcherDiscovery> discovery(CreateBMDSwitcherDiscovery(fastClientOptions(port)));
    // Any non-null address will do here; it is not dereferenced, and ConnectTo has to set it to
    // null on failure.
    IBMDSwitcher* switcher = reinterpret_cast<IBMDSwitcher*>(&port);
    BMDSwitcherConnectToFailure reason{};
    EXPECT_EQ(discovery->ConnectTo(c.address, &switcher, &reason), E_FAIL) << c.name;
    EXPECT_EQ(switcher, nullptr) << c.name;
    EXPECT_EQ(fourCCString(reason), fourCCString(c.reason)) << c.name;
    if (server) {
      EXPECT_EQ(server->state().sessions, 0u) << c.name;
    }
  }
}

// Each setter is followed both ways: the command has to change the emulator's state, and for all
// but the transition selection a callback has to tell of it. The recorders read the property
// inside the callback, so a line in the log holds the state at the time of its event.
TEST_F(SwitcherClientConnectionTest, SettersReachTheSwitcherAndItsAnswersComeBack) {
  startSwitcher();
  auto switcher = connect();
  ASSERT_TRUE(switcher);
  auto block = firstBlock(switcher.get());
  ASSERT_TRUE(block);
  auto* blockRecorder = new Recorder<IBMDSwitcherMixEffectBlockCallback>(events, "block", [&](uint32_t type) {
    int64_t value = -1;
    // Just these two properties are read; other events are logged with -1.
    if (type == bmdSwitcherMixEffectBlockPropertyIdProgramInput || type == bmdSwitcherMixEffectBlockPropertyIdPreviewInput)
      block->GetInt(type, &value);
    return std::to_string(value);
  });
  ASSERT_EQ(block->AddCallback(blockRecorder), S_OK);
  // The same callback cannot be added twice; otherwise it would be told of each event twice.
  EXPECT_EQ(block->AddCallback(blockRecorder), E_INVALIDARG);

  auto keys = listed<IBMDSwitcherDownstreamKey, IBMDSwitcherDownstreamKeyIterator>(switcher.get(),
                                                                                   IID_IBMDSwitcherDownstreamKeyIterator);
  ASSERT_EQ(keys.size(), 2u);
  auto* keyRecorder = new Recorder<IBMDSwitcherDownstreamKeyCallback>(events, "key2", [&](uint32_t) {
    bool onAir = false;
    keys[1]->GetOnAir(&onAir);
    return std::string(onAir ? "on" : "off");
  });
  ASSERT_EQ(keys[1]->AddCallback(keyRecorder), S_OK);

  Held<IBMDSwitcherInputAux> aux;
  for (auto& input : listed<IBMDSwitcherInput, IBMDSwitcherInputIterator>(switcher.get(), IID_IBMDSwitcherInputIterator))
    if (!aux) input->QueryInterface(IID_IBMDSwitcherInputAux, aux.outVoid());
  ASSERT_TRUE(aux);
  auto* auxRecorder = new Recorder<IBMDSwitcherInputAuxCallback>(events, "aux", [&](uint32_t) {
    BMDSwitcherInputId source = -1;
    aux->GetInputSource(&source);
    return std::to_string(source);
  });
  ASSERT_EQ(aux->AddCallback(auxRecorder), S_OK);

  Held<IBMDSwitcherAudioMixer> mixer;
  ASSERT_EQ(switcher->QueryInterface(IID_IBMDSwitcherAudioMixer, mixer.outVoid()), S_OK);
  auto audio = listed<IBMDSwitcherAudioInput, IBMDSwitcherAudioInputIterator>(mixer.get(), IID_IBMDSwitcherAudioInputIterator);
  ASSERT_FALSE(audio.empty());
  auto* audioRecorder = new AudioRecorder(events, "audio1", [&](uint32_t) {
    bool mixedIn = false;
    audio[0]->IsMixedIn(&mixedIn);
    return std::string(mixedIn ? "in" : "out");
  });
  ASSERT_EQ(audio[0]->AddCallback(audioRecorder), S_OK);
  uint32_t option = 0;
  audio[0]->GetMixOption(&option);
  // The option is flipped from whatever the switcher starts with, because setting the present
  // value would leave no change to report. An input that is on is turned off, and the expected
  // line then ends in out.
  const uint32_t otherOption = option == bmdSwitcherAudioMixOptionOn ? bmdSwitcherAudioMixOptionOff : bmdSwitcherAudioMixOptionOn;
  const std::string mixedAfter = otherOption == bmdSwitcherAudioMixOptionOn ? "in" : "out";

  Held<IBMDSwitcherTransitionParameters> parameters;
  ASSERT_EQ(block->QueryInterface(IID_IBMDSwitcherTransitionParameters, parameters.outVoid()), S_OK);

  struct Step {
    const char* name;
    std::function<HRESULT()> act;
    std::function<bool(const LoopbackSwitcherState&)> onSwitcher;
    std::string line;  // what a callback is then told ("" for none)
  };
  // The steps build on each other and must stay in this order: program 3 and preview 4 are set
  // first, so the cut has to give program 4 and preview 3. The mix option step waits for one
  // applied CAMI command, since its target value is worked out at run time.
  const Step steps[] = {
      {"program", [&] { return block->SetInt(bmdSwitcherMixEffectBlockPropertyIdProgramInput, 3); },
       [](const LoopbackSwitcherState& s) { return s.program == 3; }, "block pgip=3"},
      {"preview", [&] { return block->SetInt(bmdSwitcherMixEffectBlockPropertyIdPreviewInput, 4); },
       [](const LoopbackSwitcherState& s) { return s.preview == 4; }, "block pvip=4"},
      {"cut", [&] { return block->PerformCut(); }, [](const LoopbackSwitcherState& s) { return s.program == 4 && s.preview == 3; },
       "block pgip=4"},
      {"key on air", [&] { return keys[1]->SetOnAir(true); },
       [](const LoopbackSwitcherState& s) { return s.downstreamKeys.at(1).onAir; }, "key2 onaC=on"},
      {"aux source", [&] { return aux->SetInputSource(2); }, [](const LoopbackSwitcherState& s) { return s.auxSources.at(0) == 2; },
       "aux ipsC=2"},
      {"mix option", [&] { return audio[0]->SetMixOption(otherOption); },
       [&](const LoopbackSwitcherState& s) { return s.appliedCommands.count("CAMI") == 1; }, "audio1 imiC=" + mixedAfter},
      {"next transition", [&] { return parameters->SetNextTransitionSelection(3); },
       [](const LoopbackSwitcherState& s) { return s.transition.nextSelection == 3; }, ""},
  };
  for (const auto& step : steps) {
    ASSERT_EQ(step.act(), S_OK) << step.name;
    EXPECT_TRUE(waitForSwitcher(step.onSwitcher)) << step.name;
    if (!step.line.empty()) {
      EXPECT_TRUE(events.waitForLine(step.line)) << step.name;
    }
  }
  // No event tells of the selection: a later command's event fences it.
  ASSERT_EQ(block->SetInt(bmdSwitcherMixEffectBlockPropertyIdPreviewInput, 1), S_OK);
  ASSERT_TRUE(events.waitForLine("block pvip=1"));
  uint32_t selection = 0;
  ASSERT_EQ(parameters->GetNextTransitionSelection(&selection), S_OK);
  EXPECT_EQ(selection, 3u);

  // The position is a float property, so SetInt must refuse it. An unknown mix option is refused
  // in the same way.
  EXPECT_EQ(block->SetInt(bmdSwitcherMixEffectBlockPropertyIdTransitionPosition, 1), E_INVALIDARG);
  EXPECT_EQ(audio[0]->SetMixOption(fourCC("what")), E_INVALIDARG);
  // The recorders' lambdas refer to locals of this test, so they are taken off before those go.
  // Release then gives up the reference that came with new.
  block->RemoveCallback(blockRecorder);
  keys[1]->RemoveCallback(keyRecorder);
  aux->RemoveCallback(auxRecorder);
  audio[0]->RemoveCallback(audioRecorder);
  blockRecorder->Release();
  keyRecorder->Release();
  auxRecorder->Release();
  audioRecorder->Release();
}

TEST_F(SwitcherClientConnectionTest, AnAutoTransitionReportsItsCourseInOrder) {
  startSwitcher();
  emulator->setProgram(1);
  emulator->setPreview(2);
  auto switcher = connect();
  ASSERT_TRUE(switcher);
  auto block = firstBlock(switcher.get());
  auto* recorder = new Recorder<IBMDSwitcherMixEffectBlockCallback>(events, "me", [&](uint32_t type) {
    if (type == bmdSwitcherMixEffectBlockPropertyIdTransitionPosition) {
      double position = -1;
      block->GetFloat(type, &position);
      // Positions are logged in ten-thousandths, rounded, so the text does not depend on floating
      // point digits: 0.25 becomes 2500.
      return std::to_string(int(position * 10000 + 0.5));
    }
    if (type == bmdSwitcherMixEffectBlockPropertyIdInTransition) {
      bool flag = false;
      block->GetFlag(type, &flag);
      return std::string(flag ? "1" : "0");
    }
    int64_t value = -1;
    block->GetInt(type, &value);
    return std::to_string(value);
  });
  ASSERT_EQ(block->AddCallback(recorder), S_OK);
  // At a rate of 4 frames each step moves the position by a quarter, which gives 2500, 5000, 7500
  // and 10000 in the list below.
  emulator->setMixRate(4);
  ASSERT_TRUE(waitForSwitcher([](const LoopbackSwitcherState& s) { return s.mixRate == 4; }));
  ASSERT_EQ(block->PerformAutoTransition(), S_OK);
  // The transition must have begun before the frames are stepped, or the first steps could run
  // before the command arrives and count for nothing.
  ASSERT_TRUE(waitForSwitcher([](const LoopbackSwitcherState& s) { return s.inTransition; }));
  for (int frame = 0; frame < 4; ++frame) emulator->stepFrame();
  ASSERT_TRUE(waitForSwitcher([](const LoopbackSwitcherState& s) { return !s.inTransition && s.program == 2; }));
  // This is the last event of the course; once it is in the log, the lines before it are too, and
  // the list can be compared whole.
  ASSERT_TRUE(events.waitForLine("me iits=0"));
  block->RemoveCallback(recorder);
  recorder->Release();

  // Each event saw its own state: the preview goes live, the position rises frame by frame while
  // in transition, then program and preview swap and the block is idle again.
  const std::vector<std::string> expected = {
      "me pvip=2",  "me pvlv=1",  "me tsps=2500", "me iits=1", "me tsps=5000", "me tsps=7500",
      "me tsps=10000", "me pgip=2", "me pvip=1",   "me pvlv=0", "me tsps=0",    "me iits=0"};
  EXPECT_EQ(events.lines(), expected);
  double position = -1;
  block->GetFloat(bmdSwitcherMixEffectBlockPropertyIdTransitionPosition, &position);
  EXPECT_EQ(position, 0.0);
}

// Runs the same cut over four bad links. A resent cut must not be applied again: a second one
// would swap program and preview back.
TEST_F(SwitcherClientConnectionTest, ThroughAnImpairedLinkTheStateIsWholeAndACutRunsOnce) {
  // The first three settings raise one impairment each, and the last has all three at 0.15. The
  // closing number is the seed, which also names the round in the trace and in the log.
  const switcher::LinkImpairmentSettings impairments[] = {
      {0.2, 0.0, 0.0, 11}, {0.0, 0.3, 0.0, 12}, {0.0, 0.0, 0.3, 13}, {0.15, 0.15, 0.15, 14}};
  for (const auto& impairment : impairments) {
    SCOPED_TRACE(impairment.seed);
    auto options = fastSwitcherOptions();
    options.inputs = 20;  // a dump of several packets
    options.impairments = impairment;
    startSwitcher(options);
    emulator->setProgram(5);
    emulator->setPreview(6);
    auto switcher = connect();
    ASSERT_TRUE(switcher);
    auto inputs = listed<IBMDSwitcherInput, IBMDSwitcherInputIterator>(switcher.get(), IID_IBMDSwitcherInputIterator);
    std::set<int64_t> ids;
    for (auto& input : inputs) {
      BMDSwitcherInputId id = -1;
      input->GetInputId(&id);
      ids.insert(id);
    }
    // All twenty cameras and the aux output have to be there, so a part of the dump that went
    // astray would show as a missing id.
    for (int64_t camera = 1; camera <= 20; ++camera) EXPECT_TRUE(ids.count(camera)) << camera;
    EXPECT_TRUE(ids.count(8001));
    auto block = firstBlock(switcher.get());
    ASSERT_TRUE(block);
    EXPECT_EQ(programOf(block.get()), 5);

    // The logs outlive each round, so the seed makes the tag unique, such as cut11, and lines of
    // earlier rounds are not taken for this one's.
    const std::string tag = "cut" + std::to_string(impairment.seed);
    auto* recorder = new Recorder<IBMDSwitcherMixEffectBlockCallback>(events, tag, [&](uint32_t type) {
      int64_t value = -1;
      block->GetInt(type, &value);
      return std::to_string(value);
    });
    ASSERT_EQ(block->AddCallback(recorder), S_OK);
    const size_t changesBefore = changes.lines().size();
    ASSERT_EQ(block->PerformCut(), S_OK);
    ASSERT_TRUE(waitForSwitcher([](const LoopbackSwitcherState& s) { return s.program == 6 && s.preview == 5; }));
    ASSERT_TRUE(events.waitForLine(tag + " pgip=6"));
    // A later command, applied after the cut, fences every resend of the cut.
    ASSERT_EQ(block->SetInt(bmdSwitcherMixEffectBlockPropertyIdPreviewInput, 7), S_OK);
    ASSERT_TRUE(events.waitForLine(tag + " pvip=7"));
    // One cut takes program 5 and preview 6 to 6 and 5. A second would bring back 5 and 6, so both
    // the count and the program are checked.
    EXPECT_EQ(emulator->state().appliedCommands["DCut"], 1);
    EXPECT_EQ(emulator->state().program, 6);
    // In order, once each, each with its own state.
    std::vector<std::string> told;
    // Keeps this round's lines and cuts off tag and space: cut11 pgip=6 becomes pgip=6.
    for (const auto& line : events.lines())
      if (line.rfind(tag + " ", 0) == 0) told.push_back(line.substr(tag.size() + 1));
    EXPECT_EQ(told, (std::vector<std::string>{"pgip=6", "pvip=5", "pvip=7"}));
    block->RemoveCallback(recorder);
    recorder->Release();
    const auto lines = changes.lines();
    EXPECT_EQ(std::count(lines.begin() + ptrdiff_t(changesBefore), lines.end(), "program 6"), 1);
    // The client's objects go before the emulator, so they are released while there is still a
    // switcher at the other end.
    block.reset();
    inputs.clear();
    switcher.reset();
    emulator.reset();
  }
}

// An ended session must stay ended: its objects keep their last state, refuse commands and are not
// revived by a new connection.
TEST_F(SwitcherClientConnectionTest, ARestartEndsTheSessionAndANewOneStartsAfresh) {
  startSwitcher();
  emulator->setProgram(2);
  auto switcher = connect(500ms);  // a restart says nothing: the silence tells
  ASSERT_TRUE(switcher);
  auto block = firstBlock(switcher.get());
  // Without a function to read a value, the recorder logs the tag and event code alone: old sedi
  // tells that the connection is gone.
  auto* recorder = new Recorder<IBMDSwitcherCallback>(events, "old");
  ASSERT_EQ(switcher->AddCallback(recorder), S_OK);
  const auto acceptedBefore = emulator->state().sessionsAccepted;

  emulator->restart();
  ASSERT_TRUE(events.waitForLine("old sedi"));
  EXPECT_EQ(block->PerformCut(), E_FAIL);
  EXPECT_EQ(block->SetInt(bmdSwitcherMixEffectBlockPropertyIdProgramInput, 3), E_FAIL);
  EXPECT_EQ(programOf(block.get()), 2);  // the last state stays readable

  // A value unlike the old 2, so that each block shows which session its state comes from.
  emulator->setProgram(4);
  auto again = connect();
  ASSERT_TRUE(again);
  EXPECT_GT(emulator->state().sessionsAccepted, acceptedBefore);
  auto newBlock = firstBlock(again.get());
  ASSERT_TRUE(newBlock);
  EXPECT_EQ(programOf(newBlock.get()), 4);
  // A command of the new session, applied, fences anything the old one might still send.
  ASSERT_EQ(newBlock->SetInt(bmdSwitcherMixEffectBlockPropertyIdPreviewInput, 1), S_OK);
  ASSERT_TRUE(waitForSwitcher([](const LoopbackSwitcherState& s) { return s.preview == 1; }));
  // Neither refused command has reached the switcher. The emulator's own setProgram is no command
  // and does not count as CPgI.
  EXPECT_EQ(emulator->state().appliedCommands.count("DCut"), 0u);
  EXPECT_EQ(emulator->state().appliedCommands.count("CPgI"), 0u);
  EXPECT_EQ(programOf(block.get()), 2);  // the old objects do not follow the new session

  switcher->RemoveCallback(recorder);
  const auto lines = events.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "old sedi"), 1);
  recorder->Release();
}

TEST_F(SwitcherClientConnectionTest, CommandsQueuedAsTheConnectionGoesAreNotSentLater) {
  startSwitcher();
  auto switcher = connect();
  ASSERT_TRUE(switcher);
  auto block = firstBlock(switcher.get());
  auto* recorder = new Recorder<IBMDSwitcherCallback>(events, "queued");
  ASSERT_EQ(switcher->AddCallback(recorder), S_OK);
  // The switcher stops answering: the cut is queued, resent, and given up with the connection.
  emulator->setSilent(true);
  // Accepted with S_OK, since the client has not noticed the silence yet; the result says that the
  // cut was queued, not that it ran.
  ASSERT_EQ(block->PerformCut(), S_OK);
  ASSERT_TRUE(events.waitForLine("queued sedi"));
  emulator->setSilent(false);
  emulator->restart();
  auto again = connect();
  ASSERT_TRUE(again);
  auto newBlock = firstBlock(again.get());
  ASSERT_EQ(newBlock->SetInt(bmdSwitcherMixEffectBlockPropertyIdPreviewInput, 1), S_OK);
  ASSERT_TRUE(waitForSwitcher([](const LoopbackSwitcherState& s) { return s.preview == 1; }));
  EXPECT_EQ(emulator->state().appliedCommands.count("DCut"), 0u);
  switcher->RemoveCallback(recorder);
  recorder->Release();
}

TEST_F(SwitcherClientConnectionTest, SilenceIsALostConnection) {
  startSwitcher();
  auto options = fastClientOptions(emulator->port());
  options.livenessTimeout = 300ms;
  auto switcher = connectTo(emulator->port(), options);
  ASSERT_TRUE(switcher);
  auto* recorder = new Recorder<IBMDSwitcherCallback>(events, "switcher");
  ASSERT_EQ(switcher->AddCallback(recorder), S_OK);
  auto block = firstBlock(switcher.get());
  // The emulator stays up and just stops answering, so the timeout is the sole sign of the loss.
  emulator->setSilent(true);
  ASSERT_TRUE(events.waitForLine("switcher sedi"));
  EXPECT_EQ(block->PerformAutoTransition(), E_FAIL);
  emulator->setSilent(false);
  // Nothing more is told: the connection stays gone.
  switcher->RemoveCallback(recorder);
  EXPECT_EQ(events.lines(), std::vector<std::string>{"switcher sedi"});
  recorder->Release();
}

TEST_F(SwitcherClientConnectionTest, AConnectionKeepsWorkingPastTheIdWrap) {
  auto options = fastSwitcherOptions();
  startSwitcher(options);
  auto switcher = connect();
  ASSERT_TRUE(switcher);
  auto block = firstBlock(switcher.get());
  auto* recorder = new Recorder<IBMDSwitcherMixEffectBlockCallback>(events, "wrap");
  ASSERT_EQ(block->AddCallback(recorder), S_OK);
  // Each preview change is one packet each way: both sides' ids pass 0x7FFF.
  constexpr int kCommands = 0x8000 + 100;
  for (int i = 0; i < kCommands; ++i) {
    // Goes round the inputs 1 to 4, so each command in the loop asks for another preview than the
    // one before it.
    ASSERT_EQ(block->SetInt(bmdSwitcherMixEffectBlockPropertyIdPreviewInput, 1 + i % 4), S_OK) << i;
    // Every 256 commands, first at i = 255, the loop waits until the switcher has applied exactly
    // i + 1 of them, so a command lost or applied twice fails the wait. count is asked before at,
    // because at throws when no such command has been applied.
    if (i % 256 == 255) {
      // Keep the queue short: wait for this one's answer.
      const int expected = 1 + i % 4;
      ASSERT_TRUE(waitForSwitcher([&](const LoopbackSwitcherState& s) { return s.appliedCommands.count("CPvI") &&
                                                                              s.appliedCommands.at("CPvI") == i + 1; }))
          << i << " " << expected;
    }
  }
  // The last wait in the loop was at i = 32767, so the final 100 commands are waited for here. at
  // needs no check now, as the entry exists.
  ASSERT_TRUE(waitForSwitcher([&](const LoopbackSwitcherState& s) { return s.appliedCommands.at("CPvI") == kCommands; }));
  ASSERT_EQ(block->SetInt(bmdSwitcherMixEffectBlockPropertyIdProgramInput, 3), S_OK);
  // The loop changed the preview alone, so a program event has to come from this last command,
  // sent after the wrap.
  ASSERT_TRUE(events.waitForLine("wrap pgip"));
  EXPECT_EQ(programOf(block.get()), 3);
  block->RemoveCallback(recorder);
  recorder->Release();
}
