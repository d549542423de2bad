/*
 * Loads a whole file into memory and creates a REX handle from it, keeping buffer and handle
 * together until release. Create first drops what an earlier call left, and a failed read or
 * REXCreate leaves neither behind.
 */
#include "Engine/Samples/REXAutoHandle.h"

#include "Core/BFile.h"

#include <climits>
#include <cstdint>

bool REXAutoHandle::Create(BFile& file)
{
    release();
    const std::int64_t position = file.Tell();
    const std::int64_t fileLength = file.GetLength();
    // Loop files are small; one beyond 2 GiB is no loop file the library reads.
    if (fileLength <= 0 || fileLength > INT_MAX)
        return false;
    const int length = static_cast<int>(fileLength);
    if (buffer.Alloc(static_cast<unsigned>(length), false) != BHeapMemBase::kOk)
        return false;
    file.Seek(0, false);
    const int got = file.Read(buffer.GetBlock(), static_cast<unsigned>(length));
    // The caller's file position is restored whether or not the read succeeded.
    file.Seek(position, false);
    if (got != length || platform::rex::REXCreate(&handle, static_cast<const char*>(buffer.GetBlock()), length,
                                                  nullptr, nullptr) != platform::rex::kOk) {
        release();
        return false;
    }
    return true;
}

void REXAutoHandle::release() noexcept
{
    if (handle != nullptr)
        platform::rex::REXDelete(&handle);
    handle = nullptr;
    buffer.Free();
}
