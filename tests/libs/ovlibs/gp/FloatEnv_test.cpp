#include "gp/FloatEnv.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>

TEST(FloatEnvReset, SetsTheAudioStateAndFlushesDenormals)
{
    std::fenv_t saved;
    std::fegetenv(&saved);
    _mm_setcsr(0x1F80 | 0x6000); // rounding toward zero, denormals kept
    std::feraiseexcept(FE_INEXACT);

    OV::GP::FloatEnvReset();
    EXPECT_EQ(_mm_getcsr(), 0x9FC0u);
    std::uint16_t x87 = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(x87));
    EXPECT_EQ(x87, 0x037F); // the x87 unit's initial control word

    volatile float tiny = 1e-30f;
    volatile float denormal = tiny * 1e-10f; // below the normal range: flushed to zero
    EXPECT_EQ(denormal, 0.0f);

    std::fesetenv(&saved);
}
#endif
