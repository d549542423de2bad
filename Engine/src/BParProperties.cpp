/*
 * Describes engine parameters by numeric tag: text key, display name, unit, modulation target and
 * default value. A constant row list is the source; on first use it is spread into an array
 * indexed by tag, which the lookups by tag read and in which defaults can be replaced at run time.
 * Lookup by key searches the constant rows instead, so replaced defaults do not touch it. A
 * separate check decides from a packed object code whether a tag belongs to that kind of object,
 * using hard-coded tag ranges that must be kept in step with the rows.
 */
#include "Engine/BParProperties.h"

#include <array>
#include <cstring>

namespace {

// The constant source of one table entry. The strings are literals that live as long as the
// program, so the table copies just the pointers and owns nothing.
struct Row {
    // Doubles as the index into the table, so it must lie from 0 to kNumEntries - 1 and be unique:
    // of two rows with the same tag, the later would overwrite the earlier in the table.
    std::int32_t tag;
    // The text FindTagByKey compares. Null marks a tag that has no text form, such as 16 or 296,
    // and can be reached by number alone.
    const char* key;
    // Display text, not an identifier: "Attack" stands for tags 171, 182, 189 and others, so a
    // name cannot be turned back into a tag.
    const char* name;
    // Label for display; an empty string means that no unit is shown in the row. It does not tell
    // the scale of defValue.
    const char* unit;
    // Does not imply a default of zero: speed (tag 9) is bipolar with 1.0, and break (tag 442)
    // with -1.0.
    bool bipolar;
    // Several tags may share one target: 26, 31 and 32 all carry 28, and 33 to 35 carry 46. A
    // target therefore does not lead back to a single tag.
    std::int32_t modTarget;
    // Held in the parameter's own internal scale, which differs between rows with the same unit:
    // cutoff (tag 25, "Hz") has 0.4, while freq1 (tag 50, "Hz") has 250. Check the neighbouring
    // rows before adding or changing a default.
    float defValue;
};

// Every filled entry; tags that are not listed have an empty entry.
constexpr Row kRows[] = {
    {2, "smooth", "Smooth", "%", false, 0, 1.0f},
    {3, "formant", "Formant", "st.", true, 14, 0.0f},
    {4, "form", "Form", "%", false, 11, 0.0f},
    {5, "position", "Position", "%", false, 12, 0.0f},
    {6, "inharmonic", "Inharmonic", "%", false, 13, 0.5f},
    {7, "phase", "Phase", "%", false, 0, 0.0f},
    {8, "phase_random", "Ph. Rand", "%", false, 0, 0.0f},
    {9, "speed", "Speed", "%", true, 17, 1.0f},
    {10, "grain_length", "Grain", "ms", false, 15, 6.0f},
    {11, "slice_attack", "Sl.Atk", "ms", false, 0, 3.0f},
    {12, "slice_release", "Sl.Rls", "ms", false, 0, 12.5f},
    {13, "transient_size", "Tr.Size", "samples", false, 0, 2048.0f},
    {14, "tm_envelope_order", "Env.Order", "", false, 0, 0.25f},
    {15, "tm_envelope_factor", "Frm.Shift", "%", true, 0, 0.0f},
    {16, nullptr, "CPU Usage (SRC)", "%", false, 0, 1.0f},
    {20, "insert_effect_on", "On", "", false, 0, 0.0f},
    {21, "insert_effect_output_gain", "Output", "dB", false, 0, 1.0f},
    {22, nullptr, "CPU Usage (FX)", "%", false, 0, 1.0f},
    {25, "cutoff", "Cutoff", "Hz", false, 27, 0.4f},
    {26, "resonance", "Reso", "%", false, 28, 0.0f},
    {27, "filter_ingain", "Gain", "dB", false, 0, 0.0f},
    {29, "filter_shiftB", "Shift 2", "st.", false, 45, 0.0f},
    {30, "filter_shiftC", "Shift 3", "st.", false, 45, 0.0f},
    {31, "filter_resB", "Reso 2", "%", false, 28, 0.0f},
    {32, "filter_resC", "Reso 3", "%", false, 28, 0.0f},
    {33, "filter_typeA", "Type 1", "l-b-h", false, 46, 0.0f},
    {34, "filter_typeB", "Type 2", "l-b-h", false, 46, 0.0f},
    {35, "filter_typeC", "Type 3", "l-b-h", false, 46, 0.0f},
    {36, "filter_bypA", "Amt 1", "%", false, 47, 0.0f},
    {37, "filter_bypB", "Amt 2", "%", false, 47, 0.0f},
    {38, "filter_bypC", "Amt 3", "%", false, 47, 0.0f},
    {39, "filter_gain", "Gain", "%", false, 0, 0.5f},
    {42, "multi_svf_bw", "B.Width", "Oct", false, 29, 0.5f},
    {45, "talk", "Talk", "%", false, 30, 0.5f},
    {46, "sharp", "Sharp", "%", false, 32, 0.5f},
    {47, "frm_size", "Size", "%", false, 31, 0.5f},
    {50, "freq1", "Freq 1", "Hz", false, 34, 2.5e+02f},
    {51, "bw1", "Bandw 1", "oct.", false, 35, 0.5f},
    {52, "gain1", "Gain 1", "dB", true, 36, 0.0f},
    {53, "freq2", "Freq 2", "Hz", false, 37, 1.45e+03f},
    {54, "bw2", "Bandw 2", "oct.", false, 38, 0.5f},
    {55, "gain2", "Gain 2", "dB", true, 39, 0.0f},
    {56, "freq3", "Freq 3", "Hz", false, 40, 7.5e+03f},
    {57, "bw3", "Bandw 3", "oct.", false, 41, 0.5f},
    {58, "gain3", "Gain 3", "dB", true, 42, 0.0f},
    {61, "cutoffLP", "Cutoff LP", "Hz", false, 50, 1.0f},
    {62, "cutoffHP", "Cutoff HP", "Hz", false, 51, 0.0f},
    {66, "morph", "Morph", "%", false, 61, 1.0f},
    {67, "dry", "Amount", "%", false, 62, 1.0f},
    {70, "drive", "Drive", "%", false, 58, 0.25f},
    {71, "damping", "Damping", "%", false, 0, 0.0f},
    {74, "shr_tone", "Tone", "%", false, 65, 0.37f},
    {75, "shr_drive", "Drive", "%", false, 66, 0.79f},
    {76, "shr_bass", "Bass", "%", false, 0, 0.5f},
    {77, "shr_bright", "Bright", "%", false, 0, 0.5f},
    {78, "shr_clean", "Clean", "%", false, 0, 0.0f},
    {81, "rt_speed", "Speed", "", false, 0, 0.0f},
    {82, "rt_balance", "Balance", "%", false, 0, 0.5f},
    {83, "rt_accel_hi", "Accel Trbl", "%", false, 0, 0.3f},
    {84, "rt_accel_lo", "Accel Bass", "%", false, 0, 0.2f},
    {85, "rt_distance", "Distance", "%", false, 0, 0.3f},
    {86, "rt_mix", "Wet", "dB", false, 0, 1.0f},
    {89, "sm_volume", "Volume", "%", false, 0, 0.75f},
    {90, "sm_treble", "Treble", "%", false, 0, 0.3f},
    {91, "sm_mid", "Mid", "%", false, 0, 0.5f},
    {92, "sm_bass", "Bass", "%", false, 0, 0.4f},
    {95, "hk_prevolume", "PreAmp", "%", false, 0, 0.5f},
    {96, "hk_master", "Master", "%", false, 0, 0.5f},
    {97, "hk_presence", "Presence", "%", false, 0, 0.5f},
    {98, "hk_treble", "Treble", "%", false, 0, 0.5f},
    {99, "hk_mid", "Mid", "%", false, 0, 0.5f},
    {100, "hk_bass", "Bass", "%", false, 0, 0.5f},
    {103, "tl_pregainrhythm", "Rhythm", "%", false, 0, 0.5f},
    {104, "tl_pregainlead", "Lead", "%", false, 0, 0.5f},
    {105, "tl_bass", "Bass", "%", false, 0, 0.5f},
    {106, "tl_mid", "Mid", "%", false, 0, 0.5f},
    {107, "tl_treble", "Treble", "%", false, 0, 0.5f},
    {108, "tl_postgain", "Post Gain", "%", false, 0, 0.5f},
    {109, "tl_resonance", "Reso", "%", false, 0, 0.5f},
    {110, "tl_presence", "Presence", "%", false, 0, 0.5f},
    {113, "cu_normalvolume", "Norm Vol", "%", false, 0, 0.5f},
    {114, "cu_brilliantvolume", "Brill Vol", "%", false, 0, 0.5f},
    {115, "cu_bass", "Bass", "%", false, 0, 0.5f},
    {116, "cu_treble", "Treble", "%", false, 0, 0.5f},
    {117, "cu_tonecut", "Tone Cut", "%", false, 0, 0.5f},
    {118, "cu_tremolospeed", "Trem Sp", "%", false, 0, 0.5f},
    {119, "cu_tremolodepth", "Trem Dpt", "%", false, 0, 0.5f},
    {122, "fe_prenormal", "Norm Pre", "%", false, 0, 0.5f},
    {123, "fe_preoverdrive", "Ovrd Pre", "%", false, 0, 0.5f},
    {124, "fe_master", "Master", "%", false, 0, 0.5f},
    {125, "fe_presence", "Presence", "%", false, 0, 0.5f},
    {126, "fe_depth", "Depth", "%", false, 0, 0.5f},
    {127, "fe_treble", "Treble", "%", false, 0, 0.5f},
    {128, "fe_mid", "Mid", "%", false, 0, 0.5f},
    {129, "fe_bass", "Bass", "%", false, 0, 0.5f},
    {132, "ly_volume", "Volume", "%", false, 0, 0.5f},
    {133, "ly_distortion", "Distortion", "%", false, 0, 0.5f},
    {134, "ly_filter", "Filter", "%", false, 0, 0.5f},
    {135, "ly_bass", "Bass", "%", false, 0, 0.5f},
    {136, "ly_balls", "Balls", "%", false, 0, 0.5f},
    {137, "ly_treble", "Treble", "%", false, 0, 0.5f},
    {138, "ly_tone", "Tone", "%", false, 0, 0.5f},
    {141, "bk_volume", "Volume", "%", false, 0, 0.5f},
    {142, "bk_tone", "Tone", "%", false, 0, 0.5f},
    {143, "bk_drive", "Drive", "%", false, 0, 0.5f},
    {144, "bk_bass", "Bass", "%", false, 0, 0.5f},
    {145, "bk_mid", "Mid", "%", false, 0, 0.5f},
    {146, "bk_treble", "Treble", "%", false, 0, 0.5f},
    {149, "yw_pedal", "Pedal", "%", false, 55, 0.5f},
    {152, "cb_size", "Size", "%", false, 0, 0.75f},
    {153, "cb_air", "Air", "%", false, 0, 0.3f},
    {154, "cb_treble", "Treble", "%", true, 0, 0.0f},
    {155, "cb_bass", "Bass", "%", true, 0, 0.0f},
    {158, "bits", "Bits", "bits", false, 92, 0.5f},
    {159, "frequency", "S.Rate", "Hz", false, 93, 0.1f},
    {160, "noiseLevel", "Noise", "dB", false, 94, 0.0f},
    {161, "noiseColor", "N.Color", "", false, 0, 0.2f},
    {164, "stereo", "Spread", "%", true, 86, 0.0f},
    {165, "stereo_pan", "Pan", "", true, 3, 0.0f},
    {168, "shape", "Satur", "", true, 89, 0.0f},
    {171, "comp_attack", "Attack", "ms", false, 0, 5e+01f},
    {172, "comp_decay", "Release", "ms", false, 0, 3e+02f},
    {173, "threshold", "Thresh", "dB", false, 0, -24.0f},
    {174, "ratio", "Ratio", "", false, 0, 0.25f},
    {177, "tape_gain", "Gain", "dB", false, 81, 0.0f},
    {178, "tape_warmth", "Warmth", "dB", false, 82, 0.5f},
    {179, "tape_rolloff", "HF Rolloff", "Hz", false, 83, 1.0f},
    {182, "trans_atk", "Attack", "%", false, 0, 0.5f},
    {183, "trans_sus", "Sustain", "%", false, 0, 0.5f},
    {184, "trans_gain", "Input", "dB", false, 0, 0.5f},
    {187, "fbcomp_ingain", "Input", "dB", false, 0, 0.34f},
    {188, "fbcomp_makeupgain", "Makeup", "dB", false, 0, 0.84f},
    {189, "fbcomp_atk", "Attack", "ms", false, 0, 0.39875662f},
    {190, "fbcomp_rel", "Release", "ms", false, 0, 0.13043478f},
    {191, "fbcomp_ratio", "Ratio", "", false, 0, 0.15789473f},
    {192, "fbcomp_mix", "Mix", "%", false, 0, 1.0f},
    {193, "fbcomp_kettlor_macro", "Amount", "%", false, 0, 0.0f},
    {196, "trvgeq_lf_gain", "LF Gain", "dB", false, 69, 0.5f},
    {197, "trvgeq_lf_freq", "LF Frq", "Hz", false, 70, 0.5f},
    {198, "trvgeq_lmf_gain", "LMF Gain", "dB", false, 71, 0.5f},
    {199, "trvgeq_lmf_freq", "LMF Frq", "Hz", false, 72, 0.5f},
    {200, "trvgeq_lmf_q", "LMF Q", "", false, 73, 0.5f},
    {201, "trvgeq_hmf_gain", "HMF Gain", "dB", false, 74, 0.5f},
    {202, "trvgeq_hmf_freq", "HMF Frq", "Hz", false, 75, 0.5f},
    {203, "trvgeq_hmf_q", "HMF Q", "", false, 76, 0.5f},
    {204, "trvgeq_hf_gain", "HF Gain", "dB", false, 77, 0.5f},
    {205, "trvgeq_hf_freq", "HF Frq", "Hz", false, 78, 0.5f},
    {208, "tvbcomp_threshold", "Threshold", "dB", false, 0, 0.5f},
    {209, "tvbcomp_makeup", "Makeup", "dB", false, 0, 0.2f},
    {210, "tvbcomp_attack", "Attack", "ms", false, 0, 0.5f},
    {211, "tvbcomp_release", "Release", "ms", false, 0, 0.5f},
    {212, "tvbcomp_ratio", "Ratio", "", false, 0, 0.5f},
    {213, "tvbcomp_mix", "Mix", "%", false, 0, 1.0f},
    {216, "lim_in_gain", "In Gain", "dB", true, 0, 0.0f},
    {217, "lim_release", "Release", "ms", false, 0, 2e+01f},
    {220, "sp_offset_distance", "Dist", "%", false, 97, 0.0f},
    {221, "sp_offset_azimuth", "Angle", "∞", true, 98, 0.0f},
    {222, "sp_offset_x", "X Shift", "%", true, 99, 0.0f},
    {223, "sp_offset_y", "Y Shift", "%", true, 100, 0.0f},
    {224, "sp_lfe_volume", "LFE", "dB", true, 0, 0.0f},
    {225, "sp_size", "Size", "%", false, 0, 1.0f},
    {226, "sp_divergence", "Diverg", "%", false, 0, 0.75f},
    {229, "hilbertlimiter_threshold", "Threshold", "dB", false, 0, 1.0f},
    {230, "hilbertlimiter_release", "Release", "ms", false, 0, 0.0f},
    {231, "hilbertlimiter_ceiling", "Ceiling", "dB", false, 0, 1.0f},
    {234, "swirlo_rate", "Rate", "Hz", false, 0, 0.5f},
    {235, "swirlo_center", "Center", "Hz", false, 0, 0.5f},
    {236, "swirlo_spread", "Spread", "%", false, 0, 0.5f},
    {237, "swirlo_feedback", "Feedback", "%", false, 0, 0.0f},
    {238, "swirlo_mix", "Mix", "%", false, 0, 1.0f},
    {239, "swirlo_notches", "Notches", "", false, 0, 0.0f},
    {240, "swirlo_amount", "Amount", "%", false, 0, 1.0f},
    {241, "swirlo_stereo", "Stereo", "%", false, 0, 0.5f},
    {242, "swirlo_modmix", "Mod Mix", "%", false, 0, 0.0f},
    {245, "shimra_amount", "Amount", "%", false, 0, 1.0f},
    {246, "shimra_pitch", "Pitch", "", false, 0, 0.5f},
    {247, "shimra_rate", "Rate", "Hz", false, 0, 0.5f},
    {248, "shimra_width", "Width", "%", false, 0, 0.0f},
    {249, "shimra_mix", "Mix", "%", false, 0, 1.0f},
    {250, "shimra_voices", "Voices", "", false, 0, 0.0f},
    {251, "shimra_feedback", "Feedback", "%", false, 0, 0.0f},
    {252, "shimra_damping", "Damping", "%", false, 0, 0.0f},
    {253, "shimra_detune", "Detune", "%", false, 0, 0.0f},
    {254, "shimra_offset", "Offset", "%", false, 0, 0.0f},
    {257, "ensora_amount", "Amount", "%", false, 0, 0.4949495f},
    {258, "ensora_rate", "Rate", "Hz", false, 0, 0.0f},
    {259, "ensora_delay", "Delay", "", false, 0, 0.18f},
    {260, "ensora_voices", "Voices", "", false, 0, 0.0f},
    {261, "ensora_width", "Width", "%", false, 0, 0.5f},
    {262, "ensora_feedback", "Feedback", "%", false, 0, 0.0f},
    {263, "ensora_mix", "Mix", "%", false, 0, 1.0f},
    {266, "boostane_input_trim", "Input", "dB", false, 0, 0.5f},
    {267, "boostane_saturation", "Saturate", "", false, 0, 0.0f},
    {268, "boostane_compressor", "Compress", "", false, 0, 0.0f},
    {269, "boostane_character", "Character", "", false, 0, 0.0f},
    {270, "boostane_mix", "Mix", "%", false, 0, 1.0f},
    {271, "boostane_attack", "Attack", "", false, 0, 0.36666667f},
    {272, "boostane_release", "Release", "", false, 0, 0.44444445f},
    {275, "coredsp_knob1", "Knob 1", "%", false, 0, 0.5f},
    {276, "coredsp_knob2", "Knob 2", "%", false, 0, 0.5f},
    {277, "coredsp_knob3", "Knob 3", "%", false, 0, 0.5f},
    {278, "coredsp_knob4", "Knob 4", "%", false, 0, 0.5f},
    {279, "coredsp_knob5", "Knob 5", "%", false, 0, 0.5f},
    {280, "coredsp_knob6", "Knob 6", "%", false, 0, 0.5f},
    {281, "coredsp_knob7", "Knob 7", "%", false, 0, 0.5f},
    {282, "coredsp_knob8", "Knob 8", "%", false, 0, 0.5f},
    {283, "coredsp_knob9", "Knob 9", "%", false, 0, 0.5f},
    {284, "coredsp_knob10", "Knob 10", "%", false, 0, 0.5f},
    {287, "sendlevel_0", "Level 1", "dB", false, 103, 1.0f},
    {288, "sendlevel_1", "Level 2", "dB", false, 104, 1.0f},
    {289, "sendlevel_2", "Level 3", "dB", false, 105, 1.0f},
    {290, "sendlevel_3", "Level 4", "dB", false, 106, 1.0f},
    {291, "sendlevel_4", "Level 5", "dB", false, 107, 1.0f},
    {292, "sendlevel_5", "Level 6", "dB", false, 108, 1.0f},
    {293, "sendlevel_6", "Level 7", "dB", false, 109, 1.0f},
    {294, "sendlevel_7", "Level 8", "dB", false, 110, 1.0f},
    {295, "sendlevel_0_and_1", "Send Reverb", "dB", false, 103, 1.0f},
    {296, nullptr, "Level 1", "dB", false, 103, 1.0f},
    {297, nullptr, "Level 2", "dB", false, 104, 1.0f},
    {298, nullptr, "Level 3", "dB", false, 105, 1.0f},
    {299, nullptr, "Level 4", "dB", false, 106, 1.0f},
    {300, nullptr, "Level 5", "dB", false, 107, 1.0f},
    {301, nullptr, "Level 6", "dB", false, 108, 1.0f},
    {302, nullptr, "Level 7", "dB", false, 109, 1.0f},
    {303, nullptr, "Level 8", "dB", false, 110, 1.0f},
    {304, "sclevel_bus00", "SC Level 1", "dB", false, 111, 1.0f},
    {305, "sclevel_bus01", "SC Level 2", "dB", false, 112, 1.0f},
    {306, "sclevel_bus02", "SC Level 3", "dB", false, 113, 1.0f},
    {307, "sclevel_bus03", "SC Level 4", "dB", false, 114, 1.0f},
    {308, "sclevel_bus04", "SC Level 5", "dB", false, 115, 1.0f},
    {309, "sclevel_bus05", "SC Level 6", "dB", false, 116, 1.0f},
    {310, "sclevel_bus06", "SC Level 7", "dB", false, 117, 1.0f},
    {311, "sclevel_bus07", "SC Level 8", "dB", false, 118, 1.0f},
    {312, "sclevel_bus08", "SC Level 9", "dB", false, 119, 1.0f},
    {313, "sclevel_bus09", "SC Level 10", "dB", false, 120, 1.0f},
    {314, "sclevel_bus10", "SC Level 11", "dB", false, 121, 1.0f},
    {315, "sclevel_bus11", "SC Level 12", "dB", false, 122, 1.0f},
    {316, "sclevel_bus12", "SC Level 13", "dB", false, 123, 1.0f},
    {317, "sclevel_bus13", "SC Level 14", "dB", false, 124, 1.0f},
    {318, "sclevel_bus14", "SC Level 15", "dB", false, 125, 1.0f},
    {319, "sclevel_bus15", "SC Level 16", "dB", false, 126, 1.0f},
    {320, "sclevel_pgm", "SC Level PGM", "dB", false, 127, 1.0f},
    {321, nullptr, "SC Level PGM", "dB", false, 0, 1.0f},
    {326, "send_effect_on", "On", "", false, 0, 0.0f},
    {327, "send_effect_output_gain", "Return", "dB", false, 0, 1.0f},
    {328, "send_effect_output_gain_12", "Return", "dB", false, 0, 1.0f},
    {329, "send_effect_dry_level", "Dry", "dB", false, 0, 1.0f},
    {330, nullptr, "CPU Usage (FX)", "%", false, 0, 1.0f},
    {333, "ch_depth", "Depth", "%", false, 0, 0.75f},
    {334, "ch_speed", "Speed", "Hz", false, 0, 0.85f},
    {335, "ch_phase", "Phase", "∞", false, 0, 0.85f},
    {338, "fl_depth", "Depth", "%", false, 0, 0.5f},
    {339, "fl_speed", "Speed", "Hz", false, 0, 0.5f},
    {340, "fl_phase", "Phase", "∞", false, 0, 0.25f},
    {341, "fl_feedback", "Feedb", "%", false, 0, 0.5f},
    {342, "fl_color", "Colour", "", false, 0, 1.5f},
    {345, "ph_depth", "Depth", "%", false, 0, 0.5f},
    {346, "ph_speed", "Speed", "Hz", false, 0, 0.6f},
    {347, "ph_phase", "Phase", "deg.", false, 0, 0.5f},
    {348, "ph_feedback", "Feedb", "%", false, 0, 0.25f},
    {351, "gn_gain", "Gain", "dB", false, 0, 1.0f},
    {352, "volume_12", "Gain", "dB", false, 0, 1.0f},
    {355, "rv_predelay", "Pre Dly", "ms", false, 0, 25.0f},
    {356, "rv_size", "Size", "%", false, 0, 0.75f},
    {357, "rv_colour", "Colour", "", false, 0, 0.5f},
    {358, "rv_stereo", "Stereo", "%", false, 0, 0.8f},
    {359, "rv_damping", "Damping", "%", false, 0, 0.5f},
    {362, "glr_revtime", "Time", "%", false, 0, 0.5f},
    {363, "glr_size", "Size", "%", false, 0, 0.5f},
    {364, "glr_damp", "Damping", "%", false, 0, 0.5f},
    {365, "glr_mod", "Mod", "%", false, 0, 0.5f},
    {366, "glr_diff", "Diff", "%", false, 0, 0.5f},
    {367, "glr_predly", "PreDelay", "%", false, 0, 0.0f},
    {368, "glr_highcut", "HighCut", "%", false, 0, 0.0f},
    {369, "glr_lowshelf", "LowShelf", "%", false, 0, 0.0f},
    {370, "glr_stereo", "Stereo", "%", false, 0, 1.0f},
    {373, "mrd_time", "Time", "ms", false, 0, 5e+02f},
    {374, "mrd_feedback", "Feedback", "%", false, 0, 0.46f},
    {375, "mrd_locut", "LowCut", "Hz", false, 0, 0.0f},
    {376, "mrd_hicut", "HighCut", "Hz", false, 0, 0.95f},
    {377, "mrd_saturation", "Satur.", "%", false, 0, 0.1f},
    {378, "mrd_tapeage", "Tape Age", "%", false, 0, 0.25f},
    {379, "mrd_tapeflutter", "Flutter", "%", false, 0, 0.3f},
    {380, "mrd_quality", "Quality", "", false, 0, 1.0f},
    {381, "mrd_depth", "Depth", "%", false, 0, 0.0f},
    {382, "mrd_rate", "Rate", "Hz", false, 0, 0.1f},
    {383, "mrd_bbdtype", "BBD type", "", false, 0, 1.0f},
    {384, "mrd_diffamount", "Amount", "%", false, 0, 0.5f},
    {385, "mrd_diffsize", "Size", "", false, 0, 0.5f},
    {386, "mrd_diffmovement", "Mod.", "", false, 0, 0.5f},
    {389, "pr_decay", "Decay", "%", false, 0, 0.5f},
    {390, "pr_lowshelf", "Lo Shelf", "dB", false, 0, 0.16363636f},
    {391, "pr_hidamp", "Hi Damp", "Hz", false, 0, 0.5f},
    {392, "pr_predelay", "Pre Dly", "ms", false, 0, 0.0f},
    {393, "pr_stereo", "Stereo", "%", false, 0, 1.0f},
    {396, "dl_time", "Time", "ms", false, 0, 5e+02f},
    {397, "dl_damping", "Damping", "%", false, 0, 0.2f},
    {398, "dl_pan", "Pan", "%", false, 0, 0.2f},
    {399, "dl_feedback", "Feedb", "%", false, 0, 0.4f},
    {402, "irc_predelay", "Pre Dly", "ms", false, 0, 0.0f},
    {403, "irc_length_ratio_er", "IR Size", "%", false, 0, 1.0f},
    {404, "irc_freq_lowpass_er", "LowPass", "Hz", false, 0, 2e+04f},
    {405, "irc_freq_highpass_er", "HighPass", "Hz", false, 0, 2e+01f},
    {406, "irc_length_ratio_lr", "IR Size", "%", false, 0, 1.0f},
    {407, "irc_freq_lowpass_lr", "LowPass", "Hz", false, 0, 2e+04f},
    {408, "irc_freq_highpass_lr", "HighPass", "Hz", false, 0, 2e+01f},
    {411, "volume", "Volume", "dB", false, 2, 0.5f},
    {412, "pan", "Pan", "", true, 3, 0.0f},
    {413, "tune", "Tune", "st.", true, 6, 0.0f},
    {415, "dynamic_param", "Param", "", false, 0, 0.0f},
    {418, "bus_volume", "Volume", "dB", false, 0, 1.0f},
    {419, "bus_pan", "Pan", "", true, 0, 0.0f},
    {422, "container_volume", "Volume", "dB", false, 2, 0.5f},
    {423, "container_pan", "Pan", "", true, 3, 0.0f},
    {424, nullptr, "CPU Usage", "%", false, 0, 1.0f},
    {425, "container_aux_level_0", "Aux Send 1", "dB", false, 2, 0.0f},
    {426, "container_aux_level_1", "Aux Send 2", "dB", false, 2, 0.0f},
    {427, "container_aux_level_2", "Aux Send 3", "dB", false, 2, 0.0f},
    {428, "container_aux_level_3", "Aux Send 4", "dB", false, 2, 0.0f},
    {431, "intmod_on", "On", "", false, 0, 0.0f},
    {433, "atk_curve", "Curve", "", true, 0, -0.332f},
    {434, "attack", "Attack", "ms", false, 174, 1.0f},
    {435, "hold", "Hold", "ms", false, 175, 0.0f},
    {436, "decay", "Decay", "ms", false, 176, 7.5e+02f},
    {437, "sustain", "Sustain", "dB", false, 179, 0.25f},
    {438, "release", "Release", "ms", false, 177, 1.05e+03f},
    {441, "decay1", "Decay 1", "ms", false, 181, 2.5e+02f},
    {442, "break", "Break", "%", true, 184, -1.0f},
    {443, "decay2", "Decay 2", "ms", false, 182, 7.5e+02f},
    {446, "glide_coef", "Speed", "", false, 0, 2.5e+02f},
    {449, "lfo_delay", "Fade in", "ms", false, 0, 0.0f},
    {450, "lfo_start_phase", "Phase", "∞", false, 170, 0.0f},
    {451, "lfo_sine", "Sine", "%", true, 0, 0.0f},
    {452, "lfo_rect", "Rect", "%", true, 0, 0.0f},
    {453, "lfo_tri", "Tri", "%", true, 0, 0.0f},
    {454, "lfo_saw", "Saw", "%", true, 0, 0.0f},
    {455, "lfo_rand", "Rand", "%", true, 0, 0.0f},
    {458, "envf_attack", "Attack", "ms", false, 0, 25.0f},
    {459, "envf_release", "Decay", "ms", false, 0, 7.5e+02f},
    {460, "envf_gain_boost", "Gain", "dB", false, 0, 0.0f},
    {461, "envf_adaption", "Adapt", "dB", false, 0, -12.0f},
    {464, "intmod_frequency", "Freq", "Hz", false, 22, 1.0f},
    {465, "intmod_pulsewidth", "Pulsew", "%", true, 23, 0.5f},
    {469, "mod_target_intensity", "Intensity", "%", false, 0, 1.0f},
    {472, "intmod_intensity", "Intensity", "%", true, 21, 1.0f},
    {473, "extmod_intensity", "Intensity", "%", true, 21, 1.0f},
    {475, nullptr, "--dummy--", "", true, 0, 0.0f},
    {476, nullptr, "--dummy--", "", false, 0, 0.0f},
    {479, nullptr, "L.Tune", "st.", true, 0, 0.0f},
};

// Tag 479 carries a name and unit but no conversion, so the dispatchers refuse it.
constexpr std::int32_t kTagWithoutConversion = 479;

// Returns the one mutable table by reference. Get hands out its entries as const, and
// ReplaceDefaultValue writes to them, so both see the same state.
std::array<BParProperties, BParProperties::kNumEntries>& table() noexcept {
    // The lambda runs once, on the first call, even when several threads arrive together; that
    // also avoids depending on the initialisation order of other globals. Later writes to the
    // entries take no lock, so replacing a default while another thread reads it needs ordering by
    // the caller.
    static std::array<BParProperties, BParProperties::kNumEntries> entries = [] {
        // Value-initialised, so the gaps between the listed tags, such as 17 to 19, hold defined
        // contents before the rows are copied in.
        std::array<BParProperties, BParProperties::kNumEntries> t{};
        for (const Row& r : kRows) {
            // The index is not checked: a new row with a tag at or above kNumEntries would write
            // past the array, so raise the constant first.
            BParProperties& e = t[static_cast<std::size_t>(r.tag)];
            e.key = r.key;
            e.name = r.name;
            e.unit = r.unit;
            e.bipolar = r.bipolar;
            // True for the listed rows except 479, including those without a key and the two
            // "--dummy--" rows. A gap keeps the member's initial value.
            e.hasConversion = r.tag != kTagWithoutConversion;
            e.modTarget = r.modTarget;
            // Copied, not referenced: a later replacement changes the entry while kRows keeps the
            // built-in default.
            e.defValue = r.defValue;
        }
        return t;
    }();
    return entries;
}

// Stands in for tags outside the table, so that Get can return a reference for whatever number it
// is given. Being const and apart from the table, it is not changed by replaced defaults.
const BParProperties kEmpty{};

// Both bounds are inclusive, so a single tag is written with lo equal to hi.
bool inRange(int v, int lo, int hi) noexcept { return v >= lo && v <= hi; }

// Effect type that owns an effect-parameter tag; 0 when the tag belongs to no single type.
int effectTypeOfTag(int t) noexcept {
    // Both ends belong to the range. The type is compared with the eight-bit type field of an
    // object code, so it must be from 1 to 255; 0 is reserved for "no owner".
    struct Range {
        int lo, hi, type;
    };
    // Ranges must not overlap, because the first hit wins. They may cover tags without a row: 28
    // lies within 25 to 63 and yields type 8 although kRows skips it. A new effect parameter needs
    // its tag covered here as well as a row above, or it will match no effect.
    static constexpr Range kRanges[] = {
        {25, 63, 8},    {66, 67, 5},    {70, 71, 11},   {74, 78, 13},   {81, 86, 14},   {89, 92, 15},
        {95, 100, 16},  {103, 110, 17}, {113, 119, 18}, {122, 129, 19}, {132, 138, 20}, {141, 146, 21},
        {149, 149, 22}, {152, 155, 23}, {158, 161, 9},  {164, 165, 10}, {168, 168, 7},  {171, 174, 2},
        {177, 179, 24}, {182, 184, 25}, {187, 193, 26}, {196, 205, 27}, {208, 213, 28}, {216, 217, 3},
        {220, 226, 6},  {229, 231, 33}, {234, 242, 29}, {245, 254, 30}, {257, 263, 31}, {266, 272, 34},
        {275, 284, 32}, {287, 321, 12}, {333, 335, 39}, {338, 342, 38}, {345, 348, 37}, {351, 352, 46},
        {355, 359, 40}, {362, 370, 41}, {373, 386, 43}, {389, 393, 42}, {396, 399, 44}, {402, 408, 45},
    };
    // Tag 67 falls into 66 to 67 and gives 5; tag 68 lies between two ranges and runs through to
    // the 0 below.
    for (const Range& r : kRanges)
        if (inRange(t, r.lo, r.hi))
            return r.type;
    // Also the answer for tags shared by all effects, 20 to 22 and 326 to 330, which
    // ParTagMatchesObject accepts before it asks for an owner.
    return 0;
}

} // namespace

// Never fails: a number outside the table gives the shared empty entry, and an unlisted one inside
// it gives that slot's empty entry. The reference stays valid for the rest of normal execution and
// shows later replacements of the default, so copy defValue if the old number is needed.
const BParProperties& BParProperties::Get(std::int32_t tag) noexcept {
    // The negative test has to come before the cast to size_t below, which would turn -1 into a
    // huge index.
    if (tag < 0 || tag >= kNumEntries)
        return kEmpty;
    return table()[static_cast<std::size_t>(tag)];
}

// Gives the current default, not necessarily the one in kRows: tag 25 yields 0.4 until
// ReplaceDefaultValue(25, 0.6f) and 0.6 from then on. An unknown tag yields the empty entry's
// value, which cannot be told apart from a real default of the same number.
float BParProperties::GetDefaultValue(std::int32_t tag) noexcept { return Get(tag).defValue; }

// Compares whole keys, case included, so "cutoff" gives 25 and "cutoffLP" gives 61. It is a linear
// search through the rows; code that needs the same key often should keep the tag.
BParTag BParProperties::FindTagByKey(const char* key) noexcept {
    if (key == nullptr)
        return parTagNone;
    // Rows without a key must be skipped before strcmp, which may not be given a null pointer. If
    // two rows shared a key, the one listed first would win, so keep keys unique.
    for (const Row& r : kRows)
        if (r.key != nullptr && std::strcmp(r.key, key) == 0)
            return static_cast<BParTag>(r.tag);
    // An unknown key ends in the same result as a null one; callers cannot tell the two apart.
    return parTagNone;
}

// Changes the default for the whole process, as there is one table. The number is stored as given,
// without a range check, and must be in the scale the row uses: 500 suits dl_time (tag 396),
// whereas cutoff expects something like 0.4. Nothing here restores the built-in value, so a caller
// that wants it back must read it first.
bool BParProperties::ReplaceDefaultValue(std::int32_t tag, float value) noexcept {
    // Tested here again instead of going through Get, whose result is const and may be the shared
    // empty entry.
    if (tag < 0 || tag >= kNumEntries)
        return false;
    BParProperties& e = table()[static_cast<std::size_t>(tag)];
    // The range test lets gaps between listed tags through; this refuses them, so an empty entry
    // does not acquire a default.
    if (e.IsEmpty())
        return false;
    e.defValue = value;
    // True means the value was stored, even if it equals the old one.
    return true;
}

// Unpacks the object code into category (bits 16 to 23), type (bits 8 to 15) and subtype (bits 0
// to 7), then checks the tag against what that category accepts. For example, 0x010202 is category
// 1, type 2, subtype 2 and accepts tags 441 to 443. The table is not consulted, so true does not
// prove that the tag has a filled entry.
bool BParProperties::ParTagMatchesObject(BParTag tag, int code) noexcept {
    // -1 (no object) has category 0xFF and so matches nothing.
    const int c = (code >> 16) & 0xFF;
    const int t = (code >> 8) & 0xFF;
    const int s = code & 0xFF;
    const int T = tag;
    switch (c) {
    // In this category each tag range is settled by its own return: a tag inside a range but with
    // the wrong type is refused at once and does not reach the shared tags at the end.
    case 1:
        // Needs subtype 0 of type 2, while the next range needs subtype 2 of the same type.
        // Subtype 1 therefore accepts neither group.
        if (inRange(T, 433, 438))
            return t == 2 && s == 0;
        if (inRange(T, 441, 443))
            return t == 2 && s == 2;
        // From here on the subtype is ignored; the type alone decides.
        if (T == 446)
            return t == 5;
        if (inRange(T, 449, 455))
            return t == 1;
        if (inRange(T, 458, 461))
            return t == 4;
        // These three fit category 1 whatever the type and subtype. Other tags, such as 431 or
        // 472, come out false.
        return T == 464 || T == 465 || T == 469;
    case 2:
        // The intensity tag is the sole one accepted here, and it is shared with category 1.
        return T == 469;
    case 3:
        // The type and subtype play no part, so the whole block from 2 to 16 is accepted together.
        return inRange(T, 2, 16);
    case 4: {
        // Tags common to all effects are accepted before the owner lookup, which would return 0
        // for them and so refuse them.
        if (inRange(T, 20, 22) || inRange(T, 326, 330))
            return true;
        // For code 0x040800 the type is 8: tag 26 has owner 8 and matches, tag 67 has owner 5 and
        // does not. The subtype is not looked at.
        const int owner = effectTypeOfTag(T);
        // The test for 0 is needed because an object of type 0 would otherwise equal the "no
        // owner" result and accept unrelated tags such as 411.
        return owner != 0 && owner == t;
    }
    // Category 0 and those above 4 accept nothing. Tags outside the cases above, such as the
    // volume, pan and container tags from 411 to 428, are thus false for every code.
    default:
        return false;
    }
}
