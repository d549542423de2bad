#pragma once
// BScriptParser: the script engine of one script slot of an instrument or of the multi. For now
// it holds what the object model needs: its binding to an instrument and slot, the file base
// path, the script text and the per-group buffer the running script keeps; the language itself
// comes with the script runtime. Owned by the instrument (or the multi) that created it with new.
// Bound and reset on control threads; the per-group buffer is exchanged inside synced jobs.

#include "Core/RTMemAllocator.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>
#include <utility>

class BEngine;
class BPoolMem;
class ScriptSymbolIDScanner;
class MPrsObject;
class MPrsExpression;
class MPrsRealExpr;
class MPrsStringExpr;
class MPrsStatement;
class MPrsCallback;

class BScriptParser {
public:
    explicit BScriptParser(BEngine* engine) noexcept : m_engine(engine) {}
    ~BScriptParser();
    BScriptParser(const BScriptParser&) = delete;
    BScriptParser& operator=(const BScriptParser&) = delete;

    // [control] Clears the script (text and compiled state); the binding stays.
    void Reset();

    // [control] Binds the parser to an instrument and script slot and sets its file base path:
    // the instrument's library folder when it has one, else the user documents folder.
    void SetEnvironment(int programIdx, int slot);

    // [audio inside a synced job] Copies the entries that still fit (the smaller of the old and
    // new count) from the current per-group buffer into newBuffer, installs newBuffer with count
    // entries and returns the previous buffer (null when there was none). The caller owns both.
    int* ChangeNumGroupsBuffer(int* newBuffer, int count) noexcept;
    int* GetGroupsBuffer() const noexcept { return m_groupsBuffer; }
    int GetGroupsBufferCount() const noexcept { return m_groupsBufferCount; }

    void SetScriptText(std::string text) { m_text = std::move(text); }
    const std::string& GetScriptText() const noexcept { return m_text; }
    bool IsEmpty() const noexcept { return m_text.empty(); }

    BEngine* GetEngine() const noexcept { return m_engine; }
    int GetProgramIdx() const noexcept { return m_programIdx; }
    int GetSlot() const noexcept { return m_slot; }
    const std::string& GetBasePath() const noexcept { return m_basePath; }

    // User-interface variables and control parameters (sources BScriptParserControlPars.cpp).
    // The running script declares its UI variables (name as written, handle) and sets control
    // parameters per handle; the script language fills these when it exists. [control]
    void DefineVariable(const std::string& name, int handle);
    // The handle of a UI variable of the script, by its exact name; false when there is none.
    bool LookupVariable(const std::string& name, int& handle) const;
    void SetControlPar(int handle, int parameter, int value);
    // The value of control parameter `parameter` of `handle`; 0 for one the script never set.
    int DoGetControlPar(int handle, int parameter) const;

    // Controls the script declares, per kind: knob (type 2), slider (9), switch (12) and table
    // (13, whose value is read per element through `extra`). The script runtime declares them
    // [control]; the parameter dispatchers read and set them from any thread without allocation.
    struct UIControl {
        std::int32_t value = 0;
        std::int32_t minimum = 0;
        std::int32_t maximum = 0;
        std::string text; // the knob's label; empty shows the value
        std::int32_t extra = 0;
        double realValue = 0.0; // the table kind's last value as handed on
        // What the host shows of the control: its name (system code page), the unit code of
        // its label (1 dB, 2 Hz, 3 %, 4 ms, 5 oc, 6 st, else none) and its default value.
        std::string name;
        std::int32_t unit = 0;
        std::int32_t defaultValue = 0;
    };
    static constexpr int kNumControlKinds = 4;
    // 0..3 for the types 2, 9, 12 and 13; -1 for any other.
    static int ControlKindIndex(int controlType) noexcept;
    // [control] Appends a control; its index among the controls of its kind, -1 for a bad type.
    int DeclareUIControl(int controlType, int minimum, int maximum, std::string text = {});
    int GetNumUIControls(int controlType) const noexcept;
    // Null for a bad type or index.
    UIControl* GetUIControl(int controlType, int controlIndex) noexcept;
    const UIControl* GetUIControl(int controlType, int controlIndex) const noexcept;
    // [control, audio] Sets a control as if the user had moved it (the table kind keeps the
    // double and the element in extra); nothing for a bad type or index.
    void setValueFromUIControl(int controlType, int controlIndex, double value, int extra) noexcept;
    // Set when a control was changed from outside; the script runtime clears it.
    std::atomic<bool> valueChanged{false};
    // Callbacks of controls changed from outside, queued for the script runtime, and the last one.
    std::atomic<std::uint32_t> uiCallbacksQueued{0};
    std::atomic<std::int32_t> lastUICallbackType{0};
    std::atomic<std::int32_t> lastUICallbackIndex{-1};

    // ---- callbacks the engine runs on the audio thread ----------------------------------------
    // The callback kinds; the numbers are those the compiled scripts use.
    enum Callback : int {
        kOnNote = 1,
        kOnRelease = 2,
        kOnController = 3,
        kOnPolyPressure = 4,
        kOnUIControl = 6,
        kOnUIUpdate = 7,
        kOnPGSChanged = 8,
        kOnMIDI = 9,
        kOnRPN = 10,
        kOnNRPN = 11,
        kOnListener = 12,
        kOnAsyncComplete = 13,
        kOnAudioInit = 14,
    };
    // Until the script runtime exists, a callback runs the handler installed here (tools and
    // tests); without one it does nothing. The handler runs on the audio thread: it must not
    // block or allocate. `event` is the queued record (a BEvent-derived record; the wait record
    // for a resumption) and may be changed by the handler, like a script would (ignore mark,
    // note, velocity, new events).
    using CallbackHandler = void (*)(void* context, BScriptParser& parser, int callback, void* event);
    void SetCallbackHandler(CallbackHandler handler, void* context) noexcept
    {
        m_callbackHandler = handler;
        m_callbackContext = context;
    }
    // [audio] Runs callback `callback` of the script on `event`.
    void RunCallback(int callback, void* event);
    // [audio] Continues the callback suspended by `wait` (a BWaitEvent) at its statement.
    void ResumeAfterWaitEvent(void* wait);
    // Callback kind the handler sees for a resumption.
    static constexpr int kResumeAfterWait = 0;
    // [audio] Copies the polyphonic variables of the note in pool slot parentSlot to the note in
    // eventSlot (a script-made note inherits them); nothing for a negative parent slot. The
    // variables come with the script runtime.
    void ClonePolyVars(int parentSlot, int eventSlot) noexcept
    {
        (void)parentSlot;
        (void)eventSlot;
    }
    // [audio] The script's set of keys held down (read by scripts); 0..127.
    void SetKeyDown(int key, bool down) noexcept;
    bool IsKeyDown(int key) const noexcept;


    // ==== variables: table, name map, declaration, values ====================================
public:
    // The variable classes (ScriptVariables.h). User variable ids are 32768 + the position in
    // the variable table; ids 0..59 are the built-in variables.
    struct VariableBase;
    struct Variable;
    struct VariableReal;
    struct VariableRefArg;
    struct VariablePoly;
    struct VariableArray;
    struct VariableRealArray;
    struct VariableString;
    struct VariableStringArray;
    struct NameLess;
    struct VariableStore;
    static constexpr int kFirstUserVariableId = 32768;
    static constexpr int kNumPolySlots = 8192;
    static constexpr int kMaxArrayCells = 1000000;
    // Longer names are never found.
    static constexpr std::size_t kMaxVariableNameLength = 65535;

    // [control, compiling] Declares a variable: the new id, or -1. Outside the init callback it
    // declares nothing unless forced. A name that LookupVariable finds reports "variable name
    // already declared!". Array sizes are clamped into 1..1,000,000 with their messages.
    int DeclareVar(const char* name, int kind, int valueOrSize, bool force);
    // [control] A built-in variable (0..59, through the engine's identifier scanner) or a user
    // variable (32768 + table position, names compared without regard to case); -1 for an
    // unknown name, a null one or one longer than kMaxVariableNameLength. No allocation.
    int LookupVariable(const char* name) const noexcept;
    // [audio] [control] The variable at a table position, references followed to the variable
    // they stand for; null for a position outside the table or a chain of references that
    // loops or leads outside the table.
    VariableBase* FindVariable(int tableIndex) const noexcept;
    // [audio] [control] FindVariable(id - 32768) for a user id; null for any other id.
    VariableBase* GetVariable(int id) const noexcept;
    // [audio] [control] The table entry itself (a reference stays a reference); null outside.
    VariableBase* GetVariableEntry(int tableIndex) const noexcept;
    int GetNumVariables() const noexcept;
    // [control] Deletes every variable and empties the table and the name map (Reset).
    void ClearVariables() noexcept;

    // [audio] [control] The value of a user variable (index ignored) or of one element of a user
    // array, polyphonic variable or table (index -1: the whole variable, which an array cannot
    // give); integer form for integers, integer constants, polyphonic values, integer arrays and
    // the values of controls, text form for strings, string arrays and text edits. True when a
    // value was read. The text goes into out's own pool.
    bool GetVariableValue(int id, int index, int& out) const noexcept;
    bool GetVariableValue(int id, int index, RT_MEM::String& out) const noexcept;
    // [control] By name, user variables only (built-ins are not found). I: an integer variable
    // or constant (index ignored), an integer array element or a control's value; D: a real
    // variable or constant, a real array element or an XY pad's cursor value; S: a string
    // (index ignored), a string array element or a text edit's text. False with 0 / 0.0 / the
    // empty text otherwise.
    bool GetVariableValueI(const char* name, int index, int& value) const noexcept;
    bool GetVariableValueD(const char* name, int index, double& value) const noexcept;
    bool GetVariableValueS(const char* name, int index, std::string& text) const;

    // [control] Copies the cells of an integer array (the name as declared, in any case) or of a
    // string array; false, leaving out alone, for a name that names no such array.
    bool getArrayValues(const char* name, std::vector<int>& out) const;
    bool getStringArrayValues(const char* name, std::vector<RT_MEM::String>& out) const;
    // [control, holding no lock the audio thread needs] Replaces the array's object by a new
    // one holding the values, swapped into the table by a synced job of the engine's job
    // manager (at once without an engine), so that no callback sees a half-replaced array. The
    // size stays that of the declaration: values beyond it are dropped, cells beyond the values
    // keep theirs. False for a name that names no such array or when memory ran out.
    bool setArrayValues(const char* name, const std::vector<int>& values);
    bool setStringArrayValues(const char* name, const std::vector<RT_MEM::String>& values);

    // The engine's script pool, or null (the general heap) without an engine.
    BPoolMem* GetScriptPool() const noexcept;

private:
    // Owns the variable store (made with the first declaration) and with it every variable.
    class VariableStoreOwner {
    public:
        VariableStoreOwner() noexcept = default;
        ~VariableStoreOwner();
        VariableStoreOwner(const VariableStoreOwner&) = delete;
        VariableStoreOwner& operator=(const VariableStoreOwner&) = delete;
        VariableStore* get() const noexcept { return m_store; }
        void reset(VariableStore* store) noexcept;

    private:
        VariableStore* m_store = nullptr;
    };
    VariableStore* variableStore();
    // The table slot of a user array (references followed) of the kind; null for none.
    VariableBase** arraySlot(const char* name, int kind) const noexcept;
    VariableStoreOwner m_variableStore;


    // ==== built-in variables, array comparison and sorting ===================================
public:


    // ==== syntax tree and callback lists ====================================================
public:


    // ==== expressions: builders and evaluation ==============================================
public:


    // ==== end of sections ===================================================================

private:
    std::vector<UIControl> m_uiControls[kNumControlKinds];
    BEngine* m_engine;
    int m_programIdx = -1;
    int m_slot = -1;
    std::string m_basePath;
    std::string m_text;
    int* m_groupsBuffer = nullptr;
    int m_groupsBufferCount = 0;
    // UI variables and control parameters
    std::map<std::string, int> m_variables;
    std::map<std::pair<int, int>, int> m_controlPars;
    CallbackHandler m_callbackHandler = nullptr;
    void* m_callbackContext = nullptr;
    std::uint64_t m_keysDown[2] = {};
};
