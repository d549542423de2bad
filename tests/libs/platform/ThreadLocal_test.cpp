/*
 * Checks that a thread-local key refuses values until it is created, survives a second create and
 * keeps each thread's value apart.
 */
#include "platform/ThreadLocal.h"

#include <gtest/gtest.h>

#include <thread>

TEST(ThreadLocalKey, EachThreadSeesOnlyItsOwnValue)
{
    platform::ThreadLocalKey key;
    EXPECT_EQ(key.get(), nullptr);
    EXPECT_FALSE(key.set(&key)) << "no key yet";
    ASSERT_EQ(key.create(), 0);
    ASSERT_EQ(key.create(), 0) << "a second create keeps the key";

    int mine = 1;
    int theirs = 2;
    ASSERT_TRUE(key.set(&mine));
    // Starts out non-null, so the null expected later must come from the new thread's get.
    void* seenBefore = &theirs;
    void* seenAfter = nullptr;
    std::thread([&] {
        seenBefore = key.get();
        key.set(&theirs);
        seenAfter = key.get();
    }).join();
    EXPECT_EQ(seenBefore, nullptr);
    EXPECT_EQ(seenAfter, &theirs);
    EXPECT_EQ(key.get(), &mine);
}
