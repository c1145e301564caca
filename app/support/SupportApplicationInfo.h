#pragma once

#include "SupportSettings.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The application's side of support, without the application object: the information dictionary
// and the support files of a day.
namespace SupportApplicationInfo {

// VERSION_ID of the os-release file ("12" on Debian 12); "" when it has none.
QString macOSVersionString(const QString& osReleasePath = QStringLiteral("/etc/os-release"));
// {"bundleName", "bundleVersion", "macOSVersionString", "contactSupportVersion": "1.1"}.
QVariantMap applicationInformationForSupport(const QString& bundleName, const QString& bundleVersion,
                                             const QString& macOSVersionString);
// The technical logs of the day and the day before in `technicalLogFolder`, then the schedule
// file when one is set.
QStringList supportFilePathsWithDate(const QDateTime& date, const QString& technicalLogFolder,
                                     const QString& scheduleFilePath);

}  // namespace SupportApplicationInfo
