#pragma once
// OV::SOUND::AbsolutePresetReference: names a stored sound by the repository file that holds it.
// Record: u32 version (1), then the file name as a string (u32 byte count, UTF-8 bytes). A plain
// value; one thread at a time.

#include <cstdint>
#include <string>

namespace OV::GP {
class Stream;
}

namespace OV::SOUND {

class AbsolutePresetReference {
public:
    static constexpr std::uint32_t kVersion = 1;
    // Longer names are refused as damaged.
    static constexpr std::uint32_t kMaxNameBytes = 4096;

    // False (the reference unchanged) for another version, a damaged name or a short stream.
    bool read(OV::GP::Stream& stream);
    void write(OV::GP::Stream& stream) const;

    const std::string& getRepositoryFn() const noexcept { return m_repositoryFn; }
    void setRepositoryFn(std::string fileName) { m_repositoryFn = std::move(fileName); }

private:
    std::string m_repositoryFn;
};

} // namespace OV::SOUND
