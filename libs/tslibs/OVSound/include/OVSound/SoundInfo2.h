#pragma once
// OV::SOUND::SoundInfo2: the metadata record of a stored sound (a multi or an instrument): its
// name, the bank path it is filed under and the device types it suits. A plain value owned by
// the object it describes; one thread at a time.

#include <cstdint>
#include <string>
#include <vector>

namespace OV::SOUND {

class SoundInfo2 {
public:
    // The sound's name; for a multi, the multi's name.
    std::string name;

    // Sets level `index` of the bank path, growing the path with empty levels as needed.
    void setBankPathEntry(std::size_t index, const std::string& text);
    const std::vector<std::string>& bankPath() const noexcept { return m_bankPath; }

    void setDeviceTypeFlags(std::uint32_t flags) noexcept { m_deviceTypeFlags = flags; }
    std::uint32_t deviceTypeFlags() const noexcept { return m_deviceTypeFlags; }

    // Back to the empty record.
    void reset();

private:
    std::vector<std::string> m_bankPath;
    std::uint32_t m_deviceTypeFlags = 0;
};

} // namespace OV::SOUND
