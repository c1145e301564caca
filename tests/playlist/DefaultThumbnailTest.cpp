#include "ApplicationDelegateProtocol.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

namespace {

struct ThumbnailCase {
  const char* name;
  QByteArray (ApplicationDelegateProtocol::*thumbnail)();
};

class DefaultThumbnailTest : public ::testing::TestWithParam<ThumbnailCase> {
 protected:
  // The plain delegate, as the playlist model has it before the shell installs its own.
  ApplicationDelegateProtocol plain_;
};

TEST_P(DefaultThumbnailTest, IsA120By68Jpeg) {
  const QByteArray data = (plain_.*GetParam().thumbnail)();
  ASSERT_FALSE(data.isEmpty());
  QBuffer buffer;
  buffer.setData(data);
  ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
  EXPECT_EQ(QImageReader::imageFormat(&buffer), QByteArray("jpeg"));
  const QImage image = QImage::fromData(data);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 120);
  EXPECT_EQ(image.height(), 68);
}

// The image is read once and kept: every call, from any plain delegate, shares the same bytes.
TEST_P(DefaultThumbnailTest, IsReadOnce) {
  ApplicationDelegateProtocol other;
  const QByteArray first = (plain_.*GetParam().thumbnail)();
  const QByteArray second = (plain_.*GetParam().thumbnail)();
  const QByteArray fromOther = (other.*GetParam().thumbnail)();
  ASSERT_FALSE(first.isEmpty());
  EXPECT_EQ(first.constData(), second.constData());
  EXPECT_EQ(first.constData(), fromOther.constData());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DefaultThumbnailTest,
    ::testing::Values(ThumbnailCase{"Sound", &ApplicationDelegateProtocol::defaultSoundClipThumbnailData},
                      ThumbnailCase{"Video", &ApplicationDelegateProtocol::defaultVideoClipThumbnailData}),
    [](const ::testing::TestParamInfo<ThumbnailCase>& info) { return std::string(info.param.name); });

// The two kinds are different pictures.
TEST(DefaultThumbnailKindsTest, SoundAndVideoDiffer) {
  ApplicationDelegateProtocol plain;
  EXPECT_NE(plain.defaultSoundClipThumbnailData(), plain.defaultVideoClipThumbnailData());
}

}  // namespace
