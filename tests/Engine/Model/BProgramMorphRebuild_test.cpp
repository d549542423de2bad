// The morph rebuild after a mapping change: recreating every morph layer drops zone references
// to layers that are gone, and only the maps whose layers changed are recalculated, each with
// the instrument's slot suspended.

#include "Engine/Model/BProgram.h"

#include "Engine/Dyx/BDyxMorphGroup.h"
#include "Engine/Dyx/BDyxMorphMap.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "../EngineTestFixture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace {

class MorphRebuildTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void addZone(int morphGroupId)
    {
        const int z = program->AddZone(0, nullptr);
        ASSERT_GE(z, 0);
        BZone* zone = program->GetZone(z);
        zone->lowKey = zone->highKey = static_cast<std::int16_t>(60 + z);
        zone->lowVelocity = 1;
        zone->highVelocity = 127;
        zone->morphGroupIdx = morphGroupId;
    }
    void addLayer(int id)
    {
        BDyxMorphGroup group;
        group.id = id;
        group.changed = false;
        program->morphGroups.push_back(group);
    }
    void addMap(int type, std::initializer_list<std::pair<int, int>> entries)
    {
        BDyxMorphMap map;
        map.type = type;
        for (const auto& [i, id] : entries)
            map.morphGroups[i] = id;
        program->morphMaps.push_back(std::move(map));
    }
    std::vector<int> zoneLayers() const
    {
        std::vector<int> ids;
        for (const BZone* zone : program->zones)
            ids.push_back(zone->morphGroupIdx);
        return ids;
    }
    // A counted voice of the slot; a slot suspension stops it.
    int activeVoices() const { return engine->GetContainer(0)->activeVoices; }
};

TEST_F(MorphRebuildTest, RecreatingAllLayersDropsReferencesToLayersThatAreGone)
{
    addLayer(7);
    addLayer(2);
    for (int id : {2, -1, 5, 7, 0})
        addZone(id);
    engine->IO_RecreateAllMorphGroups(0);
    EXPECT_EQ(zoneLayers(), (std::vector<int>{2, -1, -1, 7, -1}));

    // Without layers every reference goes.
    program->zones[0]->morphGroupIdx = 2;
    program->morphGroups.clear();
    engine->IO_RecreateAllMorphGroups(0);
    EXPECT_EQ(zoneLayers(), (std::vector<int>{-1, -1, -1, -1, -1}));

    engine->IO_RecreateAllMorphGroups(5); // no instrument there: nothing happens
}

TEST_F(MorphRebuildTest, OnlyMapsOfChangedLayersAreRecalculatedAndOnlyTheySuspendTheSlot)
{
    addLayer(0);
    addLayer(1);
    addZone(0); // key 60
    addZone(1); // key 61
    // A velocity map is drawn from the layer of its first entry.
    addMap(BDyxMorphMap::typeVelocity, {{0, 0}});
    addMap(BDyxMorphMap::typeVelocity, {{0, 1}});
    // Also drawn from layer 1, but it names layer 0 behind an empty entry: each of the 64 counts.
    addMap(BDyxMorphMap::typeVelocity, {{0, 1}, {2, 0}});
    const auto mapKeys = [this] {
        std::vector<int> keys;
        for (const BDyxMorphMap& map : program->morphMaps) {
            int key = -1;
            for (int k = 0; k < 128 && map.mapData; ++k)
                if (map.mapData->GetNumEntries(k) > 0)
                    key = k;
            keys.push_back(key);
        }
        return keys;
    };
    program->RecalcAllMorphMaps(); // maps without data are built
    EXPECT_EQ(mapKeys(), (std::vector<int>{60, 61, 61}));

    // Nothing changed: no map is recalculated and the slot is not suspended.
    program->zones[0]->lowKey = program->zones[0]->highKey = 70;
    program->zones[1]->lowKey = program->zones[1]->highKey = 71;
    ASSERT_TRUE(engine->StartVoice(0, 1));
    program->RecalcAllMorphMaps();
    EXPECT_EQ(activeVoices(), 1) << "the slot was suspended";
    EXPECT_EQ(mapKeys(), (std::vector<int>{60, 61, 61}));

    // Layer 0 changed: the maps naming it are recalculated, under a suspension of the slot.
    program->morphGroups[0].changed = true;
    program->RecalcAllMorphMaps();
    EXPECT_EQ(activeVoices(), 0);
    EXPECT_EQ(mapKeys(), (std::vector<int>{70, 61, 71}));
    EXPECT_FALSE(program->morphGroups[0].changed);
    EXPECT_EQ(engine->GetContainer(0)->suspendCount.load(), 0) << "every suspension is resumed";
}

} // namespace
