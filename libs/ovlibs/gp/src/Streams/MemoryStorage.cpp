/*
 * Moves a position through a byte buffer that belongs to the caller, is allocated and grown here,
 * or is borrowed from another storage. Bytes below m_filled have been written or cleared, those
 * above it are raw memory, and m_size ends the buffer. The window pointers let small writes
 * advance without a full call, so m_pos and m_filled lag behind until syncWindow. Methods
 * therefore sync or close the window before they use either mark, and the ones that change the
 * buffer must close it first.
 */
#include "gp/MemoryStorage.h"

#include "platform/PageMemory.h"

#include <cstring>
#include <limits>
#include <new>

namespace OV::GP {

namespace {

// From this size on a buffer is bulk memory: decoded images and chunk copies of many megabytes
// are filled once right after they are made, and ordinary pages would fault in one by one.
constexpr std::uint64_t kBulkFrom = std::uint64_t(4) << 20;

// Returns null on failure and does not throw. A buffer of 4194303 bytes comes from new[], one of
// 4194304 from allocateBulk.
unsigned char* NewBuffer(std::uint64_t size) noexcept
{
    if (size >= kBulkFrom)
        return static_cast<unsigned char*>(platform::allocateBulk(static_cast<std::size_t>(size)));
    return new (std::nothrow) unsigned char[static_cast<std::size_t>(size)];
}

// The size must equal the one given to NewBuffer, since it alone decides which allocator gets the
// block back.
void FreeBuffer(unsigned char* buffer, std::uint64_t size) noexcept
{
    if (size >= kBulkFrom)
        platform::releaseBulk(buffer, static_cast<std::size_t>(size));
    else
        delete[] buffer;
}

} // namespace

MemoryStorage::~MemoryStorage()
{
    deInit();
}

// The memory stays the caller's: it is not freed here and growFor refuses to enlarge it. All of it
// counts as written, so reads clear nothing, and null data makes an empty storage whatever the
// size.
bool MemoryStorage::init(eAccessMode mode, void* data, std::size_t size)
{
    deInit();
    m_accessMode = mode;
    m_buffer = static_cast<unsigned char*>(data);
    m_size = data ? size : 0;
    m_filled = m_size;
    m_state = eStateGood;
    openWindow();
    return true;
}

bool MemoryStorage::init(eAccessMode mode, std::size_t initialSize, std::size_t step)
{
    // A start size of 0 takes one whole step, so the first write need not grow the buffer.
    return initOwned(mode, initialSize ? initialSize : step, step, 0.0f);
}

bool MemoryStorage::init(eAccessMode mode, std::size_t initialSize, float factor)
{
    return initOwned(mode, initialSize, 0, factor);
}

bool MemoryStorage::initWithRoomBefore(eAccessMode mode, std::size_t initialSize, float factor, std::size_t roomBefore)
{
    return initOwned(mode, initialSize, 0, factor, roomBefore);
}

bool MemoryStorage::initOwned(eAccessMode mode, std::size_t size, std::uint64_t step, float factor,
                              std::uint64_t roomBefore)
{
    deInit();
    if (size) {
        // Not cleared: bytes are cleared when a read or a write first reaches them unwritten.
        unsigned char* made = NewBuffer(size + roomBefore);
        if (!made)
            return false;
        // The buffer starts roomBefore bytes into its block, which lets appendInPlace put bytes in
        // front of it later. Each release has to subtract the room again and add it to the size.
        m_buffer = made + roomBefore;
    }
    m_roomBefore = roomBefore;
    // Set even when size is 0 and nothing was allocated, because growFor makes a first buffer only
    // for a storage that owns its memory.
    m_ownsBuffer = true;
    m_accessMode = mode;
    m_size = size;
    m_growStep = step;
    m_growFactor = factor;
    m_state = eStateGood;
    openWindow();
    return true;
}

void MemoryStorage::deInit()
{
    // The window must go first: syncWindow measures it against m_buffer, which is about to be
    // released.
    closeWindow();
    if (m_ownsBuffer && m_buffer)
        FreeBuffer(m_buffer - m_roomBefore, m_size + m_roomBefore);
    m_ownsBuffer = false;
    m_areaLocked = false;
    m_mayBorrow = false;
    m_borrowed = false;
    m_roomBefore = 0;
    m_buffer = nullptr;
    m_size = 0;
    m_growStep = 0;
    m_growFactor = 0.0f;
    m_pos = 0;
    m_filled = 0;
    m_accessMode = eAccessNone;
    m_state = eStateClosed;
}

std::size_t MemoryStorage::read(void* destination, std::size_t count)
{
    closeWindow();
    if (!canTransfer())
        return 0;
    std::uint64_t n = count;
    // A read past the end delivers what is left and fails: size 10, position 8 and count 4 give 2
    // bytes and eStateError. The canTransfer test further down keeps eStateEnd from replacing that
    // error.
    if (n > m_size - m_pos) {
        m_state = eStateError;
        n = m_size - m_pos;
    }
    if (n) {
        // Clears the unwritten part of the requested range, so raw memory is not handed out.
        fillTo(m_pos + n);
        std::memcpy(destination, m_buffer + m_pos, static_cast<std::size_t>(n));
    }
    m_pos += n;
    if (m_pos == m_size && canTransfer())
        m_state = eStateEnd;
    return static_cast<std::size_t>(n);
}

std::size_t MemoryStorage::write(const void* source, std::size_t count)
{
    closeWindow();
    if (!canTransfer())
        return 0;
    std::uint64_t n = count;
    // growFor answers with the number of bytes that may be written, so a refused growth still
    // stores the part that fits and leaves eStateError.
    if (n > m_size - m_pos)
        n = growFor(count);
    if (n) {
        // A gap left by seeking forward past unwritten bytes is cleared before it can reach anyone.
        fillTo(m_pos);
        std::memcpy(m_buffer + m_pos, source, static_cast<std::size_t>(n));
    }
    m_pos += n;
    if (m_pos > m_filled)
        m_filled = m_pos;
    if (m_pos == m_size && canTransfer())
        m_state = eStateEnd;
    openWindow();
    return static_cast<std::size_t>(n);
}

// Makes room for count bytes from the position on and returns count, or sets eStateError and
// returns what fits in the old buffer, which then stays as it was. A borrowed buffer may grow too,
// by moving into memory of its own.
std::size_t MemoryStorage::growFor(std::size_t count)
{
    closeWindow();
    const std::uint64_t fits = m_size - m_pos;
    auto refuse = [&] {
        m_state = eStateError;
        return static_cast<std::size_t>(fits);
    };
    // After lockArea a caller holds a raw pointer into the buffer, so it must not be replaced.
    if ((!m_ownsBuffer && !m_borrowed) || m_areaLocked)
        return refuse();
    if (count > std::numeric_limits<std::uint64_t>::max() - m_pos)
        return refuse();
    const std::uint64_t need = m_pos + count;
    if (need <= m_size)
        return count;

    std::uint64_t newSize;
    if (m_growStep != 0) {
        // Rounds up to whole steps: with a step of 1024, a need of 2500 takes 3 steps and gives
        // 3072.
        const std::uint64_t steps = need / m_growStep + (need % m_growStep ? 1 : 0);
        if (steps > std::numeric_limits<std::uint64_t>::max() / m_growStep)
            return refuse();
        newSize = steps * m_growStep;
    } else {
        if (!(m_growFactor > 0.0f))
            return refuse();
        newSize = m_size;
        // Size 1000 with factor 0.5 and a need of 1600 goes to 1500 and then to 2250.
        while (newSize < need) {
            const auto increment = static_cast<std::uint32_t>(static_cast<double>(newSize) * m_growFactor);
            // An empty buffer, a small factor or a 32-bit wrap to 0 would never get there:
            // take exactly what is needed instead.
            if (increment == 0 || newSize > std::numeric_limits<std::uint64_t>::max() - increment) {
                newSize = need;
                break;
            }
            newSize += increment;
        }
    }
    if (newSize > std::numeric_limits<std::size_t>::max())
        return refuse();

    // Not cleared: the written mark keeps unwritten bytes from being read.
    if (newSize > std::numeric_limits<std::size_t>::max() - m_roomBefore)
        return refuse();
    unsigned char* made = NewBuffer(newSize + m_roomBefore);
    if (!made)
        return refuse();
    unsigned char* grown = made + m_roomBefore;
    // Everything from the position on is about to be overwritten.
    if (m_pos)
        std::memcpy(grown, m_buffer, static_cast<std::size_t>(m_pos));
    // Only the bytes before the position were copied. The mark must drop to it, or raw bytes
    // behind it would pass as written.
    if (m_filled > m_pos)
        m_filled = m_pos;
    // A borrowed buffer still belongs to its source and is left alone.
    if (m_buffer && m_ownsBuffer)
        FreeBuffer(m_buffer - m_roomBefore, m_size + m_roomBefore);
    m_ownsBuffer = true;
    m_borrowed = false;
    m_buffer = grown;
    m_size = newSize;
    m_state = eStateGood;
    return count;
}

// Gives direct access to count bytes at the position without moving it. They count as written at
// once, so the caller has to fill them all; only a gap before the position is cleared here.
void* MemoryStorage::lockArea(std::size_t count)
{
    closeWindow();
    if (m_state == eStateClosed)
        return nullptr;
    if (count > m_size - m_pos && growFor(count) < count)
        return nullptr;
    fillTo(m_pos);
    if (m_pos + count > m_filled)
        m_filled = m_pos + count;
    m_areaLocked = true;
    openWindow();
    return m_buffer + m_pos;
}

// Appends count bytes of source without copying them. The bytes before the position here, usually
// fewer, go into the room in front of the source's data, and this storage then works in the
// source's buffer. With m_pos 16 and a source room of 64, the new buffer starts 16 bytes before
// the source's data. The source keeps ownership and must outlive the borrowing; on false no data
// has moved.
bool MemoryStorage::appendInPlace(MemoryStorage& source, std::size_t count)
{
    closeWindow();
    // The source's m_filled may lag behind its window, and the test against count below needs the
    // current value.
    source.syncWindow();
    if (!m_mayBorrow || m_areaLocked || !canTransfer() || m_pos != m_filled || m_buffer == nullptr ||
        (m_accessMode & eAccessWrite) == 0)
        return false;
    if (&source == this || !source.m_ownsBuffer || source.m_areaLocked || source.m_buffer == nullptr ||
        source.m_roomBefore < m_pos || count > source.m_size || source.m_filled < count)
        return false;
    unsigned char* start = source.m_buffer - m_pos;
    if (m_pos)
        std::memcpy(start, m_buffer, static_cast<std::size_t>(m_pos));
    if (m_ownsBuffer)
        FreeBuffer(m_buffer - m_roomBefore, m_size + m_roomBefore);
    m_ownsBuffer = false;
    m_borrowed = true;
    m_roomBefore = 0;
    m_buffer = start;
    m_size = m_pos + source.m_size;
    m_pos += count;
    m_filled = m_pos;
    m_state = m_pos == m_size ? eStateEnd : eStateGood;
    openWindow();
    return true;
}

// Clears from the written mark up to end, which must not exceed m_size.
void MemoryStorage::fillTo(std::uint64_t end)
{
    if (end <= m_filled)
        return;
    std::memset(m_buffer + m_filled, 0, static_cast<std::size_t>(end - m_filled));
    m_filled = end;
}

void MemoryStorage::syncWindow() const
{
    if (m_windowPos == nullptr)
        return;
    m_pos = static_cast<std::uint64_t>(m_windowPos - m_buffer);
    if (m_pos > m_filled)
        m_filled = m_pos;
}

void MemoryStorage::openWindow()
{
    // The position may not lie beyond m_filled, because syncWindow lifts the mark to the position
    // and would declare the gap written.
    if (m_state == eStateGood && m_buffer != nullptr && m_pos < m_size && m_pos <= m_filled) {
        m_windowPos = m_buffer + m_pos;
        m_windowEnd = m_buffer + m_size;
        m_windowBase = m_buffer;
    } else {
        m_windowPos = m_windowEnd = m_windowBase = nullptr;
    }
}

void MemoryStorage::closeWindow()
{
    syncWindow();
    m_windowPos = m_windowEnd = m_windowBase = nullptr;
}

std::int64_t MemoryStorage::getPos64() const
{
    syncWindow();
    return isOpen() ? static_cast<std::int64_t>(m_pos) : -1;
}

void MemoryStorage::seek64(std::int64_t offset, eSeekMode mode)
{
    closeWindow();
    if (m_state == eStateClosed)
        return;
    std::int64_t target;
    const auto pos = static_cast<std::int64_t>(m_pos);
    const auto size = static_cast<std::int64_t>(m_size);
    switch (mode) {
    case eSeekBegin:
        target = offset;
        break;
    case eSeekCurrent:
        if (!canTransfer())
            return;
        // An overflowing sum becomes -1 and fails the range test below like any other target
        // before the start.
        if (__builtin_add_overflow(pos, offset, &target))
            target = -1;
        break;
    case eSeekEnd:
        // The offset is added, so going back takes a negative one: size 100 and offset -10 lead to
        // 90.
        if (__builtin_add_overflow(size, offset, &target))
            target = -1;
        break;
    default:
        target = pos;
        break;
    }
    if (target < 0 || target > size) {
        m_state = eStateError;
        return;
    }
    m_pos = static_cast<std::uint64_t>(target);
    // A writer that seeks forward and takes the position as the length of what it wrote must
    // not hand on bytes nobody wrote.
    fillTo(m_pos);
    m_state = target == size ? eStateEnd : eStateGood;
    openWindow();
}

void MemoryStorage::overwrite(std::int64_t position, const void* source, std::size_t count)
{
    syncWindow();
    // Seeking back and forth within written bytes would leave the state as it is; so does this.
    if (canTransfer() && position >= 0 && count <= m_pos && static_cast<std::uint64_t>(position) <= m_pos - count) {
        std::memcpy(m_buffer + position, source, count);
        return;
    }
    IStorage::overwrite(position, source, count);
}

} // namespace OV::GP
