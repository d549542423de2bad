// Per-voice modulation: the modulator run, modulation inputs, sample start, pitch ratio and the
// control-rate interpolation of the voice path.

#include "Engine/BDsp.h"

#include "Engine/BVoice.h"

bool BDsp::RunModulators(BProcessData& data, const BDSPTimeStamp& stamp, BVoice& voice, int frames, bool sampler)
{
    (void)data, (void)stamp, (void)voice, (void)frames, (void)sampler;
    return false;
}

void BDsp::ModulateMod(int t, BVoice& voice, const BDSPTimeStamp& stamp, int position)
{
    (void)t, (void)voice, (void)stamp, (void)position;
}

void BDsp::ModulateSampleStart(int t, BVoice& voice, const BDSPTimeStamp& stamp)
{
    (void)t, (void)stamp;
    // Marks the start as dealt with for this voice; the start position itself is not changed here.
    voice.sampleStartApplied = true;
}

void BDsp::ComputePitchRatio(int t, BVoice& voice, const BDSPTimeStamp& stamp, int frames, int phase, bool sampler)
{
    (void)voice, (void)stamp, (void)frames, (void)phase, (void)sampler;
    // Puts this thread's entry back to its defaults, so nothing from a voice handled earlier on
    // the same thread carries over. An index outside 0 to kMaxThreads - 1 is ignored, which keeps
    // the write inside the array.
    if (t >= 0 && t < kMaxThreads)
        pitchHandOver[t] = PitchHandOver{};
}

void BDsp::InterpolateMod_SSE(int t, float* values, int frames, bool store, BL2InterpolState& state, int phase) noexcept
{
    // Forwards to the plain version, so both entry points give the same result.
    InterpolateMod(t, values, frames, store, state, phase);
}

void BDsp::InterpolateMod(int t, float* values, int frames, bool store, BL2InterpolState& state, int phase) noexcept
{
    (void)t, (void)values, (void)frames, (void)store, (void)state, (void)phase;
}
