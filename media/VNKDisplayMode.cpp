/*
 * Holds the values of a video format and a fixed table of standard formats that callers search by
 * name or by properties. The table is built on first use: each entry is constructed, named from
 * its own values if it has no given name, sorted, and then indexed by name. Failed lookups end in
 * the default mode, which depends on a user setting. Within a mode, the numbers are independent
 * atomics while the name and rectangles share a mutex, so a reader gets each value whole but not
 * necessarily a matching set. The static helpers work through the device interface or on plain
 * codes and also serve modes of other classes.
 */
#include "VNKDisplayMode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "FourCC.h"
#include "UserDefaults.h"

namespace {

const QString kDefaultModeName = QStringLiteral("1080i 59.94");
const QString kDefaultVideoModeKey = QStringLiteral("VNKDefaultVideoMode");

// Numbers of any width or kind read as a 64-bit integer (fractions truncated); anything that is not
// a number gives nothing.
std::optional<int64_t> integerFromNumber(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
      return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
      // Unsigned values above INT64_MAX turn negative here. dictionaryRepresentation() relies on
      // this for the dominance: -1 is written as 4294967295 and becomes -1 again in
      // int32FromNumber.
      return static_cast<int64_t>(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = value.toDouble();
      // NaN counts as a number with the value 0, so it overwrites a default rather than leaving it
      // in place.
      if (std::isnan(d)) return 0;
      // As a double this literal is 2^63, the first value too large for int64_t. The limits are
      // tested before the cast because converting an out-of-range double is undefined behaviour.
      if (d >= 9223372036854775807.0) return INT64_MAX;
      if (d <= -9223372036854775808.0) return INT64_MIN;
      return static_cast<int64_t>(d);
    }
    default:
      return std::nullopt;
  }
}

std::optional<int32_t> int32FromNumber(const QVariant& value) {
  // Narrowing keeps the low 32 bits without clamping, so 4294967297 gives 1.
  if (auto v = integerFromNumber(value)) return static_cast<int32_t>(*v);
  return std::nullopt;
}

uint64_t sampleCountFromDouble(double value) {
  if (!(value > 0)) return 0;  // NaN and negatives
  // The literal is 2^64, the first double that does not fit. Larger values and infinity are
  // clamped to the maximum, since casting them would be undefined.
  if (value >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(value);
}

// Both containers point to the same mode objects, so a mode found by name is identical to the one
// in the sorted list.
struct DisplayModeTable {
  std::vector<VNKDisplayMode::ConstPtr> modes;
  QHash<QString, VNKDisplayMode::ConstPtr> byName;
};

// Height, then width, then dominance; at equal dominance the longer frame duration first.
bool sortsBefore(const VNKDisplayMode::ConstPtr& p, const VNKDisplayMode::ConstPtr& q) {
  if (p->height() != q->height()) return p->height() < q->height();
  if (p->width() != q->width()) return p->width() < q->width();
  if (p->fieldDominance() != q->fieldDominance()) return p->fieldDominance() < q->fieldDominance();
  // Compares the two frame durations as fractions by cross-multiplying, which avoids rounding and
  // needs positive time scales. With 1001/24000 against 1000/24000, 24024000 exceeds 24000000, so
  // 23.98 sorts before 24. The products are 128 bits wide because two 64-bit factors can overflow
  // 64 bits.
  const __int128 pDuration = __int128(p->frameDuration()) * q->timeScale();
  const __int128 qDuration = __int128(q->frameDuration()) * p->timeScale();
  return pDuration > qDuration;
}

DisplayModeTable buildTable() {
  struct Rate {
    int64_t frameDuration;
    int64_t timeScale;
  };
  // The order matters: loops below select rates by index, so inserting or moving an entry changes
  // which interlaced and 1556-line modes exist.
  static constexpr Rate kRates[] = {{1001, 24000}, {1000, 24000}, {1000, 25000}, {1001, 30000},
                                    {1000, 30000}, {1000, 50000}, {1001, 60000}, {1000, 60000}};
  constexpr int32_t P = VNKFieldDominanceProgressive;
  constexpr int32_t U = VNKFieldDominanceUpperFieldFirst;
  constexpr int32_t L = VNKFieldDominanceLowerFieldFirst;

  std::vector<std::shared_ptr<VNKDisplayMode>> modes;
  modes.push_back(std::make_shared<VNKDisplayMode>(QStringLiteral("PAL"), 1000, 25000, 720, 576, U));
  // Stored 720 pixels wide but shown 1024 wide; the display width is what distinguishes this entry
  // from plain PAL in displayModeWithWidth().
  modes.push_back(std::make_shared<VNKDisplayMode>(QStringLiteral("PAL Anamorphic"), 1000, 25000, 720, 1024, 576, U));
  modes.push_back(std::make_shared<VNKDisplayMode>(QStringLiteral("NSTC"), 1001, 30000, 720, 486, L));
  modes.push_back(std::make_shared<VNKDisplayMode>(QStringLiteral("NSTC Anamophic"), 1001, 30000, 720, 854, 486, L));
  // The null name makes the constructor call generateName(), so 1280 x 720 progressive at
  // 1001/60000 becomes "720p 59.94".
  auto add = [&modes](const Rate& rate, int32_t width, int32_t height, int32_t dominance) {
    modes.push_back(std::make_shared<VNKDisplayMode>(QString(), rate.frameDuration, rate.timeScale, width, height,
                                                     dominance));
  };
  for (const Rate& rate : kRates) add(rate, 1280, 720, P);
  for (size_t i = 0; i < std::size(kRates); ++i) {
    add(kRates[i], 1920, 1080, P);
    if (i >= 2 && i <= 4) add(kRates[i], 1920, 1080, U);  // 25, 29.97 and 30 only
  }
  // The first three rates are 23.98, 24 and 25.
  for (size_t i = 0; i < 3; ++i) add(kRates[i], 2048, 1556, P);
  for (const Rate& rate : kRates) {
    add(rate, 3840, 2160, P);
    add(rate, 4096, 2160, P);
  }

  DisplayModeTable table;
  table.modes.assign(modes.begin(), modes.end());
  // The comparison ignores the display width, so PAL and PAL Anamorphic count as equal. A stable
  // sort keeps them in insertion order, with plain PAL first.
  std::stable_sort(table.modes.begin(), table.modes.end(), sortsBefore);
  // Inserting an existing key replaces its value, so names must stay unique for every mode to be
  // reachable through the hash.
  for (const auto& mode : table.modes) table.byName.insert(mode->name(), mode);
  return table;
}

const DisplayModeTable& table() {
  // The language runs this initialisation once, even when several threads arrive together.
  // References handed out by the accessors stay valid until static objects are destroyed at exit.
  static const DisplayModeTable instance = buildTable();
  return instance;
}

VNKDisplayMode::ConstPtr reportInvalidDisplayMode() {
  std::fputs("Invalid Display Mode\n", stderr);
  return VNKDisplayMode::defaultDisplayMode();
}

}  // namespace

VNKDisplayMode::VNKDisplayMode() : mpName(QStringLiteral("Untitle DisplayMode")) {}

VNKDisplayMode::VNKDisplayMode(const QString& name, int64_t frameDuration, int64_t timeScale, int32_t width,
                               int32_t height, int32_t fieldDominance)
    : VNKDisplayMode(name, frameDuration, timeScale, width, width, height, fieldDominance) {}

VNKDisplayMode::VNKDisplayMode(const QString& name, int64_t frameDuration, int64_t timeScale, int32_t width,
                               int32_t displayWidth, int32_t height, int32_t fieldDominance)
    : mnFrameDuration(frameDuration),
      mnTimeScale(timeScale),
      mnWidth(width),
      mnDisplayWidth(displayWidth),
      mnHeight(height),
      mnFieldDominance(fieldDominance) {
  // The initialiser list has already stored all the numbers, which both this call and
  // generateName() read. An empty but non-null name is kept as given.
  deriveAreaRects();
  mpName = name.isNull() ? generateName() : name;
}

// Delegates to the default constructor first, so a missing key or one of the wrong type keeps its
// default value.
VNKDisplayMode::VNKDisplayMode(const QVariantMap& dictionary) : VNKDisplayMode() {
  auto string = [&dictionary](const char* key) -> std::optional<QString> {
    const QVariant value = dictionary.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
  };
  if (auto v = string("name")) mpName = *v;
  // Width does not carry over to the display width. A dictionary without "displayWidth" leaves
  // that at 0, and aspectRatio() then falls back to the width.
  if (auto v = int32FromNumber(dictionary.value(QStringLiteral("width")))) setWidth(*v);
  if (auto v = int32FromNumber(dictionary.value(QStringLiteral("displayWidth")))) setDisplayWidth(*v);
  if (auto v = int32FromNumber(dictionary.value(QStringLiteral("height")))) setHeight(*v);
  if (auto v = int32FromNumber(dictionary.value(QStringLiteral("fieldDominance")))) setFieldDominance(*v);
  if (auto v = integerFromNumber(dictionary.value(QStringLiteral("frameDuration")))) setFrameDuration(*v);
  if (auto v = integerFromNumber(dictionary.value(QStringLiteral("timeScale")))) setTimeScale(*v);
  // The members are written without the mutex because no other thread can know the object during
  // construction.
  if (auto v = string("safeAreaRect")) m_SafeAreaRect = VNKRect::fromString(v->toStdString());
  if (auto v = string("titleAreaRect")) m_TitleAreaRect = VNKRect::fromString(v->toStdString());
}

// Neither a mutex nor an atomic can be copied, so the members start from their defaults and the
// assignment operator then transfers the values.
VNKDisplayMode::VNKDisplayMode(const VNKDisplayMode& other) : VNKDeviceDisplayMode(other) { *this = other; }

VNKDisplayMode& VNKDisplayMode::operator=(const VNKDisplayMode& other) {
  if (this == &other) return *this;
  QString name;
  VNKRect safeArea;
  VNKRect titleArea;
  {
    // The source's lock is released before the target's is taken. Holding both could deadlock when
    // two threads assign a pair of modes to each other in opposite directions.
    std::lock_guard lock(other.mutex_);
    name = other.mpName;
    safeArea = other.m_SafeAreaRect;
    titleArea = other.m_TitleAreaRect;
  }
  {
    std::lock_guard lock(mutex_);
    mpName = name;
    m_SafeAreaRect = safeArea;
    m_TitleAreaRect = titleArea;
  }
  constexpr auto relaxed = std::memory_order_relaxed;
  // Each number is copied atomically on its own, so a concurrent reader may see the new width
  // together with the old height.
  mnFrameDuration.store(other.mnFrameDuration.load(relaxed), relaxed);
  mnTimeScale.store(other.mnTimeScale.load(relaxed), relaxed);
  mnWidth.store(other.mnWidth.load(relaxed), relaxed);
  mnDisplayWidth.store(other.mnDisplayWidth.load(relaxed), relaxed);
  mnHeight.store(other.mnHeight.load(relaxed), relaxed);
  mnFieldDominance.store(other.mnFieldDominance.load(relaxed), relaxed);
  return *this;
}

QString VNKDisplayMode::name() const {
  std::lock_guard lock(mutex_);
  return mpName;
}

void VNKDisplayMode::setName(const QString& name) {
  std::lock_guard lock(mutex_);
  mpName = name;
}

std::optional<VNKRect> VNKDisplayMode::safeAreaRect() const {
  std::lock_guard lock(mutex_);
  return m_SafeAreaRect;
}

void VNKDisplayMode::setSafeAreaRect(const VNKRect& rect) {
  std::lock_guard lock(mutex_);
  m_SafeAreaRect = rect;
}

std::optional<VNKRect> VNKDisplayMode::titleAreaRect() const {
  std::lock_guard lock(mutex_);
  return m_TitleAreaRect;
}

void VNKDisplayMode::setTitleAreaRect(const VNKRect& rect) {
  std::lock_guard lock(mutex_);
  m_TitleAreaRect = rect;
}

// Takes the mutex itself, so the caller must not hold it. The setters do not call this, so
// changing the size later leaves the rectangles as they were.
void VNKDisplayMode::deriveAreaRects() {
  const double w = mnDisplayWidth.load(std::memory_order_relaxed);
  const double h = mnHeight.load(std::memory_order_relaxed);
  const VNKRect frame{0, 0, w, h};
  std::lock_guard lock(mutex_);
  // The title area keeps 80% of the width and 90% of the height, with half the remainder as the
  // inset. For 1920 x 1080 the insets are 192 and 54; the safe area below keeps 93% both ways,
  // with insets of 67.2 and 37.8.
  m_TitleAreaRect = frame.insetBy(w * (1.0 - 0.8) * 0.5, h * (1.0 - 0.9) * 0.5);
  m_SafeAreaRect = frame.insetBy(w * (1.0 - 0.93) * 0.5, h * (1.0 - 0.93) * 0.5);
}

QVariantMap VNKDisplayMode::dictionaryRepresentation() const {
  QString modeName = name();
  // Replaces a null name with an empty one, so a mode rebuilt from the dictionary has a non-null
  // name.
  if (modeName.isNull()) modeName = QString("");
  QVariantMap dictionary;
  dictionary.insert(QStringLiteral("name"), modeName);
  dictionary.insert(QStringLiteral("width"), QVariant(int(width())));
  dictionary.insert(QStringLiteral("displayWidth"), QVariant(int(*displayWidth())));
  dictionary.insert(QStringLiteral("height"), QVariant(int(height())));
  // Naming qint64 fixes the stored type as LongLong, one of those integerFromNumber accepts,
  // whichever built-in type int64_t is on the platform.
  dictionary.insert(QStringLiteral("frameDuration"), QVariant::fromValue<qint64>(frameDuration()));
  dictionary.insert(QStringLiteral("timeScale"), QVariant::fromValue<qint64>(timeScale()));
  dictionary.insert(QStringLiteral("frameRate"), QVariant(frameRate()));
  dictionary.insert(QStringLiteral("fieldDominance"), QVariant(static_cast<uint>(fieldDominance())));
  dictionary.insert(QStringLiteral("safeAreaRect"), QString::fromStdString(safeAreaRect()->toString()));
  dictionary.insert(QStringLiteral("titleAreaRect"), QString::fromStdString(titleAreaRect()->toString()));
  return dictionary;
}

bool VNKDisplayMode::interlaced() const { return fieldDominance() != VNKFieldDominanceProgressive; }

double VNKDisplayMode::frameRate() const {
  // Read once, so that the zero test and the division use the same value even if another thread
  // changes the duration.
  const int64_t duration = frameDuration();
  if (duration == 0) return 1.0;
  return static_cast<double>(timeScale()) / static_cast<double>(duration);
}

std::optional<double> VNKDisplayMode::aspectRatio() const {
  // For the table's PAL modes this gives 720 / 576 = 1.25, and 1024 / 576 = 1.78 for the
  // anamorphic one.
  const int32_t shownWidth = *displayWidth() != 0 ? *displayWidth() : width();
  const int32_t lines = height() > 0 ? height() : 1;
  return static_cast<double>(shownWidth) / static_cast<double>(lines);
}

QString VNKDisplayMode::generateName() const {
  const int32_t w = width();
  const int32_t h = height();
  // These two sizes get a fixed name whatever their rate, dominance or display width.
  if (w == 720 && h == 486) return QStringLiteral("NTSC");
  if (w == 720 && h == 576) return QStringLiteral("PAL");

  QString text;
  // The table has two widths with 2160 lines, so the width is needed to tell their names apart.
  // Its other generated names are distinct by lines, scan letter and rate.
  if (h == 2160) text = QString::asprintf("%i x ", w);
  text += QString::asprintf("%i", h);
  const int64_t duration = frameDuration();
  // Rounded to two decimals before any doubling: 30000/1001 becomes 29.97, and an interlaced mode
  // then shows 59.94.
  double rate = std::round(static_cast<double>(timeScale()) / static_cast<double>(duration) * 100.0) / 100.0;
  switch (fieldDominance()) {
    case VNKFieldDominanceLowerFieldFirst:
    case VNKFieldDominanceUpperFieldFirst:
      text += QLatin1Char('i');
      rate *= 2;  // fields per second
      break;
    case VNKFieldDominanceProgressive:
      text += QLatin1Char('p');
      break;
    // An unknown dominance adds no letter and keeps the frame rate, as in "1080 29.97".
    default:
      break;
  }
  // The decimals depend on the duration being exactly 1000, not on the rate being whole.
  // 1000/25000 interlaced gives "1080i 50", while progressive 1/25 would give "1080p 25.00".
  text += QString::asprintf(duration == 1000 ? " %.0f" : " %.2f", rate);
  return text;
}

bool VNKDisplayMode::isEqualTo(const VNKDeviceDisplayMode& other) const {
  const std::optional<int32_t> otherDisplayWidth = other.displayWidth();
  return otherDisplayWidth && *otherDisplayWidth == mnDisplayWidth.load(std::memory_order_relaxed) &&
         isEqualToDeviceDisplayMode(other);
}

bool VNKDisplayMode::isEqualToDeviceDisplayMode(const VNKDeviceDisplayMode& other) const {
  // Time scale and duration are compared as stored, not as a ratio, so 1001/30000 and 2002/60000
  // are different modes although their rates agree.
  return width() == other.width() && height() == other.height() && timeScale() == other.timeScale() &&
         frameDuration() == other.frameDuration() && fieldDominance() == other.fieldDominance();
}

const std::vector<VNKDisplayMode::ConstPtr>& VNKDisplayMode::displayModesArray() { return table().modes; }

const QHash<QString, VNKDisplayMode::ConstPtr>& VNKDisplayMode::displayModesDictionary() { return table().byName; }

VNKDisplayMode::ConstPtr VNKDisplayMode::defaultDisplayMode() {
  QString name = UserDefaults::standardUserDefaults().stringForKey(kDefaultVideoModeKey);
  if (name.isNull()) name = kDefaultModeName;
  // Searches the hash directly instead of calling displayModeWithName(), whose failure path
  // returns here and would recurse without end on an unknown name.
  const auto& byName = displayModesDictionary();
  const auto found = byName.constFind(name);
  if (found != byName.constEnd()) return found.value();
  // This is a separate object from the table's mode of the same name, so compare with isEqualTo()
  // rather than by pointer.
  return std::make_shared<const VNKDisplayMode>(kDefaultModeName, 1001, 30000, 1920, 1080,
                                                VNKFieldDominanceUpperFieldFirst);
}

VNKDisplayMode::ConstPtr VNKDisplayMode::displayModeWithName(const QString& name) {
  for (const auto& mode : displayModesArray()) {
    if (mode->name() == name) return mode;
  }
  return reportInvalidDisplayMode();
}

VNKDisplayMode::ConstPtr VNKDisplayMode::displayModeWithWidth(int32_t width, int32_t displayWidth, int32_t height,
                                                              double framesPerSeconds, bool isInterlaced) {
  for (const auto& mode : displayModesArray()) {
    // The tolerance absorbs a rounded 29.97 or 59.94 but still separates 23.976 from 24. Passing
    // 23.98 finds nothing, because it is about 0.004 away from 24000/1001.
    if (mode->width() == width && mode->height() == height && std::fabs(mode->frameRate() - framesPerSeconds) < 0.001 &&
        mode->interlaced() == isInterlaced && *mode->displayWidth() == displayWidth) {
      return mode;
    }
  }
  return reportInvalidDisplayMode();
}

QString VNKDisplayMode::descriptionFromFieldDominance(int32_t fieldDominance) {
  switch (fieldDominance) {
    case VNKFieldDominanceUnknown:
      return QStringLiteral("Unknown Field Order");
    case VNKFieldDominanceLowerFieldFirst:
      return QStringLiteral("Lower Field First");
    case VNKFieldDominanceUpperFieldFirst:
      return QStringLiteral("Upper Field First");
    // Values outside the enumeration are described as progressive too, although interlaced()
    // counts them as interlaced.
    default:
      return QStringLiteral("Progressive");
  }
}

QString VNKDisplayMode::descriptionForDisplayMode(const VNKDeviceDisplayMode& displayMode) {
  // The division is done in floating point, so a zero duration from another implementation does
  // not trap.
  const double rate = static_cast<double>(displayMode.timeScale()) / static_cast<double>(displayMode.frameDuration());
  return QStringLiteral("DisplayMode: \"") + displayMode.name() + QStringLiteral("\" - ") +
         QString::asprintf("%ix%i (FPS: %.02f) interlacing ", displayMode.width(), displayMode.height(), rate) +
         descriptionFromFieldDominance(displayMode.fieldDominance());
}

QString VNKDisplayMode::stringForBufferFormat(uint32_t bufferFormat) {
  switch (bufferFormat) {
    // Case labels must be constants, so fourCC has to remain usable at compile time.
    case fourCC("2vuy"):
      return QStringLiteral("2vuy");
    case fourCC("BGRA"):
      return QStringLiteral("BGRA");
    case fourCC("RGBA"):
      return QStringLiteral("RGBA");
    case fourCC("v210"):
      return QStringLiteral("v210");
    default:
      // An unknown code gives an empty string that is not null, so isEmpty() detects it and
      // isNull() does not.
      return QString("");
  }
}

QString VNKDisplayMode::stringFromBufferFormat(uint32_t bufferFormat) {
  switch (bufferFormat) {
    case fourCC("2vuy"):
      return QStringLiteral("yuv 8 bits");
    case fourCC("BGRA"):
      return QStringLiteral("BGRA");
    case fourCC("RGBA"):
      return QStringLiteral("RGBA");
    case fourCC("v210"):
      return QStringLiteral("yuv 10 bits");
    default:
      return QString("");
  }
}

uint64_t VNKDisplayMode::audioSampleOffsetForDisplayMode(const VNKDeviceDisplayMode& displayMode,
                                                         uint64_t frameNumber) {
  // Doubles throughout, so that a zero duration or scale cannot trap.
  const double rate = static_cast<double>(displayMode.timeScale()) / static_cast<double>(displayMode.frameDuration());
  // At 1001/30000 a frame lasts 1601.6 samples, so frames 0 to 5 start at 0, 1602, 3203, 4805,
  // 6406 and 8008. A zero duration makes the rate infinite and the offset 0.
  return sampleCountFromDouble(std::round(static_cast<double>(frameNumber) * (48000.0 / rate)));
}

uint32_t VNKDisplayMode::audioSamplesPerFrameForDisplayMode(const VNKDeviceDisplayMode& displayMode,
                                                            uint64_t frameNumber) {
  // Subtracting two rounded offsets keeps rounding errors from adding up. At 29.97 the counts run
  // 1602, 1601, 1602, 1601, 1602, exactly 8008 for five frames; at 25 each frame has 1920.
  return static_cast<uint32_t>(audioSampleOffsetForDisplayMode(displayMode, frameNumber + 1) -
                               audioSampleOffsetForDisplayMode(displayMode, frameNumber));
}
