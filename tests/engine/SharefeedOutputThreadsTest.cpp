// The sharefeed output's threads meeting: frames pushed from a fan-out thread while clients come,
// answer, stall and go, and while the output stops and starts again.
#include <gtest/gtest.h>

#include <QDir>

#include <atomic>
#include <thread>
#include <vector>

#include "FormatDescription.h"
#include "PixelBuffer.h"
#include "SampleBuffer.h"
#include "SharefeedTestClient.h"
#include "VNKDisplayMode.h"
#include "VNKSharefeedOutput.h"

namespace {

using namespace TestSupport;

// Reads frames and answers each until the server says "gone" or hangs up; checks that vpts grows.
void readAll(SharefeedTestClient& client, bool answer, std::atomic<int>& frames, std::atomic<bool>& ordered) {
  // Below the first vpts of 0, so that frame passes the check. It is kept per call, so each
  // connection is checked by itself.
  int64_t last = -1;
  while (std::optional<SharefeedTestClient::Message> message = client.receive()) {
    // Closed before anything can return or continue; otherwise every message would leave
    // descriptors open.
    for (const int fd : message->fds) close(fd);
    const auto* bytes = reinterpret_cast<const uint8_t*>(message->bytes.constData());
    if (message->type() == SharefeedWire::MessageType::Gone) return;
    const std::optional<SharefeedWire::Frame> frame = SharefeedWire::decodeFrame(bytes, size_t(message->bytes.size()));
    if (!frame) continue;
    // Gaps are fine, since a client can miss frames: 3 then 7 passes, 3 then 3 does not.
    if (frame->vpts <= last) ordered.store(false);
    last = frame->vpts;
    frames.fetch_add(1);
    if (answer && !client.sendDone(*frame)) return;
  }
}

TEST(SharefeedOutputThreadsTest, ClientsComeAndGoWhileFramesFlow) {
  const ShortPrivateTempDir folder;
  const QString runtime = folder.path();
  auto output = std::make_shared<VNKSharefeedOutput>("threads");
  output->setSelectedDisplayMode(std::make_shared<VNKDisplayMode>("1080i50", 1, 25, 1920, 1080, 2));
  output->setNumberOfChannels(2);
  output->setBitsPerChannel(16);
  output->setRuntimeFolder(runtime);
  ASSERT_TRUE(output->startPlayback(nullptr));
  const QString path = output->socketPath();
  ASSERT_FALSE(path.isEmpty());

  std::atomic<bool> pushing{true};
  std::atomic<int> pushed{0};
  // Runs through all rounds, so sendFrame() also meets stopPlayback() and startPlayback() on the
  // main thread.
  std::thread fanOut([&] {
    auto pool = PixelBufferPool::create(64, 8, kPixelFormat_422YpCbCr8);
    std::vector<uint8_t> audio(1920 * 4, 3);
    auto caption = SampleBuffer::create(FormatDescription::create(kMediaTypeClosedCaption, fourCC("c708")),
                                        BlockBuffer::fromBytes(QByteArray(40, 'c')), 1, {});
    uint8_t foreignBytes[64 * 2 * 8] = {};
    while (pushing.load()) {
      // Every fourth picture is over other memory and gets copied.
      std::shared_ptr<PixelBuffer> picture =
          pushed.load() % 4 == 3 ? PixelBuffer::createWithBytes(64, 8, kPixelFormat_422YpCbCr8, foreignBytes, 128, nullptr)
                                 : pool->createPixelBuffer();
      // Odd pushes carry a caption. The copied pictures are 3, 7, 11 and so on, so each of them
      // has one too.
      output->sendFrame(picture, audio.data(), 1920, pushed.load() % 2 ? caption : nullptr, {});
      pushed.fetch_add(1);
    }
  });

  std::atomic<int> frames{0};
  // Readers only ever set this to false, so one frame out of order stays visible to the end.
  std::atomic<bool> ordered{true};
  for (int round = 0; round < 6; ++round) {
    std::vector<std::unique_ptr<SharefeedTestClient>> clients;
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
      clients.push_back(std::make_unique<SharefeedTestClient>());
      ASSERT_TRUE(clients.back()->connect(path));
      // The reader takes the plain pointer by value: the client stays where it is when the vector
      // grows, and the threads are joined before clients goes away.
      SharefeedTestClient* client = clients.back().get();
      // The third client stalls: it reads and never answers.
      readers.emplace_back([client, i, &frames, &ordered] {
        auto hello = client->receiveHello();
        for (const int fd : client->ringFds) close(fd);
        if (hello) readAll(*client, i != 2, frames, ordered);
      });
    }
    const int before = frames.load();
    // The count is shared by all readers. The one that never answers gets no more than four
    // frames, so the other two have to supply the rest.
    ASSERT_TRUE(waitUntil([&] { return frames.load() > before + 20; }));
    if (round % 2 == 0) {
      // shutdown() wakes a reader blocked in receive() while the descriptor stays open and its
      // number cannot be reused.
      for (auto& client : clients) shutdown(client->fd(), SHUT_RDWR);  // they hang up
    } else {
      output->stopPlayback();  // they are told "gone"
      ASSERT_TRUE(output->startPlayback(nullptr));
      ASSERT_EQ(output->socketPath(), path);
    }
    for (auto& reader : readers) reader.join();
    // The next round starts with no clients left over.
    ASSERT_TRUE(waitUntil([&] { return output->connectedClientCount() == 0; }));
  }
  pushing.store(false);
  // The pushing thread ends before the final stop.
  fanOut.join();
  output->stopPlayback();
  EXPECT_TRUE(ordered.load());
}

}  // namespace
