#pragma once

#include "../libdnx/DNX.h"
#include "FormatDescription.h"
#include "PixelBuffer.h"
#include "VNKDecoderProtocol.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class PixelTransferSession;
struct VNKDNxHDLibrary;

// DNxHD and DNxHR ('AVdn') through the DNxHD decoding library (libDNX.so), loaded at run time from
// the executable's folder, or from CALDRANE_DNX_LIBRARY when that is set. One library decoder per
// asset; every sample gives a picture or a failure, before decodeSampleBuffer returns.
class VNKDNxHDDecoder : public VNKDecoderProtocol {
 public:
  // The three records for the library and what they imply for the decoder.
  struct LibraryRecords {
    DNXCompressedFormat compressed;
    DNXUncompressedFormat uncompressed;
    DNXOperation operation;
    VNKOutputDimensions codedSize;  // the raster the library decodes to
    uint32_t decodeFormat;          // the pixel format the library writes
  };

  static constexpr uint32_t kDefaultCompressionID = 1242;

  // Sets the count of library users to 0; only while no decoder exists.
  static void initialize();
  // Decoders of the process that hold the library (initialised and not yet finalised).
  static int64_t libraryUserCount();
  // The library file to load: CALDRANE_DNX_LIBRARY, else libDNX.so beside the running executable.
  static QString libraryPath();

  // `sourceDimensions` is the raster of DNxHR pictures, which have no fixed raster per ID.
  static LibraryRecords recordsForCompressionID(uint32_t compressionID, uint32_t pixelFormat,
                                                VNKOutputDimensions sourceDimensions);
  // The compression ID of an 'ARES' payload (big-endian at offset 8), or of a compressed picture's
  // header (big-endian at offset 40).
  static std::optional<uint32_t> compressionIDFromARES(const QByteArray& payload);
  static std::optional<uint32_t> compressionIDFromPicture(const uint8_t* data, size_t size);

  explicit VNKDNxHDDecoder(FormatDescription::Ptr videoFormatDescription);
  ~VNKDNxHDDecoder() override;
  VNKDNxHDDecoder(const VNKDNxHDDecoder&) = delete;
  VNKDNxHDDecoder& operator=(const VNKDNxHDDecoder&) = delete;

  int64_t framesNeededForPlayback() const override { return 3; }
  void setDelegate(VNKDecoderDelegateProtocol* delegate) override { delegate_ = delegate; }
  void setOutputDimensions(VNKOutputDimensions outputDimensions) override { outputDimensions_ = outputDimensions; }
  void setPixelFormat(uint32_t pixelFormat) override { pixelFormat_ = pixelFormat; }
  bool setup() override;
  void decodeSampleBuffer(const SampleBuffer::Ptr& sampleBuffer, bool shouldOutput) override;
  void flush() override {}
  void finish() override {}

  // The compression ID in use: from the description, or from the first picture when the
  // description has no 'ARES' payload; the default until then.
  uint32_t compressionID() const { return compressionID_; }
  bool usesPixelTransfer() const { return pixelTransferSession_ != nullptr; }

 private:
  bool createLibraryDecoder(uint32_t compressionID);
  void releaseLibrary();
  void releaseAll();
  void failed(const SampleBuffer& sampleBuffer);

  std::unique_ptr<PixelTransferSession> pixelTransferSession_;
  std::shared_ptr<PixelBufferPool> pixelBufferPool_;
  std::shared_ptr<PixelBuffer> tempPixelBuffer_;
  FormatDescription::Ptr videoFormatDescription_;
  FormatDescription::Ptr outVideoFormatDescription_;
  VNKOutputDimensions outputDimensions_;
  uint32_t pixelFormat_ = kPixelFormat_422YpCbCr8;
  VNKDecoderDelegateProtocol* delegate_ = nullptr;
  DNXDecoder* avidDecoder_ = nullptr;

  const VNKDNxHDLibrary* library_ = nullptr;  // set while this decoder counts as a library user
  uint32_t compressionID_ = kDefaultCompressionID;
  uint32_t decodeBytesPerRow_ = 0;
  bool loggedMissingCompressionID_ = false;
};
