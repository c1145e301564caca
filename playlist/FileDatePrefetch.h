#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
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
  // Dates found before, on another thread (see find).
  explicit FileDatePrefetch(std::unordered_map<const void*, QDateTime> dates);
  ~FileDatePrefetch();
  FileDatePrefetch(const FileDatePrefetch&) = delete;
  FileDatePrefetch& operator=(const FileDatePrefetch&) = delete;

  // The date found for `key` by the prefetch alive on this thread; none when there is none.
  static std::optional<QDateTime> lookUp(const void* key);

  // The dates of `entries`, each file asked once: on several threads for many, else on one; with
  // `offCallingThread` the calling thread only waits for them. Any thread.
  static std::unordered_map<const void*, QDateTime> find(const std::vector<Entry>& entries,
                                                         bool offCallingThread = false);

  // The file's content-modification date; invalid when there is no such file. Through the reader
  // set with setDateReader, else the file system.
  static QDateTime modificationDateOfFile(const QString& path);
  using DateReader = std::function<QDateTime(const QString& path)>;
  // For tests; none goes back to the file system. Set it while no date is being read.
  static void setDateReader(DateReader reader);

  static constexpr std::size_t kFewestPaths = 64;

 private:
  std::unordered_map<const void*, QDateTime> dates_;
  FileDatePrefetch* outer_;
};
