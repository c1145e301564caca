// A movie through a decompression session, as the engine plays it but unpaced: every picture is
// taken as soon as the session has it. Prints the pictures, the seconds from the start of
// buffering to the last picture, the frames per second, the peak resident memory (VmHWM) and the
// bytes the read-ahead holds (its capacity in pictures × the bytes of one picture).
//   bench_session FILE 2vuy|v210 [--read-ahead S] [--fill]
// With --fill the session first buffers as far as its read-ahead lets it, so that the peak shows
// what a full buffer costs.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "DispatchQueue.h"
#include "PixelBuffer.h"
#include "ProcessMemory.h"
#include "VNKDecompressionSession.h"

namespace {

using namespace std::chrono_literals;

class Delegate : public VNKDecompressionSessionDelegate {
 public:
  void decompressionSessionDidInitialize(VNKSessionBase*) override { set(initialized_); }
  void decompressionSessionIsReadyForPlayback(VNKSessionBase*) override { set(ready_); }
  void decompressionSessionDidReadAllFrames(VNKSessionBase*) override {}
  void decompressionSessionDidDecompressAllFrames(VNKSessionBase*) override {}
  bool shouldInverseFieldOrder() override { return false; }
  bool waitForInitialized() { return wait(initialized_); }
  bool waitForReady() { return wait(ready_); }

 private:
  void set(bool& flag) {
    {
      std::lock_guard lock(mutex_);
      flag = true;
    }
    cv_.notify_all();
  }
  bool wait(bool& flag) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 600s, [&] { return flag; });
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  bool initialized_ = false;
  bool ready_ = false;
};

long long peakResidentBytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  returnLargeFreedBlocksToTheSystem();
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_session FILE 2vuy|v210 [--read-ahead S] [--fill]\n");
    return 2;
  }
  const uint32_t format = QString(argv[2]) == "v210" ? kPixelFormat_422YpCbCr10 : kPixelFormat_422YpCbCr8;
  double readAhead = 10;
  bool fill = false;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--read-ahead") == 0 && i + 1 < argc) {
      readAhead = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--fill") == 0) {
      fill = true;
    } else {
      std::fprintf(stderr, "bench_session: bad option %s\n", argv[i]);
      return 2;
    }
  }

  auto queue = DispatchQueue::createSerial(QStringLiteral("com.varnokmedia.bench.session"));
  auto delegate = std::make_shared<Delegate>();
  auto session = VNKDecompressionSession::initWithFileURL(QUrl::fromLocalFile(QFileInfo(argv[1]).absoluteFilePath()),
                                                          delegate, queue);
  if (!delegate->waitForInitialized() || !session->isValid()) return 1;
  const auto start = std::chrono::steady_clock::now();
  bool started = false;
  queue->sync([&] {
    session->setBufferFormat(format);
    session->setReadAheadBufferInSeconds(readAhead);
    started = session->startBuffering();
  });
  if (!started || !delegate->waitForReady()) return 1;
  if (fill) {
    while (session->status() < SessionStatusAllDecompressed && (session->isReading() || session->isDecoding())) {
      std::this_thread::sleep_for(1ms);
    }
  }

  const bool withSound = session->content() == SessionContentHasAudio;
  int pictures = 0;
  size_t pictureBytes = 0;
  for (;;) {
    SampleBuffer::Ptr picture;
    bool finished = false;
    queue->sync([&] {
      picture = session->nextVideoSampleBuffer();
      if (picture && withSound) session->nextAudioSamples(1920);
      finished = session->isFinishedPlaying();
    });
    if (picture) {
      ++pictures;
      if (picture->imageBuffer()) pictureBytes = picture->imageBuffer()->dataSize();
      continue;
    }
    if (finished) break;
    std::this_thread::sleep_for(100us);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long long readAheadBytes = (long long)session->videoBufferQueueCapacity() * (long long)pictureBytes;
  std::printf("%d %.6f %.2f %lld %lld\n", pictures, seconds, pictures / seconds, peakResidentBytes(), readAheadBytes);
  session->discard();
  queue->sync([] {});
  return pictures > 0 ? 0 : 1;
}
