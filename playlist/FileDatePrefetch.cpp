/*
 * Reads file modification dates on several threads and keeps them for lookups by key. Living
 * prefetches form a chain on each thread, from the newest through outer_ to the older ones, and a
 * lookup walks it until one holds the key. Prefetches on a thread must therefore end in the
 * reverse order of their making, on the thread that made them.
 */
#include "FileDatePrefetch.h"

#include "PlaylistItem.h"

#include <QUrl>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

namespace {

thread_local FileDatePrefetch* current = nullptr;

std::mutex readerMutex;
std::shared_ptr<const FileDatePrefetch::DateReader> dateReader;

constexpr std::size_t kMostThreads = 8;

}  // namespace

FileDatePrefetch::FileDatePrefetch(std::vector<Entry> entries) : outer_(current) {
  current = this;
  if (entries.size() < kFewestPaths) return;
  // The calling thread (the main thread, for a playlist being read or validated) only waits.
  dates_ = find(entries, true);
}

FileDatePrefetch::FileDatePrefetch(std::unordered_map<const void*, QDateTime> dates)
    : dates_(std::move(dates)), outer_(current) {
  current = this;
}

std::unordered_map<const void*, QDateTime> FileDatePrefetch::find(const std::vector<Entry>& entries,
                                                                   bool offCallingThread) {
  std::vector<QDateTime> found(entries.size());
  // One thread per 64 entries, within the hardware's count and 8: 200 entries on 16 cores give
  // min(16, 3) = 3. The lower bound of 1 also covers hardware_concurrency returning 0.
  const std::size_t threads =
      entries.size() < kFewestPaths
          ? 1
          : std::clamp<std::size_t>(std::min<std::size_t>(std::thread::hardware_concurrency(), entries.size() / kFewestPaths),
                                    1, kMostThreads);
  const auto work = [&entries, &found, threads](std::size_t part) {
    // Each part writes only its own indexes (of 3 threads, part 1 takes 1, 4, 7 and so on), so
    // `found` needs no lock.
    for (std::size_t i = part; i < entries.size(); i += threads) {
      const QString& path = entries[i].path;
      if (!path.isEmpty()) found[i] = modificationDateOfFile(path);
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(threads);
  for (std::size_t part = offCallingThread ? 0 : 1; part < threads; ++part) workers.emplace_back(work, part);
  if (!offCallingThread) work(0);
  for (std::thread& worker : workers) worker.join();
  std::unordered_map<const void*, QDateTime> dates;
  dates.reserve(entries.size());
  // For a key given twice, emplace keeps the first date.
  for (std::size_t i = 0; i < entries.size(); ++i) dates.emplace(entries[i].key, found[i]);
  return dates;
}

QDateTime FileDatePrefetch::modificationDateOfFile(const QString& path) {
  std::shared_ptr<const DateReader> reader;
  {
    std::lock_guard lock(readerMutex);
    // The copy keeps the reader alive during the call below, which runs without the lock.
    reader = dateReader;
  }
  return reader ? (*reader)(path) : PlaylistItem::lastModificationDateOfFileAtURL(QUrl::fromLocalFile(path));
}

void FileDatePrefetch::setDateReader(DateReader reader) {
  std::lock_guard lock(readerMutex);
  dateReader = reader ? std::make_shared<const DateReader>(std::move(reader)) : nullptr;
}

FileDatePrefetch::~FileDatePrefetch() { current = outer_; }

std::optional<QDateTime> FileDatePrefetch::lookUp(const void* key) {
  for (const FileDatePrefetch* prefetch = current; prefetch; prefetch = prefetch->outer_) {
    const auto it = prefetch->dates_.find(key);
    // An invalid date stored for a missing file is still an answer, distinct from nullopt.
    if (it != prefetch->dates_.end()) return it->second;
  }
  return std::nullopt;
}
