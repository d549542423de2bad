/*
 * Hands out fixed-size slots carved from larger packets that allocatePacket supplies. Every packet
 * is on the all list, newest first, and those with a free slot are also on the free list, whose
 * head serves the next allocation. The first word of a slot links to the next free slot while it
 * is free and points to its packet while it is in use, so deallocate finds the packet without a
 * search. configure must succeed before the first allocation, and nothing here locks.
 */
#include "gp/RegularAllocatorBase.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace OV::GP::DETAIL {

// Bookkeeping at the start of every packet (56 bytes).
struct RegularAllocatorBase::Packet {
    Packet* allNext;
    Packet* allPrev;
    Packet* freeNext;
    Packet* freePrev;
    // Null exactly when the packet is full, which is also when it is off the free list.
    void* firstFree;
    std::size_t used;
    std::size_t slots;
};

namespace {

constexpr std::size_t kAlignPadding = 24;

void*& linkOf(void* slot) noexcept
{
    return *static_cast<void**>(slot);
}

} // namespace

// All checks come before the first assignment, so a rejected configuration changes nothing. Sizes
// must stay as they are while packets exist, because deallocate works out slot addresses and
// packet bytes from them.
bool RegularAllocatorBase::configure(const Config& config) noexcept
{
    const bool align32 = (config.flags & kFlagAlign32) != 0;
    // The header must hold a pointer, as its first word is the free link or the owning packet.
    if (config.slotHeaderSize < sizeof(void*) || config.slotHeaderSize % alignof(void*) != 0)
        return false;
    if (config.slotSize < config.slotHeaderSize + config.objectSize || config.slotSize % alignof(void*) != 0)
        return false;
    if (config.packetHeaderSize < sizeof(Packet) || config.packetHeaderSize % alignof(void*) != 0)
        return false;
    if (config.nextPacketSlots == 0 || config.packetSlotLimit == 0)
        return false;
    if (align32 && config.slotSize % 32 != 0)
        return false;
    m_objectSize = config.objectSize;
    m_slotSize = config.slotSize;
    m_slotHeaderSize = config.slotHeaderSize;
    m_packetHeaderSize = config.packetHeaderSize;
    m_nextPacketSlots = config.nextPacketSlots;
    m_largestPacketSlots = config.largestPacketSlots;
    m_packetSlotLimit = config.packetSlotLimit;
    m_flags = config.flags;
    return true;
}

void* RegularAllocatorBase::allocNewPacket() noexcept
{
    if ((m_flags & kFlagSinglePacket) && m_allFirst)
        return nullptr;
    const std::size_t n = m_nextPacketSlots;
    if (n == 0 || m_slotSize == 0)
        return nullptr;
    const std::size_t extra = m_packetHeaderSize + ((m_flags & kFlagAlign32) ? kAlignPadding : 0);
    // Rejects a slot count whose byte total would wrap around and yield a packet that is too
    // small.
    if (n > (SIZE_MAX - extra) / m_slotSize)
        return nullptr;
    const std::size_t bytes = n * m_slotSize + extra;

    void* memory = nullptr;
    try {
        memory = allocatePacket(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!memory)
        return nullptr;

    auto* packet = new (memory) Packet{};
    packet->slots = n;
    m_allocatedBytes += bytes;

    packet->allNext = m_allFirst;
    if (m_allFirst)
        m_allFirst->allPrev = packet;
    else
        m_allLast = packet;
    m_allFirst = packet;

    packet->freePrev = m_freeLast;
    if (m_freeLast)
        m_freeLast->freeNext = packet;
    else
        m_freeFirst = packet;
    m_freeLast = packet;

    auto first = reinterpret_cast<std::uintptr_t>(memory) + m_packetHeaderSize;
    // The packet header keeps the address a multiple of 8, so rounding up to 32 skips at most the
    // 24 bytes reserved in extra: 0x1048 becomes 0x1060.
    if (m_flags & kFlagAlign32)
        first = (first + 31) & ~std::uintptr_t(31);
    auto* base = reinterpret_cast<std::byte*>(first);
    // The highest slot goes out first; each slot links to the one below it.
    void* below = nullptr;
    // With three slots, slot 0 links to null, 1 to 0 and 2 to 1, and firstFree ends up at slot 2.
    for (std::size_t i = 0; i < n; ++i) {
        void* slot = base + i * m_slotSize;
        linkOf(slot) = below;
        below = slot;
    }
    packet->firstFree = below;

    // Sizes double only when this packet is at least as large as any before: with a limit of 1024,
    // a first packet of 32 slots makes the next 64.
    m_largestPacketSlots = std::max(m_largestPacketSlots, n);
    if (n >= m_largestPacketSlots)
        m_nextPacketSlots = std::min(m_packetSlotLimit, 2 * n);
    return packet;
}

// The size argument is ignored; each call returns one slot of the configured size or throws
// std::bad_alloc.
void* RegularAllocatorBase::allocate(std::size_t)
{
    if (!m_freeFirst && !allocNewPacket())
        throw std::bad_alloc();
    Packet* packet = m_freeFirst;
    void* slot = packet->firstFree;
    // The link must be read before the next line overwrites the same word with the packet pointer.
    packet->firstFree = linkOf(slot);
    linkOf(slot) = packet;
    ++packet->used;
    // A packet that has just become full leaves the free list. It is always the head, so only the
    // head end needs mending.
    if (!packet->firstFree) {
        m_freeFirst = packet->freeNext;
        if (m_freeFirst)
            m_freeFirst->freePrev = nullptr;
        else
            m_freeLast = nullptr;
        packet->freeNext = packet->freePrev = nullptr;
    }
    return static_cast<std::byte*>(slot) + m_slotHeaderSize;
}

// Null is ignored. Other pointers must come from allocate on this object and still be in use,
// since the word below the payload is followed unchecked.
void RegularAllocatorBase::deallocate(void* object) noexcept
{
    if (!object)
        return;
    void* slot = static_cast<std::byte*>(object) - m_slotHeaderSize;
    auto* packet = static_cast<Packet*>(linkOf(slot));
    const bool wasFull = packet->firstFree == nullptr;
    linkOf(slot) = packet->firstFree;
    packet->firstFree = slot;
    // Relinking comes before the empty test because a one-slot packet goes from full to empty in
    // this single call, and the unlinking below expects it on the free list.
    if (wasFull) {
        packet->freeNext = nullptr;
        packet->freePrev = m_freeLast;
        if (m_freeLast)
            m_freeLast->freeNext = packet;
        else
            m_freeFirst = packet;
        m_freeLast = packet;
    }
    --packet->used;

    // The oldest packet (last of the newest-first list) is kept, so a steady state never goes
    // back to the heap.
    if (packet->used != 0 || packet == m_allLast)
        return;
    // Must mirror the size computed in allocNewPacket, or m_allocatedBytes drifts.
    const std::size_t bytes = packet->slots * m_slotSize + m_packetHeaderSize
                              + ((m_flags & kFlagAlign32) ? kAlignPadding : 0);
    m_allocatedBytes -= bytes;
    // Falls back one doubling: after packets of 32 and 64 the next would be 128, but freeing the
    // 64 makes it 64 again.
    if (packet->slots == m_largestPacketSlots)
        m_nextPacketSlots = m_largestPacketSlots;

    (packet->allPrev ? packet->allPrev->allNext : m_allFirst) = packet->allNext;
    (packet->allNext ? packet->allNext->allPrev : m_allLast) = packet->allPrev;
    (packet->freePrev ? packet->freePrev->freeNext : m_freeFirst) = packet->freeNext;
    (packet->freeNext ? packet->freeNext->freePrev : m_freeLast) = packet->freePrev;
    deallocatePacket(packet);
}

// Frees packets even if slots are still in use, so pointers to those slots dangle afterwards and
// no destructors of the objects run.
void RegularAllocatorBase::releaseAllPackets() noexcept
{
    Packet* packet = m_allFirst;
    while (packet) {
        // Read before the release, since the link lives inside the packet.
        Packet* next = packet->allNext;
        deallocatePacket(packet);
        packet = next;
    }
    m_allFirst = m_allLast = m_freeFirst = m_freeLast = nullptr;
    m_allocatedBytes = 0;
}

std::size_t RegularAllocatorBase::packetCount() const noexcept
{
    std::size_t count = 0;
    for (const Packet* packet = m_allFirst; packet; packet = packet->allNext)
        ++count;
    return count;
}

} // namespace OV::GP::DETAIL
