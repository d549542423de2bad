#pragma once
// Files for tests of long files and of page residency: sparse files, files out of the page cache,
// the calling thread's page faults, and a process that may no longer lock memory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessora::test {

// Makes `path` a file of `length` bytes holding each piece's bytes at its offset and holes
// elsewhere (nothing else is written). False, with the reason, when the file system refuses the
// length or does not keep the file sparse: callers skip then.
bool WriteSparseFile(const std::string& path, std::int64_t length,
                     const std::vector<std::pair<std::int64_t, std::string>>& pieces, std::string& reason);

// For a child process only (the change lasts for the process): lowers the limit of locked memory
// to nothing and gives up the privilege to exceed it (CAP_IPC_LOCK, which root holds), so that
// page locks are refused as for an ordinary user. False when either step is refused.
bool BecomeUserWithoutMemoryLock();

// Drops the pages of the file at `path` from the page cache, so that a mapping of it starts with
// none of its pages in memory. False when the cache keeps its first page.
bool DropFromPageCache(const std::string& path);
// Writes `bytes` to `path` (synced) and drops them from the page cache; false when the file
// could not be written or the cache keeps it.
bool WriteColdFile(const std::string& path, const std::string& bytes);

// Page faults (minor and major) the calling thread has taken so far.
long ThreadPageFaults();

} // namespace tessora::test
