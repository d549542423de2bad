// The external-modulator lookup table of an instrument: add, remove, rebuild and the read side.

#include "Engine/Model/BProgram.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <algorithm>
#include <new>

namespace {

using Entry = BExtModLookupTable::Entry;

// Add and remove refuse a source whose enum value is greater than this one, while the rebuild and
// modify test the three accepted sources by name.
constexpr int kMaxTableSource = BExternalModSource::midiController;

// A modulator gets an entry only if it drives at least one target and listens to pitch bend,
// channel pressure or a MIDI controller. A zone envelope is held to the same three sources as an
// external modulator.
bool entersRebuild(const BParExternalMod& mod) noexcept
{
    if (!mod.targetList.HasAnyTarget())
        return false;
    const bool kindOk = (mod.kind == BParExternalMod::kindExternal && mod.source != BExternalModSource::none) ||
                        mod.kind == BParExternalMod::kindZoneEnvelope;
    const bool sourceOk = mod.source == BExternalModSource::pitchBend ||
                          mod.source == BExternalModSource::channelPressure ||
                          mod.source == BExternalModSource::midiController;
    return kindOk && sourceOk;
}

} // namespace

// Takes ownership of the table passed in, so callers must not use or destroy it afterwards.
bool BProgram::installExtModTable(BExtModLookupTable* table, SyncedThreadingJobManager* jobManager)
{
    BExtModLookupTable* old = table;
    // The audio thread only ever sees a complete table: one pointer exchange between blocks.
    RunSyncedJob(jobManager, [this, &old] { std::swap(extModLookupTable, old); });
    // The swap left the previous table in old, so this frees that one, outside the job and after
    // the exchange.
    BExtModLookupTable::Destroy(old);
    return true;
}

// Returns false and leaves the table as it was when the source is refused, no table exists, the
// key is already present or memory runs out.
bool BProgram::addExtModulatorLookupInfo(BExternalModSource::eSource source, unsigned char ccNumber, int groupIdx,
                                         int modIdx, SyncedThreadingJobManager* jobManager)
{
    if (source > kMaxTableSource || extModLookupTable == nullptr)
        return false;
    const Entry key = BExtModLookupTable::MakeKey(source, ccNumber, groupIdx, modIdx);
    const auto& current = extModLookupTable->entries;
    const auto pos = extModLookupTable->LowerBound(key);
    if (pos != current.end() && *pos == key)
        return false;

    try {
        // Without a job manager the live vector is edited directly. With one, the change is made
        // in a copy that is then installed by pointer, so the audio thread never meets a vector in
        // mid-change.
        if (jobManager == nullptr) {
            extModLookupTable->entries.insert(pos, key);
            return true;
        }
        BExtModLookupTable* fresh = BExtModLookupTable::Create(engine != nullptr ? engine->poolMem : current.get_allocator().pool());
        if (fresh == nullptr)
            return false;
        try {
            fresh->entries.reserve(current.size() + 1);
            // Copying around pos keeps the order without a sort: with entries 10 and 30 and the
            // key 20, pos points at 30, so 10 is copied, 20 appended and 30 copied last.
            fresh->entries.insert(fresh->entries.end(), current.begin(), pos);
            fresh->entries.push_back(key);
            fresh->entries.insert(fresh->entries.end(), pos, current.end());
        } catch (const std::bad_alloc&) {
            // The copy is not installed yet, so nothing else would free it.
            BExtModLookupTable::Destroy(fresh);
            return false;
        }
        return installExtModTable(fresh, jobManager);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool BProgram::removeExtModulatorLookupInfo(BExternalModSource::eSource source, unsigned char ccNumber, int groupIdx,
                                            int modIdx, SyncedThreadingJobManager* jobManager)
{
    if (source > kMaxTableSource || extModLookupTable == nullptr)
        return false;
    const Entry key = BExtModLookupTable::MakeKey(source, ccNumber, groupIdx, modIdx);
    const auto& current = extModLookupTable->entries;
    const auto pos = extModLookupTable->LowerBound(key);
    // The lower bound is the first entry not less than the key, which may be a different entry, so
    // equality is checked before anything is removed.
    if (pos == current.end() || *pos != key)
        return false;

    if (jobManager == nullptr) {
        extModLookupTable->entries.erase(pos);
        return true;
    }
    BExtModLookupTable* fresh = BExtModLookupTable::Create(engine != nullptr ? engine->poolMem : current.get_allocator().pool());
    if (fresh == nullptr)
        return false;
    try {
        // The key was found, so there is at least one entry and the subtraction cannot wrap below
        // zero.
        fresh->entries.reserve(current.size() - 1);
        fresh->entries.insert(fresh->entries.end(), current.begin(), pos);
        fresh->entries.insert(fresh->entries.end(), pos + 1, current.end());
    } catch (const std::bad_alloc&) {
        BExtModLookupTable::Destroy(fresh);
        return false;
    }
    return installExtModTable(fresh, jobManager);
}

// Collects the entries afresh from the groups, without looking at the old ones. If memory runs
// out, the current table stays installed.
bool BProgram::rebuildExtModulatorLookupTable(SyncedThreadingJobManager* jobManager)
{
    // Unlike add and remove, this also works when no table exists yet, hence the last fallback to
    // the global pool.
    BPoolMem* pool = engine != nullptr && engine->poolMem != nullptr
                         ? engine->poolMem
                         : (extModLookupTable != nullptr ? extModLookupTable->entries.get_allocator().pool()
                                                         : BPoolMem::globalPoolMem);
    BExtModLookupTable* fresh = BExtModLookupTable::Create(pool);
    if (fresh == nullptr)
        return false;
    try {
        for (int g = 0; g < GetNumGroups(); ++g) {
            const BGroup* group = groups[static_cast<std::size_t>(g)];
            if (group == nullptr)
                continue;
            for (int m = 0; m < BGroup::kNumExtMods; ++m) {
                const BParExternalMod* mod = group->extMods.Get(m);
                if (mod == nullptr || !entersRebuild(*mod))
                    continue;
                const auto source = static_cast<BExternalModSource::eSource>(mod->source);
                // The key carries the positions of group and modulator, and skipped ones do not
                // shift the numbering: if group 1 is null, the entries of the next group still
                // carry 2.
                fresh->entries.push_back(BExtModLookupTable::MakeKey(source, mod->ccNumber, g, m));
            }
        }
    } catch (const std::bad_alloc&) {
        BExtModLookupTable::Destroy(fresh);
        return false;
    }
    // The entries were gathered by group and modulator, but the lower-bound searches need them in
    // key order.
    std::sort(fresh->entries.begin(), fresh->entries.end());
    return installExtModTable(fresh, jobManager);
}

// Moves one modulator from its old key to its new one in a single step. It becomes a plain removal
// when the new source has no place in the table, and a plain insertion when the old key was not
// there.
bool BProgram::modifyExtModulatorLookupInfo(BExternalModSource::eSource oldSource, unsigned char oldCC,
                                            BExternalModSource::eSource newSource, unsigned char newCC, int groupIdx,
                                            int modIdx, SyncedThreadingJobManager* jobManager)
{
    if (extModLookupTable == nullptr)
        return false;
    const Entry oldKey = BExtModLookupTable::MakeKey(oldSource, oldCC, groupIdx, modIdx);
    const Entry newKey = BExtModLookupTable::MakeKey(newSource, newCC, groupIdx, modIdx);
    // The sources the table holds, as the rebuild takes them.
    const bool enters = newSource == BExternalModSource::pitchBend ||
                        newSource == BExternalModSource::channelPressure ||
                        newSource == BExternalModSource::midiController;
    auto& current = extModLookupTable->entries;
    const auto oldPos = extModLookupTable->LowerBound(oldKey);
    const bool hadOld = oldPos != current.end() && *oldPos == oldKey;
    // Nothing to do: either there is no old entry and no new one is wanted, or the entry present
    // already has the wanted key.
    if ((!hadOld && !enters) || (hadOld && enters && oldKey == newKey))
        return false;

    if (jobManager == nullptr || jobManager->IsProcessThread()) {
        // No other thread reads the table meanwhile; erasing and inserting within the reserved
        // storage allocate nothing.
        if (hadOld)
            current.erase(oldPos);
        if (enters) {
            // Searched again because the erase shifted the entries and invalidated iterators from
            // that point on.
            const auto pos = extModLookupTable->LowerBound(newKey);
            // The process thread must not allocate, so it inserts only into spare capacity. After
            // an erase there is room: 4 entries in a capacity of 4 become 3, and the insert makes
            // them 4 again.
            if ((pos == current.end() || *pos != newKey) && (jobManager == nullptr || current.size() < current.capacity())) {
                try {
                    current.insert(pos, newKey);
                } catch (const std::bad_alloc&) {
                    return false;
                }
            }
        }
        return true;
    }
    BExtModLookupTable* fresh = BExtModLookupTable::Create(engine != nullptr ? engine->poolMem : current.get_allocator().pool());
    if (fresh == nullptr)
        return false;
    try {
        // One more than the current size covers the case where no old entry drops out and the new
        // one is added.
        fresh->entries.reserve(current.size() + 1);
        for (const Entry& e : current)
            if (e != oldKey)
                fresh->entries.push_back(e);
        if (enters) {
            const auto pos = fresh->LowerBound(newKey);
            if (pos == fresh->entries.end() || *pos != newKey)
                fresh->entries.insert(pos, newKey);
        }
    } catch (const std::bad_alloc&) {
        BExtModLookupTable::Destroy(fresh);
        return false;
    }
    return installExtModTable(fresh, jobManager);
}

// Without a table both iterators are value-initialised and equal, so a loop over the range runs
// zero times. The iterators hold only until the table is next edited or replaced.
std::pair<BExtModLookupTable::const_iterator, BExtModLookupTable::const_iterator>
BProgram::getExtModulatorRange(BExternalModSource::eSource source, int ccNumber) const noexcept
{
    if (extModLookupTable == nullptr)
        return {};
    return extModLookupTable->Range(source, ccNumber);
}
