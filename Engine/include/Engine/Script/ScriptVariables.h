#pragma once
// The variables of a script: one object per declared variable, held by the parser's variable
// table (id = 32768 + table position) and found by name through the name map (lower-case name ->
// id). Objects are made on the control thread while a script compiles (DeclareVar) and deleted
// all at once when the script is reset or destroyed; the control thread replaces an array's
// object only through a synced job (setArrayValues). Between those the thread that runs the
// script's callbacks (the audio thread for event callbacks) reads and writes the values without
// locks. The objects themselves live on the general heap; what can grow or is sized by the script
// (names, texts, array cells, string elements) comes from the engine's script pool, so that the
// audio thread never reaches the general heap through them.

#include "Core/BString.h"
#include "Core/RTMemAllocator.h"
#include "Engine/Script/BScriptParser.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

// Variable kind codes (the kind field of every variable).
namespace script_var {
constexpr int kInteger = 0;
constexpr int kReal = 1;
constexpr int kReference = 2;
constexpr int kPolyphonic = 3;
constexpr int kIntegerArray = 4;
constexpr int kRealArray = 5;
constexpr int kString = 6;
constexpr int kStringArray = 7;
constexpr int kFirstControl = 10;
constexpr int kLastControl = 26;
constexpr int kIntegerConstant = 28;
constexpr int kRealConstant = 29;
} // namespace script_var

struct BScriptParser::VariableBase {
    enum ePersistenceMode : std::int32_t {
        kNotPersistent = 0,
        kInstrumentPersistent = 1, // make_instr_persistent
        kPersistent = 2,           // make_persistent
    };

    // [control] Name and lower-case name on the pool (null: the general heap). Throws
    // std::bad_alloc when the pool has no room for them.
    VariableBase(const char* declaredName, int kindCode, BPoolMem* pool);
    // [control] The same name, lower-case name, kind and persistence as `identity` (a replacement).
    VariableBase(const VariableBase& identity, BPoolMem* pool);
    VariableBase(const VariableBase&) = delete;
    VariableBase& operator=(const VariableBase&) = delete;

    // [audio] [control] Back to the declaration's reset state (see each class).
    virtual void resetValue() noexcept = 0;
    virtual ~VariableBase() = default;

    // The name as declared, with its type character ("$", "%", "~", "?", "@", "!").
    BString name;
    // The key of the name map.
    BString lowerName;
    std::int32_t kind;
    ePersistenceMode persistence = kNotPersistent;
};

// Integers, integer constants and controls (value: the control's index among the controls of its
// type); any kind not served by another class.
struct BScriptParser::Variable final : VariableBase {
    Variable(const char* declaredName, int kindCode, int initial, BPoolMem* pool)
        : VariableBase(declaredName, kindCode, pool), value(initial)
    {
    }
    void resetValue() noexcept override { value = 0; }
    std::int32_t value;
};

// Reals and real constants.
struct BScriptParser::VariableReal final : VariableBase {
    VariableReal(const char* declaredName, int kindCode, double initial, BPoolMem* pool)
        : VariableBase(declaredName, kindCode, pool), value(initial)
    {
    }
    void resetValue() noexcept override { value = 0.0; }
    double value;
};

// A variable standing for another one (a reference argument).
struct BScriptParser::VariableRefArg final : VariableBase {
    VariableRefArg(const char* declaredName, int tableIndex, BPoolMem* pool)
        : VariableBase(declaredName, script_var::kReference, pool), target(tableIndex)
    {
    }
    void resetValue() noexcept override {}
    // The table position (id - 32768) of the variable it stands for.
    std::int32_t target;
};

// One value per polyphonic slot of the engine's events, so that the value of an event is one
// indexed access.
struct BScriptParser::VariablePoly final : VariableBase {
    VariablePoly(const char* declaredName, int initial, BPoolMem* pool)
        : VariableBase(declaredName, script_var::kPolyphonic, pool), initialValue(initial)
    {
    }
    // The declared initial value stays.
    void resetValue() noexcept override
    {
        for (std::int32_t& v : values)
            v = 0;
    }
    std::int32_t values[kNumPolySlots] = {};
    std::int32_t initialValue;
};

namespace script_var {
// Cells on the pool; when it has no room, on the general heap (they never grow after they are
// made, so the audio thread never allocates through them). Throws std::bad_alloc when neither
// has room.
template <class T>
RT_MEM::Vector<T> MakeCells(std::size_t count, const T& initial, BPoolMem* pool)
{
    if (pool != nullptr) {
        try {
            return RT_MEM::Vector<T>(count, initial, RT_MEM::Allocator<T>(pool));
        } catch (const std::bad_alloc&) {
        }
    }
    return RT_MEM::Vector<T>(count, initial, RT_MEM::Allocator<T>(nullptr));
}
} // namespace script_var

struct BScriptParser::VariableArray final : VariableBase {
    VariableArray(const char* declaredName, int size, BPoolMem* pool)
        : VariableBase(declaredName, script_var::kIntegerArray, pool),
          cells(script_var::MakeCells<int>(static_cast<std::size_t>(size), 0, pool))
    {
    }
    // A replacement: identity's name, kind and persistence, size cells.
    VariableArray(const VariableBase& identity, int size, BPoolMem* pool)
        : VariableBase(identity, pool), cells(script_var::MakeCells<int>(static_cast<std::size_t>(size), 0, pool))
    {
    }
    // Size kept.
    void resetValue() noexcept override
    {
        for (int& c : cells)
            c = 0;
    }
    RT_MEM::Vector<int> cells;
};

struct BScriptParser::VariableRealArray final : VariableBase {
    VariableRealArray(const char* declaredName, int size, BPoolMem* pool)
        : VariableBase(declaredName, script_var::kRealArray, pool),
          cells(script_var::MakeCells<double>(static_cast<std::size_t>(size), 0.0, pool))
    {
    }
    void resetValue() noexcept override
    {
        for (double& c : cells)
            c = 0.0;
    }
    RT_MEM::Vector<double> cells;
};

struct BScriptParser::VariableString final : VariableBase {
    VariableString(const char* declaredName, BPoolMem* pool);
    // [audio] [control] The empty text (a buffer from the script pool).
    void resetValue() noexcept override { text = ""; }
    // Null only when the pool had no room for a text.
    BString text;
};

struct BScriptParser::VariableStringArray final : VariableBase {
    VariableStringArray(const char* declaredName, int size, BPoolMem* pool)
        : VariableBase(declaredName, script_var::kStringArray, pool),
          cells(script_var::MakeCells<RT_MEM::String>(static_cast<std::size_t>(size), RT_MEM::String(pool), pool)),
          elementPool(pool)
    {
    }
    VariableStringArray(const VariableBase& identity, int size, BPoolMem* pool)
        : VariableBase(identity, pool),
          cells(script_var::MakeCells<RT_MEM::String>(static_cast<std::size_t>(size), RT_MEM::String(pool), pool)),
          elementPool(pool)
    {
    }
    // Every element emptied (buffers back to their pool), size kept.
    void resetValue() noexcept override
    {
        for (RT_MEM::String& c : cells)
            c.clear();
    }
    RT_MEM::Vector<RT_MEM::String> cells;
    // The pool that the elements' texts use.
    BPoolMem* elementPool;
};

// Orders the lower-case names of the name map (byte order) and finds a name as written without
// copying it: Key compares its characters lower-cased.
struct BScriptParser::NameLess {
    using is_transparent = void;
    struct Key {
        const char* text;
        std::size_t length;
    };
    static char Lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
    // <0, 0, >0 as the lower-cased key orders against the lower-case name.
    static int Compare(const Key& key, const char* lower) noexcept
    {
        for (std::size_t i = 0; i < key.length; ++i) {
            const auto a = static_cast<unsigned char>(Lower(key.text[i]));
            const auto b = static_cast<unsigned char>(lower[i]);
            if (b == 0 || a != b)
                return b == 0 ? 1 : (a < b ? -1 : 1);
        }
        return lower[key.length] == 0 ? 0 : -1;
    }
    bool operator()(const char* a, const char* b) const noexcept { return std::strcmp(a, b) < 0; }
    bool operator()(const Key& a, const char* b) const noexcept { return Compare(a, b) < 0; }
    bool operator()(const char* a, const Key& b) const noexcept { return Compare(b, a) > 0; }
};

// The variable table and the name map; owns the variables. Both on the script pool.
struct BScriptParser::VariableStore {
    explicit VariableStore(BPoolMem* pool)
        : table(RT_MEM::Allocator<VariableBase*>(pool)),
          names(NameLess{}, RT_MEM::Allocator<std::pair<const char* const, int>>(pool))
    {
    }
    ~VariableStore();
    VariableStore(const VariableStore&) = delete;
    VariableStore& operator=(const VariableStore&) = delete;

    RT_MEM::Vector<VariableBase*> table;
    RT_MEM::Map<const char*, int, NameLess> names;
};
