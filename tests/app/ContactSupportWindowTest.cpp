// The contact-support window on the offscreen platform: what the controller sets through the view
// reaches the real widgets and reads back, and the pages' layouts.
#include "ContactSupportOutlets.h"
#include "ContactSupportSpyTarget.h"
#include "ContactSupportWindow.h"
#include "DidChangeTextView.h"
#include "SpinningIndicator.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>

namespace O = ContactSupportOutlets;
using Color = ContactSupportView::Color;

namespace {

// Reads the colour from the widget's own palette, so a test can compare it with what the view's
// textColor() answers. Labels draw with the WindowText role, line edits with Text, so the caller
// names the role.
QColor textColorOf(const ContactSupportWindow& w, const char* name, QPalette::ColorRole role) {
  return w.outlet(name)->palette().color(role);
}

double opacityOf(const ContactSupportWindow& w, const char* name) {
  // A widget without an opacity effect paints fully opaque, hence 1.0 when the cast gives null.
  const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w.outlet(name)->graphicsEffect());
  return effect ? effect->opacity() : 1.0;
}

// The character format over the first occurrence of `text` in a text view.
QTextCharFormat formatAt(const ContactSupportWindow& w, const char* name, const QString& text) {
  // find() leaves the match selected with the cursor at its end, so charFormat() is that of the
  // last matched character. A text that does not occur gives a null cursor and from it an empty
  // format, which is no anchor.
  QTextCursor cursor = w.outletAs<QTextEdit>(name)->document()->find(text);
  return cursor.isNull() ? QTextCharFormat() : cursor.charFormat();
}

class ContactSupportWindowTest : public ::testing::Test {
 protected:
  // The windows keep a pointer to this target. As a member of the fixture it outlives the windows
  // that the test bodies create on their stacks, and each test starts with a new one.
  ContactSupportSpyTarget spy;
};

// One case of the table: an action through the abstract view, as the controller would do it, then
// checks on the concrete window, where the widgets can be reached.
struct RoundTrip {
  const char* name;
  std::function<void(ContactSupportView&)> set;
  std::function<void(const ContactSupportWindow&)> expect;
};

TEST_F(ContactSupportWindowTest, EveryOperationReachesTheWidgetsAndReadsBack) {
  // The seconds are zero, so the date compares equal after a picker that works in minutes has held
  // it.
  const QDateTime minute(QDate(2026, 12, 20), QTime(14, 30));
  const QString ticketAddress = QStringLiteral("http://127.0.0.1:8080/tickets/4711");
  const std::vector<RoundTrip> cases = {
      {"a field is hidden and shown again",
       [](ContactSupportView& v) { v.setHidden(O::endUserCompanyField, true); },
       [](const ContactSupportWindow& w) {
         // isHidden() reads the widget's own hidden flag, unlike isVisible(), which also depends
         // on its parents being shown.
         EXPECT_TRUE(w.outlet(O::endUserCompanyField)->isHidden());
         EXPECT_TRUE(w.isHidden(O::endUserCompanyField));
       }},
      {"a hidden page reads hidden, the current page not",
       [](ContactSupportView& v) {
         v.setHidden(O::contactTypeView, true);
         v.setHidden(O::profilerView, false);
       },
       [](const ContactSupportWindow& w) {
         EXPECT_TRUE(w.isHidden(O::contactTypeView));
         EXPECT_FALSE(w.isHidden(O::profilerView));
         EXPECT_FALSE(w.outlet(O::profilerView)->isHidden());
       }},
      {"alpha set at once",
       [](ContactSupportView& v) { v.setAlpha(O::emailStatusLabel, 0.0, false); },
       [](const ContactSupportWindow& w) {
         EXPECT_DOUBLE_EQ(w.alpha(O::emailStatusLabel), 0.0);
         // alpha() is the view's answer and opacityOf() the effect on the widget; both are checked
         // because they can differ, as they do during a fade.
         EXPECT_DOUBLE_EQ(opacityOf(w, O::emailStatusLabel), 0.0);
       }},
      {"alpha back to 1 drops the effect",
       [](ContactSupportView& v) {
         v.setAlpha(O::verifiedImageView, 0.0, false);
         v.setAlpha(O::verifiedImageView, 1.0, false);
       },
       [](const ContactSupportWindow& w) {
         EXPECT_DOUBLE_EQ(w.alpha(O::verifiedImageView), 1.0);
         // Full opacity must remove the effect and not leave one at 1.0, so that the image is
         // painted directly again.
         EXPECT_EQ(w.outlet(O::verifiedImageView)->graphicsEffect(), nullptr);
       }},
      {"an animated alpha reads its final value at once and gets there",
       [](ContactSupportView& v) { v.setAlpha(O::zendeskEmailView, 0.0, true); },
       [](const ContactSupportWindow& w) {
         EXPECT_DOUBLE_EQ(w.alpha(O::zendeskEmailView), 0.0);
         // No events are processed between the set and this check, so the fade has hardly begun
         // and the effect is still close to 1, while alpha() already gives the target 0.
         EXPECT_GT(opacityOf(w, O::zendeskEmailView), 0.5) << "it fades, it does not jump";
         EXPECT_TRUE(QTest::qWaitFor([&w] { return opacityOf(w, O::zendeskEmailView) == 0.0; }));
       }},
      {"a button is disabled",
       [](ContactSupportView& v) { v.setEnabled(O::previousButton, false); },
       [](const ContactSupportWindow& w) {
         EXPECT_FALSE(w.outlet(O::previousButton)->isEnabled());
         EXPECT_FALSE(w.isEnabled(O::previousButton));
         // The next button was not touched and serves as the control: disabling one button must
         // not reach the other.
         EXPECT_TRUE(w.isEnabled(O::nextButton));
       }},
      {"a label turns red",
       [](ContactSupportView& v) { v.setTextColor(O::yourNameLabel, Color::Red); },
       [](const ContactSupportWindow& w) {
         EXPECT_EQ(textColorOf(w, O::yourNameLabel, QPalette::WindowText), QColor(255, 0, 0));
         EXPECT_EQ(w.textColor(O::yourNameLabel), Color::Red);
         EXPECT_EQ(w.textColor(O::yourCompanyLabel), Color::Black);
       }},
      {"the status line takes the verified green",
       [](ContactSupportView& v) { v.setTextColor(O::emailStatusLabel, Color::Verified); },
       [](const ContactSupportWindow& w) {
         // Color::Verified stands for the exact colour (1, 123, 2), and textColor() has to map it
         // back to the same enumerator.
         EXPECT_EQ(textColorOf(w, O::emailStatusLabel, QPalette::WindowText), QColor(1, 123, 2));
         EXPECT_EQ(w.textColor(O::emailStatusLabel), Color::Verified);
       }},
      {"a field's text turns blue and back to black",
       [](ContactSupportView& v) {
         v.setTextColor(O::emailField, Color::Blue);
         v.setTextColor(O::titleField, Color::Blue);
         // Going blue first makes sure that black is really set here, and not just the colour the
         // field began with.
         v.setTextColor(O::titleField, Color::Black);
       },
       [](const ContactSupportWindow& w) {
         // A line edit draws its contents with the Text role; a colour put under WindowText, right
         // for a label, would not show.
         EXPECT_EQ(textColorOf(w, O::emailField, QPalette::Text), QColor(0, 0, 255));
         EXPECT_EQ(w.textColor(O::emailField), Color::Blue);
         EXPECT_EQ(w.textColor(O::titleField), Color::Black);
       }},
      {"texts of a label, a field, a text view, a button and a sheet's label",
       [](ContactSupportView& v) {
         v.setStringValue(O::navigationTitleField, "Description");
         v.setStringValue(O::emailField, "someone@example.com");
         // The line break splits the text view into two blocks, and toPlainText() has to join them
         // with the same character again.
         v.setStringValue(O::problemDescriptionTextView, "It stops.\nThen it plays.");
         v.setStringValue(O::nextButton, "Submit New Ticket");
         // This label sits in a sheet that has not been begun, so a sheet's controls must be
         // reachable before it is shown.
         v.setStringValue(O::activityLogTextField, "Collecting Logs...");
       },
       [](const ContactSupportWindow& w) {
         EXPECT_EQ(w.outletAs<QLabel>(O::navigationTitleField)->text(), "Description");
         EXPECT_EQ(w.outletAs<QLineEdit>(O::emailField)->text(), "someone@example.com");
         EXPECT_EQ(w.outletAs<QTextEdit>(O::problemDescriptionTextView)->toPlainText(), "It stops.\nThen it plays.");
         EXPECT_EQ(w.outletAs<QPushButton>(O::nextButton)->text(), "Submit New Ticket");
         EXPECT_EQ(w.outletAs<QLabel>(O::activityLogTextField)->text(), "Collecting Logs...");
         EXPECT_EQ(w.stringValue(O::problemDescriptionTextView), "It stops.\nThen it plays.");
         EXPECT_EQ(w.stringValue(O::nextButton), "Submit New Ticket");
       }},
      {"a frame moves and sizes the button",
       [](ContactSupportView& v) {
         QRectF frame = v.frame(O::nextButton);
         // setX() moves the left edge and keeps the right one, so it changes the width too, and
         // setWidth() has to follow. In the other order, a frame at x 500 given width 158 and then
         // moved to 450 would end up 208 wide.
         frame.setX(v.contentWidth() - 13 - 158);
         frame.setWidth(158);
         v.setFrame(O::nextButton, frame);
       },
       [](const ContactSupportWindow& w) {
         const QRect geometry = w.outlet(O::nextButton)->geometry();
         // The right edge lands at kContentWidth - 13, since the 158 taken off here is the
         // button's own width.
         EXPECT_EQ(geometry.x(), ContactSupportWindow::kContentWidth - 13 - 158);
         EXPECT_EQ(geometry.width(), 158);
         EXPECT_EQ(w.frame(O::nextButton), QRectF(geometry));
       }},
      {"a check box goes off",
       [](ContactSupportView& v) { v.setState(O::attachFileCheckBox, false); },
       [](const ContactSupportWindow& w) {
         EXPECT_FALSE(w.outletAs<QCheckBox>(O::attachFileCheckBox)->isChecked());
         EXPECT_FALSE(w.state(O::attachFileCheckBox));
         // The reply page's box is on from the start and must stay so: the two attach boxes do not
         // share a state.
         EXPECT_TRUE(w.state(O::attachFileReplyCheckBox));
       }},
      {"the requester types carry their represented objects",
       [](ContactSupportView& v) {
         v.setItemRepresentedObjects(O::requesterType, {"Select below…", "end-user", "reseller", "third-party"});
         v.selectItemAtIndex(O::requesterType, 2);
       },
       [](const ContactSupportWindow& w) {
         const auto* popUp = w.outletAs<QComboBox>(O::requesterType);
         // A failed ASSERT inside one of these functions leaves that function alone, so the cases
         // after it still run.
         ASSERT_EQ(popUp->count(), 4);
         EXPECT_EQ(popUp->itemText(0), "Select below…");
         EXPECT_EQ(popUp->itemData(3).toString(), "third-party");
         EXPECT_EQ(popUp->currentIndex(), 2);
         EXPECT_EQ(w.indexOfSelectedItem(O::requesterType), 2);
         // The title shown and the represented object are separate values of one item: index 2
         // reads "Reseller" to the user and gives "reseller" to the controller.
         EXPECT_EQ(w.titleOfSelectedItem(O::requesterType), "Reseller");
         EXPECT_EQ(w.representedObjectOfSelectedItem(O::requesterType), "reseller");
       }},
      {"the occurrence pop-ups offer none, now and another date",
       [](ContactSupportView& v) { v.selectItemAtIndex(O::occuredReplyPopUpButton, 1); },
       [](const ContactSupportWindow& w) {
         const auto* popUp = w.outletAs<QComboBox>(O::occuredPopUpButton);
         ASSERT_EQ(popUp->count(), 3);
         EXPECT_EQ(popUp->itemText(0), "Select below…");
         // Choosing "now" in the reply page's pop-up leaves this one on its first entry, so the
         // two pages keep separate choices.
         EXPECT_EQ(w.titleOfSelectedItem(O::occuredPopUpButton), "Select below…");
         EXPECT_EQ(w.indexOfSelectedItem(O::occuredReplyPopUpButton), 1);
       }},
      {"a date picker keeps its date inside its limits",
       [minute](ContactSupportView& v) {
         // The limits go in before the date because a QDateTimeEdit holds its value within the
         // limits it has at that moment. 2678400 seconds are 31 days, so the range runs from 20
         // November 14:30 to 20 December 15:30 around the date 20 December 14:30.
         v.setMinDate(O::occuredDateReplyPicker, minute.addSecs(-2678400));
         v.setMaxDate(O::occuredDateReplyPicker, minute.addSecs(3600));
         v.setDateValue(O::occuredDateReplyPicker, minute);
         v.setDateValue(O::occuredDatePicker, minute.addDays(-3));
         // A null date as the latest one means no limit; it must neither fail nor clamp the date
         // set just before.
         v.setMaxDate(O::occuredDatePicker, QDateTime());
       },
       [minute](const ContactSupportWindow& w) {
         const auto* reply = w.outletAs<QDateTimeEdit>(O::occuredDateReplyPicker);
         EXPECT_EQ(reply->dateTime(), minute);
         EXPECT_EQ(w.dateValue(O::occuredDateReplyPicker), minute);
         EXPECT_EQ(reply->minimumDateTime(), minute.addSecs(-2678400));
         EXPECT_EQ(reply->maximumDateTime(), minute.addSecs(3600));
         EXPECT_EQ(w.dateValue(O::occuredDatePicker), minute.addDays(-3));
         // The widget has some maximum in any case, so a year past 9000 is taken as no limit
         // without tying the test to the exact value.
         EXPECT_GT(w.outletAs<QDateTimeEdit>(O::occuredDatePicker)->maximumDateTime().date().year(), 9000)
             << "no latest date";
       }},
      {"a date past the latest one is held at it",
       [minute](ContactSupportView& v) {
         v.setMaxDate(O::occuredDateReplyPicker, minute);
         // Two days past the limit is not refused but brought back to the limit, so the picker
         // reads 20 December again and not its former date.
         v.setDateValue(O::occuredDateReplyPicker, minute.addDays(2));
       },
       [minute](const ContactSupportWindow& w) {
         EXPECT_EQ(w.dateValue(O::occuredDateReplyPicker), minute);
       }},
      {"the choice matrix selects, disables and clears its rows",
       [](ContactSupportView& v) {
         v.selectRow(O::contactTypeChoiceMatrix, 2);
         v.setRowEnabled(O::contactTypeChoiceMatrix, 0, false);
         v.setRowEnabled(O::contactTypeChoiceMatrix, 1, false);
       },
       [](const ContactSupportWindow& w) {
         // The matrix keeps its rows in a button group whose ids are the row numbers, which lets
         // button(2) stand for row 2.
         const QButtonGroup* group = w.outlet(O::contactTypeChoiceMatrix)->findChild<QButtonGroup*>();
         EXPECT_TRUE(group->button(2)->isChecked());
         EXPECT_FALSE(group->button(0)->isEnabled());
         EXPECT_FALSE(group->button(1)->isEnabled());
         EXPECT_EQ(w.selectedRow(O::contactTypeChoiceMatrix), 2);
         EXPECT_FALSE(w.isRowEnabled(O::contactTypeChoiceMatrix, 0));
         EXPECT_TRUE(w.isRowEnabled(O::contactTypeChoiceMatrix, 2));
       }},
      {"no row of the matrix chosen",
       [](ContactSupportView& v) { v.deselectAll(O::contactTypeChoiceMatrix); },
       [](const ContactSupportWindow& w) {
         // -1 stands for no choice. An exclusive button group will not uncheck its current button
         // on request, so the buttons are asked one by one as well.
         EXPECT_EQ(w.selectedRow(O::contactTypeChoiceMatrix), -1);
         for (QAbstractButton* row : w.outlet(O::contactTypeChoiceMatrix)->findChild<QButtonGroup*>()->buttons())
           EXPECT_FALSE(row->isChecked());
       }},
      {"a spinning indicator and a busy bar animate",
       [](ContactSupportView& v) {
         v.setAnimating(O::indicator, true);
         v.setAnimating(O::listingIndicator, true);
         // Started and stopped again, so the check for false below tests the stop and not just the
         // indicator's first state.
         v.setAnimating(O::listingIndicator, false);
         v.setAnimating(O::activityLogProgressIndicator, true);
       },
       [](const ContactSupportWindow& w) {
         EXPECT_TRUE(w.outletAs<SpinningIndicator>(O::indicator)->isAnimating());
         EXPECT_FALSE(w.outletAs<SpinningIndicator>(O::listingIndicator)->isAnimating());
         // A progress bar whose minimum and maximum are both 0 shows Qt's busy animation instead
         // of a share done.
         EXPECT_EQ(w.outletAs<QProgressBar>(O::activityLogProgressIndicator)->maximum(), 0);
       }},
      {"a link over the ticket's address in the result text",
       [ticketAddress](ContactSupportView& v) {
         v.setStringValue(O::thankYouTextView, "A new support ticket (#4711) has now been created.\n" + ticketAddress + "\nThanks");
         // The link is laid over an occurrence already in the text, so the text has to be set
         // first.
         v.setHyperlink(O::thankYouTextView, ticketAddress);
       },
       [ticketAddress](const ContactSupportWindow& w) {
         const QTextCharFormat link = formatAt(w, O::thankYouTextView, ticketAddress);
         EXPECT_TRUE(link.isAnchor());
         EXPECT_EQ(link.anchorHref(), ticketAddress);
         EXPECT_EQ(link.foreground().color(), QColor(0, 0, 255));
         EXPECT_TRUE(link.fontUnderline());
         // A word from the line before stays plain, so the format covers the address and does not
         // spill over the whole text.
         EXPECT_FALSE(formatAt(w, O::thankYouTextView, "created").isAnchor());
         // Adding the link changes formats alone; the characters read back as they were set.
         EXPECT_EQ(w.stringValue(O::thankYouTextView), "A new support ticket (#4711) has now been created.\n" + ticketAddress + "\nThanks");
       }},
      {"a link to a text that does not occur leaves the text as it was",
       [](ContactSupportView& v) {
         v.setStringValue(O::thankYouTextView, "Your support ticket has been updated.");
         v.setHyperlink(O::thankYouTextView, "http://127.0.0.1/tickets/1");
       },
       [](const ContactSupportWindow& w) {
         const QTextDocument* document = w.outletAs<QTextEdit>(O::thankYouTextView)->document();
         EXPECT_EQ(document->toPlainText(), "Your support ticket has been updated.");
         // A fragment is a run of characters with one format, so walking the fragments of each
         // block finds an anchor wherever it might have been put.
         for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
           for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
             EXPECT_FALSE(fragment.fragment().charFormat().isAnchor());
       }},
      {"the help-centre label shows a link in its own font",
       [](ContactSupportView& v) {
         // The %20 and %1 in the address look like place markers to QString::arg(). If the HTML
         // went in first and another arg() call followed, they would be replaced and the link
         // broken.
         v.setHTML(O::knowledgeBaseHyperLinkLabel, "<a href=\"http://127.0.0.1:8080/hc?q=%20%1\">Help Center</a>");
       },
       [](const ContactSupportWindow& w) {
         const auto* label = w.outletAs<QLabel>(O::knowledgeBaseHyperLinkLabel);
         EXPECT_EQ(label->textFormat(), Qt::RichText);
         EXPECT_TRUE(label->text().contains("href=\"http://127.0.0.1:8080/hc?q=%20%1\"")) << "the HTML as given";
         // Rich text is wrapped in the label's own family and size, so that the link matches the
         // other labels.
         EXPECT_TRUE(label->text().contains(QStringLiteral("font-family:'%1'").arg(label->font().family())));
         EXPECT_TRUE(label->text().contains(QStringLiteral("font-size:%1pt").arg(label->font().pointSize())));
         // Reading back gives the text the user sees, without the tags.
         EXPECT_EQ(w.stringValue(O::knowledgeBaseHyperLinkLabel), "Help Center");
       }},
      {"a sheet begins window-modal and ends",
       [](ContactSupportView& v) {
         v.beginSheet(O::uploadingFilesWindow);
         v.beginSheet(O::activityLogWindow);
         // Of the three sheets checked below, one stays open, this one is begun and ended, and the
         // third is never begun.
         v.endSheet(O::activityLogWindow);
       },
       [](const ContactSupportWindow& w) {
         const auto* uploading = w.outletAs<QDialog>(O::uploadingFilesWindow);
         EXPECT_TRUE(uploading->isVisible());
         // Window-modal blocks input to the parent window alone, which is why the parent is
         // checked too.
         EXPECT_EQ(uploading->windowModality(), Qt::WindowModal);
         EXPECT_EQ(uploading->parentWidget(), &w);
         EXPECT_TRUE(w.isSheetVisible(O::uploadingFilesWindow));
         EXPECT_FALSE(w.isSheetVisible(O::activityLogWindow));
         EXPECT_FALSE(w.isSheetVisible(O::filesAttachedExplanationWindow));
       }},
      {"the e-mail field becomes first responder",
       [](ContactSupportView& v) { v.makeFirstResponder(O::emailField); },
       [](const ContactSupportWindow& w) {
         // focusWidget() names the child that has the focus or will get it once the window is
         // active, so the check does not need the platform to activate the window.
         EXPECT_EQ(w.focusWidget(), w.outlet(O::emailField));
         EXPECT_EQ(w.firstResponder(), "emailField");
       }},
      {"a text view becomes first responder, then nothing is",
       [](ContactSupportView& v) {
         v.makeFirstResponder(O::problemDescriptionTextView);
         // An empty name takes the focus away from whatever holds it, and firstResponder() then
         // answers with an empty name as well.
         v.makeFirstResponder("");
       },
       [](const ContactSupportWindow& w) { EXPECT_EQ(w.firstResponder(), ""); }},
  };
  for (const RoundTrip& trip : cases) {
    SCOPED_TRACE(trip.name);
    // Each case gets its own window, so nothing set by an earlier one, such as an open sheet or a
    // running fade, can affect it. The spy is shared.
    ContactSupportWindow fresh(&spy);
    fresh.loadWindow();
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
    trip.set(fresh);
    trip.expect(fresh);
  }
}

TEST_F(ContactSupportWindowTest, TheWindowHoldsFivePagesOfTheNavigationAreaWithOnlyTheChoiceShown) {
  ContactSupportWindow window(&spy);
  // Constructing the window does not load it; the outlets are looked up after loadWindow().
  EXPECT_FALSE(window.isWindowLoaded());
  window.loadWindow();
  EXPECT_TRUE(window.isWindowLoaded());
  EXPECT_EQ(window.windowTitle(), "Contact Support");
  const QWidget* navigation = window.outlet(O::navigationView);
  int shown = 0;
  for (const char* name : {O::contactTypeView, O::profilerView, O::ticketsView, O::updateTicketView, O::thankYouView}) {
    SCOPED_TRACE(name);
    const QWidget* page = window.outlet(name);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->parentWidget(), navigation);
    // Geometry is in the parent's coordinates, so equality with the area's rect means that the
    // page fills it. The pages lie on top of each other, and hiding decides which one is seen.
    EXPECT_EQ(page->geometry(), navigation->rect());
    shown += page->isHidden() ? 0 : 1;
  }
  // Exactly one page is shown, and the next check says which; together they prove the other four
  // hidden.
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(window.isHidden(O::contactTypeView));
  // Every outlet name has its control.
  for (const char* name : {O::navigationTitleField, O::nextButton, O::previousButton, O::informationLabel, O::indicator,
                           O::contactSupportVersionLabel, O::emailStatusLabel, O::verifiedImageView, O::endUserCompanyStar,
                           O::occuredStar, O::missingInfosLabel, O::documentTableView, O::removeDocumentButton,
                           O::noTicketsFoundField, O::listingIndicator, O::updatingTicketTitle, O::occuredReplyStar,
                           O::thankYouTitleField, O::uploadingIndicator, O::activityLogTextField,
                           O::activityLogProgressIndicator, O::alreadySearchedInDBCheckBox, O::agreeCheckBox,
                           O::sendButton})
    EXPECT_NE(window.outlet(name), nullptr) << name;
  EXPECT_FALSE(window.outletAs<QLabel>(O::verifiedImageView)->pixmap().isNull()) << "the verified image is built in";
  const QFont description = window.outlet(O::problemDescriptionTextView)->font();
  EXPECT_EQ(description.pointSize(), 13);
  // The expected family depends on the fonts installed: the named one where it exists, otherwise
  // the system's general font, so the test passes on machines without it.
  EXPECT_EQ(description.family(), QFontDatabase::hasFamily("Lucida Grande")
                                      ? QString("Lucida Grande")
                                      : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  EXPECT_EQ(window.outlet(O::replyDescriptionTextView)->font(), description);
  // The wizard picks the first responder while the window is still hidden.
  window.makeFirstResponder(O::emailField);
  EXPECT_EQ(window.firstResponder(), "emailField");
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The choice made while the window was hidden must survive show(), which could otherwise give
  // the focus to another control.
  EXPECT_EQ(window.firstResponder(), "emailField");
}

TEST_F(ContactSupportWindowTest, AWindowGrownForTheDocumentsAreaGrowsItsPagesAndKeepsTheButtonsAtTheFoot) {
  ContactSupportWindow window(&spy);
  window.loadWindow();
  const QRectF before = window.windowFrame();
  const int navigationHeight = window.outlet(O::navigationView)->height();
  // bottom() is the last row inside the button, one less than its lower edge. The same expression
  // is used after the growth, so that one pixel cancels out.
  const int buttonFoot = window.height() - window.outlet(O::nextButton)->geometry().bottom();
  const int grow = ContactSupportWindow::kDocumentsAreaHeight - 30;
  // The top edge goes up by kDocumentsAreaHeight + 30 and the bottom edge up by 60, so the height
  // grows by kDocumentsAreaHeight - 30. With an area of 200, say, the edges move by 230 and 60 and
  // the window gains 170.
  window.setWindowFrame(before.adjusted(0, -ContactSupportWindow::kDocumentsAreaHeight - 30, 0, -60));
  EXPECT_EQ(window.height(), before.height() + grow);
  EXPECT_EQ(window.outlet(O::navigationView)->height(), navigationHeight + grow);
  // The description page is hidden at this point and must grow all the same, or it would have the
  // old size when it is turned to.
  EXPECT_EQ(window.outlet(O::profilerView)->height(), navigationHeight + grow);
  EXPECT_EQ(window.height() - window.outlet(O::nextButton)->geometry().bottom(), buttonFoot);
  EXPECT_EQ(window.contentWidth(), ContactSupportWindow::kContentWidth);

  window.loadDocumentInterface();
  const QWidget* documents = window.outlet(O::documentsView);
  const QWidget* profiler = window.outlet(O::profilerView);
  EXPECT_EQ(documents->parentWidget(), profiler);
  EXPECT_FALSE(documents->isHidden());
  // Qt counts y downwards from the top, so the distance from the foot is the page's height less
  // the area's lower edge.
  EXPECT_EQ(profiler->height() - (documents->y() + documents->height()), 44) << "placed at (0, 44) from the foot";
  EXPECT_EQ(documents->x(), 0);
  // Nothing of the user-information block, the attach box or the date block lies under it.
  const QWidget* date = window.outlet(O::occuredPopUpButton);
  // The pop-up's position is mapped to the page because it may sit inside a nested block. (0,
  // height) is the first row below it, so it may equal the top of the documents area without
  // overlapping.
  const QPoint dateBottom = date->mapTo(profiler, QPoint(0, date->height()));
  EXPECT_LE(dateBottom.y(), documents->y());
  EXPECT_LE(window.outlet(O::userInformationView)->geometry().bottom(), documents->y());
}

TEST_F(ContactSupportWindowTest, TheDescriptionPageWithoutUserInformationStacksItsBlocksInTheMiddle) {
  ContactSupportWindow window(&spy);
  window.loadWindow();
  window.loadDocumentInterface();
  // The first argument decides about the user-information block. The second stays true in both
  // calls, so the differences below come from the first.
  window.layoutProfilerView(false, true);
  const QWidget* profiler = window.outlet(O::profilerView);
  const QWidget* documents = window.outlet(O::documentsView);
  EXPECT_TRUE(window.isHidden(O::userInformationView));
  // The window is never shown in this test, so isVisible() would be false for everything;
  // isVisibleTo() asks whether the box would be seen if the page were.
  EXPECT_FALSE(window.outlet(O::attachFileCheckBox)->isVisibleTo(profiler)) << "the attach box is for a new ticket";
  const QWidget* date = window.outlet(O::occuredPopUpButton);
  const int dateTop = date->mapTo(profiler, QPoint(0, 0)).y();
  // An area at y 100 with height 50 covers rows 100 to 149, so a date block starting at 150 just
  // passes.
  EXPECT_GT(dateTop, documents->y() + documents->height() - 1) << "the date block below the documents";
  EXPECT_GT(documents->y(), 40);

  // Laying out again with the block must undo the first layout, as one window goes through both
  // kinds of page.
  window.layoutProfilerView(true, true);
  EXPECT_FALSE(window.isHidden(O::userInformationView));
  EXPECT_TRUE(window.outlet(O::attachFileCheckBox)->isVisibleTo(profiler));
}

TEST_F(ContactSupportWindowTest, TheReplyPageBorrowsTheDocumentsAreaAndTheDescriptionPageTakesItBack) {
  ContactSupportWindow window(&spy);
  window.loadWindow();
  window.loadDocumentInterface();
  // There is a single documents area, moved between the two pages, so this pointer stays good
  // through the layouts below and its parent tells which page has it.
  QWidget* documents = window.outlet(O::documentsView);
  window.layoutUpdateView(true);
  const QWidget* reply = window.outlet(O::updateTicketView);
  EXPECT_EQ(documents->parentWidget(), reply);
  EXPECT_EQ(reply->height() - (documents->y() + documents->height()), 44);
  const QWidget* text = window.outlet(O::replyDescriptionTextView);
  const QWidget* attach = window.outlet(O::attachFileReplyCheckBox);
  // From top to bottom the reply page holds the text, the date block, the attach box and the
  // documents; these checks keep neighbours from overlapping.
  EXPECT_LE(text->geometry().bottom(), window.outlet(O::occuredReplyPopUpButton)->mapTo(reply, QPoint()).y());
  EXPECT_LE(attach->mapTo(reply, QPoint(0, attach->height())).y(), documents->y());
  // Kept before the next layout, which resizes this same widget.
  const int shortText = text->height();
  window.layoutUpdateView(false);
  EXPECT_GT(text->height(), shortText) << "without the area the reply text takes its room";

  // Laying out the description page has to fetch the area back itself; nothing else in this test
  // returns it.
  window.layoutProfilerView(true, true);
  EXPECT_EQ(documents->parentWidget(), window.outlet(O::profilerView));
}

}  // namespace
