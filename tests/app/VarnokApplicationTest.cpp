/*
 * Checks what the application object sets up for the rest of the program: its bundle facts, the
 * technical log folder, the log prefix and the engine's string table. Several tests read state
 * left by start-up, so the object from makeTestApplication has to exist before they run. The log
 * folder test also needs XDG_STATE_HOME set for the process, because it builds its expected path
 * from it.
 */
#include "CaldraneVideoApplication.h"
#include "VarnokApplication.h"

#include "UserDefaults.h"
#include "VNKEngineBundle.h"
#include "VNKLogController.h"
#include "VNKMainStringTable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <memory>

// This suite runs under the program's own application object.
std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv) {
  return std::make_unique<CaldraneVideoApplication>(argc, argv);
}

TEST(VarnokApplicationTest, PublishesBundleFacts) {
  EXPECT_EQ(VarnokApplication::applicationBundleName(), "Caldrane Video");
  EXPECT_EQ(VarnokApplication::applicationBundleIdentifier(), "com.varnokmedia.CaldraneVideo");
  EXPECT_FALSE(VarnokApplication::applicationBundleVersion().isEmpty());
  ASSERT_NE(qobject_cast<VarnokApplication*>(QCoreApplication::instance()), nullptr);
  EXPECT_EQ(QCoreApplication::instance()->property("applicationBundleName").toString(), "Caldrane Video");
}

TEST(VarnokApplicationTest, RegistersLogFolderInsideXdgStateAndCreatesIt) {
  QString expected = qEnvironmentVariable("XDG_STATE_HOME") + "/Varnok/Caldrane Video";
  EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey("technicalLogFolderPath"), expected);
  EXPECT_TRUE(QFileInfo(expected).isDir());
  // The path can be read although nothing is stored, so it is a registered fallback and not a
  // saved choice.
  EXPECT_FALSE(UserDefaults::standardUserDefaults().hasStoredValue("technicalLogFolderPath"));
}

TEST(VarnokApplicationTest, RelativeOrMissingStateHomeFallsBackToHome) {
  // The environment belongs to the whole process and the log folder test reads it too, so both
  // values are put back at the end.
  QByteArray saved = qgetenv("XDG_STATE_HOME");
  QByteArray savedHome = qgetenv("HOME");
  QString home = qEnvironmentVariable("XDG_CONFIG_HOME") + "/../home";
  qputenv("HOME", home.toUtf8());
  // With XDG_CONFIG_HOME at /t/config, both values must give /t/home/.local/state/Varnok/Caldrane
  // Video once cleanPath has folded the "..".
  for (const char* value : {"relative/state", ""}) {
    qputenv("XDG_STATE_HOME", value);
    EXPECT_EQ(VarnokApplication::defaultTechnicalLogFolderPath(),
              QDir::cleanPath(home + "/.local/state/Varnok/Caldrane Video"));
  }
  qputenv("XDG_STATE_HOME", saved);
  qputenv("HOME", savedHome);
}

TEST(VarnokApplicationTest, LogPrefixComesFromTheBundleName) {
  VNKLogController::Environment env;
  auto defaults = std::make_unique<UserDefaults>();
  env.defaults = defaults.get();
  VNKLogController log(env);
  EXPECT_EQ(log.logPrefix(), "Caldrane Video ");
}

TEST(VarnokApplicationTest, InstallsTheProgramsStringTableForTheEngine) {
  // The application object installed it at start-up: the operator reads sentences, not keys.
  const QString key = QStringLiteral("VNKEngineMessageNoOutputSelected");
  const QString text = VNKEngineBundle::mainBundle().localizedStringForKey(key, QString());
  EXPECT_EQ(text, mainStringTable().value(key));
  EXPECT_NE(text, key);
  EXPECT_TRUE(text.endsWith(u'.'));
}
