#include "gp/CharSequence.h"

#include <gtest/gtest.h>

TEST(CharSequence, ViewsWithoutOwning)
{
    std::string s = "abc";
    OV::GP::CharSequence<char> seq(s);
    EXPECT_EQ(seq.data(), s.data());
    EXPECT_EQ(seq.size(), 3u);
    EXPECT_EQ(seq.str(), "abc");

    OV::GP::CharSequence<char> null(static_cast<const char*>(nullptr));
    EXPECT_TRUE(null.empty());
    EXPECT_EQ(null.view(), "");
}
