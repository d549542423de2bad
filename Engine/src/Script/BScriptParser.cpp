#include "Engine/Script/BScriptParser.h"

#include "Core/BFileName.h"
#include "Core/BLibrary.h"
#include "Core/BOptions.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"

#include <algorithm>
#include <cstring>

BScriptParser::BScriptParser(BEngine* engine) : m_engine(engine), m_watching(std::make_unique<VariableWatchingRegister>())
{
    addRootPanel();
}

BScriptParser::~BScriptParser()
{
    // The callbacks go first, while the control records their ui_control callbacks point into
    // still exist; then the variables, which the records name by id.
    ResetCallbackLists();
    ClearVariables();
    ClearAffectedGroupsUse();
    removeControlHelpTexts();
}

void BScriptParser::Reset()
{
    m_text.clear();
    ResetCallbackLists();
    BeginParse(false); // the callback kind and the has-init and has-persistence-changed flags
    ClearVariables();
    ClearAffectedGroupsUse();
    ClearMessages();
    m_compileLine = 0;
    m_runLine = 0;
    for (bool& on : m_logSwitch)
        on = true;
    for (auto& controls : m_controls)
        controls.clear();
    m_dynamicFonts.clear();
    m_watching->clear();
    uiLayoutChanged = false;
    uiValuesChanged = false;
    controlsChanged = false;
    m_uiHeightPx = 0;
    m_uiWidthPx = 0;
    m_uiRows = 0;
    m_skinOffset = 0;
    addRootPanel();
}

void BScriptParser::removeControlHelpTexts()
{
    if (m_engine == nullptr)
        return;
    auto& helps = m_engine->scriptControlHelpStrings;
    std::erase_if(helps, [this](const BScriptControlHelp& help) {
        return help.programIdx == m_programIdx && help.scriptSlot == m_slot;
    });
}

void BScriptParser::SetEnvironment(int programIdx, int slot)
{
    m_programIdx = programIdx;
    m_slot = slot;
    // The library's folder for an instrument of a library; the user's documents for the others
    // and for multi scripts.
    const BLibrary* library = nullptr;
    if (programIdx >= 0 && m_engine != nullptr)
        if (const BProgram* program = m_engine->GetProgram(programIdx))
            library = program->getLibrary();
    const BFileName base = library != nullptr ? library->getBasePath() : BOptions::GetUserDocPath();
    m_basePath = base.getOSPath();
}

void BScriptParser::get_folder(int type, char* buffer, unsigned long size) const noexcept
{
    if (buffer == nullptr || size == 0)
        return;
    const auto write = [buffer, size](const char* text) {
        const std::size_t room = size >= 2 ? size - 2 : 0;
        const std::size_t n = text != nullptr ? std::min(std::strlen(text), room) : 0;
        if (n > 0)
            std::memcpy(buffer, text, n);
        buffer[n] = '\0';
    };
    switch (type) {
    case 0:
        write(BOptions::installDirForScript);
        break;
    case 1:
        // A multi script leaves the buffer as it is.
        if (m_programIdx >= 0)
            write(m_basePath.c_str());
        break;
    case 2: {
        // The folder the loader and the saver computed for the slot's file: computing it here
        // would reach the file system from the audio thread.
        const BProgramContainer* container =
            m_engine != nullptr && m_programIdx >= 0 ? m_engine->GetContainer(m_programIdx / BEngine::kProgramsPerSlot)
                                                     : nullptr;
        write(container != nullptr ? container->scriptSaveFolder.c_str() : "");
        break;
    }
    default:
        // Type 3 is the script's third path, which nothing fills.
        write("");
        break;
    }
}

int* BScriptParser::ChangeNumGroupsBuffer(int* newBuffer, int count) noexcept
{
    if (count < 0)
        count = 0;
    int* previous = m_groupsBuffer;
    if (previous != nullptr && newBuffer != nullptr) {
        const int keep = std::min(m_groupsBufferCount, count);
        if (keep > 0)
            std::memcpy(newBuffer, previous, sizeof(int) * static_cast<std::size_t>(keep));
    }
    m_groupsBuffer = newBuffer;
    m_groupsBufferCount = newBuffer != nullptr ? count : 0;
    return previous;
}

void BScriptParser::SetKeyDown(int key, bool down) noexcept
{
    if (key < 0 || key > 127)
        return;
    const std::uint64_t bit = std::uint64_t{1} << (key & 63);
    if (down)
        m_keysDown[key >> 6] |= bit;
    else
        m_keysDown[key >> 6] &= ~bit;
}

bool BScriptParser::IsKeyDown(int key) const noexcept
{
    return key >= 0 && key <= 127 && (m_keysDown[key >> 6] >> (key & 63) & 1) != 0;
}
