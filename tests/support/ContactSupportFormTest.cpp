// The wizard's fields and checks: the e-mail address, the required fields, pop-ups and tables.
#include "ContactSupportWizardHarness.h"

using namespace WizardTest;
using Color = ContactSupportView::Color;
using Page = ContactSupportWindowController::Page;

namespace {

// One typed address and what checkEmailAddress() must do with it. The outcome has two parts
// because an address can be refused without its label turning red: "abc" is invalid with labelRed
// false, while "a@b" is invalid with labelRed true.
struct EmailCase {
  // Becomes the test's suffix in GoogleTest, so it must be unique within the suite and hold only
  // letters, digits and underscores.
  const char* name;
  const char* typed;
  // The expected return value of checkEmailAddress(), which answers true for a bad address, not
  // for a good one.
  bool invalid;
  bool labelRed;
  const char* cleaned;  // the field's text afterwards (and the stored address when valid)
};

class EmailCheckTest : public ::testing::TestWithParam<EmailCase> {};

TEST_P(EmailCheckTest, StripsSplitsAndReports) {
  const EmailCase& c = GetParam();
  WizardHarness harness;
  harness.make();
  harness.wizard->showWindow();
  // Set to black first so that a red label seen later can only come from the check below, whatever
  // colour showing the window left behind.
  harness.view.setTextColor(out(O::emailLabel), Color::Black);
  harness.view.setStringValue(out(O::emailField), QString::fromUtf8(c.typed));
  EXPECT_EQ(harness.wizard->checkEmailAddress(), c.invalid);
  const RecordingContactSupportView& view = harness.view;
  EXPECT_EQ(view.stringValue(out(O::emailField)), QString::fromUtf8(c.cleaned));
  EXPECT_EQ(view.textColor(out(O::emailLabel)) == Color::Red, c.labelRed);
  const QString status = out(O::emailStatusLabel);
  if (c.invalid) {
    EXPECT_EQ(view.stringValue(status), QStringLiteral("Invalid email address."));
    EXPECT_EQ(view.textColor(status), Color::Red);
    EXPECT_DOUBLE_EQ(view.alpha(status), 1.0);
  } else {
    // A valid address must both empty the status text and make the label transparent; an old error
    // would otherwise stay in one of the two.
    EXPECT_EQ(view.stringValue(status), QString());
    EXPECT_DOUBLE_EQ(view.alpha(status), 0.0);
    // Compared only for valid input: the table makes no promise about what the profiler holds
    // after a refused address.
    EXPECT_EQ(harness.wizard->profiler().email(), QString::fromUtf8(c.cleaned));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, EmailCheckTest,
    ::testing::Values(EmailCase{"Plain", "ann@example.org", false, false, "ann@example.org"},
                      EmailCase{"SpacesAndTab", " ann @exa mple.org\t\r\n", false, false, "ann@example.org"},
                      EmailCase{"NoDotAfterAt", "a@b", true, true, "a@b"},
                      EmailCase{"NothingBeforeAt", "@b.c", false, false, "@b.c"},
                      EmailCase{"TwoAts", "a@b@c.d", true, false, "a@b@c.d"},
                      EmailCase{"NoAt", "abc", true, false, "abc"},
                      EmailCase{"Empty", "", false, false, ""},
                      EmailCase{"EmptyFirstPiece", "a@.org", true, true, "a@.org"},
                      EmailCase{"EmptySecondPiece", "a@b.", true, true, "a@b."},
                      EmailCase{"FurtherDotsNotLookedAt", "a@b.c..", false, false, "a@b.c.."}),
    [](const ::testing::TestParamInfo<EmailCase>& info) { return std::string(info.param.name); });

// checkEmailAddress() lets an empty field through, so Continue has to refuse it by itself. This
// test holds that extra rule: a shake, the error text, a red label and no change of page.
TEST(ContactSupportForm, ContinueRefusesAnEmptyAddress) {
  WizardHarness harness;
  harness.showAndSettle();
  // Counted after the wizard has settled, so lookups made while opening don't matter; the last
  // line then proves that the refused Continue sent no further one.
  const int lookups = int(harness.requestsTo("GET", "/api/v2/users/search.json").size());
  harness.enterEmailAndContinue(0, QString());
  EXPECT_EQ(harness.view.shakeCount(), 1);
  EXPECT_EQ(harness.view.stringValue(out(O::emailStatusLabel)), QStringLiteral("Invalid email address."));
  EXPECT_EQ(harness.view.textColor(out(O::emailLabel)), Color::Red);
  EXPECT_EQ(harness.wizard->currentPage(), Page::Choice);
  EXPECT_EQ(harness.requestsTo("GET", "/api/v2/users/search.json").size(), lookups);
}

// The test never calls checkEmailAddress(): the error has to appear and vanish through the view's
// change events alone. "ann@exa" fails because nothing follows the part after the "@" with a dot.
TEST(ContactSupportForm, TypingAnAddressChecksItAtEveryChange) {
  WizardHarness harness;
  harness.showAndSettle();
  harness.view.typeText(out(O::emailField), QStringLiteral("ann@exa"));
  EXPECT_EQ(harness.view.stringValue(out(O::emailStatusLabel)), QStringLiteral("Invalid email address."));
  harness.view.typeText(out(O::emailField), QStringLiteral("ann@example.org"));
  EXPECT_EQ(harness.view.stringValue(out(O::emailStatusLabel)), QString());
  EXPECT_EQ(harness.wizard->profiler().email(), QStringLiteral("ann@example.org"));
}

// The description page's required fields.
struct RequiredCase {
  const char* name;
  // Row of the choice matrix. Row 2 is the gather-only choice, which opens a different page and
  // requires only the date.
  int row;
  const char* requester;    // represented object chosen, "" for none
  bool endUserCompany;      // typed when the field shows
  bool withDate;
  bool others;              // name, company, subject, description typed
  // The expected return value of checkProfilerMissingInfos(), true when something required is
  // absent.
  bool missing;
  // Must follow the order of the label loop in the test body, since QStringList equality compares
  // position by position.
  QStringList redLabels;
};

class RequiredFieldsTest : public ::testing::TestWithParam<RequiredCase> {};

// Opens the description page directly instead of going through Continue, so no address or ticket
// lookup is needed, then fills in what the case asks for and runs the check once.
TEST_P(RequiredFieldsTest, MarksWhatIsMissing) {
  const RequiredCase& c = GetParam();
  WizardHarness harness;
  harness.showAndSettle();
  RecordingContactSupportView& view = harness.view;
  view.chooseMatrixRow(c.row);
  harness.wizard->hideAllViewInContentView();
  // The gather-only choice has its own show method; using showSubmitView() for row 2 would test a
  // state the choice doesn't lead to.
  if (c.row == 2)
    harness.wizard->showGatherLogsView();
  else
    harness.wizard->showSubmitView();
  if (c.others) {
    view.enterText(out(O::yourNameField), QStringLiteral("Ann"));
    view.enterText(out(O::yourCompanyField), QStringLiteral("Films"));
    view.enterText(out(O::titleField), QStringLiteral("Stops"));
    view.typeText(out(O::problemDescriptionTextView), QStringLiteral("It stops."));
  }
  const QString requester = QString::fromUtf8(c.requester);
  // Looks the item up by its represented object, so the cases don't depend on the order of the
  // pop-up.
  if (!requester.isEmpty())
    view.choosePopUpItem(out(O::requesterType), view.itemRepresentedObjects(out(O::requesterType)).indexOf(requester));
  // Has to come after the requester is chosen, because that choice decides whether the field is
  // visible.
  if (c.endUserCompany && !view.isHidden(out(O::endUserCompanyField)))
    view.enterText(out(O::endUserCompanyField), QStringLiteral("Channel Nine"));
  // Item 1 stands for the present moment, so it supplies a date without touching the picker.
  if (c.withDate) view.choosePopUpItem(out(O::occuredPopUpButton), 1);

  EXPECT_EQ(harness.wizard->checkProfilerMissingInfos(), c.missing);
  // Collects every red label instead of testing only the expected ones, so a label wrongly marked
  // fails the case as well.
  QStringList red;
  for (const char* label : {O::yourNameLabel, O::yourCompanyLabel, O::titleLabel, O::problemDescriptionLabel,
                            O::requesterTypeLabel, O::occuredLabel, O::endUserCompanyLabel})
    if (view.textColor(out(label)) == Color::Red) red.append(out(label));
  EXPECT_EQ(red, c.redLabels);
  EXPECT_EQ(view.isHidden(out(O::missingInfosLabel)), !c.missing);
  if (c.missing) {
    EXPECT_EQ(view.stringValue(out(O::missingInfosLabel)),
              QStringLiteral("Fields marked with an asterisk (*) are mandatory."));
  }
}

// Most cases leave out one thing and expect exactly one red label. "NothingTyped" still has a
// requester and a date, which is why just the four text labels turn red.
// "GatherOnlyWithOnlyTheDate" leaves all text and the requester empty and must still pass.
INSTANTIATE_TEST_SUITE_P(
    Forms, RequiredFieldsTest,
    ::testing::Values(
        RequiredCase{"EndUserComplete", 0, "end-user", false, true, true, false, {}},
        RequiredCase{"ResellerWithoutEndUserCompany", 0, "reseller", false, true, true, true, {out(O::endUserCompanyLabel)}},
        RequiredCase{"ThirdPartyComplete", 0, "third-party", true, true, true, false, {}},
        RequiredCase{"NoRequesterType", 0, "", false, true, true, true, {out(O::requesterTypeLabel)}},
        RequiredCase{"NoDate", 0, "end-user", false, false, true, true, {out(O::occuredLabel)}},
        RequiredCase{"NothingTyped",
                     0,
                     "end-user",
                     false,
                     true,
                     false,
                     true,
                     {out(O::yourNameLabel), out(O::yourCompanyLabel), out(O::titleLabel), out(O::problemDescriptionLabel)}},
        RequiredCase{"GatherOnlyWithOnlyTheDate", 2, "", false, true, false, false, {}},
        RequiredCase{"GatherOnlyWithoutDate", 2, "", false, false, false, true, {out(O::occuredLabel)}}),
    [](const ::testing::TestParamInfo<RequiredCase>& info) { return std::string(info.param.name); });

TEST(ContactSupportForm, RequesterTypeShowsTheEndUserCompanyOnlyForResellersAndThirdParties) {
  WizardHarness harness;
  harness.showAndSettle();
  RecordingContactSupportView& view = harness.view;
  // The cases run in order on one harness, so index 1 also proves that the label goes back from
  // red to black. Index 0 is the placeholder: its text is stored in the profiler like any other,
  // but the label turns red.
  const struct {
    int index;
    const char* stored;
    bool companyShown;
    Color label;
  } cases[] = {{0, "Select below…", false, Color::Red},
               {1, "end-user", false, Color::Black},
               {2, "reseller", true, Color::Black},
               {3, "third-party", true, Color::Black}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    view.choosePopUpItem(out(O::requesterType), c.index);
    EXPECT_EQ(harness.wizard->profiler().requesterType(), QString::fromUtf8(c.stored));
    for (const char* control : {O::endUserCompanyLabel, O::endUserCompanyField, O::endUserCompanyStar})
      EXPECT_EQ(view.isHidden(out(control)), !c.companyShown) << control;
    EXPECT_EQ(view.textColor(out(O::requesterTypeLabel)), c.label);
  }
}

// The line break must become the two characters backslash and n; the doubled backslash in the
// expected literal is one backslash in the text.
TEST(ContactSupportForm, ATwoLineDescriptionReachesTheProfilerAsOneLine) {
  WizardHarness harness;
  harness.showAndSettle();
  harness.view.setStringValue(out(O::problemDescriptionTextView), QStringLiteral("First line\nSecond line"));
  harness.wizard->checkProfilerMissingInfos();
  EXPECT_EQ(harness.wizard->profiler().problemDescription(), QStringLiteral("First line\\nSecond line"));
}

TEST(ContactSupportForm, OccurrencePopUpSetsClearsOrTakesThePickersDate) {
  WizardHarness harness;
  harness.showAndSettle();
  RecordingContactSupportView& view = harness.view;
  Profiler& profiler = harness.wizard->profiler();
  // A fixed moment, so that the picker's date can be compared exactly and can't be mistaken for
  // the current time.
  const QDateTime picked(QDate(2026, 12, 1), QTime(9, 30));
  view.setDateValue(out(O::occuredDatePicker), picked);
  // Item 2 takes over the date the picker already holds, without waiting for the user to change
  // it.
  view.choosePopUpItem(out(O::occuredPopUpButton), 2);
  EXPECT_EQ(profiler.occuredDate(), picked);
  EXPECT_FALSE(view.isHidden(out(O::occuredDatePicker)));
  EXPECT_DOUBLE_EQ(view.alpha(out(O::occuredStar)), 1.0);
  // While the picker is in use, a change in it goes straight to the profiler: 9:30 becomes 10:30.
  view.pickDate(out(O::occuredDatePicker), picked.addSecs(3600));
  EXPECT_EQ(profiler.occuredDate(), picked.addSecs(3600));
  view.choosePopUpItem(out(O::occuredPopUpButton), 1);
  // Item 1 stores the current time, which moves on during the test, hence a tolerance of 60
  // seconds in either direction.
  EXPECT_LE(qAbs(profiler.occuredDate().secsTo(QDateTime::currentDateTime())), 60);
  EXPECT_TRUE(view.isHidden(out(O::occuredDatePicker)));
  EXPECT_EQ(view.textColor(out(O::occuredLabel)), Color::Black);
  view.choosePopUpItem(out(O::occuredPopUpButton), 0);
  EXPECT_FALSE(profiler.hasOccuredDate());
  EXPECT_EQ(view.textColor(out(O::occuredLabel)), Color::Red);

  // The reply page's pop-up puts its picker at now for a later item.
  view.setDateValue(out(O::occuredDateReplyPicker), picked);
  view.choosePopUpItem(out(O::occuredReplyPopUpButton), 2);
  EXPECT_LE(qAbs(profiler.occuredDate().secsTo(QDateTime::currentDateTime())), 60);
  EXPECT_EQ(view.textColor(out(O::occuredReplyLabel)), Color::Black);
  view.choosePopUpItem(out(O::occuredReplyPopUpButton), 0);
  EXPECT_EQ(view.textColor(out(O::occuredReplyLabel)), Color::Red);
  // Both pages' pop-ups write the same profiler date, so clearing it here clears it for the
  // description page too.
  EXPECT_FALSE(profiler.hasOccuredDate());
}

// The steps supply one requirement at a time: with the date alone the check must still return
// true, and only the reply text makes it false.
TEST(ContactSupportForm, ReplyPageNeedsADateAndAReply) {
  WizardHarness harness;
  harness.showAndSettle();
  RecordingContactSupportView& view = harness.view;
  EXPECT_TRUE(harness.wizard->checkUpdateTickerMissingInfo());
  EXPECT_EQ(view.textColor(out(O::occuredReplyLabel)), Color::Red);
  EXPECT_EQ(view.textColor(out(O::replyDescriptionLabel)), Color::Red);
  view.choosePopUpItem(out(O::occuredReplyPopUpButton), 1);
  EXPECT_TRUE(harness.wizard->checkUpdateTickerMissingInfo());
  EXPECT_EQ(view.textColor(out(O::occuredReplyLabel)), Color::Black);
  view.typeText(out(O::replyDescriptionTextView), QStringLiteral("More details."));
  // Read before the check runs again, so typing by itself must turn the label black.
  EXPECT_EQ(view.textColor(out(O::replyDescriptionLabel)), Color::Black);
  EXPECT_FALSE(harness.wizard->checkUpdateTickerMissingInfo());
  EXPECT_TRUE(view.isHidden(out(O::missingInfosLabel)));
}

TEST(ContactSupportForm, GatherOnlyWithoutADateShakesAndChecksAgainAtEveryEndOfEditing) {
  WizardHarness harness;
  harness.showAndSettle();
  RecordingContactSupportView& view = harness.view;
  view.chooseMatrixRow(2);
  view.clickContinue();
  // Stops here on failure, since the next Continue means "gather" only on the description page.
  ASSERT_EQ(harness.wizard->currentPage(), Page::Description);
  view.clickContinue();  // "Gather Logs…"
  EXPECT_EQ(view.shakeCount(), 1);
  EXPECT_TRUE(harness.alerts.openPanels().empty());
  EXPECT_FALSE(view.isHidden(out(O::missingInfosLabel)));
  view.choosePopUpItem(out(O::occuredPopUpButton), 1);
  // The title isn't required for this choice; it serves only to end an edit, after which the
  // warning must be gone because the date is now set.
  view.enterText(out(O::titleField), QStringLiteral("Anything"));  // its end of editing runs the check
  EXPECT_TRUE(view.isHidden(out(O::missingInfosLabel)));
}

TEST(ContactSupportForm, CancellingTheSavePanelMakesNoFolder) {
  WizardHarness harness;
  harness.defaults.setObject(QStringLiteral("Path Prefix"), harness.desktop);
  harness.showAndSettle();
  RecordingContactSupportView& view = harness.view;
  view.chooseMatrixRow(2);
  view.clickContinue();
  view.choosePopUpItem(out(O::occuredPopUpButton), 1);
  // Remembered so that the end of the test can show that cancelling leaves the wizard's action as
  // it was.
  const int code = harness.wizard->zendeskCurrentAction();
  // Queued before the click because the panel's answer is needed during it; nullopt stands for
  // Cancel.
  harness.alerts.answerOpenPanel(std::nullopt);
  view.clickContinue();
  // An assertion rather than an expectation, because front() on an empty list is undefined.
  ASSERT_EQ(harness.alerts.openPanels().size(), 1u);
  const OpenPanelRequest& panel = harness.alerts.openPanels().front();
  EXPECT_EQ(panel.prompt, QStringLiteral("Save"));
  EXPECT_FALSE(panel.canChooseFiles);
  EXPECT_TRUE(panel.canChooseDirectories);
  EXPECT_TRUE(panel.canCreateDirectories);
  EXPECT_EQ(panel.directory, harness.desktop);
  EXPECT_TRUE(harness.desktopEntries().isEmpty());
  EXPECT_EQ(harness.wizard->zendeskCurrentAction(), code);
  EXPECT_EQ(harness.wizard->currentPage(), Page::Description);
}

TEST(ContactSupportForm, MarkingASecondTicketClearsTheFirst) {
  WizardHarness harness;
  harness.showAndSettle();
  harness.view.chooseMatrixRow(1);
  // A reference to the controller's own list, so the checks below see the marks the wizard
  // changes. A copy would stay at false.
  QList<QVariantMap>& tickets = harness.wizard->zendeskController().relatedTickets();
  for (const char* id : {"5", "6"})
    tickets.append({{QStringLiteral("ticketID"), QString::fromLatin1(id)}, {QStringLiteral("subject"), QStringLiteral("S")},
                    {QStringLiteral("selected"), false}});
  harness.wizard->showTicketsView();
  const QString table = out(O::ticketListingTableView);
  harness.view.markTicket(0, true);
  harness.view.markTicket(1, true);
  EXPECT_FALSE(tickets.at(0).value(QStringLiteral("selected")).toBool());
  EXPECT_TRUE(tickets.at(1).value(QStringLiteral("selected")).toBool());
  // The column identifier selects what is returned: "selected" gives the mark, "tickets" the whole
  // ticket map.
  EXPECT_EQ(harness.wizard->objectValue(table, QStringLiteral("selected"), 1).toBool(), true);
  EXPECT_EQ(harness.wizard->objectValue(table, QStringLiteral("tickets"), 1).toMap().value(QStringLiteral("ticketID")),
            QStringLiteral("6"));
  EXPECT_EQ(harness.wizard->numberOfRowsInTableView(table), 2);
  EXPECT_EQ(harness.wizard->numberOfRowsInTableView(QStringLiteral("other")), 0);

  // After a change of the selected row Continue is enabled only with a ticket marked.
  harness.view.chooseTableRow(table, 0);
  // Selecting a row marks its ticket and clears the other, just as the check mark does.
  EXPECT_TRUE(tickets.at(0).value(QStringLiteral("selected")).toBool());
  EXPECT_FALSE(tickets.at(1).value(QStringLiteral("selected")).toBool());
  EXPECT_TRUE(harness.view.isEnabled(out(O::nextButton)));
  harness.view.markTicket(0, false);
  // Row -1 means no selection. The change of selection makes the wizard look at the marks again,
  // and with none left Continue is disabled.
  harness.view.chooseTableRow(table, -1);
  EXPECT_FALSE(harness.view.isEnabled(out(O::nextButton)));
}

TEST(ContactSupportForm, DocumentsAreAddedFromThePanelAndRemovedBySelection) {
  WizardHarness harness;
  harness.showAndSettle();
  RecordingContactSupportView& view = harness.view;
  const QString table = out(O::documentTableView);
  // The answer is set before the button is clicked, and its two paths become rows 0 and 1 of the
  // table.
  harness.alerts.answerOpenPanel(QStringList{QStringLiteral("/shows/a.vpls"), QStringLiteral("/shows/b.xpls")});
  view.clickButton(QString::fromLatin1(RecordingContactSupportView::addDocumentButton));
  ASSERT_EQ(harness.alerts.openPanels().size(), 1u);
  const OpenPanelRequest& panel = harness.alerts.openPanels().front();
  EXPECT_TRUE(panel.canChooseFiles);
  EXPECT_FALSE(panel.canChooseDirectories);
  EXPECT_TRUE(panel.allowsMultipleSelection);
  EXPECT_TRUE(panel.allowedExtensions.contains(QStringLiteral("vpls")));
  EXPECT_TRUE(panel.allowedExtensions.contains(QStringLiteral("xpls")));
  EXPECT_EQ(harness.wizard->numberOfRowsInTableView(table), 2);
  EXPECT_EQ(harness.wizard->objectValue(table, QString(), 1).toString(), QStringLiteral("/shows/b.xpls"));
  EXPECT_FALSE(view.clickButton(out(O::removeDocumentButton)));  // nothing selected: disabled
  view.chooseTableRow(table, 0);
  // clickButton() returned false for the disabled button above; true here shows that selecting a
  // row enabled it.
  EXPECT_TRUE(view.clickButton(out(O::removeDocumentButton)));
  EXPECT_EQ(harness.wizard->profiler().documentsInvolved(), QStringList{QStringLiteral("/shows/b.xpls")});
  // Removing the document must disable the button again, although one document is still listed.
  EXPECT_FALSE(view.isEnabled(out(O::removeDocumentButton)));
}

// Only the piece after the first dot counts: "10.15.7" gives 15 and "11.2" gives 2, so the number
// alone doesn't tell the major version. Without a second piece, as in "12", the result is -1.
TEST(ContactSupportForm, OsVersionIsTheSecondPieceOfTheVersionText) {
  const struct {
    const char* text;
    int version;
  } cases[] = {{"10.11", 11}, {"11.2", 2}, {"10.15.7", 15}, {"12", -1}, {"", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case needs a new harness, because the version text is put into the delegate before
    // make() builds the wizard.
    WizardHarness harness;
    harness.delegate.info.insert(QStringLiteral("macOSVersionString"), QString::fromLatin1(c.text));
    harness.make();
    EXPECT_EQ(harness.wizard->osVersion(), c.version);
  }
}

// Gathering logs needs no address, so row 2 takes the focus away, fades the e-mail block out and
// leaves Continue enabled. Going back to row 0 must undo the fade and the hiding alike and return
// the focus to the field.
TEST(ContactSupportForm, GatherOnlyChoiceHidesTheEmailBlockAndAllowsContinue) {
  WizardHarness harness;
  harness.showAndSettle();
  RecordingContactSupportView& view = harness.view;
  view.chooseMatrixRow(2);
  EXPECT_EQ(view.firstResponder(), QString());
  EXPECT_DOUBLE_EQ(view.alpha(out(O::zendeskEmailView)), 0.0);
  EXPECT_TRUE(view.isEnabled(out(O::nextButton)));
  view.chooseMatrixRow(0);
  EXPECT_EQ(view.firstResponder(), out(O::emailField));
  EXPECT_DOUBLE_EQ(view.alpha(out(O::zendeskEmailView)), 1.0);
  EXPECT_FALSE(view.isHidden(out(O::zendeskEmailView)));
}

}  // namespace
