// Names of the effect types, modulator kinds and their subtypes, as menus and slot labels show
// them. The reverb and delay of the older engines are named "Legacy" only while their successors
// (41, 43) are offered beside them.
#include "Engine/Parameters/BParSoundObj.h"

#include "Core/BFxAvailability.h"
#include "Engine/Parameters/BParFX.h"

#include <array>

namespace {

// A row may have null pointers: a number without a name has all three null, and some rows lack
// just the code. The strings are literals, so returned pointers stay valid for the whole run and
// must not be freed.
struct Names {
    const char* longName;
    const char* shortName;
    const char* code;
};

// Sized from the last effect type, so a type up to typeLast stays inside the table even before it
// has a row; it then yields null names.
constexpr int kNumEffectTypes = BParFX::typeLast + 1;

// Setting rows by index ties each name to its number across gaps such as 0, 1, 35 and 36, which
// stay null. This runs at compile time, so an index past the end stops the build instead of
// writing out of bounds.
constexpr std::array<Names, kNumEffectTypes> MakeEffectNames()
{
    std::array<Names, kNumEffectTypes> t{};
    t[2] = {"Compressor", "Compr.", "cp"};
    t[3] = {"Limiter", "Lim.", "lim"};
    t[4] = {"Inverter", "Inv.", "iv"};
    t[5] = {"Dyrn Filter", "Dyrn Flt.", nullptr};
    t[6] = {"Surround Panner", "Sr.Pan.", "sp"};
    t[7] = {"Saturation", "Satr.", "sa"};
    t[8] = {"Filter", "Filter", nullptr}; // the code comes from the filter type
    t[9] = {"Lo-Fi", "Lo-Fi", "lf"};
    t[10] = {"Stereo Modeller", "Stereo", "st"};
    t[11] = {"Distortion", "Dist.", "dt"};
    t[12] = {"Send Levels", "Sends", "sl"};
    t[13] = {"Shrevik", "Shrv.", "shr"};
    t[14] = {"Rotator", "Rot.", "rt"};
    t[15] = {"Strumel", "Strumel", "sm"};
    t[16] = {"Harrik", "Harrik", "hk"};
    t[17] = {"Tolmar", "Tolmar", "tl"};
    t[18] = {"Cubrel", "Cubrel", "cu"};
    t[19] = {"Ferrox", "Ferrox", "fe"};
    t[20] = {"Lynsk", "Lynsk", "ly"};
    t[21] = {"Brennik", "Brenn", "bn"};
    t[22] = {"Yowlet", "Yowlet", "yw"};
    t[23] = {"Cabinet", "Cab.", "cb"};
    t[24] = {"Tape Saturator", "Tape", "tp"};
    t[25] = {"Attakor", "Trans", "tr"};
    t[26] = {"Feedback Compressor", "FBComp", "fb"};
    t[27] = {"Trovik G-EQ", "TrvGEQ", "teq"};
    t[28] = {"Trovik Bus Comp", "Trv-Com", "tbc"};
    t[29] = {"Swirlo", "Swirlo", "sw"};
    t[30] = {"Shimra", "Shimra", "sh"};
    t[31] = {"Ensora", "Ensora", "en"};
    t[32] = {"Core DSP", "CoreDSP", "dsp"};
    t[33] = {"Transparent Limiter", "TransLim", "trl"};
    t[34] = {"Boostane GT", "BoosGT", "bgt"};
    t[37] = {"Phaser", "Phaser", "ph"};
    t[38] = {"Flanger", "Flanger", "fl"};
    t[39] = {"Chorus", "Chorus", "ch"};
    t[40] = {"Legacy Reverb", "Rev. L", "rv"};
    t[41] = {"Reverb", "Reverb", "rvb"};
    t[42] = {"Plate Reverb", "Plate R.", "pr"};
    t[43] = {"Mirrin Delay", "Mirrin", "md"};
    t[44] = {"Legacy Delay", "Delay L.", "dl"};
    t[45] = {"Convolution", "Conv.", "cv"};
    t[46] = {"Gainer", "Gainer", "gn"};
    return t;
}

constexpr auto kEffectNames = MakeEffectNames();

// One more than the highest filter number in use, 91; a filter beyond that needs this raised
// first.
constexpr int kNumFilterTypes = 92;

// Indexed by filter subtype. Codes repeat between families: 2 and 22 both give l1, so a code is a
// label and cannot identify a filter.
constexpr std::array<Names, kNumFilterTypes> MakeFilterNames()
{
    std::array<Names, kNumFilterTypes> t{};
    t[2] = {"Legacy LP1", "LP 1", "l1"};
    t[3] = {"Legacy HP1", "HP 1", "h1"};
    t[4] = {"Legacy BP2", "BP 2", "b2"};
    t[6] = {"Legacy LP2", "LP 2", "l2"};
    t[7] = {"Legacy HP2", "HP 2", "h2"};
    t[8] = {"Legacy LP4", "LP 4", "l4"};
    t[9] = {"Legacy HP4", "HP 4", "h4"};
    t[10] = {"Legacy BP4", "BP 4", "b4"};
    t[11] = {"Legacy BR4", "BR 4", "r4"};
    t[12] = {"Legacy LP6", "LP 6", "l6"};
    t[13] = {"Phaser", "phs.", "pf"};
    t[14] = {"Vowel A", "vow.A", "vA"};
    t[15] = {"Vowel B", "vow.B", "vB"};
    t[16] = {"Kelm", "kelm", "km"};
    t[17] = {"Legacy Ladder", "ladder", "ld"};
    t[19] = {"3x2 Versatile", "3x2", "32"};
    t[22] = {"Ladder LP1", "LdrL1", "l1"};
    t[23] = {"Ladder LP2", "LdrL2", "l2"};
    t[24] = {"Ladder LP3", "LdrL3", "l3"};
    t[25] = {"Ladder LP4", "LdrL4", "l4"};
    t[26] = {"Ladder HP1", "LdrH1", "h1"};
    t[27] = {"Ladder HP2", "LdrH2", "h2"};
    t[28] = {"Ladder HP3", "LdrH3", "h3"};
    t[29] = {"Ladder HP4", "LdrH4", "h4"};
    t[30] = {"Ladder BP2", "LdrB2", "b2"};
    t[31] = {"Ladder BP4", "LdrB4", "b4"};
    t[32] = {"Ladder Peak", "LdrPk", "pk"};
    t[33] = {"Ladder Notch", "LdrNt", "nt"};
    t[36] = {"SV LP1", "SV LP1", "lp"};
    t[37] = {"SV HP1", "SV HP1", "hp"};
    t[40] = {"SV LP2", "SV LP2", "lp"};
    t[41] = {"SV BP2", "SV BP2", "bp"};
    t[42] = {"SV HP2", "SV HP2", "hp"};
    t[45] = {"SV LP4", "SV LP4", "lp"};
    t[46] = {"SV BP4", "SV BP4", "bp"};
    t[47] = {"SV HP4", "SV HP4", "hp"};
    t[48] = {"SV Notch 4", "SV Nt4", "no"};
    t[51] = {"SV LP6", "SV LP6", "lp"};
    t[52] = {"SV BP6", "SV BP6", "bp"};
    t[53] = {"SV HP6", "SV HP6", "hp"};
    t[54] = {"SV Notch 6", "SV Nt6", "no"};
    t[57] = {"SV Par. LP/HP", "par.L/H", "pl"};
    t[58] = {"SV Par. BP/BP", "par.B/B", "pb"};
    t[59] = {"SV Ser. LP/HP", "ser.L/H", "sr"};
    t[62] = {"Daft LP", "DftLP", "dl"};
    t[63] = {"Daft HP", "DftHP", "dh"};
    t[66] = {"Formant I", "Form1", "fl"};
    t[67] = {"Formant II", "Form2", "f2"};
    t[70] = {"AR LP2", "ARL2", "l2"};
    t[71] = {"AR BP2", "ARB2", "b2"};
    t[72] = {"AR HP2", "ARH2", "h2"};
    t[73] = {"AR LP4", "ARL4", "l4"};
    t[74] = {"AR BP4", "ARB4", "b4"};
    t[75] = {"AR HP4", "ARH4", "h4"};
    t[76] = {"AR LP2/4", "ARL24", "ll"};
    t[77] = {"AR BP2/4", "ARB24", "bb"};
    t[78] = {"AR HP2/4", "ARH24", "hh"};
    t[82] = {"Simple LP/HP", "sim.L/H", "sf"};
    t[86] = {"1-band EQ", "EQ 1", "e1"};
    t[87] = {"2-band EQ", "EQ 2", "e2"};
    t[88] = {"3-band EQ", "EQ 3", "e3"};
    t[91] = {"Trovik G-EQ", "TrvGEQ", nullptr};
    return t;
}

constexpr auto kFilterNames = MakeFilterNames();

// Indexed by the subtype of an LFO id, from 0, so 3 is sawtooth. A row inserted in the middle
// would relabel those after it.
constexpr Names kLfoWaveforms[] = {
    {"sine", "sine", nullptr},       {"rectangle", "rect.", nullptr}, {"triangle", "tri.", nullptr},
    {"sawtooth", "saw.", nullptr},   {"random", "rand.", nullptr},    {"multi", "multi", nullptr},
    {"multi digital", "multi D", nullptr},
};

constexpr Names kEnvelopeTypes[] = {
    {"AHDSR", "AHDSR", nullptr}, {"flexible", "flex.", nullptr}, {"DBD", "DBD", nullptr}};

// Kinds count from 1; the null row 0 keeps LFO at 1 and Envelope at 2, the values
// GetLevel2Description tests for.
constexpr Names kInternalKinds[] = {
    {nullptr, nullptr, nullptr},
    {"LFO", "LFO", nullptr},
    {"Envelope", "Env.", nullptr},
    {"Step Modulator", "Step", nullptr},
    {"Envelope Follower", "Env Flw.", nullptr},
    {"Glide", "Glide", nullptr},
};

constexpr Names kExternalKinds[] = {
    {nullptr, nullptr, nullptr}, {"External", "Ext.", nullptr}, {"Zone Envelope", "ZEnv.", nullptr}};

// Indexed by BExternalModSource::eSource; 5 is unused.
constexpr Names kExternalSources[] = {
    {nullptr, nullptr, nullptr},
    {"pitch bend", "pitch.", nullptr},
    {"poly. aftertouch", "p.aft.", nullptr},
    {"mono. aftertouch", "m.aft.", nullptr},
    {"midi CC", "CC", nullptr},
    {nullptr, nullptr, nullptr},
    {"key position", "key.pos.", nullptr},
    {"velocity", "velo.", nullptr},
    {"release velocity", "r.velo.", nullptr},
    {"rls. trig. counter", "r.count.", nullptr},
    {"constant", "const.", nullptr},
    {"random unipolar", "rnd.uni.", nullptr},
    {"random bipolar", "rnd.bi.", nullptr},
};

// An id taken apart: class above bit 15, kind in bits 8 to 15, subtype in bits 0 to 7.
struct Parts {
    std::int32_t objectClass;
    std::int32_t kind;
    std::int32_t subtype;
};

// For example, 0x00050103 splits into class 5, kind 1, subtype 3. The masks keep kind and subtype
// within 0 to 255, which can still exceed a table, so table access goes through Lookup.
constexpr Parts Split(std::int32_t id) noexcept { return {id >> 16, (id >> 8) & 0xFF, id & 0xFF}; }

// Takes N from the table itself, so a table can grow without touching the callers. An index
// outside it gives null, which Pick passes on.
template <std::size_t N>
const Names* Lookup(const Names (&table)[N], std::int32_t index) noexcept
{
    return index >= 0 && static_cast<std::size_t>(index) < N ? &table[index] : nullptr;
}

// The same lookup for the tables built as std::array, to which the overload for C arrays cannot
// bind.
template <std::size_t N>
const Names* Lookup(const std::array<Names, N>& table, std::int32_t index) noexcept
{
    return index >= 0 && static_cast<std::size_t>(index) < N ? &table[static_cast<std::size_t>(index)] : nullptr;
}

// Null means either no row at all or a row without that name; callers cannot tell the two apart.
const char* Pick(const Names* names, bool shortForm) noexcept
{
    if (names == nullptr)
        return nullptr;
    return shortForm ? names->shortName : names->longName;
}

} // namespace

// Names the kind and ignores the subtype: for an internal modulator, low bits 0x0103 give LFO here
// and sawtooth from GetLevel2Description. An unknown class, an out-of-range kind or a gap returns
// null, so check the result before use.
const char* BParSoundObj::GetLevel1Description(std::int32_t id, bool shortForm) noexcept
{
    const Parts p = Split(id);
    switch (p.objectClass) {
    case kClassInternalMod: return Pick(Lookup(kInternalKinds, p.kind), shortForm);
    case kClassExternalMod: return Pick(Lookup(kExternalKinds, p.kind), shortForm);
    case kClassEffect:
        // The plain name stands in for the table's while the newer effect is disabled. It serves
        // both forms, so shortForm has no effect on this path.
        if (p.kind == BParFX::typeReverb && !isFxEnabled(BParFX::typeGlarvenReverb))
            return "Reverb";
        if (p.kind == BParFX::typeDelay && !isFxEnabled(BParFX::typeMirrinDelay))
            return "Delay";
        return Pick(Lookup(kEffectNames, p.kind), shortForm);
    default: return nullptr;
    }
}

// Names the subtype beneath the kind. Kinds that have no named subtypes, such as Glide, return
// null, which is a normal answer here and not an error.
const char* BParSoundObj::GetLevel2Description(std::int32_t id, bool shortForm) noexcept
{
    const Parts p = Split(id);
    switch (p.objectClass) {
    case kClassInternalMod:
        if (p.kind == 1)
            return Pick(Lookup(kLfoWaveforms, p.subtype), shortForm);
        if (p.kind == 2)
            return Pick(Lookup(kEnvelopeTypes, p.subtype), shortForm);
        return nullptr;
    case kClassExternalMod:
        // Zone envelopes, kind 2, have no source to name. Low bits 0x0107 mean kind 1 and source
        // 7, which gives velocity or velo.
        return p.kind == 1 ? Pick(Lookup(kExternalSources, p.subtype), shortForm) : nullptr;
    case kClassEffect:
        // The subtype is not read for this effect; its name is the same whatever the low byte
        // holds.
        if (p.kind == BParFX::typeConsoleEQ)
            return shortForm ? "TrvGEQ" : "Trovik G-EQ";
        if (p.kind == BParFX::typeFilter)
            return Pick(Lookup(kFilterNames, p.subtype), shortForm);
        return nullptr;
    default: return nullptr;
    }
}

// Modulators have no code and return null, as do effects whose row lacks one, such as index 5.
const char* BParSoundObj::GetFXDescriptionVeryShort(std::int32_t id) noexcept
{
    const Parts p = Split(id);
    if (p.objectClass != kClassEffect)
        return nullptr;
    // A filter is looked up by subtype instead of kind, since its effect row holds no code:
    // subtype 40 gives lp.
    const Names* names = p.kind == BParFX::typeFilter ? Lookup(kFilterNames, p.subtype) : Lookup(kEffectNames, p.kind);
    return names == nullptr ? nullptr : names->code;
}
