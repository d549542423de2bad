// Chunk body of a zone level envelope.
#include "Engine/Model/BZoneLevelEnv.h"

#include "Core/BPoolMem.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"

#include <string>
#include <vector>

namespace {

// A stored segment is an S32 position and two F32 values, 4 + 4 + 4 bytes.
constexpr std::uint64_t kSegmentBytes = 12;

// A narrow string whose byte count is checked against the data before anything is sized by it.
std::string ReadCheckedString(OV::GP::Stream& stream)
{
    SER::CheckReadable(stream);
    OV::GP::IStorage* storage = stream.getStorage();
    const std::int64_t start = storage->getPos64();
    const std::uint32_t bytes = stream.readU32();
    SER::CheckReadable(stream);
    SER::CheckCount(stream, bytes, 1);
    // Back to the length prefix, which readString reads for itself.
    storage->seek64(start, OV::GP::IStorage::eSeekBegin);
    return stream.readString();
}

} // namespace

// Returns the segments to the pool and leaves the envelope without a curve, modulator slot or
// target; the loop fields and speedLock keep their values. BZone::doReadPrivPars calls this for
// envelopes that its presence bitmap leaves out.
void BZoneLevelEnv::ClearCurve() noexcept
{
    if (segments != nullptr && BPoolMem::globalPoolMem != nullptr)
        BPoolMem::globalPoolMem->Free(segments);
    segments = nullptr;
    numSegments = 0;
    releaseSegment = -1;
    extModIdx = -1;
    target = 0;
    targetIdx = -1;
    notePresence();
}

void BZoneLevelEnv::doWrite(OV::GP::Stream& stream, SER::WriteContext& /*context*/) const
{
    // An envelope that is not stored takes a single false, on which doRead returns with the object
    // unchanged.
    if (!IsStored()) {
        stream.writeBoolean(false);
        return;
    }
    stream.writeBoolean(true);
    stream.writeS16(extModIdx);
    stream.writeS32(loopStart);
    stream.writeS32(loopLength);
    stream.writeBoolean(loopActive);
    stream.writeBoolean(speedLock);
    // The target is stored by name, so the data does not depend on the numbering of eTarget.
    stream.writeString(BModTargetBase::GetTargetXMLName(target));
    stream.writeS8(targetIdx);
    stream.writeS16(numSegments);
    for (int i = 0; i < numSegments; ++i) {
        stream.writeS32(segments[i].position);
        stream.writeF32(segments[i].level);
        stream.writeF32(segments[i].curve);
    }
}

void BZoneLevelEnv::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& /*context*/)
{
    if (version != kStructVersion)
        throw SER::BUnknownVersion();
    if (!stream.readBoolean())
        return;
    // The values go into locals until the whole body is read and checked, so damaged data throws
    // before the present envelope is touched.
    const std::int16_t modIdx = stream.readS16();
    const std::int32_t lStart = stream.readS32();
    const std::int32_t lLength = stream.readS32();
    const bool looped = stream.readBoolean();
    const bool lock = stream.readBoolean();
    const std::string targetName = ReadCheckedString(stream);
    const std::int8_t tIdx = stream.readS8();
    const std::int16_t count = stream.readS16();
    SER::CheckReadable(stream);
    // The slot indexes the group's external modulators.
    if (modIdx < -1 || modIdx > kMaxExtModIdx || count < 0)
        throw SER::BWrongValue();
    // Done before the list is sized: a count of 200 needs 200 * 12 = 2400 bytes. The cast is
    // harmless because negative counts were refused above.
    SER::CheckCount(stream, static_cast<std::uint64_t>(count), kSegmentBytes);
    std::vector<BZoneLevelEnvSegment> list(static_cast<std::size_t>(count));
    for (auto& seg : list) {
        seg.position = stream.readS32();
        seg.level = stream.readF32();
        seg.curve = stream.readF32();
    }
    // A stream that failed partway through the segments is caught here, before its values reach
    // SetEnv.
    SER::CheckReadable(stream);
    // SetEnv makes the pool copy and restores the minimum spacing that evaluation divides by.
    if (!SetEnv(list.data(), count))
        throw SER::BStreamBadRead();
    BModTargetBase::eTarget id = BModTargetBase::targetNone;
    bool current = false;
    // An unknown target name does not fail the read: the envelope keeps its curve and loop and
    // gets targetNone.
    if (!BModTargetBase::GetTargetFromXMLName(targetName.c_str(), id, current))
        id = BModTargetBase::targetNone;
    SetExtModIdx(modIdx);
    loopStart = lStart;
    loopLength = lLength;
    loopActive = looped;
    speedLock = lock;
    target = id;
    targetIdx = tIdx;
}
