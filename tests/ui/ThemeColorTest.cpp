// Colours and gradients of the dark theme: the dictionary and XML forms, gradient equality within a
// tolerance, and the invert flag of the colour library.

#include "theme/VNKBlackColors.h"
#include "theme/VNKColorAdditions.h"
#include "theme/VNKGradient.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QStringList>
#include <QVariantList>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Collects the warnings written while it lives.
class ConsoleCapture {
 public:
  // The list is static because Qt's message handler is a plain function with no object to write
  // to. Captures therefore share it: clearing it here drops what an earlier one left, and two must
  // not live at the same time.
  ConsoleCapture() {
    lines().clear();
    previous_ = qInstallMessageHandler(&ConsoleCapture::handler);
  }
  // Puts back the handler that was active before, so messages after the test go where they went
  // earlier.
  ~ConsoleCapture() { qInstallMessageHandler(previous_); }
  static QStringList& lines() {
    static QStringList captured;
    return captured;
  }

 private:
  // The message type is not looked at, so debug output counts as a line just as a warning does.
  static void handler(QtMsgType, const QMessageLogContext&, const QString& message) {
    lines().append(message);
  }
  QtMessageHandler previous_;
};

QByteArray streamed(const QColor& color) {
  QByteArray data;
  QDataStream stream(&data, QIODevice::WriteOnly);
  // The stream version is fixed, so the bytes do not change with the default of the Qt library in
  // use.
  stream.setVersion(QDataStream::Qt_6_0);
  stream << color;
  return data;
}

// An alpha that is not given stays an invalid QVariant and its key is left out. That keeps a
// missing alpha apart from an alpha of 0, which is a case of its own below.
QVariantMap rgba(QVariant red, QVariant green, QVariant blue, QVariant alpha = {}) {
  QVariantMap dictionary{{"type", "colorRGBA"}, {"red", red}, {"green", green}, {"blue", blue}};
  if (alpha.isValid()) dictionary.insert("alpha", alpha);
  return dictionary;
}

// `name` becomes the last part of the test's name, so it has to be unique and made of letters,
// digits or underscores. `consoleLine` tells whether the conversion must write its one line of
// complaint.
struct DictionaryCase {
  std::string name;
  QVariantMap dictionary;
  QColor expected;  // invalid: no colour could be made
  bool consoleLine;
};

class ColorFromDictionaryTest : public ::testing::TestWithParam<DictionaryCase> {};

TEST_P(ColorFromDictionaryTest, AnswersTheColour) {
  const DictionaryCase& c = GetParam();
  // The capture has to be in place before the conversion, which writes its message while it runs.
  ConsoleCapture console;
  const QColor color = VNKColorAdditions::colorFromDictionary(c.dictionary);
  // Validity is settled first, because an invalid colour still answers rgba() with some value and
  // comparing that would prove nothing.
  ASSERT_EQ(color.isValid(), c.expected.isValid());
  if (c.expected.isValid()) {
    // Compared at 8 bits a component. QColor's own equality looks at 16 bits and at the colour
    // model, which is stricter than these forms need.
    EXPECT_EQ(color.rgba(), c.expected.rgba()) << color.name(QColor::HexArgb).toStdString();
  }
  if (c.consoleLine) {
    // Stops the test when there is no line, since front() below needs one.
    ASSERT_EQ(console.lines().size(), 1);
    EXPECT_TRUE(console.lines().front().startsWith("unable to create color from dictionary:"))
        << console.lines().front().toStdString();
  } else {
    EXPECT_TRUE(console.lines().isEmpty());
  }
}

// The fallback for a dictionary whose type is missing or unknown: 2/3 of 255 is 170 in each
// component.
const QColor kLightGray = QColor::fromRgbF(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f);

// The failures differ. A missing or unknown type gives light grey and a console line, while colour
// data that cannot be decoded gives an invalid colour and no line. An alpha of 0 is read like a
// missing one, as opaque.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColorFromDictionaryTest,
    ::testing::Values(
        DictionaryCase{"HalfAlpha", rgba(255, 0, 0, 128), QColor(255, 0, 0, 128), false},
        DictionaryCase{"NoAlphaIsOpaque", rgba(255, 0, 0), QColor(255, 0, 0, 255), false},
        DictionaryCase{"ZeroAlphaIsOpaque", rgba(0, 0, 255, 0), QColor(0, 0, 255, 255), false},
        DictionaryCase{"DoubleComponents", rgba(127.0, 64.0, 1.0, 255.0), QColor(127, 64, 1), false},
        DictionaryCase{"UnknownType", {{"type", "colorHSBA"}, {"red", 255}}, kLightGray, true},
        DictionaryCase{"NoType", {{"red", 255}}, kLightGray, true},
        DictionaryCase{"DataColor",
                       {{"type", "dataColor"}, {"colorData", streamed(QColor(10, 20, 30, 40))}},
                       QColor(10, 20, 30, 40),
                       false},
        DictionaryCase{
            "UndecodableData", {{"type", "dataColor"}, {"colorData", QByteArray("xy")}}, QColor(), false}),
    [](const auto& info) { return info.param.name; });

// 0.5 * 255 = 127.5 is stored as 127 and 0.999 * 255 = 254.7 as 254; rounding would give 128 and
// 255.
TEST(ColorRepresentationTest, ComponentsAreTimes255WithTheFractionDropped) {
  const QVariantMap dictionary =
      VNKColorAdditions::myDictionaryRepresentation(QColor::fromRgbF(0.5f, 0.999f, 0, 1));
  EXPECT_EQ(dictionary.value("type").toString(), "colorRGBA");
  EXPECT_EQ(dictionary.value("red").toUInt(), 127u);
  EXPECT_EQ(dictionary.value("green").toUInt(), 254u);
  EXPECT_EQ(dictionary.value("blue").toUInt(), 0u);
  EXPECT_EQ(dictionary.value("alpha").toUInt(), 255u);
}

// The colour's own components are hue 120, saturation 255 and value 255. The dictionary must hold
// the converted 0, 255, 0 instead.
TEST(ColorRepresentationTest, AColourOfAnotherModelIsStoredAsItsRGB) {
  const QColor hsv = QColor::fromHsv(120, 255, 255);  // pure green
  const QVariantMap dictionary = VNKColorAdditions::myDictionaryRepresentation(hsv);
  EXPECT_EQ(dictionary.value("red").toUInt(), 0u);
  EXPECT_EQ(dictionary.value("green").toUInt(), 255u);
  EXPECT_EQ(dictionary.value("blue").toUInt(), 0u);
}

// Every colour of whole 0-255 components comes back unchanged through both forms.
TEST(ColorRepresentationTest, DictionaryAndXMLRoundTripsAreExact) {
  // Red and green run through all 256 values, and so does blue, because 7 is odd and multiplying
  // by it modulo 256 repeats nothing: 100 gives 700 - 512 = 188. This matters since fractions are
  // dropped, so a product just below a whole number would lose one.
  for (int value = 0; value <= 255; ++value) {
    // Alpha starts at 1 because 0 is read back as opaque and could not survive the round trip.
    const QColor color(value, 255 - value, (value * 7) % 256, value == 0 ? 1 : value);
    const QColor fromDictionary =
        VNKColorAdditions::colorFromDictionary(VNKColorAdditions::myDictionaryRepresentation(color));
    EXPECT_EQ(fromDictionary.rgba(), color.rgba()) << value;

    // The element is a handle into this document, so the document has to live until the colour has
    // been read back.
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("root");
    const pugi::xml_node element = VNKColorAdditions::XMLElement(color, root);
    EXPECT_EQ(VNKColorAdditions::colorWithXMLElement(element).rgba(), color.rgba()) << value;
  }
}

TEST(ColorRepresentationTest, XMLElementHasTheFourAttributesInOrder) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("root");
  const pugi::xml_node element = VNKColorAdditions::XMLElement(QColor(255, 128, 0, 51), root);
  EXPECT_STREQ(element.name(), "color");
  std::vector<std::string> attributes;
  // Attributes are visited in document order, so comparing the whole list checks order, names and
  // values together and also rules out a fifth attribute.
  for (const pugi::xml_attribute& attribute : element.attributes()) {
    attributes.push_back(std::string(attribute.name()) + "=" + attribute.value());
  }
  EXPECT_EQ(attributes, (std::vector<std::string>{"red=255", "green=128", "blue=0", "alpha=51"}));
}

TEST(ColorRepresentationTest, RandomColourIsOpaqueWithComponentsBelowOne) {
  // The outcome cannot be predicted, so 50 draws are held to the bounds that each of them must
  // meet.
  for (int i = 0; i < 50; ++i) {
    const QColor color = VNKColorAdditions::randomColor();
    EXPECT_EQ(color.alpha(), 255);
    EXPECT_LT(color.red(), 255);
    EXPECT_LT(color.green(), 255);
    EXPECT_LT(color.blue(), 255);
  }
}

// Alpha moves the opposite way to the colours, so one call tries the tolerance in both directions.
// With the stops below, all results stay between 0 and 1.
QColor offset(const QColor& color, double delta) {
  return QColor::fromRgbF(float(color.redF() + delta), float(color.greenF() + delta),
                          float(color.blueF() + delta), float(color.alphaF() - delta));
}

// The three alphas differ from each other and from 1, so a comparison or copy that skipped alpha
// would be noticed.
const VNKGradient kThreeStops(QGradientStops{{0.0, QColor::fromRgbF(0.2f, 0.3f, 0.4f, 0.9f)},
                                             {0.5, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.8f)},
                                             {1.0, QColor::fromRgbF(0.7f, 0.1f, 0.6f, 0.7f)}});

struct EqualityCase {
  std::string name;
  VNKGradient other;
  bool equal;
};

class GradientEqualityTest : public ::testing::TestWithParam<EqualityCase> {};

// Asked from both sides, since equality must not depend on which gradient is the receiver.
TEST_P(GradientEqualityTest, ComparesStopsWithinTolerance) {
  const EqualityCase& c = GetParam();
  EXPECT_EQ(kThreeStops.isEqualToGradient(c.other), c.equal);
  EXPECT_EQ(c.other.isEqualToGradient(kThreeStops), c.equal);
}

// Works on a copy of the stops, so kThreeStops stays the fixed reference for the other cases.
VNKGradient modified(const std::function<void(QGradientStops&)>& change) {
  QGradientStops stops = kThreeStops.stops();
  change(stops);
  return VNKGradient(stops);
}

// The colour tolerance lies between 0.0005, which passes, and 0.002, which does not. Locations are
// held much tighter: a shift of 0.0000001 already makes them unequal. The same colour kept as HSV
// is unequal too.
INSTANTIATE_TEST_SUITE_P(
    Cases, GradientEqualityTest,
    ::testing::Values(EqualityCase{"Same", kThreeStops, true},
                      EqualityCase{"EveryComponentOff0_0005", modified([](QGradientStops& s) {
                                     for (auto& stop : s) stop.second = offset(stop.second, 0.0005);
                                   }),
                                   true},
                      EqualityCase{"OneComponentOff0_002", modified([](QGradientStops& s) {
                                     s[1].second.setGreenF(s[1].second.greenF() + 0.002f);
                                   }),
                                   false},
                      EqualityCase{"AlphaOff0_002",
                                   modified([](QGradientStops& s) { s[2].second.setAlphaF(0.702f); }), false},
                      EqualityCase{"LocationSlightlyOff",
                                   modified([](QGradientStops& s) { s[1].first = 0.5000001; }), false},
                      EqualityCase{"OtherColourModel",
                                   modified([](QGradientStops& s) { s[0].second = s[0].second.toHsv(); }),
                                   false},
                      EqualityCase{"FewerStops", modified([](QGradientStops& s) { s.removeLast(); }), false},
                      EqualityCase{"NoStops", VNKGradient(), false}),
    [](const auto& info) { return info.param.name; });

TEST(GradientTest, TwoEmptyGradientsAreEqual) { EXPECT_TRUE(VNKGradient().isEqualToGradient(VNKGradient())); }

// The dictionary holds two parallel lists, one of colours and one of locations, matched by index.
TEST(GradientTest, DictionaryRoundTripKeepsStopsAndLocations) {
  const VNKGradient gradient = VNKBlackColors::basicOnStateButtonGradient();
  const QVariantMap dictionary = gradient.dictionaryRepresentation();
  EXPECT_EQ(dictionary.value("locations").toList(), (QVariantList{0.0, 0.5, 1.0}));
  EXPECT_EQ(dictionary.value("colors").toList().size(), 3);
  const std::optional<VNKGradient> back = VNKGradient::initWithDictionary(dictionary);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isEqualToGradient(gradient));
}

// The first dictionary has two colours for one location. The second has two of each, but the
// colour that cannot be decoded is not counted, which leaves one against two and ends in the same
// message.
TEST(GradientTest, DictionaryWithMismatchedOrUnmadeColoursGivesNone) {
  const QVariantMap red = rgba(255, 0, 0);
  const QVariantMap undecodable{{"type", "dataColor"}, {"colorData", QByteArray("x")}};
  for (const QVariantMap& dictionary :
       {QVariantMap{{"colors", QVariantList{red, red}}, {"locations", QVariantList{0.0}}},
        QVariantMap{{"colors", QVariantList{red, undecodable}}, {"locations", QVariantList{0.0, 1.0}}}}) {
    // Made inside the loop, so each pass starts with an empty list and must write exactly one
    // line.
    ConsoleCapture console;
    EXPECT_FALSE(VNKGradient::initWithDictionary(dictionary));
    EXPECT_EQ(console.lines(), QStringList{"Gradient init failed: colors count != locations count"});
  }
}

TEST(GradientTest, WithAlphaComponentKeepsLocationsAndColoursAndSetsEveryAlpha) {
  const VNKGradient faded = kThreeStops.gradientWithAlphaComponent(0.25);
  ASSERT_EQ(faded.stops().size(), kThreeStops.stops().size());
  for (qsizetype i = 0; i < faded.stops().size(); ++i) {
    const QColor original = kThreeStops.stops()[i].second;
    const QColor color = faded.stops()[i].second;
    EXPECT_EQ(faded.stops()[i].first, kThreeStops.stops()[i].first);
    // rgb() answers with alpha set to opaque, so this compares the colours alone.
    EXPECT_EQ(color.rgb(), original.rgb());
    // QColor keeps 16 bits a component, so 0.25 comes back off by up to about 0.00001.
    EXPECT_NEAR(color.alphaF(), 0.25, 1e-4);
  }
}

// Each operation with an invert flag swaps its starting and ending colours, and only those.
TEST(BlackColorsTest, InvertSwapsTheEndsOfEveryGradient) {
  // The lambdas bring operations with different parameters to one form. What is not the invert
  // flag is fixed, and the button gradients are listed once for each highlight state.
  const std::vector<std::pair<std::string, std::function<VNKGradient(bool)>>> gradients{
      {"timelineDarkBlue", [](bool invert) { return VNKBlackColors::timelineDarkBlueGradient(invert, 0.6); }},
      {"timelineLightBlue",
       [](bool invert) { return VNKBlackColors::timelineLightBlueGradient(invert, 0.6); }},
      {"timelineDarkOrange",
       [](bool invert) { return VNKBlackColors::timelineDarkOrangeGradient(invert, 0.6); }},
      {"timelineDarkGreen",
       [](bool invert) { return VNKBlackColors::timelineDarkGreenGradient(invert, 0.6); }},
      {"gray", [](bool invert) { return VNKBlackColors::grayGradientInvertColor(invert); }},
      {"dark", [](bool invert) { return VNKBlackColors::darkGradientInvertColor(invert); }},
      {"darkButton",
       [](bool invert) { return VNKBlackColors::darkButtonGradientHighlighted(false, invert); }},
      {"darkButtonOn",
       [](bool invert) { return VNKBlackColors::darkButtonGradientHighlighted(true, invert); }},
      {"basicButton",
       [](bool invert) { return VNKBlackColors::basicButtonGradientHighlighted(false, invert); }},
      {"basicButtonOn",
       [](bool invert) { return VNKBlackColors::basicButtonGradientHighlighted(true, invert); }}};
  for (const auto& [name, make] : gradients) {
    const VNKGradient plain = make(false);
    const VNKGradient inverted = make(true);
    // The size is asserted because the lines below index both stops.
    ASSERT_EQ(plain.stops().size(), 2) << name;
    ASSERT_EQ(inverted.stops().size(), 2) << name;
    // If the two ends were equal, the swap checks below would pass without any swap.
    EXPECT_NE(plain.stops()[0].second, plain.stops()[1].second) << name;
    EXPECT_EQ(inverted.stops()[0].second, plain.stops()[1].second) << name;
    EXPECT_EQ(inverted.stops()[1].second, plain.stops()[0].second) << name;
  }
  // The alpha argument ends up in the last stop of the plain gradient.
  EXPECT_FLOAT_EQ(VNKBlackColors::timelineDarkBlueGradient(false, 0.6).stops()[1].second.alphaF(), 0.6f);
}

}  // namespace
