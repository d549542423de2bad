// Chunk body of a zone: the public mapping and sample reference, the private editor state and
// level envelopes, and the children (loops, quick-browse data, the sample with its slices).
#include "Engine/Model/BZone.h"

#include "Core/BOptions.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleSettings.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/FileNameRefs.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/SerArray.h"
#include "Engine/Serialization/WriteContext.h"
#include "Serialization/FieldBlock.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint16_t kSampleChunkId = 0x35;
// Struct versions this reader accepts: 146..154 without 150.
constexpr std::uint16_t kOldestVersion = 146;
constexpr std::uint16_t kMissingVersion = 150;
// From here on the slices carry their exact positions.
constexpr std::uint16_t kFirstExactSlicesVersion = 148;
// From here on the sample reference carries the container offset as its value.
constexpr std::uint16_t kFirstValueRefVersion = 151;
// From here on the zone stores the user-zone fields and hasSample.
constexpr std::uint16_t kFirstUserZoneVersion = 154;
constexpr std::uint16_t kFirstQuickBrowseVersion = 152;
// SetSample's answer when the user chose not to continue loading.
constexpr int kSetSampleUserAbort = 5;

void CheckVersion(std::uint16_t version)
{
    if (version < kOldestVersion || version > BZone::kStructVersion || version == kMissingVersion)
        throw SER::BUnknownVersion();
}

void CheckGridMode(std::int32_t mode)
{
    if (mode < BZone::gridModeNone || mode > BZone::gridModeAuto)
        throw SER::BWrongValue();
}

const boost::posix_time::ptime& Epoch()
{
    static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    return epoch;
}

boost::posix_time::ptime ToTimeStamp(std::int64_t seconds)
{
    if (seconds == 0)
        return boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    return Epoch() + boost::posix_time::seconds(seconds);
}

std::int64_t ToSeconds(const boost::posix_time::ptime& t)
{
    if (t.is_special())
        return 0;
    return (t - Epoch()).total_seconds();
}

// The zone's index in its instrument; a zone being read is normally the one just added.
int IndexOf(const BProgram& program, const BZone* zone) noexcept
{
    for (int i = program.GetNumZones() - 1; i >= 0; --i)
        if (program.GetZone(i) == zone)
            return i;
    return -1;
}

} // namespace

void BZone::preWrite(SER::WriteContext& /*context*/)
{
    if (ignored)
        purged = false;
    // Written only when it changes: a line written to goes back to memory, and saving a large
    // instrument is bound by its zones' lines.
    if (hasSample != (sample != nullptr))
        hasSample = sample != nullptr;
}

void BZone::doWritePubPars(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    SER::FieldBlock<48> block(stream);
    block.writeS32(sampleStart);
    block.writeS32(sampleEnd);
    block.writeS32(sampleStartModRange);
    block.writeS16(lowVelocity);
    block.writeS16(highVelocity);
    block.writeS16(lowKey);
    block.writeS16(highKey);
    block.writeS16(fadeLowVelo);
    block.writeS16(fadeHighVelo);
    block.writeS16(fadeLowKey);
    block.writeS16(fadeHighKey);
    block.writeS16(rootKey);
    block.writeF32(zoneVolume);
    block.writeF32(zonePan);
    block.writeF32(zoneTune);
    block.writeBoolean(userZone);
    const bool withSample = hasSample && sample != nullptr;
    block.writeBoolean(withSample);
    block.writeS32(userZone ? owningScriptSlot : -1);
    block.flush(stream);
    if (!withSample)
        return;
    const BSampleSettings& settings = sample->settings;
    const std::int64_t container = std::clamp<std::int64_t>(settings.fileStartOffset, 0, INT32_MAX);
    const int value = static_cast<int>(container);
    SER::WriteFNSample(stream, sample->fileName, ToTimeStamp(sample->fileTime), value, context);
    // Stored as it is unless the offset is clamped or the format unknown: a copy would also copy
    // the block-offset table of compressed samples.
    if (settings.infoValid && container == std::max<std::int64_t>(settings.fileStartOffset, 0)) {
        settings.Store(stream);
        return;
    }
    BSampleSettings format = settings;
    if (!format.infoValid) {
        // Loaded without a known format: store its shape; the reader then trusts the file's header.
        format.dataType = -1;
        format.sampleRate = sample->sampleRate;
        format.numChannels = sample->numChannels;
        format.numFrames = sample->numFrames;
    }
    format.fileStartOffset = container;
    format.Store(stream);
}

void BZone::doWritePrivPars(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    CheckGridMode(gridMode);
    SER::FieldBlock<96> block(stream);
    block.writeS32(morphGroupIdx);
    block.writeS32(gridMode);
    block.writeU8(fixedUnitNum);
    block.writeU8(fixedUnitDenom);
    block.writeU8(measureNum);
    block.writeU8(measureDenom);
    block.writeF32(tempoScaling);
    block.writeF32(slicerSens);
    block.writeBoolean(isReferenceZone);
    block.writeBoolean(selected);
    block.writeS32(zoomScaleX);
    block.writeF32(zoomScaleY);
    block.writeS16(selectedLoopIdx);
    block.writeS16(zleIdxDisplayed);
    block.writeS32(grooveBoxID);
    block.writeS32(kettlorMapPos);
    block.writeS32(kettlorMapPosGrabStart);
    block.writeU8(curEditorTab);
    block.writeBoolean(purged);
    block.writeU64(lastPlayed);
    // From the zone's mask: an envelope not stored is not read at all. The mask is the presence
    // bitmap itself, envelope i in bit i % 8 of byte i / 8.
    static_assert(kNumLevelEnvs == 16);
    const std::uint16_t stored = StoredLevelEnvs();
    block.writeU8(static_cast<std::uint8_t>(stored & 0xffu));
    block.writeU8(static_cast<std::uint8_t>(stored >> 8));
    if (stored != 0) {
        block.flush(stream);
        for (int i = 0; i < kNumLevelEnvs; ++i)
            if ((stored >> i & 1u) != 0)
                SER::Write(stream, levelEnvs[i], context);
    }
    block.writeF32(waveView.value1);
    block.writeF32(waveView.value2);
    block.writeBoolean(waveView.flag);
    block.writeS32(waveView.value3);
    block.writeF32(waveView.value4);
    block.writeF32(waveView.value5);
    block.writeS32(waveView.value6);
    block.writeS32(context.keepUniqueIds ? uniqueID : -1);
    block.flush(stream);
}

void BZone::doWriteChildren(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    SER::CHUNKED::WriteLoopArray(stream, loops, loopsOn, context);
    const bool little = stream.getByteOrder() == OV::GP::Endian::eLittleEndian;
    if (little) {
        // The quick-browse chunk as CHUNKED::Write makes it, its length known: id, length,
        // plain-body flag, version, value. Every zone has one, and the generic form's chunk
        // bookkeeping and calls were most of the cost of its thirteen bytes.
        static_assert(std::endian::native == std::endian::little);
        constexpr std::uint64_t kQuickBrowseHead = std::uint64_t{QuickBrowseData::kChunkId} | std::uint64_t{7} << 16 |
                                                   std::uint64_t{QuickBrowseData::kStructVersion} << 56;
        SER::PutLowBytes(stream, kQuickBrowseHead, 8);
        SER::PutLowBytes(stream, static_cast<std::uint64_t>(QuickBrowseData::kStructVersion) >> 8 |
                                     std::uint64_t{static_cast<std::uint32_t>(quickBrowse.value)} << 8,
                         5);
    } else {
        SER::CHUNKED::Write(stream, quickBrowse, context);
    }
    if (!(hasSample && sample != nullptr))
        return;
    if (little && sample->editSourceName.IsEmpty() && sampleInfo.GetNumSlices() == 0) {
        // The sample chunk of a sample without an edit source and slices, as the general form
        // below writes it: id, length 12, plain-body flag, version, modified, no edit source
        // (-1), no slices (0). BSample writes no more than that (no preWrite, postWrite or
        // structured body; its pool item adds none).
        constexpr std::uint64_t kHead = std::uint64_t{kSampleChunkId} | std::uint64_t{12} << 16 |
                                        std::uint64_t{BSample::kStructVersion} << 56;
        SER::PutLowBytes(stream, kHead, 8);
        SER::PutLowBytes(stream,
                         std::uint64_t{BSample::kStructVersion} >> 8 | std::uint64_t{sample->modified ? 1u : 0u} << 8 |
                             std::uint64_t{0xffffffffu} << 16,
                         8);
        SER::PutLowBytes(stream, 0, 2);
        return;
    }
    context.createChunk(stream, kSampleChunkId);
    SER::Write(stream, *sample, context);
    sampleInfo.StoreSlices(stream, true);
    context.completeChunk(stream, kSampleChunkId);
}

void BZone::doReadPubPars(OV::GP::Stream& stream, std::uint16_t v, SER::ReadContext& context)
{
    CheckVersion(v);
    version = v;
    sampleStart = stream.readS32();
    sampleEnd = stream.readS32();
    sampleStartModRange = stream.readS32();
    lowVelocity = stream.readS16();
    highVelocity = stream.readS16();
    lowKey = stream.readS16();
    highKey = stream.readS16();
    fadeLowVelo = stream.readS16();
    fadeHighVelo = stream.readS16();
    fadeLowKey = stream.readS16();
    fadeHighKey = stream.readS16();
    rootKey = stream.readS16();
    zoneVolume = stream.readF32();
    zonePan = stream.readF32();
    zoneTune = stream.readF32();
    if (v >= kFirstUserZoneVersion) {
        userZone = stream.readBoolean();
        hasSample = stream.readBoolean();
        owningScriptSlot = stream.readS32();
    }

    BFileName file;
    boost::posix_time::ptime timeStamp(boost::posix_time::not_a_date_time);
    SER::eLoadRequirement requirement = SER::eLoadRequirementNone;
    BSampleSettings format;
    bool haveReference = false;
    if (v < kFirstValueRefVersion) {
        SER::ReadFNSample(stream, file, timeStamp, requirement, context);
        format.Retrieve(stream, v);
        haveReference = true;
    } else if (hasSample) {
        int value = 0;
        SER::ReadFNSample(stream, file, timeStamp, value, requirement, context);
        format.Retrieve(stream, v);
        format.fileStartOffset = value;
        format.dataOffset += value;
        haveReference = true;
    }
    SER::CheckReadable(stream);
    if (!haveReference)
        return;

    // Set by the missing-sample search or an import: 3 and above mean "go on without it".
    if (requirement >= SER::eLoadRequirementThree) {
        purged = true;
        ignored = true;
        requirement = SER::eLoadRequirementOne;
    }
    if (file.IsEmpty())
        return;
    BEngine* engine = context.engine;
    BProgram* program = engine != nullptr ? engine->GetProgram(context.currentProgramIndex) : nullptr;
    const int zoneIdx = program != nullptr ? IndexOf(*program, this) : -1;
    if (zoneIdx < 0)
        return;
    const bool background = context.deferSampleLoading || BOptions::loadSamplesInBackground || purged;
    const BSampleSettings* given = requirement == SER::eLoadRequirementOne && format.infoValid ? &format : nullptr;
    // The stored time is set below, so SetSample need not look at the file for one.
    const int result = engine->SetSample(context.currentProgramIndex, zoneIdx, file, background, true, given,
                                         nullptr, !context.readingZoneList, false);
    if (result == kSetSampleUserAbort)
        throw SER::BUserAbort();
    if (result == BEngine::kOk && sample != nullptr)
        sample->fileTime = ToSeconds(timeStamp);
}

void BZone::doReadPrivPars(OV::GP::Stream& stream, std::uint16_t v, SER::ReadContext& context)
{
    CheckVersion(v);
    morphGroupIdx = stream.readS32();
    const std::int32_t mode = stream.readS32();
    SER::CheckReadable(stream);
    CheckGridMode(mode);
    gridMode = mode;
    fixedUnitNum = stream.readU8();
    fixedUnitDenom = stream.readU8();
    measureNum = stream.readU8();
    measureDenom = stream.readU8();
    tempoScaling = stream.readF32();
    slicerSens = stream.readF32();
    isReferenceZone = stream.readBoolean();
    selected = stream.readBoolean();
    zoomScaleX = stream.readS32();
    zoomScaleY = stream.readF32();
    selectedLoopIdx = stream.readS16();
    zleIdxDisplayed = stream.readS16();
    grooveBoxID = stream.readS32();
    kettlorMapPos = stream.readS32();
    kettlorMapPosGrabStart = stream.readS32();
    curEditorTab = stream.readU8();
    purged = stream.readBoolean();
    lastPlayed = stream.readU64();
    const std::vector<bool> present = SER::ARRAY::ReadPresence(stream, kNumLevelEnvs);
    SER::CheckReadable(stream);
    for (int i = 0; i < kNumLevelEnvs; ++i) {
        if (present[static_cast<std::size_t>(i)])
            SER::Read(stream, levelEnvs[i], context);
        else
            levelEnvs[i].ClearCurve();
    }
    if (v >= 147) {
        waveView.value1 = stream.readF32();
        waveView.value2 = stream.readF32();
    }
    if (v >= 149) {
        waveView.flag = stream.readBoolean();
        waveView.value3 = stream.readS32();
        waveView.value4 = stream.readF32();
        waveView.value5 = stream.readF32();
    }
    if (v >= 153)
        waveView.value6 = stream.readS32();
    uniqueID = stream.readS32();
    if (waveView.value6 <= 1)
        waveView.flag = false;
}

void BZone::doReadChildren(OV::GP::Stream& stream, std::uint16_t v, SER::ReadContext& context)
{
    CheckVersion(v);
    SER::CHUNKED::ReadLoopArray(stream, loops, context);
    if (v >= kFirstQuickBrowseVersion)
        SER::CHUNKED::Read(stream, quickBrowse, context);
    if (!hasSample)
        return;
    if (sample == nullptr) {
        // The sample could not be loaded; its stored details have nowhere to go.
        context.skipChunk(stream, kSampleChunkId);
        return;
    }
    const std::uint32_t length = context.enterChunk(stream, kSampleChunkId);
    SER::CheckReadable(stream);
    OV::GP::IStorage* storage = stream.getStorage();
    const std::int64_t bodyStart = storage->getPos64();
    SER::Read(stream, *sample, context);
    sampleInfo.RetrieveSlices(stream, v >= kFirstExactSlicesVersion);
    SER::CheckReadable(stream);
    // An empty slice list used to be followed by a covered length that no reader consumed;
    // continue after the chunk so such a word does not shift what follows.
    const std::int64_t bodyEnd = bodyStart + static_cast<std::int64_t>(length);
    if (storage->getPos64() < bodyEnd) {
        storage->seek64(bodyEnd, OV::GP::IStorage::eSeekBegin);
        SER::CheckReadable(stream);
    }
    context.leaveChunk(stream, kSampleChunkId);
}

void BZone::ClampPlayedRange(int frames) noexcept
{
    // 64-bit: markers come from files and may sit anywhere in the int32 range.
    const std::int64_t f = frames;
    std::int64_t start = sampleStart;
    std::int64_t end = sampleEnd;
    if (start < 0)
        start = 0;
    if (start + kMinPlayFrames >= f + end)
        start = f + end - kMinPlayFrames;
    if (end > 0)
        end = 0;
    if (f + end < start + kMinPlayFrames)
        end = start + kMinPlayFrames - f;
    // The steps above leave a range outside the sample for samples shorter than the minimum and
    // for a positive end near the sample's end; playback needs start >= 0, end <= 0 and
    // start <= frames + end.
    if (f < kMinPlayFrames) {
        start = 0;
        end = 0;
    } else {
        end = std::clamp<std::int64_t>(end, kMinPlayFrames - f, 0);
        start = std::clamp<std::int64_t>(start, 0, f + end - kMinPlayFrames);
    }
    sampleStart = effectiveStart = static_cast<std::int32_t>(start);
    sampleEnd = effectiveEnd = static_cast<std::int32_t>(end);
    displayedModRange = sampleStartModRange;
}

void BZone::postRead(std::uint16_t /*version*/, SER::ReadContext& context)
{
    if (sample == nullptr)
        return;
    PrepareSlices(true);
    CheckLoops();
    ClampPlayedRange(sample->GetNumFrames(false));
    if (SER::ProgressObserver* progress = context.progressObserver())
        progress->zoneFinished();
    if (SER::UserAbortRequest* abort = context.abortRequest(); abort != nullptr && abort->userWantsAbort())
        throw SER::BUserAbort();
}
