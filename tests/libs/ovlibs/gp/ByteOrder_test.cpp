/*
 * Checks the byte swaps at compile time, and the loads and stores at run time, in both byte orders
 * and at each offset within eight bytes.
 */
#include "gp/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using namespace OV::GP::ByteOrder;

static_assert(byteswap(std::uint16_t{0x1122}) == 0x2211);
static_assert(byteswap(std::uint32_t{0x11223344}) == 0x44332211);
static_assert(byteswap(std::uint64_t{0x1122334455667788}) == 0x8877665544332211);

// Every offset of a buffer, so that unaligned fields read and write like aligned ones.
TEST(ByteOrder, LoadsAndStoresEitherOrderAtAnyOffset)
{
    const std::array<std::uint8_t, 8> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    for (std::size_t at = 0; at < 8; ++at) {
        // At the largest offset the eight bytes end at index 15, so zeros remain behind them, and
        // the whole-array comparisons also catch a store that writes too far.
        std::array<std::uint8_t, 24> buffer{};
        std::copy(bytes.begin(), bytes.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
        const std::uint8_t* p = buffer.data() + at;
        EXPECT_EQ(loadLE16(p), 0x0201u) << at;
        EXPECT_EQ(loadBE16(p), 0x0102u) << at;
        EXPECT_EQ(loadLE32(p), 0x04030201u) << at;
        EXPECT_EQ(loadBE32(p), 0x01020304u) << at;
        EXPECT_EQ(loadLE64(p), 0x0807060504030201ull) << at;
        EXPECT_EQ(loadBE64(p), 0x0102030405060708ull) << at;

        std::array<std::uint8_t, 24> written{};
        std::uint8_t* q = written.data() + at;
        storeLE64(q, 0x0807060504030201ull);
        EXPECT_EQ(written, buffer) << at;
        // The mixed stores rebuild the same eight bytes: big-endian 0x0506 writes 05 06, and
        // little-endian 0x0807 writes 07 08.
        storeBE32(q, 0x01020304u);
        storeBE16(q + 4, 0x0506u);
        storeLE16(q + 6, 0x0807u);
        EXPECT_EQ(written, buffer) << at;
        storeLE32(q, 0x04030201u);
        storeBE64(q, loadBE64(p));
        EXPECT_EQ(written, buffer) << at;
    }
}

} // namespace
