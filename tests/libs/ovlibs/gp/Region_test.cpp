/*
 * Checks the Region rectangle set against simple references: a boolean pixel grid fed by random
 * rectangles, and hand-written rectangles for chosen shapes. A region is read through its linked
 * list of items, or through its extents when it holds one rectangle without a list, and the
 * helpers turn both forms into plain rectangles or pixels. Rectangles are half open, so right and
 * bottom lie outside. Regions are used between Region::init and Region::deInit, which the fixture
 * calls around each test and the last test calls itself.
 */
#include "gp/Region.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

using OV::GP::Rect;
using OV::GP::Region;

namespace {

class RegionTest : public ::testing::Test {
protected:
    void SetUp() override { Region::init(); }
    void TearDown() override { Region::deInit(); }
};

// Gives one answer for both storage forms. A region with no items that is still not empty is a
// single rectangle kept only in the extents, so that one is returned; an empty region gives an
// empty vector.
std::vector<Rect> rectsOf(const Region& r)
{
    std::vector<Rect> out;
    for (const Region::Item* item = r.firstItem(); item; item = item->next)
        out.push_back(item->value);
    if (out.empty() && !r.isEmpty())
        out.push_back(r.extents());
    return out;
}

// Pixel model on a small grid.
constexpr int kGrid = 24;
using Pixels = std::array<std::array<bool, kGrid>, kGrid>;

// Reports a pixel that is set twice, which makes it an overlap check as well. Indexes are not
// checked against kGrid, so it suits only regions with coordinates from 0 to 24.
Pixels pixelsOf(const Region& r)
{
    Pixels p{};
    for (const Rect& rect : rectsOf(r))
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x) {
                EXPECT_FALSE(p[y][x]) << "rectangles overlap at " << x << "," << y;
                p[y][x] = true;
            }
    return p;
}

Pixels pixelsOf(const Rect& rect)
{
    Pixels p{};
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            p[y][x] = true;
    return p;
}

// Banded order, equal tops and bottoms inside a band, no overlap in a band, extents = bounding box.
void expectWellFormed(const Region& r)
{
    const Region::Item* prev = nullptr;
    Rect box{};
    bool any = false;
    for (const Region::Item* item = r.firstItem(); item; item = item->next) {
        const Rect& c = item->value;
        ASSERT_FALSE(c.isEmpty());
        if (prev) {
            const Rect& p = prev->value;
            if (p.top == c.top) {
                EXPECT_EQ(p.bottom, c.bottom);
                // For integers this means p.right <= c.left: neighbours in a band may touch, as at
                // 10 and 10, but not overlap.
                EXPECT_LT(p.right, c.left + 1);
            } else {
                EXPECT_LT(p.top, c.top);
                EXPECT_LE(p.bottom, c.top);
            }
        }
        if (!any) {
            box = c;
            any = true;
        } else {
            box = Rect{std::min(box.left, c.left), std::min(box.top, c.top), std::max(box.right, c.right),
                       std::max(box.bottom, c.bottom)};
        }
        prev = item;
    }
    if (any) {
        EXPECT_EQ(r.extents(), box);
    }
    if (r.isEmpty()) {
        EXPECT_EQ(r.extents(), Rect{});
    }
}

// Counts a new band whenever top differs from the item before, which relies on the items of a band
// being adjacent in the list. The extents-only form gives 0.
int bandCount(const Region& r)
{
    int bands = 0;
    const Region::Item* prev = nullptr;
    for (const Region::Item* item = r.firstItem(); item; item = item->next) {
        if (!prev || prev->value.top != item->value.top)
            ++bands;
        prev = item;
    }
    return bands;
}

// Edges run from 0 to 24 inclusive, since right and bottom are exclusive and may equal the grid
// size. Equal draws are kept, so empty rectangles take part too.
Rect randomRect(std::mt19937& rng)
{
    std::uniform_int_distribution<int> d(0, kGrid);
    int l = d(rng), r = d(rng), t = d(rng), b = d(rng);
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    return Rect{l, t, r, b};
}

// op is 0 for union, 1 for a without b and otherwise intersection, the same numbering the random
// test uses for the Region calls.
Pixels combine(const Pixels& a, const Pixels& b, int op)
{
    Pixels out{};
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x)
            out[y][x] = op == 0 ? (a[y][x] || b[y][x]) : op == 1 ? (a[y][x] && !b[y][x]) : (a[y][x] && b[y][x]);
    return out;
}

// Notes whether the probe saw covered and uncovered pixels: only covered gives kRectIn, both give
// kRectPart, none covered gives kRectOut. An empty probe counts as out.
int modelTest(const Pixels& region, const Rect& rect)
{
    if (rect.isEmpty())
        return Region::kRectOut;
    bool in = false, out = false;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            (region[y][x] ? in : out) = true;
    return !in ? Region::kRectOut : out ? Region::kRectPart : Region::kRectIn;
}

} // namespace

TEST_F(RegionTest, SetOperationsMatchAPixelModel)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        Region a, b;
        Pixels pa{}, pb{};
        for (int i = 0; i < 4; ++i) {
            Rect r = randomRect(rng);
            Region::add(a, a, Region(r));
            pa = combine(pa, pixelsOf(r), 0);
            r = randomRect(rng);
            b.addFast(r);
            pb = combine(pb, pixelsOf(r), 0);
        }
        ASSERT_EQ(pixelsOf(a), pa);
        ASSERT_EQ(pixelsOf(b), pb) << "addFast lost or invented pixels";
        expectWellFormed(a);
        expectWellFormed(b);

        for (int op = 0; op < 3; ++op) {
            Region result;
            if (op == 0)
                Region::add(result, a, b);
            else if (op == 1)
                Region::sub(result, a, b);
            else
                Region::intersect(result, a, b);
            SCOPED_TRACE(op);
            EXPECT_EQ(pixelsOf(result), combine(pa, pb, op));
            expectWellFormed(result);

            // The result may be one of the operands.
            Region alias;
            // The copy keeps a unchanged, because a is still an operand for the next op and is
            // probed after the loop.
            a.copyTo(alias);
            if (op == 0)
                Region::add(alias, alias, b);
            else if (op == 1)
                Region::sub(alias, alias, b);
            else
                Region::intersect(alias, alias, b);
            EXPECT_EQ(pixelsOf(alias), combine(pa, pb, op));
        }

        for (int i = 0; i < 8; ++i) {
            const Rect probe = randomRect(rng);
            EXPECT_EQ(a.testRect(probe), modelTest(pa, probe));
            EXPECT_EQ(b.testRect(probe), modelTest(pb, probe));
        }
    }
}

TEST_F(RegionTest, UnionOfTouchingRectangles)
{
    struct Case {
        const char* name;
        Rect a, b;
        std::vector<Rect> expected;
        int bands;
    };
    // Shared edges merge, a shared corner does not: x 0 to 10 and 10 to 20 become one rectangle,
    // but with only the point 10,10 in common two bands remain.
    const Case cases[] = {
        {"side by side", {0, 0, 10, 10}, {10, 0, 20, 10}, {{0, 0, 20, 10}}, 1},
        {"one above the other", {0, 0, 10, 10}, {0, 10, 10, 20}, {{0, 0, 10, 20}}, 1},
        {"corner only", {0, 0, 10, 10}, {10, 10, 20, 20}, {{0, 0, 10, 10}, {10, 10, 20, 20}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Region r;
        Region::add(r, Region(c.a), Region(c.b));
        EXPECT_EQ(rectsOf(r), c.expected);
        EXPECT_EQ(bandCount(r), c.bands);
    }
}

TEST_F(RegionTest, SubtractionShapes)
{
    Region self(Rect{0, 0, 10, 10});
    self.sub(Rect{0, 0, 10, 10});
    EXPECT_TRUE(self.isEmpty());
    EXPECT_EQ(self.extents(), Rect{});

    // Cutting out the middle leaves a full band for y 0 to 10, two side parts for y 10 to 20 and a
    // full band for y 20 to 30: four items in three bands.
    Region frame(Rect{0, 0, 30, 30});
    frame.sub(Rect{10, 10, 20, 20});
    EXPECT_EQ(frame.itemCount(), 4u);
    EXPECT_EQ(bandCount(frame), 3);
    EXPECT_EQ(frame.extents(), (Rect{0, 0, 30, 30}));
    EXPECT_EQ(frame.testRect(Rect{10, 10, 20, 20}), Region::kRectOut);
    EXPECT_EQ(frame.testRect(Rect{5, 5, 15, 15}), Region::kRectPart);
}

TEST_F(RegionTest, IntersectionOfSingleRectangles)
{
    Region touching;
    Region::intersect(touching, Region(Rect{0, 0, 10, 10}), Region(Rect{10, 0, 20, 10}));
    EXPECT_TRUE(touching.isEmpty());
    EXPECT_EQ(touching.extents(), Rect{});

    Region overlap;
    Region::intersect(overlap, Region(Rect{0, 0, 10, 10}), Region(Rect{5, 5, 20, 20}));
    EXPECT_EQ(overlap.itemCount(), 0u); // extents-only form
    EXPECT_EQ(overlap.extents(), (Rect{5, 5, 10, 10}));
}

TEST_F(RegionTest, AddFastLeavesTouchingBandsThatTestLikeTheUnion)
{
    // addFast leaves two bands meeting at y = 10 where the full union joins them. testRect has to
    // look past that split: a probe from y 5 to 15 lies half in each band and still counts as in.
    Region fast(Rect{0, 0, 10, 10});
    fast.addFast(Rect{0, 10, 10, 20});
    EXPECT_EQ(bandCount(fast), 2);

    Region full;
    Region::add(full, Region(Rect{0, 0, 10, 10}), Region(Rect{0, 10, 10, 20}));
    EXPECT_EQ(rectsOf(full), (std::vector<Rect>{{0, 0, 10, 20}}));

    for (const Rect probe : {Rect{0, 0, 10, 20}, Rect{2, 5, 8, 15}, Rect{5, 5, 15, 15}, Rect{20, 20, 30, 30}})
        EXPECT_EQ(fast.testRect(probe), full.testRect(probe));
    EXPECT_EQ(fast.testRect(Rect{0, 5, 10, 15}), Region::kRectIn);
}

TEST_F(RegionTest, TestRectAcrossBandsAndGaps)
{
    Region r;
    Region::add(r, Region(Rect{0, 0, 10, 10}), Region(Rect{20, 0, 30, 10}));
    r.addFast(Rect{0, 10, 30, 20});
    EXPECT_EQ(r.testRect(Rect{0, 5, 10, 15}), Region::kRectIn);   // covers two touching bands
    EXPECT_EQ(r.testRect(Rect{5, 2, 25, 8}), Region::kRectPart);  // spans the gap in a band
    EXPECT_EQ(r.testRect(Rect{12, 2, 18, 8}), Region::kRectOut);  // inside the gap
    EXPECT_EQ(r.testRect(Rect{5, 5, 5, 8}), Region::kRectOut);    // empty rectangle
    EXPECT_EQ(Region().testRect(Rect{0, 0, 1, 1}), Region::kRectOut);
}

TEST_F(RegionTest, MoveCopyAndExpropriate)
{
    Region empty;
    empty.moveBy(5, 7);
    EXPECT_EQ(empty.extents(), Rect{});

    Region r;
    Region::add(r, Region(Rect{0, 0, 10, 10}), Region(Rect{20, 20, 30, 30}));
    r.moveBy(-5, 3);
    EXPECT_EQ(rectsOf(r), (std::vector<Rect>{{-5, 3, 5, 13}, {15, 23, 25, 33}}));
    EXPECT_EQ(r.extents(), (Rect{-5, 3, 25, 33}));

    // A one-item region copies to the extents-only form; copies reuse and trim items.
    Region oneItem(Rect{0, 0, 10, 10});
    oneItem.addFast(Rect{0, 10, 5, 20});
    // Adding a second band and cutting it off again leaves a list of one item, the form that the
    // copy below has to turn into extents only.
    oneItem.sub(Rect{0, 10, 5, 20});
    ASSERT_EQ(oneItem.itemCount(), 1u);
    Region dest;
    // dest gets two items first, so the second copy has to drop both to reach a count of 0.
    r.copyTo(dest);
    oneItem.copyTo(dest);
    EXPECT_EQ(dest.itemCount(), 0u);
    EXPECT_EQ(dest.extents(), (Rect{0, 0, 10, 10}));
    r.copyTo(r);
    EXPECT_EQ(r.itemCount(), 2u);

    Region taker;
    taker.expropriate(r);
    EXPECT_TRUE(r.isEmpty());
    EXPECT_EQ(r.extents(), Rect{});
    EXPECT_EQ(taker.itemCount(), 2u);
}

TEST(RegionPool, InitIsCountedAndRegionsBuildOnSeveralThreads)
{
    // Two calls to init need two calls to deInit: the heap stays up after the first and goes down
    // after the second.
    Region::init();
    Region::init();
    Region::deInit();
    EXPECT_TRUE(Region::s_heap.isInitialised());

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                Region r;
                // The top moves with (k + t) % 5, so t = 1 and k = 4 give top 0 and bottom 4. The
                // differing tops split each region into several bands.
                for (int k = 0; k < 10; ++k)
                    r.addFast(Rect{k * 3, (k + t) % 5, k * 3 + 2, (k + t) % 5 + 4});
                Region copy;
                r.copyTo(copy);
                copy.sub(Rect{0, 0, 6, 2});
            }
        });
    // The threads have to finish before the last deInit, while the heap is still there for their
    // regions.
    for (auto& th : threads)
        th.join();
    Region::deInit();
    EXPECT_FALSE(Region::s_heap.isInitialised());
    Region::deInit(); // unmatched: ignored
    EXPECT_EQ(Region::s_iInitCnt, 0);
}
