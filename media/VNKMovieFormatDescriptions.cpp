/*
 * Turns the stream parameters that FFmpeg reports into format descriptions for video, audio and
 * time code tracks. Each track type has one entry method; for video and audio it switches on the
 * codec and lets helpers settle what the container leaves open. Where the parameters are not
 * enough, the helpers look into the stream's first packet, which is fetched on demand and kept for
 * the rest of the call. The video helpers also correct height, field order and decoded height
 * through references, so the result must be filled after they have run. A stream that cannot be
 * described gives no description instead of a guessed one.
 */
#include "VNKMovieFormatDescriptions.h"

#include "VNKLogController.h"
#include "VNKMPEG2Utilities.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr int32_t kAssetTypeQuickTime = 1;
constexpr int32_t kAssetTypeMXF = 2;

// FFmpeg numbers these 0 to 3, and 1, 2 and 3 match the results of
// VNKMPEG2Utilities::parseBufferForFieldOrder, so a parsed value can be stored as it is.
constexpr int kFieldOrderUnknown = AV_FIELD_UNKNOWN;
constexpr int kFieldOrderProgressive = AV_FIELD_PROGRESSIVE;
constexpr int kFieldOrderTopFirst = AV_FIELD_TT;
constexpr int kFieldOrderBottomFirst = AV_FIELD_BB;

// FFmpeg keeps a tag least significant byte first; this gives it in reading order.
uint32_t tagFourCC(uint32_t codecTag) {
  // For 'avc1' FFmpeg holds 0x31637661, with 'a' lowest; the result is 0x61766331, which compares
  // equal to fourCC("avc1").
  return ((codecTag & 0xFF) << 24) | (((codecTag >> 8) & 0xFF) << 16) | (((codecTag >> 16) & 0xFF) << 8) |
         (codecTag >> 24);
}

template <typename Codes>
bool isOneOf(uint32_t code, const Codes& codes) {
  return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

// A braced list cannot be deduced by the template above, so inline lists need this overload.
bool isOneOf(uint32_t code, std::initializer_list<uint32_t> codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

uint32_t readBigEndian32(const char* bytes) {
  // Plain char may be signed; without the cast a byte of 0x80 or more would spread ones over the
  // higher bytes.
  const auto* b = reinterpret_cast<const uint8_t*>(bytes);
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

// Overwrites four bytes in place; the array must already reach to offset + 3.
void writeBigEndian32(QByteArray& bytes, int offset, uint32_t value) {
  bytes[offset] = char(value >> 24);
  bytes[offset + 1] = char(value >> 16);
  bytes[offset + 2] = char(value >> 8);
  bytes[offset + 3] = char(value);
}

QByteArray extraData(const AVCodecParameters& codec) {
  // Missing extra data becomes an empty array, so callers can test the size alone.
  if (!codec.extradata || codec.extradata_size <= 0) return {};
  return QByteArray(reinterpret_cast<const char*>(codec.extradata), codec.extradata_size);
}

// Reads the first packet at most once.
class FirstPacket {
 public:
  // Keeps a reference, so the source must outlive this object.
  explicit FirstPacket(const VNKFirstPacketSource& source) : source_(source) {}
  const std::optional<QByteArray>& get() {
    if (!read_) {
      // Marked before the call, so a source that yields nothing is not asked again.
      read_ = true;
      if (source_) packet_ = source_();
    }
    return packet_;
  }

 private:
  const VNKFirstPacketSource& source_;
  bool read_ = false;
  std::optional<QByteArray> packet_;
};

// Writes fieldOrder only on success, so a failed parse keeps the caller's earlier value.
bool parseFieldOrder(const QByteArray& packet, int* fieldOrder) {
  int32_t value = 0;
  if (!VNKMPEG2Utilities::parseBufferForFieldOrder(reinterpret_cast<const uint8_t*>(packet.constData()),
                                                   size_t(packet.size()), &value))
    return false;
  *fieldOrder = value;
  return true;
}

// What the codec rules decide for the description. The atoms are written only when hasAtoms is
// set, whatever the map holds.
struct VideoChoice {
  uint32_t subtype = 0;  // 0: no description
  uint32_t profile = 0;  // MPEG-2 profile, 0 for none
  QVariantMap atoms;
  bool hasAtoms = false;
};

// The MPEG-2 rules: profile, field order and, for IMX, height and decoded height.
void chooseMPEG2(int32_t assetType, uint32_t tag, int width, int& height, int& fieldOrder, double& decodedHeight,
                 FirstPacket& firstPacket, VideoChoice& choice) {
  // Set before any of the returns below: MPEG-2 video gets a description even when no profile is
  // recognised.
  choice.subtype = fourCC("mp2v");
  static constexpr uint32_t kProgressiveProfiles[] = {
      fourCC("hdv1"), fourCC("hdv4"), fourCC("hdv5"), fourCC("hdv6"), fourCC("hdv7"), fourCC("hdv8"),
      fourCC("hdv9"), fourCC("hdva"), fourCC("xdv1"), fourCC("xdv4"), fourCC("xdv5"), fourCC("xdv6"),
      fourCC("xdv7"), fourCC("xdv8"), fourCC("xdv9"), fourCC("xdva"), fourCC("xdvd"), fourCC("xdve"),
      fourCC("xdvf"), fourCC("xd51"), fourCC("xd54"), fourCC("xd55"), fourCC("xd59"), fourCC("xd5a"),
      fourCC("xd5d"), fourCC("xd5e"), fourCC("xd5f"), fourCC("xdhd"), fourCC("xdh2")};
  static constexpr uint32_t kInterlacedProfiles[] = {
      fourCC("hdv2"), fourCC("hdv3"), fourCC("xdv2"), fourCC("xdv3"),
      fourCC("xdvb"), fourCC("xdvc"), fourCC("xd5b"), fourCC("xd5c")};
  static constexpr uint32_t kIMXProfiles[] = {fourCC("mx3n"), fourCC("mx3p"), fourCC("mx4n"),
                                                               fourCC("mx4p"), fourCC("mx5n"), fourCC("mx5p")};
  // These tags settle the field order themselves and override what the container reported.
  if (isOneOf(tag, kProgressiveProfiles)) {
    choice.profile = tag;
    fieldOrder = kFieldOrderProgressive;
    return;
  }
  // Here the container's field order stays, even when it is unknown.
  if (isOneOf(tag, kInterlacedProfiles)) {
    choice.profile = tag;
    return;
  }
  if (isOneOf(tag, kIMXProfiles)) {
    if (width == 720 && height != 512 && height != 608) {
      // The height grows to the full coded size while decodedHeight keeps the picture lines: 486
      // becomes 512 with 486 decoded, and 576 becomes 608 with 576 decoded.
      if (height <= 512) {
        height = 512;
        fieldOrder = kFieldOrderBottomFirst;
        decodedHeight = 486;
      } else {
        height = 608;
        fieldOrder = kFieldOrderTopFirst;
        decodedHeight = 576;
      }
      choice.profile = tag;
    }
    return;
  }
  // Outside MXF the packet can add only the field order, so with a known order it is not read. MXF
  // goes on, because its profile is found from the sequence header.
  if (assetType != kAssetTypeMXF && fieldOrder != kFieldOrderUnknown) return;
  const std::optional<QByteArray>& packet = firstPacket.get();
  if (!packet) return;
  if (fieldOrder == kFieldOrderUnknown) parseFieldOrder(*packet, &fieldOrder);
  if (assetType != kAssetTypeMXF) return;
  int32_t codedWidth = 0, codedHeight = 0, bitrate = 0;
  if (!VNKMPEG2Utilities::parseBufferForWidth(reinterpret_cast<const uint8_t*>(packet->constData()),
                                              size_t(packet->size()), &codedWidth, &codedHeight, &bitrate))
    return;
  // Only these two coded sizes qualify for an IMX profile; other MXF video keeps plain 'mp2v'.
  if (codedWidth != 720 || (codedHeight != 608 && codedHeight != 512)) return;
  char rate = 0;
  // In units of 400 bit/s: 75000 is 30 Mbit/s, 100000 is 40 and 125000 is 50. Any other rate gives
  // no profile.
  switch (bitrate) {
    case 75000: rate = '3'; break;
    case 100000: rate = '4'; break;
    case 125000: rate = '5'; break;
    default: return;
  }
  const bool pal = codedHeight == 608;
  // 608 lines at 125000 give "mx5p", and 512 lines at 75000 give "mx3n".
  const char profile[5] = {'m', 'x', rate, pal ? 'p' : 'n', '\0'};
  choice.profile = fourCC(profile);
  decodedHeight = pal ? 576 : 486;
  // Once the profile is certain, the order in the picture data replaces the container's; if it
  // cannot be parsed, the earlier one stays.
  parseFieldOrder(*packet, &fieldOrder);
}

// DV by its tag, else by the size of its first frame.
void chooseDV(uint32_t tag, int height, int& fieldOrder, FirstPacket& firstPacket, VideoChoice& choice) {
  if (isOneOf(tag, {fourCC("dv5n"), fourCC("dv5p"), fourCC("dvc "), fourCC("dvpp"), fourCC("dvcp")})) {
    choice.subtype = tag;
    fieldOrder = kFieldOrderBottomFirst;
    return;
  }
  // These tags are taken over as they are and leave the field order to the container.
  if (isOneOf(tag, {fourCC("dvh2"), fourCC("dvh3"), fourCC("dvh5"), fourCC("dvh6"), fourCC("dvhp"), fourCC("dvhq")})) {
    choice.subtype = tag;
    return;
  }
  // Without a known tag the choice rests on the packet. If there is none, or its size is not
  // listed, the subtype stays 0 and no description is made.
  const std::optional<QByteArray>& packet = firstPacket.get();
  if (!packet) return;
  const auto* b = reinterpret_cast<const uint8_t*>(packet->constData());
  switch (packet->size()) {
    case 120000:
      choice.subtype = fourCC("dvc ");
      fieldOrder = kFieldOrderBottomFirst;
      break;
    case 144000: {
      // The case value guarantees 144000 bytes, so index 451 is in range. All three tests must
      // hold for 'dvpp'; otherwise the result is 'dvcp'.
      const bool dvcpro = (b[3] & 0x80) && (b[451] & 0x1F) == 0 && (b[4] & 0x07) != 0;
      choice.subtype = dvcpro ? fourCC("dvpp") : fourCC("dvcp");
      fieldOrder = kFieldOrderBottomFirst;
      break;
    }
    // Two formats share this frame size, and 288000 likewise, so the height decides. With 720
    // lines the field order is left alone; otherwise it is bottom field first.
    case 240000:
      if (height == 720) {
        choice.subtype = fourCC("dvhp");
      } else {
        choice.subtype = fourCC("dv5n");
        fieldOrder = kFieldOrderBottomFirst;
      }
      break;
    case 288000:
      if (height == 720) {
        choice.subtype = fourCC("dvhq");
      } else {
        choice.subtype = fourCC("dv5p");
        fieldOrder = kFieldOrderBottomFirst;
      }
      break;
    case 480000: choice.subtype = fourCC("dvh6"); break;
    case 576000: choice.subtype = fourCC("dvh5"); break;
    default: break;
  }
}

// DNxHD: the 'ARES' atom from QuickTime extra data, else one built from the first packet's CID.
void chooseDNxHD(int32_t assetType, const AVCodecParameters& codec, int& fieldOrder, FirstPacket& firstPacket,
                 VideoChoice& choice) {
  choice.subtype = fourCC("AVdn");
  choice.hasAtoms = true;
  uint32_t cid = 0;
  bool foundAtom = false;
  // Each atom in the extra data is a 4-byte size that counts its own 8-byte head, a 4-byte type
  // and then the payload.
  if (assetType == kAssetTypeQuickTime) {
    const QByteArray data = extraData(codec);
    qsizetype position = 0;
    while (data.size() - position >= 8) {
      const uint32_t size = readBigEndian32(data.constData() + position);
      // A size below 8 could keep the walk from advancing, and one beyond the remaining bytes
      // would lead outside the data; both end it.
      if (size < 8 || size > uint64_t(data.size() - position)) break;
      if (readBigEndian32(data.constData() + position + 4) == fourCC("ARES")) {
        if (!choice.atoms.contains(QStringLiteral("ARES"))) {
          // The first 'ARES' is kept, without its 8-byte head.
          choice.atoms.insert(QStringLiteral("ARES"), data.mid(position + 8, size - 8));
        }
        // Offset 16 in the atom is offset 8 in its payload, the same place the CID is written to
        // below. Reading it takes 20 bytes.
        if (size >= 20) cid = readBigEndian32(data.constData() + position + 16);
        foundAtom = true;
      }
      position += size;
    }
  }
  // FFmpeg's QuickTime demuxer does not keep 'ARES' in the extra data: build it as for other files.
  if (!foundAtom) {
    const std::optional<QByteArray>& packet = firstPacket.get();
    // A packet that is missing or shorter than 44 bytes leaves the CID at 0, which counts as
    // progressive below.
    if (packet && packet->size() >= 44) cid = readBigEndian32(packet->constData() + 40);
  }
  // Must come before the atom is built, since the atom's height and scan fields depend on the
  // order settled here.
  if (fieldOrder == kFieldOrderUnknown) {
    fieldOrder = isOneOf(cid, {1241, 1242, 1243, 1244, 1260}) ? kFieldOrderTopFirst : kFieldOrderProgressive;
  }
  // An atom taken from the file is passed on unchanged.
  if (foundAtom) return;
  const bool interlaced = fieldOrder == kFieldOrderTopFirst;
  // Fields not written below stay zero. For a height of 1080, interlaced video stores 540, 2 and 4
  // at offsets 16, 20 and 28; progressive video stores 1080, 1 and 5.
  QByteArray payload(112, '\0');
  payload.replace(0, 8, "ARES0001");
  writeBigEndian32(payload, 8, cid);
  writeBigEndian32(payload, 12, uint32_t(codec.width));
  writeBigEndian32(payload, 16, uint32_t(interlaced ? codec.height / 2 : codec.height));
  writeBigEndian32(payload, 20, interlaced ? 2 : 1);
  writeBigEndian32(payload, 28, interlaced ? 4 : (codec.height == 1080 ? 5 : 6));
  choice.atoms.insert(QStringLiteral("ARES"), payload);
}

AVRational sampleAspectRatio(const AVStream& stream) {
  // The stream's ratio wins when it is set; the codec's is returned unchecked and may be 0/1.
  if (stream.sample_aspect_ratio.num > 0 && stream.sample_aspect_ratio.den > 0) return stream.sample_aspect_ratio;
  return stream.codecpar->sample_aspect_ratio;
}

}  // namespace

// Starts from the container's values, lets the codec's case adjust them, then builds the
// extensions from the adjusted ones. Without codec parameters the result is returned as
// constructed.
VNKMovieVideoDescription VNKMovieFormatDescriptions::createVideoFormatDescriptionFromVideoStream(
    int32_t assetType, const AVStream& stream, const VNKFirstPacketSource& firstPacketSource) {
  VNKMovieVideoDescription result;
  if (!stream.codecpar) return result;
  const AVCodecParameters& codec = *stream.codecpar;
  const uint32_t tag = tagFourCC(codec.codec_tag);
  int height = codec.height;
  int fieldOrder = codec.field_order;
  double decodedHeight = codec.height;
  // Creating this reads nothing; only the MPEG-2, DV and DNxHD helpers may fetch the packet.
  FirstPacket firstPacket(firstPacketSource);
  VideoChoice choice;

  switch (codec.codec_id) {
    case AV_CODEC_ID_MPEG1VIDEO:
      choice.subtype = fourCC("mp1v");
      break;
    case AV_CODEC_ID_MPEG2VIDEO:
      chooseMPEG2(assetType, tag, codec.width, height, fieldOrder, decodedHeight, firstPacket, choice);
      break;
    case AV_CODEC_ID_MJPEG:
      choice.subtype = fourCC("jpeg");
      result.isIFrameOnlyCodec = true;
      break;
    case AV_CODEC_ID_MPEG4:
      // Without extra data the subtype stays 0, so such a stream gets no description.
      if (codec.extradata_size > 0) {
        choice.subtype = fourCC("mp4v");
        choice.atoms.insert(QStringLiteral("esds"), extraData(codec));
        choice.hasAtoms = true;
      }
      break;
    // FFmpeg demuxes 'v210' as its own codec, not as raw video.
    case AV_CODEC_ID_V210:
      choice.subtype = fourCC("v210");
      result.isIFrameOnlyCodec = result.isUncompressed = true;
      break;
    case AV_CODEC_ID_RAWVIDEO:
      // Raw video is described only in these two pixel layouts.
      if (tag == fourCC("v210") || tag == fourCC("2vuy")) {
        choice.subtype = tag;
        result.isIFrameOnlyCodec = result.isUncompressed = true;
      }
      break;
    case AV_CODEC_ID_DVVIDEO:
      chooseDV(tag, codec.height, fieldOrder, firstPacket, choice);
      // An unrecognised DV variant must not be marked, as it gets no description.
      result.isIFrameOnlyCodec = choice.subtype != 0;
      break;
    case AV_CODEC_ID_H264:
      if (isOneOf(tag, {fourCC("ai12"), fourCC("ai13"), fourCC("ai15"), fourCC("ai16"), fourCC("ai1p"),
                        fourCC("ai1q"), fourCC("ai52"), fourCC("ai53"), fourCC("ai55"), fourCC("ai56"),
                        fourCC("ai5p"), fourCC("ai5q")})) {
        // The tag itself becomes the subtype, so the variant is not lost in a general 'avc1'.
        choice.subtype = tag;
        result.isIFrameOnlyCodec = true;
      } else {
        choice.subtype = fourCC("avc1");
        // Only for this tag is the extra data passed on as 'avcC'; other tags are described as
        // 'avc1' without atoms.
        if (tag == fourCC("avc1") && codec.extradata_size > 0) {
          choice.atoms.insert(QStringLiteral("avcC"), extraData(codec));
          choice.hasAtoms = true;
        }
      }
      break;
    case AV_CODEC_ID_DNXHD:
      chooseDNxHD(assetType, codec, fieldOrder, firstPacket, choice);
      result.isIFrameOnlyCodec = true;
      break;
    case AV_CODEC_ID_PRORES:
      // Other ProRes tags keep subtype 0 and are not described.
      if (isOneOf(tag, {fourCC("apch"), fourCC("apcn"), fourCC("apco"), fourCC("apcs"), fourCC("ap4h"),
                        fourCC("ap4x")})) {
        choice.subtype = tag;
        result.isIFrameOnlyCodec = true;
      }
      break;
    default:
      break;
  }

  // Filled before the subtype test, so the caller gets size, height and field order even for a
  // stream without a description.
  result.decodedFrameSize = QSizeF(codec.width, decodedHeight);
  result.fieldOrder = fieldOrder;
  result.height = height;
  if (choice.subtype == 0) {
    // Keeps the rule that both flags are true only together with a description.
    result.isIFrameOnlyCodec = result.isUncompressed = false;
    return result;
  }

  QVariantMap extensions;
  if (choice.subtype == fourCC("mp2v") && choice.profile != 0) {
    extensions.insert(kFormatDescriptionExtension_ConformsToMPEG2VideoProfile, choice.profile);
  }
  const AVRational aspect = sampleAspectRatio(stream);
  // An unset ratio of 0/1 and square pixels of 1/1 add no extension.
  if (aspect.num >= 2) {
    extensions.insert(kFormatDescriptionExtension_PixelAspectRatio,
                      QVariantMap{{kPixelAspectRatio_HorizontalSpacing, aspect.num},
                                  {kPixelAspectRatio_VerticalSpacing, aspect.den}});
  }
  // Progressive video gets a field count without a detail, the four interlaced orders get both,
  // and an unknown order gets neither.
  switch (fieldOrder) {
    case AV_FIELD_PROGRESSIVE:
      extensions.insert(kFormatDescriptionExtension_FieldCount, 1);
      break;
    case AV_FIELD_TT:
      extensions.insert(kFormatDescriptionExtension_FieldCount, 2);
      extensions.insert(kFormatDescriptionExtension_FieldDetail, kFieldDetail_TemporalTopFirst);
      break;
    case AV_FIELD_BB:
      extensions.insert(kFormatDescriptionExtension_FieldCount, 2);
      extensions.insert(kFormatDescriptionExtension_FieldDetail, kFieldDetail_TemporalBottomFirst);
      break;
    case AV_FIELD_TB:
      extensions.insert(kFormatDescriptionExtension_FieldCount, 2);
      extensions.insert(kFormatDescriptionExtension_FieldDetail, kFieldDetail_SpatialFirstLineEarly);
      break;
    case AV_FIELD_BT:
      extensions.insert(kFormatDescriptionExtension_FieldCount, 2);
      extensions.insert(kFormatDescriptionExtension_FieldDetail, kFieldDetail_SpatialFirstLineLate);
      break;
    default:
      break;
  }
  if (choice.hasAtoms) extensions.insert(kFormatDescriptionExtension_SampleDescriptionExtensionAtoms, choice.atoms);

  // The height is the corrected one: 'mx5p' video reported with 576 lines is described with 608.
  result.description = FormatDescription::createVideo(choice.subtype, codec.width, height, extensions);
  return result;
}

namespace {

// A/52 frame sizes in 16-bit words by frame-size code (0 to 37) and sample-rate code (48, 44.1, 32 kHz).
constexpr uint16_t kAC3FrameSizes[38][3] = {
    {64, 69, 96},       {64, 70, 96},       {80, 87, 120},      {80, 88, 120},      {96, 104, 144},
    {96, 105, 144},     {112, 121, 168},    {112, 122, 168},    {128, 139, 192},    {128, 140, 192},
    {160, 174, 240},    {160, 175, 240},    {192, 208, 288},    {192, 209, 288},    {224, 243, 336},
    {224, 244, 336},    {256, 278, 384},    {256, 279, 384},    {320, 348, 480},    {320, 349, 480},
    {384, 417, 576},    {384, 418, 576},    {448, 487, 672},    {448, 488, 672},    {512, 557, 768},
    {512, 558, 768},    {640, 696, 960},    {640, 697, 960},    {768, 835, 1152},   {768, 836, 1152},
    {896, 975, 1344},   {896, 976, 1344},   {1024, 1114, 1536}, {1024, 1115, 1536}, {1152, 1253, 1728},
    {1152, 1254, 1728}, {1280, 1393, 1920}, {1280, 1394, 1920}};

constexpr uint32_t kAC3FrameBytes = 1536;

// Fills rate, channels and frames per packet from an AC-3 sync frame; false when it cannot be
// described.
bool describeAC3(const QByteArray& packet, AudioStreamBasicDescription& asbd) {
  // The highest index read below is 6, so eight bytes are enough.
  if (packet.size() < 8) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(packet.constData());
  static constexpr double kRates[3] = {48000, 44100, 32000};
  const int rateCode = b[4] >> 6;
  // Two bits can hold 3, but the rate tables have entries for 0 to 2 only.
  if (rateCode == 3) return false;
  const int sizeCode = b[4] & 0x3F;
  // Six bits reach 63 while the size table ends at 37.
  if (sizeCode > 37) return false;
  static constexpr uint32_t kChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
  const int mode = b[6] >> 5;
  // The low-frequency channel's bit follows optional 2-bit fields whose number depends on the
  // mode: none in modes 0 and 1, two in 5 and 7, otherwise one. A byte of 0xE1 is mode 7 with bit
  // 0 set, giving 5 + 1 = 6 channels.
  int lfeBit = 2;
  if (mode == 0 || mode == 1) lfeBit = 4;
  else if (mode == 5 || mode == 7) lfeBit = 0;
  asbd.mSampleRate = kRates[rateCode];
  asbd.mChannelsPerFrame = kChannels[mode] + ((b[6] >> lfeBit) & 1);
  asbd.mFramesPerPacket = uint32_t(kAC3FrameSizes[sizeCode][rateCode]) * 2;
  return asbd.mFramesPerPacket == kAC3FrameBytes;
}

// DVD LPCM header byte: only 16-bit samples are described; 20, 24 and 28 bits are stored in grouped
// sample pairs, which big-endian linear PCM does not describe.
bool describePCMDVD(const QByteArray& packet, AudioStreamBasicDescription& asbd) {
  // Only byte 1 is used, but the packet must have three bytes.
  if (packet.size() < 3) return false;
  const uint8_t header = uint8_t(packet[1]);
  static constexpr double kRates[4] = {48000, 96000, 44100, 32000};
  // A header byte of 0x01 gives 16 bits, 48000 Hz and 2 channels, hence 4 bytes per frame. The
  // test that follows comes before the first write, so a refused packet leaves asbd untouched.
  const uint32_t bits = 16 + 4 * ((header >> 6) & 3);
  if (bits != 16) return false;
  asbd.mSampleRate = kRates[(header >> 4) & 3];
  asbd.mChannelsPerFrame = (header & 7) + 1;
  asbd.mBitsPerChannel = bits;
  asbd.mFormatID = kAudioFormatLinearPCM;
  asbd.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsPacked;
  asbd.mFramesPerPacket = 1;
  asbd.mBytesPerFrame = asbd.mBytesPerPacket = asbd.mChannelsPerFrame * ((bits + 7) / 8);
  return true;
}

}  // namespace

// Begins with the container's rate and channel count; the codec's case then adds the format
// through one of the three lambdas or from the first packet. Returns null when the codec is not
// listed, the packet is needed but unusable, or a basic value is still zero.
FormatDescription::Ptr VNKMovieFormatDescriptions::createAudioFormatDescriptionFromAudioStream(
    int32_t assetType, const AVStream& stream, const VNKFirstPacketSource& firstPacketSource,
    const QString& fileName) {
  if (!stream.codecpar) return nullptr;
  const AVCodecParameters& codec = *stream.codecpar;
  AudioStreamBasicDescription asbd;
  asbd.mSampleRate = codec.sample_rate;
  // A negative count would turn into a huge unsigned number, so it is clamped to 0 and refused by
  // the last check.
  asbd.mChannelsPerFrame = uint32_t(std::max(codec.ch_layout.nb_channels, 0));
  const uint32_t channels = asbd.mChannelsPerFrame;
  // FFmpeg returns 0 for codecs without a fixed sample size; only the PCM lambdas use the value.
  const uint32_t bits = uint32_t(std::max(av_get_bits_per_sample(codec.codec_id), 0));
  QByteArray magicCookie;
  FirstPacket firstPacket(firstPacketSource);

  auto integerPCM = [&](uint32_t flags) {
    asbd.mFormatID = kAudioFormatLinearPCM;
    asbd.mFormatFlags = flags | ((bits % 8 == 0) ? kAudioFormatFlagIsPacked : kAudioFormatFlagIsAlignedHigh);
    asbd.mFramesPerPacket = 1;
    // The container's sample size wins when given; otherwise the codec's bits are rounded up to
    // whole bytes. Stereo with 24 bits gives 2 * 3 = 6 bytes either way.
    asbd.mBytesPerFrame = asbd.mBytesPerPacket = codec.bits_per_coded_sample > 0
                                                     ? channels * uint32_t(codec.bits_per_coded_sample / 8)
                                                     : channels * ((bits + 7) / 8);
    asbd.mBitsPerChannel = bits;
  };
  auto wholeBytes = [&](uint32_t format, uint32_t flags) {
    asbd.mFormatID = format;
    asbd.mFormatFlags = flags;
    asbd.mFramesPerPacket = 1;
    // No rounding is needed, as the codecs sent here have 8, 32 or 64 bits: stereo 32-bit float
    // gives 8 bytes per frame.
    asbd.mBytesPerFrame = asbd.mBytesPerPacket = channels * (bits / 8);
    asbd.mBitsPerChannel = bits;
  };
  // Leaves the byte sizes and the bits per channel as they were.
  auto compressed = [&](uint32_t format, uint32_t framesPerPacket) {
    asbd.mFormatID = format;
    asbd.mFramesPerPacket = framesPerPacket;
  };

  switch (codec.codec_id) {
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S8:
      // Little-endian is expressed by leaving out the big-endian flag, just as unsigned samples
      // are by leaving out the signed one.
      integerPCM(kAudioFormatFlagIsSignedInteger);
      break;
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S32BE:
    case AV_CODEC_ID_PCM_S24BE:
      integerPCM(kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsBigEndian);
      break;
    case AV_CODEC_ID_PCM_U16LE:
    case AV_CODEC_ID_PCM_U32LE:
    case AV_CODEC_ID_PCM_U24LE:
    case AV_CODEC_ID_PCM_U8:
      integerPCM(0);
      break;
    case AV_CODEC_ID_PCM_U16BE:
    case AV_CODEC_ID_PCM_U32BE:
    case AV_CODEC_ID_PCM_U24BE:
      integerPCM(kAudioFormatFlagIsBigEndian);
      break;
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F64BE:
      wholeBytes(kAudioFormatLinearPCM,
                 kAudioFormatFlagIsFloat | kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsPacked);
      break;
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F64LE:
      wholeBytes(kAudioFormatLinearPCM, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked);
      break;
    case AV_CODEC_ID_PCM_MULAW:
      wholeBytes(fourCC("ulaw"), 0);
      break;
    case AV_CODEC_ID_PCM_ALAW:
      wholeBytes(fourCC("alaw"), 0);
      break;
    case AV_CODEC_ID_PCM_DVD: {
      const std::optional<QByteArray>& packet = firstPacket.get();
      // Rate, channels and sample size come from the packet's header byte and replace the
      // container's values, so without a readable packet there is no description.
      if (!packet || !describePCMDVD(*packet, asbd)) return nullptr;
      break;
    }
    case AV_CODEC_ID_ADPCM_IMA_QT:
      compressed(fourCC("ima4"), 64);
      asbd.mBytesPerPacket = 68;
      break;
    case AV_CODEC_ID_MP1:
      compressed(fourCC(".mp1"), 1152);
      break;
    case AV_CODEC_ID_MP2:
      compressed(fourCC(".mp2"), 1152);
      break;
    case AV_CODEC_ID_MP3:
      compressed(fourCC(".mp3"), 1152);
      break;
    case AV_CODEC_ID_AAC:
      compressed(fourCC("aac "), 1024);
      if (codec.extradata_size >= 7) magicCookie = extraData(codec).mid(4);
      break;
    case AV_CODEC_ID_AC3: {
      compressed(fourCC("ac-3"), 0);
      const std::optional<QByteArray>& packet = firstPacket.get();
      if (!packet || !describeAC3(*packet, asbd)) return nullptr;
      break;
    }
    case AV_CODEC_ID_ALAC:
      compressed(fourCC("alac"), 4096);
      // The cookie is the whole extra data, and is empty when there is none.
      magicCookie = extraData(codec);
      break;
    default:
      return nullptr;
  }

  const uint32_t tag = tagFourCC(codec.codec_tag);
  // In QuickTime files this codec is accepted only with the tag 'lpcm', 'sowt' or none. Another
  // tag is logged as an error to be shown, and the track gets no description.
  if (assetType == kAssetTypeQuickTime && codec.codec_id == AV_CODEC_ID_PCM_S16LE && codec.codec_tag != 0 &&
      tag != fourCC("lpcm") && tag != fourCC("sowt")) {
    VNKLogController::sharedLogController().logMessage(
        QStringLiteral("%1: Unknown audio format (%2)").arg(fileName).arg(int32_t(codec.codec_tag)), 0, true);
    return nullptr;
  }
  // Rate and channel count may come straight from the container and be 0; such a stream is
  // refused.
  if (asbd.mFormatID == 0 || asbd.mSampleRate == 0 || asbd.mChannelsPerFrame == 0) return nullptr;
  return FormatDescription::createAudio(asbd, {}, magicCookie);
}

// The frame duration comes from the video stream, while frames per second and the drop-frame flag
// come from the time code track. Null means the stream is not a 'tmcd' data stream.
FormatDescription::Ptr VNKMovieFormatDescriptions::createTimeCodeFormatDescriptionFromTimeCodeStream(
    const AVStream& timeCodeStream, const AVStream* videoStream) {
  if (!timeCodeStream.codecpar) return nullptr;
  const AVCodecParameters& codec = *timeCodeStream.codecpar;
  if (codec.codec_type != AVMEDIA_TYPE_DATA || tagFourCC(codec.codec_tag) != fourCC("tmcd")) return nullptr;

  // Keeps its default value when there is no video stream or its counts are unusable.
  MediaTime frameDuration;
  if (videoStream && videoStream->nb_frames > 0 && videoStream->duration > 0 && videoStream->time_base.den > 0) {
    // The division comes first and is in whole ticks: 300300 ticks over 300 frames at 1/30000 give
    // 1001/30000.
    frameDuration = MediaTime::make(videoStream->duration / videoStream->nb_frames * videoStream->time_base.num,
                                    videoStream->time_base.den);
  }

  // The track's sample description: flags at 4 (bit 0 drop frame), time scale at 8, frame
  // duration at 12, frames per second at 16.
  uint32_t frameQuanta = 0;
  uint32_t flags = 0;
  const QByteArray data = extraData(codec);
  // Seventeen bytes cover both reads, since the last one is the single byte at index 16.
  if (data.size() >= 17) {
    if (readBigEndian32(data.constData() + 4) & 1) flags |= TimeCodeFormatDescription::kFlagDropFrame;
    frameQuanta = uint8_t(data[16]);
  } else if (timeCodeStream.avg_frame_rate.num > 0 && timeCodeStream.avg_frame_rate.den > 0) {
    // Rounds to the nearest whole number: 30000/1001 is about 29.97 and gives 30. If this rate is
    // missing too, 0 is passed on.
    frameQuanta = uint32_t(av_q2d(timeCodeStream.avg_frame_rate) + 0.5);
  }
  return FormatDescription::createTimeCode(kTimeCodeFormatType_TimeCode32, frameDuration, frameQuanta, flags);
}
