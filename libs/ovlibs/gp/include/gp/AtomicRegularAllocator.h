#pragma once
// Lock-free pool of equal slots for objects that threads, the audio thread included, create and
// free without blocking. Allocation and free are a compare-and-swap on the free-list head; only
// growth (the free list ran dry) calls the general heap. Packets are kept until destruction, so a
// slot's link word stays readable even while another thread takes the slot.
//
// Both list heads are tagged words: a 48-bit pointer and a 16-bit change counter in the top bits,
// bumped by every successful swap, so a head that was popped and pushed back between another
// thread's read and its swap (ABA) makes that swap fail instead of corrupting the list.
// Owned by one object; allocate()/deallocate() from any thread; destruction only once no thread
// uses the pool.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace OV::GP::Atomic {

class RegularAllocator {
public:
    enum : std::uint32_t { kFlagAlign32 = 1u << 2 };

    RegularAllocator(std::size_t objectSize, std::size_t initialSlots, std::size_t growthSlots, std::uint32_t flags);
    virtual ~RegularAllocator();
    RegularAllocator(const RegularAllocator&) = delete;
    RegularAllocator& operator=(const RegularAllocator&) = delete;

    // [any thread] Pushes a chain of n new slots; false when the heap gave no memory.
    bool allocNewPacket(std::size_t slots) noexcept;

    // [any thread, audio included while the pool has free slots] Throws std::bad_alloc when the
    // pool is dry and cannot grow.
    void* allocate()
    {
        for (;;) {
            if (void* object = tryAllocate())
                return object;
            if (!allocNewPacket(m_growthSlots))
                throw std::bad_alloc();
        }
    }
    // [any thread] Null when the free list is empty; never calls the heap.
    void* tryAllocate() noexcept
    {
        std::uint64_t head = m_freeHead.load(std::memory_order_acquire);
        while (Slot* slot = pointerOf<Slot>(head)) {
            Slot* next = slot->next.load(std::memory_order_relaxed);
            if (m_freeHead.compare_exchange_weak(head, tagged(next, head), std::memory_order_acquire,
                                                 std::memory_order_acquire))
                return reinterpret_cast<std::byte*>(slot) + m_headerSize;
        }
        return nullptr;
    }
    // [any thread] Null is ignored.
    void deallocate(void* object) noexcept
    {
        if (!object)
            return;
        Slot* slot = reinterpret_cast<Slot*>(static_cast<std::byte*>(object) - m_headerSize);
        pushChain(slot, slot);
    }

    std::size_t objectSize() const noexcept { return m_objectSize; }
    std::size_t slotSize() const noexcept { return m_slotSize; }
    std::size_t headerSize() const noexcept { return m_headerSize; }
    std::size_t growthSlots() const noexcept { return m_growthSlots; }

private:
    struct Slot {
        std::atomic<Slot*> next;
    };
    struct Packet {
        Packet* next;
    };

    static constexpr std::uint64_t kPointerMask = (std::uint64_t(1) << 48) - 1;

    template <typename T>
    static T* pointerOf(std::uint64_t word) noexcept
    {
        return reinterpret_cast<T*>(static_cast<std::uintptr_t>(word & kPointerMask));
    }
    // The new head word: pointer p with the counter of `previous` plus one.
    static std::uint64_t tagged(const void* p, std::uint64_t previous) noexcept
    {
        const std::uint64_t counter = ((previous >> 48) + 1) << 48;
        return counter | (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)) & kPointerMask);
    }
    void pushChain(Slot* first, Slot* last) noexcept
    {
        std::uint64_t head = m_freeHead.load(std::memory_order_relaxed);
        do {
            last->next.store(pointerOf<Slot>(head), std::memory_order_relaxed);
        } while (!m_freeHead.compare_exchange_weak(head, tagged(first, head), std::memory_order_release,
                                                   std::memory_order_relaxed));
    }

    std::size_t m_objectSize;
    std::size_t m_slotSize;
    std::size_t m_growthSlots;
    std::uint32_t m_flags;
    std::size_t m_headerSize;
    bool m_ownsPackets = true;
    std::atomic<std::uint64_t> m_packetHead{0};
    std::atomic<std::uint64_t> m_freeHead{0};
};

} // namespace OV::GP::Atomic
