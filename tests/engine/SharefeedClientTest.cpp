/*
 * Tests SharefeedClient against a scripted server at the other end of a socket pair. A test
 * usually queues the whole conversation first (hello, frames with picture descriptors, gone), then
 * runs the client in the same thread and looks at three things: the copied deliveries, the
 * client's counters and the done answers the server got back. Bad frames and malformed messages
 * must be skipped without ending the run. Two further groups use no scripted feed: one connects to
 * a socket that starts listening late, the other probes whether shared memory can be written by
 * its reader.
 */
#include "PixelBuffer.h"
#include "SharefeedClient.h"
#include "SharefeedTestServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

using SharefeedTestServer::Feed;
using SharefeedTestServer::SharedMemory;

namespace {

// The longest wait without a message. Tests that end by gone, close or the callback do not wait it
// out.
constexpr auto kIdle = std::chrono::milliseconds(TestSupport::kPatience);
constexpr int32_t kWidth = 8;
constexpr int32_t kHeight = 2;
// Twice what 8 pixels of 4 bytes need, so each row has 32 bytes of padding that must not turn up
// in a delivery.
constexpr uint32_t kRowBytes = 64;
constexpr size_t kAudioFrameBytes = 4;  // 2 channels of 16 bits

// What a delivery carried, copied out of the mappings.
struct Received {
  SharefeedWire::Frame frame;
  QByteArray rows;
  QByteArray audio;
  // Kept apart from the bytes, so that a null pointer in the delivery is not confused with audio
  // of length zero.
  bool hasAudio = false;
  QByteArray caption;
  bool hasCaption = false;
};

class SharefeedClientTest : public ::testing::Test {
 protected:
  // SOCK_SEQPACKET keeps message boundaries, so each send arrives as one message, and messages
  // queue up in the socket until the client runs. Feed gets one end and the client the other; no
  // listening socket is involved.
  void SetUp() override {
    int ends[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    feed_ = std::make_unique<Feed>(ends[0]);
    client_ = SharefeedClient::adopt(ends[1]);
    ASSERT_TRUE(feed_->audio().valid());
    ASSERT_TRUE(feed_->captions().valid());
  }

  // A picture whose bytes count up from `seed`.
  static std::unique_ptr<SharedMemory> picture(uint8_t seed) {
    auto memory = std::make_unique<SharedMemory>(size_t(kRowBytes) * kHeight);
    // Counts modulo 256, so a picture is recognised by its first byte, the seed.
    for (size_t i = 0; i < memory->size(); ++i) memory->bytes()[i] = uint8_t(seed + i);
    return memory;
  }

  // Describes a valid frame. The number names the picture buffer, while the index sets the place
  // in time and in the audio ring, so one buffer can come again later: frame(7, 2) has offset 2 ×
  // 16 × 4 = 128, vpts 2000 and apts 32. The caption offset keeps its default, which stands for no
  // caption.
  static SharefeedWire::Frame frame(uint64_t number, int64_t index) {
    SharefeedWire::Frame frame;
    frame.number = number;
    frame.fourCC = kPixelFormat_32BGRA;
    frame.width = kWidth;
    frame.height = kHeight;
    frame.bytesPerRow = kRowBytes;
    frame.offset = uint64_t(index) * 16 * kAudioFrameBytes;
    frame.samples = 16;
    frame.vpts = index * 1000;
    frame.apts = index * 16;
    return frame;
  }

  // Runs the client and copies each delivery into received_, then lets `more` decide whether to go
  // on; without it the run continues until the feed ends it. Deliveries of several runs gather in
  // the same list.
  SharefeedClient::End runClient(const std::function<bool(const Received&)>& more = {}) {
    return client_->run(
        [&](const SharefeedClient::Delivery& delivery) {
          Received got;
          got.frame = delivery.frame;
          for (int32_t y = 0; y < delivery.frame.height; ++y) {
            got.rows.append(reinterpret_cast<const char*>(delivery.row(y)), qsizetype(delivery.pictureRowBytes));
          }
          got.hasAudio = delivery.audio != nullptr;
          if (delivery.audio) got.audio = QByteArray(reinterpret_cast<const char*>(delivery.audio), qsizetype(delivery.audioBytes));
          got.hasCaption = delivery.caption != nullptr;
          if (delivery.caption)
            got.caption = QByteArray(reinterpret_cast<const char*>(delivery.caption), qsizetype(delivery.captionBytes));
          // Stored before `more` is asked, so the frame at which the callback stops is in the list
          // as well.
          received_.push_back(got);
          return more ? more(got) : true;
        },
        kIdle);
  }

  std::unique_ptr<Feed> feed_;
  std::unique_ptr<SharefeedClient> client_;
  std::vector<Received> received_;
};

TEST_F(SharefeedClientTest, HandsOverEachFrameWithItsPictureAudioAndCaptionAndAnswersDone) {
  // The pattern repeats only after 256 bytes, so the three 64-byte pieces used here differ and a
  // wrong offset is noticed.
  for (size_t i = 0; i < feed_->audio().size(); ++i) feed_->audio().bytes()[i] = uint8_t(i * 7);
  feed_->writeCaption(40, QByteArray("\x96\x69\x10", 3));
  const auto first = picture(1);
  const auto second = picture(100);

  ASSERT_TRUE(feed_->sendHello());
  SharefeedWire::Frame withCaption = frame(7, 0);
  withCaption.ccOffset = 40;
  ASSERT_TRUE(feed_->sendFrame(withCaption, first.get()));
  ASSERT_TRUE(feed_->sendFrame(frame(8, 1), second.get()));
  // Buffer 7 again: the same memory, mapped already.
  ASSERT_TRUE(feed_->sendFrame(frame(7, 2), first.get()));
  ASSERT_TRUE(feed_->sendGone());

  // No receiveHello() was called before: run() takes the hello itself when it has not been read
  // yet.
  EXPECT_EQ(runClient(), SharefeedClient::End::Gone);
  EXPECT_EQ(client_->serverInfo().value("numberOfAudioChannels").toInt(), 2);
  EXPECT_EQ(client_->frameDuration(), 1000);
  EXPECT_EQ(client_->bytesPerAudioFrame(), kAudioFrameBytes);

  ASSERT_EQ(received_.size(), 3u);
  const uint8_t* pictures[] = {first->bytes(), second->bytes(), first->bytes()};
  for (size_t i = 0; i < received_.size(); ++i) {
    SCOPED_TRACE(i);
    const Received& got = received_[i];
    EXPECT_EQ(got.frame.vpts, int64_t(i) * 1000);
    EXPECT_EQ(got.frame.apts, int64_t(i) * 16);
    QByteArray rows;
    // Only 8 × 4 = 32 of each row's 64 bytes are expected, the pixels without the padding.
    for (int32_t y = 0; y < kHeight; ++y)
      rows.append(reinterpret_cast<const char*>(pictures[i] + size_t(y) * kRowBytes), kWidth * 4);
    EXPECT_EQ(got.rows, rows);
    ASSERT_TRUE(got.hasAudio);
    // 16 samples of 4 bytes make 64 bytes per frame, taken from the ring one after the other.
    EXPECT_EQ(got.audio, QByteArray(reinterpret_cast<const char*>(feed_->audio().bytes() + i * 64), 64));
    EXPECT_EQ(got.hasCaption, i == 0);
  }
  EXPECT_EQ(received_[0].caption, QByteArray("\x96\x69\x10", 3));
  // Three frames but two mappings: the second frame with number 7 uses the mapping made for the
  // first.
  EXPECT_EQ(client_->counters().pictureMappings, 2u);
  EXPECT_EQ(client_->counters().badFrames, 0u);

  const std::vector<SharefeedWire::Done> dones = feed_->takeDones();
  ASSERT_EQ(dones.size(), 3u);
  const uint64_t numbers[] = {7, 8, 7};
  for (size_t i = 0; i < dones.size(); ++i) {
    // One answer per frame, in the order received. Buffer 7 is answered twice, and only the vpts
    // tells the two answers apart.
    EXPECT_EQ(dones[i].number, numbers[i]);
    EXPECT_EQ(dones[i].vpts, int64_t(i) * 1000);
  }
}

// A frame pointing outside its memory is skipped without being read, and still answered.
struct BadFrameCase {
  const char* name;
  // Changes one thing in an otherwise valid frame, so that a rejection can come only from that
  // value.
  std::function<void(SharefeedWire::Frame&)> spoil;
  // False sends the frame without its picture descriptor, under a number the client has not seen.
  bool withPicture = true;
};

class SharefeedClientBadFrameTest : public SharefeedClientTest,
                                    public ::testing::WithParamInterface<BadFrameCase> {};

// A spoiled frame is followed by a good one. Only the good one may reach the callback, yet both
// are answered, so the server learns that the skipped buffer is done with as well.
TEST_P(SharefeedClientBadFrameTest, IsCountedAndSkippedAndTheNextFrameArrives) {
  feed_->writeCaption(0, QByteArray("cc"));
  // Records whose lengths run past the ring and end inside their own header.
  feed_->writeCaption(128, QByteArray());
  feed_->captions().bytes()[128 + 2] = 1;
  feed_->writeCaption(64, QByteArray());
  feed_->captions().bytes()[64 + 3] = 4;
  const auto memory = picture(1);
  ASSERT_TRUE(feed_->sendHello());
  SharefeedWire::Frame bad = frame(3, 0);
  GetParam().spoil(bad);
  ASSERT_TRUE(feed_->sendFrame(bad, GetParam().withPicture ? memory.get() : nullptr));
  // The number 4 is new to the client, so this frame brings its own descriptor even if frame 3 was
  // refused before its memory was mapped.
  ASSERT_TRUE(feed_->sendFrame(frame(4, 1), memory.get()));
  ASSERT_TRUE(feed_->sendGone());

  EXPECT_EQ(runClient(), SharefeedClient::End::Gone);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].frame.number, 4u);
  EXPECT_EQ(client_->counters().badFrames, 1u);
  EXPECT_EQ(feed_->takeDones().size(), 2u);
}

// The audio ring has 4096 bytes, the caption ring 256 and a picture 128. An end at 4096 − 60 + 64
// = 4100 is four bytes too far. An offset of 2^64 − 11 plus 64 wraps to 53, which would look valid
// if only the sum were tested. Three rows of 64 bytes need 192, and 17 pixels need 68 of a row's
// 64. The sample count is large enough for its product with 4 to overflow 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, SharefeedClientBadFrameTest,
    ::testing::Values(
        BadFrameCase{"AudioOffsetPastTheRing", [](auto& f) { f.offset = 4096; }},
        BadFrameCase{"AudioEndPastTheRing", [](auto& f) { f.offset = 4096 - 60; }},
        BadFrameCase{"SampleCountOverflowingTheByteCount", [](auto& f) { f.samples = ~uint64_t(0) / 2; }},
        BadFrameCase{"OffsetAndLengthWrappingAround", [](auto& f) { f.offset = ~uint64_t(0) - 10; }},
        BadFrameCase{"CaptionPastTheRing", [](auto& f) { f.ccOffset = 250; }},
        BadFrameCase{"CaptionHeaderAtTheRingsEnd", [](auto& f) { f.ccOffset = 256 - 4; }},
        BadFrameCase{"CaptionLengthPastTheRing", [](auto& f) { f.ccOffset = 128; }},
        BadFrameCase{"CaptionLengthShorterThanItsHeader", [](auto& f) { f.ccOffset = 64; }},
        BadFrameCase{"CaptionWithoutItsRecordType", [](auto& f) { f.ccOffset = 1; }},
        BadFrameCase{"RowsPastThePicture", [](auto& f) { f.height = 3; }},
        BadFrameCase{"RowsLongerThanTheMemory", [](auto& f) { f.bytesPerRow = 1 << 20; }},
        BadFrameCase{"RowsShorterThanThePixels", [](auto& f) { f.width = 17; }},
        BadFrameCase{"NoWidth", [](auto& f) { f.width = 0; }},
        BadFrameCase{"NegativeHeight", [](auto& f) { f.height = -2; }},
        BadFrameCase{"UnknownPixelFormat", [](auto& f) { f.fourCC = 0x31313131; }},
        BadFrameCase{"UnknownBufferWithoutDescriptor", [](auto&) {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The accepted side of the limits tested above: the record has 10 bytes, two of them text, and
// starts at 246, and the audio starts at 4032 with 64 bytes. Both end exactly with their ring,
// which is still inside.
TEST_F(SharefeedClientTest, ACaptionRecordEndingAtTheRingsEndIsRead) {
  feed_->writeCaption(256 - 10, QByteArray("ab"));
  const auto memory = picture(1);
  ASSERT_TRUE(feed_->sendHello());
  SharefeedWire::Frame last = frame(1, 0);
  last.ccOffset = 256 - 10;
  last.offset = 4096 - 64;  // the audio's last bytes too
  ASSERT_TRUE(feed_->sendFrame(last, memory.get()));
  ASSERT_TRUE(feed_->sendGone());
  EXPECT_EQ(runClient(), SharefeedClient::End::Gone);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].caption, QByteArray("ab"));
  EXPECT_EQ(received_[0].audio.size(), 64);
}

// The number alone does not identify a mapping. When a known number comes with a descriptor of
// different memory, the old mapping must not be used again; the first byte is then 50 and not 1.
TEST_F(SharefeedClientTest, ABufferIdNamingOtherMemoryIsMappedAnew) {
  const auto first = picture(1);
  const auto other = picture(50);
  ASSERT_TRUE(feed_->sendHello());
  ASSERT_TRUE(feed_->sendFrame(frame(5, 0), first.get()));
  ASSERT_TRUE(feed_->sendFrame(frame(5, 1), other.get()));
  ASSERT_TRUE(feed_->sendGone());
  EXPECT_EQ(runClient(), SharefeedClient::End::Gone);
  ASSERT_EQ(received_.size(), 2u);
  EXPECT_EQ(uint8_t(received_[1].rows[0]), 50);
}

TEST_F(SharefeedClientTest, DescriptorsNobodyAskedForAreClosedAndCounted) {
  const auto memory = picture(1);
  ASSERT_TRUE(feed_->sendHello());
  // Two descriptors more than a frame needs. The frame itself is still good and is handed over,
  // while the surplus is counted.
  ASSERT_TRUE(feed_->sendFrame(frame(1, 0), memory.get(), 2));
  ASSERT_TRUE(feed_->sendGone());
  EXPECT_EQ(runClient(), SharefeedClient::End::Gone);
  EXPECT_EQ(received_.size(), 1u);
  EXPECT_EQ(client_->counters().unexpectedDescriptors, 2u);
}

// With twelve extra descriptors the message holds more than the client takes in, and the list
// arrives cut. The frame can then not be relied on, even though its numbers are valid, so it
// counts as bad and the next one is delivered.
TEST_F(SharefeedClientTest, AFrameWhoseDescriptorsWereCutIsSkippedAndAnswered) {
  const auto memory = picture(1);
  ASSERT_TRUE(feed_->sendHello());
  ASSERT_TRUE(feed_->sendFrame(frame(1, 0), memory.get(), 12));
  ASSERT_TRUE(feed_->sendFrame(frame(2, 1), memory.get()));
  ASSERT_TRUE(feed_->sendGone());
  EXPECT_EQ(runClient(), SharefeedClient::End::Gone);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].frame.number, 2u);
  EXPECT_EQ(client_->counters().badFrames, 1u);
  EXPECT_EQ(feed_->takeDones().size(), 2u);
}

// Three messages fail in different ways: one is a byte short, one is longer than the allowed
// maximum, and one is a done, which a client sends but does not receive. They count as malformed
// messages, not as bad frames, and the valid frame behind them still arrives.
TEST_F(SharefeedClientTest, MessagesNotOfTheWireAreSkipped) {
  const auto memory = picture(1);
  ASSERT_TRUE(feed_->sendHello());
  QByteArray wrongLength = SharefeedWire::encode(frame(1, 0));
  wrongLength.chop(1);
  ASSERT_TRUE(feed_->sendRaw(wrongLength));
  ASSERT_TRUE(feed_->sendRaw(QByteArray(SharefeedWire::kMaximumMessageBytes + 100, '\x02')));
  ASSERT_TRUE(feed_->sendRaw(SharefeedWire::encode(SharefeedWire::Done{1, 0})));
  ASSERT_TRUE(feed_->sendFrame(frame(2, 1), memory.get()));
  ASSERT_TRUE(feed_->sendGone());
  EXPECT_EQ(runClient(), SharefeedClient::End::Gone);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].frame.number, 2u);
  EXPECT_EQ(client_->counters().malformedMessages, 3u);
}

// The refusal already happens while reading the hello, and the error names the version received so
// that the user can see the mismatch.
TEST_F(SharefeedClientTest, AHelloOfAnotherVersionIsRefused) {
  ASSERT_TRUE(feed_->sendHello(2));
  QString error;
  EXPECT_FALSE(client_->receiveHello(kIdle, &error));
  EXPECT_TRUE(error.contains("version 2")) << error.toStdString();
}

// Without a hello the client knows neither the rings nor the format, so a frame in first place
// ends the run instead of being skipped.
TEST_F(SharefeedClientTest, AFeedNotStartingWithHelloIsRefused) {
  const auto memory = picture(1);
  ASSERT_TRUE(feed_->sendFrame(frame(1, 0), memory.get()));
  EXPECT_EQ(runClient(), SharefeedClient::End::Malformed);
  EXPECT_TRUE(received_.empty());
}

// The hello is sent raw and so without ring descriptors. The frame still names 16 samples, but
// with no ring to read from it is delivered with null audio rather than counted as bad.
TEST_F(SharefeedClientTest, AHelloWithoutRingsGivesFramesWithoutAudio) {
  const auto memory = picture(1);
  SharefeedWire::Hello hello;
  hello.serverInfoJSON = QJsonDocument(SharefeedTestServer::serverInfo()).toJson(QJsonDocument::Compact);
  ASSERT_TRUE(feed_->sendRaw(SharefeedWire::encode(hello)));
  ASSERT_TRUE(feed_->sendFrame(frame(1, 0), memory.get()));
  ASSERT_TRUE(feed_->sendGone());
  EXPECT_EQ(runClient(), SharefeedClient::End::Gone);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_FALSE(received_[0].hasAudio);
}

TEST_F(SharefeedClientTest, TheCallbacksNoStopsAfterAnsweringThatFrame) {
  const auto memory = picture(1);
  ASSERT_TRUE(feed_->sendHello());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(feed_->sendFrame(frame(1, i), memory.get()));
  // The frames have vpts 0, 1000 and 2000. The second makes the callback return false: it is still
  // answered, and the third stays unread in the socket.
  EXPECT_EQ(runClient([](const Received& got) { return got.frame.vpts < 1000; }), SharefeedClient::End::Stopped);
  EXPECT_EQ(received_.size(), 2u);
  EXPECT_EQ(feed_->takeDones().size(), 2u);
}

// End::Gone is kept for a server that said goodbye; a connection that merely ends gives
// End::Closed, after the frames already sent have been handed over.
TEST_F(SharefeedClientTest, AConnectionEndingWithoutGoneIsClosed) {
  const auto memory = picture(1);
  ASSERT_TRUE(feed_->sendHello());
  ASSERT_TRUE(feed_->sendFrame(frame(1, 0), memory.get()));
  feed_->close();
  EXPECT_EQ(runClient(), SharefeedClient::End::Closed);
  EXPECT_EQ(received_.size(), 1u);
}

// On Linux, closing a Unix socket that holds unread messages makes the other side see a connection
// reset, although messages sent to it are still queued. The client must read past that error to
// reach the third frame and the gone.
TEST_F(SharefeedClientTest, FramesSentBeforeTheServerClosedWithAnswersUnreadAreStillHandedOver) {
  const auto memory = picture(1);
  ASSERT_TRUE(feed_->sendHello());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(feed_->sendFrame(frame(1, i), memory.get()));
  ASSERT_TRUE(feed_->sendGone());
  EXPECT_EQ(runClient([](const Received& got) { return got.frame.vpts < 1000; }), SharefeedClient::End::Stopped);
  // The server goes with both answers unread; the client then reads on.
  feed_->close();
  // The second run continues where the first stopped and does not expect another hello. The third
  // frame joins the two in received_, although nobody is left to take its answer.
  EXPECT_EQ(runClient(), SharefeedClient::End::Gone);
  EXPECT_EQ(received_.size(), 3u);
}

// The feed stays open but sends nothing after the hello, so only the idle time can end the run; 20
// ms keep the test short.
TEST_F(SharefeedClientTest, SilenceEndsTheRunAfterTheIdleTime) {
  ASSERT_TRUE(feed_->sendHello());
  EXPECT_EQ(client_->run([](const SharefeedClient::Delivery&) { return true; }, std::chrono::milliseconds(20)),
            SharefeedClient::End::TimedOut);
}

// The client finds a server that starts listening while it retries, and gives up on none.
TEST(SharefeedClientConnectTest, RetriesUntilTheServerListensAndGivesUpInTime) {
  const QString folder = TestSupport::makeTempDir("sharefeed-connect");
  const QString path = folder + "/feed.sock";
  QString error;
  // No socket file exists yet, so the attempts fail until the 30 ms are over, and the last problem
  // is reported in `error`.
  EXPECT_EQ(SharefeedClient::connect(path, std::chrono::milliseconds(30), &error), nullptr);
  EXPECT_FALSE(error.isEmpty());

  // Connecting starts in another thread before the socket is bound. Until listen() is called an
  // attempt may find no file or be refused, and both must lead to another try.
  auto connecting = std::async(std::launch::async, [&] {
    QString problem;
    return SharefeedClient::connect(path, kIdle, &problem) != nullptr;
  });
  const int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray encoded = QFile::encodeName(path);
  // The address was zeroed above, so the copied path stays terminated. The copy relies on the
  // temporary path being shorter than sun_path.
  std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  // get() waits for the thread and returns its result. Nobody accepts the connection; a place in
  // the listener's backlog is enough for connect to succeed.
  EXPECT_TRUE(connecting.get());
  ::close(listener);
}

// Whether memory handed out can be changed by its reader, by every way there is.
struct WriteAccessCase {
  const char* name;
  // Whether the memory is sealed against writing through new mappings or descriptors.
  bool seal;
  // Chooses the descriptor under test: a read-only one, or a duplicate of the one the memory was
  // created with.
  bool readOnly;
  const char* expected;  // "" for refused
};

class SharefeedWriteAccessTest : public ::testing::TestWithParam<WriteAccessCase> {};

// Probes one descriptor and then checks that the probe itself left no trace: the first byte is
// still 42 and the size still 4096, even where a way to write was found.
TEST_P(SharefeedWriteAccessTest, FindsTheWayInOrNone) {
  SharedMemory memory(4096, GetParam().seal);
  ASSERT_TRUE(memory.valid());
  memory.bytes()[0] = 42;
  // Either way the test gets a descriptor of its own, which it can close while `memory` keeps
  // using its original.
  const int descriptor = GetParam().readOnly ? memory.readOnlyDescriptor() : dup(memory.descriptor());
  ASSERT_GE(descriptor, 0);
  EXPECT_EQ(SharefeedClient::writeAccess(descriptor).toStdString(), std::string(GetParam().expected));
  ::close(descriptor);
  EXPECT_EQ(memory.bytes()[0], 42);
  struct stat status{};
  ASSERT_EQ(fstat(memory.descriptor(), &status), 0);
  EXPECT_EQ(status.st_size, 4096);
}

// The four combinations show that the seal decides. Sealed memory refuses even a read-write
// descriptor, whereas without the seal a read-only descriptor is no protection: it can be opened
// again for writing and then mapped.
INSTANTIATE_TEST_SUITE_P(Cases, SharefeedWriteAccessTest,
                         ::testing::Values(WriteAccessCase{"SealedReadOnly", true, true, ""},
                                           WriteAccessCase{"UnsealedReadWrite", false, false, "mmap"},
                                           WriteAccessCase{"UnsealedReadOnly", false, true, "reopen+mmap"},
                                           WriteAccessCase{"SealedReadWrite", true, false, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
