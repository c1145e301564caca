// The profiler's copies into a support folder.
#include "Profiler.h"
#include "ProfilerTestSupport.h"
#include "ScriptedAlertPresenter.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using ProfilerTesting::readFile;
using ProfilerTesting::setModificationDate;
using ProfilerTesting::writeFile;

namespace {

// Checks what a Profiler copies into a support folder: dated system logs, two lists of files,
// crash reports, the Actions folder and single configuration files. A test lays out its sources
// under a temporary root, names them in a ProfilerSources or a list, calls the copy method with
// the "Support" folder and compares the resulting listing and file contents. The copies are looked
// at as soon as the call returns, so nothing here waits on the event loop. Failed log copies show
// in two places, the scripted alert presenter and the text appended to the problem description.
const QString kAlertMessage = QStringLiteral("Warning: Could not gather all logs");
// Compared character for character with the alert's informative text, line feeds included, so a
// rewording in the profiler needs the same change here.
const QString kAlertText = QStringLiteral(
    "We were not able to gather all the required logs.\nYou are probably using an account which do not have "
    "\"Administrator\" privileges.\n\nIf you continue, we may miss some important information to be able to help "
    "you.\nWe recommend that you log into this computer using an admin account and try again to submit the logs.");
// Begins with three line feeds to stand apart from what the user typed. With no description set,
// this text alone is the whole description.
const QString kAppendedText =
    QStringLiteral("\n\n\nLogs submitted without admin privileges, system logs and other logs may be missing");

// Hidden and System are asked for so that dot files, pipes and broken links would show up as
// unexpected entries too. The list is sorted by name, which lets the tests compare it with a fixed
// order. A folder that does not exist also gives an empty list, so emptiness alone does not prove
// that a folder is there.
QStringList entriesOf(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// GoogleTest builds a new fixture for each test, so no test sees another's members. The delegate
// is a member while the profilers are locals of the test bodies, so it outlives them.
class ProfilerCopyTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so the bodies can rely on the
  // target folder. The sources become siblings of that folder under the root and do not appear in
  // its listing.
  void SetUp() override {
    root_ = TestSupport::makeTempDir(QStringLiteral("profiler-copy"));
    folder_ = root_ + QStringLiteral("/Support");
    ASSERT_TRUE(QDir().mkpath(folder_));
  }
  // Uses EXPECT because the ASSERT macros return without a value and do not compile in a function
  // that returns one.
  QString makeFolder(const QString& name) {
    const QString path = root_ + QLatin1Char('/') + name;
    EXPECT_TRUE(QDir().mkpath(path));
    return path;
  }

  QString root_;
  QString folder_;
  RecordingProfilerDelegate delegate_;
};

// The occurrence window: from the start of the day before the occurrence to a day after it.
struct WindowCase {
  const char* name;  // the log file
  QDateTime modified;
  bool copied;
};

// Local time. The window it gives runs from 1 March 00:00 to 3 March 14:00. It must stay above the
// tables and the test instantiation that use it, since objects in one source file are initialized
// from top to bottom.
const QDateTime kOccurred(QDate(2025, 3, 2), QTime(14, 0));

// Both edges are tried one millisecond apart: 28 February 23:59:59.999 is out and 1 March 00:00 is
// in, 3 March 14:00 is in and 14:00:00.001 is out. The archive numbers do not follow the dates, as
// syslog.7.gz is older than syslog.8.gz, so a log outside the window must be passed over without
// ending the walk. The second row must stay second, because the date check at the end of the test
// reads it by index.
const WindowCase kWindowCases[] = {
    {"syslog.9.gz", QDateTime(QDate(2025, 2, 28), QTime(23, 59, 59, 999)), false},
    {"syslog.8.gz", QDateTime(QDate(2025, 3, 1), QTime(0, 0)), true},
    {"syslog.7.gz", QDateTime(QDate(2025, 2, 20), QTime(12, 0)), false},
    {"syslog.4.gz", QDateTime(QDate(2025, 3, 2), QTime(9, 30)), true},
    {"syslog.2.gz", QDateTime(QDate(2025, 3, 3), QTime(14, 0)), true},
    {"syslog.1", QDateTime(QDate(2025, 3, 3), QTime(14, 0, 0, 1)), false},
    {"syslog", QDateTime(QDate(2025, 3, 4), QTime(8, 0)), false},
};

TEST_F(ProfilerCopyTest, SystemLogsInsideTheOccurrenceWindowAreCopiedBothEndsIncluded) {
  const QString logs = makeFolder(QStringLiteral("log"));
  QStringList expected;
  for (const WindowCase& each : kWindowCases) {
    const QString path = logs + QLatin1Char('/') + QString::fromLatin1(each.name);
    // The content carries the file's own name, so a copy stored under the wrong name is noticed.
    writeFile(path, QByteArray("log of ") + each.name);
    // Has to follow the write, which would otherwise set the modification date to the present.
    setModificationDate(path, each.modified);
    if (each.copied) expected << QString::fromLatin1(each.name);
  }
  // Names outside the list stay where they are, whatever their date.
  writeFile(logs + QStringLiteral("/syslog.0.gz"), "x");
  writeFile(logs + QStringLiteral("/messages"), "x");
  // Dated at the occurrence itself, so only the names can keep these two files out.
  setModificationDate(logs + QStringLiteral("/syslog.0.gz"), kOccurred);
  setModificationDate(logs + QStringLiteral("/messages"), kOccurred);

  ProfilerSources sources;
  sources.systemLogFolder = logs;
  Profiler profiler(&delegate_, sources);
  ScriptedAlertPresenter alerts;
  profiler.setAlertPresenter(&alerts);
  profiler.setOccuredDate(kOccurred);
  profiler.setProblemDescription(QStringLiteral("It froze."));
  profiler.copySystemLogsToPath(folder_);

  // The table gives 8, 4, 2, while the listing comes sorted by name as 2, 4, 8.
  expected.sort();
  EXPECT_EQ(entriesOf(folder_), expected);
  for (const QString& name : expected)
    EXPECT_EQ(readFile(folder_ + QLatin1Char('/') + name), QByteArray("log of ") + name.toLatin1()) << name.toStdString();
  // Missing archives (syslog.6.gz and others) are no failure.
  EXPECT_TRUE(alerts.alerts().empty());
  // Unchanged text shows that nothing was appended, neither for the missing archives nor for the
  // logs outside the window.
  EXPECT_EQ(profiler.problemDescription(), QStringLiteral("It froze."));
  // The copies keep their dates.
  EXPECT_EQ(QFileInfo(folder_ + QStringLiteral("/syslog.8.gz")).lastModified(), kWindowCases[1].modified);
}

// The two cases differ only in the date of the unreadable log. The name becomes the test's suffix,
// so it must be unique and made of letters, digits or underscores.
struct UnreadableCase {
  const char* name;
  QDateTime unreadableModified;  // of syslog.1, which cannot be read
  bool alert;
};

class ProfilerSystemLogFailureTest : public ProfilerCopyTest, public ::testing::WithParamInterface<UnreadableCase> {};

// Expects the walk to go from the older archives towards the current log: syslog.2.gz is copied
// before syslog.1 fails, and syslog would come after it.
TEST_P(ProfilerSystemLogFailureTest, AnUnreadableLogInTheWindowAlertsOnceAndEndsTheWalk) {
  // Permission bits do not stop the superuser from reading, so the copy would succeed and the test
  // would have nothing to show.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
  const QString logs = makeFolder(QStringLiteral("log"));
  writeFile(logs + QStringLiteral("/syslog.2.gz"), "older");
  setModificationDate(logs + QStringLiteral("/syslog.2.gz"), kOccurred);
  writeFile(logs + QStringLiteral("/syslog.1"), "unreadable");
  setModificationDate(logs + QStringLiteral("/syslog.1"), GetParam().unreadableModified);
  // Mode 0 takes the read permission from the owner as well. It comes after the content and the
  // date are set. The date can still be looked up, since that needs access to the folder and not
  // to the file's content.
  ASSERT_EQ(::chmod(QFile::encodeName(logs + QStringLiteral("/syslog.1")).constData(), 0), 0);
  writeFile(logs + QStringLiteral("/syslog"), "current");
  setModificationDate(logs + QStringLiteral("/syslog"), kOccurred);

  ProfilerSources sources;
  sources.systemLogFolder = logs;
  Profiler profiler(&delegate_, sources);
  ScriptedAlertPresenter alerts;
  // Queues one answer for the one alert expected. Outside the window no alert is shown and the
  // answer stays unused.
  alerts.answerAlert(0);
  profiler.setAlertPresenter(&alerts);
  profiler.setOccuredDate(kOccurred);
  profiler.setProblemDescription(QStringLiteral("It froze."));
  profiler.copySystemLogsToPath(folder_);

  if (GetParam().alert) {
    // An ASSERT, because the next checks read the first alert and would run past the end of an
    // empty list.
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].messageText, kAlertMessage);
    EXPECT_EQ(alerts.alerts()[0].informativeText, kAlertText);
    EXPECT_EQ(alerts.alerts()[0].buttons, QStringList{QStringLiteral("OK")});
    // The typed text stays in front and the notice is added once behind it.
    EXPECT_EQ(profiler.problemDescription(), QStringLiteral("It froze.") + kAppendedText);
    // The walk ends at the failed copy: the current log is not copied, nor a half of the other.
    EXPECT_EQ(entriesOf(folder_), QStringList{QStringLiteral("syslog.2.gz")});
  } else {
    // Here the date rules the log out first, so being unreadable does not matter and the walk goes
    // on to the current log.
    EXPECT_TRUE(alerts.alerts().empty());
    EXPECT_EQ(profiler.problemDescription(), QStringLiteral("It froze."));
    EXPECT_EQ(entriesOf(folder_), (QStringList{QStringLiteral("syslog"), QStringLiteral("syslog.2.gz")}));
  }
  ::chmod(QFile::encodeName(logs + QStringLiteral("/syslog.1")).constData(), 0644);
}

// Five days before the occurrence is 25 February 14:00, well before the window opens on 1 March.
INSTANTIATE_TEST_SUITE_P(Cases, ProfilerSystemLogFailureTest,
                         ::testing::Values(UnreadableCase{"insideTheWindow", kOccurred, true},
                                           UnreadableCase{"outsideTheWindow", kOccurred.addDays(-5), false}),
                         [](const ::testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.name); });

// No presenter is set, so the failed copy has nobody to ask, and the description is the only place
// that records it. As no description was typed, the result equals the appended text exactly.
TEST_F(ProfilerCopyTest, WithoutAnAlertPresenterTheDescriptionStillTellsOfTheMissingLogs) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
  const QString logs = makeFolder(QStringLiteral("log"));
  writeFile(logs + QStringLiteral("/syslog"), "current");
  setModificationDate(logs + QStringLiteral("/syslog"), kOccurred);
  ASSERT_EQ(::chmod(QFile::encodeName(logs + QStringLiteral("/syslog")).constData(), 0), 0);
  ProfilerSources sources;
  sources.systemLogFolder = logs;
  Profiler profiler(&delegate_, sources);
  profiler.setOccuredDate(kOccurred);
  profiler.copySystemLogsToPath(folder_);
  EXPECT_EQ(profiler.problemDescription(), kAppendedText);
  EXPECT_TRUE(entriesOf(folder_).isEmpty());
}

// The two lists copied into a sub-folder of their own.
struct ListCase {
  // The setter and the copy are held as functions taking the profiler, because the table is built
  // before any test body makes one. This way both lists run through the same tests.
  const char* name;
  QString subfolder;
  std::function<void(Profiler&, const QStringList&)> setList;
  std::function<void(Profiler&, const QString&)> copy;
};

class ProfilerListCopyTest : public ProfilerCopyTest, public ::testing::WithParamInterface<ListCase> {};

// The missing path and the second Show.vpls both come before Other.xpls in the list, so its
// arrival shows that neither of them ends the walk.
TEST_P(ProfilerListCopyTest, TwoFilesOfTheSameNameCopyOnlyTheFirst) {
  const QString first = makeFolder(QStringLiteral("first"));
  const QString second = makeFolder(QStringLiteral("second"));
  writeFile(first + QStringLiteral("/Show.vpls"), "first");
  writeFile(second + QStringLiteral("/Show.vpls"), "second");
  writeFile(second + QStringLiteral("/Other.xpls"), "other");
  Profiler profiler(&delegate_);
  GetParam().setList(profiler, {first + QStringLiteral("/Show.vpls"), root_ + QStringLiteral("/missing.vpls"),
                                second + QStringLiteral("/Show.vpls"), second + QStringLiteral("/Other.xpls")});
  GetParam().copy(profiler, folder_);
  const QString copies = folder_ + QLatin1Char('/') + GetParam().subfolder;
  EXPECT_EQ(entriesOf(copies), (QStringList{QStringLiteral("Other.xpls"), QStringLiteral("Show.vpls")}));
  // The names alone could not tell which Show.vpls was kept, but the content does: the one listed
  // first.
  EXPECT_EQ(readFile(copies + QStringLiteral("/Show.vpls")), QByteArray("first"));
  EXPECT_EQ(readFile(copies + QStringLiteral("/Other.xpls")), QByteArray("other"));
}

// The list is never set. An empty sub-folder would still appear in the listing, so an empty
// listing means that none was made.
TEST_P(ProfilerListCopyTest, AnEmptyListMakesNoFolder) {
  Profiler profiler(&delegate_);
  GetParam().copy(profiler, folder_);
  EXPECT_TRUE(entriesOf(folder_).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ProfilerListCopyTest,
    ::testing::Values(
        ListCase{"documentsInvolved", QStringLiteral("Documents Involved"),
                 [](Profiler& p, const QStringList& paths) { p.setPaylistInvolved(paths); },
                 [](Profiler& p, const QString& folder) { p.copyDocumentsInvolvedFilesAtPath(folder); }},
        ListCase{"supportFiles", QStringLiteral("Support Files"),
                 [](Profiler& p, const QStringList& paths) { p.setSupportFilesPath(paths); },
                 [](Profiler& p, const QString& folder) { p.copySupportFilesAtPath(folder); }}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST_F(ProfilerCopyTest, CrashReportsOfTheUserComeFirstAndANameIsCopiedOnce) {
  const QString user = makeFolder(QStringLiteral("user-crash"));
  const QString system = makeFolder(QStringLiteral("system-crash"));
  writeFile(user + QStringLiteral("/a.crash"), "user a");
  writeFile(user + QStringLiteral("/both.crash"), "user both");
  writeFile(system + QStringLiteral("/both.crash"), "system both");
  writeFile(system + QStringLiteral("/b.crash"), "system b");
  // A link does not bring in a file from elsewhere.
  writeFile(root_ + QStringLiteral("/private.txt"), "private");
  // The link has the same suffix as the real reports, so its name cannot be the reason it is left
  // out.
  ASSERT_EQ(::symlink(QFile::encodeName(root_ + QStringLiteral("/private.txt")).constData(),
                      QFile::encodeName(user + QStringLiteral("/linked.crash")).constData()), 0);
  ProfilerSources sources;
  sources.userCrashFolder = user;
  sources.systemCrashFolder = system;
  Profiler profiler(&delegate_, sources);
  profiler.copyCrashLogToPath(folder_);
  const QString reports = folder_ + QStringLiteral("/Diagnostic Reports");
  EXPECT_EQ(entriesOf(reports), (QStringList{QStringLiteral("a.crash"), QStringLiteral("b.crash"), QStringLiteral("both.crash")}));
  // Both folders hold this name, and the content shows that the user's report was kept and the
  // system's did not replace it.
  EXPECT_EQ(readFile(reports + QStringLiteral("/both.crash")), QByteArray("user both"));
  EXPECT_EQ(readFile(reports + QStringLiteral("/b.crash")), QByteArray("system b"));
}

// Unlike the two lists, the crash copy makes its folder even when it has nothing to put in it.
TEST_F(ProfilerCopyTest, MissingCrashFoldersLeaveAnEmptyReportsFolder) {
  ProfilerSources sources;
  sources.userCrashFolder = root_ + QStringLiteral("/none");
  sources.systemCrashFolder = root_ + QStringLiteral("/none either");
  Profiler profiler(&delegate_, sources);
  profiler.copyCrashLogToPath(folder_);
  EXPECT_EQ(entriesOf(folder_), QStringList{QStringLiteral("Diagnostic Reports")});
  // Means something only together with the check before it, as a missing folder would give an
  // empty list too.
  EXPECT_TRUE(entriesOf(folder_ + QStringLiteral("/Diagnostic Reports")).isEmpty());
}

// The Actions folder is copied whole, but nothing outside it comes in through a link, and a
// named pipe in it neither stalls the copy nor is copied.
TEST_F(ProfilerCopyTest, TheActionsFolderIsCopiedWithoutLinksOrPipes) {
  const QString actions = makeFolder(QStringLiteral("Actions"));
  writeFile(actions + QStringLiteral("/Lights.sh"), "#!/bin/sh\n");
  // The execute bits are set on the source so that the last check can tell whether the copy
  // carries them over.
  ASSERT_EQ(::chmod(QFile::encodeName(actions + QStringLiteral("/Lights.sh")).constData(), 0755), 0);
  ASSERT_TRUE(QDir().mkpath(actions + QStringLiteral("/more/deeper")));
  writeFile(actions + QStringLiteral("/more/deeper/Fade.sh"), "fade");
  writeFile(root_ + QStringLiteral("/private.txt"), "private");
  ASSERT_EQ(::symlink(QFile::encodeName(root_ + QStringLiteral("/private.txt")).constData(),
                      QFile::encodeName(actions + QStringLiteral("/link.txt")).constData()), 0);
  // Opening a pipe for reading normally blocks until a writer comes, and none ever does here, so a
  // copy that opened it would hang the test.
  ASSERT_EQ(::mkfifo(QFile::encodeName(actions + QStringLiteral("/pipe")).constData(), 0600), 0);

  ProfilerSources sources;
  sources.actionsFolder = actions;
  Profiler profiler(&delegate_, sources);
  profiler.copyActionsFolderToPath(folder_);
  const QString copy = folder_ + QStringLiteral("/Actions");
  // The listing would include links and pipes, so their absence here means they were not copied.
  EXPECT_EQ(entriesOf(copy), (QStringList{QStringLiteral("Lights.sh"), QStringLiteral("more")}));
  EXPECT_EQ(readFile(copy + QStringLiteral("/more/deeper/Fade.sh")), QByteArray("fade"));
  EXPECT_TRUE(QFileInfo(copy + QStringLiteral("/Lights.sh")).isExecutable());
}

TEST_F(ProfilerCopyTest, SingleItemsAreCopiedUnderTheirOwnNamesAndAbsentOnesSkipped) {
  const QString config = makeFolder(QStringLiteral("config"));
  writeFile(config + QStringLiteral("/Caldrane Video.conf"), "[General]\nPath Prefix=/media\n");
  writeFile(config + QStringLiteral("/devicesettings"), "settings");
  ProfilerSources sources;
  sources.preferencesFilePath = config + QStringLiteral("/Caldrane Video.conf");
  sources.videoDevicesPath = config + QStringLiteral("/devicesettings");
  sources.deviceSettingsPlistPath = config + QStringLiteral("/devicesettings.plist");  // not there
  Profiler profiler(&delegate_, sources);
  profiler.copyPreferencesFilesAtPath(folder_);
  profiler.copyVideoDevicesPath(folder_);
  profiler.copyAjaDeviceSettingsAtPath(folder_);
  // Each copy takes the last part of its source path as its name. The absent plist leaves no entry
  // and does not disturb the other two.
  EXPECT_EQ(entriesOf(folder_), (QStringList{QStringLiteral("Caldrane Video.conf"), QStringLiteral("devicesettings")}));
  EXPECT_EQ(readFile(folder_ + QStringLiteral("/Caldrane Video.conf")), QByteArray("[General]\nPath Prefix=/media\n"));
  // A second copy onto the same name fails and leaves the first.
  writeFile(config + QStringLiteral("/Caldrane Video.conf"), "changed");
  profiler.copyPreferencesFilesAtPath(folder_);
  EXPECT_EQ(readFile(folder_ + QStringLiteral("/Caldrane Video.conf")), QByteArray("[General]\nPath Prefix=/media\n"));
}

}  // namespace
