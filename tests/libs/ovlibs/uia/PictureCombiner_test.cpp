/*
 * Checks how pictures are copied, tiled and stretched into each other by comparing single
 * destination pixels or the list of rectangles to be drawn. The source pictures carry their own
 * coordinates as colours, so a destination pixel reveals which source pixel it came from, and a
 * blank destination pixel is 0. The tests go through the picture's own drawing calls or drive the
 * combiner directly with a functor that records or throws instead of drawing. Several of them also
 * require that the clip rectangle and origin are the same after drawing as before.
 */
#include "uia/PictureCombiner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

using namespace OV::UIA;
using OV::GP::Rect;

namespace {

// Source pixels name their own position, so a destination pixel tells where it was copied from.
constexpr std::uint32_t code(int x, int y) { return 0xFF000000u | std::uint32_t(x) << 12 | std::uint32_t(y); }
// Undoes the packing: x sits in bits 12 to 23 and y in bits 0 to 11, so code(2, 5) is 0xFF002005.
// Both coordinates must stay below 4096.
constexpr int codeX(std::uint32_t c) { return int((c >> 12) & 0xFFF); }
constexpr int codeY(std::uint32_t c) { return int(c & 0xFFF); }

// Returns void because gtest's fatal assertions need that; a failed setSize leaves this helper
// only, not the calling test.
void makeCoded(Picture& p, int w, int h)
{
    ASSERT_TRUE(p.setSize(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.getData()[y * w + x] = code(x, y);
}

// Zero can't be mistaken for a copied pixel, since coded pixels have 0xFF in the top byte.
void makeBlank(Picture& p, int w, int h)
{
    ASSERT_TRUE(p.setSize(w, h));
    p.clear(0);
}

// Has no bounds check, so x and y must lie inside the picture.
std::uint32_t at(const Picture& p, int x, int y) { return p.getData()[y * p.getWidth() + x]; }

// One copy step: target position, size, and source position. The defaulted comparison lets whole
// vectors of pieces be compared in order.
struct Piece {
    std::int32_t x, y, w, h, sx, sy;
    bool operator==(const Piece&) const = default;
};

// Records the pieces the combiner hands to its functor.
struct Recording {
    // A pointer, so that the const call operator can still append and the test sees the pieces.
    // The vector must outlive the combiner that uses it.
    std::vector<Piece>* pieces;
    void operator()(Picture&, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, const Picture&,
                    std::int32_t sx, std::int32_t sy) const
    {
        pieces->push_back({x, y, w, h, sx, sy});
    }
};

// Fails at the first piece, which lets a test leave the combiner by an exception in the middle of
// drawing.
struct Throwing {
    void operator()(Picture&, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const Picture&, std::int32_t,
                    std::int32_t) const
    {
        throw std::runtime_error("drawing failed");
    }
};

// A 9 x 9 source with 3-pixel borders on every side, resizable both ways.
void makeNinePatch(Picture& src)
{
    makeCoded(src, 9, 9);
    src.setHorzResizable(true);
    src.setVertResizable(true);
    src.setFixedLeft(3);
    src.setFixedRight(3);
    src.setFixedTop(3);
    src.setFixedBottom(3);
}

// Where a nine-patch of borders b, centre c, stretched over n pixels, takes target offset t from.
int ninePatchSource(int t, int n, int b, int c)
{
    // With n = 20, b = 3 and c = 3, offset 2 lies in the near border and maps to itself.
    if (t < b)
        return t;
    // The far border is anchored at the end of the target: offset 17 gives 3 + 3 + 0 = 6, the
    // first source pixel after the centre.
    if (t >= n - b)
        return b + c + (t - (n - b));
    // Between the borders the centre repeats: offset 7 gives 3 + 4 % 3 = 4.
    return b + (t - b) % c;
}

} // namespace

TEST(PictureCombinerFrames, FramePastTheEndDrawsTheLastAndSourceRectIsFrameRelative)
{
    Picture strip;
    makeCoded(strip, 6, 16);
    strip.setNumAnimations(4); // vertical frames of 6 x 4

    Picture dst;
    makeBlank(dst, 10, 10);
    // Frame 7 of 4 becomes the last one, index 3, whose rows begin at 3 * 4 = 12.
    dst.putPicture(1, 1, strip, 7);
    EXPECT_EQ(at(dst, 1, 1), code(0, 12));
    EXPECT_EQ(at(dst, 6, 4), code(5, 15));
    EXPECT_EQ(at(dst, 1, 5), 0u) << "one frame high";

    makeBlank(dst, 10, 10);
    // Left, top, right, bottom: a 2 x 2 part. Frame 1 starts at row 4, so the part's corner (2, 1)
    // is source pixel (2, 5).
    const Rect part{2, 1, 4, 3};
    dst.putPicture(0, 0, strip, 1, &part);
    EXPECT_EQ(at(dst, 0, 0), code(2, 5));
    EXPECT_EQ(at(dst, 1, 1), code(3, 6));
    EXPECT_EQ(at(dst, 2, 0), 0u);

    strip.setHorizontalAnimation(true); // now frames of 1 x 16 side by side (6 / 4 = 1)
    makeBlank(dst, 10, 20);
    dst.putPicture(0, 0, strip, 2);
    EXPECT_EQ(at(dst, 0, 0), code(2, 0));
    EXPECT_EQ(at(dst, 1, 0), 0u);
}

TEST(PictureCombinerFrames, ClippedFrameStaysInsideTheClip)
{
    Picture src;
    makeCoded(src, 5, 5);
    Picture dst;
    makeBlank(dst, 8, 8);
    // The frame is placed at (1, 1), so the clip cuts off two columns and two rows, and (3, 3)
    // shows source pixel (2, 2).
    dst.setClipRect({3, 3, 8, 8});
    dst.putPicture(1, 1, src, 0);
    EXPECT_EQ(at(dst, 3, 3), code(2, 2));
    EXPECT_EQ(at(dst, 2, 2), 0u);
    EXPECT_EQ(at(dst, 5, 5), code(4, 4));
}

TEST(PictureCombinerTiles, ClippedTilingStartsInTheTileAtTheCutOffAmount)
{
    Picture src;
    makeCoded(src, 12, 2);
    Picture dst;
    makeBlank(dst, 40, 2);
    dst.setClipRect({3, 0, 40, 2});

    std::vector<Piece> pieces;
    PictureCombiner<Recording> recorder(dst, Recording{&pieces});
    recorder.combineAndRepeatSource(0, 0, 25, 1, src, 1, 0, 10, 1);
    // The clip removes 3 target columns, so the first tile starts at source x 1 + 3 = 4 and is 7
    // wide. The next tiles start at x 1 again, and the last is cut to 25 - 20 = 5.
    const std::vector<Piece> expected{{3, 0, 7, 1, 4, 0}, {10, 0, 10, 1, 1, 0}, {20, 0, 5, 1, 1, 0}};
    EXPECT_EQ(pieces, expected);

    PictureCombiner<PictureCombinerFunctors::CopySource> combiner(dst);
    combiner.combineAndRepeatSource(0, 0, 25, 2, src, 1, 0, 10, 2);
    for (int x = 0; x < 40; ++x) {
        // The pattern stays aligned to the unclipped start at 0: x = 13 takes source column 1 + 3
        // = 4.
        const std::uint32_t expect = (x >= 3 && x < 25) ? code(1 + x % 10, 1) : 0u;
        EXPECT_EQ(at(dst, x, 1), expect) << x;
    }
}

TEST(PictureCombinerTiles, PhaseAndDegenerateTiles)
{
    Picture src;
    makeCoded(src, 8, 8);
    Picture dst;
    makeBlank(dst, 20, 20);
    std::vector<Piece> pieces;
    PictureCombiner<Recording> recorder(dst, Recording{&pieces});
    // The tile covers source columns 2 to 5 and rows 2 to 4, and the last two arguments start the
    // pattern at source (5, 4), its final column and row. The first piece is therefore 1 x 1;
    // widths then add up to 1 + 4 + 4 = 9 and heights to 1 + 3 + 1 = 5.
    recorder.combineAndRepeatSourceUnclipped(0, 0, 9, 5, src, 2, 2, 4, 3, 5, 4);
    const std::vector<Piece> expected{{0, 0, 1, 1, 5, 4}, {1, 0, 4, 1, 2, 4}, {5, 0, 4, 1, 2, 4},
                                      {0, 1, 1, 3, 5, 2}, {1, 1, 4, 3, 2, 2}, {5, 1, 4, 3, 2, 2},
                                      {0, 4, 1, 1, 5, 2}, {1, 4, 4, 1, 2, 2}, {5, 4, 4, 1, 2, 2}};
    EXPECT_EQ(pieces, expected);

    pieces.clear();
    // A tile of zero width must end at once without a piece, as must a target of zero width in the
    // next call.
    recorder.combineAndRepeatSource(0, 0, 10, 10, src, 0, 0, 0, 4);
    recorder.combineAndRepeatSource(0, 0, 0, 10, src, 0, 0, 4, 4);
    EXPECT_TRUE(pieces.empty());
}

TEST(PictureCombinerNinePatch, StretchesCornersEdgesAndCentre)
{
    Picture src;
    makeNinePatch(src);
    Picture dst;
    makeBlank(dst, 30, 30);
    dst.putStretched({2, 4, 2 + 20, 4 + 14}, src, 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            const std::uint32_t c = at(dst, x, y);
            if (x < 2 || x >= 22 || y < 4 || y >= 18) {
                ASSERT_EQ(c, 0u) << x << "," << y;
                continue;
            }
            // Fatal assertions stop at the first wrong pixel instead of reporting hundreds.
            ASSERT_EQ(codeX(c), ninePatchSource(x - 2, 20, 3, 3)) << x << "," << y;
            ASSERT_EQ(codeY(c), ninePatchSource(y - 4, 14, 3, 3)) << x << "," << y;
        }
    // Clipping was off before the call and must be off again, with the clip rectangle covering the
    // whole picture.
    EXPECT_FALSE(dst.isClipping());
    EXPECT_EQ(dst.getClipRect(), (Rect{0, 0, 30, 30}));
}

TEST(PictureCombinerNinePatch, HorizontalOnlyTilesRowsOfTheChosenFrame)
{
    Picture src;
    makeCoded(src, 5, 8);
    src.setNumAnimations(2); // frames 5 x 4
    src.setHorzResizable(true);
    src.setFixedLeft(1);
    src.setFixedRight(1);
    src.setFixedTop(2); // ignored: not vertically resizable
    Picture dst;
    makeBlank(dst, 12, 6);
    dst.putStretched({0, 0, 12, 6}, src, 1);
    // Without vertical borders the frame's rows are tiled down the whole target.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) {
            EXPECT_EQ(codeX(at(dst, x, y)), ninePatchSource(x, 12, 1, 3)) << x << "," << y;
            // Frame 1 begins at row 4, so the six target rows take source rows 4, 5, 6, 7, 4, 5.
            EXPECT_EQ(codeY(at(dst, x, y)), 4 + y % 4) << x << "," << y;
        }
}

TEST(PictureCombinerNinePatch, NoCentreDrawsNothingUnlessAtOwnSize)
{
    Picture src;
    makeCoded(src, 6, 6);
    src.setHorzResizable(true);
    src.setFixedLeft(3);
    src.setFixedRight(3); // Wc = 0
    Picture dst;
    makeBlank(dst, 20, 20);
    // The borders use up the full source width of 3 + 3 = 6, which leaves no column to repeat
    // across a 15-pixel target.
    dst.putStretched({0, 0, 15, 6}, src, 0);
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(dst.getData()[i], 0u);

    dst.putStretched({4, 5, 10, 11}, src, 0); // exactly its own size: copied
    EXPECT_EQ(at(dst, 4, 5), code(0, 0));
    EXPECT_EQ(at(dst, 9, 10), code(5, 5));
}

TEST(PictureCombinerNinePatch, PartMaskLeavesTheCentreUntouched)
{
    Picture src;
    makeNinePatch(src);
    src.setNumAnimations(1);
    // A part named in the mask is left out, so only the borders are drawn here.
    src.getPartMasks() = {kPartCentre};
    Picture dst;
    makeBlank(dst, 16, 16);
    dst.clear(0x12345678);
    dst.putStretched({0, 0, 16, 16}, src, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool centre = x >= 3 && x < 13 && y >= 3 && y < 13;
            // The fill value can't equal a coded pixel, so equality means the pixel was not drawn
            // on.
            EXPECT_EQ(at(dst, x, y) == 0x12345678u, centre) << x << "," << y;
        }
}

TEST(PictureCombinerNinePatch, ClipLimitsDrawingAndIsRestored)
{
    Picture src;
    makeNinePatch(src);
    const Rect clip{5, 6, 11, 9};
    for (const bool clipping : {false, true}) {
        Picture full;
        makeBlank(full, 24, 24);
        // Drawn without a clip as the reference: clipping may hide pixels but must not shift the
        // tiling.
        full.putStretched({1, 2, 21, 22}, src, 0);

        Picture dst;
        makeBlank(dst, 24, 24);
        if (clipping)
            dst.setClipRect({0, 0, 8, 24}); // the current clip narrows the given one
        const Rect before = dst.getClipRect();
        dst.putStretched({1, 2, 21, 22}, src, 0, &clip);
        EXPECT_EQ(dst.isClipping(), clipping);
        EXPECT_EQ(dst.getClipRect(), before);
        // The effective clip is the intersection of both, so its right edge is the smaller of 8
        // and 11.
        const int right = clipping ? 8 : clip.right;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                const bool inside = x >= clip.left && x < right && y >= clip.top && y < clip.bottom;
                EXPECT_EQ(at(dst, x, y), inside ? at(full, x, y) : 0u) << clipping << " " << x << "," << y;
            }
    }
}

TEST(PictureCombinerNinePatch, NotResizableWithClipDrawsTheFrameInsideTheClip)
{
    Picture src;
    makeCoded(src, 6, 6);
    Picture dst;
    makeBlank(dst, 10, 10);
    const Rect clip{2, 2, 4, 4};
    // A picture that is not resizable keeps its 6 x 6 size at the target's top left corner, and
    // the clip leaves only columns and rows 2 and 3.
    dst.putStretched({1, 1, 9, 9}, src, 0, &clip);
    EXPECT_EQ(at(dst, 2, 2), code(1, 1));
    EXPECT_EQ(at(dst, 1, 1), 0u);
    EXPECT_EQ(at(dst, 4, 4), 0u);
    EXPECT_FALSE(dst.isClipping());
}

TEST(PictureCombinerNinePatch, ClipAndOriginAreRestoredWhenDrawingThrows)
{
    Picture src;
    makeNinePatch(src);
    Picture dst;
    makeBlank(dst, 20, 20);
    dst.setOrigin({2, 1});
    dst.setClipRect({0, 0, 12, 12});
    // Taken after the origin and clip are set, so the later comparison covers both settings
    // together.
    const Rect before = dst.getClipRect();
    PictureCombiner<Throwing> combiner(dst);
    const Rect clip{1, 1, 5, 5};
    EXPECT_THROW(combiner.combineStretchedApplySourceAnimation({0, 0, 15, 15}, src, 0, &clip), std::runtime_error);
    EXPECT_TRUE(dst.isClipping());
    EXPECT_EQ(dst.getClipRect(), before);
    EXPECT_EQ(dst.getOrigin(), (OV::GP::Point{2, 1}));
}
