#pragma once
// BZoneSampleUndo: the history of destructive edits of a zone's sample: the sample file of every
// version with the edit that produced it, oldest first (entry 0 is the file before the first
// edit). Undo and redo switch the zone between those files and move its loops and markers back
// or forward across the recorded edits. Created by the zone's first undoable edit
// (BAutoEditSample) and owned by its zone, which deletes it on reset and destruction. The files
// stay on disk; the engine's dispensable list removes them later. Control thread only.

#include "Core/BFileName.h"
#include "Core/BString.h"

#include <cstdint>
#include <memory>
#include <vector>

class BEngine;
class BZone;

class BZoneSampleUndo {
public:
    // The edit an entry records; kOriginal marks the file before the first edit.
    enum Kind : std::int16_t {
        kNone = 0,
        kOriginal = 1,
        kCut = 2,
        kPaste = 3,
        kDuplicate = 4,
        kCrop = 5,
        kDelete = 6,
        kFadeIn = 7,
        kFadeOut = 8,
        kSilence = 9,
        kNormalize = 10,
        kDCRemoval = 11,
        kReverse = 12,
    };

    // A frame position and the signed length change there (negative: frames removed from the
    // position on, positive: frames inserted before it); change 0 is no edit.
    struct Edit {
        std::int32_t position = 0;
        std::int32_t change = 0;
    };

    struct Entry {
        BFileName fileName;
        std::int16_t kind = kNone;
        Edit first;
        Edit second;
    };

    BZoneSampleUndo(BEngine* engine, int programIdx, int zoneIdx) noexcept
        : m_engine(engine), m_programIdx(programIdx), m_zoneIdx(zoneIdx)
    {
    }
    BZoneSampleUndo(const BZoneSampleUndo&) = delete;
    BZoneSampleUndo& operator=(const BZoneSampleUndo&) = delete;

    // [control] Records the zone's current file as the newest entry; the entries after the new
    // current index (the redo history) are dropped first. Without a sample nothing is added and
    // the index stays on the last entry.
    void AddEntry(std::int16_t kind, int position1, int change1, int position2, int change2);
    // [control] -1 undoes one step, +1 redoes one (clamped to the history). The zone switches to
    // the target entry's file; when that fails it goes back to its file and the index stays.
    void Move(int delta);
    // The undo list's text of entry `index`: its kind's name; "<error>" for entry 0, an unknown
    // kind or an index outside 1..last.
    BString GetEntryDescription(int index) const;

    int Count() const noexcept { return static_cast<int>(m_entries.size()); }
    int GetCurrentIndex() const noexcept { return m_currentIdx; }
    // Null outside 0..Count()-1.
    const Entry* Get(int index) const noexcept
    {
        return index >= 0 && index < Count() ? m_entries[static_cast<std::size_t>(index)].get() : nullptr;
    }

private:
    BZone* zone() const noexcept;

    BEngine* m_engine = nullptr;
    std::int32_t m_programIdx = 0;
    std::int32_t m_zoneIdx = 0;
    std::vector<std::unique_ptr<Entry>> m_entries;
    std::int32_t m_currentIdx = -1;
};
