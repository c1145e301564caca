// The sharefeed client against the real output in process: the pictures and audio it hands over
// are the ones pushed, and the frames pushed just before a stop still arrive, before gone.

#include "PixelBuffer.h"
#include "SharefeedClient.h"
#include "SharefeedTestClient.h"
#include "TestSupport.h"
#include "VNKDisplayMode.h"
#include "VNKSharefeedOutput.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>

#include <vector>

namespace {

// With the display mode below, one frame lasts 1000/25000 s, so 1920 samples a frame make 48000 a
// second.
constexpr uint64_t kSamples = 1920;
constexpr size_t kFrames = 3;  // within the frames a client may have not done

// Copies the pixels row by row without the padding a buffer may have at the end of its rows. The
// client's rows are gathered the same way, so the two can be compared even if their strides
// differ.
QByteArray rowsOf(const PixelBuffer& picture) {
  QByteArray rows;
  const size_t rowBytes = PixelBuffer::minimumBytesPerRow(picture.pixelFormat(), picture.width());
  for (int32_t y = 0; y < picture.height(); ++y)
    rows.append(reinterpret_cast<const char*>(picture.row(y)), qsizetype(rowBytes));
  return rows;
}

// Runs server and client in one thread. The client reads nothing between its hello and the stop,
// so all frames must wait for it in the connection and still come out ahead of gone.
TEST(SharefeedClientOutputTest, FramesPushedJustBeforeTheStopArriveBeforeGone) {
  const QString runtime = shortPrivateTempDir();
  ASSERT_FALSE(runtime.isEmpty());
  auto output = std::make_shared<VNKSharefeedOutput>("feed");
  output->setSelectedDisplayMode(std::make_shared<VNKDisplayMode>("small", 1000, 25000, 64, 8, 3));
  output->setBufferFormat(kPixelFormat_32BGRA);
  output->setNumberOfChannels(2);
  output->setBitsPerChannel(16);
  output->setRuntimeFolder(runtime);
  QString error;
  ASSERT_TRUE(output->startPlayback(&error)) << error.toStdString();
  // Checked separately from startPlayback(): the path tells whether there is a socket to connect
  // to, and failureReason() why not.
  ASSERT_FALSE(output->socketPath().isEmpty()) << output->failureReason().toStdString();

  std::unique_ptr<SharefeedClient> client = SharefeedClient::connect(output->socketPath(), TestSupport::kPatience, &error);
  ASSERT_TRUE(client) << error.toStdString();
  ASSERT_TRUE(client->receiveHello(TestSupport::kPatience, &error)) << error.toStdString();
  // The output must count the client before the first push, or that frame could go out with nobody
  // to receive it.
  ASSERT_TRUE(output->waitForClients(1, TestSupport::kPatience));

  std::vector<QByteArray> pictures;
  std::vector<QByteArray> audio;
  for (size_t i = 0; i < kFrames; ++i) {
    auto picture = PixelBuffer::create(64, 8, kPixelFormat_32BGRA);
    ASSERT_TRUE(picture);
    // The factor differs per frame (3, 4, 5), as does the audio's start value (0, 11, 22), so
    // exchanged or repeated frames do not pass the comparison.
    for (size_t b = 0; b < picture->dataSize(); ++b) picture->baseAddress()[b] = uint8_t(b * (i + 3));
    std::vector<uint8_t> samples(kSamples * 4);
    for (size_t b = 0; b < samples.size(); ++b) samples[b] = uint8_t(b + i * 11);
    // The expected bytes are copied before sending, because picture and samples end with this loop
    // pass.
    pictures.push_back(rowsOf(*picture));
    audio.push_back(QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size())));
    output->sendFrame(picture, samples.data(), kSamples, nullptr, {});
  }
  output->stopPlayback();

  std::vector<SharefeedClient::Delivery> got;
  std::vector<QByteArray> gotPictures;
  std::vector<QByteArray> gotAudio;
  EXPECT_EQ(client->run(
                [&](const SharefeedClient::Delivery& delivery) {
                  // Pixels and audio are copied while the callback runs; of the stored delivery
                  // only the frame's numbers and the picture descriptor are used later.
                  got.push_back(delivery);
                  QByteArray rows;
                  for (int32_t y = 0; y < delivery.frame.height; ++y)
                    rows.append(reinterpret_cast<const char*>(delivery.row(y)), qsizetype(delivery.pictureRowBytes));
                  gotPictures.push_back(rows);
                  gotAudio.push_back(delivery.audio ? QByteArray(reinterpret_cast<const char*>(delivery.audio),
                                                                 qsizetype(delivery.audioBytes))
                                                    : QByteArray());
                  return true;
                },
                TestSupport::kPatience),
            SharefeedClient::End::Gone);
  ASSERT_EQ(got.size(), kFrames);
  for (size_t i = 0; i < kFrames; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].frame.vpts, int64_t(i) * 1000);
    // Video time counts in units of 1/25000 s and audio time in samples: the third frame has 2000
    // and 3840.
    EXPECT_EQ(got[i].frame.apts, int64_t(i * kSamples));
    EXPECT_TRUE(gotPictures[i] == pictures[i]);
    EXPECT_TRUE(gotAudio[i] == audio[i]);
    // An empty answer means that no way to write was found. The client has to be still alive here,
    // as it owns the descriptors being probed.
    EXPECT_EQ(SharefeedClient::writeAccess(got[i].pictureDescriptor), QString());
  }
  EXPECT_EQ(SharefeedClient::writeAccess(client->audioRingDescriptor()), QString());
  EXPECT_EQ(SharefeedClient::writeAccess(client->captionRingDescriptor()), QString());
  EXPECT_EQ(client->counters().badFrames, 0u);
  QDir(runtime).removeRecursively();
}

}  // namespace
