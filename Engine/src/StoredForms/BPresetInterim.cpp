// Interim: the least preset framework the preset kinds need to build and be tested, until the
// framework itself lands (one read pass, no backup). Removed then.

#include "Engine/StoredForms/BPreset.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/MemoryStream.h"
#include "gp/Stream.h"

// Finds the program and group a preset is aimed at, and frames the preset's data in the stream.
// PresetImpl puts a surround flag and an FX location byte ahead of the body; on reading it passes
// both to preReadImpl, then runs doReadImpl and postReadImpl. BSerializablePreset supplies the
// body for kinds that store the one object getObject returns.
Preset::Preset(BEngine* engine, int programIdx, int groupIdx, int index, int busNumber, bool saveSamples,
               bool compressedSamples)
    : m_engine(engine), m_programIdx(programIdx), m_groupIdx(groupIdx), m_index(index), m_busNumber(busNumber),
      m_saveSamples(saveSamples), m_compressedSamples(compressedSamples)
{
}

Preset::~Preset() = default;

BProgram* Preset::getProgram() const
{
    // Indices from kMultiLevelProgramBase up give null, as negative ones do, and getGroup passes
    // that null on.
    return m_engine != nullptr && m_programIdx >= 0 && m_programIdx < kMultiLevelProgramBase
               ? m_engine->GetProgram(m_programIdx)
               : nullptr;
}

BGroup* Preset::getGroup() const
{
    BProgram* program = getProgram();
    return program != nullptr ? program->GetGroup(m_groupIdx) : nullptr;
}

void PresetImpl::preWrite(SER::WriteContext& context) { preWriteImpl(context); }
void PresetImpl::postWrite() { postWriteImpl(); }

void PresetImpl::doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    // doRead takes these two values back in the same order, before the body.
    stream.writeBoolean(containsSurroundPanner());
    stream.writeU8(getAllowedFXLocations());
    doWriteImpl(stream, context);
}

void PresetImpl::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context)
{
    // Checked before any byte is consumed or the target is touched.
    if (version != 1)
        throw SER::BUnknownVersion();
    const bool surround = stream.readBoolean();
    const std::uint8_t allowed = stream.readU8();
    // Must precede the body: IntModPreset creates a missing modulator here, which getObject then
    // finds. A throw here or in doReadImpl skips postReadImpl.
    preReadImpl(surround, allowed);
    doReadImpl(stream, context);
    postReadImpl();
}

void PresetImpl::backupTarget(OV::GP::MemoryStream&, SER::WriteContext&) {}
void PresetImpl::restoreTarget(OV::GP::MemoryStream&, SER::ReadContext&) {}

void BSerializablePreset::doWriteImpl(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    const SER::BSerializable* object = getObject();
    if (object == nullptr)
        throw SER::BWrongValue();
    SER::Write(stream, *object, context);
}

void BSerializablePreset::doReadImpl(OV::GP::Stream& stream, SER::ReadContext& context)
{
    SER::BSerializable* object = getObject();
    if (object == nullptr)
        throw SER::BWrongValue();
    SER::Read(stream, *object, context);
}
