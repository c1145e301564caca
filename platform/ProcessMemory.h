#pragma once

// Hands the free memory inside the C allocator's arenas back to the system now. glibc keeps freed
// large blocks (pictures, a decoder's frame buffers) in the arena of the thread that freed them
// and seldom trims; call this after a large release, off any thread that must keep time.
void returnFreedMemoryToTheSystem();
