// Readers of effect slots in the version-2 text format: the slot's common list, then the effect's
// own list, whose kind code names the effect. Old files stored some values in other units (linear
// gains where decibels are kept now, halved offsets); each reader converts them by the block
// version the list leaves behind.

#include "Engine/BParFX.h"

#include "Core/BFileName.h"
#include "Core/BPrsParse.h"
#include "Core/BString.h"
#include "Core/BT2PrsVTagList.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

using EnumName = BT2PrsVTagCursor::EnumName;

// A missing key leaves the field as it was, so whatever the struct held before reading serves as
// the default. The same holds for the other Take helpers here.
template <class T>
void TakeFloat(BT2PrsVTagCursor& c, const char* key, T& field)
{
    if (const char* v = c.Take(key))
        field = BPrsParse::Float(v);
}

// The cast lets one helper fill enums and integers of other widths. It makes no range check, so
// fields that need one are read by hand or through TakeCount.
template <class T>
void TakeInt(BT2PrsVTagCursor& c, const char* key, T& field)
{
    if (const char* v = c.Take(key))
        field = static_cast<T>(BPrsParse::Int(v));
}

void TakeFlag(BT2PrsVTagCursor& c, const char* key, bool& field)
{
    if (const char* v = c.Take(key))
        field = BPrsParse::Flag(v);
}

// The parser writes into note itself instead of returning a value, so the template passes the
// caller's note object straight through.
template <class Note>
void TakeNote(BT2PrsVTagCursor& c, const char* key, Note& note)
{
    if (const char* v = c.Take(key))
        BPrsParse::NoteValueCount(v, note);
}

// A linear gain of 0 or less has no decibel value; it reads as this level (far below anything
// audible) instead of an infinite or undefined one that would reach the effect.
constexpr float kNoGainDb = -144.0f;

// Old linear gains in decibels at 6 dB per doubling.
float LinearToDb6(float gain) noexcept
{
    // Written as a negated comparison so that NaN also lands here.
    if (!(gain > 0.0f))
        return kNoGainDb;
    // The min brings infinity down to the largest finite float. A gain of 1 gives 0 dB, 2 gives 6
    // and 0.5 gives -6.
    return BPrsParse::LinearToDb(std::min(gain, std::numeric_limits<float>::max()));
}

// The filter's band gains convert in double precision.
float BandGainToDb6(float gain) noexcept
{
    if (!(gain > 0.0f))
        return kNoGainDb;
    const double g = std::min(gain, std::numeric_limits<float>::max());
    // Dividing by ln 2 counts the doublings: a gain of 4 is 2 doublings, so 12 dB, and 0.25 gives
    // -12.
    return static_cast<float>(std::log(g) / 0.6931471805599453 * 6.0);
}

// Doubling a value near the float range would overflow to infinity.
float Doubled(float value) noexcept
{
    // The product is formed in double, where doubling a finite float can't overflow, and saturated
    // on the way back.
    return BPrsParse::Saturated(static_cast<double>(value) * 2.0);
}

// A count of positions from the file; one outside the table is refused, the count stays.
void TakeCount(BT2PrsVTagCursor& c, const char* key, std::int32_t& count, std::int32_t capacity)
{
    if (const char* v = c.Take(key)) {
        const std::int32_t n = BPrsParse::Int(v);
        // The capacity itself is allowed, because this is a count and not an index.
        if (n >= 0 && n <= capacity)
            count = n;
    }
}

// The keys of one surround position, "spk_07_x" and so on.
struct PositionKeys {
    // A key such as spk_07_flags takes 12 characters and a terminator, so it fits with room to
    // spare. snprintf would cut a longer prefix short instead of writing past the end.
    char x[16], y[16], flags[20], role[20];
    PositionKeys(const char* prefix, int index)
    {
        std::snprintf(x, sizeof x, "%s_%02d_x", prefix, index);
        std::snprintf(y, sizeof y, "%s_%02d_y", prefix, index);
        std::snprintf(flags, sizeof flags, "%s_%02d_flags", prefix, index);
        std::snprintf(role, sizeof role, "%s_%02d_role", prefix, index);
    }
};

void TakePosition(BT2PrsVTagCursor& c, const PositionKeys& keys, BSurroundField::Position& p)
{
    TakeFloat(c, keys.x, p.x);
    TakeFloat(c, keys.y, p.y);
    // Older files named the role byte "flags"; both land in the same place.
    TakeInt(c, keys.flags, p.role);
    // Taken after flags, so role wins when one pass finds both.
    TakeInt(c, keys.role, p.role);
}

} // namespace

// Fills the slot from its common list, then picks the effect struct by the second list's scope
// code and lets that struct read the list. The result is the sum of what both cursors report as
// consumed. patchFolder and contentIndex matter only to the convolution effect, which resolves a
// file path with them.
int BParFX::PrsSetValues(const BT2PrsVTagList* common, const BT2PrsVTagList* effect, const BFileName& patchFolder,
                         unsigned contentIndex)
{
    // The readers below follow the same pattern: repeat the full set of Takes while NextPass says
    // so, and convert units after the loop. The body may run more than once and the version may
    // come after the values it governs, so a conversion inside the loop could use the wrong
    // version or be applied twice.
    BT2PrsVTagCursor c(common);
    while (c.NextPass()) {
        TakeFlag(c, "routersOpen", routersOpen);
        TakeInt(c, "classID", classID);
        TakeFlag(c, "bypass", bypass);
        TakeFloat(c, "outLevel", outputLevel);
        TakeFloat(c, "outLevelDry", dryOutputLevel);
        TakeInt(c, "sendFXOutPartition", sendFXOutPartition);
        c.TakeVersion(version);
    }
    int count = c.Consumed();
    // Without an effect list the slot keeps its effectType and its effect parameters.
    if (effect == nullptr)
        return count;

    // effectType is set before the list is read, so a recognised scope switches the slot even if
    // the list holds no usable key.
    switch (effect->scope) {
    case 25:
        effectType = typeFilter;
        // The filter type lives in this block; its struct carries it through the reader.
        filter.type = filterType;
        count += filter.PrsSetValues(effect);
        // Copied back because the slot's filterType is the lasting place; with no type in the list
        // this returns the value lent to the struct above.
        filterType = filter.type;
        break;
    case 26:
        effectType = typeCompressor;
        count += compressor.PrsSetValues(effect);
        break;
    case 27:
        effectType = typeLimiter;
        count += limiter.PrsSetValues(effect);
        break;
    case 28:
        effectType = typeGainer;
        count += gainer.PrsSetValues(effect);
        break;
    case 29:
        effectType = typeInverter;
        count += inverter.PrsSetValues(effect);
        break;
    case 30:
        effectType = typeMorphFilter;
        // The map index makes the same round trip as the filter type: lent to the struct, then
        // stored back in the slot.
        dyx.morphMapIdx = morphMapId;
        count += dyx.PrsSetValues(effect);
        morphMapId = dyx.morphMapIdx;
        break;
    case 31:
        effectType = typeSurroundPanner;
        count += surroundPanner.PrsSetValues(effect);
        break;
    case 32:
        effectType = typeLoFi;
        count += lofi.PrsSetValues(effect);
        break;
    case 33:
        effectType = typeDistortion;
        count += distortion.PrsSetValues(effect);
        break;
    case 34:
        effectType = typeShrevik;
        count += shrevik.PrsSetValues(effect);
        break;
    case 35:
        effectType = typeRotator;
        count += rotator.PrsSetValues(effect);
        break;
    case 36:
        effectType = typeStrumel;
        count += strumel.PrsSetValues(effect);
        break;
    case 37:
        effectType = typeCabinet;
        count += cabinet.PrsSetValues(effect);
        break;
    case 38:
        effectType = typeSaturation;
        count += shaper.PrsSetValues(effect);
        break;
    case 39:
        effectType = typeStereoModeller;
        count += stereoSpread.PrsSetValues(effect);
        break;
    case 40:
        effectType = typeChorus;
        count += chorus.PrsSetValues(effect);
        break;
    case 41:
        effectType = typeFlanger;
        count += flanger.PrsSetValues(effect);
        break;
    case 42:
        effectType = typePhaser;
        count += phaser.PrsSetValues(effect);
        break;
    case 43:
        effectType = typeReverb;
        count += reverb.PrsSetValues(effect);
        break;
    case 44:
        effectType = typeDelay;
        count += delay.PrsSetValues(effect);
        break;
    case 45:
        effectType = typeSendLevels;
        count += sendLevels.PrsSetValues(effect);
        break;
    case 46:
        effectType = typeConvolution;
        count += irc.PrsSetValues(effect, patchFolder, contentIndex);
        break;
    // The list's entries are not counted either, so the result covers the common list alone.
    default:
        break; // not an effect this format knows: the slot keeps its type
    }
    return count;
}

// The band gains are converted depending on both type and version, so both have to be settled
// before the test that follows the loop.
int BParFXFilter::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr EnumName kTypes[] = {
        {"lp1pole", 2},    {"hp1pole", 3},   {"bp2pole", 4},  {"lp2pole", 6},    {"hp2pole", 7},
        {"lp4pole", 8},    {"hp4pole", 9},   {"bp4pole", 10}, {"br4pole", 11},   {"lp6pole", 12},
        {"phaser", 13},    {"vowelA", 14},   {"vowelB", 15},  {"tarvo", 16},     {"ladder", 17},
        {"versatile", 19}, {"eq1band", 86},  {"eq2band", 87}, {"eq3band", 88},
    };
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeEnum("type", kTypes, type);
        c.TakeVersion(version);
        TakeFloat(c, "cutoff", cutoff);
        TakeFloat(c, "resonance", resonance);
        TakeFloat(c, "freq_1", freq1);
        TakeFloat(c, "bandWidth_1", bw1);
        TakeFloat(c, "gain_1", gain1);
        TakeFloat(c, "freq_2", freq2);
        TakeFloat(c, "bandWidth_2", bw2);
        TakeFloat(c, "gain_2", gain2);
        TakeFloat(c, "freq_3", freq3);
        TakeFloat(c, "bandWidth_3", bw3);
        TakeFloat(c, "gain_3", gain3);
        TakeFloat(c, "shiftB", filter_shiftB);
        TakeFloat(c, "shiftC", filter_shiftC);
        TakeFloat(c, "resB", filter_resB);
        TakeFloat(c, "resC", filter_resC);
        TakeFloat(c, "typeA", filter_typeA);
        TakeFloat(c, "typeB", filter_typeB);
        TakeFloat(c, "typeC", filter_typeC);
        TakeFloat(c, "bypA", filter_bypA);
        TakeFloat(c, "bypB", filter_bypB);
        TakeFloat(c, "bypC", filter_bypC);
        TakeFloat(c, "gain", filter_gain);
    }
    // The equalisers' band gains were linear up to 0x7F; every band converts, used or not.
    if (version <= 0x7F && type >= 86 && type <= 88) {
        // An eq2band list at version 0x60 with a gain_1 of 2 ends with gain1 at 6 dB; at 0x80 the
        // 2 is kept as decibels already.
        gain1 = BandGainToDb6(gain1);
        gain2 = BandGainToDb6(gain2);
        gain3 = BandGainToDb6(gain3);
    }
    return c.Consumed();
}

// The threshold is taken as a linear level up to version 0x6F: 0.25 there becomes -12 dB, while
// 0x70 and later keep the number read. Ratio, attack and release are stored as read.
int BParFXCompressor::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr EnumName kModels[] = {{"classic", 0}, {"enhanced", 1}, {"pro", 2}};
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(version);
        c.TakeEnum("model", kModels, model);
        TakeFloat(c, "threshold", threshold);
        TakeFloat(c, "ratio", ratio);
        TakeFloat(c, "attack", comp_attack);
        TakeFloat(c, "release", comp_decay);
        TakeFlag(c, "stereoLink", stereoLink);
    }
    if (version <= 0x6F)
        threshold = LinearToDb6(threshold);
    return c.Consumed();
}

// Only the input gain depends on the version, with the switch to decibels at 0x60, earlier than
// the compressor's 0x70. A gain of 2 at 0x5F becomes 6 dB.
int BParFXLimiter::PrsSetValues(const BT2PrsVTagList* tags)
{
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(version);
        TakeFloat(c, "inGain", lim_in_gain);
        TakeFloat(c, "rlsTime", lim_release);
    }
    if (version <= 0x5F)
        lim_in_gain = LinearToDb6(lim_in_gain);
    return c.Consumed();
}

// The gain is stored as read whatever the version, unlike the limiter's input gain.
int BParFXGainer::PrsSetValues(const BT2PrsVTagList* tags)
{
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(version);
        TakeFloat(c, "gain", gain);
    }
    return c.Consumed();
}

int BParFXInverter::PrsSetValues(const BT2PrsVTagList* tags)
{
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(version);
        TakeFlag(c, "phase", phase);
        TakeFlag(c, "panorama", panorama);
    }
    return c.Consumed();
}

// morphMapIdx arrives preset by the slot's reader, so a list without that key hands the slot its
// old map back.
int BParFXDYX::PrsSetValues(const BT2PrsVTagList* tags)
{
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(version);
        TakeFloat(c, "morph", morph);
        TakeFloat(c, "dry", dry);
        TakeInt(c, "morphMapIdx", morphMapIdx);
        TakeFlag(c, "linearPhase", linearPhase);
    }
    return c.Consumed();
}

// The steps after reading have a fixed order: the preset may replace the speakers, then old units
// are converted. Positions are read for the whole table whatever numSpk and numSrc say, so the
// counts may come before or after the positions in the list.
int BParFXSurroundPanner::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr EnumName kVolumeAlgorithms[] = {{"volume_algorithm_const_power", 0},
                                                     {"volume_algorithm_sinusoid", 1},
                                                     {"volume_algorithm_logarithmic", 2}};
    constexpr int kN = BSurroundField::kMaxSpeakers;
    // The keys are formatted once, ahead of the loop, instead of on each pass. Speakers fill the
    // first kN entries and sources the next kN, so source 3 sits at kN + 3.
    std::vector<PositionKeys> keys;
    keys.reserve(2 * kN);
    for (int i = 0; i < kN; ++i)
        keys.emplace_back("spk", i);
    for (int i = 0; i < kN; ++i)
        keys.emplace_back("src", i);

    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(version);
        for (int i = 0; i < kN; ++i)
            TakePosition(c, keys[static_cast<std::size_t>(i)], speakers.speakers[i]);
        for (int i = 0; i < kN; ++i)
            TakePosition(c, keys[static_cast<std::size_t>(kN + i)], sources[i]);
        // A count below 0 or above kN is refused and the earlier one stays in force; kN itself
        // means a full table.
        TakeCount(c, "numSpk", speakers.numSpeakers, kN);
        TakeCount(c, "numSrc", numSrc, kN);
        TakeFloat(c, "lfeXOverFreq", lfeXOverFreq);
        TakeFloat(c, "lfeVolume", sp_lfe_volume);
        TakeFloat(c, "size", sp_size);
        TakeFloat(c, "divergence", sp_divergence);
        TakeFloat(c, "amountAir", amountAir);
        TakeFloat(c, "amountDelay", amountDelay);
        TakeFloat(c, "amountDoppler", amountDoppler);
        c.TakeEnum("volumeAlgorithm", kVolumeAlgorithms, volumeAlgorithm);
        TakeFlag(c, "useSpeakerDelays", useSpeakerDelays);
        TakeFlag(c, "useAirAbsorption", useAirAbsorption);
        TakeFlag(c, "useDopplerEffect", useDopplerEffect);
        TakeFloat(c, "offsetDistance", sp_offset_distance);
        TakeFloat(c, "offsetAzimuth", sp_offset_azimuth);
        TakeFloat(c, "offsetX", sp_offset_x);
        TakeFloat(c, "offsetY", sp_offset_y);
        TakeInt(c, "presetSpeakerSetup", speakerSetup);
    }
    // A preset replaces the speakers read; set-ups outside the presets keep them.
    speakers.SetPreset(speakerSetup);
    // Distance, x and y were stored at half scale, so 0.5 becomes 1; the azimuth is left alone.
    // The LFE volume goes from linear to decibels.
    if (version <= 0x6F) {
        sp_offset_distance = Doubled(sp_offset_distance);
        sp_offset_x = Doubled(sp_offset_x);
        sp_offset_y = Doubled(sp_offset_y);
        sp_lfe_volume = LinearToDb6(sp_lfe_volume);
    }
    return c.Consumed();
}

// No field here depends on the version, so nothing is converted after the loop.
int BParFXLoFi::PrsSetValues(const BT2PrsVTagList* tags)
{
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(version);
        TakeFloat(c, "bits", bits);
        TakeFloat(c, "downSample", downSample);
        TakeFlag(c, "shIsInteger", shIsInteger);
        TakeFloat(c, "noiseLevel", noiseLevel);
        TakeFloat(c, "noiseColor", noiseColor);
    }
    return c.Consumed();
}

int BParFXDistortion::PrsSetValues(const BT2PrsVTagList* tags)
{
    // The table pairs each name with its stored number, so the order of the entries carries no
    // meaning.
    static constexpr EnumName kTypes[] = {{"transistor", 1}, {"tube", 0}};
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(version);
        c.TakeEnum("type", kTypes, type);
        TakeFloat(c, "drive", drive);
        TakeFloat(c, "damping", damping);
    }
    return c.Consumed();
}

// The list's mix value is kept in shr_clean, so searching for the key's name doesn't lead to the
// field.
int BParFXShrevik::PrsSetValues(const BT2PrsVTagList* tags)
{
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(version);
        TakeFloat(c, "tone", shr_tone);
        TakeFloat(c, "drive", shr_drive);
        TakeFloat(c, "bass", shr_bass);
        TakeFloat(c, "bright", shr_bright);
        TakeFloat(c, "mix", shr_clean);
    }
    return c.Consumed();
}

int BParFXRotator::PrsSetValues(const BT2PrsVTagList* tags)
{
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(version);
        TakeFloat(c, "speed", rt_speed);
        TakeFloat(c, "balance", rt_balance);
        TakeFloat(c, "accelHi", rt_accel_hi);
        TakeFloat(c, "accelLo", rt_accel_lo);
        TakeFloat(c, "distance", rt_distance);
        TakeFloat(c, "mix", rt_mix);
    }
    return c.Consumed();
}

int BParFXStrumel::PrsSetValues(const BT2PrsVTagList* tags)
{
    // Starts false on each call, so mono is rewritten even when the key is missing, where other
    // fields would keep their old value.
    bool polyphonic = false;
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(version);
        TakeFloat(c, "volume", sm_volume);
        TakeFloat(c, "treble", sm_treble);
        TakeFloat(c, "mid", sm_mid);
        TakeFloat(c, "bass", sm_bass);
        TakeFlag(c, "bright", bright);
        TakeFlag(c, "polyphonic", polyphonic);
    }
    // Files name the opposite flag; without it the amplifier is mono.
    mono = !polyphonic;
    return c.Consumed();
}

int BParFXCabinet::PrsSetValues(const BT2PrsVTagList* tags)
{
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(version);
        TakeFloat(c, "size", cb_size);
        TakeFloat(c, "air", cb_air);
        TakeFloat(c, "treble", cb_treble);
        TakeFloat(c, "bass", cb_bass);
        // The type picks one of the cabinet models; one outside them is refused.
        if (const char* v = c.Take("cabinetType")) {
            const std::int32_t t = BPrsParse::Int(v);
            // A refused type leaves the earlier cabinetType in place; kMaxCabinetType itself is
            // valid.
            if (t >= 0 && t <= kMaxCabinetType)
                cabinetType = t;
        }
    }
    return c.Consumed();
}

int BParFXShaper::PrsSetValues(const BT2PrsVTagList* tags)
{
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(version);
        TakeFloat(c, "shape", shape);
        TakeInt(c, "type", type);
    }
    // Up to 0x6F the shape ran over half today's range.
    if (version <= 0x6F)
        shape = Doubled(shape);
    return c.Consumed();
}

int BParFXStereoSpread::PrsSetValues(const BT2PrsVTagList* tags)
{
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(version);
        TakeFloat(c, "spread", stereo);
        TakeFloat(c, "pan", stereo_pan);
        TakeFlag(c, "pseudo", pseudo);
    }
    return c.Consumed();
}

// The rate is held twice, as speed and as a note value; both are read independently, and neither
// is derived from the other here.
int BParFXChorus::PrsSetValues(const BT2PrsVTagList* tags)
{
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(version);
        TakeFloat(c, "depth", depth);
        TakeFloat(c, "speed", speed);
        TakeFloat(c, "phase", phase);
        TakeNote(c, "noteValue_speed", noteValue_speed);
    }
    return c.Consumed();
}

int BParFXFlanger::PrsSetValues(const BT2PrsVTagList* tags)
{
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(version);
        TakeFloat(c, "depth", depth);
        TakeFloat(c, "feedback", feedback);
        TakeFloat(c, "speed", speed);
        TakeFloat(c, "phase", phase);
        TakeFloat(c, "color", color);
        TakeNote(c, "noteValue_speed", noteValue_speed);
    }
    return c.Consumed();
}

int BParFXPhaser::PrsSetValues(const BT2PrsVTagList* tags)
{
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(version);
        TakeFloat(c, "depth", depth);
        TakeFloat(c, "feedback", feedback);
        TakeFloat(c, "speed", speed);
        TakeFloat(c, "phase", phase);
        TakeNote(c, "noteValue_speed", noteValue_speed);
    }
    return c.Consumed();
}

int BParFXReverb::PrsSetValues(const BT2PrsVTagList* tags)
{
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(version);
        TakeFloat(c, "preDelay", preDelay);
        TakeFloat(c, "roomsize", roomsize);
        TakeFloat(c, "stereo", stereo);
        TakeFloat(c, "color", color);
        TakeFloat(c, "filter", filter);
    }
    return c.Consumed();
}

// time and noteValue_time are a pair like the chorus's speed and note value: each is stored as
// read, and this reader doesn't choose between them.
int BParFXDelay::PrsSetValues(const BT2PrsVTagList* tags)
{
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(version);
        TakeFloat(c, "time", time);
        TakeFloat(c, "feedback", feedback);
        TakeFloat(c, "panning", panning);
        TakeFloat(c, "damping", damping);
        TakeNote(c, "noteValue_time", noteValue_time);
    }
    return c.Consumed();
}

int BParFXSendLevels::PrsSetValues(const BT2PrsVTagList* tags)
{
    // One key per send. Extra strings would fail to compile, but if kNumSends grew alone, the new
    // entries would be null pointers passed to Take.
    static constexpr const char* kKeys[kNumSends] = {"level_0", "level_1", "level_2", "level_3",
                                                     "level_4", "level_5", "level_6", "level_7"};
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(version);
        for (int i = 0; i < kNumSends; ++i)
            TakeFloat(c, kKeys[i], levels[i]);
    }
    return c.Consumed();
}

// Does more after its loop than the other readers: the file path is resolved, the latency switch
// gets a default by version, and the block size is brought into 0 to 1024. These steps depend on
// the final version or on what the whole list held, so they can't move into the loop.
int BParFXIRC::PrsSetValues(const BT2PrsVTagList* tags, const BFileName& patchFolder, unsigned contentIndex)
{
    // Like the send keys, these two tables need exactly kNumEnvPoints strings each.
    static constexpr const char* kEnvTimes[kNumEnvPoints] = {"envTime_0", "envTime_1", "envTime_2", "envTime_3",
                                                             "envTime_4", "envTime_5", "envTime_6", "envTime_7"};
    static constexpr const char* kEnvLevels[kNumEnvPoints] = {"envLevel_0", "envLevel_1", "envLevel_2",
                                                              "envLevel_3", "envLevel_4", "envLevel_5",
                                                              "envLevel_6", "envLevel_7"};
    // The path is only copied during the passes and resolved once afterwards.
    std::string heldFile;
    bool fileGiven = false;
    // Needed because the default depends on the version; the bool itself can't tell an absent
    // switch from one set to false.
    bool latencyGiven = false;

    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(version);
        if (const char* v = c.Take("irFile")) {
            heldFile = v;
            fileGiven = true;
        }
        TakeFloat(c, "sampleRateDecFactor", sampleRateDecFactor);
        TakeInt(c, "convolutionBlockSize", convolutionBlockSize);
        TakeFloat(c, "preDelay", preDelay);
        TakeFloat(c, "lengthRatio_ER", lengthRatio_ER);
        TakeFloat(c, "freqHighPass_ER", freqHighPass_ER);
        TakeFloat(c, "freqLowPass_ER", freqLowPass_ER);
        TakeFloat(c, "lengthRatio_LR", lengthRatio_LR);
        TakeFloat(c, "freqHighPass_LR", freqHighPass_LR);
        TakeFloat(c, "freqLowPass_LR", freqLowPass_LR);
        TakeFloat(c, "er_lr_XPoint", er_lr_XPoint);
        TakeFlag(c, "reverse", reverse);
        TakeFlag(c, "autoGain", autoGain);
        TakeFlag(c, "preserveLengthIR", preserveLengthIR);
        if (const char* v = c.Take("bypassLatencyCompensation")) {
            bypassLatencyCompensation = BPrsParse::Flag(v);
            latencyGiven = true;
        }
        TakeFlag(c, "envActive", envActive);
        for (int i = 0; i < kNumEnvPoints; ++i) {
            TakeFloat(c, kEnvTimes[i], envTime[i]);
            TakeFloat(c, kEnvLevels[i], envLevel[i]);
        }
    }

    // Without an irFile key the earlier irFile stays.
    if (fileGiven) {
        irFile.FromNewStylePath(BString(heldFile.c_str()), false);
        if (!irFile.IsEmpty()) {
            // A factory-relative path is resolved against the factory directory, a
            // content-relative one against the directory chosen by contentIndex, and anything else
            // against the folder of the patch.
            const unsigned kind = irFile.GetPathType();
            if (kind == BFileName::kPathFactoryRelative) {
                irFile = irFile.FactoryDirRelativeToAbsolute();
            } else if (kind == BFileName::kPathContentRelative) {
                irFile = irFile.ContentDirRelativeToAbsolute(contentIndex, 0);
            } else {
                irFile.MakeAbsolute(patchFolder);
                irFile.Flatten();
            }
            // Only a file name is kept; whether the file is there is the caller's business.
            if (!irFile.IsFile())
                irFile.CleanUp();
        }
    }
    // Without the switch in the file, files from 0x60 on bypass the latency compensation.
    if (!latencyGiven)
        bypassLatencyCompensation = version > 0x5F;
    // A negative size is replaced according to the version: below 0x70 it becomes 256, from 0x70
    // on 0. Sizes above 1024 are cut, so 4096 gives 1024, while 0 to 1024 pass unchanged.
    if (convolutionBlockSize < 0)
        convolutionBlockSize = version < 0x70 ? 256 : 0;
    else if (convolutionBlockSize > 1024)
        convolutionBlockSize = 1024;
    return c.Consumed();
}
