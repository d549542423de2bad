#include "platform/RexLoops.h"

namespace platform::rex {

// No build of the library exists for this platform: nothing is loaded, and every call refuses.
bool loadLibrary() noexcept { return false; }
bool libraryAvailable() noexcept { return false; }

int create(Handle* handle, const void*, std::size_t) noexcept
{
    if (handle != nullptr)
        *handle = nullptr;
    return 0;
}

void destroy(Handle* handle) noexcept
{
    if (handle != nullptr)
        *handle = nullptr;
}

int getInfo(Handle, int, std::int32_t*) noexcept { return 0; }
int getSliceInfo(Handle, int, int, std::int32_t*) noexcept { return 0; }
int setOutputSampleRate(Handle, int) noexcept { return 0; }
int renderSlice(Handle, int, int, float*[2]) noexcept { return 0; }

} // namespace platform::rex
