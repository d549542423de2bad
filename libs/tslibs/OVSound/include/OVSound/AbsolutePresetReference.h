#pragma once
// OV::SOUND::AbsolutePresetReference: names a preset in another repository file. Record: u32
// version 1, the file name in the platform's stored form, the item's 16-byte uuid. Only read
// here (a host hands it back); a plain value, one thread at a time.

#include "OVSound/ItemUuid.h"

#include <cstdint>

#include "gp/FileName.h"

namespace OV::GP {
class Stream;
}

namespace OV::SOUND {

class AbsolutePresetReference {
public:
    static constexpr std::uint32_t kVersion = 1;

    // An empty file name and a random uuid.
    AbsolutePresetReference();

    // False, nothing else read, for another version; false (the reference unchanged) for a short
    // stream.
    bool read(OV::GP::Stream& stream);

    const OV::GP::FileName& getRepositoryFn() const noexcept { return m_repositoryFn; }
    const ItemUuid& getUuid() const noexcept { return m_uuid; }

private:
    OV::GP::FileName m_repositoryFn;
    ItemUuid m_uuid;
};

} // namespace OV::SOUND
