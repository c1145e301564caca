/*
 * Checks the lookup from a device type number to a logo, both the image name and the 64 by 32
 * image loaded for it. A parameterised test walks the types 0 to 7, and a plain test tries numbers
 * outside that range, which must give an empty name and a null image.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <cstdint>

#include "VNKDeviceController.h"

namespace {

struct LogoCase {
  int32_t deviceType;
  const char* imageName;
};

class DeviceLogoTest : public ::testing::TestWithParam<LogoCase> {};

// Every device type the host knows has a badge in the built-in images.
TEST_P(DeviceLogoTest, KnownTypeHasItsBadge) {
  const LogoCase& c = GetParam();
  EXPECT_EQ(VNKDeviceController::deviceLogoImageNameForDeviceType(c.deviceType), QString::fromLatin1(c.imageName));
  const QImage logo = VNKDeviceController::deviceLogoImageForDeviceType(c.deviceType);
  // Stops the case here, since a null image measures 0 by 0 and would add two size failures that
  // say nothing new.
  ASSERT_FALSE(logo.isNull()) << "no image for device type " << c.deviceType;
  EXPECT_EQ(logo.width(), 64);
  EXPECT_EQ(logo.height(), 32);
}

INSTANTIATE_TEST_SUITE_P(Types, DeviceLogoTest,
                         ::testing::Values(LogoCase{0, "Source_AJA"}, LogoCase{1, "Source_DeckLink"},
                                           LogoCase{2, "Source_Deltacast"}, LogoCase{3, "Source_KLDV"},
                                           LogoCase{4, "Source_KLDV"}, LogoCase{5, "Source_KLDN"},
                                           LogoCase{6, "Source_KLDCGS"}, LogoCase{7, "Source_KLDCG"}));

TEST(DeviceLogoUnknownTest, OtherTypesHaveNone) {
  for (int32_t type : {-1, 8, 9, 1000}) {
    EXPECT_TRUE(VNKDeviceController::deviceLogoImageNameForDeviceType(type).isEmpty()) << type;
    EXPECT_TRUE(VNKDeviceController::deviceLogoImageForDeviceType(type).isNull()) << type;
  }
}

}  // namespace
