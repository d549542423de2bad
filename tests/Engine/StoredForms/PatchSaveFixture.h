#pragma once
// An engine whose slot 0 holds instrument 0 with two groups of zones on WAVE samples in a
// temporary folder, the sampler's item factory installed and message boxes recorded (and
// answered by `answer`); helpers that save through SavePatch and read saved files back. The
// base, StoredFormsEngineTest, serves suites that build their own instrument.

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BPatchHeaderV42.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/Item.h"
#include "OVSound/PresetChunk.h"
#include "OVSound/SoundInfo2.h"
#include "gp/Message.h"

#include "../EngineTestFixture.h"
#include "../WaveTestSupport.h"
#include "FileNameText.h"
#include "ItemFactoryScope.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tessora::test {

inline std::string slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a saved container body holds: its header, sound info and preset-chunk bytes.
struct SavedPatch {
    bool valid = false;
    BPatchHeaderV42 header;
    OV::SOUND::SoundInfo2 soundInfo;
    std::string chunk;
    // Where the preset item lies: directly below the root, or below an item of this id.
    bool belowRoot = false;
    std::uint32_t parentItemID = 0;
    std::uint32_t parentDomainID = 0;
};

inline SavedPatch readSaved(BEngine& engine, const std::filesystem::path& file)
{
    SavedPatch saved;
    BOVSRepository repository;
    if (!repository.load(pathOf(file).ToGPFileName()))
        return saved;
    if (engine.ExtractPatchData(repository, saved.header, &saved.soundInfo) != 0)
        return saved;
    const OV::SOUND::PresetChunk* chunk = repository.getPreset()->getPresetChunk();
    if (chunk->getBinaryChunk() != nullptr)
        saved.chunk.assign(reinterpret_cast<const char*>(chunk->getBinaryChunk()),
                           static_cast<std::size_t>(chunk->getSize()));
    const OV::SOUND::Item* parent = repository.getPreset()->getParent();
    saved.belowRoot = parent == repository.getRootItem();
    if (parent != nullptr) {
        saved.parentItemID = parent->getItemID();
        saved.parentDomainID = parent->getDomainID();
    }
    saved.valid = true;
    return saved;
}

// The sampler's item factory installed, message boxes recorded in `shown` and answered by
// `answer`, zones added on sample files; every zone's sample in every slot is freed before the
// engine goes. Suites that override the hooks call these first.
class StoredFormsEngineTest : public OneInstrumentEngineTest {
protected:
    using Message = OV::GP::Message;

    void SetUpInstrument() override
    {
        Message::s_showMessageFunctor = [this](OV::GP::CharSequence<char> text, Message::eType, Message::eButton def,
                                               Message::eIcon, const char*) {
            shown.emplace_back(text.data(), text.size());
            return answer == Message::eButtonNone ? def : answer;
        };
    }
    void TearDownInstrument() override
    {
        Message::s_showMessageFunctor = nullptr;
        for (int s = 0; s < BEngine::kNumSlots; ++s)
            if (const BProgramContainer* c = engine->GetContainer(s))
                for (std::int16_t position : c->programList)
                    if (BProgram* p = c->GetProgram(position))
                        for (int z = 0; z < p->GetNumZones(); ++z)
                            BSamplePool::ClearSample(*p->GetZone(z));
    }

    // A zone of `group` on `key` at every velocity, playing `file`.
    BZone& addZone(int programIdx, int group, int key, const BFileName& file)
    {
        BProgram* p = engine->GetProgram(programIdx);
        const int z = p->AddZone(group, nullptr);
        BZone* zone = p->GetZone(z);
        zone->lowKey = zone->highKey = static_cast<std::int16_t>(key);
        zone->lowVelocity = 1;
        zone->highVelocity = 127;
        EXPECT_EQ(engine->SetSample(programIdx, z, file, false, false, nullptr, nullptr, true), BEngine::kOk);
        return *zone;
    }

    std::vector<std::string> shown;
    Message::eButton answer = Message::eButtonNone; // None: the default button

private:
    ItemFactoryScope m_items;
};

class PatchSaveTest : public StoredFormsEngineTest {
protected:
    void SetUpInstrument() override
    {
        StoredFormsEngineTest::SetUpInstrument();
        program->name = "Source";
        ASSERT_EQ(program->AddGroup(-1, nullptr, false), 1);
        program->GetGroup(1)->SetName("Second");
        addZone(0, 0, 60, wave("a.wav", 300));
        addZone(0, 0, 62, wave("b.wav", 200));
        addZone(0, 1, 64, wave("c.wav", 100));
    }

    BFileName wave(const std::string& name, int frames)
    {
        return pathOf(dir.write("samples/" + name, monoWave16(frames)));
    }
    // Patch only, relative paths unless asked.
    int save(int slot, const std::filesystem::path& file, int groupIdx = -1, int instrumentIdx = -1,
             bool absolutePaths = false)
    {
        return engine->SavePatch(slot, groupIdx, pathOf(file), BFileName(), 0, absolutePaths, true, instrumentIdx, false,
                                 false, false, nullptr);
    }
    int load(int programIndex, const std::filesystem::path& file, int groupIndex = -1)
    {
        BFileName name = pathOf(file);
        return engine->LoadPatch(programIndex, groupIndex, name, true, false, false, false, false, nullptr);
    }
    std::vector<int> keysOf(int programIdx) const
    {
        std::vector<int> keys;
        if (const BProgram* p = engine->GetProgram(programIdx))
            for (int z = 0; z < p->GetNumZones(); ++z)
                keys.push_back(p->GetZone(z)->lowKey);
        return keys;
    }
    int framesOf(int programIdx, int zone) const
    {
        const BProgram* p = engine->GetProgram(programIdx);
        const BZone* z = p != nullptr ? p->GetZone(zone) : nullptr;
        return z != nullptr && z->GetSample() != nullptr ? z->GetSample()->numFrames : -1;
    }

    TempDir dir;
};

} // namespace tessora::test
