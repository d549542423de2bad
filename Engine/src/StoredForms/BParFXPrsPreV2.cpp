// Readers of the oldest (version-1) text format for automation bindings, voice limits, loops and
// the twelve effect sub-blocks it knows. The group, instrument and master-effect readers take
// the keys of the slot ("bypass", "outLevel", "executionOrder", "returnLevel") themselves: the
// sub-block readers only count them.

#include "Engine/Parameters/BAOParTagToString.h"
#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Parameters/BParFXStructs.h"
#include "Engine/Voice/BVoiceLimit.h"

#include "StoredForms/BPrsPreV2Values.h"

#include "Core/BChainedList.h"
#include "Core/BPrsParse.h"
#include "Core/BPrsVTag.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

using prsprev2::Is;

namespace {

// Linear search for short literal lists given in place; the overload below serves the named slot
// key arrays.
bool IsAny(const char* key, std::initializer_list<const char*> names) noexcept
{
    for (const char* n : names)
        if (Is(key, n))
            return true;
    return false;
}

template <std::size_t N>
bool IsAny(const char* key, const char* const (&names)[N]) noexcept
{
    for (const char* n : names)
        if (Is(key, n))
            return true;
    return false;
}

// One float field per key.
struct FloatKey {
    // Key as the file spells it. It may differ from the member's name, as "release" does for
    // comp_decay.
    const char* key;
    // Points into the block being read, so a table of these is built inside each reader and lives
    // no longer than the call.
    float* field;
};

// Parses the value into the field of the first matching key. The result tells the caller whether
// the key was known, which decides if the tag is counted.
template <std::size_t N>
bool ReadFloat(const char* key, const char* value, const FloatKey (&keys)[N]) noexcept
{
    for (const FloatKey& k : keys) {
        if (Is(key, k.key)) {
            *k.field = BPrsParse::Float(value);
            return true;
        }
    }
    return false;
}

// The slot keys of the insert effects, and of the send effects: their values are the caller's.
constexpr const char* kInsertSlotKeys[] = {"bypass", "executionOrder", "outLevel"};
// The send effects have neither "outLevel" nor "executionOrder" here, so those two keys go
// uncounted in their lists.
constexpr const char* kSendSlotKeys[] = {"returnLevel", "bypass"};

// An insert effect of float keys only.
template <std::size_t N>
int ReadFloats(BChainedList<BPrsVTag>& tags, const FloatKey (&keys)[N])
{
    // Counts tags, not distinct keys: a key given twice counts twice and the later value stands.
    // Keys found in neither table are passed over without an error.
    int recognised = 0;
    // Slot keys are tested first and end the condition, so they add to the count while their
    // values are ignored here.
    for (const BPrsVTag& tag : tags)
        if (IsAny(tag.Name(), kInsertSlotKeys) || ReadFloat(tag.Name(), tag.Value(), keys))
            ++recognised;
    return recognised;
}

// The send effects' readers: floats, one note value that is reset first.
template <std::size_t N>
int ReadSendEffect(BChainedList<BPrsVTag>& tags, const FloatKey (&keys)[N], const char* noteKey, BNoteValue* note)
{
    // The reset comes before the loop, so a list without the note key leaves the reset note and
    // not the one from an earlier load. The float fields get no such reset.
    if (note != nullptr)
        note->ResetParameters();
    int recognised = 0;
    for (const BPrsVTag& tag : tags) {
        const char* n = tag.Name();
        // The null test must come first: the reverb passes null for both the note and its key.
        if (note != nullptr && Is(n, noteKey))
            prsprev2::SetNote(*note, tag.Value());
        else if (!IsAny(n, kSendSlotKeys) && !ReadFloat(n, tag.Value(), keys))
            continue;
        // Reached by the note key, slot keys and float keys alike; only an unknown key skips it
        // through the continue above.
        ++recognised;
    }
    return recognised;
}

// Object indices of the send effects' return levels, as the binding addresses them.
constexpr std::int32_t kChorusObject = 1, kFlangerObject = 2, kPhaserObject = 3, kReverbObject = 4,
                       kDelayObject = 0, kSendLevelObject = 7;

} // namespace

// ---- Automation -------------------------------------------------------------------------------

int BAutomationObject::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short /*dataVersion*/, int groupIndex,
                                         int programIndex)
{
    // Program and group come from the caller, not from the tags. A negative group index marks a
    // binding outside a group and steers the choice of chain at the end.
    programIdx = programIndex;
    groupIdx = groupIndex;
    // Set before the loop so that a list without a "type" tag yields a MIDI controller binding.
    adressMode = addrMidiCtrl;

    // The return levels of the send effects and the send levels belong to objects that the files
    // of this format did not name: the target tag decides.
    std::int32_t objectOverride = -1;
    // Kept apart from the index itself, so that the choice after the loop doesn't depend on a
    // special index value.
    bool overridden = false;
    // The object from "modIdx" waits here, because a target tag later in the list may still
    // overrule it. Without either, the binding ends up with object -1.
    std::int32_t heldObject = -1;
    int recognised = 0;
    for (const BPrsVTag& tag : tags) {
        const char* n = tag.Name();
        const char* v = tag.Value();
        if (Is(n, "type")) {
            static constexpr prsprev2::Name<std::int32_t> kModes[] = {{"midiController", addrMidiCtrl},
                                                                      {"hostAutomation", addrHostPar}};
            // A mode name outside the table leaves the tag uncounted.
            if (!prsprev2::Enum(v, kModes, adressMode))
                continue;
        } else if (Is(n, "targetTag")) {
            // The text becomes the numeric tag first; the ranges below and the chain choice after
            // the loop both work on that number.
            parTag = KeyTable().getParTag(v);
            // The five return levels are matched by their text, since the numeric ranges below
            // cover the effects' other parameters.
            static constexpr prsprev2::Name<std::int32_t> kReturns[] = {{"ch_return", kChorusObject},
                                                                        {"fl_return", kFlangerObject},
                                                                        {"ph_return", kPhaserObject},
                                                                        {"rv_return", kReverbObject},
                                                                        {"dl_return", kDelayObject}};
            if (prsprev2::Enum(v, kReturns, objectOverride))
                overridden = true;
            // Inclusive ranges of numeric tags, each owned by one object. They don't overlap, so
            // at most one matches: tag 340 lies in 338..342 and gives the flanger object, 2.
            static constexpr struct {
                std::int32_t first, last, object;
            } kRanges[] = {{287, 321, kSendLevelObject}, {333, 335, kChorusObject}, {338, 342, kFlangerObject},
                           {345, 348, kPhaserObject},    {355, 359, kReverbObject}, {396, 399, kDelayObject}};
            for (const auto& r : kRanges) {
                if (parTag >= r.first && parTag <= r.last) {
                    objectOverride = r.object;
                    overridden = true;
                }
            }
        } else if (Is(n, "midiCC")) {
            // Narrowed to 16 bits after parsing, so only the low 16 bits of a larger number
            // remain.
            adress = static_cast<std::uint16_t>(BPrsParse::Int(v));
        } else if (Is(n, "modIdx")) {
            // An object index names an effect slot or a modulator of a group; others address
            // nothing and are refused.
            prsprev2::IntIn(v, -1, BGroup::kNumExtMods - 1, heldObject);
        } else if (Is(n, "softTakeOver")) {
            softTakeOver = BPrsParse::Flag(v);
        } else if (!Is(n, "delayMS")) {
            // "delayMS" is a known key of the format and is counted, but its value is dropped.
            // Other unknown keys leave before the count.
            continue;
        }
        ++recognised;
    }
    // Decided after the loop so that the order of the tags doesn't matter: "modIdx" 2 together
    // with the target "ch_return" gives object 1 either way round.
    objIdx = overridden ? objectOverride : heldObject;

    // Group bindings use chain 0 whatever their tag. Outside a group the tag decides: 300 gives
    // chain 1, 340 gives chain 0, and 323, 324 or a tag beyond 409 gives -1. It has to run after
    // the loop, once parTag is final.
    if (groupIndex >= 0)
        chainIdx = 0;
    else if (parTag >= 19 && parTag <= 322)
        chainIdx = 1;
    else if (parTag >= 325 && parTag <= 409)
        chainIdx = 0;
    else
        chainIdx = -1;
    return recognised;
}

// ---- Voice limit ------------------------------------------------------------------------------

int BVoiceLimit::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion)
{
    // Before 0x60 "kill_any" meant the oldest voice.
    const std::int16_t killAny = dataVersion < 0x60 ? kKillOldest : kKillAny;
    // Built on each call and not static, because the first entry depends on the version:
    // "kill_any" gives kKillOldest for 0x5F and kKillAny for 0x60.
    const prsprev2::Name<std::int16_t> modes[] = {{"kill_any", killAny},
                                                  {"kill_oldest", kKillOldest},
                                                  {"kill_newest", kKillNewest},
                                                  {"kill_highest", kKillHighest},
                                                  {"kill_lowest", kKillLowest}};
    // Holds the tag's own text without copying it, so it is good only as long as the tag list is.
    // Null means that the list gave no name.
    const char* newName = nullptr;
    int recognised = 0;
    for (const BPrsVTag& tag : tags) {
        const char* n = tag.Name();
        const char* v = tag.Value();
        if (Is(n, "maxNumVoices"))
            maxNumVoices = BPrsParse::Int(v);
        else if (Is(n, "preferReleased"))
            preferReleased = BPrsParse::Flag(v);
        else if (Is(n, "name"))
            newName = v;
        else if (Is(n, "msFadeTime"))
            msFadeTime = BPrsParse::Int(v);
        else if (Is(n, "exclusionGroup"))
            exclusionGroup = BPrsParse::Int(v);
        else if (Is(n, "mode"))
            prsprev2::Enum(v, modes, killMode);
        else
            continue;
        // A "mode" tag is counted here whether or not its name is in the table, since the result
        // of the lookup isn't tested.
        ++recognised;
    }
    // Assigned once after the loop, so the last "name" tag wins and a list without one keeps the
    // present name.
    if (newName != nullptr)
        name = newName;
    return recognised;
}

// ---- Loop -------------------------------------------------------------------------------------

int BLoop::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short /*dataVersion*/)
{
    // Starting value for lists without a "mode" tag: such a loop runs until the end.
    std::int32_t mode = eLoopUntilEnd;
    // Cleared first so that a list without "xfadeLength" gives a loop without crossfade. Start,
    // length, count and tuning keep what they held when their tags are absent.
    xfadeLength = 0;
    static constexpr prsprev2::Name<std::int32_t> kModes[] = {
        {"until_end", eLoopUntilEnd}, {"until_release", eLoopUntilRelease}, {"oneshot", eLoopOneShot}};
    for (const BPrsVTag& tag : tags) {
        const char* n = tag.Name();
        const char* v = tag.Value();
        if (Is(n, "loopStart"))
            loopStart = BPrsParse::Int(v);
        else if (Is(n, "loopLength"))
            loopLength = BPrsParse::Int(v);
        else if (Is(n, "loopCount"))
            loopCount = BPrsParse::Int(v);
        else if (Is(n, "xfadeLength"))
            xfadeLength = BPrsParse::Int(v);
        else if (Is(n, "alternatingLoop"))
            alternating = BPrsParse::Flag(v);
        else if (Is(n, "loopTuning"))
            loopTuning = BPrsParse::Float(v);
        else if (Is(n, "mode"))
            prsprev2::Enum(v, kModes, mode);
    }
    // The mode is collected in a local and handed over once, after the whole list is read.
    SetLoopMode(mode);
    // This format describes one set of loop points, so the second set becomes a copy of it. The
    // copies must follow the loop, or they would take the values from before the read.
    loopStart2 = loopStart;
    loopLength2 = loopLength;
    xfadeLength2 = xfadeLength;
    // The callers of this format take nothing from the count.
    return 0;
}

// ---- Insert effects ---------------------------------------------------------------------------

int BParFXFilter::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion)
{
    // Recorded in the block, though no conversion below depends on it.
    version = dataVersion;
    // In-memory filter types; the sample-and-hold filter of this format became the 2-pole low-pass.
    static constexpr prsprev2::Name<std::int32_t> kTypes[] = {
        {"lp1pole", 2},  {"hp1pole", 3},   {"lp2pole", 6},     {"hp2pole", 7},      {"bp2pole", 4},
        {"lp4pole", 8},  {"hp4pole", 9},   {"bp4pole", 10},    {"br4pole", 11},     {"lp6pole", 12},
        {"phaser", 13},  {"vowelA", 14},   {"vowelB", 15},     {"sampleAndHold", 6}, {"versatile", 19},
        {"eq1band", 86}, {"eq2band", 87},  {"eq3band", 88}};
    // Mind the similar names: "gain" is filter_gain of the versatile filter, while "gain_1" to
    // "gain_3" are the equaliser bands converted at the end.
    const FloatKey keys[] = {{"cutoff", &cutoff},         {"resonance", &resonance},   {"freq_1", &freq1},
                             {"bandWidth_1", &bw1},       {"gain_1", &gain1},          {"freq_2", &freq2},
                             {"bandWidth_2", &bw2},       {"gain_2", &gain2},          {"freq_3", &freq3},
                             {"bandWidth_3", &bw3},       {"gain_3", &gain3},          {"shiftB", &filter_shiftB},
                             {"shiftC", &filter_shiftC},  {"resB", &filter_resB},      {"resC", &filter_resC},
                             {"typeA", &filter_typeA},    {"typeB", &filter_typeB},    {"typeC", &filter_typeC},
                             {"bypA", &filter_bypA},      {"bypB", &filter_bypB},      {"bypC", &filter_bypC},
                             {"gain", &filter_gain}};
    int recognised = 0;
    for (const BPrsVTag& tag : tags) {
        const char* n = tag.Name();
        // The type must be known before the band gains can be converted, and its tag may come
        // anywhere in the list. That is why the conversion waits until after the loop.
        if (Is(n, "type"))
            prsprev2::Enum(tag.Value(), kTypes, type);
        else if (!IsAny(n, {"bypass", "executionOrder"}) && !ReadFloat(n, tag.Value(), keys))
            continue;
        ++recognised;
    }
    // The equalisers' band gains were linear: decibels at 6 dB per doubling, whatever the version.
    if (type >= 86 && type <= 88) {
        // Natural log over ln 2 counts doublings: a gain of 2 becomes 6 dB, 1 becomes 0 and 0.5
        // becomes -6. Gains of 0 or less have no logarithm and stay as they are.
        for (float* gain : {&gain1, &gain2, &gain3})
            if (*gain > 0.0f)
                *gain = static_cast<float>(std::log(static_cast<double>(*gain)) / 0.6931471805599453 * 6.0);
    }
    return recognised;
}

int BParFXCompressor::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion)
{
    version = dataVersion;
    // This format knows two models; the version-2 reader has a third, "pro".
    static constexpr prsprev2::Name<std::int32_t> kModels[] = {{"classic", 0}, {"enhanced", 1}};
    const FloatKey keys[] = {
        {"threshold", &threshold}, {"ratio", &ratio}, {"attack", &comp_attack}, {"release", &comp_decay}};
    // "makeup" is accepted and counted along with the slot keys, but its value goes nowhere here.
    int recognised = 0;
    for (const BPrsVTag& tag : tags) {
        const char* n = tag.Name();
        if (Is(n, "stereoLink"))
            stereoLink = BPrsParse::Flag(tag.Value());
        else if (Is(n, "model"))
            prsprev2::Enum(tag.Value(), kModels, model);
        else if (!IsAny(n, {"bypass", "executionOrder", "outLevel", "makeup"}) && !ReadFloat(n, tag.Value(), keys))
            continue;
        ++recognised;
    }
    // A linear threshold; also the one the block held when the list gave none.
    prsprev2::LinearToDb(threshold);
    return recognised;
}

int BParFXInverter::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion)
{
    // No unit conversion is needed in this block; both of its values are flags.
    version = dataVersion;
    int recognised = 0;
    for (const BPrsVTag& tag : tags) {
        const char* n = tag.Name();
        if (Is(n, "phase"))
            phase = BPrsParse::Flag(tag.Value());
        else if (Is(n, "panorama"))
            panorama = BPrsParse::Flag(tag.Value());
        else if (!IsAny(n, kInsertSlotKeys))
            continue;
        ++recognised;
    }
    return recognised;
}

int BParFXLoFi::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion)
{
    version = dataVersion;
    // The fields first receive the file's units and are rescaled in place below, so the conversion
    // must run exactly once per read.
    const FloatKey keys[] = {
        {"bits", &bits}, {"downSample", &downSample}, {"noiseLevel", &noiseLevel}, {"noiseColor", &noiseColor}};
    // Reading has to finish before the scaling: 8 bits become 8 * 0.0625 = 0.5, and 16 bits or
    // more end at 1.
    const int recognised = ReadFloats(tags, keys);
    // Bit depths and sample rates in their own units; a value of (about) 0 meant no reduction.
    bits = bits < 1e-12f ? 1.0f : std::min(bits * 0.0625f, 1.0f);
    // 16000 is the full rate of this scale: 8000 gives 0.5, and 44100 is held at 1.
    downSample = downSample < 1e-12f ? 1.0f : std::min(downSample / 16000.0f, 1.0f);
    // The list has no key for this switch, so it is set here instead of keeping an earlier value.
    shIsInteger = true;
    return recognised;
}

int BParFXShaper::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion)
{
    version = dataVersion;
    const FloatKey keys[] = {{"shape", &shape}};
    const int recognised = ReadFloats(tags, keys);
    // The old shape ran over half the present range, so 0.5 becomes 1. The product is formed in
    // double and brought back to float through Saturated.
    shape = BPrsParse::Saturated(static_cast<double>(shape) * 2.0);
    return recognised;
}

int BParFXStereoSpread::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion)
{
    version = dataVersion;
    // The file's "spread" lands in the member called stereo. For the old width the formula below
    // maps 0 to -1, 0.5 to 0 and 1 to 1.
    const FloatKey keys[] = {{"spread", &stereo}};
    const int recognised = ReadFloats(tags, keys);
    // Up to 0x6F the width ran from 0 to 1.
    if (dataVersion <= 0x6F)
        stereo = BPrsParse::Saturated(static_cast<double>(stereo) * 2.0 - 1.0);
    return recognised;
}

int BParFXDistortion::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion)
{
    version = dataVersion;
    // The numbers are the stored type values and must agree with the table of the version-2
    // reader.
    static constexpr prsprev2::Name<std::int32_t> kTypes[] = {{"transistor", 1}, {"tube", 0}};
    const FloatKey keys[] = {{"drive", &drive}, {"damping", &damping}};
    int recognised = 0;
    for (const BPrsVTag& tag : tags) {
        const char* n = tag.Name();
        if (Is(n, "type"))
            prsprev2::Enum(tag.Value(), kTypes, type);
        else if (!IsAny(n, kInsertSlotKeys) && !ReadFloat(n, tag.Value(), keys))
            continue;
        ++recognised;
    }
    return recognised;
}

// ---- Send effects -----------------------------------------------------------------------------

int BParFXChorus::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short /*dataVersion*/)
{
    // "phase" is a float here, unlike the inverter's flag of the same name.
    const FloatKey keys[] = {{"depth", &depth}, {"speed", &speed}, {"phase", &phase}};
    return ReadSendEffect(tags, keys, "noteValue_speed", &noteValue_speed);
}

int BParFXFlanger::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short /*dataVersion*/)
{
    // Adds "feedback" and "color" to the chorus keys; the note value again belongs to the speed.
    const FloatKey keys[] = {
        {"depth", &depth}, {"feedback", &feedback}, {"speed", &speed}, {"phase", &phase}, {"color", &color}};
    return ReadSendEffect(tags, keys, "noteValue_speed", &noteValue_speed);
}

int BParFXPhaser::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short /*dataVersion*/)
{
    const FloatKey keys[] = {{"depth", &depth}, {"feedback", &feedback}, {"speed", &speed}, {"phase", &phase}};
    return ReadSendEffect(tags, keys, "noteValue_speed", &noteValue_speed);
}

int BParFXDelay::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short /*dataVersion*/)
{
    // The note value belongs to the delay time here, not to a speed.
    const FloatKey keys[] = {{"time", &time}, {"feedback", &feedback}, {"panning", &panning}, {"damping", &damping}};
    return ReadSendEffect(tags, keys, "noteValue_time", &noteValue_time);
}

int BParFXReverb::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short /*dataVersion*/)
{
    const FloatKey keys[] = {
        {"preDelay", &preDelay}, {"roomsize", &roomsize}, {"stereo", &stereo}, {"color", &color}, {"filter", &filter}};
    // The reverb has no tempo-linked value; the null note switches off both the reset and the key
    // test in ReadSendEffect.
    return ReadSendEffect(tags, keys, nullptr, nullptr);
}
