/*
 * Turns four-character codec codes into names for display and tells whether a code is an image or
 * a sound format. The public functions that take a QVariant first reduce it to a 32-bit code with
 * codeFromNumber, then search constant tables for it. A code without a name is spelled out as its
 * four characters, so the describing functions always return some text. Nothing here changes after
 * compilation, so calls need no order and no lock.
 */
#include "CodecTypeDescription.h"

#include <cmath>
#include <iterator>

#include "FourCC.h"

namespace {

struct CodecName {
  uint32_t code;
  const char* name;  // UTF-8
};

// Codes match exactly, with case and padding spaces: "AVdn" and "dvc " are found only in that
// form. Several codes share a name, as "ai12" and "ai13" do, so a name cannot be turned back into
// its code.
constexpr CodecName kVideoCodecNames[] = {
    {fourCC("apch"), "Apple ProRes 422 (HQ)"},
    {fourCC("apcn"), "Apple ProRes 422"},
    {fourCC("apco"), "Apple ProRes 422 (Proxy)"},
    {fourCC("apcs"), "Apple ProRes 422 (LT)"},
    {fourCC("ap4h"), "Apple ProRes 4444"},
    {fourCC("avc1"), "H.264"},
    {fourCC("ai12"), "AVC-Intra 100M 1080p"},
    {fourCC("ai13"), "AVC-Intra 100M 1080p"},
    {fourCC("ai15"), "AVC-Intra 100M 1080i"},
    {fourCC("ai16"), "AVC-Intra 100M 1080i"},
    {fourCC("ai1p"), "AVC-Intra 100M 720p"},
    {fourCC("ai1q"), "AVC-Intra 100M 720p"},
    {fourCC("ai52"), "AVC-Intra 50M 1080p"},
    {fourCC("ai53"), "AVC-Intra 50M 1080p"},
    {fourCC("ai55"), "AVC-Intra 50M 1080i"},
    {fourCC("ai56"), "AVC-Intra 50M 1080i"},
    {fourCC("ai5p"), "AVC-Intra 50M 720p"},
    {fourCC("ai5q"), "AVC-Intra 50M 720p"},
    {fourCC("AVdn"), "DNxHD"},
    {fourCC("2vuy"), "YUV 8 bits"},
    {fourCC("dvc "), "DV/DVCPRO NTSC"},
    {fourCC("dvcp"), "DV - PAL"},
    {fourCC("dvpp"), "DVCPRO - PAL"},
    {fourCC("dv5n"), "DVCPRO50 - NTSC"},
    {fourCC("dv5p"), "DVCPRO50 - PAL"},
    {fourCC("dvh2"), "DVCPRO HD (1080p25)"},
    {fourCC("dvh3"), "DVCPRO HD (1080p30)"},
    {fourCC("dvh5"), "DVCPRO HD (1080i50)"},
    {fourCC("dvh6"), "DVCPRO HD (1080i60)"},
    {fourCC("dvhp"), "DVCPRO HD (720p60)"},
    {fourCC("dvhq"), "DVCPRO HD (720p50)"},
    {fourCC("hdv1"), "HDV 720p30"},
    {fourCC("hdv2"), "HDV 1080i60"},
    {fourCC("hdv3"), "HVD 1080i50"},
    {fourCC("hdv4"), "HDV 720p24"},
    {fourCC("hdv5"), "HDV 720p25"},
    {fourCC("hdv6"), "HDV 1080p24"},
    {fourCC("hdv7"), "HDV 1080p25"},
    {fourCC("hdv8"), "HDV 1080p30"},
    {fourCC("hdv9"), "HDV 720p60"},
    {fourCC("hdva"), "HDV 720p50"},
    {fourCC("mx3n"), "MPEG IMX 525/60 (30 Mb/s)"},
    {fourCC("mx3p"), "MPEG IMX 625/50 (30 Mb/s)"},
    {fourCC("mx4n"), "MPEG IMX 525/60 (40 Mb/s)"},
    {fourCC("mx4p"), "MPEG IMX 625/50 (40 Mb/s)"},
    {fourCC("mx5n"), "MPEG IMX 525/60 (50 Mb/s)"},
    {fourCC("mx5p"), "MPEG IMX 625/50 (50 Mb/s)"},
    {fourCC("mp1v"), "MPEG-1 Video"},
    {fourCC("mp2v"), "MPEG-2 Video"},
    {fourCC("mp4v"), "MPEG-4 Video"},
    {fourCC("xd51"), "XDCAM HD422 720p30 (50Mb/s CBR)"},
    {fourCC("xd54"), "XDCAM HD422 720p24 (50Mb/s CBR)"},
    {fourCC("xd55"), "XDCAM HD422 720p25 (50Mb/s CBR)"},
    {fourCC("xd59"), "XDCAM HD422 720p60 (50Mb/s CBR)"},
    {fourCC("xd5a"), "XDCAM HD422 720p50 (50Mb/s CBR)"},
    {fourCC("xd5b"), "XDCAM HD422 1080i60 (50Mb/s CBR)"},
    {fourCC("xd5c"), "XDCAM HD422 1080i50 (50Mb/s CBR)"},
    {fourCC("xd5d"), "XDCAM HD422 1080p24 (50Mb/s CBR)"},
    {fourCC("xd5e"), "XDCAM HD422 1080p25 (50Mb/s CBR)"},
    {fourCC("xd5f"), "XDCAM HD422 1080p30 (50Mb/s CBR)"},
    {fourCC("xdv1"), "XDCAM EX 720p30 (35Mb/s VBR)"},
    {fourCC("xdv2"), "XDCAM HD 1080i60 (35Mb/s VBR)"},
    {fourCC("xdv3"), "XDCAM HD 1080i50 (35Mb/s VBR)"},
    {fourCC("xdv4"), "XDCAM EX 720p24 (35Mb/s VBR)"},
    {fourCC("xdv5"), "XDCAM EX 720p25 (35Mb/s VBR)"},
    {fourCC("xdv6"), "XDCAM HD 1080p24 (35Mb/s VBR)"},
    {fourCC("xdv7"), "XDCAM HD 1080p25 (35Mb/s VBR)"},
    {fourCC("xdv8"), "XDCAM HD 1080p30 (35Mb/s VBR)"},
    {fourCC("xdv9"), "XDCAM EX 720p60 (35Mb/s VBR)"},
    {fourCC("xdva"), "XDCAM EX 720p50 (35Mb/s VBR)"},
    {fourCC("xdvb"), "XDCAM EX 1080i60 (35Mb/s VBR)"},
    {fourCC("xdvc"), "XDCAM EX 1080i50 (35Mb/s VBR)"},
    {fourCC("xdvd"), "XDCAM EX 1080p24 (35Mb/s VBR)"},
    {fourCC("xdve"), "XDCAM EX 1080p25 (35Mb/s VBR)"},
    {fourCC("xdvf"), "XDCAM EX 1080p30 (35Mb/s VBR)"},
    {fourCC("jpeg"), "Photo - JPEG"},
    {fourCC("dmb1"), "Motion JPEG OpenDML"},
    {fourCC("rle "), "Animation"},
    {fourCC("cvid"), "Cinepak"},
    {fourCC("SVQ1"), "Sorenson Video"},
    {fourCC("SVQ3"), "Sorenson Video3"},
    {fourCC("h263"), "H.263"},
    {fourCC("png "), "PNG Image"},
    {fourCC("tiff"), "TIFF"},
    {fourCC("gif "), "GIF Image"},
    {fourCC("bmp "), "Bitmap Image"},
    {fourCC("img "), "Image"},
};

// Serves two purposes: it names audio codecs, and its codes are the ones
// isSoundFileFormatDescription accepts, so a new row changes both answers.
constexpr CodecName kAudioCodecNames[] = {
    {fourCC(".mp2"), "MP2"},
    {fourCC(".mp3"), "MP3"},
    {fourCC("aac "), "AAC"},
    {fourCC("alac"), "Apple Lossless"},
    {fourCC("alaw"), "aLaw"},
    {fourCC("lpcm"), "PCM"},
    {fourCC("ulaw"), "\xC2\xB5Law"},  // µLaw
};

// Each of these codes also has a row in kVideoCodecNames. One added only here would count as an
// image but be described by its four characters.
constexpr uint32_t kImageCodes[] = {fourCC("bmp "), fourCC("gif "), fourCC("img "),
                                    fourCC("jpeg"), fourCC("png "), fourCC("tiff")};

// The integer value of a number variant, truncated to 32 bits; fractions are dropped.
uint32_t codeFromNumber(const QVariant& number) {
  // Unsigned types are read as unsigned and everything else as signed, so -1 becomes 0xFFFFFFFF.
  // An invalid variant or text that is no number converts to 0, which no table contains.
  switch (number.typeId()) {
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
      return static_cast<uint32_t>(number.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = number.toDouble();
      // Converting NaN, an infinity or a value beyond int64_t is undefined in C++, so these become
      // 0. The limit lies just under 2^63, about 9.223e18.
      if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return 0;
      // Going through int64_t keeps negative values defined: -1.0 becomes 0xFFFFFFFF. 1635148593.7
      // loses its fraction and becomes 0x61766331, "avc1".
      return static_cast<uint32_t>(static_cast<int64_t>(d));
    }
    default:
      return static_cast<uint32_t>(number.toLongLong());
  }
}

// Returns the name of the first entry with this code, a literal the caller must not free, or null
// when there is none.
const char* findName(const CodecName* begin, const CodecName* end, uint32_t code) {
  for (const CodecName* entry = begin; entry != end; ++entry) {
    if (entry->code == code) return entry->name;
  }
  return nullptr;
}

}  // namespace

QString CodecTypeDescription::codecTypeDescriptionWith(uint32_t codecType) {
  QString text;
  text.reserve(4);
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto byte = static_cast<char16_t>((codecType >> shift) & 0xFF);
    // A zero byte would put a null character into the text, so U+FFFD stands in its place: code 0
    // gives four of them.
    text.append(byte == 0 ? QChar(QChar::ReplacementCharacter) : QChar(byte));
  }
  return text;
}

QString CodecTypeDescription::videoCodecTypeDescriptionWith(const QVariant& number) {
  const uint32_t code = codeFromNumber(number);
  if (const char* name = findName(std::begin(kVideoCodecNames), std::end(kVideoCodecNames), code)) {
    return QString::fromUtf8(name);
  }
  return codecTypeDescriptionWith(code);
}

// Searches the audio table only, so a video code such as "avc1" comes back as its four characters
// and not as "H.264".
QString CodecTypeDescription::audioCodecTypeDescriptionWith(const QVariant& number) {
  const uint32_t code = codeFromNumber(number);
  if (const char* name = findName(std::begin(kAudioCodecNames), std::end(kAudioCodecNames), code)) {
    // The names must be decoded as UTF-8: the micro sign of "ulaw" is the two bytes C2 B5.
    return QString::fromUtf8(name);
  }
  return codecTypeDescriptionWith(code);
}

bool CodecTypeDescription::isImageFormatDescription(const QVariant& number) {
  const uint32_t code = codeFromNumber(number);
  for (uint32_t image : kImageCodes) {
    if (image == code) return true;
  }
  return false;
}

// Having an audio name is the whole test, so "lpcm" is accepted, while 0 and unlisted codes are
// not.
bool CodecTypeDescription::isSoundFileFormatDescription(const QVariant& number) {
  return findName(std::begin(kAudioCodecNames), std::end(kAudioCodecNames), codeFromNumber(number)) != nullptr;
}
