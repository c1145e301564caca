/*
 * Checks the log controller from logging call to finished file: tests log messages, then compare
 * the files in a temporary folder, the messages the delegate recorded and the console texts. The
 * fixture hands the controller a settable clock, made-up file creation dates and a console sink
 * through its environment, so dates and ages do not depend on the machine. Messages reach a file
 * once a delegate is set; until then they wait in a backlog. Tests go through waitUntilIdle,
 * directly or by way of messagesIn, before they look at files or at what was shown. The final test
 * leaves the fixture aside and looks at the shared controller.
 */
#include "VNKLogController.h"

#include "TestSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Keeps what the controller shows, in order of arrival. The mutex covers the appends, but tests
// read shown without it, so they first wait for the controller to go idle and for their own
// threads to end.
struct RecordingDelegate : VNKLogControllerDelegate {
  std::mutex mutex;
  std::vector<std::pair<QString, int>> shown;
  std::optional<QString> head;
  // Without a head no extra line is written, which is why most tests find their own first message
  // at the top of the file.
  std::optional<QString> initialLogMessage() override { return head; }
  void displayLogMessage(const QString& message, int level) override {
    std::lock_guard lock(mutex);
    shown.emplace_back(message, level);
  }
};

class LogControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = TestSupport::makeTempDir("log");
    defaults = std::make_unique<UserDefaults>();
    // Given as a registered default, so that a test can override it with setObject or replace the
    // default itself.
    defaults->registerDefaults({{"technicalLogFolderPath", folder}});
    // Time stands still until setClock is called; the expected file names and the thirty-day limit
    // are worked out from this date.
    clock = QDateTime(QDate(2026, 12, 18), QTime(10, 0, 0));
    VNKLogController::Environment env;
    env.defaults = defaults.get();
    env.now = [this] {
      std::lock_guard lock(clockMutex);
      return clock;
    };
    // Looks a file up by its bare name and answers with no date when the test has not listed it.
    // Log files made during a test therefore have no known age, and the cleanup leaves them alone.
    env.creationDate = [this](const QString& path) -> std::optional<QDateTime> {
      std::lock_guard lock(clockMutex);
      auto it = birthTimes.find(QFileInfo(path).fileName());
      if (it == birthTimes.end()) return std::nullopt;
      return it->second;
    };
    env.console = [this](const QString& text) {
      std::lock_guard lock(clockMutex);
      console.push_back(text);
    };
    env.applicationPrefix = QString();
    log = std::make_unique<VNKLogController>(env);
    log->setLogPrefix("KLDVT Log ");
  }

  void setClock(const QDateTime& when) {
    std::lock_guard lock(clockMutex);
    clock = when;
  }

  // Repeats the prefix set in SetUp, so the two must change together. EmptyPrefixDeletesNothing
  // clears the prefix and spells out its file name itself.
  QString fileFor(const QDate& date) const {
    return folder + QStringLiteral("/KLDVT Log %1.log").arg(date.toString("yyyy-MM-dd"));
  }

  // The messages of a file, one per line, without the date columns.
  QStringList messagesIn(const QDate& date) {
    // Without the wait, messages still pending would be missing from the file.
    log->waitUntilIdle();
    QFile file(fileFor(date));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QString content = QString::fromUtf8(file.readAll());
    // A file cut off within its last line fails here instead of passing as a shorter message.
    EXPECT_TRUE(content.isEmpty() || content.endsWith("\r\n"));
    QStringList result;
    for (const QString& line : content.split("\r\n", Qt::SkipEmptyParts)) {
      QStringList fields = line.split('\t');
      EXPECT_EQ(fields.size(), 6) << line.toStdString();
      // Fields 0 and 5 are the flag and the message: a line with flag "!", 2026-12-18, 10:00:00,
      // Friday, an empty field and "disk full" becomes "!|disk full". Without a flag the result
      // starts with "|".
      result << (fields.value(0) + "|" + fields.value(5));
    }
    return result;
  }

  QString folder;
  std::unique_ptr<UserDefaults> defaults;
  // Guards clock, birthTimes and console within the environment callbacks, since some tests log
  // from several threads at once.
  std::mutex clockMutex;
  QDateTime clock;
  std::map<QString, QDateTime> birthTimes;
  std::vector<QString> console;
  RecordingDelegate delegate;
  // Declared last and so destroyed first, while the defaults, the delegate and the members its
  // callbacks capture still exist.
  std::unique_ptr<VNKLogController> log;
};

}  // namespace

TEST_F(LogControllerTest, LineHasFlagDateTimeWeekdayEmptyFieldAndCrLf) {
  log->setLogDelegate(&delegate);
  log->logMessage("disk full", VNKLogLevelError, false);
  log->logMessage("clip loaded", VNKLogLevelInformation, false);
  log->waitUntilIdle();
  QFile file(fileFor(QDate(2026, 12, 18)));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QString weekday = QLocale::system().dayName(5, QLocale::LongFormat);  // 2026-12-18 is a Friday
  EXPECT_EQ(QString::fromUtf8(file.readAll()),
            "!\t2026-12-18\t10:00:00\t" + weekday + "\t\tdisk full\r\n" + "\t2026-12-18\t10:00:00\t" + weekday +
                "\t\tclip loaded\r\n");
  EXPECT_EQ(QFileInfo(file).permissions() & QFileDevice::WriteOther, 0);
}

TEST_F(LogControllerTest, RunsOfEqualMessagesAreCounted) {
  struct Case {
    int repeats;
    QString repeatLine;
  };
  const Case cases[] = {
      {5, "--- last message repeated 4 times ---"},
      {2, "--- last message repeated 1 time ---"},
  };
  log->setLogDelegate(&delegate);
  // Takes the place of the file's first message, which does not open a counted run. Without it the
  // first B would be that message, the second would be written too, and five B would give a count
  // of 3 instead of 4.
  log->logMessage("earlier", 2, false);
  QStringList expected{"|earlier"};
  for (const Case& c : cases) {
    // Five calls give one written line and a count of 4; two calls give a count of 1 and the
    // singular "time". Levels alternate within the run, so the expected counts go by text and not
    // by level.
    for (int i = 0; i < c.repeats; ++i) log->logMessage("B", i % 2 ? VNKLogLevelDetail : VNKLogLevelWarning, false);
    log->logMessage("C", 2, false);
    // The flag of the written message stays; the repeat line never carries one.
    expected << "!|B" << "|" + c.repeatLine << "|C";
  }
  log->setTechnicalLogLevel(3);
  EXPECT_EQ(messagesIn(QDate(2026, 12, 18)), expected);
}

TEST_F(LogControllerTest, FileStartDoesNotCountItsFirstMessage) {
  log->setLogDelegate(&delegate);
  // The first "same" opens the file and the second is written out again; the third is the first
  // one counted, hence a single repeat.
  for (int i = 0; i < 3; ++i) log->logMessage("same", 2, false);
  log->logMessage("other", 2, false);
  EXPECT_EQ(messagesIn(QDate(2026, 12, 18)),
            (QStringList{"|same", "|same", "|--- last message repeated 1 time ---", "|other"}));
}

TEST_F(LogControllerTest, RunCountingAtMidnightClosesInYesterdaysFile) {
  birthTimes["KLDVT Log 2026-11-01.log"] = QDateTime(QDate(2026, 11, 1), QTime(9, 0));
  QFile old(folder + "/KLDVT Log 2026-11-01.log");
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.close();

  log->setLogDelegate(&delegate);
  setClock(QDateTime(QDate(2026, 12, 18), QTime(23, 59, 58)));
  // Uses up the file's uncounted first message, so the three ticks that follow become one line and
  // 2 repeats.
  log->logMessage("first", 2, false);
  log->logMessage("tick", 2, false);
  log->logMessage("tick", 2, false);
  log->logMessage("tick", 2, false);
  // Drains the messages before the clock moves, so that none is still pending when the date
  // changes.
  log->waitUntilIdle();
  setClock(QDateTime(QDate(2026, 12, 19), QTime(0, 0, 1)));
  log->logMessage("tick", 2, false);  // a new file: written, not counted
  EXPECT_EQ(messagesIn(QDate(2026, 12, 18)),
            (QStringList{"|first", "|tick", "|--- last message repeated 2 times ---"}));
  EXPECT_EQ(messagesIn(QDate(2026, 12, 19)), (QStringList{"|tick"}));
  EXPECT_EQ(log->lastTechnicalLogFilePath(), fileFor(QDate(2026, 12, 19)));
  EXPECT_FALSE(QFile::exists(old.fileName()));  // the new file's cleanup ran
}

TEST_F(LogControllerTest, LevelAboveSettingIsShownButNotWritten) {
  log->setLogDelegate(&delegate);
  // Level 3 is above the setting of 2, which keeps the message out of the file, yet its display
  // flag still brings it to the delegate. The next message is the reverse: written but not shown.
  log->logMessage("detail", VNKLogLevelDetail, true);
  log->logMessage("info", VNKLogLevelInformation, false);
  EXPECT_EQ(messagesIn(QDate(2026, 12, 18)), (QStringList{"|info"}));
  ASSERT_EQ(delegate.shown.size(), 1u);
  EXPECT_EQ(delegate.shown[0], std::make_pair(QString("detail"), 3));
}

TEST_F(LogControllerTest, LevelDefaultFollowsChangesAtOnce) {
  log->setLogDelegate(&delegate);
  EXPECT_EQ(log->technicalLogLevel(), 2);
  // Changes the level through the defaults and not through the controller, and expects the next
  // message to be judged by the new value.
  defaults->setInteger("technicalLogLevel", 3);
  EXPECT_EQ(log->technicalLogLevel(), 3);
  log->logMessage("detail", VNKLogLevelDetail, false);
  EXPECT_EQ(messagesIn(QDate(2026, 12, 18)), (QStringList{"|detail"}));
  EXPECT_NE(std::find(console.begin(), console.end(), "New Technical Log level 3"), console.end());
}

TEST_F(LogControllerTest, BacklogKeepsTwentyAndReplaysThemInOrderAtReplayTime) {
  // With no delegate set, 21 messages meet a backlog of 20, which drops the oldest, m0. The last
  // one alone asks to be displayed.
  for (int i = 0; i < 21; ++i) log->logMessage(QString("m%1").arg(i), 2, i == 20);
  EXPECT_EQ(log->backlogCount(), 20);
  log->waitUntilIdle();
  EXPECT_FALSE(QFile::exists(fileFor(QDate(2026, 12, 18))));
  // 21 entries: the console also got m0, and did not wait for a delegate.
  EXPECT_EQ(console.size(), 21u);

  // Moving the clock between logging and replay shows which time is used: the lines carry 11:30,
  // not the 10:00 at which they were logged.
  setClock(QDateTime(QDate(2026, 12, 18), QTime(11, 30, 0)));
  log->setLogDelegate(&delegate);
  QStringList expected;
  for (int i = 1; i < 21; ++i) expected << QString("|m%1").arg(i);
  EXPECT_EQ(messagesIn(QDate(2026, 12, 18)), expected);
  EXPECT_EQ(log->backlogCount(), 0);
  ASSERT_EQ(delegate.shown.size(), 1u);
  EXPECT_EQ(delegate.shown[0].first, "m20");
  QFile file(fileFor(QDate(2026, 12, 18)));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(file.readLine()).contains("\t11:30:00\t"));

  log->setLogDelegate(nullptr);
  log->logMessage("kept again", 2, false);
  EXPECT_EQ(log->backlogCount(), 1);
}

TEST_F(LogControllerTest, MessagesLoggedWhileDelegateIsSetAreNeverStranded) {
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread writer([&] {
    while (!stop.load()) {
      // The texts differ, so run counting cannot fold two of them into a repeat line. The counter
      // goes up after the call, so it counts finished calls.
      log->logMessage(QString("n%1").arg(sent.load()), 2, false);
      sent.fetch_add(1);
    }
  });
  while (sent.load() < 50) std::this_thread::yield();
  log->setLogDelegate(&delegate);
  // The message with this number may already be under way while the delegate is being set, so the
  // last loop starts one later: if 70 is read here, n71 is the first that surely began afterwards.
  const int sentBeforeReturn = sent.load();
  while (sent.load() < sentBeforeReturn + 50) std::this_thread::yield();
  stop = true;
  writer.join();
  EXPECT_EQ(log->backlogCount(), 0);
  QStringList written = messagesIn(QDate(2026, 12, 18));
  // Replayed and direct messages interleave, but none is written twice and none sent after the
  // delegate was set is lost.
  EXPECT_TRUE(written.contains(QString("|n%1").arg(sent.load() - 1)));
  EXPECT_EQ(QSet<QString>(written.begin(), written.end()).size(), written.size());
  // Fewer lines than messages are allowed, because the backlog keeps 20 of those sent before the
  // delegate was set.
  EXPECT_LE(written.size(), sent.load());
  for (int i = sentBeforeReturn + 1; i < sent.load(); ++i) EXPECT_TRUE(written.contains(QString("|n%1").arg(i))) << i;
}

TEST_F(LogControllerTest, UnwritableFolderIsReportedOnceUntilFolderChanges) {
  // A regular file stands where the folder should be, so no log file can be created below it.
  QString blocked = folder + "/not-a-folder";
  QFile blocker(blocked);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  log->setLogDelegate(&delegate);
  defaults->setObject("technicalLogFolderPath", blocked);
  // Three failed writes give one report, shown at level 0 although the messages themselves did not
  // ask to be displayed.
  for (int i = 0; i < 3; ++i) log->logMessage(QString("lost %1").arg(i), 2, false);
  log->waitUntilIdle();
  QString report = "Error: Failed to write technical logs to '" + blocked + "'";
  ASSERT_EQ(delegate.shown.size(), 1u);
  EXPECT_EQ(delegate.shown[0], std::make_pair(report, 0));

  // Still below the regular file, so writing fails again, but a changed path is reported afresh.
  defaults->setObject("technicalLogFolderPath", blocked + "/again");
  log->logMessage("lost again", 2, false);
  log->waitUntilIdle();
  EXPECT_EQ(delegate.shown.size(), 2u);
  EXPECT_NE(std::find(console.begin(), console.end(), "New technical log path " + blocked + "/again"), console.end());

  // Once the folder works, the file holds the new message alone: lost ones are not written later.
  defaults->setObject("technicalLogFolderPath", folder);
  log->logMessage("written", 2, false);
  EXPECT_EQ(messagesIn(QDate(2026, 12, 18)), (QStringList{"|written"}));
}

TEST_F(LogControllerTest, OverlongFolderPathIsReportedNotSilentlyDropped) {
  log->setLogDelegate(&delegate);
  // A single name of 5000 characters is longer than common file systems accept.
  defaults->setObject("technicalLogFolderPath", folder + "/" + QString(5000, 'x'));
  log->logMessage("m", 2, false);
  log->waitUntilIdle();
  ASSERT_EQ(delegate.shown.size(), 1u);
  EXPECT_TRUE(delegate.shown[0].first.startsWith("Error: Failed to write technical logs to '"));
}

TEST_F(LogControllerTest, NoFolderIsAFailureNotTheWorkingDirectory) {
  // Empties the registered default as well as the set value, so that no folder is left to fall
  // back on.
  defaults->registerDefaults({{"technicalLogFolderPath", QString()}});
  log->setTechnicalLogFolderPath(QString());
  log->setLogDelegate(&delegate);
  log->logMessage("m", 2, false);
  log->waitUntilIdle();
  // A relative name, looked up in the working directory, where an empty folder path could
  // otherwise lead.
  EXPECT_FALSE(QFile::exists("KLDVT Log 2026-12-18.log"));
  ASSERT_EQ(delegate.shown.size(), 1u);
  EXPECT_EQ(delegate.shown[0].first, "Error: Failed to write technical logs to ''");
}

TEST_F(LogControllerTest, CleanupDeletesOnlyPrefixedFilesCreatedMoreThanThirtyDaysAgo) {
  const QDateTime now(QDate(2026, 12, 18), QTime(10, 0, 0));
  struct Case {
    QString name;
    std::optional<qint64> ageSeconds;
    bool kept;
  };
  // The limit is 30 × 86400 = 2592000 seconds and has to be exceeded, not just reached. A file of
  // unknown age is kept.
  const Case cases[] = {
      {"KLDVT Log 2026-11-18.log", 2592000, true},   // exactly 30 days
      {"KLDVT Log 2026-11-17.log", 2592001, false},  // one second more
      {"KLDVT Log 2025-01-01.log", 40000000, false},
      {"Other 2025-01-01.log", 40000000, true},     // not ours
      {"KLDVT Log unknown.log", std::nullopt, true},  // no creation date
  };
  for (const Case& c : cases) {
    QFile file(folder + "/" + c.name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    if (c.ageSeconds) birthTimes[c.name] = now.addSecs(-*c.ageSeconds);
  }
  QDir().mkdir(folder + "/KLDVT Log folder");
  birthTimes["KLDVT Log folder"] = now.addYears(-1);

  log->setLogDelegate(&delegate);
  // The first message starts the day's file, and that sets off the cleanup.
  log->logMessage("start", 2, false);
  log->waitUntilIdle();
  for (const Case& c : cases) EXPECT_EQ(QFile::exists(folder + "/" + c.name), c.kept) << c.name.toStdString();
  EXPECT_TRUE(QDir(folder + "/KLDVT Log folder").exists());
}

TEST_F(LogControllerTest, EmptyPrefixDeletesNothing) {
  // Any name starts with an empty prefix, so matching on it would take in foreign files as well.
  // The day's file is then named by its date alone.
  log->setLogPrefix("");
  QFile file(folder + "/ancient.log");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  birthTimes["ancient.log"] = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
  log->setLogDelegate(&delegate);
  log->logMessage("m", 2, false);
  log->waitUntilIdle();
  EXPECT_TRUE(QFile::exists(file.fileName()));
  EXPECT_TRUE(QFile::exists(folder + "/2026-12-18.log"));
}

TEST_F(LogControllerTest, DocumentNameAndHeadText) {
  delegate.head = "Caldrane Video 0.1 on test";
  log->setLogDelegate(&delegate);
  // A document name goes in front of the message; a null one adds neither a name nor a space. The
  // third call formats in printf style, and its level 1 earns the "!" flag.
  log->logMessage("CLIP START", "Morning.xpls", 2, false);
  log->logMessage("PLAYBACK STOPPED", QString(), 2, false);
  log->logMessageWithLevel(1, false, "dropped %d frames of %s", 3, "clip");
  EXPECT_EQ(messagesIn(QDate(2026, 12, 18)), (QStringList{"|Caldrane Video 0.1 on test", "|Morning.xpls CLIP START",
                                                          "|PLAYBACK STOPPED", "!|dropped 3 frames of clip"}));
}

TEST_F(LogControllerTest, ManyThreadsLoggingKeepEveryLineWhole) {
  log->setLogDelegate(&delegate);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([this, t] {
      // Distinct texts keep run counting out of it, so 8 × 500 messages give 4000 lines. The
      // display flag is set for 5 messages per thread, which makes 40 shown.
      for (int i = 0; i < 500; ++i) log->logMessage(QString("t%1-%2").arg(t).arg(i), 2, i % 100 == 0);
    });
  }
  for (auto& thread : threads) thread.join();
  QStringList written = messagesIn(QDate(2026, 12, 18));
  EXPECT_EQ(written.size(), 4000);
  // Each thread's messages stay in that thread's order.
  std::map<QString, int> next;
  for (const QString& line : written) {
    // Turns "|t3-17" into thread "3" and number 17, which must be the next one due for that
    // thread; the map starts a new thread at 0.
    QStringList parts = line.mid(2).split('-');
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[1].toInt(), next[parts[0]]++);
  }
  EXPECT_EQ(delegate.shown.size(), 40u);
}

TEST(LogControllerShared, IsOneObjectForEveryThread) {
  std::vector<VNKLogController*> seen(8);
  std::vector<std::thread> threads;
  // The threads compete for the first use, and must still end up with the same address.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &VNKLogController::sharedLogController(); });
  for (auto& thread : threads) thread.join();
  for (auto* controller : seen) EXPECT_EQ(controller, seen[0]);
  EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey("technicalLogLevel"), 2);
}
