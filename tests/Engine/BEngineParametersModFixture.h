#pragma once
// The fixture of the modulator parameter suites: the parameter fixture's instrument with
// modulator blocks of a chosen kind added to its groups, and rebuild marks that show which
// running modulators a write rebuilt. Used on the test's own thread.

#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Misc/BContMod.h"

#include "BEngineParametersFixture.h"

#include <gtest/gtest.h>

namespace tessora::test::params {

// The volume target id, where a new block's single row points unless a test says otherwise.
constexpr int kVolume = 2;

// What a block must be for a tag: a kind and, for envelopes and LFOs, a type or waveform.
struct Shape {
    int kind;
    int sub = 0; // envelope type or LFO waveform
};
constexpr Shape kAHDSR{BParInternalMod::kindEnvelope, BParInternalMod::envAHDSR};
constexpr Shape kDBD{BParInternalMod::kindEnvelope, BParInternalMod::envDBD};
constexpr Shape kFlex{BParInternalMod::kindEnvelope, BParInternalMod::envMultiStage};
constexpr Shape kSine{BParInternalMod::kindLFO, BParLFO::sine};
constexpr Shape kMulti{BParInternalMod::kindLFO, BParLFO::multi};
constexpr Shape kMultiDigital{BParInternalMod::kindLFO, BParLFO::multiDigital};
constexpr Shape kStep{BParInternalMod::kindStep};
constexpr Shape kFollower{BParInternalMod::kindFollower};
constexpr Shape kGlide{BParInternalMod::kindGlide};
constexpr Shape kXRef{BParInternalMod::kindXRef};

class BEngineParametersModTest : public BEngineParametersTest {
protected:
    BParInternalMod& addMod(int group, int index, Shape shape, int classId = -1, int target = kVolume)
    {
        BParInternalMod* mod = program->GetGroup(group)->intMods.Create(index);
        EXPECT_NE(mod, nullptr);
        mod->kind = shape.kind;
        mod->envType = shape.kind == BParInternalMod::kindEnvelope ? shape.sub : BParInternalMod::envAHDSR;
        mod->lfoWaveform = shape.kind == BParInternalMod::kindLFO ? shape.sub : BParLFO::sine;
        mod->classId = classId;
        mod->targetList.count = 1;
        mod->targetList.targets[0].targetId = target;
        markStored(mod->targetList);
        return *mod;
    }
    BParExternalMod& addExtMod(int group, int index, int classId = -1, int target = kVolume)
    {
        BParExternalMod* mod = program->GetGroup(group)->extMods.Create(index);
        EXPECT_NE(mod, nullptr);
        mod->kind = BParExternalMod::kindExternal;
        mod->source = BExternalModSource::velocity;
        mod->classId = classId;
        mod->targetList.count = 1;
        mod->targetList.targets[0].targetId = target;
        markStored(mod->targetList);
        return *mod;
    }
    // Rows as a stored instrument holds them: their first intensity was given when they were
    // assigned, so a rebuild keeps what the tests write.
    static void markStored(BParModTargetList& list)
    {
        for (BModTarget& row : list.targets)
            row.flags |= kFlagFirstIntensityGiven;
    }
    static constexpr std::uint8_t kFlagFirstIntensityGiven = 0x10;
    BParInternalMod& mod(int group, int index) { return *program->GetGroup(group)->intMods.Get(index); }
    BParExternalMod* extMod(int group, int index) { return program->GetGroup(group)->extMods.Get(index); }

    // Builds every group's templates, then gives each block the bypass flag its template does not
    // have: a rebuild copies the block's flag, so rebuilt() shows which modulators a write rebuilt.
    void watchRebuilds()
    {
        for (int g = 0; g < kNumGroups; ++g) {
            BGroup& group = *program->GetGroup(g);
            group.UpdateTemplates(true, false, false, false);
            // Each block's bypass flag the opposite of its template's: a rebuild that writes the
            // block into the template makes them agree.
            for (int m = 0; m < BGroup::kNumMods; ++m) {
                const auto* running = dynamic_cast<const BContMod*>(group.modTemplates[m].object);
                const bool bypass = running == nullptr || !running->bypass;
                if (m < BGroup::kNumIntMods) {
                    if (BParInternalMod* block = group.intMods.Get(m))
                        block->bypass = bypass;
                } else if (BParExternalMod* block = group.extMods.Get(m - BGroup::kNumIntMods)) {
                    block->bypass = bypass;
                }
            }
        }
    }
    bool rebuilt(int group, int m)
    {
        const BGroup& g = *program->GetGroup(group);
        const auto* running = dynamic_cast<const BContMod*>(g.modTemplates[m].object);
        if (running == nullptr)
            return false;
        if (m < BGroup::kNumIntMods) {
            const BParInternalMod* block = g.intMods.Get(m);
            return block != nullptr && running->bypass == block->bypass;
        }
        const BParExternalMod* block = g.extMods.Get(m - BGroup::kNumIntMods);
        return block != nullptr && running->bypass == block->bypass;
    }
};

} // namespace tessora::test::params
