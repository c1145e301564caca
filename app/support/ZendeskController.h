#pragma once

#include "SupportSettings.h"
#include "ZendeskControllerDelegate_Protocol.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringConverter>
#include <QVariantMap>

#include <optional>

class AlertPresenter;
class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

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
  // How long a request may go without any transfer before it fails as the network's failure:
  // 60 s unless set (tests set less). Applies to the requests started after.
  void setTransferTimeout(int milliseconds) { transferTimeoutMs_ = milliseconds; }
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

  // A text as the inside of a JSON string: a backslash that starts a JSON escape (the backslash-n
  // and backslash-t of the texts prepared for a post among them) is kept, any other backslash and
  // every double quote are escaped, and U+0000 to U+001F become six-character escapes (backslash,
  // "u", four hex digits). A text free of double quotes, control characters and other backslashes
  // comes back unchanged.
  static QString jsonStringContent(const QString& text);
  // The standard reason phrase of an HTTP status ("Not Found"), from a table, never the peer's.
  static QString standardReasonPhrase(int status);
  // Whether a request to `url` may go: https to any host, plain http only to this computer
  // (127.0.0.0/8, ::1 or the name "localhost").
  static bool mayCarryCredentialTo(const QUrl& url);

 private:
  enum class Handler {
    None,
    TicketFieldsInfo,
    UserInfo,
    NewUser,
    UserVerified,
    ListingRequests,
    ListingOrganization,
    ListingCcd,
    FilesUploaded,
    TicketSent,
    TicketUpdated,
    Identities,
    RequestVerification,
  };
  using HeaderList = QList<QPair<QByteArray, QByteArray>>;

  void startRequest(const QByteArray& encodedPathAndQuery, const QByteArray& method, const QString& authorizationEmail,
                    const HeaderList& headers, const std::optional<QByteArray>& body, Handler handler);
  void dropRequestInFlight();
  void responseArrived(QNetworkReply* reply);
  void replyFinished(QNetworkReply* reply);
  void networkFailure();
  void handleReply(Handler handler, const QString& text);
  void retrieveInfoFromUserResponse(const QString& text);
  void appendTicketEntries(const QString& text);
  void removeDuplicateTickets();
  QVariantMap applicationInfoOfDelegate() const;
  static QByteArray pathSegment(const QString& value);

  ZendeskControllerDelegate_Protocol* delegate_;  // not owned
  SupportSettings settings_;
  AlertPresenter* alerts_;                        // not owned
  QNetworkAccessManager* network_ = nullptr;      // owned as a child
  QPointer<QNetworkReply> reply_;                 // the request in flight
  QByteArray replyBytes_;                         // decoded once, when the reply ends
  Handler nextHandlerAfterResponse_ = Handler::None;
  bool errorStatusReported_ = false;              // the reply's failing status was reported
  quint64 generation_ = 0;                        // counts requests; a stale event sees a newer one
  bool refusalPending_ = false;                   // a request refused before sending, to fail next turn
  int transferTimeoutMs_ = 60000;
  std::optional<QString> zendeskUserID_;
  int zendeskUserState_ = 2;
  QString organizationID_ = QStringLiteral("null");
  std::optional<QString> userName_ = QString();
  QList<QVariantMap> relatedTickets_;
  QMap<QString, QList<QVariantMap>> ticketFieldsInfoDict_;
  QString zendeskFieldTagForDeviceModelName_ = QStringLiteral("unknown_device");
  bool supportFolderWasTooLarge_ = false;
};
