#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>

#include "VNKRect.h"

// Field order of a display mode.
enum VNKFieldDominance : int32_t {
  VNKFieldDominanceUnknown = 0,
  VNKFieldDominanceLowerFieldFirst = 1,
  VNKFieldDominanceUpperFieldFirst = 2,
  VNKFieldDominanceProgressive = 3,
};

// The video format a device runs, as every consumer of a display mode reads it. Device plug-ins
// may implement it with objects of their own. The optional operations return an empty value when
// the implementation does not offer them.
class VNKDeviceDisplayMode {
 public:
  virtual ~VNKDeviceDisplayMode() = default;

  virtual QString name() const = 0;
  // Frame rate is timeScale / frameDuration.
  virtual int64_t frameDuration() const = 0;
  virtual int64_t timeScale() const = 0;
  virtual int32_t width() const = 0;
  virtual int32_t height() const = 0;
  // A VNKFieldDominance value.
  virtual int32_t fieldDominance() const = 0;
  virtual QVariantMap dictionaryRepresentation() const = 0;

  virtual std::optional<VNKRect> safeAreaRect() const { return std::nullopt; }
  virtual std::optional<VNKRect> titleAreaRect() const { return std::nullopt; }
  virtual std::optional<int32_t> displayWidth() const { return std::nullopt; }
  virtual std::optional<double> aspectRatio() const { return std::nullopt; }

 protected:
  VNKDeviceDisplayMode() = default;
  VNKDeviceDisplayMode(const VNKDeviceDisplayMode&) = default;
  VNKDeviceDisplayMode& operator=(const VNKDeviceDisplayMode&) = default;
};
