// Removal of modulation target rows that a group can no longer use: after a source-mode change
// (the old mode's machine or source targets) or when a modulator or effect slot went. A modulator
// left without rows is deleted, and the rows of other modulators aimed at it go in turn.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Model/BProgram.h"

namespace {

constexpr int kFirstSourceTarget = 10;
constexpr int kLastSourceTarget = 17;
constexpr int kFirstMachineTarget = 11;
constexpr int kLastMachineTarget = 15;

struct RowFilter {
    int kind = 0;
    int objectIdx = -1;

    bool matches(const BModTarget& row) const noexcept {
        const int id = row.targetId;
        switch (kind) {
        case BEngine::kRemoveModulatorTargets: return BModTargetBase::TargetIsModulator(id) && row.objIdx == objectIdx;
        case BEngine::kRemoveEffectTargets: return BModTargetBase::TargetIsEffect(id) && row.objIdx == objectIdx;
        case BEngine::kRemoveSourceModeTargets: return id >= kFirstSourceTarget && id <= kLastSourceTarget;
        case BEngine::kRemoveMachineTargets: return id >= kFirstMachineTarget && id <= kLastMachineTarget;
        default: return false;
        }
    }
};

// Removes the matching rows of one modulator; true when its last row went.
bool removeRows(BParModBase& mod, const RowFilter& filter, int& removed) noexcept {
    BParModTargetList& list = mod.targetList;
    const bool hadRows = list.GetCount() > 0;
    for (int r = 0; r < list.GetCount();) {
        if (filter.matches(list.targets[r])) {
            list.RemoveEntry(r);
            ++removed;
        } else {
            ++r;
        }
    }
    return hadRows && list.GetCount() == 0;
}

bool anyRowMatches(const BParModBase& mod, const RowFilter& filter) noexcept {
    const BParModTargetList& list = mod.targetList;
    for (int r = 0; r < list.GetCount(); ++r)
        if (filter.matches(list.targets[r]))
            return true;
    return false;
}

bool groupHasRows(BGroup& group, const RowFilter& filter) noexcept {
    for (int m = 0; m < BGroup::kNumIntMods; ++m)
        if (const BParInternalMod* mod = group.intMods.Get(m); mod != nullptr && anyRowMatches(*mod, filter))
            return true;
    for (int m = 0; m < BGroup::kNumExtMods; ++m)
        if (const BParExternalMod* mod = group.extMods.Get(m); mod != nullptr && anyRowMatches(*mod, filter))
            return true;
    return false;
}

// One pass over the group; deleted internal modulators are queued (bit m) for the rows aimed at
// them. Returns whether an external modulator was deleted.
bool removePass(BGroup& group, const RowFilter& filter, int& removed, std::uint32_t& deletedInt) noexcept {
    bool deletedExt = false;
    for (int m = 0; m < BGroup::kNumIntMods; ++m) {
        BParInternalMod* mod = group.intMods.Get(m);
        if (mod != nullptr && removeRows(*mod, filter, removed)) {
            group.intMods.Clear(m);
            group.modTemplates[m].Clear();
            deletedInt |= 1u << m;
        }
    }
    for (int m = 0; m < BGroup::kNumExtMods; ++m) {
        BParExternalMod* mod = group.extMods.Get(m);
        if (mod != nullptr && removeRows(*mod, filter, removed)) {
            group.extMods.Clear(m);
            group.modTemplates[BGroup::kNumIntMods + m].Clear();
            deletedExt = true;
        }
    }
    return deletedExt;
}

} // namespace

int BEngine::CheckRemoveGroupObj(int programIndex, int groupIndex, int objectIndex, int kind)
{
    BProgram* program = GetProgram(programIndex);
    BGroup* group = program != nullptr ? program->GetGroup(groupIndex) : nullptr;
    if (group == nullptr || kind < kRemoveModulatorTargets || kind > kRemoveMachineTargets)
        return kErrBadIndex;
    const RowFilter first{kind, objectIndex};
    if (!groupHasRows(*group, first))
        return 0;

    // Voices read the modulator blocks: none plays while they are deleted.
    AutoSuspend suspended(this, AutoSuspend::SlotForProgram(programIndex));
    int removed = 0;
    std::uint32_t deletedInt = 0;
    bool deletedExt = removePass(*group, first, removed, deletedInt);
    // Rows aimed at a deleted modulator go next, which may delete further modulators.
    std::uint32_t handled = 0;
    while ((deletedInt & ~handled) != 0) {
        int m = 0;
        while (((deletedInt & ~handled) >> m & 1u) == 0)
            ++m;
        handled |= 1u << m;
        deletedExt = removePass(*group, RowFilter{kRemoveModulatorTargets, m}, removed, deletedInt) || deletedExt;
    }
    if (deletedInt != 0 || deletedExt) {
        group->PurgeInvalidAutomationObjects();
        UpdateAutomationEngine(AutoSuspend::SlotForProgram(programIndex));
    }
    if (deletedExt)
        program->rebuildExtModulatorLookupTable(nullptr);
    group->UpdateTemplates(true, false, false, true);
    return removed;
}
