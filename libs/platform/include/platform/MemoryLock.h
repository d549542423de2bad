#pragma once
// Locking arbitrary memory ranges into physical memory, and the system's page size. The lock is
// limited by RLIMIT_MEMLOCK (often 8 MiB for unprivileged users); a refused lock only means the
// memory stays pageable. Plain functions, any thread.

#include <cstddef>

namespace platform {

// The virtual-memory page size (4096 when the system does not tell).
std::size_t pageSize() noexcept;

// The ranges are widened to whole pages by the system. False when refused or for a null or empty
// range.
bool lockMemory(void* address, std::size_t length) noexcept;
bool unlockMemory(void* address, std::size_t length) noexcept;
// Brings the pages of a readable range into physical memory now (advice to read ahead, then one
// read per page), for ranges whose lock was refused: the faults happen on the calling thread.
// The pages stay pageable; under memory pressure the system may still drop them.
void prefaultPages(const void* address, std::size_t length) noexcept;
// Whether each page of the range is resident; false for a null or empty range or when the system
// cannot tell. For tests and diagnostics.
bool pagesResident(const void* address, std::size_t length) noexcept;

} // namespace platform
