/*
 * Passes file data through zlib, so that callers handle plain bytes while storage holds a deflate
 * stream. PrepareStreams has to run first, as Open and OpenMem do; Write then feeds the deflater
 * and Read the inflater, and both reach storage through Read_raw and Write_raw, which the memory
 * variant implements on a buffer. The tail of the compressed data leaves the deflater only in
 * FlushCompressionStream, so closing flushes before it releases the streams. A failed raw write
 * sets m_rawWriteError, which blocks further writes and makes BFileCompressed::Close return -1.
 */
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
    // Ends streams left by an earlier open; overwriting the structs below without this would leak
    // the memory zlib holds for them.
    ReleaseStreams();
    if (!m_streams)
        m_streams = std::make_unique<BFileCompressedStreams>();
    BFileCompressedStreams& s = *m_streams;
    // Zeroed structs carry null allocator pointers, which make zlib use its own allocation
    // functions.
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

// Ends only the streams marked ready and then clears the marks, so a second call does nothing. The
// struct itself stays allocated for the next PrepareStreams.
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

int BFileCompressed::Open(const BFileName& name, bool write, bool create, unsigned typeCode, std::int64_t* length,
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
    // Flushing needs both the deflater and the open file, so it comes before the streams are
    // released and the file is closed.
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
    // A completely filled output buffer means deflate may hold more, so it is called again. Input
    // already counted as written may still sit inside the deflater until the flush.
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
    // Without a write since PrepareStreams there is nothing to finish, so a file that was only
    // read gets no empty stream appended.
    if (!m_pending)
        return;
    m_pending = false;
    if (!m_streams || !m_streams->deflaterReady)
        return;
    z_stream& d = m_streams->deflater;
    int status;
    // With Z_FINISH, Z_OK means more output is waiting and Z_STREAM_END that the trailer is out.
    // The deflater then takes no more input until PrepareStreams starts a new one.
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
            // At the end of the data or on a read error inflate gets no input; once it can make no
            // progress it returns Z_BUF_ERROR, and the loop ends with a short count.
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

// Returns stored bytes from the raw position, which can lie beyond the data Read has delivered,
// because Read fetches up to kBufferSize compressed bytes at a time.
int BFileCompressed::ReadUncompressed(void* buffer, unsigned size)
{
    return IsOpen() ? Read_raw(buffer, size) : 0;
}

int BFileCompressed::SetEndOfFile()
{
    return kSystemError;
}

int BFileCompressed::CountNewLines(std::int64_t start, int)
{
    int count = 0;
    if (IsOpen()) {
        const std::int64_t saved = Tell();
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
            // The last piece is cut to fit the limit: 0x7FFFFFF is 131071 pieces of 1024 bytes
            // plus one of 1023.
            const unsigned want = static_cast<unsigned>(std::min<std::int64_t>(kNewLinePiece, kNewLineScanLimit - asked));
            const int got = Read(piece, want);
            asked += want;
            count += static_cast<int>(std::count(piece, piece + std::max(got, 0), '\n'));
            if (got < static_cast<int>(want))
                break;
        }
        Seek(saved, false);
    }
    // PrepareStreams discards the deflater, so output still pending in it has to be written first.
    FlushCompressionStream();
    const bool writable = m_writable;
    PrepareStreams();
    m_writable = writable;
    return count;
}

// BFileCompressedMem ---------------------------------------------------------------------------

BFileCompressedMem::BFileCompressedMem() = default;

// Closes here because m_buffer is already destroyed when the base destructor runs, and the flush
// still has to append to it.
BFileCompressedMem::~BFileCompressedMem()
{
    if (IsOpen())
        BFileCompressedMem::Close();
}

int BFileCompressedMem::OpenMem(void* data, int length, bool write)
{
    if (PrepareStreams() != kOk)
        return kSystemError;
    SetWritable(write);
    return m_buffer.Open(data, length, write, kInitialCapacity);
}

bool BFileCompressedMem::IsOpen() const
{
    return m_buffer.IsOpen();
}

std::int64_t BFileCompressedMem::Tell() const
{
    return m_buffer.Tell();
}

int BFileCompressedMem::Seek(std::int64_t offset, bool relative)
{
    return m_buffer.Seek(offset, relative);
}

std::int64_t BFileCompressedMem::GetLength()
{
    return m_buffer.Length();
}

bool BFileCompressedMem::EoF()
{
    return m_buffer.AtEnd();
}

int BFileCompressedMem::Close()
{
    if (!IsOpen())
        return 0;
    // The flush appends to m_buffer through Write_raw, so it must come before Detach.
    FlushCompressionStream();
    ReleaseStreams();
    m_buffer.Detach();
    return 0;
}

int BFileCompressedMem::Read_raw(void* buffer, unsigned size)
{
    return m_buffer.Read(buffer, size);
}

int BFileCompressedMem::Write_raw(const void* data, unsigned size)
{
    return m_buffer.Append(data, size);
}

int BFileCompressedMem::Open(const BFileName&, bool, bool, unsigned, std::int64_t*, int*)
{
    return kNotSupported;
}

int BFileCompressedMem::Open(const BFileName&, bool, bool, unsigned)
{
    return kNotSupported;
}
