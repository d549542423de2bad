#pragma once
// BDyxMorphMap: one morph map of an instrument: its kind (velocity or articulation), its id, its
// name, the morph groups it is computed from and the computed data. The instrument keeps its maps
// in a vector and owns them; a map owns its data. Identity and group list persist; the data is
// recomputed as a whole on the control thread with the slot suspended, never stored.

#include "Engine/Dyx/BDyxMorphMapData.h"
#include "Engine/Serialization/BSerializable.h"

#include <cstdint>
#include <memory>
#include <string>

struct BT2PrsVTagList;

class BDyxMorphMap : public SER::BSerializable {
public:
    enum Type : std::int32_t { typeVelocity = 1, typeAutomation = 2 };
    static constexpr int kNumMorphGroups = 64;
    static constexpr std::uint16_t kChunkId = 0x27;
    static constexpr std::uint16_t kStructVersion = 0x50;

    BDyxMorphMap() noexcept;
    BDyxMorphMap(BDyxMorphMap&&) noexcept = default;
    BDyxMorphMap& operator=(BDyxMorphMap&&) noexcept = default;

    // Leading non-negative entries of the morph group list (0..64).
    int GetNumMorphGroups() const noexcept;
    // [control] Makes the map data when it is missing; null when the heap has no memory.
    BDyxMorphMapData* EnsureData();

    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    // Class data: type (1 or 2, else BWrongValue), id, name, the 64 group ids as a counted array.
    // Only version 0x50 reads; ids past the stored count keep their values.
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    // [control] Fills the fields the version-2 text tags name; the number of tags taken.
    int PrsSetValues(const BT2PrsVTagList* tags);

    std::int32_t type = typeVelocity;
    std::int32_t id = -1;
    std::string name; // UTF-8
    // Morph group ids; the list ends at the first negative entry.
    std::int32_t morphGroups[kNumMorphGroups];
    std::unique_ptr<BDyxMorphMapData> mapData;
    // Format version of the text tags the map came from; not stored.
    std::uint16_t version = 0;
};
