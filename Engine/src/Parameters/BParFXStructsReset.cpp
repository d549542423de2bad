// Defaults of the effect parameter structs. Values with a parameter key take that key's property
// default; switches, modes and the values without a key take the fixed values of their effects.
// Built once, then copied on every reset, because looking keys up costs a table scan each.
#include "Engine/Parameters/BParFX.h"

#include "Engine/Parameters/BParProperties.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

// Looks a key up in the property table and gives its default. A key the table does not know gives
// 0 instead of an error, so a misspelt key in the lists below shows up only as a zero default.
float Def(const char* key) noexcept
{
    const BParTag tag = BParProperties::FindTagByKey(key);
    return tag == parTagNone ? 0.0f : BParProperties::GetDefaultValue(tag);
}

// The one set of defaults that resets copy from. Deriving from BParFXParameterStructs lets the
// object be compared with a live block byte by byte and assigned to it as a whole. A field that
// neither this constructor nor a sub-block's reset touches keeps what its own construction gives
// it, so a newly added parameter needs an entry here or in its block's ResetParameters.
struct Defaults : BParFXParameterStructs {
    Defaults()
    {
        // Takes pairs of field address and key and writes each looked-up default through the
        // pointer. The key is not checked against the field, so a pair that joins the wrong two
        // still compiles.
        auto set = [](std::initializer_list<std::pair<float*, const char*>> values) {
            for (const auto& [field, key] : values)
                *field = Def(key);
        };
        auto& c = compressor;
        set({{&c.threshold, "threshold"}, {&c.ratio, "ratio"}, {&c.comp_attack, "comp_attack"},
             {&c.comp_decay, "comp_decay"}});
        set({{&limiter.lim_in_gain, "lim_in_gain"}, {&limiter.lim_release, "lim_release"}});
        set({{&dyx.morph, "morph"}, {&dyx.dry, "dry"}});
        // Blocks with a ResetParameters of their own are filled through it, so their defaults are
        // written in one place. This one leaves the source positions alone, and
        // ResetParameterStructs therefore carries them over the copy.
        surroundPanner.ResetParameters();
        set({{&shaper.shape, "shape"}});
        filter.ResetParameters();
        set({{&lofi.bits, "bits"}, {&lofi.downSample, "frequency"}, {&lofi.noiseLevel, "noiseLevel"},
             {&lofi.noiseColor, "noiseColor"}});
        set({{&stereoSpread.stereo, "stereo"}, {&stereoSpread.stereo_pan, "stereo_pan"}});
        set({{&distortion.drive, "drive"}, {&distortion.damping, "damping"}});
        auto& sh = shrevik;
        set({{&sh.shr_tone, "shr_tone"}, {&sh.shr_drive, "shr_drive"}, {&sh.shr_bass, "shr_bass"},
             {&sh.shr_bright, "shr_bright"}, {&sh.shr_clean, "shr_clean"}});
        auto& rt = rotator;
        set({{&rt.rt_speed, "rt_speed"}, {&rt.rt_balance, "rt_balance"}, {&rt.rt_accel_hi, "rt_accel_hi"},
             {&rt.rt_accel_lo, "rt_accel_lo"}, {&rt.rt_distance, "rt_distance"}, {&rt.rt_mix, "rt_mix"}});
        auto& sm = strumel;
        set({{&sm.sm_volume, "sm_volume"}, {&sm.sm_treble, "sm_treble"}, {&sm.sm_mid, "sm_mid"},
             {&sm.sm_bass, "sm_bass"}});
        auto& hk = harrik;
        set({{&hk.hk_prevolume, "hk_prevolume"}, {&hk.hk_master, "hk_master"}, {&hk.hk_presence, "hk_presence"},
             {&hk.hk_treble, "hk_treble"}, {&hk.hk_mid, "hk_mid"}, {&hk.hk_bass, "hk_bass"}});
        auto& tl = tolmar;
        set({{&tl.tl_pregainrhythm, "tl_pregainrhythm"}, {&tl.tl_pregainlead, "tl_pregainlead"},
             {&tl.tl_bass, "tl_bass"}, {&tl.tl_mid, "tl_mid"}, {&tl.tl_treble, "tl_treble"},
             {&tl.tl_postgain, "tl_postgain"}, {&tl.tl_resonance, "tl_resonance"},
             {&tl.tl_presence, "tl_presence"}});
        auto& cu = cubrel;
        set({{&cu.cu_normalvolume, "cu_normalvolume"}, {&cu.cu_brilliantvolume, "cu_brilliantvolume"},
             {&cu.cu_bass, "cu_bass"}, {&cu.cu_treble, "cu_treble"}, {&cu.cu_tonecut, "cu_tonecut"},
             {&cu.cu_tremolospeed, "cu_tremolospeed"}, {&cu.cu_tremolodepth, "cu_tremolodepth"}});
        auto& fe = ferrox;
        set({{&fe.fe_prenormal, "fe_prenormal"}, {&fe.fe_preoverdrive, "fe_preoverdrive"},
             {&fe.fe_master, "fe_master"}, {&fe.fe_presence, "fe_presence"}, {&fe.fe_depth, "fe_depth"},
             {&fe.fe_treble, "fe_treble"}, {&fe.fe_mid, "fe_mid"}, {&fe.fe_bass, "fe_bass"}});
        auto& ly = lynsk;
        set({{&ly.ly_volume, "ly_volume"}, {&ly.ly_distortion, "ly_distortion"}, {&ly.ly_filter, "ly_filter"},
             {&ly.ly_bass, "ly_bass"}, {&ly.ly_balls, "ly_balls"}, {&ly.ly_treble, "ly_treble"},
             {&ly.ly_tone, "ly_tone"}});
        auto& bk = brennik;
        set({{&bk.bk_volume, "bk_volume"}, {&bk.bk_tone, "bk_tone"}, {&bk.bk_drive, "bk_drive"},
             {&bk.bk_bass, "bk_bass"}, {&bk.bk_mid, "bk_mid"}, {&bk.bk_treble, "bk_treble"}});
        set({{&yowlet.yw_pedal, "yw_pedal"}});
        set({{&cabinet.cb_size, "cb_size"}, {&cabinet.cb_air, "cb_air"}, {&cabinet.cb_treble, "cb_treble"},
             {&cabinet.cb_bass, "cb_bass"}});
        set({{&tape.tape_gain, "tape_gain"}, {&tape.tape_warmth, "tape_warmth"}, {&tape.tape_rolloff, "tape_rolloff"}});
        set({{&trans.trans_atk, "trans_atk"}, {&trans.trans_sus, "trans_sus"}, {&trans.trans_gain, "trans_gain"}});
        auto& fb = fbComp;
        set({{&fb.fbcomp_ingain, "fbcomp_ingain"}, {&fb.fbcomp_makeupgain, "fbcomp_makeupgain"},
             {&fb.fbcomp_atk, "fbcomp_atk"}, {&fb.fbcomp_rel, "fbcomp_rel"}, {&fb.fbcomp_ratio, "fbcomp_ratio"},
             {&fb.fbcomp_mix, "fbcomp_mix"}, {&fb.fbcomp_kettlor_macro, "fbcomp_kettlor_macro"}});
        consoleEQ.ResetParameters();
        // The property table names the bus compressor values with the prefix "tvbcomp_".
        auto& bc = busComp;
        set({{&bc.trvgbcomp_threshold, "tvbcomp_threshold"}, {&bc.trvgbcomp_makeup, "tvbcomp_makeup"},
             {&bc.trvgbcomp_attack, "tvbcomp_attack"}, {&bc.trvgbcomp_release, "tvbcomp_release"},
             {&bc.trvgbcomp_ratio, "tvbcomp_ratio"}, {&bc.trvgbcomp_mix, "tvbcomp_mix"}});
        auto& sw = swirlo;
        set({{&sw.swirlo_rate, "swirlo_rate"}, {&sw.swirlo_center, "swirlo_center"},
             {&sw.swirlo_spread, "swirlo_spread"}, {&sw.swirlo_feedback, "swirlo_feedback"},
             {&sw.swirlo_mix, "swirlo_mix"}, {&sw.swirlo_notches, "swirlo_notches"},
             {&sw.swirlo_amount, "swirlo_amount"}, {&sw.swirlo_stereo, "swirlo_stereo"},
             {&sw.swirlo_modmix, "swirlo_modmix"}});
        // Has to follow the assignments above, so that it works on the default values and not on
        // those from construction.
        sw.ApplyNotches();
        shimra.ResetParameters();
        auto& en = ensora;
        set({{&en.ensora_amount, "ensora_amount"}, {&en.ensora_rate, "ensora_rate"},
             {&en.ensora_delay, "ensora_delay"}, {&en.ensora_voices, "ensora_voices"},
             {&en.ensora_width, "ensora_width"}, {&en.ensora_feedback, "ensora_feedback"},
             {&en.ensora_mix, "ensora_mix"}});
        // The array is sized by kNumKnobs but lists ten keys. A larger count would leave null
        // pointers at the end, which the loop would hand to Def; a smaller one would not compile.
        // Change the list together with the constant.
        static const char* const kKnobKeys[BParFXCoreCell::kNumKnobs] = {
            "coredsp_knob1", "coredsp_knob2", "coredsp_knob3", "coredsp_knob4", "coredsp_knob5",
            "coredsp_knob6", "coredsp_knob7", "coredsp_knob8", "coredsp_knob9", "coredsp_knob10"};
        for (int i = 0; i < BParFXCoreCell::kNumKnobs; ++i)
            coreCell.coredsp_knob[i] = Def(kKnobKeys[i]);
        auto& hl = hilbertLimiter;
        set({{&hl.hilbertlimiter_threshold, "hilbertlimiter_threshold"},
             {&hl.hilbertlimiter_release, "hilbertlimiter_release"},
             {&hl.hilbertlimiter_ceiling, "hilbertlimiter_ceiling"}});
        auto& bo = boostane;
        set({{&bo.boostane_input_trim, "boostane_input_trim"}, {&bo.boostane_saturation, "boostane_saturation"},
             {&bo.boostane_compressor, "boostane_compressor"}, {&bo.boostane_character, "boostane_character"},
             {&bo.boostane_mix, "boostane_mix"}, {&bo.boostane_attack, "boostane_attack"},
             {&bo.boostane_release, "boostane_release"}});
        set({{&phaser.depth, "ph_depth"}, {&phaser.feedback, "ph_feedback"}, {&phaser.speed, "ph_speed"},
             {&phaser.phase, "ph_phase"}});
        set({{&flanger.depth, "fl_depth"}, {&flanger.feedback, "fl_feedback"},
             {&flanger.speed, "fl_speed"}, {&flanger.phase, "fl_phase"}, {&flanger.color, "fl_color"}});
        set({{&chorus.depth, "ch_depth"}, {&chorus.speed, "ch_speed"}, {&chorus.phase, "ch_phase"}});
        // Has no key in the property table, so the struct's own constant supplies it.
        chorus.delayTime = BParFXChorus::kDefaultDelayTime;
        set({{&reverb.preDelay, "rv_predelay"}, {&reverb.roomsize, "rv_size"}, {&reverb.color, "rv_colour"},
             {&reverb.stereo, "rv_stereo"}, {&reverb.filter, "rv_damping"}});
        auto& gl = glarvenReverb;
        set({{&gl.glr_revtime, "glr_revtime"}, {&gl.glr_size, "glr_size"}, {&gl.glr_damp, "glr_damp"},
             {&gl.glr_mod, "glr_mod"}, {&gl.glr_diff, "glr_diff"}, {&gl.glr_predly, "glr_predly"},
             {&gl.glr_highcut, "glr_highcut"}, {&gl.glr_lowshelf, "glr_lowshelf"}, {&gl.glr_stereo, "glr_stereo"}});
        auto& pr = plateReverb;
        set({{&pr.pr_decay, "pr_decay"}, {&pr.pr_lowshelf, "pr_lowshelf"}, {&pr.pr_hidamp, "pr_hidamp"},
             {&pr.pr_predelay, "pr_predelay"}, {&pr.pr_stereo, "pr_stereo"}});
        // Does not set switch4, so the defaults hold whatever value construction gave that switch.
        mirrinDelay.ResetParameters();
        set({{&delay.time, "dl_time"}, {&delay.feedback, "dl_feedback"}, {&delay.damping, "dl_damping"},
             {&delay.panning, "dl_pan"}});
        irc.ResetParameters();
        set({{&gainer.gain, "gn_gain"}});

        // Block versions the oldest text format's base holds.
        for (auto [field, value] :
             {std::pair{&compressor.version, BParFXCompressor::kStructVersion},
              {&inverter.version, BParFXInverter::kStructVersion}, {&shaper.version, BParFXShaper::kStructVersion},
              {&lofi.version, BParFXLoFi::kStructVersion}, {&stereoSpread.version, BParFXStereoSpread::kStructVersion},
              {&distortion.version, BParFXDistortion::kStructVersion}, {&delay.version, BParFXDelay::kStructVersion},
              {&chorus.version, BParFXChorus::kStructVersion}, {&flanger.version, BParFXFlanger::kStructVersion},
              {&phaser.version, BParFXPhaser::kStructVersion}, {&reverb.version, BParFXReverb::kStructVersion}})
            *field = value;

        // Switches and modes without property entries.
        compressor.stereoLink = true;
        // Gathers the addresses of the switches that start on, so one loop can set them. The
        // amplifier switches missing from this list are not turned on here.
        for (bool* on : {&strumel.bright, &strumel.mono, &harrik.voicing, &harrik.mono,
                         &tolmar.leadChannel, &tolmar.voicing1, &tolmar.voicing2, &tolmar.voicing3, &tolmar.mono,
                         &cubrel.mono, &ferrox.channelSwitch, &ferrox.mono, &lynsk.mono,
                         &brennik.mono, &yowlet.mono})
            *on = true;
        fbComp.switch1 = true;
        fbComp.switch2 = true;
        busComp.switch1 = true;
        busComp.extraValue = BParFXTRVGBusComp::kDefaultSideChainLevel;
    }
};

// The static object is built by the first call, which is when all the key lookups happen, and the
// language makes that construction thread-safe. Defaults read from the property table then stay as
// they were for the rest of the run: a table changed later would not alter what a reset writes.
const Defaults& GetDefaults()
{
    static const Defaults defaults;
    return defaults;
}

// True when copying the defaults would write back what the block holds: its bytes equal theirs
// everywhere but in the convolution block's two file names, which own storage and are compared by
// value (the save path survives a reset anyway). Resets come in runs over hundreds of untouched
// blocks; this reads each once instead of rewriting it. Padding that differs only costs the copy.
bool HoldsDefaults(const BParFXParameterStructs& block, const BParFXParameterStructs& defaults) noexcept
{
    // Unsigned char pointers may read the bytes of any object, which is what makes the offsets and
    // the comparison below legal.
    const auto* a = reinterpret_cast<const unsigned char*>(&block);
    const auto* b = reinterpret_cast<const unsigned char*>(&defaults);
    // Byte offset of a file name from the start of the block. Block and defaults are viewed as the
    // same type, so an offset measured in one holds for the other too.
    auto at = [a](const BFileName& name) {
        return static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(&name) - a);
    };
    const std::size_t file = at(block.irc.irFile);
    const std::size_t save = at(block.irc.savePath);
    // The comparison needs irFile to lie wholly before savePath. With the members in another
    // order, save - afterFile would wrap round to a huge unsigned length. Returning false instead
    // only means that every reset makes the copy, so the result stays right and just the shortcut
    // is lost.
    if (file + sizeof(BFileName) > save)
        return false;
    const std::size_t afterFile = file + sizeof(BFileName);
    const std::size_t afterSave = save + sizeof(BFileName);
    // Compares three byte ranges around the two names. With irFile at 100, savePath at 120 and
    // names of 8 bytes, these would be 0 to 99, 108 to 119 and 128 to the end. The cheap test for
    // empty names comes first and ends the work early for a block with a file loaded. Since bytes
    // are compared and not values, -0.0 and 0.0 count as different, which again costs only the
    // copy.
    return block.irc.irFile.IsEmpty() && defaults.irc.irFile.IsEmpty() && std::memcmp(a, b, file) == 0 &&
           std::memcmp(a + afterFile, b + afterFile, save - afterFile) == 0 &&
           std::memcmp(a + afterSave, b + afterSave, sizeof(BParFXParameterStructs) - afterSave) == 0;
}

} // namespace

// Puts every parameter block back to its defaults in one assignment, saving beforehand and
// restoring afterwards the three things a reset must not lose: mirrinDelay.switch4, the
// convolution save path and the surround source positions. A further field that should survive
// needs the same treatment, both before and after the assignment.
void BParFX::ResetParameterStructs()
{
    const Defaults& d = GetDefaults();
    // This and the partition are set ahead of the early return, so they are reset even when the
    // blocks already hold their defaults.
    routersOpen = false;
    sendFXOutPartition = -1;
    // The comparison also covers switch4 and the source positions. A block that differs only in
    // those is copied on each reset and gets them back afterwards, so it never takes the shortcut,
    // but its contents come out right.
    if (HoldsDefaults(*this, d))
        return;
    // What the sub-blocks' own resets leave alone survives the copy of the defaults.
    const bool mirrinSwitch4 = mirrinDelay.switch4;
    // Moved out because the assignment below would replace it with the default's path. Until it is
    // moved back, the member must not be relied on.
    BFileName savePath = std::move(irc.savePath);
    // The copy in takes the whole member array and the copy back writes the whole local one, so
    // both need the same length, kMaxSpeakers.
    BSurroundField::Position sources[BSurroundField::kMaxSpeakers];
    std::copy(std::begin(surroundPanner.sources), std::end(surroundPanner.sources), sources);
    // The cast limits the assignment to the base part. Members that BParFX adds itself, outside
    // the parameter structs, keep their values.
    static_cast<BParFXParameterStructs&>(*this) = d;
    mirrinDelay.switch4 = mirrinSwitch4;
    irc.savePath = std::move(savePath);
    std::copy(std::begin(sources), std::end(sources), surroundPanner.sources);
}

// Resets the settings but not the stored source positions in sources, though the count of them
// goes to 0. ResetParameterStructs keeps to the same rule by saving the positions around its copy.
void BParFXSurroundPanner::ResetParameters() noexcept
{
    version = kStructVersion;
    lfeXOverFreq = 250.0f;
    useSpeakerDelays = false;
    useAirAbsorption = true;
    useDopplerEffect = false;
    mouseMode = 3;
    // The setup number and the speaker preset loaded below come from the same constant. Change
    // them together, or the number would no longer name the layout held in speakers.
    speakerSetup = kDefaultSpeakerSetup;
    amountDelay = 0.5f;
    amountAir = 0.5f;
    amountDoppler = 0.5f;
    volumeAlgorithm = 1;
    speakers.SetPreset(kDefaultSpeakerSetup);
    numSrc = 0;
    changeMark = false;
    // Only the first pair spells out its type; the braces after it take the same one. The keys
    // decay to const char*, which lets literals of different lengths stand in one list, and all
    // the fields must have the same type.
    for (auto [field, key] : {std::pair{&sp_lfe_volume, "sp_lfe_volume"}, {&sp_size, "sp_size"},
                              {&sp_divergence, "sp_divergence"}, {&sp_offset_distance, "sp_offset_distance"},
                              {&sp_offset_azimuth, "sp_offset_azimuth"}, {&sp_offset_x, "sp_offset_x"},
                              {&sp_offset_y, "sp_offset_y"}})
        *field = Def(key);
}

// The type and bypass values of the three filter stages are stored in the same type as the knobs,
// so they take their defaults from the property table in the same loop. Only type, ladder and the
// version are fixed here.
void BParFXFilter::ResetParameters() noexcept
{
    type = 0;
    ladder = false;
    for (auto [field, key] : {std::pair{&filter_ingain, "filter_ingain"}, {&talk, "talk"}, {&sharp, "sharp"},
                              {&frm_size, "frm_size"}, {&multi_svf_bw, "multi_svf_bw"}, {&cutoffLP, "cutoffLP"},
                              {&cutoffHP, "cutoffHP"}, {&cutoff, "cutoff"}, {&resonance, "resonance"},
                              {&filter_shiftB, "filter_shiftB"}, {&filter_shiftC, "filter_shiftC"},
                              {&filter_resB, "filter_resB"}, {&filter_resC, "filter_resC"},
                              {&filter_typeA, "filter_typeA"}, {&filter_typeB, "filter_typeB"},
                              {&filter_typeC, "filter_typeC"}, {&filter_bypA, "filter_bypA"},
                              {&filter_bypB, "filter_bypB"}, {&filter_bypC, "filter_bypC"},
                              {&filter_gain, "filter_gain"}, {&freq1, "freq1"}, {&bw1, "bw1"}, {&gain1, "gain1"},
                              {&freq2, "freq2"}, {&bw2, "bw2"}, {&gain2, "gain2"}, {&freq3, "freq3"},
                              {&bw3, "bw3"}, {&gain3, "gain3"}})
        *field = Def(key);
    version = kStructVersion;
}

// Gains, frequencies and q values come from the property table, while both switches have no key
// there and start off. The Defaults constructor uses this for consoleEQ.
void BParFXTRVGEQ::ResetParameters() noexcept
{
    for (auto [field, key] :
         {std::pair{&trvgeq_lf_gain, "trvgeq_lf_gain"}, {&trvgeq_lf_freq, "trvgeq_lf_freq"},
          {&trvgeq_lmf_gain, "trvgeq_lmf_gain"}, {&trvgeq_lmf_freq, "trvgeq_lmf_freq"},
          {&trvgeq_lmf_q, "trvgeq_lmf_q"}, {&trvgeq_hmf_gain, "trvgeq_hmf_gain"}, {&trvgeq_hmf_freq, "trvgeq_hmf_freq"},
          {&trvgeq_hmf_q, "trvgeq_hmf_q"}, {&trvgeq_hf_gain, "trvgeq_hf_gain"}, {&trvgeq_hf_freq, "trvgeq_hf_freq"}})
        *field = Def(key);
    switch1 = false;
    switch2 = false;
    version = kStructVersion;
}

void BParFXShimra::ResetParameters() noexcept
{
    version = kStructVersion;
    noteValue_rate.ResetParameters();
    for (auto [field, key] : {std::pair{&shimra_amount, "shimra_amount"}, {&shimra_pitch, "shimra_pitch"},
                              {&shimra_rate, "shimra_rate"}, {&shimra_width, "shimra_width"},
                              {&shimra_mix, "shimra_mix"}, {&shimra_voices, "shimra_voices"},
                              {&shimra_feedback, "shimra_feedback"}, {&shimra_damping, "shimra_damping"},
                              {&shimra_detune, "shimra_detune"}, {&shimra_offset, "shimra_offset"}})
        *field = Def(key);
    // Comes after the loop so that it works from the default values and not from those the block
    // held before the reset.
    ApplyPitch();
    mode1 = 0;
    mode2 = 0;
    chord = 0;
    switch1 = false;
}

// Leaves switch4 as it is, unlike the other three switches. ResetParameterStructs saves and
// restores it for that reason; setting it here as well would make the two kinds of reset disagree.
void BParFXMirrinDelay::ResetParameters() noexcept
{
    version = kStructVersion;
    model = 0;
    noteValue_time.ResetParameters();
    switch1 = true;
    switch2 = false;
    switch3 = false;
    for (auto [field, key] :
         {std::pair{&mrd_time, "mrd_time"}, {&mrd_feedback, "mrd_feedback"}, {&mrd_locut, "mrd_locut"},
          {&mrd_hicut, "mrd_hicut"}, {&mrd_saturation, "mrd_saturation"}, {&mrd_tapeage, "mrd_tapeage"},
          {&mrd_tapeflutter, "mrd_tapeflutter"}, {&mrd_quality, "mrd_quality"}, {&mrd_depth, "mrd_depth"},
          {&mrd_rate, "mrd_rate"}, {&mrd_bbdtype, "mrd_bbdtype"}, {&mrd_diffamount, "mrd_diffamount"},
          {&mrd_diffsize, "mrd_diffsize"}, {&mrd_diffmovement, "mrd_diffmovement"}})
        *field = Def(key);
}

// Clears the loaded file but does not touch savePath, so the path outlives a reset of this block
// alone as well as one of the whole effect.
void BParFXIRC::ResetParameters()
{
    version = kStructVersion;
    // HoldsDefaults takes its shortcut only if the default irFile is empty, so a preset name put
    // here would make every reset copy the blocks.
    irFile = BFileName{};
    resourceMark = false;
    sampleRateDecFactor = -1.0f;
    convolutionBlockSize = 0;
    envActive = false;
    // Times evenly over 0..1; from the second point on each level halves the distance to -80.
    float level = 0.0f;
    // The levels run 0, -40, -60, -70, -75 and so on, nearing -80 without a jump. For the third
    // point, -40 - (-40 + 80) * 0.5 gives -60. With five points the times would be 0, 0.25, 0.5,
    // 0.75 and 1. Both operands are cast to float because an integer division would give 0 for all
    // but the last point, and at least two points are needed to keep the divisor from being 0.
    for (int i = 0; i < kNumEnvPoints; ++i) {
        envTime[i] = static_cast<float>(i) / static_cast<float>(kNumEnvPoints - 1);
        envLevel[i] = level;
        level = i == 0 ? -40.0f : level - (level + 80.0f) * 0.5f;
    }
    er_lr_XPoint = -1.0f;
    reverse = false;
    autoGain = true;
    preserveLengthIR = true;
    bypassLatencyCompensation = true;
    // The keys carry the prefix irc_ and lower-case endings, unlike the members, so check each
    // pair by its er or lr ending when editing.
    for (auto [field, key] : {std::pair{&preDelay, "irc_predelay"}, {&lengthRatio_ER, "irc_length_ratio_er"},
                              {&freqHighPass_ER, "irc_freq_highpass_er"},
                              {&freqLowPass_ER, "irc_freq_lowpass_er"},
                              {&lengthRatio_LR, "irc_length_ratio_lr"},
                              {&freqHighPass_LR, "irc_freq_highpass_lr"},
                              {&freqLowPass_LR, "irc_freq_lowpass_lr"}})
        *field = Def(key);
}
