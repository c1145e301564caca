// The application delegate's action scripts: loaded with the delegate from its Actions folder, run
// by name for the windows, loaded again on a change below the folder and for the clip inspector;
// and the scripting command that asks for the schedule again.
#include "ASReReadScheduleScriptCommand.h"
#include "ActionsController.h"
#include "ApplicationDelegate.h"
#include "ClipInspectorWindowController.h"
#include "ShellHarness.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Each test gets its own Actions folder, and the delegate is made only when make() is called. A
// test can therefore put scripts there before start-up or add them later.
class ApplicationActionsTest : public ::testing::Test {
 protected:
  QString folder = TestSupport::makeTempDir("app-actions");
  ShellHarness shell;
  int hookCalls = 0;

  ApplicationDelegate& make() {
    // The environment must be adjusted before shell.make(), since the delegate loads its scripts
    // while it is being made.
    shell.adjustEnvironment = [this](ApplicationDelegate::Environment& environment) {
      environment.actionsFolderPath = folder;
      environment.loadActions = [this] { ++hookCalls; };
    };
    return shell.make();
  }
  // A script that writes its argument to NAME.out in the folder.
  void script(const QString& name) {
    const QString path = QDir(folder).filePath(name + ".sh");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The script writes to a relative path while output() reads from the folder, so the tests also
    // need scripts to run with the Actions folder as their working directory.
    file.write("#!/bin/sh\nprintf '%s' \"$1\" > " + name.toUtf8() + ".out\n");
    file.close();
    // A newly written file is not executable, and the script is run as a program.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QByteArray output(const QString& name) {
    QFile file(QDir(folder).filePath(name + ".out"));
    // The marker tells a script that never ran from one that ran with an empty argument.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<not run>");
  }
};

TEST_F(ApplicationActionsTest, TheScriptsAreLoadedWithTheDelegateAndRunByName) {
  script("Lights");
  ApplicationDelegate& delegate = make();
  ASSERT_NE(delegate.actionsController(), nullptr);
  EXPECT_EQ(delegate.actionsController()->folderPath(), folder);
  EXPECT_EQ(delegate.actionsController()->actionNames(), QStringList{"Lights"});
  ApplicationDelegateProtocol& application = ApplicationDelegateProtocol::applicationDelegate();
  ASSERT_EQ(&application, &delegate);
  EXPECT_TRUE(application.executeActionWithName("Lights", "red"));
  // Read with no wait, so executeActionWithName() has to return only after the script has
  // finished.
  EXPECT_EQ(output("Lights"), "red");
  // An unknown name is answered with false and runs nothing.
  EXPECT_FALSE(application.executeActionWithName("Ghost", "red"));
  EXPECT_TRUE(shell.written().filter("Executing: Lights").size() == 1) << shell.written().join('\n').toStdString();
}

TEST_F(ApplicationActionsTest, AChangeBelowTheFolderReloadsTheScriptsThenTellsTheHook) {
  ApplicationDelegate& delegate = make();
  EXPECT_TRUE(delegate.actionsController()->actionNames().isEmpty());
  script("Fan");
  // The sibling folder's path begins with the same characters as the Actions folder. Comparing the
  // bare prefix without the separator would wrongly reload here.
  delegate.addFileSystemEvent({{"path", folder + "-other/Fan.sh"}});
  EXPECT_TRUE(delegate.actionsController()->actionNames().isEmpty());
  EXPECT_EQ(hookCalls, 0);
  delegate.addFileSystemEvent({{"path", folder + "/Fan.sh"}});
  // The file was already on disk before the first event, so it is the event inside the folder that
  // brings the name in.
  EXPECT_EQ(delegate.actionsController()->actionNames(), QStringList{"Fan"});
  EXPECT_EQ(hookCalls, 1);
  EXPECT_TRUE(delegate.executeActionWithName("Fan", "on"));
  EXPECT_EQ(output("Fan"), "on");
}

TEST_F(ApplicationActionsTest, TheClipInspectorReloadsAndGetsTheNames) {
  ApplicationDelegate& delegate = make();
  const auto& loadActionNames = delegate.clipInspectorWindowController()->services().loadActionNames;
  ASSERT_TRUE(loadActionNames);
  EXPECT_TRUE(loadActionNames().isEmpty());
  script("Lights");
  // No file system event was sent, so the call itself must read the folder again. The delegate's
  // own controller then has the new name too, as both use the same list.
  EXPECT_EQ(loadActionNames(), QStringList{"Lights"});
  EXPECT_EQ(delegate.actionsController()->actionNames(), QStringList{"Lights"});
}

TEST(ReReadScheduleScriptCommand, PassesTheRequestOnAndAnswersNothing) {
  int requests = 0;
  ASReReadScheduleScriptCommand command([&] { ++requests; });
  // An invalid QVariant is the command's way of answering nothing.
  EXPECT_FALSE(command.performDefaultImplementation().isValid());
  EXPECT_EQ(requests, 1);
  // To the installed delegate, which has no scheduler; and with none installed, to nobody.
  {
    // The inner scope ends the shell, and its delegate with it, so the last command below runs
    // with no delegate installed.
    ShellHarness shell;
    shell.make();
    EXPECT_FALSE(ASReReadScheduleScriptCommand().performDefaultImplementation().isValid());
  }
  EXPECT_FALSE(ASReReadScheduleScriptCommand().performDefaultImplementation().isValid());
}

}  // namespace
