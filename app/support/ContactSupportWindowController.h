#pragma once

#include "ContactSupportView.h"
#include "ContactSupportWindowController_Delegate.h"
#include "Profiler.h"
#include "ProfilerDelegate_Protocol.h"
#include "SupportSettings.h"
#include "ZendeskController.h"
#include "ZendeskControllerDelegate_Protocol.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

class AlertPresenter;
class UserDefaults;
class QNetworkAccessManager;
class QNetworkReply;

// The contact-support wizard: its pages, navigation, form checks, support folder and the desk
// work, on the main thread. It drives its window through ContactSupportView and shows alerts and
// panels through the AlertPresenter.
class ContactSupportWindowController : public QObject,
                                       public ProfilerDelegate_Protocol,
                                       public ZendeskControllerDelegate_Protocol {
  Q_OBJECT

 public:
  enum class Page { None, Choice, Description, Tickets, Reply, Result };
  // What the Continue button does now.
  enum class ContinueAction { Next, SubmitNewTicket, UpdateTicket, GatherAndSave, Done };

  // initWithApplicationInfo:delegate:
  ContactSupportWindowController(const QVariantMap& applicationInfo, ContactSupportWindowController_Delegate* delegate,
                                 const SupportSettings& settings, AlertPresenter* alerts,
                                 const ProfilerSources& sources = {}, QObject* parent = nullptr);
  ~ContactSupportWindowController() override;

  // The window; not owned. Set before showWindow.
  void setView(ContactSupportView* view) { view_ = view; }
  ContactSupportView* view() const { return view_; }
  Profiler& profiler() { return *profiler_; }
  ZendeskController& zendeskController() { return *zendeskController_; }
  // The parent of the folders made for a ticket: the Desktop, else the home folder.
  void setDesktopFolderPath(const QString& path) { desktopFolderPath_ = path; }
  QString desktopFolderPath() const { return desktopFolderPath_; }
  // The user defaults the panels start from ("Path Prefix"); the standard ones unless set.
  void setUserDefaults(UserDefaults* defaults) { userDefaults_ = defaults; }
  // Whether the last upload was refused by the desk (answered with no token).
  bool lastUploadRefused() const { return uploadRefused_; }
  // Runs `work` after `milliseconds` on the main loop; tests and the probe may replace it.
  void setDelayPerformer(std::function<void(int milliseconds, std::function<void()> work)> performer);
  // Told of each step of the wizard's work: "reach", "field", "model", "lookup", "create-user",
  // "listing", "logs", "folder", "zip", "upload", "ticket", "update", "fallback", "result".
  void setStepObserver(std::function<void(const QString& step, const QJsonObject& facts)> observer);

  // Shown by the application object.
  void showWindow();
  void done();
  Page currentPage() const { return currentlyDisplayView_; }
  ContinueAction continueAction() const { return continueAction_; }
  int zendeskCurrentAction() const { return zendeskCurrentAction_; }
  bool connectedToZendesk() const { return connectedToZendesk_; }
  bool systemProfileRetrieved() const { return systemProfileRetrievedFlag_; }
  bool supportFolderWasTooLarge() const { return supportFolderWasTooLarge_; }
  QString zippedSupportFolderPath() const { return zippedSupportFolderPath_; }

  // Pages.
  void hideAllViewInContentView();
  void showContactView();
  void showSubmitView();
  void showGatherLogsView();
  void showTicketsView();
  void showUpdateView();
  void showThankYouView();
  void showSubmitViewAfterDelay();
  void showListingTicketsAfterDelay();

  // Buttons. The Continue button's click runs performContinueAction, which does what its
  // variant says.
  void performContinueAction();
  void nextButtonPushed();
  void previousButtonPushed();
  void makeContinueButtonAsNext();
  void makeContinueButtonAsSubmitNewTicket();
  void makeContinueButtonAsUpdateTicket();
  void makeContinueButtonAsGatherAndSave();
  void makeContinueButtonAsDone();

  // Reachability and the gather-only fallback.
  void checkConnectionToZendesk();
  void updateContactViewAccordingToConnection();
  void gotoContactViewAndChooseGatherLogs();
  void setInformationString(const QString& text, ContactSupportView::Color color, bool hideIndicator);
  void shakeWindow();

  // Form fields and checks.
  void yourNameFieldAction();
  void yourCompanyFieldAction();
  void endUserCompanyFieldAction();
  void emailFieldAction();
  void titleFieldAction();
  void requesterTypeAction();
  void occuredAction();
  void occuredReplyAction();
  void occuredDatePickerAction();
  void alreadySearchedInDBBoxAction();
  void agreeAction();
  void contactTypeChose();
  void addDocument();
  void removeDocument();
  bool checkEmailAddress();
  bool checkProfilerMissingInfos();
  bool checkUpdateTickerMissingInfo();
  void controlTextDidChange(const QString& outlet);
  bool controlTextShouldEndEditing(const QString& outlet);
  void textViewDidChangeText();
  // Table data source and delegate (documentTableView, ticketListingTableView).
  int numberOfRowsInTableView(const QString& table) const;
  QVariant objectValue(const QString& table, const QString& column, int row) const;
  void setObjectValue(const QString& table, const QString& column, int row, const QVariant& value);
  void tableViewSelectionDidChange(const QString& table);

  // Support folder.
  void retrieveXMLProfile();
  void createSupportFolderAtPath(const QString& parent);
  int osVersion() const;
  void zipContactSupportFolder();
  QString ticketDescriptionWithCheckingTooLargeSupportFolder(const QString& description) const;
  void gatherAndSave();
  void showCollectLogWindow();
  void showZippingLogWindow();

  // Desk work.
  void submitNewTicket();
  void submitTheTicketToZendesk();
  void updateTicketFromRelatedTickets();
  void viewTicketOnline();
  void cancelUpload();
  void showFilesAttachedExplanationWindow();
  void closeFilesAttachedExplanationWindow();
  void showUploadingFilesWindow();

  // ProfilerDelegate_Protocol
  void systemProfileRetrieved() override;
  void supportFolderZipped() override;
  void supportFolderZipFailed(int exitStatus) override;
  void ticketListingRetrieved() override;
  void deviceModelNameRetrieved() override;
  void logsCollected() override;
  void retrieveLogsFailed() override;
  QVariantMap applicationInfo() override { return applicationInfo_; }

  // ZendeskControllerDelegate_Protocol
  void userHasBeenVerified() override;
  void newUserCreated() override;
  void userInfoRetrieved() override;
  void zendeskTicketSentSuccessFullyWithTicketUniqueID(const std::optional<QString>& ticketID) override;
  void zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(const std::optional<QString>& ticketID) override;
  void filesUploadedWithToken(const std::optional<QString>& token) override;
  void zendeskConnectionDidFail() override;
  void ticketFieldsInfoRetrievedWithFieldUniqueID(const QString& fieldID) override;
  void creationTicketCanceled() override;
  void userInfoRetrievedFailed() override;
  void creationTicketFailedErrorDescription(const QString& text) override;
  void updateTicketFailedErrorDescription(const QString& text) override;

 private:
  void windowDidLoad();
  void showOccurrencePicker(const QString& picker, const QString& star, bool shown);
  void step(const QString& name, const QJsonObject& facts);
  ContactSupportView& v() const { return *view_; }
  int chosenRow() const;
  void placeContinueButton(double width, const QString& title, ContinueAction action);
  void updateProfilerViewInterface();
  void updateUpdateViewInterface();
  void emailStep();
  void afterThisReply(std::function<void()> work);
  void sendNewTicket(const std::optional<QString>& token);
  void updateSelectedTicket(const std::optional<QString>& token);
  void clearTooLargeFlags();
  int selectedTicketIndex() const;
  void finishGatherOnly();
  void showResult(const QString& title, const QString& text, const QStringList& links);
  void reachabilityAnswered(int status);
  void reachabilityFailed(const QString& error);
  void cancelReachabilityTest();
  QString pathPrefixFolder() const;
  QString supportFolderPath() const;

  ContactSupportWindowController_Delegate* delegate_;  // not owned
  SupportSettings settings_;
  AlertPresenter* alerts_;                             // not owned
  ContactSupportView* view_ = nullptr;                 // not owned
  QVariantMap applicationInfo_;  // before the profiler, which reads it while it is made
  std::unique_ptr<Profiler> profiler_;
  std::unique_ptr<ZendeskController> zendeskController_;
  UserDefaults* userDefaults_ = nullptr;               // not owned
  QString zippedSupportFolderPath_;
  QString desktopFolderPath_;
  QNetworkAccessManager* testNetwork_ = nullptr;      // owned as a child
  QPointer<QNetworkReply> zendeskTestConnection_;
  quint64 reachabilityGeneration_ = 0;
  std::function<void(int, std::function<void()>)> delayPerformer_;
  std::function<void(const QString&, const QJsonObject&)> stepObserver_;
  QElapsedTimer folderTimer_;  // from starting a folder to asking for its zip
  QElapsedTimer zipTimer_;     // the zip command

  Page currentlyDisplayView_ = Page::None;
  ContinueAction continueAction_ = ContinueAction::Next;
  bool connectedToZendesk_ = false;
  bool systemProfileRetrievedFlag_ = false;
  bool XMLSystemProfileRunningRetrieving_ = false;
  bool interfaceWithoutUserInfos_ = true;
  bool triedToSend_ = false;
  int zendeskCurrentAction_ = 0;
  bool supportFolderWasTooLarge_ = false;
  bool needToCreateNewUser_ = false;
  bool newUserCreated_ = false;
  bool documentsAreaShown_ = false;
  bool uploadRefused_ = false;
};
