// The profiler's outside programs: zip, the journal, the system profile and the model name.
#include "Profiler.h"
#include "ProfilerTestSupport.h"
#include "SupportFolder.h"
#include "SupportPropertyList.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

using ProfilerTesting::readFile;
using ProfilerTesting::ScopedPath;
using ProfilerTesting::writeFile;
using ProfilerTesting::writeScript;

namespace {

// Tests the Profiler work that reports to its delegate afterwards: zipping a folder, collecting
// the journal, reading the model name and gathering the system profile. Scripts in a temporary bin
// folder take the place of the real programs and are found through a changed PATH or through paths
// in ProfilerSources. The calls return before the answer arrives on the main queue, so a test
// waits for it before it reads results from the delegate, the profiler or the disk. The recording
// delegate keeps the answers in a list, which the tests compare whole.
class ProfilerProcessTest : public ::testing::Test {
 protected:
  // The bin folder starts without programs, so a fake exists only where a test writes one.
  void SetUp() override {
    root_ = TestSupport::makeTempDir(QStringLiteral("profiler-process"));
    bin_ = root_ + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(bin_));
  }
  // Waits for at least this many answers, so a surplus one ends the wait too and then shows up
  // when the whole list is compared.
  bool waitForAnswers(int count) {
    return TestSupport::spinMainQueueUntil([&] { return delegate_.answers.size() >= count; });
  }

  QString root_;
  QString bin_;
  RecordingProfilerDelegate delegate_;
};

// The name becomes the suffix of the test. The script is the body of the fake zip, and the answer
// is the delegate call it should lead to.
struct FakeZipCase {
  const char* name;
  QByteArray script;
  QString answer;
  // A negative number marks a case that expects no failure, and the status is then not checked.
  int status;  // of a failure
};

class ProfilerFakeZipTest : public ProfilerProcessTest, public ::testing::WithParamInterface<FakeZipCase> {};

TEST_P(ProfilerFakeZipTest, TheZipExitStatusDecidesTheAnswer) {
  writeScript(bin_ + QStringLiteral("/zip"), GetParam().script);
  ASSERT_TRUE(QDir().mkpath(root_ + QStringLiteral("/Folder")));
  ScopedPath path(bin_, false);
  Profiler profiler(&delegate_);
  profiler.zipSupportFolder(root_, QStringLiteral("Folder"), QStringLiteral("Folder.zip"));
  ASSERT_TRUE(waitForAnswers(1));
  // Gives a second answer the chance to arrive, so the comparison after it proves that exactly one
  // was sent.
  TestSupport::drainMainQueue();
  EXPECT_EQ(delegate_.answers, QStringList{GetParam().answer});
  if (GetParam().status >= 0) {
    EXPECT_EQ(delegate_.zipFailures, std::vector<int>{GetParam().status});
  }
}

// An exit status is passed on unchanged. A zip killed by a signal is reported the way a shell does
// it, as 128 plus the signal number: SIGKILL is 9, which gives 137. The fake that exits with 0
// creates no archive, so success is judged by the status alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfilerFakeZipTest,
    ::testing::Values(FakeZipCase{"exit12", "exit 12", QStringLiteral("supportFolderZipFailed"), 12},
                      FakeZipCase{"exit1", "exit 1", QStringLiteral("supportFolderZipFailed"), 1},
                      FakeZipCase{"killed", "kill -KILL $$", QStringLiteral("supportFolderZipFailed"), 128 + 9},
                      FakeZipCase{"exit0", "exit 0", QStringLiteral("supportFolderZipped"), -1}),
    [](const ::testing::TestParamInfo<FakeZipCase>& info) { return std::string(info.param.name); });

// 127 is the status a shell gives for a command that is not found. It is used here although no
// program ever ran.
TEST_F(ProfilerProcessTest, NoZipInThePathFailsWith127AfterTheCallReturns) {
  ScopedPath path(bin_, true);
  Profiler profiler(&delegate_);
  profiler.zipSupportFolder(root_, QStringLiteral("Folder"), QStringLiteral("Folder.zip"));
  // The failure could be known at once, yet it is delivered later. Callers can therefore rely on
  // not being called back while they are still inside the call.
  EXPECT_TRUE(delegate_.answers.isEmpty()) << "answered inside the call";
  ASSERT_TRUE(waitForAnswers(1));
  EXPECT_EQ(delegate_.answers, QStringList{QStringLiteral("supportFolderZipFailed")});
  EXPECT_EQ(delegate_.zipFailures, std::vector<int>{127});
}

// The string literal is split after the escape because the E is a hexadecimal digit and would be
// read as part of it. The length is 1 + 11 = 12 bytes.
TEST_F(ProfilerProcessTest, AZipThatCannotStartFailsWith127) {
  // Found in PATH, but not a program the system can start.
  writeFile(bin_ + QStringLiteral("/zip"), QByteArray("\x7f" "ELF garbage", 12));
  // The execute bits let the search in PATH accept the file, so the failure comes from starting it
  // and not from finding it.
  ASSERT_EQ(::chmod(QFile::encodeName(bin_ + QStringLiteral("/zip")).constData(), 0755), 0);
  ScopedPath path(bin_, true);
  Profiler profiler(&delegate_);
  profiler.zipSupportFolder(root_, QStringLiteral("Folder"), QStringLiteral("Folder.zip"));
  ASSERT_TRUE(waitForAnswers(1));
  EXPECT_EQ(delegate_.zipFailures, std::vector<int>{127});
}

TEST_F(ProfilerProcessTest, TheRealZipArchivesTheFolderUnderItsOwnName) {
  // Both programs are needed: zip makes the archive and unzip reads it back.
  if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
    GTEST_SKIP() << "zip and unzip are not installed";
  const QString name = QStringLiteral("CaldraneVideo-Studio-250302-1400-0");
  ASSERT_TRUE(QDir().mkpath(root_ + QLatin1Char('/') + name + QStringLiteral("/Documents Involved")));
  writeFile(root_ + QLatin1Char('/') + name + QStringLiteral("/Customer Infos.plist"), "<plist/>");
  writeFile(root_ + QLatin1Char('/') + name + QStringLiteral("/Documents Involved/Show.vpls"), "show");
  Profiler profiler(&delegate_);
  // Takes the parent folder, the name of the folder in it and the name of the archive, which is
  // written next to the folder.
  profiler.zipSupportFolder(root_, name, name + QStringLiteral(".zip"));
  ASSERT_TRUE(waitForAnswers(1));
  EXPECT_EQ(delegate_.answers, QStringList{QStringLiteral("supportFolderZipped")});
  // Lists the names in the archive without unpacking it.
  const TestSupport::ProgramRun listing =
      TestSupport::runProgram(QStringLiteral("unzip"), {QStringLiteral("-l"), root_ + QLatin1Char('/') + name + QStringLiteral(".zip")});
  ASSERT_TRUE(listing.succeeded()) << listing.err.toStdString();
  const QString text = QString::fromUtf8(listing.out);
  // The folder's own name stands in front of the entry, so unpacking puts the files into one
  // folder and does not scatter them.
  EXPECT_TRUE(text.contains(name + QStringLiteral("/Customer Infos.plist"))) << text.toStdString();
  EXPECT_TRUE(text.contains(name + QStringLiteral("/Documents Involved/Show.vpls"))) << text.toStdString();
}

// The fake's output becomes the content of the log file, so one comparison checks the arguments,
// their order and the redirection.
TEST_F(ProfilerProcessTest, TheJournalIsWrittenToTheDayNamedLogFile) {
  // The fake prints its arguments, one a line, and a journal line.
  writeScript(bin_ + QStringLiteral("/journalctl"), "printf '%s\\n' \"$@\"\necho '2025-03-02T14:00:00.000000+0000 host kernel: up'");
  ScopedPath path(bin_, false);
  Profiler profiler(&delegate_);
  EXPECT_TRUE(profiler.canCollectLogs());
  // The journal is read from one day earlier, 1 March 14:05:30. The time of day is kept in the
  // argument, while the file name uses only the date.
  profiler.setOccuredDate(QDateTime(QDate(2025, 3, 2), QTime(14, 5, 30)));
  profiler.collectLogsToPath(root_);
  ASSERT_TRUE(waitForAnswers(1));
  EXPECT_EQ(delegate_.answers, QStringList{QStringLiteral("logsCollected")});
  // The date and time share one line, which shows that they are passed as a single argument.
  EXPECT_EQ(readFile(root_ + QStringLiteral("/SystemLogs_2025-03-01.log")),
            QByteArray("--since\n2025-03-01 14:05:30\n--no-pager\n-o\nshort-iso-precise\n"
                       "2025-03-02T14:00:00.000000+0000 host kernel: up\n"));
}

struct JournalFailureCase {
  const char* name;
  QByteArray script;  // none: no journal program at all
};

class ProfilerJournalFailureTest : public ProfilerProcessTest, public ::testing::WithParamInterface<JournalFailureCase> {};

TEST_P(ProfilerJournalFailureTest, AFailingJournalAnswersRetrieveLogsFailed) {
  if (!GetParam().script.isEmpty()) writeScript(bin_ + QStringLiteral("/journalctl"), GetParam().script);
  ScopedPath path(bin_, true);
  Profiler profiler(&delegate_);
  // Tells only whether the program can be found: a journal that will fail when it runs still
  // counts as available.
  EXPECT_EQ(profiler.canCollectLogs(), !GetParam().script.isEmpty());
  profiler.setOccuredDate(QDateTime(QDate(2025, 3, 2), QTime(14, 0)));
  profiler.collectLogsToPath(root_);
  // Holds for the missing program too, where there is nothing to wait for.
  EXPECT_TRUE(delegate_.answers.isEmpty()) << "answered inside the call";
  ASSERT_TRUE(waitForAnswers(1));
  EXPECT_EQ(delegate_.answers, QStringList{QStringLiteral("retrieveLogsFailed")});
}

// The first case prints a line before it fails, so output alone does not count as success. The
// second ends by a signal and has no exit status of its own, and the third finds no program.
INSTANTIATE_TEST_SUITE_P(Cases, ProfilerJournalFailureTest,
                         ::testing::Values(JournalFailureCase{"exit1", "echo partial; exit 1"},
                                           JournalFailureCase{"killed", "kill -TERM $$"},
                                           JournalFailureCase{"missing", QByteArray()}),
                         [](const ::testing::TestParamInfo<JournalFailureCase>& info) { return std::string(info.param.name); });

struct ModelCase {
  const char* name;
  std::optional<QByteArray> file;  // none: no such file
  std::optional<QString> model;
};

class ProfilerModelNameTest : public ProfilerProcessTest, public ::testing::WithParamInterface<ModelCase> {};

// The answer is the same whether or not a name was found, so a caller has to look at the optional
// value to tell.
TEST_P(ProfilerModelNameTest, TheModelIsTheProductNameTrimmed) {
  ProfilerSources sources;
  sources.productNamePath = root_ + QStringLiteral("/product_name");
  if (GetParam().file) writeFile(sources.productNamePath, *GetParam().file);
  Profiler profiler(&delegate_, sources);
  profiler.getDeviceModelName();
  EXPECT_TRUE(delegate_.answers.isEmpty()) << "answered inside the call";
  ASSERT_TRUE(waitForAnswers(1));
  EXPECT_EQ(delegate_.answers, QStringList{QStringLiteral("deviceModelNameRetrieved")});
  // A file that is missing or holds only white space gives no value, which replaces the
  // "unknown_device" a new profiler starts with.
  EXPECT_EQ(profiler.deviceModelName(), GetParam().model);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfilerModelNameTest,
    ::testing::Values(ModelCase{"line", QByteArray("Precision 5570\n"), QStringLiteral("Precision 5570")},
                      ModelCase{"noLineFeed", QByteArray("  Mac Pro"), QStringLiteral("Mac Pro")},
                      ModelCase{"empty", QByteArray("\n"), std::nullopt},
                      ModelCase{"missing", std::nullopt, std::nullopt}),
    [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

// The profile: one dictionary per source, in order; a program that fails or is missing leaves its
// entry out.
struct ProfileCase {
  const char* name;
  QByteArray lsblk;  // the fake's body; none: not there
  // The expected entries in their order, as the test compares the lists and not just their
  // members.
  QStringList dataTypes;
};

class ProfilerSystemProfileTest : public ProfilerProcessTest, public ::testing::WithParamInterface<ProfileCase> {};

// Four sources are the same in each case and only lsblk varies, so a difference in the result can
// come only from that program.
TEST_P(ProfilerSystemProfileTest, TheProfileIsAnArrayOfTheSourcesAndRoundTripsThroughItsFile) {
  ProfilerSources sources;
  sources.osReleasePath = root_ + QStringLiteral("/os-release");
  sources.cpuInfoPath = root_ + QStringLiteral("/cpuinfo");
  sources.memInfoPath = root_ + QStringLiteral("/meminfo");
  sources.unameProgram = bin_ + QStringLiteral("/uname");
  sources.lsblkProgram = bin_ + QStringLiteral("/lsblk");
  writeFile(sources.osReleasePath, "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\nID=debian\n");
  writeFile(sources.cpuInfoPath, "processor\t: 0\nmodel name\t: Test CPU\n");
  writeFile(sources.memInfoPath, "MemTotal:       16318180 kB\n");
  writeScript(sources.unameProgram, "echo 'Linux studio 6.1.0-18-amd64 #1 SMP x86_64 GNU/Linux'");
  if (!GetParam().lsblk.isEmpty()) writeScript(sources.lsblkProgram, GetParam().lsblk);

  Profiler profiler(&delegate_, sources);
  profiler.gatherXmlSystemProfileThread();
  EXPECT_TRUE(delegate_.answers.isEmpty()) << "answered inside the call";
  ASSERT_TRUE(waitForAnswers(1));
  EXPECT_EQ(delegate_.answers, QStringList{QStringLiteral("systemProfileRetrieved")});
  // Stops the test here when there is no profile, since the next line reads the optional's value.
  ASSERT_TRUE(profiler.xmlSystemProfile().has_value());
  const QVariantList profile = *profiler.xmlSystemProfile();
  QStringList dataTypes;
  // An entry without the key would add an empty text, so it would make the lists differ and not go
  // unnoticed.
  for (const QVariant& entry : profile) dataTypes << entry.toMap().value(QStringLiteral("_dataType")).toString();
  EXPECT_EQ(dataTypes, GetParam().dataTypes);

  // The entries differ in shape: the system release is a map of its keys with the surrounding
  // quotes taken off, while the kernel and processor entries are plain text.
  const QVariantMap os = profile.at(0).toMap().value(QStringLiteral("_items")).toMap();
  EXPECT_EQ(os.value(QStringLiteral("PRETTY_NAME")).toString(), QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
  EXPECT_EQ(os.value(QStringLiteral("VERSION_ID")).toString(), QStringLiteral("12"));
  // The line feed that echo adds at the end is gone.
  EXPECT_EQ(profile.at(1).toMap().value(QStringLiteral("_items")).toString(),
            QStringLiteral("Linux studio 6.1.0-18-amd64 #1 SMP x86_64 GNU/Linux"));
  EXPECT_TRUE(profile.at(2).toMap().value(QStringLiteral("_items")).toString().contains(QStringLiteral("Test CPU")));

  // "System Profiler.spx" holds the same array.
  ASSERT_TRUE(SupportFolder::saveXmlSystemProfilerFileAtPath(root_, profiler));
  const QByteArray file = readFile(root_ + QStringLiteral("/System Profiler.spx"));
  EXPECT_TRUE(file.startsWith("<?xml")) << file.left(80).toStdString();
  // Reads the file back through the property list code and compares the whole array, so nested
  // maps and lists have to survive the round trip too.
  const std::optional<QVariant> readBack = SupportPropertyList::valueWithData(file);
  ASSERT_TRUE(readBack.has_value());
  EXPECT_EQ(readBack->toList(), profile);
}

// The order in which the profile lists its sources. Like the list below it, it must be defined
// before the instantiation, which copies it while the program starts.
const QStringList kAllDataTypes{QStringLiteral("SPSoftwareDataType"), QStringLiteral("SPKernelDataType"),
                                QStringLiteral("SPCPUDataType"), QStringLiteral("SPMemoryDataType"),
                                QStringLiteral("SPStorageDataType")};
const QStringList kWithoutStorage{QStringLiteral("SPSoftwareDataType"), QStringLiteral("SPKernelDataType"),
                                  QStringLiteral("SPCPUDataType"), QStringLiteral("SPMemoryDataType")};

// The failing fake prints text before it exits with 32, and that output must not end up in the
// profile. The missing one must give the same four entries.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfilerSystemProfileTest,
    ::testing::Values(
        ProfileCase{"allSources", "echo '{\"blockdevices\": [{\"name\": \"vda\", \"size\": \"252G\", \"rm\": false}]}'",
                    kAllDataTypes},
        ProfileCase{"failingProgram", "echo 'lsblk: failed'; exit 32", kWithoutStorage},
        ProfileCase{"missingProgram", QByteArray(), kWithoutStorage}),
    [](const ::testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.name); });

// Only lsblk can deliver here: the three files do not exist and no uname script is written. The
// profile therefore holds a single entry, at index 0.
TEST_F(ProfilerProcessTest, TheBlockDevicesAreKeptParsed) {
  ProfilerSources sources;
  sources.unameProgram = bin_ + QStringLiteral("/uname");
  sources.lsblkProgram = bin_ + QStringLiteral("/lsblk");
  sources.osReleasePath = root_ + QStringLiteral("/none");
  sources.cpuInfoPath = root_ + QStringLiteral("/none");
  sources.memInfoPath = root_ + QStringLiteral("/none");
  writeScript(sources.lsblkProgram, "echo '{\"blockdevices\": [{\"name\": \"vda\", \"size\": \"252G\", \"rm\": false}]}'");
  Profiler profiler(&delegate_, sources);
  profiler.gatherXmlSystemProfileThread();
  ASSERT_TRUE(waitForAnswers(1));
  ASSERT_TRUE(profiler.xmlSystemProfile().has_value());
  ASSERT_EQ(profiler.xmlSystemProfile()->size(), 1);
  const QVariantMap items = profiler.xmlSystemProfile()->at(0).toMap().value(QStringLiteral("_items")).toMap();
  // Asking for the first element with value gives an empty variant when the list is empty, so a
  // wrong result fails the checks below and does not abort the run.
  const QVariantMap device = items.value(QStringLiteral("blockdevices")).toList().value(0).toMap();
  EXPECT_EQ(device.value(QStringLiteral("name")).toString(), QStringLiteral("vda"));
  // The JSON false has to arrive as a boolean and not as the text "false".
  EXPECT_EQ(device.value(QStringLiteral("rm")), QVariant(false));
}

// One stuck program must not hold up the profile: the answer still comes, with the entries of the
// sources that did deliver.
TEST_F(ProfilerProcessTest, AProgramThatHangsIsStoppedAndLeftOut) {
  ProfilerSources sources;
  sources.unameProgram = bin_ + QStringLiteral("/uname");
  sources.lsblkProgram = bin_ + QStringLiteral("/lsblk");
  sources.osReleasePath = root_ + QStringLiteral("/os-release");
  sources.cpuInfoPath = root_ + QStringLiteral("/none");
  sources.memInfoPath = root_ + QStringLiteral("/none");
  // Short enough to keep the test quick, and far below the 600 seconds the fake would take.
  sources.profileProgramTimeoutMs = 200;
  writeFile(sources.osReleasePath, "ID=debian\n");
  writeScript(sources.unameProgram, "echo Linux");
  // exec replaces the shell with sleep, so stopping the started process stops the sleep itself and
  // leaves no child behind.
  writeScript(sources.lsblkProgram, "exec sleep 600");
  Profiler profiler(&delegate_, sources);
  profiler.gatherXmlSystemProfileThread();
  ASSERT_TRUE(waitForAnswers(1));
  ASSERT_TRUE(profiler.xmlSystemProfile().has_value());
  const QVariantList profile = *profiler.xmlSystemProfile();
  QStringList dataTypes;
  for (const QVariant& entry : profile) dataTypes << entry.toMap().value(QStringLiteral("_dataType")).toString();
  // The release file and uname remain. The processor and memory files do not exist, and lsblk was
  // stopped.
  EXPECT_EQ(dataTypes, (QStringList{QStringLiteral("SPSoftwareDataType"), QStringLiteral("SPKernelDataType")}));
}

// The inner block destroys the profiler while its uname script still has most of its 600 seconds
// to go. An answer sent after that would come from an object that no longer exists.
TEST_F(ProfilerProcessTest, AProfilerGoneBeforeItsProgramsEndAnswersNothing) {
  ProfilerSources sources;
  sources.unameProgram = bin_ + QStringLiteral("/uname");
  writeScript(sources.unameProgram, "exec sleep 600");
  {
    Profiler profiler(&delegate_, sources);
    profiler.gatherXmlSystemProfileThread();
  }
  // Runs whatever is already waiting on the main queue, so an answer left there would be recorded
  // before the check.
  TestSupport::drainMainQueue();
  EXPECT_TRUE(delegate_.answers.isEmpty());
}

}  // namespace
