#pragma once
// OV::SND::SoundInfo: the legacy sound-info record of the sound database: texts, the numbers of
// inputs and outputs as decimal texts (empty when not given), the banks the sound is filed under,
// its attributes and the user sets of attributes. The record has no stored form of its own yet;
// it lives in memory and is converted to and from the container records
// (OV::SOUNDCONVERTER::Converter). A plain value; one thread at a time.

#include <map>
#include <set>
#include <string>

namespace OV::SND {

class SoundInfo {
public:
    std::string m_strName;
    std::string m_strVendor;
    std::string m_strAuthor;
    std::string m_strComment;
    // Decimal numbers; empty when not given.
    std::string m_strNumInputs;
    std::string m_strNumOutputs;
    // Kept in byte order; the first is the record's bank.
    std::set<std::string> m_collBanks;
    std::set<std::string> m_collAttributes;
    // Attribute to the user set it was filed under.
    std::map<std::string, std::string> m_mapUserSetAttributes;

    // The first bank in set order; empty without banks.
    std::string getBank() const;
    // Replaces every bank by `bank`; an empty text leaves no bank at all.
    void setBank(const std::string& bank);
    void clearBanks() noexcept { m_collBanks.clear(); }

    void reset() { *this = SoundInfo(); }

    friend bool operator==(const SoundInfo&, const SoundInfo&) = default;
};

} // namespace OV::SND
