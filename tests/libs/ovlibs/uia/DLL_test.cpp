/*
 * Loads a real shared library through DLL and calls a function found in it, then pins down the
 * failure results: null for a missing library, an empty name, an unknown symbol or a null handle,
 * and non-zero for unloading null.
 */
#include "uia/DLL.h"

#include <gtest/gtest.h>

#include <cmath>

using OV::UIA::DLL;

TEST(DLL, LoadsASystemLibraryAndResolvesItsSymbols) {
    DLL::Handle lib = DLL::load("libm.so.6");
    ASSERT_NE(lib, nullptr);
    using CosFn = double (*)(double);
    auto cosine = reinterpret_cast<CosFn>(DLL::getProcAddress(lib, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(DLL::getProcAddress(lib, "tessora_no_such_symbol"), nullptr);
    EXPECT_EQ(DLL::unload(lib), 0);
}

TEST(DLL, MissingLibraryAndNullHandlesGiveNull) {
    EXPECT_EQ(DLL::load("libtessora-no-such-library.so.0"), nullptr);
    EXPECT_EQ(DLL::load(""), nullptr); // never the main program
    EXPECT_EQ(DLL::getProcAddress(nullptr, "cos"), nullptr);
    EXPECT_NE(DLL::unload(nullptr), 0);
}
