#pragma once
// REXAutoHandle: one REX loop file opened in the REX loop library for one read: the library's
// handle and the whole file image it reads from. Destroying it deletes the handle and frees the
// image. Loading threads only; one instance per read.

#include "Core/BHeapMem.h"
#include "platform/RexLoops.h"

class BFile;

class REXAutoHandle {
public:
    REXAutoHandle() = default;
    REXAutoHandle(const REXAutoHandle&) = delete;
    REXAutoHandle& operator=(const REXAutoHandle&) = delete;
    ~REXAutoHandle() { release(); }

    // Replaces an earlier handle: reads the whole file (its position is kept) and creates a
    // library handle over it. False, and nothing held, when the file or the library refuses.
    bool Create(BFile& file);

    platform::rex::Handle handle = nullptr;
    BHeapMem buffer;

private:
    void release() noexcept;
};
