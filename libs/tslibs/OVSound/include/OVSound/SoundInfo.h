#pragma once
// OV::SOUND::SoundInfo: the flat metadata record, the stored form of SoundInfo2. Categories,
// modes, the sound type and the typed special values live here as texts: escaped attributes
// ("\:" category levels, "\." modes, plain vocabulary words) and properties ("\@" followed by the
// name of a special value; ordinary keys with every backslash doubled). A plain value; one thread
// at a time.
//
// Stream form (format version 2): u32 2, u32 major, u32 minor, name, author, vendor, comment, icon,
// u32 inputs, outputs, tempo x 10, cpu, memory, load time, s32 device type, u32 bank chains (1
// written) each {u32 count, entries}, u32 count + attributes, u32 count + (attribute, user set),
// u32 count + (key, value). Texts are wide strings (u32 count of UTF-16 units, the units).

#include "OVSound/ResultType.h"
#include "OVSound/SoundInfo2.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace OV::GP {
class Stream;
}

namespace OV::SOUND {

class Properties;
class ReadContext;
class WriteContext;

// Escapes that mark a flat attribute as a category or a mode and a property as a special value.
extern const std::string s_strEscapeSeqCat;  // "\:"
extern const std::string s_strEscapeSeqMode; // "\."
extern const std::string s_strEscapeSeqProp; // "\@"
extern const std::string s_strEmpty;
extern const std::string s_strEmptyPropName;

class SoundInfo {
public:
    enum eBankEntry : std::int32_t {
        eBankEntryFirst = 0,
        eBankEntrySecond = 1,
        eBankEntryThird = 2,
    };
    // The special values of the working record, stored as properties "\@" + name.
    enum eSpecialProps : std::int32_t {
        eSpecialPropDeviceTypeFlags = 0,
        eSpecialPropSoundType = 1,
        eSpecialPropTempo = 2,
        eSpecialPropColor = 3,
        eSpecialPropVisibility = 4,
        eSpecialPropLastWritten = 5,
        eSpecialPropMaxWritten = 6,
        eNumSpecialProps = 7,
    };
    static const std::map<std::int32_t, std::string> s_mapSpecialPropNames;

    static constexpr std::uint32_t kFormatVersion = 2;
    static constexpr std::uint32_t kNotSet = 0xFFFFFFFF;

    // A read cursor over a text.
    struct CharSeqRStream {
        explicit CharSeqRStream(std::string_view s) : length(s.size()), text(s) {}
        std::size_t pos = 0;
        std::size_t length;
        std::string_view text;
    };

    std::uint32_t m_uMajorVersion = 1;
    std::uint32_t m_uMinorVersion = 0;
    std::string m_strName;
    std::string m_strAuthor;
    std::string m_strVendor;
    std::string m_strComment;
    std::string m_strIcon;
    std::uint32_t m_uNumInputs = kNotSet;
    std::uint32_t m_uNumOutputs = kNotSet;
    std::uint32_t m_uTempo = 0;
    std::uint32_t m_uCpuUsage = 0;
    std::uint32_t m_uMemUsage = 0;
    std::uint32_t m_uLoadTime = 0;
    // 0 none, 1 instrument, 2 effect, 3 one-shot, 4 loop.
    std::int32_t m_nDeviceType = 0;
    std::vector<std::string> m_collBanks;
    std::set<std::string> m_collAttributes;
    std::map<std::string, std::string> m_mapAttributeUserSets;
    std::map<std::string, std::string> m_mapProperties;

    SoundInfo() { reset(); }

    void reset();

    // Empties `text` and answers false for an index outside the entries.
    bool getBank(eBankEntry index, std::string& text) const;
    // Replaces or appends (no gaps, at most three); false for an empty text or another index.
    bool setBank(eBankEntry index, const std::string& text);
    // False, `text` untouched, without entries.
    bool getLastBank(std::string& text) const;
    // Whether the (non-empty) attribute was new.
    bool setAttribute(const std::string& attribute);
    // Inserts the attribute and stores its user set (an empty name removes it); whether anything changed.
    bool setAttributeUserSet(const std::string& attribute, const std::string& userSet);
    // Records filed under the bank chain "QZ8" without a device type are instruments.
    void applyBankchainSpecificDefaults();

    // Reads the stream form into this record (normally reset by the caller). eWrongVersion for a
    // format version other than 2; eFailed, the record unchanged, for a count or text length that
    // the data left cannot hold or a short read.
    ResultType read(OV::GP::Stream& stream, ReadContext& context);
    ResultType write(OV::GP::Stream& stream, WriteContext& context) const;

    void exportProperties(Properties& properties) const;
    // Merges the "sound-info-" properties into the record as it is.
    void importProperties(const Properties& properties);

    // Replaces the whole content of `info` by the conversion of this record.
    void convertTo(SoundInfo2& info) const;
    // Resets this record and fills it from `info`.
    void convertFrom(const SoundInfo2& info);

    // `prefix` followed by `text` with every backslash doubled.
    static std::string applyEscapeSequence(std::string_view text, const std::string& prefix);
    // Reads escaped text from the cursor into `out`; true when it stopped at the end of the text
    // or at a NUL, false when it stopped on a backslash that begins an escape (cursor left on it).
    static bool parsePureEscapedString(CharSeqRStream& cursor, std::string& out);

private:
    void convertBasicDataTo(SoundInfo2& info) const;
    void convertPropertiesTo(SoundInfo2& info) const;
    bool convertPropertyTo(SoundInfo2& info, CharSeqRStream& key, const std::string& value) const;
    bool convertSpecialPropertyTo(SoundInfo2& info, CharSeqRStream& key, const std::string& value) const;
    static void convertSoundTypePropertyTo(SoundInfo2& info, const std::string& value);
    static void convertColorPropertyTo(SoundInfo2& info, const std::string& value);
    static void convertVisibilityPropertyTo(SoundInfo2& info, const std::string& value);
    bool convertAttributeTo(SoundInfo2& info, CharSeqRStream& attribute) const;
    bool convertNewCategoryTo(SoundInfo2& info, CharSeqRStream& attribute) const;
    void convertOldAttributeTo(SoundInfo2& info, const std::string& word) const;

    void convertBasicDataFrom(const SoundInfo2& info);
    void convertAttributesFrom(const SoundInfo2& info);
    void convertPropertiesFrom(const SoundInfo2& info);
};

} // namespace OV::SOUND
