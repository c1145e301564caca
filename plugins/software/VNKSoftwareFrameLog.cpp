/*
 * Digests each frame's picture and sound on the caller's thread and passes the results through a
 * fixed ring of records to a writer thread, which turns them into text lines. One mutex guards the
 * ring, the closing flag and the error state; hashing, formatting and file writes happen outside
 * it. A failed write is kept until the caller asks for it, and destruction drains the ring before
 * the file is closed.
 */
#include "VNKSoftwareFrameLog.h"

#include <pthread.h>

#include <QFile>
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <utility>

#include "PixelBuffer.h"
#include "VNKDurationRecord.h"

namespace {

void appendHex(char*& out, const std::array<uint8_t, 16>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (uint8_t byte : digest) {
    *out++ = kDigits[byte >> 4];
    *out++ = kDigits[byte & 0xF];
  }
}

}  // namespace

std::unique_ptr<VNKSoftwareFrameLog> VNKSoftwareFrameLog::open(const QString& path, QString* error) {
  // The "w" truncates an existing file; the "e" (a glibc extension) closes the descriptor on exec,
  // so child programs do not inherit it.
  FILE* file = std::fopen(QFile::encodeName(path).constData(), "we");
  if (!file) {
    if (error)
      *error =
          QStringLiteral("Could not open the frame log %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return nullptr;
  }
  return std::unique_ptr<VNKSoftwareFrameLog>(new VNKSoftwareFrameLog(file, path));
}

VNKSoftwareFrameLog::VNKSoftwareFrameLog(FILE* file, QString path)
    : file_(file), path_(std::move(path)), appendRecord_(VNKDurationRecord::named(QString::fromLatin1(kAppendRecordName))) {
  appendRecord_.clear();
  // Started in the body, once the mutex, condition and ring it uses have been initialised.
  writer_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "frame log");
    writeLines();
  });
}

VNKSoftwareFrameLog::~VNKSoftwareFrameLog() {
  {
    // Setting the flag under the mutex keeps the writer from missing it between testing its
    // condition and going to sleep.
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  // The writer still uses the file until it ends, so the join must come before the close.
  writer_.join();
  std::fclose(file_);
}

void VNKSoftwareFrameLog::digest(std::array<uint8_t, 16>& digest) {
  // The view points into the hash object, so the bytes are copied out before the reset, which also
  // readies the hash for the next picture or sound.
  const QByteArrayView result = hash_.resultView();
  std::memcpy(digest.data(), result.data(), std::min<size_t>(digest.size(), size_t(result.size())));
  hash_.reset();
}

void VNKSoftwareFrameLog::append(uint64_t frameIndex, const PixelBuffer* picture, int32_t field,
                                 uint64_t numberOfSamples, const uint8_t* audio, size_t bytesPerAudioFrame) {
  const auto begin = std::chrono::steady_clock::now();
  Record record;
  record.frameIndex = frameIndex;
  record.field = field;
  record.numberOfSamples = numberOfSamples;
  if (picture) {
    // Leaves row padding out of the digest and never reads past the row: 7680 bytes needed in a
    // stride of 8192 hashes 7680.
    const size_t rowBytes =
        std::min(PixelBuffer::minimumBytesPerRow(picture->pixelFormat(), picture->width()), picture->bytesPerRow());
    auto* pixels = const_cast<PixelBuffer*>(picture);
    pixels->lockBaseAddress();
    for (int32_t y = 0; y < picture->height(); ++y) {
      hash_.addData(QByteArrayView(reinterpret_cast<const char*>(picture->row(y)), qsizetype(rowBytes)));
    }
    pixels->unlockBaseAddress();
    digest(record.pictureDigest);
    record.hasPicture = true;
  }
  if (audio) {
    // In pieces, so that no byte count overflows a view's size.
    uint64_t remaining = numberOfSamples * bytesPerAudioFrame;
    const char* bytes = reinterpret_cast<const char*>(audio);
    while (remaining > 0) {
      const uint64_t piece = std::min<uint64_t>(remaining, uint64_t(1) << 30);
      hash_.addData(QByteArrayView(bytes, qsizetype(piece)));
      bytes += piece;
      remaining -= piece;
    }
    digest(record.audioDigest);
    record.hasAudio = true;
  }

  std::unique_lock lock(mutex_);
  // A full ring blocks the caller rather than dropping a record; this wait counts in the measured
  // time.
  changed_.wait(lock, [this] { return count_ < kQueueLength; });
  // The free place follows the queued records, wrapping at the end: first_ 60 and count_ 10 give
  // (60 + 10) % 64 = 6.
  queue_[(first_ + count_) % kQueueLength] = record;
  ++count_;
  lock.unlock();
  changed_.notify_all();
  appendRecord_.add(uint64_t(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin).count()));
}

QString VNKSoftwareFrameLog::takeWriteError() {
  std::lock_guard lock(mutex_);
  return std::exchange(writeError_, QString());
}

void VNKSoftwareFrameLog::writeLines() {
  // Index (20 digits), digest (32), field (11), count (20), digest (32), four blanks, newline.
  char line[160];
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return count_ > 0 || closing_; });
    // Closing alone does not end the loop; records still queued are written first.
    if (count_ == 0) break;
    // Copied, because append may reuse the place as soon as the lock is released.
    const Record record = queue_[first_];
    first_ = (first_ + 1) % kQueueLength;
    --count_;
    const bool failed = writeFailed_;
    lock.unlock();
    changed_.notify_all();

    // After a failure records are still taken off the ring, unwritten, so that append does not
    // wait forever for room.
    if (!failed) {
      char* out = line;
      out += std::snprintf(out, 24, "%" PRIu64 " ", record.frameIndex);
      if (record.hasPicture) {
        appendHex(out, record.pictureDigest);
      } else {
        *out++ = '-';
      }
      out += std::snprintf(out, 48, " %" PRId32 " %" PRIu64 " ", record.field, record.numberOfSamples);
      if (record.hasAudio) {
        appendHex(out, record.audioDigest);
      } else {
        *out++ = '-';
      }
      *out++ = '\n';
      const size_t length = size_t(out - line);
      bool written = std::fwrite(line, 1, length, file_) == length;
      lock.lock();
      // Flushes only when the writer has caught up: a backlog goes out in larger writes, yet the
      // last line does not linger in the buffer.
      const bool idle = count_ == 0;
      lock.unlock();
      if (written && idle) written = std::fflush(file_) == 0;
      if (!written) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        lock.lock();
        // Set at most once, since later records skip the write; a single failure is therefore
        // reported over the log's life.
        writeFailed_ = true;
        writeError_ = QStringLiteral("Could not write the frame log %1: %2").arg(path_, reason);
        lock.unlock();
      }
    }
    lock.lock();
  }
  lock.unlock();
  // Read without the lock because only this thread changes it.
  if (!writeFailed_) std::fflush(file_);
}
