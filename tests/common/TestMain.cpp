// Shared GoogleTest main: private XDG folders, the offscreen platform and the Qt application object.
#include "DispatchQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <QFile>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace TestSupport {
void setScratchRoot(const QString& root);
}

// A suite that needs another application object (a QApplication, the program's own) defines this.
__attribute__((weak)) std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv) {
  return std::make_unique<QCoreApplication>(argc, argv);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);

  // Nothing a test does may touch the real user's settings, logs or caches.
  std::string base = (std::filesystem::temp_directory_path() / "caldrane-tests-XXXXXX").string();
  if (!mkdtemp(base.data())) {
    perror("mkdtemp");
    return 2;
  }
  for (const char* sub : {"config", "state", "cache", "data", "runtime"}) {
    QDir().mkpath(QString::fromStdString(base) + "/" + sub);
  }
  setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
  setenv("XDG_STATE_HOME", (base + "/state").c_str(), 1);
  setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (base + "/runtime").c_str(), 1);
  QFile::setPermissions(QString::fromStdString(base + "/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("CALDRANE_DNX_LIBRARY", CALDRANE_BUILD_BIN_DIR "/libDNX.so", 0);
  TestSupport::setScratchRoot(QString::fromStdString(base));

  auto app = makeTestApplication(argc, argv);
  DispatchQueue::attachMainQueue();
  int result = RUN_ALL_TESTS();
  app.reset();
  if (!std::getenv("CALDRANE_KEEP_TEST_FILES")) QDir(QString::fromStdString(base)).removeRecursively();
  return result;
}
