#pragma once

#include <QColor>
#include <QVariantMap>

#include <pugixml.hpp>

// Colours as dictionaries and XML elements, and a random opaque colour.
namespace VNKColorAdditions {

// {"type": "colorRGBA", "red", "green", "blue", "alpha": 0-255} (an alpha of 0 or none is opaque), or
// {"type": "dataColor", "colorData": a colour as QDataStream bytes}. Any other dictionary gives light
// grey and a console line; undecodable colour data gives an invalid colour.
QColor colorFromDictionary(const QVariantMap& dictionary);
// {"type": "colorRGBA", ...} of rgbaColor(), each component times 255 with the fraction dropped.
QVariantMap myDictionaryRepresentation(const QColor& color);
// The colour itself when it is RGB, else converted to RGB.
QColor rgbaColor(const QColor& color);
// Appends <color red= green= blue= alpha=/> (0-255, fraction dropped) to `parent` and answers it.
pugi::xml_node XMLElement(const QColor& color, pugi::xml_node& parent);
// The RGB colour of the four attributes, each divided by 255 (alpha included).
QColor colorWithXMLElement(const pugi::xml_node& element);
// Red, green and blue each (random number modulo 255) / 255; opaque.
QColor randomColor();

}  // namespace VNKColorAdditions
