#pragma once
// BScriptParser: the script object of one script slot of an instrument or of the multi: its
// binding to an instrument and slot, the file base path and script text, its messages, its
// variable table, its control records (ScriptUIControls.h), its syntax tree and callback lists
// and the evaluation of its expressions. Owned by the instrument (or the multi) that created it
// with new. Compiled, bound and reset on control threads; its callbacks run on the audio thread,
// which reads and writes values and control records without locks; the per-group buffer is
// exchanged inside synced jobs. Each area below names the threads of its functions.

#include "Core/BString.h"
#include "Core/RTMemAllocator.h"
#include "Engine/Parameters/BParProperties.h"
#include "Engine/Parameters/BParVal.h"
#include "MoldariIntegration/TessoraDebugging/MessageFixedSize.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <utility>

class BEngine;
class BString;
class BFileName;
class BPoolMem;
class ScriptSymbolIDScanner;
class MPrsObject;
class MPrsExpression;
class MPrsRealExpr;
class MPrsStringExpr;
class MPrsStatement;
class MPrsCallback;
struct BEvent;
struct BWaitEvent;

class BScriptParser {
public:
    explicit BScriptParser(BEngine* engine);
    ~BScriptParser();
    BScriptParser(const BScriptParser&) = delete;
    BScriptParser& operator=(const BScriptParser&) = delete;

    // ---- storage (BScriptParserStorage.cpp) ------------------------------------------------------
    // [control] A parser made with new takes a zeroed block of the real-time pool
    // (BPoolMem::globalPoolMem), so that slot recompilation never reaches the general heap for
    // it; without the pool, or when it is exhausted, the block comes from the heap. delete gives
    // the block back where it came from.
    static void* operator new(std::size_t size);
    static void operator delete(void* object) noexcept;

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

    // [control, audio] The value of a control parameter of a declared control as an integer
    // (booleans 0/1, reals truncated); with an engaged index >= 0 the indexed value is read first.
    // An undeclared id or a parameter of 104 or more warns and gives 0. The performance view
    // (16391) answers its width (3) and height (4); the other pseudo ids 0.
    int DoGetControlPar(int controlId, int parameter, std::optional<int> index = std::nullopt);

    // [control; the integer and real forms also audio, for host automation] Sets a control as
    // the user interface changed it, by script control type id (1..16) and control index; nothing
    // for an invalid type or index (isUIControlValid) or a kind the form does not set. A change
    // sends the watch message of the control's variable (line -1) when that is watched.
    // Integer form: buttons and switches take value != 0; knobs, value edits and sliders the
    // value clamped into their range; a menu an entry index below its entry count; a table the
    // value of step `arrayIndex`; a waveform its value (arrayIndex 256) or entry 0..255 of its
    // property array. An unchanged value sends nothing.
    void setValueFromUIControl(int scriptType, int controlIndex, int value, int arrayIndex) noexcept;
    // Real form: an XY pad's cursor value `arrayIndex`, clamped to 0..1; a value equal to the
    // stored one within 2^-52 relative, or one that is no number, changes nothing.
    void setValueFromUIControl(int scriptType, int controlIndex, double value, int arrayIndex) noexcept;
    // [control, holding no lock a synced job or the audio thread needs] Text form: a text edit's
    // text (any `which`), or a file selector's path, file name or file name without extension
    // (`which` 0, 1, 2). The new text is swapped in by a synced job of the engine, so a callback
    // never reads a text half replaced; the message is sent even when the text is the same.
    void setValueFromUIControl(int scriptType, int controlIndex, const char* text, int which);
    // Whether a script control type id (1..16) and an index name a declared control.
    bool isUIControlValid(int controlType, int controlIndex) const noexcept;
    // Set when a control was changed from outside; the script runtime clears it.
    std::atomic<bool> valueChanged{false};
    // Callbacks of controls changed from outside, queued for the script runtime, and the last one.
    std::atomic<std::uint32_t> uiCallbacksQueued{0};
    std::atomic<std::int32_t> lastUICallbackType{0};
    std::atomic<std::int32_t> lastUICallbackIndex{-1};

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
    // Whether the attached set holds the name (exact comparison); never in syntax-only mode.
    bool IsIFDefSymbolDefined(const char* name) const noexcept;

    // ---- watched variables ---------------------------------------------------------------------
    class VariableWatchingRegister;
    VariableWatchingRegister& GetVariableWatchingRegister() noexcept { return *m_watching; }
    // The enable byte of watch messages.
    bool watchingEnabled = true;

    // ---- watch messages (BScriptParserWatch.cpp) -----------------------------------------------
    using WatchMessage = ov::moldari::tessora_debugging::MessageFixedSize;
    // Watch texts are composed in this many characters (the terminator included).
    static constexpr int kWatchTextBufferSize = 160;
    // [audio, control] The watch message of variable `id`, element `index` (-1: the whole
    // variable) at `line` (all ones for -1): its text by the variable's kind, references followed,
    // and the engine time of the current event (the first form) or of `event`'s offset into the
    // current block (none: the block start). Allocates only from the script pool.
    WatchMessage constructWatchVarMessage(int id, int index, int line) const noexcept;
    WatchMessage constructWatchVarMessage(int id, int index, int line, const BEvent* event) const noexcept;
    // [control] Sends the watch message through the engine's send hook, as a full message, while
    // watch messages are enabled and a debugger listens; an instrument that is gone sends nothing.
    void sendWatchVarMessage(int id, int index, int line);
    // [control] The messages of every watched variable in ascending id order (line 0), and of one:
    // one message for a variable watched whole, else one per watched element.
    void sendAllWatchedVarMessages();
    void sendAllWatchedVarMessages(int id);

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
    // Tests of engine code whose script statements are not built yet observe callbacks through
    // a handler: while one is installed RunCallback and ResumeAfterWaitEvent call it instead of
    // running the script. It runs on the audio thread and must not block or allocate. `event` is
    // the queued record (the wait record for a resumption) and may be changed by the handler.
    using CallbackHandler = void (*)(void* context, BScriptParser& parser, int callback, void* event);
    void SetCallbackHandler(CallbackHandler handler, void* context) noexcept
    {
        m_callbackHandler = handler;
        m_callbackContext = context;
    }
    // Callback kind the handler sees for a resumption.
    static constexpr int kResumeAfterWait = 0;

    // ---- callback runs and waits (BScriptParserRunCallbacks.cpp) ------------------------------
    // [audio; init on the compiling thread] Runs the callback of `kind` on `event` (for
    // ui_control the callback that the BUIControlEvent names): 0 when the script has none, else
    // the run flags after the run (kRunToEnd clear: suspended in a wait).
    int RunCallback(int kind, BEvent* event);
    // [audio] Continues the run that `wait` suspended; the run flags after it.
    int ResumeAfterWaitEvent(BWaitEvent* wait);
    // [audio] wait_async: true when the run must suspend until job `jobId` completes (a wait
    // event was filled); false when it goes on (job done or unknown, no resume statement, no
    // wait event).
    bool statementWaitAsync(MPrsStatement* statement, BEvent* event, int jobId) noexcept;
    // [audio] Hands a statement to the main thread (runNow: runs it at once, for the init
    // callback). The job id that async_complete and wait_async see, or -1.
    int runJobInMainThread(bool runNow, std::int32_t tag, int a, int b, int c, int channel, const char* text1,
                           const char* text2, BParVal value, bool flag, BParProperties::rep_mode representation,
                           std::optional<int> option = std::nullopt) noexcept;
    // [audio] A job id for a completion record of this script (the current event's MIDI
    // channel), or -1 when the result pool is full.
    int DrawAsyncJobId() noexcept;
    // [audio] The polyphonic variables' values at poly slot toSlot: those at fromSlot, or the
    // initial values for a negative fromSlot; nothing when the two are equal.
    void ClonePolyVars(int fromSlot, int toSlot) noexcept;
    // [audio, const] get_folder: the text of folder `type` into buffer, at most size - 2
    // characters and the terminator; nothing for size 0.
    void get_folder(int type, char* buffer, unsigned long size) const noexcept;
    // Process-wide counters: callback run ids and asynchronous job ids (taken atomically).
    static std::atomic<std::int32_t> staticCallbackIdCounter;
    static std::atomic<std::int32_t> staticAsyncCommandIdCounter;

private:
    // -- callback-run helpers
    // The zone refresh (tag 520) that a run leaves when set_zone_par touched a zone.
    void sendZoneRefresh() noexcept;
    // The affected groups of a note or release event (none when the buffer is too small).
    void fillAffectedGroups(BEvent* event) noexcept;
    // [control] The user zones of this instrument script slot go (init without user zones).
    void removeProgramUserZones();
    // [control] What follows a finished init run.
    void afterInitRun();
    // The statement a wait after `statement` would resume at (TakeResumeStatement's answer),
    // found without taking anything off the call stack. Null: nothing to resume.
    MPrsStatement* peekResumeStatement(const MPrsStatement* statement) const noexcept;
    // Whether a wait event other than `except` holds a suspension of the current run.
    bool hasPendingWait(const BWaitEvent* except) const noexcept;
    // The end of a run: one that stopped at a wait without a wait event has ended; an ended run's
    // entries leave the call stack.
    void endRun(const BWaitEvent* resumed) noexcept;

public:

    // ---- statement interpreter (BScriptParserRun.cpp) -----------------------------------------
    // [audio] Runs the statements from `first` on: control flow, assignments, function calls,
    // waits and the built-in statements. `result` receives the value of a built-in statement run
    // as a value (null for callback runs). False after a suspension, exit or a failed note
    // allocation; the caller learns of a suspension from kRunToEnd.
    bool RunStatementList(MPrsStatement* first, std::int32_t* result);

private:
    // -- interpreter helpers
    // The locals of one call of RunStatementList and the handlers of the statement kinds.
    struct Interpreter;
    // [audio] The successor a return from the run's innermost user function leads to: the
    // most recent call-stack entry of this run is taken off (depth - 1) and its return statement
    // comes back; without one the depth becomes 0 and `found` false.
    MPrsStatement* ReturnFromFunction(bool& found) noexcept;
    // [audio] The statement a wait resumes at: `successor`, or when that is null inside user
    // functions the return statement of the innermost call that names one (the entries passed
    // are taken off as returns do). Null: nothing to resume, the run just ends.
    MPrsStatement* TakeResumeStatement(MPrsStatement* successor) noexcept;
    // [audio] Takes the remaining call-stack entries of this run off (a run that ended inside
    // user functions without suspending) and sets the depth to 0.
    void DropRunCallStackEntries() noexcept;
    // [audio] The watch message of one element (index >= 0) or of the whole variable (-1).
    void sendWatchVarMessageRT(int id, int index, int line) noexcept;
    // [control, init callback] watch_array_idx: registers the element the statement names.
    void ExecuteStatementWatchArrayIdx(MPrsStatement* statement);
    // Interpreter tests and benchmarks set up a run's state as the callback entry points do.
    friend struct ScriptRunTestAccess;

public:

    // ---- run state -----------------------------------------------------------------------------
    static constexpr int kCallStackSize = 2048;
    static constexpr int kMaxWhilePasses = 1000000;
    // Run flags: the run reached its end (cleared by a suspension); the run played a note.
    static constexpr std::uint32_t kRunToEnd = 1u;
    static constexpr std::uint32_t kRunPlayedNote = 2u;
    struct CallStackEntry {
        MPrsStatement* returnStatement = nullptr;
        std::int32_t callbackRunId = 0;
    };
    std::uint32_t GetRunFlags() const noexcept { return m_runFlags; }
    int GetRunCallbackKind() const noexcept { return m_runCallbackKind; }
    int GetFunctionDepth() const noexcept { return m_functionDepth; }
    int GetCallStackSize() const noexcept { return m_callStackSize; }
    const CallStackEntry& GetCallStackEntry(int index) const noexcept { return m_callStack[index]; }
    bool WaitsAllowed() const noexcept { return m_waitsAllowed; }
    // Set by set_zone_par; a run that ends or suspends with it set sends a zone refresh.
    void SetZoneEditPending() noexcept { m_zoneEditPending = true; }
    bool IsZoneEditPending() const noexcept { return m_zoneEditPending; }
    // [main] Whether the init callback ran since the last take (IO_CheckAndResetScriptInitCBCheck).
    bool TakeInitRan() noexcept { return m_initRan.exchange(false, std::memory_order_acq_rel); }

private:
    // Run state of the running callback (the audio thread while audio runs).
    std::uint32_t m_runFlags = 0;
    int m_runCallbackKind = 0;
    bool m_waitsAllowed = false;
    bool m_zoneEditPending = false;
    std::atomic<bool> m_initRan{false};
    int m_functionDepth = 0;
    int m_callStackSize = 0;
    CallStackEntry m_callStack[kCallStackSize] = {};

public:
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
    // Built-in variables and arrays, array comparison and sorting (sources
    // BScriptParserBuiltinVars.cpp, BScriptParserArrays.cpp). Everything here runs on the thread
    // of the running callback (the audio thread for event callbacks) and allocates nothing, takes
    // no lock and formats its warnings in stack buffers. [audio] unless marked.

    // Built-in variable indexes (the identifier scanner's result - 941); 54 names nothing.
    static constexpr int kNumBuiltinVariables = 60;
    // The working arrays of built-in operands hold this many values.
    static constexpr int kBuiltinArrayBuffer = 130;
    // At most this many user zone ids are kept (set_num_user_zones refuses more).
    static constexpr int kMaxUserZones = 512;
    static constexpr int kMaxSlotsAffected = 64;

    // The value of variable `id`: a built-in (0..59; `index` selects the element of a built-in
    // array) or a user variable (32768 and up, references followed; `index` selects the element
    // of an integer array or a table). An element outside its array reads 0 with the reading
    // form of the out-of-bounds warning at `line`. Kinds without an integer value (reals,
    // strings), unknown ids and the built-in string arrays read 0.
    int EvalVariable(int id, int index, int line);
    // The value of a real variable or real constant, the element of a real array, or the cursor
    // value of an XY pad (indexes 0..31); outside the array 0.0 with the reading warning. 0.0
    // for ids below 32768 and for every other kind.
    double EvalRealVariable(int id, int index);
    // The number of elements of built-in array `id`; -1 for a built-in that is not an array (and
    // for any id outside 0..59).
    int GetSizeBuiltinArray(int id);
    // True when the integer arrays, tables or built-in arrays `a` and `b` (variable ids) have the
    // same size and equal values; a size mismatch warns "array sizes don't match".
    bool CompareArrays(int a, int b);
    // The ascending comparison of the table sort: both point to int; -1, 0 or 1.
    static int QSortCallback(const void* a, const void* b) noexcept;
    // Sorts the cells of an integer (T = int) or real (T = double) array in place, ascending or
    // descending, unstable. Not-a-number cells gather at the end in both orders, so that the
    // order stays a strict weak one.
    template <class T>
    static void SortArray(RT_MEM::Vector<T>& cells, bool descending) noexcept;

    // The run state the built-in variables read. RunCallback and the wait resumption set it.
    // The event the running callback serves and the kind of that callback, which tells the
    // record's type: BNoteEvent (note, release), BControllerEvent (controller, poly_at, rpn,
    // nrpn), BMIDIInEvent (midi_in), BUIControlEvent (ui_control), BListenerEvent (listener),
    // BAsyncOutEvent (async_complete); null for none.
    void SetCurrentEvent(struct BEvent* event, int callbackKind) noexcept
    {
        m_currentEvent = event;
        m_currentEventKind = event != nullptr ? callbackKind : 0;
    }
    struct BEvent* GetCurrentEvent() const noexcept { return m_currentEvent; }
    void SetCallbackRunId(int id) noexcept { m_callbackRunId = id; }
    int GetCallbackRunId() const noexcept { return m_callbackRunId; }
    // The affected groups of a note or release callback are the first `count` entries of the
    // per-group buffer (GetGroupsBuffer); clamped to its size.
    void SetNumGroupsAffected(int count) noexcept;
    int GetNumGroupsAffected() const noexcept;
    // The slots a midi_in callback's message reaches; at most kMaxSlotsAffected are kept.
    void SetSlotsAffected(const int* slots, int count) noexcept;
    // The script's user zone ids; at most kMaxUserZones are kept. [control, audio]
    void SetUserZoneIds(const int* ids, int count) noexcept;
    int GetNumUserZoneIds() const noexcept { return m_numUserZoneIds; }
    // reset_tsp_timer: the script timer ($TSP_TIMER, microseconds) measures from now.
    void ResetTspTimer() noexcept;

private:
    static std::uint64_t CurrentTimerTicks() noexcept;
    int evalBuiltinVariable(int id, int index, int line);
    // Reads `count` elements of built-in array `id` from element `first` into `out`.
    void readBuiltinArray(int id, int first, int count, int* out);
    int currentMIDIChannel() const noexcept;
    // The polyphonic slot of the current event (its note event's pool slot), 0 for none.
    int currentPolySlot() const noexcept;
    // An operand of CompareArrays: cells in place (user arrays, tables) or a built-in array read
    // into a working buffer; size -1 for a variable that is not an integer array.
    struct ArrayOperand {
        const int* cells = nullptr;
        int builtin = -1;
        int size = -1;
    };
    ArrayOperand arrayOperand(int id);
    struct BEvent* m_currentEvent = nullptr;
    int m_currentEventKind = 0;
    int m_callbackRunId = 0;
    int m_numGroupsAffected = 0;
    int m_numSlotsAffected = 0;
    int m_slotsAffected[kMaxSlotsAffected] = {};
    int m_numUserZoneIds = 0;
    int m_userZoneIds[kMaxUserZones] = {};
    std::uint64_t m_tspTimerOrigin = CurrentTimerTicks();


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
    // Before that: destroys every node of the node list that no callback or function owns
    // (operands a builder refused or did not use), each alone.
    void DiscardUnreachableParseNodes();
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
    // Destroys every callback and function of the 15 lists with its tree and name, clearing the
    // control records' pointers to them first; the nodes of a parse that did not finish go too.
    void ResetCallbackLists();
    // [control, audio] The callbacks of a kind, in order: the first, then MPrsCallback::NextInList.
    MPrsCallback* GetFirstCallback(int kind) const noexcept;
    MPrsCallback* GetLastCallback(int kind) const noexcept;

    struct SyntaxTree; // the node list and the callback lists

private:
    SyntaxTree& Tree();
    // Clears the control records' pointers to their ui_control callbacks, which are being freed.
    void DetachControlCallbacks() noexcept;
    // Created with the first node or callback, freed by ResetCallbackLists.
    SyntaxTree* m_syntaxTree = nullptr;
    int m_currentCallbackKind = 0;
    bool m_syntaxOnly = false;
    bool m_hasInit = false;
    bool m_hasPersistenceChanged = false;


    // ==== expressions: builders and evaluation ==============================================
public:
    // Expression kind codes. Integer and boolean expressions share MPrsExpression::kind; real
    // and string expressions have numberings of their own. The builders store them and the
    // evaluators dispatch on them; codes not listed evaluate to 0, 0.0, false or "".
    //  1 integer constant (value)             2 boolean constant (value > 0 holds)
    //  3 variable or array element (value = id, left = index or none)
    //  4 +  5 -  6 *  7 /  8 mod  9 unary -   (32-bit wrap-around; / and mod by 0 give 0,
    //                                          INT_MIN / -1 gives INT_MIN, INT_MIN mod -1 0)
    // 10 .and.  11 .or.  12 .not.             (bitwise on the 32 bits)
    // 13 random(left, right)  14 abs  15 sh_left  16 sh_right  17 lsb  18 msb
    // 19 event_status  20 by_marks  21 by_track  22 change_time_with_pitch(left, right)
    // 23 search (value = array id, left = the value sought)  24 num_elements (value = array id)
    // 25 ticks_to_ms  26 ms_to_ticks  40 guiidx_to_slotidx  41 slotidx_to_guiidx
    // 27..32 integer <, >, <=, >=, =, #      33..38 real <, >, <=, >=, =, # (real1, real2)
    // 39 in_range: right <= left <= third     42 not  43 and  44 or
    // 45 array_equal (value, value2)          46, 47 program-global key exists (str)
    // 50 a built-in statement used as a value (statement)
    // 52 pgs_get_key_val  65 find_group  66 find_mod / find_target  68 get_sample_length
    // 71 real_to_int (real1)  74 get_keyrange_min_note  75 get_keyrange_max_note
    // 76 get_voice_limit
    // 53..64 slice information: num_slices, num_slices_zone, slice_start, slice_length,
    //        slice_idx_loop_start, slice_idx_loop_end, slice_loop_count, zone_slice_start,
    //        zone_slice_length, zone_slice_idx_loop_start, zone_slice_idx_loop_end,
    //        zone_slice_loop_count (left, right)
    enum ExpressionKind : unsigned {
        kExprConstant = 1,
        kExprBoolConstant = 2,
        kExprVariable = 3,
        kExprAdd = 4,
        kExprSub = 5,
        kExprMul = 6,
        kExprDiv = 7,
        kExprMod = 8,
        kExprNegate = 9,
        kExprBitAnd = 10,
        kExprBitOr = 11,
        kExprBitNot = 12,
        kExprRandom = 13,
        kExprAbs = 14,
        kExprShiftLeft = 15,
        kExprShiftRight = 16,
        kExprLsb = 17,
        kExprMsb = 18,
        kExprEventStatus = 19,
        kExprByMarks = 20,
        kExprByTrack = 21,
        kExprChangeTimeWithPitch = 22,
        kExprSearch = 23,
        kExprArraySize = 24,
        kExprTicksToMs = 25,
        kExprMsToTicks = 26,
        kExprLess = 27,
        kExprGreater = 28,
        kExprLessEqual = 29,
        kExprGreaterEqual = 30,
        kExprEqual = 31,
        kExprNotEqual = 32,
        kExprRealLess = 33,
        kExprRealGreater = 34,
        kExprRealLessEqual = 35,
        kExprRealGreaterEqual = 36,
        kExprRealEqual = 37,
        kExprRealNotEqual = 38,
        kExprInRange = 39,
        kExprGuiIdxToSlotIdx = 40,
        kExprSlotIdxToGuiIdx = 41,
        kExprNot = 42,
        kExprAnd = 43,
        kExprOr = 44,
        kExprArrayEqual = 45,
        kExprPGSKeyExists = 46,
        kExprPGSStrKeyExists = 47,
        kExprStatement = 50,
        kExprPGSGetKeyVal = 52,
        kExprNumSlices = 53,
        kExprNumSlicesZone = 54,
        kExprSliceStart = 55,
        kExprSliceLength = 56,
        kExprSliceIdxLoopStart = 57,
        kExprSliceIdxLoopEnd = 58,
        kExprSliceLoopCount = 59,
        kExprZoneSliceStart = 60,
        kExprZoneSliceLength = 61,
        kExprZoneSliceIdxLoopStart = 62,
        kExprZoneSliceIdxLoopEnd = 63,
        kExprZoneSliceLoopCount = 64,
        kExprFindGroup = 65,
        kExprFindModOrTarget = 66,
        kExprSampleLength = 68,
        kExprRealToInt = 71,
        kExprKeyRangeMinNote = 74,
        kExprKeyRangeMaxNote = 75,
        kExprVoiceLimit = 76,
    };
    // Real expression kinds (MPrsRealExpr::kind).
    enum RealExpressionKind : unsigned {
        kRealConstant = 1,
        kRealVariable = 2, // variable id, index or none (element 0)
        kRealAdd = 4,
        kRealSub = 5,
        kRealMul = 6,
        kRealDiv = 7,
        kRealPow = 8,
        kRealNegate = 9,
        kRealSqrt = 10,
        kRealLog = 11,
        kRealExp = 12,
        kRealSin = 13,
        kRealCos = 14,
        kRealAbs = 15,
        kRealAcos = 16,
        kRealAsin = 17,
        kRealAtan = 18,
        kRealCeil = 19,
        kRealFloor = 20,
        kRealRound = 21,
        kRealTan = 22,
        kRealFromInt = 34, // index = the integer operand
    };
    // String expression kinds (MPrsStringExpr::kind). Integers become decimal text, reals fixed
    // text with six decimals ("0.500000", "-inf", "nan").
    enum StringExpressionKind : unsigned {
        kStrLiteral = 1,
        kStrVariable = 2,     // variable id, first integer operand = index or none
        kStrConcat = 3,       // left & right
        kStrFromInt = 4,      // first integer operand
        kStrFromReal = 5,     // real operand
        kStrGroupName = 6,    // group_name(first)
        kStrOutputChannelName = 7,
        kStrKeyName = 8,
        kStrKeyRangeName = 9,
        kStrEngineParDisp = 10,
        kStrFolder = 11,
        kStrControlParStr = 12, // get_control_par_str(first, second)
        kStrEngineParDispM = 13,
        kStrMenuItemStr = 14,   // get_menu_item_str(first, second)
        kStrControlParStrArr = 15,
        kStrFileSelectorName = 16, // fs_get_filename(first, second)
        kStrPGSGetStrKeyVal = 17,
        kStrSample = 18,           // get_sample(first, second or none)
    };

    // ---- builders [compile] --------------------------------------------------------------------
    // Each builds its node with the current line, appends it to the node list and returns it;
    // in syntax-only mode they build nothing and return null. Operand nodes passed in become the
    // new node's; where an operation folds (a literal, a built-in or declared constant, a pure
    // operator on constants) the operands are destroyed and a constant node comes back. Codes
    // are the grammar's form codes; a code a builder does not know builds nothing (null), and
    // the operands it was given stay where they are (in the node list).
    MPrsExpression* MakeFromIntVal(int value);
    MPrsRealExpr* MakeFromRealVal(double value);
    // `reference` is the grammar's reference flag; the node is the same either way.
    MPrsExpression* MakeFromID(const char* name, MPrsExpression* index, bool reference);
    MPrsRealExpr* MakeFromRealID(const char* name, MPrsExpression* index);
    MPrsStringExpr* MakeStringExprFromID(const char* name, MPrsExpression* index);
    MPrsExpression* MakeBinary(int code, MPrsExpression* left, MPrsExpression* right);
    MPrsExpression* MakeUnary(int code, MPrsExpression* operand);
    MPrsExpression* MakeTernary(int code, MPrsExpression* first, MPrsExpression* second,
                                MPrsExpression* third);
    MPrsRealExpr* MakeRealBinary(int code, MPrsRealExpr* left, MPrsRealExpr* right);
    MPrsRealExpr* MakeRealUnary(int code, MPrsRealExpr* operand);
    MPrsExpression* MakeRealToIntBinary(int code, MPrsRealExpr* left, MPrsRealExpr* right);
    MPrsRealExpr* MakeIntToReal(int code, MPrsExpression* operand);
    MPrsExpression* MakeRealToInt(int code, MPrsRealExpr* operand);
    MPrsExpression* MakeSearch(const char* arrayName, MPrsExpression* value);
    MPrsExpression* MakeArraySize(const char* arrayName);
    MPrsExpression* MakeSliceInfo(int code, MPrsExpression* first, MPrsExpression* second);
    MPrsExpression* MakeTransform(int code, MPrsExpression* operand);
    // Code 115 a literal (text), 101 an integer, 82 a real, 99 left & right; 103 group_name,
    // 79 output_channel_name, 107 get_key_name, 114 get_keyrange_name, 102 get_folder of the
    // integer operand.
    MPrsStringExpr* MakeStringExpr(int code, const char* text, MPrsExpression* integer,
                                   MPrsRealExpr* real, MPrsStringExpr* left, MPrsStringExpr* right);
    // Code 99 get_control_par_str, 98 get_menu_item_str, 97 fs_get_filename, 101 get_sample.
    MPrsStringExpr* MakeStatementGetStringExpr2(int code, MPrsExpression* first,
                                                MPrsExpression* second);

    // ---- evaluation [audio] ----------------------------------------------------------------------
    // Run on the thread of the running callback: no allocation, no lock; warnings are formatted
    // on the stack. A null expression is 0, false, 0.0 or "".
    int EvalExpression(MPrsExpression* expression);
    bool EvalBoolExp(MPrsExpression* expression);
    double EvalRealExpression(MPrsRealExpr* expression);
    // Writes the text, zero-terminated and cut to size - 1 characters; nothing for size < 1.
    void EvalStringExp(MPrsStringExpr* expression, char* buffer, int size);
    // Approximate equality of the real comparisons: |a - b| <= min(|a|, |b|) * 2^-52.
    static bool RealsApproximatelyEqual(double a, double b) noexcept;

    // `random` draws from the script's own generator (a 64-bit xorshift*, seeded differently for
    // each parser); tests and tools fix the sequence here. [control]
    void SeedRandom(std::uint64_t seed) noexcept;

    // Set once an expression of the script reads %GROUPS_AFFECTED, so that note and release
    // callbacks compute the affected groups before they run. [control, compiling] sets it.
    bool UsesAffectedGroups() const noexcept { return m_usesAffectedGroups; }
    void ClearAffectedGroupsUse() noexcept { m_usesAffectedGroups = false; }

    // The buffer size of a string expression's text (320 characters and the terminator).
    static constexpr int kStringBufferSize = 321;
    // Locale-independent number texts of string expressions (zero-terminated; the length).
    static int FormatInteger(int value, char* buffer, int size) noexcept;
    static int FormatReal(double value, char* buffer, int size) noexcept;

private:
    int ClassifyBuiltinName(const char* name) const;
    void ReportName(const char* format, const char* name);
    void MarkAffectedGroupsUsed() noexcept { m_usesAffectedGroups = true; }
    int TicksToMicroseconds(int ticks) const noexcept;
    int MicrosecondsToTicks(int microseconds) const noexcept;
    double ScriptTempo() const noexcept;
    int AppendStringVariable(int id, int index, char* buffer, int size, int length);
    int EvalVariableReference(MPrsExpression* expression);
    int EvalSearch(MPrsExpression* expression);
    int EvalArraySize(int id);
    // Engine built-ins read in expressions; each lives with its statement family.
    int EvalEventStatus(MPrsExpression* expression);
    int EvalChangeTimeWithPitch(MPrsExpression* expression);
    bool EvalPGSKeyExists(MPrsExpression* expression, bool stringEntry);
    int EvalPGSGetKeyVal(MPrsExpression* expression);
    int AppendPGSStrKeyVal(MPrsStringExpr* expression, char* buffer, int size, int length);
    int EvalKeyRangeNote(MPrsExpression* expression, bool high);
    int EvalVoiceLimit(MPrsExpression* expression);
    int RandomInRange(int a, int b) noexcept;
    void WarnIfNotFinite(double value);
    // [audio] Set by play_note run for its value when the note pool is empty: the callback run
    // around it ends after the statement.
    bool m_endRunRequested = false;
    int StringExprAppend(MPrsStringExpr* expression, char* buffer, int size, int length);
    MPrsExpression* NewConstant(int kind, int value);
    MPrsExpression* NewExpression(unsigned kind);
    MPrsRealExpr* NewRealExpression(unsigned kind);
    MPrsStringExpr* NewStringExpression(unsigned kind);
    std::uint64_t m_randomState = NextRandomSeed();
    static std::uint64_t NextRandomSeed() noexcept;
    bool m_usesAffectedGroups = false;


    // ==== compiling: driver, statement and declaration builders, persistence ================
public:
    // [control] Compiles a script text (syntaxOnly: only reads it; createEntries: the
    // program-global storage built-ins create their entries). -1 for a null or empty text, else
    // 0; errors are left in the error texts, which are cleared at every call. Sources:
    // BScriptParserReadScript.cpp.
    int ReadScript(const char* text, bool syntaxOnly, bool createEntries);
    bool IsCreatingEntries() const noexcept { return m_createEntries; }
    // The compile-time marks that make_perfview, hide_inst_icon and load_performance_view set.
    bool performanceView = false;
    bool performanceViewLoaded = false;
    bool hideInstrumentIcon = false;

    // Statement builders (BScriptParserStatements.cpp). Each returns the new statement, appended
    // to the node list, or null (refused with its compile error, or a code it does not know).
    MPrsStatement* MakeStatement(int code, const char* name, MPrsExpression* e1, MPrsExpression* e2);
    MPrsStatement* MakeAssignStatement(int code, const char* name, MPrsExpression* e1, MPrsExpression* e2);
    MPrsStatement* MakeStatementRealAssignment(const char* name, MPrsExpression* index, MPrsRealExpr* value);
    MPrsStatement* MakeStatementStrAssignment(const char* name, MPrsExpression* index, MPrsStringExpr* value);
    MPrsStatement* MakeStatementBinary(int code, MPrsExpression* condition, MPrsStatement* list1, MPrsStatement* list2);
    MPrsStatement* MakeStatementCaseBranch(MPrsExpression* low, MPrsExpression* high, MPrsStatement* list);
    MPrsStatement* MakeStatementMessage(MPrsStringExpr* text);
    MPrsStatement* MakeStatementSetScriptTitle(MPrsStringExpr* title);
    void DisableLogging(MPrsExpression* logType);
    // After an assignment to a watched user variable: the watch message statement as its next.
    void insertSendWatchVarMessageStatement(int id, MPrsStatement* assignment, MPrsExpression* index);

    // Declarations (BScriptParserDeclarations.cpp).
    void MakeStatementDecl(const char* name, int code, MPrsExpression* size, MPrsExpression* initializers);
    void MakeStatementRealDecl(const char* name, int code, MPrsExpression* size, MPrsRealExpr* initializers);
    MPrsStatement* MakeStatementUIControlDecl(const char* name, MPrsExpression* size, int code, MPrsExpression* a1,
                                              MPrsExpression* a2, MPrsExpression* a3);

    // Built-in builders (BScriptParserBuiltinBuilders.cpp): the shapes; the rest are reached
    // through their grammar entry points (ScriptGrammarActions.h).
    MPrsStatement* MakeStatement_1par(int code, MPrsExpression* e1);
    MPrsStatement* MakeStatement_2par(int code, MPrsExpression* e1, MPrsExpression* e2);
    MPrsStatement* MakeStatement_3par(int code, MPrsExpression* e1, MPrsExpression* e2, MPrsExpression* e3);
    MPrsStatement* MakeStatement_4par(int code, MPrsExpression* e1, MPrsExpression* e2, MPrsExpression* e3,
                                      MPrsExpression* e4);
    MPrsStatement* MakeStatement_2par1str(int code, MPrsExpression* e1, MPrsExpression* e2, MPrsStringExpr* s);
    MPrsExpression* MakeExpression_1par(int code, MPrsExpression* e1);
    MPrsStatement* MakeStatementChangeVPT(int code, MPrsExpression* e1, MPrsExpression* e2, MPrsExpression* e3);
    MPrsStatement* MakeStatementFileHandling(MPrsStringExpr* file, int type, MPrsExpression* e1, MPrsExpression* e2,
                                             MPrsExpression* e3);
    MPrsExpression* MakeArrayEqual(const char* first, const char* second);
    MPrsExpression* MakeExpressionGetId(const char* name);

    // Persistent variables (BScriptParserPersistence.cpp). [control]
    // make_persistent (mode 2) and make_instr_persistent (mode 1), at compile time.
    void MakePersistent(const char* name, int mode);
    // Replaces `lines` by the lines of the persistent variables in table order; snapshot leaves
    // out the instrument-persistent ones.
    void ExportPersistentVariables(std::vector<BString>& lines, bool snapshot) const;
    // Gives the variable the line names the line's value; any text leaves every variable valid.
    void AssignPersistentVar(const BString& line);
    // read_persistent_var: assigns and removes the pending line of one variable.
    void ReadPersistentVar(const char* name);
    // Assigns every pending line in order and empties the list.
    void SetPersistentVariables();
    // The lines the engine stored for the next start of the script.
    std::vector<BString>& PendingPersistenceLines() noexcept { return m_pendingPersistenceLines; }

private:
    bool m_createEntries = false;
    std::vector<BString> m_pendingPersistenceLines;
    // private helpers of the statement builders
    // A statement of `kind` at the current line, in the node list.
    MPrsStatement* newStatement(std::uint32_t kind);
    // Reports the message (none: null) and destroys the operands no statement took.
    void refuseStatement(const char* message, MPrsObject* a, MPrsObject* b = nullptr, MPrsObject* c = nullptr);
    // Destroys operands no statement took, with their subtrees; clears the cached list tails.
    void dropNodes(MPrsObject* a, MPrsObject* b = nullptr, MPrsObject* c = nullptr) noexcept;
    // A user id, a built-in variable index (0..59) or -1.
    int resolveStatementName(const char* name) const;
    // An integer or real constant, references followed.
    bool isConstantVariable(int id) const noexcept;

    // private helpers of the declarations
    // An absent size is 0; a constant one is read and its node destroyed; any other is refused
    // with its message (the node stays with the caller).
    bool declarationSize(MPrsExpression* sizeExpression, int& size);
    // Refuses built-in names and names declared already, with their messages.
    bool declarableName(const char* name);
    // The too-many-initializers warning of an array declaration.
    void warnTooManyInitializers();

    // private helpers of the built-in builders
    // watch_var and watch_array_idx: the id of a user variable that may be watched (inside the
    // init callback), else nothing after the compile error that names the built-in.
    std::optional<int> checkVarForWatching(const char* name, const char* builtinName);
    friend void MPrsWatchVar(BScriptParser* parser, char* name);
    friend MPrsStatement* MPrsMakeStatementWatchArrayIdx(BScriptParser* parser, char* name, MPrsExpression* index);

    // private helpers of persistence

    // ==== script built-ins, part two: each family keeps its members in its own block =========
public:
    // ---- engine parameters and effect types (BScriptParserRunEnginePar.cpp) ----
    // [audio] get_engine_par_disp and get_engine_par_disp_m as text.
    int AppendEngineParDisp(MPrsStringExpr* expression, char* buffer, int size, int length);
    // ---- end of engine parameters and effect types ----

    // ---- zones, loops, samples and detection (BScriptParserRunZones.cpp) ----
    // [audio] get_sample as text.
    int AppendSample(MPrsStringExpr* expression, char* buffer, int size, int length);
    // ---- end of zones, loops, samples and detection ----

    // ---- control parameters (BScriptParserRunControlPars.cpp) ----
    // [audio] get_control_par_str and get_control_par_str_arr as text.
    int AppendControlParStr(MPrsStringExpr* expression, char* buffer, int size, int length);
    // [audio] The text of a button, knob, value edit, switch, text edit or label (replaced, or
    // with addLine added as a line to a label more than one row high); sets the controls-changed
    // mark.
    void DoSetControlParStr_Text(VariableBase* variable, const char* text, bool addLine) noexcept;

    // Drag items a mouse area accepts (its accept modes are control parameters 72..74).
    enum FileTypes : int {
        kFileTypeMidi = 2,
        kFileTypeArray = 3,
        kFileTypeAudio = 4,
    };
    // [audio, control] Sets integer parameter `par` (0..103) of a declared control (aliases
    // followed); index addresses an XY cursor. Refusals warn; out-of-range values are clamped.
    // The init-only parameters (automation id, file type, ...) do their work on the compiling
    // thread, where the init callback runs.
    void DoSetControlPar(int controlId, int par, int value, int index);
    // [audio, control] The value of a resolved control variable, as its kind takes it.
    void DoSetControlPar_Value(VariableBase* variable, int value) noexcept;
    // [audio, control] The parent panel (0 detaches); the control, or null when refused.
    UIControl* DoSetControlPar_ParentPanel(VariableBase* variable, int panelId) noexcept;
    // [control: init callback] The host automation id of a knob, slider, switch or XY cursor.
    void DoSetControlPar_AutomationId(VariableBase* variable, int automationId, int index);
    // [audio, control] Sets text parameter `par`; pseudo ids go to DoSetInternalControlParStr.
    void DoSetControlParStr(int controlId, int par, const char* text, int index);
    // [audio, control] The picture name of the kinds that show one; marks in every case.
    void DoSetControlParStr_PictureName(VariableBase* variable, const char* text) noexcept;
    // [audio, control] True when the automation name of a knob, slider, switch or XY cursor
    // changed.
    bool DoSetControlParStr_AutomationName(VariableBase* variable, const char* text, int index) noexcept;
    // [audio, control] The performance view's size and the instrument icon's visibility.
    void DoSetInternalControlPar(int pseudoId, int par, int value);
    // [control: init callback] Icon, wallpaper and library texts and pictures.
    void DoSetInternalControlParStr(int pseudoId, int par, const char* text);
    // [audio, control] A text parameter into dst (at most len characters, then a terminator when
    // len leaves room); see the cases in the source.
    void DoGetControlParStr(char* dst, int len, int controlId, int par, std::optional<int> index = std::nullopt);
    // [audio, control] Waveform properties 1..10; the setter is true when the variable exists,
    // the getter gives nothing for an invalid property or index.
    bool setWaveformProperty(int property, int controlId, int value, int index) noexcept;
    std::optional<int> getWaveformProperty(int property, int controlId, int index) noexcept;
    // [control] Cursor value `index` of an XY pad, clamped to 0..1; true when the id names a
    // variable.
    bool setControlValue(int controlId, int index, double value) noexcept;
    // [control, audio] The script background colour of the program, always opaque.
    void setUIColor(int color) noexcept;
    // ---- end of control parameters ----

    // ---- UI statements (BScriptParserRunUI.cpp) ----
    // [init callback] The view's height: outside 50..750 pixels warns and takes the nearer bound;
    // stores it, derives the UI rows and marks the layout changed.
    void setUIHeightPx(int heightPx) noexcept;
    // [init callback] The view's width: outside 633..1000 pixels warns and takes the nearer
    // bound; an instrument script makes it the instrument's view width for its slot, which marks
    // the layout changed.
    void setUIWidthPx(int widthPx) noexcept;
    // [control, audio] The table's shown steps: below 1 or above its columns warns and takes
    // the nearer bound; marks the values changed. False (nothing done) for a control id that
    // names no table.
    bool setTableStepsShown(int controlId, int steps) noexcept;
    // The view's rows (0 until the script sets a height) and the skin's offset in pixels.
    int GetUIRows() const noexcept { return m_uiRows; }
    int GetSkinOffset() const noexcept { return m_skinOffset; }

private:
    int m_uiRows = 0;
    int m_skinOffset = 0;

public:
    // ---- end of UI statements ----

    // ---- array files (BScriptParserArrayFiles.cpp) ----
    // [main, compile] The array file routines: name is the array's declared name with its type
    // character. Loaders fill the first cells of `values` (which comes in with the array's
    // size) and are true when at least one value was read; savers are true when the file was
    // written.
    static bool loadArrayFromFile(const std::string& name, std::vector<int>& values, const BFileName& file,
                                  bool showMessages);
    static bool loadStringArrayFromFile(const std::string& name, std::vector<RT_MEM::String>& values,
                                        const BFileName& file, bool showMessages);
    static bool saveArrayToFile(const std::string& name, const std::vector<int>& values, const BFileName& file);
    static bool saveStringArrayToFile(const std::string& name, const std::vector<RT_MEM::String>& values,
                                      const BFileName& file);
    // [compile] load_performance_view: reads the program's performance-view resource `name`
    // and has the creation tool's designer build the view's controls; on success marks the
    // view loaded. False, after the compile error, when the file cannot be read or the designer
    // refuses it (BScriptParserPerformanceView.cpp).
    bool loadPerformanceViewFromFile(const std::string& name);
    // ---- end of array files ----

    // ---- file, array, patch and job statements (BScriptParserRunFiles.cpp) ----
    // [audio] Hands the group purges of one run to the main thread under their shared job id.
    void HandOverPurgeJob(int jobId) noexcept;

private:
    // The purge job that a callback run and the value runs inside its statements share; -1
    // until its first purge_group. The run that started the callback hands it over and clears it.
    std::int32_t m_runPurgeJob = -1;

public:
    // ---- end of file, array, patch and job statements ----

    // ---- MIDI-file buffer statements (BScriptParserRunMidiFile.cpp) ----
    // ---- end of MIDI-file buffer statements ----

private:
    // ==== end of sections ===================================================================

private:
    void storeStatusText(const char* text) noexcept;
    void sendDebugMessage(int type, int line, const char* text) const noexcept;
    void addRootPanel();
    // The help texts the engine keeps for this script's controls go with the parser.
    void removeControlHelpTexts();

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
