/*
 * Feeds libavformat's I/O callbacks from a file descriptor, keeping recent disk reads in a small
 * ring of memory pages. Opening allocates one page; once packet sizes and track count are known,
 * the ring is rebuilt with larger pages without losing the read position. A read is answered from
 * the current page, then from another page holding the next offset, and only then from disk, while
 * a watchdog reports slow reads to the asset reader. Seeking moves only the logical position; the
 * descriptor follows at the next disk read. That position lives in the current page if there is
 * one, otherwise in pos_.
 */
#include "VNKFileContext.h"

#include "DispatchQueue.h"
#include "VNKAssetReader.h"
#include "VNKLogController.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int64_t kMaximumBlockSize = 33554432;
constexpr int64_t kCacheGranule = 4096;

// Clearing the lowest set bit leaves zero only for a power of two: 4096 & 4095 is 0, but 1536 &
// 1535 is 1024.
bool isPowerOfTwo(int64_t value) { return value > 0 && (value & (value - 1)) == 0; }

void log(const QString& text, int level) { VNKLogController::sharedLogController().logMessage(text, level, false); }

}  // namespace

// ---- VNKMemoryPage ----

VNKMemoryPage::~VNKMemoryPage() { std::free(allocation_); }

// Returns null on bad arguments or failed allocation. The bytes pointer is aligned, while
// allocation_ keeps the address that must go to free(); the two can differ.
std::unique_ptr<VNKMemoryPage> VNKMemoryPage::allocate(int64_t size, int64_t alignment) {
  // The SIZE_MAX check keeps size + alignment from wrapping in the malloc branch below.
  if (size <= 0 || alignment <= 0 || uint64_t(size) > SIZE_MAX - uint64_t(alignment)) return nullptr;
  auto page = std::make_unique<VNKMemoryPage>();
  // posix_memalign accepts only powers of two that are multiples of the pointer size.
  if (isPowerOfTwo(alignment) && alignment % int64_t(sizeof(void*)) == 0) {
    if (posix_memalign(&page->allocation_, size_t(alignment), size_t(size)) != 0) return nullptr;
    page->bytes = static_cast<uint8_t*>(page->allocation_);
  } else {
    // A block size such as 1536: align by hand within a larger allocation.
    page->allocation_ = std::malloc(size_t(size + alignment));
    if (!page->allocation_) return nullptr;
    auto address = reinterpret_cast<uintptr_t>(page->allocation_);
    // With address 4000 and alignment 1536, the remainder is 928 and skip is 608, giving 4608. The
    // outer modulo turns a full 1536 into 0 when the address is already aligned.
    uintptr_t skip = (uintptr_t(alignment) - address % uintptr_t(alignment)) % uintptr_t(alignment);
    page->bytes = static_cast<uint8_t*>(page->allocation_) + skip;
  }
  return page;
}

// ---- Watchdog ----

// Shared with the scheduled checks, so one that fires after the context or the reader is gone
// finds the flag and a weak reporter.
struct VNKFileContext::WatchdogState {
  // Atomic because the reading thread sets it while the checks on the main queue test it.
  std::atomic<bool> readDone{false};
  std::weak_ptr<VNKAssetReader> reporter;
};

// Schedules one check that re-arms itself every half second until the read is done or the reporter
// is gone. With a first delay of 1.0, a read lasting 2.2 seconds is reported at about 1.0, 1.5 and
// 2.0 seconds.
void VNKFileContext::armWatchdog(std::shared_ptr<WatchdogState> state, double delaySeconds) {
  auto delay = std::chrono::duration_cast<DispatchDuration>(std::chrono::duration<double>(delaySeconds));
  DispatchQueue::main().after(delay, [state] {
    if (state->readDone.load()) return;
    auto reporter = state->reporter.lock();
    if (!reporter) return;
    reporter->didReadFrames(0, 0.5);
    armWatchdog(state, 0.5);
  });
}

// ---- VNKFileContext ----

VNKFileContext::VNKFileContext() = default;

VNKFileContext::~VNKFileContext() { close(); }

bool VNKFileContext::isMXFPath(const QString& path) { return QFileInfo(path).suffix().toLower() == QLatin1String("mxf"); }

// Returns 0 or a positive errno value, unlike read(), which returns negative AVERROR codes. If a
// file is already open it stays open and the new path is ignored.
int VNKFileContext::open(const QString& path, bool isMXF) {
  if (isOpen()) return 0;
  const QByteArray name = QFile::encodeName(path);
  int fd;
  do {
    fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  fd_ = fd;
  descriptorOffset_ = 0;
  pos_ = 0;
  bytesReadFromDisk_ = 0;
  diskReads_ = 0;
  blockSize_ = kInitialAlignment;

  memoryPages_.clear();
  indexOfLastWrittenMemoryPage_ = -1;
  memoryPageSize_ = isMXF ? kMXFPageSize : kDefaultPageSize;
  currentMemoryPage_ = nullptr;
  // One page is enough for probing; preparePages() replaces it later.
  if (auto page = VNKMemoryPage::allocate(memoryPageSize_, kInitialAlignment)) memoryPages_.push_back(std::move(page));
  numberOfMemoryPages_ = int(memoryPages_.size());
  // Without a page, reads go straight to the descriptor.
  usesMemoryPages_ = numberOfMemoryPages_ > 0;
  return 0;
}

void VNKFileContext::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  descriptorOffset_ = -1;
  pos_ = 0;
  freeFileContextMemoryPages();
  assetReader_.reset();
  hasAssetReader_ = false;
}

// The context stores this object's raw address, so this object must neither move nor die before
// the context is released with freeIOContext().
AVIOContext* VNKFileContext::createIOContext() {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIOBufferSize));
  if (!buffer) return nullptr;
  AVIOContext* context = avio_alloc_context(buffer, kIOBufferSize, 0, this, &VNKFileContext::readPacket, nullptr,
                                            &VNKFileContext::seek);
  // avio_alloc_context takes over the buffer only on success.
  if (!context) av_free(buffer);
  return context;
}

void VNKFileContext::freeIOContext(AVIOContext** context) {
  if (!context || !*context) return;
  // The buffer is taken from the context because libavformat may have replaced the one allocated
  // at creation; avio_context_free does not release it.
  av_freep(&(*context)->buffer);
  avio_context_free(context);
}

int64_t VNKFileContext::fileSize() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return int64_t(st.st_size);
}

// ---- Sizing rules ----

int64_t VNKFileContext::blockSizeFromStat(int64_t stBlksize) {
  if (stBlksize <= 0 || stBlksize % 512 != 0 || stBlksize > kMaximumBlockSize) return kInitialAlignment;
  return stBlksize;
}

// Sizes a read for ten packets or frames. Largest 200000 and average 80000 gives 2000000, since
// 150000 exceeds 80000; a largest packet of 100000 gives 800000, so a slight outlier does not
// inflate the pages.
int64_t VNKFileContext::readSizeFor(int64_t largestPacketSize, int64_t averageFrameSize) {
  if (double(largestPacketSize) * 0.75 > double(averageFrameSize)) return largestPacketSize * 10;
  return averageFrameSize * 10;
}

// Rounds up to a multiple of the block size that is strictly larger than the read size: with
// 4096-byte blocks, 10000 and 8192 both become 12288, and 0 becomes 4096, so a page is never
// empty.
int64_t VNKFileContext::pageSizeFor(int64_t readSize, int64_t blockSize) {
  if (blockSize <= 0) blockSize = kInitialAlignment;
  readSize = std::max<int64_t>(readSize, 0);
  return readSize + blockSize - readSize % blockSize;
}

// One page per audio track plus one, within limits: 0 tracks give 3 pages, 5 give 6, 30 give 20.
int VNKFileContext::pageCountFor(int64_t numberOfAudioTracks) {
  return int(std::clamp<int64_t>(numberOfAudioTracks + 1, 3, 20));
}

// Rebuilds the ring at the current logical position. If no new page can be allocated, reading
// continues straight from the descriptor.
void VNKFileContext::preparePages(int64_t largestPacketSize, int64_t averageFrameSize, int64_t numberOfAudioTracks,
                                  std::weak_ptr<VNKAssetReader> reporter) {
  if (!isOpen()) return;
  struct stat st {};
  const bool statOK = ::fstat(fd_, &st) == 0;
  const int64_t givenBlockSize = statOK ? int64_t(st.st_blksize) : 0;
  blockSize_ = statOK ? blockSizeFromStat(givenBlockSize) : kInitialAlignment;
  VNKLogController::sharedLogController().logMessage(
      QStringLiteral("Using block size: %1 (block size given by fstat: %2)").arg(blockSize_).arg(givenBlockSize), 3,
      false);

  const int64_t pageSize = pageSizeFor(readSizeFor(largestPacketSize, averageFrameSize), blockSize_);
  VNKLogController::sharedLogController().logMessage(
      QStringLiteral("Read size: %1 (average frame size from file: %2").arg(pageSize).arg(averageFrameSize), 3, false);
  const int count = pageCountFor(numberOfAudioTracks);

  // The current page's unread bytes move into the first new pages instead of being read again.
  std::vector<std::unique_ptr<VNKMemoryPage>> pages;
  if (currentMemoryPage_) {
    const VNKMemoryPage& old = *currentMemoryPage_;
    // The copies are contiguous: 300000 unread bytes with 131072-byte pages become 131072, 131072
    // and 37856. Anything left over when the loop stops early is read from disk again.
    for (int64_t from = old.start + old.readPosition; from < old.end && int(pages.size()) < count; from += pageSize) {
      auto page = VNKMemoryPage::allocate(pageSize, blockSize_);
      if (!page) break;
      const int64_t length = std::min(old.end - from, pageSize);
      std::memcpy(page->bytes, old.bytes + (from - old.start), size_t(length));
      page->start = from;
      page->end = from + length;
      pages.push_back(std::move(page));
    }
  }
  const int carried = int(pages.size());

  // Must follow the copying, because it frees the old page. It also saves the logical position in
  // pos_, which is used when nothing was carried over.
  freeFileContextMemoryPages();
  memoryPageSize_ = pageSize;
  while (int(pages.size()) < count) {
    auto page = VNKMemoryPage::allocate(pageSize, blockSize_);
    if (!page) break;
    pages.push_back(std::move(page));
  }
  memoryPages_ = std::move(pages);
  numberOfMemoryPages_ = int(memoryPages_.size());
  if (carried > 0) {
    currentMemoryPage_ = memoryPages_.front().get();
    // The next disk read then fills the page after the carried ones instead of overwriting unread
    // data.
    indexOfLastWrittenMemoryPage_ = carried - 1;
  }
  if (numberOfMemoryPages_ > 0) {
    usesMemoryPages_ = true;
    assetReader_ = std::move(reporter);
    hasAssetReader_ = true;
  }
}

void VNKFileContext::freeFileContextMemoryPages() {
  if (!usesMemoryPages_ && memoryPages_.empty()) return;
  // The position must be saved before the page that holds it is destroyed.
  if (currentMemoryPage_) pos_ = currentMemoryPage_->start + currentMemoryPage_->readPosition;
  memoryPages_.clear();
  numberOfMemoryPages_ = 0;
  indexOfLastWrittenMemoryPage_ = -1;
  currentMemoryPage_ = nullptr;
  usesMemoryPages_ = false;
}

// ---- Reading ----

VNKMemoryPage* VNKFileContext::pageHolding(int64_t offset) const {
  // Page ranges can overlap after seeks, because a disk read starts at whatever offset is needed;
  // the first match is used.
  for (const auto& page : memoryPages_) {
    if (page->holds(offset)) return page.get();
  }
  return nullptr;
}

int64_t VNKFileContext::logicalPosition() const {
  return currentMemoryPage_ ? currentMemoryPage_->start + currentMemoryPage_->readPosition : pos_;
}

// For offset 10000 and 10000 bytes, the range dropped is 8192 to 16384, or to 20480 when the end
// was reached.
void VNKFileContext::dropCacheBehindRead(int64_t offset, int64_t bytes, bool reachedEnd) {
  // Whole cache pages: the first one was read before, the last one is kept for the next read
  // unless the file ends there.
  const int64_t first = offset / kCacheGranule * kCacheGranule;
  int64_t last = (offset + bytes) / kCacheGranule * kCacheGranule;
  if (reachedEnd) last += kCacheGranule;
  if (last <= first) return;
  if (posix_fadvise(fd_, off_t(first), off_t(last - first), POSIX_FADV_DONTNEED) != 0 && !cacheFailureLogged_) {
    cacheFailureLogged_ = true;
    log(QStringLiteral("Error: could not disable file cache"), 1);
  }
}

// Returns the byte count, 0 at the end of the file, or a negative errno value, which callers
// convert to an AVERROR code.
int64_t VNKFileContext::readFromDisk(uint8_t* destination, int64_t size, int64_t offset) {
  if (fd_ < 0) return -EBADF;
  // The descriptor is only moved when it is not already there (pipes cannot seek at all).
  if (descriptorOffset_ != offset) {
    if (::lseek(fd_, off_t(offset), SEEK_SET) < 0) {
      descriptorOffset_ = -1;
      return -errno;
    }
    descriptorOffset_ = offset;
  }
  const size_t count = size_t(std::min<int64_t>(size, SSIZE_MAX));
  ssize_t n;
  do {
    n = ::read(fd_, destination, count);
  } while (n < 0 && errno == EINTR);
  ++diskReads_;
  if (n < 0) {
    // The descriptor's position is uncertain after a failure, so -1 forces an lseek before the
    // next read.
    descriptorOffset_ = -1;
    return -errno;
  }
  descriptorOffset_ += n;
  bytesReadFromDisk_ += uint64_t(n);
  if (n > 0) dropCacheBehindRead(offset, n, size_t(n) < count);
  return n;
}

int VNKFileContext::readDirect(uint8_t* buffer, int size) {
  int64_t n = readFromDisk(buffer, size, pos_);
  if (n < 0) return AVERROR(int(-n));
  // libavformat expects an explicit end-of-file code rather than 0.
  if (n == 0) return AVERROR_EOF;
  pos_ += n;
  return int(n);
}

int VNKFileContext::read(uint8_t* buffer, int size) {
  if (readObserver_) readObserver_(logicalPosition());
  if (size <= 0) return 0;
  if (!usesMemoryPages_ || memoryPages_.empty()) return readDirect(buffer, size);

  int64_t wanted = size;
  int64_t delivered = 0;
  auto take = [&](VNKMemoryPage* page) {
    const int64_t n = std::min(page->end - page->start - page->readPosition, wanted);
    if (n <= 0) return;
    std::memcpy(buffer, page->bytes + page->readPosition, size_t(n));
    page->readPosition += n;
    buffer += n;
    wanted -= n;
    delivered += n;
  };

  // For a request of 32768, a page with 20000 bytes left ends the call there, as only 12768 are
  // missing; with 10000 left, the search goes on.
  if (currentMemoryPage_) take(currentMemoryPage_);
  // A short answer is fine for the demuxer once the current page gave at least what is missing.
  if (delivered >= wanted) return int(delivered);

  const int64_t position = currentMemoryPage_ ? currentMemoryPage_->end : pos_;
  if (VNKMemoryPage* page = pageHolding(position)) {
    currentMemoryPage_ = page;
    // The page may have been left at another position by earlier use, so it is set anew.
    page->readPosition = position - page->start;
    take(page);
    return int(delivered);
  }

  // Pages are refilled in turn, wrapping to the first. With a single page this is the current one,
  // whose remaining bytes have already been copied out.
  const int index = indexOfLastWrittenMemoryPage_ + 1 < numberOfMemoryPages_ ? indexOfLastWrittenMemoryPage_ + 1 : 0;
  VNKMemoryPage* page = memoryPages_[size_t(index)].get();

  // The reader is only held weakly during the read: it may go away meanwhile.
  std::shared_ptr<WatchdogState> watchdog;
  if (hasAssetReader_ && !assetReader_.expired()) {
    watchdog = std::make_shared<WatchdogState>();
    watchdog->reporter = assetReader_;
    armWatchdog(watchdog, 1.0);
  }
  const auto started = std::chrono::steady_clock::now();
  const int64_t n = readFromDisk(page->bytes, memoryPageSize_, position);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (watchdog) {
    // Stops the pending check from reporting or re-arming; the measured time is then reported even
    // if the read failed.
    watchdog->readDone.store(true);
    if (auto reporter = assetReader_.lock()) reporter->didReadFrames(kFramesPerPageRead, seconds);
  }

  if (n <= 0) {
    // Nothing was written into the page, so it keeps what it held. Bytes already copied are
    // answered; an error that persists comes back with the next read.
    currentMemoryPage_ = nullptr;
    // With no current page, pos_ carries the position, so the next call retries at the same
    // offset.
    pos_ = position;
    if (delivered > 0) return int(delivered);
    return n < 0 ? AVERROR(int(-n)) : AVERROR_EOF;
  }
  // The ring advances only after a successful read, so a failed one leaves the same page next in
  // line.
  indexOfLastWrittenMemoryPage_ = index;
  currentMemoryPage_ = page;
  page->start = position;
  page->end = position + n;
  page->readPosition = 0;
  take(page);
  return int(delivered);
}

// ---- Seeking ----

int64_t VNKFileContext::seekTo(int64_t offset, int whence) {
  // AVSEEK_SIZE asks for the file size and must leave the position alone.
  if (whence & AVSEEK_SIZE) {
    const int64_t size = fileSize();
    return size >= 0 ? size : AVERROR(fd_ < 0 ? EBADF : errno);
  }
  int64_t target;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      target = offset;
      break;
    case SEEK_CUR:
      // Relative to what the caller has consumed; the descriptor is usually ahead, at the end of
      // the last page read.
      target = logicalPosition() + offset;
      break;
    case SEEK_END: {
      const int64_t size = fileSize();
      if (size < 0) return AVERROR(fd_ < 0 ? EBADF : errno);
      target = size + offset;
      break;
    }
    default:
      return AVERROR(EINVAL);
  }
  if (target < 0) return AVERROR(EINVAL);
  if (fd_ < 0) return AVERROR(EBADF);

  if (usesMemoryPages_) {
    // A target still held in memory needs no disk access, which makes short jumps back and forth
    // cheap.
    if (VNKMemoryPage* page = pageHolding(target)) {
      currentMemoryPage_ = page;
      page->readPosition = target - page->start;
      return target;
    }
  }
  // The descriptor moves at the next disk read.
  currentMemoryPage_ = nullptr;
  pos_ = target;
  return target;
}

int VNKFileContext::readPacket(void* opaque, uint8_t* buffer, int size) {
  return static_cast<VNKFileContext*>(opaque)->read(buffer, size);
}

int64_t VNKFileContext::seek(void* opaque, int64_t offset, int whence) {
  return static_cast<VNKFileContext*>(opaque)->seekTo(offset, whence);
}
