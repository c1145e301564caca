#pragma once

#include <QString>

// The addresses the support side talks to. The program takes them from its build; tests and the
// probe give their own (always 127.0.0.1).
struct SupportSettings {
  QString versionFeedAddress;        // base address of the feed of versions
  QString crashReporterIdentifier;   // the application's identifier at that service
  QString applicationDownloadURL;    // the page the Upgrade button opens
  QString productWebSiteAddress;     // opened when the download address is too short
  QString supportDeskAddress;        // the desk's base address (scheme and host)
  QString supportDeskAccountEmail;   // authorises the requests not made as the user
  // The file holding the desk's API credential as Base64 text; never part of the settings file.
  QString credentialFilePath;

  // The values this program was built with; the credential file is the default one.
  static SupportSettings fromBuild();
  // "$XDG_CONFIG_HOME/Varnok/support-desk.credential".
  static QString defaultCredentialFilePath();
};
