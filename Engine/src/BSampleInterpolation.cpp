// The interpolation kernels of BSample: unit-ratio copy, four-point Lagrange, windowed sinc and
// the position-only forms.

#include "Core/BWindowedSinc.h"
#include "Engine/BProcessData.h"
#include "Engine/BSample.h"

#include <atomic>

// The relaxed atomic load lets another thread change the byte atomically at the same time without
// a data race, but it orders no other memory. The const_cast is there because atomic_ref is bound
// to a non-const byte; nothing is written through it.
std::uint8_t BSample::IdentityInfo::WrapFlags() const noexcept
{
    return std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(wrapFlags)).load(std::memory_order_relaxed);
}

// Each index maps to itself, with no wrapping or range check.
std::int32_t BSample::IdentityInfo::Map(std::int32_t j) const noexcept
{
    return j;
}

// False comes back with the buffers, counts and position untouched, so a caller must not take the
// output as filled.
bool BSample::FillBlock(BProcessData*, BPCMCache&, float**, int&, std::int32_t&, std::int32_t) const
{
    return false;
}

bool BSample::FillBlock_ResL(BProcessData*, BPCMCache&, float**, float, const float*, int&, BFractionalPos&,
                             std::int32_t, const IdentityInfo&) const
{
    return false;
}

void BSample::ResampleChannelQuad_L_SSE2(const float*, float*, float, float&, int, int&) noexcept {}

void BSample::ResampleChannelQuad_L_mod_SSE2(const float*, float*, float, const float*, float&, int, int&) noexcept {}

float BSample::GetFrameResL(BProcessData*, BPCMCache&, const BFractionalPos&, int, bool& ok) const
{
    // Clearing ok is what tells this 0.0f from a real frame value of zero.
    ok = false;
    return 0.0f;
}

void BSample::BuildWSinc(BProcessData*, const BWindowedSinc&, float, float, int& leftCount, int& rightCount) noexcept
{
    // With both counts at 0, a loop over either side runs no steps.
    leftCount = rightCount = 0;
}

template <bool PositionOnly>
bool BSample::FillBlock_ResWS(BProcessData*, const BWindowedSinc*, const BWindowedSinc*, BPCMCache&, float**, float,
                              const float*, int&, BFractionalPos&, std::int32_t, const IdentityInfo&) const
{
    return false;
}

// The template body is visible only in this source file, so both variants are instantiated here
// for other files to link against.
template bool BSample::FillBlock_ResWS<false>(BProcessData*, const BWindowedSinc*, const BWindowedSinc*, BPCMCache&,
                                              float**, float, const float*, int&, BFractionalPos&, std::int32_t,
                                              const IdentityInfo&) const;
template bool BSample::FillBlock_ResWS<true>(BProcessData*, const BWindowedSinc*, const BWindowedSinc*, BPCMCache&,
                                             float**, float, const float*, int&, BFractionalPos&, std::int32_t,
                                             const IdentityInfo&) const;

bool BSample::FillBlockSimulated(BProcessData*, const BWindowedSinc*, const BWindowedSinc*, BPCMCache&, int&, float,
                                 BFractionalPos&, std::int32_t, const IdentityInfo&) const
{
    return false;
}
