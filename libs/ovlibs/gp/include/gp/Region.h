#pragma once
// Region: a set of pixels held as non-overlapping rectangles in y-x banded order (sorted by top,
// then left; rectangles of one band share top and bottom), with union, subtraction, intersection,
// translation and a rectangle test. A region of one rectangle may be held by its extents alone,
// without any list item. List items come from one process-wide block pool (Region::s_heap) that
// exists between the first Region::init and the last Region::deInit; every take and return goes
// through the pool's recursive mutex, so regions may be built on several threads at once. A region
// object itself is not synchronised: one thread at a time.

#include "gp/RegularAllocator.h"

#include <cstdint>

namespace OV::GP {

// Right and bottom are exclusive.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool isEmpty() const noexcept { return left >= right || top >= bottom; }
    bool operator==(const Rect&) const = default;
};

namespace DETAIL {

template <class T>
struct ListItem {
    ListItem* prev = nullptr;
    ListItem* next = nullptr;
    T value;
};

// Doubly linked list of items; links only, owns nothing.
class ListBase {
public:
    using Item = ListItem<Rect>;

    Item* first() const noexcept { return m_first; }
    Item* last() const noexcept { return m_last; }

protected:
    void linkBefore(Item* item, Item* before) noexcept;
    void unlink(Item* item) noexcept;

    Item* m_first = nullptr;
    Item* m_last = nullptr;
};

// A list that owns its items and returns them to the region pool.
class OwnerListImpl : public ListBase {
public:
    OwnerListImpl() = default;
    OwnerListImpl(const OwnerListImpl&) = delete;
    OwnerListImpl& operator=(const OwnerListImpl&) = delete;
};

class CountedListImpl : public OwnerListImpl {
public:
    CountedListImpl() = default;
    ~CountedListImpl() { clear(); }

    std::uint32_t count() const noexcept { return m_count; }
    // Inserts before `before`; null appends.
    void insert(Item* item, Item* before) noexcept;
    void append(Item* item) noexcept { insert(item, nullptr); }
    // Unlinks the item and returns it to the pool.
    void remove(Item* item) noexcept;
    void clear() noexcept;
    // Returns this list's items to the pool, takes over the other's and leaves it empty.
    void expropriate(CountedListImpl& other) noexcept;

private:
    std::uint32_t m_count = 0;
};

} // namespace DETAIL

class Region {
public:
    using Item = DETAIL::ListItem<Rect>;

    // testRect results.
    enum : int { kRectIn = 0, kRectOut = 1, kRectPart = 2 };

    Region() = default;
    // A region of the one rectangle, in extents-only form (empty for an empty rectangle).
    explicit Region(const Rect& rect) noexcept;
    ~Region() = default;
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    // Counted start-up and shut-down of the item pool (the UI toolkit's library start-up).
    static bool init();
    static void deInit();

    // result = a ∪ b, a − b, a ∩ b; result may be a or b. Throw std::bad_alloc when the pool
    // cannot grow (the result keeps what it had built).
    static void add(Region& result, const Region& a, const Region& b);
    static void sub(Region& result, const Region& a, const Region& b);
    static void intersect(Region& result, const Region& a, const Region& b);

    void intersect(const Rect& rect);
    void sub(const Rect& rect);
    // this ∪ rect, incrementally: keeps banded order but may leave touching bands unmerged.
    void addFast(const Rect& rect);
    void moveBy(std::int32_t dx, std::int32_t dy) noexcept;
    int testRect(const Rect& rect) const noexcept;

    void copyTo(Region& destination) const;
    void expropriate(Region& source) noexcept;

    bool isEmpty() const noexcept { return m_list.count() == 0 && m_extents.isEmpty(); }
    const Rect& extents() const noexcept { return m_extents; }
    std::uint32_t itemCount() const noexcept { return m_list.count(); }
    const Item* firstItem() const noexcept { return m_list.first(); }

    static void implDeleteItem(Item* item) noexcept;
    static Item* implNewItem(const Rect& rect);

    static DA::RegularAllocator s_heap;
    static std::int32_t s_iInitCnt;

private:
    using OverlapFn = void (*)(Region& result, const Item* a, const Item* aEnd, const Item* b,
                               const Item* bEnd, std::int32_t y1, std::int32_t y2);

    static void operation(Region& result, const Region& a, const Region& b, OverlapFn overlap, bool keepA,
                          bool keepB);
    static void unionOverlapped(Region& result, const Item* a, const Item* aEnd, const Item* b, const Item* bEnd,
                                std::int32_t y1, std::int32_t y2);
    static void subtractOverlapped(Region& result, const Item* a, const Item* aEnd, const Item* b,
                                   const Item* bEnd, std::int32_t y1, std::int32_t y2);
    static void intersectOverlapped(Region& result, const Item* a, const Item* aEnd, const Item* b,
                                    const Item* bEnd, std::int32_t y1, std::int32_t y2);
    // Merges the band just appended at `current` into the band at `previous` when possible;
    // returns the start of the band that is now last.
    Item* coalesce(Item* previous, Item* current) noexcept;
    void appendRect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b);
    void computeExtents() noexcept;
    void clearItems() noexcept;

    bool checkTrivials(const Rect& rect);
    void mergeInBands(const Rect& rect);
    Item* insertRectBeforeCurrentBand(const Rect& piece, Item* bandStart);
    void setSingleBandItemTop(Item* item, std::int32_t top) noexcept;
    // Returns the band's first item afterwards.
    Item* mergeRectInBand(Item* bandStart, Item* bandEnd, std::int32_t left, std::int32_t right);
    void mergePreviousBand(Item* bandStart) noexcept;

    DETAIL::CountedListImpl m_list;
    Rect m_extents;
};

} // namespace OV::GP
