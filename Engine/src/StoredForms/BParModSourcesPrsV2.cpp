// The source structs of the internal modulator kinds read from the version-2 text format: one
// list per kind, holding its type, its version and its values.

#include "Engine/Parameters/BParModSubBlocks.h"

#include "StoredForms/BPrsV2Keys.h"

#include "Core/BPrsParse.h"
#include "Core/BT2PrsVTagList.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

using EnumName = BT2PrsVTagCursor::EnumName;
using prsv2::Key;
using prsv2::ReadList;
using prsv2::ReadListWith;
using prsv2::Take;
using prsv2::TakeKeys;

// Keys of indexed values, built once: "step_0".."step_31", "time0".."time31" ...
template <int N>
struct IndexedKeys {
    // Sixteen bytes hold a key and its terminating null; the longest built here, such as
    // "slope31", takes eight. snprintf cuts a longer key short, and a shortened key would no
    // longer equal the tag name in the file.
    char keys[N][16];
    // The format needs exactly one %d, since the index is the only argument passed to it.
    explicit IndexedKeys(const char* format) noexcept
    {
        for (int i = 0; i < N; ++i)
            std::snprintf(keys[i], sizeof keys[i], format, i);
    }
    // The pointer leads into this object, so it is good only as long as the table lives; i must
    // lie in 0..N-1.
    const char* operator[](int i) const noexcept { return keys[i]; }
};

// An integer from the file held to lo..hi.
void TakeClamped(BT2PrsVTagCursor& c, const char* key, std::int32_t& field, std::int32_t lo, std::int32_t hi) noexcept
{
    // When Take yields nothing, the field keeps the value it had before the call.
    if (const char* v = c.Take(key)) {
        const std::int32_t n = BPrsParse::Int(v);
        // With limits of 0 and 31, a stored 40 becomes 31 and a stored -5 becomes 0.
        field = n < lo ? lo : n > hi ? hi : n;
    }
}

} // namespace

// Plain members go through kKeys. The waveform needs a name table and the levels are array
// elements, which a pointer to member cannot address, so the callback takes those.
int BParLFO::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr EnumName kWaveforms[] = {{"sine", sine},         {"rectangle", rectangle}, {"triangle", triangle},
                                              {"sawtooth", sawtooth}, {"random", random},       {"multi", multi}};
    static constexpr Key<BParLFO> kKeys[] = {
        {"delay", &BParLFO::delay},                         {"frequency", &BParLFO::frequency},
        {"pulseWidth", &BParLFO::pulseWidth},               {"startPhase", &BParLFO::startPhase},
        {"normalizeMultiLFO", &BParLFO::normalizeMultiLFO}, {"noteValue_frequency", &BParLFO::noteFrequency},
        {"noteValue_delay", &BParLFO::noteDelay},
    };
    // The position in this table is the index into levels: "levelTriangle" fills levels[2].
    // Reordering the names would silently swap the levels.
    static constexpr const char* kLevels[5] = {"levelSine", "levelRectangle", "levelTriangle", "levelSawtooth",
                                               "levelRandom"};
    return ReadListWith(
        tags, *this,
        [this](BT2PrsVTagCursor& c) {
            c.TakeEnum("type", kWaveforms, waveform);
            for (int i = 0; i < 5; ++i)
                Take(c, kLevels[i], levels[i]);
        },
        kKeys);
}

// One flat list feeds all three envelope kinds. Each sub-block's keys are tried whatever envType
// says, so the type tag may stand anywhere in the list, and values of a kind that is not selected
// are still kept.
int BParEnv::PrsSetValues(const BT2PrsVTagList* tags)
{
    using A = BParEnv_AHDSR;
    using D = BParEnv_DBD;
    static constexpr EnumName kTypes[] = {{"ahdsr", ahdsr}, {"qz7", qz7}, {"dbd", dbd}};
    static constexpr Key<A> kAhdsrKeys[] = {
        {"atkCurving", &A::atkCurve},             {"attack", &A::attack},
        {"decay", &A::decay},                     {"hold", &A::hold},
        {"release", &A::release},                 {"sustain", &A::sustain},
        {"noteOffLessMode", &A::noteOffLessMode}, {"notevalue_attack", &A::noteAttack},
        {"notevalue_decay", &A::noteDecay},       {"notevalue_hold", &A::noteHold},
        {"notevalue_release", &A::noteRelease},
    };
    static constexpr Key<D> kDbdKeys[] = {
        {"decay1", &D::decay1},               {"break", &D::breakLevel},
        {"decay2", &D::decay2},               {"notevalue_decay1", &D::noteDecay1},
        {"notevalue_decay2", &D::noteDecay2},
    };
    // The key tables are formatted at run time, so they cannot be constexpr like the others; as
    // function statics they are built on the first call and reused afterwards.
    static const IndexedKeys<BParEnv_QZ7::kMaxStages> kTimes("time%d");
    static const IndexedKeys<BParEnv_QZ7::kMaxStages> kLevels("level%d");
    static const IndexedKeys<BParEnv_QZ7::kMaxStages> kSlopes("slope%d");
    BParEnv_QZ7& q = envQZ7;
    return ReadListWith(tags, *this, [&](BT2PrsVTagCursor& c) {
        c.TakeEnum("type", kTypes, envType);
        TakeKeys(c, envAHDSR, kAhdsrKeys);
        TakeKeys(c, envDBD, kDbdKeys);
        // Stage counts and indices: the envelope holds 32 stages, and its chunk refuses more.
        constexpr std::int32_t kLast = BParEnv_QZ7::kMaxStages - 1;
        // Only releaseEnd may be -1; the two loop indices start at 0. A stored 32 becomes 31 in
        // all three, the last index into stages.
        TakeClamped(c, "releaseEnd", q.releaseEnd, -1, kLast);
        TakeClamped(c, "loopStart", q.loopStart, 0, kLast);
        TakeClamped(c, "loopEnd", q.loopEnd, 0, kLast);
        // One run over the stages takes at most one value per stage, in stage order; the others
        // wait for a later pass.
        for (int i = 0; i < BParEnv_QZ7::kMaxStages; ++i) {
            // The pointer declared here stays in scope in the else branches, which assign to it
            // again for the level and slope keys of the same stage.
            if (const char* v = c.Take(kTimes[i]))
                q.stages[i].time = BPrsParse::Float(v);
            else if ((v = c.Take(kLevels[i])))
                q.stages[i].level = BPrsParse::Float(v);
            else if ((v = c.Take(kSlopes[i])))
                q.stages[i].slope = BPrsParse::Float(v);
        }
        Take(c, "notevalue_grid", q.noteGrid);
    });
}

// The ratio conversion comes after the whole list has been read, so the version tag may follow
// "adaptionSpeed". A ratio of 2, one octave, becomes about 6; ratios of 0 or less have no
// logarithm and stay as they are.
int BParEnvF::PrsSetValues(const BT2PrsVTagList* tags)
{
    // Two text names differ in meaning from their fields: "decay" fills release, and "gain" fills
    // gainBoost.
    static constexpr Key<BParEnvF> kKeys[] = {
        {"attack", &BParEnvF::attack},  {"decay", &BParEnvF::release},
        {"gain", &BParEnvF::gainBoost}, {"adaptionSpeed", &BParEnvF::adaption},
    };
    // The follower has one type: its name is taken and not kept.
    const int count = ReadListWith(tags, *this, [](BT2PrsVTagCursor& c) { c.Take("type"); }, kKeys);
    // Older followers stored the adaptation speed as a ratio; now it is in sixths of an octave.
    if (version < 0x0060 && adaption > 0.0f)
        adaption = BPrsParse::LinearToDb(adaption);
    return count;
}

int BParArp::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr EnumName kTypes[] = {{"_32step", type32Step}};
    static constexpr Key<BParArp> kKeys[] = {
        {"snapTo12", &BParArp::snapTo12},   {"singleTrigger", &BParArp::singleTrigger},
        {"frequency", &BParArp::frequency}, {"noteValue_frequency", &BParArp::noteFrequency},
    };
    static const IndexedKeys<kMaxSteps> kSteps("step_%d");
    // Set before the read, so a list without a type tag still ends with a valid type.
    type = type32Step;
    return ReadListWith(
        tags, *this,
        [this](BT2PrsVTagCursor& c) {
            c.TakeEnum("type", kTypes, type);
            // The upper limit is kMaxSteps itself, not one less, because this is a count and not
            // an index.
            TakeClamped(c, "numSteps", numSteps, 0, kMaxSteps);
            // All steps are tried whatever numSteps holds, so the count may come after the steps
            // in the list, and values beyond it are kept.
            for (int i = 0; i < kMaxSteps; ++i)
                Take(c, kSteps[i], steps[i]);
        },
        kKeys);
}

// The type goes through its name table in the callback; the two plain values go through kKeys.
int BParGlide::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr EnumName kTypes[] = {{"speed", speed}, {"time", time}};
    static constexpr Key<BParGlide> kKeys[] = {{"coef", &BParGlide::coef}, {"notevalue_coef", &BParGlide::noteCoef}};
    return ReadListWith(tags, *this, [this](BT2PrsVTagCursor& c) { c.TakeEnum("type", kTypes, type); }, kKeys);
}
