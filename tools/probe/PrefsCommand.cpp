// caldrane-probe prefs: the preferences window, offscreen, on a player on the software output, the
// standard user defaults and scripted alert answers; one JSON line per step, then the state.
#include "AlertPresenter.h"
#include "ApplicationDelegate.h"
#include "ControlModels.h"
#include "DevicePlaybackController.h"
#include "DispatchQueue.h"
#include "PreferencesOutputPane.h"
#include "PreferencesWindow.h"
#include "PreferencesWindowController.h"
#include "PrefsSourcesSteps.h"
#include "ProbeCommands.h"
#include "UserDefaults.h"
#include "VNKDeviceController.h"
#include "VNKDeviceDisplayMode.h"
#include "VNKVideoOutput.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QWidget>

#include <deque>

namespace {

constexpr const char* kPrefix = "prefs";

// Answers each alert with the next queued button title, or its first button when none is queued
// or the alert has no such button; keeps what the current step showed.
class ProbeAlertPresenter : public AlertPresenter {
 public:
  // Filled by "answer=" steps and kept from one step to the next, so an answer has to be queued
  // before the step whose alert it is meant for.
  std::deque<QString> answers;
  // The run loop empties this before each step and copies it into the step's line afterwards.
  QJsonArray shown;

  int runModal(const AlertRequest& alert) override {
    // An alert without buttons gives -1 and a null "answer". A queued title is used up even when
    // it matches nothing: with the buttons "Save" and "Cancel", a queued "Cancel" gives 1, while a
    // queued "No" is dropped and gives 0.
    int index = alert.buttons.isEmpty() ? -1 : 0;
    if (!answers.empty()) {
      const qsizetype queued = alert.buttons.indexOf(answers.front());
      answers.pop_front();
      if (queued >= 0) index = int(queued);
    }
    shown.append(QJsonObject{{"message", alert.messageText},
                             {"informative", alert.informativeText},
                             {"buttons", QJsonArray::fromStringList(alert.buttons)},
                             {"answer", index >= 0 ? QJsonValue(alert.buttons[index]) : QJsonValue()}});
    return index;
  }
};

void printLine(FILE* out, const QJsonObject& line) {
  std::fprintf(out, "%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
  // Flushing each line lets a reader on a pipe see a step as soon as it is done, and keeps the
  // finished lines if a later step ends the process.
  std::fflush(out);
}

void drainMainQueue() {
  // An event handled in one turn may post another, so several turns are made. Nothing waits here:
  // work that another thread posts only after the last turn is missed.
  for (int turn = 0; turn < 3; ++turn) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}


// Every key stored in the defaults' file, as a fresh reader of that file finds it.
QJsonObject storedDefaults() {
  const QString path = UserDefaults::standardFilePath();
  // QSettings serves only to list the keys, while the values are decoded by a new UserDefaults on
  // the same path. The result is thus what the file holds, not what the running defaults object
  // has in memory.
  const QSettings file(path, QSettings::IniFormat);
  const UserDefaults fresh(path);
  QJsonObject stored;
  for (const QString& key : file.allKeys()) stored.insert(key, QJsonValue::fromVariant(fresh.objectForKey(key)));
  return stored;
}

// Needs the controller and the player alive, so it runs before the teardown, and only when no step
// failed.
QJsonObject finalState(PreferencesWindowController& controller, DevicePlaybackController& player) {
  PreferencesOutputPane& output = controller.outputPane();
  const PopUpButtonModel& popUp = output.videoDevicesPopUpButton();
  QJsonArray outputs;
  for (int index = 0; index < popUp.numberOfItems(); ++index) {
    const PopUpItem& item = *popUp.itemAtIndex(index);
    outputs.append(QJsonObject{
        {"title", item.title}, {"enabled", item.enabled}, {"selected", index == popUp.indexOfSelectedItem()}});
  }
  // The output and the mode may each be a null pointer; the member then prints null.
  const std::shared_ptr<VNKVideoOutput> selected = player.selectedOutputDevice();
  const std::shared_ptr<const VNKDeviceDisplayMode> mode = player.selectedDisplayMode();
  return QJsonObject{
      {"paneTag", controller.currentPaneTag()},
      {"toolbar", controller.selectedToolbarItemIdentifier()},
      {"outputs", outputs},
      {"stopEnabled", output.stopDeviceButton().isEnabled()},
      {"player", QJsonObject{{"output", selected ? QJsonValue(selected->name()) : QJsonValue()},
                             {"mode", mode ? QJsonValue(mode->name()) : QJsonValue()},
                             {"dirty", player.areSelectedOutputSettingsDirty()}}},
      {"sources", prefsSourcesJson(controller.liveInputViewController())},
      {"stored", storedDefaults()},
  };
}

// The seed's keys stored first: arrays and objects as lists and maps.
bool seedDefaults(const QString& path, UserDefaults& defaults, QString* problem) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *problem = QStringLiteral("cannot read %1").arg(path);
    return false;
  }
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  // Covers two cases: text that does not parse leaves a null document, and valid JSON such as a
  // list is not an object either. Both are found before the first key is stored, so a bad seed
  // changes no defaults.
  if (!document.isObject()) {
    *problem = QStringLiteral("%1 holds no JSON object").arg(path);
    return false;
  }
  const QJsonObject seed = document.object();
  for (auto it = seed.begin(); it != seed.end(); ++it) defaults.setObject(it.key(), it.value().toVariant());
  return true;
}

// One step; false with the problem for a step that is not one or cannot run.
bool runStep(const QString& step, PreferencesWindowController& controller, DevicePlaybackController& player,
             ProbeAlertPresenter& alerts, QJsonObject& line, QString* problem) {
  // The split is at the first "=", so a value may contain more of them: "pane=a=b" has the value
  // "a=b". Steps without a value are compared whole, so "open=1" is not "open" and falls through
  // to the Sources steps.
  const qsizetype equals = step.indexOf(u'=');
  const QString name = equals < 0 ? step : step.left(equals);
  const QString value = equals < 0 ? QString() : step.mid(equals + 1);
  // Null when the controller's view is not a PreferencesWindow. The pane and close steps then call
  // the controller directly.
  auto* window = dynamic_cast<PreferencesWindow*>(controller.view());
  if (step == "open") {
    controller.showWindow();
    return true;
  }
  if (name == "pane" && equals > 0) {
    // As the operator's click: the item is selected, then its action runs.
    if (QAction* action = window ? window->toolbarAction(value) : nullptr)
      action->trigger();
    else
      controller.changePanes(value);
    return true;
  }
  if (name == "output" && equals > 0) {
    PopUpButtonModel& popUp = controller.outputPane().videoDevicesPopUpButton();
    const int index = popUp.indexOfItemWithTitle(value);
    if (index < 0) {
      *problem = QStringLiteral("no output item '%1'").arg(value);
      return false;
    }
    popUp.userSelectItemAtIndex(index);
    return true;
  }
  if (name == "mode" && equals > 0) {
    // The box is looked up by object name in the settings view of the device chosen in the pane,
    // so an earlier "output=" step can decide which modes exist. No view, no box and an unknown
    // text all end as -1 and the same message.
    const std::shared_ptr<VNKVideoOutput> chosen = controller.outputPane().chosenOutputDevice();
    auto* view = qobject_cast<QWidget*>(DevicePlaybackController::configurationViewForDeviceOutput(chosen));
    auto* modes = view ? view->findChild<QComboBox*>(QStringLiteral("displayModePopUpButton")) : nullptr;
    const int index = modes ? modes->findText(value) : -1;
    if (index < 0) {
      *problem = QStringLiteral("no mode '%1' in the device's settings view").arg(value);
      return false;
    }
    modes->setCurrentIndex(index);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so it is
    // emitted by hand to reach the handlers connected to it.
    emit modes->activated(index);
    return true;
  }
  if (step == "apply") {
    controller.outputPane().applyButton().userPress();
    return true;
  }
  if (step == "close") {
    if (window)
      window->close();
    else
      controller.performClose();
    return true;
  }
  if (name == "answer" && equals > 0) {
    alerts.answers.push_back(value);
    return true;
  }
  (void)player;
  QString error;
  // Last resort for a step not matched above. False means that the Sources steps do not know it
  // either; true with an error text means that it is known but could not run.
  if (!runPrefsSourcesStep(controller.liveInputViewController(), step, line, &error)) {
    *problem = QStringLiteral("unknown step '%1'").arg(step);
    return false;
  }
  if (!error.isEmpty()) {
    *problem = error;
    return false;
  }
  return true;
}

}  // namespace

int runPrefsCommand(const QStringList& arguments, FILE* out, FILE* err) {
  QString seedPath;
  bool noInputs = false;
  QStringList steps;
  for (qsizetype index = 0; index < arguments.size(); ++index) {
    const QString& argument = arguments[index];
    if (argument == "--seed") {
      if (index + 1 >= arguments.size()) return refuseArguments(err, kPrefix, QStringLiteral("--seed needs a file"));
      seedPath = arguments[++index];
    } else if (argument == "--no-inputs") {
      noInputs = true;
    } else if (argument.startsWith("--")) {
      return refuseArguments(err, kPrefix, QStringLiteral("unknown option '%1'").arg(argument));
    } else {
      steps << argument;
    }
  }

  DispatchQueue::attachMainQueue();
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  ApplicationDelegate::registerDefaults(defaults);
  QString problem;
  // Seeding must come before the saved players are read below, since the seed may hold
  // newV3Players and so decide which player is built.
  if (!seedPath.isEmpty() && !seedDefaults(seedPath, defaults, &problem)) return refuseArguments(err, kPrefix, problem);

  // The software output shows and plays nothing here.
  const std::shared_ptr<VNKDeviceController> host = VNKDeviceController::sharedDeviceController();
  const std::shared_ptr<VNKVideoOutput> software = host ? host->outputWithName(QStringLiteral("Software Output")) : nullptr;
  if (!software) {
    return refuseArguments(err, kPrefix, QStringLiteral("no software output in %1").arg(VNKDeviceController::plugInsFolderPath()));
  }
  // The whole dictionary is fetched, two entries are changed and it is set back, so the other
  // settings keep their values.
  QVariantMap quiet = software->settingsDictionary();
  quiet.insert(QStringLiteral("monitorEnabled"), false);
  quiet.insert(QStringLiteral("audioOutputEnabled"), false);
  software->setSettingsDictionary(quiet);

  // The first saved player, as the application builds it; else a player on the software output.
  const QVariantList saved = defaults.arrayForKey(QStringLiteral("newV3Players"));
  // Only the first entry is used, and front() is reached only for a list that is not empty.
  const std::optional<QVariantMap> settings = saved.isEmpty() ? std::nullopt : std::optional(saved.front().toMap());
  auto player = std::make_unique<DevicePlaybackController>(settings);
  // A saved player keeps the output its own settings give it; only a player built without settings
  // is put on the software output.
  if (!settings) player->selectOutputDevice(software);

  ProbeAlertPresenter alerts;
  PreferencesServices services;
  services.defaults = &defaults;
  // This function and the one for the player hold references to locals, so both locals must
  // outlive the controller. The teardown below resets the controller first for that reason.
  services.alertPresenter = [&alerts] { return &alerts; };
  services.beep = [] {};
  services.videoPlayer = [&player] { return player.get(); };
  services.availableDeviceOutputs = [] { return DevicePlaybackController::availableDeviceOutputs(); };
  // Without --no-inputs the member stays as PreferencesServices sets it up; with it, the pane is
  // given an empty list.
  if (noInputs) services.availableInputs = [] { return QList<std::shared_ptr<VNKDeviceInput>>(); };
  services.makeView = PreferencesWindow::makeView;
  auto controller = std::make_unique<PreferencesWindowController>(std::move(services));
  drainMainQueue();

  int status = 0;
  for (const QString& step : steps) {
    // Only the record of shown alerts starts anew; answers still queued are kept for this step.
    alerts.shown = QJsonArray();
    QJsonObject line{{"step", step}};
    if (!runStep(step, *controller, *player, alerts, line, &problem)) {
      std::fprintf(err, "%s: %s\n", kPrefix, problem.toUtf8().constData());
      status = 2;
      break;
    }
    // Runs before the alerts are taken into the line, so an alert raised by work the step queued
    // is still counted with that step. A failed step leaves the loop earlier: it prints no line of
    // its own, but the lines before it are already out.
    drainMainQueue();
    line.insert("alerts", alerts.shown);
    printLine(out, line);
  }
  if (status == 0) printLine(out, finalState(*controller, *player));

  // This runs after a failed step too. The controller goes first because its services refer to the
  // player, then the player ends its output and leaves the engine before it is destroyed. The last
  // drain handles what that posted, and the defaults are synchronized after it.
  controller.reset();
  player->endOutput();
  player->stopUsingEngine();
  player.reset();
  drainMainQueue();
  defaults.synchronize();
  return status;
}
