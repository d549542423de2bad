/*
 * Checks a fixed-size slot allocator by the addresses it hands out, its packet count and its byte
 * total. The tests start from the layout made by smallPool and change single fields of it, while
 * Pool configures the allocator, marks it initialised and makes the first packet before take draws
 * objects. Expected byte totals are slots times slot size plus the packet header, so a change to
 * the layout has to be carried into the constants and sums as well.
 */
#include "gp/RegularAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

using OV::GP::DA::RegularAllocator;
using Config = OV::GP::DETAIL::RegularAllocatorBase::Config;

namespace {

// The 8-byte slot header and the 32-byte object fill the 40-byte slot exactly, so a slot any
// smaller makes configure refuse the layout.
Config smallPool(std::uint32_t flags = 0)
{
    Config c;
    c.objectSize = 32;
    c.slotSize = 40;
    c.slotHeaderSize = 8;
    c.packetHeaderSize = 56;
    c.nextPacketSlots = 40;
    c.largestPacketSlots = 0;
    c.packetSlotLimit = 512;
    c.flags = flags;
    return c;
}

struct Pool {
    explicit Pool(Config c = smallPool())
    {
        EXPECT_TRUE(heap.configure(c));
        heap.setInitialised(true);
        // This packet takes the 40 slots from the configuration, so tests start with a packet
        // count of 1 and a next size of 80.
        EXPECT_NE(heap.allocNewPacket(), nullptr);
    }
    std::vector<void*> take(std::size_t n)
    {
        std::vector<void*> v;
        for (std::size_t i = 0; i < n; ++i)
            v.push_back(heap.allocate(32));
        return v;
    }
    RegularAllocator heap;
};

// 40 slots of 40 bytes and the 56-byte header make 1656 bytes; the 80-slot packet below comes to
// 3256.
constexpr std::size_t kPacketBytes40 = 40 * 40 + 56;
constexpr std::size_t kPacketBytes80 = 80 * 40 + 56;

} // namespace

TEST(RegularAllocator, HandsOutTheHighestSlotFirstAndDownwards)
{
    Pool p;
    // Forty objects empty the first packet without opening a second, so neighbours in the list are
    // also neighbours in memory.
    const auto objects = p.take(40);
    for (std::size_t i = 1; i < objects.size(); ++i)
        EXPECT_EQ(static_cast<char*>(objects[i - 1]) - static_cast<char*>(objects[i]), 40) << i;
    EXPECT_EQ(p.heap.packetCount(), 1u);
}

TEST(RegularAllocator, GrowsByDoublingAndReturnsOnlyLaterPackets)
{
    Pool p;
    auto first = p.take(40);
    EXPECT_EQ(p.heap.allocatedBytes(), kPacketBytes40);
    auto second = p.take(1); // the 41st object
    EXPECT_EQ(p.heap.packetCount(), 2u);
    EXPECT_EQ(p.heap.allocatedBytes(), kPacketBytes40 + kPacketBytes80);
    // With the 41st object this makes 80, which fills the second packet to its last slot.
    auto rest = p.take(79);
    EXPECT_EQ(p.heap.packetCount(), 2u); // the second packet holds 80
    // The 41st object lives in the second packet too; left out, it would keep that packet in use
    // and the count would stay at 2.
    rest.push_back(second[0]);

    for (void* o : rest)
        p.heap.deallocate(o);
    EXPECT_EQ(p.heap.packetCount(), 1u);
    EXPECT_EQ(p.heap.allocatedBytes(), kPacketBytes40);
    EXPECT_EQ(p.heap.nextPacketSlots(), 80u); // the freed size comes back next time

    // The first packet stays even once all its objects are back, so count and bytes do not drop
    // below one packet.
    for (void* o : first)
        p.heap.deallocate(o);
    EXPECT_EQ(p.heap.packetCount(), 1u);
    EXPECT_EQ(p.heap.allocatedBytes(), kPacketBytes40);

    // Freed slots are reused before any new packet.
    auto again = p.take(40);
    EXPECT_EQ(p.heap.packetCount(), 1u);
    for (void* o : again)
        p.heap.deallocate(o);
    p.heap.deallocate(nullptr);
}

TEST(RegularAllocator, PacketSizeStopsAtTheLimit)
{
    Config c = smallPool();
    c.packetSlotLimit = 100;
    Pool p(c);
    // The packets hold 40, 80 and then 100 slots, as doubling to 160 is cut to the limit; the one
    // extra object opens a fourth packet of 100.
    p.take(40 + 80 + 100 + 1);
    EXPECT_EQ(p.heap.packetCount(), 4u);
    EXPECT_EQ(p.heap.nextPacketSlots(), 100u);
    EXPECT_EQ(p.heap.allocatedBytes(), kPacketBytes40 + kPacketBytes80 + 2 * (100 * 40 + 56));
}

TEST(RegularAllocator, SinglePacketPoolThrowsWhenFull)
{
    Pool p(smallPool(OV::GP::DETAIL::RegularAllocatorBase::kFlagSinglePacket));
    p.take(40);
    // A full pool is reported in two ways: allocate throws, while allocNewPacket returns null.
    EXPECT_THROW(p.heap.allocate(32), std::bad_alloc);
    EXPECT_EQ(p.heap.allocNewPacket(), nullptr);
    EXPECT_EQ(p.heap.packetCount(), 1u);
}

TEST(RegularAllocator, AlignedSlotsStartOn32ByteBoundaries)
{
    Config c = smallPool(OV::GP::DETAIL::RegularAllocatorBase::kFlagAlign32);
    // A 32-byte header puts the object 32 bytes into its slot, and the 64-byte step keeps that
    // alignment from one slot to the next.
    c.slotSize = 64;
    c.slotHeaderSize = 32;
    Pool p(c);
    // One hundred objects reach into the second packet, so the alignment is checked in both.
    for (void* o : p.take(100))
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(o) % 32, 0u);
    // An aligned packet takes 24 bytes more than its slots and header: 2640 and 5200 bytes here.
    EXPECT_EQ(p.heap.allocatedBytes(), (40 * 64 + 56 + 24) + (80 * 64 + 56 + 24));
}

TEST(RegularAllocator, RejectsLayoutsThatCannotWork)
{
    struct Case {
        const char* label;
        void (*change)(Config&);
    };
    // Each change breaks one rule of a layout that is otherwise accepted. The last case keeps
    // 40-byte slots, which are no multiple of 32.
    const Case cases[] = {
        {"slot smaller than header + object", [](Config& c) { c.slotSize = 32; }},
        {"no room for the packet link", [](Config& c) { c.slotHeaderSize = 0; }},
        {"packet header too small", [](Config& c) { c.packetHeaderSize = 16; }},
        {"empty first packet", [](Config& c) { c.nextPacketSlots = 0; }},
        {"no packet limit", [](Config& c) { c.packetSlotLimit = 0; }},
        {"misaligned 32-byte slots", [](Config& c) { c.flags = OV::GP::DETAIL::RegularAllocatorBase::kFlagAlign32; }},
    };
    for (const Case& k : cases) {
        RegularAllocator heap;
        Config c = smallPool();
        k.change(c);
        EXPECT_FALSE(heap.configure(c)) << k.label;
        // A refused configuration must also leave the allocator unable to make packets.
        EXPECT_EQ(heap.allocNewPacket(), nullptr) << k.label;
    }
}

TEST(RegularAllocator, ObjectsKeepTheirContentsWhileOthersComeAndGo)
{
    Pool p;
    std::vector<std::uint64_t*> live;
    for (std::uint64_t i = 0; i < 300; ++i) {
        auto* o = static_cast<std::uint64_t*>(p.heap.allocate(32));
        // The four words fill the whole object with consecutive numbers, so a stray write into one
        // of them breaks the run.
        for (int w = 0; w < 4; ++w)
            o[w] = i * 4 + w;
        live.push_back(o);
        if (i % 3 == 0) {
            // Freeing from the middle of the list mixes reused slots with fresh ones. One object
            // in three goes, which leaves 200 live at the end.
            p.heap.deallocate(live[live.size() / 2]);
            live.erase(live.begin() + live.size() / 2);
        }
    }
    for (auto* o : live)
        for (int w = 1; w < 4; ++w)
            ASSERT_EQ(o[w], o[0] + w);
    // The packets go while those 200 objects are still live, so the pointers in the list must not
    // be used from here on.
    p.heap.releaseAllPackets();
    EXPECT_EQ(p.heap.packetCount(), 0u);
    EXPECT_EQ(p.heap.allocatedBytes(), 0u);
}
