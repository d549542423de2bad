// The look-ahead of voices whose sample streams from disk: a silent copy of the voice, kept in the
// voice, runs ahead of it through the same fetch. Its reads move the cache's windows, which the
// streaming engine follows, so blocks are loaded before the audible voice reaches them.

#include "Engine/Voice/BDsp.h"

#include "Engine/Model/BLoopSet.h"
#include "Engine/Samples/BPCMCache.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"

#include <algorithm>
#include <cmath>

namespace {

// What a silent run changes of a voice besides its look-ahead state: the real voice's values are
// put back afterwards.
struct RealState {
    BVoice::LookAheadState playback;
    bool released;
    std::int8_t leaveLoop;
    float fadeMs;
    std::uint32_t fadePosition;
    bool endAfterFade;
    std::int32_t fadeStartOffset;
    std::int32_t stopPosition;
    bool fadeStopRequested;
    float pitchRatio;
};

void save(const BVoice& voice, const BPCMCache& cache, BVoice::LookAheadState& s) noexcept
{
    for (int b = 0; b < 2; ++b) {
        s.bufferStart[b] = cache.bufferStart[b];
        s.readWindow[b][0] = cache.ReadWindow(b).first;
        s.readWindow[b][1] = cache.ReadWindow(b).Last();
        s.reversed[b] = cache.reversed[b];
        s.previousBlock[b] = cache.previousBlock[b];
        s.blockIndex[b] = cache.blockIndex[b];
    }
    s.readerSlot = cache.readerSlot;
    s.fadeStart = cache.fadeStart;
    s.fadeEnd = cache.fadeEnd;
    s.fillIndex = cache.fillIndex;
    s.activeLoop = voice.activeLoop;
    s.position = voice.playbackPosition;
    s.playDirection = voice.playDirection;
    s.loopRepetitions = voice.loopRepetitions;
    s.inLoop = voice.inLoop;
    s.loopStartCur = voice.loopStartCur;
    s.loopLengthCur = voice.loopLengthCur;
    s.state = voice.state;
    s.keyDown = voice.keyDown;
    s.valid = true;
}

void load(BVoice& voice, BPCMCache& cache, const BVoice::LookAheadState& s) noexcept
{
    for (int b = 0; b < 2; ++b) {
        cache.bufferStart[b] = s.bufferStart[b];
        cache.ReadWindow(b).Set(s.readWindow[b][0], s.readWindow[b][1]);
        cache.reversed[b] = s.reversed[b];
        cache.previousBlock[b] = s.previousBlock[b];
        cache.blockIndex[b] = s.blockIndex[b];
    }
    cache.readerSlot = s.readerSlot;
    cache.fadeStart = s.fadeStart;
    cache.fadeEnd = s.fadeEnd;
    cache.fillIndex = s.fillIndex;
    voice.activeLoop = s.activeLoop;
    voice.playbackPosition.Store(s.position.frame, s.position.fraction);
    voice.playDirection = s.playDirection;
    voice.loopRepetitions = s.loopRepetitions;
    voice.inLoop = s.inLoop;
    voice.loopStartCur = s.loopStartCur;
    voice.loopLengthCur = s.loopLengthCur;
    voice.state = s.state;
    voice.keyDown = s.keyDown;
}

bool inUntilReleaseLoop(const BVoice& voice) noexcept
{
    const BLoop* loop = voice.CurrentLoop();
    return loop != nullptr && (loop->GetLoopMode() & ~BLoop::eLoopAlternatingFlag) == BLoop::eLoopUntilRelease;
}

} // namespace

void BDsp::DoLookAhead(BProcessData& data, BVoice* voice, bool firstRun, int frames, int* travelled)
{
    if (travelled != nullptr)
        *travelled = 0;
    if (voice == nullptr || voice->sample == nullptr || voice->pcmCache == nullptr || frames <= 0 ||
        !voice->sample->IsStreamedFromDisk() || voice->pcmCache->noData)
        return;
    BPCMCache& cache = *voice->pcmCache;
    const BSample& sample = *voice->sample;

    RealState real{};
    save(*voice, cache, real.playback);
    real.released = voice->released;
    real.leaveLoop = voice->leaveLoop;
    real.fadeMs = voice->fadeMs;
    real.fadePosition = voice->fadePosition;
    real.endAfterFade = voice->endAfterFade;
    real.fadeStartOffset = voice->fadeStartOffset;
    real.stopPosition = voice->stopPosition;
    real.fadeStopRequested = voice->fadeStopRequested;
    real.pitchRatio = voice->pitchRatio;

    // One streaming segment of travel at the voice's pitch.
    const float ratio = voice->pitchRatio > 0.0f ? voice->pitchRatio : 1.0f;
    const double lead = static_cast<double>(sample.maxDFDSegmentBlocks) * BPCMCache::kFrames / ratio;
    const int distance = static_cast<int>(std::min(lead, 1.0e7));
    long long runFrames = frames;
    if (firstRun || !voice->lookAhead.valid) {
        runFrames += distance;
    } else {
        load(*voice, cache, voice->lookAhead);
        if (voice->releasePending) {
            if (voice->inLoop && inUntilReleaseLoop(*voice))
                runFrames += distance;
            voice->keyDown = false;
            if (inUntilReleaseLoop(*voice)) {
                const BLoop& loop = *voice->CurrentLoop();
                const bool alternating = loop.alternating || (loop.GetLoopMode() & BLoop::eLoopAlternatingFlag) != 0;
                voice->loopRepetitions = alternating && voice->playDirection < 0 ? 2 : 1;
            }
        }
    }
    voice->leaveLoop = BVoice::kStayInLoop;

    // The copy reads as reader 1: the streaming engine takes a simulated reader 1 for the
    // look-ahead and requests the segments it enters, leaving reader 0's references alone.
    cache.readerSlot = 1;
    cache.noData = true;
    long long moved = 0;
    while (runFrames > 0) {
        const int chunk = static_cast<int>(std::min<long long>(runFrames, kBufferFrames));
        int step = 0;
        const bool ok = GetBlockSampler(data, voice, nullptr, nullptr, chunk, &step);
        moved += step;
        runFrames -= chunk;
        // A failed read or a copy that no longer moves (its source ended) ends the run.
        if (!ok || step <= 0)
            break;
    }
    cache.noData = false;

    save(*voice, cache, voice->lookAhead);
    load(*voice, cache, real.playback);
    voice->released = real.released;
    voice->leaveLoop = real.leaveLoop;
    voice->fadeMs = real.fadeMs;
    voice->fadePosition = real.fadePosition;
    voice->endAfterFade = real.endAfterFade;
    voice->fadeStartOffset = real.fadeStartOffset;
    voice->stopPosition = real.stopPosition;
    voice->fadeStopRequested = real.fadeStopRequested;
    voice->pitchRatio = real.pitchRatio;
    voice->releasePending = false;
    if (travelled != nullptr)
        *travelled = static_cast<int>(std::min<long long>(moved, 1 << 30));
}
