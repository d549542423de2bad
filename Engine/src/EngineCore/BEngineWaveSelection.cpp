// The wave edit selection of a zone: start, length and cursor in frames, kept inside the zone's
// sample and, on request, snapped to the zone's slices.

#include "Engine/EngineCore/BEngine.h"

#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BSampleInfo.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

// A program or zone that isn't found ends as null here; the getters then answer 0 and the setters
// change nothing.
BZone* zoneOf(BEngine& engine, int programIdx, int zoneIdx)
{
    BProgram* program = engine.GetProgram(programIdx);
    return program != nullptr ? program->GetZone(zoneIdx) : nullptr;
}

// `frame`, or with snap and a grid the nearest slice position; none when the grid has no slices.
std::optional<std::int64_t> snapped(const BZone& zone, std::int64_t frame, bool snap)
{
    if (!snap || zone.gridMode == BZone::gridModeNone)
        return frame;
    const int count = zone.sampleInfo.GetNumSlices();
    std::optional<std::int64_t> best;
    for (int i = 0; i < count; ++i) {
        const BSliceEntry* slice = zone.sampleInfo.GetSlice(i);
        if (slice == nullptr)
            continue;
        const std::int64_t at = slice->position;
        // Only a strictly nearer slice replaces the best one, so on a tie the slice met first
        // stays: with slices at 100 and 200 in that order, frame 150 gives 100.
        if (!best || std::llabs(at - frame) < std::llabs(*best - frame))
            best = at;
    }
    return best;
}

std::int32_t clampToSample(const BZone& zone, std::int64_t frame)
{
    // Clamped in 64 bits and narrowed afterwards, since start plus length can pass the 32-bit
    // range. The frame count itself is a valid position, one past the last frame; a negative count
    // is taken as 0.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(frame, 0, std::max(zone.GetSampleFrames(), 0)));
}

} // namespace

int BEngine::IO_GetSelectionStart(int programIdx, int zoneIdx)
{
    const BZone* zone = zoneOf(*this, programIdx, zoneIdx);
    return zone != nullptr ? zone->selectionStart : 0;
}

int BEngine::IO_GetSelectionLength(int programIdx, int zoneIdx)
{
    const BZone* zone = zoneOf(*this, programIdx, zoneIdx);
    return zone != nullptr ? zone->selectionLength : 0;
}

int BEngine::IO_GetSelectionCursor(int programIdx, int zoneIdx)
{
    const BZone* zone = zoneOf(*this, programIdx, zoneIdx);
    return zone != nullptr ? zone->selectionCursor : 0;
}

void BEngine::IO_SetSelectionStart(int programIdx, int zoneIdx, int frames, bool snap)
{
    BZone* zone = zoneOf(*this, programIdx, zoneIdx);
    if (zone == nullptr)
        return;
    const std::optional<std::int64_t> at = snapped(*zone, frames, snap);
    if (!at)
        return;
    zone->selectionStart = clampToSample(*zone, *at);
    // The length is kept where it fits and otherwise cut at the sample's end: in a sample of 1000
    // frames, a selection of 500 moved to start 700 keeps 300.
    zone->selectionLength = std::min(zone->selectionLength, zone->GetSampleFrames() - zone->selectionStart);
    zone->selectionLength = std::max(zone->selectionLength, 0);
}

void BEngine::IO_SetSelectionCursor(int programIdx, int zoneIdx, int frames, bool snap)
{
    BZone* zone = zoneOf(*this, programIdx, zoneIdx);
    if (zone == nullptr)
        return;
    if (const std::optional<std::int64_t> at = snapped(*zone, frames, snap))
        zone->selectionCursor = clampToSample(*zone, *at);
}

void BEngine::IO_SetSelectionLength(int programIdx, int zoneIdx, int frames, bool snap)
{
    BZone* zone = zoneOf(*this, programIdx, zoneIdx);
    if (zone == nullptr)
        return;
    // Snapping applies to the end, not to the length: from start 100, 270 frames ask for end 370,
    // and with slices at 300 and 400 the end becomes 400 and the length 300.
    const std::optional<std::int64_t> end = snapped(*zone, std::int64_t(zone->selectionStart) + frames, snap);
    if (!end)
        return;
    // A nearest slice ahead of the start, or negative `frames`, puts the end before the start; the
    // length is then 0 and the start stays.
    zone->selectionLength = std::max(clampToSample(*zone, *end) - zone->selectionStart, 0);
}
