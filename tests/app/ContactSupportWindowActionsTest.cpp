// The contact-support window's controls hand the user's actions to the wizard under the
// operations' names, and controls set by the wizard stay silent.
#include "ContactSupportOutlets.h"
#include "ContactSupportSpyTarget.h"
#include "ContactSupportWindow.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <functional>

namespace O = ContactSupportOutlets;

namespace {

// Shows a real window wired to the spy, so that simulated mouse and key events pass through the
// actual widgets before they reach a logged call.
class ContactSupportWindowActionsTest : public ::testing::Test {
 public:
  // Declared before `window`, and so destroyed after it: the window holds a plain pointer to the
  // spy and must not outlive it.
  ContactSupportSpyTarget spy;
  std::unique_ptr<ContactSupportWindow> window;
  QList<QUrl> opened;

  void SetUp() override {
    spy.documents = {"/home/someone/Show.vpls", "/home/someone/Late.xpls"};
    spy.tickets = {ContactSupportSpyTarget::ticket("4711", "Output stops", false),
                   ContactSupportSpyTarget::ticket("4712", "No sound", false)};
    window = std::make_unique<ContactSupportWindow>(&spy);
    window->setUrlOpener([this](const QUrl& url) { opened << url; });
    // The widgets have to be loaded before the tables can be filled, and the rows come from the
    // spy's lists set above.
    window->loadWindow();
    window->loadDocumentInterface();
    window->reloadData(O::documentTableView);
    window->reloadData(O::ticketListingTableView);
    window->show();
    // Simulated clicks and focus changes need a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Drops whatever loading and showing caused, so each test starts from an empty log.
    spy.calls.clear();
  }

  template <typename Widget = QWidget>
  Widget* control(const char* name) const {
    return window->outletAs<Widget>(name);
  }
  void showPage(const char* name) {
    // Exactly one page stays visible, because a hidden control cannot take clicks or focus. The
    // string_view makes this a comparison of text and not of pointers.
    for (const char* page : {O::contactTypeView, O::profilerView, O::ticketsView, O::updateTicketView, O::thankYouView})
      window->setHidden(page, page != std::string_view(name));
  }
  void click(const char* name) { QTest::mouseClick(control(name), Qt::LeftButton); }
  void clickCell(const char* table, int row, int column) {
    auto* view = control<QTableView>(table);
    // visualRect() answers in the viewport's coordinates, which is why the click is sent to the
    // viewport and not to the table itself.
    const QRect cell = view->visualRect(view->model()->index(row, column));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
  }
};

using Fixture = ContactSupportWindowActionsTest;

// One row of the table below: the page to show, the gesture to perform, and the complete log it
// must leave. An extra or repeated call fails just as a missing one does.
struct Gesture {
  const char* name;
  const char* page;
  std::function<void(ContactSupportWindowActionsTest&)> act;
  QStringList calls;
};

TEST_F(ContactSupportWindowActionsTest, EachUserActionReachesTheOperationOfItsName) {
  const std::vector<Gesture> gestures = {
      {"Continue", O::contactTypeView, [](Fixture& t) { t.click(O::nextButton); }, {"performContinueAction"}},
      {"Back", O::contactTypeView, [](Fixture& t) { t.click(O::previousButton); }, {"previousButtonPushed"}},
      {"a row of the matrix", O::contactTypeView,
       [](Fixture& t) {
         // The matrix is a container whose rows are buttons in a QButtonGroup; 2 is the id of the
         // row within that group.
         QAbstractButton* row = t.window->outlet(O::contactTypeChoiceMatrix)->findChild<QButtonGroup*>()->button(2);
         // Aims 8 pixels from the left edge, at the indicator, because a button of this kind need
         // not react across its whole width.
         QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(8, row->height() / 2));
       },
       {"contactTypeChose"}},
      {"typing in the e-mail field", O::contactTypeView,
       [](Fixture& t) {
         t.control(O::emailField)->setFocus();
         // Two characters typed give two change reports, one for each key.
         QTest::keyClicks(t.control(O::emailField), "a@");
       },
       {"controlTextDidChange emailField", "controlTextDidChange emailField"}},
      {"Return in the name field", O::profilerView,
       [](Fixture& t) {
         t.control(O::yourNameField)->setFocus();
         QTest::keyClicks(t.control(O::yourNameField), "A");
         // Return must give one end-of-editing question and then one action, in that order.
         QTest::keyClick(t.control(O::yourNameField), Qt::Key_Return);
       },
       {"controlTextDidChange yourNameField", "controlTextShouldEndEditing yourNameField", "yourNameFieldAction"}},
      {"leaving the subject for the company", O::profilerView,
       [](Fixture& t) {
         t.control(O::titleField)->setFocus();
         QTest::keyClicks(t.control(O::titleField), "B");
         // Moving the focus away ends the edit just as Return does, and the field entered reports
         // nothing because its text did not change.
         t.control(O::yourCompanyField)->setFocus(Qt::TabFocusReason);
       },
       {"controlTextDidChange titleField", "controlTextShouldEndEditing titleField", "titleFieldAction"}},
      {"leaving the e-mail and the end-user company fields", O::profilerView,
       [](Fixture& t) {
         t.control(O::endUserCompanyField)->setFocus();
         QTest::keyClicks(t.control(O::endUserCompanyField), "C");
         QTest::keyClick(t.control(O::endUserCompanyField), Qt::Key_Return);
       },
       {"controlTextDidChange endUserCompanyField", "controlTextShouldEndEditing endUserCompanyField",
        "endUserCompanyFieldAction"}},
      {"a requester type chosen", O::profilerView,
       [](Fixture& t) { QTest::keyClick(t.control(O::requesterType), Qt::Key_Down); },
       {"requesterTypeAction"}},
      {"an occurrence chosen", O::profilerView,
       [](Fixture& t) { QTest::keyClick(t.control(O::occuredPopUpButton), Qt::Key_Down); },
       {"occuredAction"}},
      {"a reply occurrence chosen", O::updateTicketView,
       [](Fixture& t) { QTest::keyClick(t.control(O::occuredReplyPopUpButton), Qt::Key_Down); },
       {"occuredReplyAction"}},
      {"the occurrence date changed", O::profilerView,
       [](Fixture& t) {
         // Setting the widget directly, past the window's own setters, acts like an edit by the
         // user and must be reported. The silent route is setDateValue(), covered in the next
         // test.
         auto* picker = t.control<QDateTimeEdit>(O::occuredDatePicker);
         picker->setDateTime(picker->dateTime().addDays(-1));
       },
       {"occuredDatePickerAction"}},
      {"the already-searched box", O::profilerView, [](Fixture& t) { t.click(O::alreadySearchedInDBCheckBox); },
       {"alreadySearchedInDBBoxAction"}},
      {"typing a description", O::profilerView,
       [](Fixture& t) { QTest::keyClicks(t.control(O::problemDescriptionTextView), "x"); }, {"textViewDidChangeText"}},
      {"typing a reply", O::updateTicketView,
       [](Fixture& t) { QTest::keyClicks(t.control(O::replyDescriptionTextView), "y"); }, {"textViewDidChangeText"}},
      {"the explanation buttons", O::profilerView,
       [](Fixture& t) {
         t.click(O::filesAttachedExplanationButton);
         // The two explanation buttons sit on different pages, so the page changes between the
         // clicks. Both lead to the same operation, hence the same name twice.
         t.showPage(O::updateTicketView);
         t.click(O::filesAttachedReplyExplanationButton);
       },
       {"showFilesAttachedExplanationWindow", "showFilesAttachedExplanationWindow"}},
      {"adding and removing documents", O::profilerView,
       [](Fixture& t) {
         QTest::mouseClick(t.window->contents()->findChild<QAbstractButton*>("addDocumentButton"), Qt::LeftButton);
         // The remove button is enabled by hand, since the spy does no such work and a disabled
         // button ignores clicks.
         t.window->setEnabled(O::removeDocumentButton, true);
         t.click(O::removeDocumentButton);
       },
       {"addDocument", "removeDocument"}},
      {"a document row picked", O::profilerView, [](Fixture& t) { t.clickCell(O::documentTableView, 1, 0); },
       {"tableViewSelectionDidChange documentTableView"}},
      {"a ticket row picked", O::ticketsView, [](Fixture& t) { t.clickCell(O::ticketListingTableView, 1, 0); },
       {"tableViewSelectionDidChange ticketListingTableView"}},
      {"a ticket's box ticked", O::ticketsView,
       [](Fixture& t) {
         auto* view = t.control<QTableView>(O::ticketListingTableView);
         view->selectionModel()->select(view->model()->index(0, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
         // Selecting the row is itself reported, and so may be moving the current cell below. Both
         // are cleared so that only the toggle remains in the log.
         t.spy.calls.clear();
         // Space toggles the check box of the current cell.
         view->setCurrentIndex(view->model()->index(0, 1));
         t.spy.calls.clear();
         QTest::keyClick(view, Qt::Key_Space);
       },
       {"setObjectValue ticketListingTableView selected 0 1"}},
      {"View Online", O::ticketsView,
       [](Fixture& t) {
         QTest::mouseClick(t.window->contents()->findChild<QAbstractButton*>("viewOnlineButton"), Qt::LeftButton);
       },
       {"viewTicketOnline"}},
      {"the explanation sheet's OK", O::profilerView,
       [](Fixture& t) {
         // The OK button can be clicked only while its sheet is shown, so the gesture opens the
         // sheet first.
         t.window->beginSheet(O::filesAttachedExplanationWindow);
         QTest::mouseClick(t.window->outlet(O::filesAttachedExplanationWindow)
                               ->findChild<QAbstractButton*>("filesAttachedExplanationOKButton"),
                           Qt::LeftButton);
       },
       {"closeFilesAttachedExplanationWindow"}},
      {"the upload sheet's Cancel and its Escape", O::profilerView,
       [](Fixture& t) {
         t.window->beginSheet(O::uploadingFilesWindow);
         QWidget* sheet = t.window->outlet(O::uploadingFilesWindow);
         QTest::mouseClick(sheet->findChild<QAbstractButton*>("uploadingCancelButton"), Qt::LeftButton);
         // Escape counts as a second cancel request. The sheet stays up after both, because the
         // dialog passes the wish on and does not close itself.
         QTest::keyClick(sheet, Qt::Key_Escape);
         EXPECT_TRUE(sheet->isVisible()) << "only the wizard ends the sheet";
       },
       {"cancelUpload", "cancelUpload"}},
      {"Escape on the activity sheet", O::profilerView,
       [](Fixture& t) {
         t.window->beginSheet(O::activityLogWindow);
         QTest::keyClick(t.window->outlet(O::activityLogWindow), Qt::Key_Escape);
         // Here Escape is swallowed: the sheet stays visible and the expected log is empty. The
         // gesture then ends the sheet itself.
         EXPECT_TRUE(t.window->isSheetVisible(O::activityLogWindow));
         t.window->endSheet(O::activityLogWindow);
       },
       {}},
  };
  for (const Gesture& gesture : gestures) {
    SCOPED_TRACE(gesture.name);
    showPage(gesture.page);
    // All gestures share one window. A field left focused by the last one would report its end of
    // editing during the next, so focus is taken away before the log is cleared.
    if (QWidget* focused = window->focusWidget()) focused->clearFocus();
    spy.calls.clear();
    gesture.act(*this);
    EXPECT_EQ(spy.log(), gesture.calls.join(u'\n').toStdString());
    // Ends all three sheets whether or not the gesture opened one, since an open sheet would block
    // clicks on the page behind it.
    for (const char* sheet : {O::filesAttachedExplanationWindow, O::uploadingFilesWindow, O::activityLogWindow})
      window->endSheet(sheet);
  }
}

// The reverse direction: values set through ContactSupportView must not come back as user actions,
// or the wizard would react to its own changes.
TEST_F(ContactSupportWindowActionsTest, ControlsSetByTheWizardDoNotCallItBack) {
  const std::vector<std::pair<const char*, std::function<void(ContactSupportView&)>>> settings = {
      {"field texts", [](ContactSupportView& v) {
         v.setStringValue(O::emailField, "someone@example.com");
         v.setStringValue(O::yourNameField, "Someone");
       }},
      {"text view texts and links", [](ContactSupportView& v) {
         // Setting a text and then formatting part of it as a link are two separate changes to the
         // document, and both have to stay silent.
         v.setStringValue(O::problemDescriptionTextView, "It stops at http://127.0.0.1/x");
         v.setHyperlink(O::problemDescriptionTextView, "http://127.0.0.1/x");
         v.setStringValue(O::replyDescriptionTextView, "");
       }},
      {"check boxes", [](ContactSupportView& v) {
         v.setState(O::alreadySearchedInDBCheckBox, true);
         v.setState(O::agreeCheckBox, true);
       }},
      {"pop-ups", [](ContactSupportView& v) {
         // The items are replaced before a selection is made; index 3 is then "third-party", the
         // last of the four.
         v.setItemRepresentedObjects(O::requesterType, {"Select below…", "end-user", "reseller", "third-party"});
         v.selectItemAtIndex(O::requesterType, 3);
         v.selectItemAtIndex(O::occuredPopUpButton, 2);
         v.selectItemAtIndex(O::occuredReplyPopUpButton, 1);
       }},
      {"the matrix", [](ContactSupportView& v) {
         v.selectRow(O::contactTypeChoiceMatrix, 1);
         // Clearing the selection between two choices covers the change to no row as well as the
         // change from none to one.
         v.deselectAll(O::contactTypeChoiceMatrix);
         v.selectRow(O::contactTypeChoiceMatrix, 2);
       }},
      {"table rows", [](ContactSupportView& v) {
         v.selectRow(O::ticketListingTableView, 1);
         // Reloading with a selected row rebuilds the selection, which must not look like a click.
         v.reloadData(O::ticketListingTableView);
         v.deselectAll(O::ticketListingTableView);
         v.selectRow(O::documentTableView, 0);
       }},
      {"dates and their limits", [](ContactSupportView& v) {
         const QDateTime now = QDateTime::currentDateTime();
         // The limits are chosen to clash, so the picker has to adjust itself. The minimum is
         // 2678400 seconds, or 31 days, back; the value 40 days back lies below it; the maximum 35
         // days back lies below the minimum. None of these adjustments may be reported.
         v.setMinDate(O::occuredDatePicker, now.addSecs(-2678400));
         v.setDateValue(O::occuredDatePicker, now.addDays(-40));
         v.setMaxDate(O::occuredDatePicker, now.addDays(-35));
         v.setDateValue(O::occuredDateReplyPicker, now);
       }},
  };
  for (const auto& [name, set] : settings) {
    SCOPED_TRACE(name);
    // Cleared for each group, so a stray call is traced to the group named in the scope.
    spy.calls.clear();
    set(*window);
    EXPECT_EQ(spy.log(), "");
  }
}

TEST_F(ContactSupportWindowActionsTest, AReloadKeepsTheSelectedRowAndReportsOneThatWentAway) {
  window->selectRow(O::documentTableView, 1);
  window->reloadData(O::documentTableView);
  EXPECT_EQ(window->selectedRow(O::documentTableView), 1);
  // Row 1 survives the reload, so neither the selection made in code nor its restoration is
  // reported.
  EXPECT_EQ(spy.log(), "");
  // Removing the last path leaves only row 0. The selected row 1 no longer exists, so the reload
  // ends with -1 and one report, which lets the wizard update what depends on the selection.
  spy.documents.removeLast();
  window->reloadData(O::documentTableView);
  EXPECT_EQ(window->selectedRow(O::documentTableView), -1);
  EXPECT_EQ(spy.log(), "tableViewSelectionDidChange documentTableView");
  EXPECT_EQ(control<QTableView>(O::documentTableView)->model()->index(0, 0).data().toString(), "/home/someone/Show.vpls");
}

TEST_F(ContactSupportWindowActionsTest, LinksOpenThroughTheWindow) {
  const QString address = "http://127.0.0.1:8080/tickets/4711";
  window->setStringValue(O::thankYouTextView, "Your ticket is here:\n" + address + "\n\nWe will get back to you shortly!");
  window->setHyperlink(O::thankYouTextView, address);
  // The page is shown before positions are measured, because the click below needs the text laid
  // out and visible.
  showPage(O::thankYouView);
  auto* text = control<QTextBrowser>(O::thankYouTextView);
  QTextCursor cursor = text->document()->find(address);
  ASSERT_FALSE(cursor.isNull());
  // find() selects the address, and three characters past its start the cursor lies well inside
  // the link and not on its edge.
  cursor.setPosition(cursor.selectionStart() + 3);
  // cursorRect() is in viewport coordinates, matching the target of the click.
  const QPoint onLink = text->cursorRect(cursor).center();
  QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, onLink);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.first(), QUrl(address));

  // A folder's path opens as a local file.
  emit control<QLabel>(O::knowledgeBaseHyperLinkLabel)->linkActivated("/home/someone/Desktop/Caldrane-0");
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened.last(), QUrl::fromLocalFile("/home/someone/Desktop/Caldrane-0"));
}

}  // namespace
