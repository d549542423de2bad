// The sampler-mode source fetch: the voice's sample at its pitch into the render thread's source
// buffers, pass by pass between loop ends, with the loops' wraps, repetitions and cross-fades.

#include "Engine/Voice/BDsp.h"

#include "Engine/Model/BLoopSet.h"
#include "Engine/Samples/BPCMCache.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"

#include "Voice/CurrentLoop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kResampleThreshold = 0.0001f;
constexpr int kControlFrames = 32;
constexpr int kLookAheadStep = 256;
// Passes in a row that produce nothing before the fetch gives up on the block: each wrap moves
// the position back into its loop, so more than a handful means the loop cannot be played.
constexpr int kMaxIdlePasses = 8;

bool alternatingLoop(const BLoop& loop) noexcept
{
    return loop.alternating || (loop.GetLoopMode() & BLoop::eLoopAlternatingFlag) != 0;
}

// Loop points moved by the loop modulation of control step `step`, kept inside a sample of n
// frames and at least 4 frames long.
void modulateLoop(std::int32_t& start, std::int32_t& end, std::int32_t n, int direction, const float* startMod,
                  const float* lengthMod, int step) noexcept
{
    auto frames = [n](float units) {
        const double f = std::clamp(static_cast<double>(n) * static_cast<double>(units), -2.0 * n, 2.0 * n);
        return static_cast<long long>(f);
    };
    long long s = start, e = end;
    if (startMod != nullptr) {
        const long long d = direction < 0 ? -frames(startMod[step]) : frames(startMod[step]);
        s += d;
        e += d;
    }
    if (lengthMod != nullptr)
        e += frames(lengthMod[step]);
    if (s < 0) {
        e = std::min<long long>(n, e - s);
        s = 0;
    }
    if (e > n) {
        s = std::max<long long>(0, s - (e - n));
        e = n;
    }
    if (e - s <= 3) {
        if (s < n - 4)
            e = s + 4;
        else if (s > 3)
            s = e - 4;
    }
    start = static_cast<std::int32_t>(s);
    end = static_cast<std::int32_t>(e);
}

// A release of the voice inside an until-release loop lets the loop play to its end once more
// (twice when it alternates and plays backwards).
void applyLeaveLoop(BVoice& voice) noexcept
{
    if (voice.leaveLoop == BVoice::kStayInLoop)
        return;
    const BLoop* loop = voice.CurrentLoop();
    if (loop != nullptr && (loop->GetLoopMode() & ~BLoop::eLoopAlternatingFlag) == BLoop::eLoopUntilRelease)
        voice.loopRepetitions = voice.leaveLoop;
    voice.leaveLoop = BVoice::kStayInLoop;
}

// One Lagrange pass of `asked` frames into outs: the frames made, or -1 when the read failed, the
// asked frames of the sample's channels then being zeroed.
[[gnu::always_inline]] inline int lagrangePass(BProcessData& data, const BSample& sample, BPCMCache& cache,
                                               float** outs, int channels, float ratio, const float* pitchMod,
                                               int asked, BFractionalPos& pos, std::int32_t limit,
                                               const BSample::IdentityInfo& map)
{
    int count = asked;
    if (sample.FillBlock_ResL(&data, cache, outs, ratio, pitchMod, count, pos, limit, map))
        return asked - count;
    for (int c = 0; c < channels; ++c)
        std::memset(outs[c], 0, static_cast<std::size_t>(asked) * sizeof(float));
    return -1;
}

// The windowed-sinc pass of DoGetBlockSampler: the frames made, or -1 when the read failed, the
// asked frames of the sample's channels then being zeroed.
[[gnu::always_inline]] inline int sincPass(BProcessData& data, const BSample& sample, const BVoice& voice,
                                           BPCMCache& cache, float** outs, int channels, float ratio,
                                           const float* pitchMod, int asked, BFractionalPos& pos, std::int32_t limit,
                                           const BSample::IdentityInfo& map)
{
    int count = asked;
    if (sample.FillBlock_ResWS<false>(&data, voice.interpUp, voice.interpDown, cache, outs, ratio, pitchMod, count, pos,
                                      limit, map))
        return asked - count;
    for (int c = 0; c < channels; ++c)
        std::memset(outs[c], 0, static_cast<std::size_t>(asked) * sizeof(float));
    return -1;
}

} // namespace

void BDsp::PadZeros(int t, int channels, int from, int to) noexcept
{
    if (from < 0 || to <= from || channels <= 0 || !HasRenderMemory(t))
        return;
    to = std::min(to, kBufferFrames);
    if (to <= from)
        return;
    for (int c = 0; c < std::min(channels, kNumVoiceBuffers); ++c)
        std::memset(voiceBuffers[t][c] + from, 0, static_cast<std::size_t>(to - from) * sizeof(float));
}

int BDsp::DoGetBlockSampler(BProcessData& data, BVoice* voice, bool resample, BFractionalPos& pos, std::int32_t limit,
                            float ratio, const BSample::IdentityInfo& map, float** out, int frames, int offset)
{
    const int t = data.threadIndex;
    const int asked = frames - offset;
    if (asked <= 0)
        return 0;
    const BSample& sample = *voice->sample;
    BPCMCache& cache = *voice->pcmCache;
    const int channels = std::min<int>(sample.numChannels, BPCMCache::kMaxChannels);
    const PitchHandOver& pitch = pitchHandOver[t];
    const float* pitchMod = pitch.gainBufferHoldsPitch && gainBuffers[t] != nullptr ? gainBuffers[t] + offset : nullptr;
    if (pitchMod != nullptr)
        resample = true;
    // The readers visit the channels of the sample's format; only those pointers are set.
    const int visited = std::max(channels, std::clamp<int>(sample.settings.numChannels, 0, BPCMCache::kMaxChannels));
    float* outs[BPCMCache::kMaxChannels];
    for (int c = 0; c < visited; ++c)
        outs[c] = c < channels ? out[c] + offset : nullptr;

    if (!cache.noData && resample && voice->interpUp == nullptr)
        return lagrangePass(data, sample, cache, outs, channels, ratio, pitchMod, asked, pos, limit, map);
    if (!cache.noData && resample)
        return sincPass(data, sample, *voice, cache, outs, channels, ratio, pitchMod, asked, pos, limit, map);
    int count = asked;
    bool ok = false;
    if (cache.noData) {
        ok = sample.FillBlockSimulated(&data, voice->interpUp, voice->interpDown, cache, count, ratio, pos, limit, map);
    } else {
        std::int32_t frame = map.HasLoop() ? map.Map(pos.frame) : pos.frame;
        pos.Store(frame, pos.fraction);
        ok = sample.FillBlock(&data, cache, outs, count, frame, limit);
        pos.Store(frame, pos.fraction);
    }
    if (!ok) {
        if (!cache.noData)
            for (int c = 0; c < channels; ++c)
                std::memset(outs[c], 0, static_cast<std::size_t>(asked) * sizeof(float));
        return -1;
    }
    return asked - count;
}

namespace {

// SamplerPlaybackRatio's body, inlined into the block fetch (a public member is not inlined
// under -fPIC).
[[gnu::always_inline]] inline float playbackRatio(const BDsp& dsp, const BVoice& voice) noexcept
{
    if (voice.sample == nullptr)
        return 1.0f;
    const BSample& sample = *voice.sample;
    const BLoop* loopNow = CurrentLoopOf(voice.loopSet, voice.activeLoop);
    const float loopTune = voice.inLoop && loopNow != nullptr ? loopNow->loopTuning : 1.0f;
    const float sampleTune = sample.settings.tuneFactor;
    if (voice.isPreview) {
        const float rate = dsp.GetRenderSampleRate();
        const float sr = rate > 0.0f ? static_cast<float>(sample.sampleRate) / rate : 1.0f;
        return sr * sampleTune * loopTune;
    }
    return voice.pitchFactor * voice.tuneFactor * sampleTune * loopTune;
}

} // namespace

float BDsp::SamplerPlaybackRatio(const BVoice& voice) const noexcept
{
    return playbackRatio(*this, voice);
}

bool BDsp::GetBlockSampler(BProcessData& data, BVoice* voice, const float* loopStartMod, const float* loopLengthMod,
                           int frames, int* travelled)
{
    // The engine fetched this block ahead (see BDsp::sourceFetched).
    if (sourceFetched)
        return sourceFetchedRead;
    if (travelled != nullptr)
        *travelled = 0;
    const int t = data.threadIndex;
    if (voice == nullptr || voice->sample == nullptr || frames <= 0 || !HasRenderMemory(t))
        return true;
    frames = std::min(frames, kBufferFrames);
    BSample& sample = *voice->sample;
    const int channels = std::min<int>(sample.numChannels, BPCMCache::kMaxChannels);
    if (voice->pcmCache == nullptr) {
        // Nothing to read through: the voice is silent rather than reading unconverted data.
        PadZeros(t, channels, 0, frames);
        return true;
    }
    BPCMCache& cache = *voice->pcmCache;
    const bool simulated = cache.noData;
    const std::int32_t n = sample.numFrames; // GetNumFrames(false), without the call
    if (!simulated)
        applyLeaveLoop(*voice);

    // The pitch ratio of this block.
    const PitchHandOver& pitch = pitchHandOver[t];
    const float constantMod = pitch.constantFactorApplies ? pitch.constantFactor : 1.0f;
    float ratio = playbackRatio(*this, *voice) * constantMod;
    // A ratio of NaN or below 0 holds the position; one past the kernels' reach is held there.
    if (!(ratio >= 0.0f))
        ratio = 0.0f;
    ratio = std::min(ratio, kMaxSourceRatio);
    voice->pitchRatio = ratio;
    // gainBuffers[t] is there: HasRenderMemory(t) above.
    const bool hasPitchBuffer = pitch.gainBufferHoldsPitch;
    const bool resample = hasPitchBuffer || std::fabs(ratio - 1.0f) > kResampleThreshold;

    const bool lookAhead = !simulated && sample.IsStreamedFromDisk();
    int lookAheadTravel = 0;
    if (lookAhead) {
        int moved = 0;
        DoLookAhead(data, voice, !voice->lookAhead.valid, frames, &moved);
        lookAheadTravel += moved;
    }

    float** out = voiceBuffers[t];
    // The resampling readers without a pitch buffer, over as many outputs as the format has
    // channels, are called here for a block's first pass, whose outputs are the source buffers
    // themselves: DoGetBlockSampler's passes without its set-up.
    const bool direct = resample && !hasPitchBuffer && !simulated &&
                        channels == std::clamp<int>(sample.settings.numChannels, 0, BPCMCache::kMaxChannels);
    // The distance travelled, for the caller and the look-ahead only.
    const bool countTravel = travelled != nullptr || lookAhead;
    double voiceTravel = 0.0;
    int o = 0;
    int idlePasses = 0;
    while (o < frames) {
        std::int32_t limit = voice->playDirection < 0 ? n - voice->startPoint : n + voice->endPoint;
        const std::int32_t oldFadeStart = cache.fadeStart, oldFadeEnd = cache.fadeEnd;
        cache.fadeStart = cache.fadeEnd = -1;
        int chunkEnd = frames;
        BSample::IdentityInfo map;
        map.loopStart = map.loopEnd = -1;
        std::int32_t loopStart = -1, loopEnd = -1;
        if (const BLoop* loop =
                ActiveLoopPointsOf(voice->loopSet, voice->activeLoop, voice->playDirection, n, loopStart, loopEnd);
            loop != nullptr) {
            if (loopStartMod != nullptr || loopLengthMod != nullptr) {
                chunkEnd = std::min(frames, o + kControlFrames);
                modulateLoop(loopStart, loopEnd, n, voice->playDirection, loopStartMod, loopLengthMod,
                             o / kControlFrames);
            }
            if (voice->age > 0 || voice->playbackPosition.frame <= loopEnd + 4) {
                map.loopStart = loopStart;
                map.loopEnd = loopEnd;
                map.wrapFlags = static_cast<std::uint8_t>(
                    (voice->inLoop ? BSample::IdentityInfo::kWrapBeforeStart : 0) |
                    (voice->loopRepetitions == 0 || voice->loopRepetitions > 1 ? BSample::IdentityInfo::kWrapAtEnd
                                                                               : 0));
                map.alternating = alternatingLoop(*loop);
                map.silenceBeyondEnd = false;
                limit = loopEnd;
                if (!map.alternating) {
                    const std::int32_t fade =
                        std::min({loopStart, loop->xfadeLength, loopEnd - loopStart - 1});
                    if (fade > 0) {
                        map.silenceBeyondEnd = true;
                        map.wrapFlags = BSample::IdentityInfo::kWrapAtEnd;
                        cache.fadeStart = std::max(loopEnd - fade, loopStart + 1);
                        cache.fadeEnd = loopEnd;
                    }
                }
            }
        }
        // The ramp is baked into the cached blocks: blocks cached under another window are stale.
        if (cache.fadeStart != oldFadeStart || cache.fadeEnd != oldFadeEnd)
            cache.Invalidate();

        const int asked = chunkEnd - o;
        const BFractionalPos before = voice->playbackPosition;
        int produced = 0;
        if (direct && o == 0) {
            produced = voice->interpUp == nullptr
                           ? lagrangePass(data, sample, cache, out, channels, ratio, nullptr, asked,
                                          voice->playbackPosition, limit, map)
                           : sincPass(data, sample, *voice, cache, out, channels, ratio, nullptr, asked,
                                      voice->playbackPosition, limit, map);
        } else {
            produced = DoGetBlockSampler(data, voice, resample, voice->playbackPosition, limit, ratio, map, out,
                                         chunkEnd, o);
        }
        if (produced < 0) {
            voice->playbackPosition.Store(before.frame, before.fraction);
            if (!simulated)
                PadZeros(t, channels, o, frames);
            if (travelled != nullptr)
                *travelled = static_cast<int>(std::lround(voiceTravel));
            return false;
        }
        if (countTravel)
            voiceTravel += voice->playbackPosition.AsDouble() - before.AsDouble();
        if (!simulated)
            voice->age += static_cast<std::uint32_t>(produced);
        // The cross-fade adds nothing without a fade window (set above exactly when the loop has a
        // cross-fade) or before the window's start, so the call is skipped there.
        if (map.HasLoop() && cache.fadeEnd >= 0 && voice->playbackPosition.frame >= cache.fadeStart)
            HandleLoopXFading(data, voice, resample, before, voice->playbackPosition.frame, ratio, limit, loopStart,
                              loopEnd, o + produced, o);
        o += produced;
        if (o >= frames)
            break;
        if (produced >= asked)
            continue;

        idlePasses = produced > 0 ? 0 : idlePasses + 1;
        if (!map.HasLoop() || idlePasses > kMaxIdlePasses) {
            // The source has ended.
            if (simulated)
                break;
            voice->state = BVoice::kEnding;
            PadZeros(t, channels, o, frames);
            break;
        }
        // The position reached the loop end.
        voice->inLoop = true;
        const bool counted = voice->loopRepetitions > 0;
        if (counted)
            --voice->loopRepetitions;
        if (counted && voice->loopRepetitions == 0) {
            voice->LoopFinished();
            continue;
        }
        if (map.alternating) {
            std::int32_t oldStart = 0, oldEnd = 0, newStart = 0, newEnd = 0;
            voice->GetLoopPointsDirectionCorrected(oldStart, oldEnd);
            voice->playDirection = -voice->playDirection;
            voice->GetLoopPointsDirectionCorrected(newStart, newEnd);
            const BFractionalPos& p = voice->playbackPosition;
            double reflected = static_cast<double>(newStart) +
                               (static_cast<double>(p.fraction) + p.frame + ratio - static_cast<double>(oldEnd));
            reflected = std::clamp(reflected, static_cast<double>(newStart), static_cast<double>(newEnd) - 1.0);
            voice->playbackPosition.SetFromDouble(reflected);
        } else {
            const std::int32_t length = loopEnd - loopStart;
            std::int32_t frame = voice->playbackPosition.frame - length;
            // A position far past a loop that moved (loop modulation) goes back into it at once.
            if (frame >= loopEnd && length > 0)
                frame = loopStart + (frame - loopStart) % length;
            voice->playbackPosition.Store(frame, voice->playbackPosition.fraction);
        }
    }

    if (lookAhead) {
        const int voiceMoved = static_cast<int>(std::lround(voiceTravel));
        for (int runs = 0; lookAheadTravel < voiceMoved && runs < kBufferFrames / kLookAheadStep + 4; ++runs) {
            int moved = 0;
            DoLookAhead(data, voice, false, kLookAheadStep, &moved);
            if (moved <= 0)
                break;
            lookAheadTravel += moved;
        }
    }
    if (travelled != nullptr)
        *travelled = static_cast<int>(std::lround(voiceTravel));
    return true;
}
