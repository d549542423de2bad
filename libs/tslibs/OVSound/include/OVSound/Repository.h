#pragma once
// OV::SOUND::Repository: a whole item tree of the preset item container, from its root item, and
// its saving to a stream. One thread at a time.

#include "OVSound/Item.h"

#include <cstddef>
#include <cstdint>

namespace OV::GP {
class Stream;
}

namespace OV::SOUND {

class Preset;

class Repository {
public:
    // Results of save and load; 0 is success.
    enum Result : int { kResultOK = 0, kResultWriteFailed = 1, kResultReadFailed = 2 };

    static constexpr std::uint32_t kRootItemId = 1;

    // An empty repository: a root item and nothing below it.
    Repository() : m_root(kRootItemId, Item::kDomainOVSD) {}

    Item& getRootItem() noexcept { return m_root; }
    const Item& getRootItem() const noexcept { return m_root; }

    // Writes the tree at the stream's position.
    Result save(OV::GP::Stream& stream) const;
    // Replaces the tree with the one recorded at the stream's position, whose root record ends the
    // data read (the stream is read to its end). Records of kinds this system does not know are
    // skipped whole by their size. A record that runs past its parent or the data, a wrong magic
    // or a body that does not fill its record gives kResultReadFailed and an empty repository.
    Result load(OV::GP::Stream& stream);
    Result load(const std::uint8_t* data, std::size_t size);

    // The first preset item of the tree, depth first; null without one.
    Preset* findFirstPreset() const noexcept;

private:
    Item m_root;
};

} // namespace OV::SOUND
