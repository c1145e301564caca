#include "ApplicationDelegateProtocol.h"

#include "CaldraneBundleInfo.h"
#include "CaldraneResources.h"
#include "VNKLogController.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>

#include <atomic>

namespace {

std::atomic<ApplicationDelegateProtocol*> installedDelegate{nullptr};

QByteArray builtInImageData(const QString& path) {
  initCaldraneResources();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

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

QString ApplicationDelegateProtocol::resumePlaybackCacheFilePath() {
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
