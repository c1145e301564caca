/*
 * Stores colours as dictionaries or XML elements on a 0-255 scale and reads them back as fractions
 * of 1. Both writers go through rgbaColor(), so HSV, HSL or CMYK input becomes RGB before it is
 * scaled. The readers divide by 255 again, but they differ on a missing alpha. No state is kept
 * between calls.
 */
#include "VNKColorAdditions.h"

#include "NamedColors.h"

#include <QByteArray>
#include <QDataStream>
#include <QDebug>
#include <QIODevice>
#include <QRandomGenerator>
#include <QString>

namespace VNKColorAdditions {

namespace {

const QString kTypeKey = QStringLiteral("type");

// The cast truncates instead of rounding: 0.5 gives 127.5 and is stored as 127, and only a full
// 1.0 reaches 255.
unsigned componentTimes255(float component) { return unsigned(component * 255); }

}  // namespace

QColor colorFromDictionary(const QVariantMap& dictionary) {
  const QString type = dictionary.value(kTypeKey).toString();
  if (type == QLatin1String("colorRGBA")) {
    double alpha = dictionary.value(QStringLiteral("alpha")).toDouble() / 255.0;
    if (alpha == 0.0) alpha = 1.0;
    return QColor::fromRgbF(float(dictionary.value(QStringLiteral("red")).toDouble() / 255.0),
                            float(dictionary.value(QStringLiteral("green")).toDouble() / 255.0),
                            float(dictionary.value(QStringLiteral("blue")).toDouble() / 255.0), float(alpha));
  }
  if (type == QLatin1String("dataColor")) {
    QByteArray data = dictionary.value(QStringLiteral("colorData")).toByteArray();
    QDataStream stream(&data, QIODevice::ReadOnly);
    // The version fixes the byte layout of the colour, so it has to match the one used to write
    // the data.
    stream.setVersion(QDataStream::Qt_6_0);
    QColor color;
    stream >> color;
    // Short or damaged data shows up only in the stream status. The invalid colour is what lets
    // VNKGradient::initWithDictionary() refuse the gradient.
    return stream.status() == QDataStream::Ok ? color : QColor();
  }
  qWarning().nospace().noquote() << "unable to create color from dictionary:" << dictionary;
  return NamedColors::lightGrayColor();
}

QVariantMap myDictionaryRepresentation(const QColor& color) {
  const QColor rgba = rgbaColor(color);
  return {{kTypeKey, QStringLiteral("colorRGBA")},
          {QStringLiteral("red"), componentTimes255(rgba.redF())},
          {QStringLiteral("green"), componentTimes255(rgba.greenF())},
          {QStringLiteral("blue"), componentTimes255(rgba.blueF())},
          {QStringLiteral("alpha"), componentTimes255(rgba.alphaF())}};
}

QColor rgbaColor(const QColor& color) {
  if (color.spec() == QColor::Rgb || color.spec() == QColor::ExtendedRgb) return color;
  return color.toRgb();
}

pugi::xml_node XMLElement(const QColor& color, pugi::xml_node& parent) {
  const QColor rgba = rgbaColor(color);
  pugi::xml_node element = parent.append_child("color");
  element.append_attribute("red") = componentTimes255(rgba.redF());
  element.append_attribute("green") = componentTimes255(rgba.greenF());
  element.append_attribute("blue") = componentTimes255(rgba.blueF());
  element.append_attribute("alpha") = componentTimes255(rgba.alphaF());
  return element;
}

QColor colorWithXMLElement(const pugi::xml_node& element) {
  // A missing attribute reads as 0, so an element without alpha comes out fully transparent,
  // unlike a dictionary without it.
  return QColor::fromRgbF(float(element.attribute("red").as_double() / 255.0),
                          float(element.attribute("green").as_double() / 255.0),
                          float(element.attribute("blue").as_double() / 255.0),
                          float(element.attribute("alpha").as_double() / 255.0));
}

QColor randomColor() {
  QRandomGenerator* generator = QRandomGenerator::global();
  // The remainder is 0 to 254, so a component tops out at 254/255, about 0.996.
  const auto component = [generator] { return float(generator->generate() % 255) / 255.0f; };
  // Separate statements fix the order of the draws; as call arguments they could be evaluated in a
  // different order.
  const float red = component();
  const float green = component();
  const float blue = component();
  return QColor::fromRgbF(red, green, blue, 1.0f);
}

}  // namespace VNKColorAdditions
