#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>

// Operator-facing names of codec FourCCs, and whether a format is a still image or a sound file.
// Codes arrive as number variants and are read as their integer value.
class CodecTypeDescription {
 public:
  CodecTypeDescription() = delete;

  // The four bytes, most significant first, each as the character of that code point (Latin-1);
  // a NUL byte becomes U+FFFD so the text stays printable and free of NULs.
  static QString codecTypeDescriptionWith(uint32_t codecType);
  // The video codec name, else the four characters.
  static QString videoCodecTypeDescriptionWith(const QVariant& number);
  // The audio codec name, else the four characters.
  static QString audioCodecTypeDescriptionWith(const QVariant& number);
  // 'bmp ', 'gif ', 'img ', 'jpeg', 'png ' and 'tiff'.
  static bool isImageFormatDescription(const QVariant& number);
  // The codes that have an audio codec name.
  static bool isSoundFileFormatDescription(const QVariant& number);
};
