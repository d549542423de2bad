/*
 * Joins a row of part storages into one continuous storage. The current part is known by its index
 * and by m_currentPartBase, the total size of the parts before it, so the overall position is that
 * base plus the position within the part. Parts are opened on demand through openPart, and read,
 * write and seek64 step from one to the next by comparing positions with part sizes. When
 * writable, a part is filled up to m_maxPartSize before the next one is used.
 */
#include "gp/MultiPartStorage.h"

#include <algorithm>

namespace OV::GP {

template <typename StorageT>
MultiPartStorage<StorageT>::~MultiPartStorage()
{
    // The derived class has gone already: only release the parts.
    m_parts.clear();
}

template <typename StorageT>
void MultiPartStorage<StorageT>::closePart(int index)
{
    // The slot itself stays, so the indexes of later parts do not shift.
    if (hasSlot(index))
        m_parts[static_cast<std::size_t>(index)].reset();
}

template <typename StorageT>
void MultiPartStorage<StorageT>::close()
{
    for (int i = 0; i < getPartCount(); ++i)
        closePart(i);
    m_parts.clear();
    noCurrentPart();
    m_accessMode = eAccessNone;
    m_state = eStateClosed;
}

template <typename StorageT>
long long MultiPartStorage<StorageT>::getCurrentStorageSize()
{
    long long total = 0;
    for (int i = 0; i < getPartCount(); ++i)
        total += getPartSize(i);
    // Every part has been flushed by getPartSize at this point, so no written bytes are pending.
    // getPartOffset visits only some parts and has to leave the flag set.
    m_flags &= ~kWrittenFlag;
    return total;
}

// An empty slot adds 0, so the result is the true offset only while the parts before index are
// open.
template <typename StorageT>
long long MultiPartStorage<StorageT>::getPartOffset(int index)
{
    long long total = 0;
    for (int i = 0; i < index && i < getPartCount(); ++i)
        total += getPartSize(i);
    return total;
}

template <typename StorageT>
long long MultiPartStorage<StorageT>::getMaximumPartSizeForCurrentMode(int index)
{
    // For writing the limit is the room a part may grow to, for reading it is what the part holds.
    return writable() ? m_maxPartSize : getPartSize(index);
}

template <typename StorageT>
long long MultiPartStorage<StorageT>::getPartSize(int index)
{
    StorageT* p = part(index);
    if (!p)
        return 0;
    if ((m_flags & kWrittenFlag) || (p->getAccessMode() & eAccessWrite))
        p->flush();
    return p->getFileSize();
}

// With no current slot the answer is -1 and an error, while an existing but empty slot reads as
// position 0.
template <typename StorageT>
std::int64_t MultiPartStorage<StorageT>::getPos64() const
{
    if (!hasSlot(m_currentPartIndex)) {
        m_state = eStateError;
        return -1;
    }
    const StorageT* p = currentPart();
    if (!p)
        return 0;
    const std::int64_t pos = p->getPos64();
    return pos < 0 ? -1 : m_currentPartBase + pos;
}

// Makes the part at index current and rewinds it, opening it if its slot is empty. A slot that
// does not exist yet is opened only when writable, so reading cannot add parts.
template <typename StorageT>
bool MultiPartStorage<StorageT>::openPartStorageAt(int index)
{
    const auto makeCurrent = [this](int i) {
        m_currentPartIndex = i;
        m_currentPartBase = getPartOffset(i);
        StorageT* p = part(i);
        p->seek64(0, eSeekBegin);
        return p->getState() == eStateGood || p->getState() == eStateEnd;
    };

    if (index < 0)
        return false;
    if (hasSlot(index)) {
        m_currentPartIndex = 0;
        m_currentPartBase = 0;
        if (part(index))
            return makeCurrent(index);
        if (openPart(index) && part(index)) {
            makeCurrent(index);
            return true;
        }
        // Drops whatever openPart left in the slot and leaves no current part, so the next read or
        // write starts over with part 0.
        closePart(index);
        noCurrentPart();
        m_state = eStateError;
        return false;
    }
    if (!writable())
        return false;
    if (openPart(index) && part(index)) {
        makeCurrent(index);
        return true;
    }
    closePart(index);
    return false;
}

template <typename StorageT>
std::size_t MultiPartStorage<StorageT>::read(void* destination, std::size_t count)
{
    if (!currentPart() && !openPartStorageAt(0)) {
        noCurrentPart();
        m_state = eStateError;
        return 0;
    }
    auto* out = static_cast<std::uint8_t*>(destination);
    std::size_t total = 0;
    while (true) {
        StorageT* p = currentPart();
        if (!p)
            return total;
        const std::size_t want = count - total;
        // Clamped at 0, because the comparison below casts it to unsigned, where a negative room
        // would look huge.
        const long long room = std::max<long long>(0, getPartSize(m_currentPartIndex) - p->getPos64());
        // The rest fits in this part. With parts of 100 and 50 bytes, reading 30 at position 90
        // takes 10 from the first part, comes back here for 20 from the second and ends in
        // eStateGood, as 30 bytes remain.
        if (static_cast<unsigned long long>(room) >= want) {
            const std::size_t got = want ? p->read(out + total, want) : 0;
            total += got;
            m_state = got == want ? eStateEnd : eStateError;
            // A read that leaves bytes behind in the container is no end.
            if (got == want && (room > static_cast<long long>(want) || m_currentPartIndex + 1 < getPartCount()))
                m_state = eStateGood;
            return total;
        }
        const bool lastPart = m_currentPartIndex + 1 >= getPartCount();
        // Standing exactly at the end gives eStateEnd, whereas asking for more than the last part
        // still holds becomes an error below.
        if (room == 0 && lastPart) {
            m_state = eStateEnd;
            return total;
        }
        if (room > 0) {
            const auto n = static_cast<std::size_t>(room);
            const std::size_t got = p->read(out + total, n);
            total += got;
            // Past the last part a read fails; it never creates part files.
            if (got != n || lastPart) {
                noCurrentPart();
                m_state = eStateError;
                return total;
            }
        }
        if (!openPartStorageAt(m_currentPartIndex + 1)) {
            noCurrentPart();
            m_state = eStateError;
            return total;
        }
    }
}

template <typename StorageT>
std::size_t MultiPartStorage<StorageT>::write(const void* source, std::size_t count)
{
    if (!currentPart() && !openPartStorageAt(0)) {
        m_state = eStateError;
        return 0;
    }
    if (count == 0) {
        m_state = eStateError;
        return 0;
    }
    const auto* in = static_cast<const std::uint8_t*>(source);
    std::size_t total = 0;
    while (StorageT* p = currentPart()) {
        const std::size_t want = count - total;
        // With m_maxPartSize 100, writing 12 bytes at position 95 of a part stores 5 there. The
        // next round finds no room, opens the following part and stores the other 7.
        const long long room =
            std::max<long long>(0, getMaximumPartSizeForCurrentMode(m_currentPartIndex) - p->getPos64());
        if (static_cast<unsigned long long>(room) >= want) {
            m_flags |= kWrittenFlag;
            total += p->write(in + total, want);
            break;
        }
        // The next part is opened only once more bytes are waiting, so a write that just fills a
        // part creates no empty one behind it.
        if (room < 1) {
            if (!openPartStorageAt(m_currentPartIndex + 1)) {
                noCurrentPart();
                m_state = eStateError;
                return 0;
            }
            continue;
        }
        const auto n = static_cast<std::size_t>(std::min<unsigned long long>(room, want));
        const std::size_t put = p->write(in + total, n);
        total += put;
        if (put != n || total == count)
            break;
    }
    if (total > 0) {
        m_flags |= kWrittenFlag;
        // A partial write reports the bytes that were stored, together with the error state.
        m_state = total == count ? eStateGood : eStateError;
        return total;
    }
    m_state = eStateError;
    return 0;
}

template <typename StorageT>
void MultiPartStorage<StorageT>::seek64(std::int64_t offset, eSeekMode mode)
{
    std::int64_t target;
    switch (mode) {
    case eSeekBegin:
        target = offset;
        break;
    case eSeekEnd:
        // The offset counts back from the end: 150 bytes in total and offset 20 lead to 130.
        target = getCurrentStorageSize() - offset;
        break;
    case eSeekCurrent: {
        const std::int64_t pos = hasSlot(m_currentPartIndex) ? getPos64() : -1;
        // Without a current part a relative seek counts from the start.
        target = pos < 0 ? offset : pos + offset;
        break;
    }
    default:
        return;
    }
    if (target < 0) {
        m_state = eStateError;
        return;
    }
    // The start is handled apart because the walk below rejects empty parts, and a storage without
    // any data must still be able to rewind.
    if (target == 0) {
        if (openPartStorageAt(0)) {
            m_currentPartIndex = 0;
            m_currentPartBase = 0;
            if (m_state != eStateGood && m_state != eStateEnd)
                m_state = eStateGood;
        } else {
            noCurrentPart();
            m_state = eStateError;
        }
        return;
    }

    long long total = 0;
    // Adds up part sizes until the target is covered. With parts of 100 and 50 bytes, target 120
    // ends in part 1 with base 100 and inner position 20. Target 100 stays at the end of part 0,
    // and the next read moves on from there.
    for (int i = 0;; ++i) {
        if (!hasSlot(i) && !writable()) {
            noCurrentPart();
            m_state = eStateError;
            return;
        }
        if (!part(i) && !openPart(i)) {
            noCurrentPart();
            m_state = eStateError;
            return;
        }
        StorageT* p = part(i);
        if (!p) {
            noCurrentPart();
            m_state = eStateError;
            return;
        }
        m_currentPartIndex = i;
        m_currentPartBase = total;
        const long long size = getPartSize(i);
        // An empty part ends the walk as an error, which also stops a writable storage from
        // opening part after part for a target beyond the data.
        if (size == 0) {
            noCurrentPart();
            m_state = eStateError;
            return;
        }
        total += size;
        if (total >= target) {
            p->seek64(target - m_currentPartBase, eSeekBegin);
            if (p->getState() != eStateGood && p->getState() != eStateEnd)
                m_state = eStateError;
            else if (m_state != eStateGood && m_state != eStateEnd)
                m_state = eStateGood;
            return;
        }
    }
}

// The member definitions are in this source file, so a further StorageT needs its own
// instantiation here.
template class MultiPartStorage<FileStorage>;

} // namespace OV::GP
