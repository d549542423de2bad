#pragma once
// The four-point Lagrange fill at a ratio of exactly 0.5, where the vintage machines fetch (the
// MPC60's internal rate is twice a 44.1 kHz sample's).

#include "Engine/Samples/BSample.h"

#include <cstdint>

struct BFractionalPos;
struct BPCMCache;
struct BProcessData;

namespace sample_lagrange {

// [audio] sample.FillBlock_ResL at ratio 0.5 without a pitch buffer, bit for bit: the direct runs
// from a position on a frame or halfway past one take each frame's two outputs from one set of
// taps.
bool FillBlockHalf(const BSample& sample, BProcessData* data, BPCMCache& cache, float** out, int& count,
                   BFractionalPos& pos, std::int32_t limit, const BSample::IdentityInfo& map);

} // namespace sample_lagrange
