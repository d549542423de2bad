/*
 * Holds the flat sound description record and moves it between memory, a binary stream and named
 * text properties. Binary reading goes through a checking reader whose failure flag sticks, so a
 * run of reads can be tested once at the end, and the result replaces the record only when
 * everything was read. The write order defines the binary layout, which the reader follows field
 * by field. Importing properties merges into the present contents instead of replacing them, and
 * numbered lists there start at 1 and end at the first missing number.
 */
#include "OVSound/SoundInfo.h"
#include "OVSound/RecordReading.h"

#include "OVSound/Properties.h"

#include "gp/IStorage.h"
#include "gp/Stream.h"
#include "gp/StringUtil.h"

#include <optional>
#include <utility>

namespace OV::SOUND {

namespace {

using OV::GP::IStorage;
using OV::GP::StringUtil;

// Reads the flat record's fields, refusing every count and text length that the data left
// cannot hold before anything is sized by it. Once a check or a read fails, every further read
// gives zero or empty and `ok` stays false.
class CheckedReader {
public:
    explicit CheckedReader(OV::GP::Stream& stream) : m_stream(stream) {}

    // Nothing in the class sets this back to true. A zero or empty result may be real data or a
    // failure, so callers test this flag to tell them apart.
    bool ok = true;

    std::uint32_t u32()
    {
        if (!ok)
            return 0;
        // The value is fetched before the check because a failure shows only after the read;
        // whatever a failed read returned is then replaced by zero.
        const std::uint32_t v = m_stream.readU32();
        checkStorage();
        return ok ? v : 0;
    }

    // Keeps the bit pattern, so a stored 0xFFFFFFFF comes back as -1.
    std::int32_t s32() { return static_cast<std::int32_t>(u32()); }

    // A count of entries that take at least `minBytes` each.
    std::uint32_t count(std::uint64_t minBytes)
    {
        const std::uint32_t n = u32();
        // Dividing the bytes left avoids the overflow that multiplying the count could cause. With
        // 10 bytes left and 4 per entry, a count of 2 passes and 3 fails. The divisor must not be
        // zero.
        if (ok && n > left() / minBytes)
            ok = false;
        return ok ? n : 0;
    }

    // Peeks at the length word, checks it against the data left, then rewinds and lets the stream
    // read the whole string. The storage must not be null, which SoundInfo::read() tests
    // beforehand.
    std::string text()
    {
        if (!ok)
            return {};
        IStorage* storage = m_stream.getStorage();
        const std::int64_t at = storage->getPos64();
        const std::uint32_t units = u32();
        if (!ok)
            return {};
        // A text unit takes two bytes: with 11 bytes left, a length of 5 passes and 6 is refused.
        if (units > left() / 2) {
            ok = false;
            return {};
        }
        // readWString() reads the length word itself, so the position must return to where that
        // word starts.
        storage->seek64(at, IStorage::eSeekBegin);
        std::string s = m_stream.readWString();
        checkStorage();
        return ok ? s : std::string();
    }

private:
    void checkStorage()
    {
        if (records::failed(m_stream))
            ok = false;
    }

    // When the size of the remaining data is unknown, this fails the reader and reports zero, so
    // no length can pass unchecked.
    std::uint64_t left()
    {
        const std::optional<std::uint64_t> bytes = records::remainingBytes(m_stream);
        if (!bytes)
            ok = false;
        return bytes.value_or(0);
    }

    // Borrowed, not owned; the stream must outlive the reader.
    OV::GP::Stream& m_stream;
};

// Builds one key of a numbered list: prefix "sound-info-property-", number 2 and suffix "-key"
// give "sound-info-property-2-key".
std::string numbered(const char* prefix, std::size_t n, const char* suffix = "")
{
    return std::string(prefix) + std::to_string(n) + suffix;
}

// A missing key leaves the member alone, so an import may carry just a few of the fields.
void readUnsigned(const Properties& properties, const char* key, std::uint32_t& member)
{
    std::string value;
    if (properties.getValue(key, value))
        StringUtil::getUnsigned(value, member, 0);
}

// A key that is present with an empty value clears the text; a missing key keeps it.
void readText(const Properties& properties, const char* key, std::string& member)
{
    std::string value;
    if (properties.getValue(key, value))
        member = std::move(value);
}

// Skips an empty value, because exportProperties() writes an unset channel count as empty text,
// which is not a number.
void readOptionalUnsigned(const Properties& properties, const char* key, std::uint32_t& member)
{
    std::string value;
    if (properties.getValue(key, value) && !value.empty())
        StringUtil::getUnsigned(value, member, 0);
}

// A stored or imported property: the first non-empty value wins, an empty value removes the key.
void mergeProperty(std::map<std::string, std::string>& map, const std::string& key, const std::string& value)
{
    if (key.empty())
        return;
    // The order of entries matters: the values 1, 2, empty and 3 for one key store 1, ignore 2,
    // remove the key and finally store 3.
    if (value.empty())
        map.erase(key);
    else
        map.try_emplace(key, value);
}

} // namespace

// Each marker is a backslash and one more character: a colon before a category level, a dot before
// a mode, an at sign before a special property. Backslashes inside the text are doubled, so a
// marker cannot appear there by chance.
const std::string s_strEscapeSeqCat = "\\:";
const std::string s_strEscapeSeqMode = "\\.";
const std::string s_strEscapeSeqProp = "\\@";
const std::string s_strEmpty;
const std::string s_strEmptyPropName;

// Puts every field back to its default. convertFrom() depends on this, since its later steps
// insert into the collections and would otherwise mix old entries with new ones.
void SoundInfo::reset()
{
    m_uMajorVersion = 1;
    m_uMinorVersion = 0;
    m_strName.clear();
    m_strAuthor.clear();
    m_strVendor.clear();
    m_strComment.clear();
    m_strIcon.clear();
    // Zero is a valid channel count, so "not set" has its own value.
    m_uNumInputs = kNotSet;
    m_uNumOutputs = kNotSet;
    m_uTempo = 0;
    m_uCpuUsage = 0;
    m_uMemUsage = 0;
    m_uLoadTime = 0;
    m_nDeviceType = 0;
    m_collBanks.clear();
    m_collAttributes.clear();
    m_mapAttributeUserSets.clear();
    m_mapProperties.clear();
}

// An entry that is not there empties the output text, while getLastBank() leaves the text
// untouched when it fails.
bool SoundInfo::getBank(eBankEntry index, std::string& text) const
{
    const auto at = static_cast<std::uint32_t>(index);
    if (at < m_collBanks.size()) {
        text = m_collBanks[at];
        return true;
    }
    text.clear();
    return false;
}

// Replaces an entry or appends right behind the last one, so the path has no gaps: with one entry
// stored, index 1 appends and index 2 is refused. Empty text is refused too, so this cannot clear
// an entry.
bool SoundInfo::setBank(eBankEntry index, const std::string& text)
{
    const auto at = static_cast<std::uint32_t>(index);
    if (at > eBankEntryThird || text.empty())
        return false;
    if (at < m_collBanks.size()) {
        m_collBanks[at] = text;
        return true;
    }
    if (at == m_collBanks.size()) {
        m_collBanks.push_back(text);
        return true;
    }
    return false;
}

bool SoundInfo::getLastBank(std::string& text) const
{
    if (m_collBanks.empty())
        return false;
    text = m_collBanks.back();
    return true;
}

// Returns true only when the attribute was new; an empty one is refused.
bool SoundInfo::setAttribute(const std::string& attribute)
{
    if (attribute.empty())
        return false;
    return m_collAttributes.insert(attribute).second;
}

// Returns whether the attribute or its user set changed. An empty user set removes the stored one
// but keeps the attribute.
bool SoundInfo::setAttributeUserSet(const std::string& attribute, const std::string& userSet)
{
    if (attribute.empty())
        return false;
    // The attribute is added along with its user set because exportProperties() finds user sets by
    // walking the attributes.
    const bool added = m_collAttributes.insert(attribute).second;
    if (userSet.empty())
        return m_mapAttributeUserSets.erase(attribute) != 0 || added;
    const auto [at, inserted] = m_mapAttributeUserSets.try_emplace(attribute, userSet);
    if (inserted)
        return true;
    if (at->second == userSet)
        return added;
    at->second = userSet;
    return true;
}

// Fills in device type 1 for one particular first bank, and only when the type is still 0, so a
// stored type is never overridden. Type 1 makes the conversion use the instrument vocabulary.
void SoundInfo::applyBankchainSpecificDefaults()
{
    if (!m_collBanks.empty() && m_collBanks.front() == "QZ8" && m_nDeviceType == 0)
        m_nDeviceType = 1;
}

ResultType SoundInfo::read(OV::GP::Stream& stream, ReadContext&)
{
    // CheckedReader calls the storage without testing it, so a stream without one has to stop
    // here.
    if (stream.getStorage() == nullptr)
        return ResultType::eFailed;
    CheckedReader in(stream);
    const std::uint32_t format = in.u32();
    if (!in.ok)
        return ResultType::eFailed;
    // Tested before any other field, since the layout that follows is known only for this format
    // number.
    if (format != kFormatVersion)
        return ResultType::eWrongVersion;

    // Read into a copy, so that damaged data leaves the record as it was.
    SoundInfo r(*this);
    r.m_uMajorVersion = in.u32();
    r.m_uMinorVersion = in.u32();
    r.m_strName = in.text();
    r.m_strAuthor = in.text();
    r.m_strVendor = in.text();
    r.m_strComment = in.text();
    r.m_strIcon = in.text();
    r.m_uNumInputs = in.u32();
    r.m_uNumOutputs = in.u32();
    r.m_uTempo = in.u32();
    r.m_uCpuUsage = in.u32();
    r.m_uMemUsage = in.u32();
    r.m_uLoadTime = in.u32();
    r.m_nDeviceType = in.s32();

    // Only the first bank chain counts, and of it the first three entries.
    const std::uint32_t chains = in.count(4);
    // Chains and entries that are not kept are still read in full; otherwise the attributes after
    // them would be read from the wrong position.
    for (std::uint32_t c = 0; c < chains && in.ok; ++c) {
        const std::uint32_t entries = in.count(4);
        for (std::uint32_t e = 0; e < entries && in.ok; ++e) {
            std::string entry = in.text();
            if (c == 0 && e < 3 && in.ok)
                r.m_collBanks.push_back(std::move(entry));
        }
    }
    // Needs both the device type and the first bank, so it cannot run before the chains are read.
    r.applyBankchainSpecificDefaults();

    const std::uint32_t attributes = in.count(4);
    for (std::uint32_t i = 0; i < attributes && in.ok; ++i) {
        std::string attribute = in.text();
        if (in.ok && !attribute.empty())
            r.m_collAttributes.insert(std::move(attribute));
    }
    // Each pair is two texts with a four-byte length word apiece, hence at least 8 bytes: 20 bytes
    // left allow no more than 2 pairs.
    const std::uint32_t userSets = in.count(8);
    for (std::uint32_t i = 0; i < userSets && in.ok; ++i) {
        const std::string attribute = in.text();
        const std::string userSet = in.text();
        if (in.ok)
            r.setAttributeUserSet(attribute, userSet);
    }
    const std::uint32_t properties = in.count(8);
    for (std::uint32_t i = 0; i < properties && in.ok; ++i) {
        const std::string key = in.text();
        const std::string value = in.text();
        if (in.ok)
            mergeProperty(r.m_mapProperties, key, value);
    }
    // One test covers all reads above, because a failure anywhere keeps the flag false to the end.
    if (!in.ok)
        return ResultType::eFailed;
    *this = std::move(r);
    return ResultType::eOK;
}

ResultType SoundInfo::write(OV::GP::Stream& stream, WriteContext&) const
{
    stream.writeU32(kFormatVersion);
    stream.writeU32(m_uMajorVersion);
    stream.writeU32(m_uMinorVersion);
    stream.writeWString(m_strName);
    stream.writeWString(m_strAuthor);
    stream.writeWString(m_strVendor);
    stream.writeWString(m_strComment);
    stream.writeWString(m_strIcon);
    stream.writeU32(m_uNumInputs);
    stream.writeU32(m_uNumOutputs);
    stream.writeU32(m_uTempo);
    stream.writeU32(m_uCpuUsage);
    stream.writeU32(m_uMemUsage);
    stream.writeU32(m_uLoadTime);
    stream.writeS32(m_nDeviceType);
    // Writes exactly one bank chain, even for an empty path, which becomes the counts 1 and 0. The
    // reader expects the chain count before the entry count.
    stream.writeU32(1);
    stream.writeU32(static_cast<std::uint32_t>(m_collBanks.size()));
    for (const std::string& bank : m_collBanks)
        stream.writeWString(bank);
    stream.writeU32(static_cast<std::uint32_t>(m_collAttributes.size()));
    for (const std::string& attribute : m_collAttributes)
        stream.writeWString(attribute);
    stream.writeU32(static_cast<std::uint32_t>(m_mapAttributeUserSets.size()));
    for (const auto& [attribute, userSet] : m_mapAttributeUserSets) {
        stream.writeWString(attribute);
        stream.writeWString(userSet);
    }
    stream.writeU32(static_cast<std::uint32_t>(m_mapProperties.size()));
    for (const auto& [key, value] : m_mapProperties) {
        stream.writeWString(key);
        stream.writeWString(value);
    }
    return ResultType::eOK;
}

void SoundInfo::exportProperties(Properties& properties) const
{
    properties.append("sound-info-sound-info-version", kFormatVersion);
    properties.append("sound-info-major-version", m_uMajorVersion);
    properties.append("sound-info-minor-version", m_uMinorVersion);
    properties.append("sound-info-sound-name", m_strName);
    properties.append("sound-info-author", m_strAuthor);
    properties.append("sound-info-vendor", m_strVendor);
    properties.append("sound-info-comment", m_strComment);
    properties.append("sound-info-icon", m_strIcon);
    properties.append("sound-info-tempo", m_uTempo);
    properties.append("sound-info-cpu-usage", m_uCpuUsage);
    properties.append("sound-info-mem-usage", m_uMemUsage);
    properties.append("sound-info-load-time", m_uLoadTime);
    // An unset count becomes empty text, so that the internal marker value does not show up as a
    // number.
    properties.append("sound-info-num-inputs", m_uNumInputs == kNotSet ? std::string() : std::to_string(m_uNumInputs));
    properties.append("sound-info-num-outputs",
                      m_uNumOutputs == kNotSet ? std::string() : std::to_string(m_uNumOutputs));
    std::size_t n = 0;
    for (const std::string& bank : m_collBanks)
        properties.append(numbered("sound-info-bank-path-1-item-", ++n).c_str(), bank);
    n = 0;
    for (const std::string& attribute : m_collAttributes) {
        properties.append(numbered("sound-info-attribute-", ++n).c_str(), attribute);
        const auto userSet = m_mapAttributeUserSets.find(attribute);
        // The user set takes the number of its attribute, so its numbering may have gaps: if just
        // the second attribute has one, the sole key ends in 2.
        if (userSet != m_mapAttributeUserSets.end())
            properties.append(numbered("sound-info-attribute-user-set-", n).c_str(), userSet->second);
    }
    n = 0;
    for (const auto& [key, value] : m_mapProperties) {
        ++n;
        properties.append(numbered("sound-info-property-", n, "-key").c_str(), key);
        properties.append(numbered("sound-info-property-", n, "-value").c_str(), value);
    }
}

void SoundInfo::importProperties(const Properties& properties)
{
    readUnsigned(properties, "sound-info-major-version", m_uMajorVersion);
    readUnsigned(properties, "sound-info-minor-version", m_uMinorVersion);
    readUnsigned(properties, "sound-info-tempo", m_uTempo);
    readUnsigned(properties, "sound-info-cpu-usage", m_uCpuUsage);
    readUnsigned(properties, "sound-info-mem-usage", m_uMemUsage);
    readUnsigned(properties, "sound-info-load-time", m_uLoadTime);
    readText(properties, "sound-info-sound-name", m_strName);
    readText(properties, "sound-info-author", m_strAuthor);
    readText(properties, "sound-info-vendor", m_strVendor);
    readText(properties, "sound-info-comment", m_strComment);
    readText(properties, "sound-info-icon", m_strIcon);
    readOptionalUnsigned(properties, "sound-info-num-inputs", m_uNumInputs);
    readOptionalUnsigned(properties, "sound-info-num-outputs", m_uNumOutputs);

    std::string value;
    for (std::size_t n = 1; properties.getValue(numbered("sound-info-bank-path-1-item-", n).c_str(), value); ++n) {
        // Entries past the third are walked over but not taken.
        if (n <= 3)
            m_collBanks.push_back(value);
    }
    for (std::size_t n = 1; properties.getValue(numbered("sound-info-attribute-", n).c_str(), value); ++n) {
        const std::string attribute = value;
        if (!attribute.empty())
            m_collAttributes.insert(attribute);
        std::string userSet;
        // Looked up under the attribute's own number, which is why gaps in the user set numbering
        // do not end the loop.
        if (properties.getValue(numbered("sound-info-attribute-user-set-", n).c_str(), userSet))
            setAttributeUserSet(attribute, userSet);
    }
    for (std::size_t n = 1;; ++n) {
        std::string key;
        // A pair needs both its key and its value; the first number lacking either ends the list.
        if (!properties.getValue(numbered("sound-info-property-", n, "-key").c_str(), key) ||
            !properties.getValue(numbered("sound-info-property-", n, "-value").c_str(), value))
            break;
        mergeProperty(m_mapProperties, key, value);
    }
}

} // namespace OV::SOUND
