/*
 * Gives the profiler tests a shared kit: a delegate that logs each callback by name and answers
 * applicationInfo() from an editable map, helpers that write, read, date and chmod files, and a
 * guard that swaps PATH for the length of a scope. The void helpers check with gtest's ASSERT
 * macros, which leave only the helper itself, so the calling test runs on after a failed one. PATH
 * belongs to the whole process, so guards that overlap have to nest.
 */
#pragma once

#include "ProfilerDelegate_Protocol.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <fcntl.h>

// Records the profiler's answers in the order they arrive.
class RecordingProfilerDelegate : public ProfilerDelegate_Protocol {
 public:
  QVariantMap info{{QStringLiteral("bundleName"), QStringLiteral("Caldrane Video")},
                   {QStringLiteral("bundleVersion"), QStringLiteral("3.2.1")},
                   {QStringLiteral("macOSVersionString"), QStringLiteral("12")},
                   {QStringLiteral("contactSupportVersion"), QStringLiteral("1.1")}};
  QStringList answers;
  // Exit statuses in the order of the "supportFolderZipFailed" entries in answers, one for each.
  std::vector<int> zipFailures;

  void systemProfileRetrieved() override { answers << QStringLiteral("systemProfileRetrieved"); }
  void supportFolderZipped() override { answers << QStringLiteral("supportFolderZipped"); }
  void supportFolderZipFailed(int exitStatus) override {
    answers << QStringLiteral("supportFolderZipFailed");
    zipFailures.push_back(exitStatus);
  }
  void deviceModelNameRetrieved() override { answers << QStringLiteral("deviceModelNameRetrieved"); }
  void logsCollected() override { answers << QStringLiteral("logsCollected"); }
  void retrieveLogsFailed() override { answers << QStringLiteral("retrieveLogsFailed"); }
  QVariantMap applicationInfo() override { return info; }
};

namespace ProfilerTesting {

inline void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

inline QByteArray readFile(const QString& path) {
  QFile file(path);
  // A file that cannot be opened reads as empty, so a caller cannot tell it from an empty file.
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

inline void setModificationDate(const QString& path, const QDateTime& date) {
  const qint64 ms = date.toMSecsSinceEpoch();
  struct timespec times[2];
  times[0].tv_sec = time_t(ms / 1000);
  // The remainder is in milliseconds: 1500 ms gives 1 second and 500000000 nanoseconds.
  times[0].tv_nsec = long(ms % 1000) * 1000000;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
}

// An executable shell script standing in for a program.
inline void writeScript(const QString& path, const QByteArray& body) {
  writeFile(path, "#!/bin/sh\n" + body + "\n");
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
}

// Puts `folder` first in PATH (or makes it the whole PATH) for as long as it lives.
class ScopedPath {
 public:
  ScopedPath(const QString& folder, bool only) : old_(qgetenv("PATH")), hadPath_(qEnvironmentVariableIsSet("PATH")) {
    QByteArray path = QFile::encodeName(folder);
    // An empty old PATH is left out, because a trailing colon would add the current directory to
    // the search.
    if (!only && !old_.isEmpty()) path += ':' + old_;
    qputenv("PATH", path);
  }
  ~ScopedPath() {
    // An unset PATH is unset again rather than left as an empty one.
    if (hadPath_)
      qputenv("PATH", old_);
    else
      qunsetenv("PATH");
  }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  QByteArray old_;
  bool hadPath_;
};

}  // namespace ProfilerTesting
