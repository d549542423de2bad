/*
 * Checks the routing codes that send 16 group channels to a number of output destinations, each
 * code being a 4-bit value. One destination's codes fill an 8-byte channel, a matrix has one
 * channel per destination, and a set holds the matrices reached by the numbers 1 to 16. The tests
 * write codes through Set and read them back through Get, the raw bytes, the hexadecimal text and
 * the binary image, so that a wrong nibble, digit or byte order shows up.
 */
#include "Engine/Model/BGroupOutputRouting.h"

#include <gtest/gtest.h>

#include <string>

TEST(BGroupOutputRouting, SetWritesOneNibbleAndLeavesItsNeighbour) {
    BGroupOutputRouting<2> m;
    ASSERT_TRUE(m.Set(2, 0, 5));
    ASSERT_TRUE(m.Set(3, 0, 6));
    EXPECT_EQ(m.Get(3, 0), 6);
    EXPECT_EQ(m.Get(2, 0), 5);
    EXPECT_EQ(m.Get(3, 1), 0);
    // Bits 4g..4g+3 of the little-endian image hold group channel g.
    EXPECT_EQ(m.channels[0].bytes[1], 0x65);
}

TEST(BGroupOutputRouting, OutOfRangeIndexesAndCodesAreRefused) {
    BGroupOutputRouting<4> m;
    m.Set(0, 0, 4);
    struct Case { int group, dest, code; };
    const Case bad[] = {{-1, 0, 4}, {16, 0, 4}, {0, -1, 4}, {0, 4, 4}, {0, 0, -1}, {0, 0, 16}};
    for (const Case& c : bad)
        EXPECT_FALSE(m.Set(c.group, c.dest, c.code)) << c.group << "," << c.dest << "," << c.code;
    // Reading outside the range gives 0, the same value as a code never set, so Get alone cannot
    // tell the two apart.
    EXPECT_EQ(m.Get(16, 0), 0);
    EXPECT_EQ(m.Get(0, 4), 0);
    EXPECT_EQ(m.Get(0, 0), 4) << "a refused write changes nothing";
    EXPECT_EQ(m.GetChannel(4), nullptr);
}

TEST(BGroupOutputRouting, TextFormRoundTripsAndShortTextKeepsChannels) {
    BGroupOutputRouting<2> m;
    m.Set(0, 0, 4);
    m.Set(1, 1, 4);
    m.Set(15, 1, 6);
    std::string text;
    m.ToASCII(text);
    // Sixteen digits per destination, group 15 first and group 0 last. The 4 of group 0 therefore
    // ends the first half, while the 6 of group 15 opens the second.
    EXPECT_EQ(text, "00000000000000046000000000000040");

    BGroupOutputRouting<2> back;
    EXPECT_EQ(back.FromASCII(text), 2);
    for (int g = 0; g < 16; ++g)
        for (int j = 0; j < 2; ++j)
            EXPECT_EQ(back.Get(g, j), m.Get(g, j));

    BGroupOutputRoutingChannel c;
    c.Set(0, 3);
    EXPECT_FALSE(c.FromASCII("000000000000000", 0)) << "15 characters are too few";
    EXPECT_FALSE(c.FromASCII(text, 20));
    EXPECT_FALSE(c.FromASCII(text, -1));
    EXPECT_EQ(c.Get(0), 3);

    // Only the first destination's text is present: the second keeps its codes.
    BGroupOutputRouting<2> partial;
    partial.Set(0, 1, 2);
    EXPECT_EQ(partial.FromASCII(text.substr(0, 16)), 1);
    EXPECT_EQ(partial.Get(0, 0), 4);
    EXPECT_EQ(partial.Get(0, 1), 2);
}

TEST(BGroupOutputRouting, SetImageRoundTripsInStorageOrder) {
    BGroupOutputRoutingSet set;
    set.Get(1)->Set(0, 0, 4);
    set.Get(16)->Set(15, 15, 6);
    std::uint8_t image[BGroupOutputRoutingSet::kImageSize] = {};
    set.ToBytes(image);
    EXPECT_EQ(image[0], 0x04);
    // Group 15 sits in the high nibble of its channel's last byte, so code 6 appears as 0x60.
    EXPECT_EQ(image[BGroupOutputRoutingSet::kImageSize - 1], 0x60);

    BGroupOutputRoutingSet back;
    back.FromBytes(image);
    EXPECT_EQ(back.Get(1)->Get(0, 0), 4);
    EXPECT_EQ(back.Get(16)->Get(15, 15), 6);
    EXPECT_EQ(back.Get(0), nullptr);
    EXPECT_EQ(back.Get(17), nullptr);
}

TEST(BGroupOutputRouting, GainsOfTheCodes) {
    // Codes 1 to 6 rise from 1/64 to 4, with unity at code 4; 0 and 7 to 15 are silent.
    const float gains[16] = {0, 1.0f / 64, 1.0f / 16, 0.25f, 1, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int code = 0; code < 16; ++code)
        EXPECT_FLOAT_EQ(BGroupRoutingCode::Gain(code), gains[code]) << code;
}

TEST(BGroupOutputRouting, ChannelTextIsTheLittleEndianValueMostSignificantDigitFirst) {
    BGroupOutputRoutingChannel c;
    for (int i = 0; i < 8; ++i)
        c.bytes[i] = static_cast<std::uint8_t>(i + 1);
    std::string text = "routing:";
    c.ToASCII(text);
    EXPECT_EQ(text, "routing:0807060504030201") << "appended";

    BGroupOutputRoutingChannel back;
    ASSERT_TRUE(back.FromASCII(text, 8));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(back.bytes[i], i + 1);
    EXPECT_FALSE(back.FromASCII(text, 9)) << "15 characters after the position";
    EXPECT_TRUE(back.FromASCII(text + "z", 9)) << "16, whatever they are";

    // Each pair is read as hexadecimal up to its first other character.
    struct Row {
        const char* pair;
        int value;
    };
    const Row rows[] = {{"AF", 0xAF}, {"aF", 0xAF}, {"0f", 0x0F}, {"f0", 0xF0}, {"5g", 0x05}, {"g5", 0x00},
                        {" 5", 0x00}, {"-5", 0x00}, {"+5", 0x00}, {"0x", 0x00}, {"zz", 0x00}};
    for (const Row& r : rows) {
        BGroupOutputRoutingChannel one;
        // The first pair of the text lands in the highest byte. The preset 0x99 shows that an
        // unreadable pair writes 0 and does not keep the old byte.
        one.bytes[7] = 0x99;
        ASSERT_TRUE(one.FromASCII(std::string(r.pair) + "00000000000000", 0));
        EXPECT_EQ(one.bytes[7], r.value) << r.pair;
        EXPECT_EQ(one.bytes[0], 0);
    }
}
