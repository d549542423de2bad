// Stand-ins for the preset kinds that are built elsewhere (modulator, table, source-mode, script
// and multi-script presets), so that the factory links: they have no object, so saving
// or loading them fails. Removed when the real kinds land.
#include "Engine/StoredForms/BPreset.h"

#include "Engine/Serialization/BSerError.h"

struct IntModPreset::KeptTargets {};

IntModPreset::IntModPreset(BEngine* engine, int programIdx, int groupIdx, int index, int busNumber, bool saveSamples,
                           bool compressedSamples)
    : BSerializablePreset(engine, programIdx, groupIdx, index, busNumber, saveSamples, compressedSamples)
{
}
IntModPreset::~IntModPreset() = default;
bool IntModPreset::checkPreConditionsForSave() { return false; }
SER::BSerializable* IntModPreset::getObject() const { return nullptr; }
void IntModPreset::preReadImpl(bool, std::uint8_t) {}
void IntModPreset::postReadImpl() {}

bool TablePreset::checkPreConditionsForSave() { return false; }
void TablePreset::doWriteImpl(OV::GP::Stream&, SER::WriteContext&) const { throw SER::BWrongValue(); }
void TablePreset::doReadImpl(OV::GP::Stream&, SER::ReadContext&) { throw SER::BWrongValue(); }
void TablePreset::postReadImpl() {}

SER::BSerializable* SrcModePreset::getObject() const { return nullptr; }
void SrcModePreset::preReadImpl(bool, std::uint8_t) {}
void SrcModePreset::postReadImpl() {}

bool ScriptPreset::checkPreConditionsForSave() { return false; }
SER::BSerializable* ScriptPreset::getObject() const { return nullptr; }
void ScriptPreset::preWriteImpl(SER::WriteContext&) {}
void ScriptPreset::preReadImpl(bool, std::uint8_t) {}
void ScriptPreset::postReadImpl() {}

bool MultiScriptPreset::checkPreConditionsForSave() { return false; }
SER::BSerializable* MultiScriptPreset::getObject() const { return nullptr; }
void MultiScriptPreset::preWriteImpl(SER::WriteContext&) {}
void MultiScriptPreset::preReadImpl(bool, std::uint8_t) {}
void MultiScriptPreset::postReadImpl() {}
