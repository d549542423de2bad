/*
 * Maps parameter tags to their names, keys, units, conversions, modulation targets and defaults. A
 * constant row list is expanded on first use into an array indexed by tag; lookups by tag read the
 * array, while lookups by key scan the rows. ReplaceDefaultValue changes the array, so a new
 * default is seen through Get but not through Rows. A value has a natural, a unity and a display
 * form, and converters lead between them in both directions. Two further functions work on numbers
 * alone: one splits a script control tag into its parts, the other tests whether a tag fits an
 * object code.
 */
#include "Engine/Parameters/BParProperties.h"

#include "Engine/Misc/BContModWithFreq.h"
#include "Engine/Filter/BEQBand.h"
#include "Engine/EnvFollow/BEnvFollowA.h"
#include "Engine/Envelope/BEnvelopeBase.h"
#include "Engine/Filter/BFilterLadder.h"
#include "Engine/Filter/BFilterMultiSV.h"
#include "Engine/Filter/BFilterSimpleHP.h"
#include "Engine/Filter/BFilterSimpleLP.h"
#include "Engine/Filter/BFilterVersatile.h"
#include "Engine/Misc/BGlide.h"
#include "Engine/Machine/BGrainMachine.h"
#include "Engine/LFO/BLfoBase.h"
#include "Engine/LFO/BLfoBasePW.h"
#include "Engine/Machine/BSlice.h"
#include "Engine/Model/BSoundObj.h"
#include "Engine/Machine/BTimeMachine.h"
#include "Engine/Machine/BTimeMachine2.h"
#include "Engine/Machine/BTimeMachine3.h"
#include "Engine/Machine/BToneMachine.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectBoostane.h"
#include "Engine/Effect/BEffectCabinet.h"
#include "Engine/Effect/BEffectCompressor.h"
#include "Engine/Effect/BEffectDelay.h"
#include "Engine/Effect/BEffectEnsora.h"
#include "Engine/Effect/BEffectFBComp.h"
#include "Engine/Effect/BEffectFlanger.h"
#include "Engine/Effect/BEffectGlarvenReverb.h"
#include "Engine/Effect/BEffectHilbertLimiter.h"
#include "Engine/Effect/BEffectIRC.h"
#include "Engine/Effect/BEffectLimiter.h"
#include "Engine/Effect/BEffectLoFi.h"
#include "Engine/Effect/BEffectMirrinDelay.h"
#include "Engine/Effect/BEffectPlateReverb.h"
#include "Engine/Effect/BEffectReverb.h"
#include "Engine/Effect/BEffectRotator.h"
#include "Engine/Effect/BEffectShimra.h"
#include "Engine/Effect/BEffectStereo.h"
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/Effect/BEffectSwirlo.h"
#include "Engine/Effect/BEffectTRVGBusComp.h"
#include "Engine/Effect/BEffectTRVGEQ.h"
#include "Engine/Effect/BEffectTape.h"
#include "Engine/Effect/BEffectTrans.h"

#include <array>
#include <cstring>
#include <iterator>

namespace {

using Row = BParProperties::Row;
using S = BSoundObj;

// Keys that older files and bindings use besides the primary ones; they read as the tag only.
constexpr const char* kAlt21[] = {"dist_output", "lowfi_output", "stereo_output", "waveshaper_output", "compressor_output", nullptr};
// Second key for tag 287, whose primary key is "sendlevel_0". Each of these lists ends with
// nullptr because the row stores a bare pointer with no length, so a reader has to walk until it
// meets the null; a list without one would be read past its end.
constexpr const char* kAlt287[] = {"dl_send", nullptr};
// Second key for tag 288, beside "sendlevel_1". FindTagByKey compares primary keys only, so
// passing "ch_send" to it gives parTagNone; this text can be reached only through the altKeys
// pointer of the row or of the table entry.
constexpr const char* kAlt288[] = {"ch_send", nullptr};
// Second key for tag 289, beside "sendlevel_2". The number in the array name is the tag of the row
// that refers to it, so if a row is ever given another tag, the array name has to be changed with
// it to stay true.
constexpr const char* kAlt289[] = {"fl_send", nullptr};
// Second key for tag 290, beside "sendlevel_3". The prefix is the same as in the keys of tags 345
// to 348, such as "ph_depth", but the tags have different owners: effectTypeOfTag gives 12 for tag
// 290 and 37 for those four.
constexpr const char* kAlt290[] = {"ph_send", nullptr};
// Second key for tag 291, beside "sendlevel_4". The rows of the next send levels, tags 292 to 294,
// have a null altKeys, so code that walks these lists has to test the pointer itself before it
// reads the first element.
constexpr const char* kAlt291[] = {"rv_send", nullptr};
// Five keys lead to the one tag 327, whose primary key is "send_effect_output_gain". The mapping
// is many to one, so the tag alone cannot tell which of these keys was read. Tag 328 has the same
// display name, "Return", but a different gain conversion and none of these keys.
constexpr const char* kAlt327[] = {"dl_return", "ch_return", "fl_return", "ph_return", "rv_return", nullptr};
// Second key for tag 433, whose primary key is "atk_curve". The two differ in a capital letter and
// an underscore, which is enough for an exact comparison to treat them as unrelated strings, so
// both spellings have to be listed.
constexpr const char* kAlt433[] = {"atkCurve", nullptr};

// Every filled entry, in tag order: tag, primary key, alternative keys, display name,
// NatToUnity, UnityToNat, NatToDisplay, DisplayToNat, unit, bipolar, modulation target, default.
// Tags that are not listed have an empty entry.
constexpr Row kRows[] = {
    {2, "smooth", nullptr, "Smooth", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 1.0f},
    {3, "formant", nullptr, "Formant", BToneMachine::NatToUnity_Formant, BToneMachine::UnityToNat_Formant, BToneMachine::NatToDisplay_Formant, BToneMachine::DisplayToNat_Formant, "st.", true, 14, 0.0f},
    {4, "form", nullptr, "Form", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 11, 0.0f},
    {5, "position", nullptr, "Position", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 12, 0.0f},
    {6, "inharmonic", nullptr, "Inharmonic", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 13, 0.5f},
    {7, "phase", nullptr, "Phase", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.0f},
    {8, "phase_random", nullptr, "Ph. Rand", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.0f},
    {9, "speed", nullptr, "Speed", BGrainMachine::NatToUnity_Speed, BGrainMachine::UnityToNat_Speed, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", true, 17, 1.0f},
    {10, "grain_length", nullptr, "Grain", BTimeMachine::NatToUnity_GrainSize, BTimeMachine::UnityToNat_GrainSize, BTimeMachine::NatToDisplay_GrainSize, BTimeMachine::DisplayToNat_GrainSize, "ms", false, 15, 6.0f},
    {11, "slice_attack", nullptr, "Sl.Atk", BSlice::NatToUnity_SliceAtk, BSlice::UnityToNat_SliceAtk, S::NatToDisplay_Real, S::DisplayToNat_Real, "ms", false, 0, 3.0f},
    {12, "slice_release", nullptr, "Sl.Rls", BSlice::NatToUnity_SliceRls, BSlice::UnityToNat_SliceRls, S::NatToDisplay_Real, S::DisplayToNat_Real, "ms", false, 0, 12.5f},
    {13, "transient_size", nullptr, "Tr.Size", BTimeMachine2::NatToUnity_TS, BTimeMachine2::UnityToNat_TS, S::NatToDisplay_Real, S::DisplayToNat_Real, "samples", false, 0, 2048.0f},
    {14, "tm_envelope_order", nullptr, "Env.Order", S::NatToUnity_Identity, S::UnityToNat_Identity, BTimeMachine3::NatToDisplay_envOrder, BTimeMachine3::DisplayToNat_envOrder, "", false, 0, 0.25f},
    {15, "tm_envelope_factor", nullptr, "Frm.Shift", S::NatToUnity_Identity, S::UnityToNat_Identity, BTimeMachine3::NatToDisplay_envFactor, BTimeMachine3::DisplayToNat_envFactor, "%", true, 0, 0.0f},
    {16, nullptr, nullptr, "CPU Usage (SRC)", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_CPUUsage, S::DisplayToNat_CPUUsage, "%", false, 0, 1.0f},
    {20, "insert_effect_on", nullptr, "On", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Identity, S::DisplayToNat_Identity, "", false, 0, 0.0f},
    {21, "insert_effect_output_gain", kAlt21, "Output", S::NatToUnity_Gain_Pow3_24, S::UnityToNat_Gain_Pow3_24, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 0, 1.0f},
    {22, nullptr, nullptr, "CPU Usage (FX)", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_CPUUsage, S::DisplayToNat_CPUUsage, "%", false, 0, 1.0f},
    {25, "cutoff", nullptr, "Cutoff", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Identity, S::DisplayToNat_Identity, "Hz", false, 27, 0.4f},
    {26, "resonance", nullptr, "Reso", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 28, 0.0f},
    {27, "filter_ingain", nullptr, "Gain", S::NatToUnity_Identity, S::UnityToNat_Identity, BFilterLadder::NatToDisplay_InputGain, BFilterLadder::DisplayToNat_InputGain, "dB", false, 0, 0.0f},
    {29, "filter_shiftB", nullptr, "Shift 2", S::NatToUnity_Identity, S::UnityToNat_Identity, BFilterVersatile::NatToDisplay_Shift, BFilterVersatile::DisplayToNat_Shift, "st.", false, 45, 0.0f},
    {30, "filter_shiftC", nullptr, "Shift 3", S::NatToUnity_Identity, S::UnityToNat_Identity, BFilterVersatile::NatToDisplay_Shift, BFilterVersatile::DisplayToNat_Shift, "st.", false, 45, 0.0f},
    {31, "filter_resB", nullptr, "Reso 2", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 28, 0.0f},
    {32, "filter_resC", nullptr, "Reso 3", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 28, 0.0f},
    {33, "filter_typeA", nullptr, "Type 1", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Identity, S::DisplayToNat_Identity, "l-b-h", false, 46, 0.0f},
    {34, "filter_typeB", nullptr, "Type 2", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Identity, S::DisplayToNat_Identity, "l-b-h", false, 46, 0.0f},
    {35, "filter_typeC", nullptr, "Type 3", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Identity, S::DisplayToNat_Identity, "l-b-h", false, 46, 0.0f},
    {36, "filter_bypA", nullptr, "Amt 1", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 47, 0.0f},
    {37, "filter_bypB", nullptr, "Amt 2", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 47, 0.0f},
    {38, "filter_bypC", nullptr, "Amt 3", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 47, 0.0f},
    {39, "filter_gain", nullptr, "Gain", S::NatToUnity_Identity, S::UnityToNat_Identity, BFilterVersatile::NatToDisplay_Gain, BFilterVersatile::DisplayToNat_Gain, "%", false, 0, 0.5f},
    {42, "multi_svf_bw", nullptr, "B.Width", S::NatToUnity_Identity, S::UnityToNat_Identity, BFilterMultiSV::NatToDisplay_BW, BFilterMultiSV::DisplayToNat_BW, "Oct", false, 29, 0.5f},
    {45, "talk", nullptr, "Talk", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 30, 0.5f},
    {46, "sharp", nullptr, "Sharp", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 32, 0.5f},
    {47, "frm_size", nullptr, "Size", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 31, 0.5f},
    {50, "freq1", nullptr, "Freq 1", BEQBand::NatToUnity_FreqPrecise, BEQBand::UnityToNat_FreqPrecise, S::NatToDisplay_Real, S::DisplayToNat_Real, "Hz", false, 34, 2.5e+02f},
    {51, "bw1", nullptr, "Bandw 1", BEQBand::NatToUnity_BW, BEQBand::UnityToNat_BW, S::NatToDisplay_Real, S::DisplayToNat_Real, "oct.", false, 35, 0.5f},
    {52, "gain1", nullptr, "Gain 1", BEQBand::NatToUnity_Gain, BEQBand::UnityToNat_Gain, S::NatToDisplay_Real, S::DisplayToNat_Real, "dB", true, 36, 0.0f},
    {53, "freq2", nullptr, "Freq 2", BEQBand::NatToUnity_FreqPrecise, BEQBand::UnityToNat_FreqPrecise, S::NatToDisplay_Real, S::DisplayToNat_Real, "Hz", false, 37, 1.45e+03f},
    {54, "bw2", nullptr, "Bandw 2", BEQBand::NatToUnity_BW, BEQBand::UnityToNat_BW, S::NatToDisplay_Real, S::DisplayToNat_Real, "oct.", false, 38, 0.5f},
    {55, "gain2", nullptr, "Gain 2", BEQBand::NatToUnity_Gain, BEQBand::UnityToNat_Gain, S::NatToDisplay_Real, S::DisplayToNat_Real, "dB", true, 39, 0.0f},
    {56, "freq3", nullptr, "Freq 3", BEQBand::NatToUnity_FreqPrecise, BEQBand::UnityToNat_FreqPrecise, S::NatToDisplay_Real, S::DisplayToNat_Real, "Hz", false, 40, 7.5e+03f},
    {57, "bw3", nullptr, "Bandw 3", BEQBand::NatToUnity_BW, BEQBand::UnityToNat_BW, S::NatToDisplay_Real, S::DisplayToNat_Real, "oct.", false, 41, 0.5f},
    {58, "gain3", nullptr, "Gain 3", BEQBand::NatToUnity_Gain, BEQBand::UnityToNat_Gain, S::NatToDisplay_Real, S::DisplayToNat_Real, "dB", true, 42, 0.0f},
    {61, "cutoffLP", nullptr, "Cutoff LP", S::NatToUnity_Identity, S::UnityToNat_Identity, BFilterSimpleLP::NatToDisplay, BFilterSimpleLP::DisplayToNat, "Hz", false, 50, 1.0f},
    {62, "cutoffHP", nullptr, "Cutoff HP", S::NatToUnity_Identity, S::UnityToNat_Identity, BFilterSimpleHP::NatToDisplay, BFilterSimpleHP::DisplayToNat, "Hz", false, 51, 0.0f},
    {66, "morph", nullptr, "Morph", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 61, 1.0f},
    {67, "dry", nullptr, "Amount", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 62, 1.0f},
    {70, "drive", nullptr, "Drive", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 58, 0.25f},
    {71, "damping", nullptr, "Damping", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.0f},
    {74, "shr_tone", nullptr, "Tone", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 65, 0.37f},
    {75, "shr_drive", nullptr, "Drive", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 66, 0.79f},
    {76, "shr_bass", nullptr, "Bass", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {77, "shr_bright", nullptr, "Bright", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {78, "shr_clean", nullptr, "Clean", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.0f},
    {81, "rt_speed", nullptr, "Speed", BEffectRotator::NatToUnity_Speed, BEffectRotator::UnityToNat_Speed, BEffectRotator::NatToDisplay_Speed, BEffectRotator::DisplayToNat_Speed, "", false, 0, 0.0f},
    {82, "rt_balance", nullptr, "Balance", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {83, "rt_accel_hi", nullptr, "Accel Trbl", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.3f},
    {84, "rt_accel_lo", nullptr, "Accel Bass", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.2f},
    {85, "rt_distance", nullptr, "Distance", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.3f},
    {86, "rt_mix", nullptr, "Wet", S::NatToUnity_Gain_Pow3_0, S::UnityToNat_Gain_Pow3_0, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 0, 1.0f},
    {89, "sm_volume", nullptr, "Volume", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.75f},
    {90, "sm_treble", nullptr, "Treble", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.3f},
    {91, "sm_mid", nullptr, "Mid", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {92, "sm_bass", nullptr, "Bass", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.4f},
    {95, "hk_prevolume", nullptr, "PreAmp", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {96, "hk_master", nullptr, "Master", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {97, "hk_presence", nullptr, "Presence", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {98, "hk_treble", nullptr, "Treble", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {99, "hk_mid", nullptr, "Mid", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {100, "hk_bass", nullptr, "Bass", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {103, "tl_pregainrhythm", nullptr, "Rhythm", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {104, "tl_pregainlead", nullptr, "Lead", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {105, "tl_bass", nullptr, "Bass", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {106, "tl_mid", nullptr, "Mid", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {107, "tl_treble", nullptr, "Treble", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {108, "tl_postgain", nullptr, "Post Gain", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {109, "tl_resonance", nullptr, "Reso", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {110, "tl_presence", nullptr, "Presence", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {113, "cu_normalvolume", nullptr, "Norm Vol", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {114, "cu_brilliantvolume", nullptr, "Brill Vol", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {115, "cu_bass", nullptr, "Bass", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {116, "cu_treble", nullptr, "Treble", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {117, "cu_tonecut", nullptr, "Tone Cut", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {118, "cu_tremolospeed", nullptr, "Trem Sp", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {119, "cu_tremolodepth", nullptr, "Trem Dpt", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {122, "fe_prenormal", nullptr, "Norm Pre", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {123, "fe_preoverdrive", nullptr, "Ovrd Pre", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {124, "fe_master", nullptr, "Master", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {125, "fe_presence", nullptr, "Presence", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {126, "fe_depth", nullptr, "Depth", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {127, "fe_treble", nullptr, "Treble", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {128, "fe_mid", nullptr, "Mid", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {129, "fe_bass", nullptr, "Bass", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {132, "ly_volume", nullptr, "Volume", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {133, "ly_distortion", nullptr, "Distortion", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {134, "ly_filter", nullptr, "Filter", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {135, "ly_bass", nullptr, "Bass", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {136, "ly_balls", nullptr, "Balls", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {137, "ly_treble", nullptr, "Treble", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {138, "ly_tone", nullptr, "Tone", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {141, "bk_volume", nullptr, "Volume", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {142, "bk_tone", nullptr, "Tone", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {143, "bk_drive", nullptr, "Drive", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {144, "bk_bass", nullptr, "Bass", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {145, "bk_mid", nullptr, "Mid", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {146, "bk_treble", nullptr, "Treble", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {149, "yw_pedal", nullptr, "Pedal", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 55, 0.5f},
    {152, "cb_size", nullptr, "Size", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.75f},
    {153, "cb_air", nullptr, "Air", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.3f},
    {154, "cb_treble", nullptr, "Treble", BEffectCabinet::NatToUnity_TB, BEffectCabinet::UnityToNat_TB, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", true, 0, 0.0f},
    {155, "cb_bass", nullptr, "Bass", BEffectCabinet::NatToUnity_TB, BEffectCabinet::UnityToNat_TB, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", true, 0, 0.0f},
    {158, "bits", nullptr, "Bits", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectLoFi::NatToDisplay_Bits, BEffectLoFi::DisplayToNat_Bits, "bits", false, 92, 0.5f},
    {159, "frequency", nullptr, "S.Rate", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectLoFi::NatToDisplay_Freq, BEffectLoFi::DisplayToNat_Freq, "Hz", false, 93, 0.1f},
    {160, "noiseLevel", nullptr, "Noise", S::NatToUnity_Gain_Pow3_0, S::UnityToNat_Gain_Pow3_0, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 94, 0.0f},
    {161, "noiseColor", nullptr, "N.Color", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "", false, 0, 0.2f},
    {164, "stereo", nullptr, "Spread", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectStereo::NatToDisplay_Stereo, BEffectStereo::DisplayToNat_Stereo, "%", true, 86, 0.0f},
    {165, "stereo_pan", nullptr, "Pan", S::NatToUnity_Pan, S::UnityToNat_Pan, S::NatToDisplay_Pan, S::DisplayToNat_Pan, "", true, 3, 0.0f},
    {168, "shape", nullptr, "Satur", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "", true, 89, 0.0f},
    {171, "comp_attack", nullptr, "Attack", BEffectCompressor::NatToUnity_Atk, BEffectCompressor::UnityToNat_Atk, S::NatToDisplay_Real, S::DisplayToNat_Real_Unipolar, "ms", false, 0, 5e+01f},
    {172, "comp_decay", nullptr, "Release", BEffectCompressor::NatToUnity_Dcy, BEffectCompressor::UnityToNat_Dcy, S::NatToDisplay_Real, S::DisplayToNat_Real_Unipolar, "ms", false, 0, 3e+02f},
    {173, "threshold", nullptr, "Thresh", BEffectCompressor::NatToUnity_Threshold, BEffectCompressor::UnityToNat_Threshold, S::NatToDisplay_Real, S::DisplayToNat_Real, "dB", false, 0, -24.0f},
    {174, "ratio", nullptr, "Ratio", BEffectCompressor::NatToUnity_Ratio, BEffectCompressor::UnityToNat_Ratio, BEffectCompressor::NatToDisplay_Ratio, BEffectCompressor::DisplayToNat_Ratio, "", false, 0, 0.25f},
    {177, "tape_gain", nullptr, "Gain", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectTape::UnityToDisplay_TapeGain, BEffectTape::DisplayToUnity_TapeGain, "dB", false, 81, 0.0f},
    {178, "tape_warmth", nullptr, "Warmth", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectTape::UnityToDisplay_Warmth, BEffectTape::DisplayToUnity_Warmth, "dB", false, 82, 0.5f},
    {179, "tape_rolloff", nullptr, "HF Rolloff", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectTape::UnityToDisplay_HFRolloff, BEffectTape::DisplayToUnity_HFRolloff, "Hz", false, 83, 1.0f},
    {182, "trans_atk", nullptr, "Attack", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectTrans::UnityToDisplay_Attack, BEffectTrans::DisplayToUnity_Attack, "%", false, 0, 0.5f},
    {183, "trans_sus", nullptr, "Sustain", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectTrans::UnityToDisplay_Sustain, BEffectTrans::DisplayToUnity_Sustain, "%", false, 0, 0.5f},
    {184, "trans_gain", nullptr, "Input", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectTrans::UnityToDisplay_Gain, BEffectTrans::DisplayToUnity_Gain, "dB", false, 0, 0.5f},
    {187, "fbcomp_ingain", nullptr, "Input", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectFBComp::UnityToDisplay_InGain, BEffectFBComp::DisplayToUnity_InGain, "dB", false, 0, 0.34f},
    {188, "fbcomp_makeupgain", nullptr, "Makeup", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectFBComp::UnityToDisplay_MakeUpGain, BEffectFBComp::DisplayToUnity_MakeUpGain, "dB", false, 0, 0.84f},
    {189, "fbcomp_atk", nullptr, "Attack", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectFBComp::UnityToDisplay_Attack, BEffectFBComp::DisplayToUnity_Attack, "ms", false, 0, 0.39875662f},
    {190, "fbcomp_rel", nullptr, "Release", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectFBComp::UnityToDisplay_Release, BEffectFBComp::DisplayToUnity_Release, "ms", false, 0, 0.13043478f},
    {191, "fbcomp_ratio", nullptr, "Ratio", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectFBComp::UnityToDisplay_Ratio, BEffectFBComp::DisplayToUnity_Ratio, "", false, 0, 0.15789473f},
    {192, "fbcomp_mix", nullptr, "Mix", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectFBComp::UnityToDisplay_Mix, BEffectFBComp::DisplayToUnity_Mix, "%", false, 0, 1.0f},
    {193, "fbcomp_kettlor_macro", nullptr, "Amount", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.0f},
    {196, "trvgeq_lf_gain", nullptr, "LF Gain", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectTRVGEQ::UnityToDisplay_LFGain, BEffectTRVGEQ::DisplayToUnity_LFGain, "dB", false, 69, 0.5f},
    {197, "trvgeq_lf_freq", nullptr, "LF Frq", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectTRVGEQ::UnityToDisplay_LFFreq, BEffectTRVGEQ::DisplayToUnity_LFFreq, "Hz", false, 70, 0.5f},
    {198, "trvgeq_lmf_gain", nullptr, "LMF Gain", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectTRVGEQ::UnityToDisplay_LMFGain, BEffectTRVGEQ::DisplayToUnity_LMFGain, "dB", false, 71, 0.5f},
    {199, "trvgeq_lmf_freq", nullptr, "LMF Frq", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectTRVGEQ::UnityToDisplay_LMFFreq, BEffectTRVGEQ::DisplayToUnity_LMFFreq, "Hz", false, 72, 0.5f},
    {200, "trvgeq_lmf_q", nullptr, "LMF Q", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectTRVGEQ::UnityToDisplay_LMFQ, BEffectTRVGEQ::DisplayToUnity_LMFQ, "", false, 73, 0.5f},
    {201, "trvgeq_hmf_gain", nullptr, "HMF Gain", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectTRVGEQ::UnityToDisplay_HMFGain, BEffectTRVGEQ::DisplayToUnity_HMFGain, "dB", false, 74, 0.5f},
    {202, "trvgeq_hmf_freq", nullptr, "HMF Frq", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectTRVGEQ::UnityToDisplay_HMFFreq, BEffectTRVGEQ::DisplayToUnity_HMFFreq, "Hz", false, 75, 0.5f},
    {203, "trvgeq_hmf_q", nullptr, "HMF Q", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectTRVGEQ::UnityToDisplay_HMFQ, BEffectTRVGEQ::DisplayToUnity_HMFQ, "", false, 76, 0.5f},
    {204, "trvgeq_hf_gain", nullptr, "HF Gain", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectTRVGEQ::UnityToDisplay_HFGain, BEffectTRVGEQ::DisplayToUnity_HFGain, "dB", false, 77, 0.5f},
    {205, "trvgeq_hf_freq", nullptr, "HF Frq", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectTRVGEQ::UnityToDisplay_HFFreq, BEffectTRVGEQ::DisplayToUnity_HFFreq, "Hz", false, 78, 0.5f},
    {208, "tvbcomp_threshold", nullptr, "Threshold", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectTRVGBusComp::UnityToDisplay_Threshold, BEffectTRVGBusComp::DisplayToUnity_Threshold, "dB", false, 0, 0.5f},
    {209, "tvbcomp_makeup", nullptr, "Makeup", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectTRVGBusComp::UnityToDisplay_Makeup, BEffectTRVGBusComp::DisplayToUnity_Makeup, "dB", false, 0, 0.2f},
    {210, "tvbcomp_attack", nullptr, "Attack", S::NatToUnity_Identity, BEffectTRVGBusComp::UnityToNat_5Step, BEffectTRVGBusComp::UnityToDisplay_Attack, BEffectTRVGBusComp::DisplayToUnity_Attack, "ms", false, 0, 0.5f},
    {211, "tvbcomp_release", nullptr, "Release", S::NatToUnity_Identity, BEffectTRVGBusComp::UnityToNat_5Step, BEffectTRVGBusComp::UnityToDisplay_Release, BEffectTRVGBusComp::DisplayToUnity_Release, "ms", false, 0, 0.5f},
    {212, "tvbcomp_ratio", nullptr, "Ratio", S::NatToUnity_Identity, BEffectTRVGBusComp::UnityToNat_5Step, BEffectTRVGBusComp::UnityToDisplay_Ratio, BEffectTRVGBusComp::DisplayToUnity_Ratio, "", false, 0, 0.5f},
    {213, "tvbcomp_mix", nullptr, "Mix", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 1.0f},
    {216, "lim_in_gain", nullptr, "In Gain", BEffectLimiter::NatToUnity_Gain, BEffectLimiter::UnityToNat_Gain, S::NatToDisplay_Real, S::DisplayToNat_Real, "dB", true, 0, 0.0f},
    {217, "lim_release", nullptr, "Release", BEffectLimiter::NatToUnity_Rls, BEffectLimiter::UnityToNat_Rls, S::NatToDisplay_Real, S::DisplayToNat_Real_Unipolar, "ms", false, 0, 2e+01f},
    {220, "sp_offset_distance", nullptr, "Dist", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 97, 0.0f},
    {221, "sp_offset_azimuth", nullptr, "Angle", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectSurroundPanner::NatToDisplay_Azi, BEffectSurroundPanner::DisplayToNat_Azi, "∞", true, 98, 0.0f},
    {222, "sp_offset_x", nullptr, "X Shift", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", true, 99, 0.0f},
    {223, "sp_offset_y", nullptr, "Y Shift", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", true, 100, 0.0f},
    {224, "sp_lfe_volume", nullptr, "LFE", BEffectSurroundPanner::NatToUnity_Gain, BEffectSurroundPanner::UnityToNat_Gain, S::NatToDisplay_Real, S::DisplayToNat_Real, "dB", true, 0, 0.0f},
    {225, "sp_size", nullptr, "Size", BEffectSurroundPanner::NatToUnity_Size, BEffectSurroundPanner::UnityToNat_Size, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 1.0f},
    {226, "sp_divergence", nullptr, "Diverg", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.75f},
    {229, "hilbertlimiter_threshold", nullptr, "Threshold", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectHilbertLimiter::NatToDisplay_Threshold, BEffectHilbertLimiter::DisplayToNat_Threshold, "dB", false, 0, 1.0f},
    {230, "hilbertlimiter_release", nullptr, "Release", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectHilbertLimiter::NatToDisplay_Release, BEffectHilbertLimiter::DisplayToNat_Release, "ms", false, 0, 0.0f},
    {231, "hilbertlimiter_ceiling", nullptr, "Ceiling", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectHilbertLimiter::NatToDisplay_Ceiling, BEffectHilbertLimiter::DisplayToNat_Ceiling, "dB", false, 0, 1.0f},
    {234, "swirlo_rate", nullptr, "Rate", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Real, BEffectSwirlo::DisplayToNat_Dummy, "Hz", false, 0, 0.5f},
    {235, "swirlo_center", nullptr, "Center", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Real, BEffectSwirlo::DisplayToNat_Dummy, "Hz", false, 0, 0.5f},
    {236, "swirlo_spread", nullptr, "Spread", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {237, "swirlo_feedback", nullptr, "Feedback", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectSwirlo::NatToDisplay_Fbk, BEffectSwirlo::DisplayToNat_Fbk, "%", false, 0, 0.0f},
    {238, "swirlo_mix", nullptr, "Mix", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 1.0f},
    {239, "swirlo_notches", nullptr, "Notches", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectSwirlo::NatToDisplay_Notches, BEffectSwirlo::DisplayToNat_Notches, "", false, 0, 0.0f},
    {240, "swirlo_amount", nullptr, "Amount", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 1.0f},
    {241, "swirlo_stereo", nullptr, "Stereo", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectSwirlo::NatToDisplay_Bi100, BEffectSwirlo::DisplayToNat_Bi100, "%", false, 0, 0.5f},
    {242, "swirlo_modmix", nullptr, "Mod Mix", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.0f},
    {245, "shimra_amount", nullptr, "Amount", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 1.0f},
    {246, "shimra_pitch", nullptr, "Pitch", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectShimra::NatToDisplay_Pitch, BEffectShimra::DisplayToNat_Pitch, "", false, 0, 0.5f},
    {247, "shimra_rate", nullptr, "Rate", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectShimra::NatToDisplay_Rate, BEffectShimra::DisplayToNat_Rate, "Hz", false, 0, 0.5f},
    {248, "shimra_width", nullptr, "Width", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.0f},
    {249, "shimra_mix", nullptr, "Mix", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 1.0f},
    {250, "shimra_voices", nullptr, "Voices", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectShimra::NatToDisplay_Voices, BEffectShimra::DisplayToNat_Voices, "", false, 0, 0.0f},
    {251, "shimra_feedback", nullptr, "Feedback", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.0f},
    {252, "shimra_damping", nullptr, "Damping", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.0f},
    {253, "shimra_detune", nullptr, "Detune", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.0f},
    {254, "shimra_offset", nullptr, "Offset", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.0f},
    {257, "ensora_amount", nullptr, "Amount", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectEnsora::NatToDisplay_Amount, BEffectEnsora::DisplayToNat_Amount, "%", false, 0, 0.4949495f},
    {258, "ensora_rate", nullptr, "Rate", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectEnsora::NatToDisplay_Rate, BEffectEnsora::DisplayToNat_Rate, "Hz", false, 0, 0.0f},
    {259, "ensora_delay", nullptr, "Delay", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectEnsora::NatToDisplay_Delay, BEffectEnsora::DisplayToNat_Delay, "", false, 0, 0.18f},
    {260, "ensora_voices", nullptr, "Voices", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectEnsora::NatToDisplay_Voices, BEffectEnsora::DisplayToNat_Voices, "", false, 0, 0.0f},
    {261, "ensora_width", nullptr, "Width", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {262, "ensora_feedback", nullptr, "Feedback", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.0f},
    {263, "ensora_mix", nullptr, "Mix", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 1.0f},
    {266, "boostane_input_trim", nullptr, "Input", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectBoostane::NatToDisplay_InputTrim, BEffectBoostane::DisplayToNat_InputTrim, "dB", false, 0, 0.5f},
    {267, "boostane_saturation", nullptr, "Saturate", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectBoostane::NatToDisplay_oneToTen, BEffectBoostane::DisplayToNat_oneToTen, "", false, 0, 0.0f},
    {268, "boostane_compressor", nullptr, "Compress", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectBoostane::NatToDisplay_oneToTen, BEffectBoostane::DisplayToNat_oneToTen, "", false, 0, 0.0f},
    {269, "boostane_character", nullptr, "Character", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectBoostane::NatToDisplay_oneToTen, BEffectBoostane::DisplayToNat_oneToTen, "", false, 0, 0.0f},
    {270, "boostane_mix", nullptr, "Mix", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectBoostane::NatToDisplay_Mix, BEffectBoostane::DisplayToNat_Mix, "%", false, 0, 1.0f},
    {271, "boostane_attack", nullptr, "Attack", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectBoostane::NatToDisplay_oneToTen, BEffectBoostane::DisplayToNat_oneToTen, "", false, 0, 0.36666667f},
    {272, "boostane_release", nullptr, "Release", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectBoostane::NatToDisplay_oneToTen, BEffectBoostane::DisplayToNat_oneToTen, "", false, 0, 0.44444445f},
    {275, "coredsp_knob1", nullptr, "Knob 1", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {276, "coredsp_knob2", nullptr, "Knob 2", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {277, "coredsp_knob3", nullptr, "Knob 3", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {278, "coredsp_knob4", nullptr, "Knob 4", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {279, "coredsp_knob5", nullptr, "Knob 5", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {280, "coredsp_knob6", nullptr, "Knob 6", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {281, "coredsp_knob7", nullptr, "Knob 7", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {282, "coredsp_knob8", nullptr, "Knob 8", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {283, "coredsp_knob9", nullptr, "Knob 9", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {284, "coredsp_knob10", nullptr, "Knob 10", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {287, "sendlevel_0", kAlt287, "Level 1", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 103, 1.0f},
    {288, "sendlevel_1", kAlt288, "Level 2", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 104, 1.0f},
    {289, "sendlevel_2", kAlt289, "Level 3", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 105, 1.0f},
    {290, "sendlevel_3", kAlt290, "Level 4", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 106, 1.0f},
    {291, "sendlevel_4", kAlt291, "Level 5", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 107, 1.0f},
    {292, "sendlevel_5", nullptr, "Level 6", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 108, 1.0f},
    {293, "sendlevel_6", nullptr, "Level 7", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 109, 1.0f},
    {294, "sendlevel_7", nullptr, "Level 8", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 110, 1.0f},
    {295, "sendlevel_0_and_1", nullptr, "Send Reverb", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 103, 1.0f},
    {296, nullptr, nullptr, "Level 1", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 103, 1.0f},
    {297, nullptr, nullptr, "Level 2", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 104, 1.0f},
    {298, nullptr, nullptr, "Level 3", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 105, 1.0f},
    {299, nullptr, nullptr, "Level 4", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 106, 1.0f},
    {300, nullptr, nullptr, "Level 5", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 107, 1.0f},
    {301, nullptr, nullptr, "Level 6", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 108, 1.0f},
    {302, nullptr, nullptr, "Level 7", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 109, 1.0f},
    {303, nullptr, nullptr, "Level 8", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 110, 1.0f},
    {304, "sclevel_bus00", nullptr, "SC Level 1", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 111, 1.0f},
    {305, "sclevel_bus01", nullptr, "SC Level 2", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 112, 1.0f},
    {306, "sclevel_bus02", nullptr, "SC Level 3", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 113, 1.0f},
    {307, "sclevel_bus03", nullptr, "SC Level 4", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 114, 1.0f},
    {308, "sclevel_bus04", nullptr, "SC Level 5", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 115, 1.0f},
    {309, "sclevel_bus05", nullptr, "SC Level 6", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 116, 1.0f},
    {310, "sclevel_bus06", nullptr, "SC Level 7", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 117, 1.0f},
    {311, "sclevel_bus07", nullptr, "SC Level 8", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 118, 1.0f},
    {312, "sclevel_bus08", nullptr, "SC Level 9", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 119, 1.0f},
    {313, "sclevel_bus09", nullptr, "SC Level 10", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 120, 1.0f},
    {314, "sclevel_bus10", nullptr, "SC Level 11", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 121, 1.0f},
    {315, "sclevel_bus11", nullptr, "SC Level 12", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 122, 1.0f},
    {316, "sclevel_bus12", nullptr, "SC Level 13", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 123, 1.0f},
    {317, "sclevel_bus13", nullptr, "SC Level 14", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 124, 1.0f},
    {318, "sclevel_bus14", nullptr, "SC Level 15", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 125, 1.0f},
    {319, "sclevel_bus15", nullptr, "SC Level 16", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 126, 1.0f},
    {320, "sclevel_pgm", nullptr, "SC Level PGM", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 127, 1.0f},
    {321, nullptr, nullptr, "SC Level PGM", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 0, 1.0f},
    {326, "send_effect_on", nullptr, "On", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Identity, S::DisplayToNat_Identity, "", false, 0, 0.0f},
    {327, "send_effect_output_gain", kAlt327, "Return", S::NatToUnity_Gain_Pow3_24, S::UnityToNat_Gain_Pow3_24, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 0, 1.0f},
    {328, "send_effect_output_gain_12", nullptr, "Return", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 0, 1.0f},
    {329, "send_effect_dry_level", nullptr, "Dry", S::NatToUnity_Gain_Pow3_24, S::UnityToNat_Gain_Pow3_24, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 0, 1.0f},
    {330, nullptr, nullptr, "CPU Usage (FX)", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_CPUUsage, S::DisplayToNat_CPUUsage, "%", false, 0, 1.0f},
    {333, "ch_depth", nullptr, "Depth", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.75f},
    {334, "ch_speed", nullptr, "Speed", BEffectBase::NatToUnity_Speed, BEffectBase::UnityToNat_Speed, S::NatToDisplay_Real, S::DisplayToNat_Real, "Hz", false, 0, 0.85f},
    {335, "ch_phase", nullptr, "Phase", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectBase::NatToDisplay_Phase, BEffectBase::DisplayToNat_Phase, "∞", false, 0, 0.85f},
    {338, "fl_depth", nullptr, "Depth", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {339, "fl_speed", nullptr, "Speed", BEffectBase::NatToUnity_Speed, BEffectBase::UnityToNat_Speed, S::NatToDisplay_Real, S::DisplayToNat_Real, "Hz", false, 0, 0.5f},
    {340, "fl_phase", nullptr, "Phase", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectBase::NatToDisplay_Phase, BEffectBase::DisplayToNat_Phase, "∞", false, 0, 0.25f},
    {341, "fl_feedback", nullptr, "Feedb", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {342, "fl_color", nullptr, "Colour", BEffectFlanger::NatToUnity_Colour, BEffectFlanger::UnityToNat_Colour, BEffectFlanger::NatToDisplay_Colour, BEffectFlanger::DisplayToNat_Colour, "", false, 0, 1.5f},
    {345, "ph_depth", nullptr, "Depth", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {346, "ph_speed", nullptr, "Speed", BEffectBase::NatToUnity_Speed, BEffectBase::UnityToNat_Speed, S::NatToDisplay_Real, S::DisplayToNat_Real, "Hz", false, 0, 0.6f},
    {347, "ph_phase", nullptr, "Phase", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectBase::NatToDisplay_Phase, BEffectBase::DisplayToNat_Phase, "deg.", false, 0, 0.5f},
    {348, "ph_feedback", nullptr, "Feedb", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.25f},
    {351, "gn_gain", nullptr, "Gain", S::NatToUnity_Gain_Pow3_24, S::UnityToNat_Gain_Pow3_24, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 0, 1.0f},
    {352, "volume_12", nullptr, "Gain", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 0, 1.0f},
    {355, "rv_predelay", nullptr, "Pre Dly", BEffectReverb::NatToUnity_PD, BEffectReverb::UnityToNat_PD, S::NatToDisplay_Real, S::DisplayToNat_Real_Unipolar, "ms", false, 0, 25.0f},
    {356, "rv_size", nullptr, "Size", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.75f},
    {357, "rv_colour", nullptr, "Colour", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "", false, 0, 0.5f},
    {358, "rv_stereo", nullptr, "Stereo", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.8f},
    {359, "rv_damping", nullptr, "Damping", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {362, "glr_revtime", nullptr, "Time", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectGlarvenReverb::UnityToDisplay_Time, BEffectGlarvenReverb::DisplayToUnity_Time, "%", false, 0, 0.5f},
    {363, "glr_size", nullptr, "Size", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {364, "glr_damp", nullptr, "Damping", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {365, "glr_mod", nullptr, "Mod", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {366, "glr_diff", nullptr, "Diff", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {367, "glr_predly", nullptr, "PreDelay", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectGlarvenReverb::UnityToDisplay_PreDelay, BEffectGlarvenReverb::DisplayToUnity_PreDelay, "%", false, 0, 0.0f},
    {368, "glr_highcut", nullptr, "HighCut", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectGlarvenReverb::UnityToDisplay_HiDamp, BEffectGlarvenReverb::DisplayToUnity_HiDamp, "%", false, 0, 0.0f},
    {369, "glr_lowshelf", nullptr, "LowShelf", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectGlarvenReverb::UnityToDisplay_LowShelf, BEffectGlarvenReverb::DisplayToUnity_LowShelf, "%", false, 0, 0.0f},
    {370, "glr_stereo", nullptr, "Stereo", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 1.0f},
    {373, "mrd_time", nullptr, "Time", BEffectMirrinDelay::NatToUnity_Time, BEffectMirrinDelay::UnityToNat_Time, S::NatToDisplay_Real, S::DisplayToNat_Real_Unipolar, "ms", false, 0, 5e+02f},
    {374, "mrd_feedback", nullptr, "Feedback", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectMirrinDelay::UnityToDisplay_Feedback, BEffectMirrinDelay::DisplayToUnity_Feedback, "%", false, 0, 0.46f},
    {375, "mrd_locut", nullptr, "LowCut", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectMirrinDelay::UnityToDisplay_Lowcut, BEffectMirrinDelay::DisplayToUnity_Lowcut, "Hz", false, 0, 0.0f},
    {376, "mrd_hicut", nullptr, "HighCut", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectMirrinDelay::UnityToDisplay_Highcut, BEffectMirrinDelay::DisplayToUnity_Highcut, "Hz", false, 0, 0.95f},
    {377, "mrd_saturation", nullptr, "Satur.", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.1f},
    {378, "mrd_tapeage", nullptr, "Tape Age", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.25f},
    {379, "mrd_tapeflutter", nullptr, "Flutter", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.3f},
    {380, "mrd_quality", nullptr, "Quality", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectMirrinDelay::NatToDisplay_Quality, S::DisplayToNat_Percent, "", false, 0, 1.0f},
    {381, "mrd_depth", nullptr, "Depth", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.0f},
    {382, "mrd_rate", nullptr, "Rate", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectMirrinDelay::UnityToDisplay_Rate, BEffectMirrinDelay::DisplayToUnity_Rate, "Hz", false, 0, 0.1f},
    {383, "mrd_bbdtype", nullptr, "BBD type", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectMirrinDelay::NatToDisplay_BBD, S::DisplayToNat_Percent, "", false, 0, 1.0f},
    {384, "mrd_diffamount", nullptr, "Amount", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.5f},
    {385, "mrd_diffsize", nullptr, "Size", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectMirrinDelay::UnityToDisplay_DiffSize, BEffectMirrinDelay::DisplayToUnity_DiffSize, "", false, 0, 0.5f},
    {386, "mrd_diffmovement", nullptr, "Mod.", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectMirrinDelay::UnityToDisplay_DiffMovement, BEffectMirrinDelay::DisplayToUnity_DiffMovement, "", false, 0, 0.5f},
    {389, "pr_decay", nullptr, "Decay", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectPlateReverb::UnityToDisplay_Decay, BEffectPlateReverb::DisplayToUnity_Decay, "%", false, 0, 0.5f},
    {390, "pr_lowshelf", nullptr, "Lo Shelf", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectPlateReverb::UnityToDisplay_LowShelf, BEffectPlateReverb::DisplayToUnity_LowShelf, "dB", false, 0, 0.16363636f},
    {391, "pr_hidamp", nullptr, "Hi Damp", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectPlateReverb::UnityToDisplay_HiDamp, BEffectPlateReverb::DisplayToUnity_HiDamp, "Hz", false, 0, 0.5f},
    {392, "pr_predelay", nullptr, "Pre Dly", S::NatToUnity_Identity, S::UnityToNat_Identity, BEffectPlateReverb::UnityToDisplay_PreDelay, BEffectPlateReverb::DisplayToUnity_PreDelay, "ms", false, 0, 0.0f},
    {393, "pr_stereo", nullptr, "Stereo", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 1.0f},
    {396, "dl_time", nullptr, "Time", BEffectDelay::NatToUnity_Time, BEffectDelay::UnityToNat_Time, S::NatToDisplay_Real, S::DisplayToNat_Real_Unipolar, "ms", false, 0, 5e+02f},
    {397, "dl_damping", nullptr, "Damping", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.2f},
    {398, "dl_pan", nullptr, "Pan", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.2f},
    {399, "dl_feedback", nullptr, "Feedb", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 0.4f},
    {402, "irc_predelay", nullptr, "Pre Dly", BEffectIRC::NatToUnity_PDl, BEffectIRC::UnityToNat_PDl, S::NatToDisplay_Real, S::DisplayToNat_Real, "ms", false, 0, 0.0f},
    {403, "irc_length_ratio_er", nullptr, "IR Size", BEffectIRC::NatToUnity_Len, BEffectIRC::UnityToNat_Len, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 1.0f},
    {404, "irc_freq_lowpass_er", nullptr, "LowPass", BEffectIRC::NatToUnity_EQFreq, BEffectIRC::UnityToNat_EQFreq, S::NatToDisplay_Real, S::DisplayToNat_Real, "Hz", false, 0, 2e+04f},
    {405, "irc_freq_highpass_er", nullptr, "HighPass", BEffectIRC::NatToUnity_EQFreq, BEffectIRC::UnityToNat_EQFreq, S::NatToDisplay_Real, S::DisplayToNat_Real, "Hz", false, 0, 2e+01f},
    {406, "irc_length_ratio_lr", nullptr, "IR Size", BEffectIRC::NatToUnity_Len, BEffectIRC::UnityToNat_Len, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 1.0f},
    {407, "irc_freq_lowpass_lr", nullptr, "LowPass", BEffectIRC::NatToUnity_EQFreq, BEffectIRC::UnityToNat_EQFreq, S::NatToDisplay_Real, S::DisplayToNat_Real, "Hz", false, 0, 2e+04f},
    {408, "irc_freq_highpass_lr", nullptr, "HighPass", BEffectIRC::NatToUnity_EQFreq, BEffectIRC::UnityToNat_EQFreq, S::NatToDisplay_Real, S::DisplayToNat_Real, "Hz", false, 0, 2e+01f},
    {411, "volume", nullptr, "Volume", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 2, 0.5f},
    {412, "pan", nullptr, "Pan", S::NatToUnity_Pan, S::UnityToNat_Pan, S::NatToDisplay_Pan, S::DisplayToNat_Pan, "", true, 3, 0.0f},
    {413, "tune", nullptr, "Tune", S::NatToUnity_Tune, S::UnityToNat_Tune, S::NatToDisplay_Tune, S::DisplayToNat_Tune, "st.", true, 6, 0.0f},
    {415, "dynamic_param", nullptr, "Param", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "", false, 0, 0.0f},
    {418, "bus_volume", nullptr, "Volume", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 0, 1.0f},
    {419, "bus_pan", nullptr, "Pan", S::NatToUnity_Pan, S::UnityToNat_Pan, S::NatToDisplay_Pan, S::DisplayToNat_Pan, "", true, 0, 0.0f},
    {422, "container_volume", nullptr, "Volume", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 2, 0.5f},
    {423, "container_pan", nullptr, "Pan", S::NatToUnity_Pan, S::UnityToNat_Pan, S::NatToDisplay_Pan, S::DisplayToNat_Pan, "", true, 3, 0.0f},
    {424, nullptr, nullptr, "CPU Usage", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_CPUUsage, S::DisplayToNat_CPUUsage, "%", false, 0, 1.0f},
    {425, "container_aux_level_0", nullptr, "Aux Send 1", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 2, 0.0f},
    {426, "container_aux_level_1", nullptr, "Aux Send 2", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 2, 0.0f},
    {427, "container_aux_level_2", nullptr, "Aux Send 3", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 2, 0.0f},
    {428, "container_aux_level_3", nullptr, "Aux Send 4", S::NatToUnity_Gain_Pow3_12, S::UnityToNat_Gain_Pow3_12, S::NatToDisplay_Gain, S::DisplayToNat_Gain, "dB", false, 2, 0.0f},
    {431, "intmod_on", nullptr, "On", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Identity, S::DisplayToNat_Identity, "", false, 0, 0.0f},
    {433, "atk_curve", kAlt433, "Curve", BEnvelopeBase::NatToUnity_ACurve, BEnvelopeBase::UnityToNat_ACurve, BEnvelopeBase::NatToDisplay_ACurve, BEnvelopeBase::DisplayToNat_ACurve, "", true, 0, -0.332f},
    {434, "attack", nullptr, "Attack", BEnvelopeBase::NatToUnity_A, BEnvelopeBase::UnityToNat_A, S::NatToDisplay_Real, S::DisplayToNat_Real_Unipolar, "ms", false, 174, 1.0f},
    {435, "hold", nullptr, "Hold", BEnvelopeBase::NatToUnity_A, BEnvelopeBase::UnityToNat_A, S::NatToDisplay_Real, S::DisplayToNat_Real_Unipolar, "ms", false, 175, 0.0f},
    {436, "decay", nullptr, "Decay", BEnvelopeBase::NatToUnity_D, BEnvelopeBase::UnityToNat_D, S::NatToDisplay_Real, S::DisplayToNat_Real_Unipolar, "ms", false, 176, 7.5e+02f},
    {437, "sustain", nullptr, "Sustain", BEnvelopeBase::NatToUnity_S, BEnvelopeBase::UnityToNat_S, BEnvelopeBase::NatToDisplay_S, BEnvelopeBase::DisplayToNat_S, "dB", false, 179, 0.25f},
    {438, "release", nullptr, "Release", BEnvelopeBase::NatToUnity_D, BEnvelopeBase::UnityToNat_D, S::NatToDisplay_Real, S::DisplayToNat_Real_Unipolar, "ms", false, 177, 1.05e+03f},
    {441, "decay1", nullptr, "Decay 1", BEnvelopeBase::NatToUnity_D, BEnvelopeBase::UnityToNat_D, S::NatToDisplay_Real, S::DisplayToNat_Real_Unipolar, "ms", false, 181, 2.5e+02f},
    {442, "break", nullptr, "Break", BEnvelopeBase::NatToUnity_B, BEnvelopeBase::UnityToNat_B, BEnvelopeBase::NatToDisplay_B, BEnvelopeBase::DisplayToNat_B, "%", true, 184, -1.0f},
    {443, "decay2", nullptr, "Decay 2", BEnvelopeBase::NatToUnity_D, BEnvelopeBase::UnityToNat_D, S::NatToDisplay_Real, S::DisplayToNat_Real_Unipolar, "ms", false, 182, 7.5e+02f},
    {446, "glide_coef", nullptr, "Speed", BGlide::NatToUnity_Glide, BGlide::UnityToNat_Glide, S::NatToDisplay_Real, S::DisplayToNat_Real, "", false, 0, 2.5e+02f},
    {449, "lfo_delay", nullptr, "Fade in", BLfoBase::NatToUnity_Delay, BLfoBase::UnityToNat_Delay, S::NatToDisplay_Real, S::DisplayToNat_Real_Unipolar, "ms", false, 0, 0.0f},
    {450, "lfo_start_phase", nullptr, "Phase", BLfoBase::NatToUnity_StartPhase, BLfoBase::UnityToNat_StartPhase, BLfoBase::NatToDisplay_StartPhase, BLfoBase::DisplayToNat_StartPhase, "∞", false, 170, 0.0f},
    {451, "lfo_sine", nullptr, "Sine", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", true, 0, 0.0f},
    {452, "lfo_rect", nullptr, "Rect", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", true, 0, 0.0f},
    {453, "lfo_tri", nullptr, "Tri", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", true, 0, 0.0f},
    {454, "lfo_saw", nullptr, "Saw", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", true, 0, 0.0f},
    {455, "lfo_rand", nullptr, "Rand", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", true, 0, 0.0f},
    {458, "envf_attack", nullptr, "Attack", BEnvFollowA::NatToUnity_A, BEnvFollowA::UnityToNat_A, S::NatToDisplay_Real, S::DisplayToNat_Real, "ms", false, 0, 25.0f},
    {459, "envf_release", nullptr, "Decay", BEnvFollowA::NatToUnity_D, BEnvFollowA::UnityToNat_D, S::NatToDisplay_Real, S::DisplayToNat_Real, "ms", false, 0, 7.5e+02f},
    {460, "envf_gain_boost", nullptr, "Gain", BEnvFollowA::NatToUnity_Gain, BEnvFollowA::UnityToNat_Gain, S::NatToDisplay_Real, S::DisplayToNat_Real, "dB", false, 0, 0.0f},
    {461, "envf_adaption", nullptr, "Adapt", BEnvFollowA::NatToUnity_Adaption, BEnvFollowA::UnityToNat_Adaption, S::NatToDisplay_Real, S::DisplayToNat_Real, "dB", false, 0, -12.0f},
    {464, "intmod_frequency", nullptr, "Freq", BContModWithFreq::NatToUnity_Freq, BContModWithFreq::UnityToNat_Freq, S::NatToDisplay_Real, S::DisplayToNat_Real, "Hz", false, 22, 1.0f},
    {465, "intmod_pulsewidth", nullptr, "Pulsew", BLfoBasePW::NatToUnity_PW, BLfoBasePW::UnityToNat_PW, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", true, 23, 0.5f},
    {469, "mod_target_intensity", nullptr, "Intensity", S::NatToUnity_Quadratic, S::UnityToNat_Quadratic, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", false, 0, 1.0f},
    {472, "intmod_intensity", nullptr, "Intensity", S::NatToUnity_CubicBi, S::UnityToNat_CubicBi, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", true, 21, 1.0f},
    {473, "extmod_intensity", nullptr, "Intensity", S::NatToUnity_CubicBi, S::UnityToNat_CubicBi, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "%", true, 21, 1.0f},
    {475, nullptr, nullptr, "--dummy--", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "", true, 0, 0.0f},
    {476, nullptr, nullptr, "--dummy--", S::NatToUnity_Identity, S::UnityToNat_Identity, S::NatToDisplay_Percent, S::DisplayToNat_Percent, "", false, 0, 0.0f},
    {479, nullptr, nullptr, "L.Tune", nullptr, nullptr, nullptr, nullptr, "st.", true, 0, 0.0f},
};

// Tag 479 carries a name and unit but no conversion, so the dispatchers refuse it.
std::array<BParProperties, BParProperties::kNumEntries>& table() noexcept {
    // Built on the first call and kept until the program ends; since C++11 the language makes
    // other threads wait while the initialiser runs. The array is not const because
    // ReplaceDefaultValue writes into it. Being local to the function, it also exists whenever a
    // static initialiser in another source file asks for a tag, which a filled array at namespace
    // scope could not promise.
    static std::array<BParProperties, BParProperties::kNumEntries> entries = [] {
        // The braces value-initialise each entry, so a tag with no row, such as 1 or 28, still has
        // defined contents, namely the defaults of BParProperties. Lookups can therefore index
        // straight into the array without first asking whether the tag has a row.
        std::array<BParProperties, BParProperties::kNumEntries> t{};
        // Copies the rows in list order. Each tag occurs once in kRows. If a second row with the
        // same tag were added, its fields would overwrite the earlier ones here, while
        // FindTagByKey would go on finding both rows by their keys.
        for (const Row& r : kRows) {
            // The tag is the array index, so a gap in the numbering costs one blank entry and no
            // search is needed. operator[] does not check its argument: each tag in kRows has to
            // be at least 0 and below kNumEntries. A row added above 479, the highest tag listed
            // now, therefore needs a kNumEntries that is larger than its tag.
            BParProperties& e = t[static_cast<std::size_t>(r.tag)];
            // Only the pointer is copied, here and for the unit and the keys. The texts are string
            // literals, which last as long as the program, so an entry owns nothing and can be
            // copied freely. Names are not unique: tags 70 and 75 are both "Drive", so a name
            // cannot be used to identify a parameter.
            e.name = r.name;
            // Leads from the natural value, the form in which defaults are held, to the unity
            // scale. GetDefValueU_Uni takes the result as 0 to 1 for a unipolar entry and as -1 to
            // 1 for a bipolar one, so the converter chosen for a row has to agree with the row's
            // bipolar flag.
            e.NatToUnity = r.natToUnity;
            // The opposite direction; GetMinValueN and GetMaxValueN call it with the ends of the
            // unity scale. The two directions are chosen separately for each row: tags 210 to 212
            // join S::NatToUnity_Identity with BEffectTRVGBusComp::UnityToNat_5Step, so one must
            // not be worked out from the name of the other.
            e.UnityToNat = r.unityToNat;
            // Some rows put a function with UnityToDisplay in its name here, for example tag 177
            // with BEffectTape::UnityToDisplay_TapeGain. In each of those rows the first converter
            // is S::NatToUnity_Identity. A row that is moved to a different natural scale
            // therefore needs a display function written for that scale as well.
            e.NatToDisplay = r.natToDisplay;
            // Leads back from the displayed number to the natural value. Rows with the same
            // forward function can differ here: tags 434 and 458 both show their value through
            // S::NatToDisplay_Real, but the first reads it back with DisplayToNat_Real_Unipolar
            // and the second with DisplayToNat_Real. Check both columns when a row is copied as a
            // pattern for a new one.
            e.DisplayToNat = r.displayToNat;
            // Belongs to the display form, not to the natural one. Tag 61 has the unit "Hz" and a
            // default of 1.0, and it is BFilterSimpleLP::NatToDisplay that turns this into the
            // number to be shown, so natural values must not be printed next to the unit without
            // conversion.
            e.unit = r.unit;
            // Tells the range helpers which unity scale the entry uses: -1 to 1 when set, 0 to 1
            // otherwise. It does not follow from the unit or the default: tags 152 and 164 both
            // have "%" but only 164 is bipolar, and tag 9 is bipolar although its default is 1.0.
            e.bipolar = r.bipolar;
            // 0 stands for no target. Several tags can share one target: 29 and 30 both hold 45,
            // and 287, 295 and 296 all hold 103. The mapping can therefore be followed from tag to
            // target, but not back from a target to a single tag.
            e.modTarget = r.modTarget;
            // The one field that code here writes again after the build, through
            // ReplaceDefaultValue. It is a copy of the number in the row, so the constant in kRows
            // remains as the built-in value. Nothing at this point compares it with the range that
            // GetMinValueN and GetMaxValueN report.
            e.defValue = r.defValue;
            // Null for tags that have no text key, such as 16, 296 and 479. Those can be reached
            // by number only, and code that compares keys has to test for null first.
            e.key = r.key;
            // Null for most rows, otherwise the address of one of the kAlt lists. Row and entry
            // share the list, so it needs static storage; a list that went away after the build
            // would leave the entry pointing at dead memory.
            e.altKeys = r.altKeys;
            // One pointer stands for all four: each row in kRows fills all of its converters or,
            // as tag 479 does, none. A row with only some of them would be judged by its
            // natToUnity alone, so this all-or-none rule has to be kept when rows are added.
            e.hasConversion = r.natToUnity != nullptr;
        }
        return t;
    }();
    // Hands out a writable reference to the shared array. Get passes an entry on as const, and
    // ReplaceDefaultValue is the only function here that writes through it. Any further writer
    // would change what holders of earlier Get references see.
    return entries;
}

// Blank entry that Get returns for a tag outside the array. It has static storage, so the
// reference stays valid after the call. It is const and lies outside the table, so
// ReplaceDefaultValue cannot reach it. A tag inside the array without a row has a blank entry of
// its own instead.
const BParProperties kEmpty{};

// Both ends count as inside: with lo 433 and hi 438, the values 433 and 438 are accepted and 439
// is not. With lo equal to hi it matches a single number, which the range list below uses for tags
// 149 and 168.
bool inRange(int v, int lo, int hi) noexcept { return v >= lo && v <= hi; }

// Effect type that owns an effect-parameter tag; 0 when the tag belongs to no single type.
int effectTypeOfTag(int t) noexcept {
    // One run of consecutive tags and its owner. lo and hi are both part of the run.
    // ParTagMatchesObject compares type with a single byte of an object code, so it has to lie
    // between 1 and 255; 0 is taken, as the answer for no owner.
    struct Range {
        int lo, hi, type;
    };
    // The runs are in rising order and do not overlap, so at most one can match a tag. A run may
    // cover numbers without a row: 25 to 63 includes 28, 40 and 63, which have blank entries yet
    // count as type 8. When a tag is added past the end of a run, hi has to grow with it, or the
    // tag is treated as having no owner.
    static constexpr Range kRanges[] = {
        {25, 63, 8},    {66, 67, 5},    {70, 71, 11},   {74, 78, 13},   {81, 86, 14},   {89, 92, 15},
        {95, 100, 16},  {103, 110, 17}, {113, 119, 18}, {122, 129, 19}, {132, 138, 20}, {141, 146, 21},
        {149, 149, 22}, {152, 155, 23}, {158, 161, 9},  {164, 165, 10}, {168, 168, 7},  {171, 174, 2},
        {177, 179, 24}, {182, 184, 25}, {187, 193, 26}, {196, 205, 27}, {208, 213, 28}, {216, 217, 3},
        {220, 226, 6},  {229, 231, 33}, {234, 242, 29}, {245, 254, 30}, {257, 263, 31}, {266, 272, 34},
        {275, 284, 32}, {287, 321, 12}, {333, 335, 39}, {338, 342, 38}, {345, 348, 37}, {351, 352, 46},
        {355, 359, 40}, {362, 370, 41}, {373, 386, 43}, {389, 393, 42}, {396, 399, 44}, {402, 408, 45},
    };
    // Linear search that stops at the first hit. Tag 173 passes over the runs up to 168 and stops
    // at 171 to 174 with type 2. Tag 300 gives 12, because the whole block from 287 to 321 has one
    // owner.
    for (const Range& r : kRanges)
        if (inRange(t, r.lo, r.hi))
            return r.type;
    // Reached by tags in the gaps and outside the runs, for example 20 to 22, 326 to 330 and
    // everything from 409 up. ParTagMatchesObject deals with the first two groups before it asks
    // for an owner, and takes 0 as no match for the rest.
    return 0;
}

} // namespace

// Finds the properties of a tag by direct index. Negative numbers and numbers from kNumEntries up
// get the blank kEmpty, so the caller receives a usable reference for any argument. For tags
// inside the range the reference leads into the shared table: a caller that keeps it will see a
// default that ReplaceDefaultValue changes later, and has to copy the entry if it wants the
// present state.
const BParProperties& BParProperties::Get(std::int32_t tag) noexcept {
    if (tag < 0 || tag >= kNumEntries)
        return kEmpty;
    // The earliest call builds the table here and so costs more than later ones, which only index
    // the array. The cast to an unsigned type gives the right index only because of the check
    // above; -1 would turn into a huge number.
    return table()[static_cast<std::size_t>(tag)];
}

// Gives the default in natural form, including any replacement made so far. A tag without a row or
// out of range gives the default of a blank entry, so the result alone cannot show that a tag is
// unknown. For the same default on a scale from 0 to 1, call GetDefValueU_Uni on the entry.
float BParProperties::GetDefaultValue(std::int32_t tag) noexcept { return Get(tag).defValue; }

// Looks up the display name, with a narrower range check than Get has: numbers below 1 and above
// parLastWithProperties are answered here without touching the table. For listed tags the pointer
// leads to a literal in kRows, so it stays valid and must not be freed.
const char* BParProperties::GetParameterName(BParTag tag) noexcept
{
    // Get would accept tag 0 and return its blank entry, so the lower bound of 1 is what gives 0
    // the fallback text. The upper bound is parLastWithProperties and not kNumEntries; a tag
    // appended past it would still be reported as unknown, even with a row in the table.
    if (tag < 1 || tag > parLastWithProperties)
        return "unknown";
    // A number within the limits that has no row passes the check too. Its name then comes
    // straight from the blank entry; the fallback text above is not used for it.
    return Get(tag).name;
}

// Translates a tag to its modulation target and uses -1 for no target. Tag 25 gives 27 and tag 3
// gives 14, while tag 2, whose row holds 0, gives -1.
std::int32_t BParProperties::GetAssociatedModTarget(BParTag tag) noexcept
{
    // Tags outside the limits get the same answer as listed tags without a target, so the caller
    // cannot tell these two cases apart by the result.
    if (tag < 1 || tag > parLastWithProperties)
        return -1;
    const std::int32_t target = Get(tag).modTarget;
    // The table and the callers use different marks for no target: 0 in a row, -1 in the result. A
    // plain 0 is therefore never returned, and a target numbered 0 could not be expressed in this
    // table.
    return target == 0 ? -1 : target;
}

// Gives the default on a scale from 0 to 1 for either polarity, going from the natural form
// through the unity form. It reads the current defValue, so a replaced default changes the result.
// Nothing is clamped here: if the converter returns a number outside its scale, the result lies
// outside 0 to 1 as well.
float BParProperties::GetDefValueU_Uni() const
{
    // Entries without a converter get the middle of the scale when bipolar and the bottom
    // otherwise; their defValue is not looked at. Tag 479 is bipolar, so it gives 0.5. The test
    // also keeps the call below from going through a null pointer.
    if (NatToUnity == nullptr)
        return bipolar ? 0.5f : 0.0f;
    // NatToUnity is a function pointer held in the entry, not a method of the class, so the work
    // done depends on the row. For tag 434 with its built-in default this calls
    // BEnvelopeBase::NatToUnity_A with 1.0.
    const float u = NatToUnity(defValue);
    // Squeezes -1 to 1 into 0 to 1: -1 becomes 0, 0 becomes 0.5, 0.5 becomes 0.75 and 1 stays 1. A
    // unipolar number is already on the wanted scale, and the same step would push its bottom end
    // up to 0.5.
    return bipolar ? u * 0.5f + 0.5f : u;
}

// Finds the natural value at the bottom of the range by converting that end of the unity scale, so
// no separate minimum is stored that could drift from the converter. The result is the smallest
// natural value only as long as the converter rises with its input.
float BParProperties::GetMinValueN() const
{
    // Without a converter the range is 0 to 1, together with the fallback in GetMaxValueN,
    // whatever the bipolar flag says. The test looks at UnityToNat itself and not at
    // hasConversion, because this is the pointer about to be called.
    if (UnityToNat == nullptr)
        return 0.0f;
    // The bipolar tag 164 starts at -1, the unipolar tag 152 at 0. Passing 0 for a bipolar entry
    // would give the centre of its range instead of the bottom, and passing -1 for a unipolar one
    // would leave the scale from 0 to 1 that it uses.
    return UnityToNat(bipolar ? -1.0f : 0.0f);
}

// The top of the scale is 1 for both polarities, so the bipolar flag is not consulted. With no
// converter the answer is 1.0, which makes the range of tag 479 run from 0 to 1 when taken with
// GetMinValueN.
float BParProperties::GetMaxValueN() const { return UnityToNat == nullptr ? 1.0f : UnityToNat(1.0f); }

// Splits a script control tag into slot, control type and index within the slot. Each kind has one
// block of tags that starts at kind.base and holds kScriptSlots groups of kScriptControlsPerSlot
// tags, so the parts come from a division and a remainder. All three outputs are written on both
// paths: the parts together with true, or -1 together with false. The properties table is not
// involved, so a tag needs no entry there to be split.
bool BParProperties::getScriptControlInfo(std::int32_t tag, int& scriptSlot, int& controlType, int& controlIndex) noexcept
{
    // Tries the blocks in the order of kScriptControlKinds and takes the first one that contains
    // the tag. As long as the blocks do not overlap, their order has no effect on the answer; if
    // two did overlap, the earlier one would win.
    for (const ScriptControlKind& kind : kScriptControlKinds) {
        // A tag below the base would give a negative offset, which passes the upper-bound test
        // further down and would yield a negative slot or index. It is dropped first for that
        // reason. The loop goes on instead of stopping, so the bases need not be sorted.
        if (tag < kind.base)
            continue;
        // Position inside the block, counted from 0. The first tag of the block, equal to the
        // base, has offset 0 and belongs to slot 0 with index 0.
        const std::int32_t offset = tag - kind.base;
        // The block holds slots times controls tags, so the last offset that belongs to it is one
        // less than the product. A tag past the end may still lie in the block of another kind, so
        // a miss here leads to the next pass and not to a failure.
        if (offset < kScriptSlots * kScriptControlsPerSlot) {
            // Integer division gives the slot, and the remainder taken below gives the control. If
            // a slot had 10 controls, offset 23 would give slot 2 and index 3, while offset 9
            // would still be slot 0 with index 9. The way back is base plus slot times
            // kScriptControlsPerSlot plus index, so a change of that constant moves the tags of
            // all slots after the first.
            scriptSlot = offset / kScriptControlsPerSlot;
            // Taken from the list entry and not from its position in the list, so entries can be
            // reordered without changing the type numbers that callers receive.
            controlType = kind.controlType;
            controlIndex = offset % kScriptControlsPerSlot;
            return true;
        }
    }
    // Overwrites whatever the caller passed in, so numbers left from an earlier call cannot be
    // mistaken for a match. The success path cannot produce -1 for slot or index, because the
    // offset there is never negative.
    scriptSlot = controlType = controlIndex = -1;
    return false;
}

// Gives access to the constant rows, for code that wants to walk the listed tags without meeting
// the blank entries of the table. The rows are the built-in data: their defValue is the original
// one even after ReplaceDefaultValue has changed the entry for that tag. The array is owned here
// and lasts for the whole program, so the caller must not free it.
const BParProperties::Row* BParProperties::Rows(int& count) noexcept
{
    // Counts rows, not tag numbers: the last row has tag 479, but because of the gaps there are
    // fewer rows than that. The list has no end marker, so a loop over the returned pointer has to
    // stop at this count.
    count = static_cast<int>(std::size(kRows));
    // The rows are in rising order of tag, but a position in the array is not a tag: the row at
    // position 0 has tag 2. Code that walks them has to read the tag from the row.
    return kRows;
}

// Finds a tag by its primary key and returns parTagNone when no row has it. The rows are scanned
// from the start on each call, so a caller that needs the same key often does better to keep the
// tag. To accept the alternative keys too, a caller has to walk the altKeys lists itself.
BParTag BParProperties::FindTagByKey(const char* key) noexcept {
    // strcmp must not be given a null pointer, so a missing key is answered in the same way as an
    // unknown one before the scan starts.
    if (key == nullptr)
        return parTagNone;
    // The null test comes first because rows such as 16 and 321 have no key to compare. The
    // comparison is exact and sensitive to case: "cutoff" finds tag 25 and not tag 61, whose key
    // is "cutoffLP", and "cutofflp" finds nothing.
    for (const Row& r : kRows)
        if (r.key != nullptr && std::strcmp(r.key, key) == 0)
            return static_cast<BParTag>(r.tag);
    // Display names do not count as keys, so "Cutoff", the name shown for tag 25, ends here
    // although "cutoff" would have been found.
    return parTagNone;
}

// Changes the default of one tag for the rest of the run. It returns false and leaves the table as
// it was when the tag is out of range or its entry is blank. The value is stored as given and is
// taken to be in natural form, so a caller that holds a unity or display value has to convert it
// first, for example with the entry's own UnityToNat.
bool BParProperties::ReplaceDefaultValue(std::int32_t tag, float value) noexcept {
    // Get would answer such a tag with kEmpty, but that object is const and stands for all
    // out-of-range tags at once. The check is therefore made again here, and the table is used
    // directly.
    if (tag < 0 || tag >= kNumEntries)
        return false;
    // Bound by reference so that the store below lands in the shared table; a copy would lose the
    // change on return. If this is the earliest use, table() builds the array first, so a
    // replacement cannot be overwritten by a later build from kRows.
    BParProperties& e = table()[static_cast<std::size_t>(tag)];
    // Refuses blank entries, so a number without a parameter keeps its blank defaults. Otherwise
    // GetDefaultValue would start to report a chosen value for a tag that stands for nothing, and
    // the caller would be told that the change had worked.
    if (e.IsEmpty())
        return false;
    // Takes effect at once for GetDefaultValue, for GetDefValueU_Uni and for references obtained
    // earlier from Get. The previous number is not kept in the table, but the built-in one can
    // still be read through Rows, which is the way to restore it.
    e.defValue = value;
    return true;
}

// Tells whether a parameter tag applies to the kind of object that code describes. The code packs
// three bytes: bits 16 to 23 choose the case, bits 8 to 15 hold the type and bits 0 to 7 the
// subtype. 0x010200 splits into 1, 2 and 0, so tag 434 matches, while tag 441, which wants subtype
// 2, does not. Tags that occur in no case, such as 411, give false for every code.
bool BParProperties::ParTagMatchesObject(BParTag tag, int code) noexcept {
    // -1 (no object) has category 0xFF and so matches nothing.
    const int c = (code >> 16) & 0xFF;
    // The mask removes the case number that is still above this byte after the shift: 0x040800
    // shifted by 8 is 0x0408, and the mask leaves 8. Without it, no comparison with a type number
    // would hold for cases 1 to 4.
    const int t = (code >> 8) & 0xFF;
    // Only tags 433 to 438 and 441 to 443 look at this byte; the other tests accept any value in
    // it. Tag 449, for example, matches both 0x010100 and 0x010103.
    const int s = code & 0xFF;
    // Plain integer copy of the tag, so that it can be handed to inRange and compared with the
    // numbers below. They are the same numbers as in the first column of kRows, so renumbering a
    // row means changing them here as well.
    const int T = tag;
    // Each case returns on all of its paths, so none runs on into the next. Bits above 23 were
    // masked away before, so 0x1040800 is treated like 0x040800.
    switch (c) {
    // The tag chooses the group first, and then the type byte alone, or type and subtype, decides.
    // Once a tag is in a group the later lines are not tried. The groups have no tag in common, so
    // their order has no effect on the result.
    case 1:
        // Tags 433 to 438 need type 2 with subtype 0. The group after this one has the same type
        // and differs only in the subtype, so a test of the type alone would accept both sets of
        // tags for either object.
        if (inRange(T, 433, 438))
            return t == 2 && s == 0;
        // Needs type 2 with subtype 2: 0x010202 accepts "decay1", "break" and "decay2", but not
        // "decay", which is tag 436 in the group above. Tags 439 and 440 are in neither group and
        // end as false on the last line of this case.
        if (inRange(T, 441, 443))
            return t == 2 && s == 2;
        // A group of one tag, "glide_coef", for type 5 with any subtype: 0x010500 accepts it and
        // 0x010200 does not.
        if (T == 446)
            return t == 5;
        // Tags 449 to 455, whose keys begin with "lfo_", need type 1. An object of that type also
        // gets 464, 465 and 469, which the last line of this case accepts for any type.
        if (inRange(T, 449, 455))
            return t == 1;
        // Tags 458 to 461 need type 4, so 0x010400 accepts "envf_attack" and refuses "attack", tag
        // 434, which belongs to type 2.
        if (inRange(T, 458, 461))
            return t == 4;
        // These three hold for any type in this case, even for a type without a group above. Other
        // tags end as false here: 431 and 472 are not matched, although their keys begin with
        // "intmod_" just like those of 464 and 465.
        return T == 464 || T == 465 || T == 469;
    // Only "mod_target_intensity" is accepted here, and neither type nor subtype matters. Tag 469
    // is the one tag that matches in more than one case, here and in case 1, so a caller cannot
    // work out the category from the tag alone.
    case 2:
        return T == 469;
    // Tags 2 to 16 are accepted whatever the type byte holds, so the answer is not narrowed to a
    // particular type: tag 13 matches 0x030000 and 0x030500 alike.
    case 3:
        return inRange(T, 2, 16);
    // Works in two steps: tags common to all types are accepted first, then the rest have to
    // belong to the type in the code. The braces give owner a scope of its own; without them the
    // jump to default would cross its initialisation, which C++ does not allow.
    case 4: {
        // These tags, among them the two "On" switches and the output gains, lie outside the runs
        // in effectTypeOfTag. Without this line they would get owner 0 and be refused for each
        // type. Tags 23 and 24 are not part of the group and are refused below.
        if (inRange(T, 20, 22) || inRange(T, 326, 330))
            return true;
        // Tag 26 gives 8 and tag 174 gives 2. A tag number in a gap between the runs, such as 68,
        // gives 0.
        const int owner = effectTypeOfTag(T);
        // The test against 0 matters for codes whose type byte is 0: tag 411 has no owner, and
        // with 0x040000 a bare comparison would find 0 equal to 0 and accept it. With 0x040800,
        // tag 25 has owner 8 and matches, while tag 66 has owner 5 and does not.
        return owner != 0 && owner == t;
    }
    // Covers 0 and the numbers from 5 up, including the 0xFF that comes from -1. A new category
    // accepts no tag until it is given a case of its own.
    default:
        return false;
    }
}
