/*
 * Checks and filters text against the characters XML 1.0 allows. One helper walks the text and
 * hands over whole characters with a verdict; the check stops at the first refusal, while the
 * filter runs the check first and copies only when something must go.
 */
#include "XMLValidation.h"

namespace {

bool isAllowed(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Calls `each(start, length, allowed)` for every character of `text`, a surrogate pair as one.
template <typename Each>
void forEachCharacter(const QString& text, Each each) {
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size;) {
    const char16_t unit = text[i].unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
      const char32_t c = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
      if (!each(i, 2, isAllowed(c))) return;
      i += 2;
    } else {
      // A surrogate that gets here has no partner, so it is refused alone and the walk resumes at
      // the next unit: D800 followed by 0041 loses the first and keeps the A.
      if (!each(i, 1, !QChar::isSurrogate(unit) && isAllowed(unit))) return;
      ++i;
    }
  }
}

}  // namespace

bool XMLValidation::isValidXMLString(const QString& text) {
  // Empty text never reaches the callback and so counts as valid.
  bool valid = true;
  forEachCharacter(text, [&](qsizetype, qsizetype, bool allowed) {
    valid = allowed;
    return allowed;
  });
  return valid;
}

QString XMLValidation::validXMLString(const QString& text) {
  if (isValidXMLString(text)) return text;
  QString copy;
  copy.reserve(text.size());
  forEachCharacter(text, [&](qsizetype start, qsizetype length, bool allowed) {
    if (allowed) copy.append(text.constData() + start, length);
    return true;
  });
  return copy;
}

bool XMLValidation::isStorableMediaPath(const QString& path) {
  return isValidXMLString(path) && !path.contains(QChar(0xFFFD));
}
