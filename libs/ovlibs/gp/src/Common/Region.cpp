/*
 * Represents an area as rectangles with integer edges and computes unions, differences and
 * intersections of such areas. A region is a bounding rectangle plus a list sorted into horizontal
 * bands, top to bottom and left to right, where the rectangles of a band share top and bottom and
 * neither overlap nor touch. With at most one list item the bounding rectangle alone is the shape.
 * Two-region operations walk both lists band by band, while addFast splices one rectangle into the
 * existing list. List items come from one heap shared under its mutex; the regions themselves
 * carry no lock.
 */
#include "gp/Region.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace OV::GP {

namespace DETAIL {

// A null before puts the item at the end of the list. The item's own links are filled in first,
// because the last two assignments overwrite the neighbours' links they are read from.
void ListBase::linkBefore(Item* item, Item* before) noexcept
{
    item->next = before;
    item->prev = before ? before->prev : m_last;
    (item->prev ? item->prev->next : m_first) = item;
    (before ? before->prev : m_last) = item;
}

void ListBase::unlink(Item* item) noexcept
{
    (item->prev ? item->prev->next : m_first) = item->next;
    (item->next ? item->next->prev : m_last) = item->prev;
    item->prev = item->next = nullptr;
}

void CountedListImpl::insert(Item* item, Item* before) noexcept
{
    linkBefore(item, before);
    ++m_count;
}

// The list owns its items: taking one out also gives it back to the region heap. The pointer is
// dead afterwards, so a caller walking the list must fetch next beforehand.
void CountedListImpl::remove(Item* item) noexcept
{
    unlink(item);
    --m_count;
    Region::implDeleteItem(item);
}

// Frees the items without unlinking each one, since both ends and the count are reset after the
// loop.
void CountedListImpl::clear() noexcept
{
    Item* item = m_first;
    while (item) {
        Item* next = item->next;
        Region::implDeleteItem(item);
        item = next;
    }
    m_first = m_last = nullptr;
    m_count = 0;
}

void CountedListImpl::expropriate(CountedListImpl& other) noexcept
{
    // Without this check clear() would free the very items about to be taken over.
    if (&other == this)
        return;
    clear();
    m_first = other.m_first;
    m_last = other.m_last;
    m_count = other.m_count;
    other.m_first = other.m_last = nullptr;
    other.m_count = 0;
}

} // namespace DETAIL

DA::RegularAllocator Region::s_heap;
std::int32_t Region::s_iInitCnt = 0;

namespace {

using Item = Region::Item;

// Right and bottom edges are exclusive, so rectangles that merely share an edge do not overlap: 0
// to 10 and 10 to 20 give false.
bool overlaps(const Rect& a, const Rect& b) noexcept
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool contains(const Rect& outer, const Rect& inner) noexcept
{
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right
           && outer.bottom >= inner.bottom;
}

// A band has no marker of its own; it is a run of items with the same top, so neighbouring bands
// must differ in top. The result is the first item after the run, or null at the end of the list.
template <class I>
I* bandEndOf(I* start) noexcept
{
    I* item = start->next;
    while (item && item->value.top == start->value.top)
        item = item->next;
    return item;
}

// Same count and pairwise equal left and right edges.
bool sameEdges(const Item* a, const Item* aEnd, const Item* b, const Item* bEnd) noexcept
{
    for (; a != aEnd && b != bEnd; a = a->next, b = b->next) {
        if (a->value.left != b->value.left || a->value.right != b->value.right)
            return false;
    }
    return a == aEnd && b == bEnd;
}

} // namespace

// An empty rectangle leaves the default bounds rather than its own coordinates. No list item is
// made in either case, so this cannot fail for lack of memory.
Region::Region(const Rect& rect) noexcept
{
    if (!rect.isEmpty())
        m_extents = rect;
}

// Counts its callers; the heap is set up on the first call. The heap's mutex guards the count as
// well, so calls may come from several threads.
bool Region::init()
{
    std::lock_guard<DETAIL::RecursiveMutex> lock(s_heap.mutex());
    ++s_iInitCnt;
    if (s_iInitCnt == 1 && !s_heap.isInitialised()) {
        DETAIL::RegularAllocatorBase::Config config;
        config.objectSize = sizeof(Item);
        // With 64-bit pointers an item is two links of 8 bytes and four edges of 4 bytes, 32 in
        // all, and the 8-byte slot header makes 40. A new field in the item changes this sum.
        config.slotSize = 40;
        config.slotHeaderSize = 8;
        config.packetHeaderSize = 56;
        config.flags = 0;
        config.nextPacketSlots = 8192;
        config.largestPacketSlots = 8192;
        config.packetSlotLimit = 6710886;
        if (s_heap.configure(config)) {
            s_heap.allocNewPacket();
            s_heap.setInitialised(true);
        }
    }
    return true;
}

// Calls beyond the number of init calls are ignored. The last matching one releases the packets
// the items live in, so no region may still hold items by then.
void Region::deInit()
{
    std::lock_guard<DETAIL::RecursiveMutex> lock(s_heap.mutex());
    if (s_iInitCnt <= 0)
        return;
    if (--s_iInitCnt == 0 && s_heap.isInitialised()) {
        s_heap.releaseAllPackets();
        s_heap.setInitialised(false);
    }
}

Region::Item* Region::implNewItem(const Rect& rect)
{
    void* memory = nullptr;
    {
        // The lock covers the allocation alone; construction can follow outside it, since no other
        // thread knows the memory yet.
        std::lock_guard<DETAIL::RecursiveMutex> lock(s_heap.mutex());
        memory = s_heap.allocate(sizeof(Item));
    }
    return new (memory) Item{nullptr, nullptr, rect};
}

void Region::implDeleteItem(Item* item) noexcept
{
    if (!item)
        return;
    item->~Item();
    std::lock_guard<DETAIL::RecursiveMutex> lock(s_heap.mutex());
    s_heap.deallocate(item);
}

void Region::clearItems() noexcept
{
    m_list.clear();
}

void Region::appendRect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b)
{
    m_list.append(implNewItem(Rect{l, t, r, b}));
}

// The sort order says nothing about the side edges, which any band may supply, so the whole list
// is scanned.
void Region::computeExtents() noexcept
{
    const Item* item = m_list.first();
    if (!item) {
        m_extents = Rect{};
        return;
    }
    Rect e = item->value;
    for (item = item->next; item; item = item->next) {
        e.left = std::min(e.left, item->value.left);
        e.top = std::min(e.top, item->value.top);
        e.right = std::max(e.right, item->value.right);
        e.bottom = std::max(e.bottom, item->value.bottom);
    }
    m_extents = e;
}

// Joins the band just appended, which runs from current to the end of the list, to the band before
// it when the two touch and have the same left and right edges. Bands 0 to 10 and 10 to 20, both
// spanning 5 to 8, become one from 0 to 20. Returns the start of the last band, for comparison
// with the next one.
Region::Item* Region::coalesce(Item* previous, Item* current) noexcept
{
    if (!current)
        return previous; // the overlap produced nothing
    if (!previous || previous->value.bottom != current->value.top)
        return current;
    if (!sameEdges(previous, current, current, nullptr))
        return current;
    const std::int32_t bottom = current->value.bottom;
    for (Item* item = previous; item != current; item = item->next)
        item->value.bottom = bottom;
    while (current) {
        Item* next = current->next;
        m_list.remove(current);
        current = next;
    }
    return previous;
}

// Walks both band lists downwards, cutting them at each top and bottom edge. Stretches covered by
// one region alone are copied if keepA or keepB asks for it; shared stretches go to the overlap
// function. For a union of a at 0 to 10 and b at 5 to 15, a gives 0 to 5, the overlap function
// gets 5 to 10, and b's rest gives 10 to 15. The result must start empty and be neither input, as
// it grows while they are read.
void Region::operation(Region& result, const Region& a, const Region& b, OverlapFn overlap, bool keepA, bool keepB)
{
    // A region in extents-only form takes part as its one rectangle.
    const Item singleA{nullptr, nullptr, a.m_extents};
    const Item singleB{nullptr, nullptr, b.m_extents};
    const Item* r1 = a.m_list.count() ? a.m_list.first() : &singleA;
    const Item* r2 = b.m_list.count() ? b.m_list.first() : &singleB;

    Item* previousBand = nullptr;
    auto appendBand = [&result, &previousBand](const Item* start, const Item* end, std::int32_t top,
                                              std::int32_t bottom) {
        // Remembers the old end so that the new band's first item can be found after appending. If
        // nothing was appended this yields null, and coalesce keeps the previous band.
        Item* before = result.m_list.last();
        for (const Item* item = start; item != end; item = item->next)
            result.appendRect(item->value.left, top, item->value.right, bottom);
        previousBand = result.coalesce(previousBand, before ? before->next : result.m_list.first());
    };

    // From here on ybot is the bottom of the stretch already dealt with. Taking the maximum of it
    // and a band's top keeps a partly used band from being copied twice.
    std::int32_t ybot = std::min(r1->value.top, r2->value.top);
    while (r1 && r2) {
        const Item* r1End = bandEndOf(r1);
        const Item* r2End = bandEndOf(r2);
        std::int32_t ytop;
        if (r1->value.top < r2->value.top) {
            const std::int32_t top = std::max(r1->value.top, ybot);
            const std::int32_t bottom = std::min(r1->value.bottom, r2->value.top);
            if (keepA && top < bottom)
                appendBand(r1, r1End, top, bottom);
            ytop = r2->value.top;
        } else if (r2->value.top < r1->value.top) {
            const std::int32_t top = std::max(r2->value.top, ybot);
            const std::int32_t bottom = std::min(r2->value.bottom, r1->value.top);
            if (keepB && top < bottom)
                appendBand(r2, r2End, top, bottom);
            ytop = r1->value.top;
        } else {
            ytop = r1->value.top;
        }

        ybot = std::min(r1->value.bottom, r2->value.bottom);
        // Fails when the higher band ends at or above the start of the other one, so that there is
        // no shared stretch.
        if (ybot > ytop) {
            Item* before = result.m_list.last();
            overlap(result, r1, r1End, r2, r2End, ytop, ybot);
            previousBand = result.coalesce(previousBand, before ? before->next : result.m_list.first());
        }
        // A band is left only once its bottom is reached; the longer one stays for the next round.
        // With equal bottoms both move on.
        if (r1->value.bottom == ybot)
            r1 = r1End;
        if (r2->value.bottom == ybot)
            r2 = r2End;
    }

    const Item* rest = nullptr;
    if (r1 && keepA)
        rest = r1;
    else if (r2 && keepB)
        rest = r2;
    // At most one list is left over. Its first band may be partly used and may continue the last
    // band written, so it is clipped and coalesced; the bands after it already stand apart in
    // their source and are copied unchanged.
    if (rest) {
        const Item* restEnd = bandEndOf(rest);
        appendBand(rest, restEnd, std::max(rest->value.top, ybot), rest->value.bottom);
        for (const Item* item = restEnd; item; item = item->next)
            result.appendRect(item->value.left, item->value.top, item->value.right, item->value.bottom);
    }
    result.computeExtents();
}

// Merges the two bands by left edge while growing one open span from x1 to x2. Both bands hold at
// least one item, so the first call of next is valid.
void Region::unionOverlapped(Region& result, const Item* a, const Item* aEnd, const Item* b, const Item* bEnd,
                             std::int32_t y1, std::int32_t y2)
{
    std::int32_t x1;
    std::int32_t x2;
    auto next = [&]() -> const Item* {
        const Item* chosen;
        if (a != aEnd && (b == bEnd || a->value.left < b->value.left)) {
            chosen = a;
            a = a->next;
        } else {
            chosen = b;
            b = b->next;
        }
        return chosen;
    };
    const Item* first = next();
    x1 = first->value.left;
    x2 = first->value.right;
    while (a != aEnd || b != bEnd) {
        const Item* item = next();
        // Strictly greater, so touching spans join: 0 to 5 and 5 to 10 give 0 to 10. testRect
        // relies on rectangles of a band never touching.
        if (item->value.left > x2) {
            result.appendRect(x1, y1, x2, y2);
            x1 = item->value.left;
            x2 = item->value.right;
        } else {
            x2 = std::max(x2, item->value.right);
        }
    }
    result.appendRect(x1, y1, x2, y2);
}

// Here x1 is the left end of what remains of the current rectangle of a. With a at 0 to 100 and b
// at 20 to 30 and 50 to 60, the loop emits 0 to 20 and 30 to 50, and the closing loop emits 60 to
// 100.
void Region::subtractOverlapped(Region& result, const Item* a, const Item* aEnd, const Item* b, const Item* bEnd,
                                std::int32_t y1, std::int32_t y2)
{
    std::int32_t x1 = a->value.left;
    auto advanceA = [&] {
        a = a->next;
        if (a != aEnd)
            x1 = a->value.left;
    };
    while (a != aEnd && b != bEnd) {
        if (b->value.right <= x1) {
            b = b->next;
        } else if (b->value.left <= x1) {
            x1 = b->value.right;
            // When b's rectangle reaches past the end of a's, b stays in place, because it may
            // cover part of the next rectangle of a too.
            if (x1 >= a->value.right)
                advanceA();
            else
                b = b->next;
        } else if (b->value.left < a->value.right) {
            result.appendRect(x1, y1, b->value.left, y2);
            x1 = b->value.right;
            if (x1 >= a->value.right)
                advanceA();
            else
                b = b->next;
        } else {
            if (x1 < a->value.right)
                result.appendRect(x1, y1, a->value.right, y2);
            advanceA();
        }
    }
    while (a != aEnd) {
        if (x1 < a->value.right)
            result.appendRect(x1, y1, a->value.right, y2);
        advanceA();
    }
}

void Region::intersectOverlapped(Region& result, const Item* a, const Item* aEnd, const Item* b,
                                 const Item* bEnd, std::int32_t y1, std::int32_t y2)
{
    while (a != aEnd && b != bEnd) {
        const std::int32_t x1 = std::max(a->value.left, b->value.left);
        const std::int32_t x2 = std::min(a->value.right, b->value.right);
        if (x1 < x2)
            result.appendRect(x1, y1, x2, y2);
        // The rectangle that ends first is used up, while the other may still meet the next one.
        // For a at 0 to 10 and 20 to 30 and b at 5 to 25, this gives 5 to 10, then 20 to 25.
        const bool advanceA = a->value.right == x2;
        if (b->value.right == x2)
            b = b->next;
        if (advanceA)
            a = a->next;
    }
}

void Region::add(Region& result, const Region& a, const Region& b)
{
    // These shortcuts avoid the band walk: an operand that adds nothing, or one plain rectangle
    // enclosing the other region. copyTo ignores a copy onto itself, so the result may be either
    // operand.
    if (&a == &b || b.isEmpty()) {
        a.copyTo(result);
        return;
    }
    if (a.isEmpty()) {
        b.copyTo(result);
        return;
    }
    if (a.m_list.count() <= 1 && !a.m_extents.isEmpty() && contains(a.m_extents, b.m_extents)) {
        a.copyTo(result);
        return;
    }
    if (b.m_list.count() <= 1 && !b.m_extents.isEmpty() && contains(b.m_extents, a.m_extents)) {
        b.copyTo(result);
        return;
    }
    // Clearing the result would destroy an operand here, so the answer is built apart and its
    // items are then moved over without copying.
    if (&result == &a || &result == &b) {
        Region built;
        operation(built, a, b, &unionOverlapped, true, true);
        result.expropriate(built);
    } else {
        result.clearItems();
        result.m_extents = Rect{};
        operation(result, a, b, &unionOverlapped, true, true);
    }
}

void Region::sub(Region& result, const Region& a, const Region& b)
{
    // With the bounds apart nothing can be removed. When a and b are the same region the walk runs
    // and leaves an empty result.
    if (a.isEmpty() || b.isEmpty() || !overlaps(a.m_extents, b.m_extents)) {
        a.copyTo(result);
        return;
    }
    if (&result == &a || &result == &b) {
        Region built;
        operation(built, a, b, &subtractOverlapped, true, false);
        result.expropriate(built);
    } else {
        result.clearItems();
        result.m_extents = Rect{};
        operation(result, a, b, &subtractOverlapped, true, false);
    }
}

void Region::intersect(Region& result, const Region& a, const Region& b)
{
    if (a.isEmpty() || b.isEmpty() || !overlaps(a.m_extents, b.m_extents)) {
        result.clearItems();
        result.m_extents = Rect{};
        return;
    }
    if (&a == &b) {
        a.copyTo(result);
        return;
    }
    // Two plain rectangles meet in one rectangle, so the answer fits in the bounds and takes no
    // item from the heap.
    if (a.m_list.count() <= 1 && b.m_list.count() <= 1) {
        const Rect r{std::max(a.m_extents.left, b.m_extents.left), std::max(a.m_extents.top, b.m_extents.top),
                     std::min(a.m_extents.right, b.m_extents.right),
                     std::min(a.m_extents.bottom, b.m_extents.bottom)};
        result.clearItems();
        result.m_extents = r.isEmpty() ? Rect{} : r;
        return;
    }
    if (a.m_list.count() <= 1 && contains(a.m_extents, b.m_extents)) {
        b.copyTo(result);
        return;
    }
    if (b.m_list.count() <= 1 && contains(b.m_extents, a.m_extents)) {
        a.copyTo(result);
        return;
    }
    if (&result == &a || &result == &b) {
        Region built;
        operation(built, a, b, &intersectOverlapped, false, false);
        result.expropriate(built);
    } else {
        result.clearItems();
        result.m_extents = Rect{};
        operation(result, a, b, &intersectOverlapped, false, false);
    }
}

void Region::intersect(const Rect& rect)
{
    const Region other(rect);
    intersect(*this, *this, other);
}

void Region::sub(const Rect& rect)
{
    const Region other(rect);
    sub(*this, *this, other);
}

// Shifting all edges by the same amount keeps the order, the bands and the gaps, so nothing has to
// be sorted or merged again.
void Region::moveBy(std::int32_t dx, std::int32_t dy) noexcept
{
    if (isEmpty())
        return;
    auto shift = [dx, dy](Rect& r) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    };
    shift(m_extents);
    for (Item* item = m_list.first(); item; item = item->next)
        shift(item->value);
}

int Region::testRect(const Rect& rect) const noexcept
{
    if (isEmpty() || rect.isEmpty() || !overlaps(m_extents, rect))
        return kRectOut;
    if (m_list.count() <= 1) {
        const bool out = rect.left < m_extents.left || rect.right > m_extents.right || rect.top < m_extents.top
                         || rect.bottom > m_extents.bottom;
        return out ? kRectPart : kRectIn;
    }

    bool partIn = false;
    bool partOut = false;
    // Everything in rect above y has been settled, and y moves down as bands are passed. With a
    // band 0 to 10 spanning the width of rect and a narrower one 10 to 20, a rect from 0 to 20
    // gets y to 10 and stops there, which gives kRectPart.
    std::int32_t y = rect.top;
    for (const Item* item = m_list.first(); item; item = item->next) {
        const Rect& r = item->value;
        if (r.bottom <= y)
            continue;
        // A gap lies between y and this band, so part of rect is uncovered. If the band starts
        // below rect there is nothing more to find.
        if (r.top > y) {
            partOut = true;
            if (partIn || r.top >= rect.bottom)
                break;
            y = r.top;
        }
        if (r.right <= rect.left)
            continue;
        if (r.left > rect.left) {
            partOut = true;
            if (partIn)
                break;
        }
        if (r.left < rect.right) {
            partIn = true;
            if (partOut)
                break;
        }
        if (r.right >= rect.right) {
            // Besides recording progress, this makes the first test of the loop skip the remaining
            // rectangles of the same band.
            y = r.bottom;
            if (y >= rect.bottom)
                break;
        } else {
            // Rectangles of a band are maximal, so the rest of this band of rect is uncovered.
            break;
        }
    }
    if (!partIn)
        return kRectOut;
    // Each exit that found both covered and uncovered parts leaves y above the bottom of rect, so
    // y alone separates the two answers.
    return y < rect.bottom ? kRectPart : kRectIn;
}

void Region::copyTo(Region& destination) const
{
    if (&destination == this)
        return;
    // A source with a single list item is copied as bounds only, which drops the item. An empty
    // source takes the path below, where the loop copies nothing and the destination's items are
    // removed.
    if (!m_extents.isEmpty() && m_list.count() <= 1) {
        destination.clearItems();
        destination.m_extents = m_extents;
        return;
    }
    // Reuse the destination's items: regions are rebuilt every frame.
    Item* target = destination.m_list.first();
    for (const Item* item = m_list.first(); item; item = item->next) {
        if (target) {
            target->value = item->value;
            target = target->next;
        } else {
            destination.m_list.append(implNewItem(item->value));
        }
    }
    while (target) {
        Item* next = target->next;
        destination.m_list.remove(target);
        target = next;
    }
    destination.m_extents = m_extents;
}

void Region::expropriate(Region& source) noexcept
{
    if (&source == this)
        return;
    m_list.expropriate(source.m_list);
    m_extents = source.m_extents;
    source.m_extents = Rect{};
}

// --- incremental union -----------------------------------------------------------------------

bool Region::checkTrivials(const Rect& rect)
{
    if (rect.isEmpty())
        return true;
    if (isEmpty()) {
        m_extents = rect;
        return true;
    }
    if (m_list.count() <= 1) {
        if (contains(m_extents, rect))
            return true;
        if (contains(rect, m_extents)) {
            clearItems();
            m_extents = rect;
            return true;
        }
    }
    return false;
}

void Region::addFast(const Rect& rect)
{
    if (checkTrivials(rect))
        return;
    // The bands are edited in the list, so a plain rectangle must first become an item. This has
    // to come before the bounds grow, or the item would cover the box around both rectangles.
    if (m_list.count() == 0)
        m_list.append(implNewItem(m_extents));
    m_extents.left = std::min(m_extents.left, rect.left);
    m_extents.top = std::min(m_extents.top, rect.top);
    m_extents.right = std::max(m_extents.right, rect.right);
    m_extents.bottom = std::max(m_extents.bottom, rect.bottom);
    mergeInBands(rect);
}

void Region::setSingleBandItemTop(Item* item, std::int32_t top) noexcept
{
    item->value.top = top;
}

// Adds a piece lying directly or further above a band. If the band is one rectangle with the same
// side edges and touches the piece, its top is raised instead, and a matching single rectangle
// above is then joined too. With 0 to 5 above, a piece 5 to 10 and a band 10 to 20, one item from
// 0 to 20 remains. The returned item replaces the caller's band start, which may have been freed.
Region::Item* Region::insertRectBeforeCurrentBand(const Rect& piece, Item* bandStart)
{
    const Item* bandEnd = bandEndOf(bandStart);
    const Rect& band = bandStart->value;
    if (bandStart->next == bandEnd && band.left == piece.left && band.right == piece.right
        && band.top == piece.bottom) {
        setSingleBandItemTop(bandStart, piece.top);
        Item* above = bandStart->prev;
        const bool aboveIsSingle = above && (!above->prev || above->prev->value.top != above->value.top);
        if (aboveIsSingle && above->value.left == piece.left && above->value.right == piece.right
            && above->value.bottom == piece.top) {
            above->value.bottom = bandStart->value.bottom;
            m_list.remove(bandStart);
            return above;
        }
        return bandStart;
    }
    m_list.insert(implNewItem(piece), bandStart);
    return bandStart;
}

// Adds the span from left to right to one band, joining what it overlaps or touches. With 0 to 10,
// 20 to 30 and 40 to 50 in the band, adding 8 to 20 widens the first to 20, absorbs the second to
// reach 30 and stops before 40. Returns the band's start, which is the new item when that goes in
// front.
Region::Item* Region::mergeRectInBand(Item* bandStart, Item* bandEnd, std::int32_t left, std::int32_t right)
{
    const std::int32_t top = bandStart->value.top;
    const std::int32_t bottom = bandStart->value.bottom;
    for (Item* item = bandStart; item != bandEnd; item = item->next) {
        Rect& r = item->value;
        if (r.left > right) {
            Item* added = implNewItem(Rect{left, top, right, bottom});
            m_list.insert(added, item);
            return item == bandStart ? added : bandStart;
        }
        if (r.right >= left) {
            r.left = std::min(r.left, left);
            r.right = std::max(r.right, right);
            while (item->next != bandEnd && item->next->value.left <= r.right) {
                r.right = std::max(r.right, item->next->value.right);
                m_list.remove(item->next);
            }
            return bandStart;
        }
    }
    m_list.insert(implNewItem(Rect{left, top, right, bottom}), bandEnd);
    return bandStart;
}

// Looks upwards where coalesce looks at the list's end: the band may have others below it, so its
// end is determined before any item is freed.
void Region::mergePreviousBand(Item* bandStart) noexcept
{
    Item* previousLast = bandStart->prev;
    if (!previousLast || previousLast->value.bottom != bandStart->value.top)
        return;
    Item* previousStart = previousLast;
    while (previousStart->prev && previousStart->prev->value.top == previousLast->value.top)
        previousStart = previousStart->prev;
    Item* bandEnd = bandEndOf(bandStart);
    if (!sameEdges(previousStart, bandStart, bandStart, bandEnd))
        return;
    const std::int32_t bottom = bandStart->value.bottom;
    for (Item* item = previousStart; item != bandStart; item = item->next)
        item->value.bottom = bottom;
    while (bandStart != bandEnd) {
        Item* next = bandStart->next;
        m_list.remove(bandStart);
        bandStart = next;
    }
}

// Works down the bands with remainingTop as the top of the part of rect not yet added. Each step
// fills the gap above a band, then merges into the band itself. The list is edited in place, so
// bands out of reach of rect keep their items.
void Region::mergeInBands(const Rect& rect)
{
    std::int32_t remainingTop = rect.top;
    Item* item = m_list.first();
    while (item) {
        Item* bandStart = item;
        Item* bandEnd = bandEndOf(bandStart);
        std::int32_t bandTop = bandStart->value.top;
        const std::int32_t bandBottom = bandStart->value.bottom;
        if (bandBottom <= remainingTop) {
            item = bandEnd;
            continue;
        }

        if (remainingTop < bandTop) {
            const Rect piece{rect.left, remainingTop, rect.right, std::min(bandTop, rect.bottom)};
            bandStart = insertRectBeforeCurrentBand(piece, bandStart);
            remainingTop = bandTop;
            if (remainingTop >= rect.bottom)
                return;
            // Read again because the band may have been extended upwards or joined to the one
            // above. In both cases it spans rect's width, so the split below is not entered.
            bandTop = bandStart->value.top;
        }

        // If one rectangle of the band covers the full width of rect, the band already contains
        // this part and must not be split.
        bool spanned = false;
        for (const Item* r = bandStart; r != bandEnd; r = r->next) {
            if (r->value.left <= rect.left && r->value.right >= rect.right) {
                spanned = true;
                break;
            }
        }

        bool lowerSplit = false;
        if (!spanned) {
            bool split = false;
            // Cuts the band so that only the height shared with rect changes. A band 0 to 30 and a
            // rect 10 to 20 give 0 to 10, 10 to 20 and 20 to 30, with the middle one alone
            // widened. Copies go in front of bandStart, which keeps their order and keeps them out
            // of the running loop, while the original items become the lower part.
            if (bandTop < remainingTop) {
                for (Item* r = bandStart; r != bandEnd; r = r->next)
                    m_list.insert(implNewItem(Rect{r->value.left, bandTop, r->value.right, remainingTop}), bandStart);
                for (Item* r = bandStart; r != bandEnd; r = r->next)
                    r->value.top = remainingTop;
                bandTop = remainingTop;
                split = true;
            }
            Item* middleStart = bandStart;
            Item* middleEnd = bandEnd;
            if (bandBottom > rect.bottom) {
                Item* firstCopy = nullptr;
                for (Item* r = bandStart; r != bandEnd; r = r->next) {
                    Item* copy = implNewItem(Rect{r->value.left, bandTop, r->value.right, rect.bottom});
                    m_list.insert(copy, bandStart);
                    if (!firstCopy)
                        firstCopy = copy;
                }
                for (Item* r = bandStart; r != bandEnd; r = r->next)
                    r->value.top = rect.bottom;
                // The copies now form the band to widen, and it ends where the original items
                // begin.
                middleStart = firstCopy;
                middleEnd = bandStart;
                split = true;
                lowerSplit = true;
            }
            middleStart = mergeRectInBand(middleStart, middleEnd, rect.left, rect.right);
            // After a cut at the top the band above is the unwidened rest of the same band, whose
            // edges differ, so there would be nothing to join.
            if (!split)
                mergePreviousBand(middleStart);
        }

        // After a lower cut the part below rect is finished too, so the function returns at once.
        remainingTop = lowerSplit ? rect.bottom : bandBottom;
        if (remainingTop >= rect.bottom)
            return;
        item = bandEnd;
    }
    // Reached when rect extends below the last band. With a last band 0 to 10 and a rect 5 to 25,
    // the loop handles 5 to 10 and this adds 10 to 25.
    m_list.append(implNewItem(Rect{rect.left, remainingTop, rect.right, rect.bottom}));
}

} // namespace OV::GP
