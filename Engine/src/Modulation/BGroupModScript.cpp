// The program every modulation assignment without a script of its own runs: written here from
// the assignment and its modulator's parameter set, compiled by the template rebuild.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModTarget.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Model/BZoneLevelEnv.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

using T = BModTargetBase;

// A target listed here takes its source without the unipolar inversion, and the script adds the
// modulation to $in. The exception is targetDbd_break, which shares the source form but is
// multiplied.
bool isAdditive(int t) noexcept
{
    switch (t) {
    case T::targetPan:
    case T::targetPitch:
    case T::targetLoopStart:
    case T::targetLoopLength:
    case T::targetWarpFactor:
    case T::targetWavetablePosition:
    case T::targetWavetableInharmonic:
    case T::targetFormantShift:
    case T::targetGrainSize:
    case T::targetGrainSpeed:
    case T::targetFrequency:
    case T::targetPulseWidth:
    case T::targetEqGain1:
    case T::targetEqGain2:
    case T::targetEqGain3:
    case T::targetStereoSpreadIntensity:
    case T::targetShaper:
    case T::targetOff_azimuth:
    case T::targetOff_x:
    case T::targetOff_y:
    case T::targetPlayPos:
    case T::targetDbd_break:
        return true;
    default:
        return false;
    }
}

bool isSendLevel(int t) noexcept { return t >= 103 && t <= 127; }

// Tested before the other classes when the combining formula is chosen. Intensity moves out of
// this class when its variant flag is set and then gets a formula of its own.
bool isMultiplicative(int t, std::uint8_t flags) noexcept
{
    if (t == T::targetIntensity)
        return (flags & BModTarget::kFlagIntensityVariant) == 0;
    return t == T::targetVolume || t == T::targetDyx_dry || isSendLevel(t) || (t >= T::targetAhdsr_attack && t <= T::targetAhdsr_release) ||
           t == T::targetAhdsr_sustain || t == T::targetDbd_decay1 || t == T::targetDbd_decay2 ||
           (t >= T::targetQz7_level1 && t <= T::targetQz7_level8);
}

// Like the additive targets, these skip the unipolar inversion. Most reach the final additive
// formula, while the arp steps multiply.
bool isSigned(int t) noexcept
{
    return (t >= T::targetFilterCutoff && t <= T::targetFormantSharp) || t == T::targetEqFreq1 || t == T::targetEqBandWidth1 ||
           t == T::targetEqFreq2 || t == T::targetEqBandWidth2 || t == T::targetEqFreq3 || t == T::targetEqBandWidth3 || t == T::targetCutoffLP ||
           t == T::targetCutoffHP || (t >= 69 && t <= 78) || t == T::targetBitdepth || t == T::targetDownsample ||
           (t >= T::targetArp32step_v1 && t <= T::targetArp32step_v32);
}

// Nine significant digits, in a form the modulation language reads: its numbers take no "+" in
// the exponent and have no spelling for infinities or NaN.
std::string number(double v)
{
    // Handled before formatting, since a NaN in the text would leave the script unreadable to the
    // language.
    if (std::isnan(v))
        return "0.0";
    if (std::isinf(v))
        v = v > 0 ? 3.4028234663852886e38 : -3.4028234663852886e38;
    std::string s = fmt::format("{:.9g}", v);
    // 1e10 formats as "1e+10" and becomes "1e10"; negative exponents keep their sign.
    if (const auto plus = s.find("e+"); plus != std::string::npos)
        s.erase(plus + 1, 1);
    return s;
}

// What the modulator's parameter set says about the script.
struct Source {
    bool envTimeCompat = false;
    // Set by a range test over the source enum, so it depends on the order of the enumerators
    // between keyPosition and randomBipolar.
    bool perNoteSource = false;
    bool keyPosition = false;
    bool volCompat = false;
    bool dbdEnvelope = false;
    // Matters only together with dbdEnvelope: the script then leaves out the frange_uni
    // conversion.
    bool dbdNoUni = false;
};

} // namespace

// Assembles the script as text in the order init, note, modulate. An empty string means that the
// modulator or the assignment does not exist. In the script $c is the map, $b the smoothed value,
// $a the remaining gap or the remaining ramp steps, and $d the ramp's increment.
std::string BGroup::GenSysModScript(int modIndex, int targetIndex, bool bipolar) const
{
    const BParModTargetList* list = nullptr;
    Source src;
    if (modIndex >= 0 && modIndex < kNumIntMods) {
        const BParInternalMod* mod = intMods.Get(modIndex);
        if (mod == nullptr)
            return {};
        list = &mod->targetList;
        if (mod->kind == BParInternalMod::kindEnvelope) {
            if (mod->envType == BParInternalMod::envAHDSR || mod->envType == BParInternalMod::envMultiStage)
                src.volCompat = mod->simulateT2DFDVolModulation;
            else if (mod->envType == BParInternalMod::envDBD) {
                src.dbdEnvelope = true;
                src.dbdNoUni = mod->simulateT2DFDVolModulation;
            }
        }
    } else if (modIndex >= kNumIntMods && modIndex < kNumMods) {
        // External modulators follow the internal ones in the common index, but their own array
        // starts at 0.
        const BParExternalMod* mod = extMods.Get(modIndex - kNumIntMods);
        if (mod == nullptr)
            return {};
        list = &mod->targetList;
        src.envTimeCompat = mod->simulateT2EnvTimeModulation;
        src.perNoteSource = mod->source >= BExternalModSource::keyPosition && mod->source <= BExternalModSource::randomBipolar;
        src.keyPosition = mod->source == BExternalModSource::keyPosition;
    } else {
        return {};
    }
    if (targetIndex < 0 || targetIndex >= list->GetCount())
        return {};
    const BModTarget& target = list->targets[targetIndex];
    const int t = target.targetId;
    const int smoothing = target.delay;
    const bool hasMap = target.TransformationActive();

    // 1. The map, baked into a 129-entry table.
    std::string text = "on init\n";
    if (hasMap) {
        text += "  make_table($c)\n";
        float y[129];
        if (target.TransformationIsTable()) {
            for (int i = 0; i < 128; ++i)
                y[i] = target.table->steps[i];
        } else {
            BCurveRenderCache cache;
            // The factor is 1/127, so i = 0 samples the curve at 0 and i = 127 at about 1.0.
            for (int i = 0; i < 128; ++i)
                y[i] = target.curve->GetCurveValue(static_cast<float>(i) * 0.007874016f, &cache);
        }
        // Repeats the last value, so the table ends flat.
        y[128] = y[127];
        for (int i = 0; i < 129; ++i)
            text += fmt::format("  $c[{}] := {}\n", i, number(y[i]));
    }
    text += "end on\n\n";

    // 2. Smoothing: a one-pole closing 99 % of the gap in |S| ms, or a linear ramp over a quarter
    // of it.
    double coefficient = 0.0;
    int steps = 0;
    if (smoothing != 0) {
        // One tick stands for 32 samples: 100 ms at 44100 Hz is 4410 / 32 = 137.8 ticks. The rate
        // is baked into the text, so a script built for one sample rate smooths at a different
        // speed under another.
        const double ticks = static_cast<double>(engine != nullptr ? engine->sampleRate : 44100.0f) *
                             (std::abs(smoothing) / 1000.0) * 0.03125;
        if (smoothing > 0) {
            // exp(-4.605) is 0.01, the gap left after that many ticks. For 137.8 ticks the
            // coefficient is about 0.0329 per pass.
            coefficient = static_cast<float>(1.0 - std::exp(-4.605170185988092 / ticks));
            if (!std::isfinite(coefficient))
                coefficient = 1.0;
        } else {
            // The added 0.5 rounds to the nearest step: 137.8 ticks give 34.95, cut to 34 steps.
            // The cap of 1e9 below keeps the conversion within int.
            const double m = ticks * 0.25 + 0.5;
            // A ramp of no steps would divide by zero: it becomes a single step.
            steps = std::isfinite(m) && m >= 1.0 ? static_cast<int>(std::min(m, 1.0e9)) : 1;
        }
    }

    // 3. Note start: no smoothed value yet, or no tail at all.
    text += smoothing != 0 ? "on note\n  $b := -1.0e6\nend on\n\n" : "on note\n  has_tail(0)\nend on\n\n";

    // 4. Scale of the source for targets on other scales.
    std::string suffix;
    if (t != T::targetIntensity) {
        if (t == T::targetEqFreq1 || t == T::targetEqBandWidth1 || t == T::targetEqFreq2 || t == T::targetEqBandWidth2 || t == T::targetEqFreq3 ||
            t == T::targetEqBandWidth3)
            suffix += " * 0.5";
        else if (t == T::targetEqGain1 || t == T::targetEqGain2 || t == T::targetEqGain3)
            suffix += " * 0.666666666666667";
    }
    if (src.dbdEnvelope) {
        suffix += " * 3.0";
        // Assigned, not appended: the factor is 9 in place of the 3 above, not 27.
        if (t == T::targetPitch || t == T::targetFormantShift)
            suffix = " * 9.0";
    }

    // 5.-7. Source and modulation expressions.
    const std::string f = src.dbdEnvelope && src.dbdNoUni ? "" : "frange_uni";
    // Targets in none of the lists, such as the Qz7 times, also count as unipolar here.
    const bool unipolarInverted = t == T::targetIntensity || (!isAdditive(t) && !isSigned(t));
    std::string source;
    if (!hasMap)
        source = "$signal";
    else if (src.keyPosition)
        source = "frange_bi(ftable($c, (($signal * 12.0) + 60.0) / 127.0))";
    else if (bipolar && unipolarInverted)
        source = fmt::sprintf("ftable($c, %s($signal))", f);
    else if (bipolar)
        source = fmt::sprintf("frange_bi(ftable($c, %s($signal)))", f);
    else
        source = "ftable($c, $signal)";
    // Appended after the table lookup, so it scales the mapped value and not the position read
    // from the map.
    source += suffix;
    std::string e;
    // With a map, a bipolar signal has already been made unipolar to index the table, so a flip is
    // enough. Without one, the conversion has to happen here, around the negated form.
    if (unipolarInverted && bipolar && !hasMap)
        e = fmt::sprintf("%s(fcinv_neg(%s))", f, source);
    else if (unipolarInverted)
        e = fmt::sprintf("fcinv_flip(%s)", source);
    else
        e = fmt::sprintf("fcinv_neg(%s)", source);

    text += "on modulate\n";
    // 9. Smoothing keeps the tail set while the value moves.
    if (smoothing > 0) {
        // The note handler sets $b to -1.0e6, so the first pass of a note takes the value at once
        // instead of gliding from the previous note. Later passes close a fixed share of the gap,
        // until it is under 1e-5 and the tail is released.
        text += fmt::format("  if($b < -1.0e5)\n    $b := {}\n  else\n    $a := ({}) - $b\n    if(fabs($a) < 1.0e-5)\n"
                            "      has_tail(0)\n    else\n      $b := $b + $a * {}\n      has_tail(1)\n    end if\n\n"
                            "  end if\n\n",
                            e, e, number(coefficient));
        // From here on the formulas read the smoothed value, so any cubic shaping is applied after
        // smoothing.
        e = "$b";
    } else if (smoothing < 0) {
        // A new slope is computed only when the step count has run out, so a source that moves
        // during a ramp is followed by the next one. With 34 steps and a gap of 1.0, $d is about
        // 0.0294 and $b arrives after 34 passes.
        text += fmt::format("  if($b < -1.0e5)\n    $b := {}\n    $a := 0.0\n    $d := 0.0\n  end if\n\n"
                            "  if(fabs(({}) - $b) >= 1.0e-5)\n    if($a < 1.0)\n      $a := {}.0\n"
                            "      $d := (({}) - $b) / $a\n    end if\n    $a := $a - 1.0\n    has_tail(1)\n  else\n"
                            "    $d := 0.0\n    $a := 0.0\n    has_tail(0)\n  end if\n\n  $b := $b + $d\n\n",
                            e, e, steps, e);
        e = "$b";
    }

    // 10. How the modulation combines with the value arriving at the target.
    if (isMultiplicative(t, target.flags)) {
        // w wraps the result, v is the incoming value and tf shapes the modulation factor. Left
        // empty, w and tf reduce to plain parentheses.
        std::string w, v = "$in", tf;
        if (src.envTimeCompat && (t == T::targetAhdsr_attack || t == T::targetAhdsr_hold)) {
            // The incoming time is converted before the multiplication and the product converted
            // back, so w and v must stay a matching pair.
            w = "fconv_n2u_env_a";
            v = "fconv_u2n_env_a($in)";
            tf = "fcubic";
        } else if (src.envTimeCompat && (t == T::targetAhdsr_decay || t == T::targetAhdsr_release || t == T::targetDbd_decay1 ||
                                         t == T::targetDbd_decay2)) {
            w = "fconv_n2u_env_d";
            v = "fconv_u2n_env_d($in)";
            tf = "fcubic";
        }
        const bool level = t == T::targetVolume || isSendLevel(t);
        if (level && src.perNoteSource)
            tf = "fcubic";
        // Here intensity scales the whole product, so intensity 0 gives 0. In the other form it
        // sets the depth: $in 0.8, modulation 0.25 and intensity 0.5 give 0.8 * (1 - 0.75 * 0.5) =
        // 0.5, and intensity 0 leaves $in unscaled.
        if (level && src.volCompat)
            text += fmt::format("    $out := {}({} * {}({}) * $intensity)\n", w, v, tf, e);
        else
            text += fmt::format("    $out := {}({} * {}(1.0 - (1.0 - ...\n         {}) * $intensity))\n", w, v, tf, e);
    } else if (t == T::targetIntensity) {
        // Moves $in towards 1 instead of scaling it down: $in 0.5, modulation 1 and intensity 0.5
        // give 1 - 0.5 * 0.5 = 0.75.
        text += fmt::format("    $out := 1.0 - (1.0 - $in) * ...\n            (1.0 -  {} * $intensity)\n", e);
    } else if (isAdditive(t)) {
        text += t == T::targetDbd_break ? fmt::format("    $out := $in * {} * $intensity\n", e)
                                  : fmt::format("    $out := $in + {} * $intensity\n", e);
    } else if (t >= T::targetArp32step_v1 && t <= T::targetArp32step_v32) {
        text += fmt::format("    $out := $in * {} * $intensity\n", e);
    } else if (t >= T::targetQz7_time1 && t <= T::targetQz7_time8) {
        // $in does not appear, so the result replaces the value arriving at the target instead of
        // modifying it.
        text += fmt::format("    $out := fcubic(1.0 - (1.0 - ...\n         {}) * $intensity)\n", e);
    } else {
        text += fmt::format("    $out := $in + {} * $intensity\n", e);
    }
    text += "end on\n\n";
    return text;
}
