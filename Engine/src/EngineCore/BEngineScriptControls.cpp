// Help texts, icons and view texts that scripts give their controls and performance view.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"

#include "Core/BResourceContainer.h"

#include <cstring>
#include <string>

namespace {

// Pseudo ids by which IO_SetInstScriptStringPar picks the library text or picture name to write;
// an id outside these four changes nothing.
constexpr int kLibCopyrightId = 16387;
constexpr int kLibDescriptionId = 16388;
constexpr int kLibPicOneId = 16389;
constexpr int kLibPicTwoId = 16390;

// Turns a null pointer into an empty string, so the string assignments below never receive null.
const char* orEmpty(const char* text) noexcept
{
    return text != nullptr ? text : "";
}

} // namespace

// A control is identified by program, slot, type and index together. An existing entry is
// overwritten in place, which keeps one entry per control; the getter depends on that, since it
// returns the first match. The program index is not checked against the loaded programs.
bool BEngine::IO_SetScriptUIControlHelpString(int programIdx, int scriptSlot, int typeCode, int controlIndex,
                                              const char* text)
{
    for (BScriptControlHelp& help : scriptControlHelpStrings) {
        if (help.programIdx == programIdx && help.scriptSlot == scriptSlot && help.controlType == typeCode &&
            help.controlIdx == controlIndex) {
            help.text = orEmpty(text);
            return true;
        }
    }
    BScriptControlHelp help;
    help.programIdx = programIdx;
    help.scriptSlot = scriptSlot;
    help.controlType = typeCode;
    help.controlIdx = controlIndex;
    help.text = orEmpty(text);
    scriptControlHelpStrings.push_back(std::move(help));
    return true;
}

// Null means no help text was ever stored for the control, while an empty string means one was
// stored with empty or null text. The pointer refers to the stored entry, so setting the same
// control again can invalidate it.
const char* BEngine::IO_GetScriptUIControlHelpString(int programIdx, int scriptSlot, int typeCode,
                                                     int controlIndex) const
{
    for (const BScriptControlHelp& help : scriptControlHelpStrings)
        if (help.programIdx == programIdx && help.scriptSlot == scriptSlot && help.controlType == typeCode &&
            help.controlIdx == controlIndex)
            return help.text.c_str() != nullptr ? help.text.c_str() : "";
    return nullptr;
}

void BEngine::IO_SetCatIconPicture(int programIdx, const char* pictureName)
{
    // An index without a program is ignored silently.
    if (BProgram* program = GetProgram(programIdx))
        program->catIconPicture = orEmpty(pictureName);
}

const char* BEngine::IO_GetCatIconPicture(int programIdx) const noexcept
{
    const BProgram* program = GetProgram(programIdx);
    return program != nullptr ? program->catIconPicture.c_str() : "";
}

void BEngine::IO_ShowCatIcon(int programIdx, bool show) noexcept
{
    if (BProgram* program = GetProgram(programIdx))
        program->showInstrumentIcon = show;
}

bool BEngine::IO_SetWallpaperPicture(int programIdx, const char* pictureName)
{
    BProgram* program = GetProgram(programIdx);
    // An empty name is refused rather than treated as a request to clear, so the present wallpaper
    // stays.
    if (program == nullptr || pictureName == nullptr || pictureName[0] == '\0')
        return false;
    // Only a picture among the instrument's own resources: the lookup keeps the name inside them.
    const BFileName file = program->getResourcePath(BString(pictureName), bengine_consts::ResPicture);
    if (file.IsEmpty())
        return false;
    program->uiInfo.wallpaperFile = file;
    // The refresh is requested after the new file is in place; the refused paths above touch
    // neither.
    program->perfViewRefresh.store(true, std::memory_order_relaxed);
    return true;
}

void BEngine::IO_SetInstScriptStringPar(int programIdx, const char* text, int pseudoId, bool addLine)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return;
    const char* given = orEmpty(text);
    switch (pseudoId) {
    case kLibCopyrightId: program->libCopyright = given; break;
    case kLibDescriptionId:
        // Appending puts the line break between texts, never in front: "A" and then "B" give "A",
        // a break and "B", while an empty description just becomes the text. The other ids ignore
        // addLine and replace.
        if (addLine && !program->libDescription.empty()) {
            program->libDescription += '\n';
            program->libDescription += given;
        } else {
            program->libDescription = given;
        }
        break;
    case kLibPicOneId: program->libPicture1 = given; break;
    case kLibPicTwoId: program->libPicture2 = given; break;
    default: break;
    }
}
