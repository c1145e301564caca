#include "ContactSupportWindowController.h"

#include "AlertPresenter.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

ContactSupportWindowController::ContactSupportWindowController(const QVariantMap& applicationInfo,
                                                               ContactSupportWindowController_Delegate* delegate,
                                                               const SupportSettings& settings, AlertPresenter* alerts,
                                                               const ProfilerSources& sources, QObject* parent)
    : QObject(parent),
      delegate_(delegate),
      settings_(settings),
      alerts_(alerts),
      profiler_(std::make_unique<Profiler>(this, sources)),
      zendeskController_(std::make_unique<ZendeskController>(this, settings, alerts)),
      applicationInfo_(applicationInfo) {}

ContactSupportWindowController::~ContactSupportWindowController() = default;

void ContactSupportWindowController::showWindow() { }
void ContactSupportWindowController::done() { }
void ContactSupportWindowController::hideAllViewInContentView() { }
void ContactSupportWindowController::showContactView() { }
void ContactSupportWindowController::showSubmitView() { }
void ContactSupportWindowController::showGatherLogsView() { }
void ContactSupportWindowController::showTicketsView() { }
void ContactSupportWindowController::showUpdateView() { }
void ContactSupportWindowController::showThankYouView() { }
void ContactSupportWindowController::showSubmitViewAfterDelay() { }
void ContactSupportWindowController::showListingTicketsAfterDelay() { }
void ContactSupportWindowController::performContinueAction() { }
void ContactSupportWindowController::nextButtonPushed() { }
void ContactSupportWindowController::previousButtonPushed() { }
void ContactSupportWindowController::makeContinueButtonAsNext() { }
void ContactSupportWindowController::makeContinueButtonAsSubmitNewTicket() { }
void ContactSupportWindowController::makeContinueButtonAsUpdateTicket() { }
void ContactSupportWindowController::makeContinueButtonAsGatherAndSave() { }
void ContactSupportWindowController::makeContinueButtonAsDone() { }
void ContactSupportWindowController::checkConnectionToZendesk() { }
void ContactSupportWindowController::updateContactViewAccordingToConnection() { }
void ContactSupportWindowController::gotoContactViewAndChooseGatherLogs() { }
void ContactSupportWindowController::setInformationString(const QString& text, ContactSupportView::Color color, bool hideIndicator) { (void)text; (void)color; (void)hideIndicator; }
void ContactSupportWindowController::shakeWindow() { }
void ContactSupportWindowController::yourNameFieldAction() { }
void ContactSupportWindowController::yourCompanyFieldAction() { }
void ContactSupportWindowController::endUserCompanyFieldAction() { }
void ContactSupportWindowController::emailFieldAction() { }
void ContactSupportWindowController::titleFieldAction() { }
void ContactSupportWindowController::requesterTypeAction() { }
void ContactSupportWindowController::occuredAction() { }
void ContactSupportWindowController::occuredReplyAction() { }
void ContactSupportWindowController::occuredDatePickerAction() { }
void ContactSupportWindowController::alreadySearchedInDBBoxAction() { }
void ContactSupportWindowController::agreeAction() { }
void ContactSupportWindowController::contactTypeChose() { }
void ContactSupportWindowController::addDocument() { }
void ContactSupportWindowController::removeDocument() { }
bool ContactSupportWindowController::checkEmailAddress() { return false; }
bool ContactSupportWindowController::checkProfilerMissingInfos() { return false; }
bool ContactSupportWindowController::checkUpdateTickerMissingInfo() { return false; }
void ContactSupportWindowController::controlTextDidChange(const QString& outlet) { (void)outlet; }
bool ContactSupportWindowController::controlTextShouldEndEditing(const QString& outlet) { (void)outlet; return false; }
void ContactSupportWindowController::textViewDidChangeText() { }
int ContactSupportWindowController::numberOfRowsInTableView(const QString& table) const { (void)table; return 0; }
QVariant ContactSupportWindowController::objectValue(const QString& table, const QString& column, int row) const { (void)table; (void)column; (void)row; return {}; }
void ContactSupportWindowController::setObjectValue(const QString& table, const QString& column, int row, const QVariant& value) { (void)table; (void)column; (void)row; (void)value; }
void ContactSupportWindowController::tableViewSelectionDidChange(const QString& table) { (void)table; }
void ContactSupportWindowController::retrieveXMLProfile() { }
void ContactSupportWindowController::createSupportFolderAtPath(const QString& parent) { (void)parent; }
int ContactSupportWindowController::osVersion() const { return 0; }
void ContactSupportWindowController::zipContactSupportFolder() { }
QString ContactSupportWindowController::ticketDescriptionWithCheckingTooLargeSupportFolder(const QString& description) const { (void)description; return {}; }
void ContactSupportWindowController::gatherAndSave() { }
void ContactSupportWindowController::showCollectLogWindow() { }
void ContactSupportWindowController::showZippingLogWindow() { }
void ContactSupportWindowController::submitNewTicket() { }
void ContactSupportWindowController::submitTheTicketToZendesk() { }
void ContactSupportWindowController::updateTicketFromRelatedTickets() { }
void ContactSupportWindowController::viewTicketOnline() { }
void ContactSupportWindowController::cancelUpload() { }
void ContactSupportWindowController::showFilesAttachedExplanationWindow() { }
void ContactSupportWindowController::closeFilesAttachedExplanationWindow() { }
void ContactSupportWindowController::showUploadingFilesWindow() { }
void ContactSupportWindowController::systemProfileRetrieved() { }
void ContactSupportWindowController::supportFolderZipped() { }
void ContactSupportWindowController::supportFolderZipFailed(int exitStatus) { (void)exitStatus; }
void ContactSupportWindowController::ticketListingRetrieved() { }
void ContactSupportWindowController::deviceModelNameRetrieved() { }
void ContactSupportWindowController::logsCollected() { }
void ContactSupportWindowController::retrieveLogsFailed() { }
void ContactSupportWindowController::userHasBeenVerified() { }
void ContactSupportWindowController::newUserCreated() { }
void ContactSupportWindowController::userInfoRetrieved() { }
void ContactSupportWindowController::zendeskTicketSentSuccessFullyWithTicketUniqueID(const std::optional<QString>& ticketID) { (void)ticketID; }
void ContactSupportWindowController::zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(const std::optional<QString>& ticketID) { (void)ticketID; }
void ContactSupportWindowController::filesUploadedWithToken(const std::optional<QString>& token) { (void)token; }
void ContactSupportWindowController::zendeskConnectionDidFail() { }
void ContactSupportWindowController::ticketFieldsInfoRetrievedWithFieldUniqueID(const QString& fieldID) { (void)fieldID; }
void ContactSupportWindowController::creationTicketCanceled() { }
void ContactSupportWindowController::userInfoRetrievedFailed() { }
void ContactSupportWindowController::creationTicketFailedErrorDescription(const QString& text) { (void)text; }
void ContactSupportWindowController::updateTicketFailedErrorDescription(const QString& text) { (void)text; }
void ContactSupportWindowController::setDelayPerformer(std::function<void(int, std::function<void()>)> performer) { delayPerformer_ = std::move(performer); }
void ContactSupportWindowController::setStepObserver(std::function<void(const QString&, const QJsonObject&)> observer) { stepObserver_ = std::move(observer); }
void ContactSupportWindowController::windowDidLoad() {}
void ContactSupportWindowController::step(const QString& name, const QJsonObject& facts) { if (stepObserver_) stepObserver_(name, facts); }
