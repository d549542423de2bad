#pragma once
// Releases memory that held generated machine code: the code linker first makes the range
// writable and non-executable again, then frees it. Stateless; any thread.

#include <cstddef>

namespace OV::GP {

class CodeSegmentAllocator {
public:
    // Readable and writable, no longer executable, instruction cache invalidated; false when the
    // system refused the protection change.
    static bool unprotect(void* address, std::size_t length) noexcept;
    // Memory from the general heap (malloc family); null is ignored.
    static void deallocate(void* memory) noexcept;
};

} // namespace OV::GP
