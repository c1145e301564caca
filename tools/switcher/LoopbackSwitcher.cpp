/*
 * Plays a video switcher over UDP on the loopback address, keeping the whole device state in
 * memory. One thread reads datagrams, passes them through the inbound faults, matches them to a
 * session by sender address and applies the client commands they carry. Each applied change goes
 * out again as state commands to the open sessions, in numbered packets that are kept until
 * acknowledged. The same thread runs the timers for resends, pings, timeouts and, if wanted, the
 * frame clock. Public methods make the same changes from other threads, so every change runs
 * inside a Scope, which holds the state lock, wakes waiters and reports change lines.
 */
#include "LoopbackSwitcher.h"

#include "SwitcherPacket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>

namespace switcher {

namespace {

using Clock = std::chrono::steady_clock;
using Commands = std::vector<std::pair<uint32_t, std::vector<uint8_t>>>;

// Room for commands in one packet; sendCommands starts a new packet before going over it.
constexpr size_t kMaxPayload = kMaxSendPacketSize - kHeaderSize;
constexpr auto kFrameDuration = std::chrono::milliseconds(40);  // 25 frames a second
// Longest wait in poll, so the timers in tick run at least about this often even when no datagram
// arrives.
constexpr auto kLoopTick = std::chrono::milliseconds(10);

// Ids of the internal sources and outputs.
constexpr uint16_t kBlack = 0, kColorBars = 1000, kColor1 = 2001, kColor2 = 2002;
// The key signal of a media player has the id after its fill, for example 3010 and 3011;
// buildInputs and buildState both count on this.
constexpr uint16_t kMediaPlayer1 = 3010, kMediaPlayer2 = 3020;
// Aux outputs are numbered upwards from kFirstAux, so aux index 2 is source 8003.
constexpr uint16_t kProgramOutput = 10010, kPreviewOutput = 10011, kFirstAux = 8001;
// Classic external audio inputs: XLR and RCA, and their port types.
constexpr uint16_t kAudioXLR = 1001, kAudioRCA = 1201, kFairlightMic = 1301;
constexpr uint16_t kPortTypeSDI = 1, kPortTypeXLR = 32, kPortTypeRCA = 128;
constexpr int64_t kFairlightStereoSource = -65280;

// The sender travels with the bytes because the inbound faults may hold a datagram back and
// release it after one from another client.
struct Datagram {
  sockaddr_in peer{};
  std::vector<uint8_t> bytes;
};

// Compares the port as well as the address, since clients on one host differ only in their port.
// Both sides are in network byte order, so no conversion is needed.
bool samePeer(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

std::string peerText(const sockaddr_in& peer) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

template <class Command>
void add(Commands& commands, const Command& command, ProtocolVersion version) {
  commands.emplace_back(Command::kName, command.encode(version));
}

std::vector<uint8_t> headerOnly(const PacketHeader& header) {
  std::vector<uint8_t> bytes(kHeaderSize);
  encodeHeader(header, bytes.data());
  return bytes;
}

// Builds a handshake packet. The header carries `sessionId`, and the payload carries the opcode
// and the newly assigned id, high byte first: 0x1234 becomes 0x12 in byte 2 and 0x34 in byte 3.
// The other payload bytes stay zero.
std::vector<uint8_t> synDatagram(uint16_t sessionId, SynOpcode opcode, uint16_t newSessionId = 0) {
  PacketHeader header;
  header.flags = kFlagSyn;
  header.length = uint16_t(kHeaderSize + kSynPayloadSize);
  header.sessionId = sessionId;
  std::vector<uint8_t> bytes(header.length, 0);
  encodeHeader(header, bytes.data());
  bytes[kHeaderSize] = uint8_t(opcode);
  bytes[kHeaderSize + 2] = uint8_t((newSessionId >> 8) & 0x7F);
  bytes[kHeaderSize + 3] = uint8_t(newSessionId & 0xFF);
  return bytes;
}

}  // namespace

// One client, known by its address and port. It is created by an Open hello, waits with `open`
// false while accepts are repeated, and becomes open at the first ack, which also triggers the
// state dump.
struct LoopbackSwitcher::Session {
  struct Outgoing {
    uint16_t id = 0;
    // The whole packet, header included, so that it can be sent again under the same id.
    std::vector<uint8_t> datagram;
    // Time of the latest sending, not the first; resendFrom renews it.
    Clock::time_point sentAt;
  };

  sockaddr_in peer{};
  // The id the client chose in its hello. Accepts are addressed with it, and it tells a repeated
  // hello from a new connection.
  uint16_t clientSessionId = 0;
  uint16_t id = 0;  // assigned, top bit clear
  bool open = false;
  // Counts the first accept too, and is compared with `acceptResends` in tick.
  int acceptsSent = 0;
  Clock::time_point lastAcceptSent, lastHeard, lastReliableSent;  // lastHeard: the last ack
  uint16_t nextId = 1;
  // Reliable packets not yet acknowledged, in sending order. The front is the oldest, so acks
  // remove from the front and the resend timer looks only there.
  std::deque<Outgoing> inFlight;
  // Id of the next client packet to apply; lower ones were applied already, higher ones mean a
  // gap.
  uint16_t expectedClientId = 1;
  LinkImpairments<std::vector<uint8_t>> outbound;

  // Id used in packets after the handshake: the assigned id with the top bit set, so 5 goes out as
  // 0x8005.
  uint16_t wireId() const { return uint16_t(0x8000 | id); }
};

// Everything shared between the network thread and the public methods. Apart from start, stop and
// the constructor, methods here expect the caller to hold the state lock, normally through a
// Scope.
struct LoopbackSwitcher::Impl {
  // `inbound` is built from `options`, so `options` must stay declared before it: members are
  // initialised in order of declaration.
  explicit Impl(LoopbackSwitcherOptions o) : options(std::move(o)), inbound(options.impairments) {}

  // Holds the state lock for one change; on leaving, wakes the waiters and reports the change
  // lines outside the state lock, in order.
  class Scope {
   public:
    explicit Scope(Impl& impl) : impl_(impl), lock_(impl.mutex) {}
    // Takes the line lock before letting go of the state lock, so a later change on another thread
    // cannot report its lines first. The callback runs with the line lock held and must not call
    // back into this object: another Scope may be holding the state lock while it waits for the
    // line lock.
    ~Scope() {
      impl_.changed.notify_all();
      std::unique_lock lines(impl_.lineMutex);
      std::vector<std::string> pending;
      pending.swap(impl_.pendingLines);
      lock_.unlock();
      if (impl_.options.onChange)
        for (const std::string& line : pending) impl_.options.onChange(line);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Impl& impl_;
    std::unique_lock<std::mutex> lock_;
  };

  LoopbackSwitcherOptions options;
  int fd = -1;
  int wakeFd = -1;
  uint16_t boundPort = 0;
  std::thread thread;
  std::atomic<bool> running{false};

  // Mutable, as are the waiters' signal below, so that the const methods state() and waitFor() can
  // lock and wait.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  // Only keeps the reports in order; `pendingLines` itself is filled and emptied under the state
  // lock.
  std::mutex lineMutex;
  std::vector<std::string> pendingLines;

  LoopbackSwitcherState state;
  std::vector<InputPropertiesCommand> inputs;
  std::list<Session> sessions;
  uint16_t lastSessionId = 0;
  // While set, arriving datagrams are read and thrown away, nothing is sent, and tick does
  // nothing.
  bool silent = false;
  LinkImpairments<Datagram> inbound;
  bool autoRunning = false, manualRunning = false;
  // Frames done in the running auto transition; stepFrame works out the handle position from it.
  int autoFrame = 0;
  // Direction of each key's auto transition. It runs parallel to `state.downstreamKeys` and must
  // have the same size, as both are indexed together without a check.
  std::vector<bool> keyTowardsOnAir;
  // When the next frame is due; used only with the real-time frame clock.
  Clock::time_point nextFrameAt;

  ProtocolVersion version() const { return options.version; }

  // ---- set-up ------------------------------------------------------------------------------

  void buildInputs() {
    // Adds one source. Only external inputs get a port type; the internal ones report 0 for both
    // external port fields.
    auto input = [&](uint16_t id, std::string longName, std::string shortName, uint8_t internal, uint8_t availability,
                     uint8_t meAvailability) {
      InputPropertiesCommand c;
      c.id = id;
      c.longName = std::move(longName);
      c.shortName = std::move(shortName);
      c.namesAreDefault = 1;
      c.availableExternalPorts = internal == kPortExternal ? kPortTypeSDI : 0;
      c.externalPortType = internal == kPortExternal ? kPortTypeSDI : 0;
      c.internalPortType = internal;
      c.sourceAvailability = availability;
      c.mixEffectAvailability = meAvailability;
      inputs.push_back(c);
    };
    // Availability bits: 0 aux, 1 multiviewer, 4 key source; M/E availability bit 0: the first M/E.
    input(kBlack, "Black", "BLK", kPortBlack, 0x13, 1);
    // Cameras are numbered from 1, and buildState uses the same numbers for the audio inputs.
    for (int i = 1; i <= options.inputs; ++i)
      input(uint16_t(i), "Camera " + std::to_string(i), "CAM" + std::to_string(i), kPortExternal, 0x13, 1);
    input(kColorBars, "Color Bars", "BARS", kPortColorBars, 0x13, 1);
    input(kColor1, "Color 1", "COL1", kPortColorGenerator, 0x13, 1);
    input(kColor2, "Color 2", "COL2", kPortColorGenerator, 0x13, 1);
    input(kMediaPlayer1, "Media Player 1", "MP1", kPortMediaPlayerFill, 0x13, 1);
    input(kMediaPlayer1 + 1, "Media Player 1 Key", "MP1K", kPortMediaPlayerKey, 0x13, 1);
    input(kMediaPlayer2, "Media Player 2", "MP2", kPortMediaPlayerFill, 0x13, 1);
    input(kMediaPlayer2 + 1, "Media Player 2 Key", "MP2K", kPortMediaPlayerKey, 0x13, 1);
    // 0x03 leaves out the key source bit, and the M/E mask is 0, so program and preview can feed
    // an aux but cannot be chosen on the bank that makes them.
    input(kProgramOutput, "Program", "PGM", kPortMixEffectOutput, 0x03, 0);
    input(kPreviewOutput, "Preview", "PVW", kPortMixEffectOutput, 0x03, 0);
    // 0x02 leaves only the multiviewer, so isAuxSource and isMixEffectSource both refuse an aux
    // output as a source.
    for (int i = 0; i < options.auxes; ++i)
      input(uint16_t(kFirstAux + i), "Aux " + std::to_string(i + 1), "AUX" + std::to_string(i + 1), kPortAuxOutput,
            0x02, 0);
  }

  void buildState() {
    // With no cameras the bank starts on black and colour bars, and with one camera only preview
    // falls back to bars, so both ids exist in `inputs`.
    state.program = options.inputs >= 1 ? 1 : kBlack;
    state.preview = options.inputs >= 2 ? 2 : kColorBars;
    state.transition = TransitionSettingsCommand{0, 0, 1, 0, 1};
    state.framesRemaining = state.mixRate;
    // The lower bound matters: a negative count turned into size_t would ask for a huge vector.
    state.auxSources.assign(size_t(std::max(0, options.auxes)), kProgramOutput);
    for (int i = 0; i < options.downstreamKeys; ++i) {
      LoopbackDownstreamKey key;
      key.fill = kMediaPlayer1;
      key.cut = kMediaPlayer1 + 1;
      state.downstreamKeys.push_back(key);
    }
    // Must come after the keys have been added, since it takes its size from them.
    keyTowardsOnAir.assign(state.downstreamKeys.size(), false);
    if (options.audio == AudioProfile::Classic) {
      for (int i = 1; i <= options.inputs; ++i) {
        AudioMixerInputCommand a;
        a.index = uint16_t(i);
        a.sourceType = kAudioSourceVideo;
        a.portType = kPortTypeSDI;
        // Only the first camera, which is also the starting program source, follows the video; the
        // rest start off.
        a.mixOption = i == 1 ? kAudioMixAudioFollowVideo : kAudioMixOff;
        state.audioInputs.push_back(a);
      }
      for (const auto& [index, port] : {std::pair{kAudioXLR, kPortTypeXLR}, std::pair{kAudioRCA, kPortTypeRCA}}) {
        AudioMixerInputCommand a;
        a.index = index;
        a.sourceType = kAudioSourceExternal;
        a.portType = port;
        a.mixOption = kAudioMixOff;
        // Only the RCA input has this option, and changeAudioInput ignores the matching mask bit
        // on any other.
        a.rcaToXlrSupported = port == kPortTypeRCA ? 1 : 0;
        state.audioInputs.push_back(a);
      }
    }
  }

  // ---- the state as commands ---------------------------------------------------------------

  ProgramInputCommand programCommand() const { return {0, state.program}; }
  PreviewInputCommand previewCommand() const { return {0, state.preview, uint8_t(state.previewLive ? 1 : 0)}; }
  TransitionPositionCommand positionCommand() const {
    return {0, uint8_t(state.inTransition ? 1 : 0), state.framesRemaining, state.handlePosition};
  }
  // `i` must be a valid key index. The direction comes from `keyTowardsOnAir`, everything else
  // from the public state.
  DownstreamKeyStateCommand keyStateCommand(size_t i) const {
    const auto& k = state.downstreamKeys[i];
    return {uint8_t(i), uint8_t(k.onAir), uint8_t(k.inTransition), uint8_t(k.isAutoTransitioning),
            uint8_t(keyTowardsOnAir[i] ? 1 : 0), k.framesRemaining};
  }

  // Lists the complete state for a client that has just connected. The version goes first and
  // InitComplete last, so a client that has seen the last command has been sent everything before
  // it.
  Commands dump() const {
    const ProtocolVersion v = version();
    Commands c;
    add(c, VersionCommand{v.major, v.minor}, v);
    add(c, ProductIdCommand{options.productName, 0}, v);
    TopologyCommand top;
    top.mixEffects = 1;
    // The count is one byte on the wire, so it is held at 255 rather than wrapping to a small
    // number.
    top.sources = uint8_t(std::min<size_t>(inputs.size(), 255));
    top.downstreamKeys = uint8_t(state.downstreamKeys.size());
    top.auxes = uint8_t(state.auxSources.size());
    top.mediaPlayers = 2;
    add(c, top, v);
    add(c, MixEffectConfigCommand{0, 1}, v);
    if (options.audio == AudioProfile::Classic)
      add(c, AudioMixerConfigCommand{uint8_t(state.audioInputs.size()), 1, 0}, v);
    else
      add(c, FairlightMixerConfigCommand{uint8_t(options.inputs + 1), 1}, v);
    for (const auto& input : inputs) add(c, input, v);
    add(c, programCommand(), v);
    add(c, previewCommand(), v);
    add(c, state.transition, v);
    add(c, TransitionPreviewCommand{0, uint8_t(state.previewTransition)}, v);
    add(c, positionCommand(), v);
    add(c, TransitionMixCommand{0, state.mixRate}, v);
    for (size_t i = 0; i < state.auxSources.size(); ++i) add(c, AuxSourceCommand{uint8_t(i), state.auxSources[i]}, v);
    for (size_t i = 0; i < state.downstreamKeys.size(); ++i) {
      const auto& k = state.downstreamKeys[i];
      add(c, DownstreamKeySourcesCommand{uint8_t(i), k.fill, k.cut}, v);
    }
    for (size_t i = 0; i < state.downstreamKeys.size(); ++i) {
      const auto& k = state.downstreamKeys[i];
      DownstreamKeyPropertiesCommand p;
      p.key = uint8_t(i);
      p.tie = uint8_t(k.tie);
      p.rate = k.rate;
      p.preMultiplied = 1;
      add(c, p, v);
    }
    for (size_t i = 0; i < state.downstreamKeys.size(); ++i) add(c, keyStateCommand(i), v);
    if (options.audio == AudioProfile::Classic) {
      for (const auto& a : state.audioInputs) add(c, a, v);
    } else {
      std::vector<FairlightInputCommand> fairlightInputs;
      for (int i = 1; i <= options.inputs; ++i) fairlightInputs.push_back({uint16_t(i), 0, kPortTypeSDI, 1, 1, 0, 0});
      // The microphone comes on top of the cameras, which is why the mixer configuration above
      // announces `inputs + 1`.
      fairlightInputs.push_back({kFairlightMic, 2, kPortTypeXLR, 1, 1, 3, 1});
      for (const auto& f : fairlightInputs) add(c, f, v);
      for (const auto& f : fairlightInputs) {
        FairlightSourceCommand s;
        s.index = f.index;
        s.source = kFairlightStereoSource;
        s.sourceType = 0;
        s.maxFramesDelay = 8;
        s.equalizerBands = 6;
        // Option 4 is offered only for inputs of type 0. The first camera uses it, which fits its
        // mask of 7 (4 + 2 + 1), while the microphone's mask of 3 does not contain it.
        s.supportedMixOptions = f.inputType == 0 ? 7 : 3;
        s.mixOption = f.index == 1 ? 4 : 1;
        add(c, s, v);
      }
    }
    add(c, InitCompleteCommand{}, v);
    return c;
  }

  // ---- sending -----------------------------------------------------------------------------

  void transmit(Session& session, std::vector<uint8_t> bytes) {
    // Reliable packets have already been put in flight by sendReliable, so those sent during
    // silence go out through the resend timer once it ends.
    if (silent) return;
    const sockaddr_in peer = session.peer;
    session.outbound.pass(std::move(bytes), [&](const std::vector<uint8_t>& b) { sendRaw(peer, b); });
  }

  void sendRaw(const sockaddr_in& peer, const std::vector<uint8_t>& bytes) {
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
  }

  // Sends a packet the client must acknowledge and keeps a copy for resending. An empty payload is
  // allowed and serves as a ping. Each call uses up one packet id, so packets must be built in the
  // order the client should apply them.
  void sendReliable(Session& s, const std::vector<uint8_t>& payload, Clock::time_point now) {
    PacketHeader header;
    header.flags = kFlagAckRequest;
    header.length = uint16_t(kHeaderSize + payload.size());
    header.sessionId = s.wireId();
    header.packetId = s.nextId;
    s.nextId = nextPacketId(s.nextId);
    std::vector<uint8_t> bytes(kHeaderSize);
    encodeHeader(header, bytes.data());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    // The copy is stored before transmit, so a packet the outbound faults swallow can still be
    // sent again.
    s.inFlight.push_back({header.packetId, bytes, now});
    s.lastReliableSent = now;
    transmit(s, std::move(bytes));
  }

  // Fills packets with whole commands in order and never splits one across two. An empty list
  // sends nothing.
  void sendCommands(Session& s, const Commands& commands, Clock::time_point now) {
    std::vector<uint8_t> payload;
    for (const auto& [name, data] : commands) {
      // The test for an empty payload keeps a large first command from pushing out an empty packet
      // ahead of it.
      if (!payload.empty() && payload.size() + kCommandHeaderSize + data.size() > kMaxPayload) {
        sendReliable(s, payload, now);
        payload.clear();
      }
      appendCommand(payload, name, data);
    }
    if (!payload.empty()) sendReliable(s, payload, now);
  }

  // Sessions still waiting for their first ack are skipped. They miss nothing, because the dump
  // sent when they open already holds the change.
  void broadcast(const Commands& commands) {
    const auto now = Clock::now();
    for (Session& s : sessions)
      if (s.open) sendCommands(s, commands, now);
  }

  template <class... Command>
  void broadcastCommands(const Command&... command) {
    // The commands are added left to right and sent as one batch, so clients get them in the order
    // of the arguments.
    Commands c;
    (add(c, command, version()), ...);
    broadcast(c);
  }

  // Acks are not put in flight themselves. If one is lost, the client's repeated packet is
  // answered with a new ack in receive.
  void sendAck(Session& s, uint16_t id) {
    PacketHeader header;
    header.flags = kFlagAck;
    header.sessionId = s.wireId();
    header.ackedId = id;
    transmit(s, headerOnly(header));
  }

  void sendRetransmitRequest(Session& s, uint16_t fromId) {
    PacketHeader header;
    header.flags = kFlagRetransmitRequest;
    header.sessionId = s.wireId();
    header.retransmitFromId = fromId;
    transmit(s, headerOnly(header));
  }

  // Sends again the packet with this id and all later ones. An id that is no longer in flight
  // finds nothing, and nothing is sent.
  void resendFrom(Session& s, uint16_t fromId, Clock::time_point now) {
    auto first = std::find_if(s.inFlight.begin(), s.inFlight.end(), [&](const auto& o) { return o.id == fromId; });
    for (auto it = first; it != s.inFlight.end(); ++it) {
      // The flags sit in the upper five bits of the first byte, hence the shift. The mark is made
      // in the stored copy, so it stays for further resends.
      it->datagram[0] |= uint8_t(kFlagIsRetransmit << 3);
      it->sentAt = now;
      transmit(s, it->datagram);
    }
  }

  // Queues a change line; it is reported when the surrounding Scope ends.
  void line(std::string text) { pendingLines.push_back(std::move(text)); }

  // Counts every refused datagram, but prints the reason only when `logDrops` is set.
  void drop(const sockaddr_in& peer, const char* why) {
    ++state.droppedDatagrams;
    if (options.logDrops) std::fprintf(stderr, "caldrane-switcher: dropped a datagram from %s: %s\n", peerText(peer).c_str(), why);
  }

  // ---- receiving ---------------------------------------------------------------------------

  Session* findSession(const sockaddr_in& peer) {
    for (Session& s : sessions)
      if (samePeer(s.peer, peer)) return &s;
    return nullptr;
  }

  // Compares addresses, so exactly one session goes. Pointers to it are invalid afterwards, while
  // those to other sessions stay good because the container is a list.
  void eraseSession(const Session* session) {
    sessions.remove_if([&](const Session& s) { return &s == session; });
  }

  void receive(const Datagram& d, Clock::time_point now) {
    if (d.bytes.size() > kMaxPacketSize) return drop(d.peer, "longer than a packet may be");
    const auto header = decodeHeader(d.bytes);
    if (!header) return drop(d.peer, "length field and size differ");
    const std::span<const uint8_t> payload = std::span(d.bytes).subspan(kHeaderSize);
    // Handled before the session lookup, since a client saying hello has no session yet.
    if (header->flags & kFlagSyn) return receiveSyn(d.peer, *header, payload, now);

    Session* s = findSession(d.peer);
    if (!s) return drop(d.peer, "no session");
    std::vector<CommandView> commands;
    // Commands are split before anything in the session changes, so a packet with a broken frame
    // has no effect at all, not even through its ack.
    if ((header->flags & kFlagAckRequest) && !splitCommands(payload, commands))
      return drop(d.peer, "broken command frame");
    if (header->flags & kFlagAck) {
      s->lastHeard = now;  // a session lives on its acks
      // The first ack completes the handshake. The session is marked open before its dump is sent,
      // and commands in this same packet are then accepted further down.
      if (!s->open) {
        s->open = true;
        ++state.sessionsAccepted;
        sendCommands(*s, dump(), now);
        sendReliable(*s, {}, now);  // a ping at once: some clients ack only from the first empty packet on
      }
      // One ack settles all packets it covers: with 3 to 7 in flight, an ack for 5 leaves 6 and 7.
      while (!s->inFlight.empty() && isPacketIdCoveredByAck(s->inFlight.front().id, header->ackedId))
        s->inFlight.pop_front();
    }
    if (header->flags & kFlagRetransmitRequest) resendFrom(*s, normalisedPacketId(header->retransmitFromId), now);
    if ((header->flags & kFlagAckRequest) && s->open) {
      const uint16_t id = normalisedPacketId(header->packetId);
      // With 6 expected, packet 6 is applied and acknowledged. Packet 4 was applied earlier, so it
      // only gets a fresh ack for 5. Packet 8 is not applied, and the client is asked to resend
      // from 6, which keeps commands in order and applied once.
      const int distance = packetIdDistance(s->expectedClientId, id);
      if (distance == 0) {
        s->expectedClientId = nextPacketId(id);
        for (const CommandView& c : commands) apply(c);
        // `apply` may have ended sessions; acks go to the sender if it is still there.
        if (Session* still = findSession(d.peer)) sendAck(*still, id);
      } else if (distance < 0) {
        // The modulo is added before the division so that an expected id of 0 gives the highest id
        // instead of a negative number.
        sendAck(*s, uint16_t((s->expectedClientId + kPacketIdModulo - 1) % kPacketIdModulo));
      } else {
        sendRetransmitRequest(*s, s->expectedClientId);
      }
    }
  }

  void receiveSyn(const sockaddr_in& peer, const PacketHeader& header, std::span<const uint8_t> payload,
                  Clock::time_point now) {
    // The size is checked first, so reading the opcode from the first byte is within bounds.
    if (payload.size() != kSynPayloadSize) return drop(peer, "hello of the wrong size");
    Session* existing = findSession(peer);
    switch (SynOpcode(payload[0])) {
      case SynOpcode::Open: {
        // The same hello again means the client has not taken up the accept yet. It gets the same
        // assigned id again instead of a second session.
        if (existing && !existing->open && existing->clientSessionId == header.sessionId) {
          sendAccept(*existing, now);
          return;
        }
        // Any other hello from this address starts afresh. The old session goes before the limit
        // is checked, so a reconnecting client is not refused on account of its own old place.
        if (existing) eraseSession(existing);
        if (sessions.size() >= options.sessionLimit) {
          ++state.sessionsRejected;
          // Sent directly, because there is no session whose outbound faults could apply.
          if (!silent) sendRaw(peer, synDatagram(header.sessionId, SynOpcode::Reject));
          return;
        }
        Session& s = sessions.emplace_back();
        s.peer = peer;
        s.clientSessionId = header.sessionId;
        // Runs through 1 to 0x7FFF and then back to 1, as 0x7FFF % 0x7FFF + 1 is 1. Zero is never
        // given out, and the top bit stays free for wireId.
        lastSessionId = uint16_t(lastSessionId % 0x7FFF + 1);
        s.id = lastSessionId;
        s.lastHeard = now;
        s.outbound.setSettings(sessionImpairments(s.id));
        sendAccept(s, now);
        return;
      }
      case SynOpcode::Close:
        // Answered even without a session, so a client that repeats its goodbye still gets a
        // reply.
        if (!silent) sendRaw(peer, synDatagram(header.sessionId, SynOpcode::Closed));
        if (existing) eraseSession(existing);
        return;
      default:
        return drop(peer, "unknown hello opcode");
    }
  }

  // Gives each session its own repeatable run of faults: with seed 1, session 3 draws from seed 4.
  LinkImpairmentSettings sessionImpairments(uint16_t sessionId) const {
    LinkImpairmentSettings settings = options.impairments;
    settings.seed += sessionId;
    return settings;
  }

  void sendAccept(Session& s, Clock::time_point now) {
    ++s.acceptsSent;
    s.lastAcceptSent = now;
    // The header uses the client's own id, as the client learns the assigned one only from this
    // payload.
    transmit(s, synDatagram(s.clientSessionId, SynOpcode::Accept, s.id));
  }

  // ---- timers ------------------------------------------------------------------------------

  void tick(Clock::time_point now) {
    if (silent) return;
    for (auto it = sessions.begin(); it != sessions.end();) {
      Session& s = *it;
      if (!s.open) {
        if (now - s.lastAcceptSent >= options.resendTimeout) {
          // With `acceptResends` at 3, the accept goes out three times in all, the first included,
          // and the session is removed one timeout after the last.
          if (s.acceptsSent >= options.acceptResends) {
            it = sessions.erase(it);
            continue;
          }
          sendAccept(s, now);
        }
        ++it;
        continue;
      }
      // Only packets with the ack flag renew `lastHeard`, so a client that sends commands but
      // never acknowledges is still removed. The pings below give an idle client something to
      // acknowledge.
      if (now - s.lastHeard >= options.sessionTimeout) {
        if (options.logDrops) std::fprintf(stderr, "caldrane-switcher: session %u timed out\n", unsigned(s.id));
        it = sessions.erase(it);
        continue;
      }
      if (!s.inFlight.empty() && now - s.inFlight.front().sentAt >= options.resendTimeout)
        resendFrom(s, s.inFlight.front().id, now);
      // Measured from the last new reliable packet; resends do not put the ping off.
      if (now - s.lastReliableSent >= options.pingInterval) sendReliable(s, {}, now);
      ++it;
    }
    if (options.realTimeFrameClock && now >= nextFrameAt) {
      // Keeps to the 40 ms grid after a small delay: due at 100 and run at 108, the next frame is
      // due at 140. After a long stall, due at 100 and run at 200, it restarts from 200, so missed
      // frames are not made up in a burst.
      nextFrameAt = std::max(nextFrameAt + kFrameDuration, now);
      stepFrame();
    }
  }

  // ---- the mix/effect bank -----------------------------------------------------------------

  const InputPropertiesCommand* findInput(uint16_t id) const {
    for (const auto& input : inputs)
      if (input.id == id) return &input;
    return nullptr;
  }
  // An id that is not in the input list counts as not selectable.
  bool isMixEffectSource(uint16_t id) const {
    const auto* input = findInput(id);
    return input && (input->mixEffectAvailability & 1);
  }
  bool isAuxSource(uint16_t id) const {
    const auto* input = findInput(id);
    return input && (input->sourceAvailability & 1);
  }
  // Bit 0 of the selection is the background. Without it a transition moves only keys, and program
  // and preview keep their sources.
  bool backgroundSelected() const { return state.transition.selection & 1; }

  // Broadcasts even when the source stays the same, so a client always gets an answer, but adds a
  // line only for a real change. The id is taken as given; applyKnown checks those that come from
  // clients.
  void setProgram(uint16_t source) {
    if (source != state.program) line("program " + std::to_string(source));
    state.program = source;
    broadcastCommands(programCommand());
  }
  void setPreview(uint16_t source) {
    if (source != state.preview) line("preview " + std::to_string(source));
    state.preview = source;
    broadcastCommands(previewCommand());
  }
  void sendPosition() {
    line("transition " + std::to_string(state.handlePosition));
    broadcastCommands(positionCommand());
  }

  // During a transition a cut completes it at once. Otherwise it swaps program and preview, or
  // does nothing when the background is not selected.
  void cut() {
    if (state.inTransition) return finishTransition();
    if (!backgroundSelected()) return;
    swapProgramAndPreview();
  }

  void swapProgramAndPreview() {
    std::swap(state.program, state.preview);
    line("program " + std::to_string(state.program));
    line("preview " + std::to_string(state.preview));
    broadcastCommands(programCommand(), previewCommand());
  }

  // Sets the start values but does not send the position; setHandle and stepFrame do that as the
  // transition moves.
  void beginTransition() {
    state.inTransition = true;
    state.handlePosition = 0;
    state.framesRemaining = state.mixRate;
    if (backgroundSelected()) {
      state.previewLive = true;
      broadcastCommands(previewCommand());
    }
  }

  void autoTransition() {
    // A transition already under way, by handle or auto, is left as it is.
    if (state.inTransition) return;
    autoRunning = true;
    autoFrame = 0;
    beginTransition();
  }

  // Ends a transition from any position. The order matters: `previewLive` is cleared before the
  // preview command is built, and the current selection decides about the swap before the next
  // selection replaces it.
  void finishTransition() {
    autoRunning = manualRunning = false;
    state.inTransition = false;
    state.previewLive = false;
    if (backgroundSelected()) {
      swapProgramAndPreview();
    } else {
      broadcastCommands(previewCommand());
    }
    state.handlePosition = 0;
    state.framesRemaining = state.mixRate;
    state.transition.style = state.transition.nextStyle;
    state.transition.selection = state.transition.nextSelection;
    sendPosition();
    broadcastCommands(state.transition);
  }

  void setHandle(uint16_t position) {
    // The handle has no effect while an auto transition is moving the position.
    if (autoRunning) return;
    position = std::min(position, kTransitionPositionMax);
    if (position >= kTransitionPositionMax) {
      // A jump straight to the end still begins a transition first, so clients see preview go live
      // before the swap.
      if (!state.inTransition) beginTransition();
      return finishTransition();
    }
    if (position == 0 && !state.inTransition) return sendPosition();
    if (!state.inTransition) {
      manualRunning = true;
      beginTransition();
    }
    state.handlePosition = position;
    // Whole-number division rounds the elapsed part down: at a rate of 25 with the handle exactly
    // half way, 12 frames have gone and 13 remain.
    state.framesRemaining = uint8_t(state.mixRate - state.mixRate * position / kTransitionPositionMax);
    sendPosition();
  }

  // Moves the auto transition and all running keys on by one frame. The real-time clock calls it
  // from tick, and the public stepFrame() calls it directly.
  void stepFrame() {
    if (autoRunning) {
      ++autoFrame;
      const int frames = std::max<int>(1, state.mixRate);
      state.framesRemaining = uint8_t(std::max(0, frames - autoFrame));
      // Multiplied before dividing to keep the fraction. At a rate of 25, frame 5 gives a fifth of
      // the full position with 20 frames left; frame 25 sends the full position, and
      // finishTransition then returns it to 0.
      state.handlePosition = uint16_t(std::min<int>(kTransitionPositionMax, kTransitionPositionMax * autoFrame / frames));
      sendPosition();
      if (autoFrame >= frames) finishTransition();
    }
    for (size_t i = 0; i < state.downstreamKeys.size(); ++i) {
      auto& k = state.downstreamKeys[i];
      if (!k.isAutoTransitioning) continue;
      if (k.framesRemaining > 0) --k.framesRemaining;
      if (k.framesRemaining == 0) {
        k.inTransition = k.isAutoTransitioning = false;
        // A key going off air stays on until this last frame, while one going on was switched on
        // by autoKey at the start.
        k.onAir = keyTowardsOnAir[i];
        // A key at rest shows its full rate, ready for the next transition.
        k.framesRemaining = k.rate;
      }
      broadcastCommands(keyStateCommand(i));
    }
  }

  void setTransitionSettings(const ChangeTransitionSettingsCommand& c) {
    if (c.mask & 1) state.transition.nextStyle = c.style;
    // An empty selection is ignored, so a transition always has something to move.
    if ((c.mask & 2) && c.selection != 0) state.transition.nextSelection = c.selection;
    // During a transition only the next values change; finishTransition takes them over.
    if (!state.inTransition) {
      state.transition.style = state.transition.nextStyle;
      state.transition.selection = state.transition.nextSelection;
    }
    broadcastCommands(state.transition);
  }

  // `c.key` must have been checked, as applyKnown does. Mask bit 1 means the direction is given,
  // otherwise the key goes to the opposite of its current state. A key already there, or already
  // moving, is left alone.
  void autoKey(const DownstreamKeyAutoCommand& c) {
    auto& k = state.downstreamKeys[c.key];
    if (k.inTransition) return;
    const bool towards = (c.mask & 1) ? c.isTowardsOnAir != 0 : !k.onAir;
    if (towards == k.onAir) return;
    keyTowardsOnAir[c.key] = towards;
    k.inTransition = k.isAutoTransitioning = true;
    k.framesRemaining = std::max<uint8_t>(1, k.rate);
    if (towards) k.onAir = true;
    broadcastCommands(keyStateCommand(c.key));
  }

  // Changes only the fields whose mask bits are set, then sends back the complete input. An index
  // that is not found sends nothing.
  void changeAudioInput(const ChangeAudioMixerInputCommand& c) {
    for (auto& a : state.audioInputs) {
      if (a.index != c.index) continue;
      if (c.mask & 1) a.mixOption = c.mixOption;
      if (c.mask & 2) a.gain = c.gain;
      if (c.mask & 4) a.balance = c.balance;
      if ((c.mask & 8) && a.rcaToXlrSupported) a.rcaToXlrEnabled = c.rcaToXlrEnabled;
      broadcastCommands(a);
      return;
    }
  }

  // Applies one client command; false when it is unknown, malformed or names nothing we have.
  bool applyKnown(const CommandView& c) {
    const ProtocolVersion v = version();
    switch (c.name) {
      case ChangeProgramInputCommand::kName:
        // The topology announces a single M/E, so only index 0 is accepted here and in the other
        // M/E commands.
        if (auto x = ChangeProgramInputCommand::decode(c.data, v); x && x->mixEffect == 0 && isMixEffectSource(x->source)) {
          setProgram(x->source);
          return true;
        }
        return false;
      case ChangePreviewInputCommand::kName:
        if (auto x = ChangePreviewInputCommand::decode(c.data, v); x && x->mixEffect == 0 && isMixEffectSource(x->source)) {
          setPreview(x->source);
          return true;
        }
        return false;
      case CutCommand::kName:
        if (auto x = CutCommand::decode(c.data, v); x && x->mixEffect == 0) {
          cut();
          return true;
        }
        return false;
      case AutoTransitionCommand::kName:
        if (auto x = AutoTransitionCommand::decode(c.data, v); x && x->mixEffect == 0) {
          autoTransition();
          return true;
        }
        return false;
      case ChangeTransitionPositionCommand::kName:
        if (auto x = ChangeTransitionPositionCommand::decode(c.data, v); x && x->mixEffect == 0) {
          setHandle(x->handlePosition);
          return true;
        }
        return false;
      case ChangeTransitionSettingsCommand::kName:
        if (auto x = ChangeTransitionSettingsCommand::decode(c.data, v); x && x->mixEffect == 0) {
          setTransitionSettings(*x);
          return true;
        }
        return false;
      // Read by hand: byte 0 is the M/E and byte 1 the switch, in a body of at least four bytes.
      case fourCC("CTPr"):
        if (c.data.size() >= 4 && c.data[0] == 0) {
          state.previewTransition = c.data[1] != 0;
          broadcastCommands(TransitionPreviewCommand{0, uint8_t(state.previewTransition)});
          return true;
        }
        return false;
      case fourCC("CTMx"):
        // A rate of 0 from a client is refused here, whereas setMixRate raises a 0 from a local
        // caller to 1.
        if (c.data.size() >= 4 && c.data[0] == 0 && c.data[1] > 0) {
          setMixRate(c.data[1]);
          return true;
        }
        return false;
      case ChangeAuxSourceCommand::kName:
        if (auto x = ChangeAuxSourceCommand::decode(c.data, v);
            x && (x->mask & 1) && x->aux < state.auxSources.size() && isAuxSource(x->source)) {
          state.auxSources[x->aux] = x->source;
          broadcastCommands(AuxSourceCommand{x->aux, x->source});
          return true;
        }
        return false;
      case ChangeDownstreamKeyOnAirCommand::kName:
        if (auto x = ChangeDownstreamKeyOnAirCommand::decode(c.data, v); x && x->key < state.downstreamKeys.size()) {
          auto& k = state.downstreamKeys[x->key];
          // A running key transition is not disturbed, but the key's actual state is still sent
          // back.
          if (!k.inTransition) k.onAir = x->onAir != 0;
          broadcastCommands(keyStateCommand(x->key));
          return true;
        }
        return false;
      case DownstreamKeyAutoCommand::kName:
        if (auto x = DownstreamKeyAutoCommand::decode(c.data, v); x && x->key < state.downstreamKeys.size()) {
          autoKey(*x);
          return true;
        }
        return false;
      case ChangeAudioMixerInputCommand::kName:
        if (auto x = ChangeAudioMixerInputCommand::decode(c.data, v); x && options.audio == AudioProfile::Classic) {
          changeAudioInput(*x);
          return true;
        }
        return false;
      default:
        return false;  // commands we do not model (time requests and the like) are ignored
    }
  }

  void apply(const CommandView& c) {
    // Only commands that were accepted are counted, under their four-letter name.
    if (applyKnown(c)) ++state.appliedCommands[fourCCString(c.name)];
  }

  void setMixRate(uint8_t frames) {
    state.mixRate = std::max<uint8_t>(1, frames);
    // A running transition keeps its frame count for now, but stepFrame reads the rate on every
    // frame, so an auto transition takes on the new length from its next step.
    if (!state.inTransition) state.framesRemaining = state.mixRate;
    broadcastCommands(TransitionMixCommand{0, state.mixRate});
  }

  // Copies the state and fills in the session count, which covers only open sessions. The state
  // lock must be held.
  LoopbackSwitcherState snapshot() const {
    LoopbackSwitcherState copy = state;
    copy.sessions = size_t(std::count_if(sessions.begin(), sessions.end(), [](const Session& s) { return s.open; }));
    return copy;
  }

  // ---- the thread --------------------------------------------------------------------------

  void run() {
    // Large enough for any UDP datagram over IPv4.
    std::vector<uint8_t> buffer(65536);
    while (running.load()) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
      ::poll(fds, 2, int(kLoopTick.count()));
      // Reading resets the counter; left unread, it would make every later poll return at once.
      if (fds[1].revents & POLLIN) {
        uint64_t value = 0;
        [[maybe_unused]] auto n = ::read(wakeFd, &value, sizeof value);
      }
      // Empties the socket before the timers run. Each datagram gets its own Scope, so waiters and
      // change lines follow every packet and the lock is free while reading.
      for (;;) {
        Datagram d;
        socklen_t length = sizeof d.peer;
        const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&d.peer), &length);
        if (n < 0) break;
        Scope scope(*this);
        // The datagram has been read by now, so nothing piles up in the socket to be handled when
        // silence ends.
        if (silent) continue;
        // MSG_TRUNC makes recvfrom return the true length, which may exceed what was stored; the
        // copy below must not read past the buffer.
        if (size_t(n) > buffer.size()) {
          drop(d.peer, "longer than a packet may be");
          continue;
        }
        d.bytes.assign(buffer.begin(), buffer.begin() + n);
        const auto now = Clock::now();
        inbound.pass(std::move(d), [&](const Datagram& passed) { receive(passed, now); });
      }
      Scope scope(*this);
      tick(Clock::now());
    }
  }
};

LoopbackSwitcher::LoopbackSwitcher(LoopbackSwitcherOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
  // No lock is needed, as the thread does not exist until start().
  impl_->buildInputs();
  impl_->buildState();
}

// The thread uses the Impl, so it has to be joined before that is destroyed.
LoopbackSwitcher::~LoopbackSwitcher() { stop(); }

bool LoopbackSwitcher::start(std::string* error) {
  Impl& d = *impl_;
  if (d.running.load()) return true;
  auto fail = [&](const std::string& what) {
    // The error text is taken before the close calls, which could change errno.
    if (error) *error = what + ": " + std::strerror(errno);
    if (d.fd >= 0) ::close(d.fd);
    if (d.wakeFd >= 0) ::close(d.wakeFd);
    d.fd = d.wakeFd = -1;
    return false;
  };
  d.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (d.fd < 0) return fail("socket");
  const int bufferBytes = 1 << 20;
  ::setsockopt(d.fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
  ::setsockopt(d.fd, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname below then finds the real number for port().
  address.sin_port = htons(d.options.port);
  if (::bind(d.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return fail("bind 127.0.0.1:" + std::to_string(d.options.port));
  socklen_t length = sizeof address;
  ::getsockname(d.fd, reinterpret_cast<sockaddr*>(&address), &length);
  d.boundPort = ntohs(address.sin_port);
  d.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (d.wakeFd < 0) return fail("eventfd");
  d.nextFrameAt = Clock::now() + kFrameDuration;
  // Must be set before the thread starts, or its loop would end at once. The descriptors and
  // `nextFrameAt` are ready by then too, since the thread reads them.
  d.running = true;
  d.thread = std::thread([&d] { d.run(); });
  return true;
}

void LoopbackSwitcher::stop() {
  Impl& d = *impl_;
  // The exchange lets only one call do the shutdown; calling stop() again, or without a start,
  // does nothing.
  if (!d.running.exchange(false)) return;
  const uint64_t one = 1;
  // Wakes poll right away instead of letting it run out its tick. The descriptors are closed only
  // after the join, while nobody is using them.
  [[maybe_unused]] auto n = ::write(d.wakeFd, &one, sizeof one);
  d.thread.join();
  ::close(d.fd);
  ::close(d.wakeFd);
  d.fd = d.wakeFd = -1;
  std::lock_guard lock(d.mutex);
  // Only sessions are dropped; the switcher state carries over to a later start.
  d.sessions.clear();
}

// 0 until a start has bound the socket.
uint16_t LoopbackSwitcher::port() const { return impl_->boundPort; }

LoopbackSwitcherState LoopbackSwitcher::state() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->snapshot();
}

// Runs `condition` on a fresh snapshot with the state lock held, so it must not call back into
// this object. Each Scope wakes it, and at the timeout the condition's last result is returned.
bool LoopbackSwitcher::waitFor(const std::function<bool(const LoopbackSwitcherState&)>& condition,
                               std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return condition(impl_->snapshot()); });
}

void LoopbackSwitcher::setProgram(uint16_t source) {
  Impl::Scope scope(*impl_);
  impl_->setProgram(source);
}

void LoopbackSwitcher::setPreview(uint16_t source) {
  Impl::Scope scope(*impl_);
  impl_->setPreview(source);
}

void LoopbackSwitcher::cut() {
  Impl::Scope scope(*impl_);
  impl_->cut();
}

void LoopbackSwitcher::autoTransition() {
  Impl::Scope scope(*impl_);
  impl_->autoTransition();
}

void LoopbackSwitcher::setMixRate(uint8_t frames) {
  Impl::Scope scope(*impl_);
  impl_->setMixRate(frames);
}

// With the real-time clock off, frames pass only through this call, so a caller decides exactly
// how far a transition gets.
void LoopbackSwitcher::stepFrame() {
  Impl::Scope scope(*impl_);
  impl_->stepFrame();
}

// Forgets all clients without telling them, as a power cycle would, but keeps the switcher state.
// The held-back datagram goes too, so nothing from before is handled afterwards.
void LoopbackSwitcher::restart() {
  Impl::Scope scope(*impl_);
  impl_->sessions.clear();
  impl_->inbound.discard();
}

void LoopbackSwitcher::setSilent(bool silent) {
  Impl::Scope scope(*impl_);
  impl_->silent = silent;
  if (!silent)
    for (auto& s : impl_->sessions) s.lastHeard = Clock::now();
}

void LoopbackSwitcher::setImpairments(const LinkImpairmentSettings& settings) {
  Impl::Scope scope(*impl_);
  // Stored first, because sessionImpairments reads it, both here and for sessions opened later.
  // Every random sequence restarts from its seed, even if the settings are unchanged.
  impl_->options.impairments = settings;
  impl_->inbound.setSettings(settings);
  for (auto& s : impl_->sessions) s.outbound.setSettings(impl_->sessionImpairments(s.id));
}

}  // namespace switcher
