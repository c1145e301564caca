/*
 * Talks to a support desk over HTTP, one request at a time, and reports results to a delegate. The
 * request methods pass a path, a body and a Handler value to startRequest, which drops the request
 * before it, adds the credential and keeps the new reply in reply_. The reply's bytes gather in
 * replyBytes_; at the end handleReply picks values out of the text by fixed keys, then calls the
 * delegate or starts the next request of a chain. generation_ changes whenever a request is
 * dropped, so late callbacks can tell they are out of date.
 */
#include "ZendeskController.h"

#include "AlertPresenter.h"
#include "SupportDeskCredential.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QStringEncoder>
#include <QUrl>

namespace {

// An index into the whole text, not the length of a value: valueForCurlKey gives up when the end
// character has not come before this position.
constexpr qsizetype kSearchLimit = 100000;

// A character's position here is the six-bit value it stands for, so the order must agree with the
// offsets in base64Value.
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of the alphabet above: 'A' gives 0, 'a' gives 26, '0' gives 52. Anything else gives
// -1, '=' included, so the decoder has to skip padding before it asks.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool isHexDigit(QChar c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

}  // namespace

// The delegate and the alert presenter are used through the pointers given here and may be null;
// the destructor deletes neither.
ZendeskController::ZendeskController(ZendeskControllerDelegate_Protocol* delegate, SupportSettings settings,
                                     AlertPresenter* alerts, QObject* parent)
    : QObject(parent), delegate_(delegate), settings_(std::move(settings)), alerts_(alerts) {
  network_ = new QNetworkAccessManager(this);
  // No cookies are kept and nothing is cached: every request goes to the desk.
  network_->setCookieJar(nullptr);
  network_->setCache(nullptr);
  // A redirect is followed only to the same scheme, host and port. The Authorization header is set
  // by hand on the request, and a redirect elsewhere could carry it to another server.
  network_->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

// The reply is disconnected while the members still exist, so none of its signals can reach the
// lambdas that use them.
ZendeskController::~ZendeskController() { dropRequestInFlight(); }

// MARK: Requests

void ZendeskController::getTicketFieldsInfoWithID(const QString& fieldID) {
  // The ID is percent-encoded, so a '/' in it becomes %2F and cannot add a level to the path. The
  // options that come back are kept in ticketFieldsInfoDict_, where the tag methods look them up.
  startRequest("/api/v2/ticket_fields/" + pathSegment(fieldID) + ".json", "GET", settings_.supportDeskAccountEmail, {},
               std::nullopt, Handler::TicketFieldsInfo);
}

void ZendeskController::getUserInfoWithZendeskEmail(const std::optional<QString>& email) {
  if (!email) {
    qWarning("Error no email entered");
    return;
  }
  // Percent-encoding matters for the query: a '+' in the address would otherwise be read as a
  // space, so "a+b" is sent as "a%2Bb". The result is plain ASCII and toLatin1 loses nothing.
  startRequest("/api/v2/users/search.json?query=" + escapeString(*email).toLatin1(), "GET",
               settings_.supportDeskAccountEmail, {}, std::nullopt, Handler::UserInfo);
}

void ZendeskController::createUserWithEmail(const std::optional<QString>& email, const QString& loginName) {
  if (!email) {
    qWarning("Error no email entered");
    return;
  }
  // Both values go into one arg call, which fills the places in a single pass. With chained calls
  // a "%2" inside the login name would be taken for the place of the email.
  const QString body = QStringLiteral("{\"user\": {\"name\": \"%1\", \"email\": \"%2\", \"verified\": true}}")
                           .arg(jsonStringContent(loginName), jsonStringContent(*email));
  startRequest("/api/v2/users.json", "POST", settings_.supportDeskAccountEmail, {{"Content-Type", "application/json"}},
               body.toUtf8(), Handler::NewUser);
}

// The email is only checked for being there; the user changed is zendeskUserID_, so a user search
// or a user creation must have been answered first.
void ZendeskController::verifyUserWithEmail(const std::optional<QString>& email) {
  if (!email) {
    qWarning("Error no email entered");
    return;
  }
  startRequest("/api/v2/users/" + pathSegment(zendeskUserID_.value_or(QString())) + ".json", "PUT",
               settings_.supportDeskAccountEmail, {{"Content-Type", "application/json"}},
               QByteArray("{\"user\": {\"verified\": true}}"), Handler::UserVerified);
}

// Starts a chain of up to three requests that all append to relatedTickets_: the user's own, then
// the organisation's, then those the user is copied on. The list is therefore emptied here and not
// in the later steps.
void ZendeskController::getListingRequestsWithEmail(const std::optional<QString>& email) {
  relatedTickets_.clear();
  if (!email) {
    qWarning("Error no email entered");
    // Unlike the other methods given no email, this one still calls the delegate, so a caller
    // waiting for the listing gets its answer, with an empty list.
    if (delegate_) delegate_->ticketListingRetrieved();
    return;
  }
  // Authorised with the user's own email, because this path has no user ID in it; the later steps
  // name the organisation or the user in the path and use the desk account.
  startRequest("/api/v2/requests.json", "GET", *email, {}, std::nullopt, Handler::ListingRequests);
}

void ZendeskController::getListingRequestsWithCurrentOrganization() {
  startRequest("/api/v2/organizations/" + pathSegment(organizationID_) + "/tickets.json", "GET",
               settings_.supportDeskAccountEmail, {}, std::nullopt, Handler::ListingOrganization);
}

void ZendeskController::getListingRequestsWithCcd() {
  startRequest("/api/v2/users/" + pathSegment(zendeskUserID_.value_or(QString())) + "/tickets/ccd.json", "GET",
               settings_.supportDeskAccountEmail, {}, std::nullopt, Handler::ListingCcd);
}

// The whole file is held in memory while it is sent. Only the last part of the path goes to the
// desk as the file name, and the token found in the reply is handed to the delegate.
void ZendeskController::uploadFilesAtPath(const QString& path) {
  QByteArray contents;
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) contents = file.readAll();
  const QString fileName = QFileInfo(path).fileName();
  startRequest("/api/v2/uploads.json?filename=" + escapeString(fileName).toLatin1(), "POST",
               settings_.supportDeskAccountEmail, {{"Content-Type", "application/binary"}}, contents,
               Handler::FilesUploaded);
}

// Sent with the user's email as the authorising one. The device tag and the application tag depend
// on earlier calls: the field options must have been fetched and the device model set, or the
// "unknown" tags are sent.
void ZendeskController::createZendeskTicketWithUploadToken(const std::optional<QString>& token, const QString& name,
                                                           const QString& email, const QString& title,
                                                           const QString& description, const QString& compagny,
                                                           const QString& endUserCompagny) {
  (void)name;  // the desk knows the user by the e-mail
  // An empty company name is sent as "-", so these two fields always have some text.
  const auto orDash = [](const QString& text) { return text.isEmpty() ? QStringLiteral("-") : text; };
  const QList<QPair<QString, QString>> customFields = {
      {QStringLiteral("246855"), zendeskFieldTagForApplicationName(gatherApplicationName())},
      {QStringLiteral("465067"), orDash(compagny)},
      {QStringLiteral("254783"), zendeskFieldTagForOSVersion()},
      {QStringLiteral("246856"), gatherVersion()},
      {QStringLiteral("265394"), orDash(endUserCompagny)},
      {QStringLiteral("263331"), zendeskFieldTagForDeviceModelName_},
      {QStringLiteral("246871"), QStringLiteral("unknown_video_device")},
      {QStringLiteral("263141"), QStringLiteral("end-user")},
      {QStringLiteral("20566173"), QStringLiteral("unknow_saleschannel")},
  };
  QStringList fields;
  for (const auto& [identifier, value] : customFields) {
    // The identifier is written without quotes, as a JSON number; the value is text and has to be
    // escaped.
    fields << QStringLiteral("{\"id\": %1, \"value\": \"%2\"}").arg(identifier, jsonStringContent(value));
  }
  // The description passes two steps in this order: encodeStringForPost turns a line break into a
  // backslash and an n, and jsonStringContent then recognises that pair as a finished escape and
  // leaves it alone. The comment object stays open at the end of this text.
  QString body = QStringLiteral("{\"request\": {\"subject\": \"%1\", \"custom_fields\": [%2], \"comment\": {\"body\": \"%3\"")
                     .arg(jsonStringContent(title), fields.join(QStringLiteral(", ")),
                          jsonStringContent(encodeStringForPost(description)));
  // The upload token belongs inside the comment object, so it has to be added before the brace
  // that closes that object.
  if (token) body += QStringLiteral(", \"uploads\": \"%1\"").arg(jsonStringContent(*token));
  body += u'}';
  // The tags belong to the request, beside the comment, so they come after the comment's brace and
  // before the last two, which close the request and the whole body.
  if (supportFolderWasTooLarge_) body += QStringLiteral(", \"tags\": [\"logstoolarge\"]");
  body += QStringLiteral("}}");
  startRequest("/api/v2/requests.json", "POST", email, {{"Content-Type", "application/json"}}, body.toUtf8(),
               Handler::TicketSent);
}

void ZendeskController::updateZendeskTicketWithUploadToken(const std::optional<QString>& token,
                                                           const QString& ticketUniqueID, const QString& comment,
                                                           const QString& email) {
  // Three objects are opened here and closed together below; the token, if there is one, goes into
  // the innermost, the comment.
  QString body = QStringLiteral("{\"request\": {\"comment\": {\"body\":\"%1\"")
                     .arg(jsonStringContent(encodeStringForPost(comment)));
  if (token) body += QStringLiteral(", \"uploads\":\"%1\"").arg(jsonStringContent(*token));
  body += QStringLiteral("}}}");
  startRequest("/api/v2/requests/" + pathSegment(ticketUniqueID) + ".json", "PUT", email,
               {{"Content-Type", "application/json"}}, body.toUtf8(), Handler::TicketUpdated);
}

// The first half of a chain: when the identities arrive, handleReply takes one from the text and
// calls requestUserVerificationWithUserUniqueID with it.
void ZendeskController::getIdentitiesWithUserUniqueID(const QString& userID) {
  startRequest("/api/v2/users/" + pathSegment(userID) + "/identities.json", "GET", settings_.supportDeskAccountEmail,
               {}, std::nullopt, Handler::Identities);
}

void ZendeskController::requestUserVerificationWithUserUniqueID(const QString& userID, const QString& identityID) {
  startRequest("/api/v2/users/" + pathSegment(userID) + "/identities/" + pathSegment(identityID) +
                   "/request_verification.json",
               "PUT", settings_.supportDeskAccountEmail, {}, std::nullopt, Handler::RequestVerification);
}

// The delegate hears nothing about the cancelled request: its signals are disconnected, and a
// refusal still waiting in the event queue finds its generation out of date.
void ZendeskController::cancelZendeskConnection() {
  dropRequestInFlight();
  replyBytes_.clear();
}

// A refused request has no reply, but counts as in flight until its failure has been reported,
// just as a sent one would.
bool ZendeskController::isRequestInFlight() const { return reply_ != nullptr || refusalPending_; }

// MARK: Sending

QByteArray ZendeskController::pathSegment(const QString& value) { return value.toUtf8().toPercentEncoding(); }

// Decides whether the Authorization header may go to this address: https to any host, plain http
// only to this computer. The host may be "localhost", an IPv4 address beginning with 127, or the
// IPv6 loopback address; other names are not looked up.
bool ZendeskController::mayCarryCredentialTo(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  if (scheme != QLatin1String("http")) return false;
  const QString host = url.host();
  if (host == QLatin1String("localhost")) return true;
  QHostAddress address;
  if (!address.setAddress(host)) return false;
  if (address.protocol() == QAbstractSocket::IPv4Protocol) return (address.toIPv4Address() >> 24) == 127;
  return address == QHostAddress(QHostAddress::LocalHostIPv6);
}

void ZendeskController::dropRequestInFlight() {
  // Raised even when no reply exists, because a queued refusal compares against this number to
  // learn whether it still applies.
  ++generation_;
  refusalPending_ = false;
  if (QNetworkReply* reply = reply_.data()) {
    // Cleared and disconnected before the abort, since aborting makes the reply emit finished,
    // which must not be taken for the end of a current request.
    reply_ = nullptr;
    reply->disconnect(this);
    // Aborted on the next turn: the reply may be in the middle of one of its own signals.
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    reply->deleteLater();
  }
}

// Every request passes through here. It resets the state left by the previous one, checks the
// address, and only then reads the credential and sends.
void ZendeskController::startRequest(const QByteArray& encodedPathAndQuery, const QByteArray& method,
                                     const QString& authorizationEmail, const HeaderList& headers,
                                     const std::optional<QByteArray>& body, Handler handler) {
  dropRequestInFlight();
  replyBytes_.clear();
  errorStatusReported_ = false;
  nextHandlerAfterResponse_ = handler;

  // Trailing slashes are cut because the path begins with one; otherwise the two would meet as a
  // double slash. An empty address leaves a URL without a host, which is refused below.
  QByteArray base = QUrl(settings_.supportDeskAddress.trimmed()).toEncoded();
  while (base.endsWith('/')) base.chop(1);
  // Strict mode makes a badly encoded address invalid instead of repairing it, and an invalid URL
  // is refused.
  const QUrl url = QUrl::fromEncoded(base + encodedPathAndQuery, QUrl::StrictMode);
  if (!mayCarryCredentialTo(url)) {
    // Nothing is sent: the failure is reported on the next turn of the event loop, as one from
    // the network would be.
    qWarning("Support desk: request not sent: the desk's address must be https, or http to this computer");
    refusalPending_ = true;
    // Copied into the lambda so that a cancel or a newer request made before the next turn
    // silences this failure. Reporting it at once would call the delegate while its own call to
    // the request method is still running.
    const quint64 generation = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
          if (generation != generation_ || !refusalPending_) return;
          refusalPending_ = false;
          networkFailure();
        },
        Qt::QueuedConnection);
    return;
  }

  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  // Qt then neither fills in login data it has kept from earlier requests nor keeps new data; the
  // header set below is the only source.
  request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  // A transfer that stalls for this long is aborted by Qt and ends as a network failure in
  // replyFinished.
  request.setTransferTimeout(transferTimeoutMs_);
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);

  // Read again for each request, so a credential file added or replaced while the program runs
  // takes effect with the next one. A missing file is passed over without a warning; in all the
  // failing cases the request is still sent, without the header.
  const SupportDeskCredential::Result credential = SupportDeskCredential::load(settings_.credentialFilePath);
  switch (credential.status) {
    case SupportDeskCredential::Status::Loaded:
      if (const std::optional<QString> decoded = reloadTicketWithString(credential.base64)) {
        // The Basic value is the Base64 form of the email, a '/', and the decoded credential.
        // Since the same credential serves for different emails, it is the email that decides in
        // whose name the desk acts.
        request.setRawHeader("Authorization",
                             "Basic " + setUsersTag(authorizationEmail + u'/' + *decoded).toLatin1());
      } else {
        qWarning("Support desk: the credential file does not hold a usable credential; sending without one");
      }
      break;
    case SupportDeskCredential::Status::TooOpen:
      qWarning("Support desk: the credential file may be read by others and is not used; sending without one");
      break;
    case SupportDeskCredential::Status::Unreadable:
      qWarning("Support desk: the credential file cannot be read; sending without one");
      break;
    case SupportDeskCredential::Status::Empty:
      qWarning("Support desk: the credential file is empty; sending without one");
      break;
    case SupportDeskCredential::Status::Missing:
      break;
  }

  // For the other methods an absent body is sent as an empty one.
  QNetworkReply* reply = method == "GET" ? network_->get(request)
                                         : network_->sendCustomRequest(request, method, body.value_or(QByteArray()));
  reply_ = reply;
  connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { responseArrived(reply); });
  connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
    responseArrived(reply);
    // responseArrived may have called the delegate, which may have cancelled or started another
    // request. Without this test the old reply's bytes would be added to the new one's.
    if (reply != reply_) return;
    // Every piece is kept as bytes, however small; the text is decoded once, at the end.
    replyBytes_ += reply->readAll();
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply] { replyFinished(reply); });
}

// MARK: Receiving

void ZendeskController::responseArrived(QNetworkReply* reply) {
  // Called from three signals of the same reply, as soon as a status may be known; the flag makes
  // sure that an error status is reported once.
  if (reply != reply_ || errorStatusReported_) return;
  const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // No status line has come yet, or none ever will; a failed connection is left to replyFinished.
  if (!statusValue.isValid()) return;
  const int status = statusValue.toInt();
  // Success and redirect statuses need no report. Others are reported without ending the request:
  // unless the delegate drops it, its text still reaches handleReply.
  if (status >= 200 && status <= 399) return;
  errorStatusReported_ = true;
  const bool clientError = status >= 400 && status <= 499;
  // The first place is a space for 4xx statuses only: 404 gives "Error Code: 404 Not Found", 500
  // gives "Error Code:500 Internal Server Error".
  const QString errorCode = QStringLiteral("Error Code:%1%2 %3")
                                .arg(clientError ? QStringLiteral(" ") : QString())
                                .arg(status)
                                .arg(standardReasonPhrase(status));
  qWarning("%s", qPrintable(errorCode));
  if (!delegate_) return;
  const QString tryAgain = clientError
                               ? QStringLiteral("Please try again or manually create a ticket on our support desk.\n") +
                                     settings_.supportDeskAddress + u'.'
                               : QStringLiteral("Please try again later or choose \"Gather Logs\" and send us the logs by email.");
  // Only these three handlers have a failure callback for a status, and the user search uses its
  // own for 4xx alone. For the others the log line above is the only report made here.
  switch (nextHandlerAfterResponse_) {
    case Handler::TicketSent:
      delegate_->creationTicketFailedErrorDescription(QStringLiteral("We could not create your support ticket.\n\n") +
                                                      errorCode + QStringLiteral("\n\n") + tryAgain);
      break;
    case Handler::TicketUpdated:
      delegate_->updateTicketFailedErrorDescription(QStringLiteral("We could not update your support ticket.\n\n") +
                                                    errorCode + QStringLiteral("\n\n") + tryAgain);
      break;
    case Handler::UserInfo:
      if (clientError) delegate_->userInfoRetrievedFailed();
      break;
    default:
      break;
  }
}

void ZendeskController::replyFinished(QNetworkReply* reply) {
  if (reply != reply_) return;
  // Taken before the delegate can be called, so that the test below can see whether the call
  // replaced this request.
  const quint64 generation = generation_;
  const QNetworkReply::NetworkError error = reply->error();
  // Qt reports a 404 as an error too, but with a content error code, so it counts as an answer. A
  // timeout halfway through the body has a status as well, yet its code lies below the content
  // errors and it counts as a network failure.
  const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
  // Errors Qt gives for an HTTP status are the status's; the others are the network's.
  const bool networkError = error != QNetworkReply::NoError &&
                            (!answered || error < QNetworkReply::ContentAccessDenied ||
                             error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure);
  if (!networkError) {
    // A short reply may finish before its status was looked at, so the status is checked once more
    // before the remaining bytes are taken.
    responseArrived(reply);
    if (generation != generation_) return;  // the delegate cancelled it or started another
    replyBytes_ += reply->readAll();
  }
  // Cleared before any callback: the handlers may start the next request, which would otherwise
  // drop this finished reply, and isRequestInFlight must already be false for it.
  reply_ = nullptr;
  reply->disconnect(this);
  reply->deleteLater();
  if (networkError) {
    networkFailure();
    return;
  }
  // Decoded only now, because a UTF-8 character may be split between two pieces. The text is a
  // copy of its own, so the buffer can be emptied for a request started by the handler.
  const QString text = QString::fromUtf8(replyBytes_);
  replyBytes_.clear();
  if (nextHandlerAfterResponse_ != Handler::None) handleReply(nextHandlerAfterResponse_, text);
}

// Reached both from a failed reply and from a refused address. Whatever had arrived is thrown
// away, the user is told first and the delegate after that; without an alert presenter the
// delegate is still told.
void ZendeskController::networkFailure() {
  replyBytes_.clear();
  if (alerts_) {
    AlertRequest alert;
    alert.messageText = QStringLiteral("Error");
    alert.informativeText = QStringLiteral(
        "We could not connect to the Varnok Support Desk. Check your Internet connection and your Firewall.");
    alert.buttons = QStringList{QStringLiteral("OK")};
    alerts_->runModal(alert);
  }
  if (delegate_) delegate_->zendeskConnectionDidFail();
}

// Replies are searched as plain text and not parsed as JSON, so the keys depend on the desk's
// exact spelling, order and lack of spaces. A key that is not found gives no value.
void ZendeskController::handleReply(Handler handler, const QString& text) {
  switch (handler) {
    case Handler::None:
      return;
    case Handler::TicketFieldsInfo: {
      // The ID follows the field's own address: from .json","id":246855, the key leaves 246855 up
      // to the comma.
      const std::optional<QString> fieldID = valueForCurlKey(QStringLiteral(".json\",\"id\":"), text, u',');
      QList<QVariantMap> options;
      // Cutting at "na leaves each option's piece beginning with me":", which is why the name's
      // key starts in the middle of the word. A piece holding name":"Foo","value":"foo" gives the
      // pair Foo and foo; one lacking either part is passed over.
      for (const QString& piece : text.split(QStringLiteral("\"na"))) {
        const std::optional<QString> name = valueForCurlKey(QStringLiteral("me\":\""), piece, u'"');
        const std::optional<QString> value = valueForCurlKey(QStringLiteral("value\":\""), piece, u'"');
        if (name && value) options.append(QVariantMap{{QStringLiteral("name"), *name}, {QStringLiteral("value"), *value}});
      }
      // Without an ID there is no key to store the options under, so they are dropped and the
      // delegate is not called.
      if (!fieldID) return;
      ticketFieldsInfoDict_.insert(*fieldID, options);
      if (delegate_) delegate_->ticketFieldsInfoRetrievedWithFieldUniqueID(*fieldID);
      return;
    }
    case Handler::UserInfo:
      retrieveInfoFromUserResponse(text);
      if (delegate_) delegate_->userInfoRetrieved();
      nextHandlerAfterResponse_ = Handler::None;
      return;
    case Handler::NewUser:
      retrieveInfoFromUserResponse(text);
      if (delegate_) delegate_->newUserCreated();
      nextHandlerAfterResponse_ = Handler::None;
      return;
    case Handler::UserVerified:
      if (delegate_) delegate_->userHasBeenVerified();
      nextHandlerAfterResponse_ = Handler::None;
      return;
    case Handler::ListingRequests:
      appendTicketEntries(text);
      // A user without an organisation has organization_id":null in the reply, and the search
      // keeps that as the text "null". The chain then ends after the first list, since there is no
      // organisation to ask about.
      if (organizationID_ == QLatin1String("null")) {
        if (delegate_) delegate_->ticketListingRetrieved();
        return;
      }
      getListingRequestsWithCurrentOrganization();
      return;
    case Handler::ListingOrganization:
      appendTicketEntries(text);
      getListingRequestsWithCcd();
      return;
    case Handler::ListingCcd:
      appendTicketEntries(text);
      // The same ticket can be in more than one of the three lists, so duplicates are removed once
      // the last has been added and before the delegate looks.
      removeDuplicateTickets();
      if (delegate_) delegate_->ticketListingRetrieved();
      return;
    case Handler::FilesUploaded:
      if (delegate_) delegate_->filesUploadedWithToken(valueForCurlKey(QStringLiteral("\"token\":\""), text, u'"'));
      return;
    case Handler::TicketSent: {
      // The ID is taken from the ticket's address in the reply: /api/v2/requests/42.json gives
      // "42", ending at the dot. If the address is not there, the delegate gets an empty optional.
      const std::optional<QString> ticketID = valueForCurlKey(QStringLiteral("/api/v2/requests/"), text, u'.');
      // Reset before the callback, so that a request the delegate starts from there keeps its own
      // handler.
      nextHandlerAfterResponse_ = Handler::None;
      if (delegate_) delegate_->zendeskTicketSentSuccessFullyWithTicketUniqueID(ticketID);
      return;
    }
    case Handler::TicketUpdated: {
      const std::optional<QString> ticketID = valueForCurlKey(QStringLiteral("/api/v2/requests/"), text, u'.');
      nextHandlerAfterResponse_ = Handler::None;
      if (delegate_) delegate_->zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(ticketID);
      return;
    }
    case Handler::Identities: {
      // Takes the first identity in the text: /identities/12.json gives "12", and "user_id":7,
      // gives "7". Both are needed for the path of the verification request.
      const std::optional<QString> identity = valueForCurlKey(QStringLiteral("/identities/"), text, u'.');
      const std::optional<QString> user = valueForCurlKey(QStringLiteral("\"user_id\":"), text, u',');
      requestUserVerificationWithUserUniqueID(user.value_or(QString()), identity.value_or(QString()));
      return;
    }
    case Handler::RequestVerification:
      nextHandlerAfterResponse_ = Handler::None;
      // The verification request ends a chain, and its success is reported through the same
      // callback as a newly created user.
      if (delegate_) delegate_->newUserCreated();
      return;
  }
}

// Sets the user's ID, state, organisation and name from a search or creation reply. The state is 0
// for verified, 1 for not verified and 2 when the text does not say or holds no user.
void ZendeskController::retrieveInfoFromUserResponse(const QString& text) {
  const QStringList pieces = text.split(QStringLiteral(".json"));
  if (pieces.size() < 2) {
    zendeskUserID_.reset();
    zendeskUserState_ = 2;
    return;
  }
  const QString& first = pieces.first();
  // The ID stands between the last "users/" and the first ".json": with /api/v2/users/7.json the
  // first piece ends in users/7, and skipping the six characters of "users/" leaves "7".
  const qsizetype usersAt = first.lastIndexOf(QStringLiteral("users/"));
  if (usersAt >= 0) {
    zendeskUserID_ = first.mid(usersAt + 6);
  } else {
    zendeskUserID_.reset();
  }
  if (text.contains(QStringLiteral("verified\":true"))) {
    zendeskUserState_ = 0;
  } else if (text.contains(QStringLiteral("verified\":false"))) {
    zendeskUserState_ = 1;
  } else {
    zendeskUserState_ = 2;
  }
  // The value is unquoted and ends at the comma, so a null organisation is stored as the text
  // "null", which the listing handler tests for.
  if (const std::optional<QString> organization = valueForCurlKey(QStringLiteral("organization_id\":"), text, u',')) {
    organizationID_ = *organization;
  }
  userName_ = valueForCurlKey(QStringLiteral("name\":\""), text, u'"');
}

void ZendeskController::appendTicketEntries(const QString& text) {
  // Each ticket object begins with its url, so the cut gives one piece per ticket. The text before
  // the first ticket has no status and is skipped below.
  for (const QString& piece : text.split(QStringLiteral("{\"url\":\""))) {
    const std::optional<QString> status = valueForCurlKey(QStringLiteral("\"status\":\""), piece, u'"');
    // Finished tickets are left out; only those that can still be followed up are listed.
    if (!status || *status == QLatin1String("solved") || *status == QLatin1String("closed")) continue;
    QVariantMap entry;
    entry.insert(QStringLiteral("subject"),
                 valueForCurlKey(QStringLiteral("\"subject\":\""), piece, u'"').value_or(QString()));
    entry.insert(QStringLiteral("selected"), false);
    entry.insert(QStringLiteral("ticketID"), valueForCurlKey(QStringLiteral("json\",\"id\":"), piece, u',').value_or(QString()));
    // The tag of the application field, the same field number that a new ticket fills in. A null
    // value has no opening quote, so the key does not match and the tag is empty.
    entry.insert(QStringLiteral("zendeskApplicationTag"),
                 valueForCurlKey(QStringLiteral("id\":246855,\"value\":\""), piece, u'"').value_or(QString()));
    relatedTickets_.append(entry);
  }
}

// Keeps the first entry for each ticket ID and the order of the list, so the user's own requests
// stay ahead of those found later.
void ZendeskController::removeDuplicateTickets() {
  QSet<QString> seen;
  QList<QVariantMap> kept;
  for (const QVariantMap& entry : relatedTickets_) {
    const QString ticketID = entry.value(QStringLiteral("ticketID")).toString();
    if (seen.contains(ticketID)) continue;
    seen.insert(ticketID);
    kept.append(entry);
  }
  relatedTickets_ = kept;
}

// MARK: Tags

QVariantMap ZendeskController::applicationInfoOfDelegate() const {
  // Without a delegate the map is empty: the name and version are then empty texts, and the system
  // tag falls back to "unknown_os".
  return delegate_ ? delegate_->applicationInfo() : QVariantMap();
}

// Must be called after the options of field 263331 have arrived, because the tag is accepted only
// if the desk lists it; it is worked out here once and not again when the ticket is made.
void ZendeskController::setZendeskFieldTagForDeviceModelName(const std::optional<QString>& modelName) {
  zendeskFieldTagForDeviceModelName_ = QStringLiteral("unknown_device");
  if (!modelName) return;
  // Turns a model name into the form of the desk's tags: "Model A 2" becomes "model_a_2".
  const QString tag = modelName->toLower().replace(u' ', u'_');
  for (const QVariantMap& option : ticketFieldsInfoDict_.value(QStringLiteral("263331"))) {
    if (option.contains(QStringLiteral("name")) && option.value(QStringLiteral("value")).toString() == tag) {
      zendeskFieldTagForDeviceModelName_ = tag;
      return;
    }
  }
}

// Goes the other way round from the device tag: the option is found by its displayed name, which
// must match exactly, and its value is returned.
QString ZendeskController::zendeskFieldTagForApplicationName(const QString& name) const {
  const auto found = ticketFieldsInfoDict_.constFind(QStringLiteral("246855"));
  if (found != ticketFieldsInfoDict_.constEnd()) {
    for (const QVariantMap& option : *found) {
      if (option.value(QStringLiteral("name")).toString() == name) return option.value(QStringLiteral("value")).toString();
    }
  }
  return QStringLiteral("unknown_application");
}

QString ZendeskController::zendeskFieldTagForOSVersion() const {
  const QStringList pieces = applicationInfoOfDelegate().value(QStringLiteral("macOSVersionString")).toString().split(u'.');
  // Major and minor number are both needed. "1.2.3" gives "osx_1.2", while "1" alone gives the
  // unknown tag.
  if (pieces.size() < 2) return QStringLiteral("unknown_os");
  return QStringLiteral("osx_%1.%2").arg(pieces[0], pieces[1]);
}

QString ZendeskController::gatherApplicationName() const {
  return applicationInfoOfDelegate().value(QStringLiteral("bundleName")).toString();
}

QString ZendeskController::gatherVersion() const {
  return applicationInfoOfDelegate().value(QStringLiteral("bundleVersion")).toString();
}

// MARK: Text rules

std::optional<QString> ZendeskController::valueForCurlKey(const QString& key, const QString& text, QChar endChar) {
  // Returns what lies between the first occurrence of the key and the next end character. In
  // {"token":"ab12"} the key "token":" is found at 1 and is 9 long, so the value starts at 10, the
  // quote is met at 14, and 14 - 1 - 9 = 4 characters are taken.
  const qsizetype found = text.indexOf(key);
  if (found < 0) return std::nullopt;
  // Without its end character, at the end of the text or at the search's limit, the value is
  // taken as not found: a cut value would be a wrong one.
  for (qsizetype i = found + key.size(); i < text.size(); ++i) {
    if (i >= kSearchLimit) {
      qWarning("avoid infinite loop");
      return std::nullopt;
    }
    if (text[i] == endChar) return text.mid(found + key.size(), i - found - key.size());
  }
  return std::nullopt;
}

// Prepares free text for a comment's body. A double quote becomes a single one, a tab or line
// break becomes its two-character escape, and a backslash that does not begin such an escape
// becomes '|', so "C:\dir" is sent as "C:|dir".
QString ZendeskController::encodeStringForPost(const std::optional<QString>& text) {
  if (!text) return QString();
  QString step = *text;
  step.replace(u'"', u'\'');
  step.replace(QStringLiteral("\t"), QStringLiteral("\\t"));
  step.replace(QStringLiteral("\n"), QStringLiteral("\\n"));
  QString result;
  result.reserve(step.size());
  for (qsizetype i = 0; i < step.size(); ++i) {
    if (step[i] == u'\\') {
      // This pass comes after the replacements so that it can let through the escapes they made. A
      // backslash at the very end has no next character and is replaced too.
      const QChar next = i + 1 < step.size() ? step[i + 1] : QChar();
      if (next != u'n' && next != u't') {
        result += u'|';
        continue;
      }
    }
    result += step[i];
  }
  return result;
}

// Makes text fit between the quotes of a JSON string. Escapes that are already valid are kept, so
// text from encodeStringForPost is not escaped twice; other backslashes, quotes and control
// characters are escaped here.
QString ZendeskController::jsonStringContent(const QString& text) {
  QString result;
  result.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\\') {
      const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
      if (next == u'"' || next == u'\\' || next == u'/' || next == u'b' || next == u'f' || next == u'n' ||
          next == u'r' || next == u't') {
        result += c;
        result += next;
        // Both characters are used up together. Otherwise the second backslash of an escaped pair
        // would be taken for the start of another escape.
        ++i;
        continue;
      }
      if (next == u'u' && i + 5 < text.size() && isHexDigit(text[i + 2]) && isHexDigit(text[i + 3]) &&
          isHexDigit(text[i + 4]) && isHexDigit(text[i + 5])) {
        result += text.mid(i, 6);
        i += 5;
        continue;
      }
      // Not the start of a valid escape, so the backslash is doubled: \d becomes \\d, which JSON
      // reads as a backslash and a d.
      result += QStringLiteral("\\\\");
    } else if (c == u'"') {
      result += QStringLiteral("\\\"");
    } else if (c.unicode() < 0x20) {
      result += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    } else {
      result += c;
    }
  }
  return result;
}

QString ZendeskController::escapeString(const QString& text) { return QString::fromLatin1(text.toUtf8().toPercentEncoding()); }

// Encodes bytes as Base64 without line breaks. Three bytes make 24 bits, read as four six-bit
// indexes: "Man" is 0x4D616E, with the indexes 19, 22, 5 and 46, and gives "TWFu".
QString ZendeskController::reloadAllTicketWithString(const QByteArray& data) {
  QString result;
  result.reserve((data.size() + 2) / 3 * 4);
  // Read as unsigned, because a byte above 0x7F in a signed char would be negative and its sign
  // bits would spill over the rest of the group.
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
  qsizetype i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const unsigned group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    result += QLatin1Char(kBase64Alphabet[(group >> 18) & 63]);
    result += QLatin1Char(kBase64Alphabet[(group >> 12) & 63]);
    result += QLatin1Char(kBase64Alphabet[(group >> 6) & 63]);
    result += QLatin1Char(kBase64Alphabet[group & 63]);
  }
  const qsizetype left = data.size() - i;
  // The bytes left over sit at the top of the group, the missing ones count as zero, and '=' fills
  // up to four characters: "M" gives "TQ==" and "Ma" gives "TWE=".
  if (left == 1) {
    const unsigned group = bytes[i] << 16;
    result += QLatin1Char(kBase64Alphabet[(group >> 18) & 63]);
    result += QLatin1Char(kBase64Alphabet[(group >> 12) & 63]);
    result += QStringLiteral("==");
  } else if (left == 2) {
    const unsigned group = (bytes[i] << 16) | (bytes[i + 1] << 8);
    result += QLatin1Char(kBase64Alphabet[(group >> 18) & 63]);
    result += QLatin1Char(kBase64Alphabet[(group >> 12) & 63]);
    result += QLatin1Char(kBase64Alphabet[(group >> 6) & 63]);
    result += u'=';
  }
  return result;
}

// The encoding decides which bytes a character outside ASCII turns into, and so also the Base64
// text.
QString ZendeskController::setUsersTag(const QString& text, QStringConverter::Encoding encoding) {
  QStringEncoder encoder(encoding);
  const QByteArray bytes = encoder.encode(text);
  return reloadAllTicketWithString(bytes);
}

// Decodes Base64 and then drops the last byte, so it does not simply undo
// reloadAllTicketWithString: "TWFu" decodes to "Man" and comes back as "Ma". No input gives no
// result, empty input gives empty bytes, and a foreign character rejects the whole text.
std::optional<QByteArray> ZendeskController::setTagsWithString(const std::optional<QString>& base64) {
  if (!base64) return std::nullopt;
  if (base64->isEmpty()) return QByteArray();
  QByteArray decoded;
  unsigned group = 0;
  int count = 0;
  for (const QChar character : *base64) {
    // Tested before the cast to char, which would cut a wider character down to a byte that might
    // look valid.
    if (character.unicode() > 0x7F) return std::nullopt;
    const char c = char(character.unicode());
    // Padding and white space are skipped wherever they stand, so a line break at the end of the
    // credential file does no harm; the count of leftover characters tells how the text ends.
    if (c == '=' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') continue;
    const int value = base64Value(c);
    if (value < 0) return std::nullopt;
    group = (group << 6) | unsigned(value);
    if (++count == 4) {
      decoded += char((group >> 16) & 0xFF);
      decoded += char((group >> 8) & 0xFF);
      decoded += char(group & 0xFF);
      group = 0;
      count = 0;
    }
  }
  // One character left over holds six bits, too few for a byte, so the text must be cut or
  // damaged.
  if (count == 1) return std::nullopt;
  if (count == 2) {
    // Two characters hold 12 bits, of which the lowest four are filling: "TQ" is 0x4D0, and
    // shifted by four it gives 0x4D, "M".
    decoded += char((group >> 4) & 0xFF);
  } else if (count == 3) {
    // Three characters hold 18 bits with two of filling: "TWE" is 0x13584, which gives 0x4D after
    // a shift by ten and 0x61 after a shift by two.
    decoded += char((group >> 10) & 0xFF);
    decoded += char((group >> 2) & 0xFF);
  }
  // The stored credential is shaped for this: the last decoded byte is not part of it.
  if (!decoded.isEmpty()) decoded.chop(1);
  return decoded;
}

std::optional<QString> ZendeskController::reloadTicketWithString(const std::optional<QString>& base64) {
  const std::optional<QByteArray> data = setTagsWithString(base64);
  if (!data) return std::nullopt;
  // Bytes that are not UTF-8 (a character cut by the dropped byte among them) give no text.
  QString text = QString::fromUtf8(*data);
  // fromUtf8 puts a replacement character where the bytes are invalid, so encoding the text again
  // gives different bytes and shows the damage.
  if (text.toUtf8() != *data) return std::nullopt;
  return text;
}

// Fixed English phrases for the error message, so its wording does not depend on what the server
// writes in its status line.
QString ZendeskController::standardReasonPhrase(int status) {
  switch (status) {
    case 100: return QStringLiteral("Continue");
    case 101: return QStringLiteral("Switching Protocols");
    case 200: return QStringLiteral("OK");
    case 201: return QStringLiteral("Created");
    case 202: return QStringLiteral("Accepted");
    case 203: return QStringLiteral("Non-Authoritative Information");
    case 204: return QStringLiteral("No Content");
    case 205: return QStringLiteral("Reset Content");
    case 206: return QStringLiteral("Partial Content");
    case 300: return QStringLiteral("Multiple Choices");
    case 301: return QStringLiteral("Moved Permanently");
    case 302: return QStringLiteral("Found");
    case 303: return QStringLiteral("See Other");
    case 304: return QStringLiteral("Not Modified");
    case 305: return QStringLiteral("Use Proxy");
    case 307: return QStringLiteral("Temporary Redirect");
    case 308: return QStringLiteral("Permanent Redirect");
    case 400: return QStringLiteral("Bad Request");
    case 401: return QStringLiteral("Unauthorized");
    case 402: return QStringLiteral("Payment Required");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 405: return QStringLiteral("Method Not Allowed");
    case 406: return QStringLiteral("Not Acceptable");
    case 407: return QStringLiteral("Proxy Authentication Required");
    case 408: return QStringLiteral("Request Timeout");
    case 409: return QStringLiteral("Conflict");
    case 410: return QStringLiteral("Gone");
    case 411: return QStringLiteral("Length Required");
    case 412: return QStringLiteral("Precondition Failed");
    case 413: return QStringLiteral("Content Too Large");
    case 414: return QStringLiteral("URI Too Long");
    case 415: return QStringLiteral("Unsupported Media Type");
    case 416: return QStringLiteral("Range Not Satisfiable");
    case 417: return QStringLiteral("Expectation Failed");
    case 421: return QStringLiteral("Misdirected Request");
    case 422: return QStringLiteral("Unprocessable Content");
    case 426: return QStringLiteral("Upgrade Required");
    case 428: return QStringLiteral("Precondition Required");
    case 429: return QStringLiteral("Too Many Requests");
    case 431: return QStringLiteral("Request Header Fields Too Large");
    case 451: return QStringLiteral("Unavailable For Legal Reasons");
    case 500: return QStringLiteral("Internal Server Error");
    case 501: return QStringLiteral("Not Implemented");
    case 502: return QStringLiteral("Bad Gateway");
    case 503: return QStringLiteral("Service Unavailable");
    case 504: return QStringLiteral("Gateway Timeout");
    case 505: return QStringLiteral("HTTP Version Not Supported");
    case 511: return QStringLiteral("Network Authentication Required");
    default: break;
  }
  // Statuses not listed are named by their class: 418 gives "Client Error" and 599 gives "Server
  // Error".
  if (status >= 400 && status <= 499) return QStringLiteral("Client Error");
  if (status >= 500 && status <= 599) return QStringLiteral("Server Error");
  return QStringLiteral("Unknown Status");
}
