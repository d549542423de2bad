#include "gp/EmulatedSeekingStorage.h"

#include <algorithm>
#include <memory>

namespace OV::GP {

namespace {

// One discard buffer per thread that skips: its content is never read, and sharing one between
// threads would make their writes race.
unsigned char* skipBuffer(std::size_t size)
{
    thread_local std::unique_ptr<unsigned char[]> buffer;
    if (!buffer)
        buffer = std::make_unique<unsigned char[]>(size);
    return buffer.get();
}

} // namespace

void EmulatedSeekingStorage::seek64(std::int64_t offset, eSeekMode mode)
{
    if (mode == eSeekCurrent && !canTransfer())
        return;
    const std::int64_t position = getPos64();
    std::int64_t target = 0;
    switch (mode) {
    case eSeekBegin:
        target = offset;
        break;
    case eSeekCurrent:
        target = position + offset;
        break;
    default:
        m_state = eStateError;
        return;
    }
    if (target < 0 || position < 0) {
        m_state = eStateError;
        return;
    }
    std::int64_t current = position;
    if (target < current) {
        rewind();
        current = getPos64();
        if (current != 0) {
            m_state = eStateError;
            return;
        }
    }
    if (target == current)
        return;
    unsigned char* scratch = skipBuffer(kSkipChunk);
    while (current < target) {
        const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(target - current, kSkipChunk));
        if (read(scratch, piece) != piece) {
            m_state = eStateError;
            return;
        }
        current += static_cast<std::int64_t>(piece);
    }
}

} // namespace OV::GP
