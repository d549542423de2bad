/*
 * Presents a heap block as a file with a position: Open either copies the caller's bytes in for
 * reading or allocates an empty block that Append grows. The position is a raw pointer into the
 * block, so code that replaces the block must also derive the pointer anew. While IsOpen is false,
 * the other methods do nothing and return 0.
 */
#include "Core/BMemFileBuffer.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kOk = 0;
constexpr int kNotFound = 2;
constexpr int kClamped = 4;

} // namespace

// Drops the previous content first, so a failed Open leaves a null cursor and a length of 0, not
// the old data. In write mode data and length are ignored.
int BMemFileBuffer::Open(const void* data, int length, bool write, unsigned initialCapacity)
{
    m_block.Free();
    m_cursor = nullptr;
    m_dataLength = 0;
    m_writable = write;
    if (write) {
        if (m_block.Alloc(initialCapacity, false) != BHeapMemBase::kOk)
            return kNotFound;
    } else {
        // A negative length would ask for a copy of more bytes than the caller holds.
        if (length < 0 || (length > 0 && !data))
            return kNotFound;
        // An empty source still gets one byte, so the cursor has a block to point into.
        if (m_block.Alloc(static_cast<unsigned>(std::max(length, 1)), false) != BHeapMemBase::kOk)
            return kNotFound;
        if (length > 0)
            std::memcpy(m_block.GetBlock(), data, static_cast<std::size_t>(length));
        m_dataLength = length;
    }
    m_cursor = static_cast<char*>(m_block.GetBlock());
    return kOk;
}

int BMemFileBuffer::Tell() const noexcept
{
    return IsOpen() ? static_cast<int>(m_cursor - static_cast<char*>(m_block.GetBlock())) : 0;
}

int BMemFileBuffer::Seek(std::int64_t offset, bool relative) noexcept
{
    if (!IsOpen())
        return kOk;
    // Memory positions are far below either bound, so the sum cannot overflow.
    offset = std::clamp<std::int64_t>(offset, INT32_MIN * std::int64_t{4}, INT32_MAX * std::int64_t{4});
    std::int64_t target = offset + (relative ? Tell() : 0);
    int result = kOk;
    if (target < 0) {
        target = 0;
        result = kClamped;
    } else if (target > m_dataLength) {
        // There is no gap past the end: with 100 bytes of data, a seek to 150 lands on 100 and
        // returns kClamped.
        target = m_dataLength;
        result = kClamped;
    }
    m_cursor = static_cast<char*>(m_block.GetBlock()) + target;
    return result;
}

int BMemFileBuffer::Read(void* buffer, unsigned size) noexcept
{
    if (!IsOpen())
        return 0;
    // With 10 bytes of data and the cursor at 7, a request for 8 copies 3. At the end the count is
    // 0 and the buffer is left alone.
    const unsigned count = std::min<unsigned>(size, static_cast<unsigned>(m_dataLength - Tell()));
    if (count > 0) {
        std::memcpy(buffer, m_cursor, count);
        m_cursor += count;
    }
    return static_cast<int>(count);
}

int BMemFileBuffer::Append(const void* data, unsigned size)
{
    if (!IsOpen() || !m_writable || !AtEnd() || size == 0)
        return 0;
    const int offset = Tell();
    const std::int64_t needed = static_cast<std::int64_t>(offset) + size;
    // The data length is a 32-bit signed count; refusing here also keeps the doubling finite.
    if (needed > INT_MAX)
        return 0;
    std::int64_t capacity = m_block.GetBlockSize();
    if (needed > capacity) {
        // Doubling would never leave 0. From 16 bytes with 70 needed, the loop goes through 32 and
        // 64 to 128.
        capacity = std::max<std::int64_t>(capacity, 1);
        while (capacity < needed)
            capacity *= 2;
        if (m_block.ReAlloc(static_cast<unsigned>(std::min<std::int64_t>(capacity, INT_MAX)), false) !=
            BHeapMemBase::kOk)
            return 0;
        // The block may have moved, so the cursor is rebuilt from the offset saved before the
        // reallocation.
        m_cursor = static_cast<char*>(m_block.GetBlock()) + offset;
    }
    std::memcpy(m_cursor, data, size);
    m_cursor += size;
    m_dataLength += static_cast<int>(size);
    return static_cast<int>(size);
}
