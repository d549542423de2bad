// Zone and group exchange: the chosen zones or one group of an instrument travel between
// instruments as the byte image of a patch file in memory (clipboards, group duplication).
#include "Engine/EngineCore/BEngine.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BPatchHeaderV42.h"
#include "Engine/StoredForms/BGroupCompleteSer.h"
#include "Engine/StoredForms/BZoneArraySer.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/MemoryStream.h"

#include <cstdint>
#include <exception>

namespace {

// The chunk tree is written into memory first; the patch body is compressed from there.
constexpr std::size_t kBodyInitialSize = 10240;
constexpr float kBodyGrowthFactor = 1.5f;

enum class BlockKind { zones, group };

// Both exports: the header of the kind, the data chunk that writeChunk writes, the file-name
// table, all packed into the engine's export memory file. 0 when nothing was exported.
template <class WriteChunk>
int ExportBlock(BEngine& engine, int programIdx, BlockKind kind, void** block, bool withLibraryInfo,
                WriteChunk&& writeChunk)
{
    if (!engine.IO_ProgramActive(programIdx))
        return 0;
    if (block != nullptr)
        *block = nullptr;
    if (!engine.exportMemFile)
        engine.exportMemFile.reset(new BFileMem());
    BFileMem& file = *engine.exportMemFile;
    // Frees the previous block: it is valid only until the next export.
    if (file.OpenMem(nullptr, 0, true) != 0)
        return 0;

    BPatchHeaderV42 header;
    if (kind == BlockKind::group)
        header.InitializeToNew_OTG();
    else
        header.InitializeToNew_OTZ();

    // The library goes into the context only (content-relative paths); the header keeps library
    // field 0, so an import reads with library ids 0 and 0.
    std::uint32_t libraryId1 = 0;
    std::uint32_t libraryId2 = 0;
    if (withLibraryInfo) {
        std::uint16_t libraryField = 0;
        std::uint32_t libraryFlags = 0;
        engine.FindLibraryInstrument(programIdx / BEngine::kProgramsPerSlot, libraryField, libraryFlags);
        BPatchHeaderV42::LibraryIds(libraryField, libraryFlags, libraryId1, libraryId2);
    }

    OV::GP::MemoryStream body;
    if (!body.init(OV::GP::IStorage::eAccessReadWrite, kBodyInitialSize, kBodyGrowthFactor)) {
        file.Close();
        return 0;
    }
    try {
        SER::WriteContext context(&engine, BFileName(), libraryId1, libraryId2, 0);
        // Pasted zones must not carry the ids of the zones they were copied from.
        context.keepUniqueIds = false;
        writeChunk(body, context);
        context.StoreFNTable(body);
    } catch (const std::exception&) {
        // Exports report nothing: 0 tells the caller to leave its clipboard as it was.
        file.Close();
        return 0;
    }

    const bool written = engine.WritePatchData(file, header, body, nullptr);
    file.Close();
    if (!written)
        return 0;
    if (block != nullptr)
        *block = file.GetInternalBuffer();
    return file.GetLenBytes();
}

// Both imports: under the slot's suspension, a copy of the block is unpacked and its data chunk
// read into the group; errors are reported to the user and their load result returned.
int ImportBlock(BEngine& engine, int programIdx, int groupIdx, BlockKind kind, const void* block, int size,
                bool afterCare)
{
    BEngine::AutoSuspend suspend(&engine, BEngine::AutoSuspend::SlotForProgram(programIdx));
    const int slot = programIdx / BEngine::kProgramsPerSlot;

    // OpenMem copies the bytes; the caller keeps its block.
    BFileMem file;
    if (file.OpenMem(const_cast<void*>(block), size, false) != 0)
        return 4;
    BPatchHeaderV42 header;
    OV::GP::MemoryStream body;
    const int extracted = engine.ExtractPatchData(file, header, body, nullptr);
    if (extracted != SER::eSerSuccess)
        return engine.convertResultAndShowMsg(extracted);

    int result = 0;
    try {
        std::uint32_t libraryId1 = 0;
        std::uint32_t libraryId2 = 0;
        header.LibraryIds(libraryId1, libraryId2);
        SER::ReadContext context(&engine, BFileName(), libraryId1, libraryId2, header.GetWriterVersion());
        context.currentGroupIndex = groupIdx;
        if (kind == BlockKind::group) {
            context.currentSlot = slot;
            context.currentProgramIndex = programIdx;
        }
        context.findAndLoadFNTable(body);
        // Pasted samples are loaded, whatever the missing-sample search would say of them.
        if (!context.sampleList.empty())
            context.loadRequirements.assign(context.sampleList.size(), SER::eLoadRequirementOne);
        if (kind == BlockKind::zones) {
            context.currentSlot = slot;
            context.currentProgramIndex = programIdx;
            BZoneArraySer zones;
            SER::CHUNKED::Read(body, zones, context);
        } else {
            BGroupCompleteSer group;
            SER::CHUNKED::Read(body, group, context);
        }
    } catch (const SER::BSerError& error) {
        // What was read so far stays; the after-care still brings the instrument in line.
        result = engine.convertResultAndShowMsg(error.code());
    }
    if (afterCare)
        engine.LoadPatchAfterCare(programIdx, false, groupIdx, false);
    return result;
}

} // namespace

void BEngine::ExportMemDeleter::operator()(BFileMem* file) const noexcept
{
    delete file;
}

bool BEngine::IO_ProgramActive(int program) const noexcept
{
    return program >= 0 && program < kNumProgramIndexes && GetProgram(program) != nullptr;
}

int BEngine::IO_ExportZonesMem(int programIdx, ov::array_ref<const int> zones, void** block, bool withLibraryInfo)
{
    return ExportBlock(*this, programIdx, BlockKind::zones, block, withLibraryInfo,
                       [&](OV::GP::Stream& stream, SER::WriteContext& context) {
                           BZoneArraySer data;
                           data.init(programIdx, zones);
                           SER::CHUNKED::Write(stream, data, context);
                       });
}

int BEngine::IO_ExportGroupMem(int programIdx, int groupIdx, void** block, bool withLibraryInfo)
{
    return ExportBlock(*this, programIdx, BlockKind::group, block, withLibraryInfo,
                       [&](OV::GP::Stream& stream, SER::WriteContext& context) {
                           BGroupCompleteSer data;
                           data.init(programIdx, groupIdx);
                           SER::CHUNKED::Write(stream, data, context);
                       });
}

int BEngine::IO_ImportZonesMem(int programIdx, int groupIdx, const void* block, int size, bool afterCare)
{
    return ImportBlock(*this, programIdx, groupIdx, BlockKind::zones, block, size, afterCare);
}

int BEngine::IO_ImportGroupMem(int programIdx, int groupIdx, const void* block, int size, bool afterCare)
{
    return ImportBlock(*this, programIdx, groupIdx, BlockKind::group, block, size, afterCare);
}
