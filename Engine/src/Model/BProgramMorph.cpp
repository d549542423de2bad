// Morph maps of the spectral morph filter and the mapping editor's crossfade command.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Model/BZone.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Rebuilds the tables that give, for each map position, the zones taking part and the window each
// covers, and sets zone fades where ranges overlap. Recalculation picks the maps that have no data
// or whose groups changed, suspends the engine slot if there is one, and fills grids of zone
// indexes to build from. A velocity map has one position per key and spreads that key's zones
// along velocity; an automation map has one per key and velocity and spreads its morph groups
// evenly over 0..1. The crossfade and the reference check work without the grids.
constexpr int kKeys = 128;
constexpr int kVelocities = 128;
constexpr int kCells = kKeys * kVelocities;
// A missing window edge; replaced by the zone's own range edge.
constexpr float kNone = -2.0f;

// Zone indexes per (key x 128 + velocity), -1 for none. Held as int32 so that zone indexes past
// 32767 stay intact.
using Grid = std::vector<std::int32_t>;

// Positions at or above 0.999 are raised past 1.0 so that the top of the range lies inside.
float raiseTop(float v) noexcept
{
    return v >= 0.999f ? 1.0001f : v;
}

// Zones are painted in list order, so where two of the same morph group overlap, the one with the
// higher index owns the cell.
void fillGrid(const BProgram& program, int morphGroup, Grid& grid)
{
    grid.assign(kCells, -1);
    const int numZones = program.GetNumZones();
    for (int z = 0; z < numZones; ++z) {
        const BZone* zone = program.zones[static_cast<std::size_t>(z)];
        if (zone == nullptr || zone->morphGroupIdx != morphGroup)
            continue;
        // A low velocity of 1 also claims column 0, so a zone spanning 1..127 leaves no empty cell
        // at velocity 0.
        const int vStart = zone->lowVelocity == 1 ? 0 : zone->lowVelocity;
        // Ranges outside the grid are clipped, never written past it.
        const int k0 = std::max<int>(zone->lowKey, 0);
        const int k1 = std::min<int>(zone->highKey, kKeys - 1);
        const int v0 = std::max(vStart, 0);
        const int v1 = std::min<int>(zone->highVelocity, kVelocities - 1);
        for (int k = k0; k <= k1; ++k)
            for (int v = v0; v <= v1; ++v)
                grid[static_cast<std::size_t>(k * kVelocities + v)] = z;
    }
}

// Writes the window; a missing rise start or fall end becomes the range edge, and a zone alone
// at its position (both missing) gets peak -1.
void writeWindow(BDYXMorphEntry& e, float riseStart, float rangeLow, float peak, float rangeHigh, float fallEnd)
{
    // Both tests come before the replacements below, which overwrite the marker, because the peak
    // still depends on them. Exact comparison works since kNone is assigned and never calculated.
    const bool noRise = riseStart == kNone;
    const bool noFall = fallEnd == kNone;
    if (noFall)
        fallEnd = rangeHigh;
    if (noRise)
        riseStart = rangeLow;
    if (noRise && noFall)
        peak = -1.0f;
    // The peak of -1 passes through unchanged, as only values from 0.999 up are raised.
    e.riseStart = raiseTop(riseStart);
    e.rangeLow = raiseTop(rangeLow);
    e.peak = raiseTop(peak);
    e.rangeHigh = raiseTop(rangeHigh);
    e.fallEnd = raiseTop(fallEnd);
}

// Without a sample, a positive length or a first data pointer the entry is left as it is, so a
// zone lacking IR data still gets its window.
void setupIR(BDYXMorphEntry& e, const BZone* zone)
{
    const BSample* s = zone != nullptr ? zone->GetSample() : nullptr;
    if (s == nullptr || s->irLength <= 0 || s->irData[0] == nullptr)
        return;
    e.SetupIR(s->irLength, s->irData[0], s->irData[1], s->irData[2], s->irData[3]);
}

struct VelocityWindow {
    float lo, hi, centre;
};

VelocityWindow velocityWindow(const BZone& z)
{
    VelocityWindow w;
    w.lo = z.lowVelocity >= 2 ? static_cast<float>(z.lowVelocity) / 128.0f : 0.0f;
    w.hi = static_cast<float>(z.highVelocity + 1) / 128.0f;
    w.centre = w.lo + (w.hi - w.lo) / 2.0f;
    return w;
}

// One axis of a zone for the crossfade: its range and its two fades.
struct Axis {
    // The range is a copy but the fades point into the zone, so writes through them change the
    // zone, and an Axis must not outlive it.
    int lo, hi;
    std::int16_t* fadeLo;
    std::int16_t* fadeHi;
    int width() const noexcept { return hi - lo + 1; }
};

Axis axisOf(BZone& z, bool velocity)
{
    if (velocity)
        return {z.lowVelocity, z.highVelocity, &z.fadeLowVelo, &z.fadeHighVelo};
    return {z.lowKey, z.highKey, &z.fadeLowKey, &z.fadeHighKey};
}

// Keeps the larger of the present fade and the overlap, capped at the width: fade 3, overlap 5 and
// width 4 give 4.
void growFade(std::int16_t* fade, int overlap, int width)
{
    *fade = static_cast<std::int16_t>(std::min(std::max<int>(*fade, overlap), width));
}

// The two fades together never exceed the zone's width; the high fade gives up the smaller half.
void balance(const Axis& a)
{
    // The excess over the width. Fades of 8 and 7 on a width of 10 exceed it by 5: the high fade
    // loses 2, the low one 3, and both end at 5.
    const int s = *a.fadeLo + *a.fadeHi - a.width();
    if (s <= 0)
        return;
    *a.fadeHi = static_cast<std::int16_t>(*a.fadeHi - s / 2);
    *a.fadeLo = static_cast<std::int16_t>(*a.fadeLo - (s - s / 2));
}

bool rangesMeet(const BZone& z, const BZone& o)
{
    const bool velocityOverlap = z.highVelocity >= o.lowVelocity && o.highVelocity >= z.lowVelocity;
    // A zone whose key range is empty (high key just below low key) counts as lying between two
    // keys. With low 60 and high 59 it meets a zone over 48..72, but not one that starts at 60.
    if (o.highKey + 1 == o.lowKey)
        return velocityOverlap && z.lowKey < o.lowKey && o.lowKey <= z.highKey && o.highVelocity + 1 != o.lowVelocity;
    return z.highKey >= o.lowKey && o.highKey >= z.lowKey && velocityOverlap;
}

} // namespace

// Morph filters naming a map that is not in the list are set to -1. The group's templates are
// updated once after all its slots, however many were reset.
void BProgram::CheckMorphMapRefs()
{
    for (BGroup* group : groups) {
        if (group == nullptr)
            continue;
        bool reset = false;
        for (int s = 0; s < BGroup::kNumFX; ++s) {
            BParFX* fx = group->effects.Get(s);
            if (fx == nullptr || fx->effectType != BParFX::typeMorphFilter)
                continue;
            const bool known = std::any_of(morphMaps.begin(), morphMaps.end(),
                                           [fx](const BDyxMorphMap& m) { return m.id == fx->morphMapId; });
            if (!known) {
                fx->morphMapId = -1;
                reset = true;
            }
        }
        if (reset)
            group->UpdateTemplates(true, false, false, true);
    }
}

// Only the first morph group of the map is used. With none set, the method returns before
// clearing, so the old entries stay.
void BProgram::RecalcMorphMapV(BDyxMorphMap& map)
{
    const int g = map.morphGroups[0];
    BDyxMorphMapData* data = map.mapData.get();
    if (g < 0 || data == nullptr)
        return;
    Grid grid;
    fillGrid(*this, g, grid);
    data->Clear();

    std::vector<int> keyZones;
    keyZones.reserve(kVelocities);
    for (int key = 0; key < kKeys; ++key) {
        keyZones.clear();
        int before = -1;
        for (int v = 0; v < kVelocities; ++v) {
            const int cell = grid[static_cast<std::size_t>(key * kVelocities + v)];
            // Lists the zones in order of rising velocity, one item per run of equal cells. A zone
            // split by another that overlays its middle is therefore listed twice.
            if (cell != before && cell != -1)
                keyZones.push_back(cell);
            before = cell;
        }
        const int m = static_cast<int>(keyZones.size());
        std::vector<VelocityWindow> w;
        w.reserve(static_cast<std::size_t>(m));
        for (int z : keyZones)
            w.push_back(velocityWindow(*zones[static_cast<std::size_t>(z)]));
        // Each window rises from the previous zone's centre and falls to the next one's, while the
        // outermost zones peak at their outer edges. Zones over 1..63 and 64..127 both span 0 to
        // 1; the first peaks at 0 and the second at 1. A single zone has neither neighbour and
        // gets peak -1.
        for (int j = 0; j < m; ++j) {
            const VelocityWindow& own = w[static_cast<std::size_t>(j)];
            float peak = own.centre;
            if (j == 0)
                peak = own.lo;
            else if (j == m - 1)
                peak = own.hi;
            float rise = kNone;
            if (j == 1)
                rise = w[0].lo;
            else if (j > 1)
                rise = w[static_cast<std::size_t>(j - 1)].centre;
            float fall = kNone;
            if (j == m - 2)
                fall = w[static_cast<std::size_t>(m - 1)].hi;
            else if (j < m - 2)
                fall = w[static_cast<std::size_t>(j + 1)].centre;

            BDYXMorphEntry* e = data->Append(key);
            if (e == nullptr)
                break; // pool exhausted: the position keeps what it has
            e->gain = 1.0f;
            e->zone = keyZones[static_cast<std::size_t>(j)];
            e->morphGroup = -1;
            writeWindow(*e, rise, own.lo, peak, own.hi, fall);
            setupIR(*e, zones[static_cast<std::size_t>(e->zone)]);
        }
        // The key's entries must be complete before this comparison. When an earlier key matches,
        // they are dropped and the key just refers to it.
        const int d = data->FindDuplicate(key);
        if (d >= 0) {
            data->ClearPosition(key);
            data->MarkDuplicate(key, d);
        }
    }
}

// With no morph groups the data is still cleared, so the map ends up empty rather than keeping old
// entries.
void BProgram::RecalcMorphMapA(BDyxMorphMap& map)
{
    BDyxMorphMapData* data = map.mapData.get();
    if (data == nullptr)
        return;
    const int n = map.GetNumMorphGroups();
    std::vector<Grid> layers(static_cast<std::size_t>(n));
    for (int l = 0; l < n; ++l)
        fillGrid(*this, map.morphGroups[l], layers[static_cast<std::size_t>(l)]);
    data->Clear();
    if (n == 0)
        return;

    // Two positions are equal when every layer holds the same zone index in both, empty layers
    // included.
    auto sameCells = [&layers](int a, int b) {
        for (const Grid& grid : layers)
            if (grid[static_cast<std::size_t>(a)] != grid[static_cast<std::size_t>(b)])
                return false;
        return true;
    };
    const float fn = static_cast<float>(n);
    for (int key = 0; key < kKeys; ++key) {
        int previous = -1;
        for (int v = 0; v < kVelocities; ++v) {
            const int p = key * kVelocities + v;
            const bool any = std::any_of(layers.begin(), layers.end(),
                                         [p](const Grid& grid) { return grid[static_cast<std::size_t>(p)] != -1; });
            if (!any) {
                previous = -1;
                continue;
            }
            // The previous cell's source is tried first, since neighbouring cells mostly lie in
            // the same zones; otherwise the scan runs from 0. It ends at p at the latest, because
            // a cell equals itself. The source is the first position with that combination, so a
            // duplicate never refers to another duplicate.
            int d = previous;
            if (d < 0 || !sameCells(d, p)) {
                d = 0;
                while (d < p && !sameCells(d, p))
                    ++d;
            }
            previous = d;
            if (d != p) {
                data->ClearPosition(p);
                data->MarkDuplicate(p, d);
                continue;
            }
            for (int l = 0; l < n; ++l) {
                const int z = layers[static_cast<std::size_t>(l)][static_cast<std::size_t>(p)];
                if (z < 0)
                    continue;
                // Windows depend on the layer's place among all n, even if other layers are empty
                // here. With n = 3 the middle layer covers 1/3 to 2/3, peaks at 0.5, rises from 0
                // and falls to 1; the first peaks at 0 and falls to 0.5.
                const float fl = static_cast<float>(l);
                float peak = (fl + 0.5f) / fn;
                if (l == 0)
                    peak = 0.0f;
                else if (l == n - 1)
                    peak = (fl + 1.0f) / fn;
                float rise = kNone;
                if (l == 1)
                    rise = 0.0f;
                else if (l > 1)
                    rise = (fl - 0.5f) / fn;
                float fall = kNone;
                if (l == n - 2)
                    fall = (fl + 2.0f) / fn;
                else if (l < n - 2)
                    fall = (fl + 1.5f) / fn;

                BDYXMorphEntry* e = data->Append(p);
                if (e == nullptr)
                    break;
                const BZone* zone = zones[static_cast<std::size_t>(z)];
                e->gain = 1.0f;
                e->zone = z;
                e->morphGroup = zone->morphGroupIdx;
                writeWindow(*e, rise, fl / fn, peak, (fl + 1.0f) / fn, fall);
                setupIR(*e, zone);
            }
        }
    }
}

void BProgram::RecalcAllMorphMaps()
{
    const auto groupsChanged = [this](const BDyxMorphMap& map) {
        // Any of the 64 entries may name a group, not only those before the first empty one;
        // maps name their groups by id, as zones do, and ids need not be positions in the list.
        for (const std::int32_t id : map.morphGroups) {
            if (id < 0)
                continue;
            for (const BDyxMorphGroup& g : morphGroups)
                if (g.id == id && g.changed)
                    return true;
        }
        return false;
    };
    // Only an instrument placed in a slot of an engine has a slot to suspend; a detached one
    // (program index -1, say) must not suspend slot 0 in its stead.
    const bool inSlot = engine != nullptr && programIdx >= 0 && programIdx < BEngine::kNumProgramIndexes;
    for (BDyxMorphMap& map : morphMaps) {
        // A map without data is built even if none of its groups changed.
        if (map.mapData && !groupsChanged(map))
            continue;
        if (map.EnsureData() == nullptr)
            continue;
        if (map.type != BDyxMorphMap::typeAutomation && map.type != BDyxMorphMap::typeVelocity)
            continue;
        // The named object keeps the slot suspended until the end of this pass, covering the
        // clearing and the whole rebuild; it is released between maps.
        BEngine::CondAutoSuspend suspend(engine, programIdx / BEngine::kProgramsPerSlot, inSlot);
        if (map.type == BDyxMorphMap::typeAutomation)
            RecalcMorphMapA(map);
        else
            RecalcMorphMapV(map);
    }
    // Cleared only after the loop, because several maps may use the same group and each must still
    // see the flag.
    for (BDyxMorphGroup& g : morphGroups)
        g.changed = false;
}

// Only the fades of the chosen axis are touched. The target's start again from 0, while those of
// other zones keep their values and grow from there.
void BProgram::ApplyCrossfade(int zoneIdx, bool velocity, bool adjustOthers)
{
    BZone* target = GetZone(zoneIdx);
    if (target == nullptr)
        return;
    const Axis z = axisOf(*target, velocity);
    *z.fadeLo = 0;
    *z.fadeHi = 0;

    // A target empty in both keys and velocities skips the loop and ends with both fades at 0.
    const bool doublyEmpty = target->lowKey == target->highKey + 1 && target->lowVelocity == target->highVelocity + 1;
    const int numZones = GetNumZones();
    for (int i = 0; i < numZones && !doublyEmpty; ++i) {
        BZone* other = zones[static_cast<std::size_t>(i)];
        if (i == zoneIdx || other == nullptr)
            continue;
        if (uiInfo.mapEditSelGroupsOnly) {
            const BGroup* g = GetGroup(other->groupIdx);
            const bool selected = (g != nullptr && g->selectedInGroupEditor) || other->groupIdx == uiInfo.activeGroupIdx;
            if (!selected)
                continue;
        }
        if (!rangesMeet(*target, *other))
            continue;
        const Axis o = axisOf(*other, velocity);
        // The other zone covers the target's low edge: a target over 48..60 and another over
        // 40..50 overlap by 3. One that covers both edges also lands here, and the target's low
        // fade is capped at its full width. One strictly inside the target grows no fade.
        if (o.lo <= z.lo && o.hi >= z.lo) {
            const int ov = o.hi - z.lo + 1;
            growFade(z.fadeLo, ov, z.width());
            if (adjustOthers)
                growFade(o.fadeHi, ov, o.width());
        } else if (o.lo <= z.hi && o.hi >= z.hi) {
            const int ov = z.hi - o.lo + 1;
            growFade(z.fadeHi, ov, z.width());
            if (adjustOthers)
                growFade(o.fadeLo, ov, o.width());
        }
        if (adjustOthers)
            balance(o);
    }
    // Balanced last, since each zone in the loop may still have enlarged either fade.
    balance(z);
}
