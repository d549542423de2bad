#include "gp/Symbol.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "gp/Hash.h"

using ov::symbol;

TEST(Symbol, EqualTextsShareOneEntry)
{
    const symbol a("instrument-tags");
    const symbol b(std::string("instrument-") + "tags");
    const symbol c("instrument-tag");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.c_str(), b.c_str()); // the same entry, not just equal text
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_EQ(a.hash(), CityHash64("instrument-tags", 15));
    EXPECT_NE(a, c);
    EXPECT_EQ(symbol(""), symbol(static_cast<const char*>(nullptr)));
}

TEST(Symbol, TextsBeyondTheFirstZeroByteAreDistinct)
{
    EXPECT_NE(symbol(std::string("a\0b", 3)), symbol(std::string("a\0c", 3)));
    EXPECT_EQ(symbol(std::string("a\0b", 3)).str().size(), 3u);
}

TEST(Symbol, ConcurrentInterningYieldsOneEntryPerText)
{
    constexpr int kThreads = 8;
    constexpr int kTexts = 5000; // more texts than buckets, so chains form
    std::vector<std::vector<const char*>> seen(kThreads, std::vector<const char*>(kTexts));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &seen] {
            // Each thread walks the texts in its own order (7 and 5000 are coprime).
            for (int i = 0; i < kTexts; ++i) {
                const int text = (i * 7 + t * 13) % kTexts;
                seen[t][text] = symbol("sym-" + std::to_string(text)).c_str();
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int text = 0; text < kTexts; ++text) {
        const symbol again("sym-" + std::to_string(text));
        EXPECT_EQ(again.str(), "sym-" + std::to_string(text));
        for (int t = 0; t < kThreads; ++t)
            ASSERT_EQ(seen[t][text], again.c_str()) << "text " << text << " thread " << t;
    }
}
