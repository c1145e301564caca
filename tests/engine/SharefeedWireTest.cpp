/*
 * Checks the feed's wire format from both ends. Messages are encoded and decoded again, one is
 * compared byte by byte, and damaged or mistaken ones must be refused. The malformed rows start
 * from a valid encoding and spoil one thing, so each points at one rule of the decoder. The last
 * tests cover feed names and the socket path made from them; these read XDG_RUNTIME_DIR from the
 * environment.
 */
#include "SharefeedWire.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The pointer borrows from `bytes`, which must outlive its use.
const uint8_t* data(const QByteArray& bytes) { return reinterpret_cast<const uint8_t*>(bytes.constData()); }
size_t size(const QByteArray& bytes) { return size_t(bytes.size()); }

// Values picked so that a lost byte, a swapped order or a dropped sign changes at least one field.
SharefeedWire::Frame sampleFrame() {
  SharefeedWire::Frame frame;
  // Eight different bytes, so any mix-up among them shows.
  frame.number = 0x0102030405060708ull;
  frame.fourCC = 0x32767579;
  frame.width = 1920;
  frame.height = -1080;
  frame.bytesPerRow = 3840;
  // 5752320, which is 7680 short of the audio ring size the hello below announces.
  frame.offset = 5760000 - 7680;
  frame.samples = 1920;
  frame.ccOffset = SharefeedWire::kNoCaption;
  frame.vpts = -5;
  // Too large for 32 bits, so a narrowed field would come back as 0.
  frame.apts = int64_t(1) << 40;
  // One below the largest value: it does not fit a signed 64-bit number, and it differs from
  // kNoCaption.
  frame.sentNanoseconds = ~uint64_t(0) - 1;
  return frame;
}

TEST(SharefeedWireTest, EveryMessageComesBackAsItWent) {
  SharefeedWire::Hello hello;
  hello.version = 7;
  hello.audioRingBytes = 5760000;
  hello.captionRingBytes = SharefeedWire::kCaptionRingBytes;
  hello.serverInfoJSON = R"({"name":"1080i 50"})";
  const QByteArray helloBytes = SharefeedWire::encode(hello);
  const auto helloBack = SharefeedWire::decodeHello(data(helloBytes), size(helloBytes));
  // Fatal, because the lines after it dereference the optional.
  ASSERT_TRUE(helloBack);
  EXPECT_EQ(helloBack->version, 7u);
  EXPECT_EQ(helloBack->audioRingBytes, 5760000u);
  // Written out rather than taken from the constant, so that a changed kCaptionRingBytes fails
  // here; the round trip alone would still pass. The same goes for kNoCaption below.
  EXPECT_EQ(helloBack->captionRingBytes, 365400u);
  EXPECT_EQ(helloBack->serverInfoJSON, hello.serverInfoJSON);

  const SharefeedWire::Frame frame = sampleFrame();
  const QByteArray frameBytes = SharefeedWire::encode(frame);
  const auto frameBack = SharefeedWire::decodeFrame(data(frameBytes), size(frameBytes));
  ASSERT_TRUE(frameBack);
  EXPECT_EQ(frameBack->number, frame.number);
  EXPECT_EQ(frameBack->fourCC, frame.fourCC);
  EXPECT_EQ(frameBack->width, 1920);
  EXPECT_EQ(frameBack->height, -1080);
  EXPECT_EQ(frameBack->bytesPerRow, 3840u);
  EXPECT_EQ(frameBack->offset, frame.offset);
  EXPECT_EQ(frameBack->samples, 1920u);
  EXPECT_EQ(frameBack->ccOffset, 18446744073709551615ull);
  EXPECT_EQ(frameBack->vpts, -5);
  EXPECT_EQ(frameBack->apts, int64_t(1) << 40);
  EXPECT_EQ(frameBack->sentNanoseconds, frame.sentNanoseconds);

  const QByteArray doneBytes = SharefeedWire::encode(SharefeedWire::Done{9, -40});
  const auto doneBack = SharefeedWire::decodeDone(data(doneBytes), size(doneBytes));
  ASSERT_TRUE(doneBack);
  EXPECT_EQ(doneBack->number, 9u);
  EXPECT_EQ(doneBack->vpts, -40);

  const QByteArray goneBytes = SharefeedWire::encodeGone();
  // This message has no fields to compare, so its type is all there is to check.
  EXPECT_EQ(SharefeedWire::messageType(data(goneBytes), size(goneBytes)), SharefeedWire::MessageType::Gone);
}

// A round trip cannot show the byte order, since encoder and decoder could share the same mistake;
// this test pins the bytes themselves.
TEST(SharefeedWireTest, NumbersAreLittleEndianAfterTypeAndLength) {
  const QByteArray bytes = SharefeedWire::encode(SharefeedWire::Done{0x0102, 3});
  // Four bytes of type, four of length, then two numbers of eight each. The length, 0x18, is 24
  // and so counts the header too.
  ASSERT_EQ(bytes.size(), 24);
  // The explicit size is needed because the literal contains zero bytes, at which a plain
  // conversion would stop.
  EXPECT_EQ(bytes.left(8), QByteArray("\x03\0\0\0\x18\0\0\0", 8));
  EXPECT_EQ(bytes.mid(8, 8), QByteArray("\x02\x01\0\0\0\0\0\0", 8));
}

// Bytes that are not exactly one message of the asked type are refused.
struct MalformedCase {
  // Used unchanged as the gtest name, so only letters, digits and underscores will do.
  const char* name;
  // A function, so that the encoding runs inside the test and not while the table is being
  // registered.
  std::function<QByteArray()> bytes;
  SharefeedWire::MessageType asked;
};

class SharefeedWireMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

// Gives `asked` when the matching decoder accepts the bytes, and nothing when it refuses them.
std::optional<SharefeedWire::MessageType> decodedAs(const QByteArray& bytes, SharefeedWire::MessageType asked) {
  switch (asked) {
    case SharefeedWire::MessageType::Hello:
      return SharefeedWire::decodeHello(data(bytes), size(bytes)) ? std::optional(asked) : std::nullopt;
    case SharefeedWire::MessageType::Frame:
      return SharefeedWire::decodeFrame(data(bytes), size(bytes)) ? std::optional(asked) : std::nullopt;
    case SharefeedWire::MessageType::Done:
      return SharefeedWire::decodeDone(data(bytes), size(bytes)) ? std::optional(asked) : std::nullopt;
    case SharefeedWire::MessageType::Gone:
      // There is no decoder to call here. Whatever type is recognised is returned, so for these
      // rows any known type counts as accepted.
      return SharefeedWire::messageType(data(bytes), size(bytes));
  }
  return std::nullopt;
}

TEST_P(SharefeedWireMalformedTest, IsRefused) {
  EXPECT_FALSE(decodedAs(GetParam().bytes(), GetParam().asked));
}

// The two-byte text lets a row cut one byte and leave a text shorter than its stated length.
QByteArray helloBytes() {
  SharefeedWire::Hello hello;
  hello.serverInfoJSON = "{}";
  return SharefeedWire::encode(hello);
}

// The header's length set to `length`.
QByteArray withLength(QByteArray bytes, uint32_t length) {
  // Bytes 4 to 7, lowest first: a length of 25 becomes 19 00 00 00 in hex. `bytes` is a copy, so
  // the caller's array stays as it was; it must hold at least a whole header.
  for (int i = 0; i < 4; ++i) bytes[4 + i] = char((length >> (8 * i)) & 0xFF);
  return bytes;
}

// Rows that only chop or append leave the header's length at odds with the real size. Rows that
// use withLength make the two agree, so the refusal has to come from a later check.
INSTANTIATE_TEST_SUITE_P(
    Cases, SharefeedWireMalformedTest,
    ::testing::Values(
        MalformedCase{"FrameCutShort", [] { return SharefeedWire::encode(sampleFrame()).chopped(1); },
                      SharefeedWire::MessageType::Frame},
        MalformedCase{"FrameWithAByteMore", [] { return SharefeedWire::encode(sampleFrame()) + '\0'; },
                      SharefeedWire::MessageType::Frame},
        MalformedCase{"FrameWithALengthOfOneMore",
                      [] {
                        const QByteArray bytes = SharefeedWire::encode(sampleFrame());
                        // The header now matches the longer message, and only the fixed size of a
                        // frame can give it away.
                        return withLength(bytes + '\0', uint32_t(bytes.size()) + 1);
                      },
                      SharefeedWire::MessageType::Frame},
        MalformedCase{"DoneAsFrame", [] { return SharefeedWire::encode(SharefeedWire::Done{}); },
                      SharefeedWire::MessageType::Frame},
        MalformedCase{"FrameAsDone", [] { return SharefeedWire::encode(sampleFrame()); },
                      SharefeedWire::MessageType::Done},
        MalformedCase{"GoneAsHello", [] { return SharefeedWire::encodeGone(); }, SharefeedWire::MessageType::Hello},
        MalformedCase{"HelloWhoseTextRunsPastTheMessage", [] { return helloBytes().chopped(1); },
                      SharefeedWire::MessageType::Hello},
        MalformedCase{"HelloWithBytesAfterItsText",
                      [] {
                        const QByteArray bytes = helloBytes() + "x";
                        // The added "x" is already counted in the size, so nothing is added here.
                        // Only the text's own length shows that a byte is left over.
                        return withLength(bytes, uint32_t(bytes.size()));
                      },
                      SharefeedWire::MessageType::Hello},
        MalformedCase{"UnknownType",
                      [] {
                        QByteArray bytes = SharefeedWire::encodeGone();
                        // Overwrites the low byte of the type; the length stays right, so the type
                        // is the only fault.
                        bytes[0] = 9;
                        return bytes;
                      },
                      SharefeedWire::MessageType::Gone},
        MalformedCase{"ShorterThanTheHeader", [] { return SharefeedWire::encodeGone().left(7); },
                      SharefeedWire::MessageType::Gone},
        MalformedCase{"LongerThanTheLargestMessage",
                      [] {
                        QByteArray bytes = SharefeedWire::encodeGone();
                        // The bytes that resize adds are uninitialised, which does not matter: the
                        // message is to be refused for its size alone.
                        bytes.resize(qsizetype(SharefeedWire::kMaximumMessageBytes) + 1);
                        return withLength(bytes, uint32_t(bytes.size()));
                      },
                      SharefeedWire::MessageType::Gone}),
    [](const auto& info) { return std::string(info.param.name); });

// Feed names are single file names.
struct FeedNameCase {
  const char* name;
  bool valid;
};

class SharefeedWireFeedNameTest : public ::testing::TestWithParam<FeedNameCase> {};

TEST_P(SharefeedWireFeedNameTest, IsOneFileName) {
  EXPECT_EQ(SharefeedWire::isValidFeedName(QString::fromUtf8(GetParam().name)), GetParam().valid);
  // An invalid name must also yield no path, so a caller can test the path instead of the name.
  EXPECT_EQ(SharefeedWire::socketPath(QString::fromUtf8(GetParam().name)).isEmpty(), !GetParam().valid);
}

// The two long names differ by one letter and mark the length limit from both sides. Rows are
// named by index, because gtest would reject names with dots, slashes or spaces; a row put in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Cases, SharefeedWireFeedNameTest,
                         ::testing::Values(FeedNameCase{"studio-1.main_b", true}, FeedNameCase{"", false},
                                           FeedNameCase{".hidden", false}, FeedNameCase{"a/b", false},
                                           FeedNameCase{"..", false}, FeedNameCase{"caf\xc3\xa9", false},
                                           FeedNameCase{"with space", false},
                                           FeedNameCase{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true},
                                           FeedNameCase{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(SharefeedWireTest, TheSocketSitsInTheRuntimeFolder) {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  // The run needs this variable set; without it the expected path below would begin at the root.
  ASSERT_FALSE(runtime.isEmpty());
  EXPECT_EQ(SharefeedWire::socketPath("main"), QString::fromLocal8Bit(runtime) + "/caldrane-sharefeed/main.sock");
}

}  // namespace
