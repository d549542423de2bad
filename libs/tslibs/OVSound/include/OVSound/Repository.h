#pragma once
// OV::SOUND::Repository: a whole item tree of the preset item container, from its root item (a
// plain base item), and its saving to and loading from a stream. One thread at a time.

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

    static constexpr std::uint32_t kRootItemId = Item::kItemID;
    // The application-specific item under which this system keeps its presets.
    static constexpr std::uint32_t kApplicationItemId = 117;

    // An empty repository: a root item and nothing below it. Installs the factory of the kinds
    // this library knows as the process-wide one when none is installed yet.
    Repository();

    Item& getRootItem() noexcept { return m_root; }
    const Item& getRootItem() const noexcept { return m_root; }

    // Writes the tree at the stream's position.
    Result save(OV::GP::Stream& stream) const;
    // Replaces the tree with the one recorded at the stream's position, whose root record ends the
    // data read (the stream is read to its end). A damaged record, a kind no factory creates or
    // data after the root record gives kResultReadFailed and an empty repository; the detailed
    // result is kept (getLastResult).
    Result load(OV::GP::Stream& stream);
    Result load(const std::uint8_t* data, std::size_t size);
    ResultType getLastResult() const noexcept { return m_lastResult; }

    // The first preset item of the tree, depth first; null without one.
    Preset* findFirstPreset() const noexcept;

private:
    Item m_root;
    ResultType m_lastResult;
};

} // namespace OV::SOUND
