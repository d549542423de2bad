#pragma once
// Fixed-size block allocator over packets of equal slots. Packets grow geometrically up to a
// limit; an empty packet other than the first is returned at once, the first one never, so a
// steady state causes no heap traffic. Has no lock of its own: derived pools carry the mutex
// that their users hold around allocate() and deallocate().

#include "gp/ResourceTracker.h"

#include <cstddef>
#include <cstdint>

namespace OV::GP::DETAIL {

class RegularAllocatorBase {
public:
    enum : std::uint32_t {
        kFlagSinglePacket = 1u << 0, // no growth once a packet exists
        kFlagAlign32 = 1u << 2,      // slots start on a 32-byte boundary (24 extra bytes per packet)
    };

    // Layout the owner chooses before first use.
    struct Config {
        std::size_t objectSize = 0;
        std::size_t slotSize = 0;         // slot header + object, aligned
        std::size_t slotHeaderSize = 8;   // object pointer = slot + this; holds the packet link
        std::size_t packetHeaderSize = 56;
        std::size_t nextPacketSlots = 0;  // slots of the first packet
        std::size_t largestPacketSlots = 0;
        std::size_t packetSlotLimit = 0;
        std::uint32_t flags = 0;
    };

    constexpr RegularAllocatorBase() noexcept = default;
    RegularAllocatorBase(const RegularAllocatorBase&) = delete;
    RegularAllocatorBase& operator=(const RegularAllocatorBase&) = delete;

    virtual void* allocatePacket(std::size_t bytes) = 0;
    virtual void deallocatePacket(void* packet) = 0;
    virtual ~RegularAllocatorBase() = default;

    // Stores the layout; false (nothing changed) when it cannot work: a slot header too small for
    // the packet link, a slot smaller than header + object, a packet header smaller than the
    // bookkeeping, a first packet of no slots, or misaligned 32-byte slots.
    bool configure(const Config& config) noexcept;
    bool isInitialised() const noexcept { return m_initialised; }
    void setInitialised(bool initialised) noexcept { m_initialised = initialised; }

    // A new packet at the front of all packets and the end of those with free slots, or null when
    // growth is not allowed or no memory was given.
    void* allocNewPacket() noexcept;
    // A slot of the configured size (the argument is not used). Throws std::bad_alloc when no
    // packet has a free slot and none can be added.
    void* allocate(std::size_t size);
    // Null is ignored.
    void deallocate(void* object) noexcept;
    // Returns every packet to its source, live objects included (shut-down).
    void releaseAllPackets() noexcept;

    std::size_t objectSize() const noexcept { return m_objectSize; }
    std::size_t slotSize() const noexcept { return m_slotSize; }
    std::size_t nextPacketSlots() const noexcept { return m_nextPacketSlots; }
    std::size_t largestPacketSlots() const noexcept { return m_largestPacketSlots; }
    std::size_t allocatedBytes() const noexcept { return m_allocatedBytes; }
    std::size_t packetCount() const noexcept;

    TUResourceTracker& tracker() noexcept { return m_tracker; }

private:
    struct Packet;
    Packet* packetOf(void* slot) const noexcept;

    std::size_t m_objectSize = 0;
    std::size_t m_slotSize = 0;
    std::size_t m_nextPacketSlots = 0;
    std::size_t m_largestPacketSlots = 0;
    std::size_t m_packetSlotLimit = 0;
    std::size_t m_allocatedBytes = 0;
    std::size_t m_packetHeaderSize = 0;
    std::size_t m_slotHeaderSize = 0;
    std::uint32_t m_flags = 0;
    bool m_initialised = false;
    Packet* m_allFirst = nullptr;
    Packet* m_allLast = nullptr;
    Packet* m_freeFirst = nullptr;
    Packet* m_freeLast = nullptr;
    TUResourceTracker m_tracker;
};

} // namespace OV::GP::DETAIL
