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

namespace {

// Without an open write window: the position asked of the storage, the bytes through the stream.
[[gnu::noinline]] std::int64_t PutChunkHeadOutsideWindow(OV::GP::Stream& stream, std::uint64_t head)
{
    const std::int64_t start = WritePosition(stream);
    PutLowBytes(stream, head, 6);
    return start;
}

} // namespace

void WriteContext::createChunk(OV::GP::Stream& stream, std::uint16_t id)
{
    // The id and the zero placeholder in one write; the length field follows the id's two bytes.
    // A chunk tree opens a chunk for nearly every object it holds: the write window takes them
    // directly.
    const std::uint64_t head = OrderedU16(stream, id);
    OV::GP::IStorage* storage = stream.getStorage();
    std::int64_t start = storage != nullptr ? storage->windowPosition() : -1;
    if (start < 0 || !storage->writeInWindow(&head, 6))
        start = PutChunkHeadOutsideWindow(stream, head);
    chunkStack.push_back(ChunkData{id, start >= 0 ? start + 2 : -1});
}

void WriteContext::completeChunk(OV::GP::Stream& stream, std::uint16_t /*id*/)
{
    if (chunkStack.empty())
        throw BStreamBadWrite();
    const std::int64_t lengthPos = chunkStack.back().lengthPos;
    if (!PatchLengthInWindow(stream, lengthPos))
        ARRAY::PatchLength(stream, lengthPos);
    chunkStack.pop_back();
}

void WriteContext::StoreFNTable(OV::GP::Stream& stream)
{
    createChunk(stream, kChunkFNTable);
    StoreFNTableImpl(stream);
    completeChunk(stream, kChunkFNTable);
}

} // namespace SER
