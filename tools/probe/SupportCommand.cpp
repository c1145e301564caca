// caldrane-probe support: the contact-support wizard driven as a user would drive it, on its real
// controller with the headless window. The wizard's steps are printed one JSON object a line;
// alerts are printed and answered OK, open panels with the folder and documents of the command
// line. Only JSON goes to standard output; the desk's credential never appears anywhere.
#include "ProbeCommands.h"

#include "AlertPresenter.h"
#include "CaldraneBundleInfo.h"
#include "ContactSupportOutlets.h"
#include "ContactSupportWindowController.h"
#include "ContactSupportWindowController_Delegate.h"
#include "RecordingContactSupportView.h"
#include "SupportApplicationInfo.h"
#include "SupportSettings.h"
#include "UserDefaults.h"
#include "VarnokApplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace {

namespace Outlet = ContactSupportOutlets;

constexpr const char* kPrefix = "support";
// The longest a run may take; it then ends as it stands.
constexpr int kOverallTimeoutMs = 120'000;
// How often the script looks at the window to take its next step.
constexpr int kTickMs = 10;
// How long the reachability test may still take once the desk client has failed.
constexpr qint64 kReachGraceMs = 2000;

struct SupportArguments {
  QString desk;
  QString email;
  int choice = 0;  // the choice matrix's row: 0 new ticket, 1 update, 2 gather only
  bool attachFolder = false;
  std::optional<QString> name, company, endUserCompany, subject, body, ticket, folderParent, accountEmail,
      credentialFile;
  int requesterItem = 0;  // the requester-type pop-up's item; 0 is no answer
  std::optional<QDateTime> occurred;
  QStringList documents;
};

// "OPTION needs a value", "unknown option 'X'" and the like; empty when the line is good.
QString parseArguments(const QStringList& arguments, SupportArguments& parsed) {
  static const std::map<QString, std::optional<QString> SupportArguments::*> texts{
      {"--name", &SupportArguments::name},
      {"--company", &SupportArguments::company},
      {"--end-user-company", &SupportArguments::endUserCompany},
      {"--subject", &SupportArguments::subject},
      {"--body", &SupportArguments::body},
      {"--ticket", &SupportArguments::ticket},
      {"--folder-parent", &SupportArguments::folderParent},
      {"--account-email", &SupportArguments::accountEmail},
      {"--credential-file", &SupportArguments::credentialFile}};
  static const QStringList valued{"--desk", "--email", "--choice", "--requester", "--occurred", "--document"};
  bool hasDesk = false;
  bool hasEmail = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& option = arguments[i];
    if (option == "--attach-folder") {
      parsed.attachFolder = true;
      continue;
    }
    const auto text = texts.find(option);
    if (text == texts.end() && !valued.contains(option)) return "unknown option '" + option + "'";
    if (i + 1 >= arguments.size()) return option + " needs a value";
    const QString value = arguments[++i];
    if (text != texts.end()) {
      parsed.*(text->second) = value;
    } else if (option == "--desk") {
      parsed.desk = value;
      hasDesk = true;
    } else if (option == "--email") {
      parsed.email = value;
      hasEmail = true;
    } else if (option == "--choice") {
      static const QStringList choices{"new", "update", "gather"};
      parsed.choice = int(choices.indexOf(value));
      if (parsed.choice < 0) return "unknown choice '" + value + "'";
    } else if (option == "--requester") {
      static const QStringList requesters{"end-user", "reseller", "third-party"};
      const qsizetype index = requesters.indexOf(value);
      if (index < 0) return "unknown requester type '" + value + "'";
      parsed.requesterItem = int(index) + 1;
    } else if (option == "--occurred") {
      const QDateTime date = QDateTime::fromString(value, QStringLiteral("yyyy-MM-dd HH:mm"));
      if (!date.isValid()) return "bad date '" + value + "' (yyyy-MM-dd HH:mm)";
      parsed.occurred = date;
    } else {
      parsed.documents.append(QFileInfo(value).absoluteFilePath());
    }
  }
  if (!hasDesk) return QStringLiteral("give the desk's address with --desk URL");
  // Gathering alone never asks for the address.
  if (!hasEmail && parsed.choice != 2) return QStringLiteral("give the user's address with --email E");
  return QString();
}

// One JSON line with its keys in the order given; absent keys are null, others follow sorted.
class StepPrinter {
 public:
  explicit StepPrinter(FILE* out) : out_(out) {}

  void print(const QString& step, const QJsonObject& facts) {
    QByteArray line = "{\"step\": " + scalar(step);
    const auto order = kOrders.find(step);
    std::vector<QString> keys;
    if (order != kOrders.end()) {
      for (const QString& key : order->second) {
        // Alternatives ("status|error") print the one the facts hold, else the first.
        const QStringList choices = key.split('|');
        QString chosen = choices.front();
        for (const QString& choice : choices) {
          if (facts.contains(choice)) {
            chosen = choice;
            break;
          }
        }
        keys.push_back(chosen);
      }
    }
    for (const QString& key : facts.keys()) {
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    for (const QString& key : keys) {
      line += ", " + scalar(key) + ": " + value(facts.value(key), key);
    }
    line += '}';
    std::fwrite(line.constData(), 1, size_t(line.size()), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
  }

 private:
  static inline const std::map<QString, QStringList> kOrders{
      {"info", {"bundleName", "bundleVersion", "macOSVersionString", "contactSupportVersion"}},
      {"reach", {"status|error"}},
      {"field", {"id", "options"}},
      {"model", {"name", "tag"}},
      {"lookup", {"state", "user", "organization", "name"}},
      {"create-user", {"user"}},
      {"listing", {"tickets"}},
      {"logs", {"collected"}},
      {"folder", {"path", "ms"}},
      {"zip", {"path", "exit", "bytes", "tooLarge", "ms"}},
      {"upload", {"token"}},
      {"ticket", {"created|failed"}},
      {"update", {"updated|failed"}},
      {"alert", {"message", "informative"}},
      {"fallback", {"information"}},
      {"result", {"title", "text"}},
      {"end", {"page"}},
  };
  // The keys of the objects inside arrays, by the array's key.
  static inline const std::map<QString, QStringList> kInnerOrders{
      {"options", {"name", "value"}},
      {"tickets", {"ticketID", "subject", "applicationTag"}},
  };

  static QByteArray scalar(const QJsonValue& value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
  }

  static QByteArray object(const QJsonObject& object, const QStringList& order) {
    QStringList keys = order;
    for (const QString& key : object.keys()) {
      if (!keys.contains(key)) keys.append(key);
    }
    QByteArray text = "{";
    for (const QString& key : keys) {
      if (text.size() > 1) text += ", ";
      text += scalar(key) + ": " + value(object.value(key), key);
    }
    return text + '}';
  }

  static QByteArray value(const QJsonValue& value, const QString& key) {
    if (value.isUndefined() || value.isNull()) return "null";
    if (value.isArray()) {
      const auto inner = kInnerOrders.find(key);
      const QStringList order = inner == kInnerOrders.end() ? QStringList() : inner->second;
      QByteArray text = "[";
      for (const QJsonValue& element : value.toArray()) {
        if (text.size() > 1) text += ", ";
        text += element.isObject() ? object(element.toObject(), order) : StepPrinter::value(element, QString());
      }
      return text + ']';
    }
    if (value.isObject()) return object(value.toObject(), {});
    return scalar(value);
  }

  FILE* out_;
};

// The application object's side, as the program answers it.
class ProbeSupportDelegate : public ContactSupportWindowController_Delegate {
 public:
  bool showInvolvedDocumentsView() override { return true; }
  QStringList supportFilePathsWithDate(const QDateTime& date) override {
    return SupportApplicationInfo::supportFilePathsWithDate(date, VarnokApplication::defaultTechnicalLogFolderPath(),
                                                            QString());
  }
  QVariantMap applicationInformationForSupport() override {
    return SupportApplicationInfo::applicationInformationForSupport(
        QString::fromUtf8(CaldraneBundleInfo::kBundleName), QString::fromUtf8(CaldraneBundleInfo::kBundleVersion),
        SupportApplicationInfo::macOSVersionString());
  }
};

// Alerts are printed and answered with their first button; folder panels with the parent folder,
// file panels with the documents.
class ProbeAlertPresenter : public AlertPresenter {
 public:
  ProbeAlertPresenter(StepPrinter& printer, QString folderParent, QStringList documents)
      : printer_(printer), folderParent_(std::move(folderParent)), documents_(std::move(documents)) {}

  void setObserver(std::function<void(const QString& message)> observer) { observer_ = std::move(observer); }

  int runModal(const AlertRequest& alert) override {
    if (observer_) observer_(alert.messageText);
    printer_.print(QStringLiteral("alert"), QJsonObject{{"message", alert.messageText},
                                                        {"informative", alert.informativeText}});
    return 0;
  }
  std::optional<QStringList> runOpenPanel(const OpenPanelRequest& request) override {
    if (request.canChooseDirectories && !request.canChooseFiles) return QStringList{folderParent_};
    if (documents_.isEmpty()) return std::nullopt;
    return documents_;
  }

 private:
  StepPrinter& printer_;
  QString folderParent_;
  QStringList documents_;
  std::function<void(const QString&)> observer_;
};

QString pageName(ContactSupportWindowController::Page page) {
  switch (page) {
    case ContactSupportWindowController::Page::Choice: return QStringLiteral("choice");
    case ContactSupportWindowController::Page::Description: return QStringLiteral("description");
    case ContactSupportWindowController::Page::Tickets: return QStringLiteral("tickets");
    case ContactSupportWindowController::Page::Reply: return QStringLiteral("reply");
    case ContactSupportWindowController::Page::Result: return QStringLiteral("result");
    case ContactSupportWindowController::Page::None: break;
  }
  return QString();
}

// The user at the window: one step at a time, each when the window is ready for it.
class SupportScript {
 public:
  SupportScript(const SupportArguments& arguments, ContactSupportWindowController& wizard,
                RecordingContactSupportView& view)
      : a_(arguments), wizard_(wizard), view_(view) {
    clock_.start();
  }

  // Told of every alert shown.
  void noteAlert(const QString& message) {
    if (message == QLatin1String("Error")) ++errorAlerts_;
  }

  // Told of every step the wizard reports, before it is printed.
  void noteStep(const QString& step, const QJsonObject& facts) {
    ++stepCount_;
    if (step == "reach") reached_ = true;
    if (step == "model") modelRetrieved_ = true;
    if (step == "fallback" && ++fallbacks_ == 1) firstFallbackMs_ = clock_.elapsed();
    if (step == "lookup") {
      ++lookups_;
      lastLookupState_ = facts.value("state").toInt(-1);
    }
    if (step == "listing") listed_ = true;
    // Logs not collected end the step, unless the folder is zipped all the same (no journal here).
    if (step == "logs" && !facts.value("collected").toBool()) logsFailedAt_ = stepCount_;
    if (step == "folder") logsFailedAt_ = 0;
    if (step == "zip" && facts.value("exit").toInt(0) != 0) stopped_ = true;
    if (step == "result") resultShown_ = true;
  }

  // One look at the window; true when the run is over and the desk has answered what was asked.
  bool tick() {
    if (!over_) over_ = look();
    return over_ && !wizard_.zendeskController().isRequestInFlight();
  }

 private:
  bool look() {
    if (resultShown_ && wizard_.currentPage() == ContactSupportWindowController::Page::Result) return true;
    if (stopped_ || logsFailedAt_ > 0) return true;
    switch (stage_) {
      case Stage::Ready: return ready();
      case Stage::Email: return lookedUp();
      case Stage::Description: return described();
      case Stage::Tickets: return ticketChosen();
      case Stage::Reply: return replied();
      case Stage::Sending: return sending();
    }
    return true;
  }

  enum class Stage { Ready, Email, Description, Tickets, Reply, Sending };

  // The field chain has ended: the model was read, or a field the desk did not give stopped it.
  bool fieldChainEnded() const {
    if (modelRetrieved_ || fallbacks_ > 0) return true;
    const auto& fields = wizard_.zendeskController().ticketFieldsInfoDict();
    const bool allFields = fields.contains("246855") && fields.contains("254783") && fields.contains("263331");
    return !allFields && !wizard_.zendeskController().isRequestInFlight();
  }

  bool continueEnabled() const { return view_.isEnabled(Outlet::nextButton); }

  void pressContinue() {
    shakesAtPress_ = view_.shakeCount();
    errorAlertsAtPress_ = errorAlerts_;
    view_.clickContinue();
  }

  bool refused() const { return view_.shakeCount() > shakesAtPress_; }

  bool visible(const char* outlet) const { return !view_.isHidden(outlet); }

  // The wizard has heard from the desk, gathered the profile and read the ticket fields.
  bool ready() {
    // A desk refused before anything was sent may leave the reachability test waiting: after a
    // fallback it is given a moment only.
    const bool reachable = reached_ || (fallbacks_ > 0 && clock_.elapsed() - firstFallbackMs_ > kReachGraceMs);
    if (!reachable || !std::as_const(wizard_).systemProfileRetrieved() || !fieldChainEnded()) return false;
    if (!view_.isRowEnabled(Outlet::contactTypeChoiceMatrix, a_.choice)) return true;
    view_.chooseMatrixRow(a_.choice);
    fallbacksAtChoice_ = fallbacks_;
    if (a_.choice == 2) {
      if (!continueEnabled()) return true;
      pressContinue();
      stage_ = Stage::Description;
      return false;
    }
    view_.typeText(Outlet::emailField, a_.email);
    if (!continueEnabled()) return true;
    pressContinue();
    lookupsAtPress_ = lookups_;
    stage_ = Stage::Email;
    return false;
  }

  // After Continue on the choice page: the lookup's answer, and Continue once more after a
  // new-account line or a verification.
  bool lookedUp() {
    if (fallbacks_ > fallbacksAtChoice_) return true;
    const auto page = wizard_.currentPage();
    if (page == ContactSupportWindowController::Page::Description) {
      stage_ = Stage::Description;
      return false;
    }
    if (page == ContactSupportWindowController::Page::Tickets) {
      stage_ = Stage::Tickets;
      return false;
    }
    if (lookups_ == lookupsAtPress_) return refused();  // refused before asking the desk
    if (wizard_.zendeskController().isRequestInFlight() || !continueEnabled()) return false;
    if (lastLookupState_ == 0) return false;  // the next page follows after a moment
    if (pressedAgain_) return true;
    if (lastLookupState_ == 2 && a_.choice == 1) return true;  // nothing to update for an unknown user
    if (lastLookupState_ == 1 && a_.choice == 1) return false;  // the listing follows the verification
    pressedAgain_ = true;
    pressContinue();
    lookupsAtPress_ = lookups_;
    if (lastLookupState_ == 2) lookupsAtPress_ = -1;  // straight to the description page
    return false;
  }

  void chooseOccurrence(const char* popUp, const char* picker) {
    // Item 1 is now; a later item takes the picker's date.
    view_.choosePopUpItem(popUp, a_.occurred ? 2 : 1);
    if (a_.occurred) view_.pickDate(picker, *a_.occurred);
  }

  bool described() {
    if (!filled_) {
      filled_ = true;
      const bool withUserInformation = !view_.isHidden(Outlet::userInformationView);
      if (withUserInformation) {
        if (a_.name) view_.enterText(Outlet::yourNameField, *a_.name);
        if (a_.company) view_.enterText(Outlet::yourCompanyField, *a_.company);
        if (a_.requesterItem > 0) view_.choosePopUpItem(Outlet::requesterType, a_.requesterItem);
        if (a_.endUserCompany && visible(Outlet::endUserCompanyField)) {
          view_.enterText(Outlet::endUserCompanyField, *a_.endUserCompany);
        }
        if (a_.subject) view_.enterText(Outlet::titleField, *a_.subject);
        if (a_.body) view_.typeText(Outlet::problemDescriptionTextView, *a_.body);
      }
      chooseOccurrence(Outlet::occuredPopUpButton, Outlet::occuredDatePicker);
      if (visible(Outlet::attachFileCheckBox)) view_.setCheckBox(Outlet::attachFileCheckBox, a_.attachFolder);
      if (!a_.documents.isEmpty() && visible(Outlet::documentsView)) {
        view_.clickButton(RecordingContactSupportView::addDocumentButton);
      }
    }
    if (!continueEnabled()) return false;  // until the system profile is in
    pressContinue();
    stage_ = Stage::Sending;
    return false;
  }

  bool ticketChosen() {
    if (fallbacks_ > fallbacksAtChoice_) return true;
    if (!listed_) return false;
    const QList<QVariantMap>& tickets = wizard_.zendeskController().relatedTickets();
    int row = -1;
    for (int i = 0; i < tickets.size() && row < 0; ++i) {
      if (!a_.ticket || tickets[i].value("ticketID").toString() == *a_.ticket) row = i;
    }
    if (row < 0) return true;
    view_.chooseTableRow(Outlet::ticketListingTableView, row);
    if (!continueEnabled()) return true;
    pressContinue();
    stage_ = Stage::Reply;
    return false;
  }

  bool replied() {
    if (wizard_.currentPage() != ContactSupportWindowController::Page::Reply) return refused();
    if (!filled_) {
      filled_ = true;
      if (a_.body) view_.typeText(Outlet::replyDescriptionTextView, *a_.body);
      chooseOccurrence(Outlet::occuredReplyPopUpButton, Outlet::occuredDateReplyPicker);
      if (visible(Outlet::attachFileReplyCheckBox)) {
        view_.setCheckBox(Outlet::attachFileReplyCheckBox, a_.attachFolder);
      }
    }
    if (!continueEnabled()) return false;
    pressContinue();
    stage_ = Stage::Sending;
    return false;
  }

  // After the last Continue: the result page, or the wizard stopping on the page.
  bool sending() {
    if (fallbacks_ > fallbacksAtChoice_ && a_.choice != 2) return true;
    if (refused()) return true;
    // An error alert that no request follows (the folder or its zip could not be made).
    return errorAlerts_ > errorAlertsAtPress_ && !wizard_.zendeskController().isRequestInFlight() &&
           !view_.isSheetVisible(Outlet::uploadingFilesWindow) && !view_.isSheetVisible(Outlet::activityLogWindow);
  }

  const SupportArguments& a_;
  ContactSupportWindowController& wizard_;
  RecordingContactSupportView& view_;
  QElapsedTimer clock_;
  Stage stage_ = Stage::Ready;
  int stepCount_ = 0;
  int errorAlerts_ = 0;
  int errorAlertsAtPress_ = 0;
  qint64 firstFallbackMs_ = 0;
  int shakesAtPress_ = 0;
  bool reached_ = false;
  bool modelRetrieved_ = false;
  int fallbacks_ = 0;
  int fallbacksAtChoice_ = 0;
  int lookups_ = 0;
  int lookupsAtPress_ = 0;
  int lastLookupState_ = -1;
  bool pressedAgain_ = false;
  bool listed_ = false;
  bool filled_ = false;
  bool stopped_ = false;
  bool resultShown_ = false;
  bool over_ = false;
  int logsFailedAt_ = 0;
};

}  // namespace

int runSupportCommand(const QStringList& arguments, FILE* out, FILE* err) {
  SupportArguments parsed;
  if (const QString problem = parseArguments(arguments, parsed); !problem.isEmpty()) {
    return refuseArguments(err, kPrefix, problem);
  }
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  const QString folderParent =
      parsed.folderParent ? QFileInfo(*parsed.folderParent).absoluteFilePath()
                          : (QFileInfo(desktop).isDir() ? desktop : QDir::homePath());

  SupportSettings settings = SupportSettings::fromBuild();
  settings.supportDeskAddress = parsed.desk;
  settings.supportDeskAccountEmail = parsed.accountEmail.value_or(QString());
  if (parsed.credentialFile) settings.credentialFilePath = QFileInfo(*parsed.credentialFile).absoluteFilePath();

  // The program's own sources: its defaults file, its Actions folder.
  ProfilerSources sources;
  sources.preferencesFilePath = UserDefaults::standardFilePath();
  sources.actionsFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/Actions");

  StepPrinter printer(out);
  ProbeSupportDelegate delegate;
  ProbeAlertPresenter alerts(printer, folderParent, parsed.documents);
  const QVariantMap info = delegate.applicationInformationForSupport();
  QJsonObject infoFacts;
  for (const char* key : {"bundleName", "bundleVersion", "macOSVersionString", "contactSupportVersion"}) {
    infoFacts.insert(key, QJsonValue::fromVariant(info.value(key)));
  }
  printer.print(QStringLiteral("info"), infoFacts);

  ContactSupportWindowController wizard(info, &delegate, settings, &alerts, sources);
  RecordingContactSupportView view;
  view.setController(&wizard);
  wizard.setView(&view);
  wizard.setDesktopFolderPath(folderParent);
  SupportScript script(parsed, wizard, view);
  alerts.setObserver([&](const QString& message) { script.noteAlert(message); });
  wizard.setStepObserver([&](const QString& step, const QJsonObject& facts) {
    script.noteStep(step, facts);
    printer.print(step, facts);
  });

  QElapsedTimer clock;
  clock.start();
  bool timedOut = false;
  QTimer ticker;
  ticker.setInterval(kTickMs);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const bool over = script.tick();
    timedOut = !over && clock.elapsed() > kOverallTimeoutMs;
    if (over || timedOut) {
      ticker.stop();
      QCoreApplication::exit(0);
    }
  });
  wizard.showWindow();
  ticker.start();
  QCoreApplication::exec();
  if (timedOut) std::fprintf(err, "support: no end after %d s\n", kOverallTimeoutMs / 1000);

  const QString page = pageName(wizard.currentPage());
  printer.print(QStringLiteral("end"), QJsonObject{{"page", page.isEmpty() ? QJsonValue() : QJsonValue(page)}});
  const QString title = view.stringValue(Outlet::thankYouTitleField);
  const bool finished = !timedOut && wizard.currentPage() == ContactSupportWindowController::Page::Result &&
                        (title == QLatin1String("Thank you!") || title == QLatin1String("You're almost done!"));
  wizard.zendeskController().cancelZendeskConnection();
  return finished ? 0 : 1;
}
