/*
 * Runs the contact-support wizard: it picks the page, checks the form, gathers and zips a support
 * folder, and creates or updates a ticket on the support desk. Work moves through callbacks: the
 * Profiler reports the system profile, logs and zip, and the ZendeskController reports users,
 * tickets and uploads. Two members steer this: currentlyDisplayView_ says which page is shown, and
 * zendeskCurrentAction_ says what a finished zip or upload is for. A failed connection leads back
 * to the first page with just log gathering left. Until windowDidLoad sets the delegates, neither
 * helper reports here.
 */
#include "ContactSupportWindowController.h"

#include "AlertPresenter.h"
#include "ContactSupportOutlets.h"
#include "SupportFolder.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace O = ContactSupportOutlets;

namespace {

using Color = ContactSupportView::Color;

// Both the first requester item and the text the missing-field checks compare pop-up titles with.
// The layout's occurrence pop-ups have to use the same characters, ellipsis included, for an
// untouched pop-up to be recognised by its title.
const QString kSelectBelow = QStringLiteral("Select below…");
const QString kMandatoryFields = QStringLiteral("Fields marked with an asterisk (*) are mandatory.");
const QString kInvalidEmail = QStringLiteral("Invalid email address.");
const QString kCouldNotConnect = QStringLiteral("We could not connect to the Varnok Support Desk.");
const QString kRetrievingProfile = QStringLiteral("Retrieving System Profile…");
const QString kThankYou = QStringLiteral("Thank you!");
const QString kAlmostDone = QStringLiteral("You're almost done!");
// This phrase is searched for in the finished result texts and swapped for kNotUploaded when an
// upload was refused. It has to match the wording of both texts exactly, or the replacement
// silently does nothing.
const QString kTooBig = QStringLiteral("some files could not be uploaded as they are too big");
const QString kNotUploaded = QStringLiteral("the files could not be uploaded");
// How long "Email address is valid" stays readable before userInfoRetrieved moves to the next
// page.
constexpr int kDelayMilliseconds = 1500;
// The ticket fields the wizard reads, in order: application, system version, computer model.
const QStringList kTicketFields = {QStringLiteral("246855"), QStringLiteral("254783"), QStringLiteral("263331")};

// Turns an outlet constant into the QString that the view's calls take. The names are plain ASCII,
// so Latin-1 conversion is exact.
QString out(const char* outlet) { return QString::fromLatin1(outlet); }

// An absent value becomes JSON null rather than an empty string, so a step observer can tell "no
// token" from "an empty token".
QJsonValue jsonText(const std::optional<QString>& text) {
  return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

void console(const QString& line) { std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData()); }

}  // namespace

// The delegate and the alert presenter are kept as plain pointers and not owned; both may be null,
// and their uses are guarded. Both helpers are given this object while it is still being
// constructed, but their delegates are set later, in windowDidLoad.
ContactSupportWindowController::ContactSupportWindowController(const QVariantMap& applicationInfo,
                                                               ContactSupportWindowController_Delegate* delegate,
                                                               const SupportSettings& settings, AlertPresenter* alerts,
                                                               const ProfilerSources& sources, QObject* parent)
    : QObject(parent),
      delegate_(delegate),
      settings_(settings),
      alerts_(alerts),
      applicationInfo_(applicationInfo),
      profiler_(std::make_unique<Profiler>(this, sources)),
      zendeskController_(std::make_unique<ZendeskController>(this, settings, alerts)) {
  profiler_->setAlertPresenter(alerts);
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  // Folders for tickets are built on the desktop. Where the platform reports none, or the path is
  // not a directory, the home folder takes its place.
  desktopFolderPath_ = QFileInfo(desktop).isDir() ? desktop : QDir::homePath();
  delayPerformer_ = [this](int milliseconds, std::function<void()> work) {
    // With this object as the timer's context, work still waiting is dropped if the controller is
    // destroyed first.
    QTimer::singleShot(milliseconds, this, std::move(work));
  };
}

// Disconnects and aborts a pending connection test, so no answer can reach the controller while it
// is being torn down.
ContactSupportWindowController::~ContactSupportWindowController() { cancelReachabilityTest(); }

// Replaces the timer behind the pause after a valid email, for instance to run the work at once.
// The function is called without a check, so it must not be empty.
void ContactSupportWindowController::setDelayPerformer(std::function<void(int, std::function<void()>)> performer) {
  delayPerformer_ = std::move(performer);
}

void ContactSupportWindowController::setStepObserver(
    std::function<void(const QString&, const QJsonObject&)> observer) {
  stepObserver_ = std::move(observer);
}

// Reports a finished stage with its facts to the observer, if one is set. The wizard itself does
// not depend on it.
void ContactSupportWindowController::step(const QString& name, const QJsonObject& facts) {
  if (stepObserver_) stepObserver_(name, facts);
}

// The row steers most branches here: 0 creates a ticket, 1 updates an existing one, 2 gathers logs
// without the desk, and a negative row means nothing is chosen.
int ContactSupportWindowController::chosenRow() const { return v().selectedRow(out(O::contactTypeChoiceMatrix)); }

// The window.

void ContactSupportWindowController::windowDidLoad() {
  // One-time setup, run by showWindow straight after the controls are built. The answer about the
  // documents area is kept, because later page layouts use it again.
  documentsAreaShown_ = delegate_ && delegate_->showInvolvedDocumentsView();
  if (documentsAreaShown_) {
    // Room for the documents area: the window grows by its height less 30 points, its lower
    // edge moving down by its height and 30 points.
    const double area = v().frame(out(O::documentsView)).height();
    const QRectF frame = v().windowFrame();
    // Frames have y pointing down: the top follows from the new lower edge and height.
    const double height = frame.height() + area - 30;
    // With the window at y 100, 500 high, and an area of 200, the height becomes 500 + 200 - 30 =
    // 670 and the lower edge 100 + 500 + 200 + 30 = 830, so the top lands at 830 - 670 = 160.
    const double bottom = frame.y() + frame.height() + area + 30;
    v().setWindowFrame(QRectF(frame.x(), bottom - height, frame.width(), height));
    v().loadDocumentInterface();
  }
  // The order matters: requesterTypeAction treats indexes 0 and 1 as needing no end-user company,
  // and the checks compare the stored object with "end-user" and kSelectBelow.
  v().setItemRepresentedObjects(out(O::requesterType), {kSelectBelow, QStringLiteral("end-user"),
                                                        QStringLiteral("reseller"), QStringLiteral("third-party")});
  const QRectF navigation = v().frame(out(O::navigationView));
  // All pages fill the same navigation area on top of each other, so showing one means hiding the
  // rest. The first page is left visible here and gets its frame below.
  for (const char* page : {O::profilerView, O::updateTicketView, O::thankYouView, O::ticketsView}) {
    v().setFrame(out(page), QRectF(0, 0, navigation.width(), navigation.height()));
    v().setHidden(out(page), true);
  }
  v().setFrame(out(O::contactTypeView), QRectF(0, 0, navigation.width(), navigation.height()));
  currentlyDisplayView_ = Page::Choice;
  v().makeFirstResponder(out(O::emailField));
  const QDateTime now = QDateTime::currentDateTime();
  // 2,678,400 seconds are 31 days, the earliest date either picker accepts. The reply picker also
  // stops 3,600 seconds, one hour, ahead of now, while the other gets an invalid date, meaning no
  // upper limit.
  v().setMinDate(out(O::occuredDatePicker), now.addSecs(-2'678'400));
  v().setMinDate(out(O::occuredDateReplyPicker), now.addSecs(-2'678'400));
  v().setMaxDate(out(O::occuredDateReplyPicker), now.addSecs(3'600));
  v().setMaxDate(out(O::occuredDatePicker), QDateTime());
  v().setDateValue(out(O::occuredDatePicker), now);
  v().setDateValue(out(O::occuredDateReplyPicker), now);
  v().setEnabled(out(O::removeDocumentButton), false);

  v().setStringValue(out(O::contactSupportVersionLabel),
                     QStringLiteral("Version %1").arg(applicationInfo_.value(QStringLiteral("contactSupportVersion")).toString()));
  // Set before the first desk request at the end of this function, so that its answer already has
  // a receiver.
  profiler_->setDelegate(this);
  zendeskController_->setDelegate(this);
  v().makeFirstResponder(out(O::emailField));
  // Applies the row chosen in the layout as if it had just been clicked, which sets the focus and
  // the visibility of the email block.
  contactTypeChose();
  // A build without a desk has no fields to read and no connection to report as failed.
  if (!settings_.supportDeskAddress.isEmpty()) zendeskController_->getTicketFieldsInfoWithID(kTicketFields.first());
}

void ContactSupportWindowController::showWindow() {
  // Without a view there is nothing to show and the call does nothing. The controls are built on
  // the first call and reused afterwards, so field contents survive closing and showing the window
  // again.
  if (!view_) return;
  if (!v().isWindowLoaded()) {
    v().loadWindow();
    windowDidLoad();
  }
  hideAllViewInContentView();
  v().showWindow();
  showContactView();
  // Cleared before the connection test, because retrieveXMLProfile refuses to run while it is set.
  // Each showing of the window therefore gathers a new profile, unless one is still being
  // gathered. The test answers later, even without a usable desk, so the first page is already up
  // by then.
  systemProfileRetrievedFlag_ = false;
  checkConnectionToZendesk();
}

void ContactSupportWindowController::done() {
  if (view_) v().closeWindow();
}

// Pages.

void ContactSupportWindowController::hideAllViewInContentView() {
  for (const char* page : {O::contactTypeView, O::profilerView, O::ticketsView, O::updateTicketView, O::thankYouView})
    v().setHidden(out(page), true);
}

void ContactSupportWindowController::showContactView() {
  // Returning to the first page forgets that an account had to be created, along with the verified
  // mark and the status text, as the address may now be changed.
  needToCreateNewUser_ = false;
  v().setStringValue(out(O::navigationTitleField), QStringLiteral("Welcome"));
  v().setStringValue(out(O::emailStatusLabel), QString());
  v().setHidden(out(O::verifiedImageView), true);
  v().setAlpha(out(O::verifiedImageView), 0, false);
  // Gathering logs needs no address, so for row 2 neither the focus nor the check touches the
  // email field.
  if (chosenRow() != 2) {
    v().makeFirstResponder(out(O::emailField));
    checkEmailAddress();
  }
  profiler_->setOccuredDate(QDateTime());
  makeContinueButtonAsNext();
  // Continue needs a chosen row. There is no page before this one, so Back is off.
  v().setEnabled(out(O::nextButton), chosenRow() >= 0);
  v().setEnabled(out(O::previousButton), false);
  currentlyDisplayView_ = Page::Choice;
  v().setHidden(out(O::contactTypeView), false);
}

void ContactSupportWindowController::showSubmitViewAfterDelay() {
  // Enabled before showSubmitView, not after: that function turns the button off again while the
  // system profile is missing, and the opposite order would undo it.
  v().setEnabled(out(O::nextButton), true);
  hideAllViewInContentView();
  showSubmitView();
  v().setStringValue(out(O::emailStatusLabel), QString());
  v().setAlpha(out(O::emailStatusLabel), 0, false);
}

void ContactSupportWindowController::showSubmitView() {
  v().setHidden(out(O::filesAttachedExplanationButton), false);
  // The support folder contains the system profile, so the button waits for it.
  // systemProfileRetrieved enables it once the profile arrives, if this page is still shown.
  if (!systemProfileRetrievedFlag_) v().setEnabled(out(O::nextButton), false);
  if (const std::optional<QString> name = zendeskController_->userName()) {
    v().setStringValue(out(O::yourNameField), *name);
    // Kept as the field's own action keeps it: a name the user sees filled in is not missing.
    yourNameFieldAction();
  }
  v().setStringValue(out(O::navigationTitleField), QStringLiteral("Description"));
  for (const char* label : {O::yourNameLabel, O::yourCompanyLabel, O::titleLabel, O::problemDescriptionLabel,
                            O::requesterTypeLabel, O::occuredLabel, O::endUserCompanyLabel})
    v().setTextColor(out(label), Color::Black);
  // Puts the occurrence question back to unanswered each time the page opens, with the picker and
  // its asterisk made transparent to match index 0.
  v().selectItemAtIndex(out(O::occuredPopUpButton), 0);
  v().setAlpha(out(O::occuredDatePicker), 0, false);
  v().setAlpha(out(O::occuredStar), 0, false);
  interfaceWithoutUserInfos_ = false;
  updateProfilerViewInterface();
  makeContinueButtonAsSubmitNewTicket();
  currentlyDisplayView_ = Page::Description;
  v().setHidden(out(O::profilerView), false);
}

void ContactSupportWindowController::showGatherLogsView() {
  // Gathering logs reuses the description page. The explanation of attached files belongs to
  // tickets and is hidden here, and showSubmitView brings it back.
  v().setHidden(out(O::filesAttachedExplanationButton), true);
  if (!systemProfileRetrievedFlag_) v().setEnabled(out(O::nextButton), false);
  v().selectItemAtIndex(out(O::occuredPopUpButton), 0);
  v().setAlpha(out(O::occuredDatePicker), 0, false);
  v().setAlpha(out(O::occuredStar), 0, false);
  v().setTextColor(out(O::occuredLabel), Color::Black);
  v().setStringValue(out(O::navigationTitleField), QStringLiteral("Description"));
  interfaceWithoutUserInfos_ = true;
  updateProfilerViewInterface();
  makeContinueButtonAsGatherAndSave();
  currentlyDisplayView_ = Page::Description;
  v().setHidden(out(O::profilerView), false);
}

void ContactSupportWindowController::updateProfilerViewInterface() {
  // Row 0 alone shows the user information and the attach check box. For gathering logs both are
  // hidden, and checkProfilerMissingInfos skips the same fields.
  const bool newTicket = chosenRow() == 0;
  v().setHidden(out(O::userInformationView), !newTicket);
  v().setHidden(out(O::attachFileCheckBox), !newTicket);
  v().layoutProfilerView(newTicket, documentsAreaShown_);
  v().setDateValue(out(O::occuredDatePicker), QDateTime::currentDateTime());
  // The address is escaped because it goes into an HTML attribute, where a quote or an ampersand
  // would otherwise break the link.
  v().setHTML(out(O::knowledgeBaseHyperLinkLabel),
              QStringLiteral("<a href=\"%1/hc\">Help Center</a>").arg(settings_.supportDeskAddress.toHtmlEscaped()));
}

void ContactSupportWindowController::updateUpdateViewInterface() {
  if (chosenRow() != 1) return;
  v().setHidden(out(O::userInformationView), true);
  v().layoutUpdateView(documentsAreaShown_);
}

void ContactSupportWindowController::showListingTicketsAfterDelay() {
  v().setAnimating(out(O::listingIndicator), true);
  v().setEnabled(out(O::nextButton), true);
  // The request goes out before the page is shown, and the spinner runs until
  // ticketListingRetrieved stops it. Continue ends up disabled, because showTicketsView turns it
  // off until a ticket is marked.
  zendeskController_->getListingRequestsWithEmail(profiler_->email());
  hideAllViewInContentView();
  showTicketsView();
  v().setTextColor(out(O::emailStatusLabel), Color::Red);
}

void ContactSupportWindowController::showTicketsView() {
  v().setStringValue(out(O::navigationTitleField), QStringLiteral("Select the Ticket you want to update"));
  v().reloadData(out(O::ticketListingTableView));
  currentlyDisplayView_ = Page::Tickets;
  v().deselectAll(out(O::ticketListingTableView));
  v().setEnabled(out(O::nextButton), false);
  makeContinueButtonAsNext();
  v().setHidden(out(O::ticketsView), false);
}

void ContactSupportWindowController::showUpdateView() {
  updateUpdateViewInterface();
  // As on the description page, the button waits for the system profile, and
  // systemProfileRetrieved enables it later.
  if (!systemProfileRetrievedFlag_) v().setEnabled(out(O::nextButton), false);
  v().selectItemAtIndex(out(O::occuredReplyPopUpButton), 0);
  v().setAlpha(out(O::occuredDateReplyPicker), 0, false);
  v().setAlpha(out(O::occuredReplyStar), 0, false);
  v().setStringValue(out(O::navigationTitleField), QStringLiteral("Description"));
  v().setTextColor(out(O::replyDescriptionLabel), Color::Black);
  v().setTextColor(out(O::occuredReplyLabel), Color::Black);
  const int ticket = selectedTicketIndex();
  // With neither a selected nor a marked ticket the title keeps its earlier text. Both values go
  // into one arg call, so a subject that itself contains "%1" is shown as it is and not
  // substituted.
  if (ticket >= 0) {
    const QVariantMap& entry = zendeskController_->relatedTickets().at(ticket);
    v().setStringValue(out(O::updatingTicketTitle), QStringLiteral("#%1 - %2").arg(
                                                        entry.value(QStringLiteral("ticketID")).toString(),
                                                        entry.value(QStringLiteral("subject")).toString()));
  }
  currentlyDisplayView_ = Page::Reply;
  makeContinueButtonAsUpdateTicket();
  v().setHidden(out(O::updateTicketView), false);
}

void ContactSupportWindowController::showThankYouView() {
  v().setStringValue(out(O::navigationTitleField), QStringLiteral("Confirmation"));
  // Hides just the page that was current. The switch has to come before currentlyDisplayView_
  // becomes Result, after which the earlier page is no longer known and Back goes by the chosen
  // row instead.
  switch (currentlyDisplayView_) {
    case Page::Choice: v().setHidden(out(O::contactTypeView), true); break;
    case Page::Description: v().setHidden(out(O::profilerView), true); break;
    case Page::Tickets: v().setHidden(out(O::ticketsView), true); break;
    case Page::Reply: v().setHidden(out(O::updateTicketView), true); break;
    case Page::Result:
    case Page::None: break;
  }
  v().setHidden(out(O::thankYouView), false);
  currentlyDisplayView_ = Page::Result;
  makeContinueButtonAsDone();
}

// Buttons.

void ContactSupportWindowController::performContinueAction() {
  // One button does five jobs. Which one a press does was fixed by the last placeContinueButton
  // call, together with the title shown.
  switch (continueAction_) {
    case ContinueAction::Next: nextButtonPushed(); break;
    case ContinueAction::SubmitNewTicket: submitNewTicket(); break;
    case ContinueAction::UpdateTicket: updateTicketFromRelatedTickets(); break;
    case ContinueAction::GatherAndSave: gatherAndSave(); break;
    case ContinueAction::Done: done(); break;
  }
}

void ContactSupportWindowController::nextButtonPushed() {
  if (currentlyDisplayView_ == Page::None) return;
  // Every page reached from here has a page before it. emailStep may still stay on the first page,
  // since the lookup has to be answered first.
  v().setEnabled(out(O::previousButton), true);
  switch (currentlyDisplayView_) {
    case Page::Choice:
      // Gathering logs works without the desk, so it goes straight to the description page. The
      // other two rows have to get their address looked up first.
      if (chosenRow() == 2) {
        hideAllViewInContentView();
        showGatherLogsView();
      } else {
        emailStep();
      }
      break;
    case Page::Tickets:
      hideAllViewInContentView();
      showUpdateView();
      break;
    case Page::Result:
      hideAllViewInContentView();
      makeContinueButtonAsDone();
      break;
    case Page::Description:
    case Page::Reply:
    case Page::None: break;
  }
}

void ContactSupportWindowController::previousButtonPushed() {
  // Nothing comes before the first page, so the press is ignored there.
  if (currentlyDisplayView_ == Page::Choice || currentlyDisplayView_ == Page::None) return;
  const Page from = currentlyDisplayView_;
  hideAllViewInContentView();
  switch (from) {
    case Page::Tickets:
    case Page::Description:
      // Going back to the start tests the connection again, so a desk that has become reachable
      // enables its rows. The system profile is not gathered a second time, since its flag is
      // still set.
      checkConnectionToZendesk();
      showContactView();
      break;
    case Page::Result:
      // The result page does not record where it came from, so the chosen row decides which form
      // to return to.
      switch (chosenRow()) {
        case 0: showSubmitView(); break;
        case 1: showUpdateView(); break;
        default: showGatherLogsView(); break;
      }
      break;
    case Page::Reply: {
      // showTicketsView clears the selection and disables Continue, while the mark in the ticket
      // data survives. The marked row is selected again and the selection handler called directly,
      // which enables Continue for it.
      showTicketsView();
      const QList<QVariantMap>& tickets = zendeskController_->relatedTickets();
      for (int row = 0; row < tickets.size(); ++row) {
        if (tickets.at(row).value(QStringLiteral("selected")).toBool()) {
          v().selectRow(out(O::ticketListingTableView), row);
          tableViewSelectionDidChange(out(O::ticketListingTableView));
          break;
        }
      }
      break;
    }
    case Page::Choice:
    case Page::None: break;
  }
  // An earlier result may have left "Error!" or "You're almost done!" in the title, so it goes
  // back to the normal wording.
  v().setStringValue(out(O::thankYouTitleField), kThankYou);
}

void ContactSupportWindowController::placeContinueButton(double width, const QString& title, ContinueAction action) {
  // Keeps the button 13 points from the right edge whatever its width, and Back 97 points to its
  // left. With a content width of 600 and a width of 158, Continue starts at 600 - 13 - 158 = 429
  // and Back at 429 - 97 = 332.
  QRectF next = v().frame(out(O::nextButton));
  next.setWidth(width);
  next.moveLeft(v().contentWidth() - 13 - width);
  v().setFrame(out(O::nextButton), next);
  QRectF previous = v().frame(out(O::previousButton));
  previous.moveLeft(next.x() - 97);
  v().setFrame(out(O::previousButton), previous);
  v().setStringValue(out(O::nextButton), title);
  // Changed together with the title, so what the button says and what it does cannot drift apart.
  continueAction_ = action;
}

void ContactSupportWindowController::makeContinueButtonAsNext() {
  placeContinueButton(97, QStringLiteral("Continue"), ContinueAction::Next);
}

void ContactSupportWindowController::makeContinueButtonAsSubmitNewTicket() {
  placeContinueButton(158, QStringLiteral("Submit New Ticket"), ContinueAction::SubmitNewTicket);
  // Tells the zip and upload callbacks that they are working for a new ticket. It is set whenever
  // the form is shown, because the result page has changed it to 2 by the time the user comes
  // back.
  zendeskCurrentAction_ = 1;
}

void ContactSupportWindowController::makeContinueButtonAsUpdateTicket() {
  // Unlike the new-ticket button this leaves zendeskCurrentAction_ alone;
  // updateTicketFromRelatedTickets picks 0 or 4 at the press, depending on the attach check box.
  placeContinueButton(127, QStringLiteral("Update Ticket"), ContinueAction::UpdateTicket);
}

void ContactSupportWindowController::makeContinueButtonAsGatherAndSave() {
  placeContinueButton(125, QStringLiteral("Gather Logs…"), ContinueAction::GatherAndSave);
}

void ContactSupportWindowController::makeContinueButtonAsDone() {
  placeContinueButton(97, QStringLiteral("Done"), ContinueAction::Done);
  zendeskCurrentAction_ = 2;
}

// Reachability and the fallback.

void ContactSupportWindowController::cancelReachabilityTest() {
  // Makes callbacks of earlier tests stale. The timer used when there is no usable desk has no
  // reply that could be disconnected, so the number is the one thing that stops it.
  ++reachabilityGeneration_;
  if (zendeskTestConnection_) {
    QNetworkReply* reply = zendeskTestConnection_;
    // The pointer is cleared and the signals disconnected before the abort, because abort can emit
    // finished at once and would otherwise report a failure. The reply is deleted later, since
    // this may run inside one of its own signals.
    zendeskTestConnection_ = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
  }
}

void ContactSupportWindowController::checkConnectionToZendesk() {
  // At most one test is pending: a new one replaces the old. The generation is read after this
  // call, as the cancelling itself raises it.
  cancelReachabilityTest();
  setInformationString(QStringLiteral("Trying to connect to zendesk…"), Color::Black, false);
  const quint64 generation = reachabilityGeneration_;
  const QUrl url(settings_.supportDeskAddress + QStringLiteral("/home"), QUrl::StrictMode);
  // A desk the client would not send to (plain http to another computer) is not tried either.
  const bool usable = !settings_.supportDeskAddress.isEmpty() && ZendeskController::mayCarryCredentialTo(url);
  if (!usable) {
    // No desk to try: fails as an unreachable desk would, once this call has returned.
    QTimer::singleShot(0, this, [this, generation] {
      if (generation == reachabilityGeneration_) reachabilityFailed(QStringLiteral("no usable support desk address"));
    });
    return;
  }
  if (!testNetwork_) {
    // Created on first use and kept for later tests. Removing the cookie jar keeps the test from
    // storing or sending cookies.
    testNetwork_ = new QNetworkAccessManager(this);
    testNetwork_->setCookieJar(nullptr);
  }
  QNetworkRequest request(url);
  // A redirect is already an answer, so it is not followed. The cache is bypassed because a stored
  // page would make an unreachable desk look reachable.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  // A transfer that stalls for 60 seconds is aborted. It then finishes without a status and counts
  // as a failure, unless headers had already arrived.
  request.setTransferTimeout(60'000);
  QNetworkReply* reply = testNetwork_->get(request);
  zendeskTestConnection_ = reply;
  // Any response counts, whatever its status; the body is not read.
  auto answered = [this, reply, generation] {
    if (generation != reachabilityGeneration_ || zendeskTestConnection_ != reply) return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return;
    cancelReachabilityTest();
    reachabilityAnswered(status.toInt());
  };
  connect(reply, &QNetworkReply::metaDataChanged, this, answered);
  // Reached when no headers settled the matter first. A status still counts as an answer here, and
  // its absence means the desk could not be reached.
  connect(reply, &QNetworkReply::finished, this, [this, reply, generation, answered] {
    if (generation != reachabilityGeneration_ || zendeskTestConnection_ != reply) return;
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
      answered();
      return;
    }
    // Read before the reply is cancelled, as aborting could replace the error text.
    const QString error = reply->errorString();
    cancelReachabilityTest();
    reachabilityFailed(error);
  });
}

void ContactSupportWindowController::reachabilityAnswered(int status) {
  connectedToZendesk_ = true;
  step(QStringLiteral("reach"), {{QStringLiteral("status"), status}});
  // Clears the "Trying to connect" text first, then retrieveXMLProfile puts up its own message.
  // Swapped, the clearing would shorten that message to the brief fallback text.
  setInformationString(QString(), Color::Black, true);
  updateContactViewAccordingToConnection();
  retrieveXMLProfile();
}

void ContactSupportWindowController::reachabilityFailed(const QString& error) {
  // The profile is gathered after a failure as well, because the log gathering that remains needs
  // it just as a ticket does.
  connectedToZendesk_ = false;
  step(QStringLiteral("reach"), {{QStringLiteral("error"), error}});
  zendeskConnectionDidFail();
  retrieveXMLProfile();
}

void ContactSupportWindowController::updateContactViewAccordingToConnection() {
  const QString matrix = out(O::contactTypeChoiceMatrix);
  // A connection enables all the desk rows but does not change the user's choice. Without one, row
  // 2 is selected for the user, as it is the row that works offline.
  if (connectedToZendesk_) {
    v().setRowEnabled(matrix, 0, true);
    v().setRowEnabled(matrix, 1, true);
    if (chosenRow() == 2) {
      v().setHidden(out(O::zendeskEmailView), true);
    } else {
      v().setHidden(out(O::zendeskEmailView), false);
      v().makeFirstResponder(out(O::emailField));
    }
  } else {
    v().setHidden(out(O::zendeskEmailView), true);
    v().setRowEnabled(matrix, 0, false);
    v().setRowEnabled(matrix, 1, false);
    v().selectRow(matrix, 2);
  }
}

void ContactSupportWindowController::gotoContactViewAndChooseGatherLogs() {
  // An upload under way has lost its purpose, and its sheet would cover the page that follows, so
  // it is cancelled first.
  if (v().isSheetVisible(out(O::uploadingFilesWindow))) cancelUpload();
  hideAllViewInContentView();
  showContactView();
  // showContactView sets the buttons from the row chosen before. Row 2 is forced just below, so
  // Continue is enabled here whatever that row was.
  v().setEnabled(out(O::previousButton), false);
  v().setEnabled(out(O::nextButton), true);
  const QString matrix = out(O::contactTypeChoiceMatrix);
  v().setHidden(out(O::zendeskEmailView), true);
  v().setRowEnabled(matrix, 0, false);
  v().setRowEnabled(matrix, 1, false);
  v().selectRow(matrix, 2);
  setInformationString(kCouldNotConnect, Color::Red, true);
  step(QStringLiteral("fallback"), {{QStringLiteral("information"), v().stringValue(out(O::informationLabel))}});
}

void ContactSupportWindowController::setInformationString(const QString& text, ContactSupportView::Color color,
                                                          bool hideIndicator) {
  QString shown = text;
  // An empty text asks to clear the line, but while the profile is being gathered the line returns
  // to that message. A short job such as an email lookup can thus finish without hiding the longer
  // one.
  if (shown.isEmpty() && XMLSystemProfileRunningRetrieving_) {
    shown = kRetrievingProfile;
    color = Color::Black;
    hideIndicator = false;
  }
  v().setHidden(out(O::indicator), hideIndicator);
  v().setAnimating(out(O::indicator), true);
  const QString label = out(O::informationLabel);
  if (shown.isEmpty()) {
    v().setHidden(label, true);
  } else {
    v().setHidden(label, false);
    if (v().alpha(label) < 1) v().setAlpha(label, 1, true);
  }
  v().setTextColor(label, color);
  QRectF frame = v().frame(label);
  // The label gives up 19 points, 152 against 133, to the spinner when that is visible.
  frame.moveLeft(hideIndicator ? 133 : 152);
  v().setFrame(label, frame);
  v().setStringValue(label, shown);
}

void ContactSupportWindowController::shakeWindow() { v().shakeWindow(); }

// Form fields and checks.

void ContactSupportWindowController::yourNameFieldAction() {
  // The text is kept even when empty, so the profile follows the field. The label can just turn
  // black here; red comes from the missing-field check. The company and title fields below work
  // the same way.
  const QString text = v().stringValue(out(O::yourNameField));
  profiler_->setYourName(text);
  if (!text.isEmpty()) v().setTextColor(out(O::yourNameLabel), Color::Black);
}

void ContactSupportWindowController::yourCompanyFieldAction() {
  const QString text = v().stringValue(out(O::yourCompanyField));
  profiler_->setYourCompany(text);
  if (!text.isEmpty()) v().setTextColor(out(O::yourCompanyLabel), Color::Black);
}

void ContactSupportWindowController::endUserCompanyFieldAction() {
  const QString text = v().stringValue(out(O::endUserCompanyField));
  profiler_->setEndUserCompany(text);
  if (!text.isEmpty()) v().setTextColor(out(O::endUserCompanyLabel), Color::Black);
}

void ContactSupportWindowController::emailFieldAction() {
  if (!v().stringValue(out(O::emailField)).isEmpty()) v().setTextColor(out(O::emailLabel), Color::Black);
}

void ContactSupportWindowController::titleFieldAction() {
  const QString text = v().stringValue(out(O::titleField));
  profiler_->setTitle(text);
  if (!text.isEmpty()) v().setTextColor(out(O::titleLabel), Color::Black);
}

void ContactSupportWindowController::requesterTypeAction() {
  const QString popUp = out(O::requesterType);
  // Stores the untranslated represented object, such as "reseller", rather than the title on
  // screen, since later code compares against it.
  profiler_->setRequesterType(v().representedObjectOfSelectedItem(popUp));
  const int index = v().indexOfSelectedItem(popUp);
  v().setTextColor(out(O::requesterTypeLabel), index == 0 ? Color::Red : Color::Black);
  // Index 0 is no choice and 1 is the end user, whose own company is the end user's company.
  // Reseller at 2 and third-party at 3 have to name it separately, so the field, label and
  // asterisk appear.
  const bool endUserCompanyHidden = index < 2;
  for (const char* control : {O::endUserCompanyLabel, O::endUserCompanyField, O::endUserCompanyStar})
    v().setHidden(out(control), endUserCompanyHidden);
}

// An occurrence pop-up's picker and its asterisk: faded out and hidden, or shown at once.
void ContactSupportWindowController::showOccurrencePicker(const QString& picker, const QString& star, bool shown) {
  for (const QString& control : {picker, star}) {
    v().setAlpha(control, shown ? 1 : 0, !shown);
    v().setHidden(control, !shown);
  }
}

void ContactSupportWindowController::occuredAction() {
  v().setTextColor(out(O::occuredLabel), Color::Black);
  const int index = v().indexOfSelectedItem(out(O::occuredPopUpButton));
  const QString picker = out(O::occuredDatePicker);
  const QString star = out(O::occuredStar);
  // Index 0 or none counts as unanswered, so the date is cleared and the label turns red. Index 1
  // takes the present moment. From 2 on, the picker appears and its date is used, with later
  // changes arriving through occuredDatePickerAction.
  if (index <= 1) {
    showOccurrencePicker(picker, star, false);
    if (index <= 0) {
      v().setTextColor(out(O::occuredLabel), Color::Red);
      profiler_->setOccuredDate(QDateTime());
    } else {
      profiler_->setOccuredDate(QDateTime::currentDateTime());
    }
  } else {
    showOccurrencePicker(picker, star, true);
    profiler_->setOccuredDate(v().dateValue(picker));
  }
}

void ContactSupportWindowController::occuredReplyAction() {
  v().setTextColor(out(O::occuredLabel), Color::Black);
  const int index = v().indexOfSelectedItem(out(O::occuredReplyPopUpButton));
  const QString picker = out(O::occuredDateReplyPicker);
  const QString star = out(O::occuredReplyStar);
  if (index <= 1) {
    showOccurrencePicker(picker, star, false);
    if (index <= 0) {
      v().setTextColor(out(O::occuredReplyLabel), Color::Red);
      profiler_->setOccuredDate(QDateTime());
    } else {
      v().setTextColor(out(O::occuredReplyLabel), Color::Black);
      profiler_->setOccuredDate(QDateTime::currentDateTime());
    }
  } else {
    v().setTextColor(out(O::occuredReplyLabel), Color::Black);
    showOccurrencePicker(picker, star, true);
    // The reply picker starts from the present time each time it is opened, and the stored date is
    // read back from it, so what the picker shows and what is stored agree.
    v().setDateValue(picker, QDateTime::currentDateTime());
    profiler_->setOccuredDate(v().dateValue(picker));
  }
}

void ContactSupportWindowController::occuredDatePickerAction() {
  profiler_->setOccuredDate(v().dateValue(out(O::occuredDatePicker)));
}

void ContactSupportWindowController::alreadySearchedInDBBoxAction() {
  profiler_->setAlreadySearchedInDB(v().state(out(O::alreadySearchedInDBCheckBox)));
}

void ContactSupportWindowController::agreeAction() {
  const bool on = v().state(out(O::agreeCheckBox));
  profiler_->setAgree(on);
  // Sending needs both the agreement and the gathered profile. Ticking the box before the profile
  // has arrived leaves the button off.
  v().setEnabled(out(O::sendButton), on && systemProfileRetrievedFlag_);
}

void ContactSupportWindowController::contactTypeChose() {
  if (chosenRow() == 2) {
    v().makeFirstResponder(QString());
    v().setHidden(out(O::missingInfosLabel), true);
    v().setTextColor(out(O::emailLabel), Color::Black);
    // The email block is faded rather than hidden. The other branch both unhides it and restores
    // its alpha, because updateContactViewAccordingToConnection may have hidden it in the
    // meantime.
    v().setAlpha(out(O::zendeskEmailView), 0, true);
    v().setAlpha(out(O::emailStatusLabel), 0, false);
    v().setEnabled(out(O::nextButton), true);
  } else {
    v().makeFirstResponder(out(O::emailField));
    v().setHidden(out(O::zendeskEmailView), false);
    v().setAlpha(out(O::zendeskEmailView), 1, true);
    // The address typed earlier is checked again, so its status message comes back with the block.
    checkEmailAddress();
  }
}

QString ContactSupportWindowController::pathPrefixFolder() const {
  // Falls back to the standard defaults when none were given. An existing folder is used as it is;
  // for another path the containing folder is used, so "/shows/main/intro" gives "/shows/main" if
  // intro is not a folder. Empty means the panel gets no starting folder.
  const UserDefaults& defaults = userDefaults_ ? *userDefaults_ : UserDefaults::standardUserDefaults();
  const QString prefix = defaults.stringForKey(QStringLiteral("Path Prefix"));
  if (prefix.isEmpty()) return QString();
  const QFileInfo info(prefix);
  return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

void ContactSupportWindowController::addDocument() {
  if (!alerts_) return;
  OpenPanelRequest request;
  request.directory = pathPrefixFolder();
  request.canChooseFiles = true;
  request.canChooseDirectories = false;
  request.allowsMultipleSelection = true;
  request.allowedExtensions = {QStringLiteral("vpls"), QStringLiteral("xpls")};
  const std::optional<QStringList> paths = alerts_->runOpenPanel(request);
  // No value means that the panel was cancelled. Chosen paths are appended without comparing them
  // with the list, so picking a file twice lists it twice.
  if (!paths) return;
  profiler_->documentsInvolved().append(*paths);
  v().reloadData(out(O::documentTableView));
}

void ContactSupportWindowController::removeDocument() {
  const QString table = out(O::documentTableView);
  const int row = v().selectedRow(table);
  QStringList& documents = profiler_->documentsInvolved();
  // The table may have no selection or be behind the list, so the row is checked before removal.
  // Selection and button are then reset, as the row number now refers to another document or to
  // none.
  if (row < 0 || row >= documents.size()) return;
  documents.removeAt(row);
  v().deselectAll(table);
  v().reloadData(table);
  v().setEnabled(out(O::removeDocumentButton), false);
}

bool ContactSupportWindowController::checkEmailAddress() {
  // Returns true when the address is invalid. Tabs, line breaks and spaces are removed first and
  // the cleaned text is written back, so a pasted address with a trailing newline passes.
  QString text = v().stringValue(out(O::emailField));
  text.remove(QLatin1Char('\t')).remove(QLatin1Char('\n')).remove(QLatin1Char('\r')).remove(QLatin1Char(' '));
  v().setStringValue(out(O::emailField), text);
  const QStringList parts = text.split(QLatin1Char('@'));
  bool valid;
  if (parts.size() == 2) {
    const QStringList pieces = parts.at(1).split(QLatin1Char('.'));
    valid = pieces.size() >= 2 && !pieces.at(0).isEmpty() && !pieces.at(1).isEmpty();
  } else {
    valid = text.isEmpty();
  }
  const QString status = out(O::emailStatusLabel);
  if (valid) {
    v().setAlpha(status, 0, false);
    v().setStringValue(status, QString());
    // The profile takes the address just when it passes, so after an invalid edit it still holds
    // the last one that did.
    profiler_->setEmail(text);
    return false;
  }
  // The label turns red when there is one "@" and the domain is wrong; otherwise an unfinished
  // address just brings up the status text.
  if (parts.size() == 2) v().setTextColor(out(O::emailLabel), Color::Red);
  v().setTextColor(status, Color::Red);
  v().setAlpha(status, 1, false);
  v().setStringValue(status, kInvalidEmail);
  return true;
}

bool ContactSupportWindowController::checkProfilerMissingInfos() {
  // Returns true when something is missing. All labels go back to black first, so a mark from an
  // earlier check does not outlive its cause.
  for (const char* label : {O::yourNameLabel, O::yourCompanyLabel, O::titleLabel, O::problemDescriptionLabel,
                            O::requesterTypeLabel, O::occuredLabel, O::endUserCompanyLabel})
    v().setTextColor(out(label), Color::Black);
  const QString description = v().stringValue(out(O::problemDescriptionTextView));
  // Line breaks are stored as a backslash followed by "n", so a description of two lines becomes
  // one line in the profile.
  profiler_->setProblemDescription(QString(description).replace(QLatin1Char('\n'), QStringLiteral("\\n")));

  bool missing = false;
  auto mark = [this, &missing](const char* label) {
    v().setTextColor(out(label), Color::Red);
    missing = true;
  };
  // The occurrence date is required for both uses of the page. Row 0 alone has the other fields,
  // so gathering logs asks for nothing more.
  if (!profiler_->hasOccuredDate() || v().titleOfSelectedItem(out(O::occuredPopUpButton)) == kSelectBelow)
    mark(O::occuredLabel);
  if (chosenRow() == 0) {
    // A field counts as filled when both the stored value and the visible text are non-empty. This
    // catches a value kept from a field since emptied, and a visible text that was never stored.
    auto empty = [this](const QString& kept, const char* field) {
      return kept.isEmpty() || v().stringValue(out(field)).isEmpty();
    };
    if (!v().isHidden(out(O::endUserCompanyField)) && empty(profiler_->endUserCompany(), O::endUserCompanyField))
      mark(O::endUserCompanyLabel);
    const QString requester = profiler_->requesterType();
    if (requester.isEmpty() || requester == kSelectBelow || v().titleOfSelectedItem(out(O::requesterType)) == kSelectBelow)
      mark(O::requesterTypeLabel);
    if (empty(profiler_->yourName(), O::yourNameField)) mark(O::yourNameLabel);
    if (empty(profiler_->yourCompany(), O::yourCompanyField)) mark(O::yourCompanyLabel);
    if (empty(profiler_->title(), O::titleField)) mark(O::titleLabel);
    if (empty(profiler_->problemDescription(), O::problemDescriptionTextView)) mark(O::problemDescriptionLabel);
  }
  v().setStringValue(out(O::missingInfosLabel), missing ? kMandatoryFields : QString());
  v().setHidden(out(O::missingInfosLabel), !missing);
  return missing;
}

// Unlike the new-ticket check it does not store the description. updateSelectedTicket reads it
// from the view when the ticket is sent.
bool ContactSupportWindowController::checkUpdateTickerMissingInfo() {
  v().setTextColor(out(O::replyDescriptionLabel), Color::Black);
  v().setTextColor(out(O::occuredReplyLabel), Color::Black);
  bool missing = false;
  if (!profiler_->hasOccuredDate() || v().titleOfSelectedItem(out(O::occuredReplyPopUpButton)) == kSelectBelow) {
    v().setTextColor(out(O::occuredReplyLabel), Color::Red);
    missing = true;
  }
  if (v().stringValue(out(O::replyDescriptionTextView)).isEmpty()) {
    v().setTextColor(out(O::replyDescriptionLabel), Color::Red);
    missing = true;
  }
  v().setStringValue(out(O::missingInfosLabel), missing ? kMandatoryFields : QString());
  v().setHidden(out(O::missingInfosLabel), !missing);
  return missing;
}

void ContactSupportWindowController::controlTextDidChange(const QString& outlet) {
  // Other fields are not checked while typing. A changed address also drops the offer to create an
  // account, which was made for the earlier one.
  if (outlet != QLatin1String(O::emailField)) return;
  checkEmailAddress();
  needToCreateNewUser_ = false;
}

bool ContactSupportWindowController::controlTextShouldEndEditing(const QString& outlet) {
  (void)outlet;
  // After a refused attempt to gather logs the marks are renewed whenever a field is left, so they
  // disappear as the form is filled. Leaving a field is always allowed, even with something
  // missing.
  if (triedToSend_) checkProfilerMissingInfos();
  return true;
}

void ContactSupportWindowController::textViewDidChangeText() {
  // The call does not say which text view changed, so both labels are coloured from their present
  // contents.
  v().setTextColor(out(O::replyDescriptionLabel),
                   v().stringValue(out(O::replyDescriptionTextView)).isEmpty() ? Color::Red : Color::Black);
  v().setTextColor(out(O::problemDescriptionLabel),
                   v().stringValue(out(O::problemDescriptionTextView)).isEmpty() ? Color::Red : Color::Black);
}

int ContactSupportWindowController::numberOfRowsInTableView(const QString& table) const {
  if (table == QLatin1String(O::ticketListingTableView)) return int(zendeskController_->relatedTickets().size());
  if (table == QLatin1String(O::documentTableView)) return int(profiler_->documentsInvolved().size());
  return 0;
}

QVariant ContactSupportWindowController::objectValue(const QString& table, const QString& column, int row) const {
  // Rejects rows outside the list, as a table may still ask for one after the data has shrunk. The
  // "tickets" column receives the whole entry, and another column receives its mark.
  if (row < 0 || row >= numberOfRowsInTableView(table)) return {};
  if (table == QLatin1String(O::ticketListingTableView)) {
    const QVariantMap& entry = zendeskController_->relatedTickets().at(row);
    if (column == QLatin1String("tickets")) return entry;
    return entry.value(QStringLiteral("selected"));
  }
  if (table == QLatin1String(O::documentTableView)) return profiler_->documentsInvolved().at(row);
  return {};
}

void ContactSupportWindowController::setObjectValue(const QString& table, const QString& column, int row,
                                                    const QVariant& value) {
  if (table != QLatin1String(O::ticketListingTableView) || column != QLatin1String("selected")) return;
  QList<QVariantMap>& tickets = zendeskController_->relatedTickets();
  if (row < 0 || row >= tickets.size()) return;
  // At most one ticket is marked: all marks are cleared before this row takes its value. Unticking
  // the marked row therefore leaves none and turns Continue off.
  for (QVariantMap& entry : tickets) entry.insert(QStringLiteral("selected"), false);
  tickets[row].insert(QStringLiteral("selected"), value.toBool());
  // Continue on the list follows the mark as it follows the selection.
  if (currentlyDisplayView_ == Page::Tickets) v().setEnabled(out(O::nextButton), value.toBool());
  v().reloadData(table);
}

void ContactSupportWindowController::tableViewSelectionDidChange(const QString& table) {
  const int row = v().selectedRow(table);
  if (table == QLatin1String(O::documentTableView)) {
    v().setEnabled(out(O::removeDocumentButton), row >= 0 && row < numberOfRowsInTableView(table));
    return;
  }
  if (table != QLatin1String(O::ticketListingTableView)) return;
  QList<QVariantMap>& tickets = zendeskController_->relatedTickets();
  // A valid row moves the mark to it. When the selection is lost the marks stay as they were, and
  // Continue is then set from the marks and not from the selection, so a marked ticket can still
  // be continued with.
  if (row >= 0 && row < tickets.size()) {
    for (int index = 0; index < tickets.size(); ++index)
      tickets[index].insert(QStringLiteral("selected"), index == row);
  }
  v().setEnabled(out(O::nextButton), false);
  for (const QVariantMap& entry : tickets) {
    if (entry.value(QStringLiteral("selected")).toBool()) {
      v().setEnabled(out(O::nextButton), true);
      break;
    }
  }
  v().reloadData(table);
}

int ContactSupportWindowController::selectedTicketIndex() const {
  const QList<QVariantMap>& tickets = zendeskController_->relatedTickets();
  // A selected row wins over a mark. The mark is the fallback once the table has lost its
  // selection, for instance after a reload.
  const int row = v().selectedRow(out(O::ticketListingTableView));
  if (row >= 0 && row < tickets.size()) return row;
  // Without a selected row, the ticket marked in the list.
  for (int index = 0; index < tickets.size(); ++index)
    if (tickets.at(index).value(QStringLiteral("selected")).toBool()) return index;
  return -1;
}

// Support folder.

void ContactSupportWindowController::retrieveXMLProfile() {
  // Does nothing while a profile is being gathered or when one is already there, so repeated
  // connection tests do not start it twice. The running flag is set before the work begins and
  // cleared in systemProfileRetrieved.
  if (XMLSystemProfileRunningRetrieving_ || systemProfileRetrievedFlag_) return;
  XMLSystemProfileRunningRetrieving_ = true;
  setInformationString(QStringLiteral("Retrieving System Profile. Be patient, this may take a while..."), Color::Black,
                       false);
  profiler_->gatherXmlSystemProfileThread();
}

void ContactSupportWindowController::systemProfileRetrieved() {
  v().setHidden(out(O::informationLabel), true);
  v().setHidden(out(O::indicator), true);
  v().setAnimating(out(O::indicator), false);
  systemProfileRetrievedFlag_ = true;
  // Has to be cleared before the last setInformationString call. With the flag still set, an empty
  // text would bring back the message about retrieving the profile.
  XMLSystemProfileRunningRetrieving_ = false;
  // These two pages kept their button off while waiting for the profile. Other pages have their
  // own conditions for it and are left alone.
  if (currentlyDisplayView_ == Page::Description || currentlyDisplayView_ == Page::Reply)
    v().setEnabled(out(O::nextButton), true);
  setInformationString(QString(), Color::Black, true);
}

int ContactSupportWindowController::osVersion() const {
  // Gives the second part of the version: "10.15.7" gives 15, while "12" has no second part and
  // gives -1. A part that is not a number gives 0.
  const QStringList pieces = applicationInfo_.value(QStringLiteral("macOSVersionString")).toString().split(QLatin1Char('.'));
  if (pieces.size() < 2) return -1;
  return pieces.at(1).toInt();
}

QString ContactSupportWindowController::supportFolderPath() const {
  // The folder and its archive differ just by ".zip", so a single path is stored and the other
  // derived: "/tmp/Support.zip" gives "/tmp/Support". Before any folder was made the result is
  // empty.
  QString path = zippedSupportFolderPath_;
  if (path.endsWith(QLatin1String(".zip"))) path.chop(4);
  return path;
}

void ContactSupportWindowController::createSupportFolderAtPath(const QString& parent) {
  folderTimer_.start();
  // Action 0 is a reply with files. The date shown in the reply picker replaces the stored one, so
  // it has to be taken before the folder name and log selection use it.
  if (zendeskCurrentAction_ == 0) {
    const QDateTime picked = v().dateValue(out(O::occuredDateReplyPicker));
    if (picked.isValid()) profiler_->setOccuredDate(picked);
  }
  if (delegate_) {
    // Asked again for each folder, so the files describe the application as it is now. An empty
    // answer leaves the earlier information in place.
    const QVariantMap fresh = delegate_->applicationInformationForSupport();
    if (!fresh.isEmpty()) {
      applicationInfo_ = fresh;
      profiler_->setApplicationName(fresh.value(QStringLiteral("bundleName")).toString());
      profiler_->setVersion(fresh.value(QStringLiteral("bundleVersion")).toString());
    }
  }
  const QDateTime occured = profiler_->occuredDate();
  const std::optional<QString> chosen =
      SupportFolder::choosePath(parent, applicationInfo_.value(QStringLiteral("bundleName")).toString(),
                                SupportFolder::localComputerName(), occured);
  // Without a free name nothing is written and no zip is started, so the form stays as it was and
  // the user can try again.
  if (!chosen) {
    if (alerts_) {
      AlertRequest alert;
      alert.messageText = QStringLiteral("Error");
      alert.informativeText =
          QStringLiteral("The support folder could not be made: every name is taken in %1.").arg(parent);
      alert.buttons = {QStringLiteral("OK")};
      alerts_->runModal(alert);
    }
    return;
  }
  const QString folder = QDir(parent).filePath(*chosen);
  if (!QDir().mkpath(folder)) console(QStringLiteral("Create Varnok Support Folder error: could not create %1").arg(folder));

  SupportFolder::saveApplicationInfosToFileAtPath(folder, *profiler_);
  SupportFolder::saveXmlSystemProfilerFileAtPath(folder, *profiler_);
  SupportFolder::saveCustomerInfosToFileAtPath(folder, *profiler_, applicationInfo_);
  if (delegate_ && delegate_->showInvolvedDocumentsView()) profiler_->copyDocumentsInvolvedFilesAtPath(folder);
  profiler_->copyActionsFolderToPath(folder);
  profiler_->copyPreferencesFilesAtPath(folder);
  profiler_->copyVideoDevicesPath(folder);
  profiler_->copyCrashLogToPath(folder);
  profiler_->copySystemLogsToPath(folder);
  // The delegate chooses files by the occurrence date. The list has to be set before
  // copySupportFilesAtPath just below uses it; without a delegate it is emptied, so an earlier
  // list is not copied again.
  profiler_->setSupportFilesPath(delegate_ ? delegate_->supportFilePathsWithDate(occured) : QStringList());
  profiler_->copySupportFilesAtPath(folder);
  profiler_->copyAjaDeviceSettingsAtPath(folder);
  // Set before logs are collected or zipped, as those steps and supportFolderPath work out the
  // folder from it.
  zippedSupportFolderPath_ = folder + QStringLiteral(".zip");

  // The system journal stands in for the newer systems' log collection: it runs wherever the
  // journal program is installed, whatever osVersion says.
  (void)osVersion();
  // Without a log collector the folder is zipped straight away. Otherwise this function returns
  // while the logs are still being collected, and logsCollected starts the zip.
  if (!profiler_->canCollectLogs()) {
    step(QStringLiteral("logs"), {{QStringLiteral("collected"), false}});
    zipContactSupportFolder();
    return;
  }
  showCollectLogWindow();
  profiler_->collectLogsToPath(folder);
}

void ContactSupportWindowController::showCollectLogWindow() {
  v().setStringValue(out(O::activityLogTextField), QStringLiteral("Collecting Logs..."));
  v().setAnimating(out(O::activityLogProgressIndicator), true);
  v().beginSheet(out(O::activityLogWindow));
}

void ContactSupportWindowController::showZippingLogWindow() {
  v().setStringValue(out(O::activityLogTextField), QStringLiteral("Zipping Log files..."));
  v().setAnimating(out(O::activityLogProgressIndicator), true);
  v().beginSheet(out(O::activityLogWindow));
}

void ContactSupportWindowController::logsCollected() {
  // The collecting sheet is closed first, because zipping opens the same sheet again with another
  // text.
  v().endSheet(out(O::activityLogWindow));
  step(QStringLiteral("logs"), {{QStringLiteral("collected"), true}});
  zipContactSupportFolder();
}

void ContactSupportWindowController::retrieveLogsFailed() {
  v().endSheet(out(O::activityLogWindow));
  step(QStringLiteral("logs"), {{QStringLiteral("collected"), false}});
}

void ContactSupportWindowController::zipContactSupportFolder() {
  showZippingLogWindow();
  const QFileInfo folder(supportFolderPath());
  step(QStringLiteral("folder"),
       {{QStringLiteral("path"), folder.absoluteFilePath()}, {QStringLiteral("ms"), folderTimer_.elapsed()}});
  zipTimer_.start();
  // The path is split into the parent folder, the folder name and the archive name:
  // "/tmp/Support.zip" is passed as "/tmp", "Support" and "Support.zip".
  profiler_->zipSupportFolder(folder.absolutePath(), folder.fileName(), QFileInfo(zippedSupportFolderPath_).fileName());
}

void ContactSupportWindowController::supportFolderZipped() {
  v().endSheet(out(O::activityLogWindow));
  v().setAnimating(out(O::activityLogProgressIndicator), false);
  const uint64_t size = SupportFolder::folderSizeAtPath(supportFolderPath());
  // Exactly at the limit still counts as small enough. The flag is handed to the desk client as
  // well and has to be set before the switch, since the work started there uses it for its texts
  // and choices.
  supportFolderWasTooLarge_ = size > SupportFolder::kSizeLimit;
  zendeskController_->setSupportFolderWasTooLarge(supportFolderWasTooLarge_);
  step(QStringLiteral("zip"), {{QStringLiteral("path"), zippedSupportFolderPath_},
                               {QStringLiteral("exit"), 0},
                               {QStringLiteral("bytes"), qint64(size)},
                               {QStringLiteral("tooLarge"), supportFolderWasTooLarge_},
                               {QStringLiteral("ms"), zipTimer_.elapsed()}});
  // Action 2 just saved the files, 1 goes on to create a ticket and 0 to update one. This is where
  // the separate routes part again after sharing the folder and zip steps.
  switch (zendeskCurrentAction_) {
    case 2: finishGatherOnly(); break;
    case 1: submitTheTicketToZendesk(); break;
    case 0:
      // A reply whose folder is too large is sent at once without an upload. The text then carries
      // the warning added by ticketDescriptionWithCheckingTooLargeSupportFolder.
      if (supportFolderWasTooLarge_) {
        uploadRefused_ = false;
        updateSelectedTicket(std::nullopt);
      } else {
        v().setAnimating(out(O::uploadingIndicator), true);
        showUploadingFilesWindow();
        uploadRefused_ = false;
        zendeskController_->uploadFilesAtPath(zippedSupportFolderPath_);
      }
      break;
    default: break;
  }
}

void ContactSupportWindowController::supportFolderZipFailed(int exitStatus) {
  // A failed zip ends the task: the sheet closes, no ticket is sent and the form stays open. Size
  // and limit are reported as null because they were not measured.
  v().endSheet(out(O::activityLogWindow));
  v().setAnimating(out(O::activityLogProgressIndicator), false);
  console(QStringLiteral("Support folder zip error: zip exit status %1 for %2").arg(exitStatus).arg(zippedSupportFolderPath_));
  step(QStringLiteral("zip"), {{QStringLiteral("path"), zippedSupportFolderPath_},
                               {QStringLiteral("exit"), exitStatus},
                               {QStringLiteral("bytes"), QJsonValue(QJsonValue::Null)},
                               {QStringLiteral("tooLarge"), QJsonValue(QJsonValue::Null)},
                               {QStringLiteral("ms"), zipTimer_.elapsed()}});
  if (!alerts_) return;
  AlertRequest alert;
  alert.messageText = QStringLiteral("Error");
  alert.informativeText = QStringLiteral("The support files could not be compressed (zip exit status %1).").arg(exitStatus);
  alert.buttons = {QStringLiteral("OK")};
  alerts_->runModal(alert);
}

QString ContactSupportWindowController::ticketDescriptionWithCheckingTooLargeSupportFolder(
    const QString& description) const {
  // The warning needs both the flag and the name of an archive. A ticket without files clears the
  // flag first, so an earlier oversized folder does not add the warning to it.
  if (!supportFolderWasTooLarge_ || zippedSupportFolderPath_.isEmpty()) return description;
  return description +
         QStringLiteral("\n\nWarning: The zipped logs file %1 was too large to be sent to the support desk (max 7MB). "
                        "It should be sent through a FTP server or another file sharing service.")
             .arg(QFileInfo(zippedSupportFolderPath_).fileName());
}

void ContactSupportWindowController::gatherAndSave() {
  if (checkProfilerMissingInfos()) {
    // From now on controlTextShouldEndEditing repeats the check as fields are left.
    triedToSend_ = true;
    shakeWindow();
    return;
  }
  if (!alerts_) return;
  OpenPanelRequest request;
  request.prompt = QStringLiteral("Save");
  request.directory = pathPrefixFolder();
  request.canChooseFiles = false;
  request.canChooseDirectories = true;
  request.allowsMultipleSelection = false;
  request.canCreateDirectories = true;
  const std::optional<QStringList> chosen = alerts_->runOpenPanel(request);
  if (!chosen || chosen->isEmpty()) return;
  // Set after the panel was accepted, so cancelling changes nothing. It makes supportFolderZipped
  // stop at the result page instead of contacting the desk.
  zendeskCurrentAction_ = 2;
  createSupportFolderAtPath(chosen->first());
}

void ContactSupportWindowController::finishGatherOnly() {
  const QString desk = settings_.supportDeskAddress;
  QString text;
  // Both texts tell where the files are and where to go next. The one for an oversized archive
  // adds that it has to be shared some other way.
  if (!supportFolderWasTooLarge_) {
    text = QStringLiteral(
               "All the files required for support have been gathered and compressed in one file.\nYou can find the "
               "file here:\n%1\n\nNow you will need to either create or update a support ticket on our support desk "
               "from a computer with Internet access.\n\nYou can access our support desk here: %2")
               .arg(supportFolderPath(), desk);
  } else {
    text = QStringLiteral(
               "All the files required for support have been gathered and compressed in one file.\n\nYou can find the "
               "file here\n%1\n\nNow you will need to either create or update a support ticket on our support desk "
               "from a computer with internet access.\nYou can access our support desk here: ")
               .arg(supportFolderPath()) +
           QLatin1Char('"') + desk + QLatin1Char('"') +
           QStringLiteral(
               "\n\nNote that the zip file is too big (over the 7MB limit) and you won't be able to attach it on the "
               "support desk. Before going on our support desk upload this file to an FTP server or a file sharing "
               "service and send us the link and credentials when you create the support ticket.");
  }
  showResult(kAlmostDone, text, {desk});
}

void ContactSupportWindowController::showResult(const QString& title, const QString& text, const QStringList& links) {
  v().setStringValue(out(O::thankYouTitleField), title);
  // The text has to be in place before the links, as each link is attached to its first occurrence
  // in it. An empty address, or one the text does not contain, is skipped.
  v().setStringValue(out(O::thankYouTextView), text);
  for (const QString& link : links)
    if (!link.isEmpty() && text.contains(link)) v().setHyperlink(out(O::thankYouTextView), link);
  showThankYouView();
  step(QStringLiteral("result"), {{QStringLiteral("title"), title}, {QStringLiteral("text"), text}});
}

// Desk work.

// A request that follows a desk answer starts once the client has finished with that answer.
void ContactSupportWindowController::afterThisReply(std::function<void()> work) {
  // A zero timer runs the work from the event loop, after the present callback has returned, and
  // drops it if the controller is gone by then.
  QTimer::singleShot(0, this, std::move(work));
}

void ContactSupportWindowController::emailStep() {
  if (checkEmailAddress()) {
    shakeWindow();
    return;
  }
  v().setTextColor(out(O::emailLabel), Color::Black);
  // checkEmailAddress accepts an empty field, so the address is required here. It shows the same
  // red message and shake as an invalid one.
  if (profiler_->email().isEmpty() || v().stringValue(out(O::emailField)).isEmpty()) {
    v().setTextColor(out(O::emailLabel), Color::Red);
    v().setTextColor(out(O::emailStatusLabel), Color::Red);
    v().setAlpha(out(O::emailStatusLabel), 1, false);
    v().setStringValue(out(O::emailStatusLabel), kInvalidEmail);
    shakeWindow();
    return;
  }
  v().setStringValue(out(O::emailStatusLabel), QString());
  v().setTextColor(out(O::emailLabel), Color::Black);
  // The desk has already said that this address is unknown, and the user pressed Continue again to
  // accept a new account. The form opens without another lookup, and submitNewTicket creates the
  // account first.
  if (needToCreateNewUser_) {
    hideAllViewInContentView();
    showSubmitView();
    return;
  }
  setInformationString(QStringLiteral("Validating email address…"), Color::Black, false);
  zendeskController_->getUserInfoWithZendeskEmail(profiler_->email());
  // Off while the lookup runs, so the same address is not asked for twice. userInfoRetrieved turns
  // it on again or leads to another page.
  v().setEnabled(out(O::nextButton), false);
}

void ContactSupportWindowController::userInfoRetrieved() {
  setInformationString(QString(), Color::Black, true);
  const int state = zendeskController_->zendeskUserState();
  step(QStringLiteral("lookup"), {{QStringLiteral("state"), state},
                                  {QStringLiteral("user"), jsonText(zendeskController_->zendeskUserID())},
                                  {QStringLiteral("organization"), zendeskController_->organizationID()},
                                  {QStringLiteral("name"), jsonText(zendeskController_->userName())}});
  const int row = chosenRow();
  const QString status = out(O::emailStatusLabel);
  // State 2 is an address the desk does not know, 1 a user still to be verified, and 0 one that
  // can be used at once.
  switch (state) {
    case 2:
      if (row == 0 || row == 1) {
        v().setAlpha(status, 1, false);
        v().setTextColor(status, Color::Red);
        // An update needs an existing user, so the address has to be corrected. A new ticket can
        // go on: needToCreateNewUser_ makes the next press of Continue open the form.
        if (row == 1) {
          v().setStringValue(status,
                             QStringLiteral("Email does not exist in our support desk.\nPlease verify it and try again."));
        } else {
          v().setStringValue(status, QStringLiteral("Email does not exist in our support desk.\nClick on continue to "
                                                    "create a new account with\nemail address %1")
                                         .arg(profiler_->email()));
          needToCreateNewUser_ = true;
        }
        v().setEnabled(out(O::nextButton), true);
      }
      shakeWindow();
      break;
    case 1:
      // Put off until the client has finished with the lookup answer, because this starts another
      // request on it. Continue is enabled meanwhile, so the user can try again.
      afterThisReply([this] { zendeskController_->verifyUserWithEmail(profiler_->email()); });
      v().setEnabled(out(O::nextButton), true);
      break;
    case 0:
      v().setTextColor(status, Color::Verified);
      v().setAlpha(status, 1, true);
      v().setHidden(out(O::verifiedImageView), false);
      v().setAlpha(out(O::verifiedImageView), 1, true);
      v().setStringValue(status, QStringLiteral("Email address is valid"));
      if (row == 1) {
        v().setHidden(out(O::noTicketsFoundField), true);
        v().setHidden(out(O::ticketListingTableView), false);
        // The page changes after the pause, not at once, so that the green confirmation can be
        // seen. The listing itself is requested after the pause too.
        delayPerformer_(kDelayMilliseconds, [this] { showListingTicketsAfterDelay(); });
      } else if (row == 0) {
        delayPerformer_(kDelayMilliseconds, [this] { showSubmitViewAfterDelay(); });
      }
      break;
    default: break;
  }
}

void ContactSupportWindowController::userHasBeenVerified() {
  // With row 1 the wizard moves on to the ticket list by itself. For a new ticket nothing happens
  // here and the user presses Continue again.
  if (chosenRow() == 1) afterThisReply([this] { showListingTicketsAfterDelay(); });
}

void ContactSupportWindowController::userInfoRetrievedFailed() {
  // The alert is modal, so the page changes after it has been closed. Without a presenter the
  // wizard goes to log gathering straight away.
  if (alerts_) {
    AlertRequest alert;
    alert.messageText = QStringLiteral("Connection failed !");
    alert.informativeText =
        QStringLiteral("This version of \"Contact Support\" can not connect to the Varnok Support Desk. Thus, you can "
                       "only use \"Gather Logs\" and create a ticket from a web browser:\n") +
        settings_.supportDeskAddress + QStringLiteral("/") +
        QStringLiteral("\n\nMake sure to update your Varnok application to the latest version if you want to be able "
                       "to Submit or Update a ticket online.");
    alert.buttons = {QStringLiteral("OK")};
    alerts_->runModal(alert);
  }
  gotoContactViewAndChooseGatherLogs();
}

void ContactSupportWindowController::ticketListingRetrieved() {
  v().setAnimating(out(O::listingIndicator), false);
  const QList<QVariantMap>& tickets = zendeskController_->relatedTickets();
  QJsonArray listed;
  for (const QVariantMap& entry : tickets)
    listed.append(QJsonObject{{QStringLiteral("ticketID"), entry.value(QStringLiteral("ticketID")).toString()},
                              {QStringLiteral("subject"), entry.value(QStringLiteral("subject")).toString()},
                              {QStringLiteral("applicationTag"),
                               entry.value(QStringLiteral("zendeskApplicationTag")).toString()}});
  step(QStringLiteral("listing"), {{QStringLiteral("tickets"), listed}});
  const QString table = out(O::ticketListingTableView);
  const QString noTickets = out(O::noTicketsFoundField);
  // Either the table or the message is visible, not both. The message repeats the address, so that
  // a mistyped one can be noticed.
  if (!tickets.isEmpty()) {
    v().setHidden(noTickets, true);
    v().setHidden(table, false);
    v().reloadData(table);
  } else {
    v().setStringValue(noTickets, QStringLiteral("No Tickets found for this email address:\n%1.\n\nVerify your email "
                                                 "address or submit a new ticket.")
                                      .arg(profiler_->email()));
    v().setHidden(table, true);
    v().setHidden(noTickets, false);
  }
}

void ContactSupportWindowController::clearTooLargeFlags() {
  // The controller and the desk client each hold a copy of this flag, and both have to be cleared
  // for a ticket without files.
  supportFolderWasTooLarge_ = false;
  zendeskController_->setSupportFolderWasTooLarge(false);
}

void ContactSupportWindowController::submitNewTicket() {
  // Takes the focus from the field being edited before the check reads the form.
  v().makeFirstResponder(QString());
  if (checkProfilerMissingInfos()) {
    shakeWindow();
    return;
  }
  // An end user's own company is also the end user's company. The separate field is hidden for
  // this choice, so its value is filled in from here.
  if (profiler_->requesterType() == QLatin1String("end-user")) profiler_->setEndUserCompany(profiler_->yourCompany());
  // The account has to exist before the ticket. newUserCreated clears the flag and calls this
  // function again, which then passes this point and goes on to the files or the ticket.
  if (needToCreateNewUser_) {
    zendeskController_->createUserWithEmail(profiler_->email(), profiler_->yourName());
    return;
  }
  if (!v().state(out(O::attachFileCheckBox))) {
    // No folder goes with this ticket, so no earlier folder's size may speak for it.
    clearTooLargeFlags();
    submitTheTicketToZendesk();
    return;
  }
  createSupportFolderAtPath(desktopFolderPath_);
}

void ContactSupportWindowController::newUserCreated() {
  // Cleared before submitNewTicket runs again, or it would ask for another account instead of
  // sending the ticket. newUserCreated_ stays set, so the result text can explain how to set a
  // password.
  needToCreateNewUser_ = false;
  newUserCreated_ = true;
  step(QStringLiteral("create-user"), {{QStringLiteral("user"), jsonText(zendeskController_->zendeskUserID())}});
  afterThisReply([this] { submitNewTicket(); });
}

void ContactSupportWindowController::submitTheTicketToZendesk() {
  // With files attached, the upload comes first, since the ticket refers to it by token.
  // filesUploadedWithToken then sends the ticket. Without files it is sent here with no token.
  if (v().state(out(O::attachFileCheckBox))) {
    v().setAnimating(out(O::uploadingIndicator), true);
    showUploadingFilesWindow();
    uploadRefused_ = false;
    zendeskController_->uploadFilesAtPath(zippedSupportFolderPath_);
    return;
  }
  uploadRefused_ = false;
  sendNewTicket(std::nullopt);
}

void ContactSupportWindowController::sendNewTicket(const std::optional<QString>& token) {
  const bool endUser = profiler_->requesterType() == QLatin1String("end-user");
  // For an end user the company is sent once, as the end-user company, so the other value is
  // emptied for this call. It is filled again from the field afterwards, or a later check would
  // report it as missing.
  if (endUser) profiler_->setYourCompany(QString());
  zendeskController_->createZendeskTicketWithUploadToken(
      token, profiler_->yourName(), profiler_->email(), profiler_->title(),
      ticketDescriptionWithCheckingTooLargeSupportFolder(profiler_->problemDescription()), profiler_->yourCompany(),
      profiler_->endUserCompany());
  profiler_->setYourCompany(v().stringValue(out(O::yourCompanyField)));
}

void ContactSupportWindowController::updateSelectedTicket(const std::optional<QString>& token) {
  const int ticket = selectedTicketIndex();
  // With no ticket selected or marked nothing can be sent. The upload sheet may already be open at
  // this point, so it is closed before the window shakes.
  if (ticket < 0) {
    v().endSheet(out(O::uploadingFilesWindow));
    v().setAnimating(out(O::uploadingIndicator), false);
    shakeWindow();
    return;
  }
  const QString ticketID = zendeskController_->relatedTickets().at(ticket).value(QStringLiteral("ticketID")).toString();
  zendeskController_->updateZendeskTicketWithUploadToken(
      token, ticketID, ticketDescriptionWithCheckingTooLargeSupportFolder(v().stringValue(out(O::replyDescriptionTextView))),
      profiler_->email());
}

void ContactSupportWindowController::filesUploadedWithToken(const std::optional<QString>& token) {
  step(QStringLiteral("upload"), {{QStringLiteral("token"), jsonText(token)}});
  // A missing token means that the desk refused the files. The ticket is sent all the same, and
  // the result text then asks the user to deliver the files another way.
  uploadRefused_ = !token.has_value();
  if (zendeskCurrentAction_ == 0)
    updateSelectedTicket(token);
  else if (zendeskCurrentAction_ == 1)
    sendNewTicket(token);
}

void ContactSupportWindowController::updateTicketFromRelatedTickets() {
  if (checkUpdateTickerMissingInfo()) {
    shakeWindow();
    return;
  }
  if (v().state(out(O::attachFileReplyCheckBox))) {
    // Set at the press and not when the page opens, because it depends on the check box. Action 0
    // leads the zip and upload callbacks back to updateSelectedTicket.
    zendeskCurrentAction_ = 0;
    createSupportFolderAtPath(desktopFolderPath_);
    return;
  }
  // A reply without files is sent directly. The value 4 matches none of the branches in the zip
  // and upload callbacks, so they would not act on it.
  zendeskCurrentAction_ = 4;
  clearTooLargeFlags();
  uploadRefused_ = false;
  updateSelectedTicket(std::nullopt);
}

void ContactSupportWindowController::zendeskTicketSentSuccessFullyWithTicketUniqueID(
    const std::optional<QString>& ticketID) {
  v().endSheet(out(O::uploadingFilesWindow));
  v().setAnimating(out(O::uploadingIndicator), false);
  step(QStringLiteral("ticket"), {{QStringLiteral("created"), jsonText(ticketID)}});
  const QString number = ticketID.value_or(QString());
  const QString desk = settings_.supportDeskAddress;
  const QString ticketAddress = desk + QStringLiteral("/tickets/") + number;
  // Missing files are told first, even for a new account, since the user still has something to
  // do. A new account comes next, and the plain confirmation is the last case.
  if (supportFolderWasTooLarge_ || uploadRefused_) {
    QString text = QStringLiteral(
                       "A new ticket (%1) has been created on our support desk\nbut some files could not be uploaded "
                       "as they are too big.\nWe have gathered and compressed all of them in one file that you can "
                       "find here:\n%2\n\nPlease upload this file to an FTP server or a file sharing service,\nand "
                       "send us the link through the support desk:\n%3\n\nWe will get back to you as soon as we have "
                       "received all the required files.")
                       .arg(number, supportFolderPath(), ticketAddress);
    // A refused upload is told as such: the files did not go, whatever their size.
    if (!supportFolderWasTooLarge_) text.replace(kTooBig, kNotUploaded);
    showResult(kAlmostDone, text, {ticketAddress});
  } else if (newUserCreated_) {
    const QString text =
        QStringLiteral(
            "We have now created a new Account and a new Ticket in our support desk\nusing the email address that you "
            "provided %1.\n\nClick on the link below to set a password for your new account.\n%2\n\nOnce set, you "
            "will be able to review the status of your request and\nadd additional comments to your ticket "
            "%3\n\nHere is the url to your ticket if needed (login required):\n%4\n\nWe have also sent you an email "
            "with the confirmation ticket.\nYou can simply reply to that email to update your ticket.\n\nWe will get "
            "back to you shortly!")
            .arg(profiler_->email(), desk + QStringLiteral("/access/help"), number, ticketAddress);
    // Cleared once told, so that a second ticket from the same window gets the ordinary
    // confirmation.
    newUserCreated_ = false;
    showResult(kThankYou, text, {ticketAddress, desk + QStringLiteral("/access/help")});
  } else {
    const QString text =
        QStringLiteral(
            "A new support ticket (#%1) has now been created.\nYou can review the status of your ticket and add "
            "additional comments\n by following this link:\n%2\n\nA confirmation email has been sent to this address: "
            "%3.\n\nWe will get back to you shortly!")
            .arg(number, ticketAddress, profiler_->email());
    showResult(kThankYou, text, {ticketAddress});
  }
}

void ContactSupportWindowController::zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(
    const std::optional<QString>& ticketID) {
  v().endSheet(out(O::uploadingFilesWindow));
  v().setAnimating(out(O::uploadingIndicator), false);
  step(QStringLiteral("update"), {{QStringLiteral("updated"), jsonText(ticketID)}});
  const int ticket = selectedTicketIndex();
  // The text names the ticket by its subject, so without a selected or marked entry no result page
  // is shown.
  if (ticket < 0) return;
  const QString number = ticketID.value_or(QString());
  const QString ticketAddress = settings_.supportDeskAddress + QStringLiteral("/tickets/") + number;
  if (supportFolderWasTooLarge_ || uploadRefused_) {
    QString text = QStringLiteral(
                       "Your support ticket has been updated but some files could not be uploaded as they are too "
                       "big.\nWe have gathered and compressed all of them in one file that you can find here:\n%1\n\n"
                       "To complete the process, upload this file to an FTP server or a file sharing service and send "
                       "us the link through the support desk:\n%2")
                       .arg(supportFolderPath(), ticketAddress);
    // The update text contains the same phrase as the new-ticket text, so the same replacement
    // turns "too big" into a refused upload.
    if (!supportFolderWasTooLarge_) text.replace(kTooBig, kNotUploaded);
    showResult(kAlmostDone, text, {supportFolderPath(), ticketAddress});
  } else {
    const QString subject = zendeskController_->relatedTickets().at(ticket).value(QStringLiteral("subject")).toString();
    const QString text = QStringLiteral(
                             "Your ticket (#%1 - %2) has been updated.\n\nTo review the status of the ticket and add "
                             "additional comments, follow the link below:\n%3\n\nAn email has been sent to this "
                             "address: %4.\n\nWe will get back to you shortly!")
                             .arg(number, subject, ticketAddress, profiler_->email());
    showResult(kThankYou, text, {ticketAddress});
  }
}

void ContactSupportWindowController::creationTicketFailedErrorDescription(const QString& text) {
  step(QStringLiteral("ticket"), {{QStringLiteral("failed"), text}});
  // Remaining requests are cancelled and the upload sheet closed before the result page appears,
  // as the sheet would otherwise stay above it. Back then returns to the form with its contents
  // kept.
  zendeskController_->cancelZendeskConnection();
  if (v().isSheetVisible(out(O::uploadingFilesWindow))) cancelUpload();
  showResult(QStringLiteral("Error!"), text, {settings_.supportDeskAddress});
}

void ContactSupportWindowController::updateTicketFailedErrorDescription(const QString& text) {
  step(QStringLiteral("update"), {{QStringLiteral("failed"), text}});
  zendeskController_->cancelZendeskConnection();
  if (v().isSheetVisible(out(O::uploadingFilesWindow))) cancelUpload();
  showResult(QStringLiteral("Error!"), text, {settings_.supportDeskAddress});
}

void ContactSupportWindowController::creationTicketCanceled() {
  // A cancellation may be reported after cancelUpload has already closed the sheet, so it is ended
  // just while visible.
  if (!v().isSheetVisible(out(O::uploadingFilesWindow))) return;
  v().endSheet(out(O::uploadingFilesWindow));
  v().setAnimating(out(O::uploadingIndicator), false);
}

void ContactSupportWindowController::zendeskConnectionDidFail() { gotoContactViewAndChooseGatherLogs(); }

void ContactSupportWindowController::cancelUpload() {
  // Stops the request before closing the sheet. The page does not change, so the user is back at
  // the form and can send again.
  zendeskController_->cancelZendeskConnection();
  v().endSheet(out(O::uploadingFilesWindow));
  v().setAnimating(out(O::uploadingIndicator), false);
}

void ContactSupportWindowController::viewTicketOnline() {
  const int row = v().selectedRow(out(O::ticketListingTableView));
  const QList<QVariantMap>& tickets = zendeskController_->relatedTickets();
  // Goes by the selected row alone and ignores the mark, so without a selection nothing is opened.
  if (row < 0 || row >= tickets.size()) return;
  const QUrl url(settings_.supportDeskAddress + QStringLiteral("/tickets/") +
                 tickets.at(row).value(QStringLiteral("ticketID")).toString());
  // The scheme is tested as well because an empty desk address gives "/tickets/12", which is a
  // valid relative URL but nothing a browser could open.
  if (url.isValid() && !url.scheme().isEmpty()) {
    v().openURL(url);
    console(QStringLiteral("Opened successfully."));
  } else {
    console(QStringLiteral("Failed to open URL."));
  }
}

void ContactSupportWindowController::showFilesAttachedExplanationWindow() {
  v().beginSheet(out(O::filesAttachedExplanationWindow));
}

void ContactSupportWindowController::closeFilesAttachedExplanationWindow() {
  v().endSheet(out(O::filesAttachedExplanationWindow));
}

void ContactSupportWindowController::showUploadingFilesWindow() { v().beginSheet(out(O::uploadingFilesWindow)); }

void ContactSupportWindowController::ticketFieldsInfoRetrievedWithFieldUniqueID(const QString& fieldID) {
  QJsonArray options;
  for (const QVariantMap& option : zendeskController_->ticketFieldsInfoDict().value(fieldID))
    options.append(QJsonObject{{QStringLiteral("name"), option.value(QStringLiteral("name")).toString()},
                               {QStringLiteral("value"), option.value(QStringLiteral("value")).toString()}});
  step(QStringLiteral("field"), {{QStringLiteral("id"), fieldID}, {QStringLiteral("options"), options}});
  // Reads the fields one after another: each answer asks for the first one not yet in the
  // dictionary, so after the first field comes the second, then the third. This relies on the
  // client storing a field before it calls here. When all are present, the computer model is
  // looked up.
  for (const QString& field : kTicketFields) {
    if (!zendeskController_->ticketFieldsInfoDict().contains(field)) {
      zendeskController_->getTicketFieldsInfoWithID(field);
      return;
    }
  }
  profiler_->getDeviceModelName();
}

void ContactSupportWindowController::deviceModelNameRetrieved() {
  // Started after the last field was read, so the options the model name is matched with are
  // already there. A missing name is passed on as it is and reported as null.
  zendeskController_->setZendeskFieldTagForDeviceModelName(profiler_->deviceModelName());
  step(QStringLiteral("model"), {{QStringLiteral("name"), jsonText(profiler_->deviceModelName())},
                                 {QStringLiteral("tag"), zendeskController_->zendeskFieldTagForDeviceModelName()}});
}
