#include "CaldraneVideoApplication.h"

#include "CaldraneDocumentController.h"

#include "ContactSupportWindowController.h"
#include "DeskTestServer.h"
#include "PlaylistDocument.h"
#include "DesktopNotification.h"
#include "FakeNotificationService.h"
#include "LatestVersionCheck.h"
#include "PrivateBus.h"
#include "RecordingContactSupportView.h"
#include "ScriptedAlertPresenter.h"
#include "ShellHarness.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// The test program must have created a CaldraneVideoApplication as its QCoreApplication before a
// test runs. The same object comes back on each call, so a change made through it stays until
// something undoes it.
CaldraneVideoApplication& application() {
  auto* program = qobject_cast<CaldraneVideoApplication*>(QCoreApplication::instance());
  EXPECT_NE(program, nullptr);
  return *program;
}

// The program's application object with support settings of the test's own, restored after.
class ApplicationSupportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are copied before a test can replace them, since TearDown writes this copy
    // back.
    saved_ = application().supportSettings();
    // The lambda holds the fixture's address, so TearDown has to replace it before the fixture is
    // destroyed.
    application().setUrlOpener([this](const QUrl& url) { opened_ << url; });
    application().setAlertPresenter(&alerts_);
  }
  void TearDown() override {
    // The wizard belongs to the long-lived application object. Releasing it here makes the next
    // test start without the wizard or window of this one.
    application().releaseContactSupportWindowController();
    // A factory set by a test may capture that test's locals by reference, and these are already
    // gone by now, so it must not stay installed.
    application().setContactSupportViewFactory({});
    application().setSupportSettings(saved_);
    application().setUrlOpener({});
    application().setAlertPresenter(nullptr);
    // Constructing a QDBusConnection from a name that was never connected gives a disconnected
    // one, so later tests cannot reach a bus by accident.
    application().setNotificationBus(QDBusConnection(QStringLiteral("caldrane-tests-no-session-bus")));
    // User defaults are shared by the whole process. Left in place, this key would add a sixth
    // kind of path to the lists that supportFilePathsWithDate returns elsewhere.
    UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("ScheduleFilePath"));
  }

  SupportSettings saved_;
  ScriptedAlertPresenter alerts_;
  QList<QUrl> opened_;
};

}  // namespace

TEST_F(ApplicationSupportTest, TheBuildTalksToNoServiceAndChecksNothing) {
  const SupportSettings build = SupportSettings::fromBuild();
  for (const QString& address : {build.versionFeedAddress, build.crashReporterIdentifier, build.applicationDownloadURL,
                                 build.productWebSiteAddress, build.supportDeskAddress}) {
    EXPECT_TRUE(address.isEmpty()) << address.toStdString();
  }
  application().setSupportSettings(build);
  application().checkForLatestVersion();
  // No check object may exist after the call, which shows that the check stops before it creates
  // anything and not merely that a request failed.
  EXPECT_EQ(application().latestVersionCheck(), nullptr);
  application().searchKnowledgeBase();
  EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(ApplicationSupportTest, InformationForTheWizard) {
  const QVariantMap information = application().applicationInformationForSupport();
  EXPECT_EQ(information.value("bundleName"), "Caldrane Video");
  EXPECT_EQ(information.value("bundleVersion"), VarnokApplication::applicationBundleVersion());
  EXPECT_EQ(information.value("macOSVersionString"), VarnokApplication::macOSVersionString());
  EXPECT_EQ(information.value("contactSupportVersion"), "1.1");
  // The exact size makes an added key fail here, so what is handed to the wizard cannot grow
  // unnoticed.
  EXPECT_EQ(information.size(), 4);
  // The program offers the documents-involved view; the base object does not.
  EXPECT_TRUE(application().showInvolvedDocumentsView());
  // The qualified name runs the base class's own body on the same object, which lets one instance
  // show both answers.
  EXPECT_FALSE(application().VarnokApplication::showInvolvedDocumentsView());
  EXPECT_EQ(VarnokApplication::macOSVersion(), LatestVersionCheck::systemCode());
}

TEST_F(ApplicationSupportTest, SupportFilesOfADayInTheTechnicalLogFolder) {
  const QString folder = UserDefaults::standardUserDefaults().stringForKey("technicalLogFolderPath");
  // An empty folder would turn the expected paths below into paths at the file system's root, so
  // the test stops here.
  ASSERT_FALSE(folder.isEmpty());
  // The date gives two days of files, 2025-03-02 and the day before it. The time of day has no
  // part in the names.
  const QDateTime second(QDate(2025, 3, 2), QTime(9, 15));
  const QStringList logs{folder + "/KLDVT Log 2025-03-02.log", folder + "/KLDVT 2025-03-02.log",
                         folder + "/KLDVT Log 2025-03-01.log", folder + "/KLDVT 2025-03-01.log"};
  // This form goes day by day: both files of 2 March, then both of 1 March. The test creates none
  // of them, so the expected list comes from folder, name and date alone.
  EXPECT_EQ(application().supportFilePathsWithDate(second), logs);
  // A schedule path in the defaults is appended after the four logs; without the key nothing is
  // appended.
  UserDefaults::standardUserDefaults().setObject("ScheduleFilePath", "/srv/schedules/week.xml");
  EXPECT_EQ(application().supportFilePathsWithDate(second), logs + QStringList{"/srv/schedules/week.xml"});

  // The base form names the files after the bundle, then its folder of computer-wide data.
  const QStringList base = application().VarnokApplication::supportFilePathsWithDate(second);
  // The base form groups by kind instead: the "Log" files of both days come first, then the plain
  // ones. The size is asserted before the fifth entry is indexed.
  ASSERT_EQ(base.size(), 5);
  EXPECT_EQ(base.mid(0, 4), (QStringList{folder + "/Caldrane Video Log 2025-03-02.log", folder + "/Caldrane Video Log 2025-03-01.log",
                                         folder + "/Caldrane Video 2025-03-02.log", folder + "/Caldrane Video 2025-03-01.log"}));
  // Only the ending is compared, because the leading part depends on the machine and user.
  EXPECT_TRUE(base[4].endsWith("/Varnok/Caldrane Video"));
  // The technical log folder is that same folder, made when missing.
  EXPECT_EQ(application().defaultTechnicalLogsDestinationDirectory(), folder);
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_TRUE(alerts_.alerts().empty());
}

TEST_F(ApplicationSupportTest, ALogFolderThatCannotBeMadeIsShownToTheOperator) {
  // A file where the state folder should be: nothing can be made below it.
  const QString blocked = TestSupport::makeTempDir("blocked-state") + "/state";
  // An empty regular file is enough: a directory cannot be created below a path that is itself a
  // file.
  QFile file(blocked);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // The variable is changed only around the one call, and is restored before the checks so that a
  // failed assertion cannot leave it blocked.
  const QByteArray saved = qgetenv("XDG_STATE_HOME");
  qputenv("XDG_STATE_HOME", blocked.toUtf8());
  // The answer is queued beforehand because the alert is raised and answered inside the call that
  // follows.
  alerts_.answerAlert(0);
  const QString folder = application().defaultTechnicalLogsDestinationDirectory();
  qputenv("XDG_STATE_HOME", saved);
  // The intended path is returned even though the folder could not be made; the failure is told
  // only by the alert.
  EXPECT_EQ(folder, blocked + "/Varnok/Caldrane Video");
  ASSERT_EQ(alerts_.alerts().size(), 1u);
  EXPECT_EQ(alerts_.alerts().front().messageText,
            QStringLiteral("The folder \u201c%1\u201d could not be created.").arg(folder));
}

TEST_F(ApplicationSupportTest, HelpOpensTheDesksHelpCentre) {
  SupportSettings settings;
  settings.supportDeskAddress = QStringLiteral("http://127.0.0.1:9");
  application().setSupportSettings(settings);
  application().searchKnowledgeBase();
  // The help address is the desk address with "/hc" added. Nothing needs to listen on port 9,
  // since the opener only records the URL.
  EXPECT_EQ(opened_, QList<QUrl>{QUrl("http://127.0.0.1:9/hc")});
}

TEST_F(ApplicationSupportTest, OneWizardMadeAtLaunchAndItsWindowMadeOnce) {
  int made = 0;
  RecordingContactSupportView* window = nullptr;
  // The factory counts its calls and keeps a plain pointer to the view. Ownership passes to the
  // caller with the returned pointer, so `window` is usable only while the wizard keeps its view.
  application().setContactSupportViewFactory([&](ContactSupportWindowController& controller) {
    ++made;
    auto view = std::make_unique<RecordingContactSupportView>();
    view->setController(&controller);
    window = view.get();
    return view;
  });
  application().finishLaunching();
  ContactSupportWindowController* wizard = application().contactSupportWindowController();
  ASSERT_NE(wizard, nullptr);
  EXPECT_EQ(wizard->applicationInfo(), application().applicationInformationForSupport());
  // The support folder copies this program's defaults file and its Actions folder.
  EXPECT_EQ(wizard->profiler().sources().preferencesFilePath, UserDefaults::standardFilePath());
  EXPECT_EQ(wizard->profiler().sources().actionsFolder,
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Actions")));
  // Launching creates the wizard but not its window; that waits for the first request for support.
  EXPECT_EQ(made, 0);
  // A second launch step must keep the existing wizard, because replacing it would lose its state.
  application().finishLaunching();
  EXPECT_EQ(application().contactSupportWindowController(), wizard);

  application().contactSupport();
  application().contactSupport();
  EXPECT_EQ(made, 1);
  EXPECT_EQ(application().contactSupportWindowController(), wizard);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(wizard->view(), window);
  EXPECT_TRUE(window->isWindowVisible());
}

TEST_F(ApplicationSupportTest, ANewerVersionIsAnnouncedAndUpgradeOpensTheDownloadPage) {
  PrivateBus bus;
  ASSERT_TRUE(bus.isRunning());
  // Service and client use separate connections to the private bus, so the notification really
  // crosses the bus as it would between two programs.
  QDBusConnection service = bus.connect(QStringLiteral("application-notifications"));
  FakeNotificationService fake;
  // The object is registered before the service name, so whoever finds the name also finds
  // something to call.
  ASSERT_TRUE(service.registerObject(DesktopNotification::kPath, &fake,
                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
  ASSERT_TRUE(service.registerService(DesktopNotification::kService));
  application().setNotificationBus(bus.connect(QStringLiteral("application-client")));

  DeskTestServer server;
  DeskReply reply;
  // The feed offers 99.0, meant to exceed the running version, with a minimum system of 10.9. Both
  // values have to pass for the announcement to appear.
  reply.body = "<rss><channel><item><sparkle:minimumSystemVersion>10.9</sparkle:minimumSystemVersion>"
               "<enclosure sparkle:shortVersionString=\"99.0\"/></item></channel></rss>";
  server.route("GET", "/api/2/apps/caldrane-tests", reply);
  SupportSettings settings;
  // The check builds its URL from this base and the identifier below, giving the route
  // "/api/2/apps/caldrane-tests" registered above.
  settings.versionFeedAddress = server.baseUrl();
  settings.crashReporterIdentifier = QStringLiteral("caldrane-tests");
  settings.applicationDownloadURL = QStringLiteral("http://127.0.0.1:9/download");
  settings.productWebSiteAddress = QStringLiteral("127.0.0.1:9");
  application().setSupportSettings(settings);

  application().checkForLatestVersion();
  // The HTTP reply and the bus call both arrive through the event loop, so the test must keep it
  // turning until the fake has been called.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return !fake.calls.empty(); }));
  EXPECT_EQ(fake.calls.front().applicationName, "Caldrane Video");
  EXPECT_EQ(fake.calls.front().summary, "Version 99.0 of Caldrane Video is now available!");
  EXPECT_EQ(fake.calls.front().body, "Please visit 127.0.0.1:9 in order to upgrade.");
  // The fake's counter has moved past the notification just shown, so `nextId - 1` is its id. The
  // click travels back over the bus, hence the second wait.
  fake.click(fake.nextId - 1, "upgrade");
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return !opened_.isEmpty(); }));
  EXPECT_EQ(opened_, QList<QUrl>{QUrl("http://127.0.0.1:9/download")});
  // Exactly one request shows that neither the announcement nor the click asked the feed again.
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests().first().target, "/api/2/apps/caldrane-tests");
}

// The launch: the application object's steps come after the agreement, before any document.
TEST(ApplicationSupportLaunch, AfterTheAgreementAndBeforeAnyDocument) {
  // Expected outcome for each kind of launch: accepting runs the support step once, declining
  // prevents it, and a background launch runs it although `accepts` is false.
  struct Case {
    bool backgroundOnly;
    bool accepts;
    int supportLaunches;
  };
  for (const Case& c : {Case{false, true, 1}, Case{false, false, 0}, Case{true, false, 1}}) {
    SCOPED_TRACE(testing::Message() << "background " << c.backgroundOnly << ", accepts " << c.accepts);
    ShellHarness shell;
    QStringList order;
    // Starts at 99 so that a hook that never ran cannot be mistaken for one that saw zero
    // documents.
    std::size_t documentsAtSupport = 99;
    // Stays null until launch() returns, while the hook below reads it by reference. The hook must
    // therefore run from finishLaunching() and not from launch().
    ApplicationDelegate* made = nullptr;
    shell.adjustEnvironment = [&](ApplicationDelegate::Environment& environment) {
      environment.backgroundOnly = c.backgroundOnly;
      environment.displayAndAcceptLicenseIfNeeded = [&] {
        order << "agreement";
        return c.accepts;
      };
      environment.finishLaunchingApplicationObject = [&] {
        order << "support";
        documentsAtSupport = made->documentController().documents().size();
      };
    };
    made = &shell.launch();
    made->finishLaunching();
    TestSupport::drainMainQueue();
    EXPECT_EQ(order.count("support"), c.supportLaunches);
    if (c.supportLaunches) {
      EXPECT_EQ(documentsAtSupport, 0u);
    }
    if (!c.backgroundOnly) {
      // Only a foreground launch is held to asking for the agreement first.
      EXPECT_EQ(order.first(), "agreement");
    }
    // Documents opened by the launch are closed and the queue drained while the harness is still
    // alive, so no queued work reaches into the next case.
    for (const auto& document : made->documentController().documents()) document->close();
    TestSupport::drainMainQueue();
  }
}
