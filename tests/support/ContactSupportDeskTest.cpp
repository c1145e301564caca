// The wizard against the tests' desk server: the lookup, new users, listing, tickets, updates,
// uploads, the support folder and its size, and the gather-only ending.
#include "ContactSupportWizardHarness.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

using namespace WizardTest;
using Page = ContactSupportWindowController::Page;
using Color = ContactSupportView::Color;

namespace {

// The expected texts below spell this address out, so a change here has to be made there too.
const QString kEmail = QStringLiteral("ann@example.org");

// Wraps a body and an HTTP status, 200 unless given, as a reply that a route can serve.
DeskReply json(const QByteArray& body, int status = 200) {
  DeskReply reply;
  reply.status = status;
  reply.body = body;
  return reply;
}

// Builds a ticket field's JSON from pairs of option name and option value, numbering the options
// from 1. For {"12", "osx_12"} the list holds {"id":1,"name":"12","value":"osx_12"}. `id` goes in
// unquoted, so it has to be a number, and nothing is escaped, so names and values must not contain
// quotes.
QByteArray fieldReply(const QByteArray& id, const QList<QPair<QByteArray, QByteArray>>& options) {
  QByteArray body = "{\"ticket_field\":{\"url\":\"http://127.0.0.1/api/v2/ticket_fields/" + id + ".json\",\"id\":" + id +
                    ",\"type\":\"tagger\",\"custom_field_options\":[";
  for (qsizetype i = 0; i < options.size(); ++i) {
    if (i) body += ",";
    body += "{\"id\":" + QByteArray::number(i + 1) + ",\"name\":\"" + options.at(i).first + "\",\"value\":\"" +
            options.at(i).second + "\"}";
  }
  return body + "]}}";
}

// A desk that knows a verified user 77 with one open and one solved request.
void routeDesk(DeskTestServer& desk) {
  // These are defaults. A test that needs another answer routes the same method and path again and
  // relies on the later reply being the one served.
  desk.route("GET", "/api/v2/users/search.json", json(userReply("77", "true")));
  desk.route("GET", "/api/v2/requests.json",
             json("{\"requests\":[" + listingEntry("5", "Playout stops", "open") + "," +
                  listingEntry("6", "Old question", "solved") + "],\"count\":2}"));
  desk.route("POST", "/api/v2/uploads.json", json("{\"upload\":{\"token\":\"tok123\",\"attachment\":{}}}", 201));
  desk.route("POST", "/api/v2/requests.json", json(requestReply("42"), 201));
  desk.route("PUT", "/api/v2/requests/5.json", json(requestReply("5")));
  desk.route("POST", "/api/v2/users.json", json(newUserReply("78"), 201));
  desk.route("PUT", "/api/v2/users/77.json", json(newUserReply("77")));
}

// Holds one wizard with its desk and the roads through its pages that the tests share. The to...
// helpers stop at a page, and the file... helpers go on until a result is recorded. SetUp() routes
// the desk before the test's body runs, so a body can replace a reply or a source before it shows
// the wizard.
class DeskScenario : public ::testing::Test {
 protected:
  void SetUp() override { routeDesk(h.desk); }

  // A sparse support file of `bytes` bytes, copied into every folder the wizard makes.
  void addSupportFileOfSize(qint64 bytes) {
    const QString path = h.root() + QStringLiteral("/big.log");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(bytes));
    file.close();
    // Replaces the whole list of support files, so it has to be set before the submission that
    // makes the folder.
    h.delegate.supportFiles = {path};
  }

  // Has the wizard run `script` in place of the zip program, which lets a test choose the exit
  // status.
  void useZip(const QByteArray& script) {
    const QString path = h.root() + QStringLiteral("/fake-zip");
    writeFile(path, script, true);
    h.sources.zipProgram = path;
  }

  // Through the lookup to the description page of a new ticket.
  void toNewTicketPage() {
    // Row 0 of the first page is the new ticket. The page turns only after the desk has answered
    // the lookup and the pause has run, so it is waited for instead of checked straight after the
    // click.
    h.showAndSettle();
    h.enterEmailAndContinue(0, kEmail);
    ASSERT_TRUE(WizardHarness::waitFor([&] { return h.wizard->currentPage() == Page::Description; }));
  }

  void fileNewTicket(bool attach) {
    toNewTicketPage();
    h.fillNewTicket(attach);
    // Counted before the click, so that the wait below is for this submission's result and not for
    // one recorded earlier.
    const int results = h.stepCount(QStringLiteral("result"));
    ASSERT_TRUE(h.view.clickContinue());
    ASSERT_TRUE(h.waitForStep(QStringLiteral("result"), results + 1));
  }

  // Through the lookup and the listing to the reply page of ticket 5.
  void toReplyPage() {
    // Row 1 is the update of an existing ticket, which goes by way of the listing page.
    h.showAndSettle();
    h.enterEmailAndContinue(1, kEmail);
    ASSERT_TRUE(h.waitForStep(QStringLiteral("listing")));
    ASSERT_EQ(h.wizard->currentPage(), Page::Tickets);
    // Row 0 is ticket 5, "Playout stops": ticket 6 is solved and not listed. The updates are
    // therefore expected at /requests/5.json.
    h.view.chooseTableRow(out(O::ticketListingTableView), 0);
    ASSERT_TRUE(h.view.clickContinue());
    ASSERT_EQ(h.wizard->currentPage(), Page::Reply);
  }

  // The update's counterpart of fileNewTicket(), with the reply page's own pop-up, text and check
  // box. It also counts the results before the click, so it returns only once a further one is
  // recorded.
  void fileUpdate(bool attach) {
    toReplyPage();
    h.view.choosePopUpItem(out(O::occuredReplyPopUpButton), 1);
    h.view.typeText(out(O::replyDescriptionTextView), QStringLiteral("It stopped again."));
    h.view.setState(out(O::attachFileReplyCheckBox), attach);
    const int results = h.stepCount(QStringLiteral("result"));
    ASSERT_TRUE(h.view.clickContinue());
    ASSERT_TRUE(h.waitForStep(QStringLiteral("result"), results + 1));
  }

  QString resultTitle() const { return h.view.stringValue(out(O::thankYouTitleField)); }
  QString resultText() const { return h.view.stringValue(out(O::thankYouTextView)); }

  // The support folders made on the Desktop (not their zip files).
  QStringList desktopFolders() const {
    return QDir(h.desktop).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  }

  // Prints the wizard's steps and the desk's requests, but only for a failed test, where they show
  // how far the road went. Bodies are cut to 300 bytes. The harness is still alive here, as
  // members are destroyed after TearDown().
  void TearDown() override {
    if (!HasFailure()) return;
    for (const Step& step : h.steps)
      std::fprintf(stderr, "step %s %s\n", qPrintable(step.name), QJsonDocument(step.facts).toJson(QJsonDocument::Compact).constData());
    for (const DeskRecordedRequest& request : h.desk.requests())
      std::fprintf(stderr, "request %s %s %s\n", request.method.constData(), request.target.constData(), request.body.left(300).constData());
  }

  // GoogleTest makes a new fixture object for each test, so steps, requests, alerts and sheets are
  // counted from zero and nothing carries over from another test.
  WizardHarness h;
};

// The wizard asks for three ticket fields one after the other and takes the model's tag from the
// third. The tag is the value of the option named "Test Model", here "test_model".
TEST_F(DeskScenario, FieldChainReadsTheThreeFieldsThenTheModel) {
  h.desk.route("GET", "/api/v2/ticket_fields/246855.json",
               json(fieldReply("246855", {{"Caldrane Video", "caldrane_video"}, {"Other", "other_app"}})));
  h.desk.route("GET", "/api/v2/ticket_fields/254783.json", json(fieldReply("254783", {{"12", "osx_12"}})));
  h.desk.route("GET", "/api/v2/ticket_fields/263331.json", json(fieldReply("263331", {{"Test Model", "test_model"}})));
  h.make();
  h.wizard->showWindow();
  // The model step closes the chain, so the field steps have been recorded by the time it appears.
  ASSERT_TRUE(h.waitForStep(QStringLiteral("model")));
  QStringList fields;
  for (const Step& step : h.steps)
    if (step.name == QLatin1String("field")) fields.append(step.facts.value(QStringLiteral("id")).toString());
  // Compares the order as well as the set: the ids are listed as their steps were recorded.
  EXPECT_EQ(fields, (QStringList{QStringLiteral("246855"), QStringLiteral("254783"), QStringLiteral("263331")}));
  const QJsonObject first = h.steps.at(0).name == QLatin1String("field") ? h.steps.at(0).facts : h.lastStep(QStringLiteral("field"));
  const QJsonObject model = h.lastStep(QStringLiteral("model"));
  EXPECT_EQ(model.value(QStringLiteral("name")).toString(), QStringLiteral("Test Model"));
  EXPECT_EQ(model.value(QStringLiteral("tag")).toString(), QStringLiteral("test_model"));
  EXPECT_EQ(h.wizard->zendeskController().zendeskFieldTagForDeviceModelName(), QStringLiteral("test_model"));
  (void)first;
}

// Only the first field has a route. The second is asked for but not delivered, so neither the
// third request nor the model step may follow.
TEST_F(DeskScenario, FieldChainStopsAtAFieldTheDeskDoesNotDeliver) {
  h.desk.route("GET", "/api/v2/ticket_fields/246855.json", json(fieldReply("246855", {{"Caldrane Video", "cv"}})));
  h.make();
  h.wizard->showWindow();
  ASSERT_TRUE(h.waitForStep(QStringLiteral("field")));
  // The second request must have reached the desk first. Otherwise the absence of a third could
  // just mean that the chain had not got that far.
  ASSERT_TRUE(WizardHarness::waitFor(
      [&] { return !h.requestsTo("GET", "/api/v2/ticket_fields/254783.json").isEmpty(); }));
  ASSERT_TRUE(h.waitForStep(QStringLiteral("reach")));
  // Lets the main queue run for another 50 ms, so that a step or request that should not come has
  // time to show up before the checks for its absence.
  ASSERT_TRUE(TestSupport::runMainQueuePast(std::chrono::milliseconds(50)));
  EXPECT_EQ(h.stepCount(QStringLiteral("field")), 1);
  EXPECT_EQ(h.stepCount(QStringLiteral("model")), 0);
  EXPECT_TRUE(h.requestsTo("GET", "/api/v2/ticket_fields/263331.json").isEmpty());
}

TEST_F(DeskScenario, AKnownVerifiedUserGoesToTheDescriptionPageAfterThePause) {
  h.showAndSettle();
  h.enterEmailAndContinue(0, kEmail);
  // Checked right after the click, while the lookup is still under way: Continue is locked until
  // the desk has answered.
  EXPECT_FALSE(h.view.isEnabled(out(O::nextButton)));
  ASSERT_TRUE(WizardHarness::waitFor([&] { return h.wizard->currentPage() == Page::Description; }));
  // One pause was asked for, of 1500 ms, between the desk's answer and the turn of the page.
  EXPECT_EQ(h.delays, QList<int>{1500});
  const QJsonObject lookup = h.lastStep(QStringLiteral("lookup"));
  // State 0 stands for a verified user; the unverified user further down gives 1.
  EXPECT_EQ(lookup.value(QStringLiteral("state")).toInt(), 0);
  EXPECT_EQ(lookup.value(QStringLiteral("user")).toString(), QStringLiteral("77"));
  // The text "null", not a JSON null: a JSON null would turn into an empty string here and fail
  // the comparison.
  EXPECT_EQ(lookup.value(QStringLiteral("organization")).toString(), QStringLiteral("null"));
  EXPECT_EQ(lookup.value(QStringLiteral("name")).toString(), QStringLiteral("Ann Example"));
  EXPECT_EQ(h.view.stringValue(out(O::yourNameField)), QStringLiteral("Ann Example"));
  EXPECT_EQ(h.view.textColor(out(O::emailStatusLabel)), Color::Verified);
  EXPECT_FALSE(h.view.isHidden(out(O::verifiedImageView)));
  EXPECT_TRUE(h.view.isEnabled(out(O::nextButton)));  // the profile is gathered
  EXPECT_EQ(h.view.stringValue(out(O::nextButton)), QStringLiteral("Submit New Ticket"));
  const QList<DeskRecordedRequest> lookups = h.requestsTo("GET", "/api/v2/users/search.json");
  ASSERT_EQ(lookups.size(), 1);
  // The desk's name is the one the form holds: the page is complete without touching that field.
  EXPECT_EQ(h.wizard->profiler().yourName(), QStringLiteral("Ann Example"));
  // The check runs first, as && goes from left to right, and the label's colour is read after it.
  // Other fields may still be missing on this page without failing the test; only a red name label
  // together with a true check does.
  EXPECT_FALSE(h.wizard->checkProfilerMissingInfos() && h.view.textColor(out(O::yourNameLabel)) == Color::Red);
}

// An unknown address on row 0 is an offer to make an account, not a dead end. The first Continue
// shows the offer, the second opens the description page, and the submission makes the user and
// then the ticket.
TEST_F(DeskScenario, NewUserRoadMakesTheAccountThenTheTicket) {
  h.desk.route("GET", "/api/v2/users/search.json", json(noUserReply()));
  h.showAndSettle();
  h.enterEmailAndContinue(0, kEmail);
  ASSERT_TRUE(h.waitForStep(QStringLiteral("lookup")));
  EXPECT_EQ(h.view.stringValue(out(O::emailStatusLabel)),
            QStringLiteral("Email does not exist in our support desk.\nClick on continue to create a new account "
                           "with\nemail address ann@example.org"));
  EXPECT_EQ(h.view.textColor(out(O::emailStatusLabel)), Color::Red);
  EXPECT_EQ(h.view.shakeCount(), 1);
  EXPECT_EQ(h.wizard->currentPage(), Page::Choice);
  // The next Continue goes straight to the description page, without a second lookup.
  ASSERT_TRUE(h.view.clickContinue());
  EXPECT_EQ(h.wizard->currentPage(), Page::Description);
  EXPECT_EQ(h.requestsTo("GET", "/api/v2/users/search.json").size(), 1);
  h.fillNewTicket(false);
  ASSERT_TRUE(h.view.clickContinue());
  ASSERT_TRUE(h.waitForStep(QStringLiteral("result")));
  EXPECT_EQ(h.lastStep(QStringLiteral("create-user")).value(QStringLiteral("user")).toString(), QStringLiteral("78"));
  const QList<DeskRecordedRequest> all = h.desk.requests();
  // -1 means that the request was not found. The two checks below cover both: `userAt` has to be
  // at least 0 and `ticketAt` larger still, so the account must come first and the ticket must
  // exist.
  qsizetype userAt = -1, ticketAt = -1;
  for (qsizetype i = 0; i < all.size(); ++i) {
    if (all.at(i).method == "POST" && all.at(i).path() == "/api/v2/users.json") userAt = i;
    if (all.at(i).method == "POST" && all.at(i).path() == "/api/v2/requests.json") ticketAt = i;
  }
  ASSERT_GE(userAt, 0);
  EXPECT_GT(ticketAt, userAt);
  const QString desk = h.settings.supportDeskAddress;
  EXPECT_EQ(resultTitle(), QStringLiteral("Thank you!"));
  // %1 stands twice in the text, and a single arg() fills both places with the desk's address.
  EXPECT_EQ(resultText(),
            QStringLiteral("We have now created a new Account and a new Ticket in our support desk\nusing the email "
                           "address that you provided ann@example.org.\n\nClick on the link below to set a password "
                           "for your new account.\n%1/access/help\n\nOnce set, you will be able to review the status "
                           "of your request and\nadd additional comments to your ticket 42\n\nHere is the url to your "
                           "ticket if needed (login required):\n%1/tickets/42\n\nWe have also sent you an email with "
                           "the confirmation ticket.\nYou can simply reply to that email to update your ticket.\n\nWe "
                           "will get back to you shortly!")
                .arg(desk));
  // The list is compared in order, and the ticket's link comes first although the text names the
  // help page first.
  EXPECT_EQ(h.view.hyperlinks(out(O::thankYouTextView)),
            (QStringList{desk + QStringLiteral("/tickets/42"), desk + QStringLiteral("/access/help")}));
  EXPECT_EQ(h.wizard->currentPage(), Page::Result);
  EXPECT_EQ(h.view.stringValue(out(O::navigationTitleField)), QStringLiteral("Confirmation"));
}

// On row 1 an unknown address cannot lead to a ticket, so no account is offered. Each Continue
// runs a new lookup, unlike on row 0, where the second one skips it.
TEST_F(DeskScenario, UnknownEmailOnRowOneAsksToVerifyAndLooksUpAgain) {
  h.desk.route("GET", "/api/v2/users/search.json", json(noUserReply()));
  h.showAndSettle();
  h.enterEmailAndContinue(1, kEmail);
  ASSERT_TRUE(h.waitForStep(QStringLiteral("lookup")));
  EXPECT_EQ(h.view.stringValue(out(O::emailStatusLabel)),
            QStringLiteral("Email does not exist in our support desk.\nPlease verify it and try again."));
  EXPECT_EQ(h.view.shakeCount(), 1);
  ASSERT_TRUE(h.view.clickContinue());
  // Waits for the second lookup step by its count, since the first one is already on record.
  ASSERT_TRUE(h.waitForStep(QStringLiteral("lookup"), 2));
  EXPECT_EQ(h.requestsTo("GET", "/api/v2/users/search.json").size(), 2);
}

// An unverified user who wants the listing is first marked as verified with a PUT on the user, and
// the listing follows without another click.
TEST_F(DeskScenario, UnverifiedUserOnRowOneIsVerifiedThenListed) {
  h.desk.route("GET", "/api/v2/users/search.json", json(userReply("77", "false")));
  h.showAndSettle();
  h.enterEmailAndContinue(1, kEmail);
  ASSERT_TRUE(h.waitForStep(QStringLiteral("listing")));
  EXPECT_EQ(h.lastStep(QStringLiteral("lookup")).value(QStringLiteral("state")).toInt(), 1);
  const QList<DeskRecordedRequest> verify = h.requestsTo("PUT", "/api/v2/users/77.json");
  ASSERT_EQ(verify.size(), 1);
  // Accepts the pair with or without a space after the colon, so the check does not depend on how
  // the JSON is laid out.
  EXPECT_TRUE(verify.first().body.contains("\"verified\": true") || verify.first().body.contains("\"verified\":true"));
  EXPECT_EQ(h.wizard->currentPage(), Page::Tickets);
  const QJsonArray tickets = h.lastStep(QStringLiteral("listing")).value(QStringLiteral("tickets")).toArray();
  // The desk sends two requests, 5 open and 6 solved, and only the open one reaches the list.
  ASSERT_EQ(tickets.size(), 1);
  EXPECT_EQ(tickets.at(0).toObject().value(QStringLiteral("ticketID")).toString(), QStringLiteral("5"));
  EXPECT_EQ(tickets.at(0).toObject().value(QStringLiteral("applicationTag")).toString(), QStringLiteral("caldrane_video"));
  EXPECT_FALSE(h.view.isHidden(out(O::ticketListingTableView)));
  EXPECT_TRUE(h.view.isHidden(out(O::noTicketsFoundField)));
  // No row is chosen yet, so there is no ticket to go on with. toReplyPage() picks a row before it
  // clicks Continue.
  EXPECT_FALSE(h.view.isEnabled(out(O::nextButton)));
  EXPECT_FALSE(h.view.isAnimating(out(O::listingIndicator)));
}

// An empty listing is a normal answer and not an error: the listing step is still recorded after
// the same pause of 1500 ms, and the text takes the table's place.
TEST_F(DeskScenario, AUserWithoutOpenTicketsSeesTheNoTicketsText) {
  h.desk.route("GET", "/api/v2/requests.json", json("{\"requests\":[],\"count\":0}"));
  h.showAndSettle();
  h.enterEmailAndContinue(1, kEmail);
  ASSERT_TRUE(h.waitForStep(QStringLiteral("listing")));
  EXPECT_EQ(h.delays, QList<int>{1500});
  EXPECT_TRUE(h.view.isHidden(out(O::ticketListingTableView)));
  EXPECT_FALSE(h.view.isHidden(out(O::noTicketsFoundField)));
  EXPECT_EQ(h.view.stringValue(out(O::noTicketsFoundField)),
            QStringLiteral("No Tickets found for this email address:\nann@example.org.\n\nVerify your email address or "
                           "submit a new ticket."));
}

// The parameter is the HTTP status with which the desk refuses the lookup.
class LookupRefusedTest : public DeskScenario, public ::testing::WithParamInterface<int> {};

TEST_P(LookupRefusedTest, AlertsConnectionFailedAndFallsBack) {
  h.desk.route("GET", "/api/v2/users/search.json", json("{\"error\":\"Couldn't authenticate you\"}", GetParam()));
  // The answer is queued before the alert can appear. It names button 0, the alert's only one,
  // "OK".
  h.alerts.answerAlert(0);
  h.showAndSettle();
  h.enterEmailAndContinue(0, kEmail);
  ASSERT_TRUE(h.waitForStep(QStringLiteral("fallback")));
  ASSERT_EQ(h.alerts.alerts().size(), 1u);
  const AlertRequest& alert = h.alerts.alerts().front();
  EXPECT_EQ(alert.messageText, QStringLiteral("Connection failed !"));
  EXPECT_EQ(alert.informativeText,
            QStringLiteral("This version of \"Contact Support\" can not connect to the Varnok Support Desk. Thus, you "
                           "can only use \"Gather Logs\" and create a ticket from a web browser:\n%1/\n\nMake sure to "
                           "update your Varnok application to the latest version if you want to be able to Submit or "
                           "Update a ticket online.")
                .arg(h.settings.supportDeskAddress));
  EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
  EXPECT_EQ(h.wizard->currentPage(), Page::Choice);
  // The fallback selects row 2, gathering the files only, which can finish without the desk, and
  // disables row 0.
  EXPECT_EQ(h.view.selectedRow(out(O::contactTypeChoiceMatrix)), 2);
  EXPECT_FALSE(h.view.isRowEnabled(out(O::contactTypeChoiceMatrix), 0));
  EXPECT_EQ(h.lastStep(QStringLiteral("fallback")).value(QStringLiteral("information")).toString(),
            QStringLiteral("We could not connect to the Varnok Support Desk."));
}

// 499, the top end of the 4xx range, has to lead to the same fallback as the common refusals 401,
// 403 and 404.
INSTANTIATE_TEST_SUITE_P(Statuses, LookupRefusedTest, ::testing::Values(401, 403, 404, 499));

// Without an attachment the road is short: no folder on the Desktop, no upload, and one ticket
// whose body has no "uploads" key at all.
TEST_F(DeskScenario, AttachOffMakesNoFolderAndSendsTheTicketAtOnce) {
  fileNewTicket(false);
  EXPECT_TRUE(h.desktopEntries().isEmpty());
  EXPECT_TRUE(h.requestsTo("POST", "/api/v2/uploads.json").isEmpty());
  const QList<DeskRecordedRequest> tickets = h.requestsTo("POST", "/api/v2/requests.json");
  ASSERT_EQ(tickets.size(), 1);
  EXPECT_FALSE(tickets.first().body.contains("\"uploads\""));
  EXPECT_TRUE(tickets.first().body.contains("Playout stops"));
  const QString desk = h.settings.supportDeskAddress;
  EXPECT_EQ(resultTitle(), QStringLiteral("Thank you!"));
  EXPECT_EQ(resultText(), QStringLiteral("A new support ticket (#42) has now been created.\nYou can review the status "
                                         "of your ticket and add additional comments\n by following this "
                                         "link:\n%1/tickets/42\n\nA confirmation email has been sent to this address: "
                                         "ann@example.org.\n\nWe will get back to you shortly!")
                              .arg(desk));
  EXPECT_EQ(h.view.hyperlinks(out(O::thankYouTextView)), QStringList{desk + QStringLiteral("/tickets/42")});
}

// For an end user the company's name goes out under id 265394, and 465067 carries only a dash.
TEST_F(DeskScenario, AnEndUsersCompanyGoesAsTheEndUserCompany) {
  toNewTicketPage();
  h.fillNewTicket(false, QStringLiteral("end-user"));
  ASSERT_TRUE(h.view.clickContinue());
  ASSERT_TRUE(h.waitForStep(QStringLiteral("result")));
  const QList<DeskRecordedRequest> tickets = h.requestsTo("POST", "/api/v2/requests.json");
  ASSERT_EQ(tickets.size(), 1);
  const QByteArray body = tickets.first().body;
  // Matched as text, with a space after each colon, so another JSON layout would fail here even
  // with the same values.
  EXPECT_TRUE(body.contains("{\"id\": 465067, \"value\": \"-\"}")) << body.constData();
  EXPECT_TRUE(body.contains("{\"id\": 265394, \"value\": \"Example Films\"}")) << body.constData();
  // The company is the field's again once the ticket has gone.
  EXPECT_EQ(h.wizard->profiler().yourCompany(), QStringLiteral("Example Films"));
}

// Follows the whole road with files: the folder is made and zipped, the zip is uploaded, and the
// token from the desk's answer is sent with the ticket. The ticket has to come last, because the
// token is known only after the upload.
TEST_F(DeskScenario, AttachOnMakesTheFolderUploadsItAndSendsTheToken) {
  fileNewTicket(true);
  ASSERT_EQ(desktopFolders().size(), 1);
  const QString folder = h.desktop + QLatin1Char('/') + desktopFolders().first();
  for (const char* file : {"Application Info.plist", "Customer Infos.plist", "System Profiler.spx"})
    EXPECT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(file))) << file;
  const QJsonObject zip = h.lastStep(QStringLiteral("zip"));
  // The zip lies beside the folder under the same name with ".zip" added, so it is not part of
  // what it packs.
  EXPECT_EQ(zip.value(QStringLiteral("path")).toString(), folder + QStringLiteral(".zip"));
  EXPECT_EQ(zip.value(QStringLiteral("exit")).toInt(), 0);
  EXPECT_FALSE(zip.value(QStringLiteral("tooLarge")).toBool());
  EXPECT_GT(zip.value(QStringLiteral("bytes")).toDouble(), 0);
  EXPECT_EQ(h.lastStep(QStringLiteral("folder")).value(QStringLiteral("path")).toString(), folder);
  // This test sets no journal program. The logs step is recorded all the same and says that
  // nothing was collected.
  EXPECT_FALSE(h.lastStep(QStringLiteral("logs")).value(QStringLiteral("collected")).toBool());
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral(".zip")));
  ASSERT_EQ(h.requestsTo("POST", "/api/v2/uploads.json").size(), 1);
  EXPECT_EQ(h.lastStep(QStringLiteral("upload")).value(QStringLiteral("token")).toString(), QStringLiteral("tok123"));
  const QList<DeskRecordedRequest> tickets = h.requestsTo("POST", "/api/v2/requests.json");
  ASSERT_EQ(tickets.size(), 1);
  EXPECT_TRUE(tickets.first().body.contains("tok123"));
  EXPECT_FALSE(tickets.first().body.contains("logstoolarge"));
  EXPECT_EQ(resultTitle(), QStringLiteral("Thank you!"));
  // sheetsBegun() keeps the sheets that were opened, also after they have closed. Together with
  // the visibility checks below it shows that both sheets opened and were closed again.
  EXPECT_TRUE(h.view.sheetsBegun().contains(out(O::uploadingFilesWindow)));
  EXPECT_TRUE(h.view.sheetsBegun().contains(out(O::activityLogWindow)));
  EXPECT_FALSE(h.view.isSheetVisible(out(O::uploadingFilesWindow)));
  EXPECT_FALSE(h.view.isSheetVisible(out(O::activityLogWindow)));
}

TEST_F(DeskScenario, JournalCollectionRunsBeforeTheZipWhereverTheJournalProgramIs) {
  const QString journal = h.root() + QStringLiteral("/journal");
  // A small script takes the journal program's place, so the test does not depend on the machine's
  // own journal.
  writeFile(journal, "#!/bin/sh\necho 'a journal line'\n", true);
  h.sources.journalProgram = journal;
  fileNewTicket(true);
  EXPECT_TRUE(h.lastStep(QStringLiteral("logs")).value(QStringLiteral("collected")).toBool());
  const QString folder = h.desktop + QLatin1Char('/') + desktopFolders().first();
  EXPECT_FALSE(QDir(folder).entryList({QStringLiteral("SystemLogs_*.log")}, QDir::Files).isEmpty());
  // The same sheet is opened once for each of the two jobs, so it is in the list twice. Without a
  // journal to collect there would be less to show.
  EXPECT_EQ(h.view.sheetsBegun().count(out(O::activityLogWindow)), 2);  // collecting, then zipping
}

// A new ticket with too many files still uploads them, unlike an update. The ticket then carries
// the "logstoolarge" tag and a note in its text, and the result page asks for the files by another
// way.
TEST_F(DeskScenario, ATooLargeNewTicketIsStillUploadedAndSaysSo) {
  // One byte more than 70,000,000, so this file alone puts the folder over the size at which the
  // zip step reports `tooLarge`.
  addSupportFileOfSize(70'000'001);
  fileNewTicket(true);
  const QJsonObject zip = h.lastStep(QStringLiteral("zip"));
  EXPECT_TRUE(zip.value(QStringLiteral("tooLarge")).toBool());
  EXPECT_GT(zip.value(QStringLiteral("bytes")).toDouble(), 70'000'000.0);
  ASSERT_EQ(h.requestsTo("POST", "/api/v2/uploads.json").size(), 1);
  const QList<DeskRecordedRequest> tickets = h.requestsTo("POST", "/api/v2/requests.json");
  ASSERT_EQ(tickets.size(), 1);
  EXPECT_TRUE(tickets.first().body.contains("logstoolarge"));
  EXPECT_TRUE(tickets.first().body.contains("was too large to be sent to the support desk (max 7MB)"));
  const QString folder = h.desktop + QLatin1Char('/') + desktopFolders().first();
  const QString desk = h.settings.supportDeskAddress;
  EXPECT_EQ(resultTitle(), QStringLiteral("You're almost done!"));
  EXPECT_EQ(resultText(),
            QStringLiteral("A new ticket (42) has been created on our support desk\nbut some files could not be uploaded "
                           "as they are too big.\nWe have gathered and compressed all of them in one file that you can "
                           "find here:\n%1\n\nPlease upload this file to an FTP server or a file sharing service,\nand "
                           "send us the link through the support desk:\n%2/tickets/42\n\nWe will get back to you as "
                           "soon as we have received all the required files.")
                .arg(folder, desk));
  // Removes the folder with its copy of the 70,000,001-byte file. Its path was taken beforehand,
  // as the expected text needs it.
  QDir(folder).removeRecursively();
}

// An update with too many files skips the upload altogether. The reply still goes out with the
// operator's text, and the note about the size is added to it.
TEST_F(DeskScenario, ATooLargeUpdateIsSentWithoutUpload) {
  addSupportFileOfSize(70'000'001);
  fileUpdate(true);
  EXPECT_TRUE(h.requestsTo("POST", "/api/v2/uploads.json").isEmpty());
  const QList<DeskRecordedRequest> updates = h.requestsTo("PUT", "/api/v2/requests/5.json");
  ASSERT_EQ(updates.size(), 1);
  EXPECT_FALSE(updates.first().body.contains("\"uploads\""));
  EXPECT_TRUE(updates.first().body.contains("It stopped again."));
  EXPECT_TRUE(updates.first().body.contains("was too large to be sent to the support desk (max 7MB)"));
  const QString folder = h.desktop + QLatin1Char('/') + desktopFolders().first();
  const QString desk = h.settings.supportDeskAddress;
  EXPECT_EQ(resultTitle(), QStringLiteral("You're almost done!"));
  EXPECT_EQ(resultText(),
            QStringLiteral("Your support ticket has been updated but some files could not be uploaded as they are too "
                           "big.\nWe have gathered and compressed all of them in one file that you can find "
                           "here:\n%1\n\nTo complete the process, upload this file to an FTP server or a file sharing "
                           "service and send us the link through the support desk:\n%2/tickets/5")
                .arg(folder, desk));
  // Two links here, in this order: the folder on the disk, then the ticket. The user needs the
  // first to find the files and the second to send their link.
  EXPECT_EQ(h.view.hyperlinks(out(O::thankYouTextView)), (QStringList{folder, desk + QStringLiteral("/tickets/5")}));
  QDir(folder).removeRecursively();
}

// Within the size limit an update goes the same way as a new ticket: one upload, then a PUT that
// carries the token.
TEST_F(DeskScenario, AnUpdateWithItsFolderUploadsAndThanks) {
  fileUpdate(true);
  ASSERT_EQ(h.requestsTo("POST", "/api/v2/uploads.json").size(), 1);
  const QList<DeskRecordedRequest> updates = h.requestsTo("PUT", "/api/v2/requests/5.json");
  ASSERT_EQ(updates.size(), 1);
  EXPECT_TRUE(updates.first().body.contains("tok123"));
  EXPECT_EQ(resultTitle(), QStringLiteral("Thank you!"));
  EXPECT_EQ(resultText(), QStringLiteral("Your ticket (#5 - Playout stops) has been updated.\n\nTo review the status "
                                         "of the ticket and add additional comments, follow the link below:\n%1/tickets/"
                                         "5\n\nAn email has been sent to this address: ann@example.org.\n\nWe will get "
                                         "back to you shortly!")
                              .arg(h.settings.supportDeskAddress));
}

// An upload the desk refuses gives no token: the ticket goes without it, and the result page
// says the files did not go.
struct RefusedCase {
  // Becomes the end of the test's name, so it may hold only letters, digits and underscores and
  // must differ between the cases.
  const char* name;
  // True sends a reply to ticket 5, false a new ticket. It also selects the request and the result
  // text that are expected.
  bool update;
};

// Runs the same refusal through both kinds of submission.
class RefusedUploadTest : public DeskScenario, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedUploadTest, SaysAlmostDoneAndStillFilesTheTicket) {
  // The refusal replaces the default upload reply before the wizard is shown, so the token
  // "tok123" is not handed out in this test.
  h.desk.route("POST", "/api/v2/uploads.json", json("{\"error\":\"RecordInvalid\"}", 422));
  if (GetParam().update)
    fileUpdate(true);
  else
    fileNewTicket(true);
  // The upload step is recorded with an explicit null token. A missing key would read as
  // undefined, for which isNull() is false, so this fails if the key is left out.
  EXPECT_TRUE(h.lastStep(QStringLiteral("upload")).value(QStringLiteral("token")).isNull());
  const QList<DeskRecordedRequest> sent = GetParam().update ? h.requestsTo("PUT", "/api/v2/requests/5.json")
                                                            : h.requestsTo("POST", "/api/v2/requests.json");
  ASSERT_EQ(sent.size(), 1);
  EXPECT_FALSE(sent.first().body.contains("\"uploads\""));
  // The files were within the limit and failed for another reason, so the tag for oversized files
  // must not be set even though the page also says "almost done".
  EXPECT_FALSE(sent.first().body.contains("logstoolarge"));
  const QString folder = h.desktop + QLatin1Char('/') + desktopFolders().first();
  const QString desk = h.settings.supportDeskAddress;
  EXPECT_EQ(resultTitle(), QStringLiteral("You're almost done!"));
  // The two texts differ in more than the ticket's number: the new ticket's text ends with a
  // promise to get back, the update's with the link.
  if (GetParam().update) {
    EXPECT_EQ(resultText(),
              QStringLiteral("Your support ticket has been updated but the files could not be uploaded.\nWe have "
                             "gathered and compressed all of them in one file that you can find here:\n%1\n\nTo "
                             "complete the process, upload this file to an FTP server or a file sharing service and "
                             "send us the link through the support desk:\n%2/tickets/5")
                  .arg(folder, desk));
  } else {
    EXPECT_EQ(resultText(),
              QStringLiteral("A new ticket (42) has been created on our support desk\nbut the files could not be "
                             "uploaded.\nWe have gathered and compressed all of them in one file that you can find "
                             "here:\n%1\n\nPlease upload this file to an FTP server or a file sharing service,\nand "
                             "send us the link through the support desk:\n%2/tickets/42\n\nWe will get back to you as "
                             "soon as we have received all the required files.")
                  .arg(folder, desk));
  }
}

// The generator names the instances after `name` instead of their index, which makes a failure
// readable.
INSTANTIATE_TEST_SUITE_P(Requests, RefusedUploadTest,
                         ::testing::Values(RefusedCase{"NewTicket", false}, RefusedCase{"Update", true}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// A failed zip ends the submission before anything has gone to the desk. The user sees the exit
// status and stays on the description page with the sheet closed.
TEST_F(DeskScenario, AFailedZipAlertsAndStops) {
  // The script does nothing but exit with 12, the number that the alert's text and the zip step
  // must repeat.
  useZip("#!/bin/sh\nexit 12\n");
  h.alerts.answerAlert(0);
  // The road is walked by hand here, because fileNewTicket() waits for a result step and none
  // comes after a failed zip.
  toNewTicketPage();
  h.fillNewTicket(true);
  ASSERT_TRUE(h.view.clickContinue());
  ASSERT_TRUE(h.waitForStep(QStringLiteral("zip")));
  ASSERT_EQ(h.alerts.alerts().size(), 1u);
  const AlertRequest& alert = h.alerts.alerts().front();
  EXPECT_EQ(alert.messageText, QStringLiteral("Error"));
  EXPECT_EQ(alert.informativeText, QStringLiteral("The support files could not be compressed (zip exit status 12)."));
  EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
  EXPECT_EQ(h.lastStep(QStringLiteral("zip")).value(QStringLiteral("exit")).toInt(), 12);
  EXPECT_FALSE(h.view.isSheetVisible(out(O::activityLogWindow)));
  EXPECT_EQ(h.wizard->currentPage(), Page::Description);
  EXPECT_TRUE(h.requestsTo("POST", "/api/v2/uploads.json").isEmpty());
  EXPECT_TRUE(h.requestsTo("POST", "/api/v2/requests.json").isEmpty());
  EXPECT_EQ(h.stepCount(QStringLiteral("result")), 0);
}

// The "too large" flag outlives a submission, since the wizard stays open. A second ticket without
// a folder has to reset it, or it would carry the tag, the note and the "almost done" page of the
// first.
TEST_F(DeskScenario, ATicketSentWithoutAFolderForgetsTheLastFoldersSize) {
  addSupportFileOfSize(70'000'001);
  fileNewTicket(true);
  // Makes sure that the flag was really set. Without this the checks at the end could pass with
  // nothing to reset.
  ASSERT_TRUE(h.wizard->supportFolderWasTooLarge());
  const QString folder = h.desktop + QLatin1Char('/') + desktopFolders().first();
  QDir(folder).removeRecursively();
  // Back to the description page, and the same ticket sent again without a folder.
  ASSERT_TRUE(h.view.clickBack());
  ASSERT_EQ(h.wizard->currentPage(), Page::Description);
  // The pop-up is chosen anew before the second submission, as in the other tests that go back and
  // send again.
  h.view.choosePopUpItem(out(O::occuredPopUpButton), 1);
  h.view.setState(out(O::attachFileCheckBox), false);
  ASSERT_TRUE(h.view.clickContinue());
  // The first submission's result is already recorded, so the wait is for the second.
  ASSERT_TRUE(h.waitForStep(QStringLiteral("result"), 2));
  const QList<DeskRecordedRequest> tickets = h.requestsTo("POST", "/api/v2/requests.json");
  ASSERT_EQ(tickets.size(), 2);
  // at(1) is the second ticket; the first one rightly has both the tag and the note.
  EXPECT_FALSE(tickets.at(1).body.contains("logstoolarge"));
  EXPECT_FALSE(tickets.at(1).body.contains("was too large"));
  // The wizard and its desk controller both answer for the flag, so both have to be reset.
  EXPECT_FALSE(h.wizard->supportFolderWasTooLarge());
  EXPECT_FALSE(h.wizard->zendeskController().supportFolderWasTooLarge());
  EXPECT_EQ(resultTitle(), QStringLiteral("Thank you!"));
}

// The same rule on the update's road. Back leads to the reply page with ticket 5 still in use, so
// both updates go to the same address.
TEST_F(DeskScenario, AnUpdateSentWithoutAFolderForgetsTheLastFoldersSize) {
  addSupportFileOfSize(70'000'001);
  fileUpdate(true);
  const QString folder = h.desktop + QLatin1Char('/') + desktopFolders().first();
  QDir(folder).removeRecursively();
  ASSERT_TRUE(h.view.clickBack());
  ASSERT_EQ(h.wizard->currentPage(), Page::Reply);
  h.view.choosePopUpItem(out(O::occuredReplyPopUpButton), 1);
  h.view.setState(out(O::attachFileReplyCheckBox), false);
  ASSERT_TRUE(h.view.clickContinue());
  ASSERT_TRUE(h.waitForStep(QStringLiteral("result"), 2));
  const QList<DeskRecordedRequest> updates = h.requestsTo("PUT", "/api/v2/requests/5.json");
  ASSERT_EQ(updates.size(), 2);
  // Only the note is looked for: the body of an update carries it in its text.
  EXPECT_FALSE(updates.at(1).body.contains("was too large"));
  EXPECT_EQ(resultTitle(), QStringLiteral("Thank you!"));
}

// Going back after a result does not lock the form or undo the ticket. The title is kept, and a
// new Continue makes a second, separate ticket on the desk.
TEST_F(DeskScenario, BackFromTheResultPageAndSubmittingAgainFilesASecondTicket) {
  fileNewTicket(false);
  ASSERT_TRUE(h.view.clickBack());
  EXPECT_EQ(h.wizard->currentPage(), Page::Description);
  EXPECT_EQ(h.view.stringValue(out(O::titleField)), QStringLiteral("Playout stops"));
  h.view.choosePopUpItem(out(O::occuredPopUpButton), 1);
  ASSERT_TRUE(h.view.clickContinue());
  ASSERT_TRUE(h.waitForStep(QStringLiteral("result"), 2));
  EXPECT_EQ(h.requestsTo("POST", "/api/v2/requests.json").size(), 2);
  EXPECT_EQ(h.stepCount(QStringLiteral("ticket")), 2);
}

// A refused ticket also ends in a result step, which is why fileNewTicket() can be used here. The
// ticket step then has a "failed" fact, and the page links to the desk's address because there is
// no ticket to link to.
TEST_F(DeskScenario, ARefusedTicketShowsTheErrorPage) {
  h.desk.route("POST", "/api/v2/requests.json", json("{\"error\":\"RecordInvalid\"}", 422));
  fileNewTicket(false);
  EXPECT_EQ(resultTitle(), QStringLiteral("Error!"));
  EXPECT_TRUE(h.lastStep(QStringLiteral("ticket")).contains(QStringLiteral("failed")));
  EXPECT_TRUE(resultText().startsWith(QStringLiteral("We could not create your support ticket.")));
  EXPECT_EQ(h.view.hyperlinks(out(O::thankYouTextView)), QStringList{h.settings.supportDeskAddress});
  EXPECT_EQ(h.wizard->currentPage(), Page::Result);
}

// Row 2 gathers the files without a lookup, so no address is entered. The folder goes into a place
// that the user picks, not onto the Desktop, and the zip is left there instead of being uploaded.
TEST_F(DeskScenario, GatherOnlyEndsWithTheFoldersPathAndTheDesksAddress) {
  const QString parent = h.root() + QStringLiteral("/chosen");
  QDir().mkpath(parent);
  h.showAndSettle();
  h.view.chooseMatrixRow(2);
  ASSERT_TRUE(h.view.clickContinue());
  h.view.choosePopUpItem(out(O::occuredPopUpButton), 1);
  // Queued before the click, because Continue is what opens the panel.
  h.alerts.answerOpenPanel(QStringList{parent});
  ASSERT_TRUE(h.view.clickContinue());
  ASSERT_TRUE(h.waitForStep(QStringLiteral("result")));
  // The action has the number of the chosen row.
  EXPECT_EQ(h.wizard->zendeskCurrentAction(), 2);
  // Lists folders only, so the zip beside the one that was made does not disturb the count.
  const QStringList made = QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(made.size(), 1);
  const QString folder = parent + QLatin1Char('/') + made.first();
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral(".zip")));
  const QString desk = h.settings.supportDeskAddress;
  EXPECT_EQ(resultTitle(), QStringLiteral("You're almost done!"));
  EXPECT_EQ(resultText(),
            QStringLiteral("All the files required for support have been gathered and compressed in one file.\nYou can "
                           "find the file here:\n%1\n\nNow you will need to either create or update a support ticket on "
                           "our support desk from a computer with Internet access.\n\nYou can access our support desk "
                           "here: %2")
                .arg(folder, desk));
  EXPECT_EQ(h.view.hyperlinks(out(O::thankYouTextView)), QStringList{desk});
  EXPECT_TRUE(h.desk.requests().size() >= 1);
  EXPECT_TRUE(h.requestsTo("POST", "/api/v2/uploads.json").isEmpty());
  // Nothing is left to submit on this road, so the button that goes on now ends the wizard.
  EXPECT_EQ(h.view.stringValue(out(O::nextButton)), QStringLiteral("Done"));
}

// Folder names carry an index for the case that a name is taken. With all the indexes from 0 to 99
// in use the wizard has to give up with an alert, and it must not write into a folder that is
// already there.
TEST_F(DeskScenario, EveryNameTakenAlertsAndMakesNothing) {
  const QString parent = h.root() + QStringLiteral("/full");
  QDir().mkpath(parent);
  // The names depend on this time, so the same value goes into the date picker below. With another
  // one the wizard would find a free name and the alert would not come.
  const QDateTime occured(QDate(2026, 12, 20), QTime(10, 15));
  for (int index = 0; index < 100; ++index)
    ASSERT_TRUE(QDir().mkpath(parent + QLatin1Char('/') +
                              SupportFolder::folderName(QStringLiteral("Caldrane Video"),
                                                        SupportFolder::localComputerName(), occured, index)));
  h.showAndSettle();
  h.view.chooseMatrixRow(2);
  ASSERT_TRUE(h.view.clickContinue());
  h.view.setDateValue(out(O::occuredDatePicker), occured);
  h.view.choosePopUpItem(out(O::occuredPopUpButton), 2);
  // One Continue leads to both the panel and the alert, so both answers are queued before it.
  h.alerts.answerOpenPanel(QStringList{parent});
  h.alerts.answerAlert(0);
  ASSERT_TRUE(h.view.clickContinue());
  // Checked without a wait: the alert has to come up within the click itself.
  ASSERT_EQ(h.alerts.alerts().size(), 1u);
  const AlertRequest& alert = h.alerts.alerts().front();
  EXPECT_EQ(alert.messageText, QStringLiteral("Error"));
  EXPECT_EQ(alert.informativeText,
            QStringLiteral("The support folder could not be made: every name is taken in %1.").arg(parent));
  EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
  // Files are counted too, so the 100 folders made above must be the only entries: no further
  // folder and no zip.
  EXPECT_EQ(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 100);
  EXPECT_EQ(h.stepCount(QStringLiteral("zip")), 0);
  EXPECT_EQ(h.stepCount(QStringLiteral("result")), 0);
  EXPECT_EQ(h.wizard->currentPage(), Page::Description);
}

// The desk holds its answer back, which keeps the upload running long enough to cancel it.
TEST_F(DeskScenario, CancellingTheUploadClosesItsSheetAndStaysOnThePage) {
  DeskReply held = json("{\"upload\":{\"token\":\"late\"}}", 201);
  // The reply stays at the desk until releaseHeldReplies() is called.
  held.hold = true;
  h.desk.route("POST", "/api/v2/uploads.json", held);
  toNewTicketPage();
  h.fillNewTicket(true);
  ASSERT_TRUE(h.view.clickContinue());
  // The request must have arrived before the cancel. Otherwise there would be no held reply, and
  // the late answer would not be tested.
  ASSERT_TRUE(WizardHarness::waitFor([&] { return !h.requestsTo("POST", "/api/v2/uploads.json").isEmpty(); }));
  ASSERT_TRUE(h.view.isSheetVisible(out(O::uploadingFilesWindow)));
  EXPECT_TRUE(h.view.isAnimating(out(O::uploadingIndicator)));
  ASSERT_TRUE(h.view.clickButton(QString::fromLatin1(RecordingContactSupportView::cancelUploadButton)));
  EXPECT_FALSE(h.view.isSheetVisible(out(O::uploadingFilesWindow)));
  EXPECT_FALSE(h.view.isAnimating(out(O::uploadingIndicator)));
  // Cancelling leads back to the page with the form and not to a result, so the user can submit
  // again.
  EXPECT_EQ(h.wizard->currentPage(), Page::Description);
  // The answer the desk sends now is not heard: no ticket follows.
  h.desk.releaseHeldReplies();
  // Gives the released reply 50 ms to arrive, so that an upload step or a ticket wrongly caused by
  // it would be seen below.
  ASSERT_TRUE(TestSupport::runMainQueuePast(std::chrono::milliseconds(50)));
  EXPECT_EQ(h.stepCount(QStringLiteral("upload")), 0);
  EXPECT_TRUE(h.requestsTo("POST", "/api/v2/requests.json").isEmpty());
}

// The sheet belongs to the description page, so the test goes there first. Opening and closing it
// needs nothing from the desk.
TEST_F(DeskScenario, TheExplanationSheetOpensAndCloses) {
  toNewTicketPage();
  ASSERT_TRUE(h.view.clickButton(out(O::filesAttachedExplanationButton)));
  EXPECT_TRUE(h.view.isSheetVisible(out(O::filesAttachedExplanationWindow)));
  ASSERT_TRUE(h.view.clickButton(QString::fromLatin1(RecordingContactSupportView::closeExplanationButton)));
  EXPECT_FALSE(h.view.isSheetVisible(out(O::filesAttachedExplanationWindow)));
}

// The selected row decides which page opens: row 0 is ticket 5. The address is the desk's page for
// people, /tickets/5, and not the /api/v2 path that the wizard uses itself.
TEST_F(DeskScenario, ViewOnlineOpensTheSelectedTicketsPage) {
  h.showAndSettle();
  h.enterEmailAndContinue(1, kEmail);
  ASSERT_TRUE(h.waitForStep(QStringLiteral("listing")));
  h.view.chooseTableRow(out(O::ticketListingTableView), 0);
  ASSERT_TRUE(h.view.clickButton(QString::fromLatin1(RecordingContactSupportView::viewTicketOnlineButton)));
  EXPECT_EQ(h.view.openedURLs(), QList<QUrl>{QUrl(h.settings.supportDeskAddress + QStringLiteral("/tickets/5"))});
}

}  // namespace
