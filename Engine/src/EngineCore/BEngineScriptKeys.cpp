// The engine side of the script built-ins for the on-screen keyboard, touch strips, snapshot type,
// time-stretch voice limits, group and zone queries, performance-view widths and the host
// automation of script controls. Everything a script calls from a callback runs on the audio
// thread: no allocation, no lock beyond the keyboard's spin locks. Voice limits and automation
// bindings are control-side work; the interpreter hands voice limits over outside init.

#include "Engine/EngineCore/BEngine.h"

#include "Core/BOptions.h"
#include "Engine/EngineCore/BKeyboardUI.h"
#include "Engine/Machine/TM3ResourceManager.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Parameters/BAutomationObject.h"

#include "abFramework/ABTypes.h"

#include <algorithm>
#include <atomic>

namespace {

// Colours count from 0, so the highest valid one is the number of colours less one.
constexpr int kMaxKeyColor = BKeyboardUI::kNumColors - 1;
constexpr int kMaxKeyType = BKeyboardUI::Key::typeKeySwitch;
constexpr int kMaxVoiceLimit = 128;
constexpr int kMaxInstWidth = 1000;
constexpr int kMaxTouchstripMode = BKeyboardUI::touchstripModeMax;
// Touch strip values arrive as integers in millionths: 1000000 stands for 1.0.
constexpr double kMillionth = 1e-6;
// get_group_par constants.
constexpr int kGroupParColor = 0;
constexpr int kGroupParLowKey = 1;
constexpr int kGroupParHighKey = 2;
constexpr int kGroupParNumZones = 3;
// Bit 5 of a group's colour code selects the user's default colour; the code proper is 4 bits.
constexpr std::int32_t kDefaultColorBit = 0x20;
// Applied after the default colour has been chosen, so it trims the user's default code as well.
constexpr std::int32_t kColorMask = 0x0f;

// Shared by the reading and the setting of voice limits, so both accept the same two kinds.
bool isTimeStretchKind(int kind) noexcept
{
    return kind == 0 || kind == 1;
}

} // namespace

// ---- keys -------------------------------------------------------------------------------------

void BEngine::ScriptInsertKeyColor(int programIdx, int key, int color) noexcept
{
    BProgram* program = GetProgram(programIdx);
    // The colour is checked before the cast, so a number without a matching enumerator never
    // reaches the keyboard; the key keeps the colour it had.
    if (program == nullptr || color < 0 || color > kMaxKeyColor)
        return;
    program->keyboardUI.setKeyColor(key, static_cast<BKeyboardUI::Key::Color>(color));
}

void BEngine::ScriptInsertKeyType(int programIdx, int key, int type) noexcept
{
    BProgram* program = GetProgram(programIdx);
    // As with colours, an unknown type is dropped before the cast and the key keeps its type.
    if (program == nullptr || type < 0 || type > kMaxKeyType)
        return;
    program->keyboardUI.setKeyType(key, static_cast<BKeyboardUI::Key::Type>(type));
}

void BEngine::ScriptInsertKeyPressed(int programIdx, int key, int state) noexcept
{
    if (BProgram* program = GetProgram(programIdx))
        program->keyboardUI.setKeyPressed(key, state);
}

void BEngine::ScriptInsertKeyName(int programIdx, int key, const char* text) noexcept
{
    BProgram* program = GetProgram(programIdx);
    // The key is looked up first, so a key number the keyboard does not know ends here without a
    // name being copied.
    if (program == nullptr || program->keyboardUI.getKey(key) == nullptr)
        return;
    // setKeyName copies under the key's lock and raises the version a reader compares.
    program->keyboardUI.setKeyName(key, text);
}

// The script picks the property by number: 0 pressed state, 1 colour, 2 type. Any other number
// gives 0, the same answer as for a missing program.
int BEngine::ScriptGetKeyPar(int programIdx, int key, int what) const noexcept
{
    const BProgram* program = GetProgram(programIdx);
    if (program == nullptr || key > BKeyboardUI::kNumKeys - 1)
        return 0;
    const BKeyboardUI& keyboard = program->keyboardUI;
    switch (what) {
    case 0: return keyboard.getKeyPressed(key);
    case 1: return keyboard.getKeyColorScript(key);
    case 2: return keyboard.getKeyTypeScript(key);
    default: return 0;
    }
}

void BEngine::ScriptSetKeyPressedSupport(int programIdx, int mode) noexcept
{
    BProgram* program = GetProgram(programIdx);
    // A mode other than off and on is ignored, and the mode set before stays in force.
    if (program == nullptr || (mode != BKeyboardUI::pressedSupportOff && mode != BKeyboardUI::pressedSupportOn))
        return;
    program->keyboardUI.setKeyPressedSupportMode(static_cast<BKeyboardUI::ePressedSupportMode>(mode));
}

void BEngine::ScriptSetSnapshotType(int programIdx, int type) noexcept
{
    if (BProgram* program = GetProgram(programIdx))
        program->snapshot.type = type;
}

bool BEngine::ScriptSetKeyrange(int programIdx, int low, int high, const char* name) noexcept
{
    BProgram* program = GetProgram(programIdx);
    // False has two sources a caller cannot tell apart: there is no such program, or the keyboard
    // refused the range.
    return program != nullptr && program->keyboardUI.setRange(low, high, name);
}

void BEngine::ScriptRemoveKeyrange(int programIdx, int key) noexcept
{
    if (BProgram* program = GetProgram(programIdx))
        program->keyboardUI.removeRange(key);
}

// Any key inside a range can be given; the flag high selects whether the range's upper or lower
// end is returned. Without a program the answer is -1.
int BEngine::ScriptGetKeyrangeNoteNr(int programIdx, int key, bool high) const noexcept
{
    const BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return -1;
    return high ? program->keyboardUI.getRangeMaxNote(key) : program->keyboardUI.getRangeMinNote(key);
}

void BEngine::ScriptSetTouchstripPar(int programIdx, int strip, int par, int value) noexcept
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return;
    BKeyboardUI& keyboard = program->keyboardUI;
    // Parameter 0 is the strip's mode and takes the value as it is, so it is handled before the
    // scaling that the other parameters go through.
    if (par == 0) {
        if (value <= kMaxTouchstripMode)
            keyboard.setTouchstripMode(strip, static_cast<BKeyboardUI::eTouchstripMode>(value));
        return;
    }
    if (par < BKeyboardUI::touchstripPar1 || par > BKeyboardUI::touchstripPar6)
        return;
    // The product is a double, so no int value can overflow it. 500000 gives 0.5, 2000000 is held
    // at 1.0 and negative values become 0.
    const float scaled = static_cast<float>(std::clamp(value * kMillionth, 0.0, 1.0));
    keyboard.setTouchstripParValue(strip, static_cast<BKeyboardUI::eTouchstripParType>(par), scaled);
}

// ---- voices -----------------------------------------------------------------------------------

int BEngine::ScriptGetVoiceLimit(int programIdx, int kind) const noexcept
{
    const BProgram* program = GetProgram(programIdx);
    if (program == nullptr || program->tm3ResourceManager == nullptr || !isTimeStretchKind(kind))
        return 0;
    const TM3ResourceManager& manager = *program->tm3ResourceManager;
    // The state of the manager picks the source of the number: voice resources once it is
    // generated, its plain voice count before that.
    return manager.isGenerated() ? manager.getNumActiveVoiceResources(kind) : manager.getNumActiveVoices(kind);
}

// Hands the limit to the manager first and then, if the manager is generated, runs the allocation.
// True means that the allocation granted the full, clamped count.
bool BEngine::ScriptSetVoiceLimit(int programIdx, int kind, int count)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr || program->tm3ResourceManager == nullptr)
        return false;
    // The manager knows strategies 0 and 1 only; a negative kind would have it build instances
    // of a strategy that does not exist, so it is refused like any other.
    if (!isTimeStretchKind(kind))
        return count == 0;
    TM3ResourceManager& manager = *program->tm3ResourceManager;
    // A count of 0 becomes 1 and 500 becomes 128. The result below is compared with this clamped
    // number, so a request for 500 succeeds when 128 voices are granted.
    const int voices = std::clamp(count, 1, kMaxVoiceLimit);
    manager.setNumActiveVoices(kind, static_cast<unsigned>(voices));
    // False here does not mean that nothing happened: the limit has been passed to the manager,
    // but no allocation has confirmed it.
    if (!manager.isGenerated())
        return false;
    // The allocation answers with every instance it keeps, the two spares included.
    const unsigned instances = manager.runVoiceAllocation(kind, static_cast<unsigned>(voices));
    // With two spares, 10 instances mean 8 voices for the script. The lower bound covers an
    // allocation that returns fewer instances than the spares, where the signed difference is
    // negative.
    const int granted = std::max(0, static_cast<int>(instances) - TM3ResourceManager::kNumReservedSlots);
    return granted == voices;
}

// ---- groups and zones -------------------------------------------------------------------------

int BEngine::ScriptGetGroupPar(int programIdx, int group, int par) const noexcept
{
    const BProgram* program = GetProgram(programIdx);
    const BGroup* g = program != nullptr && group >= 0 && group < program->GetNumGroups() ? program->GetGroup(group)
                                                                                          : nullptr;
    // A missing program or group still gets an answer fitting the parameter: the unmapped colour,
    // 0 zones, or -1 for the keys and for unknown parameters.
    if (g == nullptr) {
        switch (par) {
        case kGroupParColor: return BKeyboardUI::Key::colorUnmapped;
        case kGroupParNumZones: return 0;
        default: return -1;
        }
    }
    switch (par) {
    case kGroupParColor: {
        // 0x05 is colour code 5 of the group itself. 0x25 has the default bit set, so its low bits
        // are ignored and the user's default colour is read at the time of the call.
        const std::int32_t code = (g->drumCellColour & kDefaultColorBit) != 0 ? BOptions::s_iDefaultColor
                                                                               : g->drumCellColour;
        return BKeyboardUI::mapFromABColors(code & kColorMask);
    }
    case kGroupParLowKey: return g->drumCellLowKey;
    case kGroupParHighKey: return g->drumCellHighKey;
    case kGroupParNumZones: return g->zoneCount;
    default: return -1;
    }
}

bool BEngine::ScriptGetPurgeState(int programIdx, int group) const noexcept
{
    const BProgram* program = GetProgram(programIdx);
    // The group number is checked against the count before GetGroup is called. A group that does
    // not exist reads as not purged.
    if (program == nullptr || group < 0 || group >= program->GetNumGroups())
        return false;
    const BGroup* g = program->GetGroup(group);
    return g != nullptr && g->isGroupPurged();
}

bool BEngine::ScriptIsZoneEmpty(int programIdx, int zoneIdx) const noexcept
{
    const BProgram* program = GetProgram(programIdx);
    if (program == nullptr || zoneIdx < 0 || zoneIdx >= static_cast<int>(program->zones.size()))
        return false;
    const BZone* zone = program->zones[static_cast<std::size_t>(zoneIdx)];
    // Empty means that the zone exists but has no sample. A zone index out of range or a null
    // entry gives false, so false does not prove that a sample is there.
    return zone != nullptr && zone->GetSample() == nullptr;
}

// Turns a zone's unique id into its index in program->zones, by a linear search that returns the
// first match. The index holds only as long as the zone list is not changed.
int BEngine::IO_FindZoneFromUniqueID(int programIdx, int uniqueId) const noexcept
{
    const BProgram* program = GetProgram(programIdx);
    // Negative ids are refused up front, so a zone that carries a negative id cannot be found this
    // way.
    if (program == nullptr || uniqueId < 0)
        return -1;
    const int count = static_cast<int>(program->zones.size());
    for (int i = 0; i < count; ++i) {
        const BZone* zone = program->zones[static_cast<std::size_t>(i)];
        // Null entries are skipped but still counted, so the returned index fits the list as it
        // stands.
        if (zone != nullptr && zone->uniqueID == uniqueId)
            return i;
    }
    return -1;
}

// ---- performance view and automation ------------------------------------------------------------

bool BEngine::ScriptSetInstWidth(int programIdx, int slot, int width) noexcept
{
    // A width outside 0 to 1000 is refused, not clamped, and the old width stays.
    if (programIdx < 0 || width < 0 || width > kMaxInstWidth)
        return false;
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return false;
    // A slot out of range stores nothing, yet the call still returns true. The atomic store lets
    // another thread read the width without a data race; relaxed order is enough because no other
    // data is published with it.
    if (slot >= 0 && slot < BProgram::kNumScriptSlots)
        std::atomic_ref<std::int32_t>(program->uiInfo.perfViewWidths[slot]).store(width, std::memory_order_relaxed);
    return true;
}

// Creates a host parameter binding for a script control and marks it as made by the script. The
// creation call's outcome is not used, so the binding is searched for afterwards.
bool BEngine::ScriptMakeNewAutomation(int programIdx, int slot, BParTag tag, int automationId, int index)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return false;
    // A script's bindings come back with every compile: they are no edit of the instrument.
    const bool changed = program->changed.load(std::memory_order_relaxed);
    // The program's offset shifts the script's ids: id 5 with an offset of 100 is bound to address
    // 105. The search below has to compare with this shifted number.
    const int address = automationId + program->automationOffset;
    NewAutomationObject(programIdx, -1, slot, index, tag, BAutomationObject::addrHostPar, address);
    // Puts back the flag read before the binding was made, so an instrument that counted as
    // unchanged still does, and one with edits keeps its mark.
    program->changed.store(changed, std::memory_order_relaxed);
    // The newest binding first: an equal one the user made earlier stays the user's.
    for (int i = program->automation.Count() - 1; i >= 0; --i) {
        BAutomationObject& binding = program->automation[i];
        // The fields mirror the arguments given to NewAutomationObject: group -1, the script slot
        // as objIdx and the control's index as chainIdx. If the order of one changes, the other
        // must follow.
        if (binding.adress == address && binding.adressMode == BAutomationObject::addrHostPar &&
            binding.parTag == tag && binding.groupIdx == -1 && binding.chainIdx == index &&
            binding.programIdx == programIdx && binding.objIdx == slot) {
            binding.scriptGenerated = true;
            return true;
        }
    }
    // No binding with these values is in the list, so none was marked.
    return false;
}

void BEngine::IO_ScriptSendAutomation(float value, int programIdx, int slot, BParTag tag, int index,
                                      HostAutomationAction action)
{
    // Addresses the control as ScriptMakeNewAutomation does, with group -1, then slot, then index,
    // so the value goes to the same target. The last argument names the main thread as the
    // caller's.
    SetAutomationSoftValue(value, programIdx, -1, slot, index, tag, action, OV::AB::eThreadMain);
}
