/*
 * Translates between the bytes of a packet payload and typed commands. Incoming, splitCommands()
 * cuts a payload into named views and a struct's decode() reads the data of one; outgoing,
 * encode() builds the data and appendCommand() frames it. Fields sit at fixed offsets in
 * big-endian order, so a struct's decode() and encode() must change together. Each decode() checks
 * the minimum size before reading, takes longer blocks and ignores the extra bytes. Some layouts
 * depend on the protocol version, and both directions must then be given the same one.
 */
#include "SwitcherCommands.h"

#include <algorithm>
#include <cstring>

namespace switcher {

namespace {

// Reads fields of a data block whose size was checked against the layout first.
class Reader {
 public:
  // Keeps a view, not a copy: the bytes must outlive the reader. The accessors don't check bounds,
  // so the size check in decode() has to cover the last byte of the highest field read.
  explicit Reader(std::span<const uint8_t> data) : data_(data) {}
  uint8_t u8(size_t at) const { return data_[at]; }
  // High byte first: 03 E8 reads as 1000.
  uint16_t u16(size_t at) const { return uint16_t((data_[at] << 8) | data_[at + 1]); }
  // Reinterprets the 16 bits as two's complement, so FF FF is -1.
  int16_t i16(size_t at) const { return int16_t(u16(at)); }
  uint32_t u32(size_t at) const { return (uint32_t(u16(at)) << 16) | u16(at + 2); }
  int32_t i32(size_t at) const { return int32_t(u32(at)); }
  // The halves are joined unsigned and cast last; joining signed halves would let a negative low
  // half spread its sign over the high one.
  int64_t i64(size_t at) const { return int64_t((uint64_t(u32(at)) << 32) | u32(at + 4)); }
  // A text field of `length` bytes: up to its first NUL, never past the field.
  std::string text(size_t at, size_t length) const {
    const auto field = data_.subspan(at, length);
    // Without a NUL the whole field is the text, so a name may fill its field with no terminator.
    const auto end = std::find(field.begin(), field.end(), uint8_t(0));
    return std::string(field.begin(), end);
  }

 private:
  std::span<const uint8_t> data_;
};

// Builds a data block of a fixed size, zero where no field is written.
class Writer {
 public:
  // The integer setters write through at(), so an offset outside the block throws
  // std::out_of_range instead of writing past it. They return the writer so that calls can be
  // chained.
  explicit Writer(size_t size) : bytes_(size, 0) {}
  Writer& u8(size_t at, uint8_t v) {
    bytes_.at(at) = v;
    return *this;
  }
  Writer& u16(size_t at, uint16_t v) {
    bytes_.at(at) = uint8_t(v >> 8);
    bytes_.at(at + 1) = uint8_t(v & 0xFF);
    return *this;
  }
  // Signed values go through the unsigned setter with their bits unchanged: -1 is written as FF FF
  // and read back by Reader::i16() as -1.
  Writer& i16(size_t at, int16_t v) { return u16(at, uint16_t(v)); }
  Writer& u32(size_t at, uint32_t v) {
    u16(at, uint16_t(v >> 16));
    return u16(at + 2, uint16_t(v & 0xFFFF));
  }
  Writer& i32(size_t at, int32_t v) { return u32(at, uint32_t(v)); }
  Writer& i64(size_t at, int64_t v) {
    u32(at, uint32_t(uint64_t(v) >> 32));
    return u32(at + 4, uint32_t(uint64_t(v) & 0xFFFFFFFFu));
  }
  // At most `length` bytes of the text; the rest of the field stays zero.
  Writer& text(size_t at, size_t length, const std::string& value) {
    // Cuts by bytes, not characters, and adds no terminator: "Camera" in a field of 4 becomes
    // "Came". Unlike the integer setters this copies without a bounds check, so the field must lie
    // inside the block.
    const size_t n = std::min(length, value.size());
    if (n > 0) std::memcpy(bytes_.data() + at, value.data(), n);
    return *this;
  }
  // Moves the block out, which ends the writer's use. Returning by value lets encode() chain from
  // a temporary Writer.
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// The versions at which layouts in this code change. They are compared in order, so a newer
// version keeps the latest layout known here.
constexpr ProtocolVersion k228{2, 28};
constexpr ProtocolVersion k229{2, 29};
constexpr ProtocolVersion k230{2, 30};

// 28 bytes from 2.30, 24 for 2.28 and 2.29, 20 before that. decode() takes it as the minimum and
// encode() as the exact size.
size_t topologySize(ProtocolVersion v) { return v >= k230 ? 28 : v >= k228 ? 24 : 20; }
// From 2.30 the multiviewer count is inserted at byte 6 and every later field moves up by one:
// serialPorts is at 6 in 2.29 and at 7 in 2.30.
size_t topologyShift(ProtocolVersion v) { return v > k229 ? 1 : 0; }  // multiviewers at 6
// The block got shorter, not longer: 20 bytes before 2.28, 16 from then on. Checking for 20 with a
// newer version would reject its valid blocks.
size_t audioInputSize(ProtocolVersion v) { return v >= k228 ? 16 : 20; }

}  // namespace

// Walks the payload by each command's length field. The views point into the payload, which must
// stay alive and unchanged while they are used. On a malformed length it returns false, and the
// commands found before it remain in out. An empty payload gives true and adds nothing.
bool splitCommands(std::span<const uint8_t> payload, std::vector<CommandView>& out) {
  size_t at = 0;
  while (at < payload.size()) {
    const size_t left = payload.size() - at;
    // The header must be complete before its length and name bytes are read.
    if (left < kCommandHeaderSize) return false;
    const size_t length = size_t((payload[at] << 8) | payload[at + 1]);
    // The length counts the header too. A smaller value would wrap the subtraction below, and 0
    // would keep the loop at the same place for good; a larger one would reach past the payload.
    if (length < kCommandHeaderSize || length > left) return false;
    CommandView view;
    // The four name bytes become one number, first byte highest, so commands can be compared as
    // integers: 41 42 43 44 gives 0x41424344.
    view.name = (uint32_t(payload[at + 4]) << 24) | (uint32_t(payload[at + 5]) << 16) |
                (uint32_t(payload[at + 6]) << 8) | uint32_t(payload[at + 7]);
    view.data = payload.subspan(at + kCommandHeaderSize, length - kCommandHeaderSize);
    out.push_back(view);
    at += length;
  }
  return true;
}

// Adds one framed command at the end, so several can share a payload. The length field has 16 bits
// and includes the header, so the data must leave room for that. data must not point into payload
// itself, since growing the vector can move its storage.
void appendCommand(std::vector<uint8_t>& payload, uint32_t name, std::span<const uint8_t> data) {
  const size_t length = kCommandHeaderSize + data.size();
  payload.push_back(uint8_t((length >> 8) & 0xFF));
  payload.push_back(uint8_t(length & 0xFF));
  // Bytes 2 and 3 are written as zero and splitCommands() doesn't look at them.
  payload.push_back(0);
  payload.push_back(0);
  payload.push_back(uint8_t(name >> 24));
  payload.push_back(uint8_t((name >> 16) & 0xFF));
  payload.push_back(uint8_t((name >> 8) & 0xFF));
  payload.push_back(uint8_t(name & 0xFF));
  payload.insert(payload.end(), data.begin(), data.end());
}

// ---- Sent by the switcher --------------------------------------------------------------------

std::optional<VersionCommand> VersionCommand::decode(std::span<const uint8_t> data, ProtocolVersion) {
  // The version parameter is unused: this layout is the same for all versions, so the command can
  // be read before the version it announces is known.
  if (data.size() < 4) return std::nullopt;
  Reader r(data);
  // The braces fill the members in the order the struct declares them, here and in the other short
  // decoders. Reordering members there would silently swap values.
  return VersionCommand{r.u16(0), r.u16(2)};
}
std::vector<uint8_t> VersionCommand::encode(ProtocolVersion) const { return Writer(4).u16(0, major).u16(2, minor).take(); }

std::optional<ProductIdCommand> ProductIdCommand::decode(std::span<const uint8_t> data, ProtocolVersion) {
  // The last field read is at byte 40, but the full block of 44 is required; bytes 41 to 43 are
  // not looked at.
  if (data.size() < 44) return std::nullopt;
  Reader r(data);
  ProductIdCommand c;
  c.name = r.text(0, 40);
  c.model = r.u8(40);
  return c;
}
// A name longer than 40 bytes is cut, and one of exactly 40 is stored without a terminator, which
// decode() accepts.
std::vector<uint8_t> ProductIdCommand::encode(ProtocolVersion) const { return Writer(44).text(0, 40, name).u8(40, model).take(); }

std::optional<TopologyCommand> TopologyCommand::decode(std::span<const uint8_t> data, ProtocolVersion v) {
  // The size depends on the version, so a block that is long enough for 2.27 can be too short for
  // 2.30.
  if (data.size() < topologySize(v)) return std::nullopt;
  Reader r(data);
  // Added to each offset after byte 5; the first six counts are at the same place in all versions.
  const size_t o = topologyShift(v);
  TopologyCommand c;
  c.mixEffects = r.u8(0);
  c.sources = r.u8(1);
  c.downstreamKeys = r.u8(2);
  c.auxes = r.u8(3);
  c.mixMinusOutputs = r.u8(4);
  c.mediaPlayers = r.u8(5);
  // Before 2.30 the block has no such field and byte 6 is the serial port count, so 0 is reported.
  c.multiviewers = o ? r.u8(6) : 0;
  c.serialPorts = r.u8(6 + o);
  c.hyperDecks = r.u8(7 + o);
  c.dves = r.u8(8 + o);
  c.stingers = r.u8(9 + o);
  c.superSources = r.u8(10 + o);
  // The offsets jump here: byte 11 and bytes 13 to 16, each plus the shift, are not read.
  c.talkback = r.u8(12 + o);
  c.cameraControl = r.u8(17 + o);
  return c;
}
std::vector<uint8_t> TopologyCommand::encode(ProtocolVersion v) const {
  const size_t o = topologyShift(v);
  Writer w(topologySize(v));
  w.u8(0, mixEffects).u8(1, sources).u8(2, downstreamKeys).u8(3, auxes).u8(4, mixMinusOutputs).u8(5, mediaPlayers);
  // For an older version the count is dropped, so a value set by the caller comes back as 0 after
  // decoding.
  if (o) w.u8(6, multiviewers);
  w.u8(6 + o, serialPorts).u8(7 + o, hyperDecks).u8(8 + o, dves).u8(9 + o, stingers).u8(10 + o, superSources);
  w.u8(12 + o, talkback).u8(17 + o, cameraControl);
  return w.take();
}

std::optional<MixEffectConfigCommand> MixEffectConfigCommand::decode(std::span<const uint8_t> data, ProtocolVersion) {
  // Only two bytes carry fields; the block is still four bytes long, and encode() leaves the rest
  // zero.
  if (data.size() < 4) return std::nullopt;
  Reader r(data);
  return MixEffectConfigCommand{r.u8(0), r.u8(1)};
}
std::vector<uint8_t> MixEffectConfigCommand::encode(ProtocolVersion) const { return Writer(4).u8(0, mixEffect).u8(1, keyers).take(); }

std::optional<AudioMixerConfigCommand> AudioMixerConfigCommand::decode(std::span<const uint8_t> data, ProtocolVersion) {
  if (data.size() < 4) return std::nullopt;
  Reader r(data);
  return AudioMixerConfigCommand{r.u8(0), r.u8(1), r.u8(2)};
}
std::vector<uint8_t> AudioMixerConfigCommand::encode(ProtocolVersion) const {
  // Byte 3 stays zero, as the block is always four bytes.
  return Writer(4).u8(0, inputs).u8(1, monitors).u8(2, headphones).take();
}

std::optional<FairlightMixerConfigCommand> FairlightMixerConfigCommand::decode(std::span<const uint8_t> data,
                                                                               ProtocolVersion) {
  // Two counts here, against three in AudioMixerConfigCommand: byte 2 is not read.
  if (data.size() < 4) return std::nullopt;
  Reader r(data);
  return FairlightMixerConfigCommand{r.u8(0), r.u8(1)};
}
std::vector<uint8_t> FairlightMixerConfigCommand::encode(ProtocolVersion) const {
  return Writer(4).u8(0, inputs).u8(1, monitors).take();
}

std::optional<InputPropertiesCommand> InputPropertiesCommand::decode(std::span<const uint8_t> data, ProtocolVersion) {
  // Byte 35 is the last field, so the check is exact: one byte less and mixEffectAvailability
  // would be read past the end.
  if (data.size() < 36) return std::nullopt;
  Reader r(data);
  InputPropertiesCommand c;
  c.id = r.u16(0);
  c.longName = r.text(2, 20);
  // The short name has just four bytes and directly follows the 20 of the long one, so a full long
  // name runs up to byte 21 with no NUL between them.
  c.shortName = r.text(22, 4);
  c.namesAreDefault = r.u8(26);
  // Bytes 27 and 33 are skipped, which keeps the 16-bit fields on even offsets.
  c.availableExternalPorts = r.u16(28);
  c.externalPortType = r.u16(30);
  c.internalPortType = r.u8(32);
  c.sourceAvailability = r.u8(34);
  c.mixEffectAvailability = r.u8(35);
  return c;
}
std::vector<uint8_t> InputPropertiesCommand::encode(ProtocolVersion) const {
  // Names are cut to 20 and 4 bytes. An encoded and decoded command can therefore differ from the
  // original in its names.
  return Writer(36)
      .u16(0, id)
      .text(2, 20, longName)
      .text(22, 4, shortName)
      .u8(26, namesAreDefault)
      .u16(28, availableExternalPorts)
      .u16(30, externalPortType)
      .u8(32, internalPortType)
      .u8(34, sourceAvailability)
      .u8(35, mixEffectAvailability)
      .take();
}

std::optional<ProgramInputCommand> ProgramInputCommand::decode(std::span<const uint8_t> data, ProtocolVersion) {
  if (data.size() < 4) return std::nullopt;
  Reader r(data);
  // Byte 1 is skipped so that the source starts at an even offset: 00 00 03 E8 is mix effect 0
  // with source 1000.
  return ProgramInputCommand{r.u8(0), r.u16(2)};
}
std::vector<uint8_t> ProgramInputCommand::encode(ProtocolVersion) const { return Writer(4).u8(0, mixEffect).u16(2, source).take(); }

std::optional<PreviewInputCommand> PreviewInputCommand::decode(std::span<const uint8_t> data, ProtocolVersion) {
  // Twice the size of the program command, because previewLive follows the source at byte 4.
  if (data.size() < 8) return std::nullopt;
  Reader r(data);
  return PreviewInputCommand{r.u8(0), r.u16(2), r.u8(4)};
}
std::vector<uint8_t> PreviewInputCommand::encode(ProtocolVersion) const {
  return Writer(8).u8(0, mixEffect).u16(2, source).u8(4, previewLive).take();
}

std::optional<TransitionSettingsCommand> TransitionSettingsCommand::decode(std::span<const uint8_t> data,
                                                                           ProtocolVersion) {
  if (data.size() < 8) return std::nullopt;
  Reader r(data);
  // The current style and selection come first, then the pair for the next transition; bytes 5 to
  // 7 are not read.
  return TransitionSettingsCommand{r.u8(0), r.u8(1), r.u8(2), r.u8(3), r.u8(4)};
}
std::vector<uint8_t> TransitionSettingsCommand::encode(ProtocolVersion) const {
  // The mix effect comes first here. ChangeTransitionSettingsCommand, sent the other way, has its
  // mask there and the mix effect at byte 1.
  return Writer(8).u8(0, mixEffect).u8(1, style).u8(2, selection).u8(3, nextStyle).u8(4, nextSelection).take();
}

std::optional<TransitionPreviewCommand> TransitionPreviewCommand::decode(std::span<const uint8_t> data, ProtocolVersion) {
  if (data.size() < 4) return std::nullopt;
  Reader r(data);
  return TransitionPreviewCommand{r.u8(0), r.u8(1)};
}
std::vector<uint8_t> TransitionPreviewCommand::encode(ProtocolVersion) const {
  return Writer(4).u8(0, mixEffect).u8(1, enabled).take();
}

std::optional<TransitionPositionCommand> TransitionPositionCommand::decode(std::span<const uint8_t> data,
                                                                           ProtocolVersion) {
  if (data.size() < 8) return std::nullopt;
  Reader r(data);
  // Byte 3 is skipped: the handle position starts at 4, whereas the client's
  // ChangeTransitionPositionCommand carries it at 2.
  return TransitionPositionCommand{r.u8(0), r.u8(1), r.u8(2), r.u16(4)};
}
std::vector<uint8_t> TransitionPositionCommand::encode(ProtocolVersion) const {
  return Writer(8).u8(0, mixEffect).u8(1, inTransition).u8(2, framesRemaining).u16(4, handlePosition).take();
}

std::optional<TransitionMixCommand> TransitionMixCommand::decode(std::span<const uint8_t> data, ProtocolVersion) {
  if (data.size() < 4) return std::nullopt;
  Reader r(data);
  return TransitionMixCommand{r.u8(0), r.u8(1)};
}
// The rate is a single byte, so it can't exceed 255.
std::vector<uint8_t> TransitionMixCommand::encode(ProtocolVersion) const { return Writer(4).u8(0, mixEffect).u8(1, rate).take(); }

std::optional<AuxSourceCommand> AuxSourceCommand::decode(std::span<const uint8_t> data, ProtocolVersion) {
  if (data.size() < 4) return std::nullopt;
  Reader r(data);
  // The aux index is at byte 0 here, but at byte 1 in ChangeAuxSourceCommand, where a mask comes
  // first.
  return AuxSourceCommand{r.u8(0), r.u16(2)};
}
std::vector<uint8_t> AuxSourceCommand::encode(ProtocolVersion) const { return Writer(4).u8(0, aux).u16(2, source).take(); }

std::optional<DownstreamKeySourcesCommand> DownstreamKeySourcesCommand::decode(std::span<const uint8_t> data,
                                                                               ProtocolVersion) {
  if (data.size() < 8) return std::nullopt;
  Reader r(data);
  // Both sources are 16-bit values side by side, fill at 2 and cut at 4; bytes 6 and 7 are not
  // read.
  return DownstreamKeySourcesCommand{r.u8(0), r.u16(2), r.u16(4)};
}
std::vector<uint8_t> DownstreamKeySourcesCommand::encode(ProtocolVersion) const {
  return Writer(8).u8(0, key).u16(2, fill).u16(4, cut).take();
}

std::optional<DownstreamKeyPropertiesCommand> DownstreamKeyPropertiesCommand::decode(std::span<const uint8_t> data,
                                                                                     ProtocolVersion) {
  // The fields end at byte 17; the last two bytes of the block are required but not read.
  if (data.size() < 20) return std::nullopt;
  Reader r(data);
  DownstreamKeyPropertiesCommand c;
  c.key = r.u8(0);
  c.tie = r.u8(1);
  c.rate = r.u8(2);
  c.preMultiplied = r.u8(3);
  c.clip = r.u16(4);
  c.gain = r.u16(6);
  c.invert = r.u8(8);
  c.maskEnabled = r.u8(9);
  // The mask edges are signed, unlike clip and gain: DC D8 reads as -9000. Reading them with u16()
  // would turn that into 56536.
  c.maskTop = r.i16(10);
  c.maskBottom = r.i16(12);
  c.maskLeft = r.i16(14);
  c.maskRight = r.i16(16);
  return c;
}
std::vector<uint8_t> DownstreamKeyPropertiesCommand::encode(ProtocolVersion) const {
  // Every byte from 0 to 17 belongs to a field, so widening one would overwrite its neighbour.
  return Writer(20)
      .u8(0, key)
      .u8(1, tie)
      .u8(2, rate)
      .u8(3, preMultiplied)
      .u16(4, clip)
      .u16(6, gain)
      .u8(8, invert)
      .u8(9, maskEnabled)
      .i16(10, maskTop)
      .i16(12, maskBottom)
      .i16(14, maskLeft)
      .i16(16, maskRight)
      .take();
}

std::optional<DownstreamKeyStateCommand> DownstreamKeyStateCommand::decode(std::span<const uint8_t> data,
                                                                           ProtocolVersion v) {
  if (data.size() < 8) return std::nullopt;
  Reader r(data);
  DownstreamKeyStateCommand c;
  c.key = r.u8(0);
  c.onAir = r.u8(1);
  c.inTransition = r.u8(2);
  c.isAutoTransitioning = r.u8(3);
  // From 2.29 the direction takes byte 4 and the frame count moves to 5. With bytes 4 and 5 as 01
  // 0C, 2.29 gives direction 1 and 12 frames; read as 2.28 they would give 1 frame. For older
  // versions isTowardsOnAir keeps the struct's initial value.
  if (v >= k229) {
    c.isTowardsOnAir = r.u8(4);
    c.framesRemaining = r.u8(5);
  } else {
    c.framesRemaining = r.u8(4);
  }
  return c;
}
std::vector<uint8_t> DownstreamKeyStateCommand::encode(ProtocolVersion v) const {
  Writer w(8);
  w.u8(0, key).u8(1, onAir).u8(2, inTransition).u8(3, isAutoTransitioning);
  // The same split as in decode(). The block is eight bytes either way, so its size can't reveal
  // that the wrong version was used.
  if (v >= k229)
    w.u8(4, isTowardsOnAir).u8(5, framesRemaining);
  else
    w.u8(4, framesRemaining);
  return w.take();
}

std::optional<AudioMixerInputCommand> AudioMixerInputCommand::decode(std::span<const uint8_t> data, ProtocolVersion v) {
  // All fields read below lie in the first 16 bytes, so the shorter block of 2.28 and later is
  // enough for them.
  if (data.size() < audioInputSize(v)) return std::nullopt;
  Reader r(data);
  AudioMixerInputCommand c;
  c.index = r.u16(0);
  c.sourceType = r.u8(2);
  c.portType = r.u16(6);
  c.mixOption = r.u8(8);
  c.gain = r.u16(10);
  c.balance = r.i16(12);
  // Older blocks are longer but their bytes 14 and 15 aren't taken as these fields; both members
  // keep their initial values.
  if (v >= k228) {
    c.rcaToXlrSupported = r.u8(14);
    c.rcaToXlrEnabled = r.u8(15);
  }
  return c;
}
std::vector<uint8_t> AudioMixerInputCommand::encode(ProtocolVersion v) const {
  // The version decides the size as well as the fields, so the two checks of it in this method
  // must agree.
  Writer w(audioInputSize(v));
  w.u16(0, index).u8(2, sourceType).u16(6, portType).u8(8, mixOption).u16(10, gain).i16(12, balance);
  if (v >= k228) w.u8(14, rcaToXlrSupported).u8(15, rcaToXlrEnabled);
  return w.take();
}

std::optional<FairlightInputCommand> FairlightInputCommand::decode(std::span<const uint8_t> data, ProtocolVersion v) {
  if (data.size() < 16) return std::nullopt;
  Reader r(data);
  FairlightInputCommand c;
  c.index = r.u16(0);
  c.inputType = r.u8(2);
  c.externalPortType = r.u16(6);
  // In 2.30 the configurations moved from bytes 11 and 12 to 9 and 10, and the input levels took
  // over the old places. Decoding with the wrong version still passes the size check but would
  // report levels as configurations.
  if (v >= k230) {
    c.supportedConfigurations = r.u8(9);
    c.activeConfiguration = r.u8(10);
    c.supportedInputLevels = r.u8(11);
    c.activeInputLevel = r.u8(12);
  } else {
    c.supportedConfigurations = r.u8(11);
    c.activeConfiguration = r.u8(12);
  }
  return c;
}
std::vector<uint8_t> FairlightInputCommand::encode(ProtocolVersion v) const {
  Writer w(16);
  w.u16(0, index).u8(2, inputType).u16(6, externalPortType);
  // Before 2.30 the input levels have no place in the block and are left out.
  if (v >= k230)
    w.u8(9, supportedConfigurations).u8(10, activeConfiguration).u8(11, supportedInputLevels).u8(12, activeInputLevel);
  else
    w.u8(11, supportedConfigurations).u8(12, activeConfiguration);
  return w.take();
}

std::optional<FairlightSourceCommand> FairlightSourceCommand::decode(std::span<const uint8_t> data, ProtocolVersion) {
  // The block has gaps that are not read: bytes 2 to 7, 19, 25, 30 and 31, 42 and 43, 50 and 51.
  // They put each field at a multiple of its own size.
  if (data.size() < 52) return std::nullopt;
  Reader r(data);
  FairlightSourceCommand c;
  c.index = r.u16(0);
  // The source is a full 64-bit id and signed, so it needs i64(); a 32-bit read at 8 would return
  // only its high half.
  c.source = r.i64(8);
  c.sourceType = r.u8(16);
  c.maxFramesDelay = r.u8(17);
  c.framesDelay = r.u8(18);
  // The gains are signed 32-bit values, while the balance and the stereo simulation are signed
  // 16-bit ones.
  c.gain = r.i32(20);
  c.hasStereoSimulation = r.u8(24);
  c.stereoSimulation = r.i16(26);
  c.equalizerBands = r.u8(28);
  c.equalizerEnabled = r.u8(29);
  c.equalizerGain = r.i32(32);
  c.makeUpGain = r.i32(36);
  c.balance = r.i16(40);
  c.faderGain = r.i32(44);
  c.supportedMixOptions = r.u8(48);
  c.mixOption = r.u8(49);
  return c;
}
std::vector<uint8_t> FairlightSourceCommand::encode(ProtocolVersion) const {
  // The gaps between the fields are sent as zeros, because the writer starts from a zeroed block.
  return Writer(52)
      .u16(0, index)
      .i64(8, source)
      .u8(16, sourceType)
      .u8(17, maxFramesDelay)
      .u8(18, framesDelay)
      .i32(20, gain)
      .u8(24, hasStereoSimulation)
      .i16(26, stereoSimulation)
      .u8(28, equalizerBands)
      .u8(29, equalizerEnabled)
      .i32(32, equalizerGain)
      .i32(36, makeUpGain)
      .i16(40, balance)
      .i32(44, faderGain)
      .u8(48, supportedMixOptions)
      .u8(49, mixOption)
      .take();
}

std::optional<InitCompleteCommand> InitCompleteCommand::decode(std::span<const uint8_t> data, ProtocolVersion) {
  // The command has no fields to return; its arrival is the message, and only the size is checked.
  if (data.size() < 4) return std::nullopt;
  return InitCompleteCommand{};
}
// Byte 0 is written as 1, and decode() accepts any value there.
std::vector<uint8_t> InitCompleteCommand::encode(ProtocolVersion) const { return Writer(4).u8(0, 1).take(); }

// ---- Sent by a client ------------------------------------------------------------------------

std::optional<ChangeProgramInputCommand> ChangeProgramInputCommand::decode(std::span<const uint8_t> data,
                                                                           ProtocolVersion) {
  if (data.size() < 4) return std::nullopt;
  Reader r(data);
  // Same layout as ProgramInputCommand. The types stay apart because one is a client's request and
  // the other the switcher's report.
  return ChangeProgramInputCommand{r.u8(0), r.u16(2)};
}
std::vector<uint8_t> ChangeProgramInputCommand::encode(ProtocolVersion) const {
  return Writer(4).u8(0, mixEffect).u16(2, source).take();
}

std::optional<ChangePreviewInputCommand> ChangePreviewInputCommand::decode(std::span<const uint8_t> data,
                                                                           ProtocolVersion) {
  if (data.size() < 4) return std::nullopt;
  Reader r(data);
  // Half the size of PreviewInputCommand: a request has no previewLive.
  return ChangePreviewInputCommand{r.u8(0), r.u16(2)};
}
std::vector<uint8_t> ChangePreviewInputCommand::encode(ProtocolVersion) const {
  return Writer(4).u8(0, mixEffect).u16(2, source).take();
}

std::optional<CutCommand> CutCommand::decode(std::span<const uint8_t> data, ProtocolVersion) {
  if (data.size() < 4) return std::nullopt;
  // One field in a block of four bytes; the temporary reader is enough for a single byte.
  return CutCommand{Reader(data).u8(0)};
}
std::vector<uint8_t> CutCommand::encode(ProtocolVersion) const { return Writer(4).u8(0, mixEffect).take(); }

std::optional<AutoTransitionCommand> AutoTransitionCommand::decode(std::span<const uint8_t> data, ProtocolVersion) {
  if (data.size() < 4) return std::nullopt;
  return AutoTransitionCommand{Reader(data).u8(0)};
}
// The same bytes as CutCommand::encode() for the same mix effect; only the command name given to
// appendCommand() tells them apart.
std::vector<uint8_t> AutoTransitionCommand::encode(ProtocolVersion) const { return Writer(4).u8(0, mixEffect).take(); }

std::optional<ChangeTransitionPositionCommand> ChangeTransitionPositionCommand::decode(std::span<const uint8_t> data,
                                                                                       ProtocolVersion) {
  if (data.size() < 4) return std::nullopt;
  Reader r(data);
  // The position follows at byte 2, since the request has neither the transition state nor the
  // frame count of the switcher's report.
  return ChangeTransitionPositionCommand{r.u8(0), r.u16(2)};
}
std::vector<uint8_t> ChangeTransitionPositionCommand::encode(ProtocolVersion) const {
  return Writer(4).u8(0, mixEffect).u16(2, handlePosition).take();
}

std::optional<ChangeTransitionSettingsCommand> ChangeTransitionSettingsCommand::decode(std::span<const uint8_t> data,
                                                                                       ProtocolVersion) {
  if (data.size() < 4) return std::nullopt;
  Reader r(data);
  // The mask comes first and pushes the mix effect to byte 1. It is passed on as it is: nothing
  // here compares it with the style and selection.
  return ChangeTransitionSettingsCommand{r.u8(0), r.u8(1), r.u8(2), r.u8(3)};
}
std::vector<uint8_t> ChangeTransitionSettingsCommand::encode(ProtocolVersion) const {
  // Style and selection are written whatever the mask says, so the caller sets the mask to match
  // the fields it means to change.
  return Writer(4).u8(0, mask).u8(1, mixEffect).u8(2, style).u8(3, selection).take();
}

std::optional<ChangeAuxSourceCommand> ChangeAuxSourceCommand::decode(std::span<const uint8_t> data, ProtocolVersion) {
  if (data.size() < 4) return std::nullopt;
  Reader r(data);
  // With the mask in front, 01 02 03 E8 is mask 1, aux 2 and source 1000.
  return ChangeAuxSourceCommand{r.u8(0), r.u8(1), r.u16(2)};
}
std::vector<uint8_t> ChangeAuxSourceCommand::encode(ProtocolVersion) const {
  return Writer(4).u8(0, mask).u8(1, aux).u16(2, source).take();
}

std::optional<ChangeDownstreamKeyOnAirCommand> ChangeDownstreamKeyOnAirCommand::decode(std::span<const uint8_t> data,
                                                                                       ProtocolVersion) {
  if (data.size() < 4) return std::nullopt;
  Reader r(data);
  // No mask here: the key is at byte 0, unlike in DownstreamKeyAutoCommand from 2.29 on.
  return ChangeDownstreamKeyOnAirCommand{r.u8(0), r.u8(1)};
}
std::vector<uint8_t> ChangeDownstreamKeyOnAirCommand::encode(ProtocolVersion) const {
  return Writer(4).u8(0, key).u8(1, onAir).take();
}

std::optional<DownstreamKeyAutoCommand> DownstreamKeyAutoCommand::decode(std::span<const uint8_t> data,
                                                                         ProtocolVersion v) {
  if (data.size() < 4) return std::nullopt;
  Reader r(data);
  DownstreamKeyAutoCommand c;
  // From 2.29 a mask comes first and the key moves to byte 1. Bytes 01 02 mean mask 1 and key 2
  // there, but key 1 before. For older versions mask and isTowardsOnAir keep their initial values.
  if (v >= k229) {
    c.mask = r.u8(0);
    c.key = r.u8(1);
    c.isTowardsOnAir = r.u8(2);
  } else {
    c.key = r.u8(0);
  }
  return c;
}
std::vector<uint8_t> DownstreamKeyAutoCommand::encode(ProtocolVersion v) const {
  // An older version has no place for the mask and the direction, so both are dropped without
  // notice to the caller.
  if (v >= k229) return Writer(4).u8(0, mask).u8(1, key).u8(2, isTowardsOnAir).take();
  return Writer(4).u8(0, key).take();
}

std::optional<ChangeAudioMixerInputCommand> ChangeAudioMixerInputCommand::decode(std::span<const uint8_t> data,
                                                                                 ProtocolVersion) {
  // One layout for all versions, although the switcher's own AudioMixerInputCommand changes at
  // 2.28. Bytes 1, 5 and 11 are not read.
  if (data.size() < 12) return std::nullopt;
  Reader r(data);
  return ChangeAudioMixerInputCommand{r.u8(0), r.u16(2), r.u8(4), r.u16(6), r.i16(8), r.u8(10)};
}
std::vector<uint8_t> ChangeAudioMixerInputCommand::encode(ProtocolVersion) const {
  // Gain and balance are at 6 and 8 here but at 10 and 12 in the switcher's report, so offsets
  // can't be copied between the two. Each field is written regardless of the mask.
  return Writer(12)
      .u8(0, mask)
      .u16(2, index)
      .u8(4, mixOption)
      .u16(6, gain)
      .i16(8, balance)
      .u8(10, rcaToXlrEnabled)
      .take();
}

}  // namespace switcher
