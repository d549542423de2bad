// Modulator class ids across the groups of an instrument, and the modulator matching of the
// older formats that decides which modulators share one.
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"

#include <algorithm>

namespace {

// Compares target ids position by position, so the same targets in another order do not match.
// Other target settings such as intensity are ignored, and two empty lists are equal.
bool sameTargets(const BParModTargetList& a, const BParModTargetList& b)
{
    const int count = a.GetCount();
    if (count != b.GetCount())
        return false;
    for (int t = 0; t < count; ++t) {
        const BModTarget* x = a.GetTarget(t);
        const BModTarget* y = b.GetTarget(t);
        if (x == nullptr || y == nullptr || x->targetId != y->targetId)
            return false;
    }
    return true;
}

} // namespace

// Returns the lowest matching index, or -1. The modulator itself is passed over by address, and
// skipIdx leaves out one more position; a negative skipIdx leaves out none.
int BGroup::FindMatchingModLegacy(const BParInternalMod& mod, int skipIdx) const
{
    for (int m = 0; m < kNumIntMods; ++m) {
        const BParInternalMod* candidate = intMods.Get(m);
        if (m == skipIdx || candidate == nullptr || candidate == &mod || !candidate->IsInUse())
            continue;
        if (candidate->kind == mod.kind && candidate->GetSubKind() == mod.GetSubKind() &&
            sameTargets(candidate->targetList, mod.targetList))
            return m;
    }
    return -1;
}

// Works as the internal variant does, but source and controller number take the place of the
// sub-kind: controllers 1 and 11 never match, even with equal targets.
int BGroup::FindMatchingModLegacy(const BParExternalMod& mod, int skipIdx) const
{
    for (int m = 0; m < kNumExtMods; ++m) {
        const BParExternalMod* candidate = extMods.Get(m);
        if (m == skipIdx || candidate == nullptr || candidate == &mod || !candidate->IsInUse())
            continue;
        if (candidate->kind == mod.kind && candidate->source == mod.source && candidate->ccNumber == mod.ccNumber &&
            sameTargets(candidate->targetList, mod.targetList))
            return m;
    }
    return -1;
}

// Gives one more than the largest class id in use, without filling gaps: ids 0, 1 and 5 give 6,
// and no modulator in use gives 0. Nothing is reserved, so a second call returns the same id until
// a modulator in use carries it.
int BProgram::GetFirstUniqueModClassID() const
{
    int largest = -1;
    for (const BGroup* group : groups) {
        if (group == nullptr)
            continue;
        for (int m = 0; m < BGroup::kNumIntMods; ++m)
            if (const BParInternalMod* mod = group->intMods.Get(m); mod != nullptr && mod->IsInUse())
                largest = std::max(largest, static_cast<int>(mod->classId));
        for (int m = 0; m < BGroup::kNumExtMods; ++m)
            if (const BParExternalMod* mod = group->extMods.Get(m); mod != nullptr && mod->IsInUse())
                largest = std::max(largest, static_cast<int>(mod->classId));
    }
    return largest + 1;
}
