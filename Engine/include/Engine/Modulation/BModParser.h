#pragma once
// BModParser: the compiled program of one modulation assignment. A script text (the modulation
// expression language) compiles once, while the group templates are built, into chains of small
// objects that each evaluate through one function pointer, so that the audio threads run the
// program for every voice and control value without allocating, locking or branching on node
// kinds. A voice's modulator is a byte copy of its template: the copy has its own registers,
// flags and last table input, and shares the template's statement chains and tables, which only
// the template's parser releases (voice copies are never destroyed).
//
// Compiling ([control]) goes through the engine's single ModScanner, so the parses of one engine
// run one at a time; evaluation ([audio]) runs on the thread that renders the voice.
//
// Tables made while the program runs: a register that becomes a table after compiling keeps it
// (assignments to it are dropped, reads give 0), so a table is never overwritten by a value;
// $in, $out, $signal and $intensity, which the callers write and read as floats, never become
// tables; a voice copy makes no tables of its own (see constructedAt). When the pool has no room
// the register is marked as a table but holds none: lookups give 0, table assignments do nothing.

#include <cstdint>
#include <vector>

class BEngine;
class BModParser;
struct ModPObject;
struct ModPExpression;
struct ModPStatement;

// A program value: a float, or a condition's integer 1 or 0, in the same 32 bits.
union ModPValue {
    float f;
    std::int32_t i;
    std::uint32_t bits;
};

using ModPEvaluate = ModPValue (*)(BModParser* parser, ModPObject* object);

// Base of every program object. Objects come from the general heap at compile time only.
struct ModPObject {
    ModPObject() noexcept = default;
    ModPObject(const ModPObject&) = delete;
    ModPObject& operator=(const ModPObject&) = delete;
    virtual ~ModPObject() = default;
    // Nulls the pointers to owned children, so that the object can be deleted without them.
    virtual void ClearReferences() noexcept {}

    ModPEvaluate evaluate = nullptr;
    // A float constant, a register number, or -1.
    ModPValue value{};
};

// An expression owns its operands; a constant is an expression evaluated by ExpFuncStatic.
struct ModPExpression : ModPObject {
    ~ModPExpression() override;
    void ClearReferences() noexcept override;

    ModPExpression* left = nullptr;
    ModPExpression* right = nullptr;
};

// A statement owns its expressions, its then and else lists and the statement after it, so
// deleting the first statement of a list deletes the list.
struct ModPStatement : ModPObject {
    ~ModPStatement() override;
    void ClearReferences() noexcept override;

    ModPExpression* left = nullptr;
    ModPExpression* right = nullptr;
    ModPStatement* thenStatements = nullptr;
    ModPStatement* elseStatements = nullptr;
    ModPStatement* next = nullptr;
};

class BModParser {
public:
    static constexpr int kNumRegisters = 8;
    // Register numbers: $a $b $c $d $in $out $signal $intensity.
    enum Register : int { kRegA = 0, kRegB, kRegC, kRegD, kRegIn, kRegOut, kRegSignal, kRegIntensity };
    static constexpr int kTableEntries = 129;
    // flags: bits 0-5 are the assignment's flags, written by the callers.
    static constexpr std::uint8_t kFlagInvert = 0x02;
    static constexpr std::uint8_t kFlagHasTail = 0x40;
    static constexpr std::uint8_t kFlagHasRun = 0x80;

    // One register: a float, or, in table mode, its table of kTableEntries floats.
    union RegisterSlot {
        ModPValue value;
        float* table;
        std::uint64_t raw;
    };

    BModParser() noexcept = default;
    // Deletes the four callback lists and returns the tables to the global pool. A byte copy (see
    // IsCopy) releases nothing: the template it was copied from owns the chains and tables.
    ~BModParser();
    BModParser(const BModParser&) = delete;
    BModParser& operator=(const BModParser&) = delete;

    // [control] Compiles `text` through the engine's scanner. -1 for a null or empty text (nothing
    // else happens); otherwise 0, also after an error, which leaves the program without callbacks.
    int ReadScript(const char* text);
    // [control] Registers in table mode get the ramp i / 128; the others become 0.
    void Reset() noexcept;
    // [control] Records an object just built, so that an error can discard it.
    void Finalize(ModPObject* object);
    // [control] Shows `message` ("Error: %s"), discards everything this parse built (each object
    // once) and leaves no callback.
    void ParseError(const char* message);
    // [control] Shows "Error: <text>" in a message box.
    static void Error(const char* text);

    // [control] The builders' constant folding.
    ModPExpression* MakeUnary(ModPExpression* operand, int code);
    ModPExpression* MakeBinary(ModPExpression* left, ModPExpression* right, int code);

    // [audio] Runs one callback's statements in order; an undefined callback runs nothing.
    void Run(ModPStatement* statements) noexcept;

    // [audio] [control] True for a voice's byte copy: it was not constructed where it lives.
    bool IsCopy() const noexcept { return constructedAt != this; }
    bool InTableMode(int reg) const noexcept { return ((tableModeBits >> reg) & 1) != 0; }

    const BEngine* engine = nullptr;
    ModPStatement* initStatements = nullptr;
    ModPStatement* modulateStatements = nullptr;
    ModPStatement* noteStatements = nullptr;
    ModPStatement* releaseStatements = nullptr;
    // Not set until Reset.
    RegisterSlot registers[kNumRegisters];
    float lastTableInput = 0.0f;
    // Set with the "modulate" callback ([control]): its result depends only on $in, $signal,
    // $intensity and the invert flag, and it writes nothing but $out. Run again on unchanged
    // registers and flags it leaves $out as it is, so the targets may skip the run.
    bool modulatePure = false;
    std::uint8_t tableModeBits = 0;
    std::uint8_t flags = 0;
    // The callback run last, null after Reset and whenever a callback is set. While it is
    // modulateStatements, $out holds what that callback made of the registers as they stand.
    const ModPStatement* lastRun = nullptr;
    // Every object built by the parse under way; only during ReadScript.
    std::vector<ModPObject*>* parseNodes = nullptr;
    // Where the parser was constructed. A voice's byte copy keeps its template's address here, so
    // the copy can tell that the chains and tables are not its own: it never releases them, and
    // make_table on a copy creates no table (no one would free it, and the audio thread would
    // allocate).
    const BModParser* constructedAt = this;
};

// Evaluators of expressions ([audio]): x is `left`, y is `right`; "invert" is flags bit 1.
ModPValue ExpFuncStatic(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncRegVal(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncIntensityInvert(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncTableVal(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncUMinus(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncUNeg(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncFCubic(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncFCInvFlip(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncFCInvNeg(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncFRangeBi(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncFRangeUni(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncFAbs(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncFconvU2NEnvA(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncFconvN2UEnvA(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncFconvU2NEnvD(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncFconvN2UEnvD(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncPlus(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncMinus(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncMult(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncDiv(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncLT(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncGT(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncGTE(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncLTE(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncEQ(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncNEQ(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncLAND(BModParser* parser, ModPObject* object) noexcept;
ModPValue ExpFuncLOR(BModParser* parser, ModPObject* object) noexcept;

// Statements ([audio], except StatFuncMakeTable, which allocates from the global pool and so
// belongs in "init"); their result is not used.
ModPValue StatFuncAssign(BModParser* parser, ModPObject* object) noexcept;
ModPValue StatFuncTableAssign(BModParser* parser, ModPObject* object) noexcept;
ModPValue StatFuncMakeTable(BModParser* parser, ModPObject* object) noexcept;
ModPValue StatFuncSetHasTail(BModParser* parser, ModPObject* object) noexcept;
ModPValue StatFuncIfElse(BModParser* parser, ModPObject* object) noexcept;

// Builders, called by the parser with the program being compiled. Each records the object it
// returns with Finalize.
void ModPSetCallback(BModParser* parser, ModPStatement* list, int code);
ModPExpression* ModPMakeFromValue(BModParser* parser, float value);
ModPExpression* ModPMakeFromRegister(BModParser* parser, int reg);
ModPExpression* ModPMakeFromTable(BModParser* parser, int reg, ModPExpression* argument);
ModPExpression* ModPMakeFromVFunc(BModParser* parser, int code);
ModPExpression* ModPMakeUnary(BModParser* parser, ModPExpression* operand, int code);
ModPExpression* ModPMakeBinary(BModParser* parser, ModPExpression* left, ModPExpression* right, int code);
ModPStatement* ModPMakeAssignment(BModParser* parser, int reg, ModPExpression* expression);
ModPStatement* ModPMakeTableAssignment(BModParser* parser, int reg, ModPExpression* index, ModPExpression* value);
ModPStatement* ModPMakeTable(BModParser* parser, int reg);
ModPStatement* ModPMakeHasTail(BModParser* parser, ModPExpression* expression);
ModPStatement* ModPMakeIfElse(BModParser* parser, ModPExpression* condition, ModPStatement* thenList,
                              ModPStatement* elseList);
ModPStatement* ModPAppendStatement(BModParser* parser, ModPStatement* first, ModPStatement* second);
