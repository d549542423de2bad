// The control records of a script: their types, their initialisation from a declaration's
// arguments, the per-type lists, menus, fonts and the condition set of conditional compilation.

#include "Engine/Script/BScriptParser.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace script_ui;

// Script control type ids 1..16 to internal types.
constexpr int kInternalOfScriptType[17] = {0,       kButton,    kKnob,   kMenu,     kValueEdit,    kLabel,
                                           kTable,  kWaveForm,  kWaveTable, kSlider, kTextEdit, kFileSelector,
                                           kSwitch, kXY,        kLevelMeter, kMouseArea, kPanel};

// Turns an internal type into its index in m_controls, counted from kFirstType. A result of -1
// means the type has no list, so a caller passing an unchecked type must test for it before
// indexing.
int listOf(int internalType) noexcept
{
    return internalType >= kFirstType && internalType <= kLastType && internalType != kNoControl
               ? internalType - kFirstType
               : -1;
}

} // namespace

int BScriptParser::UIControl::translateControlTypesEnum(int scriptType) noexcept
{
    // Slot 0 of the table is a filler, so the range test starts at 1. Script type 3 gives kMenu,
    // while 0, 17 or a negative number gives 0.
    return scriptType >= 1 && scriptType <= 16 ? kInternalOfScriptType[scriptType] : 0;
}

int BScriptParser::UIControl::backTranslateControlTypesEnum(int internalType) noexcept
{
    // Searches the forward table instead of keeping a second one, so the two directions cannot
    // drift apart when an entry changes.
    for (int scriptType = 1; scriptType <= 16; ++scriptType)
        if (kInternalOfScriptType[scriptType] == internalType)
            return scriptType;
    return 0;
}

void BScriptParser::UIKnobControl::initControl(int minimumArg, int maximumArg, int displayRatioArg) noexcept
{
    minimum = minimumArg;
    maximum = maximumArg;
    displayRatio = displayRatioArg;
    // Default and current value both start at the lower limit: a knob declared 20 to 80 starts at
    // 20.
    defaultValue = minimumArg;
    value = minimumArg;
}

void BScriptParser::UISliderControl::initControl(int minimumArg, int maximumArg) noexcept
{
    minimum = minimumArg;
    maximum = maximumArg;
    defaultValue = minimumArg;
    value = minimumArg;
}

void BScriptParser::UIValueEditControl::initControl(int minimumArg, int maximumArg, int ratioArg) noexcept
{
    // A negative ratio becomes 1. A ratio of 0 is kept as the mark for note names and limits the
    // range to 0..127, so -5 to 200 becomes 0 to 127.
    if (ratioArg < 0) {
        ratioArg = 1;
    } else if (ratioArg == 0) {
        // Note names: the range of MIDI notes.
        minimumArg = std::max(minimumArg, 0);
        maximumArg = std::min(maximumArg, 127);
        // Clipping can turn the range inside out: 130 to 140 becomes 130 to 127. The full note
        // range then replaces it.
        if (minimumArg > maximumArg) {
            minimumArg = 0;
            maximumArg = 127;
        }
    }
    minimum = minimumArg;
    maximum = maximumArg;
    ratio = ratioArg;
    value = minimumArg;
}

void BScriptParser::UITableControl::initControl(int gridWidthArg, int gridHeightArg, int rangeArg) noexcept
{
    gridWidth = std::clamp(gridWidthArg, 2, 6);
    // One row is allowed as a special case. Other heights are clamped to 2..6, so 0 gives two
    // rows, which a plain clamp to 1..6 would turn into one.
    gridHeight = gridHeightArg == 1 ? 1 : std::clamp(gridHeightArg, 2, 6);
    // Pixel sizes come from the clamped grid values, not from the raw arguments, so this must
    // follow the clamping.
    width = gridWidth * kGridColumnPx;
    height = gridHeight * kGridRowPx;
    range = rangeArg;
}

void BScriptParser::UIWaveFormControl::initControl(int gridWidthArg, int gridHeightArg) noexcept
{
    gridWidth = std::clamp(gridWidthArg, 1, 6);
    gridHeight = std::clamp(gridHeightArg, 1, 16);
    width = gridWidth * kGridColumnPx;
    height = gridHeight * kGridRowPx;
}

void BScriptParser::UILabelControl::initControl(int gridWidthArg, int gridHeightArg) noexcept
{
    gridWidth = std::clamp(gridWidthArg, 1, 6);
    gridHeight = std::clamp(gridHeightArg, 1, 16);
    width = gridWidth * kGridColumnPx;
    height = gridHeight * kGridRowPx;
}

int BScriptParser::getNumControls(int internalType) const noexcept
{
    const int list = listOf(internalType);
    return list < 0 ? 0 : static_cast<int>(m_controls[list].size());
}

// Returns null for a type without a list or an index outside it. The list keeps ownership, so the
// caller must not delete the result.
BScriptParser::UIControl* BScriptParser::getControl(int internalType, int index) const noexcept
{
    const int list = listOf(internalType);
    // The negative test has to come before the cast to std::size_t below, which would turn -1 into
    // a huge index.
    if (list < 0 || index < 0 || index >= static_cast<int>(m_controls[list].size()))
        return nullptr;
    return m_controls[list][static_cast<std::size_t>(index)].get();
}

BScriptParser::UIControl* BScriptParser::getUIControl(int scriptType, int index) const noexcept
{
    return getControl(UIControl::translateControlTypesEnum(scriptType), index);
}

void BScriptParser::addRootPanel()
{
    auto root = std::make_unique<UIPanelControl>();
    // The root panel holds every control the script puts in no other panel; it answers to id 0.
    root->variableId = 0;
    // The index needs no test here because kPanel is a fixed type that has its own list.
    m_controls[listOf(kPanel)].push_back(std::move(root));
}

void BScriptParser::addMenuEntry(UIMenuControl& menu, const char* text, int value, bool visible)
{
    // When refill is set, the first new entry discards the old items and clears the flag, so the
    // entries after it are appended.
    if (menu.refill) {
        menu.items.clear();
        menu.refill = false;
    }
    menu.items.push_back(UIMenuControl::Item{text != nullptr ? text : "", value, visible});
    controlsChanged = true;
}

int BScriptParser::addDynamicFont(const char* fontDescription)
{
    // The id is taken before the append, so the first font gets 6789 and the second 6790.
    // Subtracting 6789 gives the position in m_dynamicFonts. Equal descriptions are not merged.
    const int id = 6789 + static_cast<int>(m_dynamicFonts.size());
    m_dynamicFonts.emplace_back(fontDescription != nullptr ? fontDescription : "");
    uiLayoutChanged = true;
    return id;
}

void BScriptParser::DefineIFDefSymbol(const char* name)
{
    if (m_conditionSet == nullptr || name == nullptr)
        return;
    // A name is stored once at most, which lets UnDefIFDefSymbol remove it by erasing a single
    // entry.
    if (std::find(m_conditionSet->begin(), m_conditionSet->end(), name) == m_conditionSet->end())
        m_conditionSet->emplace_back(name);
}

void BScriptParser::UnDefIFDefSymbol(const char* name)
{
    if (m_conditionSet == nullptr || name == nullptr)
        return;
    const auto it = std::find(m_conditionSet->begin(), m_conditionSet->end(), name);
    if (it != m_conditionSet->end())
        m_conditionSet->erase(it);
}

bool BScriptParser::IsIFDefSymbolDefined(const char* name) const noexcept
{
    // A syntax-only read takes every conditional branch as undefined.
    return !m_syntaxOnly && m_conditionSet != nullptr && name != nullptr &&
           std::find(m_conditionSet->begin(), m_conditionSet->end(), name) != m_conditionSet->end();
}
