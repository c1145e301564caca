#include "FileDatePrefetch.h"

#include "PlaylistItem.h"

#include <QUrl>

#include <algorithm>
#include <thread>

namespace {

thread_local FileDatePrefetch* current = nullptr;

constexpr std::size_t kMostThreads = 8;

}  // namespace

FileDatePrefetch::FileDatePrefetch(std::vector<Entry> entries) : outer_(current) {
  current = this;
  if (entries.size() < kFewestPaths) return;
  std::vector<QDateTime> found(entries.size());
  const std::size_t threads =
      std::clamp<std::size_t>(std::min<std::size_t>(std::thread::hardware_concurrency(), entries.size() / kFewestPaths),
                              1, kMostThreads);
  const auto work = [&entries, &found, threads](std::size_t part) {
    for (std::size_t i = part; i < entries.size(); i += threads) {
      const QString& path = entries[i].path;
      if (!path.isEmpty()) found[i] = PlaylistItem::lastModificationDateOfFileAtURL(QUrl::fromLocalFile(path));
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(threads - 1);
  for (std::size_t part = 1; part < threads; ++part) workers.emplace_back(work, part);
  work(0);
  for (std::thread& worker : workers) worker.join();
  dates_.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) dates_.emplace(entries[i].key, found[i]);
}

FileDatePrefetch::~FileDatePrefetch() { current = outer_; }

std::optional<QDateTime> FileDatePrefetch::lookUp(const void* key) {
  for (const FileDatePrefetch* prefetch = current; prefetch; prefetch = prefetch->outer_) {
    const auto it = prefetch->dates_.find(key);
    if (it != prefetch->dates_.end()) return it->second;
  }
  return std::nullopt;
}
