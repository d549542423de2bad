#include "Engine/Serialization/WriteContext.h"

#include "Core/BOptions.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/SerArray.h"
#include "Serialization/FieldBlock.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"

namespace SER {

namespace {

constexpr std::uint16_t kChunkFNTable = 0x4b;

} // namespace

WriteContext::WriteContext(const BEngine* writeEngine, const BFileName& reference, std::uint32_t id1,
                           std::uint32_t id2, int mode)
    : Context(reference, id1, id2), pathMode(mode), engine(writeEngine),
      factoryFolder(BOptions::GetSharedAppDataPath())
{
    // Content-relative paths need a content folder to be relative to.
    if (pathMode == 3 && contentFolder.IsEmpty())
        pathMode = 0;
}

void WriteContext::createChunk(OV::GP::Stream& stream, std::uint16_t id)
{
    // The id and the zero placeholder in one write; the length field follows the id's two bytes.
    const std::int64_t start = WritePosition(stream);
    PutLowBytes(stream, OrderedU16(stream, id), 6);
    chunkStack.push_back(ChunkData{id, start >= 0 ? start + 2 : -1});
}

void WriteContext::completeChunk(OV::GP::Stream& stream, std::uint16_t /*id*/)
{
    if (chunkStack.empty())
        throw BStreamBadWrite();
    ARRAY::PatchLength(stream, chunkStack.back().lengthPos);
    chunkStack.pop_back();
}

void WriteContext::StoreFNTable(OV::GP::Stream& stream)
{
    createChunk(stream, kChunkFNTable);
    StoreFNTableImpl(stream);
    completeChunk(stream, kChunkFNTable);
}

} // namespace SER
