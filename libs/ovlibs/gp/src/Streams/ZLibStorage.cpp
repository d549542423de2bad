/*
 * Presents an inner storage as its uncompressed bytes, inflating on read and deflating on write
 * through zlib. init() picks the directions from the inner storage's access mode and remembers
 * where the compressed data starts, so that rewind() can decode again from there. Reads and writes
 * share one position, counted in uncompressed bytes. A written stream is complete only after
 * finishPending() has run, which deInit(), the destructor and seek64() do, so the inner storage
 * must outlive that step.
 */
#include "gp/ZLibStorage.h"

#include <algorithm>
#include <climits>

#include <zlib.h>

namespace OV::GP {

// Pairs a zlib stream with its buffer of compressed bytes: input for inflate, output for deflate.
// Compressed bytes that one read leaves unused stay here for the next, with next_in pointing into
// the buffer. It lives on the heap because zlib's state points back at its z_stream, which
// therefore must not move.
struct ZLibStorage::Codec {
    z_stream stream{};
    unsigned char buffer[kBufferSize];
};

ZLibStorage::ZLibStorage() = default;

ZLibStorage::~ZLibStorage()
{
    deInit();
}

void ZLibStorage::setLevel(int level)
{
    // Zlib's default level of -1 is clamped to 0, which stores without compressing. deflateInit()
    // takes the level in init(), so a later change waits for the next init().
    m_level = std::clamp(level, 0, 9);
}

bool ZLibStorage::init(IStorage* inner, std::uint64_t expectedSize)
{
    deInit();
    m_inner = inner;
    m_expectedSize = expectedSize;
    m_position = 0;
    m_streamEnded = false;
    if (!inner) {
        m_accessMode = eAccessNone;
        m_state = eStateError;
        return false;
    }
    m_innerStart = inner->getPos64();
    m_accessMode = inner->getAccessMode();
    bool ok = m_innerStart >= 0;
    if (ok && (m_accessMode & eAccessRead)) {
        m_inflate = std::make_unique<Codec>();
        ok = inflateInit(&m_inflate->stream) == Z_OK;
        if (!ok)
            m_inflate.reset();
    }
    if (ok && (m_accessMode & eAccessWrite)) {
        m_deflate = std::make_unique<Codec>();
        ok = deflateInit(&m_deflate->stream, m_level) == Z_OK;
        if (!ok)
            m_deflate.reset();
    }
    if (!ok) {
        // deInit() leaves the state closed, so the error state has to be set after it.
        deInit();
        m_state = eStateError;
        return false;
    }
    m_state = eStateGood;
    return true;
}

void ZLibStorage::finishPending()
{
    // A null write of zero bytes is the signal to end the deflate stream; the matching null read
    // only clears the pending flag.
    if (m_inputPending)
        write(nullptr, 0);
    if (m_outputPending)
        read(nullptr, 0);
}

void ZLibStorage::deInit()
{
    // Must come first: the closing write still needs the inner storage and the deflate codec,
    // which are dropped below.
    finishPending();
    if (m_inflate) {
        inflateEnd(&m_inflate->stream);
        m_inflate.reset();
    }
    if (m_deflate) {
        deflateEnd(&m_deflate->stream);
        m_deflate.reset();
    }
    m_inner = nullptr;
    m_inputPending = false;
    m_outputPending = false;
    m_accessMode = eAccessNone;
    m_state = eStateClosed;
}

// Returns fewer bytes than asked only at the end of the stream. On an error inside the loop it
// returns 0 and leaves the position alone, though destination may already hold some output.
std::size_t ZLibStorage::read(void* destination, std::size_t count)
{
    if (!canTransfer() || !m_inner || !m_inflate)
        return 0;
    if (!destination) {
        if (count == 0)
            m_outputPending = false;
        return 0;
    }
    if (count == 0)
        return 0;
    if (m_expectedSize) {
        // The stream's declared size bounds every read: a stream that holds more is corrupt.
        if (m_position >= m_expectedSize) {
            m_state = eStateEnd;
            return 0;
        }
        // With a declared size of 100 and the position at 90, a request for 64 bytes is cut to 10.
        // A declared size of 0 means unknown and sets no limit.
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_expectedSize - m_position));
    }
    if (m_streamEnded) {
        m_state = eStateEnd;
        return 0;
    }
    // Z_FINISH tells inflate that the whole output fits in this one call, which is true only when
    // a read from the start asks for the full declared size.
    const int flush = (m_expectedSize && m_position == 0 && count == m_expectedSize) ? Z_FINISH : Z_NO_FLUSH;
    z_stream& z = m_inflate->stream;
    z.next_out = static_cast<Bytef*>(destination);
    std::size_t wanted = count;
    std::size_t produced = 0;
    while (wanted > 0) {
        // zlib counts in 32-bit uInt, so a larger request is served in several rounds.
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(wanted, UINT_MAX));
        const uInt before = z.avail_out;
        if (z.avail_in == 0) {
            const std::size_t got = m_inner->read(m_inflate->buffer, kBufferSize);
            if (got == 0) {
                // The inner storage ended inside the stream: no further progress is possible.
                m_state = eStateError;
                return 0;
            }
            z.next_in = m_inflate->buffer;
            z.avail_in = static_cast<uInt>(got);
        }
        const int rc = inflate(&z, flush);
        const std::size_t made = before - z.avail_out;
        produced += made;
        wanted -= made;
        if (rc == Z_STREAM_END) {
            m_outputPending = false;
            m_streamEnded = true;
            break;
        }
        if (rc == Z_OK) {
            m_outputPending = true;
            continue;
        }
        // Under Z_FINISH inflate gives this code even after progress if the stream is not complete
        // yet. Drained input with room left in the output just means that the next round must
        // refill the buffer.
        if (rc == Z_BUF_ERROR && z.avail_out != 0 && z.avail_in == 0)
            continue; // needs more input
        m_state = eStateError;
        return 0;
    }
    m_position += produced;
    if (m_streamEnded && m_expectedSize && m_position < m_expectedSize)
        m_state = eStateError; // the stream ended before the size it was declared with
    else if (produced < count)
        m_state = eStateEnd;
    return produced;
}

std::size_t ZLibStorage::write(const void* source, std::size_t count)
{
    if (!canTransfer() || !m_inner || !m_deflate)
        return 0;
    // Data needs both a pointer and a size; null with 0 is the one other pair let through, and it
    // finishes the stream.
    if ((source && count == 0) || (!source && count != 0))
        return 0;
    z_stream& z = m_deflate->stream;
    const int flush = count == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = static_cast<Bytef*>(const_cast<void*>(source));
    std::size_t left = count;
    // The body runs at least once, so that a finishing call with no input still reaches deflate.
    do {
        const auto piece = static_cast<uInt>(std::min<std::size_t>(left, UINT_MAX));
        z.avail_in = piece;
        // A full output buffer may mean that deflate holds more, so it is called until it leaves
        // room. If the output ended exactly at the buffer's end, the extra call makes no progress
        // and returns Z_BUF_ERROR, which is accepted when not finishing.
        do {
            z.next_out = m_deflate->buffer;
            z.avail_out = kBufferSize;
            const int rc = deflate(&z, flush);
            if (rc == Z_STREAM_ERROR || (flush == Z_FINISH && rc != Z_STREAM_END && rc != Z_OK) ||
                (flush != Z_FINISH && rc != Z_OK && rc != Z_BUF_ERROR)) {
                m_state = eStateError;
                return 0;
            }
            const std::size_t made = kBufferSize - z.avail_out;
            if (made && m_inner->write(m_deflate->buffer, made) != made) {
                m_state = eStateError;
                return 0;
            }
        } while (z.avail_out == 0);
        left -= piece - z.avail_in;
    } while (left > 0);
    // Written data leaves the stream without its ending until a finishing call clears the flag.
    m_inputPending = count != 0;
    m_position += count;
    return count;
}

std::int64_t ZLibStorage::getPos64() const
{
    if (m_state == eStateClosed)
        return -1;
    return static_cast<std::int64_t>(m_position);
}

void ZLibStorage::seek64(std::int64_t offset, eSeekMode mode)
{
    finishPending();
    EmulatedSeekingStorage::seek64(offset, mode);
}

void ZLibStorage::rewind()
{
    if (!m_inner || !m_inflate) {
        m_state = eStateError;
        return;
    }
    inflateReset(&m_inflate->stream);
    // inflateReset() keeps the input fields, so bytes buffered from the old place must be dropped
    // before the inner storage moves back.
    m_inflate->stream.avail_in = 0;
    m_streamEnded = false;
    m_outputPending = false;
    m_inner->seek64(m_innerStart, eSeekBegin);
    m_position = 0;
    m_state = (m_inner->getState() == eStateGood || m_inner->getState() == eStateEnd) ? eStateGood : eStateError;
}

} // namespace OV::GP
