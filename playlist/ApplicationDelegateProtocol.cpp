/*
 * Provides the default answers of the application shell: conversions between values and text,
 * built-in thumbnails, the cache file path, the as-run log entry and the stored start-time
 * information. Callers reach them through a static accessor that returns the installed delegate,
 * or a plain instance when none is installed. The thumbnails and the cache file name are made on
 * first use and shared by all instances, while the start-time information belongs to one instance
 * and is guarded by its mutex.
 */
#include "ApplicationDelegateProtocol.h"

#include "CaldraneBundleInfo.h"
#include "CaldraneResources.h"
#include "LocalTime.h"
#include "VNKLogController.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// A bare pointer: whoever installs a delegate must install another or null before destroying it.
// After null the plain instance answers again.
std::atomic<ApplicationDelegateProtocol*> installedDelegate{nullptr};

QByteArray builtInImageData(const QString& path) {
  // Has to run before the open, since a ":/" path resolves only once its resource is registered.
  initCaldraneResources();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

const QString kXMLDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

}  // namespace

ApplicationDelegateProtocol& ApplicationDelegateProtocol::applicationDelegate() {
  static ApplicationDelegateProtocol plain;
  ApplicationDelegateProtocol* delegate = installedDelegate.load();
  return delegate ? *delegate : plain;
}

void ApplicationDelegateProtocol::setApplicationDelegate(ApplicationDelegateProtocol* delegate) {
  installedDelegate.store(delegate);
}

void ApplicationDelegateProtocol::writeStringToAsRunLog(const QString& text, const QString& documentName,
                                                        bool isProblem, bool show) {
  (void)isProblem;
  (void)show;
  VNKLogController::sharedLogController().logMessage(text, documentName, VNKLogLevelInformation, false);
}

QByteArray ApplicationDelegateProtocol::defaultSoundClipThumbnailData() {
  // The result of the first read is kept for the whole run, even when it is empty, so a missing
  // image is not looked for again.
  static const QByteArray data = builtInImageData(QStringLiteral(":/images/MusicNote.jpg"));
  return data;
}

QByteArray ApplicationDelegateProtocol::defaultVideoClipThumbnailData() {
  static const QByteArray data = builtInImageData(QStringLiteral(":/images/MovieDefault.jpg"));
  return data;
}

QString ApplicationDelegateProtocol::resumePlaybackCacheFilePath() {
  // Only the name is fixed for the run; the folder is looked up, and created if need be, on each
  // call.
  static const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".plist");
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u'/' +
                         QString::fromUtf8(CaldraneBundleInfo::kBundleIdentifier);
  QDir().mkpath(folder);
  return folder + u'/' + name;
}

std::optional<QVariantMap> ApplicationDelegateProtocol::lastOpenedPlaylistWithKLDTInfo() const {
  std::lock_guard lock(startTimeInfoMutex_);
  return lastOpenedPlaylistWithKLDTInfo_;
}

void ApplicationDelegateProtocol::setLastOpenedPlaylistWithKLDTInfo(const std::optional<QVariantMap>& info) {
  std::lock_guard lock(startTimeInfoMutex_);
  lastOpenedPlaylistWithKLDTInfo_ = info;
}

QString ApplicationDelegateProtocol::XMLStringWithDate(const QDateTime& date) {
  if (!date.isValid()) return QString("");
  // The form of kXMLDateFormat, built without the format parser, which is slow for long playlists.
  const qint64 msecs = date.toMSecsSinceEpoch();
  // Division truncates toward zero, so times before 1970 with a fraction need one second less. For
  // -1500 ms the quotient is -1 and the remainder -500, which gives -2.
  const qint64 seconds = msecs / 1000 - (msecs % 1000 < 0 ? 1 : 0);
  std::tm local{};
  // Years outside 0 to 9999 do not fit the four-digit form, so they go to Qt's formatter, as does
  // a time that can't be split into fields.
  if (!LocalTime::fields(seconds, &local) || local.tm_year + 1900 < 0 || local.tm_year + 1900 > 9999)
    return date.toLocalTime().toString(kXMLDateFormat);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return QString::fromLatin1(text);
}

QDateTime ApplicationDelegateProtocol::dateWithXMLString(const QString& text) {
  // Exactly "yyyy-MM-dd HH:mm:ss": four, two and two digits, a blank, two, two and two digits.
  if (text.size() != 19) return QDateTime();
  int fields[6] = {};
  // Start and length of year, month, day, hour, minute and second. "2024-03-09 07:05:00" gives
  // 2024, 3, 9, 7, 5 and 0.
  const int starts[6] = {0, 5, 8, 11, 14, 17};
  const int lengths[6] = {4, 2, 2, 2, 2, 2};
  const char separators[5] = {'-', '-', ' ', ':', ':'};
  for (int f = 0; f < 6; ++f) {
    for (int i = starts[f]; i < starts[f] + lengths[f]; ++i) {
      const char16_t c = text[i].unicode();
      // Only ASCII digits pass; a sign, a blank or another script's digit makes the date invalid.
      if (c < u'0' || c > u'9') return QDateTime();
      fields[f] = fields[f] * 10 + (c - u'0');
    }
    // The last field has no separator: index 19 would lie past the text, and the separators array
    // has only five entries.
    if (f < 5 && text[starts[f] + lengths[f]].unicode() != char16_t(separators[f])) return QDateTime();
  }
  const QDate day(fields[0], fields[1], fields[2]);
  const QTime time(fields[3], fields[4], fields[5]);
  // Catches values of the right shape that do not exist, such as 2023-02-30 or hour 25.
  if (!day.isValid() || !time.isValid()) return QDateTime();
  return QDateTime(day, time, Qt::LocalTime);
}

QString ApplicationDelegateProtocol::stringFromIntegerNumber(qint64 number) { return QString::number(number); }

QString ApplicationDelegateProtocol::stringFromUnsignedIntegerNumber(quint64 number) {
  return QString::number(number);
}

QString ApplicationDelegateProtocol::stringFromRealNumber(double number) {
  // Handled here because to_chars would write its own spellings for these values.
  if (std::isnan(number)) return QStringLiteral("NaN");
  if (std::isinf(number)) return number > 0 ? QStringLiteral("+Infinity") : QStringLiteral("-Infinity");
  // The largest double has 309 integer digits; with sign, point and ten fraction digits that is
  // 321 characters.
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, number, std::chars_format::fixed, 10);
  if (result.ec != std::errc()) return QString::number(number, 'g', 17);
  // 2.5 arrives as "2.5000000000" and leaves as "2.5"; 3 leaves as "3.0". The point stops the
  // loop, so integer zeros are not touched.
  const char* end = result.ptr;
  // Trailing zeros go, down to one fraction digit.
  while (end[-1] == '0' && end[-2] != '.') --end;
  return QString::fromLatin1(text, end - text);
}
