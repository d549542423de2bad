// Defaults of the effect parameter structs. Values with a parameter key take that key's property
// default; the rest start at zero. Built once, then copied on every reset, because looking keys up
// costs a table scan each.
#include "Engine/BParFX.h"

#include "Engine/BParProperties.h"

namespace {

// A key that the property table doesn't know gives 0 instead of an error, so a misspelt key shows
// up only as a field that resets to zero.
float Def(const char* key) noexcept
{
    const BParTag tag = BParProperties::FindTagByKey(key);
    return tag == parTagNone ? 0.0f : BParProperties::GetDefaultValue(tag);
}

// Deriving from the parameter structs lets the constructor fill the fields by their own names and
// lets ResetParameterStructs copy the result through the shared base. It adds no data of its own.
struct Defaults : BParFXParameterStructs {
    // The lists are independent of each other, but the two Apply calls must stay behind the list
    // of their own struct. A field added to a struct needs an entry here if it has a key;
    // otherwise it keeps the value from construction.
    Defaults()
    {
        // Takes pairs of field address and key, so one call can fill any float fields, whichever
        // struct they sit in. The pair {&c.ratio, "ratio"}, for instance, stores Def("ratio") in
        // compressor.ratio. Only floats fit; integers, switches and note values can't be listed.
        auto set = [](std::initializer_list<std::pair<float*, const char*>> values) {
            for (const auto& [field, key] : values)
                *field = Def(key);
        };
        // The lookup gets the key alone, without an effect type, so all effects share one set of
        // names. The bare "threshold" belongs to the compressor, while the Hilbert limiter has to
        // ask for "hilbertlimiter_threshold".
        auto& c = compressor;
        set({{&c.threshold, "threshold"}, {&c.ratio, "ratio"}, {&c.comp_attack, "comp_attack"},
             {&c.comp_decay, "comp_decay"}});
        set({{&limiter.lim_in_gain, "lim_in_gain"}, {&limiter.lim_release, "lim_release"}});
        set({{&dyx.morph, "morph"}, {&dyx.dry, "dry"}});
        // Only the scalar values with a key are listed. The speaker and source fields,
        // lfeXOverFreq and the delay, absorption and Doppler switches, which SetObj also hands to
        // the panner, stay as constructed.
        auto& sp = surroundPanner;
        set({{&sp.sp_lfe_volume, "sp_lfe_volume"}, {&sp.sp_size, "sp_size"}, {&sp.sp_divergence, "sp_divergence"},
             {&sp.sp_offset_distance, "sp_offset_distance"}, {&sp.sp_offset_azimuth, "sp_offset_azimuth"},
             {&sp.sp_offset_x, "sp_offset_x"}, {&sp.sp_offset_y, "sp_offset_y"}});
        set({{&shaper.shape, "shape"}});
        // One struct serves the filter subtypes, so the cutoffs, the A, B and C stages and the
        // three bands are all filled whatever subtype the block will hold. Type and bypass choices
        // such as filter_typeA and filter_bypA are stored as floats too. In the lofi list that
        // follows, downSample is looked up as "frequency", so a key can't be derived from the
        // member name without checking.
        auto& f = filter;
        set({{&f.filter_ingain, "filter_ingain"}, {&f.talk, "talk"}, {&f.sharp, "sharp"}, {&f.frm_size, "frm_size"},
             {&f.multi_svf_bw, "multi_svf_bw"}, {&f.cutoffLP, "cutoffLP"}, {&f.cutoffHP, "cutoffHP"},
             {&f.cutoff, "cutoff"}, {&f.resonance, "resonance"}, {&f.filter_shiftB, "filter_shiftB"},
             {&f.filter_shiftC, "filter_shiftC"}, {&f.filter_resB, "filter_resB"}, {&f.filter_resC, "filter_resC"},
             {&f.filter_typeA, "filter_typeA"}, {&f.filter_typeB, "filter_typeB"}, {&f.filter_typeC, "filter_typeC"},
             {&f.filter_bypA, "filter_bypA"}, {&f.filter_bypB, "filter_bypB"}, {&f.filter_bypC, "filter_bypC"},
             {&f.filter_gain, "filter_gain"}, {&f.freq1, "freq1"}, {&f.bw1, "bw1"}, {&f.gain1, "gain1"},
             {&f.freq2, "freq2"}, {&f.bw2, "bw2"}, {&f.gain2, "gain2"}, {&f.freq3, "freq3"}, {&f.bw3, "bw3"},
             {&f.gain3, "gain3"}});
        set({{&lofi.bits, "bits"}, {&lofi.downSample, "frequency"}, {&lofi.noiseLevel, "noiseLevel"},
             {&lofi.noiseColor, "noiseColor"}});
        set({{&stereoSpread.stereo, "stereo"}, {&stereoSpread.stereo_pan, "stereo_pan"}});
        set({{&distortion.drive, "drive"}, {&distortion.damping, "damping"}});
        // From this struct on, the keys carry a prefix. That keeps equally named controls apart:
        // shr_bass, sm_bass and hk_bass are looked up separately and can have different defaults.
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
        // This amp has two gains ahead of the tone controls, one for rhythm and one for lead, and
        // each has its own key.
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
        // The property table names the Brennik values with the prefix "bk_".
        auto& bn = brennik;
        set({{&bn.bn_volume, "bk_volume"}, {&bn.bn_tone, "bk_tone"}, {&bn.bn_drive, "bk_drive"},
             {&bn.bn_bass, "bk_bass"}, {&bn.bn_mid, "bk_mid"}, {&bn.bn_treble, "bk_treble"}});
        set({{&yowlet.yw_pedal, "yw_pedal"}});
        set({{&cabinet.cb_size, "cb_size"}, {&cabinet.cb_air, "cb_air"}, {&cabinet.cb_treble, "cb_treble"},
             {&cabinet.cb_bass, "cb_bass"}});
        set({{&tape.tape_gain, "tape_gain"}, {&tape.tape_warmth, "tape_warmth"}, {&tape.tape_rolloff, "tape_rolloff"}});
        set({{&trans.trans_atk, "trans_atk"}, {&trans.trans_sus, "trans_sus"}, {&trans.trans_gain, "trans_gain"}});
        auto& fb = fbComp;
        set({{&fb.fbcomp_ingain, "fbcomp_ingain"}, {&fb.fbcomp_makeupgain, "fbcomp_makeupgain"},
             {&fb.fbcomp_atk, "fbcomp_atk"}, {&fb.fbcomp_rel, "fbcomp_rel"}, {&fb.fbcomp_ratio, "fbcomp_ratio"},
             {&fb.fbcomp_mix, "fbcomp_mix"}, {&fb.fbcomp_kettlor_macro, "fbcomp_kettlor_macro"}});
        // The two middle bands have a gain, a frequency and a q; the low and high bands have no q,
        // so ten values are listed rather than twelve.
        auto& eq = consoleEQ;
        set({{&eq.trvgeq_lf_gain, "trvgeq_lf_gain"}, {&eq.trvgeq_lf_freq, "trvgeq_lf_freq"},
             {&eq.trvgeq_lmf_gain, "trvgeq_lmf_gain"}, {&eq.trvgeq_lmf_freq, "trvgeq_lmf_freq"},
             {&eq.trvgeq_lmf_q, "trvgeq_lmf_q"}, {&eq.trvgeq_hmf_gain, "trvgeq_hmf_gain"},
             {&eq.trvgeq_hmf_freq, "trvgeq_hmf_freq"}, {&eq.trvgeq_hmf_q, "trvgeq_hmf_q"},
             {&eq.trvgeq_hf_gain, "trvgeq_hf_gain"}, {&eq.trvgeq_hf_freq, "trvgeq_hf_freq"}});
        // The property table names the bus compressor values with the prefix "tvbcomp_".
        auto& bc = busComp;
        set({{&bc.trvgbcomp_threshold, "tvbcomp_threshold"}, {&bc.trvgbcomp_makeup, "tvbcomp_makeup"},
             {&bc.trvgbcomp_attack, "tvbcomp_attack"}, {&bc.trvgbcomp_release, "tvbcomp_release"},
             {&bc.trvgbcomp_ratio, "tvbcomp_ratio"}, {&bc.trvgbcomp_mix, "tvbcomp_mix"}});
        // The rate is only half of the speed setting: noteValue_rate has no key here and stays as
        // constructed, and ApplyCoreEffect later passes both to setSyncableLFORate.
        auto& sw = swirlo;
        set({{&sw.swirlo_rate, "swirlo_rate"}, {&sw.swirlo_center, "swirlo_center"},
             {&sw.swirlo_spread, "swirlo_spread"}, {&sw.swirlo_feedback, "swirlo_feedback"},
             {&sw.swirlo_mix, "swirlo_mix"}, {&sw.swirlo_notches, "swirlo_notches"},
             {&sw.swirlo_amount, "swirlo_amount"}, {&sw.swirlo_stereo, "swirlo_stereo"},
             {&sw.swirlo_modmix, "swirlo_modmix"}});
        // Has to follow the list, so that it works on the loaded defaults and not on the values
        // from construction. What it leaves in the struct is copied with the rest, so a reset
        // doesn't need to call it again.
        sw.ApplyNotches();
        auto& si = shimra;
        set({{&si.shimra_amount, "shimra_amount"}, {&si.shimra_pitch, "shimra_pitch"},
             {&si.shimra_rate, "shimra_rate"}, {&si.shimra_width, "shimra_width"}, {&si.shimra_mix, "shimra_mix"},
             {&si.shimra_voices, "shimra_voices"}, {&si.shimra_feedback, "shimra_feedback"},
             {&si.shimra_damping, "shimra_damping"}, {&si.shimra_detune, "shimra_detune"},
             {&si.shimra_offset, "shimra_offset"}});
        // Same order as for the notches: shimra_pitch and the other defaults must be loaded before
        // this runs.
        si.ApplyPitch();
        auto& en = ensora;
        set({{&en.ensora_amount, "ensora_amount"}, {&en.ensora_rate, "ensora_rate"},
             {&en.ensora_delay, "ensora_delay"}, {&en.ensora_voices, "ensora_voices"},
             {&en.ensora_width, "ensora_width"}, {&en.ensora_feedback, "ensora_feedback"},
             {&en.ensora_mix, "ensora_mix"}});
        // The knobs are an array, so their keys are kept in a table. Keys count from 1 and the
        // array from 0: coredsp_knob[0] takes "coredsp_knob1" and coredsp_knob[9] takes
        // "coredsp_knob10". If kNumKnobs grows, the table must grow with it, because entries
        // without a string are null pointers that the loop would pass to Def.
        static const char* const kKnobKeys[BParFXCoreCell::kNumKnobs] = {
            "coredsp_knob1", "coredsp_knob2", "coredsp_knob3", "coredsp_knob4", "coredsp_knob5",
            "coredsp_knob6", "coredsp_knob7", "coredsp_knob8", "coredsp_knob9", "coredsp_knob10"};
        // Calls Def directly, since the lambda above wants a list written out in the source.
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
        set({{&phaser.ph_depth, "ph_depth"}, {&phaser.ph_feedback, "ph_feedback"}, {&phaser.ph_speed, "ph_speed"},
             {&phaser.ph_phase, "ph_phase"}});
        set({{&flanger.fl_depth, "fl_depth"}, {&flanger.fl_feedback, "fl_feedback"},
             {&flanger.fl_speed, "fl_speed"}, {&flanger.fl_phase, "fl_phase"}, {&flanger.fl_color, "fl_color"}});
        set({{&chorus.ch_depth, "ch_depth"}, {&chorus.ch_speed, "ch_speed"}, {&chorus.ch_phase, "ch_phase"}});
        set({{&reverb.rv_predelay, "rv_predelay"}, {&reverb.rv_size, "rv_size"}, {&reverb.rv_stereo, "rv_stereo"},
             {&reverb.rv_colour, "rv_colour"}, {&reverb.rv_damping, "rv_damping"}});
        auto& gl = glarvenReverb;
        set({{&gl.glr_revtime, "glr_revtime"}, {&gl.glr_size, "glr_size"}, {&gl.glr_damp, "glr_damp"},
             {&gl.glr_mod, "glr_mod"}, {&gl.glr_diff, "glr_diff"}, {&gl.glr_predly, "glr_predly"},
             {&gl.glr_highcut, "glr_highcut"}, {&gl.glr_lowshelf, "glr_lowshelf"}, {&gl.glr_stereo, "glr_stereo"}});
        auto& pr = plateReverb;
        set({{&pr.pr_decay, "pr_decay"}, {&pr.pr_lowshelf, "pr_lowshelf"}, {&pr.pr_hidamp, "pr_hidamp"},
             {&pr.pr_predelay, "pr_predelay"}, {&pr.pr_stereo, "pr_stereo"}});
        // The order matches the core's parameter order but doesn't matter here, because each field
        // is paired with its key; only the array in applyMirrinDelay depends on position. The time
        // is kept as the property default and is turned into a unity value there, not here.
        auto& md = mirrinDelay;
        set({{&md.mrd_time, "mrd_time"}, {&md.mrd_feedback, "mrd_feedback"}, {&md.mrd_locut, "mrd_locut"},
             {&md.mrd_hicut, "mrd_hicut"}, {&md.mrd_saturation, "mrd_saturation"}, {&md.mrd_tapeage, "mrd_tapeage"},
             {&md.mrd_tapeflutter, "mrd_tapeflutter"}, {&md.mrd_quality, "mrd_quality"},
             {&md.mrd_depth, "mrd_depth"}, {&md.mrd_rate, "mrd_rate"}, {&md.mrd_bbdtype, "mrd_bbdtype"},
             {&md.mrd_diffamount, "mrd_diffamount"}, {&md.mrd_diffsize, "mrd_diffsize"},
             {&md.mrd_diffmovement, "mrd_diffmovement"}});
        set({{&delay.dl_time, "dl_time"}, {&delay.dl_feedback, "dl_feedback"}, {&delay.dl_pan, "dl_pan"},
             {&delay.dl_damping, "dl_damping"}});
        set({{&irc.irc_predelay, "irc_predelay"}, {&irc.irc_length_ratio_er, "irc_length_ratio_er"},
             {&irc.irc_freq_highpass_er, "irc_freq_highpass_er"}, {&irc.irc_freq_lowpass_er, "irc_freq_lowpass_er"},
             {&irc.irc_length_ratio_lr, "irc_length_ratio_lr"}, {&irc.irc_freq_highpass_lr, "irc_freq_highpass_lr"},
             {&irc.irc_freq_lowpass_lr, "irc_freq_lowpass_lr"}});
        set({{&gainer.gn_gain, "gn_gain"}});
    }
};

// The set is shared by every block that resets, so it is handed out as const and must be copied
// before anything is changed.
const Defaults& GetDefaults()
{
    // A local static is constructed on the first call, and the language makes other threads wait
    // until that is finished. The key lookups therefore run once, at the first reset, and not at
    // program start.
    static const Defaults defaults;
    return defaults;
}

} // namespace

// Restores the parameter structs and the two members set by hand below. Other members outside the
// structs keep their values, so a caller that wants a fully fresh block has to reset those itself.
void BParFX::ResetParameterStructs()
{
    const Defaults& d = GetDefaults();
    routersOpen = false;
    // LongHeader copies this into outputDestination, so after a reset the next SetObj for a type
    // with the long header passes on -1.
    sendFXOutPartition = -1;
    // The cast selects the assignment of the base, which copies the parameter structs and nothing
    // else of this block. Later edits to the copied floats don't reach the shared defaults.
    static_cast<BParFXParameterStructs&>(*this) = d;
}
