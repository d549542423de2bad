// The undo commands: an instrument's history starts from its state after a load and grows by one
// stored state at each undo mark; the undo command puts a stored state back. The states are
// single-instrument files kept by the process-wide undo buffer.
#include "Engine/EngineCore/BEngine.h"

#include "Core/BFile.h"
#include "Core/BGlueInfo.h"
#include "Core/BOptions.h"
#include "Core/BUndoBuffer.h"
#include "Engine/Model/BProgramContainer.h"

#include <cstdint>

namespace {

bool UndoOn()
{
    return glueInfo.undoActive && !BOptions::disableUndo && BUndoBuffer::undoBuffer.IsInitialized();
}

// The temporary instrument file: consumed by the undo buffer, and never left behind for the
// next step to pick up.
BFileName FreshTmpFile()
{
    BFileName tmp = BUndoBuffer::GetTmpPatchFileName();
    if (BFile::PathExists(tmp))
        BFile::RemoveFile(tmp);
    return tmp;
}

void RemoveTmpFile()
{
    const BFileName tmp = BUndoBuffer::GetTmpPatchFileName();
    if (BFile::PathExists(tmp))
        BFile::RemoveFile(tmp);
}

class RestoringFromUndo {
public:
    explicit RestoringFromUndo(bool& flag) noexcept : m_flag(flag) { m_flag = true; }
    ~RestoringFromUndo() { m_flag = false; }
    RestoringFromUndo(const RestoringFromUndo&) = delete;
    RestoringFromUndo& operator=(const RestoringFromUndo&) = delete;

private:
    bool& m_flag;
};

} // namespace

void BEngine::InitUndoBuffer(int programIndex)
{
    if (!UndoOn() || restoringFromUndo)
        return;
    if (programIndex < 0) {
        BUndoBuffer::undoBuffer.EraseAllProgramEntries(-1);
        for (int slot = 0; slot < kNumSlots; ++slot) {
            const BProgramContainer* container = GetContainer(slot);
            if (container == nullptr || container->kind == BProgramContainer::kEmpty)
                continue;
            for (const std::int16_t position : container->programList)
                if (container->GetProgram(position) != nullptr)
                    InitUndoBuffer(slot * kProgramsPerSlot + position);
        }
        return;
    }
    if (GetProgram(programIndex) == nullptr)
        return;
    const BFileName tmp = FreshTmpFile();
    if (SaveSingleProgramSimple(programIndex, tmp) == 0)
        BUndoBuffer::undoBuffer.InitProgram(programIndex, tmp);
    RemoveTmpFile();
}

void BEngine::IO_SetUndoMark(int programIndex, int kind, int a, int b)
{
    if (GetProgram(programIndex) == nullptr)
        return;
    IO_SetChangedMark(programIndex, true, true);
    if (!UndoOn())
        return;
    const BFileName tmp = FreshTmpFile();
    if (SaveSingleProgramSimple(programIndex, tmp) == 0)
        BUndoBuffer::undoBuffer.AddEntry(tmp, kind, a, b, programIndex);
    RemoveTmpFile();
}

bool BEngine::IO_Undo(int programIndex, int step)
{
    if (step == 0 || !UndoOn() || GetProgram(programIndex) == nullptr)
        return false;
    const BFileName tmp = FreshTmpFile();
    if (!BUndoBuffer::undoBuffer.GetPatchAtCurPos(programIndex, tmp, step)) {
        RemoveTmpFile();
        return false;
    }
    int result = -1;
    {
        RestoringFromUndo restoring(restoringFromUndo);
        result = LoadSingleProgramSimple(programIndex, tmp);
    }
    if (result != 0) {
        // The instrument stayed as it was: so does the position in its history.
        BUndoBuffer::undoBuffer.GetPatchAtCurPos(programIndex, tmp, -step);
        RemoveTmpFile();
        return false;
    }
    RemoveTmpFile();
    IO_SetChangedMark(programIndex, true, true);
    return true;
}
