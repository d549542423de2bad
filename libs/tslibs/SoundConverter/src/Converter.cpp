/*
 * Copies field by field between two record types whose shapes differ in three places: numbers as
 * text against 32-bit values, a bank set against an ordered chain, and a device type against
 * attributes. The file-local helpers handle the number texts, and each conversion resets its
 * target before filling it, so nothing of the old content remains.
 */
#include "SoundConverter/Converter.h"

#include "SoundConverter/SoundInfo.h"

#include "OVSound/SoundInfo.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace OV::SOUNDCONVERTER {

namespace {

constexpr const char* kAttributeInstrument = "Instrument";
constexpr const char* kAttributeEffect = "Effect";
// By device type 1 to 4.
constexpr const char* kDeviceTypeAttributes[] = {"Instrument", "Effect", "Oneshot", "Loop"};

// Leaves `value` as it is and answers false for anything but a whole signed 32-bit decimal.
bool ParseNumber(std::string_view text, std::uint32_t& value)
{
    std::int32_t parsed = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, parsed);
    // Both tests are needed: "4294967295" fails as out of range, while "12a" parses as 12 but
    // stops before the end.
    if (error != std::errc() || stop != end)
        return false;
    value = static_cast<std::uint32_t>(parsed);
    return true;
}

std::string NumberText(std::uint32_t value)
{
    // The signed cast mirrors ParseNumber: 0xFFFFFFF0 becomes "-16", which reads back to the same
    // bits, while "4294967280" would be refused.
    return value == OV::SOUND::SoundInfo::kNotSet ? std::string() : std::to_string(static_cast<std::int32_t>(value));
}

} // namespace

ResultType Converter::convertSoundInfoV2ToV3(const OV::SND::SoundInfo& source, OV::SOUND::SoundInfo& target)
{
    target.reset();
    target.m_strName = source.m_strName;
    target.m_strAuthor = source.m_strAuthor;
    target.m_strVendor = source.m_strVendor;
    target.m_strComment = source.m_strComment;

    ResultType result = ResultType::eOK;
    // An empty text means not given, so it is skipped before ParseNumber, which would report it as
    // an error.
    if (!source.m_strNumInputs.empty() && !ParseNumber(source.m_strNumInputs, target.m_uNumInputs))
        result = ResultType::eInvalidNumber;
    if (!source.m_strNumOutputs.empty() && !ParseNumber(source.m_strNumOutputs, target.m_uNumOutputs))
        result = ResultType::eInvalidNumber;

    std::int32_t entry = OV::SOUND::SoundInfo::eBankEntryFirst;
    for (const std::string& bank : source.m_collBanks) {
        if (entry > OV::SOUND::SoundInfo::eBankEntryThird)
            break;
        // An empty bank takes no entry, so the chain keeps no gap.
        if (target.setBank(static_cast<OV::SOUND::SoundInfo::eBankEntry>(entry), bank))
            ++entry;
    }

    target.m_collAttributes = source.m_collAttributes;
    // Instrument wins when both attributes are present, and Effect is erased below as well.
    // Oneshot and Loop are not looked at: they stay attributes and leave the type at 0.
    if (target.m_collAttributes.count(kAttributeInstrument) != 0)
        target.m_nDeviceType = 1;
    else if (target.m_collAttributes.count(kAttributeEffect) != 0)
        target.m_nDeviceType = 2;
    else
        target.m_nDeviceType = 0;
    target.m_collAttributes.erase(kAttributeInstrument);
    target.m_collAttributes.erase(kAttributeEffect);
    target.m_mapAttributeUserSets = source.m_mapUserSetAttributes;
    return result;
}

ResultType Converter::convertSoundInfoV3ToV2(const OV::SOUND::SoundInfo& source, OV::SND::SoundInfo& target)
{
    target.reset();
    target.m_strName = source.m_strName;
    target.m_strAuthor = source.m_strAuthor;
    target.m_strVendor = source.m_strVendor;
    target.m_strComment = source.m_strComment;
    target.m_strNumInputs = NumberText(source.m_uNumInputs);
    target.m_strNumOutputs = NumberText(source.m_uNumOutputs);
    // The set sorts and merges: a chain of "B", "A", "B" becomes "A", "B", and getBank() then
    // answers "A".
    for (std::size_t i = 0; i < source.m_collBanks.size() && i <= OV::SOUND::SoundInfo::eBankEntryThird; ++i)
        if (!source.m_collBanks[i].empty())
            target.m_collBanks.insert(source.m_collBanks[i]);
    target.m_collAttributes = source.m_collAttributes;
    // The range check guards the array index; type 3 takes index 2, "Oneshot".
    if (source.m_nDeviceType >= 1 && source.m_nDeviceType <= 4)
        target.m_collAttributes.insert(kDeviceTypeAttributes[source.m_nDeviceType - 1]);
    target.m_mapUserSetAttributes = source.m_mapAttributeUserSets;
    return ResultType::eOK;
}

} // namespace OV::SOUNDCONVERTER
