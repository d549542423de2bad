// The chunk body of the multi: its settings, save settings, multi scripts and output
// configuration, the slot list (0x37) and the per-slot routing (0x48, 0x49).
#include "Engine/Model/BBank.h"

#include "Core/BOptions.h"
#include "Core/BString.h"
#include "Core/BUnicode.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/FileNameRefs.h"
#include "Engine/Serialization/SerArray.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// These values pick the layout a stored multi is read with. Routing has its own chunks from 0x73
// on, and save settings and scripts are child chunks from 0x72 on. At 0x71 the outputs stand
// before the slots, at 0x70 after them, and at 0x60 they lie inline in the private parameters. The
// write methods below produce only the layout that is read for 0x73.
constexpr std::uint16_t kVersionInlineOutputs = 0x60;
constexpr std::uint16_t kVersionSlotsFirst = 0x70;
constexpr std::uint16_t kVersionOutputsFirst = 0x71;
constexpr std::uint16_t kVersionChildChunks = 0x72;
constexpr std::uint16_t kVersionRoutingChunks = 0x73;

constexpr std::uint16_t kSlotListChunk = 0x37;
constexpr std::uint16_t kSlotRoutingChunk = 0x48;
constexpr std::uint16_t kSlotOrderChunk = 0x49;
// Taken from the classes themselves, so skipping a chunk by its type and reading it through
// SER::CHUNKED look for the same id.
constexpr std::uint16_t kSlotChunk = BProgramContainer::kChunkType;
constexpr std::uint16_t kOutputConfigurationChunk = BOutputConfiguration::kChunkType;

// The multi chunk stores the first five of its eight script blocks.
constexpr int kStoredScriptBlocks = 5;
// Serves as the count written and as the capacity on reading, so each row of auxSendLevels must
// hold at least four floats.
constexpr int kAuxSends = 4;

// The list is closed: a value between two known versions, such as 0x65, throws as well. Each read
// method calls this first, because the later comparisons with < and >= would otherwise sort an
// unknown version into some layout.
void CheckVersion(std::uint16_t version)
{
    switch (version) {
    case kVersionInlineOutputs:
    case kVersionSlotsFirst:
    case kVersionOutputsFirst:
    case kVersionChildChunks:
    case kVersionRoutingChunks:
        return;
    default:
        throw SER::BUnknownVersion();
    }
}

// Together with SeekTo this allows a chunk to be visited out of file order. A stream without
// storage has no position to return to, so both throw instead of going on.
std::int64_t Position(OV::GP::Stream& stream)
{
    OV::GP::IStorage* storage = stream.getStorage();
    if (storage == nullptr)
        throw SER::BStreamBadRead();
    return storage->getPos64();
}

void SeekTo(OV::GP::Stream& stream, std::int64_t position)
{
    OV::GP::IStorage* storage = stream.getStorage();
    if (storage == nullptr)
        throw SER::BStreamBadRead();
    storage->seek64(position, OV::GP::IStorage::eSeekBegin);
    SER::CheckReadable(stream);
}

// The count is filled in after the values: BeginCount returns the place that PatchCount needs once
// the elements are out. ReadFloatArray is the counterpart.
void WriteFloatArray(OV::GP::Stream& stream, const float* values, int count)
{
    const std::int64_t countPos = SER::ARRAY::BeginCount(stream);
    for (int i = 0; i < count; ++i)
        stream.writeF32(values[i]);
    SER::ARRAY::PatchCount(stream, countPos, static_cast<std::uint32_t>(count));
}

// A counted array of f32 of which at most `capacity` values are taken; the rest is read past.
void ReadFloatArray(OV::GP::Stream& stream, float* values, int capacity)
{
    // The stored count drives the loop, not the capacity, so the stream ends up behind the whole
    // array. With a count of 6 and a capacity of 4, six floats are read and four kept; with a
    // count of 2, values[2] and values[3] stay as they were.
    const std::uint32_t count = SER::ARRAY::ReadCount(stream, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        const float value = stream.readF32();
        if (i < static_cast<std::uint32_t>(capacity))
            values[i] = value;
    }
}

void WriteIntArray(OV::GP::Stream& stream, const std::int32_t* values, int count)
{
    const std::int64_t countPos = SER::ARRAY::BeginCount(stream);
    for (int i = 0; i < count; ++i)
        stream.writeS32(values[i]);
    SER::ARRAY::PatchCount(stream, countPos, static_cast<std::uint32_t>(count));
}

void ReadIntArray(OV::GP::Stream& stream, std::int32_t* values, int capacity)
{
    // Works as ReadFloatArray does: surplus entries are consumed and dropped, and a short array
    // leaves the tail of values untouched. Callers must therefore have usable contents in values
    // beforehand.
    const std::uint32_t count = SER::ARRAY::ReadCount(stream, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t value = stream.readS32();
        if (i < static_cast<std::uint32_t>(capacity))
            values[i] = value;
    }
}

} // namespace

void BBank::preWrite(SER::WriteContext&)
{
    // Done here because the write methods are const and store the order rows as they stand.
    uiInfo.ValidateReorderMatrix();
    // Each stored block with a script text takes its running parser's values; a block whose
    // script never compiled keeps the list it holds.
    for (int i = 0; i < kStoredScriptBlocks; ++i) {
        const BScriptParser* parser = scriptParsers[i];
        if (parser != nullptr && !parser->IsEmpty() && scriptPars[i].source.Length() > 0)
            parser->ExportPersistentVariables(scriptPars[i].persistentVariables, false);
    }
}

void BBank::doWritePubPars(OV::GP::Stream& stream, SER::WriteContext&) const
{
    // doReadPubPars reads these four fields in the same sequence with no tags between them.
    // Changing one side alone shifts every field behind the change.
    stream.writeF32(masterVolume);
    stream.writeF32(masterTune);
    stream.writeS32(masterTempo);
    stream.writeWString(soundInfo.m_strName);
    SER::CheckWritable(stream);
}

void BBank::doWritePrivPars(OV::GP::Stream& stream, SER::WriteContext&) const
{
    // Only the three flags go here. Mute, solo, channels, sends and display order follow as chunks
    // from writeMidiAudioRouting, which is why doReadPrivPars returns after three booleans for
    // 0x73.
    stream.writeBoolean(uiInfo.loadPurged);
    stream.writeBoolean(uiInfo.showMultiScript);
    stream.writeBoolean(syncToExtTempo);
    SER::CheckWritable(stream);
}

void BBank::doWriteChildren(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    // The sequence is the one doReadChildren expects. The outputs must stand before the slot list,
    // since they have to be in place when slots are read, and the routing must come after it,
    // since its reader needs the slot map that reading the list fills.
    SER::CHUNKED::Write(stream, saveSettings, context);
    for (int i = 0; i < kStoredScriptBlocks; ++i)
        SER::CHUNKED::Write(stream, scriptPars[i], context);
    SER::CHUNKED::Write(stream, outputConfiguration, context);
    writeSlotList(stream, context);
    writeMidiAudioRouting(stream, context);
    SER::CheckWritable(stream);
}

void BBank::writeSlotList(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    std::vector<bool> present(kNumSlots, false);
    // A singleProgram of zero or more limits the list to the slot holding that program; a negative
    // one stores the whole multi. Index 2 * kProgramsPerSlot + 3, for instance, gives slot 2,
    // provided a slot holds more than three programs. In this branch a container is stored
    // whatever its kind, while the full list leaves out empty ones.
    if (context.singleProgram >= 0) {
        if (context.singleProgram >= kNumProgramIndices)
            throw SER::BWrongValue();
        const int slot = context.singleProgram / kProgramsPerSlot;
        present[static_cast<std::size_t>(slot)] = slots[slot] != nullptr;
    } else {
        for (int s = 0; s < kNumSlots; ++s)
            present[static_cast<std::size_t>(s)] = slots[s] != nullptr && slots[s]->kind != BProgramContainer::kEmpty;
    }
    context.createChunk(stream, kSlotListChunk);
    // The presence bits come first and the chunks follow in ascending slot order. The reader has
    // only the bits to tell which slot a chunk belongs to, so both must come from the same vector.
    SER::ARRAY::WritePresence(stream, present);
    for (int s = 0; s < kNumSlots; ++s)
        if (present[static_cast<std::size_t>(s)])
            SER::CHUNKED::Write(stream, *slots[s], context);
    context.completeChunk(stream, kSlotListChunk);
}

void BBank::writeMidiAudioRouting(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    context.createChunk(stream, kSlotRoutingChunk);
    // Every slot is written, also those missing from the slot list, so the position in this chunk
    // is the slot index. The reader depends on that when it looks up slotMap.
    for (int s = 0; s < kNumSlots; ++s) {
        stream.writeS16(midiChannels[s]);
        stream.writeBoolean(slotFlags[s].mute != 0);
        stream.writeBoolean(slotFlags[s].solo != 0);
        WriteFloatArray(stream, auxSendLevels[s], kAuxSends);
    }
    context.completeChunk(stream, kSlotRoutingChunk);

    context.createChunk(stream, kSlotOrderChunk);
    for (int row = 0; row < UIInfo::kRows; ++row)
        WriteIntArray(stream, uiInfo.order[row], UIInfo::kPerRow);
    context.completeChunk(stream, kSlotOrderChunk);
}

void BBank::doReadPubPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext&)
{
    CheckVersion(version);
    masterVolume = stream.readF32();
    masterTune = stream.readF32();
    masterTempo = stream.readS32();
    // The name is held back until the stream has been checked, and then goes through SetName
    // instead of straight into soundInfo.
    const std::string storedName = stream.readWString();
    SER::CheckReadable(stream);
    SetName(storedName);
}

void BBank::doReadPrivPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context)
{
    CheckVersion(version);
    uiInfo.loadPurged = stream.readBoolean();
    uiInfo.showMultiScript = stream.readBoolean();
    syncToExtTempo = stream.readBoolean();
    if (version >= kVersionRoutingChunks) {
        SER::CheckReadable(stream);
        return;
    }

    // The routing inline, slot by slot; counts bound the loops, capacities bound what is taken.
    const std::uint32_t channels = SER::ARRAY::ReadCount(stream, 2);
    // Only the channels carry a count. The mute and solo flags after them are always kNumSlots
    // booleans each, so those loops take their bound from the constant.
    for (std::uint32_t s = 0; s < channels; ++s) {
        const std::int16_t channel = stream.readS16();
        if (s < static_cast<std::uint32_t>(kNumSlots))
            midiChannels[s] = channel;
    }
    for (int s = 0; s < kNumSlots; ++s)
        slotFlags[s].mute = stream.readBoolean() ? 1 : 0;
    for (int s = 0; s < kNumSlots; ++s)
        slotFlags[s].solo = stream.readBoolean() ? 1 : 0;
    for (int s = 0; s < kNumSlots; ++s)
        ReadFloatArray(stream, auxSendLevels[s], kAuxSends);
    for (int row = 0; row < UIInfo::kRows; ++row)
        ReadIntArray(stream, uiInfo.order[row], UIInfo::kPerRow);

    // Before 0x72 the save settings and the five script blocks are bare bodies inside this block.
    // From 0x72 on doReadChildren reads them as chunks, so a version must be handled in exactly
    // one of the two places.
    if (version < kVersionChildChunks) {
        SER::ReadBFNOrig(stream, saveSettings.savePath, context);
        saveSettings.saveMode = stream.readS32();
        saveSettings.absolutePaths = stream.readBoolean();
        saveSettings.compressedSamples = stream.readBoolean();
        for (int i = 0; i < kStoredScriptBlocks; ++i)
            SER::Read(stream, scriptPars[i], context);
    }
    // An exact comparison, because 0x60 is the only version with inline outputs; 0x70 and later
    // keep them in a chunk of their own.
    if (version == kVersionInlineOutputs) {
        if (context.skipOutputConfiguration) {
            // A bare body cannot be skipped by length: read it into a scratch configuration.
            auto scratch = std::make_unique<BOutputConfiguration>();
            SER::Read(stream, *scratch, context);
        } else {
            SER::Read(stream, outputConfiguration, context);
        }
    }
    SER::CheckReadable(stream);
}

void BBank::doReadChildren(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context)
{
    CheckVersion(version);
    // Either way exactly one output chunk is consumed, so the cases below can count on the stream
    // position whether or not the caller wants the stored outputs.
    auto readOutputs = [&] {
        if (context.skipOutputConfiguration)
            context.skipChunk(stream, kOutputConfigurationChunk);
        else
            SER::CHUNKED::Read(stream, outputConfiguration, context);
    };
    switch (version) {
    case kVersionRoutingChunks:
    case kVersionChildChunks:
        SER::CHUNKED::Read(stream, saveSettings, context);
        for (int i = 0; i < kStoredScriptBlocks; ++i)
            SER::CHUNKED::Read(stream, scriptPars[i], context);
        readOutputs();
        readSlotList(stream, version, context);
        if (version == kVersionRoutingChunks)
            readMidiAudioRouting(stream, version, context);
        break;
    case kVersionOutputsFirst:
        readOutputs();
        readSlotList(stream, version, context);
        break;
    case kVersionSlotsFirst: {
        // The outputs stand after the slots but must be in place before any slot is read.
        const std::int64_t slotListStart = Position(stream);
        context.skipChunk(stream, kSlotListChunk);
        readOutputs();
        SeekTo(stream, slotListStart);
        readSlotList(stream, version, context);
        context.skipChunk(stream, kOutputConfigurationChunk);
        break;
    }
    default:
        // Only 0x60 gets here, as CheckVersion has refused everything unknown. Its outputs were
        // already read with the private parameters.
        readSlotList(stream, version, context);
        break;
    }
    SER::CheckReadable(stream);
}

void BBank::readSlotList(OV::GP::Stream& stream, std::uint16_t, SER::ReadContext& context)
{
    context.enterChunk(stream, kSlotListChunk);
    const std::vector<bool> stored = SER::ARRAY::ReadPresence(stream, kNumSlots);
    SER::CheckReadable(stream);
    int announced = 0;
    for (bool bit : stored)
        announced += bit ? 1 : 0;
    if (SER::ProgressObserver* observer = context.progressObserver())
        observer->bankStarted(BString(GetName().c_str()), announced);

    // Stored slots go to the free live slots in order, keeping their gaps; occupied live slots
    // are passed over (merging into a multi that already holds instruments).
    int read = 0;
    // s walks the stored slots and d the live ones. Both advance on a free live slot even when
    // nothing is stored at s, which keeps the gaps. With slots 0 and 2 stored and only live slot 0
    // occupied, 0 goes to 1, the gap falls on 2, and 2 goes to 3.
    int s = 0;
    int d = 0;
    // The slots read bring their kinds, also when a read fails half-way.
    struct RefreshAtEnd {
        BBank& bank;
        ~RefreshAtEnd() { bank.RefreshOccupancy(); }
    } refresh{*this};
    while (s < kNumSlots && d < kNumSlots) {
        BProgramContainer* live = slots[d];
        if (live == nullptr || live->kind != BProgramContainer::kEmpty) {
            ++d;
            continue;
        }
        if (stored[static_cast<std::size_t>(s)]) {
            // Set before the read, so that code reading the container's contents finds the live
            // slot in the context and not the stored index.
            context.currentSlot = d;
            context.currentGroupIndex = -1;
            SER::CHUNKED::Read(stream, *live, context);
            // readMidiAudioRouting uses this entry to send the routing of stored slot s to the
            // place its instrument went to.
            context.slotMap[s] = d;
            ++read;
        }
        ++s;
        ++d;
    }
    // The live slots ran out before the stored ones. The remaining chunks are skipped one by one
    // so that the stream stands at the end of the list, and slotsLeftOver tells the caller that
    // instruments were dropped.
    if (read < announced) {
        context.slotsLeftOver = 1;
        for (int i = read; i < announced; ++i)
            context.skipChunk(stream, kSlotChunk);
    }
    context.leaveChunk(stream, kSlotListChunk);
}

void BBank::readMidiAudioRouting(OV::GP::Stream& stream, std::uint16_t, SER::ReadContext& context)
{
    context.enterChunk(stream, kSlotRoutingChunk);
    bool moved = false;
    for (int i = 0; i < kNumSlots; ++i) {
        const std::int16_t channel = stream.readS16();
        const bool mute = stream.readBoolean();
        const bool solo = stream.readBoolean();
        float sends[kAuxSends];
        // The map comes from readSlotList, so the slot list must be read first. A target out of
        // range means that no instrument was placed for this index; its values are still read, to
        // keep the stream in step, and then dropped.
        const int target = context.slotMap[i];
        const bool mapped = target >= 0 && target < kNumSlots;
        // Starts from the live levels because ReadFloatArray leaves entries beyond the stored
        // count alone. If only two sends are stored, sends 2 and 3 keep their present values
        // instead of becoming undefined.
        if (mapped)
            std::copy(std::begin(auxSendLevels[target]), std::end(auxSendLevels[target]), sends);
        ReadFloatArray(stream, sends, kAuxSends);
        if (!mapped)
            continue;
        midiChannels[target] = channel;
        slotFlags[target].mute = mute ? 1 : 0;
        slotFlags[target].solo = solo ? 1 : 0;
        std::copy(std::begin(sends), std::end(sends), auxSendLevels[target]);
        // One mapped slot with a new index is enough to give up the stored order. Unmapped slots
        // do not count, as they never reach this line.
        moved = moved || target != i;
    }
    context.leaveChunk(stream, kSlotRoutingChunk);
    SER::CheckReadable(stream);

    // Slots that moved keep the live display order: the stored one would describe other slots.
    if (moved) {
        context.skipChunk(stream, kSlotOrderChunk);
        return;
    }
    context.enterChunk(stream, kSlotOrderChunk);
    for (int row = 0; row < UIInfo::kRows; ++row)
        ReadIntArray(stream, uiInfo.order[row], UIInfo::kPerRow);
    context.leaveChunk(stream, kSlotOrderChunk);
}

void BBank::postRead(std::uint16_t, SER::ReadContext&)
{
    appliedMasterVolume = masterVolume;
    // The master controls belong to the user's set-up, not to the file.
    masterVolume = BOptions::masterVolume;
    // Has to follow the assignment from BOptions, so that the applied volume matches the one now
    // in force and not the one from the file.
    appliedMasterVolume = masterVolume;
    masterTune = BOptions::masterTune;
    // Both read paths copy order values from the file unchecked, so the matrix is validated here,
    // before the template and mute updates run.
    uiInfo.ValidateReorderMatrix();
    UpdateTemplates(false, false, true, -1, -1, true);
    UpdateMuteState();
}
