#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <unordered_map>
#include <vector>

// The modification dates of many files, asked for on several threads at once before a long
// playlist's items are built (each is a path lookup in the kernel, and on a network volume a
// round trip). While a prefetch is alive, lookUp on its thread answers for the paths it holds.
class FileDatePrefetch {
 public:
  // `paths` are keyed by anything that stays unique while the prefetch lives (the text of a
  // path in a parsed document, say). Few paths are not worth the threads and are left to the
  // caller.
  struct Entry {
    const void* key;
    QString path;
  };
  explicit FileDatePrefetch(std::vector<Entry> entries);
  ~FileDatePrefetch();
  FileDatePrefetch(const FileDatePrefetch&) = delete;
  FileDatePrefetch& operator=(const FileDatePrefetch&) = delete;

  // The date found for `key` by the prefetch alive on this thread; none when there is none.
  static std::optional<QDateTime> lookUp(const void* key);

  static constexpr std::size_t kFewestPaths = 64;

 private:
  std::unordered_map<const void*, QDateTime> dates_;
  FileDatePrefetch* outer_;
};
