#pragma once
// Protection changes for memory that held generated machine code (stand-in for vm_protect and the
// instruction-cache invalidation of the host). Stateless; any thread.

#include <cstddef>

namespace platform {

class CodeMemory {
public:
    // Makes every page touching [address, address + length) readable and writable, not executable.
    static bool makeReadWrite(void* address, std::size_t length) noexcept;
    static void invalidateInstructionCache(void* address, std::size_t length) noexcept;
};

} // namespace platform
