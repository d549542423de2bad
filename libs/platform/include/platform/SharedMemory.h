#pragma once
// Memory that one process fills and others map: memfd descriptors, passed between processes with
// a port message (ServicePorts.h). The filler seals the memory against growing, shrinking and
// writing, so a mapper never sees it change or faults on pages cut off under it; a mapper refuses
// memory without those seals. Plain functions, any thread.

#include <cstddef>
#include <cstdint>

namespace platform {

// [filler] A sealed memory descriptor holding a copy of `size` bytes, or -1. `name` only labels it
// (shown in /proc/<pid>/fd).
int createSharedMemory(const char* name, const void* data, std::size_t size);

// Bytes of sealed memory behind `descriptor`; -1 when it is not memory sealed as above.
std::int64_t sharedMemorySize(int descriptor);

// [mapper] Maps the first `length` bytes read-only; null when length is 0 or more than the memory
// holds, or the memory is not sealed. The mapping outlives the descriptor.
const void* mapSharedMemory(int descriptor, std::size_t length);
void unmapSharedMemory(const void* address, std::size_t length);

void closeSharedMemory(int descriptor);

} // namespace platform
