#pragma once
// BDyxMorphGroup: one morph group ("morph layer") of an instrument: the zones that name it by id
// and the settings with which their samples are analysed into filter spectra. The instrument keeps
// its groups by value in a vector; edited and stored on the control thread while the slot is
// suspended or not yet playing.

#include "Engine/Serialization/BSerializable.h"

#include <cstdint>
#include <string>
#include <vector>

// Where one zone of the group sits in the group's editor view; carried with the group, not stored.
struct BDyxMorphGroupZoneGeo {
    std::int32_t zoneIdx = -1;
    float x = 0.0f;
    float y = 0.0f;
};

struct BT2PrsVTagList;

class BDyxMorphGroup : public SER::BSerializable {
public:
    static constexpr std::uint16_t kChunkId = 0x26;
    static constexpr std::uint16_t kStructVersion = 0x50;

    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    // Class data: id, name, smoothing, left, right, tonal, root-key shift. Only version 0x50 reads.
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    // [control] Fills the fields the version-2 text tags name; the number of tags taken.
    int PrsSetValues(const BT2PrsVTagList* tags);

    std::string name; // UTF-8
    std::int32_t id = 0;
    std::vector<BDyxMorphGroupZoneGeo> zoneGeometries;
    // Width of the spectral-envelope smoothing, in semitones.
    float smoothing = 0.5f;
    // Analyse at the zone's root key plus rootKeyShift; otherwise at root key 1.
    bool tonal = true;
    std::int16_t rootKeyShift = 0;
    // Analysed part of each sample, as fractions of its length.
    float left = 0.0f;
    float right = 0.33f;
    // The analysis changed: RecalcAllMorphMaps recomputes the maps drawing on the group. Not stored.
    bool changed = true;
    // Format version of the text tags the group came from; not stored.
    std::uint16_t version = 0;
};
