// The source structs of the internal modulator kinds read from the version-2 text format: one
// list per kind, holding its type, its version and its values.

#include "Engine/BParModSubBlocks.h"

#include "Core/BPrsParse.h"
#include "Core/BT2PrsVTagList.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

using EnumName = BT2PrsVTagCursor::EnumName;

// Keys of indexed values, built once: "step_0".."step_31", "time0".."time31" ...
template <int N>
struct IndexedKeys {
    // Sixteen bytes leave ample room for the formats used here: "level31" and "step_31" take seven
    // characters and a terminator.
    char keys[N][16];
    // The format must hold exactly one "%d"; snprintf cuts a longer key short instead of writing
    // past its row.
    explicit IndexedKeys(const char* format) noexcept
    {
        for (int i = 0; i < N; ++i)
            std::snprintf(keys[i], sizeof keys[i], format, i);
    }
    // The index is not checked, so callers loop from 0 to N - 1.
    const char* operator[](int i) const noexcept { return keys[i]; }
};

// Compares before it casts, so a narrower T could not wrap a large input. With bounds -1 and 31,
// 40 gives 31 and -5 gives -1. lo must not exceed hi.
template <class T>
T Clamped(std::int32_t v, T lo, T hi) noexcept
{
    return v < lo ? lo : v > hi ? hi : static_cast<T>(v);
}

} // namespace

// Members whose key is absent from the list keep the value they had before the call, so the result
// depends on the object's earlier state.
int BParLFO::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr EnumName kWaveforms[] = {{"sine", sine},         {"rectangle", rectangle}, {"triangle", triangle},
                                              {"sawtooth", sawtooth}, {"random", random},       {"multi", multi}};
    // The order is that of levels[]: "levelTriangle" at index 2 fills levels[2]. Reordering the
    // names alone would load values into the wrong slots.
    static constexpr const char* kLevels[5] = {"levelSine", "levelRectangle", "levelTriangle", "levelSawtooth",
                                               "levelRandom"};
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        const char* v = nullptr;
        c.TakeEnum("type", kWaveforms, waveform);
        c.TakeVersion(version);
        if ((v = c.Take("delay")))
            delay = BPrsParse::Float(v);
        if ((v = c.Take("frequency")))
            frequency = BPrsParse::Float(v);
        if ((v = c.Take("pulseWidth")))
            pulseWidth = BPrsParse::Float(v);
        if ((v = c.Take("startPhase")))
            startPhase = BPrsParse::Float(v);
        if ((v = c.Take("normalizeMultiLFO")))
            normalizeMultiLFO = BPrsParse::Flag(v);
        // The note value goes to its own member beside the plain frequency, so a list may give
        // both and neither overwrites the other.
        if ((v = c.Take("noteValue_frequency")))
            BPrsParse::NoteValueCount(v, noteFrequency);
        if ((v = c.Take("noteValue_delay")))
            BPrsParse::NoteValueCount(v, noteDelay);
        for (int i = 0; i < 5; ++i)
            if ((v = c.Take(kLevels[i])))
                levels[i] = BPrsParse::Float(v);
    }
    return c.Consumed();
}

// One flat key list fills three envelope structs. The type selects none of the checks: "attack"
// lands in envAHDSR and "decay1" in envDBD even when the type is "qz7".
int BParEnv::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr EnumName kTypes[] = {{"ahdsr", ahdsr}, {"qz7", qz7}, {"dbd", dbd}};
    // Function-local statics, so the key texts are formatted on the first call and shared by later
    // ones; they are never changed afterwards.
    static const IndexedKeys<BParEnv_QZ7::kMaxStages> kTimes("time%d");
    static const IndexedKeys<BParEnv_QZ7::kMaxStages> kLevels("level%d");
    static const IndexedKeys<BParEnv_QZ7::kMaxStages> kSlopes("slope%d");
    BParEnv_AHDSR& a = envAHDSR;
    BParEnv_DBD& d = envDBD;
    BParEnv_QZ7& q = envQZ7;
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        const char* v = nullptr;
        c.TakeEnum("type", kTypes, envType);
        c.TakeVersion(version);
        if ((v = c.Take("atkCurving")))
            a.atkCurve = BPrsParse::Float(v);
        if ((v = c.Take("attack")))
            a.attack = BPrsParse::Float(v);
        if ((v = c.Take("decay")))
            a.decay = BPrsParse::Float(v);
        if ((v = c.Take("hold")))
            a.hold = BPrsParse::Float(v);
        if ((v = c.Take("release")))
            a.release = BPrsParse::Float(v);
        if ((v = c.Take("sustain")))
            a.sustain = BPrsParse::Float(v);
        if ((v = c.Take("noteOffLessMode")))
            a.noteOffLessMode = BPrsParse::Flag(v);
        if ((v = c.Take("notevalue_attack")))
            BPrsParse::NoteValueCount(v, a.noteAttack);
        if ((v = c.Take("notevalue_decay")))
            BPrsParse::NoteValueCount(v, a.noteDecay);
        if ((v = c.Take("notevalue_hold")))
            BPrsParse::NoteValueCount(v, a.noteHold);
        if ((v = c.Take("notevalue_release")))
            BPrsParse::NoteValueCount(v, a.noteRelease);
        if ((v = c.Take("decay1")))
            d.decay1 = BPrsParse::Float(v);
        if ((v = c.Take("break")))
            d.breakLevel = BPrsParse::Float(v);
        if ((v = c.Take("decay2")))
            d.decay2 = BPrsParse::Float(v);
        if ((v = c.Take("notevalue_decay1")))
            BPrsParse::NoteValueCount(v, d.noteDecay1);
        if ((v = c.Take("notevalue_decay2")))
            BPrsParse::NoteValueCount(v, d.noteDecay2);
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
            // With the tags time0, level0, time1, the first pass takes time0 at stage 0 and then
            // finds nothing for level0, as stage 0 is behind it. The next pass takes level0 at
            // stage 0 and time1 at stage 1.
            if ((v = c.Take(kTimes[i])))
                q.stages[i].time = BPrsParse::Float(v);
            else if ((v = c.Take(kLevels[i])))
                q.stages[i].level = BPrsParse::Float(v);
            else if ((v = c.Take(kSlopes[i])))
                q.stages[i].slope = BPrsParse::Float(v);
        }
        if ((v = c.Take("notevalue_grid")))
            BPrsParse::NoteValueCount(v, q.noteGrid);
    }
    return c.Consumed();
}

// The adaption conversion waits until the loop has ended, because "version" may come after
// "adaptionSpeed" in the list. It needs a positive value since the logarithm of zero or less is
// undefined; a ratio of 1 becomes 0. Without a "version" tag the version already in the object
// decides.
int BParEnvF::PrsSetValues(const BT2PrsVTagList* tags)
{
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        const char* v = nullptr;
        // The value is dropped, since a follower has no kinds to choose from here; taking the tag
        // still moves the cursor past it.
        c.Take("type");
        c.TakeVersion(version);
        if ((v = c.Take("attack")))
            attack = BPrsParse::Float(v);
        // The text key is "decay" but the member is release; both names must stay as they are for
        // existing files to load.
        if ((v = c.Take("decay")))
            release = BPrsParse::Float(v);
        if ((v = c.Take("gain")))
            gainBoost = BPrsParse::Float(v);
        if ((v = c.Take("adaptionSpeed")))
            adaption = BPrsParse::Float(v);
    }
    // Older followers stored the adaptation speed as a ratio; now it is in sixths of an octave.
    if (version < 0x0060 && adaption > 0.0f)
        adaption = BPrsParse::LinearToDb(adaption);
    return c.Consumed();
}

int BParArp::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr EnumName kTypes[] = {{"_32step", type32Step}};
    static const IndexedKeys<kMaxSteps> kSteps("step_%d");
    // Set before reading, so a list without "type" still yields a 32-step arpeggiator whatever the
    // object held before.
    type = type32Step;
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        const char* v = nullptr;
        c.TakeEnum("type", kTypes, type);
        c.TakeVersion(version);
        if ((v = c.Take("snapTo12")))
            snapTo12 = BPrsParse::Flag(v);
        // A count, not an index, so kMaxSteps itself is allowed as the upper bound.
        if ((v = c.Take("numSteps")))
            numSteps = Clamped<std::int32_t>(BPrsParse::Int(v), 0, kMaxSteps);
        if ((v = c.Take("singleTrigger")))
            singleTrigger = BPrsParse::Flag(v);
        // Steps are stored whatever numSteps says, so values beyond the active count are kept as
        // well.
        for (int i = 0; i < kMaxSteps; ++i)
            if ((v = c.Take(kSteps[i])))
                steps[i] = BPrsParse::Float(v);
        if ((v = c.Take("frequency")))
            frequency = BPrsParse::Float(v);
        if ((v = c.Take("noteValue_frequency")))
            BPrsParse::NoteValueCount(v, noteFrequency);
    }
    return c.Consumed();
}

// coef is stored unconverted for both types, so its meaning depends on the type read beside it.
int BParGlide::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr EnumName kTypes[] = {{"speed", speed}, {"time", time}};
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        const char* v = nullptr;
        c.TakeEnum("type", kTypes, type);
        c.TakeVersion(version);
        if ((v = c.Take("coef")))
            coef = BPrsParse::Float(v);
        if ((v = c.Take("notevalue_coef")))
            BPrsParse::NoteValueCount(v, noteCoef);
    }
    return c.Consumed();
}
