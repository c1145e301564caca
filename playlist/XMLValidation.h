#pragma once

#include <QString>

// The characters an XML 1.0 document can carry: U+0009, U+000A, U+000D, U+0020 to U+D7FF,
// U+E000 to U+FFFD and U+10000 to U+10FFFF.
class XMLValidation {
 public:
  // `text` without the characters XML 1.0 does not allow (an unpaired surrogate is one of them);
  // `text` itself when it has none.
  static QString validXMLString(const QString& text);
  static bool isValidXMLString(const QString& text);
  // Whether a media path can be stored in a playlist file as it is: every character allowed in
  // XML, and no U+FFFD, which Qt puts in place of the bytes of a file name that were not UTF-8
  // (such a path names a file that does not exist under that name).
  static bool isStorableMediaPath(const QString& path);
};
