#pragma once

// Makes the C allocator hand large blocks (pictures, decoders' frame buffers) back to the system
// when they are freed, instead of keeping them in its arenas for later: the resident size then
// follows what the process holds. Call once at the start of main, before any other thread.
// A MALLOC_MMAP_THRESHOLD_ set in the environment is left as it is.
void returnLargeFreedBlocksToTheSystem();
