/*
 * Checks parsing, printing, ordering and random generation of 16-byte identifiers. Text goes
 * through toUPID or the UUID class and is compared in its printed form, lower-case hex in groups
 * of 8-4-4-4-12. The generator tests look for the version 4 marks and for duplicates, on one
 * thread and then on several.
 */
#include "gp/Uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace ov::commons;

namespace {

constexpr const char* kParseError = "input string cannot be interpreted as UUID (must contain exactly 32 hex digits)";

// Returns the message of the exception, or "no error" when nothing is thrown, so a missing throw
// shows up as a readable mismatch. Another exception type passes through and fails the test.
std::string parseError(const std::string& text)
{
    try {
        toUPID(text);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "no error";
}

void expectVersion4(const std::string& text)
{
    // Stops here on a wrong length, since the lines below index up to 23.
    ASSERT_EQ(text.size(), 36u) << text;
    // Position 14 opens the third group and holds the version. Position 19 opens the fourth, where
    // the variant bits 10 leave just 8, 9, a or b.
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
    for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(text[i], '-') << text;
}

} // namespace

TEST(UuidTest, ParsesAnyTextWithExactly32HexDigits)
{
    // Characters that are not hex digits are skipped wherever they stand, so the digits alone
    // decide the value.
    const std::pair<const char*, const char*> cases[] = {
        {"{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
        {"6ba7b8109dad11d180b400c04fd430c8", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
        {" 6b a7-b8 10 : 9dad 11d1 80b4 00c0 4fd4 30c8 ", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
        {"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000"},
    };
    for (const auto& [text, printed] : cases) {
        EXPECT_EQ(toString(toUPID(text)), printed);
        EXPECT_EQ(OV::GP::UUID(std::string(text)).toString(), printed);
    }
    const UPID id = toUPID("00112233445566778899aabbccddeeff");
    EXPECT_EQ(id.data[0], 0x00);
    EXPECT_EQ(id.data[15], 0xff);
}

TEST(UuidTest, RejectsWrongDigitCounts)
{
    const char* cases[] = {
        "",
        "6ba7b810-9dad-11d1-80b4-00c04fd430c",    // 31 digits
        "6ba7b810-9dad-11d1-80b4-00c04fd430c8a",  // 33 digits
        "{6ba7b810-9dad-11d1-80b4-00c04fd430cg}", // 31 digits and a non-digit
        "zzzz",
    };
    for (const char* text : cases) EXPECT_EQ(parseError(text), kParseError) << text;
}

TEST(UuidTest, FailedParseLeavesTheValueUnchanged)
{
    OV::GP::UUID id("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    // The parse has to succeed in full before the stored value is touched.
    EXPECT_THROW(id.createFromString("6ba7b810"), std::invalid_argument);
    EXPECT_EQ(id.toString(), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
}

TEST(UuidTest, NilPrintsAsZerosInGroups)
{
    EXPECT_EQ(OV::GP::UUID().toString(), "00000000-0000-0000-0000-000000000000");
}

TEST(UuidTest, OrderIsUnsignedBytewise)
{
    UPID low, high;
    // As a signed byte 0x80 would be -128 and sort before 0x7F, which this pair would reveal.
    low.data[0] = 0x7F;
    high.data[0] = 0x80;
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
    EXPECT_TRUE(low != high);
    high.data = low.data;
    high.data[15] = 1;
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(low == high);
}

TEST(UuidTest, GeneratorsMakeDistinctVersion4Identifiers)
{
    // One set serves all three generators, so a clash between two of them is caught too.
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        OV::GP::UUID u;
        u.generateRandom();
        for (const std::string& text : {u.toString(), toString(randomUPID()), toString(fastRandomUuid())}) {
            expectVersion4(text);
            EXPECT_TRUE(seen.insert(text).second) << text;
        }
    }
}

TEST(UuidTest, FastGeneratorServesConcurrentThreadsWithoutDuplicates)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    // The outer vector gets its full size before the threads start. Each thread then fills its own
    // element, without a lock and without the elements moving.
    std::vector<std::vector<UPID>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&results, t] {
            results[t].reserve(kPerThread);
            for (int i = 0; i < kPerThread; ++i) results[t].push_back(fastRandomUuid());
        });
    for (auto& th : threads) th.join();

    std::set<UPID> all;
    for (const auto& list : results)
        for (const UPID& id : list) {
            EXPECT_EQ(id.data[6] >> 4, 4);
            EXPECT_EQ(id.data[8] >> 6, 2);
            all.insert(id);
        }
    // The set drops duplicates, so 8 * 2000 = 16000 entries remain just when no identifier came
    // twice.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
}
