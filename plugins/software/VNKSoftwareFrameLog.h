#pragma once

#include <QCryptographicHash>
#include <QString>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

class PixelBuffer;
class VNKDurationRecord;

// The software output's per-frame log: one text line per output frame,
//
//   <frame index> <picture MD5> <field> <audio sample count> <audio MD5>
//
// separated by single blanks. The picture digest covers the rows packed tightly (no row padding),
// as ffmpeg's framemd5 digests a raw picture of that layout; the audio digest covers the sample
// frames as handed over. A missing picture or audio address is written as "-".
//
// The frame thread computes the digests; a writer thread of its own formats and writes the lines,
// so the frame thread does no file I/O. When the writer falls behind by a whole queue, the frame
// thread waits for room.
class VNKSoftwareFrameLog {
 public:
  static constexpr const char* kAppendRecordName = "framelog append";

  // Creates or truncates the file; null with `error` set when it cannot be opened.
  static std::unique_ptr<VNKSoftwareFrameLog> open(const QString& path, QString* error);
  // Writes every queued line and closes the file.
  ~VNKSoftwareFrameLog();
  VNKSoftwareFrameLog(const VNKSoftwareFrameLog&) = delete;
  VNKSoftwareFrameLog& operator=(const VNKSoftwareFrameLog&) = delete;

  // On the frame thread, while `picture` and `audio` are valid. Allocates nothing. Each call's
  // time goes to the duration record kAppendRecordName (VNKDurationRecord.h), cleared at open.
  void append(uint64_t frameIndex, const PixelBuffer* picture, int32_t field, uint64_t numberOfSamples,
              const uint8_t* audio, size_t bytesPerAudioFrame);

  // The first write failure since the last call, else empty.
  QString takeWriteError();

 private:
  struct Record {
    uint64_t frameIndex = 0;
    bool hasPicture = false;
    std::array<uint8_t, 16> pictureDigest{};
    int32_t field = 0;
    uint64_t numberOfSamples = 0;
    bool hasAudio = false;
    std::array<uint8_t, 16> audioDigest{};
  };
  static constexpr size_t kQueueLength = 64;

  VNKSoftwareFrameLog(FILE* file, QString path);
  void digest(std::array<uint8_t, 16>& digest);
  void writeLines();

  FILE* file_;
  QString path_;
  QCryptographicHash hash_{QCryptographicHash::Md5};  // frame thread only
  VNKDurationRecord& appendRecord_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<Record, kQueueLength> queue_;
  size_t first_ = 0;
  size_t count_ = 0;
  bool closing_ = false;
  QString writeError_;
  bool writeFailed_ = false;
  std::thread writer_;
};
