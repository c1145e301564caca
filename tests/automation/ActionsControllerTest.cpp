// The action scripts of a folder: which files load and under what name, the folder's own order,
// the lookups, and what one run gets (one argument, the folder as working directory, an empty
// standard input) and logs.
#include "ActionsController.h"
#include "AppleScriptAction.h"
#include "TestSupport.h"
#include "VNKLogController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <vector>

namespace {

// One call of the log callback, kept whole so that a test can check text, level and visibility
// together.
struct LogLine {
  QString message;
  int level = -1;
  bool show = false;
};

// The framework constructs the fixture anew for each test, so a test starts with its own folder
// and an empty log.
class ActionsControllerTest : public ::testing::Test {
 protected:
  QString folder = TestSupport::makeTempDir("actions");
  std::vector<LogLine> logged;

  AppleScriptAction::TechnicalLog recorder() {
    // The callback captures the fixture by pointer, so a controller must not outlive it; those in
    // the tests are locals of the test body.
    return [this](const QString& message, int level, bool show) { logged.push_back({message, level, show}); };
  }
  // Constructing a controller loads nothing: a test writes its files first and then calls
  // loadActions.
  ActionsController controller() { return ActionsController(folder, recorder()); }

  // A file of the folder with that text, executable or not.
  QString write(const QString& name, const QByteArray& text, bool executable = true) {
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    // Closing flushes the text, so the file is complete before it is listed or run.
    file.close();
    // The permissions are set as a whole, not added to, so a file written with executable false
    // has no execute bit for anyone.
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable) permissions |= QFile::ExeOwner;
    file.setPermissions(permissions);
    return path;
  }
  QString script(const QString& name, const QByteArray& body) { return write(name, "#!/bin/sh\n" + body + "\n"); }
  QByteArray read(const QString& name) {
    QFile file(QDir(folder).filePath(name));
    // The marker keeps a file that was not written apart from an empty one, which matters where a
    // test expects empty content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  std::vector<LogLine> shownLines() const {
    std::vector<LogLine> shown;
    for (const LogLine& line : logged) {
      if (line.show) shown.push_back(line);
    }
    return shown;
  }
};

TEST_F(ActionsControllerTest, ExecutableRegularFilesLoadUnderTheirNameLessTheLastExtension) {
  script("Lights.scpt", "exit 0");
  script("a.b.sh", "exit 0");
  script("Plain", "exit 0");
  script(".hidden", "exit 0");
  write("notes.txt", "not a script", false);
  QDir(folder).mkdir("Folder.d");
  // A link whose target does not exist is left out with the reason that there is no such file, not
  // as an irregular file.
  ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(QDir(folder).filePath("dangling.sh")).constData()), 0);
  ActionsController actions = controller();
  actions.loadActions();
  QStringList names = actions.actionNames();
  // The load order is the file system's, so the names are sorted before comparing.
  names.sort();
  EXPECT_EQ(names, (QStringList{".hidden", "Lights", "Plain", "a.b"}));
  for (const auto& action : actions.actionsArray()) {
    EXPECT_EQ(QFileInfo(action->fullPath()).absolutePath(), QFileInfo(folder).absoluteFilePath());
  }
  // Each file left out has a detail line (level 3, not shown) naming it and why.
  const std::vector<std::pair<QString, QString>> leftOut = {
      {"notes.txt", "not executable"}, {"Folder.d", "not a regular file"}, {"dangling.sh", "No such file"}};
  // The exact count shows that the four loaded files caused no line of their own.
  ASSERT_EQ(logged.size(), leftOut.size());
  for (const auto& [file, reason] : leftOut) {
    bool found = false;
    for (const LogLine& line : logged) {
      if (line.message.contains(QDir(folder).filePath(file)) && line.message.contains(reason)) {
        found = true;
        EXPECT_EQ(line.level, VNKLogLevelDetail);
        EXPECT_FALSE(line.show);
      }
    }
    EXPECT_TRUE(found) << file.toStdString();
  }
}

TEST_F(ActionsControllerTest, TheListKeepsTheFileSystemsOrder) {
  // The names are created in neither alphabetical nor reverse order, so sorting the list would be
  // likely to show.
  for (const char* name : {"m", "b", "z", "a", "q", "c", "y", "k"}) script(QString(name) + ".sh", "exit 0");
  QStringList listed;
  // The expected order is read straight from the directory, independently of the controller. The
  // folder must not change between this listing and the load.
  DIR* directory = ::opendir(QFile::encodeName(folder).constData());
  ASSERT_NE(directory, nullptr);
  while (const dirent* entry = ::readdir(directory)) {
    const QString name = QFile::decodeName(entry->d_name);
    // Takes off ".sh", which each file here has: "m.sh" becomes "m".
    if (name != "." && name != "..") listed << name.chopped(3);
  }
  ::closedir(directory);
  ActionsController actions = controller();
  actions.loadActions();
  EXPECT_EQ(actions.actionNames(), listed);
}

TEST_F(ActionsControllerTest, AReloadReplacesTheListAndAMissingFolderEmptiesIt) {
  script("One.sh", "exit 0");
  ActionsController actions = controller();
  EXPECT_TRUE(actions.actionsArray().empty()) << "empty until loaded";
  actions.loadActions();
  EXPECT_EQ(actions.actionNames(), QStringList{"One"});
  // With One.sh gone and Two.sh added, a reload that merely appended would still list One.
  QFile::remove(QDir(folder).filePath("One.sh"));
  script("Two.sh", "exit 0");
  actions.loadActions();
  EXPECT_EQ(actions.actionNames(), QStringList{"Two"});
  ActionsController missing(folder + "/absent", recorder());
  missing.loadActions();
  EXPECT_TRUE(missing.actionsArray().empty());
  // The name is not among the loaded scripts, so nothing runs and the answer is false.
  EXPECT_FALSE(missing.executeActionWithName("Two", "x"));
}

TEST_F(ActionsControllerTest, LookupsByNameAndIndex) {
  script("Lights.sh", "exit 0");
  ActionsController actions = controller();
  actions.loadActions();
  EXPECT_EQ(actions.itemIndexOfActionName("Lights"), 0);
  // The extremes of the 32-bit range are included. The lowest is written as a subtraction because
  // 2147483648 does not fit an int as a literal.
  const struct {
    int32_t index;
    const char* name;
  } atIndex[] = {{0, "Lights"}, {-1, ""}, {1, ""}, {-2147483647 - 1, ""}, {2147483647, ""}};
  for (const auto& row : atIndex) {
    EXPECT_EQ(actions.actionNameAtIndex(row.index), QString(row.name)) << row.index;
    // Checked separately because Qt treats a null string and an empty one as equal. Unlike the
    // switcher lookups, this one must not answer null.
    EXPECT_FALSE(actions.actionNameAtIndex(row.index).isNull()) << row.index;
  }
  // The match is on the whole name and case-sensitive, without the extension.
  for (const char* unknown : {"lights", "Lights.sh", "", "Light"}) EXPECT_EQ(actions.itemIndexOfActionName(unknown), -1) << unknown;
  ActionsController empty(folder + "/none", recorder());
  EXPECT_EQ(empty.itemIndexOfActionName("Lights"), -1);
  EXPECT_EQ(empty.actionNameAtIndex(0), "");
}

TEST_F(ActionsControllerTest, TheFirstOfTwoScriptsOfOneNameRuns) {
  // Each script writes its own extension to the file "ran", which shows afterwards which of the
  // two was run.
  script("Twin.sh", "echo sh > ran");
  script("Twin.scpt", "echo scpt > ran");
  ActionsController actions = controller();
  actions.loadActions();
  ASSERT_EQ(actions.actionNames(), (QStringList{"Twin", "Twin"}));
  // Which twin comes first depends on the file system, so the expectation is taken from the loaded
  // list instead of being fixed.
  const QString first = QFileInfo(actions.actionsArray().front()->fullPath()).suffix();
  EXPECT_EQ(actions.itemIndexOfActionName("Twin"), 0);
  ASSERT_TRUE(actions.executeActionWithName("Twin", ""));
  EXPECT_EQ(read("ran").trimmed(), first.toUtf8());
}

// The parameter reaches the script as one argument, whatever it holds; the script runs in the
// folder with nothing on its standard input.
TEST_F(ActionsControllerTest, TheParameterIsOneArgumentAndTheScriptRunsInTheFolder) {
  // The script leaves its evidence as files in its working directory. printf adds no newline, so
  // the argument can be compared byte for byte, and cat ends only when standard input does.
  script("Record.sh",
         "printf '%s' \"$#\" > argc\n"
         "printf '%s' \"$1\" > argv1\n"
         "pwd -P > cwd\n"
         "cat > stdin\n"
         "touch x");
  ActionsController actions = controller();
  actions.loadActions();
  // A shell would change each of these except the plain word: split it, expand it, drop it or run
  // part of it. With "`touch y` && echo z | tee w", the files y and w would appear.
  const QString parameters[] = {"; $(x) ' \"", "red", "", "two words", "`touch y` && echo z | tee w", "a\nb", "*"};
  for (const QString& parameter : parameters) {
    // Removed before each run, so that the previous parameter cannot pass for the new one.
    QFile::remove(QDir(folder).filePath("argv1"));
    ASSERT_TRUE(actions.executeActionWithName("Record", parameter));
    EXPECT_EQ(read("argc"), "1") << parameter.toStdString();
    EXPECT_EQ(QString::fromUtf8(read("argv1")), parameter);
    EXPECT_EQ(read("stdin"), "");
    // pwd -P resolves symbolic links, so it is compared with the canonical path of the folder.
    EXPECT_EQ(QString::fromUtf8(read("cwd")).trimmed(), QFileInfo(folder).canonicalFilePath());
  }
  EXPECT_FALSE(QFile::exists(QDir(folder).filePath("y"))) << "no shell read the parameter";
  EXPECT_FALSE(QFile::exists(QDir(folder).filePath("w")));
}

// How a run ended, what is logged for it, and that the controller answers YES in every case.
TEST_F(ActionsControllerTest, EachOutcomeIsLoggedAndAnsweredYes) {
  const struct {
    const char* name;
    QByteArray body;  // empty: a file that cannot be started
    ActionRunOutcome::Kind kind;
    // The exit status or the signal number, depending on the kind; 0 when the script could not be
    // started.
    int code;
    const char* text;
    // The whole message, except for Broken, where it is a prefix. The first non-empty line of
    // standard error is quoted: Fails skips its blank line and leaves out "more". Quiet writes
    // just to standard output, which is not quoted. Chatty writes 2000000 bytes, more than a pipe
    // holds by default, so a run that waited without reading them would hang.
    const char* log;
    int level;
  } cases[] = {
      {"Good", "exit 0", ActionRunOutcome::Kind::Ok, 0, "ok", "Executing: Good", VNKLogLevelInformation},
      {"Fails", "echo '' >&2; echo 'no lamp found' >&2; echo more >&2; exit 3", ActionRunOutcome::Kind::Exit, 3,
       "exit 3", "Fails: exit status 3: no lamp found", VNKLogLevelWarning},
      {"Quiet", "echo out; exit 2", ActionRunOutcome::Kind::Exit, 2, "exit 2", "Quiet: exit status 2",
       VNKLogLevelWarning},
      {"Chatty", "echo first >&2; yes more | head -c 2000000 >&2; exit 5", ActionRunOutcome::Kind::Exit, 5, "exit 5",
       "Chatty: exit status 5: first", VNKLogLevelWarning},
      {"Killed", "kill -9 $$", ActionRunOutcome::Kind::Signal, 9, "signal 9", "Killed: signal 9", VNKLogLevelWarning},
      {"Broken", "", ActionRunOutcome::Kind::Failed, 0, "failed", "Broken: not started: ", VNKLogLevelWarning},
  };
  for (const auto& row : cases) {
    if (row.body.isEmpty()) {
      // The file is executable and therefore loads; the start fails because its interpreter does
      // not exist.
      write(QString(row.name) + ".sh", "#!/nonexistent/interpreter\n");
    } else {
      script(QString(row.name) + ".sh", row.body);
    }
  }
  ActionsController actions = controller();
  actions.loadActions();
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Cleared for each row, so the single line expected below belongs to this run.
    logged.clear();
    ActionRunOutcome outcome;
    // The answer says that the name was found and a run was attempted; how it ended is told
    // through the outcome pointer.
    ASSERT_TRUE(actions.executeActionWithName(row.name, "p", &outcome));
    EXPECT_EQ(outcome.kind, row.kind);
    EXPECT_EQ(outcome.code, row.code);
    EXPECT_EQ(outcome.text(), row.text);
    ASSERT_EQ(logged.size(), 1u);
    if (row.kind == ActionRunOutcome::Kind::Failed) {
      EXPECT_TRUE(logged[0].message.startsWith(row.log)) << logged[0].message.toStdString();
      // The reason's wording is left open, but there has to be one after the prefix.
      EXPECT_GT(logged[0].message.size(), QString(row.log).size()) << "with the reason";
    } else {
      EXPECT_EQ(logged[0].message, row.log);
    }
    EXPECT_EQ(logged[0].level, row.level);
    EXPECT_TRUE(logged[0].show);
  }
}

// A name is looked up among the loaded scripts only: names that would reach other files as a
// path run nothing.
TEST_F(ActionsControllerTest, ANameIsNeverTakenAsAPath) {
  const QString outside = TestSupport::makeTempDir("actions-outside");
  // The script outside creates this file when it runs, so its absence proves that none of the
  // names reached it.
  const QString marker = QDir(outside).filePath("ran");
  const QString escapee = QDir(outside).filePath("Escape.sh");
  {
    // The inner block closes the file before its permissions are set and the names are tried.
    QFile file(escapee);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n");
  }
  QFile(escapee).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  script("Lights.sh", "exit 0");
  ActionsController actions = controller();
  actions.loadActions();
  const QString relative = QDir(folder).relativeFilePath(QDir(outside).filePath("Escape"));
  // Relative, absolute and climbing paths, with and without the extension, plus one that would
  // resolve back to a loaded script. None equals a loaded name, so each is refused.
  for (const QString& name : {relative, relative + ".sh", escapee, QDir(outside).filePath("Escape"),
                              QStringLiteral("../Escape"), QStringLiteral("Lights/../Lights"), QStringLiteral("/bin/true")}) {
    EXPECT_FALSE(actions.executeActionWithName(name, "x")) << name.toStdString();
  }
  EXPECT_FALSE(QFile::exists(marker));
  // Neither the loading of Lights nor the refusals log a line.
  EXPECT_TRUE(logged.empty());
}

// A leading dot does not start an extension, so ".hidden" stays whole while ".hidden.sh" loses its
// ending. A trailing dot counts as an empty extension and goes: "Lights." becomes "Lights".
TEST(AppleScriptActionNames, TheLastExtensionIsLeftOff) {
  const std::pair<const char*, const char*> cases[] = {
      {"Lights.scpt", "Lights"}, {"a.b.sh", "a.b"}, {"Plain", "Plain"}, {".hidden", ".hidden"},
      {".hidden.sh", ".hidden"}, {"Lights.", "Lights"}, {"x y.sh", "x y"}};
  for (const auto& [file, name] : cases) EXPECT_EQ(AppleScriptAction::nameForFileName(file), QString(name)) << file;
}

}  // namespace
