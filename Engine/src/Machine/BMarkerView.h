#pragma once
// The marker table of a grain machine's analysis record, read once per grain step: each
// accessor of the record checks its block again, out of line, and a step reads many markers.
// Taken afresh at every step, so that it never outlives a list the record replaces.

#include "Engine/Machine/BGrainMachine.h"
#include "Engine/Samples/BSampleInfo.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

struct BMarkerView {
    const BSliceEntry* entries = nullptr;
    int count = 0;
    int length = 0;

    explicit BMarkerView(const BSampleInfo* info) noexcept
    {
        if (info == nullptr)
            return;
        count = info->GetNumSlices();
        length = info->GetCoveredLength();
        entries = count > 0 ? info->GetSlice(0) : nullptr;
        if (entries == nullptr)
            count = 0;
    }

    // As BGrainMachine::MarkerPosition and MarkerValue: the index clamped into the table, 0
    // without markers.
    int Position(int i) const noexcept { return count > 0 ? entries[std::clamp(i, 0, count - 1)].position : 0; }
    float Value(int i) const noexcept
    {
        if (count <= 0)
            return 0.0f;
        float value;
        std::memcpy(&value, &entries[std::clamp(i, 0, count - 1)].flags, sizeof value);
        return value;
    }

    // BGrainMachine::LookUpGrain on this table; looped: a loop is set.
    BGrainMachine::GrainLookup LookUp(int pos, int startIndex, bool containing, bool looped) const noexcept
    {
        if (pos >= length || count <= 0)
            return {count - 1};
        int i = std::clamp(startIndex, 0, count - 1);
        while (i > 0 && entries[i].position >= pos)
            --i;
        while (i < count - 1) {
            const int j = i + 1;
            const int pj = entries[j].position;
            if (pj >= pos) {
                // Differences in 64 bits: arbitrary tables may hold positions at both ends of int.
                const std::int64_t below = std::int64_t{pos} - entries[i].position;
                const std::int64_t above = std::int64_t{pj} - pos;
                if (containing || below <= above)
                    return {i, i, j};
                return {j < count - 1 ? j : i, i, j};
            }
            i = j;
        }
        return {looped ? 0 : count - 1};
    }
    // BGrainMachine::GrainIdxSameUpTo on this table.
    int SameUpTo(int pos, int startIndex, bool containing, bool looped) const noexcept
    {
        if (pos >= length || count <= 0)
            return INT_MAX;
        // The walk compares pos with marker positions only: up to the next marker at or after
        // pos it takes the same steps, and then only the midpoint of the pair it ends at can
        // change its answer.
        std::int64_t last = std::int64_t{length} - 1;
        for (int k = 0; k < count; ++k) {
            const int m = entries[k].position;
            if (m >= pos)
                last = std::min<std::int64_t>(last, m);
        }
        const BGrainMachine::GrainLookup at = LookUp(pos, startIndex, containing, looped);
        if (!containing && at.lower >= 0 && at.index == at.lower) {
            const int past = at.upper < count - 1 ? at.upper : at.lower;
            if (past != at.lower) {
                const std::int64_t sum = std::int64_t{Position(at.lower)} + Position(at.upper);
                const std::int64_t mid = sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
                last = std::min(last, mid);
            }
        }
        return static_cast<int>(std::max<std::int64_t>(last, pos));
    }
    int GrainIndex(const BGrainMachine& m, int pos, int startIndex, bool containing) const noexcept
    {
        return LookUp(pos, startIndex, containing, m.loopStart >= 0 && m.loopEnd >= 0).index;
    }
};
