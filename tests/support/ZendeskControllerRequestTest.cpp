// The desk client against the tests' own server on 127.0.0.1: each request's bytes, replies in
// small pieces, bodies with control characters, the listing chain, error statuses, network
// failures, the plain-http refusal, the credential file and what reaches the console.
#include "DeskTestServer.h"
#include "ScriptedAlertPresenter.h"
#include "TestSupport.h"
#include "ZendeskController.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>

namespace {

// Requests go out under one of two addresses. Lookups, user changes, field queries, uploads and
// the listings of organisation and copied tickets use this account; the user's own listing, new
// tickets and replies use kUserEmail.
const QString kAccountEmail = QStringLiteral("desk-account@caldrane.test");
const QString kUserEmail = QStringLiteral("jo.user+video@example.test");
// The stored text decodes to "token:Kx9-secret" and one more byte, which the decoding drops.
const QByteArray kStoredCredential = QByteArray("token:Kx9-secret#").toBase64();
const QByteArray kDecodedCredential = "token:Kx9-secret";

// The header is the e-mail, a slash and the decoded credential, put into Base64 as one text. The
// same credential therefore serves both addresses, and comparing headers tells which one a request
// used.
QByteArray basicFor(const QString& email) {
  return "Basic " + (email.toUtf8() + '/' + kDecodedCredential).toBase64();
}

// The arguments go into the JSON as they are. The id, organization and verified have to be bare
// JSON words such as 123, null or true, and name must hold no quote or backslash, since nothing is
// escaped.
QByteArray userReply(const QByteArray& id, const QByteArray& organization, const QByteArray& verified,
                     const QByteArray& name) {
  return R"({"users":[{"id":)" + id + R"(,"url":"https://desk.test/api/v2/users/)" + id +
         R"(.json","name":")" + name + R"(","email":"jo@example.test","verified":)" + verified +
         R"(,"organization_id":)" + organization + R"(,"role":"end-user"}],"count":1})";
}

// The tag becomes the value of field 246855, which the controller lists as the ticket's
// zendeskApplicationTag.
QByteArray ticketPiece(const QByteArray& id, const QByteArray& subject, const QByteArray& status,
                       const QByteArray& tag = "caldrane_video") {
  return R"({"url":"https://desk.test/api/v2/requests/)" + id + R"(.json","id":)" + id + R"(,"status":")" +
         status + R"(","subject":")" + subject + R"(","custom_fields":[{"id":246855,"value":")" + tag +
         R"("},{"id":465067,"value":"-"}]})";
}

QByteArray listingReply(const QList<QByteArray>& pieces) {
  QByteArray joined;
  // The comma goes in front of each piece but the first, so an empty list gives a valid reply with
  // "requests":[] and a count of 0.
  for (const QByteArray& piece : pieces) joined += (joined.isEmpty() ? "" : ",") + piece;
  return R"({"requests":[)" + joined + R"(],"count":)" + QByteArray::number(pieces.size()) + "}";
}

// Keeps an absent text apart from an empty one in failure messages: the first prints as absent,
// the second as two quotes.
std::string show(const std::optional<QString>& text) { return text ? '"' + text->toStdString() + '"' : "absent"; }

// A chunkSize above 0 makes the server deliver the body in pieces of that many bytes.
DeskReply ok(const QByteArray& body, int chunkSize = 0) {
  DeskReply reply;
  reply.body = body;
  reply.chunkSize = chunkSize;
  return reply;
}

// The default body has neither a ticket number nor a token, so a handler that still reads it finds
// nothing to report.
DeskReply failing(int status, const QByteArray& body = R"({"error":"RecordInvalid"})") {
  DeskReply reply;
  reply.status = status;
  reply.body = body;
  return reply;
}

// Records every report, in order.
class RecordingDelegate : public ZendeskControllerDelegate_Protocol {
 public:
  QStringList calls;
  // Absent when the reply held no number. Clearing calls does not reset this or the other last
  // values, so a test that reuses the delegate has to clear them itself.
  std::optional<QString> lastTicketID;
  std::optional<QString> lastToken;
  QString lastErrorDescription;
  QVariantMap info{{QStringLiteral("bundleName"), QStringLiteral("Caldrane Video")},
                   {QStringLiteral("bundleVersion"), QStringLiteral("2.1.3")},
                   {QStringLiteral("macOSVersionString"), QStringLiteral("12.4")}};
  // Runs inside the report itself, which lets a test call back into the controller while it is
  // still handling a reply.
  std::function<void(const QString&)> onCall;

  void userHasBeenVerified() override { note(QStringLiteral("userHasBeenVerified")); }
  void newUserCreated() override { note(QStringLiteral("newUserCreated")); }
  void userInfoRetrieved() override { note(QStringLiteral("userInfoRetrieved")); }
  void zendeskTicketSentSuccessFullyWithTicketUniqueID(const std::optional<QString>& ticketID) override {
    // The value is stored before note(), because note() may run onCall, which should find it in
    // place.
    lastTicketID = ticketID;
    note(QStringLiteral("ticketSent"));
  }
  void zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(const std::optional<QString>& ticketID) override {
    lastTicketID = ticketID;
    note(QStringLiteral("ticketUpdated"));
  }
  void ticketListingRetrieved() override { note(QStringLiteral("ticketListingRetrieved")); }
  void filesUploadedWithToken(const std::optional<QString>& token) override {
    lastToken = token;
    note(QStringLiteral("filesUploaded"));
  }
  void zendeskConnectionDidFail() override { note(QStringLiteral("zendeskConnectionDidFail")); }
  void ticketFieldsInfoRetrievedWithFieldUniqueID(const QString& fieldID) override {
    note(QStringLiteral("ticketFieldsInfoRetrieved:") + fieldID);
  }
  void userInfoRetrievedFailed() override { note(QStringLiteral("userInfoRetrievedFailed")); }
  void creationTicketFailedErrorDescription(const QString& text) override {
    lastErrorDescription = text;
    note(QStringLiteral("creationTicketFailed"));
  }
  void updateTicketFailedErrorDescription(const QString& text) override {
    lastErrorDescription = text;
    note(QStringLiteral("updateTicketFailed"));
  }
  QVariantMap applicationInfo() override { return info; }

 private:
  void note(const QString& call) {
    calls << call;
    if (onCall) onCall(call);
  }
};

// Every message Qt's logging gets while it lives.
class ConsoleCapture {
 public:
  // Qt's message handler is a plain function and reaches the object through instance_, so only one
  // capture may live at a time.
  ConsoleCapture() {
    // Set before the handler is installed, so that the first message already finds its object. The
    // destructor goes the other way round and puts the old handler back before it clears the
    // pointer.
    instance_ = this;
    previous_ = qInstallMessageHandler(&ConsoleCapture::handle);
  }
  ~ConsoleCapture() {
    qInstallMessageHandler(previous_);
    instance_ = nullptr;
  }
  QStringList lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (!instance_) return;
    // Qt may log from any thread, so the list is written and read under the lock.
    std::lock_guard lock(instance_->mutex_);
    instance_->lines_ << message;
  }
  static inline ConsoleCapture* instance_ = nullptr;
  QtMessageHandler previous_ = nullptr;
  mutable std::mutex mutex_;
  QStringList lines_;
};

// Runs a real controller against a local server, with the delegate and the alert presenter
// recording what comes out. The usual course of a test is to set routes, call the controller, turn
// the event loop with one of the wait helpers, and then compare the server's requests and the
// delegate's calls.
class ZendeskControllerRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = TestSupport::makeTempDir(QStringLiteral("desk"));
    credentialPath_ = folder_ + QStringLiteral("/support-desk.credential");
    // Readable by the owner alone, since a file that group or others may read is not used. The
    // line end after the Base64 text does no harm.
    writeCredential(kStoredCredential + "\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The server picks its port at run time, so the address has to be taken from it. Tests that
    // change settings_ later have to pass it on with setSettings().
    settings_.supportDeskAddress = server_.baseUrl();
    settings_.supportDeskAccountEmail = kAccountEmail;
    settings_.credentialFilePath = credentialPath_;
    controller_ = std::make_unique<ZendeskController>(&delegate_, settings_, &alerts_);
    logsZip_ = folder_ + QStringLiteral("/logs.zip");
    QFile zip(logsZip_);
    ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
    zip.write("PK zip");
  }

  void writeCredential(const QByteArray& contents, QFileDevice::Permissions permissions) {
    QFile file(credentialPath_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
    file.close();
    // Opening an existing file for writing keeps its mode, so the permissions are set explicitly
    // each time, after the contents.
    ASSERT_TRUE(QFile::setPermissions(credentialPath_, permissions));
  }

  // Runs the event loop until the delegate has heard `call` (`count` times in all).
  bool waitForCall(const QString& call, int count = 1) {
    // Counts from the last time calls was cleared, not from this call. To wait for one more
    // report, pass the earlier count plus one, or an old report satisfies the wait at once.
    return TestSupport::spinMainQueueUntil([&] { return delegate_.calls.count(call) >= count; });
  }
  // For requests that may end without any report, such as a field query whose reply holds no
  // field.
  bool waitUntilIdle() {
    return TestSupport::spinMainQueueUntil([&] { return !controller_->isRequestInFlight(); });
  }
  // Looks the user up, so that the controller keeps a user number and an organisation.
  void lookUpUser(const QByteArray& organization) {
    // Used up by this one lookup, so a test can set another answer for the same path afterwards.
    server_.routeOnce("GET", "/api/v2/users/search.json", ok(userReply("123", organization, "true", "Jo User")));
    // A test may look a user up more than once, so the wait below is for one report more than
    // there are now.
    const int before = int(delegate_.calls.count(QStringLiteral("userInfoRetrieved")));
    controller_->getUserInfoWithZendeskEmail(kUserEmail);
    ASSERT_TRUE(waitForCall(QStringLiteral("userInfoRetrieved"), before + 1));
    // The lookup's own request is dropped, so a test's counts and indexes start with the requests
    // it makes itself.
    server_.clearRequests();
  }

  DeskTestServer server_;
  ScriptedAlertPresenter alerts_;
  RecordingDelegate delegate_;
  SupportSettings settings_;
  QString folder_;
  QString credentialPath_;
  QString logsZip_;
  // Declared last and so destroyed first, while the delegate and the alert presenter it points to
  // still exist.
  std::unique_ptr<ZendeskController> controller_;
};

// Builds the expected body as text, because the tests compare exact bytes, including spaces and
// the order of the fields. The arguments have to be escaped for JSON already, and an empty company
// has to be passed as "-".
QString fixedTicketBody(const QString& subject, const QString& company, const QString& endUserCompany,
                        const QString& body, const std::optional<QString>& token, bool tooLarge) {
  // All four places are filled by one arg() call, so a percent sign within one argument is not
  // taken for another place. The osx_12.4 and 2.1.3 values follow from the delegate's info, and
  // the unknown ones stand as long as no field options were fetched.
  QString text = QStringLiteral(
                     R"({"request": {"subject": "%1", "custom_fields": [{"id": 246855, "value": "unknown_application"}, )"
                     R"({"id": 465067, "value": "%2"}, {"id": 254783, "value": "osx_12.4"}, {"id": 246856, "value": "2.1.3"}, )"
                     R"({"id": 265394, "value": "%3"}, {"id": 263331, "value": "unknown_device"}, )"
                     R"({"id": 246871, "value": "unknown_video_device"}, {"id": 263141, "value": "end-user"}, )"
                     R"({"id": 20566173, "value": "unknow_saleschannel"}], "comment": {"body": "%4")")
                     .arg(subject, company, endUserCompany, body);
  // The token belongs inside the comment, so it is added before the brace that closes it. The tags
  // come after that brace, beside the comment.
  if (token) text += QStringLiteral(R"(, "uploads": "%1")").arg(*token);
  text += u'}';
  if (tooLarge) text += QStringLiteral(R"(, "tags": ["logstoolarge"])");
  return text + QStringLiteral("}}");
}

}  // namespace

TEST_F(ZendeskControllerRequestTest, EachRequestIsSentExactly) {
  // Gives the controller user 123 and organisation 456, which the verify, organisation and
  // copied-ticket paths below contain.
  lookUpUser("456");
  // The space, the accented letter and the characters + % & each have a meaning or no place in a
  // query, so the upload's filename has to carry them percent-encoded.
  const QString zipPath = folder_ + QStringLiteral("/Caldrane Video-h\u00f4st+1%&-261227-2330-0.zip");
  // The length is given because the data holds a zero byte, at which a plain literal would end.
  const QByteArray zipBytes("PK\x03\x04\x00\xff zip bytes\r\n", 17);
  {
    // The block closes the file, so its bytes are on disk before the upload case reads them.
    QFile zip(zipPath);
    ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
    zip.write(zipBytes);
  }
  // Replies with the same user and organisation as the lookup, so the cases that search for or
  // create a user leave 123 and 456 in place for those that follow.
  server_.route("GET", "/api/v2/users/search.json", ok(userReply("123", "456", "true", "Jo User")));
  server_.route("POST", "/api/v2/users.json", ok(userReply("123", "456", "true", "Jo User")));
  // The case of the user's own requests runs on through all three listings, because an
  // organisation is known, so each of them needs an answer.
  for (const QByteArray& path : {QByteArray("/api/v2/requests.json"), QByteArray("/api/v2/organizations/456/tickets.json"),
                                 QByteArray("/api/v2/users/123/tickets/ccd.json")}) {
    server_.route("GET", path, ok(listingReply({})));
  }
  struct Case {
    const char* name;
    std::function<void()> call;
    QByteArray method;
    QByteArray target;
    // The address whose credential the request must carry.
    QString authorisedAs;
    QByteArray contentType;  // empty: none
    QByteArray body;
  };
  const QByteArray json = "application/json";
  const Case cases[] = {
      {"ticket fields", [&] { controller_->getTicketFieldsInfoWithID(QStringLiteral("246855")); }, "GET",
       "/api/v2/ticket_fields/246855.json", kAccountEmail, {}, {}},
      {"user search", [&] { controller_->getUserInfoWithZendeskEmail(QStringLiteral("a+b@x.io")); }, "GET",
       "/api/v2/users/search.json?query=a%2Bb%40x.io", kAccountEmail, {}, {}},
      {"user search, other bytes",
       [&] { controller_->getUserInfoWithZendeskEmail(QStringLiteral("J\u00f6 M\u00fcller&co=1#x/y~z_.-@x.io")); },
       "GET", "/api/v2/users/search.json?query=J%C3%B6%20M%C3%BCller%26co%3D1%23x%2Fy~z_.-%40x.io", kAccountEmail, {},
       {}},
      {"new user", [&] { controller_->createUserWithEmail(QStringLiteral("new@x.io"), QStringLiteral("New Person")); },
       "POST", "/api/v2/users.json", kAccountEmail, json,
       R"({"user": {"name": "New Person", "email": "new@x.io", "verified": true}})"},
      {"verify user", [&] { controller_->verifyUserWithEmail(kUserEmail); }, "PUT", "/api/v2/users/123.json",
       kAccountEmail, json, R"({"user": {"verified": true}})"},
      {"own requests", [&] { controller_->getListingRequestsWithEmail(kUserEmail); }, "GET", "/api/v2/requests.json",
       kUserEmail, {}, {}},
      {"organisation's tickets", [&] { controller_->getListingRequestsWithCurrentOrganization(); }, "GET",
       "/api/v2/organizations/456/tickets.json", kAccountEmail, {}, {}},
      {"copied tickets", [&] { controller_->getListingRequestsWithCcd(); }, "GET", "/api/v2/users/123/tickets/ccd.json",
       kAccountEmail, {}, {}},
      {"upload", [&] { controller_->uploadFilesAtPath(zipPath); }, "POST",
       "/api/v2/uploads.json?filename=Caldrane%20Video-h%C3%B4st%2B1%25%26-261227-2330-0.zip", kAccountEmail,
       "application/binary", zipBytes},
      {"new ticket with upload",
       [&] {
         // In the description the double quotes turn into single ones, while the tab and the line
         // break become the escapes \t and \n. The empty end user's company is sent as "-".
         controller_->createZendeskTicketWithUploadToken(
             QStringLiteral("tok123"), QStringLiteral("Jo User"), kUserEmail, QStringLiteral("Playback stops"),
             QStringLiteral("It \"stops\"\tafter\none hour"), QStringLiteral("Caldrane Ltd"), QString());
       },
       "POST", "/api/v2/requests.json", kUserEmail, json,
       fixedTicketBody(QStringLiteral("Playback stops"), QStringLiteral("Caldrane Ltd"), QStringLiteral("-"),
                       QStringLiteral(R"(It 'stops'\tafter\none hour)"), QStringLiteral("tok123"), false)
           .toUtf8()},
      {"new ticket, profiler's values, no upload, folder too large",
       [&] {
         controller_->setSupportFolderWasTooLarge(true);
         controller_->createZendeskTicketWithUploadToken(std::nullopt, QStringLiteral("Jo"), kUserEmail,
                                                         QStringLiteral(R"(Two\nlines \u00e9)"),
                                                         QStringLiteral("C:\\x\\n"), QString(),
                                                         QStringLiteral("End Co\tLtd"));
         // Can be reset at once, because the body is built within the call and has taken the tag
         // by now.
         controller_->setSupportFolderWasTooLarge(false);
       },
       "POST", "/api/v2/requests.json", kUserEmail, json,
       fixedTicketBody(QStringLiteral(R"(Two\nlines \u00e9)"), QStringLiteral("-"), QStringLiteral(R"(End Co\u0009Ltd)"),
                       QStringLiteral(R"(C:|x\n)"), std::nullopt, true)
           .toUtf8()},
      {"reply with upload",
       [&] {
         controller_->updateZendeskTicketWithUploadToken(QStringLiteral("tok9"), QStringLiteral("77"),
                                                         QStringLiteral("More:\n\"here\""), kUserEmail);
       },
       "PUT", "/api/v2/requests/77.json", kUserEmail, json,
       R"({"request": {"comment": {"body":"More:\n'here'", "uploads":"tok9"}}})"},
      {"reply without upload",
       [&] {
         // The flag only affects new tickets: the reply's expected body has no tags.
         controller_->setSupportFolderWasTooLarge(true);
         controller_->updateZendeskTicketWithUploadToken(std::nullopt, QStringLiteral("77"), QStringLiteral("ok"),
                                                         kUserEmail);
         controller_->setSupportFolderWasTooLarge(false);
       },
       "PUT", "/api/v2/requests/77.json", kUserEmail, json, R"({"request": {"comment": {"body":"ok"}}})"},
      {"identities", [&] { controller_->getIdentitiesWithUserUniqueID(QStringLiteral("123")); }, "GET",
       "/api/v2/users/123/identities.json", kAccountEmail, {}, {}},
      {"request verification",
       [&] { controller_->requestUserVerificationWithUserUniqueID(QStringLiteral("123"), QStringLiteral("9")); },
       "PUT", "/api/v2/users/123/identities/9/request_verification.json", kAccountEmail, {}, {}},
      // Numbers from a reply or a caller stay one path segment.
      {"ticket number with a slash",
       [&] { controller_->updateZendeskTicketWithUploadToken(std::nullopt, QStringLiteral("7/../x?y"), QStringLiteral("a"), kUserEmail); },
       "PUT", "/api/v2/requests/7%2F..%2Fx%3Fy.json", kUserEmail, json, R"({"request": {"comment": {"body":"a"}}})"},
  };
  for (const Case& c : cases) {
    // Cleared before each case, so first() below is the request this case made.
    server_.clearRequests();
    c.call();
    ASSERT_TRUE(server_.waitForRequestCount(1, 60000)) << c.name;
    // Lets a listing chain finish. Otherwise its later requests could be counted for the next
    // case, or that case's request would cancel it.
    ASSERT_TRUE(waitUntilIdle()) << c.name;
    const DeskRecordedRequest request = server_.requests().first();
    EXPECT_EQ(request.method, c.method) << c.name;
    EXPECT_EQ(request.target.toStdString(), c.target.toStdString()) << c.name;
    EXPECT_EQ(request.header("Authorization"), basicFor(c.authorisedAs)) << c.name;
    // Requests without a body must not name a content type at all, so its presence is checked as
    // well as its value.
    EXPECT_EQ(request.hasHeader("Content-Type"), !c.contentType.isEmpty()) << c.name;
    if (!c.contentType.isEmpty()) {
      EXPECT_EQ(request.header("Content-Type"), c.contentType) << c.name;
    }
    // The conversion goes by length, so the zero byte in the upload does not cut the comparison
    // short.
    EXPECT_EQ(request.body.toStdString(), c.body.toStdString()) << c.name;
    EXPECT_FALSE(request.hasHeader("Cookie")) << c.name;
    if (!c.body.isEmpty() && c.contentType == json) {
      // The expected text is written by hand and could itself be malformed, so the body is also
      // put through a parser.
      QJsonParseError error{};
      QJsonDocument::fromJson(request.body, &error);
      EXPECT_EQ(error.error, QJsonParseError::NoError) << c.name;
    }
  }
  EXPECT_EQ(alerts_.alerts().size(), 0u);
}

TEST_F(ZendeskControllerRequestTest, RepliesInSmallPiecesKeepEveryByte) {
  // "Zoë Ünal" with a character of three and one of four bytes: pieces of 1, 2 and 3 bytes cut them.
  const QString name = QStringLiteral("Zo\u00eb \u00dcnal \u20ac \U0001F600");
  const QString subject = QStringLiteral("\u00c9cran noir \u2014 \u65e5\u672c");
  // Each size cuts the text at other places, so characters of several bytes get split between
  // pieces. Turning each piece into text on its own would damage them.
  for (const int chunkSize : {1, 2, 3, 5}) {
    server_.routeOnce("GET", "/api/v2/users/search.json", ok(userReply("42", "null", "false", name.toUtf8()), chunkSize));
    controller_->getUserInfoWithZendeskEmail(kUserEmail);
    // The count is read before the event loop runs, so this round's report is not in it yet.
    ASSERT_TRUE(waitForCall(QStringLiteral("userInfoRetrieved"), int(delegate_.calls.count("userInfoRetrieved")) + 1))
        << chunkSize;
    EXPECT_EQ(controller_->userName().value_or(QString()).toStdString(), name.toStdString()) << chunkSize;
    EXPECT_EQ(controller_->zendeskUserID().value_or(QString()), QStringLiteral("42")) << chunkSize;
    // State 1 stands for a user the desk knows but has not verified, as "verified":false says.
    EXPECT_EQ(controller_->zendeskUserState(), 1) << chunkSize;

    // The lookup's organisation was null, so this listing ends after one request.
    server_.routeOnce("GET", "/api/v2/requests.json", ok(listingReply({ticketPiece("7", subject.toUtf8(), "open")}), chunkSize));
    controller_->getListingRequestsWithEmail(kUserEmail);
    ASSERT_TRUE(waitForCall(QStringLiteral("ticketListingRetrieved"), int(delegate_.calls.count("ticketListingRetrieved")) + 1));
    ASSERT_EQ(controller_->relatedTickets().size(), 1) << chunkSize;
    EXPECT_EQ(controller_->relatedTickets()[0].value("subject").toString().toStdString(), subject.toStdString());
    EXPECT_EQ(controller_->relatedTickets()[0].value("ticketID").toString(), QStringLiteral("7"));
  }
  // A one-byte token comes whole too.
  server_.routeOnce("POST", "/api/v2/uploads.json", ok(R"({"upload":{"token":"Z"}})", 1));
  // The path names no file. The request still goes out, and the token in its reply is reported.
  controller_->uploadFilesAtPath(credentialPath_ + QStringLiteral(".absent"));
  ASSERT_TRUE(waitForCall(QStringLiteral("filesUploaded")));
  EXPECT_EQ(delegate_.lastToken.value_or(QString()), QStringLiteral("Z"));
}

TEST_F(ZendeskControllerRequestTest, ControlCharactersAndQuotesMakeValidBodies) {
  // The texts mix quotes, backslashes and control characters, which JSON does not allow raw inside
  // a string. The test parses the bodies instead of comparing bytes, so it holds for whichever
  // valid escape is used.
  const QString title = QStringLiteral("Sub\rject \"quoted\" \x01 back\\slash \x1f end");
  const QString description = QStringLiteral("Pasted\r\nline \"two\"\tand \x07 bell \\ back");
  const QString company = QStringLiteral("Co \"A\"\r");
  const QString endUser = QStringLiteral("\x0b End\\User");
  const QString token = QStringLiteral("to\"k\r");
  // Changed after the controller was built, so the value checked below shows that the info is
  // asked for when the ticket is made.
  delegate_.info.insert(QStringLiteral("bundleVersion"), QStringLiteral("2.1\"3\r\x02"));
  // The reply has no id, only a url, so the ticket's number 5 is taken from the part before
  // ".json".
  server_.route("POST", "/api/v2/requests.json", ok(R"({"request":{"url":"https://d/api/v2/requests/5.json"}})"));
  controller_->createZendeskTicketWithUploadToken(token, QStringLiteral("Jo"), kUserEmail, title, description, company,
                                                  endUser);
  ASSERT_TRUE(waitForCall(QStringLiteral("ticketSent")));
  EXPECT_EQ(delegate_.lastTicketID.value_or(QString()), QStringLiteral("5"));
  ASSERT_EQ(server_.requests().size(), 1);
  QJsonParseError error{};
  const QJsonObject request = QJsonDocument::fromJson(server_.requests()[0].body, &error).object().value("request").toObject();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << server_.requests()[0].body.toStdString();
  // The title is escaped and nothing more: its double quotes and backslash come back, whereas the
  // description has both replaced.
  EXPECT_EQ(request.value("subject").toString(), title);
  // The post encoding's substitutions hold; what they leave arrives as it was typed.
  EXPECT_EQ(request.value("comment").toObject().value("body").toString(),
            QStringLiteral("Pasted\r\nline 'two'\tand \x07 bell | back"));
  EXPECT_EQ(request.value("comment").toObject().value("uploads").toString(), token);
  const QJsonArray fields = request.value("custom_fields").toArray();
  // The positions are those in fixedTicketBody(): 0 is the application, 1 the company, 3 the
  // version and 4 the end user's company.
  ASSERT_EQ(fields.size(), 9);
  EXPECT_EQ(fields[1].toObject().value("value").toString(), company);
  EXPECT_EQ(fields[3].toObject().value("value").toString(), QStringLiteral("2.1\"3\r\x02"));
  EXPECT_EQ(fields[4].toObject().value("value").toString(), endUser);
  EXPECT_EQ(fields[0].toObject().value("id").toInt(), 246855);

  // The other bodies with such values.
  server_.clearRequests();
  server_.route("POST", "/api/v2/users.json", ok(userReply("9", "null", "true", "x")));
  const QString name = QStringLiteral("Jo \"J\" \r\x1b\\");
  const QString email = QStringLiteral("jo\r\"@x.io");
  controller_->createUserWithEmail(email, name);
  ASSERT_TRUE(waitForCall(QStringLiteral("newUserCreated")));
  const QJsonObject user = QJsonDocument::fromJson(server_.requests()[0].body, &error).object().value("user").toObject();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << server_.requests()[0].body.toStdString();
  // Name and e-mail are escaped without substitutions, so they come back exactly as given.
  EXPECT_EQ(user.value("name").toString(), name);
  EXPECT_EQ(user.value("email").toString(), email);
  EXPECT_TRUE(user.value("verified").toBool());

  server_.clearRequests();
  // QStringLiteral takes its length from the array, so the zero character is part of the text and
  // has to arrive too.
  controller_->updateZendeskTicketWithUploadToken(token, QStringLiteral("5"), QStringLiteral("CR\rhere\x00x"), kUserEmail);
  ASSERT_TRUE(waitForCall(QStringLiteral("ticketUpdated")));
  const QJsonObject comment = QJsonDocument::fromJson(server_.requests()[0].body, &error)
                                  .object().value("request").toObject().value("comment").toObject();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << server_.requests()[0].body.toStdString();
  EXPECT_EQ(comment.value("body").toString(), QStringLiteral("CR\rhere\x00x"));
  EXPECT_EQ(comment.value("uploads").toString(), token);
}

TEST_F(ZendeskControllerRequestTest, ListingWithoutOrganisationMakesOneRequest) {
  // With a null organisation there is nothing to ask further, so the chain stops after the user's
  // own requests.
  lookUpUser("null");
  server_.route("GET", "/api/v2/requests.json",
                ok(listingReply({ticketPiece("1", "Open one", "open"), ticketPiece("2", "Done", "solved"),
                                 ticketPiece("3", "Shut", "closed"), ticketPiece("4", "Waiting", "pending", "other_app")})));
  // Left over on purpose: it must be gone afterwards, since a new listing starts from an empty
  // list.
  controller_->relatedTickets().append(QVariantMap{{"ticketID", "stale"}});
  controller_->getListingRequestsWithEmail(kUserEmail);
  ASSERT_TRUE(waitForCall(QStringLiteral("ticketListingRetrieved")));
  ASSERT_TRUE(waitUntilIdle());
  ASSERT_EQ(server_.requests().size(), 1);
  EXPECT_EQ(server_.requests()[0].header("Authorization"), basicFor(kUserEmail));
  const QList<QVariantMap>& tickets = controller_->relatedTickets();
  // Solved ticket 2 and closed ticket 3 are dropped, which leaves 1 and 4. The filter goes by
  // status, so the ticket tagged for another application stays.
  ASSERT_EQ(tickets.size(), 2);
  // Each listed ticket has exactly these four keys and starts out unselected.
  const QVariantMap first{{"subject", "Open one"}, {"selected", false}, {"ticketID", "1"},
                          {"zendeskApplicationTag", "caldrane_video"}};
  EXPECT_EQ(tickets[0], first);
  EXPECT_EQ(tickets[1].value("ticketID").toString(), QStringLiteral("4"));
  EXPECT_EQ(tickets[1].value("zendeskApplicationTag").toString(), QStringLiteral("other_app"));
}

TEST_F(ZendeskControllerRequestTest, ListingWithOrganisationMakesThreeAndRemovesDuplicates) {
  // A known organisation makes the listing go on to the organisation's tickets and then to the
  // copied ones.
  lookUpUser("456");
  server_.route("GET", "/api/v2/requests.json",
                ok(listingReply({ticketPiece("1", "Mine", "open"), ticketPiece("2", "Mine solved", "solved")})));
  server_.route("GET", "/api/v2/organizations/456/tickets.json",
                ok(listingReply({ticketPiece("5", "Colleague's", "new"), ticketPiece("1", "Mine", "open")})));
  server_.route("GET", "/api/v2/users/123/tickets/ccd.json",
                ok(listingReply({ticketPiece("5", "Colleague's", "new"), ticketPiece("8", "Copied", "hold"),
                                 ticketPiece("9", "Copied closed", "closed")})));
  // The first reply adds 1 and drops solved 2. The second adds 5 and skips the known 1. The third
  // skips 5, adds 8 and drops closed 9, so the list ends as 1, 5, 8.
  controller_->getListingRequestsWithEmail(kUserEmail);
  ASSERT_TRUE(waitForCall(QStringLiteral("ticketListingRetrieved")));
  ASSERT_TRUE(waitUntilIdle());
  const QList<DeskRecordedRequest> requests = server_.requests();
  ASSERT_EQ(requests.size(), 3);
  EXPECT_EQ(requests[0].target, QByteArray("/api/v2/requests.json"));
  // Only the first request speaks for the user; the two after it go out under the account's
  // address.
  EXPECT_EQ(requests[0].header("Authorization"), basicFor(kUserEmail));
  EXPECT_EQ(requests[1].target, QByteArray("/api/v2/organizations/456/tickets.json"));
  EXPECT_EQ(requests[1].header("Authorization"), basicFor(kAccountEmail));
  EXPECT_EQ(requests[2].target, QByteArray("/api/v2/users/123/tickets/ccd.json"));
  EXPECT_EQ(requests[2].header("Authorization"), basicFor(kAccountEmail));
  QStringList listed;
  for (const QVariantMap& ticket : controller_->relatedTickets()) listed << ticket.value("ticketID").toString();
  EXPECT_EQ(listed, (QStringList{"1", "5", "8"}));
  // The chain reports once, after its last reply, not once for each request.
  EXPECT_EQ(delegate_.calls.count(QStringLiteral("ticketListingRetrieved")), 1);
}

TEST_F(ZendeskControllerRequestTest, ListingWithoutEmailReportsAtOnce) {
  controller_->relatedTickets().append(QVariantMap{{"ticketID", "stale"}});
  ConsoleCapture console;
  // Reports within the call: the next line checks it without turning the event loop. The old list
  // is emptied even though nothing is fetched.
  controller_->getListingRequestsWithEmail(std::nullopt);
  EXPECT_EQ(delegate_.calls, QStringList{"ticketListingRetrieved"});
  EXPECT_TRUE(controller_->relatedTickets().isEmpty());
  // Unlike the listing, these three only log the missing e-mail and tell the delegate nothing.
  controller_->getUserInfoWithZendeskEmail(std::nullopt);
  controller_->createUserWithEmail(std::nullopt, QStringLiteral("x"));
  controller_->verifyUserWithEmail(std::nullopt);
  EXPECT_FALSE(controller_->isRequestInFlight());
  // One message from the listing and one from each of the three calls after it.
  EXPECT_EQ(console.lines().count(QStringLiteral("Error no email entered")), 4);
  EXPECT_EQ(delegate_.calls, QStringList{"ticketListingRetrieved"});
  EXPECT_TRUE(server_.requests().isEmpty());
}

TEST_F(ZendeskControllerRequestTest, UserFacts) {
  struct Case {
    const char* name;
    QByteArray reply;
    // 0 is a verified user, 1 a user not yet verified, and 2 means the reply settled neither.
    int state;
    std::optional<QString> userID;
    // The organisation is kept as the reply's own text, so a JSON null is the word "null" here and
    // not an absent value.
    QString organization;
    std::optional<QString> userName;
  };
  // The cases share one controller and depend on their order: the values that stay as they were
  // come from the case before. A reply with a user but no name clears the name, while a missing
  // organisation leaves the old one.
  const Case cases[] = {
      {"verified", userReply("11", "4567", "true", "Ann"), 0, QStringLiteral("11"), QStringLiteral("4567"), QStringLiteral("Ann")},
      {"not verified", userReply("12", "null", "false", "Bo"), 1, QStringLiteral("12"), QStringLiteral("null"), QStringLiteral("Bo")},
      // No ".json": no such user; organisation and name stay as they were.
      {"no user", R"({"users":[],"next_page":null,"count":0})", 2, std::nullopt, QStringLiteral("null"), QStringLiteral("Bo")},
      {"organisation kept when absent", R"({"url":"https://d/api/v2/users/13.json","verified":true})", 0,
       QStringLiteral("13"), QStringLiteral("null"), std::nullopt},
      {"neither verified word", R"({"url":"https://d/api/v2/users/14.json","organization_id":77,"name":"Cy"})", 2,
       QStringLiteral("14"), QStringLiteral("77"), QStringLiteral("Cy")},
  };
  for (const Case& c : cases) {
    server_.routeOnce("GET", "/api/v2/users/search.json", ok(c.reply));
    const int before = int(delegate_.calls.count(QStringLiteral("userInfoRetrieved")));
    controller_->getUserInfoWithZendeskEmail(kUserEmail);
    ASSERT_TRUE(waitForCall(QStringLiteral("userInfoRetrieved"), before + 1)) << c.name;
    EXPECT_EQ(controller_->zendeskUserState(), c.state) << c.name;
    EXPECT_EQ(controller_->zendeskUserID(), c.userID) << c.name;
    EXPECT_EQ(controller_->organizationID(), c.organization) << c.name;
    EXPECT_EQ(controller_->userName(), c.userName) << c.name;
  }
  // A new user's reply gives the same facts.
  server_.routeOnce("POST", "/api/v2/users.json",
                    ok(R"({"user":{"id":99,"url":"https://d/api/v2/users/99.json","name":"New","verified":true,"organization_id":null}})"));
  // This reply holds a single "user" object instead of a "users" list, and the facts are read from
  // it all the same.
  controller_->createUserWithEmail(kUserEmail, QStringLiteral("New"));
  ASSERT_TRUE(waitForCall(QStringLiteral("newUserCreated")));
  EXPECT_EQ(controller_->zendeskUserID(), std::optional<QString>(QStringLiteral("99")));
  EXPECT_EQ(controller_->zendeskUserState(), 0);
}

TEST_F(ZendeskControllerRequestTest, FieldOptionsAndDeviceTag) {
  server_.route("GET", "/api/v2/ticket_fields/246855.json",
                ok(R"({"ticket_field":{"url":"https://d/api/v2/ticket_fields/246855.json","id":246855,"type":"tagger",)"
                   R"("title":"Application","custom_field_options":[{"id":1,"name":"Other App","raw_name":"Other App","value":"other_app"},)"
                   R"({"id":2,"name":"Caldrane Video","raw_name":"Caldrane Video","value":"caldrane_video"},)"
                   R"({"id":3,"name":"Caldrane Video","value":"second_match"}]}})"));
  server_.route("GET", "/api/v2/ticket_fields/263331.json",
                ok(R"({"ticket_field":{"url":"https://d/api/v2/ticket_fields/263331.json","id":263331,)"
                   R"("custom_field_options":[{"id":5,"name":"Mac Pro","value":"mac_pro"},{"id":6,"name":"iMac","value":"imac"}]}})"));
  server_.route("GET", "/api/v2/ticket_fields/1.json", ok(R"({"error":"RecordNotFound","description":"Not found"})"));
  // Until the field's options have been fetched, every name gives the unknown tag.
  EXPECT_EQ(controller_->zendeskFieldTagForApplicationName("Caldrane Video"), QStringLiteral("unknown_application"));
  controller_->setZendeskFieldTagForDeviceModelName(QStringLiteral("Mac Pro"));
  EXPECT_EQ(controller_->zendeskFieldTagForDeviceModelName(), QStringLiteral("unknown_device"));

  for (const QString& field : {QStringLiteral("246855"), QStringLiteral("263331")}) {
    controller_->getTicketFieldsInfoWithID(field);
    ASSERT_TRUE(waitForCall(QStringLiteral("ticketFieldsInfoRetrieved:") + field));
  }
  // The reply is an error text without a field, so no report comes to wait for, and nothing may be
  // added to the options.
  controller_->getTicketFieldsInfoWithID(QStringLiteral("1"));
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_EQ(controller_->ticketFieldsInfoDict().keys(), (QStringList{"246855", "263331"}));
  // Both options named Caldrane Video are kept. Of each option only the name and value remain; id
  // and raw_name are dropped.
  ASSERT_EQ(controller_->ticketFieldsInfoDict()["246855"].size(), 3);
  EXPECT_EQ(controller_->ticketFieldsInfoDict()["246855"][1],
            (QVariantMap{{"name", "Caldrane Video"}, {"value", "caldrane_video"}}));

  struct Case {
    std::optional<QString> model;
    const char* tag;
  };
  // The match ignores case but not spacing: "MAC PRO" finds mac_pro, while "Mac  Pro" with two
  // spaces finds nothing. A model without a match goes back to the unknown tag instead of keeping
  // the last one.
  for (const Case& c : {Case{QStringLiteral("Mac Pro"), "mac_pro"}, Case{QStringLiteral("iMac"), "imac"},
                        Case{QStringLiteral("MAC PRO"), "mac_pro"}, Case{QStringLiteral("Mac  Pro"), "unknown_device"},
                        Case{QStringLiteral("ThinkPad X1"), "unknown_device"}, Case{std::nullopt, "unknown_device"}}) {
    controller_->setZendeskFieldTagForDeviceModelName(c.model);
    EXPECT_EQ(controller_->zendeskFieldTagForDeviceModelName().toStdString(), c.tag) << show(c.model);
  }
  // Two options have this name with different values, and the first one wins.
  EXPECT_EQ(controller_->zendeskFieldTagForApplicationName("Caldrane Video"), QStringLiteral("caldrane_video"));
  // The whole name has to match; the beginning of one is not enough.
  EXPECT_EQ(controller_->zendeskFieldTagForApplicationName("Caldrane"), QStringLiteral("unknown_application"));

  // The tags reach a new ticket.
  controller_->setZendeskFieldTagForDeviceModelName(QStringLiteral("Mac Pro"));
  server_.clearRequests();
  controller_->createZendeskTicketWithUploadToken(std::nullopt, "", kUserEmail, "s", "d", "", "");
  ASSERT_TRUE(waitForCall(QStringLiteral("ticketSent")));
  const QJsonArray fields = QJsonDocument::fromJson(server_.requests()[0].body).object()["request"].toObject()["custom_fields"].toArray();
  // Index 0 is the application's field and index 5 the device's, in the order used by
  // fixedTicketBody().
  EXPECT_EQ(fields[0].toObject()["value"].toString(), QStringLiteral("caldrane_video"));
  EXPECT_EQ(fields[5].toObject()["value"].toString(), QStringLiteral("mac_pro"));
}

TEST_F(ZendeskControllerRequestTest, ErrorStatusTexts) {
  const QString base = server_.baseUrl();
  // The two kinds of error have different texts. Statuses from 400 on end with the desk's address
  // and have a space after "Error Code:", while those from 500 on suggest sending the logs by
  // e-mail and have none. The comparison is exact, so the space matters.
  const QString clientTail = QStringLiteral("\n\nPlease try again or manually create a ticket on our support desk.\n") + base + u'.';
  const QString serverTail = QStringLiteral("\n\nPlease try again later or choose \"Gather Logs\" and send us the logs by email.");
  struct Case {
    const char* name;
    QByteArray method;
    QByteArray path;
    int status;
    std::function<void()> call;
    // The reports expected, in order. For tickets a failure report comes first and the usual one
    // still follows, because the failing reply goes on to its handler. A lookup reports failure
    // for 403 but not for 502, and uploads have no failure report.
    QStringList calls;
    QString description;
    // The status line that has to be logged, without the advice that the delegate's text adds.
    QString console;
  };
  const QString created = QStringLiteral("We could not create your support ticket.\n\n");
  const QString updated = QStringLiteral("We could not update your support ticket.\n\n");
  const auto create = [&] { controller_->createZendeskTicketWithUploadToken(std::nullopt, "", kUserEmail, "s", "d", "", ""); };
  const auto update = [&] { controller_->updateZendeskTicketWithUploadToken(std::nullopt, "3", "c", kUserEmail); };
  const auto lookUp = [&] { controller_->getUserInfoWithZendeskEmail(kUserEmail); };
  const auto upload = [&] { controller_->uploadFilesAtPath(logsZip_); };
  const Case cases[] = {
      {"create 404", "POST", "/api/v2/requests.json", 404, create, {"creationTicketFailed", "ticketSent"},
       created + "Error Code: 404 Not Found" + clientTail, "Error Code: 404 Not Found"},
      {"create 422", "POST", "/api/v2/requests.json", 422, create, {"creationTicketFailed", "ticketSent"},
       created + "Error Code: 422 Unprocessable Content" + clientTail, "Error Code: 422 Unprocessable Content"},
      {"create 500", "POST", "/api/v2/requests.json", 500, create, {"creationTicketFailed", "ticketSent"},
       created + "Error Code:500 Internal Server Error" + serverTail, "Error Code:500 Internal Server Error"},
      {"update 401", "PUT", "/api/v2/requests/3.json", 401, update, {"updateTicketFailed", "ticketUpdated"},
       updated + "Error Code: 401 Unauthorized" + clientTail, "Error Code: 401 Unauthorized"},
      {"update 503", "PUT", "/api/v2/requests/3.json", 503, update, {"updateTicketFailed", "ticketUpdated"},
       updated + "Error Code:503 Service Unavailable" + serverTail, "Error Code:503 Service Unavailable"},
      {"lookup 403", "GET", "/api/v2/users/search.json", 403, lookUp, {"userInfoRetrievedFailed", "userInfoRetrieved"},
       QString(), "Error Code: 403 Forbidden"},
      {"lookup 502", "GET", "/api/v2/users/search.json", 502, lookUp, {"userInfoRetrieved"}, QString(),
       "Error Code:502 Bad Gateway"},
      {"upload 413", "POST", "/api/v2/uploads.json", 413, upload, {"filesUploaded"}, QString(),
       "Error Code: 413 Content Too Large"},
      {"upload 500", "POST", "/api/v2/uploads.json", 500, upload, {"filesUploaded"}, QString(),
       "Error Code:500 Internal Server Error"},
  };
  for (const Case& c : cases) {
    delegate_.calls.clear();
    delegate_.lastErrorDescription.clear();
    server_.routeOnce(c.method, c.path, failing(c.status));
    ConsoleCapture console;
    c.call();
    // Waits for the last expected report, so the ones before it have come by the time the list is
    // compared.
    ASSERT_TRUE(waitForCall(c.calls.last())) << c.name;
    ASSERT_TRUE(waitUntilIdle()) << c.name;
    EXPECT_EQ(delegate_.calls, c.calls) << c.name;
    // Only creating and updating a ticket pass a description on; for lookups and uploads it has to
    // stay empty.
    EXPECT_EQ(delegate_.lastErrorDescription.toStdString(), c.description.toStdString()) << c.name;
    EXPECT_TRUE(console.lines().contains(c.console)) << c.name << ": " << console.lines().join("|").toStdString();
    // An answer with an error status is no network failure, so it raises no alert.
    EXPECT_EQ(alerts_.alerts().size(), 0u) << c.name;
  }
  // The failing reply still reaches its handler, which finds no token or number in it.
  EXPECT_FALSE(delegate_.lastToken.has_value());
}

TEST_F(ZendeskControllerRequestTest, CancellingOnAnErrorStatusSkipsTheHandler) {
  server_.routeOnce("POST", "/api/v2/requests.json", failing(500, QByteArray(4000, 'x')));
  // Cancels from inside the failure report, while the controller is still busy with that reply.
  // Without this, "ticketSent" would follow, as the status cases above show.
  delegate_.onCall = [&](const QString& call) {
    if (call == QLatin1String("creationTicketFailed")) controller_->cancelZendeskConnection();
  };
  controller_->createZendeskTicketWithUploadToken(std::nullopt, "", kUserEmail, "s", "d", "", "");
  ASSERT_TRUE(waitForCall(QStringLiteral("creationTicketFailed")));
  EXPECT_FALSE(controller_->isRequestInFlight());
  // Nothing more comes: a later request is answered and the cancelled one never is.
  delegate_.onCall = nullptr;
  // Another request keeps the event loop turning, which gives a stray report of the cancelled one
  // the chance to appear.
  controller_->getTicketFieldsInfoWithID("9");
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_EQ(delegate_.calls, QStringList{"creationTicketFailed"});
}

TEST_F(ZendeskControllerRequestTest, NetworkFailureAlertsAndReports) {
  // The probe gets a free port from the system and gives it up at the end of the block, so a
  // connection to that port is refused.
  quint16 closedPort = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    closedPort = probe.serverPort();
  }
  struct Case {
    const char* name;
    QString address;
    bool dropConnection;
  };
  const Case cases[] = {
      {"connection dropped", server_.baseUrl(), true},
      {"closed port", QStringLiteral("http://127.0.0.1:%1").arg(closedPort), false},
  };
  for (const Case& c : cases) {
    delegate_.calls.clear();
    server_.clearRequests();
    DeskReply drop;
    drop.closeWithoutReply = true;
    server_.route("POST", "/api/v2/requests.json", drop);
    settings_.supportDeskAddress = c.address;
    // The controller does not see changes to settings_ until they are handed over here.
    controller_->setSettings(settings_);
    const size_t alertsBefore = alerts_.alerts().size();
    controller_->createZendeskTicketWithUploadToken(std::nullopt, "", kUserEmail, "s", "d", "", "");
    ASSERT_TRUE(waitForCall(QStringLiteral("zendeskConnectionDidFail"))) << c.name;
    // Neither a ticket report nor a description follows: a network failure has this one report,
    // whatever the request was.
    EXPECT_EQ(delegate_.calls, QStringList{"zendeskConnectionDidFail"}) << c.name;
    // The presenter collects alerts over both cases, so the check is for one more than before.
    ASSERT_EQ(alerts_.alerts().size(), alertsBefore + 1) << c.name;
    const AlertRequest& alert = alerts_.alerts().back();
    EXPECT_EQ(alert.messageText, QStringLiteral("Error"));
    EXPECT_EQ(alert.informativeText,
              QStringLiteral("We could not connect to the Varnok Support Desk. Check your Internet connection and your Firewall."));
    EXPECT_EQ(alert.buttons, QStringList{"OK"});
    // A dropped connection had already delivered its request, while nothing can have arrived
    // through the closed port.
    EXPECT_EQ(server_.requests().isEmpty(), !c.dropConnection) << c.name;
    EXPECT_FALSE(controller_->isRequestInFlight());
  }
}

// Plain http is accepted for this machine only, as the other tests rely on. Refused here are
// another host with and without a port, a name that merely begins with localhost, another scheme
// to the local address, and an empty address.
TEST_F(ZendeskControllerRequestTest, PlainHttpToAnotherHostSendsNothing) {
  for (const QString& address : {QStringLiteral("http://192.0.2.1"), QStringLiteral("http://192.0.2.1:%1").arg(server_.port()),
                                 QStringLiteral("http://localhost.invalid"), QStringLiteral("ftp://127.0.0.1"),
                                 QString()}) {
    delegate_.calls.clear();
    settings_.supportDeskAddress = address;
    controller_->setSettings(settings_);
    const size_t alertsBefore = alerts_.alerts().size();
    controller_->getUserInfoWithZendeskEmail(kUserEmail);
    // Nothing was handed to the network, and the failure comes on the next turn of the event loop.
    EXPECT_TRUE(controller_->findChildren<QNetworkReply*>().isEmpty()) << address.toStdString();
    // A refused request counts as in flight until its failure has been reported, so callers see
    // the same course as with one that was sent.
    EXPECT_TRUE(controller_->isRequestInFlight());
    EXPECT_TRUE(delegate_.calls.isEmpty());
    // One turn is enough, since the report was already queued and waits for no network.
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate_.calls, QStringList{"zendeskConnectionDidFail"}) << address.toStdString();
    EXPECT_EQ(alerts_.alerts().size(), alertsBefore + 1) << address.toStdString();
    EXPECT_FALSE(controller_->isRequestInFlight());
  }
  EXPECT_TRUE(server_.requests().isEmpty());
  // A refused request that a newer one replaced never reports.
  delegate_.calls.clear();
  // The address is still a refused one, so this call leaves a failure waiting. The event loop does
  // not run before the next request replaces it, and that drops the waiting report.
  controller_->getUserInfoWithZendeskEmail(kUserEmail);
  settings_.supportDeskAddress = server_.baseUrl();
  controller_->setSettings(settings_);
  controller_->getTicketFieldsInfoWithID("5");
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_TRUE(delegate_.calls.isEmpty());
  // Only the field query reached the server.
  EXPECT_EQ(server_.requests().size(), 1);
}

TEST_F(ZendeskControllerRequestTest, CredentialFileDecidesTheAuthorization) {
  struct Case {
    const char* name;
    std::optional<QByteArray> contents;  // none: no file
    QFileDevice::Permissions permissions;
    // Whether the request carries the header. It is sent either way, so a credential that cannot
    // be used shows as a missing header and not as a failure.
    bool authorised;
  };
  const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  // Any right for group or others rules the file out, even when its contents are good. Blank
  // contents and text that is not Base64 count the same as no file.
  const Case cases[] = {
      {"0600", kStoredCredential, owner, true},
      {"0644", kStoredCredential, owner | QFileDevice::ReadGroup | QFileDevice::ReadOther, false},
      {"0640", kStoredCredential, owner | QFileDevice::ReadGroup, false},
      {"blank", QByteArray(" \n"), owner, false},
      {"not Base64", QByteArray("not*base64"), owner, false},
      {"absent", std::nullopt, owner, false},
  };
  server_.route("GET", "/api/v2/ticket_fields/1.json", ok("{}"));
  for (const Case& c : cases) {
    // Removed first, so that the case without contents really has no file.
    QFile::remove(credentialPath_);
    if (c.contents) writeCredential(*c.contents, c.permissions);
    server_.clearRequests();
    // The same controller serves all cases, so the file has to be read again for each request.
    controller_->getTicketFieldsInfoWithID("1");
    ASSERT_TRUE(server_.waitForRequestCount(1, 60000)) << c.name;
    ASSERT_TRUE(waitUntilIdle()) << c.name;
    const DeskRecordedRequest request = server_.requests().first();
    EXPECT_EQ(request.hasHeader("Authorization"), c.authorised) << c.name;
    if (c.authorised) {
      EXPECT_EQ(request.header("Authorization"), basicFor(kAccountEmail)) << c.name;
    }
  }
  EXPECT_EQ(alerts_.alerts().size(), 0u);
}

TEST_F(ZendeskControllerRequestTest, NewRequestCancelsTheOneInFlight) {
  DeskReply held = ok(userReply("5", "null", "true", "Held"));
  // The server takes the request but keeps the reply back until releaseHeldReplies().
  held.hold = true;
  server_.routeOnce("GET", "/api/v2/users/search.json", held);
  server_.route("GET", "/api/v2/ticket_fields/246855.json",
                ok(R"({"ticket_field":{"url":"https://d/api/v2/ticket_fields/246855.json","id":246855,"type":"tagger"}})"));
  controller_->getUserInfoWithZendeskEmail(kUserEmail);
  // Makes sure the first request has reached the server, so the next call cancels one that is
  // really under way.
  ASSERT_TRUE(server_.waitForRequestCount(1, 60000));
  controller_->getTicketFieldsInfoWithID("246855");
  // The first reply is let go only after its request was replaced, so it comes too late and must
  // change nothing.
  server_.releaseHeldReplies();
  ASSERT_TRUE(waitForCall(QStringLiteral("ticketFieldsInfoRetrieved:246855")));
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_EQ(delegate_.calls, QStringList{"ticketFieldsInfoRetrieved:246855"});
  // State 2 and an empty but present name are the values a new controller starts with, so nothing
  // of the held reply was taken in.
  EXPECT_EQ(controller_->zendeskUserState(), 2);
  EXPECT_EQ(controller_->userName(), std::optional<QString>(QString()));

  // cancelZendeskConnection drops the request in flight the same way.
  server_.routeOnce("GET", "/api/v2/users/search.json", held);
  controller_->getUserInfoWithZendeskEmail(kUserEmail);
  // The requests were not cleared: the first search, the field query and this search make three.
  ASSERT_TRUE(server_.waitForRequestCount(3, 60000));
  controller_->cancelZendeskConnection();
  EXPECT_FALSE(controller_->isRequestInFlight());
  server_.releaseHeldReplies();
  controller_->getTicketFieldsInfoWithID("246855");
  // The second report of this kind in all, as calls still holds the one from above.
  ASSERT_TRUE(waitForCall(QStringLiteral("ticketFieldsInfoRetrieved:246855"), 2));
  EXPECT_EQ(delegate_.calls.count(QStringLiteral("userInfoRetrieved")), 0);
}

TEST_F(ZendeskControllerRequestTest, NoSecretOrBodyReachesTheConsole) {
  const QString marker = QStringLiteral("PRIVATE-DESCRIPTION-7f3");
  const QByteArray replyMarker = "PRIVATE-REPLY-91c";
  // Lives for the whole test, so it also catches what is printed while the controller handles each
  // reply.
  ConsoleCapture console;
  // A whole run: lookup, listing, upload, ticket, an error status, a failure, and refusals.
  server_.routeOnce("GET", "/api/v2/users/search.json", ok(userReply("123", "456", "false", replyMarker)));
  controller_->getUserInfoWithZendeskEmail(kUserEmail);
  ASSERT_TRUE(waitForCall(QStringLiteral("userInfoRetrieved")));
  // The desk's reply carries a marker of its own, so printing what was received is caught as well
  // as printing what was sent.
  server_.route("GET", "/api/v2/requests.json", ok(listingReply({ticketPiece("1", replyMarker, "open")})));
  controller_->getListingRequestsWithEmail(kUserEmail);
  ASSERT_TRUE(waitForCall(QStringLiteral("ticketListingRetrieved")));
  server_.routeOnce("POST", "/api/v2/uploads.json", failing(500, replyMarker));
  controller_->uploadFilesAtPath(logsZip_);
  ASSERT_TRUE(waitForCall(QStringLiteral("filesUploaded")));
  server_.routeOnce("POST", "/api/v2/requests.json", failing(422, replyMarker));
  // The marker stands in the title, the description and both companies, so a leak of any of them
  // is found.
  controller_->createZendeskTicketWithUploadToken(QStringLiteral("tok"), "Jo", kUserEmail, marker, marker, marker, marker);
  ASSERT_TRUE(waitForCall(QStringLiteral("ticketSent")));
  // Readable by others, so the credential is refused and anything logged about that is searched
  // too. The right permissions are put back two steps later.
  writeCredential(kStoredCredential, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
  controller_->getTicketFieldsInfoWithID("1");
  ASSERT_TRUE(waitUntilIdle());
  writeCredential(kStoredCredential, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  settings_.supportDeskAddress = QStringLiteral("http://192.0.2.1");
  controller_->setSettings(settings_);
  controller_->getUserInfoWithZendeskEmail(kUserEmail);
  // The refused address is the last step, and its report comes with a turn of the event loop, so
  // the log is complete after this wait.
  ASSERT_TRUE(waitForCall(QStringLiteral("zendeskConnectionDidFail")));

  const QString everything = console.lines().join(u'\n');
  // Without any output the search below would pass and prove nothing.
  EXPECT_FALSE(everything.isEmpty());
  // mid(6) cuts off "Basic " and leaves the Base64 part, so the encoded credential is found even
  // when printed without that word.
  const QStringList secrets = {QString::fromLatin1(kStoredCredential), QString::fromLatin1(kDecodedCredential),
                               QStringLiteral("Kx9-secret"), QString::fromLatin1(basicFor(kUserEmail).mid(6)),
                               QString::fromLatin1(basicFor(kAccountEmail).mid(6)), QStringLiteral("Authorization"),
                               QStringLiteral("Basic"), marker, QString::fromLatin1(replyMarker)};
  for (const QString& secret : secrets) {
    // The search ignores case, so a header name or secret printed in other letters is found as
    // well.
    EXPECT_FALSE(everything.contains(secret, Qt::CaseInsensitive)) << secret.toStdString() << " in:\n" << everything.toStdString();
  }
}

TEST_F(ZendeskControllerRequestTest, ASilentDeskTimesOutAsANetworkFailure) {
  DeskReply silent = ok("{}");
  // Never released, so only the timeout can end this request.
  silent.hold = true;
  server_.route("GET", "/api/v2/requests.json", silent);
  // Set before the request starts and kept short, so that the test does not sit out the usual
  // limit.
  controller_->setTransferTimeout(300);
  controller_->getListingRequestsWithEmail(kUserEmail);
  ASSERT_TRUE(waitForCall(QStringLiteral("zendeskConnectionDidFail")));
  // A timeout ends like a dropped connection, with this report and one alert, and the listing
  // itself reports nothing.
  EXPECT_EQ(delegate_.calls, QStringList{"zendeskConnectionDidFail"});
  ASSERT_EQ(alerts_.alerts().size(), 1u);
  EXPECT_EQ(alerts_.alerts()[0].messageText, QStringLiteral("Error"));
  EXPECT_FALSE(controller_->isRequestInFlight());
}

TEST_F(ZendeskControllerRequestTest, RedirectsAreFollowedOnlyOnTheSameOrigin) {
  // A second server has a port of its own, which makes it another origin although the host is the
  // same.
  DeskTestServer elsewhere;
  // It would answer properly, so a redirect followed by mistake would show in its requests and as
  // a report for field 7.
  elsewhere.route("GET", "/api/v2/ticket_fields/7.json",
                  ok(R"({"ticket_field":{"url":"https://d/api/v2/ticket_fields/7.json","id":7,"x":1}})"));
  server_.route("GET", "/api/v2/ticket_fields/7.json",
                ok(R"({"ticket_field":{"url":"https://d/api/v2/ticket_fields/7.json","id":7,"x":1}})"));
  DeskReply sameOrigin;
  sameOrigin.status = 302;
  // A path without a host stays on the server that sent it.
  sameOrigin.headers = {{"Location", "/api/v2/ticket_fields/7.json"}};
  server_.route("GET", "/api/v2/ticket_fields/6.json", sameOrigin);
  controller_->getTicketFieldsInfoWithID("6");
  // Field 6 was asked for, but the report names field 7: the number comes from the reply, not from
  // the call.
  ASSERT_TRUE(waitForCall(QStringLiteral("ticketFieldsInfoRetrieved:7")));
  ASSERT_EQ(server_.requests().size(), 2);
  EXPECT_EQ(server_.requests()[1].target, QByteArray("/api/v2/ticket_fields/7.json"));
  // On the same origin the second request carries the credential again.
  EXPECT_EQ(server_.requests()[1].header("Authorization"), basicFor(kAccountEmail));

  delegate_.calls.clear();
  DeskReply otherOrigin;
  otherOrigin.status = 302;
  // The full address of the other server, for the same path as before, so that the origin is all
  // that differs.
  otherOrigin.headers = {{"Location", (elsewhere.baseUrl() + "/api/v2/ticket_fields/7.json").toUtf8()}};
  server_.route("GET", "/api/v2/ticket_fields/8.json", otherOrigin);
  controller_->getTicketFieldsInfoWithID("8");
  ASSERT_TRUE(waitUntilIdle());
  // Nothing reached the other server, so the credential did not go there either.
  EXPECT_TRUE(elsewhere.requests().isEmpty());
  EXPECT_FALSE(delegate_.calls.contains(QStringLiteral("ticketFieldsInfoRetrieved:7")));
  // A redirect that is not followed ends as a connection failure, not as an empty result.
  EXPECT_EQ(delegate_.calls, QStringList{"zendeskConnectionDidFail"});
}
