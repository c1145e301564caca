/*
 * Creates sealed memfd files, reopens them read-only and raises the open file limit. Each step of
 * create() undoes the earlier ones on failure, so no descriptor or mapping is left behind.
 */
#include "SealedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace SealedMemory {

int seals() { return F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_FUTURE_WRITE | F_SEAL_SEAL; }

int create(const char* name, size_t size, uint8_t** mapping, bool populate) {
  *mapping = nullptr;
  if (size == 0) return -1;
  const int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  if (ftruncate(fd, off_t(size)) != 0) {
    close(fd);
    return -1;
  }
  void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | (populate ? MAP_POPULATE : 0), fd, 0);
  if (address == MAP_FAILED) {
    close(fd);
    return -1;
  }
  // Sealing comes last: the grow seal would refuse ftruncate() and the write seal a writable
  // mapping, while the mapping already made stays writable.
  if (fcntl(fd, F_ADD_SEALS, seals()) != 0) {
    munmap(address, size);
    close(fd);
    return -1;
  }
  *mapping = static_cast<uint8_t*>(address);
  return fd;
}

int openReadOnly(int fd) {
  if (fd < 0) return -1;
  char path[48];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  // A new open has its own access mode; dup() would share the writable one.
  return open(path, O_RDONLY | O_CLOEXEC);
}

void raiseOpenFileLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace SealedMemory
