#pragma once

#include <QString>

#include <chrono>
#include <functional>

namespace TestSupport {

// Root of the private folder tree that the test main creates for this run.
QString scratchRoot();

// A fresh empty folder below the scratch root.
QString makeTempDir(const QString& hint);

// Runs posted main-queue work until `done` holds or the timeout passes; returns `done()`.
bool spinMainQueueUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs every main-queue block posted so far.
void drainMainQueue();

}  // namespace TestSupport
