/*
 * Checks the command codec against literal bytes in both directions and at several protocol
 * versions, then the framing that packs commands into one payload. One table pairs each byte
 * sequence with the command it stands for, behind closures that hide the command's type. The
 * round-trip test and the length test both walk that table, so a new row is covered by both.
 * Separate tests pin the sizes that depend on the version and the cutting of long names. The
 * framing tests split hand-written payloads, good and broken, and then split what appendCommand
 * built. The tests share no state and need no order.
 */
#include "SwitcherCommands.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using namespace switcher;

namespace {

// The versions lie on both sides of the layout changes: AMIP changes at 2.28, DskS and DDsA at
// 2.29, FAIP at 2.30, and _top at both 2.28 and 2.30.
constexpr ProtocolVersion v222{2, 22};
constexpr ProtocolVersion v228{2, 28};
constexpr ProtocolVersion v229{2, 29};
constexpr ProtocolVersion v230{2, 30};

// Reads tokens separated by white space, so a wider gap in a literal only helps the reader. The
// value is an unsigned because extracting into a uint8_t would read one character instead of a
// number.
std::vector<uint8_t> hex(const char* text) {
  std::vector<uint8_t> out;
  std::istringstream in(text);
  unsigned value = 0;
  while (in >> std::hex >> value) out.push_back(uint8_t(value));
  return out;
}

// `size` zero bytes with the given bytes set.
std::vector<uint8_t> sparse(size_t size, std::initializer_list<std::pair<size_t, uint8_t>> set) {
  std::vector<uint8_t> out(size, 0);
  // at() throws on an offset past the size, so a mistyped table entry fails the test instead of
  // writing outside the vector.
  for (const auto& [at, value] : set) out.at(at) = value;
  return out;
}

// Writes the characters without a terminator and does not grow the vector: data must already reach
// at + text.size().
void put(std::vector<uint8_t>& data, size_t at, const std::string& text) {
  std::copy(text.begin(), text.end(), data.begin() + long(at));
}

// One row of the table. The functions hold the command's type inside them, so rows of different
// command types fit in one vector.
struct CodecRow {
  std::string label;
  ProtocolVersion version;
  std::vector<uint8_t> bytes;
  // Decodes `data` and compares with the expected command; encodes the expected command.
  std::function<bool(std::span<const uint8_t>, ProtocolVersion)> decodesToExpected;
  // Tells only whether decoding succeeds, which is all the test with shortened data needs.
  std::function<bool(std::span<const uint8_t>, ProtocolVersion)> decodes;
  std::function<std::vector<uint8_t>(ProtocolVersion)> encodeExpected;
};

template <class Command>
CodecRow row(std::string label, ProtocolVersion version, std::vector<uint8_t> bytes, Command expected) {
  // Command is deduced from the expected value. The closures keep their own copy of it, so a row
  // stays valid after the call; a refused decode and a wrong value both answer false.
  return CodecRow{
      std::move(label), version, std::move(bytes),
      [expected](std::span<const uint8_t> data, ProtocolVersion v) {
        const auto decoded = Command::decode(data, v);
        return decoded.has_value() && *decoded == expected;
      },
      [](std::span<const uint8_t> data, ProtocolVersion v) { return Command::decode(data, v).has_value(); },
      [expected](ProtocolVersion v) { return expected.encode(v); }};
}

// Bytes must be exactly as long as the layout of the row's version and hold what encode writes,
// including the bytes no field uses, or the tests below fail.
std::vector<CodecRow> codecRows() {
  std::vector<CodecRow> rows;
  // ---- from the switcher
  rows.push_back(row("_ver", v230, hex("00 02 00 1e"), VersionCommand{2, 30}));
  {
    // The name has bytes 0 to 39 and the number after it sits at 40.
    auto data = sparse(44, {{40, 0x0a}});
    put(data, 0, "Caldrane Loopback Switcher");
    rows.push_back(row("_pin", v230, data, ProductIdCommand{"Caldrane Loopback Switcher", 0x0a}));
    // Forty characters leave no room for a terminator, so decoding has to stop at the field's end
    // and not read on into byte 40.
    auto full = sparse(44, {{40, 7}});
    put(full, 0, std::string(40, 'P'));
    rows.push_back(row("_pin name filling its field", v230, full, ProductIdCommand{std::string(40, 'P'), 7}));
  }
  rows.push_back(row("_top 2.30", v230,
                     sparse(28, {{0, 1}, {1, 20}, {2, 2}, {3, 1}, {4, 4}, {5, 2}, {6, 1}, {7, 1}, {8, 3}, {9, 1},
                                 {10, 1}, {11, 1}, {13, 1}, {18, 1}}),
                     TopologyCommand{.mixEffects = 1, .sources = 20, .downstreamKeys = 2, .auxes = 1,
                                     .mixMinusOutputs = 4, .mediaPlayers = 2, .multiviewers = 1, .serialPorts = 1,
                                     .hyperDecks = 3, .dves = 1, .stingers = 1, .superSources = 1, .talkback = 1,
                                     .cameraControl = 1}));
  // This layout has no multiviewer count at byte 6, so what follows it sits one byte lower than at
  // 2.30: hyperDecks at 7 instead of 8, cameraControl at 17 instead of 18. The count itself is
  // expected to be 0.
  for (const ProtocolVersion v : {v228, v229}) {
    rows.push_back(row("_top 2.28/2.29", v,
                       sparse(24, {{0, 2}, {1, 30}, {2, 2}, {3, 6}, {5, 2}, {6, 1}, {7, 4}, {8, 1}, {10, 2}, {12, 1},
                                   {17, 1}}),
                       TopologyCommand{.mixEffects = 2, .sources = 30, .downstreamKeys = 2, .auxes = 6,
                                       .mixMinusOutputs = 0, .mediaPlayers = 2, .multiviewers = 0, .serialPorts = 1,
                                       .hyperDecks = 4, .dves = 1, .stingers = 0, .superSources = 2, .talkback = 1,
                                       .cameraControl = 1}));
  }
  rows.push_back(row("_top 2.22", v222, sparse(20, {{0, 1}, {1, 8}, {2, 1}, {3, 1}, {5, 1}, {6, 1}}),
                     TopologyCommand{.mixEffects = 1, .sources = 8, .downstreamKeys = 1, .auxes = 1,
                                     .mixMinusOutputs = 0, .mediaPlayers = 1, .serialPorts = 1}));
  rows.push_back(row("_MeC", v230, hex("00 02 00 00"), MixEffectConfigCommand{0, 2}));
  rows.push_back(row("_AMC", v230, hex("0c 01 01 00"), AudioMixerConfigCommand{12, 1, 1}));
  rows.push_back(row("_FAC", v230, hex("0a 01 00 00"), FairlightMixerConfigCommand{10, 1}));
  {
    // A two-byte id comes first, then the long name in bytes 2 to 21 and the short name in 22 to
    // 25.
    auto data = sparse(36, {{1, 1}, {26, 1}, {29, 1}, {31, 1}, {34, 0x1f}, {35, 1}});
    put(data, 2, "Camera 1");
    put(data, 22, "CAM1");  // a short name of four characters carries no terminator
    rows.push_back(row("InPr", v230, data,
                       InputPropertiesCommand{1, "Camera 1", "CAM1", 1, 1, 1, kPortExternal, 0x1f, 1}));
    // 27 1a is the id: 0x271a = 10010.
    auto full = sparse(36, {{0, 0x27}, {1, 0x1a}, {32, kPortMixEffectOutput}, {34, 1}});
    put(full, 2, "ABCDEFGHIJKLMNOPQRST");  // runs into the short name without a terminator
    put(full, 22, "K");
    rows.push_back(row("InPr names filling their fields", v230, full,
                       InputPropertiesCommand{10010, "ABCDEFGHIJKLMNOPQRST", "K", 0, 0, 0, kPortMixEffectOutput, 1, 0}));
  }
  // Numbers of several bytes are big-endian: 03 e8 is 3 * 256 + 232 = 1000.
  rows.push_back(row("PrgI", v230, hex("00 00 03 e8"), ProgramInputCommand{0, 1000}));
  rows.push_back(row("PrvI", v230, hex("01 00 00 02 01 00 00 00"), PreviewInputCommand{1, 2, 1}));
  rows.push_back(row("TrSS", v230, hex("00 01 03 02 01 00 00 00"), TransitionSettingsCommand{0, 1, 3, 2, 1}));
  rows.push_back(row("TrPr", v230, hex("00 01 00 00"), TransitionPreviewCommand{0, 1}));
  // 13 88 is 5000, half of the 10000 (27 10) that the next row has at the end.
  rows.push_back(row("TrPs", v230, hex("00 01 0c 00 13 88 00 00"), TransitionPositionCommand{0, 1, 12, 5000}));
  rows.push_back(row("TrPs at the end", v230, hex("00 01 00 00 27 10 00 00"), TransitionPositionCommand{0, 1, 0, 10000}));
  rows.push_back(row("TMxP", v230, hex("00 19 00 00"), TransitionMixCommand{0, 25}));
  rows.push_back(row("AuxS", v230, hex("00 00 27 1a"), AuxSourceCommand{0, 10010}));
  rows.push_back(row("DskB", v230, hex("01 00 00 03 00 04 00 00"), DownstreamKeySourcesCommand{1, 3, 4}));
  // Covers signed 16-bit values: ff 9c is -100 and fe 0c is -500, next to 01 f4 for 500.
  rows.push_back(row("DskP", v230, hex("00 01 19 01 01 f4 02 bc 00 01 ff 9c 00 64 fe 0c 01 f4 00 00"),
                     DownstreamKeyPropertiesCommand{0, 1, 25, 1, 500, 700, 0, 1, -100, 100, -500, 500}));
  for (const ProtocolVersion v : {v229, v230}) {
    rows.push_back(row("DskS from 2.29", v, hex("01 01 01 01 01 0a 00 00"), DownstreamKeyStateCommand{1, 1, 1, 1, 1, 10}));
  }
  // The older layout lacks the fifth flag, so 0a moves from byte 5 to byte 4 and the flag is
  // expected as 0. Both layouts are eight bytes long.
  rows.push_back(row("DskS before 2.29", v228, hex("01 01 01 01 0a 00 00 00"), DownstreamKeyStateCommand{1, 1, 1, 1, 0, 10}));
  // Neighbouring 16-bit values differ in sign: 80 00 has to be read unsigned as 32768, while fc 18
  // is signed and means -1000.
  rows.push_back(row("AMIP from 2.28", v230, hex("00 01 02 00 00 00 00 01 02 00 80 00 fc 18 01 00"),
                     AudioMixerInputCommand{1, kAudioSourceExternal, 1, kAudioMixAudioFollowVideo, 32768, -1000, 1, 0}));
  rows.push_back(row("AMIP before 2.28", v222, hex("00 05 00 00 00 00 00 00 01 00 40 00 03 e8 00 00 00 00 00 00"),
                     AudioMixerInputCommand{5, kAudioSourceVideo, 0, kAudioMixOn, 16384, 1000, 0, 0}));
  rows.push_back(row("FAIP from 2.30", v230, hex("00 02 01 00 00 00 00 02 00 07 01 03 02 00 00 00"),
                     FairlightInputCommand{2, 1, 2, 7, 1, 3, 2}));
  // Both layouts are 16 bytes, so only the version tells them apart. Here the 7 is at byte 11
  // instead of 9, and the last two values are not carried and are expected as 0.
  rows.push_back(row("FAIP before 2.30", v228, hex("00 02 01 00 00 00 00 02 00 00 00 07 01 00 00 00"),
                     FairlightInputCommand{2, 1, 2, 7, 1, 0, 0}));
  // Checks the widths as well as the signs: eight ff bytes are a 64-bit -1, ff ff fc 18 is a
  // 32-bit -1000, and 80 at byte 44 gives the lowest 32-bit value.
  rows.push_back(row("FASP", v230,
                     sparse(52, {{1, 3}, {8, 0xff}, {9, 0xff}, {10, 0xff}, {11, 0xff}, {12, 0xff}, {13, 0xff},
                                 {14, 0xff}, {15, 0xff}, {16, 1}, {17, 8}, {18, 2}, {20, 0xff}, {21, 0xff}, {22, 0xfc},
                                 {23, 0x18}, {24, 1}, {26, 0x03}, {27, 0xe8}, {28, 6}, {29, 1}, {33, 0x64},
                                 {35, 0x01}, {39, 1}, {40, 0xfe}, {41, 0x0c}, {44, 0x80}, {48, 7}, {49, 4}}),
                     FairlightSourceCommand{3, -1, 1, 8, 2, -1000, 1, 1000, 6, 1, 0x00640001,
                                            1, -500, int32_t(0x80000000u), 7, 4}));
  // The command has no fields to compare, yet its encoding is four bytes that begin with 01.
  rows.push_back(row("InCm", v230, hex("01 00 00 00"), InitCompleteCommand{}));
  // ---- from a client
  rows.push_back(row("CPgI", v230, hex("00 00 00 05"), ChangeProgramInputCommand{0, 5}));
  rows.push_back(row("CPvI", v230, hex("00 00 0b b8"), ChangePreviewInputCommand{0, 3000}));
  rows.push_back(row("DCut", v230, hex("00 00 00 00"), CutCommand{0}));
  rows.push_back(row("DAut", v230, hex("01 00 00 00"), AutoTransitionCommand{1}));
  rows.push_back(row("CTPs", v230, hex("00 00 13 88"), ChangeTransitionPositionCommand{0, 5000}));
  rows.push_back(row("CTTp", v230, hex("02 00 00 02"), ChangeTransitionSettingsCommand{2, 0, 0, 2}));
  rows.push_back(row("CAuS", v230, hex("01 00 0b c2"), ChangeAuxSourceCommand{1, 0, 3010}));
  rows.push_back(row("CDsL", v230, hex("01 01 00 00"), ChangeDownstreamKeyOnAirCommand{1, 1}));
  for (const ProtocolVersion v : {v229, v230}) {
    rows.push_back(row("DDsA from 2.29", v, hex("01 01 01 00"), DownstreamKeyAutoCommand{1, 1, 1}));
  }
  // Before 2.29 the command starts with what is the second byte of the newer layout. The first and
  // third values are not carried and are expected as 0.
  rows.push_back(row("DDsA before 2.29", v228, hex("01 00 00 00"), DownstreamKeyAutoCommand{0, 1, 0}));
  rows.push_back(row("CAMI", v230, hex("0f 00 00 05 01 00 80 00 fc 18 01 00"),
                     ChangeAudioMixerInputCommand{0x0f, 5, 1, 32768, -1000, 1}));
  return rows;
}

TEST(SwitcherCodec, EachCommandDecodesAndReencodesToTheSameBytes) {
  for (const CodecRow& r : codecRows()) {
    // All rows fail at the same two lines, so the trace is what names the row and its version.
    SCOPED_TRACE(testing::Message() << r.label << " at " << r.version.major << "." << r.version.minor);
    EXPECT_TRUE(r.decodesToExpected(r.bytes, r.version));
    EXPECT_EQ(r.encodeExpected(r.version), r.bytes);
  }
}

TEST(SwitcherCodec, ShortDataIsRefusedAndLongerDataKeepsItsLayout) {
  for (const CodecRow& r : codecRows()) {
    SCOPED_TRACE(testing::Message() << r.label << " at " << r.version.major << "." << r.version.minor);
    const std::span<const uint8_t> all(r.bytes);
    // A layout's full length is also its minimum: one byte less is refused.
    EXPECT_FALSE(r.decodes(all.first(all.size() - 1), r.version));
    EXPECT_FALSE(r.decodes({}, r.version));
    std::vector<uint8_t> longer = r.bytes;
    // Four more bytes give a 24-byte _top of 2.28 the 28 bytes of the 2.30 layout, and a 16-byte
    // AMIP the 20 of the older one. The layout must therefore follow the version and not the
    // length.
    longer.insert(longer.end(), {0xAA, 0xBB, 0xCC, 0xDD});
    EXPECT_TRUE(r.decodesToExpected(longer, r.version));
  }
}

TEST(SwitcherCodec, VersionedLayoutsHaveTheirSizes) {
  struct Row {
    ProtocolVersion version;
    size_t topology, audioInput;
  };
  // 2.27 and 2.32 have no layout of their own: each takes that of the nearest listed version below
  // it, 2.22 and 2.30.
  for (const Row& r : {Row{v222, 20, 20}, Row{{2, 27}, 20, 20}, Row{v228, 24, 16}, Row{v229, 24, 16},
                       Row{v230, 28, 16}, Row{{2, 32}, 28, 16}}) {
    SCOPED_TRACE(testing::Message() << r.version.major << "." << r.version.minor);
    EXPECT_EQ(TopologyCommand{}.encode(r.version).size(), r.topology);
    EXPECT_EQ(AudioMixerInputCommand{}.encode(r.version).size(), r.audioInput);
    EXPECT_EQ(DownstreamKeyStateCommand{}.encode(r.version).size(), 8u);
    EXPECT_EQ(FairlightInputCommand{}.encode(r.version).size(), 16u);
  }
}

TEST(SwitcherCodec, NamesLongerThanTheirFieldsAreCut) {
  const auto bytes = InputPropertiesCommand{.id = 1, .longName = std::string(30, 'x'), .shortName = "LONGER"}.encode(v230);
  // The size stays 36 however long the names are. Thirty characters are cut to the field's 20 and
  // "LONGER" to four, so neither name spills into what follows.
  ASSERT_EQ(bytes.size(), 36u);
  const auto decoded = InputPropertiesCommand::decode(bytes, v230);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->longName, std::string(20, 'x'));
  EXPECT_EQ(decoded->shortName, "LONG");
}

TEST(SwitcherCommandFraming, SplitsFramesAndStopsAtTheFirstBrokenOne) {
  struct Row {
    const char* label;
    std::vector<uint8_t> payload;
    // False as soon as any part of the payload cannot be framed, although the commands before that
    // part are still handed out.
    bool whole;
    std::vector<std::pair<std::string, size_t>> commands;  // name and data size
  };
  // A frame is a two-byte length, two further bytes, a four-letter name and the data. The length
  // counts the eight-byte header too: 00 0c is 12 and leaves 4 bytes of data, 00 08 leaves none. A
  // length under 8, zero included, cannot hold its own header and is refused.
  const std::vector<Row> rows = {
      {"empty", {}, true, {}},
      {"two commands", hex("00 0c 00 00 50 72 67 49 00 00 00 01  00 08 00 00 49 6e 43 6d"), true, {{"PrgI", 4}, {"InCm", 0}}},
      {"length under a header", hex("00 07 00 00 50 72 67 49 00 00 00 01"), false, {}},
      {"length zero", hex("00 00 00 00 50 72 67 49"), false, {}},
      {"frame past the end", hex("00 0c 00 00 50 72 67 49 00 00 00"), false, {}},
      {"good, then past the end", hex("00 0c 00 00 50 72 67 49 00 00 00 01  00 30 00 00 50 72 76 49 00"), false,
       {{"PrgI", 4}}},
      {"good, then a stub shorter than a header", hex("00 0c 00 00 50 72 67 49 00 00 00 01  00 0c 00"), false,
       {{"PrgI", 4}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    std::vector<CommandView> out;
    EXPECT_EQ(splitCommands(r.payload, out), r.whole);
    // Has to stop the test here, because the loop uses the same index for both lists.
    ASSERT_EQ(out.size(), r.commands.size());
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(fourCCString(out[i].name), r.commands[i].first);
      EXPECT_EQ(out[i].data.size(), r.commands[i].second);
      // The views point into the payload and are not copies, so the payload has to outlive them.
      // An empty view may sit exactly at the payload's end, which the comparison below allows.
      EXPECT_GE(out[i].data.data(), r.payload.data());
      EXPECT_LE(out[i].data.data() + out[i].data.size(), r.payload.data() + r.payload.size());
    }
  }
}

TEST(SwitcherCommandFraming, AppendedCommandsSplitBack) {
  std::vector<uint8_t> payload;
  const auto program = ProgramInputCommand{0, 3}.encode(v230);
  appendCommand(payload, ProgramInputCommand::kName, program);
  // Framing does not look at what a command needs: InCm goes in without data here, although its
  // decode refuses an empty span.
  appendCommand(payload, InitCompleteCommand::kName, {});
  EXPECT_EQ(payload, hex("00 0c 00 00 50 72 67 49 00 00 00 03  00 08 00 00 49 6e 43 6d"));
  std::vector<CommandView> out;
  ASSERT_TRUE(splitCommands(payload, out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].name, ProgramInputCommand::kName);
  // decode answers an optional, so this holds only if decoding succeeded and the value matches.
  EXPECT_EQ(ProgramInputCommand::decode(out[0].data, v230), (ProgramInputCommand{0, 3}));
  EXPECT_EQ(out[1].name, InitCompleteCommand::kName);
}

}  // namespace
