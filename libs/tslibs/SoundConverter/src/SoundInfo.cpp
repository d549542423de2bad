/*
 * Treats the first entry of the ordered bank set as the record's single bank.
 */
#include "SoundConverter/SoundInfo.h"

namespace OV::SND {

std::string SoundInfo::getBank() const
{
    return m_collBanks.empty() ? std::string() : *m_collBanks.begin();
}

void SoundInfo::setBank(const std::string& bank)
{
    m_collBanks.clear();
    if (!bank.empty())
        m_collBanks.insert(bank);
}

} // namespace OV::SND
