#pragma once

#include <QString>
#include <QStringList>

// Text operations the playlist formats need beyond QString's own.
class StringAdditions {
 public:
  // The lines of `text`, each without its terminator: line feed, carriage return, carriage
  // return and line feed, U+0085, U+2028 or U+2029. An empty text is one empty line; a
  // terminator at the very end starts no further line; empty lines between terminators stay.
  static QStringList componentsSeparatedByLineDelimiter(const QString& text);
};
