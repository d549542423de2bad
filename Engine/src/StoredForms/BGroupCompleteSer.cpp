/*
 * Stores one group together with the zones assigned to it, and loads such a record over a group
 * that already exists. Writing finds the group through the indexes held by the object, reading
 * through the current program and group indexes of the context. The zone list follows the group in
 * the stream, and postRead afterwards drops zones without a sample and updates the group.
 */
#include "Engine/StoredForms/BGroupCompleteSer.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/Stream.h"

#include <vector>

namespace {

BProgram* CurrentProgram(const SER::ReadContext& context) noexcept
{
    return context.engine != nullptr ? context.engine->GetProgram(context.currentProgramIndex) : nullptr;
}

} // namespace

void BGroupCompleteSer::doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    const BProgram* program = context.engine != nullptr ? context.engine->GetProgram(m_programIndex) : nullptr;
    const BGroup* group = program != nullptr ? program->GetGroup(m_groupIndex) : nullptr;
    // Thrown before anything is written, so a missing program or group leaves no partial record.
    if (group == nullptr)
        throw SER::BWrongValue();
    // Indexes into the program's zone list, in ascending order; a group without zones yields an
    // empty list, which is still written.
    std::vector<int> zones;
    for (int i = 0; i < program->GetNumZones(); ++i)
        if (program->GetZone(i)->groupIdx == m_groupIndex)
            zones.push_back(i);
    SER::Write(stream, *group, context);
    BZoneArraySer zoneList;
    zoneList.init(m_programIndex, zones);
    SER::Write(stream, zoneList, context);
}

void BGroupCompleteSer::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context)
{
    if (version != kStructVersion)
        throw SER::BUnknownVersion();
    BProgram* program = CurrentProgram(context);
    BGroup* group = program != nullptr ? program->GetGroup(context.currentGroupIndex) : nullptr;
    if (group == nullptr)
        throw SER::BWrongValue();
    // Solo and mute belong to the session, never to the file; channel and output belong to the
    // instrument the group is loaded into.
    const bool soloed = group->soloed;
    const bool muted = group->muted;
    const std::int16_t midiChannel = group->midiChannel;
    const std::int32_t output = group->output;
    // Overwrites the group in place, which is why the four values are copied beforehand.
    SER::Read(stream, *group, context);
    group->soloed = soloed;
    group->muted = muted;
    if (context.intoInstrument) {
        group->midiChannel = midiChannel;
        group->output = output;
    }
    BZoneArraySer zoneList;
    SER::Read(stream, zoneList, context);
}

void BGroupCompleteSer::postRead(std::uint16_t /*version*/, SER::ReadContext& context)
{
    BProgram* program = CurrentProgram(context);
    if (program == nullptr)
        return;
    // Runs from the end so that a removal does not move the zones still to be visited. It covers
    // the whole program, not only the loaded group, and spares user zones.
    for (int i = program->GetNumZones() - 1; i >= 0; --i) {
        const BZone* zone = program->GetZone(i);
        if (zone->GetSample() == nullptr && !zone->userZone)
            program->RemoveZone(i);
    }
    BGroup* group = program->GetGroup(context.currentGroupIndex);
    if (group == nullptr)
        return;
    group->PurgeInvalidAutomationObjects();
    group->routing.routingGiven = false;
    group->UpdateTemplates(false, true, false, true);
}
