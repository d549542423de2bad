#pragma once
// OV::SOUND::Preset: the item of one stored sound: its metadata, its controller groups and the
// preset chunk that holds the sound's data, kept under the holder of its first subtree item
// child (compressed while that item's flag is on). Kind (2, 'OVSD'), or a
// preset kind of an application (the instrument-format preset is (3, 'OVT4')); every preset also
// counts as (2, 'OVSD'). Its own data after the base frame: data version 1, the name, the bank
// path (u32 count, texts), u32 device type flags, the controller groups' collection record; other
// texts as u32 byte count and bytes. One thread at a time.

#include "OVSound/PresetChunk.h"
#include "OVSound/SubtreeItem.h"
#include "OVSound/ControllerGroupCollection.h"
#include "OVSound/Item.h"
#include "OVSound/SoundInfo2.h"

namespace OV::SOUND {

class Preset : public Item {
public:
    static constexpr std::uint32_t kItemId = 2;

    Preset();
    Preset(std::uint32_t itemId, std::uint32_t domain);
    Preset(const Preset& other);

    std::uint32_t getDomainID() const override { return m_domainID; }
    std::uint32_t getItemID() const override { return m_itemID; }
    const char* getItemName() const override { return "Preset"; }
    bool isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const override;
    Item* clone() const override { return new Preset(*this); }
    ResultType writeItem(Stream& stream, WriteContext& context) const override;
    ResultType readItem(Stream& stream, ReadContext& context) override;
    void onChildrenReadCompleted(Stream& stream, ReadContext& context) override;

    void setUseCompression(bool on) noexcept;
    bool getUseCompression() const noexcept;
    PresetChunk* getPresetChunk() const noexcept { return m_chunk; }
    SoundInfo2& getSoundInfo() noexcept { return m_soundInfo; }
    const SoundInfo2& getSoundInfo() const noexcept { return m_soundInfo; }
    void setControllerGroups(const ControllerGroupCollection& groups) { m_controllerGroups = groups; }
    const ControllerGroupCollection& getControllerGroups() const noexcept { return m_controllerGroups; }

private:
    // Points m_chunk at the preset chunk under the first subtree item child, appending an empty
    // one (and the subtree item) where there is none.
    void findChunk();

    std::uint32_t m_itemID;
    std::uint32_t m_domainID;
    SubtreeItem* m_subtree = nullptr;
    PresetChunk* m_chunk = nullptr;
    SoundInfo2 m_soundInfo;
    ControllerGroupCollection m_controllerGroups;
};

} // namespace OV::SOUND
