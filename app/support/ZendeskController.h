#pragma once

#include "SupportSettings.h"
#include "ZendeskControllerDelegate_Protocol.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringConverter>
#include <QVariantMap>

#include <optional>

class AlertPresenter;
class QNetworkAccessManager;
class QNetworkReply;

// The support-desk client: one request at a time on the main thread, replies read as text and
// searched for fixed substrings. Basic authorisation goes only over https with a verified
// certificate, or over plain http to the loopback address; otherwise the request is not sent and
// fails as a network failure.
class ZendeskController : public QObject {
  Q_OBJECT

 public:
  // initWithDelegate:. The credential is read from settings.credentialFilePath for each request.
  ZendeskController(ZendeskControllerDelegate_Protocol* delegate, SupportSettings settings, AlertPresenter* alerts,
                    QObject* parent = nullptr);
  ~ZendeskController() override;

  ZendeskControllerDelegate_Protocol* delegate() const { return delegate_; }
  void setDelegate(ZendeskControllerDelegate_Protocol* delegate) { delegate_ = delegate; }
  const SupportSettings& settings() const { return settings_; }
  void setSettings(const SupportSettings& settings) { settings_ = settings; }

  // Requests.
  void getTicketFieldsInfoWithID(const QString& fieldID);
  void getUserInfoWithZendeskEmail(const std::optional<QString>& email);
  void createUserWithEmail(const std::optional<QString>& email, const QString& loginName);
  void verifyUserWithEmail(const std::optional<QString>& email);
  void getListingRequestsWithEmail(const std::optional<QString>& email);
  void getListingRequestsWithCurrentOrganization();
  void getListingRequestsWithCcd();
  void uploadFilesAtPath(const QString& path);
  void createZendeskTicketWithUploadToken(const std::optional<QString>& token, const QString& name,
                                          const QString& email, const QString& title, const QString& description,
                                          const QString& compagny, const QString& endUserCompagny);
  void updateZendeskTicketWithUploadToken(const std::optional<QString>& token, const QString& ticketUniqueID,
                                          const QString& comment, const QString& email);
  void getIdentitiesWithUserUniqueID(const QString& userID);
  void requestUserVerificationWithUserUniqueID(const QString& userID, const QString& identityID);
  // Cancels the request in flight and drops what it received.
  void cancelZendeskConnection();
  bool isRequestInFlight() const;

  // Facts kept between requests.
  std::optional<QString> zendeskUserID() const { return zendeskUserID_; }
  int zendeskUserState() const { return zendeskUserState_; }  // 0 verified, 1 not verified, 2 none
  QString organizationID() const { return organizationID_; }
  std::optional<QString> userName() const { return userName_; }
  void setUserName(const std::optional<QString>& name) { userName_ = name; }
  // Ticket entries: "subject", "selected" (bool), "ticketID", "zendeskApplicationTag".
  QList<QVariantMap>& relatedTickets() { return relatedTickets_; }
  // Options by field identifier: each {"name", "value"}.
  const QMap<QString, QList<QVariantMap>>& ticketFieldsInfoDict() const { return ticketFieldsInfoDict_; }
  bool supportFolderWasTooLarge() const { return supportFolderWasTooLarge_; }
  void setSupportFolderWasTooLarge(bool value) { supportFolderWasTooLarge_ = value; }

  // Tags.
  void setZendeskFieldTagForDeviceModelName(const std::optional<QString>& modelName);
  QString zendeskFieldTagForDeviceModelName() const { return zendeskFieldTagForDeviceModelName_; }
  QString zendeskFieldTagForApplicationName(const QString& name) const;
  QString zendeskFieldTagForOSVersion() const;
  QString gatherApplicationName() const;
  QString gatherVersion() const;

  // Text rules.
  static std::optional<QString> valueForCurlKey(const QString& key, const QString& text, QChar endChar);
  static QString encodeStringForPost(const std::optional<QString>& text);
  static QString escapeString(const QString& text);
  static QString reloadAllTicketWithString(const QByteArray& data);
  static QString setUsersTag(const QString& text, QStringConverter::Encoding encoding = QStringConverter::Utf8);
  static std::optional<QByteArray> setTagsWithString(const std::optional<QString>& base64);
  static std::optional<QString> reloadTicketWithString(const std::optional<QString>& base64);

 private:
  ZendeskControllerDelegate_Protocol* delegate_;  // not owned
  SupportSettings settings_;
  AlertPresenter* alerts_;                        // not owned
  QNetworkAccessManager* network_ = nullptr;      // owned as a child
  QPointer<QNetworkReply> reply_;                 // the request in flight
  QByteArray replyBytes_;                         // decoded once, when the reply ends
  std::optional<QString> zendeskUserID_;
  int zendeskUserState_ = 2;
  QString organizationID_ = QStringLiteral("null");
  std::optional<QString> userName_ = QString();
  QList<QVariantMap> relatedTickets_;
  QMap<QString, QList<QVariantMap>> ticketFieldsInfoDict_;
  QString zendeskFieldTagForDeviceModelName_ = QStringLiteral("unknown_device");
  bool supportFolderWasTooLarge_ = false;
};
