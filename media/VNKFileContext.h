#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct AVIOContext;
class VNKAssetReader;

// One page of file data: [start, end) of the file, `readPosition` bytes of it consumed.
struct VNKMemoryPage {
  uint8_t* bytes = nullptr;  // aligned, memoryPageSize long
  int64_t start = 0;
  int64_t end = 0;  // 0 for a page never filled
  int64_t readPosition = 0;

  VNKMemoryPage() = default;
  ~VNKMemoryPage();
  VNKMemoryPage(const VNKMemoryPage&) = delete;
  VNKMemoryPage& operator=(const VNKMemoryPage&) = delete;

  // Null when the memory cannot be had.
  static std::unique_ptr<VNKMemoryPage> allocate(int64_t size, int64_t alignment);
  bool holds(int64_t offset) const { return end != 0 && start <= offset && offset < end; }

 private:
  void* allocation_ = nullptr;
};

// The movie reader's own input for libavformat: the file is read with the page cache dropped
// behind every read, in large aligned pages kept round robin, so interleaved streams are served
// from memory. Every page read is reported to the reader's performance counters, with a watchdog
// on the main queue that reports reads still blocked after 1 s, then every 0.5 s.
// Callbacks and the other members run on one thread (the reading queue).
class VNKFileContext {
 public:
  static constexpr int64_t kDefaultPageSize = 1048576;
  static constexpr int64_t kMXFPageSize = 32768;
  static constexpr int64_t kInitialAlignment = 4096;
  static constexpr int kIOBufferSize = 32768;
  static constexpr int kFramesPerPageRead = 10;

  VNKFileContext();
  ~VNKFileContext();
  VNKFileContext(const VNKFileContext&) = delete;
  VNKFileContext& operator=(const VNKFileContext&) = delete;

  // Whether the path's lower-cased extension is "mxf".
  static bool isMXFPath(const QString& path);

  // Opens the file read-only with one first page (32 KiB when isMXF, else 1 MiB, aligned to 4096).
  // 0 (also when already open) or the errno.
  int open(const QString& path, bool isMXF);
  // Closes the descriptor (set to -1), frees the pages and forgets the reporter.
  void close();
  bool isOpen() const { return fd_ >= 0; }

  // A new read-only AVIOContext over a kIOBufferSize av_malloc'ed buffer, opaque = this, with the
  // read and seek callbacks; null when out of memory. Free it with freeIOContext.
  AVIOContext* createIOContext();
  // Frees the context's current buffer (libavformat may have replaced it) and the context; sets null.
  static void freeIOContext(AVIOContext** context);

  // Sizes the pages for playback and reports each page read to `reporter` from then on. What the
  // current page still holds is carried into the new pages, so no byte is read twice.
  void preparePages(int64_t largestPacketSize, int64_t averageFrameSize, int64_t numberOfAudioTracks,
                    std::weak_ptr<VNKAssetReader> reporter);
  // Frees every page; reads then go straight to the descriptor. Nothing when pages are not in use.
  void freeFileContextMemoryPages();

  int64_t fileSize() const;  // st_size, -1 when fstat fails
  // Where the next read starts.
  int64_t logicalPosition() const;
  int64_t blockSize() const { return blockSize_; }
  int64_t memoryPageSize() const { return memoryPageSize_; }
  int numberOfMemoryPages() const { return numberOfMemoryPages_; }
  bool usesMemoryPages() const { return usesMemoryPages_; }
  uint64_t bytesReadFromDisk() const { return bytesReadFromDisk_; }
  uint64_t diskReads() const { return diskReads_; }

  // Sizing rules.
  static int64_t blockSizeFromStat(int64_t stBlksize);
  static int64_t readSizeFor(int64_t largestPacketSize, int64_t averageFrameSize);
  static int64_t pageSizeFor(int64_t readSize, int64_t blockSize);
  static int pageCountFor(int64_t numberOfAudioTracks);

  // A test seam: called on the reading thread before every read that libavformat asks of this
  // input, with where the read starts. Set it before the input is used.
  void setReadObserver(std::function<void(int64_t offset)> observer) { readObserver_ = std::move(observer); }

  // libavformat callbacks; opaque is the VNKFileContext. The read answers AVERROR_EOF at the end.
  static int readPacket(void* opaque, uint8_t* buffer, int size);
  static int64_t seek(void* opaque, int64_t offset, int whence);

 private:
  struct WatchdogState;

  int read(uint8_t* buffer, int size);
  int64_t seekTo(int64_t offset, int whence);
  int readDirect(uint8_t* buffer, int size);
  // One read of up to `size` bytes at `offset` into `destination`: bytes, 0 at the end, or -errno.
  int64_t readFromDisk(uint8_t* destination, int64_t size, int64_t offset);
  VNKMemoryPage* pageHolding(int64_t offset) const;
  void dropCacheBehindRead(int64_t offset, int64_t bytes, bool reachedEnd);
  static void armWatchdog(std::shared_ptr<WatchdogState> state, double delaySeconds);

  int fd_ = -1;
  int64_t pos_ = 0;
  bool usesMemoryPages_ = false;
  std::vector<std::unique_ptr<VNKMemoryPage>> memoryPages_;
  int numberOfMemoryPages_ = 0;
  int indexOfLastWrittenMemoryPage_ = -1;
  int64_t memoryPageSize_ = 0;
  VNKMemoryPage* currentMemoryPage_ = nullptr;
  std::weak_ptr<VNKAssetReader> assetReader_;
  bool hasAssetReader_ = false;

  int64_t blockSize_ = kInitialAlignment;
  int64_t descriptorOffset_ = -1;  // where the descriptor stands, -1 when unknown
  bool cacheFailureLogged_ = false;
  uint64_t bytesReadFromDisk_ = 0;
  uint64_t diskReads_ = 0;
  std::function<void(int64_t offset)> readObserver_;
};
