// The preview's two sound outputs: the recording one plays its buffers out at real time and hands
// each back; the sound device's one exists only where there is a device, and then does the same.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "PreviewAudioSinkOutput.h"
#include "RecordingPreviewAudioOutput.h"
#include "TestSupport.h"

namespace {

// Two channels of 16 bits make 4 bytes per frame, the factor used for the buffer sizes below.
AudioStreamBasicDescription stereo16() { return TestSupport::linearPCM(48000, 2, 16); }

// The buffers an output handed back, in order.
struct Returned {
  // Guards the list, which the output's callback fills while the test may be reading it.
  std::mutex mutex;
  std::vector<PreviewAudioOutput::Buffer*> buffers;
  size_t count() {
    std::lock_guard lock(mutex);
    return buffers.size();
  }
};

// Makes a buffer of constant stereo samples, ready to enqueue, or returns null if the output gives
// none. The frames must not exceed 48000, the one second that is allocated.
PreviewAudioOutput::Buffer* filled(PreviewAudioOutput& output, uint32_t frames, int16_t value) {
  PreviewAudioOutput::Buffer* buffer = output.allocateBuffer(48000 * 4);
  if (!buffer) return nullptr;
  std::vector<int16_t> samples(frames * 2, value);
  std::memcpy(buffer->data.get(), samples.data(), samples.size() * 2);
  // The size is in bytes and covers just the filled part: 480 frames give 1920 bytes of the 192000
  // allocated.
  buffer->size = frames * 4;
  return buffer;
}

TEST(ClipPreviewRecordingOutputTest, PlaysQueuedBuffersOnlyOnceStartedAndHandsThemBackInOrder) {
  auto record = std::make_shared<RecordingPreviewAudioOutput::Record>();
  auto returned = std::make_shared<Returned>();
  // The callback holds its own share of the list, so the list lives as long as the callback does.
  auto output = RecordingPreviewAudioOutput::factory(record)(stereo16(), [returned](PreviewAudioOutput::Buffer* b) {
    std::lock_guard lock(returned->mutex);
    returned->buffers.push_back(b);
  });
  ASSERT_TRUE(output);
  PreviewAudioOutput::Buffer* first = filled(*output, 480, 100);
  PreviewAudioOutput::Buffer* second = filled(*output, 960, -300);
  ASSERT_TRUE(output->enqueueBuffer(first));
  ASSERT_TRUE(output->enqueueBuffer(second));
  {
    std::lock_guard lock(record->mutex);
    ASSERT_EQ(record->queued.size(), 2u);
    EXPECT_EQ(record->queued[0].frames, 480u);
    EXPECT_EQ(record->queued[0].peak, 100);
    // The peak is a magnitude: samples of -300 are recorded as 300.
    EXPECT_EQ(record->queued[1].peak, 300);
  }
  EXPECT_EQ(returned->count(), 0u);  // nothing plays before start
  ASSERT_TRUE(output->start());
  // The two buffers last 10 ms and 20 ms at 48 kHz, so at real time both are due back about 30 ms
  // after the start.
  ASSERT_TRUE(record->waitFor([](auto& r) { return r.returned == 2; }, TestSupport::kPatience));
  {
    std::lock_guard lock(returned->mutex);
    EXPECT_EQ(returned->buffers, (std::vector<PreviewAudioOutput::Buffer*>{first, second}));
  }
  output->dispose();
  EXPECT_TRUE(record->disposed);
}

TEST(ClipPreviewRecordingOutputTest, ResetHandsBackEveryQueuedBufferBeforeItReturns) {
  auto record = std::make_shared<RecordingPreviewAudioOutput::Record>();
  auto returned = std::make_shared<Returned>();
  auto output = RecordingPreviewAudioOutput::factory(record)(stereo16(), [returned](PreviewAudioOutput::Buffer* b) {
    std::lock_guard lock(returned->mutex);
    returned->buffers.push_back(b);
  });
  // Each buffer holds a full second and the output is never started, so none of them can come back
  // by being played out.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(output->enqueueBuffer(filled(*output, 48000, 1)));
  output->pause();
  output->reset();
  // Checked without waiting: the callbacks must have run inside reset().
  EXPECT_EQ(returned->count(), 3u);
  output->dispose();
  // Nothing is taken after the end.
  EXPECT_FALSE(output->allocateBuffer(16));
}

TEST(ClipPreviewSinkOutputTest, IsMadeOnlyWithASoundDeviceAndThenHandsBuffersBack) {
  auto returned = std::make_shared<Returned>();
  std::unique_ptr<PreviewAudioOutput> output =
      PreviewAudioSinkOutput::create(stereo16(), [returned](PreviewAudioOutput::Buffer* b) {
        std::lock_guard lock(returned->mutex);
        returned->buffers.push_back(b);
      });
  // A null output means there is no device to play on, which skips the test instead of failing it.
  if (!output) GTEST_SKIP() << "no sound device here: the preview stays silent";
  // The samples are all zero, so the device plays 10 ms of silence.
  PreviewAudioOutput::Buffer* buffer = filled(*output, 480, 0);
  ASSERT_TRUE(buffer);
  ASSERT_TRUE(output->enqueueBuffer(buffer));
  ASSERT_TRUE(output->start());
  // The buffer comes back in the device's own time, so the test polls for it.
  EXPECT_TRUE(TestSupport::waitUntil([&] { return returned->count() == 1; }));
  output->reset();
  output->dispose();
}

TEST(ClipPreviewSinkOutputTest, TakesOnly16BitSound) {
  // The sample rate and channel count match stereo16(), leaving the 24-bit depth as the
  // difference. No callback is needed, as no output is expected.
  EXPECT_FALSE(PreviewAudioSinkOutput::create(TestSupport::linearPCM(48000, 2, 24), {}));
}

}  // namespace
