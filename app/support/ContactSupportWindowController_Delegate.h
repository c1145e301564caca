#pragma once

#include <QDateTime>
#include <QStringList>
#include <QVariantMap>

// What the contact-support wizard asks of the application object.
class ContactSupportWindowController_Delegate {
 public:
  virtual ~ContactSupportWindowController_Delegate() = default;
  virtual bool showInvolvedDocumentsView() = 0;
  virtual QStringList supportFilePathsWithDate(const QDateTime& date) = 0;
  virtual QVariantMap applicationInformationForSupport() = 0;
};
