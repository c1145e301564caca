/*
 * Pins the behaviour of the display mode class: its table of 42 video modes, the name and format
 * lookups, the values derived from a mode, the dictionary form and the audio sample counts. A
 * hand-written golden table is the reference for the mode table, and the other tests fetch shared
 * modes by name and compare them, often by address. Failed lookups fall back to the default mode
 * and print to stderr, so those tests capture stderr around the call. The default mode depends on
 * a user setting shared by the whole process, which the fixture clears before and after each test.
 */
#include "VNKDisplayMode.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "FourCC.h"
#include "UserDefaults.h"

namespace {

// The setting that defaultDisplayMode() consults. The text has to match the key used there, or the
// fixture would clear, and the default-mode test would set, something the lookup does not read.
const QString kDefaultKey = QStringLiteral("VNKDefaultVideoMode");

struct GoldenRow {
  // Compared with the mode's name character for character, so the spelling here is the spelling
  // lookups by name must use.
  const char* name;
  int32_t width;
  // The width after correcting for non-square pixels. It differs from width just in the two
  // anamorphic rows, 854 and 1024 against 720.
  int32_t displayWidth;
  int32_t height;
  // Together with timeScale this gives the frame rate as timeScale / frameDuration: 30000 / 1001
  // is about 29.97. Interlaced rows hold whole frames too, so "1080i 59.94" has 1001 and 30000 and
  // its name counts fields.
  int64_t frameDuration;
  int64_t timeScale;
  // 1 is lower field first, 2 is upper field first and 3 is progressive.
  int32_t dominance;
};

// Row order matters: the table test compares by index, and the lookup test takes entry 0 to be the
// first row here. A mode added to the class needs its row at the same position, and the literal
// count 42 in two tests changes with it.
constexpr GoldenRow kGoldenTable[] = {
    {"NSTC", 720, 720, 486, 1001, 30000, 1},
    {"NSTC Anamophic", 720, 854, 486, 1001, 30000, 1},
    {"PAL", 720, 720, 576, 1000, 25000, 2},
    {"PAL Anamorphic", 720, 1024, 576, 1000, 25000, 2},
    {"720p 23.98", 1280, 1280, 720, 1001, 24000, 3},
    {"720p 24", 1280, 1280, 720, 1000, 24000, 3},
    {"720p 25", 1280, 1280, 720, 1000, 25000, 3},
    {"720p 29.97", 1280, 1280, 720, 1001, 30000, 3},
    {"720p 30", 1280, 1280, 720, 1000, 30000, 3},
    {"720p 50", 1280, 1280, 720, 1000, 50000, 3},
    {"720p 59.94", 1280, 1280, 720, 1001, 60000, 3},
    {"720p 60", 1280, 1280, 720, 1000, 60000, 3},
    {"1080i 50", 1920, 1920, 1080, 1000, 25000, 2},
    {"1080i 59.94", 1920, 1920, 1080, 1001, 30000, 2},
    {"1080i 60", 1920, 1920, 1080, 1000, 30000, 2},
    {"1080p 23.98", 1920, 1920, 1080, 1001, 24000, 3},
    {"1080p 24", 1920, 1920, 1080, 1000, 24000, 3},
    {"1080p 25", 1920, 1920, 1080, 1000, 25000, 3},
    {"1080p 29.97", 1920, 1920, 1080, 1001, 30000, 3},
    {"1080p 30", 1920, 1920, 1080, 1000, 30000, 3},
    {"1080p 50", 1920, 1920, 1080, 1000, 50000, 3},
    {"1080p 59.94", 1920, 1920, 1080, 1001, 60000, 3},
    {"1080p 60", 1920, 1920, 1080, 1000, 60000, 3},
    {"1556p 23.98", 2048, 2048, 1556, 1001, 24000, 3},
    {"1556p 24", 2048, 2048, 1556, 1000, 24000, 3},
    {"1556p 25", 2048, 2048, 1556, 1000, 25000, 3},
    {"3840 x 2160p 23.98", 3840, 3840, 2160, 1001, 24000, 3},
    {"3840 x 2160p 24", 3840, 3840, 2160, 1000, 24000, 3},
    {"3840 x 2160p 25", 3840, 3840, 2160, 1000, 25000, 3},
    {"3840 x 2160p 29.97", 3840, 3840, 2160, 1001, 30000, 3},
    {"3840 x 2160p 30", 3840, 3840, 2160, 1000, 30000, 3},
    {"3840 x 2160p 50", 3840, 3840, 2160, 1000, 50000, 3},
    {"3840 x 2160p 59.94", 3840, 3840, 2160, 1001, 60000, 3},
    {"3840 x 2160p 60", 3840, 3840, 2160, 1000, 60000, 3},
    {"4096 x 2160p 23.98", 4096, 4096, 2160, 1001, 24000, 3},
    {"4096 x 2160p 24", 4096, 4096, 2160, 1000, 24000, 3},
    {"4096 x 2160p 25", 4096, 4096, 2160, 1000, 25000, 3},
    {"4096 x 2160p 29.97", 4096, 4096, 2160, 1001, 30000, 3},
    {"4096 x 2160p 30", 4096, 4096, 2160, 1000, 30000, 3},
    {"4096 x 2160p 50", 4096, 4096, 2160, 1000, 50000, 3},
    {"4096 x 2160p 59.94", 4096, 4096, 2160, 1001, 60000, 3},
    {"4096 x 2160p 60", 4096, 4096, 2160, 1000, 60000, 3},
};

// A plug-in's mode that offers only what the interface requires.
class MinimalDeviceMode : public VNKDeviceDisplayMode {
 public:
  // Takes no display width and no areas. The base class then answers those with empty optionals,
  // which is what the comparison tests rely on.
  MinimalDeviceMode(int32_t w, int32_t h, int64_t duration, int64_t scale, int32_t dominance)
      : w_(w), h_(h), duration_(duration), scale_(scale), dominance_(dominance) {}
  QString name() const override { return QStringLiteral("device"); }
  int64_t frameDuration() const override { return duration_; }
  int64_t timeScale() const override { return scale_; }
  int32_t width() const override { return w_; }
  int32_t height() const override { return h_; }
  int32_t fieldDominance() const override { return dominance_; }
  QVariantMap dictionaryRepresentation() const override { return {}; }

 private:
  int32_t w_, h_;
  int64_t duration_, scale_;
  int32_t dominance_;
};

// Every test starts and ends without the default-mode setting; lookups that fail are captured.
class DisplayModeTest : public ::testing::Test {
 protected:
  // The settings object is shared, so a value left by an earlier test would change what a failed
  // lookup returns. Clearing on both sides makes the tests independent of their order.
  void SetUp() override { UserDefaults::standardUserDefaults().removeObjectForKey(kDefaultKey); }
  void TearDown() override { UserDefaults::standardUserDefaults().removeObjectForKey(kDefaultKey); }

  // An unknown name gives a null pointer and no fallback, unlike displayModeWithName(). A misspelt
  // name in a test therefore shows up as null, so check the result before dereferencing it where
  // the name comes from a list.
  static VNKDisplayMode::ConstPtr tableMode(const char* name) {
    return VNKDisplayMode::displayModesDictionary().value(QString::fromUtf8(name));
  }
};

// Compares the stored fields of each mode with the row at the same index, so a reordered table
// fails as well as a changed value.
TEST_F(DisplayModeTest, TableMatchesGoldenRowsInOrder) {
  const auto& modes = VNKDisplayMode::displayModesArray();
  // Has to stop the test on a mismatch, because the loop indexes the golden table by the size of
  // the mode array.
  ASSERT_EQ(modes.size(), std::size(kGoldenTable));
  for (size_t i = 0; i < modes.size(); ++i) {
    const GoldenRow& row = kGoldenTable[i];
    const auto& mode = modes[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(mode->name(), QString::fromUtf8(row.name));
    EXPECT_EQ(mode->width(), row.width);
    EXPECT_EQ(mode->displayWidth(), row.displayWidth);
    EXPECT_EQ(mode->height(), row.height);
    EXPECT_EQ(mode->frameDuration(), row.frameDuration);
    EXPECT_EQ(mode->timeScale(), row.timeScale);
    EXPECT_EQ(mode->fieldDominance(), row.dominance);
  }
}

// The comparison is between pointers, so it proves that the index holds the very objects of the
// array and not equal copies.
TEST_F(DisplayModeTest, NameIndexSharesTheTableObjects) {
  const auto& modes = VNKDisplayMode::displayModesArray();
  const auto& byName = VNKDisplayMode::displayModesDictionary();
  // Equal sizes also rule out duplicate names, since a second mode with the same name would
  // replace the first in the map.
  EXPECT_EQ(byName.size(), qsizetype(modes.size()));
  for (const auto& mode : modes) EXPECT_EQ(byName.value(mode->name()), mode) << mode->name().toStdString();
  EXPECT_FALSE(byName.contains(QStringLiteral("NTSC")));
}

// Eight threads ask for the table at once. If it were built more than once, the threads could see
// different first objects or a partly filled array.
TEST_F(DisplayModeTest, TableIsBuiltOnceAcrossThreads) {
  // Sized before the threads start, so no reallocation happens while they run. Each thread writes
  // just its own slot, which needs no lock.
  std::vector<const VNKDisplayMode*> firsts(8, nullptr);
  std::vector<size_t> sizes(8, 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < firsts.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, i] {
      const auto& modes = VNKDisplayMode::displayModesArray();
      sizes[i] = modes.size();
      firsts[i] = modes.front().get();
    });
  }
  // The joins make the threads' writes visible here, so the results must not be read earlier.
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < firsts.size(); ++i) {
    EXPECT_EQ(sizes[i], 42u);
    EXPECT_EQ(firsts[i], firsts[0]);
  }
}

// The safe area leaves 3.5% on each side. The title area leaves 10% at left and right but 5% at
// top and bottom. Both start from the display width, not the stored width.
TEST_F(DisplayModeTest, ConstructedRectanglesFollowTheDisplayWidth) {
  struct Case {
    const char* mode;
    const char* safeArea;
    const char* titleArea;
  };
  // For 1920 x 1080 the safe area starts at 1920 * 0.035 = 67.2 and is 1920 * 0.93 = 1785.6 wide.
  // For PAL Anamorphic the base is 1024, giving 35.84 and 952.32; with 720 it would be 25.2. The
  // long decimals are the exact double results, so regrouping the arithmetic in the class can
  // change them.
  const Case cases[] = {
      {"1080i 59.94", "{{67.19999999999996, 37.799999999999976}, {1785.6000000000001, 1004.4000000000001}}",
       "{{191.99999999999994, 53.999999999999986}, {1536, 972}}"},
      {"PAL Anamorphic", "{{35.839999999999975, 20.159999999999986}, {952.32, 535.6800000000001}}",
       "{{102.39999999999998, 28.799999999999994}, {819.2, 518.4}}"},
  };
  for (const Case& c : cases) {
    const auto mode = tableMode(c.mode);
    ASSERT_TRUE(mode) << c.mode;
    EXPECT_EQ(mode->safeAreaRect()->toString(), c.safeArea) << c.mode;
    EXPECT_EQ(mode->titleAreaRect()->toString(), c.titleArea) << c.mode;
  }
}

// A mode built without arguments has a fixed name, a rate of 1/1 and zero sizes. Both rectangles
// are present but zero, which differs from the empty optional of a mode that does not offer them.
TEST_F(DisplayModeTest, PlainInitDefaults) {
  const VNKDisplayMode mode;
  EXPECT_EQ(mode.name(), QStringLiteral("Untitle DisplayMode"));
  EXPECT_EQ(mode.frameDuration(), 1);
  EXPECT_EQ(mode.timeScale(), 1);
  EXPECT_EQ(mode.width(), 0);
  EXPECT_EQ(mode.displayWidth(), 0);
  EXPECT_EQ(mode.height(), 0);
  EXPECT_EQ(mode.fieldDominance(), VNKFieldDominanceUnknown);
  EXPECT_EQ(mode.safeAreaRect(), VNKRect{});
  EXPECT_EQ(mode.titleAreaRect(), VNKRect{});
  // An unknown dominance counts as interlaced, because everything but progressive does.
  EXPECT_TRUE(mode.interlaced());
  EXPECT_EQ(mode.aspectRatio(), 0.0);
}

// With a null name the constructor generates one. 720 x 486 and 720 x 576 have fixed names
// whatever the rate; other sizes give height, scan letter and rate, with the width in front for
// 3840 x 2160.
TEST_F(DisplayModeTest, NamingRule) {
  struct Case {
    int32_t width;
    int32_t height;
    int64_t frameDuration;
    int64_t timeScale;
    int32_t dominance;
    const char* expected;
  };
  // Dominance 1 or 2 gives the letter i and doubles the rate to fields: 30000 / 1001 * 2 = 59.94.
  // Dominance 3 gives p and the plain rate. A duration of 1000 prints a whole number, so 25000 /
  // 1000 * 2 becomes "50", while 1 and 25 print as "25.00".
  const Case cases[] = {
      {720, 486, 1001, 30000, 1, "NTSC"},
      {720, 486, 1, 1, 3, "NTSC"},
      {720, 576, 1001, 60000, 0, "PAL"},
      {1920, 1080, 1001, 30000, 2, "1080i 59.94"},
      {1920, 1080, 1001, 30000, 1, "1080i 59.94"},
      {1920, 1080, 1000, 25000, 2, "1080i 50"},
      {1280, 720, 1001, 24000, 3, "720p 23.98"},
      {1920, 1080, 1, 25, 3, "1080p 25.00"},         // two decimals unless the duration is 1000
      {1920, 1080, 1001, 30000, 0, "1080 29.97"},    // unknown: no letter, rate not doubled
      {1920, 1080, 1000, 25000, 7, "1080 25"},
      {3840, 2160, 1000, 50000, 3, "3840 x 2160p 50"},
      {2048, 1556, 1000, 24000, 3, "1556p 24"},
      {1920, 1080, 0, 25, 3, "1080p inf"},           // no trap on a zero duration
  };
  for (const Case& c : cases) {
    // QString() is null, which asks for a generated name. The empty but non-null text used further
    // down counts as a given name.
    const VNKDisplayMode mode(QString(), c.frameDuration, c.timeScale, c.width, c.height, c.dominance);
    EXPECT_EQ(mode.name(), QString::fromUtf8(c.expected));
    EXPECT_EQ(mode.generateName(), QString::fromUtf8(c.expected));
  }
  // A given name is kept, the empty text included; generateName() follows later changes.
  VNKDisplayMode named(QString(""), 1000, 25000, 1920, 1080, 3);
  EXPECT_TRUE(named.name().isEmpty());
  named.setHeight(720);
  named.setWidth(1280);
  EXPECT_EQ(named.generateName(), QStringLiteral("720p 25"));
}

// Walks one mode through the fallbacks of its calculated values. The steps build on each other: a
// field set in one stays set in the next.
TEST_F(DisplayModeTest, DerivedValues) {
  // The longer constructor takes the display width between width and height: stored width 720,
  // display width 1024, height 576.
  VNKDisplayMode mode(QStringLiteral("m"), 1000, 25000, 720, 1024, 576, 2);
  EXPECT_DOUBLE_EQ(*mode.aspectRatio(), 1024.0 / 576.0);
  // Without a display width the ratio falls back to the stored width, 720 / 576 = 1.25.
  mode.setDisplayWidth(0);
  EXPECT_DOUBLE_EQ(*mode.aspectRatio(), 720.0 / 576.0);
  // A height of zero or below is not divided by; the ratio becomes the width itself, 720.
  mode.setHeight(0);
  EXPECT_DOUBLE_EQ(*mode.aspectRatio(), 720.0);
  mode.setHeight(-5);
  EXPECT_DOUBLE_EQ(*mode.aspectRatio(), 720.0);
  EXPECT_DOUBLE_EQ(mode.frameRate(), 25.0);
  // A zero duration makes the rate 1.0. The naming rule differs here, as it prints "inf" for the
  // same input.
  mode.setFrameDuration(0);
  EXPECT_EQ(mode.frameRate(), 1.0);

  // Indexed by dominance. 3 alone is not interlaced; 4 is there to show that a value past the
  // known ones counts as interlaced.
  const bool interlacedByDominance[] = {true, true, true, false, true};
  for (int32_t d = 0; d < 5; ++d) {
    mode.setFieldDominance(d);
    EXPECT_EQ(mode.interlaced(), interlacedByDominance[d]) << d;
  }
}

// Covers the texts for field order, whole modes and buffer formats, including values outside the
// known ranges.
TEST_F(DisplayModeTest, Descriptions) {
  const char* dominanceTexts[] = {"Unknown Field Order", "Lower Field First", "Upper Field First", "Progressive",
                                  "Progressive"};
  for (int32_t d = 0; d < 5; ++d) {
    EXPECT_EQ(VNKDisplayMode::descriptionFromFieldDominance(d), QString::fromUtf8(dominanceTexts[d]));
  }
  // Values outside 0 to 2 read as progressive, negative ones included.
  EXPECT_EQ(VNKDisplayMode::descriptionFromFieldDominance(-1), QStringLiteral("Progressive"));
  // The FPS figure is the frame rate with two decimals, 29.97, although the mode's name says
  // 59.94.
  EXPECT_EQ(VNKDisplayMode::descriptionForDisplayMode(*tableMode("1080i 59.94")),
            QStringLiteral("DisplayMode: \"1080i 59.94\" - 1920x1080 (FPS: 29.97) interlacing Upper Field First"));
  // Shows that the description needs nothing beyond the required interface, so a plug-in's mode
  // can be described too.
  EXPECT_EQ(VNKDisplayMode::descriptionForDisplayMode(MinimalDeviceMode(1280, 720, 1000, 50000, 3)),
            QStringLiteral("DisplayMode: \"device\" - 1280x720 (FPS: 50.00) interlacing Progressive"));

  struct Format {
    uint32_t code;
    const char* forText;
    const char* fromText;
  };
  // The two functions differ for 2vuy and v210: one returns the code as text, the other a
  // description of the format. A code that neither knows gives empty text.
  const Format formats[] = {{fourCC("2vuy"), "2vuy", "yuv 8 bits"},
                            {fourCC("BGRA"), "BGRA", "BGRA"},
                            {fourCC("RGBA"), "RGBA", "RGBA"},
                            {fourCC("v210"), "v210", "yuv 10 bits"},
                            {32, "", ""},
                            {fourCC("yuvs"), "", ""}};
  for (const Format& f : formats) {
    EXPECT_EQ(VNKDisplayMode::stringForBufferFormat(f.code), QString::fromUtf8(f.forText)) << f.code;
    EXPECT_EQ(VNKDisplayMode::stringFromBufferFormat(f.code), QString::fromUtf8(f.fromText)) << f.code;
  }
}

// Successful lookups return the shared table object and print nothing. The capture has to be read
// before the next one starts, because googletest allows one stderr capture at a time.
TEST_F(DisplayModeTest, LookupByName) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(VNKDisplayMode::displayModeWithName(QStringLiteral("NSTC")), VNKDisplayMode::displayModesArray()[0]);
  EXPECT_EQ(VNKDisplayMode::displayModeWithName(QStringLiteral("720p 50")), tableMode("720p 50"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // The name the naming rule gives is not the table's.
  testing::internal::CaptureStderr();
  EXPECT_EQ(VNKDisplayMode::displayModeWithName(QStringLiteral("NTSC")), tableMode("1080i 59.94"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid Display Mode\n");
}

// Looks up by stored width, display width, height, rate and scan type together. A request that
// fits no mode returns the default mode and prints the message.
TEST_F(DisplayModeTest, LookupByFormat) {
  struct Case {
    int32_t width;
    int32_t displayWidth;
    int32_t height;
    double fps;
    bool interlaced;
    const char* expected;  // null: not found
  };
  // The rate is matched with a small tolerance: 29.97 finds 30000 / 1001 = 29.97003, while 29.96
  // finds nothing. Display width decides between PAL and PAL Anamorphic, and 800 matches neither.
  const Case cases[] = {
      {1920, 1920, 1080, 29.97, true, "1080i 59.94"},
      {1920, 1920, 1080, 29.97, false, "1080p 29.97"},
      {1920, 1920, 1080, 30000.0 / 1001.0, true, "1080i 59.94"},
      {1920, 1920, 1080, 30.0, true, "1080i 60"},
      {720, 720, 576, 25.0, true, "PAL"},
      {720, 1024, 576, 25.0, true, "PAL Anamorphic"},
      {720, 854, 486, 29.97, true, "NSTC Anamophic"},
      {4096, 4096, 2160, 59.94, false, "4096 x 2160p 59.94"},
      {1920, 1920, 1080, 59.94, true, nullptr},  // interlaced modes carry the frame rate
      {1920, 1920, 1080, 29.96, true, nullptr},
      {1280, 1280, 720, 25.0, true, nullptr},
      {720, 800, 576, 25.0, true, nullptr},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const auto found = VNKDisplayMode::displayModeWithWidth(c.width, c.displayWidth, c.height, c.fps, c.interlaced);
    const std::string console = testing::internal::GetCapturedStderr();
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " @ " << c.fps << (c.interlaced ? "i" : "p"));
    // A miss is expected to give the default, which is 1080i 59.94 here because the fixture
    // removed the setting.
    EXPECT_EQ(found, tableMode(c.expected ? c.expected : "1080i 59.94"));
    EXPECT_EQ(console, c.expected ? "" : "Invalid Display Mode\n");
  }
}

// Goes through the three states of the setting: absent, a name in the table, and a name outside
// it.
TEST_F(DisplayModeTest, DefaultModeFollowsTheUserDefault) {
  auto& defaults = UserDefaults::standardUserDefaults();
  const auto tableDefault = tableMode("1080i 59.94");
  EXPECT_EQ(VNKDisplayMode::defaultDisplayMode(), tableDefault);

  defaults.setObject(kDefaultKey, QStringLiteral("720p 50"));
  EXPECT_EQ(VNKDisplayMode::defaultDisplayMode(), tableMode("720p 50"));
  testing::internal::CaptureStderr();
  // The fallback of a failed lookup follows the setting as well, so it is not fixed to 1080i
  // 59.94.
  EXPECT_EQ(VNKDisplayMode::displayModeWithName(QStringLiteral("NTSC")), tableMode("720p 50"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid Display Mode\n");

  // A name outside the table gives a fresh 1080i 59.94 mode, never the shared table object.
  defaults.setObject(kDefaultKey, QStringLiteral("Bogus Mode"));
  const auto fresh = VNKDisplayMode::defaultDisplayMode();
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh, tableDefault);
  EXPECT_EQ(fresh->name(), QStringLiteral("1080i 59.94"));
  EXPECT_TRUE(fresh->isEqualTo(*tableDefault));
  // Each call builds another object for an unknown name. The first one is still held here, so its
  // address cannot be reused and the comparison means something.
  EXPECT_NE(VNKDisplayMode::defaultDisplayMode(), fresh);
  // The replacement modes must not be added to the shared table.
  EXPECT_EQ(VNKDisplayMode::displayModesArray().size(), 42u);
}

// isEqualTo() includes the display width, while isEqualToDeviceDisplayMode() leaves it out. PAL
// and PAL Anamorphic differ in that field and the name alone, so they are equal for a device but
// not as modes.
TEST_F(DisplayModeTest, EqualityWithAndWithoutDisplayWidth) {
  const auto pal = tableMode("PAL");
  const auto anamorphic = tableMode("PAL Anamorphic");
  EXPECT_FALSE(pal->isEqualTo(*anamorphic));
  EXPECT_TRUE(pal->isEqualToDeviceDisplayMode(*anamorphic));
  // The name takes no part in equality. This constructor has no display width argument and uses
  // the width, 720, which is why the two match.
  EXPECT_TRUE(pal->isEqualTo(VNKDisplayMode(QStringLiteral("other name"), 1000, 25000, 720, 576, 2)));

  const MinimalDeviceMode device(720, 576, 1000, 25000, 2);
  EXPECT_TRUE(pal->isEqualToDeviceDisplayMode(device));
  EXPECT_FALSE(pal->isEqualTo(device));  // it offers no display width
  EXPECT_FALSE(device.displayWidth().has_value());
  EXPECT_FALSE(device.safeAreaRect().has_value());

  // Each compared field on its own.
  const MinimalDeviceMode differing[] = {{721, 576, 1000, 25000, 2},
                                         {720, 577, 1000, 25000, 2},
                                         {720, 576, 1001, 25000, 2},
                                         {720, 576, 1000, 25001, 2},
                                         {720, 576, 1000, 25000, 1}};
  for (const auto& other : differing) EXPECT_FALSE(pal->isEqualToDeviceDisplayMode(other));
}

// Checks that a mode written to a dictionary and read back loses nothing, and that the stored
// types stay as they are for whoever reads the map.
TEST_F(DisplayModeTest, DictionaryRoundTrip) {
  const auto source = tableMode("1080i 59.94");
  const QVariantMap dictionary = source->dictionaryRepresentation();
  // The ten entries include frameRate, which is written for readers of the map but not used when a
  // mode is built from it.
  EXPECT_EQ(dictionary.size(), 10);
  EXPECT_EQ(dictionary.value("width").typeId(), QMetaType::Int);
  EXPECT_EQ(dictionary.value("displayWidth").typeId(), QMetaType::Int);
  EXPECT_EQ(dictionary.value("height").typeId(), QMetaType::Int);
  EXPECT_EQ(dictionary.value("frameDuration").typeId(), QMetaType::LongLong);
  EXPECT_EQ(dictionary.value("timeScale").typeId(), QMetaType::LongLong);
  EXPECT_EQ(dictionary.value("frameRate").typeId(), QMetaType::Double);
  EXPECT_EQ(dictionary.value("fieldDominance").typeId(), QMetaType::UInt);
  EXPECT_EQ(dictionary.value("safeAreaRect").typeId(), QMetaType::QString);
  EXPECT_DOUBLE_EQ(dictionary.value("frameRate").toDouble(), 30000.0 / 1001.0);

  const VNKDisplayMode copy(dictionary);
  EXPECT_EQ(copy.name(), source->name());
  EXPECT_TRUE(copy.isEqualTo(*source));
  EXPECT_EQ(copy.safeAreaRect(), source->safeAreaRect());  // shortest texts read back exactly
  EXPECT_EQ(copy.titleAreaRect(), source->titleAreaRect());
  EXPECT_EQ(copy.dictionaryRepresentation(), dictionary);

  VNKDisplayMode unnamed(QStringLiteral("x"), 1000, 25000, 1280, 720, 3);
  // A null name is still written, as an empty string. Leaving the key out would make the reader
  // fall back to the initial name.
  unnamed.setName(QString());
  const QVariantMap unnamedDictionary = unnamed.dictionaryRepresentation();
  ASSERT_TRUE(unnamedDictionary.contains("name"));
  EXPECT_EQ(unnamedDictionary.value("name").typeId(), QMetaType::QString);
  EXPECT_EQ(unnamedDictionary.value("name").toString(), QString(""));
  const VNKDisplayMode fromUnnamed(unnamedDictionary);
  EXPECT_TRUE(fromUnnamed.name().isEmpty());  // not regenerated, not the init name
}

// Each entry is judged by its type on its own: a wrong one keeps the initial value and does not
// stop the others from being read.
TEST_F(DisplayModeTest, DictionaryKeepsDefaultsForMissingOrWrongTypes) {
  const QVariantMap dictionary{
      {"name", 42},                                   // not text
      {"width", QStringLiteral("1920")},              // text, not a number
      {"height", 1080.9},                             // a number, truncated
      {"displayWidth", QVariant::fromValue<qint64>(0x100000000LL + 5)},  // read as 32 bits
      {"frameDuration", 1001},
      {"timeScale", QVariant::fromValue<qint64>(6000000000LL)},  // keeps 64 bits
      {"frameRate", 99.0},                            // ignored
      {"fieldDominance", QVariant(uint(3))},
      {"safeAreaRect", QStringLiteral("{{1.5, 2}, {3, 4}}")},
      {"titleAreaRect", QVariant(7)},
  };
  // 1080.9 is cut to 1080, where rounding would give 1081. 0x100000005 keeps its low 32 bits, 5,
  // while the time scale of 6000000000 does not fit 32 bits and must survive whole.
  const VNKDisplayMode mode(dictionary);
  EXPECT_EQ(mode.name(), QStringLiteral("Untitle DisplayMode"));
  EXPECT_EQ(mode.width(), 0);
  EXPECT_EQ(mode.height(), 1080);
  EXPECT_EQ(mode.displayWidth(), 5);
  EXPECT_EQ(mode.frameDuration(), 1001);
  EXPECT_EQ(mode.timeScale(), 6000000000LL);
  EXPECT_EQ(mode.fieldDominance(), 3);
  EXPECT_EQ(mode.safeAreaRect(), (VNKRect{1.5, 2, 3, 4}));
  EXPECT_EQ(mode.titleAreaRect(), VNKRect{});  // not derived from the sizes

  const VNKDisplayMode empty{QVariantMap{}};
  EXPECT_EQ(empty.name(), QStringLiteral("Untitle DisplayMode"));
  EXPECT_EQ(empty.frameDuration(), 1);
  EXPECT_EQ(empty.timeScale(), 1);
}

// Table modes are shared by all callers, so changing a copy must not reach back into the table.
TEST_F(DisplayModeTest, CopyIsIndependent) {
  VNKDisplayMode copy(*tableMode("PAL Anamorphic"));
  EXPECT_TRUE(copy.isEqualTo(*tableMode("PAL Anamorphic")));
  EXPECT_EQ(copy.safeAreaRect(), tableMode("PAL Anamorphic")->safeAreaRect());
  copy.setName(QStringLiteral("Mine"));
  copy.setDisplayWidth(720);
  EXPECT_EQ(tableMode("PAL Anamorphic")->displayWidth(), 1024);
  EXPECT_EQ(tableMode("PAL Anamorphic")->name(), QStringLiteral("PAL Anamorphic"));
}

// The count for frame n is the rounded start of frame n + 1 minus the rounded start of frame n.
// Rounding positions rather than counts keeps the error from building up over time.
TEST_F(DisplayModeTest, SamplesPerFrameRoundToNearest) {
  struct Case {
    const char* mode;
    uint32_t counts[5];
    uint64_t offsetOfFrame5;
  };
  // At 48000 samples a second, 29.97 needs 1601.6 per frame. The starts 0, 1601.6, 3203.2, 4804.8,
  // 6406.4 and 8008 round to 0, 1602, 3203, 4805, 6406 and 8008, and their differences are the
  // counts listed.
  const Case cases[] = {
      {"1080i 59.94", {1602, 1601, 1602, 1601, 1602}, 8008},
      {"1080i 50", {1920, 1920, 1920, 1920, 1920}, 9600},
      {"720p 59.94", {801, 801, 800, 801, 801}, 4004},
      {"1080p 23.98", {2002, 2002, 2002, 2002, 2002}, 10010},
  };
  for (const Case& c : cases) {
    const auto mode = tableMode(c.mode);
    for (uint64_t n = 0; n < 5; ++n) {
      EXPECT_EQ(VNKDisplayMode::audioSamplesPerFrameForDisplayMode(*mode, n), c.counts[n]) << c.mode << " " << n;
    }
    EXPECT_EQ(VNKDisplayMode::audioSampleOffsetForDisplayMode(*mode, 5), c.offsetOfFrame5) << c.mode;
  }
  // The 29.97 cadence repeats every five frames, an hour later too.
  const auto ntsc = tableMode("1080i 59.94");
  // 107890 is a multiple of five, so the offset must be exactly 21578 * 8008 with no drift. The
  // frame after it is the second of its group and has 1601 samples.
  EXPECT_EQ(VNKDisplayMode::audioSampleOffsetForDisplayMode(*ntsc, 107890), 107890u / 5 * 8008);
  EXPECT_EQ(VNKDisplayMode::audioSamplesPerFrameForDisplayMode(*ntsc, 107891), 1601u);
  for (uint64_t n = 0; n < 50; ++n) {
    EXPECT_EQ(VNKDisplayMode::audioSamplesPerFrameForDisplayMode(*tableMode("PAL"), n), 1920u);
  }
  // No trap on a zero frame duration.
  EXPECT_EQ(VNKDisplayMode::audioSamplesPerFrameForDisplayMode(MinimalDeviceMode(1, 1, 0, 25, 3), 3), 0u);
}

// Text and rectangle must convert both ways. Reading is lenient: a leading plus is accepted,
// missing numbers become 0, and text without numbers gives the zero rectangle.
TEST(VNKRectTest, TextForm) {
  EXPECT_EQ((VNKRect{0, 0, 1920, 1080}).toString(), "{{0, 0}, {1920, 1080}}");
  EXPECT_EQ((VNKRect{0.1, -2.5, 1e21, 3}).toString(), "{{0.1, -2.5}, {1e+21, 3}}");
  EXPECT_EQ(VNKRect::fromString("{{0.1, -2.5}, {1e+21, 3}}"), (VNKRect{0.1, -2.5, 1e21, 3}));
  EXPECT_EQ(VNKRect::fromString("{{+1, 2}, {3}}"), (VNKRect{1, 2, 3, 0}));
  EXPECT_EQ(VNKRect::fromString("garbage"), VNKRect{});
  EXPECT_EQ(VNKRect::fromString(""), VNKRect{});
  // Values that a fixed number of decimals would lose: one that needs 16 or more digits, a
  // repeating fraction, negative zero and the smallest positive double. Since -0.0 == 0.0, the
  // comparison does not look at the sign of zero.
  const VNKRect awkward{102.39999999999998, 1.0 / 3.0, -0.0, 5e-324};
  EXPECT_EQ(VNKRect::fromString(awkward.toString()), awkward);
}

}  // namespace
