/*
 * Converts between the flat sound record, which knows only plain attribute words and key-value
 * properties, and the working record with its category tree, modes and typed fields. Words from a
 * built-in instrument or effect vocabulary are stored as they are, and other categories and modes
 * are stored with escape markers. Fields without a place in the flat record travel as specially
 * marked properties. Entries that cannot be decoded are kept in raw form and written back
 * unchanged. The vocabularies are built once, before the first conversion, and each conversion
 * runs in a fixed order because later steps use the device type and tempo set earlier.
 */
#include "OVSound/SoundInfoConversion.h"

#include "OVSound/SoundInfo.h"
#include "OVSound/SoundInfo2.h"

#include "gp/StringUtil.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

namespace OV::SOUND {

namespace {

using OV::GP::StringUtil;
using List = SoundInfoConversion::SortedList;

// One vocabulary row: a type and its sub types, which may be an empty list.
struct TypeEntry {
    const char* type;
    List subTypes;
};

// Rows may stand in any order, because buildSet() sorts them before they are searched. The
// spelling matters, though: these words are compared exactly with stored attributes.
const std::vector<TypeEntry>& instrumentTypes()
{
    static const std::vector<TypeEntry> types = {
        {"Bass", {"Analog Bass", "Bass Line", "Digital Bass", "Distorted Bass", "Fingered Bass", "Fretless Bass",
                  "Picked Bass", "Slapped Bass", "Sub Bass", "Upright Bass"}},
        {"Bowed Strings", {"Cello", "Double Bass", "String Ensemble", "Synth Strings", "Viola", "Violin"}},
        {"Brass", {"Brass Ensemble", "French Horn", "Synthetic Brass", "Trombone", "Trumpet", "Tuba"}},
        {"Drums", {"Acoustic Drum Kit", "Analog Drum Kit", "Closed Hihat", "Cymbal", "Digital Drum Kit",
                   "Drum Pattern", "Kick Drum", "Open Hihat", "Ride", "Sliced Drum Loop", "Snare Drum", "Tom"}},
        {"Flute", {"Airy Flute", "Concert Flute", "Didgeridoo", "Pan Pipe", "Synthetic Flute", "Whistle"}},
        {"Guitar", {"Acoustic Guitar", "Classical Guitar", "Clean E-Guitar", "Digital Guitar", "Distorted E-Guitar",
                    "Jazz Guitar"}},
        {"Mallet Instruments", {"Bell", "Celesta", "Chime", "Glockenspiel", "Gong", "Marimba", "Other Mallet",
                                "Vibraphone", "Xylophone"}},
        {"Multitrack", {"Ambient/Electronica", "Avantgarde", "Dance/Trance", "Drum&Bass/Breaks", "Ethnic/World",
                        "Film Music", "Folk/Country", "Funk/Soul", "HipHop/Downbeat", "House", "Industrial", "Jazz",
                        "Latin/Afro-Cuban", "Orchestral/Classical", "Pop", "Reggae/Dub", "Rock", "Techno/Electro"}},
        {"Organ", {"Accordion", "Digital Organ", "Electric Organ", "Other Organ", "Pipe Organ", "Reed Organ"}},
        {"Percussion", {"Acoustic Perc Kit", "Bongo", "Clap", "Conga", "Cowbell", "Other Percussion",
                        "Percussion Loop", "Shaker", "Small Metal", "Synthetic Perc Kit", "Timpani", "Wooden"}},
        {"Piano/Keys", {"Clavinet", "Digital Piano", "Electric Piano", "Grand Piano", "Harpsichord",
                        "Other Piano/Keys", "Upright Piano"}},
        {"Plucked Strings", {"Banjo", "Harp", "Koto", "Mandolin", "Other Plucked Strings", "Sitar"}},
        {"Reed Instruments", {"Bag Pipe", "Bassoon", "Clarinet", "Harmonica", "Melodica", "Oboe", "Saxophone",
                              "Wind Ensemble"}},
        {"Sound Effects", {"Big & Bad", "Machines", "Metal", "Nature", "Noise", "Other FX", "Shots", "Vinyl",
                           "Water"}},
        {"Soundscapes", {"Ambivalent", "Destructive", "Gloomy", "Heavenly", "Hypnotizing", "Insanity", "Peaceful",
                         "Wind & Noise"}},
        {"Synth Lead", {"Classic Mono Lead", "Classic Poly Lead", "Dirty Lead", "Huge Lead", "Other Lead",
                        "Soft Lead", "Sync Lead", "Vox Lead"}},
        {"Synth Misc", {"Classic Synth", "FX Synth", "Melodic Sequences", "Other Sequences", "Percussive Synth",
                        "Stabs & Hits", "Sweeps & Swells"}},
        {"Synth Pad", {"Airy Pad", "Basic Pad", "Bright Pad", "Chime Pad", "Chord Pad", "Deep Pad", "Dirty Pad",
                       "Evolving Pad", "Layered Pad", "Other Pad"}},
        {"Vocal", {"Female Choir", "Male Choir", "Mixed Choir", "Solo Voice", "Synth Choir", "Vocoded"}},
    };
    return types;
}

const List& instrumentModes()
{
    static const List modes = {"Additive",      "Arpeggiated",    "Chord",        "Dry",        "FM",
                               "Glide/Pitch Mod", "Granular",     "Long Release", "Long/Evolving", "Monophonic",
                               "Percussive",    "Physical Model", "Processed",    "Sample-based", "Sequence/Loop",
                               "Slow Attack",   "Surround",       "Synthetic",    "Tempo-synced"};
    return modes;
}

// Some effect types, such as "Enhancer", have no sub types. They are still found as types, and the
// search for a sub type's parent skips them.
const std::vector<TypeEntry>& effectTypes()
{
    static const std::vector<TypeEntry> types = {
        {"Amp Simulator", {}},
        {"Chorus", {"Ensemble", "Multi Stage Chorus", "Rotary", "Single Stage Chorus"}},
        {"Combination", {"Channelstrip Parallel", "Channelstrip Serial"}},
        {"Delay", {"Modulated/FX Delay", "Mono Delay", "Multi Tap Delay", "Single Tap Delay", "Space Echo",
                   "Spectral Delay"}},
        {"Distortion", {"Clipper", "Distorted", "Feedback", "Frequency Modulation", "Overdrive", "Tape Saturation",
                        "Tube Saturation", "Waveshaper"}},
        {"Dynamics", {"Amplitude Modulation", "Expander", "Limiter", "Multi Band Compressor",
                      "Single Band Compressor", "Transient Shaper", "Tremolo"}},
        {"Enhancer", {}},
        {"Filter/EQ", {"Auto Filter", "Bandpass Filter", "Comb Filter", "Filterbank", "Graphic EQ",
                       "Highpass Filter", "Lowpass Filter", "Notch Filter", "Parametric EQ", "Spectral Filter",
                       "Wah Wah"}},
        {"Gate/NR", {"Denoiser", "Gate", "Noise Gate"}},
        {"Lo-Fi", {"Bit Reduction", "Downsampling"}},
        {"Panning", {"Panning Rotator", "Stereo Enhancer", "Stereo Maker"}},
        {"Phaser/Flanger", {"Discreet Flanger", "Jet Flanger", "Multi Stage Phaser", "Single Stage Phaser"}},
        {"Pitch Shift", {"Autotuner", "Doubler", "Formant Shifter", "Frequency Shifter", "Granular Shifter",
                         "Octaver", "Pitch Shifter", "Ring Modulator", "Vibrato"}},
        {"Re-Sampler", {}},
        {"Resonator", {}},
        {"Restoration", {"Click Remover", "Crackle Remover", "De-Esser"}},
        {"Reverb", {"Convolution Reverb", "Halls", "Modulated/FX Reverb", "Plates", "Post Production Reverb",
                    "Rooms", "Spring Reverb"}},
        {"Speaker Simulator", {}},
        {"Vocoder", {}},
    };
    return types;
}

const List& effectModes()
{
    static const List modes = {"Adaptive", "Chain",      "Channel strip", "Envelope Follower", "Gated",
                               "Granular", "Impulse Response", "LFO",     "Mono",              "Multi-band",
                               "Overdriven", "Parallel", "Random",        "Selective",         "Side-chain",
                               "Step",     "Stereo",     "Tempo-synced",  "Tuned/MIDI",        "Vintage"};
    return modes;
}

// Works on its own copy, so the source tables stay as they are. Sorting comes first because
// unique() removes only neighbouring duplicates, and because the lookups use binary search.
List sorted(List list)
{
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

// Fills one map with two kinds of entries: a sub type list under each type name, and three
// collected lists under "Type", "SubType" and "Mode". No type may bear one of those three names,
// or its own list would be overwritten.
void buildSet(SoundInfoConversion::AttributeSet& set, const std::vector<TypeEntry>& types, const List& modes)
{
    List typeList;
    List subTypes;
    for (const TypeEntry& entry : types) {
        typeList.emplace_back(entry.type);
        set[entry.type] = sorted(entry.subTypes);
        subTypes.insert(subTypes.end(), entry.subTypes.begin(), entry.subTypes.end());
    }
    set["Type"] = sorted(std::move(typeList));
    set["SubType"] = sorted(std::move(subTypes));
    set["Mode"] = sorted(modes);
}

// Tells the three collected lists from the entries that stand for a type.
bool isVocabularyKey(const std::string& key)
{
    return key == "Type" || key == "SubType" || key == "Mode";
}

// The tempo times ten as stored: rounded to the nearest integer, halves to even, and held inside
// the unsigned 32-bit range (a damaged record's float may lie anywhere).
std::uint32_t tempoTimesTen(float tempoTimesTenFloat)
{
    // Halves go to the even neighbour in the default rounding mode: 1200.5 becomes 1200 and 1201.5
    // becomes 1202.
    const double rounded = std::nearbyint(static_cast<double>(tempoTimesTenFloat));
    // Written as a negated comparison so that a NaN, which compares false with everything, also
    // gives 0.
    if (!(rounded > 0.0))
        return 0;
    // Must come before the cast, since converting a value outside the target range is undefined.
    if (rounded >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(rounded);
}

// An optional sign and decimal digits, nothing else; false when out of range.
bool parseSigned32(const std::string& text, std::int32_t& value)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return false;
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
        // Allows one more than the largest positive value, so that "-2147483648" gets through
        // until its sign is applied. Stopping inside the loop also keeps long digit strings from
        // overflowing the 64-bit sum.
        if (v > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1)
            return false;
    }
    if (negative)
        v = -v;
    // Now that the sign is applied, 2147483648 without a minus is refused here.
    if (v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min())
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

// An optional sign and decimal digits up to 2^64 - 1; "-" negates modulo 2^64.
bool parseUnsigned64(const std::string& text, std::uint64_t& value)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return false;
    std::uint64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tests before multiplying, since the sum would wrap silently. After 1844674407370955161,
        // a digit 5 still fits and gives 2^64 - 1, while a digit 6 is refused.
        if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    // Unsigned subtraction wraps, so "-1" yields 18446744073709551615.
    value = negative ? std::uint64_t(0) - v : v;
    return true;
}

bool parseHex(const std::string& text, std::uint32_t& value)
{
    return StringUtil::getHex(text, value, 0) != StringUtil::npos;
}

// Looks for a backslash and the given character at the cursor without moving it; the caller skips
// the two characters itself. A backslash at the very end of the text never matches.
bool atEscape(const SoundInfo::CharSeqRStream& cursor, char second)
{
    return cursor.pos + 1 < cursor.length && cursor.text[cursor.pos] == '\\' && cursor.text[cursor.pos + 1] == second;
}

std::string formatted(const char* format, auto value)
{
    // The longest value formatted here is a 64-bit decimal number with 20 digits, so 32 bytes
    // leave room. The format must match the type of the value passed.
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

// Indexed by vocabulary number: 1 for instruments, 2 for effects. Slot 0 means no vocabulary and
// stays empty.
std::array<SoundInfoConversion::AttributeSet, 3> SoundInfoConversion::s_aAttributeSetMap;
// This and the next two arrays point at lists inside the map above and own nothing; slot 0 stays
// null.
std::array<const SoundInfoConversion::SortedList*, 3> SoundInfoConversion::s_aTypeLists{};
std::array<const SoundInfoConversion::SortedList*, 3> SoundInfoConversion::s_aSubTypeLists{};
std::array<const SoundInfoConversion::SortedList*, 3> SoundInfoConversion::s_aModeLists{};
std::atomic<bool> SoundInfoConversion::s_bMapInited{false};

// Builds the tables once, however many threads call it; the others wait until it is done. Both
// conversion directions and getTypeForSubType() call this before they use the tables.
void SoundInfoConversion::init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        buildSet(s_aAttributeSetMap[1], instrumentTypes(), instrumentModes());
        buildSet(s_aAttributeSetMap[2], effectTypes(), effectModes());
        for (std::size_t set = 1; set < 3; ++set) {
            // The pointers are taken after both sets are complete, so they refer to the final
            // sorted lists.
            s_aTypeLists[set] = &s_aAttributeSetMap[set]["Type"];
            s_aSubTypeLists[set] = &s_aAttributeSetMap[set]["SubType"];
            s_aModeLists[set] = &s_aAttributeSetMap[set]["Mode"];
        }
        s_bMapInited.store(true, std::memory_order_release);
    });
}

// Bit 0 wins over bit 1, so 3 selects the instrument vocabulary. With neither bit set, as for 4,
// the result is 0 and no word counts as known.
std::uint32_t SoundInfoConversion::vocabularyFor(std::int32_t deviceType) noexcept
{
    const auto bits = static_cast<std::uint32_t>(deviceType);
    if (bits & 1u)
        return 1;
    if (bits & 2u)
        return 2;
    return 0;
}

// A null list, as found for vocabulary 0, contains nothing. Any other list must be sorted for the
// binary search.
bool SoundInfoConversion::contains(const SortedList* list, const std::string& text)
{
    return list != nullptr && std::binary_search(list->begin(), list->end(), text);
}

// Finds the type that a sub type belongs to: "Cello" with bit 0 set gives "Bowed Strings". When
// nothing matches, the output is left untouched.
bool SoundInfoConversion::getTypeForSubType(std::uint32_t deviceType, const std::string& subType, std::string& type)
{
    init();
    for (std::uint32_t set = 1; set < 3; ++set) {
        // The number 1 or 2 serves both as table index and as bit mask. That works for these two
        // sets only; a third index, 3, would match either bit.
        if ((deviceType & set) == 0)
            continue;
        for (const auto& [key, list] : s_aAttributeSetMap[set]) {
            // Without this test the collected "SubType" list could match and be returned as if it
            // were a type.
            if (isVocabularyKey(key) || list.empty())
                continue;
            if (std::binary_search(list.begin(), list.end(), subType)) {
                type = key;
                return true;
            }
        }
    }
    return false;
}

bool SoundInfoConversion::getTessoraSpecificSoundTypeFromAttribute(const std::string& attribute,
                                                                   std::uint32_t& soundType)
{
    // The product word is ASCII, so a byte comparison is an exact character comparison.
    static constexpr std::string_view kProduct = "Tessora";
    if (attribute.size() < kProduct.size() || attribute.compare(0, kProduct.size(), kProduct) != 0)
        return false;
    static constexpr std::pair<const char*, std::uint32_t> kKinds[] = {
        {"Multi", 5}, {"Bank", 6}, {"Instrument", 7}, {"Group", 8}, {"Preset", 9}};
    // The order decides when several words occur after the product word: "MultiBank" gives 5,
    // because "Multi" is tried first. The word may stand anywhere in the rest of the attribute.
    for (const auto& [word, number] : kKinds) {
        if (attribute.find(word, kProduct.size()) != std::string::npos) {
            soundType = number;
            return true;
        }
    }
    return false;
}

// The reverse of the lookup above for the kinds 5 to 9. Any other number gives null, and then no
// attribute is written for it.
const char* SoundInfoConversion::getTessoraSpecificAttributeForSoundType(std::int32_t soundType) noexcept
{
    switch (soundType) {
    case 5: return "TessoraMulti";
    case 6: return "TessoraBank";
    case 7: return "TessoraInstrument";
    case 8: return "TessoraGroup";
    case 9: return "TessoraPreset";
    default: return nullptr;
    }
}

// --- escaping -----------------------------------------------------------------------------------

const std::map<std::int32_t, std::string> SoundInfo::s_mapSpecialPropNames = {
    {eSpecialPropDeviceTypeFlags, "devicetypeflags"},
    {eSpecialPropSoundType, "soundtype"},
    {eSpecialPropTempo, "tempo"},
    {eSpecialPropColor, "color"},
    {eSpecialPropVisibility, "visib"},
    {eSpecialPropLastWritten, "verl"},
    {eSpecialPropMaxWritten, "verm"},
};

// Puts the marker in front unchanged and doubles each backslash of the text. The mode A\B with the
// mode marker becomes \.A\\B.
std::string SoundInfo::applyEscapeSequence(std::string_view text, const std::string& prefix)
{
    std::string out = prefix;
    out.reserve(prefix.size() + text.size());
    for (const char c : text) {
        out += c;
        if (c == '\\')
            out += '\\';
    }
    return out;
}

// Decodes up to the end of the text or a NUL and then returns true. At a backslash that is not
// doubled it returns false, with the cursor still on that backslash and the text before it in the
// output. convertNewCategoryTo() uses this to split the levels of a category.
bool SoundInfo::parsePureEscapedString(CharSeqRStream& cursor, std::string& out)
{
    out.clear();
    while (cursor.pos < cursor.length) {
        const char c = cursor.text[cursor.pos];
        if (c == '\0')
            return true;
        if (c == '\\') {
            if (cursor.pos + 1 < cursor.length && cursor.text[cursor.pos + 1] == '\\') {
                out += '\\';
                cursor.pos += 2;
                continue;
            }
            return false;
        }
        out += c;
        ++cursor.pos;
    }
    return true;
}

// --- flat record to working record --------------------------------------------------------------

void SoundInfo::convertTo(SoundInfo2& info) const
{
    // The vocabulary must exist before any attribute is looked up. The target is then cleared, so
    // nothing it held before survives.
    SoundInfoConversion::init();
    info = SoundInfo2();
    convertBasicDataTo(info);
    convertPropertiesTo(info);
    // After the properties: a sound type named by an attribute wins over the special property.
    for (const std::string& attribute : m_collAttributes) {
        // An attribute that cannot be decoded is kept exactly as stored, and
        // convertAttributesFrom() writes it back the same way.
        CharSeqRStream cursor(attribute);
        if (!convertAttributeTo(info, cursor))
            info.m_collUnknownAttributes.insert(attribute);
    }
}

// Copies the fields that have the same form in both records. The tempo must be in place before
// convertPropertiesTo(), which derives the exact tempo from it.
void SoundInfo::convertBasicDataTo(SoundInfo2& info) const
{
    info.m_strName = m_strName;
    info.m_strAuthor = m_strAuthor;
    info.m_strVendor = m_strVendor;
    info.m_strComment = m_strComment;
    info.m_strIcon = m_strIcon;
    info.m_collBankPath = m_collBanks;
    info.m_uNumInputs = m_uNumInputs;
    info.m_uNumOutputs = m_uNumOutputs;
    info.m_uTempo = m_uTempo;
    info.m_uCpuUsage = m_uCpuUsage;
    info.m_uMemUsage = m_uMemUsage;
    info.m_uLoadTime = m_uLoadTime;
}

void SoundInfo::convertPropertiesTo(SoundInfo2& info) const
{
    // The plain device type serves as the flag word at first; a matching special property may
    // replace it with the full flags below.
    info.setDeviceTypeFlags(static_cast<std::uint32_t>(m_nDeviceType));
    // The stored integer is the tempo times ten, so 1205 stands for 120.5. This is the result when
    // no tempo property follows.
    info.m_fTempo = static_cast<float>(info.m_uTempo) * 0.1f;
    info.m_uTempo = tempoTimesTen(info.m_fTempo * 10.0f);
    info.m_nSoundType = 0;
    info.m_nColor = 0;
    for (const auto& [key, value] : m_mapProperties) {
        CharSeqRStream cursor(key);
        // A key that is not understood is kept with its value, so writing the record again does
        // not lose it.
        if (!convertPropertyTo(info, cursor, value))
            info.addUnknownPropertyEntry(key, value);
    }
}

// Sorts a key by its beginning: a backslash and an at sign mark a special property, a doubled
// backslash or any other character an ordinary one. A backslash followed by something else is not
// understood and returns false.
bool SoundInfo::convertPropertyTo(SoundInfo2& info, CharSeqRStream& key, const std::string& value) const
{
    if (key.pos < key.length && key.text[key.pos] == '\\') {
        if (atEscape(key, '@')) {
            key.pos += 2;
            return convertSpecialPropertyTo(info, key, value);
        }
        if (!atEscape(key, '\\'))
            return false;
    }
    std::string decoded;
    // A key that decodes to nothing (it starts with a NUL) names no property: it stays an unknown
    // entry under its stored key, since an empty key is never stored and would be lost.
    if (!parsePureEscapedString(key, decoded) || decoded.empty())
        return false;
    info.m_mapProperties.try_emplace(decoded, value);
    return true;
}

// Returns false for a name not in the table, which keeps the entry as an unknown property. A known
// name returns true even if its value cannot be parsed; the field then keeps its earlier value or
// the default its parser sets.
bool SoundInfo::convertSpecialPropertyTo(SoundInfo2& info, CharSeqRStream& key, const std::string& value) const
{
    std::string name;
    if (!parsePureEscapedString(key, name))
        return false;
    auto special = s_mapSpecialPropNames.end();
    // The table is keyed by number for writing, so finding a name takes a walk through the values.
    for (auto it = s_mapSpecialPropNames.begin(); it != s_mapSpecialPropNames.end(); ++it) {
        if (it->second == name) {
            special = it;
            break;
        }
    }
    if (special == s_mapSpecialPropNames.end())
        return false;

    std::uint32_t bits = 0;
    switch (special->first) {
    case eSpecialPropDeviceTypeFlags:
        // Taken only when it agrees with the flat record's own device type.
        if (parseHex(value, bits) && SoundInfo2::deviceTypeForFlags(bits) == m_nDeviceType)
            info.setDeviceTypeFlags(bits);
        break;
    case eSpecialPropSoundType: convertSoundTypePropertyTo(info, value); break;
    case eSpecialPropTempo:
        if (parseHex(value, bits)) {
            // The integer tempo wins when the two disagree by 0.075 or more (or the float is no number).
            const float precise = std::bit_cast<float>(bits);
            // Scaled by ten to be comparable with the integer tempo, which was copied from the
            // flat record.
            const float timesTen = precise * 10.0f;
            const auto stored = static_cast<float>(info.m_uTempo);
            // With 1205 stored, 120.54 scales to 1205.4 and is kept as the finer value, while
            // 120.6 scales to 1206 and loses to 120.5. An import through SoundInfo2 may change the
            // integer tempo while this property still holds the old one; in that case the new
            // integer has to win. The negated test also sends a NaN down this branch.
            if (!(std::fabs(timesTen - stored) < 0.75f)) {
                info.m_fTempo = stored * 0.1f;
                info.m_uTempo = tempoTimesTen(info.m_fTempo * 10.0f);
            } else {
                info.m_fTempo = precise;
                // The integer follows the exact value and may move by one: 120.56 against a stored
                // 1205 gives 1206.
                info.m_uTempo = tempoTimesTen(timesTen);
            }
        }
        break;
    case eSpecialPropColor: convertColorPropertyTo(info, value); break;
    case eSpecialPropVisibility: convertVisibilityPropertyTo(info, value); break;
    case eSpecialPropLastWritten:
        info.m_verLastWritten = ov::commons::toVersionNumber(StringUtil::toAscii(value));
        break;
    case eSpecialPropMaxWritten:
        info.m_verMaxWritten = ov::commons::toVersionNumber(StringUtil::toAscii(value));
        break;
    default: break;
    }
    return true;
}

void SoundInfo::convertSoundTypePropertyTo(SoundInfo2& info, const std::string& value)
{
    // A value that does not parse leaves the 0 that convertPropertiesTo() set before.
    parseSigned32(value, info.m_nSoundType);
}

void SoundInfo::convertColorPropertyTo(SoundInfo2& info, const std::string& value)
{
    parseSigned32(value, info.m_nColor);
}

// Unlike sound type and colour, a value that does not parse is answered here with an explicit 0,
// which replaces the record's default.
void SoundInfo::convertVisibilityPropertyTo(SoundInfo2& info, const std::string& value)
{
    std::uint64_t visibility = 0;
    info.m_uVisibility = parseUnsigned64(value, visibility) ? visibility : 0;
}

// Sorts an attribute by its beginning: a mode, a category path, or a plain word when it starts
// with a doubled backslash or any other character. Other markers return false, and the caller
// keeps the attribute as unknown.
bool SoundInfo::convertAttributeTo(SoundInfo2& info, CharSeqRStream& attribute) const
{
    if (attribute.pos < attribute.length && attribute.text[attribute.pos] == '\\') {
        if (atEscape(attribute, '.')) {
            attribute.pos += 2;
            std::string mode;
            if (!parsePureEscapedString(attribute, mode))
                return false;
            info.m_collModes.insert(std::move(mode));
            return true;
        }
        if (atEscape(attribute, ':')) {
            attribute.pos += 2;
            return convertNewCategoryTo(info, attribute);
        }
        if (!atEscape(attribute, '\\'))
            return false;
    }
    std::string word;
    if (!parsePureEscapedString(attribute, word))
        return false;
    convertOldAttributeTo(info, word);
    return true;
}

// Splits a path such as \:Bass\:Sub Bass\:Deep into type, sub type and child. Each level ends
// where the parser stops: true means the text is finished and the entry has no deeper level, false
// means a single backslash follows.
bool SoundInfo::convertNewCategoryTo(SoundInfo2& info, CharSeqRStream& attribute) const
{
    std::string type;
    if (parsePureEscapedString(attribute, type)) {
        info.addCategoryType(type);
        return true;
    }
    // Only another category marker may follow a level. Any other escape makes the whole attribute
    // unknown, and nothing has been added at this point.
    if (!atEscape(attribute, ':'))
        return false;
    attribute.pos += 2;
    std::string subType;
    if (parsePureEscapedString(attribute, subType)) {
        info.addCategorySubTypeForType(type, subType);
        return true;
    }
    if (!atEscape(attribute, ':'))
        return false;
    attribute.pos += 2;
    std::string child;
    parsePureEscapedString(attribute, child); // further levels are ignored
    const auto t = info.m_mapCategories.find(type);
    // Adding a child would create a missing type and sub type, so both are checked first and a
    // child alone never brings its parents into being.
    if (t != info.m_mapCategories.end() && t->second.count(subType) != 0)
        info.addCategoryChildForSubType(type, subType, child);
    return true;
}

// Interprets a word without marker by the vocabulary of the flat record's own device type. It is
// tried as type, then sub type, then mode, and the first match ends the search. With device type
// 1, "Sub Bass" becomes that sub type under "Bass".
void SoundInfo::convertOldAttributeTo(SoundInfo2& info, const std::string& word) const
{
    const std::uint32_t set = SoundInfoConversion::vocabularyFor(m_nDeviceType);
    if (set != 0) {
        if (SoundInfoConversion::contains(SoundInfoConversion::s_aTypeLists[set], word)) {
            info.addCategoryType(word);
            return;
        }
        if (SoundInfoConversion::contains(SoundInfoConversion::s_aSubTypeLists[set], word)) {
            std::string type;
            // A plain sub type does not name its parent, so the type has to be looked up before it
            // can go into the tree.
            if (SoundInfoConversion::getTypeForSubType(static_cast<std::uint32_t>(m_nDeviceType), word, type))
                info.addCategorySubTypeForType(type, word);
            return;
        }
        if (SoundInfoConversion::contains(SoundInfoConversion::s_aModeLists[set], word)) {
            info.m_collModes.insert(word);
            return;
        }
    }
    // Reached when the word is in no list or the device type has no vocabulary; a vocabulary word
    // therefore never sets the sound type.
    std::uint32_t soundType = 0;
    if (SoundInfoConversion::getTessoraSpecificSoundTypeFromAttribute(word, soundType))
        info.m_nSoundType = static_cast<std::int32_t>(soundType);
}

// --- working record to flat record --------------------------------------------------------------

void SoundInfo::convertFrom(const SoundInfo2& info)
{
    SoundInfoConversion::init();
    reset();
    convertBasicDataFrom(info);
    convertAttributesFrom(info);
    convertPropertiesFrom(info);
}

void SoundInfo::convertBasicDataFrom(const SoundInfo2& info)
{
    m_strName = info.m_strName;
    m_strAuthor = info.m_strAuthor;
    m_strVendor = info.m_strVendor;
    m_strComment = info.m_strComment;
    m_strIcon = info.m_strIcon;
    m_collBanks = info.m_collBankPath;
    m_uMajorVersion = info.m_uMajorVersion;
    m_uMinorVersion = info.m_uMinorVersion;
    // The flat record holds the single derived type; the full flag word goes into a special
    // property instead.
    m_nDeviceType = info.m_eDeviceType;
    m_uNumInputs = info.m_uNumInputs;
    m_uNumOutputs = info.m_uNumOutputs;
    m_uTempo = info.m_uTempo;
    m_uCpuUsage = info.m_uCpuUsage;
    m_uMemUsage = info.m_uMemUsage;
    m_uLoadTime = info.m_uLoadTime;
}

void SoundInfo::convertAttributesFrom(const SoundInfo2& info)
{
    const std::uint32_t set = SoundInfoConversion::vocabularyFor(m_nDeviceType);
    // Without a vocabulary all three lists are null, contains() answers false, and every category
    // and mode is written in escaped form.
    const SoundInfoConversion::SortedList* types = set != 0 ? SoundInfoConversion::s_aTypeLists[set] : nullptr;
    const SoundInfoConversion::SortedList* subTypes = set != 0 ? SoundInfoConversion::s_aSubTypeLists[set] : nullptr;
    const SoundInfoConversion::SortedList* modes = set != 0 ? SoundInfoConversion::s_aModeLists[set] : nullptr;

    for (const auto& [type, typeSubTypes] : info.m_mapCategories) {
        // A known type is stored as a bare word: "Bass" stays "Bass" for an instrument, but
        // becomes \:Bass for an effect, whose vocabulary lacks it.
        const bool plainType = SoundInfoConversion::contains(types, type);
        // Needed even for a plain type, since the paths of sub types and children begin with it.
        const std::string escapedType = applyEscapeSequence(type, s_strEscapeSeqCat);
        m_collAttributes.insert(plainType ? type : escapedType);
        for (const auto& [subType, children] : typeSubTypes) {
            const std::string escapedSubType = escapedType + applyEscapeSequence(subType, s_strEscapeSeqCat);
            // A sub type may stand alone only if its type is known too. Under a custom type "My",
            // even "Sub Bass" is written as \:My\:Sub Bass, because the bare word would be read
            // back under "Bass".
            m_collAttributes.insert(plainType && SoundInfoConversion::contains(subTypes, subType) ? subType
                                                                                                   : escapedSubType);
            // The vocabulary has no third level, so a child is always written as a full path.
            for (const std::string& child : children)
                m_collAttributes.insert(escapedSubType + applyEscapeSequence(child, s_strEscapeSeqCat));
        }
    }
    for (const std::string& mode : info.m_collModes)
        m_collAttributes.insert(SoundInfoConversion::contains(modes, mode) ? mode
                                                                            : applyEscapeSequence(mode, s_strEscapeSeqMode));
    // These are still in their stored form and must not be escaped again, or they would change
    // with every round trip.
    m_collAttributes.insert(info.m_collUnknownAttributes.begin(), info.m_collUnknownAttributes.end());
    if (const char* kind = SoundInfoConversion::getTessoraSpecificAttributeForSoundType(info.m_nSoundType))
        m_collAttributes.insert(kind);
}

void SoundInfo::convertPropertiesFrom(const SoundInfo2& info)
{
    // Doubling the backslashes keeps an ordinary key that itself begins with a backslash and an at
    // sign from being read back as a special property.
    for (const auto& [key, value] : info.m_mapProperties)
        m_mapProperties.try_emplace(applyEscapeSequence(key, s_strEmpty), value);
    // Unknown keys go back as they were stored. Since try_emplace never overwrites, ordinary
    // properties take precedence over unknown ones, and both over the special ones below.
    for (const auto& [key, value] : info.m_mapUnknownProperties)
        m_mapProperties.try_emplace(key, value);

    // Each special property is written on every conversion, including those with default values.
    for (std::int32_t number = 0; number < eNumSpecialProps; ++number) {
        const auto named = s_mapSpecialPropNames.find(number);
        const std::string& name = named != s_mapSpecialPropNames.end() ? named->second : s_strEmptyPropName;
        std::string value;
        switch (number) {
        // The text forms here must match the parsers in convertSpecialPropertyTo(): flags and
        // tempo in hexadecimal, sound type, colour and visibility in decimal.
        case eSpecialPropDeviceTypeFlags: value = formatted("%X", info.m_uDeviceTypeFlags); break;
        case eSpecialPropSoundType: value = formatted("%d", info.m_nSoundType); break;
        // Stores the bits of the float rather than a decimal number, so it comes back exactly:
        // 120.0 is written as 42F00000.
        case eSpecialPropTempo: value = formatted("%X", std::bit_cast<std::uint32_t>(info.m_fTempo)); break;
        case eSpecialPropColor: value = formatted("%d", info.m_nColor); break;
        case eSpecialPropVisibility:
            value = formatted("%llu", static_cast<unsigned long long>(info.m_uVisibility));
            break;
        case eSpecialPropLastWritten:
            // Limited to three version parts, so a fourth part does not survive storing.
            value = StringUtil::fromAscii(ov::commons::toString(info.m_verLastWritten, 3));
            break;
        case eSpecialPropMaxWritten:
            value = StringUtil::fromAscii(ov::commons::toString(info.m_verMaxWritten, 3));
            break;
        default: break;
        }
        // The marker in front keeps these names apart from ordinary keys: the tempo is stored
        // under \@tempo, and a property simply called "tempo" can exist beside it.
        m_mapProperties.try_emplace(applyEscapeSequence(name, s_strEscapeSeqProp), value);
    }
}

} // namespace OV::SOUND
