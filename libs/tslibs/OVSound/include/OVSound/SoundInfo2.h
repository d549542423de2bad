#pragma once
// OV::SOUND::SoundInfo2: the working metadata record of a stored sound (a multi, an instrument,
// a preset): texts, the bank path it is filed under, the category tree, modes, free properties
// and typed special values. Its stored form is the flat record (SoundInfo), into which it is
// converted for every write and property export; entries that a reader could not decode are kept
// in the two "unknown" collections and written back unchanged. A plain value with public fields;
// one thread at a time. Texts are UTF-8; every set and map orders its texts byte-wise.

#include "OVSound/ResultType.h"

#include "gp/VersionNumber.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace OV::GP {
class Stream;
}

namespace OV::SOUND {

class Properties;
class WriteContext;

class SoundInfo2 {
public:
    enum DeviceTypeFlag : std::uint32_t {
        eDeviceTypeFlagInstrument = 1,
        eDeviceTypeFlagEffect = 2,
        eDeviceTypeFlagOneShot = 4,
        eDeviceTypeFlagLoop = 8,
    };
    // The device type derived from the flags (the lowest of the four flag bits decides).
    enum DeviceType : std::int32_t {
        eDeviceTypeNone = 0,
        eDeviceTypeInstrument = 1,
        eDeviceTypeEffect = 2,
        eDeviceTypeOneShot = 3,
        eDeviceTypeLoop = 4,
    };
    static constexpr std::uint32_t kNotSet = 0xFFFFFFFF;
    static constexpr std::size_t kMaxBankPathEntries = 3;

    using CategoryChildren = std::set<std::string>;
    using CategorySubTypes = std::map<std::string, CategoryChildren>;
    using CategoryTree = std::map<std::string, CategorySubTypes>;

    std::string m_strName;
    std::string m_strAuthor;
    std::string m_strVendor;
    std::string m_strComment;
    std::vector<std::string> m_collBankPath;
    std::set<std::string> m_collUnknownAttributes;
    CategoryTree m_mapCategories;
    std::set<std::string> m_collModes;
    std::map<std::string, std::string> m_mapProperties;
    std::map<std::string, std::string> m_mapUnknownProperties;
    std::uint32_t m_uDeviceTypeFlags = 0;
    // 5 to 9 are this application's own kinds of sound (multi, bank, instrument, group, preset).
    std::int32_t m_nSoundType = 0;
    float m_fTempo = 0.0f;
    std::int32_t m_nColor = 0;
    std::uint64_t m_uVisibility = 0;
    // Stamped by write, which is otherwise read-only on the record.
    mutable OV::GP::VersionNumber m_verLastWritten;
    // The highest library version (three parts) that has written the record.
    mutable OV::GP::VersionNumber m_verMaxWritten;
    std::string m_strIcon;
    std::uint32_t m_uMajorVersion = 1;
    std::uint32_t m_uMinorVersion = 0;
    std::int32_t m_eDeviceType = eDeviceTypeNone;
    std::uint32_t m_uNumInputs = kNotSet;
    std::uint32_t m_uNumOutputs = kNotSet;
    // The tempo times ten, rounded.
    std::uint32_t m_uTempo = 0;
    std::uint32_t m_uCpuUsage = 0;
    std::uint32_t m_uMemUsage = 0;
    std::uint32_t m_uLoadTime = 0;

    SoundInfo2() = default;
    SoundInfo2(const SoundInfo2&) = default;
    SoundInfo2(SoundInfo2&&) noexcept = default;
    // Every field of `other`; assigning a record to itself leaves its bank path and collections
    // untouched.
    SoundInfo2& operator=(const SoundInfo2& other);
    SoundInfo2& operator=(SoundInfo2&&) noexcept = default;
    ~SoundInfo2() = default;

    // The state of a new record, versions included.
    void reset();

    // Stores the flags and derives m_eDeviceType; bits above the four flags are kept but ignored.
    void setDeviceTypeFlags(std::uint32_t flags) noexcept;
    static std::int32_t deviceTypeForFlags(std::uint32_t flags) noexcept;
    // "Instrument", "Effect", "One-shot", "Loop"; null for anything else.
    static const char* getDeviceTypeFlagName(std::uint32_t flag) noexcept;

    // False, `text` untouched, for an index outside the path.
    bool getBankPathEntry(std::int32_t index, std::string& text) const;
    // Replaces entry `index` or appends at the end; ignored for an empty text, an index above 2
    // or one that would leave a gap.
    void setBankPathEntry(std::int32_t index, const std::string& text);

    void addCategoryType(const std::string& type);
    void addCategorySubTypeForType(const std::string& type, const std::string& subType);
    void addCategoryChildForSubType(const std::string& type, const std::string& subType, const std::string& child);
    // Keeps an existing key's value.
    void addUnknownPropertyEntry(const std::string& key, const std::string& value);

    // The flat record's "sound-info-" properties of this record.
    void exportProperties(Properties& properties) const;
    // Merges `properties` through the flat record; the whole content is replaced by the result.
    void importProperties(const Properties& properties);

    // Stamps the writer versions and writes the flat record's stream form. Records are read
    // through SoundInfoItem.
    ResultType write(OV::GP::Stream& stream, WriteContext& context) const;
};

} // namespace OV::SOUND
