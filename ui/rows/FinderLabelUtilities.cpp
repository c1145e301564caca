/*
 * Turns label numbers into colours and image names through one table. The by-URL lookups for
 * colour and image first ask finderLabelNumberWithURL, so a file without a number gets no colour
 * and an empty image name.
 */
#include "FinderLabelUtilities.h"

#include <array>

namespace {

struct Label {
  const char* imageName;
  QColor color;
};

const std::array<Label, 7>& labels() {
  // The order is the mapping: number n is row n - 1, so 6 reads row 5, "Red". Moving a row changes
  // what a number means.
  static const std::array<Label, 7> table = {{{"Gray", QColor(128, 128, 128)},
                                              {"Green", QColor(0, 255, 0)},
                                              {"Purple", QColor(128, 0, 128)},
                                              {"Blue", QColor(0, 0, 255)},
                                              {"Yellow", QColor(255, 255, 0)},
                                              {"Red", QColor(255, 0, 0)},
                                              {"Orange", QColor(255, 128, 0)}}};
  return table;
}

// Has to be asked before indexing, since number 0 would turn into index -1 and wrap to a huge
// unsigned value.
bool known(int number) { return number >= 1 && number <= int(labels().size()); }

}  // namespace

QString FinderLabelUtilities::finderLabelWithURL(const QUrl& url) {
  (void)url;
  return QStringLiteral("");
}

std::optional<int> FinderLabelUtilities::finderLabelNumberWithURL(const QUrl& url) {
  (void)url;
  return std::nullopt;
}

std::optional<QColor> FinderLabelUtilities::finderColorWithURL(const QUrl& url) {
  // Goes through the number so that the colour and the image name of a file cannot disagree.
  const std::optional<int> number = finderLabelNumberWithURL(url);
  return number ? colorForLabelNumber(*number) : std::nullopt;
}

QString FinderLabelUtilities::finderLabelImageRepresentationWithURL(const QUrl& url) {
  const std::optional<int> number = finderLabelNumberWithURL(url);
  return number ? imageNameForLabelNumber(*number) : QString();
}

std::optional<QColor> FinderLabelUtilities::colorForLabelNumber(int number) {
  if (!known(number)) return std::nullopt;
  return labels()[std::size_t(number - 1)].color;
}

QString FinderLabelUtilities::imageNameForLabelNumber(int number) {
  if (!known(number)) return QString();
  return QString::fromLatin1(labels()[std::size_t(number - 1)].imageName);
}
