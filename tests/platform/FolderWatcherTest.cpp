/*
 * Exercises a folder watcher built on inotify against real temporary folders, comparing what it
 * reports with what was done to the file system. The fixture passes callbacks that append to its
 * own batches and log lines, and the tests spin the main queue until an expected path and flag
 * turn up there. Preparation of the folder comes before the watch starts, and the change under
 * test after it. To show that something was not reported, a test makes a marker file last and
 * waits for it instead of sleeping. Two tables feed the parameterised tests, one of single changes
 * and one of ways a missing path can appear.
 */
#include "FolderWatcher.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Creates or truncates the file. The QFile closes when it leaves scope, and that close raises
// IN_CLOSE_WRITE, so the event is due by the time this returns. A failed open ends this helper but
// not the test that called it.
void writeFile(const QString& path, const QByteArray& bytes = "x") {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
}

// inotify descriptors this process holds.
int inotifyDescriptorCount() {
  // Readlink fails on the "." and ".." entries, and the descriptor opendir itself holds links to a
  // folder, so none of these are counted.
  int count = 0;
  DIR* folder = ::opendir("/proc/self/fd");
  // A failure cannot pass for a match: with -1 in both readings, the tests would compare -1 with
  // before + 1, which is 0.
  if (!folder) return -1;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    char target[256] = {};
    // Readlink does not terminate the string, so the text is built from the returned length.
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length > 0 && std::string(target, static_cast<size_t>(length)) == "anon_inode:inotify") ++count;
  }
  ::closedir(folder);
  return count;
}

// A temporary folder watched with a short latency; batches and log lines recorded.
class FolderWatcherTest : public ::testing::Test {
 protected:
  QString root = TestSupport::makeTempDir("folder-watcher");
  std::vector<std::vector<FolderWatcher::Event>> batches;
  QStringList logLines;
  // Declared last so that it is destroyed first, while the batches and log lines its callbacks
  // write to still exist.
  std::unique_ptr<FolderWatcher> watcher;

  // Cleaned because event paths are compared as plain strings, where a doubled slash would already
  // make a mismatch.
  QString at(const QString& relative) const { return QDir::cleanPath(root + QLatin1Char('/') + relative); }

  // With no paths, the root is watched. A refusal takes a path and returns an errno value to
  // refuse it with, or 0 to let it through.
  void watch(QStringList paths = {}, std::chrono::milliseconds latency = 50ms,
             std::function<int(const QString&)> refusal = {}) {
    if (paths.isEmpty()) paths << root;
    watcher = std::make_unique<FolderWatcher>(
        paths, latency, [this](const std::vector<FolderWatcher::Event>& batch) { batches.push_back(batch); },
        [this](const QString& line) { logLines << line; });
    // Set before the start so that it already applies to the folders found then.
    if (refusal) watcher->setWatchRefusal(std::move(refusal));
    ASSERT_TRUE(watcher->start());
  }

  // Joins the batches in order of delivery, for tests that do not care where one batch ends.
  std::vector<FolderWatcher::Event> events() const {
    std::vector<FolderWatcher::Event> all;
    for (const auto& batch : batches) all.insert(all.end(), batch.begin(), batch.end());
    return all;
  }
  // One shared bit is enough, so an event whose flags combine several kinds of change still
  // matches.
  bool sawEvent(const QString& path, std::uint32_t flag) const {
    for (const auto& event : events())
      if (event.path == path && (event.flags & flag)) return true;
    return false;
  }
  bool sawPath(const QString& path) const {
    for (const auto& event : events())
      if (event.path == path) return true;
    return false;
  }
  // Waits for a change of `path` carrying `flag`.
  bool waitForEvent(const QString& path, std::uint32_t flag) {
    // The whole record is searched, so an event delivered before the call satisfies it at once.
    return TestSupport::spinMainQueueUntil([&] { return sawEvent(path, flag); });
  }
  // A marker file made after the changes under test: once it is reported, so is anything earlier.
  void writeMarkerAndWait(const QString& relative = QStringLiteral("marker")) {
    // The marker has to lie in a watched folder, or the wait runs out.
    writeFile(at(relative));
    ASSERT_TRUE(waitForEvent(at(relative), IN_CLOSE_WRITE));
  }
};

// One change and what it must be reported as.
struct ChangeCase {
  // Also becomes the suffix of the generated test's name, so it must be unique and made of letters
  // and digits.
  const char* name;
  // May be empty when the root needs no preparation; the test checks before calling it.
  std::function<void(const QString& root)> before;  // the folder as it is when the watch starts
  std::function<void(const QString& root)> change;
  const char* path;  // relative to the root
  std::uint32_t flag;
};

void makeFile(const QString& path) { writeFile(path); }

// The same change can appear twice with different expectations: a rename must give IN_MOVED_FROM
// at the old path and IN_MOVED_TO at the new one.
const ChangeCase kChangeCases[] = {
    {"AddedFile", {}, [](const QString& r) { makeFile(r + "/new.png"); }, "new.png", IN_CREATE},
    {"AddedFileWritten", {}, [](const QString& r) { makeFile(r + "/new.png"); }, "new.png", IN_CLOSE_WRITE},
    {"RenamedFrom", [](const QString& r) { makeFile(r + "/old.png"); },
     [](const QString& r) { ASSERT_TRUE(QFile::rename(r + "/old.png", r + "/renamed.png")); }, "old.png", IN_MOVED_FROM},
    {"RenamedTo", [](const QString& r) { makeFile(r + "/old.png"); },
     [](const QString& r) { ASSERT_TRUE(QFile::rename(r + "/old.png", r + "/renamed.png")); }, "renamed.png", IN_MOVED_TO},
    {"Removed", [](const QString& r) { makeFile(r + "/gone.png"); },
     [](const QString& r) { ASSERT_TRUE(QFile::remove(r + "/gone.png")); }, "gone.png", IN_DELETE},
    {"RewrittenInPlace", [](const QString& r) { makeFile(r + "/logo.png"); },
     [](const QString& r) {
       // Opened without O_CREAT, so the existing file is written and no creation can account for
       // the event.
       const int fd = ::open(QFile::encodeName(r + "/logo.png").constData(), O_WRONLY);
       ASSERT_GE(fd, 0);
       ASSERT_EQ(::write(fd, "yy", 2), 2);
       ::close(fd);
     },
     "logo.png", IN_CLOSE_WRITE},
    {"AttributesChanged", [](const QString& r) { makeFile(r + "/logo.png"); },
     [](const QString& r) { ASSERT_EQ(::chmod(QFile::encodeName(r + "/logo.png").constData(), 0600), 0); }, "logo.png",
     IN_ATTRIB},
    {"NestedFile", [](const QString& r) { ASSERT_TRUE(QDir(r).mkpath("a/b")); },
     [](const QString& r) { makeFile(r + "/a/b/deep.png"); }, "a/b/deep.png", IN_CREATE},
    {"NewFolder", {}, [](const QString& r) { ASSERT_TRUE(QDir(r).mkdir("fresh")); }, "fresh", IN_CREATE},
    {"FileInNewFolder", {},
     [](const QString& r) {
       // Inotify does not watch subfolders by itself. The file may exist before the new folder has
       // a watch, and its creation must be reported even then.
       ASSERT_TRUE(QDir(r).mkdir("fresh"));
       makeFile(r + "/fresh/inside.png");
     },
     "fresh/inside.png", IN_CREATE},
    {"FileInNewNestedFolders", {},
     [](const QString& r) {
       // Two levels appear at once, so finding the file takes a descent through both new folders.
       ASSERT_TRUE(QDir(r).mkpath("one/two"));
       makeFile(r + "/one/two/inside.png");
     },
     "one/two/inside.png", IN_CREATE},
    {"FolderRemoved", [](const QString& r) { ASSERT_TRUE(QDir(r).mkdir("sub")); },
     [](const QString& r) { ASSERT_TRUE(QDir(r + "/sub").removeRecursively()); }, "sub", IN_DELETE},
};

class FolderWatcherChangeTest : public FolderWatcherTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(FolderWatcherChangeTest, ReportsTheChange) {
  const ChangeCase& change = GetParam();
  // Runs before the watch, so what it makes is the starting state and not a change.
  if (change.before) change.before(root);
  watch();
  change.change(root);
  EXPECT_TRUE(waitForEvent(at(change.path), change.flag)) << change.name;
}

INSTANTIATE_TEST_SUITE_P(Changes, FolderWatcherChangeTest, ::testing::ValuesIn(kChangeCases),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

TEST_F(FolderWatcherTest, FilesMadeInAFolderMovedInAreReportedAndItIsWatched) {
  const QString outside = TestSupport::makeTempDir("folder-watcher-outside");
  ASSERT_TRUE(QDir(outside).mkpath("carried/inner"));
  writeFile(outside + "/carried/inner/was-there.png");
  watch();
  // The rename moves the whole tree in one step, and inotify reports just its top folder.
  ASSERT_TRUE(QFile::rename(outside + "/carried", at("carried")));
  ASSERT_TRUE(waitForEvent(at("carried"), IN_MOVED_TO));
  writeFile(at("carried/inner/later.png"));
  EXPECT_TRUE(waitForEvent(at("carried/inner/later.png"), IN_CLOSE_WRITE));
  // This file came along with the move, so inotify has no event for it and the watcher must report
  // it as created. It is checked without waiting because it should be out before the later file.
  EXPECT_TRUE(sawEvent(at("carried/inner/was-there.png"), IN_CREATE));
}

TEST_F(FolderWatcherTest, AFolderMovedOutIsNoLongerWatched) {
  const QString outside = TestSupport::makeTempDir("folder-watcher-outside");
  ASSERT_TRUE(QDir(root).mkdir("leaving"));
  watch();
  ASSERT_TRUE(watcher->watchedPaths().contains(at("leaving")));
  ASSERT_TRUE(QFile::rename(at("leaving"), outside + "/left"));
  ASSERT_TRUE(waitForEvent(at("leaving"), IN_MOVED_FROM));
  // An inotify watch follows the folder itself, not its name. Were it still in place, this write
  // would be reported under the old path.
  writeFile(outside + "/left/after.png");
  writeMarkerAndWait();
  EXPECT_FALSE(sawPath(at("leaving/after.png")));
  EXPECT_FALSE(watcher->watchedPaths().contains(at("leaving")));
  EXPECT_EQ(watcher->watchedPaths(), QStringList{root});
}

TEST_F(FolderWatcherTest, OnlyChangesFromTheStartCount) {
  writeFile(at("before.png"));
  watch();
  writeMarkerAndWait();
  EXPECT_FALSE(sawPath(at("before.png")));
}

TEST_F(FolderWatcherTest, TheWatchedFolderItselfDeleted) {
  const QString folder = at("watched");
  ASSERT_TRUE(QDir(root).mkdir("watched"));
  // The deleted folder is itself the watched path, hence IN_DELETE_SELF and not the IN_DELETE a
  // watched parent would report.
  watch({folder});
  ASSERT_TRUE(QDir(folder).removeRecursively());
  EXPECT_TRUE(waitForEvent(folder, IN_DELETE_SELF));
}

TEST_F(FolderWatcherTest, ChangesWithinTheLatencyArriveAsOneBatch) {
  // Long enough for the three changes below to fall within one latency period.
  watch({}, 1000ms);
  writeFile(at("one.png"));
  writeFile(at("two.png"));
  ASSERT_TRUE(QFile::rename(at("two.png"), at("three.png")));
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return !batches.empty(); }));
  ASSERT_EQ(batches.size(), 1u);
  const auto& batch = batches.front();
  QStringList paths;
  for (const auto& event : batch) paths << event.path;
  EXPECT_TRUE(paths.contains(at("one.png")));
  // The file no longer has this name at delivery, yet its earlier events must not be dropped.
  EXPECT_TRUE(paths.contains(at("two.png")));
  EXPECT_TRUE(paths.contains(at("three.png")));
  // Identifiers must rise strictly from one event to the next, though gaps are allowed, while the
  // whole batch shares one time.
  for (size_t i = 1; i < batch.size(); ++i) {
    EXPECT_GT(batch[i].id, batch[i - 1].id);
    EXPECT_EQ(batch[i].time, batch.front().time);
  }
  EXPECT_TRUE(batch.front().time.isValid());
}

TEST_F(FolderWatcherTest, LaterBatchesHaveLaterIdentifiers) {
  watch();
  writeFile(at("first.png"));
  ASSERT_TRUE(waitForEvent(at("first.png"), IN_CLOSE_WRITE));
  // At least 1 here, since the wait above succeeded, so firstBatches - 1 below is a valid index.
  // With one batch before and two after, the first event of batches[1] is compared with the last
  // of batches[0].
  const size_t firstBatches = batches.size();
  writeFile(at("second.png"));
  ASSERT_TRUE(waitForEvent(at("second.png"), IN_CLOSE_WRITE));
  ASSERT_GT(batches.size(), firstBatches);
  EXPECT_GT(batches.back().front().id, batches[firstBatches - 1].back().id);
}

TEST_F(FolderWatcherTest, ARefusedWatchIsLoggedOnceAndTheRestIsWatched) {
  ASSERT_TRUE(QDir(root).mkpath("refused-one"));
  ASSERT_TRUE(QDir(root).mkpath("refused-two"));
  ASSERT_TRUE(QDir(root).mkpath("kept"));
  // ENOSPC is what inotify gives when the user's limit on watches is reached.
  watch({}, 50ms, [](const QString& path) { return path.contains(QLatin1String("refused")) ? ENOSPC : 0; });
  EXPECT_EQ(logLines.size(), 1) << logLines.join('\n').toStdString();
  // Either refused folder may come first, so just the shared start of their names is checked.
  EXPECT_TRUE(logLines.value(0).contains(QLatin1String("refused-")));
  writeFile(at("kept/file.png"));
  EXPECT_TRUE(waitForEvent(at("kept/file.png"), IN_CREATE));
  // A refused folder made later is not logged again.
  ASSERT_TRUE(QDir(root).mkpath("refused-three"));
  // The event comes from the watch on the root, so it arrives although the new folder itself is
  // refused.
  ASSERT_TRUE(waitForEvent(at("refused-three"), IN_CREATE));
  EXPECT_EQ(logLines.size(), 1);
}

TEST_F(FolderWatcherTest, AFolderWithoutPermissionIsRefusedAndLogged) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not refuse the superuser";
  ASSERT_TRUE(QDir(root).mkpath("closed"));
  // Adding an inotify watch needs read permission on the folder, which mode 0 takes away.
  ASSERT_EQ(::chmod(QFile::encodeName(at("closed")).constData(), 0), 0);
  watch();
  EXPECT_EQ(logLines.size(), 1);
  // The refusal of one folder must not stop reports from the root.
  writeMarkerAndWait();
  ::chmod(QFile::encodeName(at("closed")).constData(), 0700);
}

// How a watched path that does not exist at the start comes to exist.
struct AppearingCase {
  const char* name;
  std::function<void(const QString& root)> make;  // makes root/later/Actions
};

const AppearingCase kAppearingCases[] = {
    {"OneStepAtATime",
     [](const QString& r) {
       // The path appears in two steps, so the watcher may see the first folder while the second
       // is still missing.
       ASSERT_TRUE(QDir(r).mkdir("later"));
       ASSERT_TRUE(QDir(r).mkdir("later/Actions"));
     }},
    {"AllAtOnce", [](const QString& r) { ASSERT_TRUE(QDir(r).mkpath("later/Actions")); }},
    {"MovedIn",
     [](const QString& r) {
       const QString outside = TestSupport::makeTempDir("folder-watcher-outside");
       ASSERT_TRUE(QDir(outside).mkpath("later/Actions"));
       writeFile(outside + "/later/Actions/was-there.sh");
       // Actions arrives inside the moved folder without an inotify event of its own, yet the test
       // expects IN_CREATE for it as in the other cases.
       ASSERT_TRUE(QFile::rename(outside + "/later", r + "/later"));
     }},
};

class FolderWatcherAppearingTest : public FolderWatcherTest, public ::testing::WithParamInterface<AppearingCase> {};

TEST_P(FolderWatcherAppearingTest, AMissingPathIsWatchedOnceItIsThere) {
  const QString actions = at("later/Actions");
  // The second path is never made, and its absence from the final list shows that missing paths
  // are not listed as watched.
  watch({actions, at("other")});
  EXPECT_TRUE(logLines.isEmpty()) << logLines.join('\n').toStdString();
  EXPECT_TRUE(watcher->watchedPaths().isEmpty());
  GetParam().make(root);
  ASSERT_TRUE(waitForEvent(actions, IN_CREATE));
  writeFile(actions + "/script.sh");
  EXPECT_TRUE(waitForEvent(actions + "/script.sh", IN_CLOSE_WRITE));
  EXPECT_EQ(watcher->watchedPaths(), QStringList{actions});
  // Nothing else below the folder that stood guard counts.
  EXPECT_FALSE(sawPath(at("later")));
}

INSTANTIATE_TEST_SUITE_P(Appearing, FolderWatcherAppearingTest, ::testing::ValuesIn(kAppearingCases),
                         [](const ::testing::TestParamInfo<AppearingCase>& info) { return std::string(info.param.name); });

TEST_F(FolderWatcherTest, AWatchedFolderDeletedAndMadeAgainIsWatchedAgain) {
  const QString folder = at("logos");
  ASSERT_TRUE(QDir(root).mkdir("logos"));
  watch({folder});
  ASSERT_TRUE(QDir(folder).removeRecursively());
  ASSERT_TRUE(waitForEvent(folder, IN_DELETE_SELF));
  // The watcher must have let go of the old folder first, so that the new one is a true
  // reappearance.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return watcher->watchedPaths().isEmpty(); }));
  // Clears the record so that the waits below can be met just by events of the new folder.
  batches.clear();
  ASSERT_TRUE(QDir(root).mkdir("logos"));
  ASSERT_TRUE(waitForEvent(folder, IN_CREATE));
  writeFile(folder + "/back.png");
  EXPECT_TRUE(waitForEvent(folder + "/back.png", IN_CLOSE_WRITE));
}

TEST_F(FolderWatcherTest, StopClosesTheDescriptorAndDropsWhatIsPending) {
  // Counts are compared with this starting value because the process may hold other inotify
  // descriptors.
  const int before = inotifyDescriptorCount();
  // The latency leaves a gap between reading an event and delivering it, and the stop must fall
  // into that gap.
  watch({}, 200ms);
  EXPECT_EQ(inotifyDescriptorCount(), before + 1);
  writeFile(at("pending.png"));
  // Read by the watcher, but not yet delivered when it stops.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return watcher->pendingEventCount() > 0; }));
  watcher->stop();
  EXPECT_FALSE(watcher->isRunning());
  EXPECT_EQ(inotifyDescriptorCount(), before);
  // Twice the latency, so a delivery left scheduled by the stop would have shown up by now.
  EXPECT_TRUE(TestSupport::runMainQueuePast(400ms));
  EXPECT_TRUE(batches.empty());
  // Destruction after a stop must leave the count as it is.
  watcher.reset();
  EXPECT_EQ(inotifyDescriptorCount(), before);
}

TEST_F(FolderWatcherTest, DestroyingClosesTheDescriptor) {
  const int before = inotifyDescriptorCount();
  watch();
  EXPECT_EQ(inotifyDescriptorCount(), before + 1);
  watcher.reset();
  EXPECT_EQ(inotifyDescriptorCount(), before);
}

TEST_F(FolderWatcherTest, AHandlerMayDestroyItsWatcher) {
  // Built directly because the handler needs to do more than the one watch() installs. It records
  // the batch before the reset, as the handler's own owner is gone afterwards.
  watcher = std::make_unique<FolderWatcher>(QStringList{root}, 20ms, [this](const std::vector<FolderWatcher::Event>& batch) {
    batches.push_back(batch);
    watcher.reset();
  });
  ASSERT_TRUE(watcher->start());
  writeFile(at("a.png"));
  // Waits on the batches, which belong to the fixture and outlive the watcher.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return !batches.empty(); }));
  EXPECT_EQ(watcher, nullptr);
}

}  // namespace
