#pragma once
// BModTargetBase: the modulation-target id space (eTarget 0..224) with the XML names stored
// assignments use, the descriptions the editors show and the classes of ids the template
// builders, fix-ups and the voice path test. Target ids are stored in files and never change.
// The tables are constant data, so every lookup and predicate is usable from any thread,
// the audio thread included.

#include <cstdint>

class BModTargetBase {
public:
    // [start-up, shut-down] The target tables' process-wide set-up and release; the tables are
    // constant data, so neither has anything to do yet.
    static void staticInit() noexcept {}
    static void staticDeinit() noexcept {}
    // Every id with an XML name has an enumerator named after it. The other ids below 225 are
    // reserved (no stored assignment names them), except 207..222, which key the intensity of
    // another modulator's target slot 0..15 in the modulation buffers.
    enum eTarget : std::int32_t {
        targetNone = 0,
        targetVolume = 2,
        targetPan = 3,
        targetPitch = 6,
        targetLoopStart = 7,
        targetLoopLength = 8,
        targetWarpFactor = 11,
        targetWavetablePosition = 12,
        targetWavetableInharmonic = 13,
        targetFormantShift = 14,
        targetGrainSize = 15,
        targetGrainSpeed = 17,
        targetIntensity = 21,
        targetFrequency = 22,
        targetPulseWidth = 23,
        targetFilterCutoff = 27,
        targetFilterQ = 28,
        targetFilterBandwidth = 29,
        targetFormantTalk = 30,
        targetFormantSize = 31,
        targetFormantSharp = 32,
        targetEqFreq1 = 34,
        targetEqBandWidth1 = 35,
        targetEqGain1 = 36,
        targetEqFreq2 = 37,
        targetEqBandWidth2 = 38,
        targetEqGain2 = 39,
        targetEqFreq3 = 40,
        targetEqBandWidth3 = 41,
        targetEqGain3 = 42,
        targetVfShift = 45,
        targetVfType = 46,
        targetVfBypass = 47,
        targetCutoffLP = 50,
        targetCutoffHP = 51,
        targetYowletPedal = 55,
        targetDistortionIntensity = 58,
        targetDyx_morph = 61,
        targetDyx_dry = 62,
        targetShrevik_tone = 65,
        targetShrevik_drive = 66,
        targetTrvgeq_lf_gain = 69,
        targetTrvgeq_lf_freq = 70,
        targetTrvgeq_lmf_gain = 71,
        targetTrvgeq_lmf_freq = 72,
        targetTrvgeq_lmf_q = 73,
        targetTrvgeq_hmf_gain = 74,
        targetTrvgeq_hmf_freq = 75,
        targetTrvgeq_hmf_q = 76,
        targetTrvgeq_hf_gain = 77,
        targetTrvgeq_hf_freq = 78,
        targetTape_gain = 81,
        targetTape_warmth = 82,
        targetTape_hfrolloff = 83,
        targetStereoSpreadIntensity = 86,
        targetShaper = 89,
        targetBitdepth = 92,
        targetDownsample = 93,
        targetNoiselevel = 94,
        targetOff_distance = 97,
        targetOff_azimuth = 98,
        targetOff_x = 99,
        targetOff_y = 100,
        targetSendLevel0 = 103,
        targetSendLevel1 = 104,
        targetSendLevel2 = 105,
        targetSendLevel3 = 106,
        targetSendLevel4 = 107,
        targetSendLevel5 = 108,
        targetSendLevel6 = 109,
        targetSendLevel7 = 110,
        targetScLevelB00 = 111,
        targetScLevelB01 = 112,
        targetScLevelB02 = 113,
        targetScLevelB03 = 114,
        targetScLevelB04 = 115,
        targetScLevelB05 = 116,
        targetScLevelB06 = 117,
        targetScLevelB07 = 118,
        targetScLevelB08 = 119,
        targetScLevelB09 = 120,
        targetScLevelB10 = 121,
        targetScLevelB11 = 122,
        targetScLevelB12 = 123,
        targetScLevelB13 = 124,
        targetScLevelB14 = 125,
        targetScLevelB15 = 126,
        targetScLevelPGM = 127,
        targetArp32step_v1 = 131,
        targetArp32step_v2 = 132,
        targetArp32step_v3 = 133,
        targetArp32step_v4 = 134,
        targetArp32step_v5 = 135,
        targetArp32step_v6 = 136,
        targetArp32step_v7 = 137,
        targetArp32step_v8 = 138,
        targetArp32step_v9 = 139,
        targetArp32step_v10 = 140,
        targetArp32step_v11 = 141,
        targetArp32step_v12 = 142,
        targetArp32step_v13 = 143,
        targetArp32step_v14 = 144,
        targetArp32step_v15 = 145,
        targetArp32step_v16 = 146,
        targetArp32step_v17 = 147,
        targetArp32step_v18 = 148,
        targetArp32step_v19 = 149,
        targetArp32step_v20 = 150,
        targetArp32step_v21 = 151,
        targetArp32step_v22 = 152,
        targetArp32step_v23 = 153,
        targetArp32step_v24 = 154,
        targetArp32step_v25 = 155,
        targetArp32step_v26 = 156,
        targetArp32step_v27 = 157,
        targetArp32step_v28 = 158,
        targetArp32step_v29 = 159,
        targetArp32step_v30 = 160,
        targetArp32step_v31 = 161,
        targetArp32step_v32 = 162,
        targetPlayPos = 166,
        targetPlayDirection = 167,
        targetStartPhase = 170,
        targetAhdsr_attack = 174,
        targetAhdsr_hold = 175,
        targetAhdsr_decay = 176,
        targetAhdsr_release = 177,
        targetAhdsr_sustain = 179,
        targetDbd_decay1 = 181,
        targetDbd_decay2 = 182,
        targetDbd_break = 184,
        targetQz7_level1 = 186,
        targetQz7_level2 = 187,
        targetQz7_level3 = 188,
        targetQz7_level4 = 189,
        targetQz7_level5 = 190,
        targetQz7_level6 = 191,
        targetQz7_level7 = 192,
        targetQz7_level8 = 193,
        targetQz7_time1 = 196,
        targetQz7_time2 = 197,
        targetQz7_time3 = 198,
        targetQz7_time4 = 199,
        targetQz7_time5 = 200,
        targetQz7_time6 = 201,
        targetQz7_time7 = 202,
        targetQz7_time8 = 203,
        targetLegacyAddIntensity = 224,
        targetFirstSendLevel = targetSendLevel0,
        targetLastSendLevel = targetScLevelPGM,
        targetFirstSlotIntensity = 207,
        targetLastSlotIntensity = 222,
    };
    static constexpr int kNumTargets = 225;

    eTarget targetId = targetNone;

    // Classes by id range; settled for every int, ids outside 0..224 belong to none.
    static constexpr bool TargetIsAmp(int id) noexcept { return id == targetVolume || id == targetPan; }
    static constexpr bool TargetIsSource(int id) noexcept {
        return (id >= 6 && id <= 18) || id == targetPlayPos || id == targetPlayDirection;
    }
    static constexpr bool TargetIsModulator(int id) noexcept {
        return (id >= 21 && id <= 23) || (id >= 131 && id <= 162) || id == 170 || (id >= 173 && id <= 204);
    }
    static constexpr bool TargetIsEffect(int id) noexcept { return id >= 26 && id <= 128; }
    static constexpr bool TargetIsSendLevel(int id) noexcept {
        return id >= targetFirstSendLevel && id <= targetLastSendLevel;
    }
    static constexpr bool TargetIsOneShot(int id) noexcept { return id >= 165 && id < kNumTargets; }
    // Modulator and effect targets name their object (modulator index or effect slot).
    static constexpr bool TargetHasObjIdx(int id) noexcept { return TargetIsModulator(id) || TargetIsEffect(id); }

    constexpr bool TargetIsAmp() const noexcept { return TargetIsAmp(targetId); }
    constexpr bool TargetIsSource() const noexcept { return TargetIsSource(targetId); }
    constexpr bool TargetIsModulator() const noexcept { return TargetIsModulator(targetId); }
    constexpr bool TargetIsEffect() const noexcept { return TargetIsEffect(targetId); }
    constexpr bool TargetIsSendLevel() const noexcept { return TargetIsSendLevel(targetId); }
    constexpr bool TargetIsOneShot() const noexcept { return TargetIsOneShot(targetId); }
    constexpr bool TargetHasObjIdx() const noexcept { return TargetHasObjIdx(targetId); }

    // The id of a target by its stored name (legacy aliases included); targetNone when unknown or null.
    static eTarget GetTargetFromXMLName(const char* name) noexcept;

    // Target names as stored assignments carry them: a constant text, null for the reserved and
    // internal ids and ids outside 0..224, which no stored assignment can name. The lookup is
    // exact and case-sensitive and knows the stored names and the legacy aliases only: false
    // (target none) for a null or any other name; `current` is false only for the legacy name
    // "intensity_upper", which the text readers keep as a flag.
    static const char* GetTargetXMLName(int id) noexcept;
    static bool GetTargetFromXMLName(const char* name, eTarget& target, bool& current) noexcept;

    // The text the editors show and default modulator names are built from; null for reserved
    // ids and ids outside 2..224. The short form suits narrow controls and falls back to it.
    static const char* GetTargetDescription(int id) noexcept;
    static const char* GetTargetShortDescription(int id) noexcept;
};
