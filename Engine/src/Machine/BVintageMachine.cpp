#include "Engine/Machine/BVintageMachine.h"

#include "Engine/Samples/BPCMCache.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleLagrangeHalf.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

#include <algorithm>
#include <cstring>

namespace {

// The pitch modulation buffer holds one value per output frame of at most this many frames.
constexpr int kLastModIndex = 511;
constexpr int kFetchFloats = BVintageMachine::kFetchFloats;
static_assert(kFetchFloats <= EngineConfig::kMaxBlockFrames, "fetch buffers live in the scratch channels");

void splitPosition(double position, BFractionalPos& into) noexcept
{
    // Positions come from the caller's frame arithmetic: NaN and negatives mean the start.
    if (!(position > 0.0)) {
        into.Store(0, 0.0f);
        return;
    }
    const double whole = std::min(std::trunc(position), 2147483647.0);
    float fraction = static_cast<float>(position - whole);
    if (!(fraction < 1.0f))
        fraction = 0.0f;
    into.Store(static_cast<std::int32_t>(whole), fraction);
}

} // namespace

void BVintageMachine::Reset(double position) noexcept
{
    finished = false;
    needsClearing = true;
    splitPosition(position, sourcePos);
    ahead.drop();
}

void BVintageMachine::SetTargetPos(double position) noexcept
{
    finished = false;
    splitPosition(position, sourcePos);
    ahead.drop();
}

void BVintageMachine::CopyCoefficients(BSoundObj* from)
{
    if (const auto* other = dynamic_cast<const BVintageMachine*>(from))
        SetSpeed(other->speed);
}

void BVintageMachine::FillBufferResampled_fwd(BProcessData& data, BVoice* voice, float** outputs, float ratio,
                                              int& count, int offset)
{
    FillBufferResampledMod_fwd(data, voice, outputs, nullptr, ratio, count, offset);
}

void BVintageMachine::FillBufferFast_fwd(BProcessData& data, BVoice* voice, float** outputs, int& count, int offset)
{
    FillBufferResampled_fwd(data, voice, outputs, 1.0f, count, offset);
}

float BVintageMachine::Fetched(const Call& call, int c, int i) noexcept
{
    return i >= 0 && i < kFetchFloats ? call.fetch[c][i] : 0.0f;
}

// Inline in FetchChunk, its only caller: every call of the MPC60 at 0.5 goes through it.
[[gnu::always_inline]] inline bool BVintageMachine::FetchAhead(BProcessData& data, Call& call, int& left) noexcept
{
    static_assert(kAheadFrames <= EngineConfig::kMaxBlockFrames, "one fill holds at most a block's frames");
    if (ahead.sample != call.sample || ahead.cache != call.cache || ahead.fadeStart != call.cache->fadeStart ||
        ahead.fadeEnd != call.cache->fadeEnd) {
        ahead.sample = call.sample;
        ahead.cache = call.cache;
        ahead.fadeStart = call.cache->fadeStart;
        ahead.fadeEnd = call.cache->fadeEnd;
        ahead.drop();
    }
    // From a position on a frame or halfway past one, each fetched frame lies half a frame past
    // the one before, exactly, and its value depends on its position alone: frames fetched ahead
    // are those a fetch from here would give, and the fill stops at the end wherever it starts.
    const int want = left;
    int got = 0;
    while (got < want) {
        if (ahead.at == ahead.count) {
            if (ahead.count > 0 && ahead.ended)
                break;
            float* to[kMaxChannels] = {};
            for (int c = 0; c < call.channels; ++c)
                to[c] = ahead.frames[c];
            BFractionalPos pos = sourcePos;
            int unfilled = kAheadFrames;
            if (!sample_lagrange::FillBlockHalf(*call.sample, &data, *call.cache, to, unfilled, pos, endPos,
                                                BSample::IdentityInfo{})) {
                // The rest as a fetch of its own (a cache that could not be filled).
                ahead.drop();
                float* rest[kMaxChannels] = {};
                for (int c = 0; c < call.channels; ++c)
                    rest[c] = call.fetch[c] + got;
                left = want - got;
                return sample_lagrange::FillBlockHalf(*call.sample, &data, *call.cache, rest, left, sourcePos, endPos,
                                                      BSample::IdentityInfo{});
            }
            unfilled = std::clamp(unfilled, 0, kAheadFrames);
            ahead.at = 0;
            ahead.count = kAheadFrames - unfilled;
            ahead.ended = unfilled > 0;
            ahead.end = pos;
            if (ahead.count == 0)
                break;
        }
        const int take = std::min(want - got, ahead.count - ahead.at);
        if (call.readsAhead && take == want) { // all in one piece: read where they are kept
            for (int c = 0; c < call.channels; ++c)
                call.in[c] = ahead.frames[c] + ahead.at;
        } else {
            for (int c = 0; c < call.channels; ++c)
                CopyFloats(call.fetch[c] + got, ahead.frames[c] + ahead.at, take);
        }
        ahead.at += take;
        got += take;
        // take half frames on: Advance's result (a fraction of 0 or 0.5 stays one), in integers.
        const std::int64_t halves = 2 * std::int64_t{sourcePos.frame} + (sourcePos.fraction != 0.0f ? 1 : 0) + take;
        sourcePos.Store(static_cast<std::int32_t>(halves >> 1), (halves & 1) != 0 ? 0.5f : 0.0f);
    }
    left = want - got;
    if (left > 0)
        sourcePos.Store(ahead.end.frame, ahead.end.fraction); // where the fill stopped at the end
    return true;
}

int BVintageMachine::FetchChunk(BProcessData& data, BVoice* voice, Call& call, int B, float R, const float* pitchMod,
                                int N, int n, int done) noexcept
{
    B = std::clamp(B, 0, kChunkFrames);
    for (int c = 0; c < call.channels; ++c)
        call.in[c] = call.fetch[c];
    // The chunk's share of the per-output-frame modulation, resampled to fetched frames. Kept in
    // the thread's filter staging block, which nothing else uses during a machine's fill.
    float* mod = nullptr;
    if (pitchMod != nullptr && n > 0) {
        mod = data.auxInterleave;
        const int last = std::min(N - 1, kLastModIndex);
        for (int i = 0; i < B; ++i) {
            const double u = (static_cast<double>(i) / n + static_cast<double>(done) / N) * N;
            if (u >= N - 1) {
                mod[i] = pitchMod[last];
                continue;
            }
            const int j = std::clamp(Floor(u), 0, kLastModIndex);
            const int j1 = std::min(j + 1, kLastModIndex);
            mod[i] = pitchMod[j] + static_cast<float>(u - j) * (pitchMod[j1] - pitchMod[j]);
        }
    }
    int left = B;
    if (B == 0) {
        for (int c = 0; c < call.channels; ++c)
            std::memset(call.fetch[c], 0, sizeof(float) * kFetchFloats);
        return 0;
    }
    // The fetch buffers go straight in: the sample reads as many of them as it has channels, and
    // zeroing a copy of the array took most of this function's own time.
    const std::int32_t limit = endPos;
    // The MPC60 fetches at 0.5 (its internal rate twice a 44.1 kHz sample's) wherever its clock
    // follows the pitch.
    const bool half = R == 0.5f && mod == nullptr;
    bool read;
    if (half && call.channels <= kAheadChannels && (sourcePos.fraction == 0.0f || sourcePos.fraction == 0.5f) &&
        !call.sample->IsStreamedFromDisk() && !call.cache->noData && !call.cache->ReadsReversed()) {
        read = FetchAhead(data, call, left);
    } else {
        ahead.drop(); // the position moves past them
        read = half ? sample_lagrange::FillBlockHalf(*call.sample, &data, *call.cache, call.fetch, left, sourcePos,
                                                     limit, BSample::IdentityInfo{})
                    : call.sample->FillBlock_ResL(&data, *call.cache, call.fetch, R, mod, left, sourcePos, limit,
                                                  BSample::IdentityInfo{});
    }
    if (!read)
        left = std::max(left, 0); // a failed read leaves the rest of the chunk silent
    const int shortfall = std::clamp(left, 0, B);

    const double P = sourcePos.AsDouble();
    if (P >= endPos) {
        if (static_cast<std::int64_t>(std::trunc(P)) > endPos)
            finished = true;
        else
            finished = voice == nullptr || !voice->LoopActive();
    } else if (finished) {
        // A finished fill short of a moved end plays on from a loop's end on (or with no loop):
        // the loop is looked up only here, not on every fill.
        std::int32_t loopStart = -1;
        std::int32_t loopEnd = -1;
        if (voice != nullptr)
            voice->GetLoopPointsDirectionCorrected(loopStart, loopEnd);
        if (P >= loopEnd)
            finished = false;
    }
    // Past the valid frames the stages read silence, the filters decaying into it; they read
    // there only once the sample has ended (otherwise a step is cut to the valid frames).
    const int valid = B - shortfall;
    if (shortfall > 0 || finished)
        for (int c = 0; c < call.channels; ++c)
        std::memset(call.fetch[c] + valid, 0, sizeof(float) * static_cast<std::size_t>(kFetchFloats - valid));
    return shortfall;
}
