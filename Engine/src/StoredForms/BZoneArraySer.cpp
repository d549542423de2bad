/*
 * Stores a list of a program's zones as a 32-bit count followed by the zone bodies, and reads it
 * back by adding new zones to a group. Writing finds the zones through m_programIndex and the
 * indices in m_zones. Reading uses neither: the program and group come from the context, so both
 * indices must be set there first.
 */
#include "Engine/StoredForms/BZoneArraySer.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/Stream.h"

#include <vector>

namespace {

// Structured flag, version and three section lengths: the least a zone body takes.
constexpr std::uint32_t kMinZoneBodyBytes = 1 + 2 + 3 * 4;

} // namespace

void BZoneArraySer::doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    const BProgram* program = context.engine != nullptr ? context.engine->GetProgram(m_programIndex) : nullptr;
    if (program == nullptr && !m_zones.empty())
        throw SER::BWrongValue();
    // The indices are resolved before the first byte goes out, so a bad one throws without leaving
    // half a list in the stream.
    std::vector<const BZone*> zones;
    zones.reserve(m_zones.size());
    for (const int index : m_zones) {
        const BZone* zone = program->GetZone(index);
        if (zone == nullptr)
            throw SER::BWrongValue();
        zones.push_back(zone);
    }
    stream.writeU32(static_cast<std::uint32_t>(zones.size()));
    for (const BZone* zone : zones)
        SER::Write(stream, *zone, context);
}

void BZoneArraySer::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context)
{
    if (version != kStructVersion)
        throw SER::BUnknownVersion();
    const std::uint32_t count = stream.readU32();
    SER::CheckReadable(stream);
    if (count == 0)
        return;
    // A zone body takes at least 15 bytes, so a count of 1000 needs 15000 bytes of data.
    SER::CheckCount(stream, count, kMinZoneBodyBytes);
    BProgram* program = context.engine != nullptr ? context.engine->GetProgram(context.currentProgramIndex) : nullptr;
    if (program == nullptr || program->GetGroup(context.currentGroupIndex) == nullptr)
        throw SER::BWrongValue();
    if (count > static_cast<std::uint32_t>(BProgram::kMaxZones - program->GetNumZones()))
        throw SER::BWrongValue();
    {
        // The group takes the channel count of its samples once, after the last zone.
        SER::ZoneListScope list(context);
        for (std::uint32_t i = 0; i < count; ++i) {
            // The zone joins the program before its body is read: BZone::doReadPubPars searches
            // the program for its own index and loads no sample without it.
            const int index = program->AddZone(context.currentGroupIndex, nullptr);
            BZone* zone = program->GetZone(index);
            if (zone == nullptr)
                throw SER::BWrongValue();
            SER::Read(stream, *zone, context);
        }
    }
    if (!context.readingZoneList)
        context.engine->AdoptSourceChannels(context.currentProgramIndex, context.currentGroupIndex, nullptr);
}
