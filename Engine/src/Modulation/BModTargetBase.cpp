/*
 * Maps modulation target ids to their XML names and display texts, and XML names back to ids. One
 * constant table holds the rows. Lookups by id go through arrays derived from it at compile time,
 * while lookups by name scan the rows and then a short list of older names. Short display texts
 * come from a separate list and fall back to the full description. The data is constant and the
 * lookups keep no state between calls, so they need no set-up or order of calls.
 */
#include "Engine/Modulation/BModTargetBase.h"

#include <array>
#include <cstring>

namespace {

using T = BModTargetBase;

// One row of text for a target. The full table and the list of short texts share this type, but
// they fill it differently.
struct TargetText {
    T::eTarget id;
    // Null in the rows of kShort, so a search by name may only walk kTargets: strcmp on a null
    // pointer is undefined.
    const char* name;
    // Display text, which is free to differ from the XML name: "warpFactor" shows as "form", and
    // the zero-based "sendLevel0" shows as "send 1". Name lookups never compare against it.
    const char* description;
};

// Every named id with its XML name and description, in id order.
constexpr TargetText kTargets[] = {
    {T::targetVolume, "volume", "volume"},
    {T::targetPan, "pan", "pan"},
    {T::targetPitch, "pitch", "pitch"},
    {T::targetLoopStart, "loopStart", "loop start"},
    {T::targetLoopLength, "loopLength", "loop length"},
    {T::targetWarpFactor, "warpFactor", "form"},
    {T::targetWavetablePosition, "wavetablePosition", "wavetablePosition"},
    {T::targetWavetableInharmonic, "wavetableInharmonic", "wavetableInharmonic"},
    {T::targetFormantShift, "formantShift", "formant"},
    {T::targetGrainSize, "grainSize", "grain size"},
    {T::targetGrainSpeed, "grainSpeed", "speed"},
    {T::targetIntensity, "intensity", "intensity"},
    {T::targetFrequency, "frequency", "frequency"},
    {T::targetPulseWidth, "pulseWidth", "pulsewidth"},
    {T::targetFilterCutoff, "filterCutoff", "cutoff"},
    {T::targetFilterQ, "filterQ", "resonance"},
    {T::targetFilterBandwidth, "filterBandwidth", "b.width"},
    {T::targetFormantTalk, "formantTalk", "talk"},
    {T::targetFormantSize, "formantSize", "size"},
    {T::targetFormantSharp, "formantSharp", "sharp"},
    {T::targetEqFreq1, "eqFreq1", "eq freq 1"},
    {T::targetEqBandWidth1, "eqBandWidth1", "eq bw 1"},
    {T::targetEqGain1, "eqGain1", "eq gain 1"},
    {T::targetEqFreq2, "eqFreq2", "eq freq 2"},
    {T::targetEqBandWidth2, "eqBandWidth2", "eq bw 2"},
    {T::targetEqGain2, "eqGain2", "eq gain 2"},
    {T::targetEqFreq3, "eqFreq3", "eq freq 3"},
    {T::targetEqBandWidth3, "eqBandWidth3", "eq bw 3"},
    {T::targetEqGain3, "eqGain3", "eq gain 3"},
    {T::targetVfShift, "vfShift", "3x2 shift"},
    {T::targetVfType, "vfType", "3x2 type"},
    {T::targetVfBypass, "vfBypass", "3x2 amount"},
    {T::targetCutoffLP, "cutoffLP", "cutoff LP"},
    {T::targetCutoffHP, "cutoffHP", "cutoff HP"},
    {T::targetYowletPedal, "yowletPedal", "pedal"},
    {T::targetDistortionIntensity, "distortionIntensity", "distortion"},
    {T::targetDyx_morph, "dyx_morph", "morph"},
    {T::targetDyx_dry, "dyx_dry", "dry"},
    {T::targetShrevik_tone, "shrevik_tone", "tone"},
    {T::targetShrevik_drive, "shrevik_drive", "drive"},
    {T::targetTrvgeq_lf_gain, "trvgeq_lf_gain", "lf gain"},
    {T::targetTrvgeq_lf_freq, "trvgeq_lf_freq", "lf freq"},
    {T::targetTrvgeq_lmf_gain, "trvgeq_lmf_gain", "lmf gain"},
    {T::targetTrvgeq_lmf_freq, "trvgeq_lmf_freq", "lmf freq"},
    {T::targetTrvgeq_lmf_q, "trvgeq_lmf_q", "lmf q"},
    {T::targetTrvgeq_hmf_gain, "trvgeq_hmf_gain", "hmf gain"},
    {T::targetTrvgeq_hmf_freq, "trvgeq_hmf_freq", "hmf freq"},
    {T::targetTrvgeq_hmf_q, "trvgeq_hmf_q", "hmf q"},
    {T::targetTrvgeq_hf_gain, "trvgeq_hf_gain", "hf gain"},
    {T::targetTrvgeq_hf_freq, "trvgeq_hf_freq", "hf freq"},
    {T::targetTape_gain, "tape_gain", "gain"},
    {T::targetTape_warmth, "tape_warmth", "warmth"},
    {T::targetTape_hfrolloff, "tape_hfrolloff", "hf rolloff"},
    {T::targetStereoSpreadIntensity, "stereoSpreadIntensity", "stereo"},
    {T::targetShaper, "shaper", "saturation"},
    {T::targetBitdepth, "bitdepth", "bitdepth"},
    {T::targetDownsample, "downsample", "sample rate"},
    {T::targetNoiselevel, "noiselevel", "noise"},
    {T::targetOff_distance, "off_distance", "distance"},
    {T::targetOff_azimuth, "off_azimuth", "angle"},
    {T::targetOff_x, "off_x", "offset x"},
    {T::targetOff_y, "off_y", "offset y"},
    {T::targetSendLevel0, "sendLevel0", "send 1"},
    {T::targetSendLevel1, "sendLevel1", "send 2"},
    {T::targetSendLevel2, "sendLevel2", "send 3"},
    {T::targetSendLevel3, "sendLevel3", "send 4"},
    {T::targetSendLevel4, "sendLevel4", "send 5"},
    {T::targetSendLevel5, "sendLevel5", "send 6"},
    {T::targetSendLevel6, "sendLevel6", "send 7"},
    {T::targetSendLevel7, "sendLevel7", "send 8"},
    {T::targetScLevelB00, "scLevelB00", "sc bus 1"},
    {T::targetScLevelB01, "scLevelB01", "sc bus 2"},
    {T::targetScLevelB02, "scLevelB02", "sc bus 3"},
    {T::targetScLevelB03, "scLevelB03", "sc bus 4"},
    {T::targetScLevelB04, "scLevelB04", "sc bus 5"},
    {T::targetScLevelB05, "scLevelB05", "sc bus 6"},
    {T::targetScLevelB06, "scLevelB06", "sc bus 7"},
    {T::targetScLevelB07, "scLevelB07", "sc bus 8"},
    {T::targetScLevelB08, "scLevelB08", "sc bus 9"},
    {T::targetScLevelB09, "scLevelB09", "sc bus 10"},
    {T::targetScLevelB10, "scLevelB10", "sc bus 11"},
    {T::targetScLevelB11, "scLevelB11", "sc bus 12"},
    {T::targetScLevelB12, "scLevelB12", "sc bus 13"},
    {T::targetScLevelB13, "scLevelB13", "sc bus 14"},
    {T::targetScLevelB14, "scLevelB14", "sc bus 15"},
    {T::targetScLevelB15, "scLevelB15", "sc bus 16"},
    {T::targetScLevelPGM, "scLevelPGM", "sc insertfx"},
    {T::targetArp32step_v1, "arp32step_v1", "step 1"},
    {T::targetArp32step_v2, "arp32step_v2", "step 2"},
    {T::targetArp32step_v3, "arp32step_v3", "step 3"},
    {T::targetArp32step_v4, "arp32step_v4", "step 4"},
    {T::targetArp32step_v5, "arp32step_v5", "step 5"},
    {T::targetArp32step_v6, "arp32step_v6", "step 6"},
    {T::targetArp32step_v7, "arp32step_v7", "step 7"},
    {T::targetArp32step_v8, "arp32step_v8", "step 8"},
    {T::targetArp32step_v9, "arp32step_v9", "step 9"},
    {T::targetArp32step_v10, "arp32step_v10", "step 10"},
    {T::targetArp32step_v11, "arp32step_v11", "step 11"},
    {T::targetArp32step_v12, "arp32step_v12", "step 12"},
    {T::targetArp32step_v13, "arp32step_v13", "step 13"},
    {T::targetArp32step_v14, "arp32step_v14", "step 14"},
    {T::targetArp32step_v15, "arp32step_v15", "step 15"},
    {T::targetArp32step_v16, "arp32step_v16", "step 16"},
    {T::targetArp32step_v17, "arp32step_v17", "step 17"},
    {T::targetArp32step_v18, "arp32step_v18", "step 18"},
    {T::targetArp32step_v19, "arp32step_v19", "step 19"},
    {T::targetArp32step_v20, "arp32step_v20", "step 20"},
    {T::targetArp32step_v21, "arp32step_v21", "step 21"},
    {T::targetArp32step_v22, "arp32step_v22", "step 22"},
    {T::targetArp32step_v23, "arp32step_v23", "step 23"},
    {T::targetArp32step_v24, "arp32step_v24", "step 24"},
    {T::targetArp32step_v25, "arp32step_v25", "step 25"},
    {T::targetArp32step_v26, "arp32step_v26", "step 26"},
    {T::targetArp32step_v27, "arp32step_v27", "step 27"},
    {T::targetArp32step_v28, "arp32step_v28", "step 28"},
    {T::targetArp32step_v29, "arp32step_v29", "step 29"},
    {T::targetArp32step_v30, "arp32step_v30", "step 30"},
    {T::targetArp32step_v31, "arp32step_v31", "step 31"},
    {T::targetArp32step_v32, "arp32step_v32", "step 32"},
    {T::targetPlayPos, "playPos", "play pos"},
    {T::targetPlayDirection, "playDirection", "play direction"},
    {T::targetStartPhase, "startPhase", "phase"},
    {T::targetAhdsr_attack, "ahdsr_attack", "attack"},
    {T::targetAhdsr_hold, "ahdsr_hold", "hold"},
    {T::targetAhdsr_decay, "ahdsr_decay", "decay"},
    {T::targetAhdsr_release, "ahdsr_release", "release"},
    {T::targetAhdsr_sustain, "ahdsr_sustain", "sustain"},
    {T::targetDbd_decay1, "dbd_decay1", "decay1"},
    {T::targetDbd_decay2, "dbd_decay2", "decay2"},
    {T::targetDbd_break, "dbd_break", "break"},
    {T::targetQz7_level1, "qz7_level1", "level1"},
    {T::targetQz7_level2, "qz7_level2", "level2"},
    {T::targetQz7_level3, "qz7_level3", "level3"},
    {T::targetQz7_level4, "qz7_level4", "level4"},
    {T::targetQz7_level5, "qz7_level5", "level5"},
    {T::targetQz7_level6, "qz7_level6", "level6"},
    {T::targetQz7_level7, "qz7_level7", "level7"},
    {T::targetQz7_level8, "qz7_level8", "level8"},
    {T::targetQz7_time1, "qz7_time1", "time1"},
    {T::targetQz7_time2, "qz7_time2", "time2"},
    {T::targetQz7_time3, "qz7_time3", "time3"},
    {T::targetQz7_time4, "qz7_time4", "time4"},
    {T::targetQz7_time5, "qz7_time5", "time5"},
    {T::targetQz7_time6, "qz7_time6", "time6"},
    {T::targetQz7_time7, "qz7_time7", "time7"},
    {T::targetQz7_time8, "qz7_time8", "time8"},
    {T::targetLegacyAddIntensity, "legacyAddIntensity", "legacy add intensity"},
};
constexpr std::size_t kNumNamed = sizeof(kTargets) / sizeof(kTargets[0]);
// Adding or removing a row stops the build until this count is changed too. It checks the number
// of rows only, so a repeated or swapped id passes unnoticed.
static_assert(kNumNamed == 147);

// Texts of the table by id, null where an id has none.
struct ById {
    // The braces set every entry to null first, so an id without a row in kTargets reads as null
    // and not as an indeterminate pointer.
    std::array<const char*, T::kNumTargets> name{};
    std::array<const char*, T::kNumTargets> description{};
};

// Turns the row list into arrays indexed by id, so that reading a text by id needs no search and
// the row order does not matter to it. If two rows had the same id, the later one would win here,
// while a search by name would still find both.
constexpr ById makeById()
{
    ById t;
    for (const TargetText& e : kTargets) {
        // The id is used as an index unchecked. Because kById is constexpr, an id outside the
        // arrays is an error at compile time, not a stray write at run time.
        t.name[static_cast<std::size_t>(e.id)] = e.name;
        t.description[static_cast<std::size_t>(e.id)] = e.description;
    }
    return t;
}

// Built entirely by the compiler, so it can be read during the start-up of other static objects
// and from several threads without locking.
constexpr ById kById = makeById();

// Shorter texts for narrow controls; every other id shows its description.
constexpr TargetText kShort[] = {
    {T::targetLoopStart, nullptr, "loop beg"},   {T::targetLoopLength, nullptr, "loop len"},
    {T::targetGrainSize, nullptr, "grain sz."},  {T::targetIntensity, nullptr, "intens."},
    {T::targetFrequency, nullptr, "freq."},      {T::targetPulseWidth, nullptr, "pulse w."},
    {T::targetFilterQ, nullptr, "res."},         {T::targetVfShift, nullptr, "3x2 shft"},
    {T::targetVfBypass, nullptr, "3x2 amt"},     {T::targetDistortionIntensity, nullptr, "dist."},
    {T::targetShaper, nullptr, "sat."},          {T::targetBitdepth, nullptr, "bitdepth"},
    {T::targetDownsample, nullptr, "smp rate"},  {T::targetPlayDirection, nullptr, "play dir"},
};

// An extra name accepted when reading. It works in one direction only: "sendLevelDelay" is read as
// targetSendLevel0, but that id is given back as "sendLevel0".
struct Alias {
    const char* name;
    T::eTarget id;
    // Handed to the caller beside the id. It is false for "intensity_upper" alone, which shares
    // its id with "intensity" and could not be told apart from it otherwise.
    bool current;
};

// Names older files used; "intensity_upper" marks the variant the text readers keep as a flag.
constexpr Alias kAliases[] = {
    {"intensity_nc", T::targetIntensity, true},     {"intensity_upper", T::targetIntensity, false},
    {"sendLevelDelay", T::targetSendLevel0, true},  {"sendLevelChorus", T::targetSendLevel1, true},
    {"sendLevelFlanger", T::targetSendLevel2, true}, {"sendLevelPhaser", T::targetSendLevel3, true},
    {"sendLevelReverb", T::targetSendLevel4, true},
};

// Guards the indexing by id. It takes a plain int, so the test for negative values must stay: cast
// to std::size_t, -1 would become a huge index.
bool inTable(int id) noexcept { return id >= 0 && id < T::kNumTargets; }

} // namespace

// Short form for callers that need only the id. It drops the current flag, so "intensity" and
// "intensity_upper" give the same result here; a reader that must keep them apart needs the
// three-argument overload. A null or unknown name gives targetNone.
BModTargetBase::eTarget BModTargetBase::GetTargetFromXMLName(const char* name) noexcept {
    eTarget target = targetNone;
    bool current = true;
    return GetTargetFromXMLName(name, target, current) ? target : targetNone;
}

// Returns null both for an id outside the table and for one inside it that has no row, so callers
// must test the result before using it as a string. The text is a string literal and must not be
// freed.
const char* BModTargetBase::GetTargetXMLName(int id) noexcept {
    return inTable(id) ? kById.name[static_cast<std::size_t>(id)] : nullptr;
}

// Matches the whole name, case included, so "Volume" is not found. "pan" gives targetPan with
// current true, "intensity_upper" gives targetIntensity with current false, and an unknown name
// returns false.
bool BModTargetBase::GetTargetFromXMLName(const char* name, eTarget& target, bool& current) noexcept {
    // Both outputs are set before the first return, so after a failed lookup the caller holds
    // targetNone and true rather than values left from an earlier call.
    current = true;
    target = targetNone;
    if (name == nullptr)
        return false;
    // A linear scan with up to 147 string comparisons, better suited to loading than to work
    // repeated for each voice or audio block.
    for (const TargetText& t : kTargets) {
        if (std::strcmp(t.name, name) == 0) {
            target = t.id;
            return true;
        }
    }
    // Reached only when no row of kTargets matched, so a present name takes precedence: an alias
    // spelled like one of them would never be found.
    for (const Alias& a : kAliases) {
        if (std::strcmp(a.name, name) == 0) {
            target = a.id;
            current = a.current;
            return true;
        }
    }
    return false;
}

// Follows the same null rule as GetTargetXMLName, but reads the display text: the id of "filterQ"
// gives "resonance".
const char* BModTargetBase::GetTargetDescription(int id) noexcept {
    return inTable(id) ? kById.description[static_cast<std::size_t>(id)] : nullptr;
}

// Searches the few short texts by comparing ids, so any int can be passed without a range check.
// For targetFilterQ it returns "res.", while targetVolume has no short row and comes back as
// "volume".
const char* BModTargetBase::GetTargetShortDescription(int id) noexcept {
    for (const TargetText& s : kShort)
        if (s.id == id)
            return s.description;
    // Also handles ids outside the table: they match no short row and get null from the range
    // check in this call.
    return GetTargetDescription(id);
}
