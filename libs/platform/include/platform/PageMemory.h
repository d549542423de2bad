#pragma once
// Whole pages taken straight from the system (anonymous mappings), for arenas that must be
// page-aligned, lockable in physical memory, and given back to the system whole. Callers own what
// they get and free it with the same size. Any thread.

#include <cstddef>

namespace platform {

// Zero-filled, page-aligned memory of at least bytes; null when the system refuses or bytes is 0.
void* allocatePages(std::size_t bytes) noexcept;
// Unmapping also drops any page lock.
void releasePages(void* memory, std::size_t bytes) noexcept;
// Locks the pages into physical memory. False when refused (RLIMIT_MEMLOCK without the
// privilege to exceed it); the memory stays usable, only pageable.
bool lockPages(void* memory, std::size_t bytes) noexcept;

// Memory for large short-lived buffers (decoded images, compressed copies of many megabytes),
// aligned and advised for huge pages: filling a fresh buffer then faults in a few hundred pages
// instead of tens of thousands, which otherwise costs as much as decoding into it. Not cleared
// by contract. Null when the system refuses or bytes is 0; free with releaseBulk and the same size.
// A few freed buffers (32 MiB at most) are kept mapped for the next request of about their size,
// so that a buffer made again for every save is not faulted in and cleared again. Any thread.
void* allocateBulk(std::size_t bytes) noexcept;
void releaseBulk(void* memory, std::size_t bytes) noexcept;

} // namespace platform
