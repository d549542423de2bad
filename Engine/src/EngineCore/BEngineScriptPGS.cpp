// Program-global storage: the integer arrays and texts that the script slots of one instrument
// share by key, and the notification of their pgs_changed callbacks after a write. Entries are
// created on the main thread while a script compiles (its instrument's scripts are suspended);
// lookups, reads and writes run on the audio thread inside callbacks and allocate nothing.

#include "Engine/EngineCore/BEngine.h"

#include "Engine/Model/BProgram.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

// Characters of a key that tell entries apart; a key array keeps them and the terminator.
constexpr std::size_t kSignificantKeyChars = BProgram::kPGSKeyLength - 1;

bool usableKey(const char* key) noexcept { return key != nullptr && *key != '\0'; }

template <class Entry, class List>
Entry* findEntry(List& list, const char* key) noexcept
{
    if (!usableKey(key))
        return nullptr;
    for (Entry& entry : list)
        if (std::strncmp(entry.key, key, kSignificantKeyChars) == 0)
            return &entry;
    return nullptr;
}

template <class Entry>
void copyKey(Entry& entry, const char* key) noexcept
{
    std::strncpy(entry.key, key, kSignificantKeyChars);
    entry.key[kSignificantKeyChars] = '\0';
}

} // namespace

bool BEngine::ScriptCreatePGSEntry(int programIdx, const char* key, int size)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr || !usableKey(key) || size < 1 || size > BProgram::kMaxPGSEntrySize)
        return false;
    if (findEntry<BProgram::PGSEntry>(program->pgsEntries, key) != nullptr)
        return true;
    // Built aside, then moved in: a pool without room leaves the list as it was.
    try {
        BProgram::PGSEntry entry(program->pgsEntries.get_allocator().pool());
        copyKey(entry, key);
        entry.values.assign(static_cast<std::size_t>(size), 0);
        program->pgsEntries.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool BEngine::ScriptCreatePGSStrEntry(int programIdx, const char* key)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr || !usableKey(key))
        return false;
    if (findEntry<BProgram::PGSStrEntry>(program->pgsStrEntries, key) != nullptr)
        return true;
    try {
        BProgram::PGSStrEntry& entry = program->pgsStrEntries.emplace_back();
        copyKey(entry, key);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool BEngine::ScriptCheckExistencePGSEntry(int programIdx, const char* key) const noexcept
{
    const BProgram* program = GetProgram(programIdx);
    return program != nullptr && findEntry<const BProgram::PGSEntry>(program->pgsEntries, key) != nullptr;
}

bool BEngine::ScriptCheckExistencePGSStrEntry(int programIdx, const char* key) const noexcept
{
    const BProgram* program = GetProgram(programIdx);
    return program != nullptr && findEntry<const BProgram::PGSStrEntry>(program->pgsStrEntries, key) != nullptr;
}

bool BEngine::ScriptSetPGSValue(int programIdx, const char* key, int index, std::int32_t value) noexcept
{
    BProgram* program = GetProgram(programIdx);
    BProgram::PGSEntry* entry = program != nullptr ? findEntry<BProgram::PGSEntry>(program->pgsEntries, key) : nullptr;
    if (entry == nullptr || index < 0 || static_cast<std::size_t>(index) >= entry->values.size())
        return false;
    entry->values[static_cast<std::size_t>(index)] = value;
    return true;
}

bool BEngine::ScriptGetPGSValue(int programIdx, const char* key, int index, std::int32_t& result) const noexcept
{
    result = 0;
    const BProgram* program = GetProgram(programIdx);
    const BProgram::PGSEntry* entry =
        program != nullptr ? findEntry<const BProgram::PGSEntry>(program->pgsEntries, key) : nullptr;
    if (entry == nullptr || index < 0 || static_cast<std::size_t>(index) >= entry->values.size())
        return false;
    result = entry->values[static_cast<std::size_t>(index)];
    return true;
}

bool BEngine::ScriptSetPGSStrValue(int programIdx, const char* key, const char* text) noexcept
{
    BProgram* program = GetProgram(programIdx);
    BProgram::PGSStrEntry* entry =
        program != nullptr ? findEntry<BProgram::PGSStrEntry>(program->pgsStrEntries, key) : nullptr;
    if (entry == nullptr)
        return false;
    const std::size_t length = text != nullptr ? ::strnlen(text, BProgram::kPGSStrValueLength - 1) : 0;
    if (length > 0)
        std::memcpy(entry->value, text, length);
    entry->value[length] = '\0';
    return true;
}

bool BEngine::ScriptGetPGSStrValue(int programIdx, const char* key, char* dst) const noexcept
{
    const BProgram* program = GetProgram(programIdx);
    const BProgram::PGSStrEntry* entry =
        program != nullptr ? findEntry<const BProgram::PGSStrEntry>(program->pgsStrEntries, key) : nullptr;
    if (entry == nullptr || dst == nullptr)
        return false;
    std::memcpy(dst, entry->value, BProgram::kPGSStrValueLength);
    dst[BProgram::kPGSStrValueLength - 1] = '\0';
    return true;
}

bool BEngine::ScriptInsertPGSChangedEvent(int program, int scriptSlot, int servedEventId)
{
    bool result = false;
    // The look for a pending event of the program runs inside the job too: the audio thread links
    // and unlinks these records while it runs, so a control thread reads the list only between
    // blocks. Called from a callback the job runs at once.
    RunSyncedJob(GetJobManager(), [this, program, scriptSlot, servedEventId, &result] {
        for (const BPGSChangedEvent* e = pgsChangedEvents.First(); e != nullptr;
             e = BDoubleChainedArray<BPGSChangedEvent>::Next(e)) {
            if (e->program == program) {
                result = true;
                return;
            }
        }
        BPGSChangedEvent* e = pgsChangedEvents.Insert(nullptr);
        if (e == nullptr)
            return;
        e->time = 0;
        e->isNew = true;
        e->toMidiOut = false;
        e->channel = servedEventId;
        e->group = -1;
        e->program = program;
        e->scriptSlot = scriptSlot;
        e->source = scriptSlot;
        e->isSoft = 0;
        e->ignoreMark = -1;
        e->handled = false;
        e->holdCount = 0;
        e->eventId = NextEventId();
        result = true;
    });
    return result;
}
