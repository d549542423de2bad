// The chunk bodies of snapshots: the snapshot (0x4f), its group entries (0x50) and the metadata
// in front of it (0x51).
#include "Engine/Model/BSnapshot.h"

#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/FileNameRefs.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/SerArray.h"
#include "Engine/Serialization/WriteContext.h"
#include "Engine/StoredForms/BParameterArraySer.h"
#include "gp/Stream.h"

#include <cmath>
#include <memory>

namespace {

// Saves and restores an instrument's sound settings straight from and into the live program and
// its groups, with no full copy between. The body holds the group entries in a chunk of their own,
// then the main bus effects, the send effects, the insert buses and the script values, and the
// reader takes them in that same order. Script values and some group values are gathered by the
// preWrite methods, which have to run before the bodies are written. After a read, postRead brings
// the templates in line with the new parameters. The metadata is a separate small record.
constexpr std::uint16_t kGroupVersionPurged = 2;   // the purge state follows the modulators
constexpr std::uint16_t kGroupVersionKeepsMode = 3; // the group keeps its own playback mode
// Shared by both directions: doWrite refuses to store a quality outside 0..2 and doRead refuses to
// accept one.
constexpr std::int32_t kMaxInterpQuality = 2;

// A parser that exists but is empty counts as no script, so callers may use the slot's parser
// without a null check once this returns true.
bool hasCompiledScript(const BProgram& program, int slot)
{
    const BScriptParser* parser = program.scriptParsers[slot];
    return parser != nullptr && !parser->IsEmpty();
}

// A chain of a bus the instrument does not have is written empty and read into a scratch chain.
void writeChain(OV::GP::Stream& stream, const BParameterArraySer<BParFX, 8>* chain, SER::WriteContext& context)
{
    if (chain != nullptr) {
        SER::Write(stream, *chain, context);
        return;
    }
    // The reader expects a chain at this place in every file, so leaving it out would shift all
    // that follows.
    const BParameterArraySer<BParFX, 8> empty;
    SER::Write(stream, empty, context);
}

void readChain(OV::GP::Stream& stream, BParameterArraySer<BParFX, 8>* chain, SER::ReadContext& context)
{
    if (chain != nullptr) {
        SER::Read(stream, *chain, context);
        return;
    }
    // The stored chain still has to be consumed, or the next read would start inside it. What it
    // held is dropped on return.
    BParameterArraySer<BParFX, 8> scratch;
    SER::Read(stream, scratch, context);
}

} // namespace

// ---- BSnapshot ---------------------------------------------------------------------------------

void BSnapshot::preWrite(SER::WriteContext&)
{
    // A snapshot carries the running scripts' values, without the instrument-only ones; a slot
    // without a compiled script keeps the list it holds.
    if (m_program == nullptr)
        return;
    // The export goes into the program's own lists, the ones doWrite stores, so saving also
    // updates the program.
    for (int s = 0; s < kNumStoredScripts; ++s)
        if (hasCompiledScript(*m_program, s))
            m_program->scriptParsers[s]->ExportPersistentVariables(m_program->scriptPars[s].persistentVariables, true);
}

void BSnapshot::preRead()
{
    if (m_program == nullptr)
        return;
    // A running script takes the values read; the others keep theirs unless the file has some.
    for (int s = 0; s < kNumStoredScripts; ++s)
        if (hasCompiledScript(*m_program, s))
            m_program->scriptPars[s].persistentVariables.clear();
}

void BSnapshot::doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    const BProgram* program = m_program;
    context.createChunk(stream, kGroupListId);
    // Without a program the body keeps its full shape: no groups, two empty chains, placeholder
    // buses and a zero count for each script slot.
    const std::int32_t numGroups = program != nullptr ? program->GetNumGroups() : 0;
    stream.writeS32(numGroups);
    for (std::int32_t g = 0; g < numGroups; ++g) {
        // The entry only wraps the group for the length of this step; the group stays with the
        // program.
        BGroupSnapshot entry(program->GetGroup(g));
        SER::Write(stream, entry, context);
    }
    context.completeChunk(stream, kGroupListId);

    writeChain(stream, program != nullptr && program->mainBus != nullptr ? &program->mainBus->fxParams : nullptr,
               context);
    writeChain(stream, program != nullptr ? &program->sendFXPars : nullptr, context);
    for (int b = 0; b < BProgram::kNumInsertBuses; ++b) {
        const BInsertBus* bus = program != nullptr ? program->insertBuses[b] : nullptr;
        if (bus != nullptr) {
            SER::Write(stream, *bus, context);
        } else {
            // Nothing in the stream says which buses exist, so a missing one is written as a newly
            // built bus to hold its place.
            const auto placeholder = std::make_unique<BInsertBus>();
            SER::Write(stream, *placeholder, context);
        }
    }
    for (int s = 0; s < kNumStoredScripts; ++s) {
        if (program == nullptr) {
            stream.writeU32(0);
            continue;
        }
        const auto& values = program->scriptPars[s].persistentVariables;
        stream.writeU32(static_cast<std::uint32_t>(values.size()));
        for (const BString& value : values)
            value.Store(stream);
    }
}

void BSnapshot::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context)
{
    // Nothing is consumed in this case, and the version is not looked at either.
    if (m_program == nullptr)
        return;
    if (version != kVersion)
        throw SER::BUnknownVersion();
    BProgram& program = *m_program;

    // The list's length is not needed: every entry is read, the surplus ones into a scratch group.
    context.enterChunk(stream, kGroupListId);
    const std::int32_t count = stream.readS32();
    if (count > 0) {
        // An entry is at least its structured flag and version.
        SER::CheckCount(stream, static_cast<std::uint64_t>(count), 3);
        // Built only when the file has more groups than the program, then reused. With 5 entries
        // and 3 groups, entries 0 to 2 land in the program and 3 and 4 both go into this one. With
        // fewer entries than groups, the remaining groups get no new values.
        std::unique_ptr<BGroup> scratch;
        for (std::int32_t g = 0; g < count; ++g) {
            BGroup* group = program.GetGroup(g);
            if (group == nullptr) {
                if (!scratch)
                    scratch = std::make_unique<BGroup>();
                group = scratch.get();
            }
            // Reads directly into the live group, so an exception at a later entry leaves the
            // earlier groups already changed.
            BGroupSnapshot entry(group);
            SER::Read(stream, entry, context);
        }
    }
    context.leaveChunk(stream, kGroupListId);

    // These reads mirror the order in doWrite; a change to one needs the same change in the other.
    readChain(stream, program.mainBus != nullptr ? &program.mainBus->fxParams : nullptr, context);
    readChain(stream, &program.sendFXPars, context);
    for (int b = 0; b < BProgram::kNumInsertBuses; ++b) {
        if (program.insertBuses[b] != nullptr) {
            SER::Read(stream, *program.insertBuses[b], context);
        } else {
            // A bus the program lacks is read and thrown away, which keeps the stream in step for
            // the buses and scripts after it.
            const auto scratch = std::make_unique<BInsertBus>();
            SER::Read(stream, *scratch, context);
        }
    }
    for (int s = 0; s < kNumStoredScripts; ++s) {
        // A stored text is at least its 4-byte length.
        const std::uint32_t n = SER::ARRAY::ReadCount(stream, 4);
        auto& values = program.scriptPars[s].persistentVariables;
        values.resize(n);
        for (BString& value : values)
            value.Retrieve(stream);
    }
}

void BSnapshot::postRead(std::uint16_t, SER::ReadContext&)
{
    if (m_program == nullptr)
        return;
    BProgram& program = *m_program;
    // Loops over the program's groups rather than the count in the file, so groups that had no
    // entry are refreshed too.
    for (int g = 0; g < program.GetNumGroups(); ++g)
        program.GetGroup(g)->UpdateTemplates(false, true, false, true);
    for (BInsertBus* bus : program.insertBuses)
        if (bus != nullptr)
            bus->UpdateTemplatesFX(true, false, true, -1, false);
    program.UpdateTemplatesIFX(true, false, true, -1, false);
    program.UpdateTemplatesSFX(true, false, true, -1);
    program.UpdateTemplatesMFX(true, false, true, -1);
}

// ---- BGroupSnapshot ----------------------------------------------------------------------------

void BGroupSnapshot::preWrite(SER::WriteContext&)
{
    if (m_group == nullptr)
        return;
    // doWrite takes these five from the members, not from the group, so a change made to the group
    // after this point is not stored.
    m_volume = m_group->volume;
    m_pan = m_group->pan;
    // Tuning is a frequency ratio in the group and octaves in the file: 2.0 is stored as 1.0, 1.0
    // as 0.0 and 0.5 as -1.0. The ratio must be above zero to have a finite logarithm.
    m_tuneLog2 = std::log2(m_group->tune);
    m_srcMode = m_group->srcMode;
    m_purged = m_group->purged;
}

void BGroupSnapshot::doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    // Tested before the first field, so a refused group leaves no half-written body behind.
    if (m_group == nullptr || m_group->interpolationQuality < 0 ||
        m_group->interpolationQuality > kMaxInterpQuality)
        throw SER::BWrongValue();
    const BGroup& group = *m_group;
    stream.writeF32(m_volume);
    stream.writeF32(m_pan);
    stream.writeF32(m_tuneLog2);
    stream.writeBoolean(group.keyTracking);
    stream.writeBoolean(group.reverse);
    stream.writeBoolean(group.releaseTrigger);
    stream.writeBoolean(group.releaseTriggerNoteMonophonic);
    stream.writeS32(group.releaseTriggerCounter);
    stream.writeS32(group.interpolationQuality);
    SER::Write(stream, group.effects, context);
    SER::Write(stream, m_srcMode, context);
    stream.writeBoolean(group.invertPolarity);
    stream.writeBoolean(group.swapChannels);
    SER::Write(stream, group.intMods, context);
    SER::Write(stream, group.extMods, context);
    // Stays behind the modulators, because version 1 bodies end there and the reader decides by
    // version whether to look for it.
    stream.writeBoolean(m_purged);
}

void BGroupSnapshot::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context)
{
    if (version < 1 || version > kVersion)
        throw SER::BUnknownVersion();
    if (m_group == nullptr)
        throw SER::BWrongValue();
    BGroup& group = *m_group;
    m_volume = stream.readF32();
    m_pan = stream.readF32();
    m_tuneLog2 = stream.readF32();
    // The plain settings go into locals first and reach the group only once the stream and the
    // quality have been checked, so a bad value here leaves the group as it was.
    const bool keyTracking = stream.readBoolean();
    const bool reverse = stream.readBoolean();
    const bool releaseTrigger = stream.readBoolean();
    const bool releaseTriggerNoteMonophonic = stream.readBoolean();
    const std::int32_t releaseTriggerCounter = stream.readS32();
    const std::int32_t quality = stream.readS32();
    SER::CheckReadable(stream);
    if (quality < 0 || quality > kMaxInterpQuality)
        throw SER::BWrongValue();
    group.keyTracking = keyTracking;
    group.reverse = reverse;
    group.releaseTrigger = releaseTrigger;
    group.releaseTriggerNoteMonophonic = releaseTriggerNoteMonophonic;
    group.releaseTriggerCounter = releaseTriggerCounter;
    group.interpolationQuality = quality;
    // From here on, effects, polarity, channel swap and modulators go straight into the group, and
    // a failure further down does not undo them.
    SER::Read(stream, group.effects, context);
    // Starts from the group's present source mode, so anything the read does not set keeps the
    // group's value.
    m_srcMode = group.srcMode;
    SER::Read(stream, m_srcMode, context);
    group.invertPolarity = stream.readBoolean();
    group.swapChannels = stream.readBoolean();
    SER::Read(stream, group.intMods, context);
    SER::Read(stream, group.extMods, context);
    if (version >= kGroupVersionPurged)
        m_purged = stream.readBoolean();
    SER::CheckReadable(stream);

    // Volume, pan, tuning, source mode and purge state wait for the check above, so a stream that
    // ends early does not change them.
    group.volume = m_volume;
    group.pan = m_pan;
    // Reverses the logarithm taken in preWrite: a stored 1.0 gives the ratio 2.0 again.
    group.tune = std::exp2(m_tuneLog2);
    // The stored mode has been read with the rest of the source mode, but from version 3 on the
    // group's own replaces it. Versions 1 and 2 still apply the stored one.
    if (version >= kGroupVersionKeepsMode)
        m_srcMode.mode = group.srcMode.mode;
    group.srcMode = m_srcMode;
    // A version 1 entry says nothing about purging, so the group keeps its state and no sample
    // loading is requested.
    if (version >= kGroupVersionPurged) {
        group.purged = m_purged;
        // Set even if the group was not purged before. A purged entry leaves the flag as it is.
        if (!m_purged)
            group.mustLoadSamples = true;
    }
}

// ---- BSnapshotMetaData -------------------------------------------------------------------------

void BSnapshotMetaData::doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    SER::WriteBFNTrns(stream, instrumentFile, context);
    stream.writeWString(loadCategory1);
    stream.writeWString(loadCategory2);
}

void BSnapshotMetaData::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context)
{
    // Only the current version is accepted; unlike the group entries, there is no reading of older
    // layouts.
    if (version != kVersion)
        throw SER::BUnknownVersion();
    SER::ReadBFNTrns(stream, instrumentFile, context);
    loadCategory1 = stream.readWString();
    loadCategory2 = stream.readWString();
}

void BSnapshotMetaData::setLoadCategories(const std::string& libraryName, const std::string& instrumentName)
{
    // The order counts: checkLoadCategories compares the library with the first and the instrument
    // with the second, and both must match.
    loadCategory1 = libraryName;
    loadCategory2 = instrumentName;
}

bool BSnapshotMetaData::checkLoadCategories(const std::string& libraryName, const std::string& instrumentName) const
{
    return loadCategory1 == libraryName && loadCategory2 == instrumentName;
}
