/*
 * Checks the packing of four-character codes into 32-bit numbers and the text CodecTypeDescription
 * gives for them. Codes go in as QVariant numbers, as callers would hold them, and come out either
 * as a codec name or, when the table asked has no name, as the four characters themselves. The
 * video and audio tables are tested separately, since a code named in one is plain characters in
 * the other. The later tests cover the kinds of number accepted, bytes that are not printable, and
 * the two predicates for image and sound formats.
 */
#include "CodecTypeDescription.h"

#include <gtest/gtest.h>

#include "FourCC.h"

namespace {

// The parameter is an array of five chars, four plus the terminator, so a literal of any other
// length does not compile.
QVariant code(const char (&s)[5]) { return QVariant(static_cast<uint>(fourCC(s))); }

QString text(std::initializer_list<char16_t> units) {
  QString result;
  for (char16_t unit : units) result.append(QChar(unit));
  return result;
}

// Does the packing at run time for table entries held as const char*, where the array length is
// lost. The pointer must have four readable bytes. The casts to uint8_t keep a byte of 0x80 or
// more from spreading its sign over the higher bytes.
uint32_t packed(const char* s) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

TEST(FourCCTest, PacksMostSignificantFirst) {
  static_assert(fourCC("2vuy") == 0x32767579u);
  // Bytes above 0x7F must not be sign-extended, and a zero byte in the middle must not end the
  // code.
  static_assert(fourCC("\xff\x00\x01\x80") == 0xFF000180u);
  EXPECT_EQ(fourCCString(fourCC("apch")), "apch");
  // The explicit length of 4 is needed because the first byte is zero, which would otherwise end
  // the string at once.
  EXPECT_EQ(fourCCString(0x00A97F01u), std::string("\x00\xA9\x7F\x01", 4));
}

TEST(CodecTypeDescriptionTest, VideoNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"apch", "Apple ProRes 422 (HQ)"},
      {"apco", "Apple ProRes 422 (Proxy)"},
      {"ap4h", "Apple ProRes 4444"},
      {"avc1", "H.264"},
      {"ai12", "AVC-Intra 100M 1080p"},
      {"ai13", "AVC-Intra 100M 1080p"},
      {"ai1q", "AVC-Intra 100M 720p"},
      {"ai56", "AVC-Intra 50M 1080i"},
      {"AVdn", "DNxHD"},
      {"2vuy", "YUV 8 bits"},
      {"dvc ", "DV/DVCPRO NTSC"},
      {"dvcp", "DV - PAL"},
      {"dv5n", "DVCPRO50 - NTSC"},
      {"dvh5", "DVCPRO HD (1080i50)"},
      {"dvhq", "DVCPRO HD (720p50)"},
      {"hdv2", "HDV 1080i60"},
      {"hdv3", "HVD 1080i50"},
      {"hdva", "HDV 720p50"},
      {"mx5p", "MPEG IMX 625/50 (50 Mb/s)"},
      {"mx3n", "MPEG IMX 525/60 (30 Mb/s)"},
      {"mp2v", "MPEG-2 Video"},
      {"xd5c", "XDCAM HD422 1080i50 (50Mb/s CBR)"},
      {"xd51", "XDCAM HD422 720p30 (50Mb/s CBR)"},
      {"xdv3", "XDCAM HD 1080i50 (35Mb/s VBR)"},
      {"xdv1", "XDCAM EX 720p30 (35Mb/s VBR)"},
      {"xdvf", "XDCAM EX 1080p30 (35Mb/s VBR)"},
      {"jpeg", "Photo - JPEG"},
      {"dmb1", "Motion JPEG OpenDML"},
      {"rle ", "Animation"},
      {"SVQ3", "Sorenson Video3"},
      {"h263", "H.263"},
      {"png ", "PNG Image"},
      {"tiff", "TIFF"},
      {"bmp ", "Bitmap Image"},
      {"img ", "Image"},
      // No name: the four characters.
      {"ai14", "ai14"},
      {"dvh1", "dvh1"},
      {"APCH", "APCH"},
      {"lpcm", "lpcm"},  // audio names are not video names
  };
  for (const auto& [fourcc, name] : cases) {
    // The text is looked up by all four characters with their case and spaces: "apch" has a name,
    // while "APCH" comes back as it is.
    EXPECT_EQ(CodecTypeDescription::videoCodecTypeDescriptionWith(QVariant(uint(packed(fourcc)))),
              QString::fromUtf8(name))
        << fourcc;
  }
}

TEST(CodecTypeDescriptionTest, AudioNames) {
  const std::pair<QVariant, const char*> cases[] = {
      {code(".mp2"), "MP2"},   {code(".mp3"), "MP3"},     {code("aac "), "AAC"},
      {code("alac"), "Apple Lossless"},                   {code("alaw"), "aLaw"},
      {code("lpcm"), "PCM"},   {code("ulaw"), "\xC2\xB5Law"},
      {code("apch"), "apch"},  {code("mp3 "), "mp3 "},
  };
  for (const auto& [number, name] : cases) {
    EXPECT_EQ(CodecTypeDescription::audioCodecTypeDescriptionWith(number), QString::fromUtf8(name));
  }
  // Repeats the check without UTF-8 in the expected text: the bytes C2 B5 in the table are the
  // single character U+00B5.
  EXPECT_EQ(CodecTypeDescription::audioCodecTypeDescriptionWith(code("ulaw")), QString(QChar(0xB5)) + "Law");
}

TEST(CodecTypeDescriptionTest, NumberKindsGiveTheSameCode) {
  const uint32_t apch = fourCC("apch");
  // 'apch' is 0x61706368, which fits a positive int and is exact in a double, so each of these
  // variants holds the same number.
  for (const QVariant& number : {QVariant(uint(apch)), QVariant(int(apch)), QVariant::fromValue<qint64>(apch),
                                 QVariant::fromValue<quint64>(apch), QVariant(double(apch))}) {
    EXPECT_EQ(CodecTypeDescription::videoCodecTypeDescriptionWith(number), QStringLiteral("Apple ProRes 422 (HQ)"))
        << number.typeName();
  }
  // A code with the top bit set, held as a negative int.
  EXPECT_EQ(CodecTypeDescription::videoCodecTypeDescriptionWith(QVariant(int(-1))), QString(4, QChar(0xFF)));
  // Nothing that is a number: code 0.
  EXPECT_EQ(CodecTypeDescription::videoCodecTypeDescriptionWith(QVariant()), QString(4, QChar(0xFFFD)));
}

TEST(CodecTypeDescriptionTest, UnprintableBytesGiveValidTextWithoutNul) {
  struct Case {
    uint32_t code;
    QString expected;
  };
  // Only zero bytes are replaced. Other bytes map to the character of the same number, so 0x80
  // becomes U+0080 and 0x1F stays a control character.
  const Case cases[] = {
      {fourCC("ai14"), QStringLiteral("ai14")},
      {0x00A97F01u, text({0xFFFD, 0xA9, 0x7F, 0x01})},
      {0x80FF1F20u, text({0x80, 0xFF, 0x1F, u' '})},
      {0x00000000u, QString(4, QChar(0xFFFD))},
      {0x61000062u, text({u'a', 0xFFFD, 0xFFFD, u'b'})},
  };
  for (const Case& c : cases) {
    const QString shown = CodecTypeDescription::codecTypeDescriptionWith(c.code);
    EXPECT_EQ(shown, c.expected) << std::hex << c.code;
    const QByteArray utf8 = shown.toUtf8();
    EXPECT_FALSE(utf8.contains('\0')) << std::hex << c.code;
    // Text with a lone surrogate would not survive this trip through UTF-8, so equality shows that
    // the string is valid Unicode.
    EXPECT_EQ(QString::fromUtf8(utf8), shown) << std::hex << c.code;
    // None of these codes has a name, so both lookups have to fall back to the same text.
    EXPECT_EQ(CodecTypeDescription::videoCodecTypeDescriptionWith(QVariant(uint(c.code))), shown);
    EXPECT_EQ(CodecTypeDescription::audioCodecTypeDescriptionWith(QVariant(uint(c.code))), shown);
  }
}

TEST(CodecTypeDescriptionTest, ImageAndSoundPredicates) {
  // The columns are the code, whether it is an image format and whether it is a sound format.
  // "JPEG" and "pngx" show that case and the fourth character count, and "dmb1" that Motion JPEG
  // is not a still image format.
  const std::tuple<QVariant, bool, bool> cases[] = {
      {code("bmp "), true, false}, {code("gif "), true, false}, {code("img "), true, false},
      {code("jpeg"), true, false}, {code("png "), true, false}, {code("tiff"), true, false},
      {code(".mp2"), false, true}, {code(".mp3"), false, true}, {code("aac "), false, true},
      {code("alac"), false, true}, {code("alaw"), false, true}, {code("lpcm"), false, true},
      {code("ulaw"), false, true}, {code("JPEG"), false, false}, {code("pngx"), false, false},
      {code("apch"), false, false}, {code("dmb1"), false, false}, {QVariant(), false, false},
  };
  for (const auto& [number, image, sound] : cases) {
    // This text only labels a failure; the predicates get the variant itself, including the
    // invalid one.
    const QString shown = CodecTypeDescription::codecTypeDescriptionWith(number.toUInt());
    EXPECT_EQ(CodecTypeDescription::isImageFormatDescription(number), image) << shown.toStdString();
    EXPECT_EQ(CodecTypeDescription::isSoundFileFormatDescription(number), sound) << shown.toStdString();
  }
}

}  // namespace
