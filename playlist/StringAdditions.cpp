/*
 * Splits text into lines in one forward scan.
 */
#include "StringAdditions.h"

namespace {

bool isLineTerminator(QChar c) {
  const char16_t u = c.unicode();
  return u == u'\n' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

}  // namespace

// For example, "a\r\n\nb" gives "a", "" and "b".
QStringList StringAdditions::componentsSeparatedByLineDelimiter(const QString& text) {
  QStringList lines;
  const qsizetype length = text.size();
  qsizetype start = 0;
  // The body runs once even for an empty text, which yields its single empty line.
  do {
    qsizetype end = start;
    while (end < length && !isLineTerminator(text[end])) ++end;
    lines << text.mid(start, end - start);
    if (end < length) end += (text[end] == u'\r' && end + 1 < length && text[end + 1] == u'\n') ? 2 : 1;
    start = end;
  } while (start < length);
  return lines;
}
