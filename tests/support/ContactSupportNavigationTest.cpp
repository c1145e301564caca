// The wizard's pages, Continue variants, Back, reachability and information line.
#include "ContactSupportWizardHarness.h"

#include <QTcpServer>

#include <optional>

using namespace WizardTest;
using Page = ContactSupportWindowController::Page;
using Action = ContactSupportWindowController::ContinueAction;
using Color = ContactSupportView::Color;

namespace {

// Text expected both as the "information" fact of the fallback step and as the label's string in
// the refused-desk test. The InformationCase table holds the same words again as a C string, so a
// change of wording has to be made in both places.
const QString kCouldNotConnect = QStringLiteral("We could not connect to the Varnok Support Desk.");

// The visible pages, by outlet.
QStringList visiblePages(const RecordingContactSupportView& view) {
  // The result follows the order of the outlet list below. Comparing it with a one-element list
  // therefore checks two things at once: that the named page shows and that the other four are
  // hidden. A page added to the wizard goes unnoticed by these tests until its outlet joins the
  // list.
  QStringList visible;
  for (const char* page : {O::contactTypeView, O::profilerView, O::ticketsView, O::updateTicketView, O::thankYouView})
    if (!view.isHidden(out(page))) visible.append(out(page));
  return visible;
}

// One row per variant of the Continue button. The member pointer lets a single test body call
// whichever make method the row names.
struct ContinueCase {
  const char* name;
  void (ContactSupportWindowController::*make)();
  double width;
  const char* title;
  Action action;
  int actionCode;  // -1: left as it was
};

class ContinueVariantTest : public ::testing::TestWithParam<ContinueCase> {};

TEST_P(ContinueVariantTest, SetsWidthPlaceTitleActionAndCode) {
  const ContinueCase& c = GetParam();
  WizardHarness harness;
  harness.make();
  harness.wizard->showWindow();
  harness.wizard->makeContinueButtonAsUpdateTicket();  // an odd width first, so each case moves the buttons
  // Read after the update variant above has run, so the rows with -1 compare against the code as
  // it stood just before their own make method was called.
  const int codeBefore = harness.wizard->zendeskCurrentAction();
  (harness.wizard.get()->*c.make)();
  const RecordingContactSupportView& view = harness.view;
  const QRectF next = view.frame(out(O::nextButton));
  const QRectF previous = view.frame(out(O::previousButton));
  EXPECT_DOUBLE_EQ(next.width(), c.width);
  // The right edge of Continue stays 13 points from the right edge of the content, whatever the
  // width. With W for the content width, a 97 point button starts at W - 110 and the 158 point one
  // at W - 171.
  EXPECT_DOUBLE_EQ(next.x(), view.contentWidth() - 13 - c.width);
  // Back is placed from the left edge of Continue, so it moves whenever the width changes: to W -
  // 207 beside a 97 point button and to W - 268 beside the 158 point one.
  EXPECT_DOUBLE_EQ(previous.x(), next.x() - 97);
  EXPECT_DOUBLE_EQ(next.y(), 12);  // y unchanged
  // The titles go through fromUtf8 because "Gather Logs…" ends in an ellipsis character, which is
  // not ASCII.
  EXPECT_EQ(view.stringValue(out(O::nextButton)), QString::fromUtf8(c.title));
  EXPECT_EQ(harness.wizard->continueAction(), c.action);
  EXPECT_EQ(harness.wizard->zendeskCurrentAction(), c.actionCode < 0 ? codeBefore : c.actionCode);
}

// Submit and Done set an action code, 1 and 2. The other three must leave the code alone, since it
// records what the wizard is doing across a change of button. The lambda at the end supplies the
// test names, which GoogleTest requires to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Variants, ContinueVariantTest,
    ::testing::Values(
        ContinueCase{"Next", &ContactSupportWindowController::makeContinueButtonAsNext, 97, "Continue", Action::Next, -1},
        ContinueCase{"Submit", &ContactSupportWindowController::makeContinueButtonAsSubmitNewTicket, 158,
                     "Submit New Ticket", Action::SubmitNewTicket, 1},
        ContinueCase{"Update", &ContactSupportWindowController::makeContinueButtonAsUpdateTicket, 127, "Update Ticket",
                     Action::UpdateTicket, -1},
        ContinueCase{"Gather", &ContactSupportWindowController::makeContinueButtonAsGatherAndSave, 125, "Gather Logs…",
                     Action::GatherAndSave, -1},
        ContinueCase{"Done", &ContactSupportWindowController::makeContinueButtonAsDone, 97, "Done", Action::Done, 2}),
    [](const ::testing::TestParamInfo<ContinueCase>& info) { return std::string(info.param.name); });

// The row is the choice made in the matrix before the page is shown. Page::Description serves both
// a new ticket and gathering alone, so the action is what tells those two cases apart.
struct PageCase {
  const char* name;
  void (ContactSupportWindowController::*show)();
  int row;
  Page page;
  const char* title;
  const char* outlet;
  Action action;
};

class PageTitleTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageTitleTest, ShowsOnePageWithItsTitleAndContinue) {
  const PageCase& c = GetParam();
  WizardHarness harness;
  // Waits until the reachability answer and the system profile are in, so neither can arrive and
  // change the view halfway through the checks.
  harness.showAndSettle();
  harness.view.chooseMatrixRow(c.row);
  // The show method is called directly instead of through Continue, so the choice page left by the
  // opening has to be hidden first. The list compared below then holds just what the show method
  // brought up.
  harness.wizard->hideAllViewInContentView();
  (harness.wizard.get()->*c.show)();
  EXPECT_EQ(harness.wizard->currentPage(), c.page);
  EXPECT_EQ(harness.view.stringValue(out(O::navigationTitleField)), QString::fromUtf8(c.title));
  EXPECT_EQ(visiblePages(harness.view), QStringList{out(c.outlet)});
  EXPECT_EQ(harness.wizard->continueAction(), c.action);
}

// Rows 0 and 2 reach the same outlet and title through different methods, showSubmitView and
// showGatherLogsView, and must end with different Continue actions.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageTitleTest,
    ::testing::Values(
        PageCase{"Choice", &ContactSupportWindowController::showContactView, 0, Page::Choice, "Welcome",
                 O::contactTypeView, Action::Next},
        PageCase{"NewTicket", &ContactSupportWindowController::showSubmitView, 0, Page::Description, "Description",
                 O::profilerView, Action::SubmitNewTicket},
        PageCase{"GatherOnly", &ContactSupportWindowController::showGatherLogsView, 2, Page::Description,
                 "Description", O::profilerView, Action::GatherAndSave},
        PageCase{"Tickets", &ContactSupportWindowController::showTicketsView, 1, Page::Tickets,
                 "Select the Ticket you want to update", O::ticketsView, Action::Next},
        PageCase{"Reply", &ContactSupportWindowController::showUpdateView, 1, Page::Reply, "Description",
                 O::updateTicketView, Action::UpdateTicket},
        PageCase{"Result", &ContactSupportWindowController::showThankYouView, 0, Page::Result, "Confirmation",
                 O::thankYouView, Action::Done}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

// The expected page depends on the chosen row as well as on the page left, because the result page
// is shared by the three ways through the wizard. The last field tells whether going back must
// test the desk again.
struct BackCase {
  const char* name;
  void (ContactSupportWindowController::*show)();
  int row;
  Page expected;
  bool newReachabilityTest;
};

class BackTest : public ::testing::TestWithParam<BackCase> {};

TEST_P(BackTest, LeadsToThePageBeforeAndResetsTheResultTitle) {
  const BackCase& c = GetParam();
  WizardHarness harness;
  harness.showAndSettle();
  harness.view.chooseMatrixRow(c.row);
  harness.wizard->hideAllViewInContentView();
  (harness.wizard.get()->*c.show)();
  // A title left over from a failed submission. Because it differs from "Thank you!", the check
  // after Back proves that the title was put back and not merely untouched.
  harness.view.setStringValue(out(O::thankYouTitleField), QStringLiteral("Error!"));
  // The opening has already made a request to /home and reported a reach step, so both counts are
  // taken before Back and the checks look for exactly one more.
  const int homeRequests = int(harness.requestsTo("GET", "/home").size());
  const int reaches = harness.stepCount(QStringLiteral("reach"));
  harness.wizard->previousButtonPushed();
  EXPECT_EQ(harness.wizard->currentPage(), c.expected);
  EXPECT_EQ(visiblePages(harness.view).size(), 1);
  EXPECT_EQ(harness.view.stringValue(out(O::thankYouTitleField)), QStringLiteral("Thank you!"));
  if (c.newReachabilityTest) {
    // The new test runs through the event loop, so its request is counted after its answer has
    // been reported as a step.
    ASSERT_TRUE(harness.waitForStep(QStringLiteral("reach"), reaches + 1));
    EXPECT_EQ(harness.requestsTo("GET", "/home").size(), homeRequests + 1);
  }
}

// The three cases that return to the choice page expect a new reachability test. From the result
// page, rows 0 and 2 return to the description and row 1 to the reply, and from the reply Back
// goes one page further, to the ticket list.
INSTANTIATE_TEST_SUITE_P(
    Pages, BackTest,
    ::testing::Values(BackCase{"FromNewTicket", &ContactSupportWindowController::showSubmitView, 0, Page::Choice, true},
                      BackCase{"FromGatherOnly", &ContactSupportWindowController::showGatherLogsView, 2, Page::Choice,
                               true},
                      BackCase{"FromTickets", &ContactSupportWindowController::showTicketsView, 1, Page::Choice, true},
                      BackCase{"FromReply", &ContactSupportWindowController::showUpdateView, 1, Page::Tickets, false},
                      BackCase{"FromResultOfNewTicket", &ContactSupportWindowController::showThankYouView, 0,
                               Page::Description, false},
                      BackCase{"FromResultOfUpdate", &ContactSupportWindowController::showThankYouView, 1, Page::Reply,
                               false},
                      BackCase{"FromResultOfGatherOnly", &ContactSupportWindowController::showThankYouView, 2,
                               Page::Description, false}),
    [](const ::testing::TestParamInfo<BackCase>& info) { return std::string(info.param.name); });

TEST(ContactSupportNavigation, BackOnTheChoicePageDoesNothing) {
  WizardHarness harness;
  harness.showAndSettle();
  // Drops what the opening recorded, so a single call made to the view by Back would show up
  // below. The recorded calls are printed when the check fails.
  harness.view.clearCalls();
  harness.wizard->previousButtonPushed();
  EXPECT_EQ(harness.wizard->currentPage(), Page::Choice);
  EXPECT_TRUE(harness.view.calls().isEmpty()) << harness.view.calls().join(QLatin1Char('\n')).toStdString();
}

TEST(ContactSupportNavigation, BackFromTheReplyPageSelectsTheMarkedTicketAgain) {
  WizardHarness harness;
  harness.showAndSettle();
  harness.view.chooseMatrixRow(1);
  // The controller hands out a reference to its own list, so the tickets appended here are the
  // ones the page shows, and no lookup at the desk is needed.
  QList<QVariantMap>& tickets = harness.wizard->zendeskController().relatedTickets();
  for (const char* id : {"5", "6", "7"})
    tickets.append({{QStringLiteral("ticketID"), QString::fromLatin1(id)}, {QStringLiteral("subject"), QStringLiteral("S")},
                    {QStringLiteral("selected"), false}});
  harness.wizard->showTicketsView();
  // Rows count from 0, so row 2 is the third ticket, the one with ID 7. The reply page must then
  // be titled "#7 - S", from the ID and the subject.
  harness.view.chooseTableRow(out(O::ticketListingTableView), 2);
  harness.view.clickContinue();
  ASSERT_EQ(harness.wizard->currentPage(), Page::Reply);
  EXPECT_EQ(harness.view.stringValue(out(O::updatingTicketTitle)), QStringLiteral("#7 - S"));
  harness.view.clickBack();
  EXPECT_EQ(harness.wizard->currentPage(), Page::Tickets);
  // Going back must restore the selection as well as the page. Continue needs a ticket to work on,
  // so it has to be enabled again without another click in the table.
  EXPECT_EQ(harness.view.selectedRow(out(O::ticketListingTableView)), 2);
  EXPECT_TRUE(harness.view.isEnabled(out(O::nextButton)));
}

TEST(ContactSupportNavigation, WindowSetUpMakesRoomForDocumentsAndFillsTheControls) {
  WizardHarness harness;
  harness.make();
  // Both measures are taken between make and showWindow, because showing the window is what
  // resizes it and moves the documents area.
  const QRectF before = harness.view.windowFrame();
  const double area = harness.view.frame(out(O::documentsView)).height();
  harness.wizard->showWindow();
  const RecordingContactSupportView& view = harness.view;
  EXPECT_EQ(view.loadCount(), 1);
  EXPECT_TRUE(view.documentInterfaceLoaded());
  // For example, with an area of 200 and a window from 100 to 500, the height goes from 400 to 570
  // and the lower edge to 730. The top edge thus ends at 160, which is 60 points further down.
  EXPECT_DOUBLE_EQ(view.windowFrame().height(), before.height() + area - 30);
  // The lower edge moves down by the area and 30 points.
  EXPECT_DOUBLE_EQ(view.windowFrame().bottom(), before.bottom() + area + 30);
  EXPECT_EQ(view.frame(out(O::documentsView)).topLeft(), QPointF(0, 44));
  EXPECT_EQ(view.itemRepresentedObjects(out(O::requesterType)),
            (QStringList{QStringLiteral("Select below…"), QStringLiteral("end-user"), QStringLiteral("reseller"),
                         QStringLiteral("third-party")}));
  EXPECT_EQ(view.stringValue(out(O::contactSupportVersionLabel)), QStringLiteral("Version 1.1"));
  EXPECT_EQ(view.firstResponder(), out(O::emailField));
  const QDateTime now = QDateTime::currentDateTime();
  // 2,678,400 seconds are 31 days, so an occurrence can be dated back that far, while the reply
  // picker reaches one hour ahead. The clock is read after the set up has run, hence the tolerance
  // of 60 seconds.
  EXPECT_LE(qAbs(view.minDate(out(O::occuredDatePicker)).secsTo(now.addSecs(-2'678'400))), 60);
  EXPECT_LE(qAbs(view.maxDate(out(O::occuredDateReplyPicker)).secsTo(now.addSecs(3'600))), 60);
  EXPECT_FALSE(view.hasMaxDate(out(O::occuredDatePicker)));
  EXPECT_EQ(visiblePages(view), QStringList{out(O::contactTypeView)});
  // The ticket field chain starts with the application's field.
  ASSERT_TRUE(harness.desk.waitForRequestCount(1, 60'000));
  // The first request to arrive may just as well be the test of /home, so the one for the field is
  // waited for by its path. The same field ID appears in the custom fields that listingEntry
  // writes.
  ASSERT_TRUE(WizardHarness::waitFor([&] { return !harness.requestsTo("GET", "/api/v2/ticket_fields/246855.json").isEmpty(); }));

  // A second showing loads nothing again.
  harness.wizard->done();
  EXPECT_FALSE(view.isWindowVisible());
  harness.wizard->showWindow();
  // The interface is loaded at the first showing and kept after done, so the count stays at 1
  // while the window itself becomes visible again.
  EXPECT_EQ(view.loadCount(), 1);
  EXPECT_TRUE(view.isWindowVisible());
}

TEST(ContactSupportNavigation, WithoutTheDocumentsAreaTheWindowKeepsItsFrame) {
  WizardHarness harness;
  // The delegate's answer decides whether the documents interface is loaded and the window
  // enlarged, so it has to be set before the window is shown.
  harness.delegate.showDocuments = false;
  harness.make();
  const QRectF before = harness.view.windowFrame();
  harness.wizard->showWindow();
  EXPECT_FALSE(harness.view.documentInterfaceLoaded());
  EXPECT_EQ(harness.view.windowFrame(), before);
}

// Reachability: any HTTP answer is reachable; no answer is the fallback.
struct ReachCase {
  const char* name;
  int status;             // the answer to /home; 0: no desk listening, -1: no address
  bool reachable;
};

class ReachabilityTest : public ::testing::TestWithParam<ReachCase> {};

TEST_P(ReachabilityTest, DecidesTheChoices) {
  const ReachCase& c = GetParam();
  WizardHarness harness;
  if (c.status > 0) {
    // Takes the place of the 200 answer that the harness sets up for /home in its constructor.
    harness.desk.route("GET", "/home", DeskReply{c.status, "{}", {}});
  } else if (c.status == 0) {
    // Listening without naming a port lets the system pick a free one. Closing the server then
    // leaves an address where the connection is refused at once, so the test need not wait for a
    // timeout.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port is read while the server still listens, because serverPort gives 0 after close. The
    // settings also have to be changed before showAndSettle, which makes the wizard from them.
    harness.settings.supportDeskAddress = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
  } else {
    harness.settings.supportDeskAddress.clear();
  }
  harness.showAndSettle();
  const RecordingContactSupportView& view = harness.view;
  const QString matrix = out(O::contactTypeChoiceMatrix);
  // The facts carry either a status or an error. That is how an answer such as 500 is told apart
  // from no answer at all.
  const QJsonObject reach = harness.lastStep(QStringLiteral("reach"));
  EXPECT_EQ(harness.wizard->connectedToZendesk(), c.reachable);
  EXPECT_EQ(view.isRowEnabled(matrix, 0), c.reachable);
  EXPECT_EQ(view.isRowEnabled(matrix, 1), c.reachable);
  if (c.reachable) {
    // The status is reported as the desk sent it. A 302 is thus seen as 302 and counts as an
    // answer in its own right.
    EXPECT_EQ(reach.value(QStringLiteral("status")).toInt(), c.status);
    EXPECT_EQ(view.selectedRow(matrix), 0);
    EXPECT_FALSE(view.isHidden(out(O::zendeskEmailView)));
    EXPECT_EQ(harness.stepCount(QStringLiteral("fallback")), 0);
  } else {
    EXPECT_TRUE(reach.contains(QStringLiteral("error")));
    // Row 2, gathering the logs, works without a desk. It is therefore selected for the user and
    // Continue stays enabled, while rows 0 and 1 and the email block are withdrawn.
    EXPECT_EQ(view.selectedRow(matrix), 2);
    EXPECT_TRUE(view.isHidden(out(O::zendeskEmailView)));
    EXPECT_EQ(harness.lastStep(QStringLiteral("fallback")).value(QStringLiteral("information")).toString(),
              kCouldNotConnect);
    EXPECT_TRUE(view.isEnabled(out(O::nextButton)));
    EXPECT_FALSE(view.isEnabled(out(O::previousButton)));
  }
  EXPECT_EQ(harness.wizard->currentPage(), Page::Choice);
}

INSTANTIATE_TEST_SUITE_P(Answers, ReachabilityTest,
                         ::testing::Values(ReachCase{"Ok", 200, true}, ReachCase{"NotFound", 404, true},
                                           ReachCase{"ServerError", 500, true}, ReachCase{"Redirect", 302, true},
                                           ReachCase{"Refused", 0, false}, ReachCase{"NoAddress", -1, false}),
                         [](const ::testing::TestParamInfo<ReachCase>& info) { return std::string(info.param.name); });

TEST(ContactSupportNavigation, WithoutADeskAddressOnlyGatheringIsOfferedAndNoConnectionAlertShows) {
  // Made with an empty desk address. Continue must then lead straight to the description page,
  // with no email lookup in between and no alert about a connection that was never set up.
  WizardHarness harness(false);
  harness.showAndSettle();
  EXPECT_EQ(harness.view.selectedRow(out(O::contactTypeChoiceMatrix)), 2);
  EXPECT_TRUE(harness.alerts.alerts().empty());
  EXPECT_EQ(harness.stepCount(QStringLiteral("field")), 0);
  harness.view.clickContinue();
  EXPECT_EQ(harness.wizard->currentPage(), Page::Description);
  EXPECT_TRUE(harness.alerts.alerts().empty());
}

TEST(ContactSupportNavigation, RefusedDeskShowsTheFallbackLineInRed) {
  WizardHarness harness;
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  harness.settings.supportDeskAddress = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
  closed.close();
  harness.make();
  struct Seen {
    QString text;
    Color color = Color::Black;
    bool indicatorHidden = false;
    double x = 0;
  };
  // Filled from inside the observer, so the label is sampled at the moment the fallback is
  // reported. Reading it after the wait could find a later text, for instance once the profile has
  // been gathered.
  std::optional<Seen> seen;
  // This replaces the observer that make installed, so the harness records no steps in this test
  // and the wait below looks at the sample instead of calling waitForStep.
  harness.wizard->setStepObserver([&](const QString& name, const QJsonObject&) {
    if (name != QLatin1String("fallback")) return;
    const QString label = out(O::informationLabel);
    seen = Seen{harness.view.stringValue(label), harness.view.textColor(label),
                harness.view.isHidden(out(O::indicator)), harness.view.frame(label).x()};
  });
  harness.wizard->showWindow();
  ASSERT_TRUE(WizardHarness::waitFor([&] { return seen.has_value(); }));
  EXPECT_EQ(seen->text, kCouldNotConnect);
  EXPECT_EQ(seen->color, Color::Red);
  EXPECT_TRUE(seen->indicatorHidden);
  // The label starts at 133 when the indicator is hidden and at 152 when it shows, which leaves 19
  // points for the indicator.
  EXPECT_DOUBLE_EQ(seen->x, 133);
}

TEST(ContactSupportNavigation, EmailBlockStaysHiddenWithGatherOnlyChosenWhenTheDeskAnswers) {
  WizardHarness harness;
  harness.make();
  harness.wizard->showWindow();
  // Chosen before the event loop has had a chance to deliver the desk's answer, which is why
  // showAndSettle is not used. The answer must enable row 0 again without revealing the email
  // block, because that block belongs to the rows that contact the desk.
  harness.view.chooseMatrixRow(2);
  ASSERT_TRUE(harness.waitForStep(QStringLiteral("reach")));
  EXPECT_TRUE(harness.view.isHidden(out(O::zendeskEmailView)));
  EXPECT_TRUE(harness.view.isRowEnabled(out(O::contactTypeChoiceMatrix), 0));
}

TEST(ContactSupportNavigation, ShowingTwiceCancelsTheFirstTestAndGathersTheProfileAgain) {
  WizardHarness harness;
  DeskReply held;
  held.body = "{}";
  held.hold = true;
  // Applies to the first request alone. Later requests to /home get the ordinary answer from the
  // harness.
  harness.desk.routeOnce("GET", "/home", held);
  harness.make();
  harness.wizard->showWindow();
  // The second showing has to wait until the desk has the first request in hand. Otherwise the
  // request could be cancelled before it was sent, and the total of two below would not be
  // reached.
  ASSERT_TRUE(WizardHarness::waitFor([&] { return harness.requestsTo("GET", "/home").size() == 1; }));
  // The first test is held; showing again cancels it, and the second one is answered.
  harness.wizard->showWindow();
  ASSERT_TRUE(harness.waitForStep(QStringLiteral("reach")));
  ASSERT_TRUE(WizardHarness::waitFor([&] { return harness.profileGathered(); }));
  EXPECT_EQ(harness.requestsTo("GET", "/home").size(), 2);
  // A later showing gathers the profile again.
  harness.wizard->showWindow();
  // Read straight after the call, before the event loop runs, so it shows that showing the window
  // drops the old profile at once and not when the new one arrives.
  EXPECT_FALSE(harness.profileGathered());
  ASSERT_TRUE(harness.waitForStep(QStringLiteral("reach"), 2));
  ASSERT_TRUE(WizardHarness::waitFor([&] { return harness.profileGathered(); }));
  // Three showings but two stops of the indicator: the first showing was overtaken by the second.
  EXPECT_EQ(harness.view.calls().count(QStringLiteral("setAnimating indicator 0")), 2);
  // The first test's answer, sent now, is not heard.
  harness.desk.releaseHeldReplies();
  // Gives the released answer time to travel through the event loop, so a count that is still 2
  // means it was ignored and not merely late.
  ASSERT_TRUE(TestSupport::runMainQueuePast(std::chrono::milliseconds(50)));
  EXPECT_EQ(harness.stepCount(QStringLiteral("reach")), 2);
}

// The information line.
struct InformationCase {
  const char* name;
  const char* text;
  Color color;
  // What the caller asks for, while indicatorHidden further down is what must result. The two
  // differ when an empty text arrives during gathering, because the gathering message brings its
  // own indicator.
  bool hideIndicator;
  bool gathering;
  const char* shown;  // "" hides the label
  Color shownColor;
  bool indicatorHidden;
  double x;
};

class InformationLineTest : public ::testing::TestWithParam<InformationCase> {};

TEST_P(InformationLineTest, FollowsTheRule) {
  const InformationCase& c = GetParam();
  WizardHarness harness;
  if (c.gathering) {
    // A profile source that answers only once the test has looked.
    const QString marker = harness.root() + QStringLiteral("/go");
    const QString lsblk = harness.root() + QStringLiteral("/slow-lsblk");
    writeFile(lsblk, "#!/bin/sh\nwhile [ ! -e '" + marker.toUtf8() + "' ]; do sleep 0.05; done\necho '{}'\n", true);
    // The sources are handed over when the wizard is made, so the slow program has to be in place
    // before make.
    harness.sources.lsblkProgram = lsblk;
  }
  harness.make();
  harness.wizard->showWindow();
  // The answer from the desk can change the information line too, so it has to be in before the
  // text under test is set.
  ASSERT_TRUE(harness.waitForStep(QStringLiteral("reach")));
  if (!c.gathering) {
    // While a profile is still being gathered, an empty text is replaced by the gathering message.
    // The cases that expect a hidden label or a text of their own therefore wait for the profile
    // first.
    ASSERT_TRUE(WizardHarness::waitFor([&] { return harness.profileGathered(); }));
  }
  // Starts the label at alpha 0, so the 1.0 found below must come from setInformationString.
  harness.view.setAlpha(out(O::informationLabel), 0.0, false);
  harness.wizard->setInformationString(QString::fromUtf8(c.text), c.color, c.hideIndicator);
  const RecordingContactSupportView& view = harness.view;
  const QString label = out(O::informationLabel);
  const QString shown = QString::fromUtf8(c.shown);
  EXPECT_EQ(view.isHidden(label), shown.isEmpty());
  EXPECT_EQ(view.stringValue(label), shown);
  EXPECT_EQ(view.textColor(label), c.shownColor);
  EXPECT_EQ(view.isHidden(out(O::indicator)), c.indicatorHidden);
  // Expected in all four cases, even where the indicator is hidden: hiding it and stopping it are
  // separate matters.
  EXPECT_TRUE(view.isAnimating(out(O::indicator)));
  EXPECT_DOUBLE_EQ(view.frame(label).x(), c.x);
  if (!shown.isEmpty()) {
    EXPECT_DOUBLE_EQ(view.alpha(label), 1.0);
    EXPECT_TRUE(view.wasAlphaAnimated(label));
  }
}

// An empty text hides the label when nothing is being gathered. During gathering it gives way to
// the profile message, in black although red was asked for, with the indicator shown and the label
// at 152. A text of its own wins even during gathering and keeps its color.
INSTANTIATE_TEST_SUITE_P(
    Texts, InformationLineTest,
    ::testing::Values(
        InformationCase{"EmptyHides", "", Color::Black, true, false, "", Color::Black, true, 133},
        InformationCase{"EmptyWhileGathering", "", Color::Red, true, true, "Retrieving System Profile…", Color::Black,
                        false, 152},
        InformationCase{"TextWithIndicator", "Validating email address…", Color::Black, false, false,
                        "Validating email address…", Color::Black, false, 152},
        InformationCase{"RedWithoutIndicator", "We could not connect to the Varnok Support Desk.", Color::Red, true,
                        true, "We could not connect to the Varnok Support Desk.", Color::Red, true, 133}),
    [](const ::testing::TestParamInfo<InformationCase>& info) { return std::string(info.param.name); });

TEST(ContactSupportNavigation, ShakeGoesThroughTheView) {
  WizardHarness harness;
  harness.make();
  harness.wizard->showWindow();
  harness.wizard->shakeWindow();
  EXPECT_EQ(harness.view.shakeCount(), 1);
}

TEST(ContactSupportNavigation, ResultPageDoneClosesTheWindow) {
  WizardHarness harness;
  harness.showAndSettle();
  harness.wizard->showThankYouView();
  // Showing the result page turns Continue into Done and so sets code 2. The click that follows
  // therefore closes the window instead of sending anything.
  EXPECT_EQ(harness.wizard->zendeskCurrentAction(), 2);
  harness.view.clickContinue();
  EXPECT_FALSE(harness.view.isWindowVisible());
}

}  // namespace
