#include "Engine/Samples/REXAutoHandle.h"

#include "Core/BFile.h"

bool REXAutoHandle::Create(BFile& file)
{
    release();
    const int position = file.Tell();
    const int length = file.GetLength();
    if (length <= 0 || buffer.Alloc(static_cast<unsigned>(length), false) != BHeapMemBase::kOk)
        return false;
    file.Seek(0, false);
    const int got = file.Read(buffer.GetBlock(), static_cast<unsigned>(length));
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
