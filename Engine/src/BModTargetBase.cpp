/*
 * Translates between modulation target ids and their names in XML. One constant table serves both
 * directions by linear search, and the first match wins. An id without a table entry is written as
 * a prefix followed by the decimal id, and the overload with output parameters reads that form
 * back, so such an id survives being written and read again.
 */
#include "Engine/BModTargetBase.h"

#include <charconv>
#include <cstring>
#include <system_error>

namespace {

struct TargetName {
    const char* name;
    std::int32_t id;
};

// XML names of the targets that parameters are bound to.
constexpr TargetName kNames[] = {
    {"volume", 2},
    {"pan", 3},
    {"pitch", 6},
    {"warpFactor", 11},
    {"wavetablePosition", 12},
    {"wavetableInharmonic", 13},
    {"formantShift", 14},
    {"grainSize", 15},
    {"grainSpeed", 17},
    {"intensity", 21},
    {"frequency", 22},
    {"pulseWidth", 23},
    {"filterCutoff", 27},
    {"filterQ", 28},
    {"filterBandwidth", 29},
    {"formantTalk", 30},
    {"formantSize", 31},
    {"formantSharp", 32},
    {"eqFreq1", 34},
    {"eqBandWidth1", 35},
    {"eqGain1", 36},
    {"eqFreq2", 37},
    {"eqBandWidth2", 38},
    {"eqGain2", 39},
    {"eqFreq3", 40},
    {"eqBandWidth3", 41},
    {"eqGain3", 42},
    {"vfShift", 45},
    {"vfType", 46},
    {"vfBypass", 47},
    {"cutoffLP", 50},
    {"cutoffHP", 51},
    {"yowletPedal", 55},
    {"distortionIntensity", 58},
    {"dyx_morph", 61},
    {"dyx_dry", 62},
    {"shrevik_tone", 65},
    {"shrevik_drive", 66},
    {"trvgeq_lf_gain", 69},
    {"trvgeq_lf_freq", 70},
    {"trvgeq_lmf_gain", 71},
    {"trvgeq_lmf_freq", 72},
    {"trvgeq_lmf_q", 73},
    {"trvgeq_hmf_gain", 74},
    {"trvgeq_hmf_freq", 75},
    {"trvgeq_hmf_q", 76},
    {"trvgeq_hf_gain", 77},
    {"trvgeq_hf_freq", 78},
    {"tape_gain", 81},
    {"tape_warmth", 82},
    {"tape_hfrolloff", 83},
    {"stereoSpreadIntensity", 86},
    {"shaper", 89},
    {"bitdepth", 92},
    {"downsample", 93},
    {"noiselevel", 94},
    {"off_distance", 97},
    {"off_azimuth", 98},
    {"off_x", 99},
    {"off_y", 100},
    {"sendLevel0", 103},
    {"sendLevel1", 104},
    {"sendLevel2", 105},
    {"sendLevel3", 106},
    {"sendLevel4", 107},
    {"sendLevel5", 108},
    {"sendLevel6", 109},
    {"sendLevel7", 110},
    {"scLevelB00", 111},
    {"scLevelB01", 112},
    {"scLevelB02", 113},
    {"scLevelB03", 114},
    {"scLevelB04", 115},
    {"scLevelB05", 116},
    {"scLevelB06", 117},
    {"scLevelB07", 118},
    {"scLevelB08", 119},
    {"scLevelB09", 120},
    {"scLevelB10", 121},
    {"scLevelB11", 122},
    {"scLevelB12", 123},
    {"scLevelB13", 124},
    {"scLevelB14", 125},
    {"scLevelB15", 126},
    {"scLevelPGM", 127},
    {"startPhase", 170},
    {"ahdsr_attack", 174},
    {"ahdsr_hold", 175},
    {"ahdsr_decay", 176},
    {"ahdsr_release", 177},
    {"ahdsr_sustain", 179},
    {"dbd_decay1", 181},
    {"dbd_decay2", 182},
    {"dbd_break", 184},
};

} // namespace

// Knows table names only: a numbered name such as target63 gives targetNone here, as do null and
// unknown names. The comparison is exact and case-sensitive.
BModTargetBase::eTarget BModTargetBase::GetTargetFromXMLName(const char* name) noexcept {
    if (name == nullptr)
        return targetNone;
    for (const TargetName& t : kNames)
        if (std::strcmp(t.name, name) == 0)
            return static_cast<eTarget>(t.id);
    return targetNone;
}

namespace {

constexpr const char* kNumberedPrefix = "target";

} // namespace

// Id 27 gives filterCutoff; id 63, which has no entry, gives target63.
std::string BModTargetBase::GetTargetXMLName(int id) {
    for (const TargetName& t : kNames)
        if (t.id == id)
            return t.name;
    return kNumberedPrefix + std::to_string(id);
}

// On failure both outputs keep their values, so a caller's defaults survive; on success current
// becomes true.
bool BModTargetBase::GetTargetFromXMLName(const char* name, eTarget& target, bool& current) noexcept {
    if (name == nullptr)
        return false;
    for (const TargetName& t : kNames) {
        if (std::strcmp(t.name, name) == 0) {
            target = static_cast<eTarget>(t.id);
            current = true;
            return true;
        }
    }
    const std::size_t prefix = std::strlen(kNumberedPrefix);
    if (std::strncmp(name, kNumberedPrefix, prefix) != 0)
        return false;
    const char* first = name + prefix;
    const char* last = first + std::strlen(first);
    std::int32_t id = 0;
    // from_chars takes no leading spaces or plus sign but does take a minus, so negative ids
    // written by GetTargetXMLName come back. A value beyond 32 bits is reported as an error
    // instead of wrapping.
    const auto [end, ec] = std::from_chars(first, last, id);
    // The rest of the name has to be one number and nothing else: target63 passes, while target63x
    // stops before last and a bare target has no number at all.
    if (ec != std::errc{} || end != last || first == last)
        return false;
    target = static_cast<eTarget>(id);
    current = true;
    return true;
}
