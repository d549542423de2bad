/*
 * Holds the working form of a sound description, with categories as a tree of type, sub type and
 * child, and with device type flags beside the single device type. It has no storage format of its
 * own here: writing, exporting and importing each build a temporary flat SoundInfo, let that do
 * the work, and on import convert the result back. Writing also stamps the library version into
 * the record before the conversion, so the stamps are part of what is stored.
 */
#include "OVSound/SoundInfo2.h"

#include "OVSound/Lib.h"
#include "OVSound/Properties.h"
#include "OVSound/SoundInfo.h"

#include "gp/StringUtil.h"

namespace OV::SOUND {

// Copies member by member, so a new member must be added here by hand. reset() and
// SoundInfo::convertTo() clear a record by assigning a fresh one, and a member forgotten here
// would keep its old value there too.
SoundInfo2& SoundInfo2::operator=(const SoundInfo2& other)
{
    m_strName = other.m_strName;
    m_strAuthor = other.m_strAuthor;
    m_strVendor = other.m_strVendor;
    m_strComment = other.m_strComment;
    // Self-assignment skips the collections; the plain members and strings outside can be assigned
    // to themselves without harm.
    if (this != &other) {
        m_collBankPath = other.m_collBankPath;
        m_collUnknownAttributes = other.m_collUnknownAttributes;
        m_mapCategories = other.m_mapCategories;
        m_collModes = other.m_collModes;
        m_mapProperties = other.m_mapProperties;
        m_mapUnknownProperties = other.m_mapUnknownProperties;
    }
    m_uDeviceTypeFlags = other.m_uDeviceTypeFlags;
    m_nSoundType = other.m_nSoundType;
    m_fTempo = other.m_fTempo;
    m_nColor = other.m_nColor;
    m_uVisibility = other.m_uVisibility;
    m_verLastWritten = other.m_verLastWritten;
    m_verMaxWritten = other.m_verMaxWritten;
    m_uMajorVersion = other.m_uMajorVersion;
    m_uMinorVersion = other.m_uMinorVersion;
    m_eDeviceType = other.m_eDeviceType;
    m_strIcon = other.m_strIcon;
    m_uNumInputs = other.m_uNumInputs;
    m_uNumOutputs = other.m_uNumOutputs;
    m_uTempo = other.m_uTempo;
    m_uCpuUsage = other.m_uCpuUsage;
    m_uMemUsage = other.m_uMemUsage;
    m_uLoadTime = other.m_uLoadTime;
    return *this;
}

void SoundInfo2::reset()
{
    *this = SoundInfo2();
}

// Reduces a set of flags to one type by fixed priority: instrument, effect, one-shot, loop. Effect
// and loop together give effect, and flags with none of the four give none. Changing the order
// changes which stored flags SoundInfo accepts on reading.
std::int32_t SoundInfo2::deviceTypeForFlags(std::uint32_t flags) noexcept
{
    if (flags & eDeviceTypeFlagInstrument)
        return eDeviceTypeInstrument;
    if (flags & eDeviceTypeFlagEffect)
        return eDeviceTypeEffect;
    if (flags & eDeviceTypeFlagOneShot)
        return eDeviceTypeOneShot;
    if (flags & eDeviceTypeFlagLoop)
        return eDeviceTypeLoop;
    return eDeviceTypeNone;
}

// Sets the flags and the derived type together so that they agree. The whole flag word is kept,
// including bits that do not affect the type.
void SoundInfo2::setDeviceTypeFlags(std::uint32_t flags) noexcept
{
    m_uDeviceTypeFlags = flags;
    m_eDeviceType = deviceTypeForFlags(flags);
}

// Matches one single flag. A combination of flags or an unknown bit gives null, so callers ask bit
// by bit and test the result.
const char* SoundInfo2::getDeviceTypeFlagName(std::uint32_t flag) noexcept
{
    switch (flag) {
    case eDeviceTypeFlagInstrument: return "Instrument";
    case eDeviceTypeFlagEffect: return "Effect";
    case eDeviceTypeFlagOneShot: return "One-shot";
    case eDeviceTypeFlagLoop: return "Loop";
    default: return nullptr;
    }
}

// Leaves the text untouched when the index is negative or past the end.
bool SoundInfo2::getBankPathEntry(std::int32_t index, std::string& text) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_collBankPath.size())
        return false;
    text = m_collBankPath[static_cast<std::size_t>(index)];
    return true;
}

void SoundInfo2::setBankPathEntry(std::int32_t index, const std::string& text)
{
    // A negative index turns into a very large number, -1 into 4294967295, so the one upper limit
    // below rejects it as well.
    const auto at = static_cast<std::uint32_t>(index);
    if (text.empty() || at >= kMaxBankPathEntries)
        return;
    // Either overwrites an entry or appends directly after the last; an index further on is
    // ignored, so the path never gets a hole.
    if (at < m_collBankPath.size())
        m_collBankPath[at] = text;
    else if (at == m_collBankPath.size())
        m_collBankPath.push_back(text);
}

// An existing type keeps its sub types, since try_emplace does nothing when the key is present.
void SoundInfo2::addCategoryType(const std::string& type)
{
    m_mapCategories.try_emplace(type);
}

// Creates the type when it is missing, so callers need not add it first.
void SoundInfo2::addCategorySubTypeForType(const std::string& type, const std::string& subType)
{
    m_mapCategories[type].try_emplace(subType);
}

// Creates missing parents on the way; a caller that wants children only under known sub types must
// check beforehand, as the attribute conversion does.
void SoundInfo2::addCategoryChildForSubType(const std::string& type, const std::string& subType,
                                            const std::string& child)
{
    m_mapCategories[type][subType].insert(child);
}

// The first value stored for a key stays; a later one for the same key is ignored.
void SoundInfo2::addUnknownPropertyEntry(const std::string& key, const std::string& value)
{
    m_mapUnknownProperties.try_emplace(key, value);
}

void SoundInfo2::exportProperties(Properties& properties) const
{
    SoundInfo flat;
    flat.convertFrom(*this);
    flat.exportProperties(properties);
}

// The flat record starts from the present state, so properties missing from the input do not fall
// back to the flat record's defaults. convertTo() then rebuilds this record from the merged
// result.
void SoundInfo2::importProperties(const Properties& properties)
{
    SoundInfo flat;
    flat.convertFrom(*this);
    flat.importProperties(properties);
    flat.convertTo(*this);
}

ResultType SoundInfo2::write(OV::GP::Stream& stream, WriteContext& context) const
{
    // Both stamps are changed although the method is const. They must be set before convertFrom()
    // below, which turns them into stored properties.
    m_verLastWritten = Lib::s_aCompiledVersion;
    // The highest version only rises: writing with an older library updates the last version and
    // leaves this one alone.
    if (m_verMaxWritten < m_verLastWritten) {
        // Three parts only: a later write by the same version then leaves it unchanged.
        const std::string text = ov::commons::toString(m_verLastWritten, 3);
        m_verMaxWritten = ov::commons::toVersionNumber(OV::GP::StringUtil::fromAscii(OV::GP::StringUtil::toAscii(text)));
    }
    SoundInfo flat;
    flat.convertFrom(*this);
    return flat.write(stream, context);
}

} // namespace OV::SOUND
