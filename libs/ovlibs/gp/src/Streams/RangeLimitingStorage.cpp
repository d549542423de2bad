/*
 * Presents a stretch of another storage, m_length bytes from m_start, as a storage whose positions
 * begin at 0. It keeps no position of its own: remaining asks the inner storage each time, so
 * moving that one moves this one too. A length of 0 means there is no upper limit.
 */
#include "gp/RangeLimitingStorage.h"

#include <algorithm>
#include <cstdint>

namespace OV::GP {

RangeLimitingStorage::~RangeLimitingStorage()
{
    deInit();
}

// Does not seek: the inner storage must already stand inside the range, or init fails. On failure
// an owned inner storage has been deleted by deInit, so the caller must not touch it again.
bool RangeLimitingStorage::init(std::size_t start, std::size_t length, IStorage* inner, bool ownsInner)
{
    deInit();
    m_inner = inner;
    m_ownsInner = ownsInner;
    m_start = start;
    m_length = length;
    if (inner) {
        m_accessMode = inner->getAccessMode();
        m_state = eStateGood;
        std::uint64_t left = 0;
        if (remaining(left))
            return true;
    }
    deInit();
    return false;
}

void RangeLimitingStorage::deInit()
{
    if (m_ownsInner)
        delete m_inner;
    m_inner = nullptr;
    m_ownsInner = false;
    m_start = 0;
    m_length = 0;
    m_accessMode = eAccessNone;
    m_state = eStateClosed;
}

// The end itself is a valid position. For start 100 and length 50, position 150 gives true with 0
// left, while 99 and 151 give false.
bool RangeLimitingStorage::remaining(std::uint64_t& left) const
{
    if (!m_inner)
        return false;
    const std::int64_t pos = m_inner->getPos64();
    if (pos < 0 || static_cast<std::uint64_t>(pos) < m_start)
        return false;
    if (m_length == 0) {
        // The largest value makes the minimum in read and write always pick the requested count.
        left = UINT64_MAX;
        return true;
    }
    const std::uint64_t end = m_start + m_length;
    if (static_cast<std::uint64_t>(pos) > end)
        return false;
    left = end - static_cast<std::uint64_t>(pos);
    return true;
}

std::size_t RangeLimitingStorage::read(void* destination, std::size_t count)
{
    if (!canTransfer())
        return 0;
    std::uint64_t left = 0;
    if (!remaining(left))
        return 0;
    // Cuts the request without an error: with 10 bytes left, asking for 30 reads 10 and m_state
    // stays as it is.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
    return n ? m_inner->read(destination, n) : 0;
}

std::size_t RangeLimitingStorage::write(const void* source, std::size_t count)
{
    if (!canTransfer())
        return 0;
    // The window bounds writes as it bounds reads, so an item never spills onto its neighbours.
    std::uint64_t left = 0;
    if (!remaining(left))
        return 0;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
    return n ? m_inner->write(source, n) : 0;
}

std::int64_t RangeLimitingStorage::getPos64() const
{
    std::uint64_t left = 0;
    if (m_state == eStateClosed || !remaining(left))
        return -1;
    // remaining has made sure that the inner position is not before m_start, so the result is not
    // negative.
    return m_inner->getPos64() - static_cast<std::int64_t>(m_start);
}

void RangeLimitingStorage::seek64(std::int64_t offset, eSeekMode mode)
{
    if (!m_inner || m_state == eStateClosed)
        return;
    // From the end the offset counts backwards, so a negative one makes sense only for a relative
    // seek.
    if (offset < 0 && mode != eSeekCurrent) {
        m_state = eStateError;
        return;
    }
    const auto start = static_cast<std::int64_t>(m_start);
    const auto length = static_cast<std::int64_t>(m_length);
    switch (mode) {
    case eSeekBegin:
        // Rejects an offset whose sum with start would overflow.
        if (offset > INT64_MAX - start) {
            m_state = eStateError;
            return;
        }
        m_inner->seek64(start + offset, eSeekBegin);
        break;
    case eSeekCurrent:
        if (!canTransfer())
            return;
        // The target is not checked beforehand; if the inner storage lands outside the range,
        // remaining reports it below and the state becomes an error.
        m_inner->seek64(offset, eSeekCurrent);
        break;
    case eSeekEnd:
        if (m_length) {
            if (offset > length) {
                m_state = eStateError;
                return;
            }
            // Start 100, length 50 and offset 10 lead to inner position 140.
            m_inner->seek64(start + length - offset, eSeekBegin);
        } else {
            m_inner->seek64(offset, eSeekEnd);
        }
        break;
    default:
        return;
    }
    if (m_inner->getState() != eStateGood) {
        m_state = m_inner->getState();
        return;
    }
    std::uint64_t left = 0;
    if (!remaining(left))
        m_state = eStateError;
    else if (m_length && left == 0)
        m_state = eStateEnd;
    else
        m_state = eStateGood;
}

} // namespace OV::GP
