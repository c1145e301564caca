#include "ProcessMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void returnFreedMemoryToTheSystem() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}
