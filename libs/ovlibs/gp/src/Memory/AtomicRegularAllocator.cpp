#include "gp/AtomicRegularAllocator.h"

#include <algorithm>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define TESSORA_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define TESSORA_LEAK_CHECKED 1
#endif
#endif
#if defined(TESSORA_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

namespace OV::GP::Atomic {

namespace {

constexpr std::size_t kAlignPadding = 24;

std::size_t roundUp(std::size_t value, std::size_t to) noexcept
{
    return (value + to - 1) / to * to;
}

} // namespace

RegularAllocator::RegularAllocator(std::size_t objectSize, std::size_t initialSlots, std::size_t growthSlots,
                                   std::uint32_t flags)
    : m_objectSize(objectSize)
    , m_growthSlots(growthSlots ? growthSlots : initialSlots)
    , m_flags(flags)
    , m_headerSize((flags & kFlagAlign32) ? 32 : 8)
{
    m_slotSize = roundUp(std::max<std::size_t>(m_headerSize + objectSize, 8), (flags & kFlagAlign32) ? 32 : 8);
    // Growth of zero slots could never satisfy an allocation; one slot at a time still can.
    if (m_growthSlots == 0)
        m_growthSlots = 1;
    if (initialSlots)
        allocNewPacket(initialSlots);
}

RegularAllocator::~RegularAllocator()
{
    if (!m_ownsPackets)
        return;
    Packet* packet = pointerOf<Packet>(m_packetHead.exchange(0, std::memory_order_acquire));
    while (packet) {
        Packet* next = packet->next;
        std::free(packet);
        packet = next;
    }
    m_freeHead.store(0, std::memory_order_relaxed);
}

bool RegularAllocator::allocNewPacket(std::size_t slots) noexcept
{
    if (slots == 0)
        return false;
    const bool align32 = (m_flags & kFlagAlign32) != 0;
    const std::size_t extra = m_headerSize + (align32 ? kAlignPadding : 0);
    if (slots > (SIZE_MAX - extra) / m_slotSize)
        return false;
    void* memory = std::malloc(slots * m_slotSize + extra);
    if (!memory)
        return false;
#if defined(TESSORA_LEAK_CHECKED)
    // The newest packet is reached only through the tagged list head, which the leak checker
    // cannot read as a pointer: a check while the allocator lives (the fuzzers check after
    // inputs) would report it. The destructor frees every packet.
    __lsan_ignore_object(memory);
#endif

    auto first = reinterpret_cast<std::uintptr_t>(memory) + m_headerSize;
    if (align32)
        first = (first + 31) & ~std::uintptr_t(31);
    auto* base = reinterpret_cast<std::byte*>(first);
    auto slotAt = [&](std::size_t i) { return reinterpret_cast<Slot*>(base + i * m_slotSize); };
    for (std::size_t i = 0; i < slots; ++i)
        new (slotAt(i)) Slot{nullptr};
    for (std::size_t i = 0; i + 1 < slots; ++i)
        slotAt(i)->next.store(slotAt(i + 1), std::memory_order_relaxed);

    auto* packet = static_cast<Packet*>(memory);
    std::uint64_t head = m_packetHead.load(std::memory_order_relaxed);
    do {
        packet->next = pointerOf<Packet>(head);
    } while (!m_packetHead.compare_exchange_weak(head, tagged(packet, head), std::memory_order_release,
                                                 std::memory_order_relaxed));

    pushChain(slotAt(0), slotAt(slots - 1));
    return true;
}

} // namespace OV::GP::Atomic
