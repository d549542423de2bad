// The loop cross-fade of the sampler fetch: near a loop end the main read fades out (the cache
// bakes the ramp into its blocks) while a second read one loop length earlier fades in, so the
// wrap joins the loop's end to the frames that lead into its start.

#include "Engine/Voice/BDsp.h"

#include "Engine/Model/BLoopSet.h"
#include "Engine/Samples/BPCMCache.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"

#include <algorithm>

int BDsp::HandleLoopXFading(BProcessData& data, BVoice* voice, bool resample, BFractionalPos posBefore,
                            std::int32_t posAfter, float ratio, std::int32_t limit, std::int32_t loopStart,
                            std::int32_t loopEnd, int frames, int offset)
{
    if (voice == nullptr || voice->pcmCache == nullptr || voice->sample == nullptr || !voice->LoopActive())
        return -1;
    const BLoop& loop = *voice->CurrentLoop();
    if (loop.alternating || (loop.GetLoopMode() & BLoop::eLoopAlternatingFlag) != 0)
        return -1;
    const std::int32_t length = loopEnd - loopStart;
    const std::int32_t fade = std::min(loopStart, loop.xfadeLength < length ? loop.xfadeLength : length - 1);
    if (fade < 1)
        return -1;
    const std::int32_t fadeStart = std::max(loopEnd - fade, loopStart + 1);
    if (posAfter < fadeStart)
        return -1;

    const int t = data.threadIndex;
    BPCMCache& cache = *voice->pcmCache;
    // The look-ahead copy reads as reader 1 throughout; the audible voice goes back to reader 0.
    const std::uint8_t slot = cache.readerSlot;
    // The reader fades in over the frames one loop length before the main read's fade.
    cache.readerSlot = 1;
    cache.fadeStart = fadeStart - length;
    cache.fadeEnd = loopEnd - length;
    BFractionalPos reader;
    reader.Store(posBefore.frame - length, posBefore.fraction);
    const float* pitchMod = pitchHandOver[t].gainBufferHoldsPitch ? gainBuffers[t] : nullptr;
    int first = offset;
    if (reader.frame < cache.fadeStart) {
        while (first < frames && reader.frame < 0) {
            reader.Advance(pitchMod != nullptr ? ratio * pitchMod[first] : ratio);
            ++first;
        }
    }
    int got = -1;
    if (first < frames) {
        cache.Invalidate();
        BSample::IdentityInfo none;
        none.loopStart = none.loopEnd = -1;
        got = DoGetBlockSampler(data, voice, resample, reader, limit - length, ratio, none, secondBuffers[t], frames,
                                first);
        cache.Invalidate();
    }
    cache.readerSlot = slot;
    cache.fadeStart = fadeStart;
    cache.fadeEnd = loopEnd;
    if (got <= 0)
        return -1;
    if (!cache.noData) {
        const int channels = std::min<int>(voice->sample->numChannels, BPCMCache::kMaxChannels);
        for (int c = 0; c < channels; ++c) {
            float* main = voiceBuffers[t][c];
            const float* second = secondBuffers[t][c];
            for (int i = first; i < first + got; ++i)
                main[i] += second[i];
        }
    }
    return got;
}
