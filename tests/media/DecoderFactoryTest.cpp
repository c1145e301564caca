/*
 * Checks which decoder class VNKDecoder::copyDecoderForAsset picks for a reader. One test uses
 * hand-made readers that carry just a codec and an asset type; the other opens fixture movies
 * through the FFmpeg movie reader, where the FFmpeg decoder becomes possible as well. Both reduce
 * the returned pointer to a Kind, so a table row can state the expected class, or None where no
 * decoder is due.
 */
#include "VNKDecoder.h"

#include "AssetReaderTestSupport.h"
#include "VNKDNxHDDecoder.h"
#include "VNKFFmpegDecoder.h"
#include "VNKFFmpegMovieAssetReader.h"
#include "VNKPixelFormatDecoder.h"
#include "VNKVideoToolboxDecoder.h"

#include <gtest/gtest.h>

using namespace AssetReaderTestSupport;

namespace {

// A reader that reports whatever codec and container a case needs.
class FakeReader : public VNKAssetReader {
 public:
  FakeReader(uint32_t codec, int32_t assetType) : VNKAssetReader(QUrl::fromLocalFile("/fake/clip")) {
    // Codec 0 leaves the format description unset, which is how a case describes an asset without
    // video.
    if (codec != 0) videoFormatDescription_ = FormatDescription::createVideo(codec, 1920, 1080);
    assetType_ = assetType;
  }
};

enum class Kind { None, Platform, PixelFormat, FFmpeg, DNxHD };

// Tells the concrete class by dynamic_cast. None stands for a null pointer and also for a class
// outside this list, so a new decoder class needs its own Kind and its own cast here.
Kind kindOf(const std::unique_ptr<VNKDecoderProtocol>& decoder) {
  if (!decoder) return Kind::None;
  if (dynamic_cast<VNKVideoToolboxDecoder*>(decoder.get())) return Kind::Platform;
  if (dynamic_cast<VNKPixelFormatDecoder*>(decoder.get())) return Kind::PixelFormat;
  if (dynamic_cast<VNKFFmpegDecoder*>(decoder.get())) return Kind::FFmpeg;
  if (dynamic_cast<VNKDNxHDDecoder*>(decoder.get())) return Kind::DNxHD;
  return Kind::None;
}

}  // namespace

TEST(DecoderFactory, ChoosesByCodecAndContainer) {
  struct Case {
    uint32_t codec;
    int32_t assetType;
    Kind kind;
  };
  // The same codec appears with different containers on purpose: jpeg goes to PixelFormat as a
  // still image but to Platform in QuickTime, and avc1 goes to Platform in QuickTime but gets
  // nothing from an MPEG reader.
  const Case cases[] = {
      {fourCC("apch"), VNKAssetTypeQuickTime, Kind::Platform}, {fourCC("ap4x"), VNKAssetTypeQuickTime, Kind::Platform},
      {fourCC("dvcp"), VNKAssetTypeDV, Kind::Platform},        {fourCC("dvpp"), VNKAssetTypeDV, Kind::Platform},
      {fourCC("mp2v"), VNKAssetTypeMXF, Kind::Platform},       {fourCC("mp4v"), VNKAssetTypeAVI, Kind::Platform},
      {fourCC("rle "), VNKAssetTypeQuickTime, Kind::Platform}, {fourCC("SVQ3"), VNKAssetTypeQuickTime, Kind::Platform},
      {fourCC("jpeg"), VNKAssetTypeStillImage, Kind::PixelFormat}, {fourCC("jpeg"), VNKAssetTypeQuickTime, Kind::Platform},
      {fourCC("avc1"), VNKAssetTypeQuickTime, Kind::Platform}, {fourCC("png "), VNKAssetTypeStillImage, Kind::PixelFormat},
      {fourCC("2vuy"), VNKAssetTypeQuickTime, Kind::PixelFormat}, {fourCC("img "), VNKAssetTypeStillImage, Kind::PixelFormat},
      {fourCC("AVdn"), VNKAssetTypeMXF, Kind::DNxHD},
      // Codecs of the FFmpeg decoder need the movie reader's codec context: none from another reader.
      {fourCC("avc1"), VNKAssetTypeMPEG, Kind::None},          {fourCC("dvh5"), VNKAssetTypeQuickTime, Kind::None},
      {fourCC("ai12"), VNKAssetTypeQuickTime, Kind::None},
      {fourCC("dvh1"), VNKAssetTypeQuickTime, Kind::None},     {fourCC("ai14"), VNKAssetTypeQuickTime, Kind::None},
      {fourCC("v210"), VNKAssetTypeQuickTime, Kind::None},
  };
  for (const Case& c : cases) {
    FakeReader reader(c.codec, c.assetType);
    EXPECT_EQ(kindOf(VNKDecoder::copyDecoderForAsset(reader)), c.kind) << fourCCString(c.codec) << " " << c.assetType;
  }
  // Here a pixel format constant takes the place of the codec code.
  FakeReader argb(kPixelFormat_32ARGB, VNKAssetTypeStillImage);
  EXPECT_EQ(kindOf(VNKDecoder::copyDecoderForAsset(argb)), Kind::PixelFormat);
  FakeReader noVideo(0, VNKAssetTypeAudioOnly);
  EXPECT_EQ(kindOf(VNKDecoder::copyDecoderForAsset(noVideo)), Kind::None);
}

TEST(DecoderFactory, MovieReaderGivesTheFFmpegDecoderOutsideQuickTime) {
  struct Case {
    const char* file;
    Kind kind;
  };
  // Two .mov files also expect the FFmpeg decoder, so the container alone does not settle the
  // choice.
  const Case cases[] = {{"gop50.ts", Kind::FFmpeg},    {"h264_ac3.ts", Kind::FFmpeg}, {"avci100.mov", Kind::FFmpeg},
                        {"dvhd1080.mov", Kind::FFmpeg}, {"h264_df.mov", Kind::Platform}, {"prores_hq.mov", Kind::Platform},
                        {"dnxhd.mxf", Kind::DNxHD},    {"2vuy.mov", Kind::PixelFormat}};
  for (const Case& c : cases) {
    auto reader = std::make_shared<VNKFFmpegMovieAssetReader>(fixtureURL(c.file));
    // The information is loaded before validity is checked and a decoder is asked for.
    loadInfo(*reader);
    ASSERT_TRUE(reader->isValid()) << c.file;
    EXPECT_EQ(kindOf(VNKDecoder::copyDecoderForAsset(*reader)), c.kind) << c.file;
  }
}
