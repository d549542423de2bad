#include "OVSound/SoundInfo2.h"

namespace OV::SOUND {

void SoundInfo2::setBankPathEntry(std::size_t index, const std::string& text)
{
    if (m_bankPath.size() <= index)
        m_bankPath.resize(index + 1);
    m_bankPath[index] = text;
}

void SoundInfo2::reset()
{
    name.clear();
    m_bankPath.clear();
    m_deviceTypeFlags = 0;
}

} // namespace OV::SOUND
