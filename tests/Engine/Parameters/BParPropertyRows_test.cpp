// The property table against the rows that the parameter cases of each effect, filter,
// modulator and level group repeat: key, display name, unit, bipolar flag, modulation target,
// default and the four conversions of a sample of tags from every group.
#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Misc/BContModWithFreq.h"
#include "Engine/EnvFollow/BEnvFollowA.h"
#include "Engine/Envelope/BEnvelopeBase.h"
#include "Engine/Filter/BFilterLadder.h"
#include "Engine/Filter/BFilterSimpleLP.h"
#include "Engine/Misc/BGlide.h"
#include "Engine/LFO/BLfoBase.h"
#include "Engine/LFO/BLfoBasePW.h"
#include "Engine/Parameters/BParProperties.h"
#include "Engine/Model/BSoundObj.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectBoostane.h"
#include "Engine/Effect/BEffectCabinet.h"
#include "Engine/Effect/BEffectCompressor.h"
#include "Engine/Effect/BEffectDelay.h"
#include "Engine/Effect/BEffectEnsora.h"
#include "Engine/Effect/BEffectFBComp.h"
#include "Engine/Effect/BEffectFlanger.h"
#include "Engine/Effect/BEffectHilbertLimiter.h"
#include "Engine/Effect/BEffectIRC.h"
#include "Engine/Effect/BEffectLoFi.h"
#include "Engine/Effect/BEffectMirrinDelay.h"
#include "Engine/Effect/BEffectPlateReverb.h"
#include "Engine/Effect/BEffectReverb.h"
#include "Engine/Effect/BEffectRotator.h"
#include "Engine/Effect/BEffectShimra.h"
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/Effect/BEffectSwirlo.h"
#include "Engine/Effect/BEffectTRVGEQ.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using S = BSoundObj;

// One expected table entry. The tag picks the entry through BParProperties::Get, and the other
// fields are compared with it one by one. The rows in kRows use positional initialisers, so a new
// or moved field means editing each row, and two neighbours of the same type, such as name and
// unit, can be swapped without a compile error.
struct Row {
    int tag;
    // A null key also changes what the text lookup has to give: ParTagToStr then falls back to the
    // tag in decimal, so tag 321 reads as "321".
    const char* key; // null: no key
    // Not an identifier: "Speed" stands in the rows of tags 81, 334 and 446, so a lookup by text
    // has to go through the key.
    const char* name;
    const char* unit;
    bool bipolar;
    // Compared as a plain number and not unique to a tag: 411 and 427 both expect 2.
    int modTarget;
    // Default on the natural scale, the one natToUnity takes, so it may lie outside 0 to 1: tag
    // 173 expects -24 and tag 396 expects 500. Where that conversion is the identity, the natural
    // scale is the unity scale itself, which is why tag 197 expects 0.5 although its unit is Hz.
    float defValue;
    // Natural value to the unity scale. unityToNat is the way back, so the two are chosen as a
    // pair, for example NatToUnity_Gain_Pow3_12 with UnityToNat_Gain_Pow3_12.
    BParProperties::NatToUnityFn natToUnity;
    BParProperties::UnityToNatFn unityToNat;
    // Natural value to the displayed one. Tags 191, 197, 375 and 390 name a UnityToDisplay
    // function here; this fits because their natToUnity is the identity, so the natural and the
    // unity value are the same number.
    BParProperties::NatToDisplayFn natToDisplay;
    // Need not mirror the name of natToDisplay: tag 234 pairs NatToDisplay_Real with
    // DisplayToNat_Dummy, and tag 380 pairs NatToDisplay_Quality with DisplayToNat_Percent. When
    // adding a row, take both from the table instead of deriving one from the other.
    BParProperties::DisplayToNatFn displayToNat;
};

// Spelled as its three UTF-8 bytes so that the result does not depend on the encoding the compiler
// assumes for the source; EXPECT_STREQ compares it byte by byte. Phase rows do not all share it:
// tag 335 expects this unit, while tag 347, with the same display functions, expects "deg.".
constexpr const char* kDeg = "\xE2\x88\x9E"; // the unit of angles as stored (U+221E)

// The rows are grouped by kind and not sorted by tag: 230 follows 257 and 280 follows 327. The
// order is free because each row is looked up by its own tag. Rows that look like duplicates are
// not: tags 320 and 321 share name, unit, default and conversions but differ in the key and in the
// modulation target, 127 against 0.
const Row kRows[] = {
    // Filter and morph filter.
    {27, "filter_ingain", "Gain", "dB", false, 0, 0.0f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     BFilterLadder::NatToDisplay_InputGain, BFilterLadder::DisplayToNat_InputGain},
    {61, "cutoffLP", "Cutoff LP", "Hz", false, 50, 1.0f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     BFilterSimpleLP::NatToDisplay, BFilterSimpleLP::DisplayToNat},
    // Amplifier and pedal models.
    {74, "shr_tone", "Tone", "%", false, 65, 0.37f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     S::NatToDisplay_Percent, S::DisplayToNat_Percent},
    {76, "shr_bass", "Bass", "%", false, 0, 0.5f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     S::NatToDisplay_Percent, S::DisplayToNat_Percent},
    {136, "ly_balls", "Balls", "%", false, 0, 0.5f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     S::NatToDisplay_Percent, S::DisplayToNat_Percent},
    // Distortion, rotator, cabinet, lo-fi.
    {70, "drive", "Drive", "%", false, 58, 0.25f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     S::NatToDisplay_Percent, S::DisplayToNat_Percent},
    {81, "rt_speed", "Speed", "", false, 0, 0.0f, BEffectRotator::NatToUnity_Speed, BEffectRotator::UnityToNat_Speed,
     BEffectRotator::NatToDisplay_Speed, BEffectRotator::DisplayToNat_Speed},
    {86, "rt_mix", "Wet", "dB", false, 0, 1.0f, S::NatToUnity_Gain_Pow3_0, S::UnityToNat_Gain_Pow3_0,
     S::NatToDisplay_Gain, S::DisplayToNat_Gain},
    {154, "cb_treble", "Treble", "%", true, 0, 0.0f, BEffectCabinet::NatToUnity_TB, BEffectCabinet::UnityToNat_TB,
     S::NatToDisplay_Percent, S::DisplayToNat_Percent},
    {158, "bits", "Bits", "bits", false, 92, 0.5f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     BEffectLoFi::NatToDisplay_Bits, BEffectLoFi::DisplayToNat_Bits},
    // Dynamics and console effects.
    {171, "comp_attack", "Attack", "ms", false, 0, 50.0f, BEffectCompressor::NatToUnity_Atk,
     BEffectCompressor::UnityToNat_Atk, S::NatToDisplay_Real, S::DisplayToNat_Real_Unipolar},
    {173, "threshold", "Thresh", "dB", false, 0, -24.0f, BEffectCompressor::NatToUnity_Threshold,
     BEffectCompressor::UnityToNat_Threshold, S::NatToDisplay_Real, S::DisplayToNat_Real},
    {191, "fbcomp_ratio", "Ratio", "", false, 0, 0.15789473f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     BEffectFBComp::UnityToDisplay_Ratio, BEffectFBComp::DisplayToUnity_Ratio},
    {193, "fbcomp_kettlor_macro", "Amount", "%", false, 0, 0.0f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     S::NatToDisplay_Percent, S::DisplayToNat_Percent},
    {197, "trvgeq_lf_freq", "LF Frq", "Hz", false, 70, 0.5f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     BEffectTRVGEQ::UnityToDisplay_LFFreq, BEffectTRVGEQ::DisplayToUnity_LFFreq},
    // Surround panner.
    {221, "sp_offset_azimuth", "Angle", kDeg, true, 98, 0.0f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     BEffectSurroundPanner::NatToDisplay_Azi, BEffectSurroundPanner::DisplayToNat_Azi},
    {224, "sp_lfe_volume", "LFE", "dB", true, 0, 0.0f, BEffectSurroundPanner::NatToUnity_Gain,
     BEffectSurroundPanner::UnityToNat_Gain, S::NatToDisplay_Real, S::DisplayToNat_Real},
    {225, "sp_size", "Size", "%", false, 0, 1.0f, BEffectSurroundPanner::NatToUnity_Size,
     BEffectSurroundPanner::UnityToNat_Size, S::NatToDisplay_Percent, S::DisplayToNat_Percent},
    // Swirlo, Shimra, Ensora.
    {234, "swirlo_rate", "Rate", "Hz", false, 0, 0.5f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     S::NatToDisplay_Real, BEffectSwirlo::DisplayToNat_Dummy},
    {250, "shimra_voices", "Voices", "", false, 0, 0.0f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     BEffectShimra::NatToDisplay_Voices, BEffectShimra::DisplayToNat_Voices},
    {257, "ensora_amount", "Amount", "%", false, 0, 0.4949495f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     BEffectEnsora::NatToDisplay_Amount, BEffectEnsora::DisplayToNat_Amount},
    // Transparent limiter and Boostane GT.
    {230, "hilbertlimiter_release", "Release", "ms", false, 0, 0.0f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     BEffectHilbertLimiter::NatToDisplay_Release, BEffectHilbertLimiter::DisplayToNat_Release},
    {271, "boostane_attack", "Attack", "", false, 0, 0.36666667f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     BEffectBoostane::NatToDisplay_oneToTen, BEffectBoostane::DisplayToNat_oneToTen},
    // Send and side-chain levels, send slots.
    {287, "sendlevel_0", "Level 1", "dB", false, 103, 1.0f, S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12,
     S::NatToDisplay_Gain, S::DisplayToNat_Gain},
    {320, "sclevel_pgm", "SC Level PGM", "dB", false, 127, 1.0f, S::NatToUnity_Gain_Pow3_12,
     S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain},
    {321, nullptr, "SC Level PGM", "dB", false, 0, 1.0f, S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12,
     S::NatToDisplay_Gain, S::DisplayToNat_Gain},
    {326, "send_effect_on", "On", "", false, 0, 0.0f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     S::NatToDisplay_Identity, S::DisplayToNat_Identity},
    {327, "send_effect_output_gain", "Return", "dB", false, 0, 1.0f, S::NatToUnity_Gain_Pow3_24,
     S::UnityToNat_Gain_Pow3_24, S::NatToDisplay_Gain, S::DisplayToNat_Gain},
    // Core DSP, chorus, flanger, phaser, gainer.
    {280, "coredsp_knob6", "Knob 6", "%", false, 0, 0.5f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     S::NatToDisplay_Percent, S::DisplayToNat_Percent},
    {334, "ch_speed", "Speed", "Hz", false, 0, 0.85f, BEffectBase::NatToUnity_Speed, BEffectBase::UnityToNat_Speed,
     S::NatToDisplay_Real, S::DisplayToNat_Real},
    {335, "ch_phase", "Phase", kDeg, false, 0, 0.85f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     BEffectBase::NatToDisplay_Phase, BEffectBase::DisplayToNat_Phase},
    {342, "fl_color", "Colour", "", false, 0, 1.5f, BEffectFlanger::NatToUnity_Colour, BEffectFlanger::UnityToNat_Colour,
     BEffectFlanger::NatToDisplay_Colour, BEffectFlanger::DisplayToNat_Colour},
    {347, "ph_phase", "Phase", "deg.", false, 0, 0.5f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     BEffectBase::NatToDisplay_Phase, BEffectBase::DisplayToNat_Phase},
    {352, "volume_12", "Gain", "dB", false, 0, 1.0f, S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12,
     S::NatToDisplay_Gain, S::DisplayToNat_Gain},
    // Reverbs and delays.
    {355, "rv_predelay", "Pre Dly", "ms", false, 0, 25.0f, BEffectReverb::NatToUnity_PD, BEffectReverb::UnityToNat_PD,
     S::NatToDisplay_Real, S::DisplayToNat_Real_Unipolar},
    {357, "rv_colour", "Colour", "", false, 0, 0.5f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     S::NatToDisplay_Percent, S::DisplayToNat_Percent},
    {375, "mrd_locut", "LowCut", "Hz", false, 0, 0.0f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     BEffectMirrinDelay::UnityToDisplay_Lowcut, BEffectMirrinDelay::DisplayToUnity_Lowcut},
    {380, "mrd_quality", "Quality", "", false, 0, 1.0f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     BEffectMirrinDelay::NatToDisplay_Quality, S::DisplayToNat_Percent},
    {390, "pr_lowshelf", "Lo Shelf", "dB", false, 0, 0.16363636f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     BEffectPlateReverb::UnityToDisplay_LowShelf, BEffectPlateReverb::DisplayToUnity_LowShelf},
    {396, "dl_time", "Time", "ms", false, 0, 500.0f, BEffectDelay::NatToUnity_Time, BEffectDelay::UnityToNat_Time,
     S::NatToDisplay_Real, S::DisplayToNat_Real_Unipolar},
    // Convolution.
    {403, "irc_length_ratio_er", "IR Size", "%", false, 0, 1.0f, BEffectIRC::NatToUnity_Len, BEffectIRC::UnityToNat_Len,
     S::NatToDisplay_Percent, S::DisplayToNat_Percent},
    {408, "irc_freq_highpass_lr", "HighPass", "Hz", false, 0, 20.0f, BEffectIRC::NatToUnity_EQFreq,
     BEffectIRC::UnityToNat_EQFreq, S::NatToDisplay_Real, S::DisplayToNat_Real},
    // Levels, pan, tune.
    {411, "volume", "Volume", "dB", false, 2, 0.5f, S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12,
     S::NatToDisplay_Gain, S::DisplayToNat_Gain},
    {412, "pan", "Pan", "", true, 3, 0.0f, S::NatToUnity_Pan, S::UnityToNat_Pan, S::NatToDisplay_Pan,
     S::DisplayToNat_Pan},
    {413, "tune", "Tune", "st.", true, 6, 0.0f, S::NatToUnity_Tune, S::UnityToNat_Tune, S::NatToDisplay_Tune,
     S::DisplayToNat_Tune},
    {424, nullptr, "CPU Usage", "%", false, 0, 1.0f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     S::NatToDisplay_CPUUsage, S::DisplayToNat_CPUUsage},
    {427, "container_aux_level_2", "Aux Send 3", "dB", false, 2, 0.0f, S::NatToUnity_Gain_Pow3_12,
     S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain},
    // Modulators.
    {431, "intmod_on", "On", "", false, 0, 0.0f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     S::NatToDisplay_Identity, S::DisplayToNat_Identity},
    {433, "atk_curve", "Curve", "", true, 0, -0.332f, BEnvelopeBase::NatToUnity_ACurve, BEnvelopeBase::UnityToNat_ACurve,
     BEnvelopeBase::NatToDisplay_ACurve, BEnvelopeBase::DisplayToNat_ACurve},
    {437, "sustain", "Sustain", "dB", false, 179, 0.25f, BEnvelopeBase::NatToUnity_S, BEnvelopeBase::UnityToNat_S,
     BEnvelopeBase::NatToDisplay_S, BEnvelopeBase::DisplayToNat_S},
    {442, "break", "Break", "%", true, 184, -1.0f, BEnvelopeBase::NatToUnity_B, BEnvelopeBase::UnityToNat_B,
     BEnvelopeBase::NatToDisplay_B, BEnvelopeBase::DisplayToNat_B},
    {446, "glide_coef", "Speed", "", false, 0, 250.0f, BGlide::NatToUnity_Glide, BGlide::UnityToNat_Glide,
     S::NatToDisplay_Real, S::DisplayToNat_Real},
    {450, "lfo_start_phase", "Phase", kDeg, false, 170, 0.0f, BLfoBase::NatToUnity_StartPhase,
     BLfoBase::UnityToNat_StartPhase, BLfoBase::NatToDisplay_StartPhase, BLfoBase::DisplayToNat_StartPhase},
    {455, "lfo_rand", "Rand", "%", true, 0, 0.0f, S::NatToUnity_Identity, S::UnityToNat_Identity,
     S::NatToDisplay_Percent, S::DisplayToNat_Percent},
    {461, "envf_adaption", "Adapt", "dB", false, 0, -12.0f, BEnvFollowA::NatToUnity_Adaption,
     BEnvFollowA::UnityToNat_Adaption, S::NatToDisplay_Real, S::DisplayToNat_Real},
    {464, "intmod_frequency", "Freq", "Hz", false, 22, 1.0f, BContModWithFreq::NatToUnity_Freq,
     BContModWithFreq::UnityToNat_Freq, S::NatToDisplay_Real, S::DisplayToNat_Real},
    {465, "intmod_pulsewidth", "Pulsew", "%", true, 23, 0.5f, BLfoBasePW::NatToUnity_PW, BLfoBasePW::UnityToNat_PW,
     S::NatToDisplay_Percent, S::DisplayToNat_Percent},
    {469, "mod_target_intensity", "Intensity", "%", false, 0, 1.0f, S::NatToUnity_Quadratic,
     S::UnityToNat_Quadratic, S::NatToDisplay_Percent, S::DisplayToNat_Percent},
    {473, "extmod_intensity", "Intensity", "%", true, 21, 1.0f, S::NatToUnity_CubicBi, S::UnityToNat_CubicBi,
     S::NatToDisplay_Percent, S::DisplayToNat_Percent},
};

// Checks each row in three steps: the plain fields, the conversions by address, then the key in
// both directions. No value is converted here, so the test pins which function a tag uses and not
// what that function computes.
TEST(BParPropertyRows, EntriesMatchTheRowsOfTheirParameterGroups)
{
    for (const Row& r : kRows) {
        // Each failure in this pass then names its tag, which the messages of the EXPECT lines
        // would not show. The trace ends with the loop body, so it does not carry over to the next
        // row.
        SCOPED_TRACE("tag " + std::to_string(r.tag));
        const BParProperties& e = BParProperties::Get(r.tag);
        // An assertion, because comparing the fields of an empty entry would only add noise. It
        // returns from the whole test, so the first empty entry also keeps the later rows from
        // being checked, while a failed EXPECT lets the loop go on.
        ASSERT_FALSE(e.IsEmpty());
        // The STREQ form compares characters. EXPECT_EQ on two char pointers would compare
        // addresses, which need not be equal for equal literals in two translation units.
        EXPECT_STREQ(e.name, r.name);
        EXPECT_STREQ(e.unit, r.unit);
        EXPECT_EQ(e.bipolar, r.bipolar);
        EXPECT_EQ(e.modTarget, r.modTarget);
        // Allows a few units in the last place, so rounded decimals such as 0.36666667f or
        // 0.16363636f need not hit the stored bits exactly. This is the only comparison with a
        // tolerance.
        EXPECT_FLOAT_EQ(e.defValue, r.defValue);
        // The row has to name the very function the table holds; another one that gives the same
        // values does not count. This tells apart the gain conversions Pow3_0, Pow3_12 and
        // Pow3_24, which tags 86, 411 and 327 use.
        EXPECT_EQ(e.NatToUnity, r.natToUnity);
        EXPECT_EQ(e.UnityToNat, r.unityToNat);
        // The display functions are checked one by one because they combine freely: tags 171 and
        // 173 share NatToDisplay_Real but part at DisplayToNat_Real_Unipolar and
        // DisplayToNat_Real.
        EXPECT_EQ(e.NatToDisplay, r.natToDisplay);
        EXPECT_EQ(e.DisplayToNat, r.displayToNat);
        // Tags 321 and 424 take this branch. StrToParTag is not asked here, as there is no key to
        // give it.
        if (r.key == nullptr) {
            EXPECT_EQ(e.key, nullptr);
            EXPECT_EQ(BAutomationObject::ParTagToStr(static_cast<BParTag>(r.tag)), std::to_string(r.tag));
        } else {
            EXPECT_STREQ(e.key, r.key);
            // The two lookups together prove the round trip: "cutoffLP" has to read as 61, and 61
            // has to write as "cutoffLP". If two entries shared a key, reading it could return
            // only one of the tags, and a row for the other would fail.
            EXPECT_EQ(BAutomationObject::StrToParTag(r.key), r.tag);
            EXPECT_EQ(BAutomationObject::ParTagToStr(static_cast<BParTag>(r.tag)), r.key);
        }
    }
}

// The aliases the send-level and return rows give read as their tags.
TEST(BParPropertyRows, AliasesOfTheSendRows)
{
    // The five sends map to the consecutive tags 287 to 291, and the five returns all map to 327.
    // Only the reading direction is checked, because the rows above expect ParTagToStr to give
    // sendlevel_0 for 287 and send_effect_output_gain for 327, not an alias.
    const std::pair<const char*, int> aliases[] = {{"dl_send", 287}, {"ch_send", 288}, {"fl_send", 289},
                                                   {"ph_send", 290}, {"rv_send", 291}, {"dl_return", 327},
                                                   {"ch_return", 327}, {"fl_return", 327}, {"ph_return", 327},
                                                   {"rv_return", 327}};
    // The alias goes into the message because five entries expect the same 327, and the number
    // alone would not tell which one failed.
    for (const auto& [alias, tag] : aliases)
        EXPECT_EQ(BAutomationObject::StrToParTag(alias), tag) << alias;
}

} // namespace
