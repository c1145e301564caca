/*
 * Builds a text listing of the differences between two variant maps: it gathers the keys of both
 * into one set, looks each up on both sides and writes a line unless both hold equal values.
 */
#include "DictionaryCompareDescription.h"

#include <QSet>

QString comparisonDescriptionToDictionary(const QVariantMap& dictionary, const QVariantMap& other) {
  QSet<QString> keys;
  for (auto it = dictionary.keyBegin(); it != dictionary.keyEnd(); ++it) keys.insert(*it);
  for (auto it = other.keyBegin(); it != other.keyEnd(); ++it) keys.insert(*it);
  QString description = QStringLiteral("\n");
  bool changed = false;
  // A QSet has no defined order, so the lines may come in any order.
  for (const QString& key : keys) {
    const auto mine = dictionary.constFind(key);
    const auto theirs = other.constFind(key);
    // For {a:1, b:2} against {a:1, c:3}, a is skipped, b gives "2" and "(null)", and c gives
    // "(null)" and "3".
    const bool equal = mine != dictionary.constEnd() && theirs != other.constEnd() && *mine == *theirs;
    if (equal) continue;
    changed = true;
    description += QStringLiteral("%1\t%2\t%3\n")
                       .arg(key, mine != dictionary.constEnd() ? mine->toString() : QStringLiteral("(null)"),
                            theirs != other.constEnd() ? theirs->toString() : QStringLiteral("(null)"));
  }
  if (!changed) description += QStringLiteral("No changes");
  return description;
}
