#pragma once

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "VNKDeviceDisplayMode.h"
#include "VNKRect.h"

// The system's own display mode, and the class-wide table of standard modes with its lookups,
// descriptions and 48 kHz sample counts per frame. Table modes are shared and read-only.
class VNKDisplayMode : public VNKDeviceDisplayMode {
 public:
  using ConstPtr = std::shared_ptr<const VNKDisplayMode>;

  // "Untitle DisplayMode", 1/1, all sizes and the dominance 0, empty rectangles.
  VNKDisplayMode();
  // The display width equals the width.
  VNKDisplayMode(const QString& name, int64_t frameDuration, int64_t timeScale, int32_t width, int32_t height,
                 int32_t fieldDominance);
  // Derives the safe and title areas from the display width and height; a null name is replaced by
  // generateName().
  VNKDisplayMode(const QString& name, int64_t frameDuration, int64_t timeScale, int32_t width, int32_t displayWidth,
                 int32_t height, int32_t fieldDominance);
  // The defaults, then every key of dictionaryRepresentation() that is present with the right type
  // ("frameRate" is ignored). Rectangles are taken as given and no name is generated.
  explicit VNKDisplayMode(const QVariantMap& dictionary);
  VNKDisplayMode(const VNKDisplayMode& other);
  VNKDisplayMode& operator=(const VNKDisplayMode& other);
  ~VNKDisplayMode() override = default;

  QString name() const override;
  void setName(const QString& name);
  int64_t frameDuration() const override { return mnFrameDuration.load(std::memory_order_relaxed); }
  void setFrameDuration(int64_t value) { mnFrameDuration.store(value, std::memory_order_relaxed); }
  int64_t timeScale() const override { return mnTimeScale.load(std::memory_order_relaxed); }
  void setTimeScale(int64_t value) { mnTimeScale.store(value, std::memory_order_relaxed); }
  int32_t width() const override { return mnWidth.load(std::memory_order_relaxed); }
  void setWidth(int32_t value) { mnWidth.store(value, std::memory_order_relaxed); }
  std::optional<int32_t> displayWidth() const override { return mnDisplayWidth.load(std::memory_order_relaxed); }
  void setDisplayWidth(int32_t value) { mnDisplayWidth.store(value, std::memory_order_relaxed); }
  int32_t height() const override { return mnHeight.load(std::memory_order_relaxed); }
  void setHeight(int32_t value) { mnHeight.store(value, std::memory_order_relaxed); }
  int32_t fieldDominance() const override { return mnFieldDominance.load(std::memory_order_relaxed); }
  void setFieldDominance(int32_t value) { mnFieldDominance.store(value, std::memory_order_relaxed); }
  std::optional<VNKRect> safeAreaRect() const override;
  void setSafeAreaRect(const VNKRect& rect);
  std::optional<VNKRect> titleAreaRect() const override;
  void setTitleAreaRect(const VNKRect& rect);

  QVariantMap dictionaryRepresentation() const override;

  // Every dominance but progressive counts as interlaced, unknown included.
  bool interlaced() const;
  // timeScale / frameDuration, or 1.0 when the frame duration is 0.
  double frameRate() const;
  // Display width (or width when that is 0) over the height (taken as 1 when 0 or less).
  std::optional<double> aspectRatio() const override;

  // The name the current values call for, e.g. "1080i 59.94" or "3840 x 2160p 25".
  QString generateName() const;

  // Compares width, display width, height, time scale, frame duration and dominance. A mode that
  // does not offer a display width is never equal.
  bool isEqualTo(const VNKDeviceDisplayMode& other) const;
  // The same without the display width.
  bool isEqualToDeviceDisplayMode(const VNKDeviceDisplayMode& other) const;

  // The 42 standard modes, sorted by height, width, dominance, then the lower rate first.
  static const std::vector<ConstPtr>& displayModesArray();
  static const QHash<QString, ConstPtr>& displayModesDictionary();
  // The table mode named by the user default "VNKDefaultVideoMode" (else "1080i 59.94"); a name
  // that is not in the table gives a new "1080i 59.94" mode.
  static ConstPtr defaultDisplayMode();
  // The first table mode of that name; else reports "Invalid Display Mode" on stderr and returns
  // defaultDisplayMode().
  static ConstPtr displayModeWithName(const QString& name);
  // The first table mode of that size and interlacing whose frame rate is within 0.001 of
  // `framesPerSeconds` (frames, not fields); else as displayModeWithName.
  static ConstPtr displayModeWithWidth(int32_t width, int32_t displayWidth, int32_t height, double framesPerSeconds,
                                       bool isInterlaced);

  static QString descriptionFromFieldDominance(int32_t fieldDominance);
  static QString descriptionForDisplayMode(const VNKDeviceDisplayMode& displayMode);
  // "2vuy", "BGRA", "RGBA", "v210", else empty.
  static QString stringForBufferFormat(uint32_t bufferFormat);
  // "yuv 8 bits", "BGRA", "RGBA", "yuv 10 bits", else empty.
  static QString stringFromBufferFormat(uint32_t bufferFormat);

  // 48 kHz samples before frame n, rounded to nearest: round(n × 48000 / frame rate).
  static uint64_t audioSampleOffsetForDisplayMode(const VNKDeviceDisplayMode& displayMode, uint64_t frameNumber);
  static uint32_t audioSamplesPerFrameForDisplayMode(const VNKDeviceDisplayMode& displayMode, uint64_t frameNumber);

 private:
  void deriveAreaRects();

  mutable std::mutex mutex_;  // guards the name and the rectangles
  QString mpName;
  std::atomic<int64_t> mnFrameDuration{1};
  std::atomic<int64_t> mnTimeScale{1};
  std::atomic<int32_t> mnWidth{0};
  std::atomic<int32_t> mnDisplayWidth{0};
  std::atomic<int32_t> mnHeight{0};
  std::atomic<int32_t> mnFieldDominance{VNKFieldDominanceUnknown};
  VNKRect m_SafeAreaRect;
  VNKRect m_TitleAreaRect;
};
