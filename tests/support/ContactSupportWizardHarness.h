#pragma once

// A contact-support wizard on a recording view, with a scripted alert presenter, the tests' desk
// server and a profiler whose sources are small files and scripts of the test's own.
#include "ContactSupportOutlets.h"
#include "ContactSupportWindowController.h"
#include "DeskTestServer.h"
#include "RecordingContactSupportView.h"
#include "ScriptedAlertPresenter.h"
#include "SupportFolder.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace WizardTest {

namespace O = ContactSupportOutlets;
inline QString out(const char* outlet) { return QString::fromLatin1(outlet); }

// Answers the wizard from plain public fields, so a test changes an answer by assigning to a
// field. The date passed with the request for support files is ignored.
class FakeSupportDelegate : public ContactSupportWindowController_Delegate {
 public:
  bool showDocuments = true;
  QStringList supportFiles;
  // The contactSupportVersion entry is what the window's label is expected to show, as "Version
  // 1.1".
  QVariantMap info{{QStringLiteral("bundleName"), QStringLiteral("Caldrane Video")},
                   {QStringLiteral("bundleVersion"), QStringLiteral("3.2.1")},
                   {QStringLiteral("macOSVersionString"), QStringLiteral("12")},
                   {QStringLiteral("contactSupportVersion"), QStringLiteral("1.1")}};
  bool showInvolvedDocumentsView() override { return showDocuments; }
  QStringList supportFilePathsWithDate(const QDateTime&) override { return supportFiles; }
  QVariantMap applicationInformationForSupport() override { return info; }
};

inline void writeFile(const QString& path, const QByteArray& bytes, bool executable = false) {
  QFile file(path);
  // A failed assertion leaves this function but not its caller. The test is marked as failed, yet
  // the code after the call still runs.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(bytes);
  file.close();
  // Adds the right to execute to the permissions the file already has. The scripts that stand in
  // for system programs could not be started without it.
  if (executable) file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

// Desk replies in the desk's own shapes.
inline QByteArray userReply(const QByteArray& id, const QByteArray& verified, const QByteArray& name = "Ann Example",
                            const QByteArray& organization = "null") {
  // The ID, the verified flag and the organization are inserted without quotes, so they have to be
  // JSON literals such as 7, true or null. The name is put between quotes as it is, without
  // escaping.
  return "{\"users\":[{\"url\":\"http://127.0.0.1/api/v2/users/" + id + ".json\",\"id\":" + id + ",\"name\":\"" + name +
         "\",\"email\":\"ann@example.org\",\"verified\":" + verified + ",\"organization_id\":" + organization +
         ",\"role\":\"end-user\"}],\"count\":1}";
}
inline QByteArray noUserReply() { return "{\"users\":[],\"count\":0}"; }
inline QByteArray newUserReply(const QByteArray& id) {
  // A created user comes back as a single "user" object, unlike the lookup, which answers with a
  // "users" array and a count.
  return "{\"user\":{\"url\":\"http://127.0.0.1/api/v2/users/" + id + ".json\",\"id\":" + id +
         ",\"name\":\"Ann Example\",\"verified\":true,\"organization_id\":null,\"role\":\"end-user\"}}";
}
inline QByteArray requestReply(const QByteArray& id) {
  return "{\"request\":{\"url\":\"http://127.0.0.1/api/v2/requests/" + id + ".json\",\"id\":" + id +
         ",\"status\":\"new\"}}";
}
inline QByteArray listingEntry(const QByteArray& id, const QByteArray& subject, const QByteArray& status) {
  // The subject is not escaped, so it must not contain quotes or backslashes. The custom field
  // names the application the ticket belongs to.
  return "{\"url\":\"http://127.0.0.1/api/v2/requests/" + id + ".json\",\"id\":" + id + ",\"status\":\"" + status +
         "\",\"subject\":\"" + subject + "\",\"custom_fields\":[{\"id\":246855,\"value\":\"caldrane_video\"}]}";
}

struct Step {
  QString name;
  QJsonObject facts;
};

class WizardHarness {
 public:
  explicit WizardHarness(bool withDesk = true) {
    root_ = TestSupport::makeTempDir(QStringLiteral("wizard"));
    desktop = root_ + QStringLiteral("/Desktop");
    QDir().mkpath(desktop);
    const QString facts = root_ + QStringLiteral("/facts");
    QDir().mkpath(facts);
    QDir().mkpath(facts + QStringLiteral("/log"));
    QDir().mkpath(facts + QStringLiteral("/crash"));
    writeFile(facts + QStringLiteral("/product_name"), "Test Model\n");
    writeFile(facts + QStringLiteral("/os-release"), "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    writeFile(facts + QStringLiteral("/cpuinfo"), "model name\t: Test CPU\n");
    writeFile(facts + QStringLiteral("/meminfo"), "MemTotal: 1024 kB\n");
    writeFile(facts + QStringLiteral("/lsblk"), "#!/bin/sh\necho '{\"blockdevices\":[]}'\n", true);
    sources.productNamePath = facts + QStringLiteral("/product_name");
    // No file is written at this path, so the profiler also meets a source that does not exist.
    sources.sysVendorPath = facts + QStringLiteral("/sys_vendor");
    sources.osReleasePath = facts + QStringLiteral("/os-release");
    sources.cpuInfoPath = facts + QStringLiteral("/cpuinfo");
    sources.memInfoPath = facts + QStringLiteral("/meminfo");
    sources.systemLogFolder = facts + QStringLiteral("/log");
    sources.systemCrashFolder = facts + QStringLiteral("/crash");
    sources.lsblkProgram = facts + QStringLiteral("/lsblk");
    sources.journalProgram = facts + QStringLiteral("/no-journal");  // absent: no log collection
    // The desk is a member and already constructed here, so its address can be read. An empty
    // address stands for a wizard without a desk.
    settings.supportDeskAddress = withDesk ? desk.baseUrl() : QString();
    settings.supportDeskAccountEmail = QStringLiteral("account@example.org");
    settings.credentialFilePath = root_ + QStringLiteral("/no-credential");
    desk.route("GET", "/home", DeskReply{200, "<html></html>", {{"Content-Type", "text/html"}}});
  }

  // Makes the wizard; set the sources, settings and delegate first.
  void make() {
    // Settings and sources are handed over here, so assigning to those fields afterwards is too
    // late to count on.
    wizard = std::make_unique<ContactSupportWindowController>(delegate.info, &delegate, settings, &alerts, sources);
    wizard->setView(&view);
    view.setController(wizard.get());
    wizard->setDesktopFolderPath(desktop);
    wizard->setUserDefaults(&defaults);
    // The 1.5 s pauses of the wizard are kept as asked and run on the next turn of the loop.
    wizard->setDelayPerformer([this](int milliseconds, std::function<void()> work) {
      delays.append(milliseconds);
      // With the wizard as the timer's context object, Qt drops the pending work if the wizard is
      // destroyed first, so the callback cannot run on a dead object.
      QTimer::singleShot(0, wizard.get(), std::move(work));
    });
    wizard->setStepObserver([this](const QString& name, const QJsonObject& facts) { steps.append({name, facts}); });
  }

  // Shows the window and waits for the reachability answer and the system profile.
  void showAndSettle() {
    // A test that needed the wizard earlier has called make itself, and its wizard is kept.
    if (!wizard) make();
    // Steps pile up over the life of the harness, so a repeated call has to wait for one more
    // reach step than there was before.
    const int reaches = stepCount(QStringLiteral("reach"));
    wizard->showWindow();
    ASSERT_TRUE(waitFor([&] { return stepCount(QStringLiteral("reach")) > reaches; }));
    ASSERT_TRUE(waitFor([&] { return profileGathered(); }));
  }

  // A unique_ptr does not pass its constness on to the object, so as_const is needed to make this
  // call on a const wizard.
  bool profileGathered() const { return std::as_const(*wizard).systemProfileRetrieved(); }

  // Keeps the main event loop turning while it waits. Timers, network replies and the desk in the
  // same process depend on that loop.
  static bool waitFor(const std::function<bool()>& done) { return TestSupport::spinMainQueueUntil(done); }

  int stepCount(const QString& name) const {
    int count = 0;
    for (const Step& step : steps) count += step.name == name;
    return count;
  }
  QJsonObject lastStep(const QString& name) const {
    for (auto it = steps.crbegin(); it != steps.crend(); ++it)
      if (it->name == name) return it->facts;
    // With no such step the result is an empty object, whose values read as empty strings and
    // zeros.
    return {};
  }
  bool waitForStep(const QString& name, int count = 1) {
    // Counts from the start and not from the moment of the call. To wait for a new step, take
    // stepCount first and ask for one more.
    return waitFor([&] { return stepCount(name) >= count; });
  }

  QList<DeskRecordedRequest> requestsTo(const QByteArray& method, const QByteArray& path) const {
    QList<DeskRecordedRequest> found;
    for (const DeskRecordedRequest& request : desk.requests())
      if (request.method == method && request.path() == path) found.append(request);
    return found;
  }

  // Through the choice page with row 0 or 1 to the page the lookup leads to.
  void enterEmailAndContinue(int row, const QString& email) {
    // The row comes first, because it decides whether the email block is shown. The method returns
    // right after the click, so the caller waits for the outcome of the lookup.
    view.chooseMatrixRow(row);
    view.typeText(out(O::emailField), email);
    view.endEditing(out(O::emailField));
    view.clickContinue();
  }

  // Fills the description page of a new ticket: everything required, occurrence "Now".
  void fillNewTicket(bool attach, const QString& requester = QStringLiteral("reseller")) {
    view.enterText(out(O::yourNameField), QStringLiteral("Ann Example"));
    view.enterText(out(O::yourCompanyField), QStringLiteral("Example Films"));
    // Looked up by value, not by a fixed position. In the list the window test expects, "reseller"
    // is at index 2, after the prompt and "end-user".
    const int requesterIndex = view.itemRepresentedObjects(out(O::requesterType)).indexOf(requester);
    view.choosePopUpItem(out(O::requesterType), requesterIndex);
    // Asked after the requester has been chosen, since that choice can show or hide the field.
    if (!view.isHidden(out(O::endUserCompanyField)))
      view.enterText(out(O::endUserCompanyField), QStringLiteral("Channel Nine"));
    view.enterText(out(O::titleField), QStringLiteral("Playout stops"));
    view.typeText(out(O::problemDescriptionTextView), QStringLiteral("It stops."));
    view.choosePopUpItem(out(O::occuredPopUpButton), 1);
    view.setState(out(O::attachFileCheckBox), attach);
  }

  QStringList desktopEntries() const {
    // Hidden entries are included, so a leftover dot file on the desktop is noticed too.
    return QDir(desktop).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

  QString root() const { return root_; }

  DeskTestServer desk;
  ScriptedAlertPresenter alerts;
  FakeSupportDelegate delegate;
  RecordingContactSupportView view;
  UserDefaults defaults;
  ProfilerSources sources;
  SupportSettings settings;
  QString desktop;
  // Declared after the desk, alerts, delegate, view and defaults. Members are destroyed in reverse
  // order, so the wizard goes before the objects it holds pointers to.
  std::unique_ptr<ContactSupportWindowController> wizard;
  QList<Step> steps;
  QList<int> delays;

 private:
  QString root_;
};

}  // namespace WizardTest
