/*
 * Gathers what support needs to know about the program and its system: a version read from an
 * os-release file, a map of identifying strings and the paths of support files. The three public
 * functions share no state and don't call one another, so the version reaches the map only when
 * the caller passes it in. Paths are built without checking that the files exist.
 */
#include "SupportApplicationInfo.h"

#include <QDir>
#include <QFile>

namespace {

// One value of an os-release file: KEY=VALUE lines, the value maybe in double or single quotes
// with backslash escapes inside double quotes.
QString osReleaseValue(const QString& path, QStringView key) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
  QString value;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    const qsizetype equals = line.indexOf(u'=');
    if (equals <= 0 || line.startsWith(u'#') || QStringView(line).left(equals) != key) continue;
    QStringView raw = QStringView(line).mid(equals + 1);
    // The loop runs to the end of the file, so a later line with the same key replaces this value;
    // without the reset two quoted values would be joined.
    value.clear();
    if (raw.size() >= 2 && (raw.front() == u'"' || raw.front() == u'\'') && raw.back() == raw.front()) {
      const QChar quote = raw.front();
      raw = raw.mid(1, raw.size() - 2);
      for (qsizetype i = 0; i < raw.size(); ++i) {
        // In double quotes a\"b yields a"b; a backslash that ends the value has nothing to escape
        // and is kept.
        if (quote == u'"' && raw[i] == u'\\' && i + 1 < raw.size()) ++i;
        value += raw[i];
      }
    } else {
      value = raw.toString();
    }
  }
  return value;
}

}  // namespace

namespace SupportApplicationInfo {

QString macOSVersionString(const QString& osReleasePath) {
  return osReleaseValue(osReleasePath, u"VERSION_ID");
}

QVariantMap applicationInformationForSupport(const QString& bundleName, const QString& bundleVersion,
                                             const QString& macOSVersionString) {
  return {{QStringLiteral("bundleName"), bundleName},
          {QStringLiteral("bundleVersion"), bundleVersion},
          {QStringLiteral("macOSVersionString"), macOSVersionString},
          {QStringLiteral("contactSupportVersion"), QStringLiteral("1.1")}};
}

QStringList supportFilePathsWithDate(const QDateTime& date, const QString& technicalLogFolder,
                                     const QString& scheduleFilePath) {
  QStringList paths;
  const QDir folder(technicalLogFolder);
  // The given date's two names come first, then the same two for 86400 seconds earlier: four paths
  // in all.
  for (const QDateTime& day : {date, date.addSecs(-86400)}) {
    const QString stamp = day.toString(QStringLiteral("yyyy-MM-dd"));
    paths << folder.filePath(QStringLiteral("KLDVT Log %1.log").arg(stamp))
          << folder.filePath(QStringLiteral("KLDVT %1.log").arg(stamp));
  }
  if (!scheduleFilePath.isEmpty()) paths << scheduleFilePath;
  return paths;
}

}  // namespace SupportApplicationInfo
