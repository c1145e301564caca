/*
 * Decodes DNxHD and DNxHR pictures through a library opened at run time and shared by the decoders
 * of the process. setup() makes the output pool and registers as a library user; the library's
 * decoder is created there if the format description holds a compression ID, otherwise when the
 * first readable picture arrives. A picture is decoded straight into a pool buffer, or into a
 * temporary buffer and then transferred when the coded size or pixel format differs from the
 * output. Pictures and failures go to the delegate.
 */
#include "VNKDNxHDDecoder.h"

#include "PixelTransferSession.h"
#include "VNKLogController.h"

#include <QByteArray>
#include <QVariant>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

// One loaded copy of the library and its five calls.
struct VNKDNxHDLibrary {
  // The key by which loadLibrary finds a copy that is already open.
  std::string path;
  void* handle = nullptr;
  DNX_InitializeFunction initialize = nullptr;
  DNX_CreateDecoderFunction createDecoder = nullptr;
  DNX_DecodeFrameFunction decodeFrame = nullptr;
  DNX_DeleteDecoderFunction deleteDecoder = nullptr;
  DNX_FinalizeFunction finalize = nullptr;
};

namespace {

// The process-wide users of the library. A loaded library stays loaded; the path is looked at
// again whenever the first user comes after the last one went.
struct LibraryUsers {
  std::mutex mutex;  // pairs DNX_Initialize with DNX_Finalize across users; never held while decoding
  int64_t count = 0;
  const VNKDNxHDLibrary* current = nullptr;
  // Held by unique_ptr so that pointers handed to decoders stay valid when the vector grows.
  std::vector<std::unique_ptr<VNKDNxHDLibrary>> loaded;
};

// A function-local static is built on first use, and the language makes that safe when several
// threads arrive together.
LibraryUsers& libraryUsers() {
  static LibraryUsers users;
  return users;
}

VNKLogController& logController() { return VNKLogController::sharedLogController(); }

void logLoadFailure(const char* detail) {
  logController().logMessageWithLevel(VNKLogLevelError, true, "Error: Could not load the DNxHD decoding library: %s",
                            detail ? detail : "unknown error");
}

// The pointer type is deduced from the field passed in, so the cast always matches it. False means
// the symbol was not found.
template <typename Function>
bool resolve(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

// Called with the users' lock held.
const VNKDNxHDLibrary* loadLibrary(LibraryUsers& users, const std::string& path) {
  for (const auto& library : users.loaded) {
    if (library->path == path) return library.get();
  }
  // Clears any older error, so that the text logged below belongs to this load.
  dlerror();
  // RTLD_NOW binds the symbols at once, so a library with unresolved functions fails here and not
  // in the middle of decoding. RTLD_LOCAL keeps its names from satisfying lookups by libraries
  // loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    logLoadFailure(dlerror());
    return nullptr;
  }
  auto library = std::make_unique<VNKDNxHDLibrary>();
  library->path = path;
  library->handle = handle;
  // The chain stops at the first missing name, so dlerror() describes that one. All five calls are
  // required, and only a complete library enters the list.
  if (!resolve(handle, "DNX_Initialize", library->initialize) ||
      !resolve(handle, "DNX_CreateDecoder", library->createDecoder) ||
      !resolve(handle, "DNX_DecodeFrame", library->decodeFrame) ||
      !resolve(handle, "DNX_DeleteDecoder", library->deleteDecoder) ||
      !resolve(handle, "DNX_Finalize", library->finalize)) {
    logLoadFailure(dlerror());
    dlclose(handle);
    return nullptr;
  }
  users.loaded.push_back(std::move(library));
  return users.loaded.back().get();
}

// A new user: the first one loads and initialises the library. Null when it cannot be loaded.
const VNKDNxHDLibrary* acquireLibrary() {
  LibraryUsers& users = libraryUsers();
  std::lock_guard lock(users.mutex);
  if (users.count == 0) {
    const VNKDNxHDLibrary* library = loadLibrary(users, VNKDNxHDDecoder::libraryPath().toStdString());
    if (!library) return nullptr;
    library->initialize();
    users.current = library;
  }
  // Reached only after a successful load, so a failure leaves the count at zero and the next
  // caller tries again.
  ++users.count;
  return users.current;
}

// The last user finalises the library.
void releaseLibraryUser() {
  LibraryUsers& users = libraryUsers();
  std::lock_guard lock(users.mutex);
  // Keeps an extra release from taking the count below zero or calling through a null library.
  if (users.count <= 0) return;
  if (--users.count == 0) {
    users.current->finalize();
    users.current = nullptr;
  }
}

// Each byte is widened before its shift, so a high first byte never lands in the sign bit of an
// int. Bytes 00 00 04 D7 give 4 × 256 + 215 = 1239.
uint32_t readBigEndian32(const uint8_t* bytes) {
  return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

bool isOneOf(uint32_t value, std::initializer_list<uint32_t> values) {
  for (uint32_t candidate : values) {
    if (candidate == value) return true;
  }
  return false;
}

// DNxHR pictures carry their raster in their header.
bool isDNxHR(uint32_t compressionID) { return compressionID >= 1270 && compressionID <= 1274; }

}  // namespace

void VNKDNxHDDecoder::initialize() {
  LibraryUsers& users = libraryUsers();
  std::lock_guard lock(users.mutex);
  users.count = 0;
}

int64_t VNKDNxHDDecoder::libraryUserCount() {
  LibraryUsers& users = libraryUsers();
  std::lock_guard lock(users.mutex);
  return users.count;
}

// A non-empty environment variable wins; otherwise the library is expected beside the executable.
// If the link cannot be read, the result is "./libDNX.so", whose slash makes dlopen use the
// current folder and not its search path.
QString VNKDNxHDDecoder::libraryPath() {
  if (const char* path = std::getenv("CALDRANE_DNX_LIBRARY"); path && *path) return QString::fromLocal8Bit(path);
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path folder = error ? std::filesystem::path(".") : executable.parent_path();
  return QString::fromStdString((folder / "libDNX.so").string());
}

// Works from its arguments alone: it picks the coded raster and the format to decode into, then
// describes both to the library. The caller compares codedSize and decodeFormat with the wanted
// output to see whether a transfer is needed.
VNKDNxHDDecoder::LibraryRecords VNKDNxHDDecoder::recordsForCompressionID(uint32_t compressionID,
                                                                         uint32_t pixelFormat,
                                                                         VNKOutputDimensions sourceDimensions) {
  LibraryRecords records;
  // Clears the padding and the fields not set below too, so the library never reads indeterminate
  // bytes.
  std::memset(&records.compressed, 0, sizeof records.compressed);
  std::memset(&records.uncompressed, 0, sizeof records.uncompressed);
  std::memset(&records.operation, 0, sizeof records.operation);

  // The raster follows the ID, not the container: an ID of 1241 gives 1920×1080 even for a
  // 1440×1080 source. Only DNxHR uses the source size, so 1271 at 3840×2160 stays 3840×2160, but
  // falls back to 1920×1080 if either side is not positive.
  if (isOneOf(compressionID, {1250, 1251, 1252, 1258})) {
    records.codedSize = {1280, 720};
  } else if (isDNxHR(compressionID) && sourceDimensions.width > 0 && sourceDimensions.height > 0) {
    records.codedSize = sourceDimensions;
  } else {
    records.codedSize = {1920, 1080};
  }
  // This one pairing is decoded as BGRA. The decode format then differs from the requested one,
  // which makes createLibraryDecoder set up a transfer back to 4:2:2.
  const bool viaBGRA = pixelFormat == kPixelFormat_422YpCbCr8 && compressionID == 1256;
  records.decodeFormat = viaBGRA ? kPixelFormat_32BGRA : pixelFormat;

  DNXCompressedFormat& compressed = records.compressed;
  compressed.size = sizeof(DNXCompressedFormat);
  compressed.width = uint32_t(records.codedSize.width);
  compressed.height = uint32_t(records.codedSize.height);
  compressed.compressionID = compressionID;
  compressed.options[0] = compressed.options[1] = compressed.options[2] = 1;

  DNXUncompressedFormat& uncompressed = records.uncompressed;
  uncompressed.size = sizeof(DNXUncompressedFormat);
  uncompressed.options[0] = uncompressed.options[1] = 1;
  switch (records.decodeFormat) {
    case kPixelFormat_32ARGB:
      uncompressed.colorModel = DNX_COLOR_MODEL_RGB;
      uncompressed.layout = DNX_LAYOUT_ARGB8;
      break;
    case kPixelFormat_32BGRA:
      uncompressed.colorModel = DNX_COLOR_MODEL_RGB;
      uncompressed.layout = DNX_LAYOUT_BGRA8;
      break;
    case kPixelFormat_32RGBA:
      uncompressed.colorModel = DNX_COLOR_MODEL_RGB;
      uncompressed.layout = DNX_LAYOUT_RGBA8;
      break;
    case kPixelFormat_422YpCbCr10:
      uncompressed.colorModel = DNX_COLOR_MODEL_YCBCR;
      uncompressed.layout = DNX_LAYOUT_V210;
      break;
    default:
      uncompressed.colorModel = DNX_COLOR_MODEL_YCBCR;
      uncompressed.layout = DNX_LAYOUT_UYVY8;
      break;
  }
  uncompressed.scanMode = isOneOf(compressionID, {1241, 1242, 1243, 1244, 1260}) ? 1 : 64;
  uncompressed.rasterMode = compressionID == 1244 ? 4 : 1;
  // The rows of a pixel buffer of the decode format at the coded width: width × 2 for '2vuy' and
  // width × 4 for the RGB formats at the fixed rasters, the v210 row for 'v210'.
  const size_t minimumRow = PixelBuffer::minimumBytesPerRow(records.decodeFormat, records.codedSize.width);
  const size_t alignment = PixelBuffer::kRowAlignment;
  // Rounds up to a multiple of the alignment A: a row of A bytes stays A, one of A + 1 becomes 2A.
  // decodeSampleBuffer refuses a buffer whose real row length differs from this value.
  uncompressed.bytesPerRow = uint32_t((minimumRow + alignment - 1) / alignment * alignment);

  DNXOperation& operation = records.operation;
  operation.size = sizeof(DNXOperation);
  operation.operation = 2;
  operation.options = 1;
  operation.flags = 1;
  return records;
}

std::optional<uint32_t> VNKDNxHDDecoder::compressionIDFromARES(const QByteArray& payload) {
  // The ID fills bytes 8 to 11, so 12 bytes are the least that can hold it. A shorter payload
  // counts as no ID, and setup() then leaves the choice to the first picture.
  if (payload.size() < 12) return std::nullopt;
  return readBigEndian32(reinterpret_cast<const uint8_t*>(payload.constData()) + 8);
}

std::optional<uint32_t> VNKDNxHDDecoder::compressionIDFromPicture(const uint8_t* data, size_t size) {
  // Header prefix 00 00 02 80, then 01 (DNxHD) or a later header version.
  if (!data || size < 44 || data[0] != 0 || data[1] != 0 || data[2] != 0x02 || data[3] != 0x80) return std::nullopt;
  // The ID fills bytes 40 to 43, hence the minimum of 44 bytes above.
  return readBigEndian32(data + 40);
}

VNKDNxHDDecoder::VNKDNxHDDecoder(FormatDescription::Ptr videoFormatDescription)
    : videoFormatDescription_(std::move(videoFormatDescription)) {
  // Without a description the decoder can still be constructed, but setup() returns false.
  if (videoFormatDescription_) {
    const VideoDimensions dimensions = videoFormatDescription_->dimensions();
    outputDimensions_ = {dimensions.width, dimensions.height};
  }
}

VNKDNxHDDecoder::~VNKDNxHDDecoder() { releaseAll(); }

// Begins by releasing everything, so it can be called again on a decoder in use. Each false return
// leaves no library use behind. True does not mean that a library decoder exists yet, only that
// the pool and the library are ready.
bool VNKDNxHDDecoder::setup() {
  releaseAll();
  if (!videoFormatDescription_) return false;
  pixelBufferPool_ = PixelBufferPool::create(outputDimensions_.width, outputDimensions_.height, pixelFormat_);
  if (!pixelBufferPool_) return false;

  std::optional<uint32_t> compressionID;
  const QVariantMap atoms = videoFormatDescription_->extension(kFormatDescriptionExtension_SampleDescriptionExtensionAtoms).toMap();
  if (const auto ares = atoms.constFind(QStringLiteral("ARES")); ares != atoms.constEnd()) {
    compressionID = compressionIDFromARES(ares.value().toByteArray());
  }

  // Acquired even when the ID is still unknown, so a library that cannot be loaded is reported
  // here and not at the first picture.
  library_ = acquireLibrary();
  if (!library_) {
    releaseAll();
    return false;
  }
  // Without an 'ARES' payload the first picture's header gives the compression ID.
  if (!compressionID) return true;
  if (!createLibraryDecoder(*compressionID)) {
    releaseAll();
    return false;
  }
  return true;
}

// Needs library_ and the format description to be set. A failure also gives up the library use, so
// later samples are reported as failed until setup() runs again.
bool VNKDNxHDDecoder::createLibraryDecoder(uint32_t compressionID) {
  compressionID_ = compressionID;
  const VideoDimensions source = videoFormatDescription_->dimensions();
  const LibraryRecords records = recordsForCompressionID(compressionID, pixelFormat_, {source.width, source.height});
  // Kept so that each target buffer can be checked against the row length the library was told.
  decodeBytesPerRow_ = records.uncompressed.bytesPerRow;

  DNXDecoder* decoder = nullptr;
  const int result = library_->createDecoder(&records.compressed, &records.uncompressed, &records.operation, &decoder);
  if (result != 0) {
    logController().logMessageWithLevel(VNKLogLevelError, true, "Error: Could not create DNxHD decoder (%i)", result);
    releaseLibrary();
    return false;
  }
  avidDecoder_ = decoder;

  // With equal size and format the library writes directly into the output buffer. Otherwise, as
  // with a 1920×1080 raster for a 1440×1080 output, it needs an intermediate buffer and a session
  // to transfer from it.
  if (records.codedSize == outputDimensions_ && records.decodeFormat == pixelFormat_) return true;
  tempPixelBuffer_ = PixelBuffer::create(records.codedSize.width, records.codedSize.height, records.decodeFormat);
  if (!tempPixelBuffer_) {
    releaseLibrary();
    return false;
  }
  pixelTransferSession_ = std::make_unique<PixelTransferSession>();
  return true;
}

// The decoder goes first, because deleting it calls through library_ and the last user's release
// finalises the library. Clearing both pointers makes a second call harmless and pairs each
// acquire with one release.
void VNKDNxHDDecoder::releaseLibrary() {
  if (avidDecoder_) {
    library_->deleteDecoder(avidDecoder_);
    avidDecoder_ = nullptr;
  }
  if (library_) {
    library_ = nullptr;
    releaseLibraryUser();
  }
}

void VNKDNxHDDecoder::releaseAll() {
  // Dropped with the pool, so the next picture describes its own buffer and not one of an earlier
  // setup.
  outVideoFormatDescription_.reset();
  pixelBufferPool_.reset();
  pixelTransferSession_.reset();
  tempPixelBuffer_.reset();
  releaseLibrary();
}

void VNKDNxHDDecoder::failed(const SampleBuffer& sampleBuffer) {
  if (delegate_) delegate_->decodingFailedForPresentationTimestamp(sampleBuffer.presentationTimeStamp());
}

void VNKDNxHDDecoder::decodeSampleBuffer(const SampleBuffer::Ptr& sampleBuffer, bool shouldOutput) {
  (void)shouldOutput;  // every sample gives a picture
  if (!sampleBuffer) return;
  // There is no pool before a successful setup(), so such samples end in a failure report and
  // never reach the library.
  std::shared_ptr<PixelBuffer> pixelBuffer = pixelBufferPool_ ? pixelBufferPool_->createPixelBuffer() : nullptr;
  if (!pixelBuffer) {
    failed(*sampleBuffer);
    return;
  }
  const BlockBuffer& data = sampleBuffer->dataBuffer();

  // Creates the decoder late when setup() found no ID. An unreadable header fails only this
  // sample: the library stays acquired and the next picture is tried.
  if (!avidDecoder_) {
    const std::optional<uint32_t> compressionID = compressionIDFromPicture(data.data(), data.size());
    // The flag limits the warning to one, since the search repeats for each sample until an ID is
    // found.
    if (library_ && !compressionID && !loggedMissingCompressionID_) {
      logController().logMessageWithLevel(VNKLogLevelWarning, true, "Error: Could not get ARES atom to setup DNxHD decoder");
      loggedMissingCompressionID_ = true;
    }
    if (!library_ || !compressionID || !createLibraryDecoder(*compressionID)) {
      failed(*sampleBuffer);
      return;
    }
  }

  // The session is created only after the temporary buffer exists, so testing the session is
  // enough to dereference the buffer.
  PixelBuffer& target = pixelTransferSession_ ? *tempPixelBuffer_ : *pixelBuffer;
  // Starts as an error, so a sample that fails the checks below takes the same failure path as a
  // failed decode.
  int result = DNX_ERROR_INVALID_ARGUMENT;
  // The library takes both sizes as 32-bit values, so larger ones would be cut short. A different
  // row length would put the rows in the wrong places.
  if (!data.isEmpty() && data.size() <= UINT32_MAX && target.bytesPerRow() == decodeBytesPerRow_ &&
      target.dataSize() <= UINT32_MAX) {
    target.lockBaseAddress();
    result = library_->decodeFrame(avidDecoder_, data.data(), target.baseAddress(), uint32_t(data.size()),
                                   uint32_t(target.dataSize()));
    target.unlockBaseAddress();
  }
  // Runs only after a good decode, and its own result then decides whether the picture counts as
  // failed.
  if (result == 0 && pixelTransferSession_) result = pixelTransferSession_->transferImage(*tempPixelBuffer_, *pixelBuffer);
  if (result != 0) {
    failed(*sampleBuffer);
    return;
  }

  // Built from the first good picture and shared by those that follow, until releaseAll() clears
  // it.
  if (!outVideoFormatDescription_) outVideoFormatDescription_ = FormatDescription::createForImageBuffer(*pixelBuffer);
  // The picture carries no decode time of its own; the sample's decode time goes to the delegate
  // as a separate argument.
  const SampleTimingInfo timing{sampleBuffer->duration(), sampleBuffer->presentationTimeStamp(), MediaTime::invalid()};
  SampleBuffer::Ptr picture = SampleBuffer::createForImageBuffer(pixelBuffer, outVideoFormatDescription_, timing);
  if (!picture) {
    failed(*sampleBuffer);
    return;
  }
  if (delegate_) delegate_->didDecompressSampleBuffer(picture, sampleBuffer->decodeTimeStamp());
}
