/*
 * Callback interface through which the support-desk client hands the outcome of its requests to a
 * listener. The events have empty default bodies, so a listener overrides just those it needs;
 * applicationInfo alone is pure virtual, because it works the other way round and supplies data to
 * the client.
 */
#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// What the support-desk client reports to the contact-support wizard, on the main thread.
class ZendeskControllerDelegate_Protocol {
 public:
  virtual ~ZendeskControllerDelegate_Protocol() = default;
  virtual void userHasBeenVerified() {}
  virtual void newUserCreated() {}
  virtual void userInfoRetrieved() {}
  // The identifier is optional, so an implementation has to cope with a success reported without
  // one.
  virtual void zendeskTicketSentSuccessFullyWithTicketUniqueID(const std::optional<QString>& ticketID) { (void)ticketID; }
  virtual void zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(const std::optional<QString>& ticketID) { (void)ticketID; }
  virtual void ticketListingRetrieved() {}
  // No token when the desk refused the upload.
  virtual void filesUploadedWithToken(const std::optional<QString>& token) { (void)token; }
  virtual void zendeskConnectionDidFail() {}
  virtual void ticketFieldsInfoRetrievedWithFieldUniqueID(const QString& fieldID) { (void)fieldID; }
  virtual void creationTicketCanceled() {}
  virtual void userInfoRetrievedFailed() {}
  virtual void creationTicketFailedErrorDescription(const QString& text) { (void)text; }
  virtual void updateTicketFailedErrorDescription(const QString& text) { (void)text; }
  virtual QVariantMap applicationInfo() = 0;
};
