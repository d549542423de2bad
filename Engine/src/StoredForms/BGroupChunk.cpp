// The group's chunk body: private, public and children sections of versions 0x90..0x95.
#include "Engine/Model/BGroup.h"

#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/SerArray.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/Stream.h"

#include <algorithm>

namespace {

// Lowest version the read methods accept. Each constant below is the first version whose private
// section holds the field, which is why doReadPrivPars tests with >= and a field stays in the
// layout once it has been added.
constexpr std::uint16_t kOldestVersion = 0x90;
// The versions that changed what the private section holds after the automation list.
constexpr std::uint16_t kVersionPartitionIdx = 0x91; // 145: outputPartitionIdx
constexpr std::uint16_t kVersionGroupFlags = 0x92;   // 146: groupFlag, invertPan
constexpr std::uint16_t kVersionDynamics = 0x93;     // 147: useGroupDynamics
constexpr std::uint16_t kVersionValues = 0x94;       // 148: unnamed values 1 and 2
constexpr std::uint16_t kVersionByte = 0x95;         // 149: unnamed value 3

// Id of the chunk that wraps the presence byte and the start criteria. Writer and reader both pass
// it when opening and closing, so it has to stay the same for stored groups to load.
constexpr std::uint16_t kStartCriteriaListId = 0x38;

// Each routing channel is stored as a counted u8 array of its eight bytes.
constexpr std::uint32_t kRoutingChannelBytes = 8;
// Output indexes above this (insert-bus outputs) have no partition mask.
constexpr std::int32_t kMaxMaskedOutput = 1023;

// Accepts 0x90 up to kStructVersion, both included; 0x8F throws. The sections carry no field
// names, so a layout this code does not know has to be refused before the first byte is read.
void checkVersion(std::uint16_t version)
{
    if (version < kOldestVersion || version > BGroup::kStructVersion)
        throw SER::BUnknownVersion();
}

// Shared by writer and reader, so that a quality the reader would refuse cannot be saved in the
// first place. Valid values are 0 to kMaxInterpolationQuality inclusive.
void checkInterpQuality(std::int32_t quality)
{
    if (quality < 0 || quality > BGroup::kMaxInterpolationQuality)
        throw SER::BWrongValue();
}

// Null when there is no engine; callers also test the result, because an engine may have no bank
// to give.
const BBank* bankOf(const BEngine* engine) noexcept { return engine != nullptr ? engine->GetBank() : nullptr; }

// The partition in a form that survives changes of the output configuration; -1 when there is
// none to give (no partition index, an insert-bus output, no multi to ask).
std::int32_t outputMaskOf(std::int32_t output, const BBank* bank) noexcept
{
    // Output 1023 is still looked up, while 1024 and everything above give -1. The null test has
    // to come before the call on the bank.
    if (output < 0 || output > kMaxMaskedOutput || bank == nullptr)
        return -1;
    return bank->GetOutputMaskFromPartitionIdx(output);
}

// The criterion a clear presence bit stands for.
void resetStartCriterion(BParStartCriteria& criterion) noexcept
{
    // Mode 0 is what doWriteChildren takes as absent, so a criterion reset here is left out again
    // by the next save. The other values are therefore fixed defaults, not data from the stream.
    criterion.mode = 0;
    criterion.combineWithNext = BParStartCriteria::combineAnd;
    criterion.keyLow = 24;
    criterion.keyHigh = 24;
    criterion.controller = 1;
    criterion.controllerLow = 0;
    criterion.controllerHigh = 64;
    criterion.cycleClass = 0;
    criterion.sliceZone = -1;
    criterion.slice = -1;
    criterion.sequencerOnly = false;
}

} // namespace

// Writes plain values one after the other without tags or lengths. The order and the width of each
// field must match doReadPubPars exactly; a field added to one side alone would shift all that
// follow it.
void BGroup::doWritePubPars(OV::GP::Stream& stream, SER::WriteContext&) const
{
    // Tested before the first write, so a bad quality throws while nothing of this section is in
    // the stream yet.
    checkInterpQuality(interpolationQuality);
    stream.writeWString(name);
    stream.writeF32(volume);
    stream.writeF32(pan);
    stream.writeF32(tune);
    stream.writeBoolean(keyTracking);
    stream.writeBoolean(reverse);
    stream.writeBoolean(releaseTrigger);
    stream.writeBoolean(releaseTriggerNoteMonophonic);
    stream.writeS32(releaseTriggerCounter);
    stream.writeS16(midiChannel);
    stream.writeS32(voiceGroup);
    stream.writeS32(fxSplitPoint);
    stream.writeBoolean(muted);
    stream.writeBoolean(soloed);
    stream.writeS32(interpolationQuality);
}

// Fills the members directly as the values arrive. An exception part of the way through leaves the
// group with some new and some old values, so a caller must not go on using it as if it were
// unchanged.
void BGroup::doReadPubPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext&)
{
    checkVersion(version);
    name = stream.readWString();
    volume = stream.readF32();
    pan = stream.readF32();
    tune = stream.readF32();
    keyTracking = stream.readBoolean();
    reverse = stream.readBoolean();
    releaseTrigger = stream.readBoolean();
    releaseTriggerNoteMonophonic = stream.readBoolean();
    releaseTriggerCounter = stream.readS32();
    midiChannel = stream.readS16();
    voiceGroup = stream.readS32();
    fxSplitPoint = stream.readS32();
    muted = stream.readBoolean();
    soloed = stream.readBoolean();
    // Read into a local first, so that a refused value never reaches the member.
    const std::int32_t quality = stream.readS32();
    checkInterpQuality(quality);
    interpolationQuality = quality;
    // Time-machine-pro groups of this version could be saved with a tuning the machine cannot
    // play; the source mode is known because the private section is read first.
    if (version == kVersionPartitionIdx && srcMode.mode == BParSrcMode::srcTimeMachinePro)
        tune = std::clamp(tune, 0.25f, 4.0f);
}

// Writes the newest layout only, with no version tests. The fields after the automation list stand
// in the order in which the versions added them, and the output mask closes the section in every
// version.
void BGroup::doWritePrivPars(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    // One matrix per width, and a matrix of width n has n channels. Widths 1 to 3 alone give 1 + 2
    // + 3 = 6 channels, each a four-byte count followed by eight bytes, 72 bytes in all.
    for (int width = 1; width <= BGroupOutputRoutingSet::kMaxWidth; ++width) {
        const BGroupOutputRoutingBase* matrix = routing.Get(width);
        for (int channel = 0; channel < width; ++channel) {
            stream.writeU32(kRoutingChannelBytes);
            stream.writeRaw(matrix->GetChannel(channel)->bytes, kRoutingChannelBytes);
        }
    }
    stream.writeBoolean(selectedForEdit);
    stream.writeBoolean(selectedInGroupEditor);
    stream.writeBoolean(zonesVisibleInMapList);
    stream.writeS32(drumCellColour);
    stream.writeS32(drumCellLowKey);
    stream.writeS32(drumCellHighKey);
    stream.writeBoolean(fxBeingEdited);
    stream.writeS32(idxFXBeingEdited);
    stream.writeS32(grooveBoxID);
    SER::Write(stream, effects, context);
    stream.writeBoolean(purged);
    SER::Write(stream, srcMode, context);

    BAutomationObject::WriteList(stream, automation, static_cast<std::uint32_t>(automation.Count()), context);

    stream.writeS32(output);
    stream.writeBoolean(invertPolarity);
    stream.writeBoolean(swapChannels);
    // doReadChildren uses this flag to decide whether a dynamics chunk follows, so it must agree
    // with the test in doWriteChildren.
    stream.writeBoolean(dynamicsPresent);
    stream.writeS32(privateValue1);
    stream.writeS32(privateValue2);
    stream.writeU8(privateByte);
    // The engine of the write context goes first and the group's own engine is the fallback. With
    // neither, the mask is written as -1 and the index written above is all the reader has.
    const BBank* bank = bankOf(context.engine != nullptr ? context.engine : engine);
    stream.writeS32(outputMaskOf(output, bank));
}

// Reads every version from 0x90 on. A field the given version does not hold is not touched and
// keeps the value the group had before the call.
void BGroup::doReadPrivPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context)
{
    checkVersion(version);
    // The parameter hides the member of the same name, hence the explicit this. All tests below
    // use the parameter.
    this->version = version;
    for (int width = 1; width <= BGroupOutputRoutingSet::kMaxWidth; ++width) {
        BGroupOutputRoutingBase* matrix = routing.Get(width);
        for (int channel = 0; channel < width; ++channel) {
            // A count below eight is accepted: with 5, bytes 0 to 4 are replaced and bytes 5 to 7
            // keep what the matrix held before.
            const std::uint32_t count = stream.readU32();
            // Never written; the surplus bytes would be taken for the fields that follow.
            if (count > kRoutingChannelBytes)
                throw SER::BWrongValue();
            BGroupOutputRoutingChannel* image = matrix->GetChannel(channel);
            for (std::uint32_t i = 0; i < count; ++i)
                image->bytes[i] = stream.readU8();
        }
    }
    selectedForEdit = stream.readBoolean();
    selectedInGroupEditor = stream.readBoolean();
    zonesVisibleInMapList = stream.readBoolean();
    drumCellColour = stream.readS32();
    drumCellLowKey = stream.readS32();
    drumCellHighKey = stream.readS32();
    fxBeingEdited = stream.readBoolean();
    idxFXBeingEdited = stream.readS32();
    grooveBoxID = stream.readS32();
    SER::Read(stream, effects, context);
    purged = stream.readBoolean();
    SER::Read(stream, srcMode, context);

    BAutomationObject::ReadList(stream, automation, context, BAutomationObject::ListSizing::kAnnounced);

    if (version >= kVersionPartitionIdx)
        output = stream.readS32();
    if (version >= kVersionGroupFlags) {
        invertPolarity = stream.readBoolean();
        swapChannels = stream.readBoolean();
    }
    if (version >= kVersionDynamics)
        dynamicsPresent = stream.readBoolean();
    if (version >= kVersionValues) {
        privateValue1 = stream.readS32();
        privateValue2 = stream.readS32();
    }
    if (version >= kVersionByte)
        privateByte = stream.readU8();
    // The mask wins over the index when it can be resolved. In version 0x93 with index 5, a mask
    // of 0 or more and a bank replace the 5; with mask -1 or without a bank the 5 stays. In
    // version 0x90 a mask of -1 makes the output -1.
    const std::int32_t mask = stream.readS32();
    const BBank* bank = bankOf(context.engine);
    if (mask >= 0) {
        if (bank != nullptr)
            output = bank->GetPartitionIdxFromOutputMask(static_cast<unsigned int>(mask));
    } else if (version < kVersionPartitionIdx) {
        // The oldest form knows no index: a negative mask is the index itself.
        output = mask;
    }
}

// Writes the modulators, then the start criteria, then the dynamics if there are any.
// doReadChildren expects the same sequence.
void BGroup::doWriteChildren(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    SER::CHUNKED::Write(stream, intMods, context);
    SER::CHUNKED::Write(stream, extMods, context);

    context.createChunk(stream, kStartCriteriaListId);
    // Bit i stands for criterion i. If only criteria 0 and 2 have a mode, the byte is 1 + 4 = 5
    // and those two follow in that order. The byte has room for eight criteria at most.
    std::uint8_t present = 0;
    for (int i = 0; i < kNumStartCriteria; ++i)
        if (startCriteria[i].mode != 0)
            present |= static_cast<std::uint8_t>(1u << i);
    stream.writeU8(present);
    for (int i = 0; i < kNumStartCriteria; ++i)
        if ((present & (1u << i)) != 0)
            SER::Write(stream, startCriteria[i], context);
    context.completeChunk(stream, kStartCriteriaListId);

    if (dynamicsPresent) {
        context.createChunk(stream, BParGroupDynamics::kChunkId);
        SER::Write(stream, dynamics, context);
        context.completeChunk(stream, BParGroupDynamics::kChunkId);
    }
}

// Needs the private section to have been read before, because dynamicsPresent comes from there.
void BGroup::doReadChildren(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context)
{
    checkVersion(version);
    SER::CHUNKED::Read(stream, intMods, context);
    SER::CHUNKED::Read(stream, extMods, context);

    context.enterChunk(stream, kStartCriteriaListId);
    const std::uint8_t present = stream.readU8();
    for (int i = 0; i < kNumStartCriteria; ++i) {
        // A clear bit must reset the criterion and not just skip it, or a group loaded over an
        // existing one would keep the old condition.
        if ((present & (1u << i)) != 0)
            SER::Read(stream, startCriteria[i], context);
        else
            resetStartCriterion(startCriteria[i]);
    }
    context.leaveChunk(stream, kStartCriteriaListId);

    // Below version 0x93 the flag is not read from the stream and may still be set from the
    // group's earlier state, so the version is tested as well.
    if (version >= kVersionDynamics && dynamicsPresent) {
        context.enterChunk(stream, BParGroupDynamics::kChunkId);
        SER::Read(stream, dynamics, context);
        context.leaveChunk(stream, BParGroupDynamics::kChunkId);
    }
}
