#pragma once
// BMemFileBuffer: the growing byte block behind the in-memory files (BFileMem and the raw side
// of BFileCompressedMem): a copy of caller data for reading, or an append-only block for
// writing, with a cursor clamped to the data. Owned by its file; one thread at a time.

#include "Core/BHeapMem.h"

#include <cstdint>

class BMemFileBuffer {
public:
    // A copy of length bytes of data for reading, or an empty block of initialCapacity bytes for
    // writing (data unused). 0, or 2 (and closed) when the block cannot be had or the arguments
    // name no data.
    int Open(const void* data, int length, bool write, unsigned initialCapacity);
    // Closes without giving the bytes back: they stay until the next Open or destruction.
    void Detach() noexcept { m_cursor = nullptr; }

    bool IsOpen() const noexcept { return m_cursor && m_block.GetBlock(); }
    bool IsWritable() const noexcept { return m_writable; }
    int Tell() const noexcept;
    int Length() const noexcept { return IsOpen() ? m_dataLength : 0; }
    bool AtEnd() const noexcept { return !IsOpen() || Tell() >= m_dataLength; }
    // Clamps to the data: 4 when it clamped, else 0 (also 0 while closed).
    int Seek(std::int64_t offset, bool relative) noexcept;
    int Read(void* buffer, unsigned size) noexcept;
    // Appends only: 0 unless open, writable and at the end; grows by doubling below 2 GiB.
    int Append(const void* data, unsigned size);

    int DataLength() const noexcept { return m_dataLength; }
    void* Data() const noexcept { return m_block.GetBlock(); }
    unsigned Capacity() const noexcept { return m_block.GetBlockSize(); }

private:
    BHeapMemBase m_block{true};
    char* m_cursor = nullptr;
    int m_dataLength = 0;
    bool m_writable = false;
};
