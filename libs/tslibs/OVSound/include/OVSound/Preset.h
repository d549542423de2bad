#pragma once
// OV::SOUND::Preset: the item of one stored sound: its metadata, its controller groups and the
// binary chunk (its first child) that holds the sound's data. One thread at a time.

#include "OVSound/BinaryChunk.h"
#include "OVSound/ControllerGroupCollection.h"
#include "OVSound/Item.h"
#include "OVSound/SoundInfo2.h"

namespace OV::SOUND {

class Preset : public Item {
public:
    static constexpr std::uint32_t kItemId = 2;

    Preset();
    // A preset item of another kind (an instrument-format preset is domain 'OVT4', item id 3).
    Preset(std::uint32_t itemId, std::uint32_t domain);

    void setUseCompression(bool on) noexcept;
    BinaryChunk* getPresetChunk() const noexcept { return m_chunk; }
    SoundInfo2& getSoundInfo() noexcept { return m_soundInfo; }
    const SoundInfo2& getSoundInfo() const noexcept { return m_soundInfo; }
    void setControllerGroups(const ControllerGroupCollection& groups) { m_controllerGroups = groups; }
    const ControllerGroupCollection& getControllerGroups() const noexcept { return m_controllerGroups; }

protected:
    void writeBody(OV::GP::Stream& stream) const override;

private:
    BinaryChunk* m_chunk;
    SoundInfo2 m_soundInfo;
    ControllerGroupCollection m_controllerGroups;
};

} // namespace OV::SOUND
