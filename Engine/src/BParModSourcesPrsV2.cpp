// The source structs of the internal modulator kinds read from the version-2 text format: one
// list per kind, holding its type, its version and its values.

#include "Engine/BParModSubBlocks.h"

#include "BParModPrsV2Rules.h"
#include "Core/BPrsParse.h"
#include "Core/BT2PrsVTagList.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

using namespace BParModPrsV2;

namespace {

// Keys of indexed values, built once: "step_0".."step_31", "time0".."time31" ...
template <int N>
struct IndexedKeys {
    char keys[N][16];
    explicit IndexedKeys(const char* format) noexcept
    {
        for (int i = 0; i < N; ++i)
            std::snprintf(keys[i], sizeof keys[i], format, i);
    }
    const char* operator[](int i) const noexcept { return keys[i]; }
};

template <class T>
T Clamped(std::int32_t v, T lo, T hi) noexcept
{
    return v < lo ? lo : v > hi ? hi : static_cast<T>(v);
}

} // namespace

int BParLFO::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr EnumName kWaveforms[] = {{"sine", sine},         {"rectangle", rectangle}, {"triangle", triangle},
                                              {"sawtooth", sawtooth}, {"random", random},       {"multi", multi}};
    static constexpr const char* kLevels[5] = {"levelSine", "levelRectangle", "levelTriangle", "levelSawtooth",
                                               "levelRandom"};
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        const char* v = nullptr;
        if (TakeEnum(c, "type", kWaveforms, waveform))
            continue;
        TakeVersion(c, version);
        if ((v = c.Take("delay")))
            delay = FiniteFloat(v);
        if ((v = c.Take("frequency")))
            frequency = FiniteFloat(v);
        if ((v = c.Take("pulseWidth")))
            pulseWidth = FiniteFloat(v);
        if ((v = c.Take("startPhase")))
            startPhase = FiniteFloat(v);
        if ((v = c.Take("normalizeMultiLFO")))
            normalizeMultiLFO = BPrsParse::Flag(v);
        if ((v = c.Take("noteValue_frequency")))
            SetNoteValue(noteFrequency, v);
        if ((v = c.Take("noteValue_delay")))
            SetNoteValue(noteDelay, v);
        for (int i = 0; i < 5; ++i)
            if ((v = c.Take(kLevels[i])))
                levels[i] = FiniteFloat(v);
    }
    return c.Consumed();
}

int BParEnv::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr EnumName kTypes[] = {{"ahdsr", ahdsr}, {"qz7", qz7}, {"dbd", dbd}};
    static const IndexedKeys<BParEnv_QZ7::kMaxStages> kTimes("time%d");
    static const IndexedKeys<BParEnv_QZ7::kMaxStages> kLevels("level%d");
    static const IndexedKeys<BParEnv_QZ7::kMaxStages> kSlopes("slope%d");
    BParEnv_AHDSR& a = envAHDSR;
    BParEnv_DBD& d = envDBD;
    BParEnv_QZ7& q = envQZ7;
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        const char* v = nullptr;
        if (TakeEnum(c, "type", kTypes, envType))
            continue;
        TakeVersion(c, version);
        if ((v = c.Take("atkCurving")))
            a.atkCurve = FiniteFloat(v);
        if ((v = c.Take("attack")))
            a.attack = FiniteFloat(v);
        if ((v = c.Take("decay")))
            a.decay = FiniteFloat(v);
        if ((v = c.Take("hold")))
            a.hold = FiniteFloat(v);
        if ((v = c.Take("release")))
            a.release = FiniteFloat(v);
        if ((v = c.Take("sustain")))
            a.sustain = FiniteFloat(v);
        if ((v = c.Take("noteOffLessMode")))
            a.noteOffLessMode = BPrsParse::Flag(v);
        if ((v = c.Take("notevalue_attack")))
            SetNoteValue(a.noteAttack, v);
        if ((v = c.Take("notevalue_decay")))
            SetNoteValue(a.noteDecay, v);
        if ((v = c.Take("notevalue_hold")))
            SetNoteValue(a.noteHold, v);
        if ((v = c.Take("notevalue_release")))
            SetNoteValue(a.noteRelease, v);
        if ((v = c.Take("decay1")))
            d.decay1 = FiniteFloat(v);
        if ((v = c.Take("break")))
            d.breakLevel = FiniteFloat(v);
        if ((v = c.Take("decay2")))
            d.decay2 = FiniteFloat(v);
        if ((v = c.Take("notevalue_decay1")))
            SetNoteValue(d.noteDecay1, v);
        if ((v = c.Take("notevalue_decay2")))
            SetNoteValue(d.noteDecay2, v);
        // Stage counts and indices: the envelope holds 32 stages, and its chunk refuses more.
        if ((v = c.Take("releaseEnd")))
            q.releaseEnd = Clamped<std::int32_t>(BPrsParse::Int(v), -1, BParEnv_QZ7::kMaxStages - 1);
        if ((v = c.Take("loopStart")))
            q.loopStart = Clamped<std::int32_t>(BPrsParse::Int(v), 0, BParEnv_QZ7::kMaxStages - 1);
        if ((v = c.Take("loopEnd")))
            q.loopEnd = Clamped<std::int32_t>(BPrsParse::Int(v), 0, BParEnv_QZ7::kMaxStages - 1);
        // One run over the stages takes at most one value per stage, in stage order; the others
        // wait for a later pass.
        for (int i = 0; i < BParEnv_QZ7::kMaxStages; ++i) {
            if ((v = c.Take(kTimes[i])))
                q.stages[i].time = FiniteFloat(v);
            else if ((v = c.Take(kLevels[i])))
                q.stages[i].level = FiniteFloat(v);
            else if ((v = c.Take(kSlopes[i])))
                q.stages[i].slope = FiniteFloat(v);
        }
        if ((v = c.Take("notevalue_grid")))
            SetNoteValue(q.noteGrid, v);
    }
    return c.Consumed();
}

int BParEnvF::PrsSetValues(const BT2PrsVTagList* tags)
{
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        const char* v = nullptr;
        c.Take("type");
        TakeVersion(c, version);
        if ((v = c.Take("attack")))
            attack = FiniteFloat(v);
        if ((v = c.Take("decay")))
            release = FiniteFloat(v);
        if ((v = c.Take("gain")))
            gainBoost = FiniteFloat(v);
        if ((v = c.Take("adaptionSpeed")))
            adaption = FiniteFloat(v);
    }
    // Older followers stored the adaptation speed as a ratio; now it is in sixths of an octave.
    if (version < 0x0060 && adaption > 0.0f)
        adaption = std::log(adaption) / 0.6931472f * 6.0f;
    return c.Consumed();
}

int BParArp::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr EnumName kTypes[] = {{"_32step", type32Step}};
    static const IndexedKeys<kMaxSteps> kSteps("step_%d");
    type = type32Step;
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        const char* v = nullptr;
        if (TakeEnum(c, "type", kTypes, type))
            continue;
        TakeVersion(c, version);
        if ((v = c.Take("snapTo12")))
            snapTo12 = BPrsParse::Flag(v);
        if ((v = c.Take("numSteps")))
            numSteps = Clamped<std::int32_t>(BPrsParse::Int(v), 0, kMaxSteps);
        if ((v = c.Take("singleTrigger")))
            singleTrigger = BPrsParse::Flag(v);
        for (int i = 0; i < kMaxSteps; ++i)
            if ((v = c.Take(kSteps[i])))
                steps[i] = FiniteFloat(v);
        if ((v = c.Take("frequency")))
            frequency = FiniteFloat(v);
        if ((v = c.Take("noteValue_frequency")))
            SetNoteValue(noteFrequency, v);
    }
    return c.Consumed();
}

int BParGlide::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr EnumName kTypes[] = {{"speed", speed}, {"time", time}};
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        const char* v = nullptr;
        if (TakeEnum(c, "type", kTypes, type))
            continue;
        TakeVersion(c, version);
        if ((v = c.Take("coef")))
            coef = FiniteFloat(v);
        if ((v = c.Take("notevalue_coef")))
            SetNoteValue(noteCoef, v);
    }
    return c.Consumed();
}
