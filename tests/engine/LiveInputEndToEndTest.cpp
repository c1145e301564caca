// A live item on the software device's test-signal input, played by the engine on the clocked
// software output: a short stall of the input is bridged by the refill wait, a long one makes the
// engine skip to the next item.

#include "EngineTestSupport.h"
#include "UserDefaults.h"
#include "VNKDeviceController.h"
#include "VNKItem.h"
#include "VNKItemKeys.h"
#include "VNKLiveSource.h"
#include "VNKTestSignal.h"
#include "VNKVideoOutputSettings.h"

namespace {

using namespace EngineTest;

const QString kPluginsFolder = QStringLiteral(CALDRANE_PLUGINS_DIR);

// An auxiliary output that records the test signal's number of every picture pushed to it (none
// for other pictures).
class NumberRecorder : public VNKVideoOutput {
 public:
  void sendFrame(const std::shared_ptr<PixelBuffer>& picture, const uint8_t*, uint64_t,
                 const std::shared_ptr<SampleBuffer>&, const AudioStreamBasicDescription&) override {
    const std::optional<uint32_t> number = picture ? VNKTestSignal::readFrameNumber(*picture) : std::nullopt;
    std::lock_guard lock(mutex_);
    numbers_.push_back(number);
  }
  std::vector<std::optional<uint32_t>> numbers() const {
    std::lock_guard lock(mutex_);
    return numbers_;
  }
  // Live pictures output so far.
  size_t livePictures() const {
    std::lock_guard lock(mutex_);
    return size_t(std::count_if(numbers_.begin(), numbers_.end(), [](const auto& n) { return n.has_value(); }));
  }
  // Whether the last `count` frames all showed one live picture.
  bool lastRepeated(size_t count) const {
    std::lock_guard lock(mutex_);
    if (numbers_.size() < count || !numbers_.back()) return false;
    return std::all_of(numbers_.end() - qsizetype(count), numbers_.end(),
                       [&](const auto& n) { return n == numbers_.back(); });
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::optional<uint32_t>> numbers_;
};

class LiveInputEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_->loadPluginsFromBundle(kPluginsFolder);
    output_ = host_->outputWithName(QStringLiteral("Software Output"));
    input_ = host_->inputWithName(kTestSignalInputName);
    ASSERT_TRUE(output_ && input_) << "no software device in " << kPluginsFolder.toStdString();
    const VNKDisplayMode::ConstPtr mode = VNKDisplayMode::displayModeWithName(QStringLiteral("1080i 50"));
    ASSERT_TRUE(mode);
    ASSERT_TRUE(output_->setSettingsDictionary(
        {{kOutputSettingsVideoModeDescriptionKey, mode->dictionaryRepresentation()},
         {kOutputSettingsBufferFormatKey, QVariant::fromValue<uint>(kPixelFormat_422YpCbCr8)},
         {kOutputSettingsNumberOfAudioChannelsKey, QVariant::fromValue<qulonglong>(2)},
         {kOutputSettingsBitsPerAudioChannelKey, QVariant::fromValue<qulonglong>(16)},
         {QStringLiteral("freeRunning"), false}}));
    source_ = VNKLiveSource::create();
    source_->setDisplayName(QStringLiteral("Camera"));
    source_->setSettings({{kTestSignalDisplayModeNameKey, mode->name()}});
    source_->setInput(input_, true);
    source_->setEnabled(true);
    ASSERT_TRUE(input_->isRunning());
  }
  void TearDown() override {
    if (source_) source_->setEnabled(false);
    source_.reset();
    ASSERT_TRUE(VNKItem::waitForDiscardedSessions(TestSupport::kPatience));
    output_.reset();
    input_.reset();
    host_.reset();
    runMainQueueToHere();
  }

  void setStalled(bool stalled) {
    QVariantMap settings = input_->settingsDictionary();
    settings.insert(kTestSignalStalledKey, stalled);
    ASSERT_TRUE(input_->setSettingsDictionary(settings));
  }

  // Plays a minute of the live input, then the files B and C, until `scenario` has run. The
  // delegate hands out the items in turn, also when asked for one after an error.
  void play(const std::function<void(VNKIOLibTessary&)>& scenario) {
    delegate_.push({{kItemIsLiveInputKey, true},
                    {kItemLiveSourceKey, QVariant::fromValue(source_)},
                    {kItemDisplayNameKey, QStringLiteral("Camera")},
                    {kItemDurationKey, 60.0}});
    delegate_.push({{kItemURLKey, TestSupport::mediaFixtureURL(QStringLiteral("play_b.mov"))},
                    {kItemDisplayNameKey, QStringLiteral("B")}});
    delegate_.push({{kItemURLKey, TestSupport::mediaFixtureURL(QStringLiteral("play_a.mov"))},
                    {kItemDisplayNameKey, QStringLiteral("C")}});
    VNKIOLibTessary engine;
    engine.setDelegate(&delegate_);
    engine.setSelectedOutput(output_.get());
    engine.addAuxiliaryOuput(recorder_);
    ASSERT_TRUE(engine.startEngine());
    ASSERT_TRUE(engine.startPlayback());
    scenario(engine);
    ASSERT_TRUE(engine.stopEngine());
    ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] {
      const auto transport = delegate_.transport();
      return std::find(transport.begin(), transport.end(), QString("status 0")) != transport.end();
    }));
    engine.setDelegate(nullptr);
  }
  bool reported(const QString& line) const {
    const auto transport = delegate_.transport();
    return std::find(transport.begin(), transport.end(), line) != transport.end();
  }

  std::shared_ptr<VNKDeviceController> host_ = std::make_shared<VNKDeviceController>();
  std::shared_ptr<VNKVideoOutput> output_;
  std::shared_ptr<VNKDeviceInput> input_;
  VNKLiveSource::Ptr source_;
  ScriptedDelegate delegate_;
  std::shared_ptr<NumberRecorder> recorder_ = std::make_shared<NumberRecorder>();
};

// The output repeats the last live picture while the input is stalled; once it resumes, the item
// waits for a full buffer and goes on with the input's next picture, none skipped.
TEST_F(LiveInputEndToEndTest, AShortStallIsBridgedAndPlaybackGoesOnWithTheNextPicture) {
  size_t stalledAt = 0;
  play([&](VNKIOLibTessary&) {
    ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return recorder_->livePictures() >= 10; }));
    setStalled(true);
    ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return recorder_->lastRepeated(5); }));
    stalledAt = recorder_->livePictures();
    setStalled(false);
    ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return recorder_->livePictures() >= stalledAt + 20; }));
  });
  EXPECT_TRUE(reported("item Camera"));
  EXPECT_FALSE(reported("item B")) << "the stall was not long enough to skip the item";
  EXPECT_EQ(delegate_.errorQuestions(), 0);

  // The stall is the longest run of one picture; the picture after it is the oldest of the refilled
  // buffer, the input's next one. An output late at that moment finds the buffer overflowing and
  // drops its oldest, as a live input must, but never the buffer it waited for. (The exact hand-out
  // on a fake clock is the session's own test.)
  std::vector<uint32_t> live;
  for (const std::optional<uint32_t>& number : recorder_->numbers()) {
    if (number) live.push_back(*number);
  }
  size_t longestEnd = 0;
  size_t longest = 0;
  for (size_t i = 0, run = 0; i < live.size(); ++i) {
    run = i > 0 && live[i] == live[i - 1] ? run + 1 : 1;
    if (run > longest) {
      longest = run;
      longestEnd = i;
    }
  }
  std::string around;
  for (size_t i = longestEnd >= 3 ? longestEnd - 3 : 0; i < std::min(live.size(), longestEnd + 4); ++i) {
    around += std::to_string(live[i]) + " ";
  }
  SCOPED_TRACE("pictures around the longest run: " + around);
  EXPECT_GE(longest, 5u);
  ASSERT_LT(longestEnd + 1, live.size());
  EXPECT_GT(live[longestEnd + 1], live[longestEnd]) << "after the stall";
  const qint64 bufferSize = UserDefaults::standardUserDefaults().integerForKey(kLiveInputBufferSizeDefault);
  ASSERT_GE(bufferSize, 2);
  EXPECT_LT(live[longestEnd + 1] - live[longestEnd], uint64_t(bufferSize)) << "after the stall";
  for (size_t i = 1; i < live.size(); ++i) EXPECT_GE(live[i], live[i - 1]) << "never an older picture";
}

// Once more than 5 s have passed without a frame, the live item reports an error and the engine
// skips it for the item the delegate gives after an error.
TEST_F(LiveInputEndToEndTest, ALongStallSkipsToTheNextItem) {
  play([&](VNKIOLibTessary&) {
    ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return recorder_->livePictures() >= 10; }));
    setStalled(true);
    ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return reported("item C"); }))
        << "questions " << delegate_.questions() << ", after an error " << delegate_.errorQuestions();
  });
  EXPECT_EQ(delegate_.errorQuestions(), 1);
  const auto transport = delegate_.transport();
  const auto camera = std::find(transport.begin(), transport.end(), QString("item Camera"));
  const auto next = std::find(transport.begin(), transport.end(), QString("item C"));
  EXPECT_LT(camera, next);
}

}  // namespace
