// The script preset kinds: one script slot of an instrument, one script slot of the multi. Saved
// and loaded on the main thread; a load runs with the instrument's slot (the whole engine for the
// multi) suspended.

#include "Engine/StoredForms/BPreset.h"

#include "Core/BMessage.h"
#include "Core/BString.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Parameters/BParScript.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Serialization/BSerError.h"
#include "gp/Message.h"

namespace {

bool inScriptRange(int index) noexcept
{
    return index >= 0 && index < BProgram::kNumScriptSlots;
}

BBank* multiOf(const BEngine* engine) noexcept
{
    return engine != nullptr ? engine->GetBank() : nullptr;
}

BParScript* multiScriptOf(const BEngine* engine, int index) noexcept
{
    BBank* bank = multiOf(engine);
    return bank != nullptr && index >= 0 && index < BBank::kNumScriptSlots ? &bank->scriptPars[index] : nullptr;
}

// A named script with edits that were never applied would be stored as text that does not run.
bool refuseUnapplied(const BParScript& script, const char* text)
{
    if (script.description.Length() <= 0 || !script.touchedButNotApplied)
        return false;
    BMessage().Show(BString(text), BMessage::eIconInformation, OV::GP::Message::eTypeOK,
                    OV::GP::Message::eButtonNone);
    return true;
}

// A script with source text that runs stores its variables' current values; one that never
// compiled keeps the values it was loaded or set with, which the body stores.
void exportRunningValues(BParScript& script, const BScriptParser* parser)
{
    if (parser != nullptr && !parser->IsEmpty() && script.source.Length() > 0)
        parser->ExportPersistentVariables(script.persistentVariables, false);
}

// A protected script must not come back with its source on show.
void closeEditorWhenProtected(BParScript& script) noexcept
{
    if (!script.passwordHash.empty())
        script.sourceEditorOpen = false;
}

} // namespace

// ---- ScriptPreset -------------------------------------------------------------------------------

bool ScriptPreset::checkPreConditionsForSave()
{
    const BProgram* program = getProgram();
    if (program == nullptr || !inScriptRange(m_index))
        return true; // the write reports that there is nothing to store
    return !refuseUnapplied(program->scriptPars[m_index], "Could not save preset - please apply first");
}

SER::BSerializable* ScriptPreset::getObject() const
{
    BProgram* program = getProgram();
    return program != nullptr && inScriptRange(m_index) ? &program->scriptPars[m_index] : nullptr;
}

void ScriptPreset::preWriteImpl(SER::WriteContext&)
{
    BProgram* program = getProgram();
    if (program == nullptr || !inScriptRange(m_index))
        return;
    exportRunningValues(program->scriptPars[m_index], program->GetScriptParser(m_index));
}

void ScriptPreset::preReadImpl(bool, std::uint8_t)
{
    BProgram* program = getProgram();
    if (program == nullptr || !inScriptRange(m_index))
        throw SER::BWrongValue();
    // Events already queued for the old script must not reach the new one.
    if (m_engine != nullptr)
        m_engine->DiscardEvents(m_programIdx, false);
    if (BScriptParser* parser = program->GetScriptParser(m_index))
        parser->Reset();
}

void ScriptPreset::postReadImpl()
{
    BProgram* program = getProgram();
    if (program == nullptr || !inScriptRange(m_index))
        return;
    closeEditorWhenProtected(program->scriptPars[m_index]);
    if (m_engine == nullptr)
        return;
    m_engine->UpdateScripts(m_programIdx, false);
    // Bindings of controls the new script no longer declares go.
    m_engine->RemoveScriptAutObjects(m_programIdx, m_index, true);
    m_engine->UpdateAutomationEngine(m_programIdx / BEngine::kProgramsPerSlot);
    program->rebuildExtModulatorLookupTable(m_engine->GetJobManager());
}

// ---- MultiScriptPreset --------------------------------------------------------------------------

bool MultiScriptPreset::checkPreConditionsForSave()
{
    const BParScript* script = multiScriptOf(m_engine, m_index);
    if (script == nullptr)
        return true;
    return !refuseUnapplied(*script, "could not save preset - please apply first");
}

SER::BSerializable* MultiScriptPreset::getObject() const
{
    return multiScriptOf(m_engine, m_index);
}

void MultiScriptPreset::preWriteImpl(SER::WriteContext&)
{
    BParScript* script = multiScriptOf(m_engine, m_index);
    if (script == nullptr)
        return;
    exportRunningValues(*script, multiOf(m_engine)->scriptParsers[m_index]);
}

void MultiScriptPreset::preReadImpl(bool, std::uint8_t)
{
    if (multiScriptOf(m_engine, m_index) == nullptr)
        throw SER::BWrongValue();
    m_engine->DiscardEvents(-1, false);
    if (BScriptParser* parser = multiOf(m_engine)->scriptParsers[m_index])
        parser->Reset();
}

void MultiScriptPreset::postReadImpl()
{
    BBank* bank = multiOf(m_engine);
    if (bank == nullptr || multiScriptOf(m_engine, m_index) == nullptr)
        return;
    closeEditorWhenProtected(bank->scriptPars[m_index]);
    // The multi scripts are rebuilt from these marks when their compiler runs.
    for (BParScript& script : bank->scriptPars) {
        script.recompile = true;
        script.exportPersistentValues = true;
    }
    // The slot just read keeps the variable values it brought.
    bank->scriptPars[m_index].exportPersistentValues = false;
}
