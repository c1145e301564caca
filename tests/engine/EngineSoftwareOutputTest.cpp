// The engine on the software output in free-running mode: frames are pulled by the output's own
// thread as fast as the engine answers them.

#include "EngineTestSupport.h"
#include "VNKDeviceController.h"
#include "VNKVideoOutputSettings.h"

namespace {

using namespace EngineTest;

// The folder comes from a definition set at build time.
const QString kPluginsFolder = QStringLiteral(CALDRANE_PLUGINS_DIR);
// The first four bytes of a '2vuy' black picture, read as a marker.
constexpr uint32_t kBlackMarker = 0x10801080;

// An auxiliary output that records the marker and audio of every frame pushed to it.
class RecordingOutput : public VNKVideoOutput {
 public:
  // What is kept of one frame. The zeros stay when a frame comes without picture or audio; item
  // ids start at 1, so such a frame would show up as a mismatch and not pass as a real item.
  struct Pushed {
    uint32_t item = 0;
    uint32_t index = 0;
    uint64_t samples = 0;
    uint16_t firstAudioIndex = 0;
    uint16_t audioItem = 0;
  };
  // Copies the few marker bytes during the call, so no picture or audio buffer is kept afterwards.
  // The lock is taken only for the append, because the test reads the list from a different thread
  // than the one pushing frames.
  void sendFrame(const std::shared_ptr<PixelBuffer>& pixelBuffer, const uint8_t* audioBuffer, uint64_t length,
                 const std::shared_ptr<SampleBuffer>&, const AudioStreamBasicDescription&) override {
    Pushed pushed;
    pushed.samples = length;
    if (pixelBuffer) {
      std::memcpy(&pushed.item, pixelBuffer->baseAddress(), 4);
      std::memcpy(&pushed.index, pixelBuffer->baseAddress() + 4, 4);
    }
    if (audioBuffer) {
      // With two 16-bit channels one sample frame is four bytes: the first channel carries the
      // running sample index and the second the item id.
      std::memcpy(&pushed.firstAudioIndex, audioBuffer, 2);
      std::memcpy(&pushed.audioItem, audioBuffer + 2, 2);
    }
    std::lock_guard lock(mutex_);
    frames_.push_back(pushed);
  }
  // Returns a copy made under the lock, so the caller can walk it while more frames arrive.
  std::vector<Pushed> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Pushed> frames_;
};

class EngineSoftwareOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_->loadPluginsFromBundle(kPluginsFolder);
    output_ = host_->outputWithName(QStringLiteral("Software Output"));
    ASSERT_TRUE(output_) << "no software output in " << kPluginsFolder.toStdString();
    for (const auto& mode : VNKDisplayMode::displayModesArray()) {
      // Takes the first 486-line mode with 1001/30000 s per frame, about 29.97 frames per second;
      // the check on `mode_` keeps later matches from replacing it.
      if (!mode_ && mode->frameDuration() == 1001 && mode->timeScale() == 30000 && mode->height() == 486) mode_ = mode;
    }
    ASSERT_TRUE(mode_);
    // Two channels at 16 bits match the four bytes per sample frame that RecordingOutput reads.
    // The buffer format likewise matches the one given to the fake items and the one kBlackMarker
    // is defined for.
    ASSERT_TRUE(output_->setSettingsDictionary(
        {{kOutputSettingsVideoModeDescriptionKey, mode_->dictionaryRepresentation()},
         {kOutputSettingsBufferFormatKey, QVariant::fromValue<uint>(kPixelFormat_422YpCbCr8)},
         {kOutputSettingsNumberOfAudioChannelsKey, QVariant::fromValue<qulonglong>(2)},
         {kOutputSettingsBitsPerAudioChannelKey, QVariant::fromValue<qulonglong>(16)},
         {QStringLiteral("freeRunning"), true}}));
  }
  void TearDown() override {
    // The output goes first, before the controller that loaded its plugin.
    output_.reset();
    host_.reset();
    runMainQueueToHere();
  }

  std::shared_ptr<VNKDeviceController> host_ = std::make_shared<VNKDeviceController>();
  std::shared_ptr<VNKVideoOutput> output_;
  VNKDisplayMode::ConstPtr mode_;
};

// Plays 30 pictures of A and 20 of B through the free-running output, then checks the recorded
// frames for order, for audio that continues without a gap, and for the number of samples per
// frame.
TEST_F(EngineSoftwareOutputTest, TwoItemsPlayGaplessAtTheModesCadence) {
  constexpr uint32_t kA = 30;
  constexpr uint32_t kB = 20;
  ScriptedDelegate delegate;
  std::mutex itemsMutex;
  std::map<QString, std::shared_ptr<FakeItem>> items;
  auto recorder = std::make_shared<RecordingOutput>();
  {
    VNKIOLibTessary engine;
    engine.setItemFactory([&](const QVariantMap& dictionary, int32_t, const QSizeF& size,
                              const AudioStreamBasicDescription& asbd, VNKIOLibTessary& owner,
                              const std::shared_ptr<DispatchQueue>& queue) {
      std::lock_guard lock(itemsMutex);
      // The id is taken before the item is stored in the map, so A gets 0 + 1 = 1 and B gets 2,
      // which are the item numbers expected in the markers.
      auto item = std::make_shared<FakeItem>(dictionary, uint32_t(items.size() + 1), owner, queue,
                                             int32_t(size.width()), int32_t(size.height()), kPixelFormat_422YpCbCr8,
                                             asbd.mBytesPerFrame);
      // The item's reference to itself can be set only once the shared pointer exists.
      item->self = item;
      items[dictionary.value("itemDisplayName").toString()] = item;
      return item;
    });
    engine.setDelegate(&delegate);
    engine.setSelectedOutput(output_.get());
    engine.addAuxiliaryOuput(recorder);
    ASSERT_TRUE(engine.startEngine());
    delegate.push(itemNamed("A", int(kA)));
    delegate.push(itemNamed("B", int(kB)));
    ASSERT_TRUE(engine.startPlayback());
    const auto named = [&](const QString& name) {
      std::lock_guard lock(itemsMutex);
      return items.at(name);
    };
    auto a = named("A");
    a->initialize(true);
    a->finishUsingDisk();  // B is queued before A plays
    auto b = named("B");
    b->initialize(true);
    b->makeReady();
    // A is made ready last. The output pulls without pacing, so A's 30 pictures may be gone almost
    // at once, and B has to be ready before that or black frames could fall between the two.
    a->makeReady();
    // "item none" is reported when B has ended with nothing behind it, so by then both items have
    // been played in full.
    ASSERT_TRUE(TestSupport::spinMainQueueUntil(
        [&] {
          const auto transport = delegate.transport();
          return std::find(transport.begin(), transport.end(), QString("item none")) != transport.end();
        },
        30s));
    // Stopping the engine and then running the main queue brings in the remaining reports before
    // they are read and before the engine is destroyed.
    ASSERT_TRUE(engine.stopEngine());
    runMainQueueToHere();
    std::vector<QString> itemReports;
    for (const QString& report : delegate.transport()) {
      // Status reports are left out here; only the order of the items matters.
      if (report.startsWith("item")) itemReports.push_back(report);
    }
    EXPECT_EQ(itemReports, (std::vector<QString>{"item A", "item B", "item none"}));
  }

  const std::vector<RecordingOutput::Pushed> frames = recorder->frames();
  std::vector<std::pair<uint32_t, uint32_t>> markers;
  std::vector<std::pair<uint32_t, uint32_t>> expected;
  for (uint32_t i = 0; i < kA; ++i) expected.emplace_back(1, i);
  for (uint32_t i = 0; i < kB; ++i) expected.emplace_back(2, i);
  uint16_t nextAudio = 0;
  uint32_t audioItem = 1;
  for (const auto& frame : frames) {
    // Free running also records black frames while the items are being prepared and after B ends.
    // Black between A and B would be skipped here too, but would not change the markers.
    if (frame.item == kBlackMarker) continue;  // black before and after
    markers.emplace_back(frame.item, frame.index);
    // The sample index restarts at 0 with each item, so the expected value is reset when the audio
    // changes to the next item.
    if (frame.audioItem != audioItem) {
      audioItem = frame.audioItem;
      nextAudio = 0;
    }
    EXPECT_EQ(frame.audioItem, frame.item);
    EXPECT_EQ(frame.firstAudioIndex, nextAudio);
    // Kept at 16 bits like the marker in the audio. A's 30 frames hold 6 * 8008 = 48048 samples,
    // so the value does not wrap in this test.
    nextAudio = uint16_t(nextAudio + frame.samples);
  }
  EXPECT_EQ(markers, expected);
  // The 29.97 cadence: every five consecutive frames carry 8008 samples.
  ASSERT_GE(frames.size(), 5u);
  // One frame lasts 48000 * 1001 / 30000 = 1601.6 samples, so single frames vary while five of
  // them make 8008. The window moves by one frame and includes black frames, so the cadence must
  // also hold across every change between black and an item.
  for (size_t i = 0; i + 5 <= frames.size(); ++i) {
    uint64_t sum = 0;
    for (size_t k = i; k < i + 5; ++k) sum += frames[k].samples;
    ASSERT_EQ(sum, 8008u) << "from frame " << i;
  }
}

// The software output leaves a request that is in flight when it stops; the engine stops and goes
// away without waiting for the output or reading freed state.
TEST_F(EngineSoftwareOutputTest, StartStopAndDestroyWhileFramesArePulled) {
  // Each run creates a new engine on the same output, so a request left over from one run can
  // overlap the destruction of its engine or the start of the next.
  for (int run = 0; run < 200; ++run) {
    auto engine = std::make_unique<VNKIOLibTessary>();
    engine->setSelectedOutput(output_.get());
    ASSERT_TRUE(engine->startEngine());
    ASSERT_TRUE(engine->stopEngine());
    engine.reset();
  }
  runMainQueueToHere();
}

}  // namespace
