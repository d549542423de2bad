// Host parameter numbering of an instrument's automation and the repair of automation objects
// whose effect references went stale or were never stored.

#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Parameters/BParProperties.h"
#include "Engine/Model/BProgram.h"

#include <algorithm>
#include <climits>

namespace {

constexpr int kMaxHostParameter = 511;

bool inRange(int v, int lo, int hi) noexcept { return v >= lo && v <= hi; }

bool isHostParameter(const BAutomationObject& object) noexcept {
    return object.adressMode == BAutomationObject::addrHostPar;
}

// Calls fn(object) for the instrument's automation objects, then each group's in group order.
template <class Program, class Fn>
void forEachAutomation(Program& program, Fn&& fn) {
    for (auto& object : program.automation)
        fn(object);
    for (BGroup* group : program.groups)
        if (group != nullptr)
            for (auto& object : group->automation)
                fn(object);
}

struct TypeRange {
    int lo, hi, type;
};

// Main-bus effect tags whose slot older files left to be found by effect type.
constexpr TypeRange kAutomationTypes[] = {
    {25, 63, 8},    {70, 71, 11},   {74, 78, 13},   {81, 86, 14},   {89, 92, 15},   {95, 100, 16},
    {103, 110, 17}, {113, 119, 18}, {122, 129, 19}, {132, 138, 20}, {141, 146, 21}, {149, 149, 22},
    {152, 155, 23}, {158, 161, 9},  {164, 165, 10}, {168, 168, 7},  {171, 174, 2},  {177, 179, 24},
    {182, 184, 25}, {187, 193, 26}, {196, 205, 27}, {208, 213, 28},
};

// The ranges do not overlap, so their order is free. Tag 27 lies in 25 to 63 and gives 8; a tag
// between ranges, such as 64, gives 0 for no type.
int typeOfTag(int tag) noexcept {
    for (const TypeRange& r : kAutomationTypes)
        if (inRange(tag, r.lo, r.hi))
            return r.type;
    return 0;
}

// The effect block an automation object's chain and slot name; null when there is none.
const BParFX* effectOf(const BProgram& program, const BAutomationObject& object) noexcept {
    if (!inRange(object.objIdx, 0, BInsertBus::kNumSlots - 1))
        return nullptr;
    // Chain 0 is the send effects, 1 the main bus, and 3 to 18 are insert buses 0 to 15, so chain
    // 7 is insert bus 4. Other chains, 2 included, end in null.
    const int chain = object.chainIdx;
    if (chain == 0)
        return program.sendFXPars.Get(object.objIdx);
    const BInsertBus* bus = nullptr;
    if (chain == 1)
        bus = program.GetMainBus();
    else if (inRange(chain, 3, 18))
        bus = program.GetInsertBus(chain - 3);
    return bus != nullptr ? bus->fxParams.Get(object.objIdx) : nullptr;
}

} // namespace

// Counts script-made objects too; -1 means there is no host automation.
int BProgram::getMaxAutomationID() const {
    int highest = -1;
    forEachAutomation(*this, [&highest](const BAutomationObject& object) {
        if (isHostParameter(object))
            highest = std::max<int>(highest, object.adress);
    });
    return highest;
}

// Gives INT_MAX without host automation, so such a program does not lower a minimum taken over
// several. One script-made host object in the instrument or a group turns the result into -1,
// whatever the other numbers are.
int BProgram::findAutomationOffsetLowerBound() const {
    int lowest = INT_MAX;
    bool scripted = false;
    forEachAutomation(*this, [&](const BAutomationObject& object) {
        if (!isHostParameter(object))
            return;
        scripted = scripted || object.isScriptGenerated();
        lowest = std::min<int>(lowest, object.adress);
    });
    return scripted ? -1 : lowest;
}

// Moves user-made host numbers by the difference of the offsets: stored 100 and new 120 take 105
// to 125. Neither offset is updated here, so a second call would shift again.
void BProgram::shiftUserAutomation() {
    const long long delta = static_cast<long long>(automationOffset) - storedAutomationOffset;
    forEachAutomation(*this, [delta](BAutomationObject& object) {
        if (!isHostParameter(object) || object.isScriptGenerated())
            return;
        // The clamp must come before the narrowing cast, or 5 - 20 would wrap to 65521.
        object.adress = static_cast<std::uint16_t>(std::clamp<long long>(object.adress + delta, 0, kMaxHostParameter));
    });
}

// Fills objIdx from the main bus. Run it before PurgeInvalidAutomationObjects, which deletes
// effect automation whose slot does not resolve.
void BProgram::InsertAutObjIdxFX() {
    const BInsertBus* bus = GetMainBus();
    if (bus == nullptr)
        return;
    for (BAutomationObject& object : automation) {
        const int type = typeOfTag(object.parTag);
        if (type == 0)
            continue;
        for (int slot = 0; slot < BInsertBus::kNumSlots; ++slot) {
            const BParFX* fx = bus->fxParams.Get(slot);
            // The first slot holding the type wins; without a match objIdx stays as it was.
            if (fx != nullptr && fx->effectType == type) {
                object.objIdx = slot;
                break;
            }
        }
    }
}

// Works on the instrument's own list, not on those of the groups, and returns 0 whatever it
// deleted.
int BProgram::PurgeInvalidAutomationObjects() {
    for (unsigned int j = 0; j < static_cast<unsigned int>(automation.Count());) {
        BAutomationObject& object = automation[static_cast<int>(j)];
        const int tag = object.parTag;
        bool keep = true;
        if (tag == parTagNone) {
            keep = false;
        } else if (inRange(tag, 19, 322) || inRange(tag, 325, 409)) {
            // An effect tag survives if its slot holds an effect and the tag belongs to that kind
            // of effect.
            const BParFX* fx = effectOf(*this, object);
            keep = fx != nullptr && fx->effectType != BParFX::typeNone &&
                   BParProperties::ParTagMatchesObject(object.parTag, fx->GetObjectCode());
        } else if (tag == 418 || tag == 419) {
            keep = inRange(object.chainIdx, 3, 18);
        } else if (!inRange(tag, 8396, 10957)) {
            // Such an object is kept but loses its chain; tags 8396 to 10957 keep theirs.
            object.chainIdx = -1;
        }
        // The index moves on past kept objects only, so the one following a deleted object is not
        // skipped.
        if (keep)
            ++j;
        else
            automation.DeleteIndex(j);
    }
    return 0;
}
