#pragma once
// The control records of a script: one record per user-interface control that the script
// declares, kept in the parser's list for the control's internal type (10..26, 24 excepted). The
// control's variable has that type as its kind and the record's index in the list as its value.
// Records are made on the control thread while a script compiles (createControlPointer) and live
// until the script is reset; the audio thread (statements), the panels and the host parameters
// then read and write their plain fields without locks, as the parser's change marks tell the
// performance view what to refresh.

#include "Engine/Script/BScriptParser.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Internal control types (the kind of a control variable).
namespace script_ui {
constexpr int kButton = 10;
constexpr int kWaveForm = 11;
constexpr int kWaveTable = 12;
constexpr int kMenu = 13;
constexpr int kKnob = 14;
constexpr int kValueEdit = 15;
constexpr int kTable = 16;
constexpr int kSlider = 17;
constexpr int kSwitch = 18;
constexpr int kTextEdit = 19;
constexpr int kFileSelector = 20;
constexpr int kXY = 21;
constexpr int kMouseArea = 22;
constexpr int kPanel = 23;
constexpr int kNoControl = 24;
constexpr int kLabel = 25;
constexpr int kLevelMeter = 26;
// Variables of kinds 8..27 are controls; 8, 9, 24 and 27 have no record.
constexpr int kFirstControlKind = 8;
constexpr int kLastControlKind = 27;
constexpr int kFirstType = 10;
constexpr int kLastType = 26;
constexpr int kNumTypes = kLastType - kFirstType + 1;
// Control parameter numbers are 0..103.
constexpr int kNumControlPars = 104;
// Grid units of the performance view, in pixels.
constexpr int kGridColumnPx = 92;
constexpr int kGridRowPx = 21;
} // namespace script_ui

struct BScriptParser::UIControl {
    // The texts that statements set on the audio thread get the room of the longest text a
    // script makes up front: statements write only into that room and never reach the heap.
    explicit UIControl(int internalType) : type(internalType)
    {
        reserveText(text);
        reserveText(pictureName);
    }
    static void reserveText(std::string& s, std::size_t room = kStringBufferSize - 1) { s.reserve(room); }
    virtual ~UIControl() = default;
    UIControl(const UIControl&) = delete;
    UIControl& operator=(const UIControl&) = delete;

    // Script control type ids 1..16 to internal types and back; 0 for anything else (internal 24
    // included).
    static int translateControlTypesEnum(int scriptType) noexcept;
    static int backTranslateControlTypesEnum(int internalType) noexcept;
    // Control parameter numbers (0..100) that the user interface passes to the engine's property
    // numbers of IO_GetScriptUIControlProperty; nothing above 100 or without such a property.
    static std::optional<int> translatePropertyEnum(int scriptProperty) noexcept;
    // The mouse events a script hears of ($OV_MOUSE_EVENT_TYPE).
    enum MouseEventType : int {
        kMouseEventDrag = 3, // enter or leave
        kMouseEventDrop = 4,
    };

    // The internal type (script_ui::k...), fixed at creation.
    const std::int32_t type;
    // The control's variable id (32768 + table index) and its name without the type sigil, with
    // any "/" the declaration had.
    std::int32_t variableId = -1;
    std::string name;
    // The control's value (knob, slider, value edit, switch, button, menu: its selected value).
    std::int32_t value = 0;
    // The ui_control callback serving the control (a reference; the callback list owns it and
    // clears this before freeing it).
    MPrsCallback* uiCallback = nullptr;

    // Placement. Grid column and row stay -1 until the script places the control on the grid.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t gridX = -1;
    std::int32_t gridY = -1;
    std::int32_t gridWidth = 0;
    std::int32_t gridHeight = 0;
    bool positionedInPixels = false;
    // The hide-parts byte ($HIDE_PART_...).
    std::uint8_t hide = 0;
    // The stacking layer, -1..1.
    std::int32_t zLayer = 0;
    // The control id of the parent panel; 0 for none.
    std::int32_t parentPanel = 0;

    std::string pictureName;
    std::string text;
    // The looks that the performance view reads as they were set (picture state, fonts, text
    // offsets and alignment, colours, mouse behaviour ...), by control parameter number.
    std::array<std::int32_t, script_ui::kNumControlPars> properties{};
};

// The automation of knobs, sliders and switches.
struct BScriptParser::UIAutomatable {
    UIAutomatable()
    {
        UIControl::reserveText(automationName);
        UIControl::reserveText(label);
    }
    std::int32_t automationId = -1;
    bool automatable = true;
    bool automationNameSet = false;
    std::string automationName;
    // The label (control parameter 17).
    std::string label;
};

struct BScriptParser::UIButtonControl : UIControl {
    UIButtonControl() : UIControl(script_ui::kButton) {}
    bool textShiftDisabled = false;
};

struct BScriptParser::UISwitchControl : UIControl, UIAutomatable {
    UISwitchControl() : UIControl(script_ui::kSwitch) {}
    bool textShiftDisabled = false;
};

struct BScriptParser::UIKnobControl : UIControl, UIAutomatable {
    UIKnobControl() : UIControl(script_ui::kKnob) {}
    // Minimum, maximum and display ratio; default and value become the minimum.
    void initControl(int minimum, int maximum, int displayRatio) noexcept;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t displayRatio = 1;
    std::int32_t defaultValue = 0;
    // $KNOB_UNIT_... 0..6.
    std::int32_t unit = 0;
    // The value text shown in place of the value is `text`.
};

struct BScriptParser::UISliderControl : UIControl, UIAutomatable {
    UISliderControl() : UIControl(script_ui::kSlider) {}
    // Minimum and maximum; default and value become the minimum.
    void initControl(int minimum, int maximum) noexcept;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t defaultValue = 0;
};

struct BScriptParser::UIValueEditControl : UIControl {
    UIValueEditControl() : UIControl(script_ui::kValueEdit) {}
    // A negative ratio becomes 1; a ratio of 0 (note names) limits the range to 0..127.
    void initControl(int minimum, int maximum, int ratio) noexcept;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t ratio = 1;
    bool showArrows = true;
};

struct BScriptParser::UIMenuControl : UIControl {
    UIMenuControl() : UIControl(script_ui::kMenu) {}
    struct Item {
        std::string text;
        std::int32_t value = 0;
        bool visible = true;
    };
    std::vector<Item> items;
    std::int32_t selectedIndex = 0;
    // Set while the menu holds only its placeholder: the first real entry replaces it.
    bool refill = false;
};

struct BScriptParser::UITableControl : UIControl {
    UITableControl() : UIControl(script_ui::kTable) {}
    static constexpr int kMaxColumns = 128;
    // Grid width 2..6; grid height 1 or 2..6; the value range (negative: bipolar).
    void initControl(int gridWidthArg, int gridHeightArg, int range) noexcept;
    std::int32_t columns = 2;
    std::array<std::int32_t, kMaxColumns> values{};
    std::int32_t range = 0;
    std::int32_t stepsShown = 2;
};

struct BScriptParser::UIWaveFormControl : UIControl {
    UIWaveFormControl() : UIControl(script_ui::kWaveForm) {}
    static constexpr int kNumProperties = 256;
    // Width in grid columns 1..6 and height in grid rows 1..16.
    void initControl(int gridWidthArg, int gridHeightArg) noexcept;
    std::int32_t zoneId = -1;
    // Waveform property 2.
    std::int32_t flags = 0;
    // Waveform properties 1, 4, 5, 6, 7 (colour word, alpha = property 8), 9 and 10 by number.
    std::array<std::int32_t, 11> wfProperties{};
    // The per-slice integers of waveform property 3.
    std::array<std::int32_t, kNumProperties> propertyValues{};
};

struct BScriptParser::UIWaveTableControl : UIControl {
    UIWaveTableControl() : UIControl(script_ui::kWaveTable) {}
    // Colour words (alpha in the top byte) by what they colour.
    enum ColorWord : int {
        kBackground = 0,   // parameters 25, 56
        kWave = 1,         // 55, 64: the wave at gradient start and end (kWave, kWaveSecond)
        kWaveSecond = 2,
        kWaveEnd = 3,      // 65, 66
        kTable = 4,        // 67, 68: kTable and kTableSecond
        kTableSecond = 5,
        kTableEnd = 6,     // 69, 70
        kNumColorWords = 7,
    };
    std::array<std::uint32_t, kNumColorWords> colorWords{};
    std::int32_t zoneId = -1;
};

struct BScriptParser::UITextEditControl : UIControl {
    UITextEditControl() : UIControl(script_ui::kTextEdit) {}
};

struct BScriptParser::UIFileSelectorControl : UIControl {
    UIFileSelectorControl() : UIControl(script_ui::kFileSelector) {}
    // Raised whenever the script or the user moves to another folder or file.
    std::int32_t navigationCounter = 0;
    std::int32_t fileType = 0;
    std::int32_t columnWidth = 0;
    std::string basePath;
    std::string filePath;
    std::string fileName;
    std::string fileNameWithoutExtension;
};

struct BScriptParser::UIXYControl : UIControl {
    UIXYControl() : UIControl(script_ui::kXY)
    {
        for (std::size_t i = 0; i < kMaxValues; ++i) {
            reserveText(labels[i]);
            reserveText(pictures[i]);
            reserveText(automationNames[i]);
        }
    }
    static constexpr int kMaxValues = 32;
    // Cursor values (two per cursor: x then y) in 0..1; `count` of them are in use.
    std::int32_t count = 2;
    std::array<double, kMaxValues> values{};
    std::array<std::int32_t, kMaxValues> automationIds{};
    std::array<std::int32_t, kMaxValues> cursorFlags{};
    std::array<std::string, kMaxValues> labels;
    std::array<std::string, kMaxValues> pictures;
    std::array<std::string, kMaxValues> automationNames;
    std::array<bool, kMaxValues> automationNameSet{};
};

struct BScriptParser::UIMouseArea : UIControl {
    UIMouseArea() : UIControl(script_ui::kMouseArea) {}
    // Per drag item kind (BScriptParser::FileTypes): 0 refuses it, otherwise the largest number
    // of items accepted in one drop (control parameters 72 audio, 73 MIDI, 74 array).
    using AcceptMode = std::int32_t;
    AcceptMode acceptMode(int fileType) const noexcept
    {
        switch (fileType) {
        case BScriptParser::kFileTypeAudio: return properties[72];
        case BScriptParser::kFileTypeMidi: return properties[73];
        case BScriptParser::kFileTypeArray: return properties[74];
        default: return 0;
        }
    }
    bool receiveDragEvents = false;
};

struct BScriptParser::UIPanelControl : UIControl {
    UIPanelControl() : UIControl(script_ui::kPanel) {}
};

struct BScriptParser::UILabelControl : UIControl {
    // Lines added to a label grow its text past one script text.
    static constexpr std::size_t kTextRoom = 8 * (kStringBufferSize - 1);
    UILabelControl() : UIControl(script_ui::kLabel) { reserveText(text, kTextRoom); }
    // Width in grid columns 1..6 and height in grid rows 1..16.
    void initControl(int gridWidthArg, int gridHeightArg) noexcept;
};

struct BScriptParser::UILevelMeterControl : UIControl {
    UILevelMeterControl() : UIControl(script_ui::kLevelMeter) {}
    // What the meter shows: source numbers (kind, bus/slot), channel and generic index.
    std::int32_t source = -1;
    std::int32_t sourceIndex = -1;
    std::int32_t channel = 0;
    std::int32_t genericIndex = -1;
    bool vertical = false;
};

// The read-out of control parameters: what get_control_par answers for a record.
namespace UIControlHelpers {

struct ControlPar {
    enum Kind : int {
        kNone = 0,
        kBoolean = 1,
        kInteger = 2,
        kReal = 3,
        kText = 4,
    };
    Kind kind = kNone;
    double number = 0.0;
    // Valid while the control is unchanged.
    const char* text = nullptr;
};

// [audio, control] The value of parameter `par` (0..103) of the control; with an engaged index
// >= 0 the element of a table, XY pad or menu first, then the control's own value. kNone for a
// parameter the control has no value for. No allocation.
ControlPar getControlPar(const BScriptParser::UIControl& control, int par, std::optional<int> index) noexcept;

} // namespace UIControlHelpers
