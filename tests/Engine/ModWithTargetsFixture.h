#pragma once
// The suite engine and group, plus what the tests of modulators bound to targets share: a buffer
// manager over value buffers filled with a marker, the templates and voice copies a test makes
// (freed in TearDown, after the voice lets go of its objects), and a slot compiled as the group's
// builder leaves it.

#include "Engine/Modulation/BModBufferManager.h"
#include "Engine/Modulation/BModWithTargets.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Voice/BVoice.h"

#include "SuiteEngineGroupFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace tessora::test {

// Each slot adds its intensity times the signal to what came before, and asks for no tail.
inline constexpr const char* kAddSignal =
    "on note\nhas_tail(0)\nend on\non modulate\n$out := $in + $signal * $intensity\nend on\n";

class ModWithTargetsTest : public SuiteEngineGroupTest {
public:
    void SetUp() override
    {
        SuiteEngineGroupTest::SetUp();
        manager = std::make_unique<BModBufferManager>();
        buffers.assign(BModBufferManager::kNumValueBuffers * BModBufferManager::kValuesPerBuffer, -99.0f);
        manager->SetValueBuffers(buffers.data());
    }
    void TearDown() override
    {
        for (BSoundObj*& object : voice.objects)
            object = nullptr;
        for (void* copy : copies)
            BPoolMem::globalPoolMem->Free(copy);
        for (BContMod* mod : made)
            BPoolDelete(mod);
        SuiteEngineGroupTest::TearDown();
    }

    // A zeroed pool block holding M, deleted in TearDown.
    template <class M>
    M* NewTemplate()
    {
        M* mod = BPoolNew<M>();
        EXPECT_NE(mod, nullptr);
        if (mod != nullptr)
            made.push_back(mod);
        return mod;
    }
    // As NewTemplate, initialised at `rate`, its slots' programs bound to the engine, at `modIndex`.
    template <class M>
    M* NewTemplate(float rate, int modIndex)
    {
        M* mod = NewTemplate<M>();
        if (mod == nullptr)
            return nullptr;
        mod->Initialize(rate);
        mod->InitializeModParser(engine.get());
        mod->modIndex = modIndex;
        return mod;
    }
    // A slot as the builder leaves it: bound, its program compiled and reset, "init" run unless
    // asked not to.
    static void SetSlot(BModTargetWithParser& slot, int target, int objIdx, float intensity, const char* script,
                        bool runInit = true)
    {
        slot.targetId = static_cast<BModTargetBase::eTarget>(target);
        slot.objIdx = static_cast<std::int8_t>(objIdx);
        slot.intensity = intensity;
        EXPECT_EQ(slot.program.ReadScript(script), 0);
        slot.program.Reset();
        if (runInit)
            slot.program.Run(slot.program.initStatements);
    }
    // The template's bytes in a pool block of their own, as a voice's copy starts; freed in
    // TearDown.
    template <class M>
    M* CopyBytes(M& templ)
    {
        void* block = BPoolMem::globalPoolMem->Alloc(sizeof(M));
        EXPECT_NE(block, nullptr);
        copies.push_back(block);
        std::memcpy(block, static_cast<void*>(&templ), sizeof(M));
        return static_cast<M*>(block);
    }
    // The next voice block: a new serial, no buffers handed out.
    void NewVoiceBlock()
    {
        ++stamp.renderSerial;
        manager->numUsed = 0;
    }
    // The buffer of `key` in the current voice block, null when unwritten.
    const BModBufferManager::Entry* Written(int key) const
    {
        return manager->Current(key, static_cast<std::int32_t>(stamp.renderSerial));
    }

    std::unique_ptr<BModBufferManager> manager;
    std::vector<float> buffers;
    BDSPTimeStamp stamp;
    std::vector<BContMod*> made;
    std::vector<void*> copies;
};

} // namespace tessora::test
