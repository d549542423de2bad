#include "Core/BFileCompressed.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::int64_t kNewLineScanLimit = 0x7FFFFFF;
constexpr unsigned kNewLinePiece = 1024;

} // namespace

struct BFileCompressedStreams {
    z_stream deflater{};
    z_stream inflater{};
    bool deflaterReady = false;
    bool inflaterReady = false;
    unsigned char output[BFileCompressed::kBufferSize];
    unsigned char input[BFileCompressed::kBufferSize];
};

// BFileCompressed ------------------------------------------------------------------------------

BFileCompressed::BFileCompressed() = default;

BFileCompressed::~BFileCompressed()
{
    if (m_descriptor != -1)
        BFileCompressed::Close();
    ReleaseStreams();
}

int BFileCompressed::PrepareStreams()
{
    ReleaseStreams();
    if (!m_streams)
        m_streams = std::make_unique<BFileCompressedStreams>();
    BFileCompressedStreams& s = *m_streams;
    s.deflater = z_stream{};
    s.inflater = z_stream{};
    m_pending = false;
    m_rawWriteError = false;
    // Level 1: patches are saved and loaded while the user waits.
    if (deflateInit(&s.deflater, 1) != Z_OK)
        return kSystemError;
    s.deflaterReady = true;
    s.inflater.next_in = s.input;
    s.inflater.avail_in = 0;
    if (inflateInit(&s.inflater) != Z_OK) {
        ReleaseStreams();
        return kSystemError;
    }
    s.inflaterReady = true;
    return kOk;
}

void BFileCompressed::ReleaseStreams()
{
    if (!m_streams)
        return;
    if (m_streams->deflaterReady)
        deflateEnd(&m_streams->deflater);
    if (m_streams->inflaterReady)
        inflateEnd(&m_streams->inflater);
    m_streams->deflaterReady = false;
    m_streams->inflaterReady = false;
}

int BFileCompressed::Open(const BFileName& name, bool write, bool create, unsigned typeCode, int* length,
                          int* secondValue)
{
    if (PrepareStreams() != kOk)
        return kSystemError;
    m_writable = write;
    return BFile::Open(name, write, create, typeCode, length, secondValue);
}

int BFileCompressed::Close()
{
    if (!IsOpen())
        return 0;
    FlushCompressionStream();
    const bool lost = m_rawWriteError;
    ReleaseStreams();
    const int result = BFile::Close();
    return lost ? -1 : result;
}

int BFileCompressed::Write(const void* data, unsigned size)
{
    if (!IsOpen() || size == 0 || !m_writable || !m_streams || !m_streams->deflaterReady || m_rawWriteError)
        return 0;
    m_pending = true;
    z_stream& d = m_streams->deflater;
    d.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    d.avail_in = size;
    int status;
    do {
        d.next_out = m_streams->output;
        d.avail_out = kBufferSize;
        status = deflate(&d, Z_NO_FLUSH);
        const unsigned produced = kBufferSize - d.avail_out;
        if (produced > 0 && Write_raw(m_streams->output, produced) != static_cast<int>(produced)) {
            // The compressed bytes are gone; reporting the input as written would lose it silently.
            m_rawWriteError = true;
            d.next_in = nullptr;
            d.avail_in = 0;
            return 0;
        }
    } while (status == Z_OK && d.avail_out == 0);
    const unsigned left = d.avail_in;
    d.next_in = nullptr;
    d.avail_in = 0;
    return static_cast<int>(std::min<unsigned>(size - left, INT_MAX));
}

void BFileCompressed::FlushCompressionStream()
{
    if (!m_pending)
        return;
    m_pending = false;
    if (!m_streams || !m_streams->deflaterReady)
        return;
    z_stream& d = m_streams->deflater;
    int status;
    do {
        d.next_out = m_streams->output;
        d.avail_out = kBufferSize;
        status = deflate(&d, Z_FINISH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        const unsigned produced = kBufferSize - d.avail_out;
        if (produced > 0 && Write_raw(m_streams->output, produced) != static_cast<int>(produced)) {
            m_rawWriteError = true;
            break;
        }
    } while (status != Z_STREAM_END);
}

int BFileCompressed::Read(void* buffer, unsigned size)
{
    if (!IsOpen() || !m_streams || !m_streams->inflaterReady)
        return 0;
    // The count is returned as an int.
    size = std::min<unsigned>(size, INT_MAX);
    z_stream& i = m_streams->inflater;
    i.next_out = static_cast<Bytef*>(buffer);
    i.avail_out = size;
    while (i.avail_out > 0) {
        if (i.avail_in == 0) {
            const int got = Read_raw(m_streams->input, kBufferSize);
            i.next_in = m_streams->input;
            i.avail_in = got > 0 ? static_cast<unsigned>(got) : 0;
        }
        if (inflate(&i, Z_NO_FLUSH) != Z_OK)
            break;
    }
    const unsigned delivered = size - i.avail_out;
    i.next_out = nullptr;
    i.avail_out = 0;
    return static_cast<int>(delivered);
}

int BFileCompressed::Read_raw(void* buffer, unsigned size)
{
    return BFile::Read(buffer, size);
}

int BFileCompressed::Write_raw(const void* data, unsigned size)
{
    if (size == 0)
        return 0;
    return BFile::Write(data, size);
}

int BFileCompressed::ReadUncompressed(void* buffer, unsigned size)
{
    return IsOpen() ? Read_raw(buffer, size) : 0;
}

int BFileCompressed::SetEndOfFile()
{
    return kSystemError;
}

int BFileCompressed::CountNewLines(int start, int)
{
    int count = 0;
    if (IsOpen()) {
        const int saved = Tell();
        Seek(start, false);
        // The count is of the data from start: bytes read ahead for the current position, and
        // the decompressor's state there, belong to another place in the stream.
        if (m_streams && m_streams->inflaterReady) {
            inflateReset(&m_streams->inflater);
            m_streams->inflater.next_in = m_streams->input;
            m_streams->inflater.avail_in = 0;
        }
        char piece[kNewLinePiece];
        for (std::int64_t asked = 0; asked < kNewLineScanLimit;) {
            const unsigned want = static_cast<unsigned>(std::min<std::int64_t>(kNewLinePiece, kNewLineScanLimit - asked));
            const int got = Read(piece, want);
            asked += want;
            count += static_cast<int>(std::count(piece, piece + std::max(got, 0), '\n'));
            if (got < static_cast<int>(want))
                break;
        }
        Seek(saved, false);
    }
    FlushCompressionStream();
    const bool writable = m_writable;
    PrepareStreams();
    m_writable = writable;
    return count;
}

// BFileCompressedMem ---------------------------------------------------------------------------

BFileCompressedMem::BFileCompressedMem() = default;

BFileCompressedMem::~BFileCompressedMem()
{
    if (IsOpen())
        BFileCompressedMem::Close();
    m_block.Free();
}

int BFileCompressedMem::OpenMem(void* data, int length, bool write)
{
    if (PrepareStreams() != kOk)
        return kSystemError;
    SetWritable(write);
    m_rawWritable = write;
    m_block.Free();
    m_cursor = nullptr;
    m_dataLength = 0;
    if (write) {
        if (m_block.Alloc(kInitialCapacity, false) != BHeapMemBase::kOk)
            return kNotFound;
    } else {
        // A negative length would ask for a copy of more bytes than the caller holds.
        if (length < 0 || (length > 0 && !data))
            return kNotFound;
        if (m_block.Alloc(static_cast<unsigned>(std::max(length, 1)), false) != BHeapMemBase::kOk)
            return kNotFound;
        if (length > 0)
            std::memcpy(m_block.GetBlock(), data, static_cast<std::size_t>(length));
        m_dataLength = length;
    }
    m_cursor = static_cast<char*>(m_block.GetBlock());
    return kOk;
}

bool BFileCompressedMem::IsOpen() const
{
    return m_cursor && m_block.GetBlock();
}

int BFileCompressedMem::Tell() const
{
    return IsOpen() ? static_cast<int>(m_cursor - static_cast<char*>(m_block.GetBlock())) : 0;
}

int BFileCompressedMem::Seek(int offset, bool relative)
{
    if (!IsOpen())
        return 0;
    std::int64_t target = static_cast<std::int64_t>(offset) + (relative ? Tell() : 0);
    int result = kOk;
    if (target < 0) {
        target = 0;
        result = kClamped;
    } else if (target > m_dataLength) {
        target = m_dataLength;
        result = kClamped;
    }
    m_cursor = static_cast<char*>(m_block.GetBlock()) + target;
    return result;
}

int BFileCompressedMem::GetLength()
{
    return IsOpen() ? m_dataLength : 0;
}

bool BFileCompressedMem::EoF()
{
    return !IsOpen() || Tell() >= m_dataLength;
}

int BFileCompressedMem::Close()
{
    if (!IsOpen())
        return 0;
    FlushCompressionStream();
    ReleaseStreams();
    m_cursor = nullptr;
    return 0;
}

int BFileCompressedMem::Read_raw(void* buffer, unsigned size)
{
    if (!IsOpen())
        return 0;
    const unsigned count = std::min<unsigned>(size, static_cast<unsigned>(m_dataLength - Tell()));
    if (count > 0)
        std::memcpy(buffer, m_cursor, count);
    m_cursor += count;
    return static_cast<int>(count);
}

int BFileCompressedMem::Write_raw(const void* data, unsigned size)
{
    if (!IsOpen() || !m_rawWritable || !EoF() || size == 0)
        return 0;
    const int offset = Tell();
    const std::int64_t needed = static_cast<std::int64_t>(offset) + size;
    // The data length is a 32-bit signed count; refusing here also keeps the doubling finite.
    if (needed > INT_MAX)
        return 0;
    std::int64_t capacity = m_block.GetBlockSize();
    if (needed > capacity) {
        capacity = std::max<std::int64_t>(capacity, 1);
        while (capacity < needed)
            capacity *= 2;
        if (m_block.ReAlloc(static_cast<unsigned>(std::min<std::int64_t>(capacity, INT_MAX)), false) !=
            BHeapMemBase::kOk)
            return 0;
        m_cursor = static_cast<char*>(m_block.GetBlock()) + offset;
    }
    std::memcpy(m_cursor, data, size);
    m_cursor += size;
    m_dataLength += static_cast<int>(size);
    return static_cast<int>(size);
}

int BFileCompressedMem::Open(const BFileName&, bool, bool, unsigned, int*, int*)
{
    return kNotSupported;
}

int BFileCompressedMem::Open(const BFileName&, bool, bool, unsigned)
{
    return kNotSupported;
}
