#include "ApplicationDelegateProtocol.h"

#include "CaldraneResources.h"
#include "VNKLogController.h"

#include <QFile>

#include <atomic>
#include <charconv>
#include <cmath>

namespace {

std::atomic<ApplicationDelegateProtocol*> installedDelegate{nullptr};

QByteArray builtInImageData(const QString& path) {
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
  static const QByteArray data = builtInImageData(QStringLiteral(":/images/MusicNote.jpg"));
  return data;
}

QByteArray ApplicationDelegateProtocol::defaultVideoClipThumbnailData() {
  static const QByteArray data = builtInImageData(QStringLiteral(":/images/MovieDefault.jpg"));
  return data;
}

QString ApplicationDelegateProtocol::XMLStringWithDate(const QDateTime& date) {
  if (!date.isValid()) return QString("");
  return date.toLocalTime().toString(kXMLDateFormat);
}

QDateTime ApplicationDelegateProtocol::dateWithXMLString(const QString& text) {
  QDateTime date = QDateTime::fromString(text, kXMLDateFormat);
  if (date.isValid()) date.setTimeSpec(Qt::LocalTime);
  return date;
}

QString ApplicationDelegateProtocol::stringFromIntegerNumber(qint64 number) { return QString::number(number); }

QString ApplicationDelegateProtocol::stringFromUnsignedIntegerNumber(quint64 number) {
  return QString::number(number);
}

QString ApplicationDelegateProtocol::stringFromRealNumber(double number) {
  if (std::isnan(number)) return QStringLiteral("NaN");
  if (std::isinf(number)) return number > 0 ? QStringLiteral("+Infinity") : QStringLiteral("-Infinity");
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, number, std::chars_format::fixed, 10);
  if (result.ec != std::errc()) return QString::number(number, 'g', 17);
  const char* end = result.ptr;
  // Trailing zeros go, down to one fraction digit.
  while (end[-1] == '0' && end[-2] != '.') --end;
  return QString::fromLatin1(text, end - text);
}
