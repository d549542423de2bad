#include "Core/BSIMDFeatures.h"

#include "gp/SystemInfo.h"

void BSIMDFeatures::Check()
{
    const auto simd = OV::GP::SystemInfo::s_eSIMDSupport;
    ssePresent = (simd & OV::GP::eSIMD_SSE) != 0;
    sse2Present = (simd & OV::GP::eSIMD_SSE2) != 0;
}
