/*
 * Gathers the support side's addresses from macros set at build time and adds the path of the
 * credential file, the one value worked out at run time.
 */
#include "SupportSettings.h"

#include <QStandardPaths>

SupportSettings SupportSettings::fromBuild() {
  SupportSettings settings;
  // QStringLiteral takes only a literal, so each macro must expand to quoted text or the build
  // fails.
  settings.versionFeedAddress = QStringLiteral(CALDRANE_VERSION_FEED_ADDRESS);
  settings.crashReporterIdentifier = QStringLiteral(CALDRANE_CRASH_REPORTER_IDENTIFIER);
  settings.applicationDownloadURL = QStringLiteral(CALDRANE_APPLICATION_DOWNLOAD_URL);
  settings.productWebSiteAddress = QStringLiteral(CALDRANE_PRODUCT_WEB_SITE_ADDRESS);
  settings.supportDeskAddress = QStringLiteral(CALDRANE_SUPPORT_DESK_ADDRESS);
  settings.supportDeskAccountEmail = QStringLiteral(CALDRANE_SUPPORT_DESK_ACCOUNT_EMAIL);
  settings.credentialFilePath = defaultCredentialFilePath();
  return settings;
}

QString SupportSettings::defaultCredentialFilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/Varnok/support-desk.credential");
}
