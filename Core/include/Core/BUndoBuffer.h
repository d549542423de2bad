#pragma once
// BUndoBuffer: the undo histories of the instruments, one per program index (slot * 128 +
// instrument). A history is a sequence of complete snapshots of the instrument file, stored back
// to back in one undo file per program index under "UndoBuffers" in the application-data folder.
// One process-wide instance, BUndoBuffer::undoBuffer. No lock: its callers (engine commands, the
// multi's slot operations, the history dialog, the application module) never overlap calls.

#include "Core/BFileName.h"

#include <cstdint>
#include <vector>

class BUndoBuffer {
public:
    struct Entry {
        std::int32_t actionType = 0; // 0 value change, 1..9 loop/slice/sample edits, 11..36 others
        std::int32_t id1 = 0;
        std::int32_t id2 = 0;
        std::int32_t offset = 0;     // of the snapshot in the undo file
        std::int32_t length = 0;
    };

    struct EntryList {
        std::int32_t baseSize = 0;   // the first snapshot, at offset 0
        std::vector<Entry> entries;  // later snapshots, oldest first
        std::int32_t curPos = 0;     // 0 = first snapshot, i = snapshot of entry i-1
        std::int32_t programIdx = 0;

        // Drops the entries after the current position and shortens the undo file to match.
        void EraseFromCurPos();
    };

    static BUndoBuffer undoBuffer;

    static BFileName GetUBFileName(int programIdx);
    static BFileName GetUBFileNameTmp();
    static BFileName GetTmpPatchFileName();

    // Prepares an empty "UndoBuffers" folder (files of an earlier run are removed).
    void Initialize();
    // Removes every undo file and drops all histories; the folder stays.
    void UnInitialize();
    // Between Initialize and UnInitialize: the folder is there to keep histories in. Tools and
    // tests that never set undo up store nothing.
    bool IsInitialized() const noexcept { return initialized; }

    // Starts the history of programIdx from a saved instrument file, which is consumed.
    void InitProgram(int programIdx, const BFileName& patchFile);
    // Adds one step from a saved instrument file (consumed). Repeated edits of the same value,
    // loop, slice or sample boundary (action type 9 or less, same identifiers) add no step.
    void AddEntry(const BFileName& patchFile, int actionType, int id1, int id2, int programIdx);
    // Moves the position by step and writes that snapshot into target; false for step 0, no
    // history, a position out of range or a file that cannot be opened.
    bool GetPatchAtCurPos(int programIdx, const BFileName& target, int step);

    // Drops one history, or all of them for a negative index.
    void EraseAllProgramEntries(int programIdx);
    // Exchanges the histories (and undo files) of two program indices.
    void SwapProgramIdx(int a, int b);

    int GetNumEntries(int programIdx) const;
    const Entry* GetEntry(int programIdx, int index) const;
    int GetCurPos(int programIdx) const;

private:
    EntryList* Find(int programIdx);
    const EntryList* Find(int programIdx) const;

    std::vector<EntryList> lists;
    bool initialized = false;
};
