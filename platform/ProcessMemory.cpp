#include "ProcessMemory.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Blocks from this size up get mappings of their own; smaller ones stay in the arenas. A fixed
// threshold also keeps glibc from raising it after the first large free.
constexpr int kLargeBlockBytes = 1 << 20;

}  // namespace

void returnLargeFreedBlocksToTheSystem() {
#if defined(__GLIBC__)
  if (std::getenv("MALLOC_MMAP_THRESHOLD_")) return;
  mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
#endif
}
