#pragma once
// The parameter structs of the effect types: one member of each lives in every BParFX, and only
// the struct of the slot's current type is stored, as the child chunk of the BParFX chunk. Each
// is a plain stored class with its own chunk id and struct version; fields a stored version does
// not hold keep their values on reading. Defaults come from BParFX::ResetParameters. Owned by
// their BParFX; edited, read and written on the control (loading or saving) thread.

#include "Engine/Model/BNoteValue.h"
#include "Engine/StoredForms/BParFXChunk.h"
#include "Engine/Parameters/BParFXSendLegacy.h"
#include "Engine/Parameters/BParLegacySubBlock.h"
#include "Engine/Effect/BSurroundField.h"
#include "dsp/FXFDelay.h"

#include <cstdint>

struct BT2PrsVTagList;

// The amplifier and pedal models (types 15 to 22) carry a mono flag: when set, the effect mixes
// its inputs into one channel and processes that one.

// Effects that can listen to a side-chain input (types 26, 28, 33, 34).
struct BParFXSideChain {
    bool sideChainOn = false;
};

// Members in stream order; the floats are tags 171..174, model and link are slot switches.
struct BParFXCompressor : BParLegacySubBlock, BParFXChunk<0x19, 0x70, false> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion); // oldest text format
    int PrsSetValues(const BT2PrsVTagList* tags); // [control] version-2 list; tags recognised
    std::int32_t model = 0; // 0 classic, 1 enhanced, 2 pro
    float threshold = 0.0f;   // dB
    float ratio = 0.0f;       // inverse ratio: 1 is 1:1, 0.04 is 1:25
    float comp_attack = 0.0f; // ms
    float comp_decay = 0.0f;  // release, ms
    bool stereoLink = false;
};

struct BParFXLimiter : BParFXChunk<0x1c, 0x60> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValues(const BT2PrsVTagList* tags); // [control] version-2 list; tags recognised
    float lim_in_gain = 0.0f; // dB, -24..24
    float lim_release = 0.0f; // ms
};

struct BParFXInverter : BParLegacySubBlock, BParFXChunk<0x1a, 0x60, false> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion); // oldest text format
    int PrsSetValues(const BT2PrsVTagList* tags); // [control] version-2 list; tags recognised
    bool phase = false;
    bool panorama = false;
};

// The morph filter's values. The owning BParFX keeps the morph map id in its morphMapId, which
// the morph code edits; the chunk code copies it in and out.
struct BParFXDYX : BParFXChunk<0x1b, 0x60> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValues(const BT2PrsVTagList* tags); // [control] version-2 list; tags recognised
    float morph = 0.0f;
    float dry = 0.0f;
    std::int32_t morphMapIdx = -1;
    bool linearPhase = false;
};

struct BParFXSurroundPanner : BParFXChunk<0x1d, 0x70> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValues(const BT2PrsVTagList* tags); // [control] version-2 list; tags recognised
    // A preset in 0..41 replaces the speakers read.
    void postRead(std::uint16_t version, SER::ReadContext& context) override;
    // Preset speaker set-up 16 applied, air absorption on, delays and Doppler off, the three
    // amounts 0.5, volume law 1, mouse mode 3, LFE crossover 250, the tag-addressed values at
    // their property defaults; the source positions stay, their count becomes 0.
    void ResetParameters() noexcept;
    static constexpr std::int32_t kDefaultSpeakerSetup = 16;

    std::int32_t speakerSetup = 0; // index of the speaker set-up, 0..41 (stored as presetSpeakerSetup)
    BSurroundField speakers;
    BSurroundField::Position sources[BSurroundField::kMaxSpeakers];
    std::int32_t numSrc = 0;
    float lfeXOverFreq = 0.0f;
    float sp_lfe_volume = 0.0f;
    float sp_size = 0.0f;
    float sp_divergence = 0.0f;
    float amountAir = 0.0f;
    float amountDoppler = 0.0f;
    float amountDelay = 0.0f; // not stored
    std::int32_t volumeAlgorithm = 0; // 0 constant power, 1 sinusoid, 2 logarithmic
    std::int32_t mouseMode = 0;       // 0..6
    bool useSpeakerDelays = false;
    bool useAirAbsorption = false;
    bool useDopplerEffect = false;
    float sp_offset_distance = 0.0f;
    float sp_offset_azimuth = 0.0f;
    float sp_offset_x = 0.0f;
    float sp_offset_y = 0.0f;
    // Set when the engine gives the sources the channel count of the slot's signal; read and
    // cleared by the editor. Not stored.
    bool changeMark = false;
};

struct BParFXShaper : BParLegacySubBlock, BParFXChunk<0x1d, 0x80, false> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion); // oldest text format
    int PrsSetValues(const BT2PrsVTagList* tags); // [control] version-2 list; tags recognised
    float shape = 0.0f; // -1..1
    // Shaper mode: 0 classic, 1 drums, 2 enhanced; the last two take (shape + 1) / 2 as amount.
    std::int32_t type = 0;
};

// The filter effect's values. The owning BParFX keeps the in-memory filter type in its
// filterType; the chunk code copies it in and out. Files and scripts name filter types by a fixed
// id instead.
struct BParFXFilter : BParLegacySubBlock, BParFXChunk<0x18, 0x92, false> {
    enum eType : std::int32_t {};
    enum eTypeFixId : std::int32_t {};
    static eTypeFixId typeToFixtype(eType type) noexcept;
    // Unknown ids map to 0.
    static eType fixtypeToType(eTypeFixId id) noexcept;

    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion); // oldest text format
    int PrsSetValues(const BT2PrsVTagList* tags); // [control] version-2 list; tags recognised
    // Subtype 0, ladder off, every float at the property default of its tag, version 0x92.
    void ResetParameters() noexcept;
    std::int32_t type = 0; // in-memory filter type
    bool ladder = false;
    float filter_ingain = 0.0f;
    float talk = 0.0f;
    float sharp = 0.0f;
    float frm_size = 0.0f;
    float multi_svf_bw = 0.0f;
    float cutoffLP = 0.0f;
    float cutoffHP = 0.0f;
    float cutoff = 0.0f;
    float resonance = 0.0f;
    float filter_shiftB = 0.0f;
    float filter_shiftC = 0.0f;
    float filter_resB = 0.0f;
    float filter_resC = 0.0f;
    float filter_typeA = 0.0f;
    float filter_typeB = 0.0f;
    float filter_typeC = 0.0f;
    float filter_bypA = 0.0f;
    float filter_bypB = 0.0f;
    float filter_bypC = 0.0f;
    float filter_gain = 0.0f;
    float freq1 = 0.0f, bw1 = 0.0f, gain1 = 0.0f;
    float freq2 = 0.0f, bw2 = 0.0f, gain2 = 0.0f;
    float freq3 = 0.0f, bw3 = 0.0f, gain3 = 0.0f;
};

struct BParFXLoFi : BParLegacySubBlock, BParFXChunk<0x20, 0x70, false> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion); // oldest text format
    int PrsSetValues(const BT2PrsVTagList* tags); // [control] version-2 list; tags recognised
    float bits = 0.0f;       // bit depth / 16; above 15/16 no reduction
    float downSample = 0.0f; // sample rate as a fraction of the engine's; 1 no reduction
    float noiseLevel = 0.0f; // linear gain
    float noiseColor = 0.0f;
    bool shIsInteger = false; // hold whole samples only; set by the file readers alone
};

struct BParFXStereoSpread : BParLegacySubBlock, BParFXChunk<0x1f, 0x70, false> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion); // oldest text format
    int PrsSetValues(const BT2PrsVTagList* tags); // [control] version-2 list; tags recognised
    float stereo = 0.0f;     // key "spread": width -1..1, below -0.999 mono
    float stereo_pan = 0.0f; // key "pan": -1 left .. 1 right
    bool pseudo = false;
};

struct BParFXDistortion : BParLegacySubBlock, BParFXChunk<0x1e, 0x60, false> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion); // oldest text format
    int PrsSetValues(const BT2PrsVTagList* tags); // [control] version-2 list; tags recognised
    float drive = 0.0f;
    float damping = 0.0f;
    std::int32_t type = 0; // transistor flag: 0 tube, 1 transistor (the files' "type" key)
};

struct BParFXShrevik : BParFXChunk<0x21, 0x50> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValues(const BT2PrsVTagList* tags); // [control] version-2 list; tags recognised
    float shr_tone = 0.0f, shr_drive = 0.0f, shr_bass = 0.0f, shr_bright = 0.0f, shr_clean = 0.0f;
};

struct BParFXRotator : BParFXChunk<0x22, 0x50> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValues(const BT2PrsVTagList* tags); // [control] version-2 list; tags recognised
    // Speed 0 slow or 1 fast; the wet level is a linear gain, the others 0..1.
    float rt_speed = 0.0f, rt_balance = 0.0f, rt_accel_hi = 0.0f, rt_accel_lo = 0.0f, rt_distance = 0.0f,
          rt_mix = 0.0f;
};

struct BParFXStrumel : BParFXChunk<0x23, 0x51> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValues(const BT2PrsVTagList* tags); // [control] version-2 list; tags recognised
    float sm_volume = 0.0f, sm_treble = 0.0f, sm_mid = 0.0f, sm_bass = 0.0f;
    bool bright = false;
    bool mono = false;
};

struct BParFXHarrik : BParFXChunk<0x4d, 0x10> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    float hk_prevolume = 0.0f, hk_master = 0.0f, hk_presence = 0.0f, hk_treble = 0.0f, hk_mid = 0.0f,
          hk_bass = 0.0f;
    bool voicing = false;
    bool mono = false;
};

struct BParFXTolmar : BParFXChunk<0x52, 0x10> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    float tl_pregainrhythm = 0.0f, tl_pregainlead = 0.0f, tl_bass = 0.0f, tl_mid = 0.0f, tl_treble = 0.0f,
          tl_postgain = 0.0f, tl_resonance = 0.0f, tl_presence = 0.0f;
    bool leadChannel = false;
    bool voicing1 = false, voicing2 = false, voicing3 = false; // handed to the model in this order
    bool mono = false;
};

struct BParFXCubrel : BParFXChunk<0x53, 0x10> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    float cu_normalvolume = 0.0f, cu_brilliantvolume = 0.0f, cu_bass = 0.0f, cu_treble = 0.0f, cu_tonecut = 0.0f,
          cu_tremolospeed = 0.0f, cu_tremolodepth = 0.0f;
    bool mono = false;
};

struct BParFXFerrox : BParFXChunk<0x54, 0x10> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    float fe_prenormal = 0.0f, fe_preoverdrive = 0.0f, fe_master = 0.0f, fe_presence = 0.0f, fe_depth = 0.0f,
          fe_treble = 0.0f, fe_mid = 0.0f, fe_bass = 0.0f;
    bool channelSwitch = false; // the normal or the overdrive preamplifier (fe_prenormal, fe_preoverdrive)
    bool mono = false;
};

struct BParFXLynsk : BParFXChunk<0x55, 0x10> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    float ly_volume = 0.0f, ly_distortion = 0.0f, ly_filter = 0.0f, ly_bass = 0.0f, ly_balls = 0.0f,
          ly_treble = 0.0f, ly_tone = 0.0f;
    bool mono = false;
};

struct BParFXBrennik : BParFXChunk<0x56, 0x10> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    float bk_volume = 0.0f, bk_tone = 0.0f, bk_drive = 0.0f, bk_bass = 0.0f, bk_mid = 0.0f, bk_treble = 0.0f;
    bool mono = false;
};

struct BParFXYowlet : BParFXChunk<0x58, 0x10> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    float yw_pedal = 0.0f;
    bool mono = false;
};

struct BParFXCabinet : BParFXChunk<0x24, 0x50> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValues(const BT2PrsVTagList* tags); // [control] version-2 list; tags recognised
    static constexpr std::int32_t kMaxCabinetType = 10;
    // Clamps the cabinet type to 0..10.
    void postRead(std::uint16_t version, SER::ReadContext& context) override;
    float cb_size = 0.0f, cb_air = 0.0f, cb_treble = 0.0f, cb_bass = 0.0f; // treble and bass -1..1
    std::int32_t cabinetType = 0;
};

// The floats of the tape saturator, the Attakor, the feedback compressor and both Trovik effects
// are control positions 0..1; their effects turn them into decibels, milliseconds or hertz.
struct BParFXTape : BParFXChunk<0x42, 0x10> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    float tape_gain = 0.0f, tape_warmth = 0.0f, tape_rolloff = 0.0f;
    bool switch1 = false;
};

struct BParFXTrans : BParFXChunk<0x43, 0x10> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    float trans_atk = 0.0f, trans_sus = 0.0f, trans_gain = 0.0f;
    std::int32_t mode = 0; // the smooth switch: 0 off, 1 on
};

// Reading one of these with its side-chain input on clears the current instrument's flag that
// hides the side-chain controls.
struct BParFXFBComp : BParFXSideChain, BParFXChunk<0x4c, 0x10> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    void postRead(std::uint16_t version, SER::ReadContext& context) override;
    float fbcomp_ingain = 0.0f, fbcomp_makeupgain = 0.0f, fbcomp_atk = 0.0f, fbcomp_rel = 0.0f,
          fbcomp_ratio = 0.0f, fbcomp_mix = 0.0f;
    // Drives input and makeup gain together, in the effect's drum-sampler mode only.
    float fbcomp_kettlor_macro = 0.0f;
    bool switch1 = false, switch2 = false;
};

struct BParFXTRVGEQ : BParFXChunk<0x44, 0x10> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    // The eleven floats at the property defaults of tags 196 to 205, both band switches off.
    void ResetParameters() noexcept;
    float trvgeq_lf_gain = 0.0f, trvgeq_lf_freq = 0.0f;
    bool switch1 = false; // LF band switch; switch2 is the HF band's
    float trvgeq_lmf_gain = 0.0f, trvgeq_lmf_freq = 0.0f, trvgeq_lmf_q = 0.0f, trvgeq_hmf_gain = 0.0f,
          trvgeq_hmf_freq = 0.0f, trvgeq_hmf_q = 0.0f, trvgeq_hf_gain = 0.0f, trvgeq_hf_freq = 0.0f;
    bool switch2 = false;
};

struct BParFXTRVGBusComp : BParFXSideChain, BParFXChunk<0x46, 0x12> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    void postRead(std::uint16_t version, SER::ReadContext& context) override;
    float trvgbcomp_threshold = 0.0f, trvgbcomp_makeup = 0.0f, trvgbcomp_attack = 0.0f,
          trvgbcomp_release = 0.0f, trvgbcomp_ratio = 0.0f, trvgbcomp_mix = 0.0f;
    bool switch1 = false;
    // Side-chain level (natural gain), from version 0x12. Its reset value is fixed, not the
    // property default of tag 321.
    static constexpr float kDefaultSideChainLevel = 0.62996054f;
    float extraValue = kDefaultSideChainLevel;
};

struct BParFXSwirlo : BParFXChunk<0x5b, 0x51> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    // Clamps the notches to 0..1 and derives the notch count.
    void postRead(std::uint16_t version, SER::ReadContext& context) override;
    void ApplyNotches() noexcept;
    float swirlo_rate = 0.0f, swirlo_center = 0.0f, swirlo_spread = 0.0f, swirlo_feedback = 0.0f,
          swirlo_mix = 0.0f, swirlo_notches = 0.0f, swirlo_amount = 0.0f, swirlo_stereo = 0.0f,
          swirlo_modmix = 0.0f;
    bool switch1 = false, switch2 = false, switch3 = false;
    BNoteValueFreq noteValue_rate{0.0f, 8.0f};
    std::int32_t numNotches = 2; // derived, not stored: 2..12
};

struct BParFXShimra : BParFXChunk<0x5c, 0x51> {
    static constexpr std::int32_t kNumChords = 24;
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    // Clamps the pitch to 0..1 and derives the pitch step.
    void postRead(std::uint16_t version, SER::ReadContext& context) override;
    void ApplyPitch() noexcept;
    // The ten floats at the property defaults of tags 245 to 254, pitch step derived, mode, LFO
    // shape and chord 0, switch off, rate note value reset.
    void ResetParameters() noexcept;
    float shimra_amount = 0.0f, shimra_pitch = 0.0f, shimra_rate = 0.0f, shimra_width = 0.0f, shimra_mix = 0.0f,
          shimra_voices = 0.0f, shimra_feedback = 0.0f, shimra_damping = 0.0f, shimra_detune = 0.0f,
          shimra_offset = 0.0f;
    bool switch1 = false;
    std::int32_t mode1 = 0; // 0..2
    std::int32_t mode2 = 0; // 0..2
    std::int32_t chord = 0; // 0..23
    BNoteValueFreq noteValue_rate{0.0f, 8.0f};
    std::int32_t pitchStep = 0; // derived, not stored: 0..96
};

struct BParFXEnsora : BParFXChunk<0x5d, 0x51> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    float ensora_amount = 0.0f, ensora_rate = 0.0f, ensora_delay = 0.0f, ensora_voices = 0.0f,
          ensora_width = 0.0f, ensora_feedback = 0.0f, ensora_mix = 0.0f;
    bool switch1 = false, switch2 = false;
    std::int32_t mode = 0; // 0..3
};

struct BParFXCoreCell : BParFXChunk<0x5e, 0x51> {
    static constexpr int kNumKnobs = 10;
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    float coredsp_knob[kNumKnobs] = {}; // coredsp_knob1 .. coredsp_knob10
};

struct BParFXHilbertLimiter : BParFXSideChain, BParFXChunk<0x5f, 0x51> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    void postRead(std::uint16_t version, SER::ReadContext& context) override;
    float hilbertlimiter_threshold = 0.0f, hilbertlimiter_release = 0.0f, hilbertlimiter_ceiling = 0.0f;
};

struct BParFXBoostane : BParFXSideChain, BParFXChunk<0x60, 0x51> {
    static constexpr int kNumSwitches = 4;
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    void postRead(std::uint16_t version, SER::ReadContext& context) override;
    float boostane_input_trim = 0.0f, boostane_saturation = 0.0f, boostane_compressor = 0.0f,
          boostane_character = 0.0f, boostane_mix = 0.0f, boostane_attack = 0.0f, boostane_release = 0.0f;
    std::int32_t switches[kNumSwitches] = {}; // each 0..2
};

struct BParFXGlarvenReverb : BParFXChunk<0x59, 0x10> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    std::int32_t mode = 0; // 0..1
    // The core's unity values; a reset leaves high cut and low shelf at 0, construction at 0.5.
    float glr_revtime = 0.5f, glr_size = 0.5f, glr_damp = 0.5f, glr_mod = 0.5f, glr_diff = 0.5f, glr_predly = 0.0f,
          glr_highcut = 0.5f, glr_lowshelf = 0.5f, glr_stereo = 1.0f;
};

struct BParFXPlateReverb : BParFXChunk<0x57, 0x10> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    // The core's unity values; a reset takes the low shelf to its property default, 0.16363636.
    float pr_decay = 0.5f, pr_lowshelf = 0.5f, pr_hidamp = 0.5f, pr_predelay = 0.0f, pr_stereo = 1.0f;
};

struct BParFXMirrinDelay : BParFXChunk<0x5a, 0x11> {
    static constexpr std::int32_t kNumModels = 5;
    // Model 0, time note value reset, the first switch on and the second and third off, the
    // fourteen values at the property defaults of tags 373 to 386. The fourth switch is the
    // block's own from construction and stays.
    void ResetParameters() noexcept;
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    std::int32_t model = 0; // 0..4
    float mrd_time = 0.0f, mrd_feedback = 0.0f, mrd_locut = 0.0f, mrd_hicut = 0.0f, mrd_saturation = 0.0f,
          mrd_tapeage = 0.0f, mrd_tapeflutter = 0.0f, mrd_quality = 0.0f, mrd_depth = 0.0f, mrd_rate = 0.0f;
    bool switch1 = true, switch2 = false, switch3 = false;
    // Synchronised, the time is a count of note units; its real time stays within the core's range.
    BNoteValueTime noteValue_time{static_cast<float>(OV::DSP::FXFDelay::s_fMinDelayTimeMs),
                                  static_cast<float>(OV::DSP::FXFDelay::s_fMaxDelayTimeMs)};
    // From version 0x11.
    float mrd_bbdtype = 0.0f, mrd_diffamount = 0.0f, mrd_diffsize = 0.0f, mrd_diffmovement = 0.0f;
    bool switch4 = true;
};

struct BParFXGainer : BParFXChunk<0x13, 0x50> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValues(const BT2PrsVTagList* tags); // [control] version-2 list; tags recognised
    float gain = 0.0f;
};
