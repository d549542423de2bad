// The parameter interface of the multi-mode delay: how each of the 117 normalised values reaches
// the core, the read-back values, the raw store, copying between cores and the display
// conversions.
//
// setParameter runs on the thread that processes the core (the wrapper's control step): it only
// writes smoother targets, flags, ramps and member-effect parameters, so nothing here allocates,
// locks or does I/O. While the core runs, expensive derived values are left to the smoothing step;
// while it is suspended every handler leaves the core in its final state for the new value.

#include "dsp/ExpTable.h"
#include "dsp/FXFDelay.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace OV::DSP {

namespace {

// Bounds every access to the raw store by index; the highest valid index is 116, the last of the
// four level meters.
constexpr unsigned kNumParams = 117;

// floor(n x) limited to 0 ... n - 1; a NaN gives 0 so that no handler indexes out of its table.
int quantise(float x, int n) noexcept
{
    const float f = std::floor(static_cast<float>(n) * x);
    // Written as a negated comparison so that NaN, which fails every comparison, also returns 0.
    if (!(f > 0.0f))
        return 0;
    // With n = 4, x = 1 gives f = 4 and returns 3. The cast is reached only below n - 1, so a huge
    // or infinite value is never converted to int.
    return f >= static_cast<float>(n - 1) ? n - 1 : static_cast<int>(f);
}

// Exponent table at a single-precision position (1200 is gain 1, 60 steps per octave).
float expTableAt(float position) noexcept
{
    return OV::AB::ExpTable::lookup(static_cast<double>(position));
}

} // namespace

// The per-index work of setParameter, kept apart from the class so the header stays about
// structure; a friend of FXFDelay.
struct FXFDelayParameterHandlers {
    using D = FXFDelay;

    // 50.1697 dB of travel ending at 12 dB; 9.965784 is the number of table steps per decibel at
    // 60 per octave. Subtracting the gain at x = 0 makes the bottom true silence, and the final
    // factor restores the top to about 3.98.
    static float gainLaw(float x) noexcept
    {
        const float level = 50.1697f * x - 38.1697f;
        const float g = expTableAt(level * 9.965784f + 1200.0f);
        return (g - 0.012345679f) * 1.0031108f;
    }

    // Goes through a MIDI-style note number, with note 69 at 440 Hz, to get an exponential sweep
    // in Hz: 0 gives about 0.1, 0.5 about 1 and 1 about 10. This agrees with the display
    // conversion of indices 91, 96 and 105.
    static float rateLaw(float x) noexcept
    {
        const float note = static_cast<float>(static_cast<double>(x) * 79.72627401932273 - 76.2394534429703);
        return static_cast<float>(440.0 * std::exp2((static_cast<double>(note) - 69.0) / 12.0));
    }

    // A deferred switch that a suspended core has just applied at once leaves nothing to complete:
    // a flag left set would rerun the switch at full level when its fade next ends (resetting the
    // effect cores or clearing the lines without a fade).
    static void appliedAtOnce(D& d, bool& pending) noexcept
    {
        if (d.isSuspended()) {
            pending = false;
            d.updateAnyPending();
        }
    }

    // Balance law: both 1 at 0.5, one side 2 and the other 0 at the ends.
    static void balance(D& d, int leftSlot, float x) noexcept
    {
        // The second gain always takes the next slot, so callers name only the first of a pair. x
        // = 0.25 gives 1.5 and 0.5.
        d.paramSmoother.setTarget(leftSlot, 2.0f * (1.0f - x));
        d.paramSmoother.setTarget(leftSlot + 1, 2.0f * x);
    }

    // Chain 0 is the single delay, 1 is dual A and any other value is dual B; chainMode uses the
    // same numbering.
    static void chainTimeSetter(D& d, int chain) noexcept
    {
        switch (chain) {
        case 0: d.setSingleDelayTime(); break;
        case 1: d.setDualADelayTime(); break;
        default: d.setDualBDelayTime(); break;
        }
    }

    // Returns a reference into the core so that timeMode can write the mode through it.
    static D::TimeModes& chainMode(D& d, int chain) noexcept
    {
        return chain == 0 ? d.singleTimeMode : (chain == 1 ? d.dualATimeMode : d.dualBTimeMode);
    }

    // In Free mode x is a time and glides through the smoother. In the synced modes x picks a note
    // value, the time follows from noteDurationMs, and the slot is set without a glide. The raw
    // value may then be rewritten so that it lies in the band of the note in use.
    static void delayTime(D& d, unsigned index, int chain, float x) noexcept
    {
        const int slot = 17 + chain;
        const D::TimeModes m = chainMode(d, chain);
        if (m == D::Free) {
            // Half the range is covered at x = 1; the clamp also bounds x outside 0 to 1.
            const double ms = std::min(std::max(D::s_fMinDelayTimeMs + (D::s_fMaxDelayTimeMs - D::s_fMinDelayTimeMs) * 0.5 * x,
                                                D::s_fMinDelayTimeMs),
                                       D::s_fMaxDelayTimeMs);
            d.paramSmoother.setTarget(slot, static_cast<float>(ms));
        } else {
            const int mode = static_cast<int>(m);
            const int n = static_cast<int>(d.mapDelayTimeNormalizedToNoteValue(x, m, true));
            const double ms = std::min(std::max(d.noteDurationMs(n, m), D::s_fMinDelayTimeMs), D::s_fMaxDelayTimeMs);
            d.paramSmoother.setImmediately(slot, static_cast<float>(ms));
            // Indexed by the mode, so the three synced modes must have the values 0 to 2. Each
            // mode owns eight consecutive notes, lo + 1 to lo + 8.
            static constexpr int kLo[3] = {0, 20, 10};
            const int lo = kLo[mode];
            const int hi = lo + 8;
            // A value far outside 0 ... 1 (or NaN) cannot be truncated to an int: it matches no note.
            const double eighths = 8.0 * static_cast<double>(x);
            // The note whose eighth of the range contains x: 0.3 gives 2.4, truncated to 2, hence
            // lo + 3. x = 1 would come out one past the end, so it is mapped to hi directly.
            const int e = x == 1.0f ? hi : (std::fabs(eighths) < 1e6 ? lo + 1 + static_cast<int>(eighths) : -1);
            // Edges and middle of the band belonging to n. For n = lo + 3 they are 0.25, 0.375 and
            // 0.3125.
            const float lower = static_cast<float>((n - lo - 1) * 0.125);
            const float upper = static_cast<float>((n - lo) / 8.0);
            const float centre = static_cast<float>((n - lo - 1) * 0.125 + 0.0625);
            float raw = centre;
            // When x lies in another note's band, the raw value moves to just below the upper edge
            // of n's band, 0.37499875 for lo + 3. Otherwise x is kept. Only the last band includes
            // its upper edge, which lets exactly 1.0 survive.
            if (e != n)
                raw = static_cast<float>(static_cast<double>(centre) + 0.06249875);
            else if (n == hi)
                raw = (lower <= x && x <= upper) ? x : centre;
            else
                raw = (lower <= x && x < upper) ? x : centre;
            // Replaces the value setParameter stored, so getParameter and clone report a position
            // that belongs to the chosen note.
            d.rawParams[index] = raw;
        }
        if (!d.perSampleTimeUpdate)
            chainTimeSetter(d, chain);
    }

    // Four equal bands select the mode: 0.6 gives 2.4 and so mode 2. Writing the current mode
    // again returns early and does not rerun the switch.
    static void timeMode(D& d, int chain, float x) noexcept
    {
        const auto m = static_cast<D::TimeModes>(quantise(x, 4));
        D::TimeModes& mode = chainMode(d, chain);
        if (m == mode)
            return;
        // mode refers to the core's own field, so the old value has to be copied before the
        // assignment for the switch functions to receive it.
        const D::TimeModes previous = mode;
        mode = m;
        switch (chain) {
        case 0: d.switchSingleTimeMode(previous); break;
        case 1: d.switchDualATimeMode(previous); break;
        default: d.switchDualBTimeMode(previous); break;
        }
    }

    // Shared by shuffle, feel and offset. neutralFlag ends up true when x is away from neutral,
    // and a NaN also counts as away. It must be updated before updateLowCPUModeState.
    static void chainShaping(D& d, int slot, int chain, bool& neutralFlag, float x, float neutral) noexcept
    {
        d.paramSmoother.setTarget(slot, x);
        if (!d.perSampleTimeUpdate)
            chainTimeSetter(d, chain);
        neutralFlag = !(x == neutral);
        d.updateLowCPUModeState();
    }

    // The two loop gains multiply to 1, so the loop's round trip keeps its gain while the level
    // moves between the echoes.
    static void levelBalance(D& d, int firstUnit, bool& neutralFlag, float x) noexcept
    {
        // The table position is 189.35 steps below unity, about 0.112 or -19 dB. As the floor for
        // c it keeps the reciprocal below about 8.9 when x nears either end.
        const float a = expTableAt(1010.65008544921875f);
        float gains[3] = {1.0f, 1.0f, 1.0f};
        // x = 0.2 gives 0.4, 2.5 and 0.4; x = 0.8 gives 1, 0.4 and 2.5. In both cases the last two
        // multiply to 1, and at exactly 0.5 all three stay 1.
        if (x < 0.5f) {
            const float c = std::max(a, 2.0f * x);
            gains[0] = c;
            gains[1] = 1.0f / c;
            gains[2] = c;
        } else if (x > 0.5f) {
            const float c = std::max(a, 2.0f * (1.0f - x));
            gains[1] = c;
            gains[2] = 1.0f / c;
        }
        for (int k = 0; k < 3; ++k) {
            DelayUnit* unit = d.delayUnits[firstUnit + k];
            unit->gainRampB.start(gains[k]);
            // Taken from the ramp and not from gains[k], so the unit's gain and its ramp agree on
            // the starting point.
            unit->gainB = unit->gainRampB.current;
        }
        neutralFlag = x != 0.5f;
        d.updateLowCPUModeState();
    }

    // A running core only raises the flags and begins the fade, leaving the old placement in force
    // while it is still audible. A suspended core takes the new placement here and clears the
    // pending flag.
    static void placementSwitch(D& d) noexcept
    {
        d.placementPending = true;
        d.anyPending = true;
        if (!d.isSuspended()) {
            d.startSwitchFade(D::kPlacementFade, 0.0f);
            return;
        }
        const auto on = [&d](unsigned i) { return d.rawParams[i] >= 0.5f; };
        // All seven flags are read back from the raw store, whichever one changed, so a single
        // handler can serve every placement index.
        d.phaserInFeedback = on(67);
        d.flangerInFeedback = on(60);
        d.chorusInFeedback = on(53);
        d.freqShifterInFeedback = on(71);
        d.filterInFeedback = on(80);
        d.pitchShifterInFeedback = on(85);
        d.microShifterInFeedback = on(88);
        // Must be current before setModulationMode, whose early return tests it.
        d.anyInFeedback = d.phaserInFeedback || d.flangerInFeedback || d.chorusInFeedback || d.freqShifterInFeedback ||
                          d.filterInFeedback || d.pitchShifterInFeedback || d.microShifterInFeedback;
        d.setModulationMode();
        appliedAtOnce(d, d.placementPending);
    }

    // Only units whose current style is the one written change their depth at once; the others
    // keep it for when they switch to it.
    static void depthWrite(D& d, DelayUnit::Styles s, float v) noexcept
    {
        for (DelayUnit* unit : d.delayUnits) {
            unit->modDepthPerStyle[s] = v;
            // The offset is tied to the Modern depth and is refreshed whatever style the unit has
            // now; a depth of 0 leaves it at -2.
            if (s == DelayUnit::Modern)
                unit->modOffset = -(unit->modRangeSamples * v + 2.0f);
            // Guards the table lookup: a unit whose style lies outside this range keeps its
            // current depth.
            if (unit->style >= DelayUnit::Modern && unit->style <= DelayUnit::Vintage)
                unit->modDepth = unit->modDepthPerStyle[unit->style];
        }
    }

    // Every unit stores the choice for the given style, but the ramp moves only where that style
    // is active, so editing another style is not heard.
    static void stereoSwitch(D& d, DelayUnit::Styles s, float x) noexcept
    {
        const bool on = x >= 0.5f;
        for (DelayUnit* unit : d.delayUnits) {
            switch (s) {
            case DelayUnit::Modern: unit->stereoModModern = on; break;
            case DelayUnit::Analogue: unit->stereoModAnalogue = on; break;
            default: unit->stereoModVintage = on; break;
            }
            if (unit->style == s)
                unit->stereoModRamp.start(on ? 1.0f : 0.0f);
        }
    }

    // The second argument of f tells left from right; index 52 or 59 needs it because the two
    // sides get different values there.
    template <typename F>
    static void chorusCores(D& d, F&& f) noexcept
    {
        f(d.chorusFlangerL, true);
        f(d.chorusFlangerR, false);
        for (FXFDelayFXUnit* u : d.fxUnits) {
            f(u->chorusFlangerLeft, true);
            f(u->chorusFlangerRight, false);
        }
    }

    // The core's own instance of an effect, then that of FX unit 0 ... 5.
    template <typename Core, typename F>
    static void allInstances(D& d, Core D::*own, Core FXFDelayFXUnit::*unit, F&& f) noexcept
    {
        f(d.*own);
        for (FXFDelayFXUnit* u : d.fxUnits)
            f(u->*unit);
    }

    static void chorusFlangers(D& d, unsigned p, float v) noexcept
    {
        chorusCores(d, [p, v](ChorusFlangerTCSCF& c, bool) { c.setParameter(p, v); });
    }

    // Like the helpers below, writes the core's own instance and the one in each FX unit, so both
    // placements hold the same setting and moving the effect needs no reload of this value.
    static void phasers(D& d, unsigned p, float v) noexcept
    {
        allInstances(d, &D::phaser, &FXFDelayFXUnit::phaser, [p, v](StonedPhaser& c) { c.setParameter(p, v); });
    }
    static void shifters(D& d, unsigned p, float v) noexcept
    {
        allInstances(d, &D::freqShifter, &FXFDelayFXUnit::freqShifter, [p, v](FreqShifter& c) { c.setParameter(p, v); });
    }
    static void filters(D& d, unsigned p, float v) noexcept
    {
        allInstances(d, &D::modFilter, &FXFDelayFXUnit::modFilter, [p, v](ModulatedFilter& c) { c.setParameter(p, v); });
    }
    static void pitchShifters(D& d, unsigned p, float v) noexcept
    {
        allInstances(d, &D::pitchShifter, &FXFDelayFXUnit::pitchShifter, [p, v](PitchShifter& c) { c.setParameter(p, v); });
    }
    static void microShifters(D& d, unsigned p, float v) noexcept
    {
        allInstances(d, &D::microShifter, &FXFDelayFXUnit::microShifter, [p, v](MicroShifter& c) { c.setParameter(p, v); });
    }
    static void diffusers(D& d, unsigned p, float v) noexcept
    {
        for (FXFDelayFXUnit* u : d.fxUnits)
            u->diffuser.setParameter(p, v);
    }

    // Covers indices 0 to 45. For smoothed values the handler normally sets only a target; where a
    // member effect also depends on the value, a suspended core writes it there directly, since no
    // frame runs to carry it over.
    static void coreParameter(D& d, unsigned index, float x) noexcept
    {
        const bool suspended = d.isSuspended();
        switch (index) {
        case 0: d.paramSmoother.setTarget(0, gainLaw(x)); break;
        case 1: d.paramSmoother.setTarget(1, gainLaw(x)); break;
        case 2:
            d.paramSmoother.setTarget(4, x);
            if (suspended)
                for (FXFDelayFXUnit* u : d.fxUnits)
                    u->applyLowCutRule(x);
            break;
        case 3:
            d.paramSmoother.setTarget(5, x);
            if (suspended)
                for (FXFDelayFXUnit* u : d.fxUnits)
                    u->setHSFilterCutoff(x);
            break;
        case 4:
            // Equal at the centre with both at 1; x = 0.75 lowers slot 2 to 0.5 and keeps slot 3
            // at 1.
            if (x <= 0.5f) {
                d.paramSmoother.setTarget(2, 1.0f);
                d.paramSmoother.setTarget(3, 2.0f * x);
            } else {
                d.paramSmoother.setTarget(2, 2.0f * (1.0f - x));
                d.paramSmoother.setTarget(3, 1.0f);
            }
            break;
        case 5:
            // The smoother slot is settled before the two routing setters run, so nothing they
            // derive can rest on a value still gliding.
            if (suspended) {
                d.paramSmoother.setImmediately(6, x);
                d.setSinglePingPongMode();
                d.setDualOutputGains();
            } else {
                d.paramSmoother.setTarget(6, x);
            }
            break;
        case 6: d.parallelOn = x >= 0.5f; d.requestRouting(); break;
        case 7: d.pingPongOn = x >= 0.5f; d.requestRouting(); break;
        case 8: d.pingPongSideOn = x >= 0.5f; d.requestRouting(); break;
        case 9: d.dualOn = x >= 0.5f; d.requestRouting(); break;
        case 10: delayTime(d, index, 0, x); break;
        case 11: delayTime(d, index, 1, x); break;
        case 12: delayTime(d, index, 2, x); break;
        case 13: timeMode(d, 0, x); break;
        case 14: timeMode(d, 1, x); break;
        case 15: timeMode(d, 2, x); break;
        case 16: chainShaping(d, 20, 0, d.singleShuffleSet, x, 0.0f); break;
        case 17: chainShaping(d, 21, 0, d.singleFeelSet, x, 0.5f); break;
        case 18: levelBalance(d, 0, d.singleBalanceSet, x); break;
        case 19: balance(d, 7, x); break;
        case 20: balance(d, 9, x); break;
        case 21: chainShaping(d, 26, 0, d.singleOffsetSet, x, 0.0f); break;
        case 22: d.paramSmoother.setTarget(48, x); break;
        // x = 1 would put the threshold at 0; the floor stops it at 0.001.
        case 23: d.ducker.threshold = static_cast<double>(std::max(1.0f - x, 0.001f)); break;
        // The "max" constant acts as the span and the "min" one as the offset. Read-back index 39
        // undoes exactly this mapping, so the two must change together.
        case 24: d.ducker.dampingDB = static_cast<double>(x * D::s_fMaxDuckerDampingDB + D::s_fMinDuckerDampingDB); break;
        case 25: {
            const auto shortest = static_cast<float>(d.ducker.minReleaseMs);
            const auto longest = static_cast<float>(d.ducker.maxReleaseMs);
            const float r = shortest + (longest - shortest) * x;
            // A per-sample factor that multiplies up to referenceRatio over r milliseconds. At
            // 48000 Hz and r = 100 that is the 4800th root. Both the sample rate and r must be
            // above zero.
            d.ducker.release = std::pow(
                d.ducker.referenceRatio,
                1.0 / (static_cast<double>(d.ducker.sampleRate) * static_cast<double>(r) * static_cast<double>(0.001f)));
            break;
        }
        case 26: chainShaping(d, 22, 1, d.dualAShuffleSet, x, 0.0f); break;
        case 27: chainShaping(d, 23, 1, d.dualAFeelSet, x, 0.5f); break;
        case 28: levelBalance(d, 3, d.dualABalanceSet, x); break;
        case 29: chainShaping(d, 24, 2, d.dualBShuffleSet, x, 0.0f); break;
        case 30: chainShaping(d, 25, 2, d.dualBFeelSet, x, 0.5f); break;
        case 31: levelBalance(d, 6, d.dualBBalanceSet, x); break;
        case 32:
            // These gains are written directly, without a smoother slot. x = 0.25 gives 1 and 0.5.
            if (x <= 0.5f) {
                d.dualOutputGains[0] = 1.0f;
                d.dualOutputGains[1] = 2.0f * x;
            } else {
                d.dualOutputGains[0] = 2.0f * (1.0f - x);
                d.dualOutputGains[1] = 1.0f;
            }
            break;
        case 33: d.setDualOutputGains(); break;
        case 34: balance(d, 11, x); break;
        case 35: balance(d, 13, x); break;
        case 36: balance(d, 15, x); break;
        case 37: d.paramSmoother.setTarget(49, x); break;
        case 42:
            d.dryModulationPending = true;
            d.anyPending = true;
            if (suspended) {
                d.modulateDry = d.rawParams[42] >= 0.5f;
                d.setModulationMode();
                // Called explicitly because setModulationMode returns early when the mode is
                // unchanged and nothing sits in feedback, and would then leave the dry hook as it
                // was.
                d.setDryModulationFunc();
                appliedAtOnce(d, d.dryModulationPending);
            } else {
                d.startSwitchFade(D::kDryModulationFade, 0.0f);
            }
            break;
        case 43:
            // 20 to 300 BPM, with 0.5 giving 160. The value is stored even while the host tempo
            // rules, so that switching sync off finds it ready.
            d.internalTempo = static_cast<double>(20.0f + 280.0f * x);
            if (!d.syncToHost)
                d.onBPMChanged(d.internalTempo, false);
            break;
        case 44:
            // Both tempos are kept side by side, so toggling sync only selects which one is
            // announced, along with whether it came from the host.
            d.syncToHost = x >= 0.5f;
            if (d.syncToHost)
                d.onBPMChanged(d.hostTempo, true);
            else
                d.onBPMChanged(d.internalTempo, false);
            break;
        default: break;
        }
    }

    // Covers indices 46 to 88. Smoothed effect settings follow the same pattern as in
    // coreParameter: a target always, and the effect instances directly only while suspended.
    static void modulationParameter(D& d, unsigned index, float x) noexcept
    {
        const bool suspended = d.isSuspended();
        switch (index) {
        case 46:
            // The flag has to be up before the call, because setModulationMode tests it to choose
            // a fade over an immediate switch. On a suspended core the switch completes at once
            // and appliedAtOnce takes the flag down again.
            d.modulationModePending = true;
            d.anyPending = true;
            d.setModulationMode();
            appliedAtOnce(d, d.modulationModePending);
            break;
        case 47:
            d.chorusFlangerL.setParameter(2, x);
            d.chorusFlangerR.setParameter(2, x);
            for (FXFDelayFXUnit* u : d.fxUnits)
                u->setChorusMix(x);
            break;
        case 48:
        case 54: chorusFlangers(d, 1, x); break;
        case 49:
        case 56: chorusFlangers(d, 0, x); break;
        case 50:
        case 57: chorusFlangers(d, 4, x); break;
        case 52:
        // The left cores are held at 0 and only the right ones follow x, as in setModulationMode.
        case 59: chorusCores(d, [x](ChorusFlangerTCSCF& c, bool left) { c.setParameter(7, left ? 0.0f : x); }); break;
        case 55:
            d.chorusFlangerL.setParameter(2, x);
            d.chorusFlangerR.setParameter(2, x);
            for (FXFDelayFXUnit* u : d.fxUnits)
                u->setFlangerFeedback(x);
            break;
        case 53:
        case 60:
        case 67:
        case 71:
        case 80:
        case 85:
        case 88: placementSwitch(d); break;
        case 61: phasers(d, 8, x); break;
        // Six steps spread over 0 to 1: x = 0.5 gives step 3, which is sent as 0.6.
        case 62: phasers(d, 3, static_cast<float>(quantise(x, 6)) / 5.0f); break;
        case 63: phasers(d, 4, x); break;
        case 64: phasers(d, 1, x); break;
        // Only the upper half of the phaser's range is used: 0 maps to 0.5 and 1 to 1.
        case 66: phasers(d, 7, 0.5f * x + 0.5f); break;
        case 68:
            d.paramSmoother.setTarget(28, x);
            if (suspended)
                shifters(d, 2, x);
            break;
        case 69: {
            // Each row is the pair sent to shifter parameters 0 and 1. The values may glide
            // between rows, so a running core can pass through blends not listed here.
            static constexpr float kBlend[5][2] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {0.5f, 0.5f}};
            const int m = quantise(x, 5);
            d.paramSmoother.setTarget(30, kBlend[m][0]);
            d.paramSmoother.setTarget(31, kBlend[m][1]);
            // Only the FX units are written: the core's own shifter picks up slots 30 and 31 on
            // each frame in applyFreqShifter.
            if (suspended)
                for (FXFDelayFXUnit* u : d.fxUnits) {
                    u->freqShifter.setParameter(0, kBlend[m][0]);
                    u->freqShifter.setParameter(1, kBlend[m][1]);
                }
            break;
        }
        case 70:
            d.paramSmoother.setTarget(27, x);
            if (suspended)
                shifters(d, 3, x);
            break;
        case 72:
            d.paramSmoother.setTarget(32, x);
            if (suspended)
                filters(d, 4, x);
            break;
        case 73:
            d.paramSmoother.setTarget(33, x);
            if (suspended)
                filters(d, 1, x);
            break;
        case 74: filters(d, 3, x); break;
        case 76:
            d.paramSmoother.setTarget(34, x);
            if (suspended)
                filters(d, 6, x);
            break;
        case 77: filters(d, 2, x); break;
        case 78:
            d.paramSmoother.setTarget(35, x);
            if (suspended)
                filters(d, 0, x);
            break;
        case 79: filters(d, 5, x); break;
        case 81: pitchShifters(d, 6, x); break;
        case 82: {
            static constexpr float kPreset[3] = {0.0f, 0.5f, 1.0f};
            const float v = kPreset[quantise(x, 3)];
            // The middle and last presets both switch compensation on; only the first, 0, leaves
            // it off.
            d.pitchLatencyCompensation = v != 0.0f;
            // perSampleTimeUpdate depends on the compensation flag just changed, so it is
            // refreshed here without waiting for the next mode or style switch.
            d.perSampleTimeUpdate = (d.style != 0 && d.style != 4) ? true
                                                                   : (d.modulationMode == 6 && d.pitchLatencyCompensation);
            pitchShifters(d, 18, v);
            break;
        }
        case 83:
        case 84: {
            // Snaps down to a grid of 24 steps: x = 0.3 gives floor(7.2) = 7, sent as about
            // 0.2917.
            const float q = std::floor(24.0f * x) * 0.041666668f;
            pitchShifters(d, index == 83 ? 1u : 2u, q);
            break;
        }
        case 86: microShifters(d, 3, x); break;
        case 87: {
            // Left shift, right shift, stereo width, output gain, LFO depth.
            static constexpr float kPreset[3][5] = {{3.0f / 100.0f + 0.5f, -3.0f / 100.0f + 0.5f, 0.5f, 1.0f, 0.0f},
                                                    {6.0f / 100.0f + 0.5f, -6.0f / 100.0f + 0.5f, 0.7f, 0.86f, 0.1f},
                                                    {3.5f / 100.0f + 0.5f, -3.5f / 100.0f + 0.5f, 1.0f, 0.76f, 1.0f}};
            // Maps the preset columns to core parameter numbers. Number 3 is left out because
            // index 86 sets it on its own.
            static constexpr unsigned kParam[5] = {0, 1, 2, 4, 5};
            const int m = quantise(x, 3);
            for (int k = 0; k < 5; ++k)
                microShifters(d, kParam[k], kPreset[m][k]);
            break;
        }
        default: break;
        }
    }

    // Covers indices 89 and up. Settings of a style that is not current are still stored, so they
    // are in place when the style is selected.
    static void styleParameter(D& d, unsigned index, float x) noexcept
    {
        const bool suspended = d.isSuspended();
        switch (index) {
        case 89:
            d.stylePending = true;
            d.anyPending = true;
            d.setStyle();
            appliedAtOnce(d, d.stylePending);
            break;
        case 90: {
            d.modernSaturationGlide.setTarget(x);
            if (suspended)
                for (auto& sat : d.modernSaturators) {
                    // The drive spans 0 to 20 dB and the make-up takes back half of it in
                    // decibels: x = 1 gives a drive of 10 and a make-up of about 0.316.
                    sat.drive = exp10f((20.0f * x) / 20.0f);
                    sat.makeUp = exp10f((20.0f * x * -0.5f) / 20.0f);
                }
            break;
        }
        case 91: {
            const float f = rateLaw(x);
            d.paramSmoother.setTarget(36, f);
            // The rate of an inactive style must not reach the running oscillator, so it waits in
            // its slot. Indices 96 and 105 need the same test, because styles 1 and 3 drive the
            // same triangle rates.
            if (suspended && d.style == 0)
                d.setSineRate(f);
            break;
        }
        case 92:
            d.diffusionSmoother.setTarget(1, x);
            if (suspended)
                depthWrite(d, DelayUnit::Modern, x);
            break;
        case 93: stereoSwitch(d, DelayUnit::Modern, x); break;
        case 95:
            d.analogQualityPending = true;
            d.anyPending = true;
            d.setAnalogQuality();
            appliedAtOnce(d, d.analogQualityPending);
            break;
        case 96: {
            const float f = rateLaw(x);
            d.paramSmoother.setTarget(37, f);
            if (suspended && d.style == 1)
                d.setTriangleRates(f);
            break;
        }
        case 97:
            d.paramSmoother.setTarget(38, x);
            if (suspended)
                depthWrite(d, DelayUnit::Analogue, x);
            break;
        case 98: stereoSwitch(d, DelayUnit::Analogue, x); break;
        case 100: {
            // The square root gives the lower part of the control more effect, 0.25 becoming 0.5.
            // The smoother holds the rooted value, so it must not be rooted again downstream.
            const float a = std::sqrt(x);
            d.paramSmoother.setTarget(39, a);
            if (suspended)
                for (DelayUnit* unit : d.delayUnits)
                    unit->setTapeAge(a);
            break;
        }
        case 101:
            d.paramSmoother.setTarget(40, x);
            if (suspended)
                for (DelayUnit* unit : d.delayUnits)
                    unit->setTapeSaturation(x);
            break;
        case 102:
            d.paramSmoother.setTarget(41, x);
            if (suspended)
                depthWrite(d, DelayUnit::Tape, x * x * x);
            break;
        case 103:
            for (DelayUnit* unit : d.delayUnits)
                unit->setTapeNoise(x);
            break;
        case 104:
            d.vintageQualityPending = true;
            d.anyPending = true;
            d.setVintageQuality();
            appliedAtOnce(d, d.vintageQualityPending);
            break;
        case 105: {
            const float f = rateLaw(x);
            d.paramSmoother.setTarget(42, f);
            if (suspended && d.style == 3)
                d.setTriangleRates(f);
            break;
        }
        case 106:
            d.paramSmoother.setTarget(43, x);
            if (suspended)
                depthWrite(d, DelayUnit::Vintage, x);
            break;
        case 107: stereoSwitch(d, DelayUnit::Vintage, x); break;
        case 109:
            d.diffusionSizeSmoother.setTarget(0, x);
            if (suspended)
                diffusers(d, 0, x);
            break;
        case 110:
            d.diffusionSmoother.setTarget(0, x);
            if (suspended)
                diffusers(d, 1, x);
            break;
        case 111:
            d.paramSmoother.setTarget(44, x);
            if (suspended)
                diffusers(d, 2, x);
            break;
        case 112: diffusers(d, 3, x >= 0.5f ? 1.0f : 0.0f); break;
        default: break;
        }
    }

    // The envelope is in decibels. 9.965784 converts them to table steps, so -6.02 dB lands 60
    // steps below 1200 and gives a gain of about 0.5.
    static float duckerGain(const D& d) noexcept
    {
        const auto e = static_cast<float>(d.ducker.envelope);
        return expTableAt(1200.0f + 9.965784f * e);
    }

    static float meterDb(double envelope) noexcept
    {
        // Only an exact zero is caught, since its logarithm would be minus infinity. An envelope
        // of 0.5 gives about -6.02, and tiny nonzero levels can read below -100.
        if (envelope == 0.0)
            return -100.0f;
        return static_cast<float>(20.0 * std::log10(envelope));
    }

    // The FX unit whose feedback-path instance is heard: unit 3 in the dual routings, else 1.
    static const FXFDelayFXUnit& feedbackUnit(const D& d) noexcept { return *d.fxUnits[d.dualOn ? 3 : 1]; }
};

// An index past the end changes no parameter, though the cores have been woken by then. The index
// range picks the handler: up to 45 the core, up to 88 modulation, above that the styles.
void FXFDelay::setParameter(unsigned index, float value)
{
    wakeCores();
    if (index >= kNumParams)
        return;
    // Stored ahead of the handlers because several read it back from here, such as placementSwitch
    // and setModulationMode. delayTime may overwrite it afterwards.
    rawParams[index] = value;
    using H = FXFDelayParameterHandlers;
    if (index <= 45)
        H::coreParameter(*this, index, value);
    else if (index <= 88)
        H::modulationParameter(*this, index, value);
    else
        H::styleParameter(*this, index, value);
    // Handlers set mostly smoother targets even on a suspended core. Ending the smoothing first
    // lets the three time setters work from final values.
    if (isSuspended()) {
        endSmoothing();
        setSingleDelayTime();
        setDualADelayTime();
        setDualBDelayTime();
    }
}

// Most indices return the stored raw value. The exceptions report live state such as ducking,
// tempo, oscillators and meters, or ask an effect core for the value it holds.
float FXFDelay::getParameter(unsigned index) const
{
    using H = FXFDelayParameterHandlers;
    if (index >= kNumParams)
        return 0.0f;
    switch (index) {
    case 38: return ducker.active ? 1.0f : 0.0f;
    // 8.68589 is 20 / ln 10, which turns the natural logarithm into decibels; the rest inverts the
    // scaling applied for index 24.
    case 39: return (std::log(H::duckerGain(*this)) * 8.68589f - s_fMinDuckerDampingDB) / s_fMaxDuckerDampingDB;
    case 40: return H::duckerGain(*this);
    case 41: return std::log(H::duckerGain(*this)) * 8.68589f;
    case 45: return static_cast<float>(tempo);
    // Chorus and flanger share these cores, so the core's value belongs to this index only while
    // its own mode is selected. Otherwise the stored value is returned.
    case 49: return modulationMode == 3 ? chorusFlangerL.getParameter(0) : rawParams[49];
    case 56: return modulationMode == 2 ? chorusFlangerL.getParameter(0) : rawParams[56];
    case 51:
        // An effect placed in feedback runs inside the FX units, so the reading must come from one
        // of them and not from the core's own instance.
        return chorusInFeedback ? H::feedbackUnit(*this).chorusFlangerLeft.getParameter(6) : chorusFlangerL.getParameter(6);
    case 58:
        return flangerInFeedback ? H::feedbackUnit(*this).chorusFlangerLeft.getParameter(6) : chorusFlangerL.getParameter(6);
    case 63: return phaser.getParameter(4);
    case 65: return phaserInFeedback ? H::feedbackUnit(*this).phaser.getParameter(10) : phaser.getParameter(10);
    case 74: return modFilter.getParameter(3);
    case 75: return filterInFeedback ? H::feedbackUnit(*this).modFilter.getParameter(7) : modFilter.getParameter(7);
    case 94:
    case 99:
    case 108:
        // The oscillators swing between -1 and 1 and are shifted to 0 to 1. All three indices
        // return the oscillator of the current style, whichever one is asked for; other styles
        // read 0.
        if (style == 0)
            return (sineLfo.output + 1.0f) * 0.5f;
        if (style == 1 || style == 3)
            return (triLfo1.value + 1.0f) * 0.5f;
        return 0.0f;
    case 113:
    case 114:
    case 115:
    // Indices 113 to 116 select meters 0 to 3.
    case 116: return H::meterDb(levelMeters[index - 113].envelope);
    default: return rawParams[index];
    }
}

void FXFDelay::clone(const OV::FXPLUGIN::IDSPCore4Tessora* other)
{
    // A caller passes only another delay core; the check keeps anything else from being read as one.
    const auto* source = dynamic_cast<const FXFDelay*>(other);
    if (source == nullptr || source == this)
        return;
    // Only differing values are replayed, so an already matching core starts no fades or ramps. A
    // NaN never compares equal and is therefore written each time.
    for (unsigned i = 0; i < kNumParams; ++i) {
        const float v = source->rawParams[i];
        if (rawParams[i] == v)
            continue;
        static_cast<OV::FXPLUGIN::IDSPCore4Tessora*>(this)->setParameter(i, v);
        if (i == 5 || i == 10) {
            // The tail length as tail mode computes it, without entering tail mode.
            const bool signal = outputSignal, trackingOff = tailTrackingOff;
            // The qualified name calls this class's version directly, even where a subclass
            // overrides it.
            FXFDelay::switchToAudioTailProcessingMode();
            outputSignal = signal;
            tailTrackingOff = trackingOff;
        }
    }
}

// The index is the parameter number. Anything not listed is shown as a percentage, so 0.25 gives
// 25, while the delay time of index 10 spans 0 to 2000.
float FXFDelay::UnityToDisp(int index, float x)
{
    switch (index) {
    case 2: return exp10f(2.0f * x + 1.0f);
    case 3: return 19800.0f * x + 200.0f;
    case 5: return static_cast<float>(static_cast<double>(x) * s_fMaxFeedbackFactor * 100.0);
    case 10: return 2000.0f * x;
    case 91:
    case 96:
    case 105: return exp10f(2.0f * x - 1.0f);
    case 110: return 9.0f * x + 1.0f;
    case 111: return 10.0f * x;
    default: return 100.0f * x;
    }
}

// Must mirror UnityToDisp case by case; feedback does so only for a maximum factor of 1.2. The
// logarithmic cases need d above zero: index 91 at 10 gives (1 + 1) * 0.5 = 1.
float FXFDelay::DispToUnity(int index, float d)
{
    switch (index) {
    case 2: return (log10f(d) - 1.0f) * 0.5f;
    case 3: return (d - 200.0f) / 19800.0f;
    case 5: return d / 120.0f;
    case 10: return d / 2000.0f;
    case 91:
    case 96:
    case 105: return (log10f(d) + 1.0f) * 0.5f;
    case 110: return (d - 1.0f) / 9.0f;
    case 111: return d / 10.0f;
    default: return d / 100.0f;
    }
}

} // namespace OV::DSP
