// Where a feed's socket may be made, and what is left alone.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "SharefeedSocketFolder.h"
#include "SharefeedTestClient.h"
#include "TestSupport.h"

namespace {

using namespace TestSupport;

// An owner the tests hand files to. It must differ from the effective user that runs them; chown
// takes the bare number, so no such account has to exist. Giving a file away needs root or
// CAP_CHOWN, so the rows that do it fail their own assertion for an ordinary user.
constexpr uid_t kStranger = 54321;

// The result is a temporary: its constData() holds only until the end of the full expression,
// which is enough for a system call's argument.
QByteArray local(const QString& path) { return path.toLocal8Bit(); }

// A socket bound at `path` and closed without removing it: nobody listens there.
void leaveStaleSocket(const QString& path, bool keepListening, int* keptFd) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zeroed address and the size less one keep the path terminated. A longer path would be cut,
  // so callers pass one under ShortPrivateTempDir: 23 characters plus 29 for
  // "/caldrane-sharefeed/feed.sock" make 52, well inside sun_path.
  std::strncpy(address.sun_path, local(path).constData(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // With `keepListening` the socket stays alive and its descriptor goes to the caller, who must
  // close it. A connect then succeeds although nobody accepts. Without it `keptFd` is left
  // untouched.
  if (keepListening) {
    ASSERT_EQ(listen(fd, 1), 0);
    *keptFd = fd;
  } else {
    // Closing drops the socket but not its name: the file stays, and a connect to it is refused.
    close(fd);
  }
}

// One row of the table: how the runtime folder looks before the attempt, and what the attempt must
// give.
struct FolderCase {
  const char* what;
  // Prepares the runtime folder; `kept` receives a descriptor to close after the case.
  std::function<void(const QString& runtime, int* kept)> prepare;
  bool listens;
  // Read only when `listens` is false.
  const char* reason;  // the start of the refusal
  // Checked after the attempt: what must still be there.
  std::function<void(const QString& runtime)> check;
};

class SharefeedSocketFolderTest : public ::testing::TestWithParam<FolderCase> {};

// Each row gets its own runtime folder, prepares it, tries to listen once as the current user, and
// is then checked on disk. The order matters: `check` looks before close(), and the kept
// descriptor goes last.
TEST_P(SharefeedSocketFolderTest, ListensOnlyWhereItIsSafe) {
  // Declared before `folder`, so it is destroyed after it and the directory outlasts the socket.
  const ShortPrivateTempDir runtimeFolder;
  const QString runtime = runtimeFolder.path();
  // An empty path means mkdtemp failed; going on would build paths such as "/caldrane-sharefeed"
  // at the root.
  ASSERT_FALSE(runtime.isEmpty());
  int kept = -1;
  // A failed ASSERT inside `prepare` leaves only that lambda. The test is marked failed, but the
  // lines below still run.
  GetParam().prepare(runtime, &kept);
  SharefeedSocketFolder folder;
  QString reason;
  const bool listens = folder.listen(runtime, "feed", geteuid(), &reason);
  EXPECT_EQ(listens, GetParam().listens) << reason.toStdString();
  if (listens) {
    EXPECT_EQ(folder.path(), runtime + "/caldrane-sharefeed/feed.sock");
    struct stat status {};
    // lstat looks at the name itself, so a symlink to a socket would not pass.
    ASSERT_EQ(lstat(local(folder.path()).constData(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    // A plain bind leaves what the umask allows, 0755 under 022, so this holds only if the mode is
    // narrowed to the owner.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(local(runtime + "/caldrane-sharefeed").constData(), &status), 0);
    // The wider mask also takes in the setuid, setgid and sticky bits. It covers a folder that
    // `prepare` left at 0755 as well as a new one.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
  } else {
    EXPECT_TRUE(reason.startsWith(QString::fromUtf8(GetParam().reason))) << reason.toStdString();
  }
  // Most rows have no check, and calling an empty std::function would throw.
  if (GetParam().check) GetParam().check(runtime);
  folder.close();
  // Only a socket made by this listen() must vanish on close(); after a refusal, what stands at
  // the name belongs to the row.
  if (listens) {
    EXPECT_FALSE(QFile::exists(runtime + "/caldrane-sharefeed/feed.sock"));
  }
  // Kept open until here so that the socket really is in use during the attempt.
  if (kept >= 0) close(kept);
}

void makeFeedFolder(const QString& runtime) { ASSERT_EQ(mkdir(local(runtime + "/caldrane-sharefeed").constData(), 0700), 0); }
// The file name follows from the feed name "feed" that the test passes to listen(); the two must
// change together.
QString socketAt(const QString& runtime) { return runtime + "/caldrane-sharefeed/feed.sock"; }

INSTANTIATE_TEST_SUITE_P(
    Cases, SharefeedSocketFolderTest,
    ::testing::Values(
        FolderCase{"fresh", [](const QString&, int*) {}, true, "", nullptr},
        FolderCase{"feed folder of wider mode is made private",
                   [](const QString& runtime, int*) {
                     makeFeedFolder(runtime);
                     // A separate chmod, because the mode given to mkdir is cut by the umask and
                     // the one given to chmod is not.
                     chmod(local(runtime + "/caldrane-sharefeed").constData(), 0755);
                   },
                   true, "", nullptr},
        FolderCase{"runtime folder writable by others",
                   [](const QString& runtime, int*) { chmod(local(runtime).constData(), 0777); }, false,
                   "XDG_RUNTIME_DIR is writable by others", nullptr},
        FolderCase{"runtime folder writable by the group",
                   [](const QString& runtime, int*) { chmod(local(runtime).constData(), 0770); }, false,
                   "XDG_RUNTIME_DIR is writable by others", nullptr},
        FolderCase{"runtime folder of another user",
                   [](const QString& runtime, int*) { ASSERT_EQ(chown(local(runtime).constData(), kStranger, -1), 0); },
                   false, "XDG_RUNTIME_DIR is not ours", nullptr},
        FolderCase{"feed folder of another user",
                   [](const QString& runtime, int*) {
                     makeFeedFolder(runtime);
                     // The group argument -1 leaves the group as it is, so the owner is the one
                     // thing wrong with the folder.
                     ASSERT_EQ(chown(local(runtime + "/caldrane-sharefeed").constData(), kStranger, -1), 0);
                   },
                   false, "the feed folder is not ours", nullptr},
        FolderCase{"feed folder is a symlink",
                   [](const QString& runtime, int*) {
                     // The target is our own folder with mode 0700, so nothing but the link itself
                     // can cause the refusal.
                     const QString elsewhere = runtime + "/elsewhere";
                     ASSERT_EQ(mkdir(local(elsewhere).constData(), 0700), 0);
                     ASSERT_EQ(symlink(local(elsewhere).constData(), local(runtime + "/caldrane-sharefeed").constData()), 0);
                   },
                   false, "the feed folder cannot be opened", nullptr},
        FolderCase{"symlink at the name",
                   [](const QString& runtime, int*) {
                     makeFeedFolder(runtime);
                     // The link dangles on purpose: a check that followed it would find nothing
                     // there and take the name as free.
                     ASSERT_EQ(symlink("/nonexistent-target", local(socketAt(runtime)).constData()), 0);
                   },
                   false, "feed.sock is not a socket",
                   [](const QString& runtime) {
                     struct stat status {};
                     ASSERT_EQ(lstat(local(socketAt(runtime)).constData(), &status), 0);
                     EXPECT_TRUE(S_ISLNK(status.st_mode));
                   }},
        FolderCase{"regular file at the name",
                   [](const QString& runtime, int*) {
                     makeFeedFolder(runtime);
                     QFile file(socketAt(runtime));
                     ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                     // The file is flushed and closed when `file` goes out of scope, before
                     // listen() runs.
                     file.write("keep");
                   },
                   false, "feed.sock is not a socket",
                   [](const QString& runtime) {
                     QFile file(socketAt(runtime));
                     ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                     // The content shows that the file was neither removed and made anew nor
                     // truncated.
                     EXPECT_EQ(file.readAll(), QByteArray("keep"));
                   }},
        FolderCase{"stale socket of ours is replaced",
                   [](const QString& runtime, int* kept) {
                     makeFeedFolder(runtime);
                     leaveStaleSocket(socketAt(runtime), false, kept);
                   },
                   true, "", nullptr},
        FolderCase{"socket somebody listens on",
                   [](const QString& runtime, int* kept) {
                     makeFeedFolder(runtime);
                     leaveStaleSocket(socketAt(runtime), true, kept);
                   },
                   false, "feed.sock is in use", nullptr},
        FolderCase{"socket of another user",
                   [](const QString& runtime, int* kept) {
                     makeFeedFolder(runtime);
                     leaveStaleSocket(socketAt(runtime), false, kept);
                     // Apart from its owner this is the same stale socket that is replaced two
                     // rows above, so ownership alone decides.
                     ASSERT_EQ(lchown(local(socketAt(runtime)).constData(), kStranger, -1), 0);
                   },
                   false, "feed.sock is not ours", nullptr}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return testName(info.param.what); });

struct NameCase {
  const char* runtime;
  const char* feed;
  const char* reason;
};

// The "/tmp" rows expect the name to be blamed although that folder is normally writable by
// everybody, so the name has to be judged before the folder's mode.
TEST(SharefeedSocketFolderRefusalTest, NoRuntimeFolderOrNoValidName) {
  for (const NameCase& c : {NameCase{"", "feed", "no XDG_RUNTIME_DIR"}, NameCase{"relative/dir", "feed", "no XDG_RUNTIME_DIR"},
                            NameCase{"/nonexistent-runtime-folder", "feed", "XDG_RUNTIME_DIR cannot be opened"},
                            NameCase{"/tmp", "../feed", "invalid feed name"}, NameCase{"/tmp", "", "invalid feed name"}}) {
    SharefeedSocketFolder folder;
    QString reason;
    EXPECT_FALSE(folder.listen(c.runtime, c.feed, geteuid(), &reason)) << c.runtime << " " << c.feed;
    EXPECT_TRUE(reason.startsWith(c.reason)) << reason.toStdString();
    // A refusal must not leave a descriptor behind.
    EXPECT_EQ(folder.listeningFd(), -1);
  }
}

}  // namespace
