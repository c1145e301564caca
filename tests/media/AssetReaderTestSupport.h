#pragma once

#include "DispatchQueue.h"
#include "VNKAssetReader.h"

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace AssetReaderTestSupport {

// A file of the generated media set.
inline QString mediaFixture(const QString& name) {
  return QProcessEnvironment::systemEnvironment().value("CALDRANE_MEDIA_DIR") + "/" + name;
}

inline QUrl fixtureURL(const QString& name) { return QUrl::fromLocalFile(mediaFixture(name)); }

struct LoadOutcome {
  int handlerCalls = 0;
  std::thread::id handlerThread;
};

// Loads the reader's information and waits for the handler; fails the test after 30 s.
inline LoadOutcome loadInfo(VNKAssetReader& reader, bool withMetadata = false) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto thread = std::make_shared<std::thread::id>();
  auto done = std::make_shared<DispatchSemaphore>(0);
  reader.loadInfoWithMetadata(withMetadata, [calls, thread, done] {
    *thread = std::this_thread::get_id();
    calls->fetch_add(1);
    done->signal();
  });
  EXPECT_TRUE(done->wait(std::chrono::seconds(30))) << "the load handler never ran";
  // A second call would show up here.
  done->wait(std::chrono::milliseconds(20));
  return LoadOutcome{calls->load(), *thread};
}

}  // namespace AssetReaderTestSupport
