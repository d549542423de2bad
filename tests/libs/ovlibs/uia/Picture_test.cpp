#include "uia/Picture.h"

#include "../../../../libs/ovlibs/uia/src/PictureBlend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

using namespace OV::UIA;
using OV::GP::Rect;

namespace {

constexpr std::uint32_t kTransparent = 0;

void init(Picture& p, std::int32_t w, std::int32_t h, std::uint32_t fill = kTransparent)
{
    ASSERT_TRUE(p.setSize(w, h));
    p.clear(fill);
}

std::uint32_t at(const Picture& p, std::int32_t x, std::int32_t y)
{
    return p.getData()[y * p.getWidth() + x];
}

// The absolute positions whose word differs from `background`.
std::set<std::pair<int, int>> touched(const Picture& p, std::uint32_t background = kTransparent)
{
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < p.getHeight(); ++y)
        for (int x = 0; x < p.getWidth(); ++x)
            if (at(p, x, y) != background)
                out.insert({x, y});
    return out;
}

// Words with assorted channels: opaque stretches (the vector path) alternate with stretches of
// mixed opaque, translucent and empty alpha.
std::vector<std::uint32_t> mixedPixels(std::size_t n)
{
    std::mt19937 rng(1234);
    const std::uint32_t alphas[] = {0xFF, 0x80, 0x01, 0x00, 0xFE};
    std::vector<std::uint32_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const bool opaqueStretch = (i / 8) % 2 == 0;
        v[i] = ((opaqueStretch ? 0xFFu : alphas[rng() % 5]) << 24) | (rng() & 0xFFFFFF);
    }
    return v;
}

} // namespace

TEST(PictureBuffer, SizeChangesFollowCapacityRules)
{
    Picture p;
    EXPECT_FALSE(p.setSize(0, 0)) << "no buffer results";
    EXPECT_EQ(p.getData(), nullptr);
    EXPECT_EQ(p.getBufferCapacity(), 0u);

    ASSERT_TRUE(p.setSize(10, 8));
    EXPECT_EQ(p.getBufferCapacity(), 320u);
    const std::uint32_t* buffer = p.getData();

    ASSERT_TRUE(p.setSize(4, 4)); // smaller: the buffer stays
    EXPECT_EQ(p.getData(), buffer);
    EXPECT_EQ(p.getBufferCapacity(), 320u);
    EXPECT_EQ(p.getWidth(), 4);
    EXPECT_EQ(p.getClipRect(), (Rect{0, 0, 4, 4}));

    ASSERT_TRUE(p.setSize(4, 4, true)); // forced: exactly what is needed
    EXPECT_EQ(p.getBufferCapacity(), 64u);

    ASSERT_TRUE(p.setSize(0, 0, true)); // an empty forced buffer still holds 16 bytes
    EXPECT_EQ(p.getBufferCapacity(), 16u);
    EXPECT_NE(p.getData(), nullptr);
}

TEST(PictureBuffer, SetSizeResetsOriginAndClip)
{
    Picture p;
    init(p, 10, 10);
    p.setOrigin({2, 3});
    p.setClipRect({1, 1, 4, 4});
    ASSERT_TRUE(p.setSize(6, 5));
    EXPECT_EQ(p.getOrigin(), (OV::GP::Point{0, 0}));
    EXPECT_FALSE(p.isClipping());
    EXPECT_EQ(p.getClipRect(), (Rect{0, 0, 6, 5}));
}

// Regression: width x height x 4 was formed in 32 bits, so 32768 x 32768 wrapped to 0 bytes and
// "succeeded" with a 16-byte buffer that every later primitive overran.
TEST(PictureBuffer, SizesAboveTheCapOrNegativeAreRefusedUnchanged)
{
    struct Case {
        std::int32_t w, h;
    };
    const Case refused[] = {{32768, 32768}, {65536, 65536}, {0x7FFFFFFF, 2}, {8193, 8192}, {-1, 4}, {4, -1}};
    for (const Case& c : refused) {
        Picture p;
        init(p, 3, 2);
        const std::uint32_t* buffer = p.getData();
        EXPECT_FALSE(p.setSize(c.w, c.h, true)) << c.w << " x " << c.h;
        EXPECT_EQ(p.getWidth(), 3);
        EXPECT_EQ(p.getHeight(), 2);
        EXPECT_EQ(p.getData(), buffer);
        EXPECT_FALSE(Picture::pixelBytesFit(c.w, c.h));
    }
    EXPECT_TRUE(Picture::pixelBytesFit(8192, 8192)); // exactly the cap
    EXPECT_TRUE(Picture::pixelBytesFit(0, 0x7FFFFFFF));
}

TEST(PictureProperties, SettersKeepTheOtherResizeBitAndNotify)
{
    struct Counting : Picture {
        int changes = 0;
        void propertiesChanged() override { ++changes; }
    } p;
    p.setHorzResizable(true);
    p.setVertResizable(true);
    p.setVertResizable(false);
    EXPECT_EQ(p.getResizeFlags(), 2u);
    p.setHorizontalAnimation(true);
    EXPECT_EQ(p.getAnimationOrientation(), PictureProperties::eHorizontal);
    p.setHorizontalAnimation(false);
    EXPECT_EQ(p.getAnimationOrientation(), PictureProperties::eVertical);
    EXPECT_EQ(p.changes, 5);
}

TEST(PictureProperties, AnimationFrameSize)
{
    Picture p;
    init(p, 40, 30);
    EXPECT_EQ(p.getAnimationWidth(), 40u); // no frames counts as one
    EXPECT_EQ(p.getAnimationHeight(), 30u);
    p.setNumAnimations(3);
    EXPECT_EQ(p.getAnimationHeight(), 10u);
    p.setAnimationOrientation(PictureProperties::eOrientation(7)); // anything but 1 is horizontal
    EXPECT_EQ(p.getAnimationWidth(), 13u);
    EXPECT_EQ(p.getAnimationHeight(), 30u);
}

TEST(PictureClip, ClipRectangleRules)
{
    struct Case {
        const char* name;
        OV::GP::Point origin;
        Rect request;
        Rect expected;
    };
    const Case cases[] = {
        {"inside", {0, 0}, {2, 3, 5, 6}, {2, 3, 5, 6}},
        {"cut to the picture", {0, 0}, {-4, -4, 30, 5}, {0, 0, 10, 5}},
        {"outside", {0, 0}, {12, 0, 20, 5}, {0, 0, 0, 0}},
        {"empty request", {0, 0}, {3, 3, 3, 8}, {0, 0, 0, 0}},
        {"negative coordinates never drawable", {4, 4}, {-4, -4, 2, 2}, {0, 0, 2, 2}},
        {"origin pushes the area negative", {10, 0}, {-5, 0, 5, 5}, {0, 0, 0, 0}},
        {"origin shifts the area", {-3, 0}, {0, 0, 20, 20}, {3, 0, 13, 10}},
    };
    for (const Case& c : cases) {
        Picture p;
        init(p, 10, 10);
        p.setOrigin(c.origin);
        p.setClipRect(c.request);
        EXPECT_TRUE(p.isClipping()) << c.name;
        EXPECT_EQ(p.getClipRect(), c.expected) << c.name;
    }
}

TEST(PictureClip, EmptyClipBlocksDrawingUntilReset)
{
    Picture p;
    init(p, 8, 8);
    p.setClipRect({20, 20, 30, 30});
    p.fillArea(0, 0, 8, 8, 0xFF00FF00);
    p.drawLine(0, 0, 7, 7, 0xFF00FF00);
    p.drawLineH(0, 0, 8, 0xFF00FF00);
    p.drawRectangle(0, 0, 8, 8, 0xFF00FF00);
    EXPECT_TRUE(touched(p).empty());
    p.resetClipRect();
    EXPECT_FALSE(p.isClipping());
    p.fillArea(0, 0, 8, 8, 0xFF00FF00);
    EXPECT_EQ(touched(p).size(), 64u);
}

TEST(PictureClip, OriginMoveKeepsTheClipOnTheSamePixels)
{
    Picture p;
    init(p, 10, 10);
    p.setClipRect({2, 2, 6, 6});
    p.setOrigin({1, 2});
    EXPECT_EQ(p.getClipRect(), (Rect{1, 0, 5, 4}));
    p.fillArea(-10, -10, 40, 40, 0xFFFFFFFF);
    const auto px = touched(p);
    EXPECT_EQ(px.size(), 16u);
    EXPECT_EQ(*px.begin(), std::make_pair(2, 2));
    EXPECT_EQ(*px.rbegin(), std::make_pair(5, 5));
}

TEST(PictureBlend, LegacyRules)
{
    Picture p;
    init(p, 2, 1, 0xFFFFFFFF);
    p.setUseLegacyAlphaCompositing(true);
    p.setPixelUC(0, 0, 0x80FFFFFF);
    EXPECT_EQ(at(p, 0, 0), 0x00FFFFFFu) << "white at 50% over white: 0xFF channels, alpha 0";
    p.setPixelUC(1, 0, 0x00000000);
    EXPECT_EQ(at(p, 1, 0), 0xFFFFFFFFu) << "alpha 0 leaves the pixel";

    // A legacy copy of the same pixel uses 255 - pa and a shift: 254, alpha 128.
    Picture src;
    init(src, 1, 1, 0x80FFFFFF);
    src.setAlphaChannel(true);
    Picture dst;
    init(dst, 1, 1, 0xFFFFFFFF);
    dst.setUseLegacyAlphaCompositing(true);
    dst.copyAreaUC(0, 0, 1, 1, src, 0, 0);
    EXPECT_EQ(at(dst, 0, 0), 0x80FEFEFEu);
}

TEST(PictureBlend, StandardSinglePixelRule)
{
    struct Case {
        const char* name;
        std::uint32_t dst, colour, expected;
    };
    const Case cases[] = {
        {"red a128 over zero", 0x00000000, 0x80FF0000, 0x80FF0000},
        {"red a128 over opaque blue", 0xFF0000FF, 0x80FF0000, 0xFF80007F},
        {"transparent over a128 unchanged", 0x80123456, 0x00ABCDEF, 0x80123456},
        {"transparent over a0 clears", 0x00123456, 0x00ABCDEF, 0x00000000},
        {"opaque stored as is", 0x80123456, 0xFF010203, 0xFF010203},
    };
    for (const Case& c : cases) {
        Picture p;
        init(p, 1, 1, c.dst);
        p.setPixelUC(0, 0, c.colour);
        EXPECT_EQ(at(p, 0, 0), c.expected) << c.name;
    }
}

// Runs, areas and copies composite in vector pieces; each pixel must come out as the single-pixel
// rule of its mode gives it, whatever the run length and destination alpha.
TEST(PictureBlend, RunsAndAreasMatchTheSinglePixelRule)
{
    const std::int32_t w = 37, h = 5;
    const auto pixels = mixedPixels(std::size_t(w) * h);
    const std::uint32_t colours[] = {0x80FF0000, 0x01FFFFFF, 0xFE102030, 0x7F00FF00};
    for (const bool legacy : {false, true}) {
        for (const std::uint32_t colour : colours) {
            const auto fresh = [&](Picture& p) {
                init(p, w, h);
                std::copy(pixels.begin(), pixels.end(), p.getData());
                p.setUseLegacyAlphaCompositing(legacy);
            };
            Picture expected;
            fresh(expected);
            for (int y = 1; y < 4; ++y)
                for (int x = 3; x < 33; ++x)
                    expected.setPixelUC(x, y, colour);

            Picture area;
            fresh(area);
            area.fillAreaUC(3, 1, 30, 3, colour);
            Picture rows;
            fresh(rows);
            for (int y = 1; y < 4; ++y)
                rows.drawLineHUC(3, y, 30, colour);
            Picture columns;
            fresh(columns);
            for (int x = 3; x < 33; ++x)
                columns.drawLineVUC(x, 1, 3, colour);
            for (int i = 0; i < w * h; ++i) {
                ASSERT_EQ(area.getData()[i], expected.getData()[i]) << "fill, legacy " << legacy << " at " << i;
                ASSERT_EQ(rows.getData()[i], expected.getData()[i]) << "rows, legacy " << legacy << " at " << i;
                ASSERT_EQ(columns.getData()[i], expected.getData()[i]) << "columns, legacy " << legacy << " at " << i;
            }

            // A whole-width area is one contiguous run.
            Picture whole;
            fresh(whole);
            whole.fillAreaUC(0, 0, w, h, colour);
            Picture wholeExpected;
            fresh(wholeExpected);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    wholeExpected.setPixelUC(x, y, colour);
            for (int i = 0; i < w * h; ++i)
                ASSERT_EQ(whole.getData()[i], wholeExpected.getData()[i]) << "whole, legacy " << legacy << " at " << i;
        }
    }
}

// Every vector level against the single-pixel rule over every source alpha, destination alpha and
// destination channel value (each channel of a row takes each value once over the rows), with the
// colour's channels spread over the alphas: the kernels' shortcuts (16-bit divisions by 255, the
// reciprocal of oa corrected by its remainder) must agree with the integer rule bit for bit.
TEST(PictureBlend, EveryKernelMatchesThePixelRuleOverAllAlphasAndChannels)
{
    using PICTURE_DETAIL::eBlendKernel;
    const int w = 256, h = 256;
    const auto destination = [&](Picture& p) {
        init(p, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p.getData()[y * w + x] = std::uint32_t(x) << 24 | std::uint32_t(y) << 16 |
                                         std::uint32_t((y + 85) & 0xFF) << 8 | std::uint32_t((y * 7 + 170) & 0xFF);
    };
    const std::vector<eBlendKernel> kernels{eBlendKernel::eScalar, eBlendKernel::eSSE2, eBlendKernel::eAVX2};

    Picture source;
    init(source, w, h);
    source.setAlphaChannel(true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            source.getData()[y * w + x] = std::uint32_t((x * 7 + y * 13) & 0xFF) << 24 |
                                          std::uint32_t((y * 5 + 255) & 0xFF) << 16 |
                                          std::uint32_t((x * 3 + 254) & 0xFF) << 8 | std::uint32_t((x + y) & 0xFF);
    Picture copyExpected;
    destination(copyExpected);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            copyExpected.setPixelUC(x, y, at(source, x, y));
    for (const auto kernel : kernels) {
        if (!PICTURE_DETAIL::selectBlendKernel(kernel))
            continue;
        Picture copied;
        destination(copied);
        copied.copyAreaUC(0, 0, w, h, source, 0, 0);
        for (int i = 0; i < w * h; ++i)
            ASSERT_EQ(copied.getData()[i], copyExpected.getData()[i]) << "kernel " << int(kernel) << " copy at " << i;
    }

    // A piece of different colours repeated along a run, ending within a piece.
    std::uint32_t piece[PICTURE_DETAIL::kPiece];
    for (int k = 0; k < PICTURE_DETAIL::kPiece; ++k)
        piece[k] = at(source, k * 11, k * 3);
    const int runLength = w * h - 5;
    Picture repeatExpected;
    destination(repeatExpected);
    for (int i = 0; i < runLength; ++i)
        repeatExpected.getData()[i] =
            PICTURE_DETAIL::standardOver(repeatExpected.getData()[i], piece[i % PICTURE_DETAIL::kPiece]);
    for (const auto kernel : kernels) {
        if (!PICTURE_DETAIL::selectBlendKernel(kernel))
            continue;
        Picture repeated;
        destination(repeated);
        PICTURE_DETAIL::alphaOverRepeat(piece, repeated.getData(), runLength);
        for (int i = 0; i < w * h; ++i)
            ASSERT_EQ(repeated.getData()[i], repeatExpected.getData()[i]) << "kernel " << int(kernel) << " at " << i;
    }

    Picture expected;
    Picture filled;
    for (std::uint32_t sa = 1; sa < 255; ++sa) {
        // Red and blue run over the values with the alpha; green takes the extremes at every alpha.
        const std::uint32_t colour = sa << 24 | (255 - sa) << 16 | (sa & 1 ? 255u : 0u) << 8 | sa;
        PICTURE_DETAIL::selectBlendKernel(eBlendKernel::eScalar);
        destination(expected);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                expected.setPixelUC(x, y, colour);
        for (const auto kernel : kernels) {
            if (!PICTURE_DETAIL::selectBlendKernel(kernel))
                continue;
            destination(filled);
            filled.fillAreaUC(0, 0, w, h, colour);
            for (int i = 0; i < w * h; ++i)
                ASSERT_EQ(filled.getData()[i], expected.getData()[i])
                    << "kernel " << int(kernel) << " alpha " << sa << " at " << i;
        }
    }
    PICTURE_DETAIL::selectBlendKernel(eBlendKernel::eBest);
}

// The kernels' division by oa: the table's reciprocal and one correction give floor(x / d) for every
// divisor and every x below 2^16, which bounds every numerator the rule forms (255 * oa + 127 + oa / 2).
TEST(PictureBlend, ReciprocalDivisionIsExactOverEveryNumerator)
{
    for (std::uint32_t d = 1; d < 256; ++d)
        for (std::uint32_t x = 0; x < 65536; ++x)
            ASSERT_EQ(PICTURE_DETAIL::divideByAlpha(x, d), x / d) << x << " / " << d;
    EXPECT_EQ(PICTURE_DETAIL::divideByAlpha(0, 0), 0u);
    for (std::uint32_t p = 0; p <= 255 * 255; ++p)
        ASSERT_EQ(PICTURE_DETAIL::round255(p), (p + 127) / 255) << p;
}

// Uniform destinations, where the kernels reuse one result for repeated words.
TEST(PictureBlend, FillsOverUniformDestinationsMatchThePixelRule)
{
    using PICTURE_DETAIL::eBlendKernel;
    const std::uint32_t backgrounds[] = {0x00000000, 0x80336699, 0x01FFFFFF, 0xFF336699};
    const std::uint32_t colours[] = {0x80FF8040, 0x01000000, 0xFEFFFFFF};
    for (const auto kernel : {eBlendKernel::eScalar, eBlendKernel::eSSE2, eBlendKernel::eAVX2}) {
        if (!PICTURE_DETAIL::selectBlendKernel(kernel))
            continue;
        for (const std::uint32_t background : backgrounds)
            for (const std::uint32_t colour : colours) {
                Picture filled;
                init(filled, 100, 3, background);
                filled.fillAreaUC(0, 0, 100, 3, colour);
                Picture one;
                init(one, 1, 1, background);
                one.setPixelUC(0, 0, colour);
                for (int i = 0; i < 300; ++i)
                    ASSERT_EQ(filled.getData()[i], one.getData()[0])
                        << "kernel " << int(kernel) << std::hex << " over " << background << " colour " << colour;
            }
    }
    PICTURE_DETAIL::selectBlendKernel(eBlendKernel::eBest);
}

// Destinations whose eight-pixel runs change between varied, all opaque, uniform, repeated (as
// the run before) and partly repeated words (the run's first four pixels as in the run before), so
// that fills switch between the general rule and the per-run shortcuts in every order, repeat a
// result over several runs, and end within a run. A shortcut that checks only part of a run would
// reuse a result for pixels that changed.
TEST(PictureBlend, FillsOverMixedRunsMatchThePixelRule)
{
    using PICTURE_DETAIL::eBlendKernel;
    const int w = 8 * 61 + 5, h = 3;
    std::mt19937 random(65);
    std::vector<std::uint32_t> destination(std::size_t(w) * h);
    for (std::size_t run = 0; run * 8 < destination.size(); ++run) {
        const unsigned kind = random() % 6;
        const std::uint32_t uniform = random() | 0x01000000u;
        for (std::size_t i = run * 8; i < std::min(destination.size(), run * 8 + 8); ++i) {
            const std::uint32_t word = random();
            const bool repeat = run > 0 && ((kind == 3 && i - run * 8 < 4) || kind == 5);
            destination[i] = kind == 0 ? word | 0xFF000000u
                             : kind == 1 ? uniform
                             : repeat    ? destination[i - 8]
                                         : word;
        }
    }
    const std::uint32_t colours[] = {0x80FF8040, 0x01FFFFFF, 0xFE102030, 0x7F00FF00};
    for (const std::uint32_t colour : colours) {
        Picture expected;
        init(expected, w, h);
        std::copy(destination.begin(), destination.end(), expected.getData());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                expected.setPixelUC(x, y, colour);
        for (const auto kernel : {eBlendKernel::eScalar, eBlendKernel::eSSE2, eBlendKernel::eAVX2}) {
            if (!PICTURE_DETAIL::selectBlendKernel(kernel))
                continue;
            Picture filled;
            init(filled, w, h);
            std::copy(destination.begin(), destination.end(), filled.getData());
            filled.fillAreaUC(0, 0, w, h, colour);
            for (int i = 0; i < w * h; ++i)
                ASSERT_EQ(filled.getData()[i], expected.getData()[i])
                    << "kernel " << int(kernel) << std::hex << " colour " << colour << " at " << std::dec << i;
        }
    }
    PICTURE_DETAIL::selectBlendKernel(eBlendKernel::eBest);
}

// A fill's result depends on all of its colour, so its per-colour shortcuts must follow every
// channel value: for source alphas at the ends and the middle, fills whose three channels together
// take every value from 0 to 255, one after the other with the same alpha, over every destination
// alpha and channel value. Also the multi-row fill with the alphas fills never pass (0 and 255).
TEST(PictureBlend, FillsFollowEveryChannelValueOfTheColour)
{
    using PICTURE_DETAIL::eBlendKernel;
    const int w = 256, h = 256;
    std::vector<std::uint32_t> destination(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            destination[std::size_t(y) * w + x] = std::uint32_t(x) << 24 | std::uint32_t(y) << 16 |
                                                  std::uint32_t(255 - y) << 8 | std::uint32_t((y * 7 + 3) & 0xFF);
    std::vector<std::uint32_t> expected(destination.size());
    Picture filled;
    init(filled, w, h);
    for (const auto kernel : {eBlendKernel::eSSE2, eBlendKernel::eAVX2}) {
        if (!PICTURE_DETAIL::selectBlendKernel(kernel))
            continue;
        for (const std::uint32_t sa : {1u, 2u, 127u, 128u, 254u})
            for (std::uint32_t c = 0; c < 86; ++c) {
                const std::uint32_t colour = sa << 24 | c << 16 | (c + 85) << 8 | std::min(c + 170, 255u);
                for (std::size_t i = 0; i < destination.size(); ++i)
                    expected[i] = PICTURE_DETAIL::standardOver(destination[i], colour);
                std::copy(destination.begin(), destination.end(), filled.getData());
                filled.fillAreaUC(0, 0, w, h, colour);
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), filled.getData()))
                    << "kernel " << int(kernel) << std::hex << " colour " << colour;
            }
        for (const std::uint32_t colour : {0x00FF8040u, 0xFFFF8040u}) {
            for (std::size_t i = 0; i < destination.size(); ++i)
                expected[i] = PICTURE_DETAIL::standardOver(destination[i], colour);
            std::copy(destination.begin(), destination.end(), filled.getData());
            PictureSCALAR::fillAreaTransparent(filled.getData(), colour, w, h, w, false);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), filled.getData()))
                << "kernel " << int(kernel) << std::hex << " multi-row colour " << colour;
        }
    }
    PICTURE_DETAIL::selectBlendKernel(eBlendKernel::eBest);
}

TEST(PictureBlend, StandardCopyCompositesEachSourcePixel)
{
    const std::int32_t w = 23, h = 3;
    Picture src;
    init(src, w, h);
    const auto srcPixels = mixedPixels(std::size_t(w) * h);
    std::copy(srcPixels.begin(), srcPixels.end(), src.getData());
    src.setAlphaChannel(true);
    Picture dst;
    init(dst, w, h);
    std::vector<std::uint32_t> dstPixels(std::size_t(w) * h);
    for (std::size_t i = 0; i < dstPixels.size(); ++i)
        dstPixels[i] = i % 3 ? 0xFF336699 : 0x40112233;
    std::copy(dstPixels.begin(), dstPixels.end(), dst.getData());
    Picture expected;
    init(expected, w, h);
    std::copy(dstPixels.begin(), dstPixels.end(), expected.getData());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            expected.setPixelUC(x, y, at(src, x, y));

    dst.copyAreaUC(0, 0, w, h, src, 0, 0);
    for (int i = 0; i < w * h; ++i)
        ASSERT_EQ(dst.getData()[i], expected.getData()[i]) << i;
}

TEST(PictureBlend, SourceWithoutAlphaFlagIsCopiedAsIs)
{
    Picture src;
    init(src, 3, 1, 0x10ABCDEF);
    for (const bool legacy : {false, true}) {
        Picture dst;
        init(dst, 3, 1, 0xFF000000);
        dst.setUseLegacyAlphaCompositing(legacy);
        dst.copyAreaUC(0, 0, 3, 1, src, 0, 0);
        EXPECT_EQ(at(dst, 2, 0), 0x10ABCDEFu);
    }
}

TEST(PictureLines, WorkedValues)
{
    Picture p;
    init(p, 8, 8);
    p.drawLine(5, 5, 5, 5, 0xFFFFFFFF);
    EXPECT_TRUE(touched(p).empty()) << "a zero-length line draws nothing";
    p.drawLine(0, 0, 3, 0, 0xFFFFFFFF);
    EXPECT_EQ(touched(p), (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}}));

    Picture q;

    init(q, 8, 8);
    q.drawLine(0, 0, 4, 2, 0xFFFFFFFF); // ties step the minor axis
    EXPECT_EQ(touched(q), (std::set<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 1}, {3, 2}}));
}

// A negative length runs from x + length (y + length) up to just before x (y); an empty one
// draws nothing.
TEST(PictureLines, NegativeRunsStartFromTheOtherEnd)
{
    for (const bool clip : {false, true}) {
        Picture p;
        init(p, 8, 8);
        if (clip)
            p.setClipRect({0, 0, 8, 8});
        p.drawLineH(6, 2, -4, 0xFFFFFFFF);
        p.drawLineV(7, 6, -3, 0xFFFFFFFF);
        p.drawLineH(0, 5, 0, 0xFFFFFFFF);
        EXPECT_EQ(touched(p), (std::set<std::pair<int, int>>{{2, 2}, {3, 2}, {4, 2}, {5, 2}, {7, 3}, {7, 4}, {7, 5}}))
            << clip;
    }
    // Clipped, a negative run is cut like a positive one.
    Picture q;
    init(q, 8, 8);
    q.setClipRect({0, 0, 8, 8});
    q.drawLineH(3, 1, -100, 0xFFFFFFFF);
    EXPECT_EQ(touched(q), (std::set<std::pair<int, int>>{{0, 1}, {1, 1}, {2, 1}}));
    Picture p;
    init(p, 8, 8);
    p.setClipRect({2, 2, 6, 6});
    p.drawLineH(-100, 3, 1000, 0xFFFFFFFF);
    p.drawLineV(4, -100, 1000, 0xFFFFFFFF);
    p.drawLineH(0, 1, 8, 0xFFFFFFFF); // row outside the clip
    EXPECT_EQ(touched(p).size(), 7u);
}

// With clipping on, a clipped line draws exactly the pixels of the unclipped line inside the clip.
TEST(PictureLines, ClippedLinesDrawTheUnclippedLineInsideTheClip)
{
    struct Line {
        int x0, y0, x1, y1;
    };
    const Line lines[] = {
        {-20, -7, 30, 19}, {30, 19, -20, -7}, {5, -40, 9, 50},  {9, 50, 5, -40}, {-3, 4, 25, 4},
        {4, 4, 8, 6},      {4, 4, 40, 6},     {-30, 13, 12, 1}, {6, 30, 7, -30}, {0, 0, 15, 15},
        {15, 0, 0, 15},    {-5, 20, 20, -5},  {3, 2, 12, 10},   {12, 10, 3, 2},  {-9, -9, -1, -1},
    };
    const Rect clip{3, 2, 12, 10};
    for (const Line& l : lines) {
        // The reference holds the whole line: a large picture whose origin leaves room around.
        Picture ref;
        init(ref, 200, 200);
        ref.setOrigin({100, 100});
        ref.drawLineUC(l.x0, l.y0, l.x1, l.y1, 0xFFFFFFFF);

        Picture p;

        init(p, 16, 14);
        p.setClipRect(clip);
        p.drawLine(l.x0, l.y0, l.x1, l.y1, 0xFFFFFFFF);
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool inClip = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
                const bool expected = inClip && at(ref, x + 100, y + 100) != 0;
                EXPECT_EQ(at(p, x, y) != 0, expected)
                    << "line " << l.x0 << "," << l.y0 << " -> " << l.x1 << "," << l.y1 << " at " << x << "," << y;
            }
    }
}

// Regression: with clipping off the clipped line tested its pixels against (0, 0, width, height)
// although coordinates are origin-relative, so with an origin it wrote past the row (and, on the
// last row, past the buffer).
TEST(PictureLines, UnclippedPictureWithOriginStaysInsideThePicture)
{
    Picture p;
    init(p, 10, 10);
    p.setOrigin({3, 0});
    p.drawLine(-8, 5, 20, 5, 0xFFFFFFFF);
    p.drawLine(-8, 9, 20, 9, 0xFFFFFFFF);
    p.drawLineAA(-8.0f, 2.0f, 20.0f, 2.0f, 0xFFFFFFFF);
    std::set<std::pair<int, int>> expected;
    for (int x = 0; x < 10; ++x) {
        expected.insert({x, 5});
        expected.insert({x, 9});
        expected.insert({x, 2});
    }
    EXPECT_EQ(touched(p), expected);
}

TEST(PictureLines, AntiAliasedLine)
{
    Picture p;
    init(p, 12, 6);
    p.drawLineAA(0.0f, 2.0f, 8.0f, 2.0f, 0x00FFFFFF);
    p.drawLineAA(1.0f, 1.0f, 1.002f, 1.0f, 0xFFFFFFFF); // major extent x alpha truncates to 0
    EXPECT_TRUE(touched(p).empty());

    // A flat line: half-covered ends, full span, nothing on the row below.
    p.drawLineAA(0.0f, 2.0f, 8.0f, 2.0f, 0xFF204080);
    for (int x = 0; x <= 8; ++x) {
        const std::uint32_t alpha = (x == 0 || x == 8) ? 127 : 255;
        EXPECT_EQ(at(p, x, 2), (alpha << 24) | 0x204080) << x;
        EXPECT_EQ(at(p, x, 3), 0u) << x;
    }
    EXPECT_EQ(touched(p).size(), 9u);

    // A steep line draws in columns; its coverage on each row sums to the colour's alpha.
    Picture q;
    init(q, 6, 12);
    q.setUseLegacyAlphaCompositing(true); // alpha is then visible as weight of white over black
    q.clear(0xFF000000);
    q.drawLineAA(1.5f, 1.0f, 3.5f, 9.0f, 0xFFFFFFFF);
    for (int y = 2; y <= 8; ++y) {
        int sum = 0;
        for (int x = 0; x < 6; ++x)
            sum += int(at(q, x, y) & 0xFF);
        EXPECT_NEAR(sum, 255, 3) << y;
    }
}

TEST(PictureLines, AntiAliasedLineWithUnusableCoordinatesDrawsNothing)
{
    Picture p;
    init(p, 8, 8);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    p.drawLineAA(nan, 1.0f, 5.0f, 5.0f, 0xFFFFFFFF);
    p.drawLineAA(0.0f, 1.0f, inf, 5.0f, 0xFFFFFFFF);
    p.drawLineAA(-3e30f, 1.0f, 3e30f, 2.0f, 0xFFFFFFFF);
    EXPECT_TRUE(touched(p).empty());
}

TEST(PictureLines, ClippedAntiAliasedLineStaysInsideTheClip)
{
    Picture p;
    init(p, 16, 16);
    p.setClipRect({4, 4, 10, 10});
    p.drawLineAA(-3.2f, 0.7f, 19.6f, 14.1f, 0xFFFFFFFF);
    p.drawLineAA(20.0f, 20.0f, 30.0f, 25.0f, 0xFFFFFFFF); // box misses the clip
    const auto px = touched(p);
    EXPECT_FALSE(px.empty());
    for (const auto& [x, y] : px)
        EXPECT_TRUE(x >= 4 && x < 10 && y >= 4 && y < 10) << x << "," << y;
}

TEST(PictureRectangles, ClippedOutlineIsTheOutlineInsideTheClip)
{
    struct Case {
        Rect r; // left, top, width, height
    };
    const Case cases[] = {{{1, 1, 10, 8}}, {{-2, -2, 8, 8}}, {{6, 5, 10, 10}}, {{3, -5, 1, 20}},
                          {{-5, 4, 30, 1}}, {{4, 3, 5, 2}},  {{-1, 3, 12, 4}}, {{4, -3, 5, 6}}};
    const Rect clip{2, 2, 10, 9};
    for (const Case& c : cases) {
        Picture ref;
        init(ref, 60, 60);
        ref.setOrigin({20, 20});
        ref.drawRectangle(c.r.left, c.r.top, c.r.right, c.r.bottom, 0xFFFFFFFF);
        Picture p;
        init(p, 12, 12);
        p.setClipRect(clip);
        p.drawRectangle(c.r.left, c.r.top, c.r.right, c.r.bottom, 0xFFFFFFFF);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool inClip = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
                EXPECT_EQ(at(p, x, y) != 0, inClip && at(ref, x + 20, y + 20) != 0)
                    << c.r.left << "," << c.r.top << " " << c.r.right << "x" << c.r.bottom << " at " << x << "," << y;
            }
    }
}

TEST(PictureRectangles, OnePixelWideOutlineDrawsItsColumnTwice)
{
    Picture p;
    init(p, 3, 5, 0xFF000000);
    p.setUseLegacyAlphaCompositing(true);
    p.drawRectangle(1, 0, 1, 5, 0x80FFFFFF);
    EXPECT_EQ(at(p, 1, 0) & 0xFF, 0x7Fu); // top row once
    EXPECT_EQ(at(p, 1, 2) & 0xFF, (0x7Fu * 128 + 0xFFu * 128) >> 8); // left and right edge
}

TEST(PictureAreas, InvertAndEmptyAreas)
{
    Picture p;
    init(p, 6, 6, 0x80102030);
    p.setClipRect({1, 1, 4, 4});
    p.invertArea(0, 0, 6, 6);
    EXPECT_EQ(at(p, 1, 1), 0x80EFDFCFu);
    EXPECT_EQ(at(p, 0, 0), 0x80102030u);
    EXPECT_EQ(touched(p, 0x80102030).size(), 9u);

    p.resetClipRect();
    p.fillArea(0, 0, 0, 6, 0xFFFFFFFF);
    p.fillArea(0, 0, 6, -1, 0xFFFFFFFF);
    p.invertArea(0, 0, -3, 3);
    p.drawRectangle(0, 0, 4, 0, 0xFFFFFFFF);
    EXPECT_EQ(touched(p, 0x80102030).size(), 9u);
}

TEST(PictureAreas, ClippedCopyMovesTheSourcePosition)
{
    Picture src;
    init(src, 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            src.getData()[y * 8 + x] = 0xFF000000u | std::uint32_t(x << 8 | y);
    Picture dst;
    init(dst, 8, 8);
    dst.setClipRect({2, 3, 8, 8});
    dst.copyArea(0, 0, 5, 5, src, 1, 1);
    EXPECT_EQ(at(dst, 2, 3), 0xFF000000u | (3 << 8) | 4);
    EXPECT_EQ(at(dst, 4, 4), 0xFF000000u | (5 << 8) | 5);
    EXPECT_EQ(touched(dst).size(), 6u); // columns 2-4, rows 3-4
}

TEST(PictureAreas, CopyWithinThePictureScrollsBothWays)
{
    for (const int dy : {1, -1}) {
        Picture p;
        init(p, 3, 6);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 3; ++x)
                p.getData()[y * 3 + x] = 0xFF000000u | std::uint32_t(y);
        p.copyAreaUC(0, 1 + dy, 3, 4, p, 0, 1);
        for (int y = 1; y < 5; ++y)
            EXPECT_EQ(at(p, 1, y + dy), 0xFF000000u | std::uint32_t(y)) << dy << " row " << y;
    }
}
