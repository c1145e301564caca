/*
 * Compares gradients stop by stop and converts them to and from dictionaries. Colours pass through
 * VNKColorAdditions both ways, so stops loaded from a dictionary are RGB, while stops given to a
 * constructor keep their own model. This matters for equality, which counts different models as
 * different colours.
 */
#include "VNKGradient.h"

#include "VNKColorAdditions.h"

#include <QDebug>
#include <QVariantList>

#include <array>
#include <cstddef>

namespace {

const QString kColorsKey = QStringLiteral("colors");
const QString kLocationsKey = QStringLiteral("locations");

// The colour's components in its own model, alpha last; the count depends on the model.
std::size_t components(const QColor& color, std::array<float, 5>& out) {
  switch (color.spec()) {
    case QColor::Rgb:
    case QColor::ExtendedRgb:
      color.getRgbF(&out[0], &out[1], &out[2], &out[3]);
      return 4;
    case QColor::Hsv:
      color.getHsvF(&out[0], &out[1], &out[2], &out[3]);
      return 4;
    case QColor::Hsl:
      color.getHslF(&out[0], &out[1], &out[2], &out[3]);
      return 4;
    case QColor::Cmyk:
      color.getCmykF(&out[0], &out[1], &out[2], &out[3], &out[4]);
      // CMYK is the one model with five components, which is why the arrays hold five.
      return 5;
    case QColor::Invalid:
      break;
  }
  return 0;
}

}  // namespace

bool VNKGradient::isEqualToGradient(const VNKGradient& other) const {
  // The loop indexes both lists with the same i, so the sizes must match first.
  if (stops_.size() != other.stops_.size()) return false;
  for (qsizetype i = 0; i < stops_.size(); ++i) {
    if (stops_[i].first != other.stops_[i].first) return false;
    if (!isColor(stops_[i].second, other.stops_[i].second)) return false;
  }
  return true;
}

bool VNKGradient::isColor(const QColor& color, const QColor& likeColor) {
  // The same visible red held once as RGB and once as HSV is not alike, because the components
  // could not be compared slot by slot.
  if (color.spec() != likeColor.spec()) return false;
  std::array<float, 5> first{};
  std::array<float, 5> second{};
  // One count serves both colours, since their models are equal by now. Two invalid colours give a
  // count of 0 and so compare as alike.
  const std::size_t count = components(color, first);
  components(likeColor, second);
  for (std::size_t i = 0; i < count; ++i) {
    // With 0.5 on one side, 0.5005 still matches and 0.502 does not.
    if (std::abs(double(first[i]) - double(second[i])) > 0.001) return false;
  }
  return true;
}

std::optional<VNKGradient> VNKGradient::initWithDictionary(const QVariantMap& dictionary) {
  const QVariantList colors = dictionary.value(kColorsKey).toList();
  const QVariantList locations = dictionary.value(kLocationsKey).toList();
  QGradientStops stops;
  if (colors.size() == locations.size()) {
    for (qsizetype i = 0; i < colors.size(); ++i) {
      const QColor color = VNKColorAdditions::colorFromDictionary(colors[i].toMap());
      // An invalid colour is skipped here, which leaves fewer stops than locations and trips the
      // check below.
      if (color.isValid()) stops.append({locations[i].toDouble(), VNKColorAdditions::rgbaColor(color)});
    }
  }
  // Three colours and three locations with one undecodable colour give 2 stops, and 2 < 3 fails.
  // Two empty or absent lists pass and give a gradient without stops.
  if (colors.size() != locations.size() || stops.size() < locations.size()) {
    qWarning("Gradient init failed: colors count != locations count");
    return std::nullopt;
  }
  return VNKGradient(std::move(stops));
}

QVariantMap VNKGradient::dictionaryRepresentation() const {
  // The lists are parallel: entry i of one belongs to entry i of the other, as
  // initWithDictionary() expects.
  QVariantList colors;
  QVariantList locations;
  for (const auto& stop : stops_) {
    colors.append(VNKColorAdditions::myDictionaryRepresentation(stop.second));
    locations.append(stop.first);
  }
  return {{kColorsKey, colors}, {kLocationsKey, locations}};
}
