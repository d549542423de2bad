/*
 * Checks the lookups between modulation target ids, their stored XML names and their display
 * texts, and the classes the ids fall into. Two constant tables hold the expected answers, one
 * running from name to id and the other from id to texts, with null where an id has none. A sweep
 * over the whole id range then backs these samples, with Reserved deciding whether an id must be
 * nameless. The tests share no changing state: they call static lookups, and the last one also
 * sets an id in an object and compares the member answers with the static ones.
 */
#include "Engine/Modulation/BModTargetBase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

using T = BModTargetBase;

// One lookup by name. current is the value expected in the bool output: in the table below only
// intensity_upper expects false, while the other aliases give true like the regular names.
struct NameCase {
    const char* name;
    // Ids repeat where aliases exist: intensity, intensity_nc and intensity_upper give 21, and
    // sendLevelDelay gives 103 like sendLevel0.
    int id;
    bool current;
};

// Names as stored files carry them, legacy aliases included; the ids are fixed by those files.
constexpr NameCase kStoredNames[] = {
    {"volume", 2, true},
    {"pan", 3, true},
    {"loopStart", 7, true},
    {"loopLength", 8, true},
    {"grainSpeed", 17, true},
    {"intensity", 21, true},
    {"filterQ", 28, true},
    {"eqFreq1", 34, true},
    {"eqBandWidth1", 35, true},
    {"eqGain3", 42, true},
    {"vfBypass", 47, true},
    {"dyx_dry", 62, true},
    {"trvgeq_hf_freq", 78, true},
    {"off_y", 100, true},
    {"sendLevel0", 103, true},
    {"sendLevel2", 105, true},
    {"sendLevel7", 110, true},
    {"scLevelB00", 111, true},
    {"scLevelB09", 120, true},
    {"scLevelB15", 126, true},
    {"scLevelPGM", 127, true},
    {"arp32step_v1", 131, true},
    {"arp32step_v32", 162, true},
    {"playPos", 166, true},
    {"playDirection", 167, true},
    {"startPhase", 170, true},
    {"ahdsr_sustain", 179, true},
    {"dbd_break", 184, true},
    {"qz7_level1", 186, true},
    {"qz7_level8", 193, true},
    {"qz7_time1", 196, true},
    {"qz7_time8", 203, true},
    {"legacyAddIntensity", 224, true},
    {"intensity_nc", 21, true},
    {"intensity_upper", 21, false},
    {"sendLevelDelay", 103, true},
    {"sendLevelChorus", 104, true},
    {"sendLevelFlanger", 105, true},
    {"sendLevelPhaser", 106, true},
    {"sendLevelReverb", 107, true},
};

TEST(ModTargetNames, StoredNamesAndAliasesGiveTheirIds) {
    for (const NameCase& c : kStoredNames) {
        SCOPED_TRACE(c.name);
        T::eTarget target = T::targetNone;
        // Starts as the opposite of the expected value, so a lookup that leaves the output
        // untouched fails below.
        bool current = !c.current;
        ASSERT_TRUE(T::GetTargetFromXMLName(c.name, target, current));
        EXPECT_EQ(target, c.id);
        EXPECT_EQ(current, c.current);
        // The form without outputs must agree with the one that has them.
        EXPECT_EQ(T::GetTargetFromXMLName(c.name), c.id);
    }
}

// A failed lookup still writes its outputs: targetNone and current true. A caller that ignores the
// return value then holds no target instead of the one it had before.
TEST(ModTargetNames, UnknownNamesFindNothingAndResetTheTarget) {
    // Exact and case-sensitive: neighbours of real names and aliases must not match.
    for (const char* name : {"Volume", "VOLUME", "", "volume ", " volume", "vol", "sendlevel0", "sendLevel8",
                             "scLevelB16", "scLevelB1", "arp32step_v0", "arp32step_v33", "qz7_level0", "qz7_time9",
                             "intensity_UPPER", "intensity_", "sendLevelReverb2", "SendLevelDelay",
                             // Numbered forms are no names, of reserved ids or named ones.
                             "target0", "target5", "target128", "target207", "target2", "target-1"}) {
        SCOPED_TRACE(name);
        // Both outputs start away from the failure result, so the checks pass only if the lookup
        // writes them.
        T::eTarget target = T::targetPitch;
        bool current = false;
        EXPECT_FALSE(T::GetTargetFromXMLName(name, target, current));
        EXPECT_EQ(target, T::targetNone);
        EXPECT_TRUE(current);
        EXPECT_EQ(T::GetTargetFromXMLName(name), T::targetNone);
    }
    // A null name is an ordinary miss: it returns false and resets the target just as an unknown
    // name does.
    T::eTarget target = T::targetPan;
    bool current = false;
    EXPECT_FALSE(T::GetTargetFromXMLName(nullptr, target, current));
    EXPECT_EQ(target, T::targetNone);
    EXPECT_EQ(T::GetTargetFromXMLName(nullptr), T::targetNone);
}

struct TextCase {
    int id;
    const char* name; // null: the id has no XML name of its own
    // Need not resemble the stored name: warpFactor reads form and shaper reads saturation, so
    // neither can be derived from the other.
    const char* description;
    const char* shortDescription;
};

// Covers both sides of the id range (-1 and 225), the ends of numbered runs, and reserved ids.
// Texts count from one even where the stored name counts from zero: sendLevel0 reads send 1 and
// scLevelB15 reads sc bus 16.
constexpr TextCase kTexts[] = {
    {-1, nullptr, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr},
    {1, nullptr, nullptr, nullptr},
    {2, "volume", "volume", "volume"},
    {7, "loopStart", "loop start", "loop beg"},
    {11, "warpFactor", "form", "form"},
    {12, "wavetablePosition", "wavetablePosition", "wavetablePosition"},
    {15, "grainSize", "grain size", "grain sz."},
    {16, nullptr, nullptr, nullptr},
    {21, "intensity", "intensity", "intens."},
    {23, "pulseWidth", "pulsewidth", "pulse w."},
    {29, "filterBandwidth", "b.width", "b.width"},
    {45, "vfShift", "3x2 shift", "3x2 shft"},
    {50, "cutoffLP", "cutoff LP", "cutoff LP"},
    {58, "distortionIntensity", "distortion", "dist."},
    {89, "shaper", "saturation", "sat."},
    {92, "bitdepth", "bitdepth", "bitdepth"},
    {93, "downsample", "sample rate", "smp rate"},
    {103, "sendLevel0", "send 1", "send 1"},
    {110, "sendLevel7", "send 8", "send 8"},
    {111, "scLevelB00", "sc bus 1", "sc bus 1"},
    {126, "scLevelB15", "sc bus 16", "sc bus 16"},
    {127, "scLevelPGM", "sc insertfx", "sc insertfx"},
    {128, nullptr, nullptr, nullptr},
    {131, "arp32step_v1", "step 1", "step 1"},
    {162, "arp32step_v32", "step 32", "step 32"},
    {167, "playDirection", "play direction", "play dir"},
    {186, "qz7_level1", "level1", "level1"},
    {203, "qz7_time8", "time8", "time8"},
    {207, nullptr, nullptr, nullptr},
    {222, nullptr, nullptr, nullptr},
    {224, "legacyAddIntensity", "legacy add intensity", "legacy add intensity"},
    {225, nullptr, nullptr, nullptr},
};

// Keeps a missing text apart from an empty one: null is compared as a pointer, anything else by
// content. EXPECT_STREQ accepts a null actual, so a missing text is reported as a failure and not
// read.
void ExpectText(const char* actual, const char* expected) {
    if (expected == nullptr)
        EXPECT_EQ(actual, nullptr);
    else
        EXPECT_STREQ(actual, expected);
}

TEST(ModTargetNames, IdsGiveTheirNamesAndTexts) {
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(c.id);
        ExpectText(T::GetTargetXMLName(c.id), c.name);
        ExpectText(T::GetTargetDescription(c.id), c.description);
        ExpectText(T::GetTargetShortDescription(c.id), c.shortDescription);
    }
}

// The ids no stored assignment can name, besides the internal slot intensities 207..222.
bool Reserved(int id) {
    // Static because the sweep asks once per id; the set is built on the first call only.
    static const std::set<int> ids = {0,   1,   4,   5,   9,   10,  16,  18,  19,  20,  24,  25,  26,  33,  43,  44,
                                      48,  49,  52,  53,  54,  56,  57,  59,  60,  63,  64,  67,  68,  79,  80,  84,
                                      85,  87,  88,  90,  91,  95,  96,  101, 102, 128, 129, 130, 163, 164, 165, 168,
                                      169, 171, 172, 173, 178, 180, 183, 185, 194, 195, 204, 205, 206, 223};
    // Both bounds count as reserved. Their neighbours 206 and 223 lie outside the range and are
    // therefore listed in the set.
    return ids.count(id) != 0 || (id >= T::targetFirstSlotIntensity && id <= T::targetLastSlotIntensity);
}

// Works in both directions: a reserved id that gains a name fails, and so does an unreserved id
// that loses one.
TEST(ModTargetNames, ExactlyTheUnreservedIdsHaveNamesAndDescriptions) {
    std::set<std::string> names;
    for (int id = 0; id < T::kNumTargets; ++id) {
        SCOPED_TRACE(id);
        const char* xmlName = T::GetTargetXMLName(id);
        const char* description = T::GetTargetDescription(id);
        const char* shortDescription = T::GetTargetShortDescription(id);
        if (Reserved(id)) {
            EXPECT_EQ(xmlName, nullptr);
            EXPECT_EQ(description, nullptr);
            EXPECT_EQ(shortDescription, nullptr);
            // Reserved ids stop here, because the length checks below need real strings.
            continue;
        }
        ASSERT_NE(xmlName, nullptr);
        // insert reports false for a name already in the set, so the same name on two ids fails at
        // the second.
        EXPECT_TRUE(names.insert(xmlName).second) << xmlName << " names two ids";
        EXPECT_EQ(T::GetTargetFromXMLName(xmlName), id) << "the name leads back to its id";
        // Asserted and not just expected, since strlen must not be given null.
        ASSERT_NE(description, nullptr);
        ASSERT_NE(shortDescription, nullptr);
        EXPECT_GT(std::strlen(description), 0u);
        // Equal lengths are fine, as for volume. A real abbreviation shrinks: 3x2 shift has 9
        // characters and 3x2 shft has 8.
        EXPECT_LE(std::strlen(shortDescription), std::strlen(description));
    }
    // The total fits ids 0 to 224: 225 ids, less the 62 in the reserved set and the 16 slot
    // intensities, leave 147.
    EXPECT_EQ(names.size(), 147u);
}

// Runs past both ends of the named ids, so held and bare ids must also agree on values that are no
// target.
TEST(ModTargetClasses, HeldIdAnswersLikeTheIdItself) {
    for (int id = -1; id <= 226; ++id) {
        SCOPED_TRACE(id);
        T held;
        held.targetId = static_cast<T::eTarget>(id);
        EXPECT_EQ(held.TargetIsAmp(), T::TargetIsAmp(id));
        EXPECT_EQ(held.TargetIsSource(), T::TargetIsSource(id));
        EXPECT_EQ(held.TargetIsModulator(), T::TargetIsModulator(id));
        EXPECT_EQ(held.TargetIsEffect(), T::TargetIsEffect(id));
        EXPECT_EQ(held.TargetIsSendLevel(), T::TargetIsSendLevel(id));
        EXPECT_EQ(held.TargetIsOneShot(), T::TargetIsOneShot(id));
        // There is no static call to compare with here, so the rule is spelled out: a target has
        // an object index exactly when it is a modulator or an effect.
        EXPECT_EQ(held.TargetHasObjIdx(), T::TargetIsModulator(id) || T::TargetIsEffect(id));
    }
    EXPECT_EQ(T{}.targetId, T::targetNone);
}

} // namespace
