#include "Core/BUndoBuffer.h"

#include "Core/BFile.h"
#include "Core/BFolder.h"
#include "Core/BOptions.h"
#include "Core/BString.h"

#include <cstdint>
#include <cstdio>
#include <limits>

namespace {

constexpr unsigned kUndoTypeCode = 0x58585858; // 'XXXX'

BFileName AppDataFile(const char* name)
{
    BFileName path = BOptions::GetAppDataPath();
    path.Concat(BFileName(name, false));
    return path;
}

void RemoveIfExists(const BFileName& name)
{
    if (BFile::PathExists(name))
        BFile::RemoveFile(name);
}

} // namespace

BUndoBuffer BUndoBuffer::undoBuffer;

BFileName BUndoBuffer::GetUBFileName(int programIdx)
{
    char name[32];
    std::snprintf(name, sizeof name, "UndoBuffer%04d.bin", programIdx);
    BFileName path = BOptions::GetAppDataPath();
    path.Concat(BFileName("UndoBuffers", true));
    path.Concat(BFileName(name, false));
    return path;
}

BFileName BUndoBuffer::GetUBFileNameTmp()
{
    return AppDataFile("UndoBuffer.tmp");
}

BFileName BUndoBuffer::GetTmpPatchFileName()
{
    return AppDataFile("Undo_tmp.oti");
}

void BUndoBuffer::Initialize()
{
    BFileName folder = BOptions::GetAppDataPath();
    folder.Concat(BFileName("UndoBuffers", true));
    if (!BFile::PathExists(folder))
        BFolder::Create(folder, false);
    BFolder::DeleteContent(folder, true);
    initialized = BFile::PathExists(folder);
}

void BUndoBuffer::UnInitialize()
{
    for (const EntryList& list : lists)
        RemoveIfExists(GetUBFileName(list.programIdx));
    lists.clear();
    initialized = false;
}

BUndoBuffer::EntryList* BUndoBuffer::Find(int programIdx)
{
    for (EntryList& list : lists)
        if (list.programIdx == programIdx)
            return &list;
    return nullptr;
}

const BUndoBuffer::EntryList* BUndoBuffer::Find(int programIdx) const
{
    return const_cast<BUndoBuffer*>(this)->Find(programIdx);
}

void BUndoBuffer::InitProgram(int programIdx, const BFileName& patchFile)
{
    BFile patch;
    if (patch.Open(patchFile, false, false, kUndoTypeCode) != 0)
        return;
    // The history addresses its steps with 32-bit offsets: a file past 2 GiB is refused before
    // the existing history is touched.
    const std::int64_t fileLength = patch.GetLength();
    if (fileLength < 0 || fileLength > std::numeric_limits<std::int32_t>::max())
        return;
    const int length = static_cast<int>(fileLength);
    BFile undo;
    if (undo.Open(GetUBFileName(programIdx), true, true, kUndoTypeCode) != 0)
        return;

    EntryList* list = Find(programIdx);
    if (list == nullptr) {
        lists.emplace_back();
        list = &lists.back();
        list->programIdx = programIdx;
    }
    list->entries.clear();
    list->curPos = 0;
    list->baseSize = length;

    undo.Seek(0, false);
    undo.CopyContent(patch, static_cast<unsigned>(list->baseSize));
    patch.Close();
    RemoveIfExists(patchFile);
}

void BUndoBuffer::EntryList::EraseFromCurPos()
{
    std::int64_t keep = baseSize;
    std::size_t firstDropped = 0;
    for (; firstDropped < entries.size() && static_cast<std::int32_t>(firstDropped) < curPos; ++firstDropped)
        keep += entries[firstDropped].length;

    const BFileName undoName = GetUBFileName(programIdx);
    const BFileName tmpName = GetUBFileNameTmp();
    {
        BFile undo;
        if (undo.Open(undoName, false, false, kUndoTypeCode) != 0)
            return;
        BFile tmp;
        if (tmp.Open(tmpName, true, true, kUndoTypeCode) != 0)
            return;
        undo.Seek(0, false);
        if (keep > 0)
            tmp.CopyContent(undo, static_cast<unsigned>(keep));
    }
    RemoveIfExists(undoName);
    BFile::RenameFile(undoName, tmpName);
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(firstDropped), entries.end());
}

void BUndoBuffer::AddEntry(const BFileName& patchFile, int actionType, int id1, int id2, int programIdx)
{
    EntryList* list = Find(programIdx);
    if (list == nullptr)
        return;
    // A new mark always drops the redo steps, even when it adds nothing itself.
    list->EraseFromCurPos();

    BFile undo;
    if (undo.Open(GetUBFileName(programIdx), true, false, kUndoTypeCode) != 0)
        return;
    if (actionType <= 9 && !list->entries.empty()) {
        const Entry& last = list->entries.back();
        if (last.actionType == actionType && last.id1 == id1 && last.id2 == id2)
            return;
    }
    BFile patch;
    if (patch.Open(patchFile, false, false, kUndoTypeCode) != 0)
        return;

    const std::int64_t patchLength = patch.GetLength();
    const std::int64_t undoLength = undo.GetLength();
    // Offsets and lengths are 32-bit: a step that would take the file past 2 GiB is not stored,
    // rather than recorded at an offset that has wrapped.
    if (patchLength < 0 || undoLength < 0 || undoLength + patchLength > std::numeric_limits<std::int32_t>::max())
        return;
    undo.Seek(undoLength, false);
    undo.CopyContent(patch, static_cast<unsigned>(patchLength));
    patch.Close();
    RemoveIfExists(patchFile);

    list->entries.push_back(Entry{actionType, id1, id2, static_cast<std::int32_t>(undoLength),
                                  static_cast<std::int32_t>(patchLength)});
    ++list->curPos;
}

bool BUndoBuffer::GetPatchAtCurPos(int programIdx, const BFileName& target, int step)
{
    if (step == 0)
        return false;
    BFile out;
    if (out.Open(target, true, true, kUndoTypeCode) != 0)
        return false;
    EntryList* list = Find(programIdx);
    if (list == nullptr)
        return false;
    const std::int64_t position = static_cast<std::int64_t>(list->curPos) + step;
    if (position < 0 || position > static_cast<std::int64_t>(list->entries.size()))
        return false;
    BFile undo;
    if (undo.Open(GetUBFileName(programIdx), false, false, kUndoTypeCode) != 0)
        return false;

    list->curPos = static_cast<std::int32_t>(position);
    if (position == 0) {
        undo.Seek(0, false);
        out.CopyContent(undo, static_cast<unsigned>(list->baseSize));
    } else {
        const Entry& entry = list->entries[static_cast<std::size_t>(position - 1)];
        undo.Seek(entry.offset, false);
        out.CopyContent(undo, static_cast<unsigned>(entry.length));
    }
    return true;
}

void BUndoBuffer::EraseAllProgramEntries(int programIdx)
{
    if (programIdx < 0) {
        // The folder stays prepared: histories may start again at once.
        for (const EntryList& list : lists)
            RemoveIfExists(GetUBFileName(list.programIdx));
        lists.clear();
        return;
    }
    for (auto it = lists.begin(); it != lists.end(); ++it) {
        if (it->programIdx == programIdx) {
            RemoveIfExists(GetUBFileName(programIdx));
            lists.erase(it);
            return;
        }
    }
}

void BUndoBuffer::SwapProgramIdx(int a, int b)
{
    for (EntryList& list : lists) {
        if (list.programIdx == a)
            list.programIdx = b;
        else if (list.programIdx == b)
            list.programIdx = a;
    }
    const BFileName fileA = GetUBFileName(a);
    const BFileName fileB = GetUBFileName(b);
    const bool hasA = BFile::PathExists(fileA);
    const bool hasB = BFile::PathExists(fileB);
    if (hasA && !hasB) {
        BFile::RenameFile(fileB, fileA);
    } else if (hasB && !hasA) {
        BFile::RenameFile(fileA, fileB);
    } else {
        // Both or neither: a rename of a missing file does nothing.
        const BFileName tmp = GetUBFileNameTmp();
        BFile::RenameFile(tmp, fileB);
        BFile::RenameFile(fileB, fileA);
        BFile::RenameFile(fileA, tmp);
    }
}

int BUndoBuffer::GetNumEntries(int programIdx) const
{
    const EntryList* list = Find(programIdx);
    return list ? static_cast<int>(list->entries.size()) : 0;
}

const BUndoBuffer::Entry* BUndoBuffer::GetEntry(int programIdx, int index) const
{
    const EntryList* list = Find(programIdx);
    if (list == nullptr || index < 0 || index >= static_cast<int>(list->entries.size()))
        return nullptr;
    return &list->entries[static_cast<std::size_t>(index)];
}

int BUndoBuffer::GetCurPos(int programIdx) const
{
    const EntryList* list = Find(programIdx);
    return list ? list->curPos : 0;
}
