// Readers of effect slots in the version-2 text format: the slot's common list, then the effect's
// own list, whose kind code names the effect. Old files stored some values in other units (linear
// gains where decibels are kept now, halved offsets); each reader converts them by the block
// version the list leaves behind.

#include "Engine/Parameters/BParFX.h"

#include "StoredForms/BPrsV2Keys.h"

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
using prsv2::Key;
using prsv2::ReadList;
using prsv2::ReadListWith;
using prsv2::Take;

// A linear gain of 0 or less has no decibel value; it reads as this level (far below anything
// audible) instead of an infinite or undefined one that would reach the effect.
constexpr float kNoGainDb = -144.0f;

// Old linear gains in decibels at 6 dB per doubling.
float LinearToDb6(float gain) noexcept
{
    // Written as a negated comparison so that NaN, which compares false with everything, also
    // takes this branch.
    if (!(gain > 0.0f))
        return kNoGainDb;
    // The min brings an infinite gain down to the largest float, so the logarithm stays finite.
    return BPrsParse::LinearToDb(std::min(gain, std::numeric_limits<float>::max()));
}

// The filter's band gains convert in double precision.
float BandGainToDb6(float gain) noexcept
{
    // Zero, negative and NaN gains end here, before the logarithm.
    if (!(gain > 0.0f))
        return kNoGainDb;
    const double g = std::min(gain, std::numeric_limits<float>::max());
    // Dividing by ln 2 gives the number of doublings: a gain of 4 is two doublings, hence 12 dB.
    return static_cast<float>(std::log(g) / 0.6931471805599453 * 6.0);
}

// Doubling a value near the float range would overflow to infinity.
float Doubled(float value) noexcept
{
    // The product is formed in double, where twice the largest float still fits, and only then
    // limited to the float range.
    return BPrsParse::Saturated(static_cast<double>(value) * 2.0);
}

// A count or index from the file that must lie in 0..capacity; one outside is refused and the
// field stays.
void TakeCount(BT2PrsVTagCursor& c, const char* key, std::int32_t& count, std::int32_t capacity)
{
    // An absent key gives null and leaves the field alone.
    if (const char* v = c.Take(key)) {
        const std::int32_t n = BPrsParse::Int(v);
        // Both ends are included because this serves counts as well as indices: a count equal to
        // the capacity means that the whole array is in use.
        if (n >= 0 && n <= capacity)
            count = n;
    }
}

// The keys of one surround position, "spk_07_x" and so on.
struct PositionKeys {
    // Sized for a three-letter prefix and a two-digit index: "spk_07_flags" takes 12 characters
    // and the terminator. Longer prefixes would be cut off by snprintf and match no key.
    char x[16], y[16], flags[20], role[20];
    PositionKeys(const char* prefix, int index)
    {
        // The index is padded to two digits, so position 7 looks for "spk_07_x" and not "spk_7_x".
        std::snprintf(x, sizeof x, "%s_%02d_x", prefix, index);
        std::snprintf(y, sizeof y, "%s_%02d_y", prefix, index);
        std::snprintf(flags, sizeof flags, "%s_%02d_flags", prefix, index);
        std::snprintf(role, sizeof role, "%s_%02d_role", prefix, index);
    }
};

// Fills one speaker or source position. When a file gives both role keys, "role" is taken second
// and wins over "flags".
void TakePosition(BT2PrsVTagCursor& c, const PositionKeys& keys, BSurroundField::Position& p)
{
    Take(c, keys.x, p.x);
    Take(c, keys.y, p.y);
    // Older files named the role byte "flags"; both land in the same place.
    for (const char* key : {keys.flags, keys.role})
        if (const char* v = c.Take(key))
            p.role = static_cast<decltype(p.role)>(BPrsParse::Int(v));
}

// The keys the modulation effects (chorus, flanger, phaser) share.
template <class Block>
constexpr Key<Block> kModulationKeys[] = {
    {"depth", &Block::depth},
    {"speed", &Block::speed},
    {"phase", &Block::phase},
    {"noteValue_speed", &Block::noteValue_speed},
};

} // namespace

// Reads the common list, then picks the sub-block by the effect list's kind code and lets it read
// its own keys. The result is the sum of both counts. The patch folder and content index serve
// only the convolution's file path.
int BParFX::PrsSetValues(const BT2PrsVTagList* common, const BT2PrsVTagList* effect, const BFileName& patchFolder,
                         unsigned contentIndex)
{
    static constexpr Key<BParFX> kKeys[] = {
        {"routersOpen", &BParFX::routersOpen},   {"classID", &BParFX::classID},
        {"bypass", &BParFX::bypass},             {"outLevel", &BParFX::outputLevel},
        {"outLevelDry", &BParFX::dryOutputLevel}, {"sendFXOutPartition", &BParFX::sendFXOutPartition},
    };
    int count = ReadList(common, *this, kKeys);
    // Without an effect list the slot keeps its effect type and sub-blocks; only the common values
    // have changed.
    if (effect == nullptr)
        return count;

    // Each known code sets effectType and fills the matching sub-block. The two must be changed
    // together, or the slot would name one effect and hold the values of another.
    switch (effect->scope) {
    case 25:
        effectType = typeFilter;
        // The filter type lives in this block; its struct carries it through the reader.
        filter.type = filterType;
        count += filter.PrsSetValues(effect);
        // Copied back because the slot's own filterType is the lasting one. Since it was copied in
        // beforehand, a list without a type hands the old value back.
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
        // Same round trip as for the filter type: the map id belongs to the slot and is lent to
        // the sub-block for the read.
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
        // The saturation effect keeps its values in the shaper block.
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
        // The convolution reader alone takes more than the tag list, because the file it names may
        // be relative to the patch or to a content folder.
        count += irc.PrsSetValues(effect, patchFolder, contentIndex);
        break;
    default:
        break; // not an effect this format knows: the slot keeps its type
    }
    return count;
}

int BParFXFilter::PrsSetValues(const BT2PrsVTagList* tags)
{
    // The numbers are in-memory filter types, not the fixed ids of the chunk format: "eq1band" is
    // 86 here, while FixIdOf stores it as 22.
    static constexpr EnumName kTypes[] = {
        {"lp1pole", 2},    {"hp1pole", 3},   {"bp2pole", 4},  {"lp2pole", 6},    {"hp2pole", 7},
        {"lp4pole", 8},    {"hp4pole", 9},   {"bp4pole", 10}, {"br4pole", 11},   {"lp6pole", 12},
        {"phaser", 13},    {"vowelA", 14},   {"vowelB", 15},  {"tarvo", 16},     {"ladder", 17},
        {"versatile", 19}, {"eq1band", 86},  {"eq2band", 87}, {"eq3band", 88},
    };
    static constexpr Key<BParFXFilter> kKeys[] = {
        {"cutoff", &BParFXFilter::cutoff},        {"resonance", &BParFXFilter::resonance},
        {"freq_1", &BParFXFilter::freq1},         {"bandWidth_1", &BParFXFilter::bw1},
        {"gain_1", &BParFXFilter::gain1},         {"freq_2", &BParFXFilter::freq2},
        {"bandWidth_2", &BParFXFilter::bw2},      {"gain_2", &BParFXFilter::gain2},
        {"freq_3", &BParFXFilter::freq3},         {"bandWidth_3", &BParFXFilter::bw3},
        {"gain_3", &BParFXFilter::gain3},         {"shiftB", &BParFXFilter::filter_shiftB},
        {"shiftC", &BParFXFilter::filter_shiftC}, {"resB", &BParFXFilter::filter_resB},
        {"resC", &BParFXFilter::filter_resC},     {"typeA", &BParFXFilter::filter_typeA},
        {"typeB", &BParFXFilter::filter_typeB},   {"typeC", &BParFXFilter::filter_typeC},
        {"bypA", &BParFXFilter::filter_bypA},     {"bypB", &BParFXFilter::filter_bypB},
        {"bypC", &BParFXFilter::filter_bypC},     {"gain", &BParFXFilter::filter_gain},
    };
    // The type goes through the callback because it is stored as a name; the plain values go
    // through the key table. Version and type must both be final before the test below.
    const int count =
        ReadListWith(tags, *this, [this](BT2PrsVTagCursor& c) { c.TakeEnum("type", kTypes, type); }, kKeys);
    // The equalisers' band gains were linear up to 0x7F; every band converts, used or not.
    if (version <= 0x7F && type >= 86 && type <= 88) {
        // The gains are converted in place, so this may run only once per read. From 0x80 on they
        // are decibels already and are left alone.
        gain1 = BandGainToDb6(gain1);
        gain2 = BandGainToDb6(gain2);
        gain3 = BandGainToDb6(gain3);
    }
    return count;
}

int BParFXCompressor::PrsSetValues(const BT2PrsVTagList* tags)
{
    // Index 2, "pro", exists in this format but not in the version-1 reader's table.
    static constexpr EnumName kModels[] = {{"classic", 0}, {"enhanced", 1}, {"pro", 2}};
    static constexpr Key<BParFXCompressor> kKeys[] = {
        {"threshold", &BParFXCompressor::threshold},   {"ratio", &BParFXCompressor::ratio},
        {"attack", &BParFXCompressor::comp_attack},    {"release", &BParFXCompressor::comp_decay},
        {"stereoLink", &BParFXCompressor::stereoLink},
    };
    const int count =
        ReadListWith(tags, *this, [this](BT2PrsVTagCursor& c) { c.TakeEnum("model", kModels, model); }, kKeys);
    // Up to 0x6F the threshold was a linear level: 0.5 becomes about -6 dB. From 0x70 on the value
    // is taken as it stands.
    if (version <= 0x6F)
        threshold = LinearToDb6(threshold);
    return count;
}

int BParFXLimiter::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr Key<BParFXLimiter> kKeys[] = {
        {"inGain", &BParFXLimiter::lim_in_gain},
        {"rlsTime", &BParFXLimiter::lim_release},
    };
    // The list must be read first, since it also settles the version that the next test relies on.
    const int count = ReadList(tags, *this, kKeys);
    // The limiter's switch to decibels lies earlier than the compressor's: 0x60 is already in
    // decibels here, while a compressor of that version is still linear.
    if (version <= 0x5F)
        lim_in_gain = LinearToDb6(lim_in_gain);
    return count;
}

int BParFXGainer::PrsSetValues(const BT2PrsVTagList* tags)
{
    // The gain is taken as stored, with no conversion by version.
    static constexpr Key<BParFXGainer> kKeys[] = {{"gain", &BParFXGainer::gain}};
    return ReadList(tags, *this, kKeys);
}

int BParFXInverter::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr Key<BParFXInverter> kKeys[] = {
        {"phase", &BParFXInverter::phase},
        {"panorama", &BParFXInverter::panorama},
    };
    return ReadList(tags, *this, kKeys);
}

int BParFXDYX::PrsSetValues(const BT2PrsVTagList* tags)
{
    // "morphMapIdx" lands in a field that the slot fills beforehand and copies back afterwards.
    static constexpr Key<BParFXDYX> kKeys[] = {
        {"morph", &BParFXDYX::morph},             {"dry", &BParFXDYX::dry},
        {"morphMapIdx", &BParFXDYX::morphMapIdx}, {"linearPhase", &BParFXDYX::linearPhase},
    };
    return ReadList(tags, *this, kKeys);
}

int BParFXSurroundPanner::PrsSetValues(const BT2PrsVTagList* tags)
{
    using P = BParFXSurroundPanner;
    static constexpr EnumName kVolumeAlgorithms[] = {{"volume_algorithm_const_power", 0},
                                                     {"volume_algorithm_sinusoid", 1},
                                                     {"volume_algorithm_logarithmic", 2}};
    // "presetSpeakerSetup" only stores a number here; it takes effect after the list, when
    // SetPreset is called with it.
    static constexpr Key<P> kKeys[] = {
        {"lfeXOverFreq", &P::lfeXOverFreq},         {"lfeVolume", &P::sp_lfe_volume},
        {"size", &P::sp_size},                      {"divergence", &P::sp_divergence},
        {"amountAir", &P::amountAir},               {"amountDelay", &P::amountDelay},
        {"amountDoppler", &P::amountDoppler},       {"useSpeakerDelays", &P::useSpeakerDelays},
        {"useAirAbsorption", &P::useAirAbsorption}, {"useDopplerEffect", &P::useDopplerEffect},
        {"offsetDistance", &P::sp_offset_distance}, {"offsetAzimuth", &P::sp_offset_azimuth},
        {"offsetX", &P::sp_offset_x},               {"offsetY", &P::sp_offset_y},
        {"presetSpeakerSetup", &P::speakerSetup},
    };
    constexpr int kN = BSurroundField::kMaxSpeakers;
    // The key strings are built before the read and must outlive it, because the callback looks
    // them up by pointer.
    std::vector<PositionKeys> keys;
    // Room for both sets at once, so that the vector doesn't reallocate while it is filled.
    keys.reserve(2 * kN);
    // Speaker keys fill the first kN places and source keys the next kN; the callback depends on
    // that split.
    for (int i = 0; i < kN; ++i)
        keys.emplace_back("spk", i);
    for (int i = 0; i < kN; ++i)
        keys.emplace_back("src", i);

    const int count = ReadListWith(
        tags, *this,
        [&](BT2PrsVTagCursor& c) {
            for (int i = 0; i < kN; ++i)
                TakePosition(c, keys[static_cast<std::size_t>(i)], speakers.speakers[i]);
            // Source i has its keys at kN + i, behind the speakers' keys.
            for (int i = 0; i < kN; ++i)
                TakePosition(c, keys[static_cast<std::size_t>(kN + i)], sources[i]);
            // Counts outside 0..kN are refused, so the counts from the file can't point past the
            // position arrays.
            TakeCount(c, "numSpk", speakers.numSpeakers, kN);
            TakeCount(c, "numSrc", numSrc, kN);
            c.TakeEnum("volumeAlgorithm", kVolumeAlgorithms, volumeAlgorithm);
        },
        kKeys);
    // A preset replaces the speakers read; set-ups outside the presets keep them.
    speakers.SetPreset(speakerSetup);
    // Old offsets were stored at half their present size, so 0.5 becomes 1. The azimuth isn't
    // among them and stays as read, while the LFE volume goes from linear to decibels.
    if (version <= 0x6F) {
        sp_offset_distance = Doubled(sp_offset_distance);
        sp_offset_x = Doubled(sp_offset_x);
        sp_offset_y = Doubled(sp_offset_y);
        sp_lfe_volume = LinearToDb6(sp_lfe_volume);
    }
    return count;
}

int BParFXLoFi::PrsSetValues(const BT2PrsVTagList* tags)
{
    // Unlike the version-1 reader, which scales "bits" and "downSample" after reading, this one
    // takes both as stored. "shIsInteger" has a key of its own here.
    static constexpr Key<BParFXLoFi> kKeys[] = {
        {"bits", &BParFXLoFi::bits},               {"downSample", &BParFXLoFi::downSample},
        {"shIsInteger", &BParFXLoFi::shIsInteger}, {"noiseLevel", &BParFXLoFi::noiseLevel},
        {"noiseColor", &BParFXLoFi::noiseColor},
    };
    return ReadList(tags, *this, kKeys);
}

int BParFXDistortion::PrsSetValues(const BT2PrsVTagList* tags)
{
    // Same names and numbers as in the version-1 reader, so both formats give the same type.
    static constexpr EnumName kTypes[] = {{"transistor", 1}, {"tube", 0}};
    static constexpr Key<BParFXDistortion> kKeys[] = {
        {"drive", &BParFXDistortion::drive},
        {"damping", &BParFXDistortion::damping},
    };
    // The callback takes the named type, and the two floats go through the table. There is nothing
    // to convert by version.
    return ReadListWith(tags, *this, [this](BT2PrsVTagCursor& c) { c.TakeEnum("type", kTypes, type); }, kKeys);
}

int BParFXShrevik::PrsSetValues(const BT2PrsVTagList* tags)
{
    // Take care with "mix": it fills shr_clean.
    static constexpr Key<BParFXShrevik> kKeys[] = {
        {"tone", &BParFXShrevik::shr_tone}, {"drive", &BParFXShrevik::shr_drive},
        {"bass", &BParFXShrevik::shr_bass}, {"bright", &BParFXShrevik::shr_bright},
        {"mix", &BParFXShrevik::shr_clean},
    };
    return ReadList(tags, *this, kKeys);
}

int BParFXRotator::PrsSetValues(const BT2PrsVTagList* tags)
{
    // The "Hi" and "Lo" acceleration keys fill separate fields, and "mix" here goes to rt_mix.
    static constexpr Key<BParFXRotator> kKeys[] = {
        {"speed", &BParFXRotator::rt_speed},       {"balance", &BParFXRotator::rt_balance},
        {"accelHi", &BParFXRotator::rt_accel_hi},  {"accelLo", &BParFXRotator::rt_accel_lo},
        {"distance", &BParFXRotator::rt_distance}, {"mix", &BParFXRotator::rt_mix},
    };
    return ReadList(tags, *this, kKeys);
}

int BParFXStrumel::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr Key<BParFXStrumel> kKeys[] = {
        {"volume", &BParFXStrumel::sm_volume}, {"treble", &BParFXStrumel::sm_treble},
        {"mid", &BParFXStrumel::sm_mid},       {"bass", &BParFXStrumel::sm_bass},
        {"bright", &BParFXStrumel::bright},
    };
    // A local stands in because the block holds the inverse flag; its initial false covers a list
    // without the key.
    bool polyphonic = false;
    // The callback reads into the local, and the member is set from it only after the list is
    // done.
    const int count = ReadListWith(tags, *this, [&](BT2PrsVTagCursor& c) { Take(c, "polyphonic", polyphonic); }, kKeys);
    // Files name the opposite flag; without it the amplifier is mono.
    mono = !polyphonic;
    return count;
}

int BParFXCabinet::PrsSetValues(const BT2PrsVTagList* tags)
{
    // The type is left out of this table because it needs a range check, which the callback does
    // through TakeCount: 0 to kMaxCabinetType are accepted.
    static constexpr Key<BParFXCabinet> kKeys[] = {
        {"size", &BParFXCabinet::cb_size},     {"air", &BParFXCabinet::cb_air},
        {"treble", &BParFXCabinet::cb_treble}, {"bass", &BParFXCabinet::cb_bass},
    };
    return ReadListWith(
        tags, *this,
        [this](BT2PrsVTagCursor& c) {
            // The type picks one of the cabinet models; one outside them is refused.
            TakeCount(c, "cabinetType", cabinetType, kMaxCabinetType);
        },
        kKeys);
}

int BParFXShaper::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr Key<BParFXShaper> kKeys[] = {{"shape", &BParFXShaper::shape}, {"type", &BParFXShaper::type}};
    // After this call the version tells the scale of the shape: in a 0x6F block 0.25 becomes 0.5,
    // in a 0x70 block it stays 0.25.
    const int count = ReadList(tags, *this, kKeys);
    // Up to 0x6F the shape ran over half today's range.
    if (version <= 0x6F)
        shape = Doubled(shape);
    return count;
}

int BParFXStereoSpread::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr Key<BParFXStereoSpread> kKeys[] = {
        {"spread", &BParFXStereoSpread::stereo}, {"pan", &BParFXStereoSpread::stereo_pan},
        {"pseudo", &BParFXStereoSpread::pseudo},
    };
    // No rescaling by version happens here, whereas the version-1 reader maps widths up to 0x6F
    // from 0..1 to -1..1.
    return ReadList(tags, *this, kKeys);
}

int BParFXChorus::PrsSetValues(const BT2PrsVTagList* tags)
{
    // The shared modulation table is the chorus's whole key set, so a key added there also reaches
    // the flanger and the phaser.
    return ReadList(tags, *this, kModulationKeys<BParFXChorus>);
}

int BParFXFlanger::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr Key<BParFXFlanger> kKeys[] = {
        {"feedback", &BParFXFlanger::feedback},
        {"color", &BParFXFlanger::color},
    };
    // Two tables are passed: the shared modulation keys and the flanger's own.
    return ReadList(tags, *this, kModulationKeys<BParFXFlanger>, kKeys);
}

int BParFXPhaser::PrsSetValues(const BT2PrsVTagList* tags)
{
    // The phaser has "feedback" beyond the shared keys but no "color", the same difference as in
    // version 1.
    static constexpr Key<BParFXPhaser> kKeys[] = {{"feedback", &BParFXPhaser::feedback}};
    return ReadList(tags, *this, kModulationKeys<BParFXPhaser>, kKeys);
}

int BParFXReverb::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr Key<BParFXReverb> kKeys[] = {
        {"preDelay", &BParFXReverb::preDelay}, {"roomsize", &BParFXReverb::roomsize},
        {"stereo", &BParFXReverb::stereo},     {"color", &BParFXReverb::color},
        {"filter", &BParFXReverb::filter},
    };
    return ReadList(tags, *this, kKeys);
}

int BParFXDelay::PrsSetValues(const BT2PrsVTagList* tags)
{
    // The note value is an ordinary table entry here; the version-1 reader handles it apart and
    // resets it first.
    static constexpr Key<BParFXDelay> kKeys[] = {
        {"time", &BParFXDelay::time},                     {"feedback", &BParFXDelay::feedback},
        {"panning", &BParFXDelay::panning},               {"damping", &BParFXDelay::damping},
        {"noteValue_time", &BParFXDelay::noteValue_time},
    };
    return ReadList(tags, *this, kKeys);
}

int BParFXSendLevels::PrsSetValues(const BT2PrsVTagList* tags)
{
    // Key i belongs to levels[i]. The array is sized by kNumSends, so a larger number of sends
    // would leave null names at its end until keys are added.
    static constexpr const char* kKeys[kNumSends] = {"level_0", "level_1", "level_2", "level_3",
                                                     "level_4", "level_5", "level_6", "level_7"};
    // No key table is passed: table entries name whole members, and these values are elements of
    // an array.
    return ReadListWith(tags, *this, [this](BT2PrsVTagCursor& c) {
        for (int i = 0; i < kNumSends; ++i)
            Take(c, kKeys[i], levels[i]);
    });
}

int BParFXIRC::PrsSetValues(const BT2PrsVTagList* tags, const BFileName& patchFolder, unsigned contentIndex)
{
    // One name per envelope point, in index order. As with the send levels, the names must grow
    // along with kNumEnvPoints.
    static constexpr const char* kEnvTimes[kNumEnvPoints] = {"envTime_0", "envTime_1", "envTime_2", "envTime_3",
                                                             "envTime_4", "envTime_5", "envTime_6", "envTime_7"};
    static constexpr const char* kEnvLevels[kNumEnvPoints] = {"envLevel_0", "envLevel_1", "envLevel_2",
                                                              "envLevel_3", "envLevel_4", "envLevel_5",
                                                              "envLevel_6", "envLevel_7"};
    using I = BParFXIRC;
    static constexpr Key<I> kKeys[] = {
        {"sampleRateDecFactor", &I::sampleRateDecFactor}, {"convolutionBlockSize", &I::convolutionBlockSize},
        {"preDelay", &I::preDelay},                       {"lengthRatio_ER", &I::lengthRatio_ER},
        {"freqHighPass_ER", &I::freqHighPass_ER},         {"freqLowPass_ER", &I::freqLowPass_ER},
        {"lengthRatio_LR", &I::lengthRatio_LR},           {"freqHighPass_LR", &I::freqHighPass_LR},
        {"freqLowPass_LR", &I::freqLowPass_LR},           {"er_lr_XPoint", &I::er_lr_XPoint},
        {"reverse", &I::reverse},                         {"autoGain", &I::autoGain},
        {"preserveLengthIR", &I::preserveLengthIR},       {"envActive", &I::envActive},
    };
    // Copies the path text, so that it can be resolved after the list has been read.
    std::string heldFile;
    // Tells an absent key from an empty value: without the key irFile stays as it was, while an
    // empty path replaces it.
    bool fileGiven = false;
    bool latencyGiven = false;

    const int count = ReadListWith(
        tags, *this,
        [&](BT2PrsVTagCursor& c) {
            if (const char* v = c.Take("irFile")) {
                heldFile = v;
                fileGiven = true;
            }
            // Kept out of the key table because its default depends on whether the key appeared
            // and on the version, which is known only after the read.
            if (const char* v = c.Take("bypassLatencyCompensation")) {
                bypassLatencyCompensation = BPrsParse::Flag(v);
                latencyGiven = true;
            }
            // Times and levels are taken point by point, each by its own key, so a list may give
            // some points and not others.
            for (int i = 0; i < kNumEnvPoints; ++i) {
                Take(c, kEnvTimes[i], envTime[i]);
                Take(c, kEnvLevels[i], envLevel[i]);
            }
        },
        kKeys);

    if (fileGiven) {
        irFile.FromNewStylePath(BString(heldFile.c_str()), false);
        // An empty path has nothing to resolve and stays empty.
        if (!irFile.IsEmpty()) {
            // The kind of path decides its base: the factory folder, the content folder chosen by
            // contentIndex, or else the patch folder.
            const unsigned kind = irFile.GetPathType();
            if (kind == BFileName::kPathFactoryRelative) {
                irFile = irFile.FactoryDirRelativeToAbsolute();
            } else if (kind == BFileName::kPathContentRelative) {
                irFile = irFile.ContentDirRelativeToAbsolute(contentIndex, 0);
            } else {
                // The path is made absolute against the patch folder first and flattened
                // afterwards, so that Flatten works on the full path.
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
    // A negative size asks for the version's default: 256 before 0x70, 0 from then on. Sizes above
    // 1024 are cut to it, so 4096 becomes 1024, and 0..1024 pass unchanged.
    if (convolutionBlockSize < 0)
        convolutionBlockSize = version < 0x70 ? 256 : 0;
    else if (convolutionBlockSize > 1024)
        convolutionBlockSize = 1024;
    return count;
}
