// FXFDelay: the Tape style's reduced single chain in blocks of frames. A unit of its own: in the
// frame loops' unit it moved GCC's inlining in the Modern loop, which ran 2-3 % slower.
#include "dsp/FXFDelay.h"

#include "dsp/ExpTable.h"

#include "DelayUnitTapeBlock.h"
#include "FXFDelayFrameInline.h"

#include <algorithm>
#include <cmath>

namespace OV::DSP {

#if defined(__x86_64__) || defined(__i386__)
bool FXFDelay::tapeBlockFits(const FrameConstants& k) const noexcept
{
    // What processFrame would pass by or hold still in every frame of the block.
    const bool compensating = (modulationMode == 6 || modulationMode == 7) && pitchLatencyCompensation;
    return style == Tape && k.smoothingRests && !k.postHook && !k.dryHook && k.outerHeld[0] &&
           delayRouting <= SinglePingPongLeft && timeGlidesAtRest && !compensating &&
           !(perSampleTimeUpdate && !timeGlidesTaken) && &delayUnits[1]->wowFlutterLFO == &wowFlutter[0] &&
           delayUnits[1]->tapeBlockReady();
}

bool FXFDelay::takeGlidesAtRest() noexcept
{
    // processSingleChain's test and update of the flags. An arrived glide would have the frame
    // set the delay times: that frame runs by itself.
    const bool compensating = (modulationMode == 6 || modulationMode == 7) && pitchLatencyCompensation;
    if (!(delayRouting <= SinglePingPongLeft && smoothingRests() &&
          FXFDelayFrameDetail::singleGlidesRest(timeGlides, paramSmoother.values.data(), compensating)))
        return false;
    const bool taking = perSampleTimeUpdate && !timeGlidesTaken;
    if (taking)
        for (int i = 0; i <= 5; ++i)
            if (timeGlides[i].arrived)
                return false;
    timeGlidesAtRest = true;
    timeGlidesTaken = timeGlidesTaken || taking;
    return true;
}

__attribute__((target("avx2,fma"))) unsigned FXFDelay::processTapeBlock(float* left, float* right, unsigned frames,
                                                                          const FrameConstants& k) noexcept
{
    DelayUnit& entry = *delayUnits[0];
    DelayUnit& unit = *delayUnits[1];
    DelayUnit& second = *delayUnits[2];
    WowFlutterLFO& lfo = wowFlutter[0];
    constexpr int kMax = DelayUnit::kTapeBlockFrames;
    const int wanted = static_cast<int>(std::min<unsigned>(frames, kMax));
    alignas(32) float wow[kMax], flutter[kMax];
    const WowFlutterLFO before = lfo;
    for (int i = 0; i < wanted; ++i) {
        lfo.process();
        wow[i] = lfo.wow;
        flutter[i] = lfo.flutter;
    }
    // The unit reads them up to a multiple of four frames.
    for (int i = wanted; i < ((wanted + 3) & ~3); ++i)
        wow[i] = flutter[i] = 0.0f;
    const float* s = paramSmoother.values.data();
    const float g = k.switchGain;
    const float tapeGain = 1.0f + 2.0f * s[40];
    // The reduced chain: both outer units hand on what they hold.
    const float entryGain = entry.gainRampA.current;
    const float secondGain = second.gainRampA.current;
    const bool stereo = delayRouting == SingleStereo;
    alignas(32) float xL[kMax], xR[kMax], mid[kMax], oL[kMax], oR[kMax];
    float heldL = second.heldInputLeft, heldR = second.heldInputRight;
    float inL = entry.heldInputLeft, inR = entry.heldInputRight;
    float nL = 0.0f, nR = 0.0f;
    const float tap = s[45];
    // Inserts that only run their low cut keep its state in lanes through the block.
    FXFDelayFXUnit& insertIn = *fxUnits[0];
    FXFDelayFXUnit& insertOut = *fxUnits[1];
    const bool cutIn = !k.insertPasses[0] && k.insertSettled[0] && insertIn.settledRunsLowCutOnly();
    const bool cutOut = !k.insertPasses[1] && k.insertSettled[1] && insertOut.settledRunsLowCutOnly();
    FXFDelayFXUnitDetail::LowCutLanes lowCutIn, lowCutOut;
    lowCutIn.load(insertIn);
    lowCutOut.load(insertOut);
    // The inserts keep no state of the units': each runs its frames in order here.
    const auto chainIn = [&](int i, float& l, float& r) __attribute__((always_inline)) {
        modernSaturationGlide.step();
        xL[i] = left[i] * s[0];
        xR[i] = right[i] * s[0];
        float a = g * xL[i], b = g * xR[i];
        a *= g;
        b *= g;
        a *= tapeGain;
        b *= tapeGain;
        const float m = (a + b) * 0.5f;
        mid[i] = m;
        inL = a;
        inR = b;
        if (!stereo) {
            inL = m * pingPongInputGains[0];
            inR = m * pingPongInputGains[1];
        }
        nL = (secondGain * heldL + entryGain * inL) * g;
        nR = (secondGain * heldR + entryGain * inR) * g;
        if (cutIn)
            lowCutIn.tick(nL, nR);
        else
            runInsert(0, nL, nR, k);
        l = nL;
        r = nR;
    };
    const auto chainOut = [&](int i, float l, float r) __attribute__((always_inline)) {
        heldL = l * g;
        heldR = r * g;
        if (cutOut)
            lowCutOut.tick(heldL, heldR);
        else
            runInsert(1, heldL, heldR, k);
        oL[i] = nL * tap + heldL;
        oR[i] = nR * tap + heldR;
    };
    const int n = unit.runTapeBlock(wow, flutter, wanted, chainIn, chainOut);
    if (cutIn)
        lowCutIn.store(insertIn);
    if (cutOut)
        lowCutOut.store(insertOut);
    if (n < wanted) {
        lfo = before;
        for (int i = 0; i < n; ++i)
            lfo.process();
    }
    if (n == 0)
        return 0;
    entry.gainA = entryGain;
    entry.gainB = entry.gainRampB.current;
    second.gainA = secondGain;
    second.gainB = second.gainRampB.current;
    entry.heldInputLeft = inL;
    entry.heldInputRight = inR;
    second.heldInputLeft = heldL;
    second.heldInputRight = heldR;

    const float dryL = s[7], dryR = s[8], width = s[48];
    for (int i = 0; i < n; ++i) {
        if (std::fabs(mid[i]) >= ducker.threshold) {
            ducker.envelope = (ducker.envelope - ducker.dampingDB) * ducker.attack + ducker.dampingDB;
            ducker.active = true;
        } else {
            ducker.envelope *= ducker.release;
            ducker.active = false;
        }
        const float duck = ducker.envelope == 0.0 ? AB::ExpTable::m_fExpTable[1200][0]
                                                  : AB::ExpTable::dBToGain(ducker.envelope);
        float l = s[9] * (oL[i] * s[3]) * duck;
        float r = (s[3] * oR[i]) * s[10] * duck;
        l *= g;
        r *= g;
        triLfo1.process();
        triLfo2.process();
        sineLfo.process();
        followInputMeters(xL[i], xR[i]);
        const float dL = xL[i] * (s[2] * g) * dryL;
        const float dR = xR[i] * (s[2] * g) * dryR;
        const float m = (l + r) * 0.5f;
        const float side = 2.0f * (width * ((l - r) * 0.5f));
        l = (m + side + dL) * g;
        r = (m - side + dR) * g;
        left[i] = l * (s[1] * g);
        right[i] = r * (s[1] * g);
    }
    return static_cast<unsigned>(n);
}
void FXFDelay::processTapeFrames(float* left, float* right, unsigned frames) noexcept
{
    // Blocks wherever the chain allows them, the frames between one by one. Where a block's
    // first read would meet its writes, the frames run one by one to the end of the call.
    for (unsigned i = 0; i < frames;) {
        // The first frame of a call finds the time glides at rest or not. With the smoothing at
        // rest nothing in a frame moves them before its test, which is then taken here, as the
        // frame would take it, and the block starts with that frame; a lone frame runs by itself
        // (a block of one overlaps nothing).
        if (!timeGlidesAtRest && (frames - i < 2 || !takeGlidesAtRest())) {
            processTapeFramesOneByOne(left + i, right + i, 1);
            ++i;
            continue;
        }
        const FrameConstants k = frameConstants();
        if (tapeBlockFits(k)) {
            const unsigned n = processTapeBlock(left + i, right + i, frames - i, k);
            if (n == 0) {
                processTapeFramesOneByOne(left + i, right + i, frames - i);
                return;
            }
            i += n;
        } else {
            processTapeFramesOneByOne(left + i, right + i, 1);
            ++i;
        }
    }
}
#else
void FXFDelay::processTapeFrames(float* left, float* right, unsigned frames) noexcept
{
    processTapeFramesOneByOne(left, right, frames);
}

bool FXFDelay::tapeBlockFits(const FrameConstants&) const noexcept
{
    return false;
}

bool FXFDelay::takeGlidesAtRest() noexcept
{
    return false;
}

unsigned FXFDelay::processTapeBlock(float*, float*, unsigned, const FrameConstants&) noexcept
{
    return 0;
}
#endif

} // namespace OV::DSP
