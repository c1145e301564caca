/*
 * Drives WatchedFolders, first alone and then through ApplicationDelegate, from choosing a logo
 * folder to the notification that carries its list. Setting a folder posts an empty list at once
 * and restarts the watch; a scan then tests the files off the main thread, and its result arrives
 * while the test runs the main queue. Tests therefore wait for a scan count or a post before they
 * look at the list. Changes reach the object either from real file system events or by calling
 * addFileSystemEvent directly, and a path under the Actions folder reloads scripts instead of
 * rescanning logos.
 */
#include "WatchedFolders.h"

#include "ClipInspectorWindowController.h"
#include "FolderWatcher.h"
#include "NotificationCenter.h"
#include "ShellHarness.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A failed ASSERT in this helper is recorded but returns only from the helper, so the calling test
// carries on.
void saveImage(const QString& path, const char* format) {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(path, format)) << path.toStdString();
}

// The default text gives a file with an image suffix contents that no image reader accepts. The
// file is closed, and so written out, when the helper returns.
void writeText(const QString& path, const QByteArray& text = "not a picture\n") {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

// Cutting the encoded bytes in half keeps the PNG signature but loses the end of the picture, so a
// check of the first bytes alone would wrongly take it. The pixels vary to keep the encoded data
// from shrinking to almost nothing; the blue value wraps to a byte, for example 63 * 63 = 3969
// becomes 129.
void writeTruncatedPNG(const QString& path) {
  QImage image(64, 64, QImage::Format_RGB32);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) image.setPixel(x, y, qRgb(x * 4, y * 4, (x * y) & 0xff));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "PNG"));
  writeText(path, bytes.left(bytes.size() / 2));
}

// The folder's names in directory order, as `ls -f` lists them.
QStringList directoryOrder(const QString& folder) {
  // With -f the names come unsorted, and -a keeps dot files, which matter here because a hidden
  // logo is accepted. Only the "." and ".." entries have to be taken out again.
  QProcess ls;
  ls.start(QStringLiteral("ls"), {QStringLiteral("-f"), QStringLiteral("-a"), folder});
  EXPECT_TRUE(ls.waitForFinished());
  QStringList names = QString::fromUtf8(ls.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  names.removeAll(QStringLiteral("."));
  names.removeAll(QStringLiteral(".."));
  return names;
}

// inotify descriptors this process holds.
int inotifyDescriptorCount() {
  int count = 0;
  // The links in this folder point at names that are not real files, so QDir::System is needed to
  // have them listed. Qt may put the folder in front of a relative target, hence the match on its
  // end.
  for (const QFileInfo& entry : QDir("/proc/self/fd").entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
    if (entry.symLinkTarget().endsWith("anon_inode:inotify") || QFile::symLinkTarget(entry.absoluteFilePath()).contains("inotify"))
      ++count;
  return count;
}

// Holds the scan of chosen files until opened.
class ScanGate {
 public:
  // The flag changes under the mutex, so a scan about to wait cannot miss the wake-up. The gate
  // stays open afterwards, and later files pass without waiting.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // Called on the scanning thread. The entered flag is raised before the wait, which lets the test
  // see that a scan is being held. The wait is limited, so a gate that is not opened delays the
  // scan but does not hang it for good.
  void pass() {
    entered_.store(true);
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, TestSupport::kPatience, [this] { return open_; });
  }
  bool entered() const { return entered_.load(); }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
  std::atomic<bool> entered_{false};
};

// A WatchedFolders on private defaults and centre, with a temporary Actions folder; every post of
// the list is recorded.
class WatchedFoldersTest : public ::testing::Test {
 protected:
  QString scratch = TestSupport::makeTempDir("watched-folders");
  QString actions = scratch + "/Actions";
  UserDefaults defaults{QString()};
  NotificationCenter center;
  std::vector<QStringList> posts;
  std::vector<const void*> postObjects;
  std::atomic<int> loads{0};
  QStringList logLines;
  std::function<bool(const QString&)> accept;  // the player's test when empty
  // Declared last and so destroyed first, while the defaults, the centre and the recorders its
  // callbacks use still exist.
  std::unique_ptr<WatchedFolders> folders;

  void SetUp() override {
    ASSERT_TRUE(QDir().mkpath(actions));
    // Observing before make() is what lets the first, empty post be recorded. The list is copied
    // out of the notification, while the object is kept only as an address to compare.
    center.addObserver(kLogoFilenamesDidChangeNotification, nullptr, [this](const NotificationCenter::Notification& n) {
      posts.push_back(n.userInfo.value(kLogoFilenamesKey).toStringList());
      postObjects.push_back(n.object);
      // The object is the list itself.
      EXPECT_EQ(*static_cast<const QStringList*>(n.object), posts.back());
    });
  }

  // The acceptance test is copied into the environment here, so a test has to set accept before
  // calling this; a later change would not reach the object. The short latency keeps the tests
  // that wait for real file events quick.
  WatchedFolders& make(std::chrono::milliseconds latency = 50ms) {
    WatchedFolders::Environment environment;
    environment.defaults = &defaults;
    environment.center = &center;
    environment.log = [this](const QString& line) { logLines << line; };
    environment.actionsFolderPath = actions;
    environment.loadActions = [this] { ++loads; };
    environment.isAcceptableLogo = accept;
    environment.latency = latency;
    folders = std::make_unique<WatchedFolders>(std::move(environment));
    return *folders;
  }

  QString folder(const QString& name) {
    const QString path = scratch + "/" + name;
    EXPECT_TRUE(QDir().mkpath(path));
    return path;
  }
  // The count is a running total for the current object: after one scan has finished, waiting for
  // the next means asking for 2.
  bool waitForScans(int count) {
    return TestSupport::spinMainQueueUntil([&] { return folders->finishedScanCount() >= count; });
  }
  // Looks only at the latest post, so a name that was listed earlier and has since gone does not
  // satisfy it.
  bool waitForPostContaining(const QString& name) {
    return TestSupport::spinMainQueueUntil([&] { return !posts.empty() && posts.back().contains(name); });
  }
};

// Each kind of file in a logo folder, and whether it is offered as a logo.
struct LogoFileCase {
  const char* name;
  std::function<void(const QString& path)> make;
  bool kept;
};

// Neither the suffix nor the contents is enough alone to be kept: fake.png has the right name but
// holds text, and folder.png is a directory. An upper-case suffix or a leading dot does not rule a
// picture out.
const LogoFileCase kLogoFileCases[] = {
    {"station.png", [](const QString& p) { saveImage(p, "PNG"); }, true},
    {"corner.bmp", [](const QString& p) { saveImage(p, "BMP"); }, true},
    {"LOUD.PNG", [](const QString& p) { saveImage(p, "PNG"); }, true},
    {".hidden-logo.png", [](const QString& p) { saveImage(p, "PNG"); }, true},
    {"notes.txt", [](const QString& p) { writeText(p); }, false},
    {"fake.png", [](const QString& p) { writeText(p); }, false},
    {"truncated.png", [](const QString& p) { writeTruncatedPNG(p); }, false},
    {"empty.png", [](const QString& p) { writeText(p, QByteArray()); }, false},
    {"folder.png", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); }, false},
};

TEST_F(WatchedFoldersTest, KeepsTheAcceptableFilesInDirectoryOrder) {
  const QString logos = folder("Logos");
  QStringList expectedKept;
  // All files exist before the folder is set, so a single scan sees them all and exactly two posts
  // follow: the empty list and the result.
  for (const LogoFileCase& file : kLogoFileCases) file.make(logos + "/" + file.name);
  make().setLogoFolderPath(logos);
  ASSERT_TRUE(waitForScans(1));
  ASSERT_EQ(posts.size(), 2u);
  // The expected list is built by walking the directory order, not the table order, because the
  // order of the names is part of what is compared.
  for (const QString& name : directoryOrder(logos)) {
    for (const LogoFileCase& file : kLogoFileCases)
      if (name == file.name && file.kept) expectedKept << name;
  }
  EXPECT_EQ(posts[1], expectedKept);
  EXPECT_EQ(folders->logoFilenames(), expectedKept);
  for (const LogoFileCase& file : kLogoFileCases)
    EXPECT_EQ(folders->logoFilenames().contains(file.name), file.kept) << file.name;
}

TEST_F(WatchedFoldersTest, ANewFolderPostsAnEmptyListThenTheScan) {
  const QString logos = folder("Logos");
  saveImage(logos + "/a.png", "PNG");
  saveImage(logos + "/b.png", "PNG");
  writeText(logos + "/readme.txt");
  make().setLogoFolderPath(logos);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_TRUE(posts[0].isEmpty());
  EXPECT_EQ(defaults.stringForKey("defaultLogoFolderPath"), logos);
  ASSERT_TRUE(waitForScans(1));
  ASSERT_EQ(posts.size(), 2u);
  // The order on disk need not be alphabetical, so the names are sorted before comparing.
  QStringList sorted = posts[1];
  sorted.sort();
  EXPECT_EQ(sorted, (QStringList{"a.png", "b.png"}));
  // Both posts name the same object, so an observer can recognise the list by its address.
  EXPECT_EQ(postObjects[0], postObjects[1]);
}

TEST_F(WatchedFoldersTest, TheSameFolderAgainDoesNothing) {
  const QString logos = folder("Logos");
  saveImage(logos + "/a.png", "PNG");
  make().setLogoFolderPath(logos);
  ASSERT_TRUE(waitForScans(1));
  const FolderWatcher* watcher = folders->folderWatcher();
  folders->setLogoFolderPath(logos);
  folders->setLogoFolderPath(QString());  // no folder given
  EXPECT_EQ(posts.size(), 2u);
  EXPECT_EQ(folders->folderWatcher(), watcher);
  // A scan asked for now is the next to finish: none was queued by the calls above.
  folders->updateLogoFilenames();
  ASSERT_TRUE(waitForScans(2));
  EXPECT_EQ(folders->finishedScanCount(), 2);
  // The third post comes from the scan just asked for and carries the same names, so a finished
  // scan is announced even when nothing changed.
  EXPECT_EQ(posts.size(), 3u);
}

TEST_F(WatchedFoldersTest, NoFolderScansNothingAndWatchesTheActionsFolderAlone) {
  // An empty string that is not null counts as choosing no folder and is announced with an empty
  // list. The null QString() in the test above is ignored instead.
  make().setLogoFolderPath(QStringLiteral(""));
  ASSERT_NE(folders->folderWatcher(), nullptr);
  EXPECT_EQ(folders->folderWatcher()->paths(), QStringList{actions});
  EXPECT_EQ(folders->folderWatcher()->latency(), 50ms);
  folders->updateLogoFilenames();
  folders->addFileSystemEvent({{"path", scratch + "/anything.png"}});
  // Gives a scan queued by mistake time to finish before the count is read.
  EXPECT_TRUE(TestSupport::runMainQueuePast(50ms));
  EXPECT_EQ(folders->finishedScanCount(), 0);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_TRUE(posts[0].isEmpty());
}

TEST_F(WatchedFoldersTest, AResultForAnEarlierFolderIsDropped) {
  const QString first = folder("First");
  const QString second = folder("Second");
  for (int i = 0; i < 5; ++i) saveImage(QString("%1/old-%2.png").arg(first).arg(i), "PNG");
  saveImage(second + "/new.png", "PNG");
  ScanGate gate;
  // Only files of the first folder are held, so the second scan is never delayed by the gate
  // itself. The lambda refers to locals of this test, which is why the test waits for both scans
  // before returning.
  accept = [&](const QString& path) {
    if (path.startsWith(first + "/")) gate.pass();
    return DevicePlaybackController::isAcceptableLogoOverlayFileAtPath(path);
  };
  make();
  folders->setLogoFolderPath(first);
  // The first folder's scan is under way when the folder changes.
  ASSERT_TRUE(TestSupport::waitUntil([&] { return gate.entered(); }));
  folders->setLogoFolderPath(second);
  // Taken after the setter returns, so the empty post made by the change is not counted and the
  // check below needs a real result.
  const size_t secondFolderFrom = posts.size();
  gate.open();
  // The dropped scan still counts as finished, so the total reaches 2 although only the second
  // folder's result is posted.
  ASSERT_TRUE(waitForScans(2));
  EXPECT_EQ(folders->logoFilenames(), QStringList{"new.png"});
  ASSERT_GT(posts.size(), secondFolderFrom);
  for (size_t i = secondFolderFrom; i < posts.size(); ++i)
    for (const QString& name : posts[i]) EXPECT_TRUE(name == "new.png") << name.toStdString() << " posted after the change";
  EXPECT_EQ(posts.back(), QStringList{"new.png"});
}

TEST_F(WatchedFoldersTest, GoingAwayDuringAScanStopsItAndPostsNothing) {
  const QString logos = folder("Logos");
  constexpr int kLogos = 64;
  for (int i = 0; i < kLogos; ++i) saveImage(QString("%1/logo-%2.png").arg(logos).arg(i), "PNG");
  std::atomic<bool> leaving{false};
  std::atomic<int> looked{0};
  // Each look blocks until leaving is set, which holds the scan at an early file while the object
  // is taken away.
  accept = [&](const QString&) {
    ++looked;
    TestSupport::waitUntil([&] { return leaving.load(); });
    return true;
  };
  make().setLogoFolderPath(logos);
  ASSERT_TRUE(TestSupport::waitUntil([&] { return looked.load() > 0; }));
  const size_t postsBefore = posts.size();
  // Set before the reset so that the scan, held inside accept, can return and notice that its
  // owner is going.
  leaving = true;
  folders.reset();
  // A post already waiting on the main queue would be delivered here and change the count.
  EXPECT_TRUE(TestSupport::runMainQueuePast(20ms));
  EXPECT_EQ(posts.size(), postsBefore);
  // Released a moment before the object goes, the scan may take a name or two more before it
  // sees that; it never goes on to the end of the folder.
  EXPECT_LT(looked.load(), kLogos);
}

// Where a change happened, and what it does.
struct EventPathCase {
  const char* path;  // relative to the scratch folder
  bool reloadsActions;
  bool rescansLogos;
};

// Sharing leading characters is not enough: "Actions-old" and "Actionsfoo" lie outside "Actions",
// and "Act" is no part of it. The folder itself counts, with or without a closing slash, and so
// does a file deeper below the Actions folder.
const EventPathCase kEventPathCases[] = {
    {"Actions", true, false},
    {"Actions/", true, false},
    {"Actions/script.sh", true, false},
    {"Actions/sub/deeper.sh", true, false},
    {"Actions-old/script.sh", false, false},
    {"Actions-old", false, false},
    {"Actionsfoo", false, false},
    {"Act", false, false},
    {"Logos/a.png", false, true},
    {"Logos", false, true},
    {"Logos2/a.png", false, false},
    {"Logos.old", false, false},
    {"Other/a.png", false, false},
};

class WatchedFoldersEventTest : public WatchedFoldersTest, public ::testing::WithParamInterface<EventPathCase> {};

TEST_P(WatchedFoldersEventTest, MatchesWholePathComponents) {
  const EventPathCase& change = GetParam();
  const QString logos = folder("Logos");
  make().setLogoFolderPath(logos);
  ASSERT_TRUE(waitForScans(1));
  // The event is handed over directly and nothing changes on disk, so the watch adds no scans of
  // its own. Reloading happens within the call, which is why loads can be checked straight after
  // it.
  folders->addFileSystemEvent({{"id", quint64(1)}, {"path", scratch + "/" + change.path}, {"flag", "0100"}});
  EXPECT_EQ(loads.load(), change.reloadsActions ? 1 : 0);
  // A rescan, when one was asked for, finishes before this one.
  folders->updateLogoFilenames();
  ASSERT_TRUE(waitForScans(2));
  EXPECT_TRUE(TestSupport::runMainQueuePast(0ms));
  // A path in the logo folder makes three: the first scan, the one for the event and the one asked
  // for above. For other paths the middle one is missing, which leaves two.
  EXPECT_EQ(folders->finishedScanCount(), change.rescansLogos ? 3 : 2);
}

INSTANTIATE_TEST_SUITE_P(Paths, WatchedFoldersEventTest, ::testing::ValuesIn(kEventPathCases),
                         [](const ::testing::TestParamInfo<EventPathCase>& info) {
                           // Test names must be unique within a suite, and paths such as "Actions"
                           // and "Actions/" may shorten to the same text, so the index is added.
                           return TestSupport::testName(info.param.path) + "_" + std::to_string(info.index);
                         });

TEST_F(WatchedFoldersTest, ALogoAddedToTheWatchedFolderIsListed) {
  const QString logos = folder("Logos");
  saveImage(logos + "/first.png", "PNG");
  make().setLogoFolderPath(logos);
  ASSERT_TRUE(waitForPostContaining("first.png"));
  // Each change waits for its own post before the next one is made; otherwise several could fall
  // within one latency period and be seen as a single change.
  saveImage(logos + "/second.png", "PNG");
  ASSERT_TRUE(waitForPostContaining("second.png"));
  ASSERT_TRUE(QFile::rename(logos + "/second.png", logos + "/renamed.png"));
  ASSERT_TRUE(waitForPostContaining("renamed.png"));
  EXPECT_FALSE(posts.back().contains("second.png"));
  ASSERT_TRUE(QFile::remove(logos + "/first.png"));
  // A removal can only be seen as a name missing from the latest post, so this waits for the
  // absence.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return !posts.back().contains("first.png"); }));
  EXPECT_EQ(posts.back(), QStringList{"renamed.png"});
  EXPECT_EQ(loads.load(), 0);
}

TEST_F(WatchedFoldersTest, AScriptSavedInTheActionsFolderReloadsTheScripts) {
  // The logo folder beside it shares the Actions folder's name as a prefix.
  const QString logos = folder("Actions-old");
  make().setLogoFolderPath(logos);
  ASSERT_TRUE(waitForScans(1));
  saveImage(logos + "/logo.png", "PNG");
  ASSERT_TRUE(waitForPostContaining("logo.png"));
  EXPECT_EQ(loads.load(), 0);
  writeText(actions + "/play.sh", "#!/bin/sh\n");
  // Creating and writing one file can raise more than one event, so the number of reloads is not
  // fixed.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return loads.load() > 0; }));
}

TEST_F(WatchedFoldersTest, ChangingTheFolderRestartsTheWatchWithIt) {
  const QString first = folder("First");
  const QString second = folder("Second");
  make().setLogoFolderPath(first);
  ASSERT_NE(folders->folderWatcher(), nullptr);
  // The Actions folder comes first and stays watched whichever logo folder is chosen.
  EXPECT_EQ(folders->folderWatcher()->paths(), (QStringList{actions, first}));
  folders->setLogoFolderPath(second);
  EXPECT_EQ(folders->folderWatcher()->paths(), (QStringList{actions, second}));
  ASSERT_TRUE(waitForScans(2));
  const int scans = folders->finishedScanCount();
  // A change in the folder left behind rescans nothing.
  saveImage(first + "/late.png", "PNG");
  // Saved after the file in the old folder, so the post that lists it also marks a point by which
  // the earlier change has had its chance to be noticed.
  saveImage(second + "/now.png", "PNG");
  ASSERT_TRUE(waitForPostContaining("now.png"));
  EXPECT_TRUE(TestSupport::runMainQueuePast(0ms));
  EXPECT_FALSE(posts.back().contains("late.png"));
  // Only a lower bound is checked, because saving one picture may lead to more than one scan.
  EXPECT_GT(folders->finishedScanCount(), scans);
}

TEST_F(WatchedFoldersTest, TheDefaultLogoNameIsStoredAtOnceEvenWhenUnchanged) {
  const QString file = scratch + "/defaults.ini";
  UserDefaults stored(file);
  WatchedFolders::Environment environment;
  environment.defaults = &stored;
  environment.actionsFolderPath = actions;
  WatchedFolders made(std::move(environment));
  made.setDefaultLogoFileName("Station.png");
  // A second UserDefaults on the same file sees only what was written out, so this shows that the
  // name reached the disk and not just memory.
  EXPECT_EQ(UserDefaults(file).stringForKey("defaultLogoName"), "Station.png");
  // Removes the key without telling the object, which still holds the same name. If the setter
  // skipped equal values, the key would stay missing and the last check would fail.
  stored.removeObjectForKey("defaultLogoName");
  made.setDefaultLogoFileName("Station.png");
  EXPECT_EQ(made.defaultLogoFileName(), "Station.png");
  EXPECT_EQ(UserDefaults(file).stringForKey("defaultLogoName"), "Station.png");
}

// The delegate at start-up: the folder and the default logo from the defaults, and the watch.
TEST(WatchedFoldersShellTest, StartUpTakesTheStoredFolderAndLogoAndWatches) {
  const QString logos = TestSupport::makeTempDir("shell-logos");
  saveImage(logos + "/station.png", "PNG");
  ShellHarness shell;
  // The stored values and the observer must be in place before make(), because start-up reads the
  // folder and posts the first empty list.
  shell.defaults.setObject("defaultLogoFolderPath", logos);
  shell.defaults.setObject("defaultLogoName", "station.png");
  std::vector<QStringList> posts;
  shell.center.addObserver(kLogoFilenamesDidChangeNotification, nullptr, [&](const NotificationCenter::Notification& n) {
    posts.push_back(n.userInfo.value(kLogoFilenamesKey).toStringList());
  });
  ApplicationDelegate& delegate = shell.make();
  EXPECT_EQ(delegate.logoFolderPath(), logos);
  EXPECT_EQ(delegate.defaultLogoFileName(), "station.png");
  ASSERT_NE(delegate.folderWatcher(), nullptr);
  EXPECT_EQ(delegate.folderWatcher()->paths(), (QStringList{delegate.actionsFolderPath(), logos}));
  EXPECT_EQ(QFileInfo(delegate.actionsFolderPath()).fileName(), "Actions");
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return delegate.logoFilenames() == QStringList{"station.png"}; }));
  // The inspector offers the delegate's list.
  EXPECT_EQ(delegate.clipInspectorWindowController()->services().logoFilenames(), QStringList{"station.png"});
  // The watch starts again, replacing the first: never more than one.
  const int descriptors = inotifyDescriptorCount();
  ASSERT_GE(descriptors, 1);
  delegate.awakeFromNib();
  ASSERT_NE(delegate.folderWatcher(), nullptr);
  EXPECT_EQ(inotifyDescriptorCount(), descriptors);
  EXPECT_EQ(delegate.folderWatcher()->paths(), (QStringList{delegate.actionsFolderPath(), logos}));
  ASSERT_FALSE(posts.empty());
  // Even a folder taken from the defaults is announced empty first, before its scan has finished.
  EXPECT_TRUE(posts.front().isEmpty());
}

TEST(WatchedFoldersShellTest, WithoutAStoredFolderOnlyTheActionsFolderIsWatched) {
  ShellHarness shell;
  ApplicationDelegate& delegate = shell.make();
  EXPECT_TRUE(delegate.logoFolderPath().isEmpty());
  ASSERT_NE(delegate.folderWatcher(), nullptr);
  EXPECT_EQ(delegate.folderWatcher()->paths(), QStringList{delegate.actionsFolderPath()});
}

TEST(WatchedFoldersShellTest, TheEnvironmentsActionsFolderAndReload) {
  const QString actions = TestSupport::makeTempDir("shell-actions");
  int loads = 0;
  ShellHarness shell;
  shell.make();  // the standard environment first: its Actions folder is beside the executable
  EXPECT_EQ(shell.delegate->actionsFolderPath(), QDir(QCoreApplication::applicationDirPath()).filePath("Actions"));
  // The first delegate goes before the second is built on the same defaults, centre and log, so
  // the two do not act on them together.
  shell.delegate.reset();
  ApplicationDelegate::Environment environment;
  environment.defaults = &shell.defaults;
  environment.notificationCenter = &shell.center;
  environment.log = shell.log.get();
  // A connection name that was never opened gives a disconnected QDBusConnection, which keeps the
  // test off the real buses.
  environment.systemBus = QDBusConnection(QStringLiteral("caldrane-tests-no-system-bus"));
  environment.sessionBus = QDBusConnection(QStringLiteral("caldrane-tests-no-session-bus"));
  environment.cacheDirectoryPath = TestSupport::makeTempDir("shell-cache");
  environment.startTimers = false;
  environment.availableOutputs = [] { return QList<std::shared_ptr<VNKVideoOutput>>(); };
  environment.actionsFolderPath = actions;
  environment.loadActions = [&] { ++loads; };
  environment.makeGpiBus = [] { return std::unique_ptr<GpiBus>(); };  // no USB
  ApplicationDelegate delegate(std::move(environment));
  EXPECT_EQ(delegate.actionsFolderPath(), actions);
  // Appending "-old" gives a neighbour of the Actions folder that shares its whole name as a
  // prefix; only the path with a slash after the folder name may reload.
  delegate.addFileSystemEvent({{"path", actions + "-old/x.sh"}});
  EXPECT_EQ(loads, 0);
  delegate.addFileSystemEvent({{"path", actions + "/x.sh"}});
  EXPECT_EQ(loads, 1);
}

}  // namespace
