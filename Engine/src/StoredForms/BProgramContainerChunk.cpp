// The chunk body of a slot: its settings, its automation entries and the list of its
// instruments (0x36).
#include "Engine/Model/BProgramContainer.h"

#include "Core/BUnicode.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/FileNameRefs.h"
#include "Engine/Serialization/SerArray.h"
#include "gp/Stream.h"

#include <algorithm>

namespace {

// Stores a slot in three parts and reads them back: public parameters, private parameters, and
// children, which are the voice limit, the save settings and the instruments. The fields carry no
// tags, so a reader must take them in the order and width its writer used. The readers check the
// version first, because version 0x50 keeps the save settings inline among the private parameters
// and 0x51 gives them a chunk among the children. Instruments are stored by their position within
// the slot, and context.currentSlot decides which slot they are read into.
constexpr std::uint16_t kVersionInlineSaveSettings = 0x50;
constexpr std::uint16_t kVersionCurrent = 0x51;
constexpr std::uint16_t kInstrumentListChunk = 0x36;

// Accepts exactly 0x50 and 0x51; an older or newer version throws before any field is taken from
// the stream.
void CheckVersion(std::uint16_t version)
{
    if (version != kVersionInlineSaveSettings && version != kVersionCurrent)
        throw SER::BUnknownVersion();
}

} // namespace

// Clearing the flag makes a later PrsSetValues leave the slot alone, so text tags cannot overwrite
// what the chunk supplied.
void BProgramContainer::postRead(std::uint16_t, SER::ReadContext&)
{
    freshForTextTags = false;
}

void BProgramContainer::doWritePubPars(OV::GP::Stream& stream, SER::WriteContext&) const
{
    stream.writeWString(name);
    stream.writeF32(volume);
    stream.writeF32(pan);
    SER::CheckWritable(stream);
}

void BProgramContainer::doWritePrivPars(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    // Must be kEmpty, kSingle or kBank, since doReadPrivPars rejects any other value.
    stream.writeS32(kind);
    stream.writeBoolean(loadPurged);
    stream.writeBoolean(tableOpen);
    stream.writeBoolean(smallRackUnit);
    stream.writeBoolean(auxSendsVisible);
    stream.writeS16(curProgramChangeNum.load(std::memory_order_relaxed));
    BAutomationObject::WriteList(stream, automation, static_cast<std::uint32_t>(automation.Count()), context);
    stream.writeU32(static_cast<std::uint32_t>(GetOutputMask()));
    SER::CheckWritable(stream);
}

void BProgramContainer::doWriteChildren(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    SER::CHUNKED::Write(stream, voiceLimit, context);
    SER::CHUNKED::Write(stream, saveSettings, context);
    SER::CheckWritable(stream);

    context.createChunk(stream, kInstrumentListChunk);
    if (context.singleProgram >= 0) {
        // The selection is an index across all slots and the remainder is the position in this
        // one: with 128 positions per slot, index 130 gives 2.
        const int position = context.singleProgram % kMaxPrograms;
        const BProgram* program = programs[position];
        // A selected position without an instrument has nothing to store.
        stream.writeU16(program != nullptr ? 1 : 0);
        if (program != nullptr) {
            stream.writeS16(static_cast<std::int16_t>(position));
            SER::Write(stream, *program, context);
        }
    } else {
        // The count precedes the entries, so it needs a pass of its own and must use the same null
        // test as the loop below.
        std::uint16_t count = 0;
        for (const BProgram* program : programs)
            count = static_cast<std::uint16_t>(count + (program != nullptr ? 1 : 0));
        stream.writeU16(count);
        for (int position = 0; position < kMaxPrograms; ++position) {
            if (programs[position] == nullptr)
                continue;
            // Storing the position keeps gaps: instruments at 0 and 5 are written as count 2, then
            // 0 and its instrument, then 5 and its instrument.
            stream.writeS16(static_cast<std::int16_t>(position));
            SER::Write(stream, *programs[position], context);
        }
    }
    context.completeChunk(stream, kInstrumentListChunk);
    SER::CheckWritable(stream);
}

void BProgramContainer::doReadPubPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext&)
{
    CheckVersion(version);
    BUnicode::ConvertToPrecomposed(name, stream.readWString());
    volume = stream.readF32();
    pan = stream.readF32();
    SER::CheckReadable(stream);
}

void BProgramContainer::doReadPrivPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context)
{
    CheckVersion(version);
    const std::int32_t storedKind = stream.readS32();
    SER::CheckReadable(stream);
    // Checked before the member is assigned, so a bad value leaves the old kind in place.
    if (storedKind != kEmpty && storedKind != kSingle && storedKind != kBank)
        throw SER::BWrongValue();
    kind = storedKind;
    loadPurged = stream.readBoolean();
    tableOpen = stream.readBoolean();
    smallRackUnit = stream.readBoolean();
    auxSendsVisible = stream.readBoolean();
    curProgramChangeNum.store(stream.readS16(), std::memory_order_relaxed);
    // The 0x50 layout splits the save settings around the automation list: these four come before
    // it and hasBeenSaved after it. Reading them together would put the list out of step.
    if (version == kVersionInlineSaveSettings) {
        SER::ReadBFNOrig(stream, saveSettings.savePath, context);
        saveSettings.saveMode = stream.readS32();
        saveSettings.absolutePaths = stream.readBoolean();
        saveSettings.compressedSamples = stream.readBoolean();
    }
    BAutomationObject::ReadList(stream, automation, context, BAutomationObject::ListSizing::kSmaller);
    if (version == kVersionInlineSaveSettings)
        saveSettings.hasBeenSaved = stream.readBoolean();
    SetOutputMask(stream.readU32());
    SER::CheckReadable(stream);
}

void BProgramContainer::doReadChildren(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context)
{
    CheckVersion(version);
    SER::CHUNKED::Read(stream, voiceLimit, context);
    // For 0x50, doReadPrivPars has already filled saveSettings and no such chunk is expected here.
    if (version == kVersionCurrent)
        SER::CHUNKED::Read(stream, saveSettings, context);
    SER::CheckReadable(stream);

    context.enterChunk(stream, kInstrumentListChunk);
    const std::uint16_t count = stream.readU16();
    SER::CheckReadable(stream);
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::int16_t position = stream.readS16();
        SER::CheckReadable(stream);
        // Only positions of the slot being read: nothing else in the multi may be touched.
        if (position < 0 || position >= kMaxPrograms || context.currentSlot < 0 ||
            context.currentSlot >= BBank::kNumSlots)
            throw SER::BWrongValue();
        // Reverses the remainder taken by the writer: with 128 positions per slot, slot 1 and
        // position 2 give index 130.
        const int programIndex = context.currentSlot * kMaxPrograms + position;
        BProgram* program = context.programFactory(programIndex);
        if (program == nullptr)
            throw SER::BWrongValue();
        SER::Read(stream, *program, context);
    }
    context.leaveChunk(stream, kInstrumentListChunk);
    SER::CheckReadable(stream);
}
