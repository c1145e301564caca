/*
 * Checks what VNKVideoOutput does by itself: its defaults, the limits on its values, the audio
 * format it derives, its settings dictionary, its descriptive texts and its transfer timing. Small
 * subclasses expose or override what the tests need, and a fake view controller, owned by the
 * output but watched through a raw pointer, records the calls forwarded to it. The settings
 * fixture starts with a mode selected and force169 on, so a test can tell a value that was kept
 * from one that was cleared. The timing tests put seconds in and read back a ratio, and a
 * successful reading empties the counters.
 */
#include "FourCC.h"
#include "VNKDisplayMode.h"
#include "VNKVideoOutput.h"
#include "VNKVideoOutputSettings.h"
#include "VNKVideoOutputSettingsViewController.h"

#include <QObject>
#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using DisplayModePtr = VNKVideoOutput::DisplayModePtr;

DisplayModePtr mode(const char* name) { return VNKDisplayMode::displayModeWithName(QString::fromLatin1(name)); }

// Records what the output forwards to it.
class FakeSettingsViewController : public VNKVideoOutputSettingsViewController {
 public:
  QObject* view() override { return &view_; }
  void updateSettingsAndReflectInUI() override { ++updates; }
  void setAllowsSettingsEdition(bool allows) override { allowsEdition = allows; }
  bool areSettingsDirty() const override { return dirty; }
  // Offers no settings of its own. The output still writes its six base keys with this controller
  // installed, as DictionaryWrittenHoldsTheSixBaseKeysTyped shows.
  std::optional<QVariantMap> settingsDictionary() const override { return std::nullopt; }

  QObject view_;
  int updates = 0;
  // Empty until the first call, so a test can tell "never told" from "told false".
  std::optional<bool> allowsEdition;
  bool dirty = false;
};

// An output implementation: it may own a settings view controller and counts its transfers.
class TestOutput : public VNKVideoOutput {
 public:
  using VNKVideoOutput::addTransferPerformanceMeasure;

  // The raw pointer is taken before the move because the unique_ptr is null afterwards. The output
  // owns the controller, so the pointer is good only as long as the output keeps it.
  FakeSettingsViewController* installSettingsViewController() {
    auto controller = std::make_unique<FakeSettingsViewController>();
    FakeSettingsViewController* raw = controller.get();
    setSettingsViewController(std::move(controller));
    return raw;
  }
};

// Differs from the base only in its answer to supportsARGB, which lets a test show whether a
// result depends on that capability or on the chosen format alone.
class ARGBOutput : public VNKVideoOutput {
 public:
  bool supportsARGB() const override { return true; }
};

TEST(VideoOutput, DefaultsOfANewOutput) {
  VNKVideoOutput output;
  EXPECT_EQ(output.deviceType(), 8);
  EXPECT_EQ(output.bufferFormat(), fourCC("2vuy"));
  EXPECT_EQ(output.numberOfChannels(), 16u);
  EXPECT_EQ(output.bitsPerChannel(), 16u);
  EXPECT_EQ(output.videoCardBufferSize(), 6);
  EXPECT_EQ(output.alphaKeyValue(), 255);
  EXPECT_EQ(output.keyingMode(), 0);
  EXPECT_EQ(output.defaultKeyModeAudioSource(), 0);
  EXPECT_EQ(output.keyModeAudioSource(), 0);
  EXPECT_FALSE(output.force169());
  EXPECT_FALSE(output.isRunning());
  EXPECT_EQ(output.delegate(), nullptr);
  // isNull is stricter than isEmpty: a name set to an empty, non-null string would fail here.
  EXPECT_TRUE(output.name().isNull());
  EXPECT_TRUE(output.uniqueID().isNull());
  EXPECT_TRUE(output.availableDisplayModes().empty());
  EXPECT_EQ(output.selectedDisplayMode(), nullptr);

  EXPECT_FALSE(output.isBusy());
  EXPECT_FALSE(output.supportsARGB());
  EXPECT_TRUE(output.supportsYUV8Bits());
  EXPECT_FALSE(output.supportsYUV10Bits());
  EXPECT_FALSE(output.supportsInternalKeying());
  EXPECT_FALSE(output.supportsHDKeying());
  EXPECT_FALSE(output.supports4KKeyingForFrameRate(50.0));
  EXPECT_FALSE(output.supportsExternalKeying());
  EXPECT_FALSE(output.supportsAudioRoutingDuringKey());
  EXPECT_TRUE(output.supportedNumberOfChannels().isEmpty());
  EXPECT_TRUE(output.supportedBitsPerChannel().isEmpty());

  // Without a settings view controller there is nothing to forward to.
  EXPECT_EQ(output.settingsViewController(), nullptr);
  EXPECT_EQ(output.settingsView(), nullptr);
  EXPECT_FALSE(output.areSettingsDirty());
  // These three calls have no result to check; the test only needs them to return normally with no
  // controller installed.
  output.lockSettings();
  output.unlockSettings();
  output.revertDirtySettings();

  // The marker text shows that a successful start leaves the caller's error string alone. The
  // second call passes nullptr, so the error argument is optional.
  QString error = QStringLiteral("untouched");
  EXPECT_TRUE(output.startPlayback(&error));
  EXPECT_EQ(error, QStringLiteral("untouched"));
  EXPECT_TRUE(output.startPlayback(nullptr));
  output.stopPlayback();
}

// The three-argument setKeyingMode is a different overload from the one-argument setter used in
// the settings tests. In the base it reports success but stores nothing: after asking for modes 1
// and 2, keyingMode() still reads 0.
TEST(VideoOutput, KeyingWithKeyLevelDoesNothingAndSucceedsInTheBase) {
  VNKVideoOutput output;
  QString error = QStringLiteral("untouched");
  for (int32_t keyingMode : {0, 1, 2}) {
    EXPECT_TRUE(output.setKeyingMode(keyingMode, 255, &error));
    EXPECT_TRUE(output.setKeyingMode(keyingMode, 255, nullptr));
  }
  EXPECT_EQ(error, QStringLiteral("untouched"));
  EXPECT_EQ(output.keyingMode(), 0);
  EXPECT_EQ(output.alphaKeyValue(), 255);
}

// Out-of-range sizes are pulled to the nearest limit, not rejected: 2 becomes 3 and 12 becomes 7,
// while 5 stays. The INT_MIN and INT_MAX rows hold the same rule at the ends of the type.
TEST(VideoOutput, VideoCardBufferSizeIsKeptWithinThreeToSeven) {
  const struct {
    int32_t given;
    int32_t kept;
  } cases[] = {{INT_MIN, 3}, {-1, 3}, {1, 3}, {2, 3}, {3, 3}, {5, 5}, {7, 7}, {8, 7}, {12, 7}, {INT_MAX, 7}};
  for (const auto& c : cases) {
    VNKVideoOutput output;
    output.setVideoCardBufferSize(c.given);
    EXPECT_EQ(output.videoCardBufferSize(), c.kept) << c.given;
  }
}

TEST(VideoOutput, UsesARGBBufferFormatFollowsTheFormatOnly) {
  const struct {
    uint32_t format;
    bool argb;
  } cases[] = {{fourCC("BGRA"), true}, {fourCC("RGBA"), true}, {fourCC("2vuy"), false}, {fourCC("v210"), false}};
  VNKVideoOutput plain;
  ARGBOutput argbCapable;
  // The elements of a braced list in a range-for must share one type, hence the casts to the base
  // pointer. Each format is set on both outputs, and the expected answer is the same whatever
  // supportsARGB says.
  for (VNKVideoOutput* output : {static_cast<VNKVideoOutput*>(&plain), static_cast<VNKVideoOutput*>(&argbCapable)}) {
    for (const auto& c : cases) {
      output->setBufferFormat(c.format);
      EXPECT_EQ(output->usesARGBBufferFormat(), c.argb)
          << fourCCString(c.format) << " supportsARGB " << output->supportsARGB();
    }
  }
}

// Bytes per frame is the channel count times the bytes of one sample, with the bits rounded up to
// whole bytes first. So 8 channels of 20 bits take 8 * 3 = 24 bytes, not 20, and one channel of 1
// bit takes 1 byte. No channels gives 0. Linear PCM has one frame per packet, so the packet size
// equals the frame size.
TEST(VideoOutput, AudioDescriptionPerChannelCountAndBitDepth) {
  const struct {
    uint64_t channels;
    uint64_t bits;
    uint32_t bytesPerFrame;
  } cases[] = {{16, 16, 32}, {16, 24, 48}, {2, 16, 4}, {8, 32, 32}, {8, 20, 24}, {1, 1, 1}, {0, 16, 0}};
  for (const auto& c : cases) {
    VNKVideoOutput output;
    output.setNumberOfChannels(c.channels);
    output.setBitsPerChannel(c.bits);
    const AudioStreamBasicDescription d = output.audioStreamBasicDescription();
    SCOPED_TRACE(testing::Message() << c.channels << " channels of " << c.bits << " bits");
    EXPECT_EQ(d.mSampleRate, 48000.0);
    EXPECT_EQ(d.mFormatID, fourCC("lpcm"));
    EXPECT_EQ(d.mFormatFlags, 4u);  // signed integer, not marked packed
    EXPECT_EQ(d.mBytesPerFrame, c.bytesPerFrame);
    EXPECT_EQ(d.mBytesPerPacket, c.bytesPerFrame);
    EXPECT_EQ(d.mFramesPerPacket, 1u);
    EXPECT_EQ(d.mChannelsPerFrame, c.channels);
    EXPECT_EQ(d.mBitsPerChannel, c.bits);
    EXPECT_EQ(d.mReserved, 0u);
  }
}

// An output offering PAL (720 wide) and 1080i 59.94, set up as a player would have left it.
class VideoOutputSettingsTest : public ::testing::Test {
 protected:
  // DictionaryApplied also calls this by hand for each of its cases, so it must stay safe to run
  // repeatedly on the same output.
  void SetUp() override {
    output.setName(QStringLiteral("Out 1"));
    output.setAvailableDisplayModes({pal, hd});
    output.setSelectedDisplayMode(pal);
    output.setForce169(true);
    controller = output.installSettingsViewController();
  }

  static QVariantMap modeDescription(const QString& name) { return {{QStringLiteral("name"), name}}; }

  // Comparing these shared pointers compares addresses, so an expectation holds only if the output
  // returns this very object and not another mode with the same values.
  const DisplayModePtr pal = mode("PAL");
  const DisplayModePtr hd = mode("1080i 59.94");
  TestOutput output;
  // Not owned: it points into the output and is replaced whenever SetUp runs.
  FakeSettingsViewController* controller = nullptr;
};

TEST_F(VideoOutputSettingsTest, DictionaryWrittenHoldsTheSixBaseKeysTyped) {
  output.setBufferFormat(fourCC("v210"));
  output.setKeyingMode(2);
  output.setNumberOfChannels(8);
  output.setBitsPerChannel(24);
  // Set to a value other than the default although it must not be written; the exact comparison of
  // the key set below would catch it as an extra key.
  output.setVideoCardBufferSize(4);

  const QVariantMap written = output.settingsDictionary();
  const QStringList keys = written.keys();
  // Compared as sets, so the order of the keys doesn't matter but a missing or additional key
  // fails.
  EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()),
            (QSet<QString>{"videoModeDescription", "bufferFormat", "force169", "keying", "numberOfAudioChannels",
                           "bitsPerAudioChannel"}));
  EXPECT_EQ(written.value("videoModeDescription").toMap(), pal->dictionaryRepresentation());
  // The stored type is checked apart from the value, because toUInt would also convert a value
  // held as another numeric type.
  EXPECT_EQ(written.value("bufferFormat").typeId(), QMetaType::UInt);
  EXPECT_EQ(written.value("bufferFormat").toUInt(), fourCC("v210"));
  EXPECT_EQ(written.value("force169").typeId(), QMetaType::Bool);
  EXPECT_TRUE(written.value("force169").toBool());
  EXPECT_EQ(written.value("keying").typeId(), QMetaType::UInt);
  EXPECT_EQ(written.value("keying").toUInt(), 2u);
  EXPECT_EQ(written.value("numberOfAudioChannels").toULongLong(), 8u);
  EXPECT_EQ(written.value("bitsPerAudioChannel").toULongLong(), 24u);

  // Without a selected mode there is no mode description.
  output.setSelectedDisplayMode(nullptr);
  EXPECT_FALSE(output.settingsDictionary().contains("videoModeDescription"));
}

// The receiving output has no view controller, lists the modes in the opposite order and starts
// from defaults that differ from every value set here. The mode must therefore be found by its
// name, not its position, and loading must work with no controller to refresh.
TEST_F(VideoOutputSettingsTest, DictionaryReadBackGivesTheSameSettings) {
  output.setBufferFormat(fourCC("BGRA"));
  output.setKeyingMode(1);
  output.setNumberOfChannels(2);
  output.setBitsPerChannel(24);

  TestOutput other;
  other.setAvailableDisplayModes({hd, pal});
  ASSERT_TRUE(other.setSettingsDictionary(output.settingsDictionary()));
  EXPECT_EQ(other.selectedDisplayMode(), pal);
  EXPECT_TRUE(other.force169());
  EXPECT_EQ(other.bufferFormat(), fourCC("BGRA"));
  EXPECT_EQ(other.keyingMode(), 1);
  EXPECT_EQ(other.numberOfChannels(), 2u);
  EXPECT_EQ(other.bitsPerChannel(), 24u);
  EXPECT_EQ(other.settingsDictionary(), output.settingsDictionary());
}

// Each entry is judged separately. Numbers are taken in different numeric types (int, double,
// uint, qulonglong), while text, a list or an invalid value leaves the previous setting in place.
// The mode is the exception: if it is missing, malformed or not offered, the selection is cleared
// and force169 goes off, yet the call still returns true.
TEST_F(VideoOutputSettingsTest, DictionaryApplied) {
  // The defaults equal the values restored before each case, so a row spells out only the mode,
  // force169 and what its dictionary changes.
  struct Expected {
    DisplayModePtr mode;
    bool force169;
    int32_t cardBufferSize = 6;
    uint32_t bufferFormat = fourCC("2vuy");
    uint64_t channels = 16;
    uint64_t bits = 16;
    int32_t keying = 0;
  };
  // force169 can be on only for the 720 wide mode. With PAL a boolean is applied, and an absent or
  // textual entry keeps the earlier true; with the 1920 wide mode the result is false even when
  // the dictionary says true. Card buffer sizes go through the usual limits, so 1 gives 3 and 12.0
  // gives 7.
  const struct Case {
    const char* what;
    QVariantMap dictionary;
    Expected expected;
  } cases[] = {
      {"another offered mode", {{"videoModeDescription", modeDescription("1080i 59.94")}}, {hd, false}},
      {"force169 at 720 wide",
       {{"videoModeDescription", modeDescription("PAL")}, {"force169", false}},
       {pal, false}},
      {"force169 absent at 720 wide keeps it", {{"videoModeDescription", modeDescription("PAL")}}, {pal, true}},
      {"force169 true at 1920 wide",
       {{"videoModeDescription", modeDescription("1080i 59.94")}, {"force169", true}},
       {hd, false}},
      {"force169 not a number", {{"videoModeDescription", modeDescription("PAL")}, {"force169", "no"}}, {pal, true}},
      {"a mode not offered", {{"videoModeDescription", modeDescription("720p 50")}}, {nullptr, false}},
      {"no mode description", {{"force169", true}}, {nullptr, false}},
      {"a mode description that is not a dictionary", {{"videoModeDescription", "PAL"}}, {nullptr, false}},
      {"card buffer 1", {{"videoModeDescription", modeDescription("PAL")}, {"videoCardBufferSize", 1}}, {pal, true, 3}},
      {"card buffer 12",
       {{"videoModeDescription", modeDescription("PAL")}, {"videoCardBufferSize", 12.0}},
       {pal, true, 7}},
      {"card buffer as text", {{"videoModeDescription", modeDescription("PAL")}, {"videoCardBufferSize", "4"}}, {pal, true}},
      {"format, audio and keying",
       {{"videoModeDescription", modeDescription("PAL")},
        {"bufferFormat", QVariant::fromValue<uint>(fourCC("v210"))},
        {"numberOfAudioChannels", 8.0},
        {"bitsPerAudioChannel", QVariant::fromValue<qulonglong>(24)},
        {"keying", 2}},
       {pal, true, 6, fourCC("v210"), 8, 24, 2}},
      {"values that are not numbers",
       {{"videoModeDescription", modeDescription("PAL")},
        {"bufferFormat", "v210"},
        {"numberOfAudioChannels", "8"},
        {"bitsPerAudioChannel", QVariantList{24}},
        {"keying", QVariant()}},
       {pal, true}},
  };
  for (const Case& c : cases) {
    // Installs a new controller so that its update count starts at zero for this case. The setters
    // that follow undo what the previous case left in the shared output, including settings SetUp
    // doesn't touch.
    SetUp();
    output.setSelectedDisplayMode(pal);
    output.setForce169(true);
    output.setVideoCardBufferSize(6);
    output.setBufferFormat(fourCC("2vuy"));
    output.setNumberOfChannels(16);
    output.setBitsPerChannel(16);
    output.setKeyingMode(0);
    SCOPED_TRACE(c.what);

    EXPECT_TRUE(output.setSettingsDictionary(c.dictionary));
    EXPECT_EQ(output.selectedDisplayMode(), c.expected.mode);
    EXPECT_EQ(output.force169(), c.expected.force169);
    EXPECT_EQ(output.videoCardBufferSize(), c.expected.cardBufferSize);
    EXPECT_EQ(output.bufferFormat(), c.expected.bufferFormat);
    EXPECT_EQ(output.numberOfChannels(), c.expected.channels);
    EXPECT_EQ(output.bitsPerChannel(), c.expected.bits);
    EXPECT_EQ(output.keyingMode(), c.expected.keying);
    // One refresh per applied dictionary, however many entries it held and even if none of them
    // was usable.
    EXPECT_EQ(controller->updates, 1);
    // The written dictionary never holds the card buffer size.
    EXPECT_FALSE(output.settingsDictionary().contains("videoCardBufferSize"));
  }
}

// A refusal is all or nothing: no entry is applied, even those that don't concern the mode, and
// the view controller isn't refreshed.
TEST_F(VideoOutputSettingsTest, RunningOutputRefusesAndChangesNothing) {
  output.setIsRunning(true);
  const QVariantMap before = output.settingsDictionary();
  EXPECT_FALSE(output.setSettingsDictionary({{"videoModeDescription", modeDescription("1080i 59.94")},
                                             {"bufferFormat", QVariant::fromValue<uint>(fourCC("v210"))},
                                             {"videoCardBufferSize", 3},
                                             {"force169", false}}));
  EXPECT_EQ(output.selectedDisplayMode(), pal);
  EXPECT_TRUE(output.force169());
  // Checked separately because the dictionary compared on the next line doesn't contain the card
  // buffer size.
  EXPECT_EQ(output.videoCardBufferSize(), 6);
  EXPECT_EQ(output.settingsDictionary(), before);
  EXPECT_EQ(controller->updates, 0);
}

// The two modes share a name and differ in rate, 25 and 50 frames per second, so only list order
// decides between them. Names are matched by case, and an empty description or dictionary finds
// nothing.
TEST_F(VideoOutputSettingsTest, ModeLookupTakesTheFirstOfferedModeOfThatName) {
  auto first = std::make_shared<VNKDisplayMode>(QStringLiteral("Custom"), 1, 25, 320, 180, VNKFieldDominanceProgressive);
  auto second = std::make_shared<VNKDisplayMode>(QStringLiteral("Custom"), 1, 50, 320, 180, VNKFieldDominanceProgressive);
  output.setAvailableDisplayModes({pal, first, second});
  EXPECT_EQ(output.displayModeWithInfoFromDictionary({{"videoModeDescription", modeDescription("Custom")}}), first);
  EXPECT_EQ(output.displayModeWithInfoFromDictionary({{"videoModeDescription", modeDescription("custom")}}), nullptr);
  EXPECT_EQ(output.displayModeWithInfoFromDictionary({{"videoModeDescription", QVariantMap{}}}), nullptr);
  EXPECT_EQ(output.displayModeWithInfoFromDictionary({}), nullptr);
}

TEST_F(VideoOutputSettingsTest, SettingsCallsAreForwardedToTheViewController) {
  EXPECT_EQ(output.settingsViewController(), controller);
  EXPECT_EQ(output.settingsView(), &controller->view_);
  output.lockSettings();
  // An optional that is still empty doesn't equal false, so this also proves that the call
  // arrived.
  EXPECT_EQ(controller->allowsEdition, false);
  output.unlockSettings();
  EXPECT_EQ(controller->allowsEdition, true);
  EXPECT_FALSE(output.areSettingsDirty());
  controller->dirty = true;
  EXPECT_TRUE(output.areSettingsDirty());
  // Reverting asks the controller to show the output's settings again, which counts as one update.
  output.revertDirtySettings();
  EXPECT_EQ(controller->updates, 1);
}

// The 16/9 mark is empty when force169 is off, but the spaces around it stay, which gives the
// double space before the format. In the last row the format and the keying value add no text
// either, so three spaces remain between the mode and the channel count. Keying 0 also adds
// nothing, while 1 and 2 read Internal and External.
TEST(VideoOutput, SettingsDescription) {
  const struct {
    const char* name;
    const char* mode;
    bool force169;
    uint32_t format;
    int32_t keying;
    uint64_t channels;
    uint64_t bits;
    int32_t cardBufferSize;
    const char* description;
  } cases[] = {
      {"Out 1", "1080i 59.94", false, fourCC("2vuy"), 0, 16, 16, 6,
       "Out 1 1080i 59.94  2vuy 16 ch 16 bits (Video card buffer size 6)"},
      {"Out 2", "PAL", true, fourCC("v210"), 2, 8, 24, 3,
       "Out 2 PAL (16/9) v210 External 8 ch 24 bits (Video card buffer size 3)"},
      {"Key", "1080i 50", false, fourCC("BGRA"), 1, 2, 16, 7,
       "Key 1080i 50  BGRA Internal 2 ch 16 bits (Video card buffer size 7)"},
      {"Odd", "1080i 50", false, 32, 3, 16, 16, 6, "Odd 1080i 50   16 ch 16 bits (Video card buffer size 6)"},
  };
  for (const auto& c : cases) {
    VNKVideoOutput output;
    output.setName(QString::fromLatin1(c.name));
    output.setSelectedDisplayMode(mode(c.mode));
    output.setForce169(c.force169);
    output.setBufferFormat(c.format);
    output.setKeyingMode(c.keying);
    output.setNumberOfChannels(c.channels);
    output.setBitsPerChannel(c.bits);
    output.setVideoCardBufferSize(c.cardBufferSize);
    EXPECT_EQ(output.settingsDescription(), QString::fromLatin1(c.description));
    EXPECT_EQ(output.settingsShortDescription(), QStringLiteral("%1 (%2)").arg(c.name, c.mode));
  }
}

// Uses TestOutput because its using-declaration makes addTransferPerformanceMeasure callable from
// a test.
class VideoOutputTransferTest : public ::testing::Test {
 protected:
  TestOutput output;
  // 1080i 59.94: one frame lasts 1001/30000 s.
  const DisplayModePtr hd = mode("1080i 59.94");
};

// The ratio is the mean transfer time divided by the duration of one frame. Transfers of 0.01 s
// and 0.02 s average 0.015 s against about 0.0334 s, so it reads about 0.45. Reading starts a new
// measuring period, so a second reading with no transfer in between gives 0.
TEST_F(VideoOutputTransferTest, RatioIsElapsedTimeInFrameDurationsAndResetsOnReading) {
  output.setSelectedDisplayMode(hd);
  output.addTransferPerformanceMeasure(0.01);
  output.addTransferPerformanceMeasure(0.02);
  EXPECT_NEAR(output.transferPerformanceRatio(), 0.03 * 30000 / (1001.0 * 2), 1e-12);
  EXPECT_EQ(output.transferPerformanceRatio(), 0.0);
  // A whole frame duration per transfer reads 1.
  output.addTransferPerformanceMeasure(1001.0 / 30000);
  EXPECT_NEAR(output.transferPerformanceRatio(), 1.0, 1e-12);
}

// Zero here means "can't tell", and such a reading must not use up the measures. The 0.01 s
// recorded before any mode was selected survives two zero readings and then counts as a single
// transfer: 0.01 * 30000 / 1001, about 0.3.
TEST_F(VideoOutputTransferTest, NothingIsResetWhileNoFrameDurationIsKnown) {
  output.addTransferPerformanceMeasure(0.01);
  EXPECT_EQ(output.transferPerformanceRatio(), 0.0);  // no mode
  output.setSelectedDisplayMode(
      std::make_shared<VNKDisplayMode>(QStringLiteral("Broken"), 0, 25000, 320, 180, VNKFieldDominanceProgressive));
  EXPECT_EQ(output.transferPerformanceRatio(), 0.0);  // frame duration 0
  output.setSelectedDisplayMode(hd);
  EXPECT_NEAR(output.transferPerformanceRatio(), 0.01 * 30000 / 1001.0, 1e-12);
}

// The elapsed time and the number of transfers must be updated and emptied together. If a reading
// caught one without the other, say the time of 3 transfers with a count of 2, the ratio would be
// 1.5 times the expected value of about 0.12.
TEST_F(VideoOutputTransferTest, ConcurrentCountingNeverTearsAMeasure) {
  output.setSelectedDisplayMode(hd);
  constexpr double kTransfer = 0.004;
  const double expected = kTransfer * 30000 / 1001.0;
  constexpr int kThreads = 4;
  constexpr int kTransfersEach = 5000;
  std::atomic<int> finished{0};
  std::vector<std::thread> devices;
  for (int t = 0; t < kThreads; ++t) {
    // The threads use this function's locals by reference, so they must be joined before it
    // returns. That is why the checks in the reading loop are EXPECT and not ASSERT: an early
    // return would destroy joinable threads and end the process.
    devices.emplace_back([&] {
      for (int i = 0; i < kTransfersEach; ++i) output.addTransferPerformanceMeasure(kTransfer);
      finished.fetch_add(1);
    });
  }
  // Every transfer takes the same time, so any reading that saw transfers gives the same ratio.
  int readings = 0;
  while (finished.load() < kThreads) {
    const double ratio = output.transferPerformanceRatio();
    // Zero only means that no transfer was counted since the previous reading, so it says nothing
    // about tearing.
    if (ratio != 0) {
      // The tolerance leaves room for the rounding that builds up when thousands of equal doubles
      // are added.
      EXPECT_NEAR(ratio, expected, expected * 1e-9);
      ++readings;
    }
  }
  for (auto& device : devices) device.join();
  // Collects what was counted after the loop's last reading. It may be nothing, if that reading
  // already took everything.
  const double last = output.transferPerformanceRatio();
  if (last != 0) {
    EXPECT_NEAR(last, expected, expected * 1e-9);
    ++readings;
  }
  // Guards against passing without having compared anything: the 20000 transfers must show up in
  // at least one reading.
  EXPECT_GE(readings, 1);
}

}  // namespace
