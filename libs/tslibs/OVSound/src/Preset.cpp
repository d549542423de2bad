#include "OVSound/Preset.h"

#include "gp/Stream.h"

namespace OV::SOUND {

Preset::Preset() : Preset(kItemId, kDomainOVSD) {}

Preset::Preset(std::uint32_t itemId, std::uint32_t domain) : Item(itemId, domain)
{
    m_chunk = static_cast<BinaryChunk*>(appendChild(std::make_unique<BinaryChunk>()));
}

void Preset::setUseCompression(bool on) noexcept { m_chunk->setUseCompression(on); }

void Preset::writeBody(OV::GP::Stream& stream) const
{
    stream.writeString(m_soundInfo.name);
    const auto& path = m_soundInfo.bankPath();
    stream.writeU32(static_cast<std::uint32_t>(path.size()));
    for (const std::string& level : path)
        stream.writeString(level);
    stream.writeU32(m_soundInfo.deviceTypeFlags());
    stream.writeU32(static_cast<std::uint32_t>(m_controllerGroups.groups.size()));
    for (const auto& group : m_controllerGroups.groups) {
        stream.writeString(group.name);
        stream.writeU32(static_cast<std::uint32_t>(group.controllers.size()));
        for (const std::string& controller : group.controllers)
            stream.writeString(controller);
    }
}

} // namespace OV::SOUND
