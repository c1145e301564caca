// The sharefeed output with an in-process client: rings, records, timestamps, clients, restart,
// the socket folder and the seals.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "FormatDescription.h"
#include "PixelBuffer.h"
#include "SampleBuffer.h"
#include "SealedMemory.h"
#include "SharefeedRing.h"
#include "SharefeedTestClient.h"
#include "SharefeedWire.h"
#include "TestSupport.h"
#include "VNKDisplayMode.h"
#include "VNKSharefeedOutput.h"

namespace {

using namespace TestSupport;

using SharefeedWire::Frame;

// Checks ring placement and sample size arithmetic by themselves, then a running output as its
// receiver sees it. The fixture owns the output and its runtime folder; a test starts playback,
// connects a client over the socket, pushes frames and compares the messages and mapped memory
// with worked numbers. Order matters: start() sets the output that connect() and push() use, and
// connect() waits until the client is counted, so that the next push reaches it. Ring descriptors
// and mappings collect in the fixture and are released in TearDown.
struct RingCase {
  uint64_t size;
  std::vector<uint64_t> lengths;
  // Goes index for index with lengths and must be as long; nullopt means that the ring refuses the
  // chunk.
  std::vector<std::optional<uint64_t>> places;
};

class SharefeedRingTest : public ::testing::TestWithParam<RingCase> {};

TEST_P(SharefeedRingTest, PlacesEachChunk) {
  // One ring takes the whole sequence, so each place depends on the chunks before it. With {40,
  // 40, 40} in 100 bytes the third chunk would end at 120, so it goes to 0.
  SharefeedRing ring(GetParam().size);
  for (size_t i = 0; i < GetParam().lengths.size(); ++i) {
    EXPECT_EQ(ring.place(GetParam().lengths[i]), GetParam().places[i]) << "chunk " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharefeedRingTest,
    ::testing::Values(RingCase{100, {40, 40, 40}, {0, 40, 0}},                // wraps when it would pass the end
                      RingCase{100, {50, 50, 1}, {0, 50, 0}},                 // exactly full, then wraps
                      RingCase{100, {101, 10}, {std::nullopt, 0}},            // too large: not placed, nothing moved
                      RingCase{100, {30, 101, 30}, {0, std::nullopt, 30}},
                      RingCase{100, {100, 100}, {0, 0}},
                      RingCase{0, {0, 1}, {0, std::nullopt}}));

struct DepthCase {
  uint64_t channels;
  uint64_t bits;
  uint64_t bytesPerSampleFrame;
};

class SharefeedDepthTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(SharefeedDepthTest, EveryChannelTakesWholeBytes) {
  // Bits are rounded up to bytes for each channel before the channels are multiplied: 20 bits take
  // 3 bytes, so two channels take 6, where packing the 40 bits together would take 5.
  EXPECT_EQ(sharefeedBytesPerSampleFrame(GetParam().channels, GetParam().bits), GetParam().bytesPerSampleFrame);
}

INSTANTIATE_TEST_SUITE_P(Cases, SharefeedDepthTest,
                         ::testing::Values(DepthCase{2, 16, 4}, DepthCase{2, 24, 6}, DepthCase{2, 20, 6},
                                           DepthCase{16, 16, 32}, DepthCase{8, 32, 32}, DepthCase{3, 12, 6},
                                           DepthCase{1, 8, 1}));

// The subtype is left to the caller, so that a test can offer both a caption the output writes
// (c708) and one it leaves out (c608).
std::shared_ptr<SampleBuffer> captionSample(uint32_t subtype, const QByteArray& payload) {
  return SampleBuffer::create(FormatDescription::create(kMediaTypeClosedCaption, subtype), BlockBuffer::fromBytes(payload),
                              1, {});
}

class SharefeedOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = runtimeFolder_.path();
    // A fatal failure in SetUp keeps the test body from running, so no output is started without a
    // folder.
    ASSERT_FALSE(runtime_.isEmpty());
  }
  // Runs also when a test leaves early on a failed ASSERT. output_ is null if the test never made
  // one. A mapping stays valid after its descriptor is closed, so the two loops may run in either
  // order.
  void TearDown() override {
    if (output_) output_->stopPlayback();
    for (const int fd : rings_) close(fd);
    for (const Mapping& mapping : mappings_) munmap(mapping.address, mapping.size);
  }

  // Returns the output configured but not started, so that a test can still change it, as the peer
  // uid test does. The mode's 1/25 gives 25 frames a second, which is 1920 samples a frame at
  // 48000 Hz.
  std::shared_ptr<VNKSharefeedOutput> makeOutput(uint64_t channels = 2, uint64_t bits = 16, const QString& name = "feed") {
    auto output = std::make_shared<VNKSharefeedOutput>(name);
    output->setSelectedDisplayMode(std::make_shared<VNKDisplayMode>("1080i50", 1, 25, 1920, 1080, 2));
    output->setBufferFormat(kPixelFormat_422YpCbCr8);
    output->setNumberOfChannels(channels);
    output->setBitsPerChannel(bits);
    output->setRuntimeFolder(runtime_);
    return output;
  }
  void start(uint64_t channels = 2, uint64_t bits = 16) {
    output_ = makeOutput(channels, bits);
    QString error;
    ASSERT_TRUE(output_->startPlayback(&error));
    ASSERT_EQ(output_->failureReason(), QString());
    // connect() needs this path to reach the output.
    ASSERT_FALSE(output_->socketPath().isEmpty());
  }
  // Connects, takes the hello and keeps its rings; waits until the output counts the client.
  std::optional<SharefeedWire::Hello> connect(SharefeedTestClient& client, size_t expectedClients = 1) {
    if (!client.connect(output_->socketPath())) return std::nullopt;
    auto hello = client.receiveHello();
    // From here TearDown closes these descriptors. Tests may go on using the numbers in
    // client.ringFds but must not close them.
    rings_.insert(rings_.end(), client.ringFds.begin(), client.ringFds.end());
    // The hello alone is not taken as proof that the client is counted. expectedClients is the
    // total, so a second client passes 2.
    if (!waitUntil([&] { return output_->connectedClientCount() == expectedClients; })) return std::nullopt;
    return hello;
  }
  void push(const std::shared_ptr<PixelBuffer>& picture, const std::vector<uint8_t>& audio, uint64_t samples,
            const std::shared_ptr<SampleBuffer>& caption = nullptr) {
    // samples is passed on as given and not derived from the audio size, so the caller keeps the
    // two in step: 1920 samples of 4 bytes need 7680 bytes. Empty audio goes as a null pointer.
    output_->sendFrame(picture, audio.empty() ? nullptr : audio.data(), samples, caption, {});
  }
  const uint8_t* mapRing(int fd, size_t size) {
    // A shared mapping shows what the output writes after the mapping was made. It asks for
    // reading only, since the descriptors refuse a writable one.
    void* address = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    EXPECT_NE(address, MAP_FAILED);
    mappings_.push_back({address, size});
    return static_cast<const uint8_t*>(address);
  }

  // Declared before output_ and so destroyed after it: the folder outlives the output that has its
  // socket there.
  ShortPrivateTempDir runtimeFolder_;
  QString runtime_;
  std::shared_ptr<VNKSharefeedOutput> output_;
  std::vector<int> rings_;
  struct Mapping {
    void* address;
    size_t size;
  };
  std::vector<Mapping> mappings_;
  // Smaller than the 1920x1080 of the display mode; the tests push it all the same and can reuse
  // it for many frames.
  std::shared_ptr<PixelBuffer> picture_ = PixelBuffer::create(64, 16, kPixelFormat_422YpCbCr8);
};

TEST_F(SharefeedOutputTest, HelloCarriesTheServerInformationInOrder) {
  start();
  SharefeedTestClient client;
  auto hello = connect(client);
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->version, 1u);
  // A comparison of bytes, so the order of the keys and the lack of spaces are part of what is
  // checked. Both name and displayMode carry the mode's name, not the output's name "feed".
  EXPECT_EQ(hello->serverInfoJSON,
            QByteArray("{\"name\":\"1080i50\",\"frameDuration\":1,\"timeScale\":25,\"width\":1920,\"height\":1080,"
                       "\"fieldDominance\":2,\"displayMode\":\"1080i50\",\"bufferFormat\":846624121,"
                       "\"bitsPerAudioChannel\":16,\"numberOfAudioChannels\":2,\"mappedMemoryPath\":\"\","
                       "\"ccMappedMemoryPath\":\"\",\"protocolVersion\":1}"));
  // Audio is at index 0 and captions at index 1; the other tests rely on this order.
  EXPECT_EQ(client.ringFds.size(), 2u);
  EXPECT_EQ(hello->captionRingBytes, 365400u);
}

struct RingSizeCase {
  uint64_t channels;
  uint64_t bits;
  uint64_t audioRingBytes;
};

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class SharefeedRingSizeTest : public SharefeedOutputTest, public ::testing::WithParamInterface<RingSizeCase> {};

TEST_P(SharefeedRingSizeTest, AudioRingHoldsThirtySecondsOfWholeBytes) {
  start(GetParam().channels, GetParam().bits);
  SharefeedTestClient client;
  auto hello = connect(client);
  ASSERT_TRUE(hello);
  // 30 seconds at 48000 Hz are 1440000 sample frames: at 4 bytes that is 5760000, and 20 bits give
  // the same 8640000 as 24 because both take 3 bytes a channel.
  EXPECT_EQ(hello->audioRingBytes, GetParam().audioRingBytes);
  struct stat status {};
  ASSERT_EQ(fstat(client.ringFds.at(0), &status), 0);
  // The memory itself must have the announced size, as a client maps it by that number.
  EXPECT_EQ(uint64_t(status.st_size), GetParam().audioRingBytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, SharefeedRingSizeTest,
                         ::testing::Values(RingSizeCase{2, 16, 5760000}, RingSizeCase{2, 24, 8640000},
                                           RingSizeCase{2, 20, 8640000}, RingSizeCase{16, 16, 46080000}));

TEST_F(SharefeedOutputTest, AudioWrapsToZeroAtFrame751) {
  start();
  SharefeedTestClient client;
  auto hello = connect(client);
  ASSERT_TRUE(hello);
  const uint8_t* ring = mapRing(client.ringFds.at(0), size_t(hello->audioRingBytes));
  std::vector<uint8_t> audio(1920 * 4);
  for (int index = 0; index < 751; ++index) {
    // 251 keeps the value within a byte and makes neighbouring frames differ. At the wrap, index
    // 750 writes 248 over the 0 left by index 0, so stale bytes would show.
    std::memset(audio.data(), index % 251, audio.size());
    push(picture_, audio, 1920);
    auto frame = client.receiveFrame();
    ASSERT_TRUE(frame) << index;
    // The ring holds 5760000 / 7680 = 750 chunks. Index 749 starts at 5752320 and ends exactly at
    // the end, so index 750 is the first to return to 0.
    const uint64_t expected = index == 750 ? 0 : uint64_t(index) * 7680;
    ASSERT_EQ(frame->offset, expected) << index;
    ASSERT_EQ(frame->samples, 1920u);
    ASSERT_EQ(ring[frame->offset], uint8_t(index % 251));
    ASSERT_EQ(ring[frame->offset + 7679], uint8_t(index % 251));
    // Without this answer the client would have four frames open and miss the fifth.
    ASSERT_TRUE(client.sendDone(*frame));
  }
  EXPECT_EQ(output_->statistics().skipped, 0u);
}

struct CaptionCase {
  const char* what;
  bool present;
  uint32_t subtype;
  int payloadBytes;
  bool written;
};

class SharefeedCaptionTest : public SharefeedOutputTest, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(SharefeedCaptionTest, RecordOrNone) {
  start();
  SharefeedTestClient client;
  auto hello = connect(client);
  ASSERT_TRUE(hello);
  const uint8_t* ring = mapRing(client.ringFds.at(1), size_t(hello->captionRingBytes));
  const QByteArray payload(GetParam().payloadBytes, 'x');
  // A first record moves the position, so the case's record is not at 0.
  push(picture_, {}, 0, captionSample(fourCC("c708"), QByteArray(20, 'a')));
  auto first = client.receiveFrame();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->ccOffset, 0u);
  // A null caption is the case without captions; subtype and payload size then have no effect.
  push(picture_, {}, 0, GetParam().present ? captionSample(GetParam().subtype, payload) : nullptr);
  auto frame = client.receiveFrame();
  ASSERT_TRUE(frame);
  if (!GetParam().written) {
    // The largest uint64_t stands for "no caption record". Zero could not, as the first record
    // really lies at 0.
    EXPECT_EQ(frame->ccOffset, 18446744073709551615u);
    return;
  }
  // The first record took 20 payload bytes and 8 bytes of head, so the next begins at 28.
  ASSERT_EQ(frame->ccOffset, 28u);
  const uint8_t* record = ring + frame->ccOffset;
  // The length is big-endian and counts the head too: 300 payload bytes give 308, and an empty
  // payload still makes a record of 8.
  const uint32_t length = uint32_t(record[0]) << 24 | uint32_t(record[1]) << 16 | uint32_t(record[2]) << 8 | record[3];
  EXPECT_EQ(length, uint32_t(payload.size() + 8));
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(record + 4), 4), QByteArray("ccdp"));
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(record + 8), payload.size()), payload);
}

// In the last case the payload alone would just fill the ring; the 8 bytes of head make it too
// large.
INSTANTIATE_TEST_SUITE_P(Cases, SharefeedCaptionTest,
                         ::testing::Values(CaptionCase{"c708", true, fourCC("c708"), 300, true},
                                           CaptionCase{"empty c708", true, fourCC("c708"), 0, true},
                                           CaptionCase{"c608", true, fourCC("c608"), 30, false},
                                           CaptionCase{"none", false, 0, 0, false},
                                           CaptionCase{"larger than the ring", true, fourCC("c708"), 365400, false}));

TEST_F(SharefeedOutputTest, AudioLargerThanItsRingIsNotWritten) {
  start();
  SharefeedTestClient client;
  auto hello = connect(client);
  ASSERT_TRUE(hello);
  const uint8_t* ring = mapRing(client.ringFds.at(0), size_t(hello->audioRingBytes));
  // One sample frame too many: 1440001 * 4 = 5760004 bytes for a ring of 5760000. The fill of 0xEE
  // would show in the zeroed ring if any of it were written at the start.
  std::vector<uint8_t> huge(size_t(hello->audioRingBytes) + 4, 0xEE);
  push(picture_, huge, 1440001);
  auto frame = client.receiveFrame();
  ASSERT_TRUE(frame);
  // The picture still goes out; only the audio is left off.
  EXPECT_EQ(frame->samples, 0u);
  EXPECT_EQ(ring[0], 0u);
  ASSERT_TRUE(client.sendDone(*frame));
  // The next frame still starts at 0 and its apts counts the samples handed over.
  std::vector<uint8_t> audio(1920 * 4, 1);
  push(picture_, audio, 1920);
  frame = client.receiveFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->offset, 0u);
  EXPECT_EQ(frame->samples, 1920u);
  EXPECT_EQ(frame->apts, 1440001);
}

TEST_F(SharefeedOutputTest, TimestampsAdvanceAlsoWithoutClients) {
  start();
  std::vector<uint8_t> audio(1920 * 4);
  SharefeedTestClient client;
  ASSERT_TRUE(connect(client));
  push(picture_, audio, 1920);
  // A count other than 1920 shows that apts adds up the samples and is not the frame index times a
  // fixed number.
  push(picture_, audio, 1601);
  auto first = client.receiveFrame();
  auto second = client.receiveFrame();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->vpts, 0);
  EXPECT_EQ(first->apts, 0);
  EXPECT_EQ(second->vpts, 1);
  EXPECT_EQ(second->apts, 1920);
  client.close();
  // Until the output has noticed the close, the next push could still count as sent to a client.
  ASSERT_TRUE(waitUntil([&] { return output_->connectedClientCount() == 0; }));
  push(picture_, audio, 1920);  // nobody listens
  SharefeedTestClient late;
  ASSERT_TRUE(connect(late));
  push(picture_, audio, 1920);
  auto third = late.receiveFrame();
  ASSERT_TRUE(third);
  // Pushes 0 and 1 were received and 2 went unheard, yet it used up its number.
  EXPECT_EQ(third->vpts, 3);
  EXPECT_EQ(third->apts, 1920 + 1601 + 1920);
  // The two received chunks ended at 7680 + 6404 = 14084, so 0 means that the position was set
  // back.
  EXPECT_EQ(third->offset, 0u);  // the first client of a series finds the ring from 0
}

TEST_F(SharefeedOutputTest, AClientWithFourFramesNotDoneMissesTheFifth) {
  start();
  SharefeedTestClient client;
  ASSERT_TRUE(connect(client));
  std::vector<Frame> frames;
  for (int i = 0; i < 5; ++i) push(picture_, {}, 0);
  // Each push ends up as sent or as skipped; waiting for the sum of 5 keeps the checks below from
  // running too early.
  ASSERT_TRUE(waitUntil([&] { return output_->statistics().frames + output_->statistics().skipped == 5; }));
  for (int i = 0; i < 4; ++i) {
    auto frame = client.receiveFrame();
    ASSERT_TRUE(frame);
    frames.push_back(*frame);
  }
  EXPECT_EQ(output_->statistics().skipped, 1u);
  EXPECT_FALSE(client.receive(std::chrono::milliseconds(0)));
  // One done makes room again.
  ASSERT_TRUE(client.sendDone(frames[0]));
  push(picture_, {}, 0);
  auto next = client.receiveFrame();
  ASSERT_TRUE(next);
  // The skipped frame used up vpts 4, so the client sees 0, 1, 2, 3 and then 5.
  EXPECT_EQ(next->vpts, 5);
  EXPECT_EQ(output_->statistics().skipped, 1u);
}

TEST_F(SharefeedOutputTest, AClientClosingEndsOnlyItself) {
  start();
  SharefeedTestClient first, second;
  ASSERT_TRUE(connect(first, 1));
  ASSERT_TRUE(connect(second, 2));
  first.close();
  ASSERT_TRUE(waitUntil([&] { return output_->connectedClientCount() == 1; }));
  push(picture_, {}, 0);
  auto frame = second.receiveFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->vpts, 0);
  // A message the server does not take from a client ends that client, not the other.
  SharefeedTestClient rude;
  ASSERT_TRUE(connect(rude, 2));
  const QByteArray gone = SharefeedWire::encodeGone();
  // MSG_NOSIGNAL turns a closed connection into an error return instead of a signal that would end
  // the test program.
  ASSERT_EQ(send(rude.fd(), gone.constData(), size_t(gone.size()), MSG_NOSIGNAL), gone.size());
  ASSERT_TRUE(waitUntil([&] { return output_->connectedClientCount() == 1; }));
  push(picture_, {}, 0);
  EXPECT_TRUE(second.receiveFrame());
}

TEST_F(SharefeedOutputTest, StopSaysGoneForgetsClientsAndRemovesTheSocket) {
  start();
  const QString path = output_->socketPath();
  SharefeedTestClient client;
  ASSERT_TRUE(connect(client));
  output_->stopPlayback();
  // What was queued before the hang-up can still be read after stopPlayback() has returned.
  auto message = client.receive();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->type(), SharefeedWire::MessageType::Gone);
  EXPECT_FALSE(client.receive());  // then the connection ends
  EXPECT_EQ(output_->connectedClientCount(), 0u);
  EXPECT_FALSE(QFile::exists(path));
  // A new start serves a new client; the old one is not carried over.
  QString error;
  ASSERT_TRUE(output_->startPlayback(&error));
  // The path stays the same over a restart, so a client can come back to the one it knows.
  EXPECT_EQ(output_->socketPath(), path);
  EXPECT_EQ(output_->connectedClientCount(), 0u);
  SharefeedTestClient again;
  ASSERT_TRUE(connect(again));
  push(picture_, {}, 0);
  auto frame = again.receiveFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->vpts, 0);
}

TEST_F(SharefeedOutputTest, PeersOfAnotherUidAreRefused) {
  output_ = makeOutput();
  // The test's own client runs under getuid(), so expecting the next uid makes it a stranger
  // without a second user.
  output_->setPeerUid(getuid() + 1);
  ASSERT_TRUE(output_->startPlayback(nullptr));
  SharefeedTestClient stranger;
  // Connecting itself succeeds; the refusal shows only as the end of the connection.
  ASSERT_TRUE(stranger.connect(output_->socketPath()));
  EXPECT_FALSE(stranger.receive());  // hung up without a hello
  EXPECT_EQ(output_->connectedClientCount(), 0u);
  push(picture_, {}, 0);
  EXPECT_EQ(output_->statistics().clients, 0u);
  EXPECT_EQ(output_->statistics().frames, 0u);
}

TEST_F(SharefeedOutputTest, PicturesOverOtherMemoryAreCopied) {
  start();
  SharefeedTestClient client;
  ASSERT_TRUE(connect(client));
  std::vector<uint8_t> bytes(size_t(64 * 2 * 16), 0);
  // Rows are 128 bytes, so row 0 starts with 0 and row 1 with 128 * 7 mod 256 = 128; a copy that
  // is off by one row would be noticed.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
  auto foreign = PixelBuffer::createWithBytes(64, 16, kPixelFormat_422YpCbCr8, bytes.data(), 128, nullptr);
  ASSERT_TRUE(foreign);
  // Without a descriptor of its own the picture cannot be handed over directly, which forces the
  // copy.
  ASSERT_EQ(foreign->memoryFd(), -1);
  push(foreign, {}, 0);
  int pictureFd = -1;
  auto frame = client.receiveFrame(kPatience, &pictureFd);
  ASSERT_TRUE(frame);
  ASSERT_GE(pictureFd, 0);
  EXPECT_EQ(output_->statistics().copied, 1u);
  const size_t size = size_t(frame->bytesPerRow) * size_t(frame->height);
  const uint8_t* mapped = mapRing(pictureFd, size);
  // Row by row, because the copy's bytesPerRow may differ from the 128 of the source.
  for (int y = 0; y < 16; ++y) {
    ASSERT_EQ(std::memcmp(mapped + size_t(y) * frame->bytesPerRow, bytes.data() + y * 128, 128), 0) << y;
  }
  close(pictureFd);
  // Pool pictures go as they are.
  ASSERT_TRUE(client.sendDone(*frame));
  push(picture_, {}, 0);
  frame = client.receiveFrame();
  ASSERT_TRUE(frame);
  // The number is that of picture_ itself, so no copy took its place.
  EXPECT_EQ(frame->number, picture_->bufferId());
  EXPECT_EQ(output_->statistics().copied, 1u);
}

// What a client can do with each descriptor it gets: read, and nothing else.
TEST_F(SharefeedOutputTest, DescriptorsAreReadOnlyAndSealed) {
  start();
  SharefeedTestClient client;
  auto hello = connect(client);
  ASSERT_TRUE(hello);
  push(picture_, {}, 0);
  int pictureFd = -1;
  ASSERT_TRUE(client.receiveFrame(kPatience, &pictureFd));
  struct Kind {
    const char* name;
    int fd;
  };
  for (const Kind kind : {Kind{"picture", pictureFd}, Kind{"audio", client.ringFds.at(0)}, Kind{"captions", client.ringFds.at(1)}}) {
    SCOPED_TRACE(kind.name);
    struct stat status {};
    ASSERT_EQ(fstat(kind.fd, &status), 0);
    const size_t size = size_t(status.st_size);
    const char byte = 1;
    EXPECT_LT(write(kind.fd, &byte, 1), 0);
    EXPECT_LT(pwrite(kind.fd, &byte, 1, 0), 0);
    EXPECT_EQ(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, kind.fd, 0), MAP_FAILED);
    EXPECT_NE(ftruncate(kind.fd, 0), 0);
    // Masked, so that further seals on the descriptor do not fail the test.
    EXPECT_EQ(fcntl(kind.fd, F_GET_SEALS) & SealedMemory::seals(), SealedMemory::seals());
    // Opening it again for writing gives no way in either.
    const int again = open(QStringLiteral("/proc/self/fd/%1").arg(kind.fd).toLocal8Bit().constData(), O_RDWR);
    // Both outcomes are accepted. Seals belong to the memory and not to one descriptor, so a
    // descriptor opened anew must be refused as well, for shrinking and for growing.
    if (again >= 0) {
      EXPECT_LT(write(again, &byte, 1), 0);
      EXPECT_EQ(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, again, 0), MAP_FAILED);
      EXPECT_NE(ftruncate(again, 0), 0);
      EXPECT_NE(ftruncate(again, off_t(size) * 2), 0);
      close(again);
    }
    void* readable = mmap(nullptr, size, PROT_READ, MAP_SHARED, kind.fd, 0);
    EXPECT_NE(readable, MAP_FAILED);
    if (readable != MAP_FAILED) {
      // A mapping made for reading must not become writable afterwards either.
      EXPECT_NE(mprotect(readable, size, PROT_READ | PROT_WRITE), 0);
      munmap(readable, size);
    }
  }
  close(pictureFd);
}

}  // namespace
