/*
 * Checks two size traits for vectors, one with a maximum and one with a minimum as well. Accepted
 * sizes are read back through the shared base class by expectSizes; sizes out of order must make
 * the constructor throw, and errorText turns that exception into text to compare word for word.
 */
#include "moldari/data/MaxVectorSize.h"
#include "moldari/data/MinMaxVectorSize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using ov::moldari::data::MaxVectorSize;
using ov::moldari::data::MinMaxVectorSize;
using ov::moldari::data::VectorTrait;

// The largest 64-bit value shows that sizes are neither narrowed nor treated as signed.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The initial size comes first here, as in the constructor calls, not in ascending order.
struct Sizes {
    std::uint64_t initial, min, max;
};

// A vector type holds its trait as a shared reference to the base, so the sizes are read through it.
void expectSizes(const std::shared_ptr<const VectorTrait>& trait, Sizes want)
{
    EXPECT_EQ(trait->initialSize(), want.initial);
    EXPECT_EQ(trait->minSize(), want.min);
    EXPECT_EQ(trait->maxSize(), want.max);
    // This works only for an object owned by a shared_ptr, which is why the callers use
    // make_shared.
    EXPECT_EQ(trait->shared_from_this(), trait);
}

// Only std::runtime_error is caught; another exception type escapes and fails the test.
template <typename Make>
std::string errorText(Make make)
{
    try {
        make();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    // Matches none of the expected texts, so a constructor that accepts bad sizes shows up as a
    // mismatch.
    return "(no error)";
}

} // namespace

TEST(MoldariVectorSize, MaxVectorSizeKeepsInitialAndMaximumWithMinimumZero)
{
    // Equal values are allowed at both ends, as in 5 of 5 and 0 of 0.
    const Sizes rows[] = {{0, 0, 0}, {3, 0, 10}, {5, 0, 5}, {0, 0, kMax}, {kMax, 0, kMax}};
    for (const Sizes& r : rows) {
        SCOPED_TRACE(std::to_string(r.initial) + "/" + std::to_string(r.max));
        expectSizes(std::make_shared<MaxVectorSize>(r.initial, r.max), r);
    }
}

TEST(MoldariVectorSize, MaxVectorSizeRefusesInitialAboveMaximum)
{
    const struct {
        std::uint64_t initial, max;
        const char* text;
    } rows[] = {
        {1, 0, "initialSize <= maxSize expected, got (initialSize, maxSize) = (1, 0)"},
        {11, 10, "initialSize <= maxSize expected, got (initialSize, maxSize) = (11, 10)"},
        {kMax, 7, "initialSize <= maxSize expected, got (initialSize, maxSize) = (18446744073709551615, 7)"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(errorText([&] { MaxVectorSize(r.initial, r.max); }), r.text);
}

TEST(MoldariVectorSize, MinMaxVectorSizeKeepsAllThree)
{
    const Sizes rows[] = {{2, 0, 5}, {0, 0, 0}, {3, 3, 3}, {1, 1, kMax}, {5, 2, 5}};
    for (const Sizes& r : rows) {
        SCOPED_TRACE(std::to_string(r.min) + "<=" + std::to_string(r.initial) + "<=" + std::to_string(r.max));
        expectSizes(std::make_shared<MinMaxVectorSize>(r.initial, r.min, r.max), r);
    }
}

TEST(MoldariVectorSize, MinMaxVectorSizeRefusesOutOfOrderWithMinimumFirstInText)
{
    // The rows give initial, min, max but the message prints min first, so {2, 3, 5} reads (3, 2,
    // 5). The third row breaks both comparisons at once.
    const struct {
        Sizes s;
        const char* text;
    } rows[] = {
        {{2, 3, 5}, "minSize <= initialSize <= maxSize expected, got (minSize, initialSize, maxSize) = (3, 2, 5)"},
        {{6, 0, 5}, "minSize <= initialSize <= maxSize expected, got (minSize, initialSize, maxSize) = (0, 6, 5)"},
        {{4, 5, 3}, "minSize <= initialSize <= maxSize expected, got (minSize, initialSize, maxSize) = (5, 4, 3)"},
        {{0, kMax, kMax},
         "minSize <= initialSize <= maxSize expected, got (minSize, initialSize, maxSize) = "
         "(18446744073709551615, 0, 18446744073709551615)"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(errorText([&] { MinMaxVectorSize(r.s.initial, r.s.min, r.s.max); }), r.text);
}
