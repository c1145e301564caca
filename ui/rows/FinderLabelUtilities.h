#pragma once

#include <QColor>
#include <QString>
#include <QUrl>

#include <optional>

// A media file's colour label for the row cells. Files here carry no labels, so every file
// answers none; the label numbers 1 to 7 still map to their colours and image names.
class FinderLabelUtilities {
 public:
  // The label's name; empty when there is none.
  static QString finderLabelWithURL(const QUrl& url);
  // None when the file has no label or it cannot be read.
  static std::optional<int> finderLabelNumberWithURL(const QUrl& url);
  static std::optional<QColor> finderColorWithURL(const QUrl& url);
  // The name of the label's image; empty when none.
  static QString finderLabelImageRepresentationWithURL(const QUrl& url);

  // By label number: 1 gray, 2 green, 3 purple, 4 blue, 5 yellow, 6 red, 7 orange; none else.
  static std::optional<QColor> colorForLabelNumber(int number);
  // "Gray", "Green", ... "Orange" for 1 to 7; empty else.
  static QString imageNameForLabelNumber(int number);
};
