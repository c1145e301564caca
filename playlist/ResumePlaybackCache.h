#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

class DispatchQueue;

// Writes and erases the resume-playback cache file off the main thread, on one serial queue, in
// the order asked (the last write wins). Each write replaces the whole file at once (a temporary
// file renamed over it), so a crash leaves the previous record or the new one, never a cut one.
// The file is private to the user.
class ResumePlaybackCache {
 public:
  static ResumePlaybackCache& shared();

  void write(const QString& path, const QVariantMap& record);
  void erase(const QString& path);
  // Returns once everything asked before has been done.
  void waitUntilDone();

 private:
  ResumePlaybackCache();
  std::shared_ptr<DispatchQueue> queue_;
};
