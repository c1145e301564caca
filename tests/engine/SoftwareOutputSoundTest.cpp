// The software output's sound where the process plays sound but the machine has no sound device:
// the output says so once, keeps no sound ring and reports no drift corrections of one.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "../../plugins/software/VNKSoftwareOutput.h"
#include "FourCC.h"
#include "LogRecorder.h"
#include "PixelBuffer.h"
#include "TestSupport.h"
#include "VNKDeviceOutputDelegate.h"
#include "VNKDisplayMode.h"
#include "VNKLogController.h"
#include "VNKSoftwareMonitor.h"
#include "VNKVideoOutputSettings.h"

namespace {

using namespace std::chrono_literals;

// Answers every request with the same picture and a tone, and passes the output's messages to the
// technical log, as the engine does.
class ToneEngine : public VNKDeviceOutputDelegate {
 public:
  explicit ToneEngine(uint64_t bytesPerFrame) : audio_(2002 * bytesPerFrame) {
    for (size_t i = 0; i < audio_.size(); ++i) audio_[i] = uint8_t(i * 37);
  }
  void copyNextPixelBuffer(std::shared_ptr<PixelBuffer>* pixelBuffer, const uint8_t** audioSamples, uint64_t,
                           std::shared_ptr<SampleBuffer>*, bool) override {
    *pixelBuffer = picture_;
    *audioSamples = audio_.data();
    requests_.fetch_add(1);
  }
  void logMessage(const QString& message, int32_t level, bool show) override {
    VNKLogController::sharedLogController().logMessage(message, level, show);
  }
  uint64_t requests() const { return requests_.load(); }

 private:
  const std::shared_ptr<PixelBuffer> picture_ = PixelBuffer::create(64, 36, kPixelFormat_422YpCbCr8);
  std::vector<uint8_t> audio_;
  std::atomic<uint64_t> requests_{0};
};

TEST(SoftwareOutputSoundTest, WithoutASoundDeviceThereIsNoRingAndNoDriftReport) {
  ScopedLogRecorder log;
  VNKDisplayMode::ConstPtr mode;
  for (const auto& candidate : VNKDisplayMode::displayModesArray()) {
    if (candidate->frameDuration() == 1000 && candidate->timeScale() == 25000 && candidate->height() == 1080) {
      mode = candidate;
    }
  }
  ASSERT_TRUE(mode);
  VNKSoftwareOutput output;
  ASSERT_TRUE(output.setSettingsDictionary(
      {{kOutputSettingsVideoModeDescriptionKey, mode->dictionaryRepresentation()},
       {kOutputSettingsBufferFormatKey, QVariant::fromValue<uint>(kPixelFormat_422YpCbCr8)},
       {kOutputSettingsNumberOfAudioChannelsKey, QVariant::fromValue<qulonglong>(2)},
       {kOutputSettingsBitsPerAudioChannelKey, QVariant::fromValue<qulonglong>(16)},
       {QStringLiteral("freeRunning"), true},
       {QStringLiteral("monitorEnabled"), false},
       {QStringLiteral("audioOutputEnabled"), true}}));
  // A process that plays sound, on a machine without a sound device.
  output.setMonitor(std::make_unique<VNKSoftwareMonitor>(VNKSoftwareMonitor::Environment{false, true, {}}));
  ToneEngine engine(4);
  output.setDelegate(&engine);
  QString error;
  ASSERT_TRUE(output.startPlayback(&error)) << error.toStdString();

  // The sound is started on the main thread; its refusal reaches the log through the frame thread.
  EXPECT_TRUE(TestSupport::spinMainQueueUntil(
      [&] { return !log.writtenMatching("no sound device, the output plays without sound").isEmpty(); }, 60s));
  // Then three times the ten seconds of frames after which corrections are reported.
  const uint64_t from = engine.requests();
  EXPECT_TRUE(TestSupport::waitUntil([&] { return engine.requests() >= from + 750; }, 60s));
  output.stopPlayback();
  output.setDelegate(nullptr);
  TestSupport::drainMainQueue();

  EXPECT_EQ(log.writtenMatching("no sound device, the output plays without sound").size(), 1);
  EXPECT_EQ(log.writtenMatching("samples dropped").join(" | ").toStdString(), "");
}

}  // namespace
