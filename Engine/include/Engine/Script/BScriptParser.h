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
#include <memory>
#include <optional>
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
    explicit BScriptParser(BEngine* engine);
    ~BScriptParser();
    BScriptParser(const BScriptParser&) = delete;
    BScriptParser& operator=(const BScriptParser&) = delete;

    // [control] Clears the script: text, callbacks, flags, variables and control records, then
    // adds the root panel again; the binding and the attached condition set stay.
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

    // ---- stand-ins, replaced by the control records below --------------------------------------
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
    struct StandInUIControl {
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
    StandInUIControl* GetUIControl(int controlType, int controlIndex) noexcept;
    const StandInUIControl* GetUIControl(int controlType, int controlIndex) const noexcept;
    // [control, audio] Sets a control as if the user had moved it (the table kind keeps the
    // double and the element in extra); nothing for a bad type or index.
    void setValueFromUIControl(int controlType, int controlIndex, double value, int extra) noexcept;
    // Set when a control was changed from outside; the script runtime clears it.
    std::atomic<bool> valueChanged{false};
    // Callbacks of controls changed from outside, queued for the script runtime, and the last one.
    std::atomic<std::uint32_t> uiCallbacksQueued{0};
    std::atomic<std::int32_t> lastUICallbackType{0};
    std::atomic<std::int32_t> lastUICallbackIndex{-1};

    // ---- compile-time and run-time messages (BScriptParserMessages.cpp) -------------------------
    // [control, compiling] Reports a compile error "ERROR (line %d): %s" at the current line;
    // compilation goes on. The first error and the last one stay readable.
    void Error(const char* text);
    // [control, compiling] A compile warning "WARNING (line %d): %s", only while the warnings
    // log switch is on; the first one stays readable.
    void Warning(const char* text);
    // [audio] A run-time warning "SCRIPT WARNING (Line: %d, Script: %d):   " + text, cut to 255
    // characters, as the status text; only while the warnings log switch is on. No allocation.
    void PrintScriptMessageWarning(const char* text, int line) noexcept;
    // [audio] An information text (at most 256 characters) as the status text; only while the
    // message log switch is on.
    void RuntimeInfoMessage(const char* text, int line) noexcept;
    // [audio] The warning for an array index outside 0..size-1 at the current run-time line.
    void arrayOutOfBoundsWarning(const char* name, int size, int index, bool reading) noexcept;

    // The compile line: driven by the script scanner while a script compiles.
    int GetCurrentLine() const noexcept { return m_compileLine; }
    void SetCurrentLine(int line) noexcept { m_compileLine = line; }
    // [audio] The line of the statement that runs, for run-time messages.
    int GetRunLine() const noexcept { return m_runLine; }
    void SetRunLine(int line) noexcept { m_runLine = line; }

    // The compile messages: texts as formatted ("ERROR (line 3): ..."), empty when none.
    const std::string& GetErrorText() const noexcept { return m_errorText; }
    int GetLastErrorLine() const noexcept { return m_lastErrorLine; }
    const std::string& GetFirstErrorText() const noexcept { return m_firstErrorText; }
    int GetFirstErrorLine() const noexcept { return m_firstErrorLine; }
    const std::string& GetFirstWarningText() const noexcept { return m_firstWarningText; }
    int GetFirstWarningLine() const noexcept { return m_firstWarningLine; }
    int GetNumErrors() const noexcept { return m_numErrors; }
    // [control] Forgets the compile messages (before a script compiles again).
    void ClearMessages() noexcept;

    // The three log switches that disable_logging turns off, by log type.
    static constexpr int kLogWatching = 0;
    static constexpr int kLogMessage = 1;
    static constexpr int kLogWarning = 2;
    void SetLogSwitch(int logType, bool on) noexcept;
    bool IsLogSwitchOn(int logType) const noexcept;

    // The status text of the last run-time message. [audio] writes it; [any thread] reads a copy
    // (zero-terminated, cut to size - 1) and whether it changed since the last take.
    static constexpr int kStatusTextSize = 257;
    void CopyStatusText(char* buffer, int size) const noexcept;
    bool TakeStatusTextChanged() noexcept { return m_statusTextChanged.exchange(false, std::memory_order_acq_rel); }

    // The script-debugging link: while a sink is installed every message also goes to it with
    // its type (1 information, 2 warning, 3 compile message), line and text (without the
    // "ERROR (line %d): " prefix). [audio] for types 1 and 2: the sink must not block or allocate.
    using DebugMessageSink = void (*)(void* context, const BScriptParser& parser, int type, int line, const char* text);
    void SetDebugMessageSink(DebugMessageSink sink, void* context) noexcept
    {
        m_debugSink = sink;
        m_debugSinkContext = context;
    }

    // ---- control records (BScriptParserControls.cpp, ScriptUIControls.h) ---------------------
    struct UIControl;
    struct UIAutomatable;
    struct UIButtonControl;
    struct UIWaveFormControl;
    struct UIWaveTableControl;
    struct UIMenuControl;
    struct UIKnobControl;
    struct UIValueEditControl;
    struct UITableControl;
    struct UISliderControl;
    struct UISwitchControl;
    struct UITextEditControl;
    struct UIFileSelectorControl;
    struct UIXYControl;
    struct UIMouseArea;
    struct UIPanelControl;
    struct UILabelControl;
    struct UILevelMeterControl;
    static constexpr int kMaxControlsPerType = 512;
    // Internal types 10..26, one list each.
    static constexpr int kNumControlTypes = 17;
    // [control, compiling] Declares the control variable (name with every "/" as "_", kind =
    // internalType, value = the control's index) and appends its record; applies the size of
    // tables and XY pads. Null when refused (with its message). `force` declares outside the init
    // callback (tools and tests).
    UIControl* createControlPointer(const char* name, int internalType, int size, bool force = false);
    // The id of the new control's variable, or nothing (controls made from outside the script).
    std::optional<int> createControl(const char* name, int internalType, int size, bool force = false);
    // The number of controls of an internal type; 0 for a value that names no control type.
    int getNumControls(int internalType) const noexcept;
    // The control of an internal type by index; null for another type or index.
    UIControl* getControl(int internalType, int index) const noexcept;
    // The same by script control type id 1..16.
    UIControl* getUIControl(int scriptType, int index) const noexcept;
    // The control that a control id (a variable id, aliases followed) names; null for none.
    UIControl* getControlById(int controlId) const noexcept;
    // [control, audio] Appends {text, value, visible} to a menu, clearing it first while it
    // holds only its placeholder.
    void addMenuEntry(UIMenuControl& menu, const char* text, int value, bool visible);
    // [control] Appends a font description; its id is 6789 + the fonts that were there before.
    int addDynamicFont(const char* fontDescription);
    const std::vector<std::string>& GetDynamicFonts() const noexcept { return m_dynamicFonts; }

    // The performance view's size in pixels and the marks that the performance view reads.
    int GetUIHeightPx() const noexcept { return m_uiHeightPx; }
    int GetUIWidthPx() const noexcept { return m_uiWidthPx; }
    bool uiLayoutChanged = false;
    bool uiValuesChanged = false;
    bool controlsChanged = false;


    // ---- conditional compilation ---------------------------------------------------------------
    // The instrument's set of defined condition names, shared by its script slots; null when none
    // is attached (the names are then neither defined nor undefined).
    using ConditionSet = std::vector<std::string>;
    void AttachConditionSet(ConditionSet* set) noexcept { m_conditionSet = set; }
    ConditionSet* GetConditionSet() const noexcept { return m_conditionSet; }
    // [control, compiling] Appends the name unless it is in the set; removes its first entry.
    void DefineIFDefSymbol(const char* name);
    void UnDefIFDefSymbol(const char* name);
    // Whether the attached set holds the name (exact comparison).
    bool IsIFDefSymbolDefined(const char* name) const noexcept;

    // ---- watched variables ---------------------------------------------------------------------
    class VariableWatchingRegister;
    VariableWatchingRegister& GetWatchingRegister() noexcept { return *m_watching; }
    // The enable byte of watch messages.
    bool watchingEnabled = true;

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
    // [control] A built-in variable (0..59, through the engine's identifier scanner, which is
    // not reentrant) or a user variable (32768 + table position, names compared without regard
    // to case; this part allocates nothing); -1 for an unknown name, a null one or one longer
    // than kMaxVariableNameLength.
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
    // Syntax tree and callback lists (sources ScriptNodes.cpp, BScriptParserCallbacks.cpp; node
    // classes and grammar entry points in ScriptNodes.h). Built, released and freed on the thread
    // that compiles the script, with the slot kept from the audio thread; the audio thread only
    // reads completed callbacks. [control] unless marked.

    // The kind of the callback whose body is being parsed (MPrsCallback::kInit ...); 0 between
    // callbacks and in a user function's body. Builders test it to refuse misplaced statements.
    int GetCurrentCallbackKind() const noexcept { return m_currentCallbackKind; }
    void SetCurrentCallbackKind(int kind) noexcept { m_currentCallbackKind = kind; }
    // While set, every grammar action builds nothing: only syntax errors are reported.
    bool IsSyntaxOnly() const noexcept { return m_syntaxOnly; }
    bool HasInitCallback() const noexcept { return m_hasInit; }
    bool HasPersistenceChangedCallback() const noexcept { return m_hasPersistenceChanged; }
    // The start of a parse: stores the syntax-only flag, current kind 0, has-init and
    // has-persistence-changed cleared.
    void BeginParse(bool syntaxOnly) noexcept;

    // Appends a node a builder created at the back of the node list of the parse.
    void AppendNode(MPrsObject* node);
    bool IsNodeListEmpty() const noexcept;
    // The end of a successful parse: every node leaves the node list undestroyed, so that the
    // trees are owned by their callbacks alone.
    void ReleaseParseNodes() noexcept;
    // Discards a failed parse: destroys every callback (ResetCallbackLists), then every node
    // still in the node list alone, each exactly once whatever partial tree it belongs to.
    void DiscardParse();
    // Reports a syntax error (Error) and discards the parse.
    void ParseError(const char* message);

    // Grammar list building (the MPrsAppend... entry points). The expression tails are cached
    // for the list being built; a consumer of an initializer list clears them.
    MPrsExpression* AppendExpression(MPrsExpression* list, MPrsExpression* element);
    MPrsRealExpr* AppendRealExpression(MPrsRealExpr* list, MPrsRealExpr* element);
    MPrsStatement* AppendStatement(MPrsStatement* list, MPrsStatement* statement) noexcept;
    void ClearExpressionListTails() noexcept;
    void RemoveStatement(MPrsStatement* statement);

    // Callbacks and user functions. The kind of a callback name's character code; -1 for none.
    static int CallbackKindFromCode(int code) noexcept;
    MPrsCallback* MakeCallback(int code, const char* controlName);
    MPrsCallback* FinalizeCallback(MPrsCallback* callback, MPrsStatement* body);
    MPrsCallback* MakeFunctionDecl(const char* name);
    MPrsCallback* FinalizeFunctionDecl(MPrsCallback* function, MPrsStatement* body);
    // Links a completed callback or function at the back of the list of its kind.
    void AppendCallback(MPrsCallback* callback);
    // The function a call statement (kind 70) calls: refused in the init callback, and reported
    // when no function of that name is registered yet; null then.
    MPrsCallback* ResolveFunctionCall(const char* name);
    // Sets the continuation links of a statement list and its nested lists.
    void LinearizeStatementTree(MPrsStatement* first, MPrsStatement* continuation) noexcept;
    // Destroys every callback and function of the 15 lists with its tree and name.
    void ResetCallbackLists();
    // [control, audio] The callbacks of a kind, in order: the first, then MPrsCallback::NextInList.
    MPrsCallback* GetFirstCallback(int kind) const noexcept;
    MPrsCallback* GetLastCallback(int kind) const noexcept;

    struct SyntaxTree; // the node list and the callback lists

private:
    SyntaxTree& Tree();
    // Created with the first node or callback, freed by ResetCallbackLists.
    SyntaxTree* m_syntaxTree = nullptr;
    int m_currentCallbackKind = 0;
    bool m_syntaxOnly = false;
    bool m_hasInit = false;
    bool m_hasPersistenceChanged = false;


    // ==== expressions: builders and evaluation ==============================================
public:


    // ==== end of sections ===================================================================

private:
    void storeStatusText(const char* text) noexcept;
    void sendDebugMessage(int type, int line, const char* text) const noexcept;
    void addRootPanel();

    std::vector<StandInUIControl> m_uiControls[kNumControlKinds];
    std::map<std::string, int> m_variables;
    std::map<std::pair<int, int>, int> m_controlPars;

    BEngine* m_engine;
    int m_programIdx = -1;
    int m_slot = -1;
    std::string m_basePath;
    std::string m_text;
    int* m_groupsBuffer = nullptr;
    int m_groupsBufferCount = 0;
    CallbackHandler m_callbackHandler = nullptr;
    void* m_callbackContext = nullptr;
    std::uint64_t m_keysDown[2] = {};

    // messages
    int m_compileLine = 0;
    int m_runLine = 0;
    std::string m_errorText;
    int m_lastErrorLine = -1;
    std::string m_firstErrorText;
    int m_firstErrorLine = -1;
    std::string m_firstWarningText;
    int m_firstWarningLine = -1;
    int m_numErrors = 0;
    bool m_logSwitch[3] = {true, true, true};
    // The status text as a sequence lock: odd while the audio thread writes it.
    std::atomic<std::uint32_t> m_statusSeq{0};
    std::atomic<char> m_statusText[kStatusTextSize] = {};
    std::atomic<bool> m_statusTextChanged{false};
    DebugMessageSink m_debugSink = nullptr;
    void* m_debugSinkContext = nullptr;

    // control records, one list per internal type 10..26
    std::vector<std::unique_ptr<UIControl>> m_controls[kNumControlTypes];
    std::vector<std::string> m_dynamicFonts;
    int m_uiHeightPx = 0;
    int m_uiWidthPx = 0;

    ConditionSet* m_conditionSet = nullptr;
    std::unique_ptr<VariableWatchingRegister> m_watching;
};

#include "Engine/Script/ScriptUIControls.h"
#include "Engine/Script/VariableWatchingRegister.h"
