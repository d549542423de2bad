// The start-criteria tags 544..554 of the parameter dispatchers: the fields of one of a group's
// four start criteria (the object index). Values travel raw; a mode or combination that the
// instrument's file cannot hold is refused. Every write changes the generated
// system script that carries the criteria out, and none feeds the group's templates. Writes
// allocate nothing and take no lock (the frame holds the group's lock; the default-key-switch
// search reads the other groups unlocked).

#include "Parameters/BEngineParameters.h"

#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParStartCriteria.h"
#include "Engine/Model/BProgram.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

namespace {

constexpr int kMode = 544;
constexpr int kKeyLow = 545;
constexpr int kKeyHigh = 546;
constexpr int kController = 547;
constexpr int kControllerLow = 548;
constexpr int kControllerHigh = 549;
constexpr int kCycleClass = 550;
constexpr int kSliceZone = 551;
constexpr int kSlice = 552;
constexpr int kSequencerOnly = 553;
constexpr int kNextCriterion = 554;

constexpr std::int32_t kModeNone = 0;
constexpr std::int32_t kModeOnKey = 1;
constexpr std::int32_t kModeRoundRobin = 3;

// The criterion of the object index; a group holds four, other indexes name none.
BParStartCriteria* criterionOf(const ep::Objects& o) noexcept {
    if (o.group == nullptr || o.objectIdx < 0 || o.objectIdx >= BGroup::kNumStartCriteria)
        return nullptr;
    return &o.group->startCriteria[o.objectIdx];
}

std::int32_t low16(const BParVal& v) noexcept { return static_cast<std::int16_t>(v.GetI() & 0xFFFF); }

// Non-empty criteria move to the front in their order: each empty one that has a non-empty one
// after it is closed up by moving everything after it one place forward.
void compact(BParStartCriteria (&criteria)[BGroup::kNumStartCriteria]) noexcept {
    constexpr int n = BGroup::kNumStartCriteria;
    for (;;) {
        int empty = -1;
        for (int i = 0; i < n && empty < 0; ++i)
            if (criteria[i].mode == kModeNone && std::any_of(criteria + i + 1, criteria + n,
                                                             [](const auto& c) { return c.mode != kModeNone; }))
                empty = i;
        if (empty < 0)
            return;
        for (int i = empty; i + 1 < n; ++i)
            criteria[i] = criteria[i + 1];
        criteria[n - 1].mode = kModeNone;
    }
}

// The lowest key of every on-key criterion of the instrument becomes its starting key switch.
void takeDefaultKeySwitch(BProgram& program) noexcept {
    std::int32_t lowest = INT32_MAX;
    for (int g = 0; g < program.GetNumGroups(); ++g)
        if (const BGroup* group = program.GetGroup(g))
            for (const BParStartCriteria& c : group->startCriteria)
                if (c.mode == kModeOnKey)
                    lowest = std::min(lowest, c.keyLow);
    if (lowest <= 127)
        program.defaultKeyKeySwitch = static_cast<std::int16_t>(lowest);
}

} // namespace

namespace ep {

bool IsStartCriteriaTag(BParTag t) noexcept { return t >= kMode && t <= kNextCriterion; }

bool GetGroupStartCriteriaPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    const BParStartCriteria* c = criterionOf(o);
    if (c == nullptr) {
        out = conv.Missing();
        return true;
    }
    switch (static_cast<int>(conv.Tag())) {
    case kMode: out = RawAnswer(conv, BParVal(static_cast<int>(c->mode))); break;
    case kKeyLow: out = RawAnswer(conv, BParVal(static_cast<int>(c->keyLow))); break;
    case kKeyHigh: out = RawAnswer(conv, BParVal(static_cast<int>(c->keyHigh))); break;
    case kController: out = RawAnswer(conv, BParVal(static_cast<int>(c->controller))); break;
    case kControllerLow: out = RawAnswer(conv, BParVal(static_cast<int>(c->controllerLow))); break;
    case kControllerHigh: out = RawAnswer(conv, BParVal(static_cast<int>(c->controllerHigh))); break;
    case kCycleClass:
        // Only a round-robin criterion has a cycle.
        if (c->mode != kModeRoundRobin)
            out = conv.Missing();
        else if (conv.Rep() == BParProperties::repExists)
            out = BParVal(true);
        else
            out = RawAnswer(conv, BParVal(static_cast<int>(c->cycleClass)));
        break;
    case kSliceZone: out = RawAnswer(conv, BParVal(static_cast<int>(c->sliceZone))); break;
    case kSlice: out = RawAnswer(conv, BParVal(static_cast<int>(c->slice))); break;
    case kSequencerOnly: out = RawAnswer(conv, BParVal(c->sequencerOnly)); break;
    case kNextCriterion: out = RawAnswer(conv, BParVal(static_cast<int>(c->combineWithNext))); break;
    default: return false;
    }
    return true;
}

void SetGroupStartCriteriaPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept {
    result.skipRebuild = true;
    result.scriptsChanged = true;
    BParStartCriteria* c = criterionOf(o);
    if (c == nullptr)
        return;
    const BParVal& v = w.value;
    switch (static_cast<int>(w.conv.Tag())) {
    case kMode: {
        // A mode the instrument's file cannot hold would make it unsavable.
        if (v.GetI() < 0 || v.GetI() >= BParStartCriteria::kNumModes)
            break;
        c->mode = v.GetI();
        compact(o.group->startCriteria);
        if (c->mode == kModeOnKey && o.program != nullptr && o.program->defaultKeyKeySwitch < 0)
            takeDefaultKeySwitch(*o.program);
        break;
    }
    case kKeyLow: c->keyLow = low16(v); break;
    case kKeyHigh: c->keyHigh = low16(v); break;
    case kController: c->controller = low16(v); break;
    case kControllerLow: c->controllerLow = low16(v); break;
    case kControllerHigh: c->controllerHigh = low16(v); break;
    case kCycleClass:
        if (c->mode == kModeRoundRobin && c->cycleClass != v.GetI())
            c->cycleClass = v.GetI();
        break;
    case kSliceZone: c->sliceZone = v.GetI(); break;
    case kSlice: c->slice = v.GetI(); break;
    case kSequencerOnly: c->sequencerOnly = FlagOf(v); break;
    case kNextCriterion:
        if (v.GetI() >= 0 && v.GetI() < BParStartCriteria::kNumCombines)
            c->combineWithNext = v.GetI();
        break;
    default: break;
    }
}

} // namespace ep
