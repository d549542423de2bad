// The script's variables: declaration, the table and its name map, value reads by id and by name,
// and the replacement of an array's object while audio runs.

#include "Engine/Script/BScriptParser.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Script/ScriptSymbolIDScanner.h"
#include "Engine/Script/ScriptUIControls.h"
#include "Engine/Script/ScriptVariables.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The callback kind in which DeclareVar accepts declarations that are not forced.
constexpr int kInitCallback = 5;
// Built-in identifiers above this one are the built-in variables (id - 941 = variable 0..59).
constexpr int kLastBuiltinConstant = 940;

// Relies on the control kinds forming one unbroken range; a control kind numbered outside it would
// be treated as no control by all the value reads.
bool isControlKind(int kind) noexcept
{
    return kind >= script_var::kFirstControl && kind <= script_var::kLastControl;
}

// Kinds whose control value the integer form of GetVariableValue gives (the watch messages').
bool hasIntegerControlValue(int kind) noexcept
{
    // Tables are not listed because GetVariableValue reads their cells before it asks here. Text
    // edits are read through the string form and XY pads through GetVariableValueD.
    switch (kind) {
    case script_ui::kButton:
    case script_ui::kWaveForm:
    case script_ui::kMenu:
    case script_ui::kKnob:
    case script_ui::kValueEdit:
    case script_ui::kSlider:
    case script_ui::kSwitch:
        return true;
    default:
        return false;
    }
}

// Shared bounds test of the array reads: in an array of 4 cells, indices 0 to 3 pass, while -1 and
// 4 fail.
template <class Cells>
bool inRange(const Cells& cells, int index) noexcept
{
    return index >= 0 && static_cast<std::size_t>(index) < cells.size();
}

} // namespace

// ---- the variable objects ----

BScriptParser::VariableBase::VariableBase(const char* declaredName, int kindCode, BPoolMem* pool) : kind(kindCode)
{
    // The pool is set before the first assignment so that the text assigned below is allocated
    // from it.
    name.SetPool(pool);
    lowerName.SetPool(pool);
    name = declaredName;
    lowerName = declaredName;
    // A failed copy shows only as a string without text. Throwing turns it into the one
    // out-of-memory path that DeclareVar reports.
    if (!name.HasText() || !lowerName.HasText())
        throw std::bad_alloc();
    // Only ASCII letters fold, as in the look-up (NameLess), so both agree for every byte.
    char* lower = const_cast<char*>(lowerName.c_str());
    // Folds in place, which works because the length does not change. The name map's key points
    // into this buffer, so lowerName must not be modified once the variable is in the map.
    for (; *lower != '\0'; ++lower)
        *lower = NameLess::Lower(*lower);
}

// Copies who a variable is but not what it contains: kind, persistence mark and both names. The
// array setters build their replacement objects on it. lowerName is already folded and is copied
// as it is.
BScriptParser::VariableBase::VariableBase(const VariableBase& identity, BPoolMem* pool)
    : kind(identity.kind), persistence(identity.persistence)
{
    name.SetPool(pool);
    lowerName.SetPool(pool);
    name = identity.name.c_str();
    lowerName = identity.lowerName.c_str();
    if (!name.HasText() || !lowerName.HasText())
        throw std::bad_alloc();
}

BScriptParser::VariableString::VariableString(const char* declaredName, BPoolMem* pool)
    : VariableBase(declaredName, script_var::kString, pool)
{
    text.SetPool(pool);
    text = "";
}

// The table owns the variable objects. The name map only points into their names, so it must not
// be used for look-ups once they are gone.
BScriptParser::VariableStore::~VariableStore()
{
    for (VariableBase* variable : table)
        delete variable;
}

BScriptParser::VariableStoreOwner::~VariableStoreOwner()
{
    reset(nullptr);
}

// The new store is in place before the old one is destroyed, so the owner never points to a store
// that is being torn down.
void BScriptParser::VariableStoreOwner::reset(VariableStore* store) noexcept
{
    VariableStore* old = m_store;
    m_store = store;
    delete old;
}

// The store is created at the first request, with the script pool of that moment. This can throw,
// which is why DeclareVar calls it inside its try block.
BScriptParser::VariableStore* BScriptParser::variableStore()
{
    if (m_variableStore.get() == nullptr)
        m_variableStore.reset(new VariableStore(GetScriptPool()));
    return m_variableStore.get();
}

BPoolMem* BScriptParser::GetScriptPool() const noexcept
{
    return m_engine != nullptr ? m_engine->GetScriptPool() : nullptr;
}

// Every pointer obtained from GetVariable or arraySlot dies here. The next declaration starts a
// new table, so ids are handed out again from kFirstUserVariableId.
void BScriptParser::ClearVariables() noexcept
{
    m_variableStore.reset(nullptr);
}

// ---- declaration and look-up ----

int BScriptParser::DeclareVar(const char* name, int kind, int valueOrSize, bool force)
{
    // This and the test for an empty name refuse quietly with -1, whereas the later refusals also
    // report an error.
    if (!force && GetCurrentCallbackKind() != kInitCallback)
        return -1;
    if (name == nullptr || *name == '\0')
        return -1;
    // A longer name could never be found again, and a second declaration of it would succeed.
    if (std::strlen(name) > kMaxVariableNameLength) {
        Error("variable name is too long!");
        return -1;
    }
    // With an engine the look-up also finds built-in variables, so a script cannot redeclare one.
    // Letter case does not matter: after Vol, a declaration of vol is refused.
    if (LookupVariable(name) != -1) {
        Error("variable name already declared!");
        return -1;
    }

    // For arrays the parameter is a number of cells. For other kinds it is the start value or, for
    // a reference, the target, and it is not clamped.
    int size = valueOrSize;
    const bool isArray = kind == script_var::kIntegerArray || kind == script_var::kRealArray
                         || kind == script_var::kStringArray;
    // A bad size is reported, but the variable is still declared with the nearest allowed size, so
    // later uses of the name do not cause errors of their own. A size of -3 gives 1 cell.
    if (isArray && size < 1) {
        Error("array must have at least 1 cell");
        size = 1;
    } else if (isArray && size > kMaxArrayCells) {
        char text[96];
        std::snprintf(text, sizeof text, "array variables may not have more than %d cells", kMaxArrayCells);
        Error(text);
        size = kMaxArrayCells;
    }

    try {
        VariableStore* store = variableStore();
        BPoolMem* pool = GetScriptPool();
        // Holds the object until both the table and the map have accepted it; any exception before
        // that destroys it.
        std::unique_ptr<VariableBase> variable;
        switch (kind) {
        case script_var::kReal:
        case script_var::kRealConstant:
            variable = std::make_unique<VariableReal>(name, kind, static_cast<double>(valueOrSize), pool);
            break;
        // The value of a reference is the target's index in the table, not its id: FindVariable
        // passes it to GetVariableEntry without subtracting kFirstUserVariableId.
        case script_var::kReference:
            variable = std::make_unique<VariableRefArg>(name, valueOrSize, pool);
            break;
        case script_var::kPolyphonic:
            variable = std::make_unique<VariablePoly>(name, valueOrSize, pool);
            break;
        case script_var::kIntegerArray:
            variable = std::make_unique<VariableArray>(name, size, pool);
            break;
        case script_var::kRealArray:
            variable = std::make_unique<VariableRealArray>(name, size, pool);
            break;
        case script_var::kString:
            variable = std::make_unique<VariableString>(name, pool);
            break;
        case script_var::kStringArray:
            variable = std::make_unique<VariableStringArray>(name, size, pool);
            break;
        // Integers, integer constants and the control kinds share the class Variable. For a
        // control, the value is the number with which getControl finds it, and the reads below
        // cast on that assumption.
        default:
            variable = std::make_unique<Variable>(name, kind, valueOrSize, pool);
            break;
        }
        // An id is the table index plus an offset, taken before the object is appended: with 3
        // variables in the table the next id is kFirstUserVariableId + 3. Rows must therefore
        // never be removed or reordered.
        const int id = kFirstUserVariableId + static_cast<int>(store->table.size());
        store->table.push_back(variable.get());
        // If the map cannot take the name, the row just added is removed again. Otherwise the
        // table would keep a pointer to an object that the unique_ptr is about to delete.
        try {
            store->names.emplace(variable->lowerName.c_str(), id);
        } catch (...) {
            store->table.pop_back();
            throw;
        }
        // From here the store owns the object. Releasing any earlier would leak it when the map
        // insertion fails.
        variable.release();
        return id;
    } catch (const std::bad_alloc&) {
        Error("not enough memory for the variable!");
        return -1;
    }
}

int BScriptParser::LookupVariable(const char* name) const noexcept
{
    if (name == nullptr)
        return -1;
    // Reads at most one character beyond the limit, enough to recognise a name that is too long
    // without walking through all of it.
    const std::size_t length = strnlen(name, kMaxVariableNameLength + 1);
    if (length > kMaxVariableNameLength)
        return -1;
    if (m_engine != nullptr) {
        // Built-in variables take precedence over user names. Identifier 941 becomes id 0 and 1000
        // becomes 59; 940 and below are no variables, so such a name goes on to the user's map.
        const int builtin = m_engine->GetScriptSymbolIDScanner().Classify(name, length);
        if (builtin > kLastBuiltinConstant)
            return builtin - (kLastBuiltinConstant + 1);
    }
    const VariableStore* store = m_variableStore.get();
    if (store == nullptr)
        return -1;
    // The key is the caller's text with its length, so the search makes no copy of the name.
    const auto found = store->names.find(NameLess::Key{name, length});
    return found != store->names.end() ? found->second : -1;
}

// Returns the row itself: a reference comes back as the reference, not as its target. FindVariable
// is the variant that follows it.
BScriptParser::VariableBase* BScriptParser::GetVariableEntry(int tableIndex) const noexcept
{
    const VariableStore* store = m_variableStore.get();
    if (store == nullptr || tableIndex < 0 || static_cast<std::size_t>(tableIndex) >= store->table.size())
        return nullptr;
    return store->table[static_cast<std::size_t>(tableIndex)];
}

int BScriptParser::GetNumVariables() const noexcept
{
    const VariableStore* store = m_variableStore.get();
    return store != nullptr ? static_cast<int>(store->table.size()) : 0;
}

BScriptParser::VariableBase* BScriptParser::FindVariable(int tableIndex) const noexcept
{
    VariableBase* variable = GetVariableEntry(tableIndex);
    // A chain longer than the table passes some entry twice: it loops and stands for nothing.
    for (int steps = GetNumVariables(); variable != nullptr && variable->kind == script_var::kReference; --steps) {
        if (steps == 0)
            return nullptr;
        variable = GetVariableEntry(static_cast<const VariableRefArg*>(variable)->target);
    }
    return variable;
}

// Ids of built-ins and the -1 of a failed look-up both give null, so callers can pass on a result
// of LookupVariable without checking it.
BScriptParser::VariableBase* BScriptParser::GetVariable(int id) const noexcept
{
    return id >= kFirstUserVariableId ? FindVariable(id - kFirstUserVariableId) : nullptr;
}

// ---- values by id ----

bool BScriptParser::GetVariableValue(int id, int index, int& out) const noexcept
{
    // References are resolved first, so the kind tested below is that of the real variable. When
    // the read fails, out keeps its previous value, unlike in the reads by name.
    const VariableBase* variable = GetVariable(id);
    if (variable == nullptr)
        return false;
    const int kind = variable->kind;
    if (kind == script_var::kInteger || kind == script_var::kIntegerConstant) {
        out = static_cast<const Variable*>(variable)->value;
        return true;
    }
    // The index selects one of the kNumPolySlots values; there is no default slot, so an index of
    // -1 fails.
    if (kind == script_var::kPolyphonic) {
        if (index < 0 || index >= kNumPolySlots)
            return false;
        out = static_cast<const VariablePoly*>(variable)->values[index];
        return true;
    }
    if (kind == script_var::kIntegerArray) {
        const auto& cells = static_cast<const VariableArray*>(variable)->cells;
        if (!inRange(cells, index))
            return false;
        out = cells[static_cast<std::size_t>(index)];
        return true;
    }
    if (!isControlKind(kind))
        return false;
    // The variable does not hold the control's value, only its number; the value is read from the
    // control.
    const UIControl* control = getControl(kind, static_cast<const Variable*>(variable)->value);
    if (control == nullptr)
        return false;
    if (kind == script_ui::kTable) {
        const auto* table = static_cast<const UITableControl*>(control);
        // Checked against both the columns in use and the size of the value store, so a column
        // count larger than the store cannot lead past its end.
        if (index < 0 || index >= table->columns || index >= UITableControl::kMaxColumns)
            return false;
        out = table->values[static_cast<std::size_t>(index)];
        return true;
    }
    if (!hasIntegerControlValue(kind))
        return false;
    out = control->value;
    return true;
}

bool BScriptParser::GetVariableValue(int id, int index, RT_MEM::String& out) const noexcept
{
    // Only strings, string arrays and text edits have a text here. Numbers are not converted but
    // give false.
    const VariableBase* variable = GetVariable(id);
    if (variable == nullptr)
        return false;
    switch (variable->kind) {
    case script_var::kString: {
        const char* text = static_cast<const VariableString*>(variable)->text.c_str();
        out = text != nullptr ? text : "";
        return true;
    }
    case script_var::kStringArray: {
        const auto& cells = static_cast<const VariableStringArray*>(variable)->cells;
        if (!inRange(cells, index))
            return false;
        out = cells[static_cast<std::size_t>(index)].view();
        return true;
    }
    case script_ui::kTextEdit: {
        const UIControl* control = getControl(script_ui::kTextEdit, static_cast<const Variable*>(variable)->value);
        if (control == nullptr)
            return false;
        out = std::string_view(control->text);
        return true;
    }
    default:
        return false;
    }
}

// ---- values by name ----

bool BScriptParser::GetVariableValueI(const char* name, int index, int& value) const noexcept
{
    // Set before anything can fail, so a caller that ignores the result sees 0.
    value = 0;
    const VariableBase* variable = GetVariable(LookupVariable(name));
    if (variable == nullptr)
        return false;
    const int kind = variable->kind;
    if (kind == script_var::kInteger || kind == script_var::kIntegerConstant) {
        value = static_cast<const Variable*>(variable)->value;
        return true;
    }
    if (kind == script_var::kIntegerArray) {
        const auto& cells = static_cast<const VariableArray*>(variable)->cells;
        if (!inRange(cells, index))
            return false;
        value = cells[static_cast<std::size_t>(index)];
        return true;
    }
    // The index plays no part for controls here, and no control kind is filtered out: each one
    // gives its value field. The read by id instead returns a single cell for a table and refuses
    // kinds without an integer value.
    if (isControlKind(kind)) {
        const UIControl* control = getControl(kind, static_cast<const Variable*>(variable)->value);
        if (control == nullptr)
            return false;
        value = control->value;
        return true;
    }
    // Reals and strings end here, and so do polyphonic variables, which are readable only by id.
    return false;
}

bool BScriptParser::GetVariableValueD(const char* name, int index, double& value) const noexcept
{
    value = 0.0;
    const VariableBase* variable = GetVariable(LookupVariable(name));
    if (variable == nullptr)
        return false;
    const int kind = variable->kind;
    if (kind == script_var::kReal || kind == script_var::kRealConstant) {
        value = static_cast<const VariableReal*>(variable)->value;
        return true;
    }
    // Integer variables and integer arrays are not widened to double; they fall through to the
    // final false.
    if (kind == script_var::kRealArray) {
        const auto& cells = static_cast<const VariableRealArray*>(variable)->cells;
        if (!inRange(cells, index))
            return false;
        value = cells[static_cast<std::size_t>(index)];
        return true;
    }
    if (kind == script_ui::kXY) {
        // The index picks one of the pad's values and must lie below both the count in use and the
        // fixed capacity.
        const auto* pad =
            static_cast<const UIXYControl*>(getControl(kind, static_cast<const Variable*>(variable)->value));
        if (pad == nullptr || index < 0 || index >= pad->count || index >= UIXYControl::kMaxValues)
            return false;
        value = pad->values[static_cast<std::size_t>(index)];
        return true;
    }
    return false;
}

bool BScriptParser::GetVariableValueS(const char* name, int index, std::string& text) const
{
    text.clear();
    // The id is kept because it is needed twice: to learn the kind and then to read the value.
    const int id = LookupVariable(name);
    const VariableBase* variable = GetVariable(id);
    if (variable == nullptr)
        return false;
    // A plain string ignores the index; GetVariableValue reads it whole only with index -1.
    const int readIndex = variable->kind == script_var::kStringArray ? index : -1;
    RT_MEM::String value;
    if (!GetVariableValue(id, readIndex, value))
        return false;
    text.assign(value.data(), value.size());
    return true;
}

// ---- whole arrays ----

BScriptParser::VariableBase** BScriptParser::arraySlot(const char* name, int kind) const noexcept
{
    // Returns the address of the table entry, so that a caller can exchange the object behind it.
    // The address holds only until the next declaration, which may move the table, or until
    // ClearVariables.
    const int id = LookupVariable(name);
    const VariableBase* variable = GetVariable(id);
    if (variable == nullptr || variable->kind != kind)
        return nullptr;
    // The slot of the variable itself, not of a reference standing for it.
    VariableStore* store = m_variableStore.get();
    // Searches by object address because the id may belong to a reference, whose own row would be
    // the wrong one to replace.
    for (VariableBase*& slot : store->table)
        if (slot == variable)
            return &slot;
    return nullptr;
}

bool BScriptParser::getArrayValues(const char* name, std::vector<int>& out) const
{
    VariableBase** slot = arraySlot(name, script_var::kIntegerArray);
    if (slot == nullptr)
        return false;
    const auto& cells = static_cast<const VariableArray*>(*slot)->cells;
    // The caller gets a copy of all cells. If the name is no integer array, out is left as it was.
    out.assign(cells.begin(), cells.end());
    return true;
}

bool BScriptParser::getStringArrayValues(const char* name, std::vector<RT_MEM::String>& out) const
{
    VariableBase** slot = arraySlot(name, script_var::kStringArray);
    if (slot == nullptr)
        return false;
    const auto& cells = static_cast<const VariableStringArray*>(*slot)->cells;
    out.clear();
    // Room for all cells is reserved up front so that the vector does not grow again and again
    // during the loop.
    out.reserve(cells.size());
    for (const RT_MEM::String& cell : cells)
        out.emplace_back(cell.view(), nullptr);
    return true;
}

namespace {

// Points the name map's entry of the variable at the replacement's own name, without allocating.
template <class Names>
void rekey(Names& names, const char* oldKey, const char* newKey)
{
    // Must run while the old name still exists, since the search compares against a key stored in
    // it. Only the key pointer changes; the id in the entry stays the same, and the order holds
    // because both texts are equal.
    auto node = names.extract(oldKey);
    if (node.empty())
        return;
    node.key() = newKey;
    names.insert(std::move(node));
}

} // namespace

// Exchanges the whole array object in three steps: the replacement is completed first, then a
// synced job swaps one pointer, then the old object is deleted. Allocation, copying and deletion
// thus stay outside the job.
bool BScriptParser::setArrayValues(const char* name, const std::vector<int>& values)
{
    VariableBase** slot = arraySlot(name, script_var::kIntegerArray);
    if (slot == nullptr)
        return false;
    auto* old = static_cast<VariableArray*>(*slot);
    VariableArray* fresh = nullptr;
    try {
        // The number of cells comes from the old array and not from the input, so an index that
        // was valid before the swap is valid after it.
        fresh = new VariableArray(*old, static_cast<int>(old->cells.size()), GetScriptPool());
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Input that is too short leaves the tail unchanged, and surplus values are ignored. For an
    // array of 5 cells and 2 values, cells 0 and 1 are new and cells 2 to 4 come from the old
    // array.
    const std::size_t given = std::min(values.size(), fresh->cells.size());
    std::copy_n(values.begin(), given, fresh->cells.begin());
    std::copy(old->cells.begin() + static_cast<std::ptrdiff_t>(given), old->cells.end(),
              fresh->cells.begin() + static_cast<std::ptrdiff_t>(given));
    // Has to happen before the old object is deleted, because until now the map's key points into
    // its name.
    rekey(m_variableStore.get()->names, old->lowerName.c_str(), fresh->lowerName.c_str());
    RunSyncedJob(m_engine, [slot, fresh] { *slot = fresh; });
    // Correct only because the job has run by now; while the table still pointed to the old
    // object, a reader could reach freed memory.
    delete old;
    return true;
}

bool BScriptParser::setStringArrayValues(const char* name, const std::vector<RT_MEM::String>& values)
{
    VariableBase** slot = arraySlot(name, script_var::kStringArray);
    if (slot == nullptr)
        return false;
    auto* old = static_cast<VariableStringArray*>(*slot);
    // Owned by a unique_ptr, unlike in setArrayValues, because filling string cells can fail
    // half-way. Returning then destroys the replacement while table and map are still untouched.
    std::unique_ptr<VariableStringArray> fresh;
    try {
        fresh = std::make_unique<VariableStringArray>(*old, static_cast<int>(old->cells.size()), GetScriptPool());
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Same rule as for integers: the array keeps its size, missing values are taken from the old
    // cells and surplus ones are ignored.
    const std::size_t given = std::min(values.size(), fresh->cells.size());
    for (std::size_t i = 0; i < fresh->cells.size(); ++i)
        if (!fresh->cells[i].assign(i < given ? values[i].view() : old->cells[i].view()))
            return false; // the pool had no room: the array stays as it was
    rekey(m_variableStore.get()->names, old->lowerName.c_str(), fresh->lowerName.c_str());
    // The job receives the address of the unique_ptr, so ownership passes to the table at the
    // moment of the swap. fresh must outlive the job, which holds because it is a local of this
    // function.
    std::unique_ptr<VariableStringArray>* holder = &fresh;
    RunSyncedJob(m_engine, [slot, holder] { *slot = holder->release(); });
    delete old;
    return true;
}
