#include "Engine/Serialization/ReadContext.h"

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/BSerializable.h"
#include "Engine/Serialization/Chunked.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"
#include "Serialization/StorageExtent.h"

#include <algorithm>
#include <optional>

namespace SER {

namespace {

constexpr std::uint16_t kChunkMulti = 0x03;
constexpr std::uint16_t kChunkSlot = 0x29;
constexpr std::uint16_t kChunkInstrument = 0x28;
constexpr std::uint16_t kChunkSlotInstruments = 0x36;
constexpr std::uint16_t kChunkSlotList = 0x37;
constexpr std::uint16_t kChunkFNTablePreT51 = 0x3d;
constexpr std::uint16_t kChunkFNTable = 0x4b;
constexpr int kSlotCount = 64;
// Multis and slots hold their instruments three chunks deep; a deeper nesting is damage, and
// following it without bound would exhaust the stack.
constexpr int kMaxScanDepth = 16;

OV::GP::IStorage& Storage(OV::GP::Stream& stream)
{
    CheckReadable(stream);
    return *stream.getStorage();
}

std::int64_t Position(OV::GP::Stream& stream)
{
    return Storage(stream).getPos64();
}

void SeekForward(OV::GP::Stream& stream, std::uint32_t length)
{
    Storage(stream).seek64(static_cast<std::int64_t>(length), OV::GP::IStorage::eSeekCurrent);
    CheckReadable(stream);
}

void SeekTo(OV::GP::Stream& stream, std::int64_t position)
{
    Storage(stream).seek64(position, OV::GP::IStorage::eSeekBegin);
    CheckReadable(stream);
}

struct ChunkHeader {
    std::uint16_t id;
    std::uint32_t length;
};

ChunkHeader ReadHeader(OV::GP::Stream& stream)
{
    ChunkHeader header;
    header.id = stream.readU16();
    header.length = stream.readU32();
    CheckReadable(stream);
    return header;
}

bool AtStorageEnd(OV::GP::Stream& stream)
{
    OV::GP::IStorage& storage = Storage(stream);
    if (storage.atEnd())
        return true;
    const std::optional<std::int64_t> left = detail::BytesLeft(storage);
    return left && *left == 0;
}

bool FindFirstProgram(OV::GP::Stream& stream, int depth)
{
    if (depth > kMaxScanDepth)
        throw BWrongChunk();
    const ChunkHeader header = ReadHeader(stream);
    switch (header.id) {
    case kChunkMulti:
    case kChunkSlot: {
        (void)stream.readBoolean();
        (void)stream.readU16();
        SeekForward(stream, stream.readU32()); // private section
        SeekForward(stream, stream.readU32()); // public section
        const std::uint32_t children = stream.readU32();
        CheckReadable(stream);
        const std::int64_t end = Position(stream) + children;
        while (Position(stream) < end) {
            if (FindFirstProgram(stream, depth + 1))
                return true;
        }
        return false;
    }
    case kChunkSlotInstruments: {
        const std::uint16_t count = stream.readU16();
        CheckReadable(stream);
        if (count == 0)
            return false;
        (void)stream.readS16(); // in-slot index of the first instrument
        CheckReadable(stream);
        return true;
    }
    case kChunkInstrument:
        return true;
    case kChunkSlotList: {
        std::uint8_t present[kSlotCount / 8];
        for (auto& byte : present)
            byte = stream.readU8();
        CheckReadable(stream);
        for (int slot = 0; slot < kSlotCount; ++slot) {
            if ((present[slot / 8] >> (slot % 8) & 1) == 0)
                continue;
            if (FindFirstProgram(stream, depth + 1))
                return true;
        }
        return false;
    }
    default:
        SeekForward(stream, header.length);
        return false;
    }
}

} // namespace

ReadContext::ReadContext(BEngine* readEngine, const BFileName& reference, std::uint32_t id1, std::uint32_t id2,
                         std::uint32_t version)
    : Context(reference, id1, id2), writerVersion(version), engine(readEngine)
{
    std::fill(std::begin(slotMap), std::end(slotMap), -1);
}

std::uint32_t ReadContext::enterChunk(OV::GP::Stream& stream, std::uint16_t id)
{
    const std::uint16_t found = stream.readU16();
    // A truncated stream is a read failure, not a foreign chunk.
    CheckReadable(stream);
    if (found != id)
        throw BWrongChunk();
    const std::uint32_t length = stream.readU32();
    CheckReadable(stream);
    return length;
}

void ReadContext::skipChunk(OV::GP::Stream& stream, std::uint16_t id)
{
    const std::uint32_t length = enterChunk(stream, id);
    SeekForward(stream, length);
}

bool ReadContext::findFirstProgram(OV::GP::Stream& stream)
{
    return FindFirstProgram(stream, 0);
}

void ReadContext::findAndLoadFNTable(OV::GP::Stream& stream)
{
    const std::int64_t start = Position(stream);
    for (;;) {
        const ChunkHeader header = ReadHeader(stream);
        if (header.id == kChunkFNTable) {
            RetrieveFNTableImpl(stream);
            break;
        }
        if (header.id == kChunkFNTablePreT51) {
            RetrieveFNTablePreT51(stream);
            break;
        }
        SeekForward(stream, header.length);
    }
    // Seeking clears a failed state: the table must be checked first.
    CheckReadable(stream);
    SeekTo(stream, start);
}

bool ReadContext::findAndLoad(OV::GP::Stream& stream, BSerializable& object)
{
    const std::int64_t start = Position(stream);
    for (;;) {
        if (AtStorageEnd(stream)) {
            SeekTo(stream, start);
            return false;
        }
        const ChunkHeader header = ReadHeader(stream);
        if (header.id == object.getSerType()) {
            SER::Read(stream, object, *this);
            SeekTo(stream, start);
            return true;
        }
        SeekForward(stream, header.length);
    }
}

BProgram* ReadContext::programFactory(int programIndex)
{
    // The index comes from the file: it must not reach the bank unchecked.
    if (programIndex < 0 || programIndex >= BBank::kNumProgramIndices)
        throw BWrongValue();
    BBank* bank = engine != nullptr ? engine->GetBank() : nullptr;
    if (bank == nullptr)
        throw BWrongValue();
    currentProgramIndex = programIndex;
    currentGroupIndex = -1;
    switch (bank->ResetProgram(programIndex)) {
    case BBank::Result::ok:
        break;
    case BBank::Result::noMemory:
        throw BSerError(eSerOtherException, "out of memory");
    default:
        throw BWrongValue();
    }
    BProgram* program = bank->GetProgram(programIndex);
    if (program == nullptr)
        throw BWrongValue();
    return program;
}

} // namespace SER
