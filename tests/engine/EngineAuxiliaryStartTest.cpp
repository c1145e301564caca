// The auxiliary outputs against the selected output's first frames: an output may ask for a frame
// while it starts, and the auxiliary outputs see that frame too, already started.

#include "EngineTestSupport.h"

namespace {

using namespace EngineTest;

// Records the frames pushed to it and whether it ran at each.
class StartRecordingOutput : public SimulatedOutput {
 public:
  void sendFrame(const std::shared_ptr<PixelBuffer>& pixelBuffer, const uint8_t*, uint64_t,
                 const std::shared_ptr<SampleBuffer>&, const AudioStreamBasicDescription&) override {
    if (!pixelBuffer) return;
    std::lock_guard lock(mutex);
    (isRunning() ? framesWhileRunning : framesBeforeStart) += 1;
  }
  std::mutex mutex;
  int framesWhileRunning = 0;
  int framesBeforeStart = 0;
};

// Asks its delegate for one frame inside startPlayback, as a device that fills its first slot.
class EagerOutput : public SimulatedOutput {
 public:
  bool startPlayback(QString* error) override {
    if (!SimulatedOutput::startPlayback(error)) return false;
    if (const DelegateCall target{*this}) {
      std::shared_ptr<PixelBuffer> picture;
      const uint8_t* audio = nullptr;
      int32_t field = 0;
      target->copyNextPixelBuffer(&picture, &field, &audio, 1920, nullptr, false);
      pulled = picture != nullptr;
    }
    return true;
  }
  bool pulled = false;
};

struct StartCase {
  const char* name;
  bool refuse;
};

class EngineAuxiliaryStartTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(EngineAuxiliaryStartTest, AuxiliaryOutputsRunBeforeTheFirstFrameAndStopWithARefusal) {
  EagerOutput output;
  output.refuse = GetParam().refuse;
  auto auxiliary = std::make_shared<StartRecordingOutput>();
  {
    VNKIOLibTessary engine;
    engine.setSelectedOutput(&output);
    engine.addAuxiliaryOuput(auxiliary);
    EXPECT_EQ(engine.startEngine(), !GetParam().refuse);
    if (GetParam().refuse) {
      EXPECT_FALSE(auxiliary->isRunning());
    } else {
      ASSERT_TRUE(output.pulled);
      std::lock_guard lock(auxiliary->mutex);
      EXPECT_EQ(auxiliary->framesWhileRunning, 1);
      EXPECT_EQ(auxiliary->framesBeforeStart, 0);
    }
    if (output.isRunning()) engine.stopEngine();
  }
  runMainQueueToHere();
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineAuxiliaryStartTest,
                         ::testing::Values(StartCase{"Started", false}, StartCase{"Refused", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
