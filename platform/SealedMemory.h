#pragma once

#include <cstddef>
#include <cstdint>

// Anonymous shared memory files (memfd) for memory other processes of the user read.
namespace SealedMemory {

// The seals every such file carries once mapped: no shrinking, no growing, no new write access
// (no write() and no writable mapping after this one), and no change to the seals.
int seals();

// A new memory file of `size` bytes (zeros), mapped once shared for reading and writing at
// `*mapping`, then sealed. Answers the file's descriptor (close-on-exec), or -1 with
// `*mapping` null. With `populate` every page is there from the start, so that no first write
// waits for one.
int create(const char* name, size_t size, uint8_t** mapping, bool populate = false);

// A read-only descriptor of the same memory (a new open of /proc/self/fd/N), or -1.
int openReadOnly(int fd);

// Raises the soft limit of open files to the hard limit; every picture holds a descriptor.
void raiseOpenFileLimit();

}  // namespace SealedMemory
