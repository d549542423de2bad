#include "Engine/Effect/IDSPCore/SampleRateConverter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using OV::TESSORAFX::UTIL::SampleRateConverter;

TEST(SampleRateConverter, CopyModeCopiesExactlyAndZeroChannelsWriteNothing)
{
    SampleRateConverter src;
    src.init(48000.0f, 3, 3, 16);
    EXPECT_EQ(src.getMode(), SampleRateConverter::kModeCopy);
    EXPECT_EQ(src.getLatencySamples(), 0);

    std::vector<float> a{0.1f, -0.7f, 1e-30f, 3.5f}, b{-1.0f, 0.25f, 2.0f, -0.0f};
    std::vector<float> oa(4, 9.0f), ob(4, 9.0f);
    const float* in[] = {a.data(), b.data()};
    float* out[] = {oa.data(), ob.data()};
    src.convert(in, 4, out, 4, 0, 0);
    EXPECT_EQ(oa, std::vector<float>(4, 9.0f));
    src.convert(in, 4, out, 4, 2, 14);
    EXPECT_EQ(oa, a);
    EXPECT_EQ(ob, b);
}

TEST(SampleRateConverter, IdleConverterWritesNothing)
{
    SampleRateConverter src;
    std::vector<float> a(8, 1.0f), oa(16, 9.0f);
    const float* in[] = {a.data()};
    float* out[] = {oa.data()};
    src.convert(in, 8, out, 16, 1, 0);
    EXPECT_EQ(oa, std::vector<float>(16, 9.0f));
    src.init(48000.0f, 1, 1, 16);
    src.deInit();
    src.convert(in, 8, out, 8, 1, 0);
    EXPECT_EQ(oa, std::vector<float>(16, 9.0f));
}

} // namespace
