// BParFX::SetObj for the effects on DSP cores: stored values to numbered unity parameters, in the
// order each core expects them.
#include "Parameters/BParFXSetObjBodies.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Effect/BEffectBoostane.h"
#include "Engine/Effect/BEffectEnsora.h"
#include "Engine/Effect/BEffectFBComp.h"
#include "Engine/Effect/BEffectGlarvenReverb.h"
#include "Engine/Effect/BEffectHilbertLimiter.h"
#include "Engine/Effect/BEffectMirrinDelay.h"
#include "Engine/Effect/BEffectPlateReverb.h"
#include "Engine/Effect/BEffectShimra.h"
#include "Engine/Effect/BEffectSwirlo.h"
#include "Engine/Effect/BEffectTRVGBusComp.h"
#include "Engine/Effect/BEffectTRVGEQ.h"
#include "Engine/Effect/BEffectTape.h"
#include "Engine/Effect/BEffectTrans.h"
#include "dsp/FXFDelay.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>

namespace {

// Copies the stored parameter block of one effect into the running effect object. The entry point
// at the bottom switches on the effect type, casts the running effect to the class that type
// expects and passes both to that effect's helper. Most helpers build a list of index and value
// pairs and hand it to a setter: the effect's own parameters, a wrapper's cached slots or the
// core's raw store. Switches travel as 1 or 0, and integer choices are mostly scaled to fractions.
// No state is held here, so each call sends the block again from the start.
float flag(bool on) noexcept { return on ? 1.0f : 0.0f; }

// A list of (core index, value) pairs for a setter, applied in list order.
struct Entry {
    // The numbering belongs to the setter the list is given to, so the same index means different
    // things in two helpers.
    unsigned index;
    float value;
};
// The setter is a template argument, so one loop serves member functions of unrelated classes.
// Nothing is sorted or merged: an index listed twice would be sent twice, and the later value
// would be the last one the setter sees.
template <class Set>
void applyAll(std::initializer_list<Entry> entries, Set set) {
    for (const Entry& e : entries)
        set(e.index, e.value);
}

void applyTape(const BParFXTape& t, BEffectTape& running) {
    applyAll({{0, t.tape_gain}, {1, t.tape_warmth}, {2, t.tape_rolloff}, {3, flag(t.switch1)}},
             [&](unsigned i, float v) { running.setParameter(i, v); });
}

// Index 7 is sent as 0 on each apply, whatever the block holds.
void applyTrans(const BParFXTrans& t, BEffectTrans& running) {
    // The smooth switch is an integer; only 1 turns it on.
    applyAll({{0, t.trans_atk}, {1, t.trans_sus}, {2, t.trans_gain}, {6, flag(t.mode == 1)}, {7, 0.0f}},
             [&](unsigned i, float v) { running.setParameter(i, v); });
}

// Indexes 0 and 1 have two possible sources, chosen by the mode of the running object and not by
// the stored block. The rest of the list is the same in both modes.
void applyFBComp(const BParFXFBComp& f, BEffectFBComp& running) {
    if (running.IsMacroMode()) {
        // In macro mode one stored value stands in for the separate input and makeup gains, which
        // are then not sent from here.
        running.setInMakeupMacroParameters(f.fbcomp_kettlor_macro);
    } else {
        running.setParameter(0, f.fbcomp_ingain);
        running.setParameter(1, f.fbcomp_makeupgain);
    }
    applyAll({{2, f.fbcomp_atk},
              {3, f.fbcomp_rel},
              {4, f.fbcomp_ratio},
              {5, f.fbcomp_mix},
              {6, flag(f.switch1)},
              {8, flag(f.switch2)},
              {7, flag(f.sideChainOn)}},
             [&](unsigned i, float v) { running.setParameter(i, v); });
}

// The values go out twice: to the core in one call, low band first, and to the wrapper's mirror
// one index at a time. The two orders differ, so a new or moved value must be placed in both by
// hand. For example, the low band gain is the first argument of the core call but mirror index 9.
void applyConsoleEQ(const BParFXTRVGEQ& e, BEffectTRVGEQ& running) {
    running.GetCore().setGModeParameters(e.trvgeq_lf_gain, e.trvgeq_lf_freq, e.switch1, e.trvgeq_lmf_gain,
                                         e.trvgeq_lmf_freq, e.trvgeq_lmf_q, e.trvgeq_hmf_gain, e.trvgeq_hmf_freq,
                                         e.trvgeq_hmf_q, e.trvgeq_hf_gain, e.trvgeq_hf_freq, e.switch2);
    // The mirror by the core's own parameter indexes, high band first.
    const float mirrored[BEffectTRVGEQ::kNumMirrored] = {
        e.trvgeq_hf_gain,  e.trvgeq_hf_freq,  flag(e.switch2),  e.trvgeq_hmf_gain, e.trvgeq_hmf_freq, e.trvgeq_hmf_q,
        e.trvgeq_lmf_gain, e.trvgeq_lmf_freq, e.trvgeq_lmf_q,   e.trvgeq_lf_gain,  e.trvgeq_lf_freq,  flag(e.switch1)};
    for (unsigned i = 0; i < BEffectTRVGEQ::kNumMirrored; ++i)
        running.setParameterMirror(i, mirrored[i]);
}

void applyBusComp(const BParFXTRVGBusComp& b, BEffectTRVGBusComp& running) {
    applyAll({{0, b.trvgbcomp_threshold},
              {1, b.trvgbcomp_makeup},
              {2, b.trvgbcomp_attack},
              {3, b.trvgbcomp_release},
              {4, b.trvgbcomp_ratio},
              {7, b.trvgbcomp_mix},
              {5, flag(b.switch1)},
              {6, flag(b.sideChainOn)}},
             [&](unsigned i, float v) { running.setParameter(i, v); }); // virtual: the side-chain variant listens
}

// For wrappers that take values through a cached slot. A wrapper only needs a setCachedParameter
// that accepts an index and a float.
template <class Wrapper>
void cached(Wrapper& running, std::initializer_list<Entry> entries) {
    applyAll(entries, [&](unsigned i, float v) { running.setCachedParameter(i, v); });
}

// The rate is not in the list, because it may follow a note value; it goes through its own setter
// together with the engine, ahead of the other values.
void applySwirlo(const BParFXSwirlo& s, BEngine* engine, BEffectSwirlo& running) {
    running.setSyncableLFORate(engine, s.swirlo_rate, s.noteValue_rate.GetNoteValue());
    // Limits the count to 2 to 12 so the fraction sent below stays within 0 to 1: 2 notches give
    // 0, 7 give 0.5 and 12 give 1. A stored 20 is treated as 12.
    const int notches = std::clamp(s.numNotches, 2, 12);
    cached(running, {{4, s.swirlo_center},
                     {15, s.swirlo_spread},
                     {3, s.swirlo_feedback},
                     {6, s.swirlo_mix},
                     {1, static_cast<float>(notches - 2) / 10.0f},
                     {5, s.swirlo_amount},
                     {7, s.swirlo_stereo},
                     {9, s.swirlo_modmix},
                     {0, flag(s.switch1)},
                     {2, flag(s.switch2)},
                     {14, flag(s.switch3)}});
}

// The rate takes the same separate route as in applySwirlo. The two modes are halved, so 0, 1 and
// 2 become 0, 0.5 and 1, and the chord number is divided by 23, so 23 becomes 1.
void applyShimra(const BParFXShimra& s, BEngine* engine, BEffectShimra& running) {
    running.setSyncableLFORate(engine, s.shimra_rate, s.noteValue_rate.GetNoteValue());
    // Bounds the step before it is divided by 96: 48 becomes 0.5, and a negative step counts as 0.
    const int step = std::clamp(s.pitchStep, 0, 96);
    cached(running, {{0, s.shimra_amount},
                     {2, static_cast<float>(step) / 96.0f},
                     {3, s.shimra_voices},
                     {4, s.shimra_width},
                     {5, s.shimra_damping},
                     {6, s.shimra_feedback},
                     {7, flag(s.switch1)},
                     {8, s.shimra_mix},
                     {9, s.shimra_detune},
                     {10, s.shimra_offset},
                     {12, static_cast<float>(s.mode1) * 0.5f},
                     {13, static_cast<float>(s.mode2) * 0.5f},
                     {11, static_cast<float>(s.chord) / 23.0f}});
}

// The mode is spread over 0 to 1 in thirds, so mode 3 is sent as 1 and mode 0 as 0.
void applyEnsora(const BParFXEnsora& e, BEffectEnsora& running) {
    cached(running, {{0, e.ensora_amount},
                     {1, e.ensora_rate},
                     {2, e.ensora_delay},
                     {3, e.ensora_voices},
                     {4, e.ensora_width},
                     {5, e.ensora_feedback},
                     {8, e.ensora_mix},
                     {7, flag(e.switch1)},
                     {6, flag(e.switch2)},
                     {9, static_cast<float>(e.mode) / 3.0f}});
}

// The wrapper reads the side-chain switch back from the core when it was sent.
void applyHilbertLimiter(const BParFXHilbertLimiter& l, BEffectHilbertLimiter& running) {
    // The switch comes last, so threshold, release and ceiling have been handed over before the
    // wrapper deals with it.
    cached(running, {{0, l.hilbertlimiter_threshold},
                     {1, l.hilbertlimiter_release},
                     {2, l.hilbertlimiter_ceiling},
                     {3, flag(l.sideChainOn)}});
}

// A three-way selector: 0, 1, 2 as 1, 0.5, 0; anything else -1 (the core gets 0, the cache
// keeps -1).
float threeWay(std::int32_t selector) noexcept {
    // The value falls as the selector rises, 1 - selector / 2 for the three known positions.
    switch (selector) {
    case 0: return 1.0f;
    case 1: return 0.5f;
    case 2: return 0.0f;
    default: return -1.0f;
    }
}

// By wrapper slot; the traits map each slot to its core index.
void applyBoostane(const BParFXBoostane& b, BEffectBoostane& running) {
    // Two slots differ from a plain copy. The mix is inverted, so a stored 0.3 is sent as 0.7, and
    // the one compressor value feeds both slot 5 and slot 8.
    cached(running, {{0, b.boostane_input_trim},
                     {1, b.boostane_saturation},
                     {2, b.boostane_character},
                     {3, b.boostane_attack},
                     {4, b.boostane_release},
                     {5, b.boostane_compressor},
                     {6, 1.0f - b.boostane_mix},
                     {7, flag(b.sideChainOn)},
                     {8, b.boostane_compressor}});
    // The switches fill the slots from 9 upwards in array order, so switch 0 lands in slot 9 and
    // switch 2 in slot 11.
    for (int i = 0; i < BParFXBoostane::kNumSwitches; ++i)
        running.setCachedParameter(9 + static_cast<unsigned>(i), threeWay(b.switches[i]));
}

// The mode goes first and as a plain number, not scaled to a fraction like the other choices.
// Index 8 is sent as a constant 1 at the end.
void applyGlarvenReverb(const BParFXGlarvenReverb& g, BEffectGlarvenReverb& running) {
    applyAll({{10, static_cast<float>(static_cast<unsigned>(g.mode))},
              {0, g.glr_revtime},
              {1, g.glr_size},
              {2, g.glr_damp},
              {3, g.glr_mod},
              {4, g.glr_diff},
              {5, g.glr_predly},
              {6, g.glr_highcut},
              {7, g.glr_lowshelf},
              {9, g.glr_stereo},
              {8, 1.0f}},
             [&](unsigned i, float v) { running.setParameter(i, v); });
}

// Index 7 is a constant 1 that no stored value controls.
void applyPlateReverb(const BParFXPlateReverb& p, BEffectPlateReverb& running) {
    applyAll({{1, p.pr_decay}, {9, p.pr_lowshelf}, {10, p.pr_hidamp}, {0, p.pr_predelay}, {13, p.pr_stereo}, {7, 1.0f}},
             [&](unsigned i, float v) { running.setParameter(i, v); });
}

// The core stores its values raw; the delay mode chooses which of them the block gives. The
// time goes over half the core's longest time, at most 1.
void applyMirrinDelay(const BParFXMirrinDelay& m, float tempo, BEffectMirrinDelay& running) {
    OV::DSP::FXFDelay& core = running.GetCore();
    // Adapts the core's int index to the unsigned one used by the lists, so applyAll can write
    // straight to the core.
    const auto store = [&](unsigned i, float v) { core.storeRawParameter(static_cast<int>(i), v); };
    // Index 89 carries the model as a fraction in steps of 0.2, so model 3 is sent as 0.6. Each
    // case writes only its own model's indexes, and those of the other models keep what they last
    // held.
    switch (m.model) {
    case 0:
        applyAll({{89, 0.0f}, {92, m.mrd_depth}, {91, m.mrd_rate}, {93, flag(m.switch1)}, {90, m.mrd_saturation}},
                 store);
        break;
    case 1:
        applyAll({{89, 0.2f}, {95, m.mrd_bbdtype}, {97, m.mrd_depth}, {96, m.mrd_rate}, {98, flag(m.switch1)}}, store);
        break;
    case 2:
        applyAll({{89, 0.4f}, {103, flag(m.switch2)}, {100, m.mrd_tapeage}, {102, m.mrd_tapeflutter},
                  {101, m.mrd_saturation}},
                 store);
        break;
    case 3:
        applyAll({{89, 0.6f}, {104, m.mrd_quality}, {106, m.mrd_depth}, {105, m.mrd_rate}, {107, flag(m.switch1)}},
                 store);
        break;
    case 4:
        applyAll({{89, 0.8f}, {112, flag(m.switch4)}, {109, m.mrd_diffamount}, {110, m.mrd_diffsize},
                  {111, m.mrd_diffmovement}},
                 store);
        break;
    // An unknown model leaves index 89 and the model's own values untouched; the shared values
    // below are still written.
    default:
        break;
    }
    // The note value brings its own lower and upper limits, which bound the time conversion on the
    // next line.
    const BNoteValueTime& nv = m.noteValue_time;
    const float timeMs = nv.GetTimeMs(m.mrd_time, tempo, nv.lower, nv.upper);
    const float time = BEffectMirrinDelay::NatToUnity_Time(timeMs);
    // These go to the core for every model, after the model's own values.
    applyAll({{10, time}, {5, m.mrd_feedback}, {2, m.mrd_locut}, {3, m.mrd_hicut}, {7, flag(m.switch3)}}, store);

    // The block's values in tag order, as last applied, whatever the mode takes.
    running.SetCoreParameter(BEffectMirrinDelay::kTime, time);
    // The order must follow the wrapper's tags from kFeedback on, since the loop below pairs them
    // by position alone. Time is missing because it was set just above.
    const float values[] = {m.mrd_feedback,  m.mrd_locut,       m.mrd_hicut,   m.mrd_saturation, m.mrd_tapeage,
                            m.mrd_tapeflutter, m.mrd_quality,   m.mrd_depth,   m.mrd_rate,       m.mrd_bbdtype,
                            m.mrd_diffamount,  m.mrd_diffsize,  m.mrd_diffmovement};
    // Adding a tag without a value, or the reverse, stops the build. Swapping two values does not,
    // so order has to be checked by eye.
    static_assert(std::size(values) == BEffectMirrinDelay::kNumCoreParameters - 1);
    for (int i = 0; i < static_cast<int>(std::size(values)); ++i)
        running.SetCoreParameter(BEffectMirrinDelay::kFeedback + i, values[i]);
}

// The pointer form of the cast yields null on a mismatch, which lets callers test and skip instead
// of handling an exception.
template <class T>
T* as(BEffectBase& effect) noexcept {
    return dynamic_cast<T*>(&effect);
}

} // namespace

// The type selects both the block to read and the class to expect, so the two must be kept in step
// when a case is added.
void fxapply::ApplyCoreEffect(BParFX& fx, BEngine* engine, BEffectBase& effect) {
    switch (fx.effectType) {
    case BParFX::typeTape:
        if (auto* running = as<BEffectTape>(effect))
            applyTape(fx.tape, *running);
        break;
    case BParFX::typeTransient:
        if (auto* running = as<BEffectTrans>(effect))
            applyTrans(fx.trans, *running);
        break;
    case BParFX::typeFBComp:
        if (auto* running = as<BEffectFBComp>(effect))
            applyFBComp(fx.fbComp, *running);
        break;
    case BParFX::typeConsoleEQ:
        if (auto* running = as<BEffectTRVGEQ>(effect))
            applyConsoleEQ(fx.consoleEQ, *running);
        break;
    case BParFX::typeBusComp:
        if (auto* running = as<BEffectTRVGBusComp>(effect))
            applyBusComp(fx.busComp, *running);
        break;
    case BParFX::typeSwirlo:
        if (auto* running = as<BEffectSwirlo>(effect))
            applySwirlo(fx.swirlo, engine, *running);
        break;
    case BParFX::typeShimra:
        if (auto* running = as<BEffectShimra>(effect))
            applyShimra(fx.shimra, engine, *running);
        break;
    case BParFX::typeEnsora:
        if (auto* running = as<BEffectEnsora>(effect))
            applyEnsora(fx.ensora, *running);
        break;
    case BParFX::typeHilbertLimiter:
        if (auto* running = as<BEffectHilbertLimiter>(effect))
            applyHilbertLimiter(fx.hilbertLimiter, *running);
        break;
    case BParFX::typeBoostane:
        if (auto* running = as<BEffectBoostane>(effect))
            applyBoostane(fx.boostane, *running);
        break;
    case BParFX::typeGlarvenReverb:
        if (auto* running = as<BEffectGlarvenReverb>(effect))
            applyGlarvenReverb(fx.glarvenReverb, *running);
        break;
    case BParFX::typePlateReverb:
        if (auto* running = as<BEffectPlateReverb>(effect))
            applyPlateReverb(fx.plateReverb, *running);
        break;
    case BParFX::typeMirrinDelay:
        // This helper takes a resolved tempo, which TempoOf supplies even without an engine, while
        // the Swirlo and Shimra helpers take the engine itself.
        if (auto* running = as<BEffectMirrinDelay>(effect))
            applyMirrinDelay(fx.mirrinDelay, TempoOf(engine), *running);
        break;
    // Types served by the other bodies change nothing here.
    default:
        break;
    }
}
