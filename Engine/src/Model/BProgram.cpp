/*
 * Builds, resets and tears down one instrument: its zones, groups, buses, send effects, voice
 * limits and script slots. Create allocates it, and the constructor makes the buses, binds the
 * engine and ends in ResetParameters. The destructor runs that same reset before it frees what the
 * instrument owns, so the reset has to cope with null buses and empty lists. A note-on table
 * without zones is published before zones are deleted. Script parsers mirror the instrument's
 * index and group count, and have to be told when either changes.
 */
#include "Engine/Model/BProgram.h"

#include "Core/BLibrary.h"
#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Model/BZone.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"
#include "Engine/Machine/TM3ResourceManager.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Falls back to the global pool when there is no engine or the engine has no pool of its own, so
// the constructor can build its containers' allocators for a null owner too.
BPoolMem* enginePool(BEngine* engine) noexcept
{
    return engine != nullptr && engine->poolMem != nullptr ? engine->poolMem : BPoolMem::globalPoolMem;
}

constexpr const char* kInstrumentVoiceLimitName = "<instrument>";
constexpr const char* kBankPathName = "Tessora";

} // namespace

// ---- UIInfo ---------------------------------------------------------------------------------

BProgram::UIInfo::UIInfo() noexcept = default;

void BProgram::UIInfo::Reset() noexcept
{
    changed.exchange(true);
    masterZoneIdx = -1;
    std::memset(keysPressed, 0, sizeof keysPressed);
    activeGroupIdx = focusedGroupIdx = scriptIdxEdited = idxIFXBeingEdited = idxSFXBeingEdited = 0;
    ifxBeingEdited = sfxBeingEdited = routersOpenSource = routersOpenAmp = upDownMixOpenGroup = false;
    mapEditListMode = mapEditSelGroupsOnly = mapEditLocked = false;
    editorOpenMap = editorOpenSample = editorOpenGroup = editorOpenScript = editorOpenProp = false;
    ifxVisible = sfxVisible = fxModVisible = modVisible = true;
    perfViewScriptIdx = -1;
    perfViewMode = 1;
    perfViewVisible = true;
    std::fill(std::begin(perfViewWidths), std::end(perfViewWidths), 633);
    colorAlpha = 255;
    colorRed = 240;
    colorGreen = 239;
    colorBlue = 228;
    kettlorNumRowsVisible = kettlorNumColumnsVisible = -1;
    kettlorIRCVisible = false;
    kettlorSelectedIdx = -1;
    featureViewVisible = true;
    snapshotViewOpen = false;
    snapshotFactoryMenu = true;
}

// ---- construction and destruction -----------------------------------------------------------

BProgram::BProgram(BEngine* owner, OV::GP::SharedAudioObjectSync* sync)
    : keyboardUI(owner, this),
      snapshot(this),
      zones(RT_MEM::Allocator<BZone*>(enginePool(owner))),
      groups(RT_MEM::Allocator<BGroup*>(enginePool(owner))),
      pgsEntries(RT_MEM::Allocator<PGSEntry>(enginePool(owner))),
      pgsStrEntries(RT_MEM::Allocator<PGSStrEntry>(enginePool(owner)))
{
    // The buses exist before the engine is bound so SetEngineRef reaches them; a failed block
    // leaves that bus null and the paths through it silent.
    for (BInsertBus*& bus : insertBuses)
        bus = BPoolNew<BInsertBus>();
    mainBus = BPoolNew<BInsertBus>();
    masterFXBus = BPoolNew<BInsertBus>();

    SetEngineRef(owner);

    // Set ahead of the reset at the end of the constructor, which already publishes a note-on
    // table.
    noteOnLookupTable.setSync(sync);
    autoLoadMode = true;
    // A failed block leaves the member null; the instrument still works without it.
    tm3ResourceManager = BPoolNew<TM3ResourceManager>(owner != nullptr ? owner->sampleRate : 44100.0f);
    extModLookupTable = BExtModLookupTable::Create(enginePool(owner));

    sendCoeffEntryCounter.exchange(0);
    std::fill(std::begin(sendCoeffPending), std::end(sendCoeffPending), static_cast<std::int8_t>(-1));
    sendCoeffCopiesPending.store(false, std::memory_order_relaxed);
    numChannels = 0;
    for (BString& text : scriptTexts)
        text = "";
    nextZoneUniqueId = 0;
    automation.UsePool(BPoolMem::globalPoolMem);
    // Room for 16 entries is reserved only when the list has none yet.
    if (automation.Capacity() <= 0)
        automation.SetMinCapacity(16);
    // The main and master effect buses are initialised with index -1, which sets them apart from
    // the insert buses, numbered from 0 below.
    if (mainBus != nullptr)
        mainBus->Init(this, -1);
    if (masterFXBus != nullptr)
        masterFXBus->Init(this, -1);
    for (int b = 0; b < kNumInsertBuses; ++b)
        if (insertBuses[b] != nullptr)
            insertBuses[b]->Init(this, b);
    std::memset(scratch, 0, sizeof scratch);

    soundInfo.setBankPathEntry(0, kBankPathName);
    soundInfo.setDeviceTypeFlags(1);

    constructResources(owner);
    // Runs last because it resets the insert buses and calls resetResources, so both the buses and
    // the resources have to be there already.
    ResetParameters();
}

// The order matters: whatever still needs the library ids, the index or the engine runs first,
// then the reset empties zones and groups, and only then do the owned objects go.
BProgram::~BProgram()
{
    // Has to precede ResetParameters, which zeroes the library ids that GetLibraryInfo uses to
    // find the product whose clock is stopped.
    stopLibraryUsageClock();
    if (engine != nullptr) {
        auto& helps = engine->scriptControlHelpStrings;
        // Removes this instrument's help strings by moving the last entry into the gap. The index
        // stays put after a removal because the moved entry has not been checked yet: with three
        // entries and a match at 0, entry 2 lands at 0 and is looked at next.
        for (std::size_t i = 0; i < helps.size();) {
            if (helps[i].programIdx == programIdx) {
                // Skips the move when the match is itself the last entry, which would otherwise be
                // moved onto itself.
                if (i + 1 != helps.size())
                    helps[i] = std::move(helps.back());
                helps.pop_back();
            } else {
                ++i;
            }
        }
        BEngine* owner = engine;
        const int index = programIdx;
        // Events of this index are discarded ahead of the reset below, which frees the zones and
        // groups. The job captures copies of the engine pointer and index, not the instrument.
        RunSyncedJob(owner->GetJobManager(), [owner, index] { owner->DiscardEvents(index, false); });
    }

    ResetParameters();
    PublishNoteOnLookupTable(nullptr); // the empty table of the reset

    // The read-out collectors the editor's show commands took from the pool stay with the
    // instrument for reuse; they go with it.
    BFXDataCollectorList& readOuts = fxReadOuts;
    for (BFXDataCollectorSList* list : {&readOuts.groupFX, &readOuts.busFX, &readOuts.insertFX, &readOuts.sendFX})
        while (!list->empty()) {
            BFXDataCollector& collector = list->front();
            // Taken off the list before it is deleted, so the list never refers to a freed
            // collector.
            list->pop_front();
            BPoolDelete(&collector);
        }
    readOuts.RebuildChainIndex();

    BExtModLookupTable::Destroy(std::exchange(extModLookupTable, nullptr));
    BPoolDelete(std::exchange(tm3ResourceManager, nullptr));
    destroyResources();

    // The first kNumSendSlots entries are the templates, the second half the running ones: entry
    // kNumSendSlots + 2 is compared with entry 2. The pointers stay in place during the loop
    // because that comparison needs them, and the entries are cleared further down.
    for (int i = 0; i < 2 * kNumSendSlots; ++i) {
        SendFXEntry& entry = sendFX[i];
        // A running entry may share the template's object; free each object once.
        if (entry.effect != nullptr && (i < kNumSendSlots || entry.effect != sendFX[i - kNumSendSlots].effect))
            BPoolDelete(entry.effect);
    }
    BPoolDelete(std::exchange(masterFXBus, nullptr));
    for (SendFXEntry& entry : sendFX)
        entry = SendFXEntry{};
    sendFXPars.ClearAll();
    BPoolDelete(std::exchange(mainBus, nullptr));
    for (BInsertBus*& bus : insertBuses)
        BPoolDelete(std::exchange(bus, nullptr));

    for (BScriptParser*& parser : scriptParsers) {
        delete parser;
        parser = nullptr;
    }
}

// Returns null when there is no global pool or no block. The index is assigned before the parser
// setup, which passes it on, and the default group is added before the group buffers are sized,
// since that step does nothing for zero groups.
BProgram* BProgram::Create(BEngine* owner, OV::GP::SharedAudioObjectSync* sync, int index)
{
    BPoolMem* pool = BPoolMem::globalPoolMem;
    if (pool == nullptr)
        return nullptr;
    void* block = pool->Alloc(sizeof(BProgram));
    if (block == nullptr)
        return nullptr;
    std::memset(block, 0, sizeof(BProgram));
    BProgram* program = new (block) BProgram(owner, sync);
    program->programIdx = index;
    program->AddDefaultGroup();
    program->SetupScriptParser(false);
    program->SetNumGroupsScriptParser(false);
    return program;
}

// Counterpart of Create: the block came from the pool, so it has to go back through BPoolDelete
// and not through a plain delete.
void BProgram::Destroy(BProgram* program)
{
    BPoolDelete(program);
}

// Buses that could not be allocated are skipped. Groups are not reached from here; AddDefaultGroup
// hands its new group the engine itself.
void BProgram::SetEngineRef(BEngine* owner)
{
    engine = owner;
    if (mainBus != nullptr)
        mainBus->engine = owner;
    if (masterFXBus != nullptr)
        masterFXBus->engine = owner;
    for (BInsertBus* bus : insertBuses)
        if (bus != nullptr)
            bus->SetEngineRef(owner);
}

// ---- reset ----------------------------------------------------------------------------------

void BProgram::releaseZonesAndGroups()
{
    // The empty table goes in first, so the published one never names a zone that is gone.
    PublishNoteOnLookupTable(BNoteOnLookupTable::CreateEmpty());
    for (BZone* zone : zones) {
        if (zone == nullptr)
            continue;
        // The sample is detached while the zone still exists, since ClearSample works on the zone.
        if (zone->GetSample() != nullptr)
            BSamplePool::ClearSample(*zone);
        BPoolDelete(zone);
    }
    // The list holds plain pointers, so clearing it frees no zone; the loop above has to come
    // first.
    zones.clear();
    for (BGroup* group : groups)
        BPoolDelete(group);
    groups.clear();
}

// Returns the instrument to its defaults. It also runs from the constructor and the destructor, so
// nothing here may assume an engine, zones or a complete set of buses.
void BProgram::ResetParameters()
{
    // The guard lives until the end of the function and so spans the release of the zones and
    // their samples.
    BBackgroundLoader::AutoSuspendBGL backgroundLoadingSuspended;
    reorderBackgroundLoading();
    releaseZonesAndGroups();

    version = static_cast<std::int16_t>(kStructVersion);
    numBytesSamplesTotal = 0.0;
    dfdChannelPreloadSize = kDefaultPreloadSize;
    groupSolo = groupFlag1 = groupFlag2 = false;
    useStdCC_120_123 = true;
    cc7MaxVolume = 0;
    autoLoadMode = useStdCC_7_10 = true;
    instrumentAuthor = BOptions::defInstAuthor;
    catIconIdx = kDefaultCatIconIdx;
    libraryID = 0;
    instrumentCat1 = instrumentCat2 = instrumentCat3 = 0;
    cc64Mode = 0;
    // The range starts at 1 because a MIDI note-on with velocity 0 counts as a note-off. Keys
    // below use the full MIDI range of 0 to 127.
    lowVelocity = 1;
    highVelocity = 127;
    lowKey = 0;
    highKey = 127;
    defaultKeyKeySwitch = -1;
    transpose = 0;
    secondLibraryID = 0;
    loadingFlags = 0;
    legacyOutput = -1;
    legacySoloMode = false;
    legacyMuteMode = false;
    legacyMidiChannel = 0;

    uiInfo.Reset();
    skinPictureFile.CleanUp();
    iconPath.CleanUp();
    ResetChunkFields();

    for (BVoiceLimit& limit : voiceLimits) {
        limit.name.clear();
        limit.maxNumVoices = 1;
        limit.killMode = BVoiceLimit::kKillOldest;
        limit.preferReleased = true;
        limit.msFadeTime = 10;
        limit.exclusionGroup = -1;
        limit.version = BVoiceLimit::kStructVersion;
    }
    // Entry 0 is the limit of the whole instrument. It has to be set after the loop, which gives
    // every entry a single voice and an empty name.
    voiceLimits[0].maxNumVoices = 32;
    voiceLimits[0].name = kInstrumentVoiceLimitName;
    uiInfo.voiceLimitsChanged.exchange(true);

    resetScriptPars();
    // The main bus and bus 20 keep their settings across a reset.
    for (BInsertBus* bus : insertBuses)
        if (bus != nullptr)
            bus->ResetParameters();

    volume = 0.5f;
    pan = 0.0f;
    tune = 1.0f; // 2^0

    // Head and count are reset together so that both describe an empty list.
    heldNotesHead = nullptr;
    numHeldNotes = 0;
    heldNotesReserved[0] = heldNotesReserved[1] = 0;
    resetResources();
}

// ---- program index, default group, script parsers -------------------------------------------

void BProgram::ProgramIdxChanged(int newIndex)
{
    // Each automation entry carries its own copy of the program index, here and in every group, so
    // all of them have to follow a move.
    for (BAutomationObject& entry : automation)
        entry.programIdx = newIndex;
    for (BGroup* group : groups) {
        if (group != nullptr)
            for (BAutomationObject& entry : group->automation)
                entry.programIdx = newIndex;
    }
    // Set before the parsers are told, because SetupScriptParser reads programIdx. Passing true
    // keeps the script parameters' values.
    programIdx = newIndex;
    SetupScriptParser(true);
}

// Does nothing and reports success when a group exists already, so it can be called repeatedly.
int BProgram::AddDefaultGroup()
{
    if (!groups.empty())
        return kOk;
    BGroup* group = BPoolNew<BGroup>();
    if (group == nullptr)
        return kErrOutOfMemory;
    try {
        groups.push_back(group);
    } catch (const std::bad_alloc&) {
        // The list could not grow and did not take the pointer, so the group is freed here or it
        // would leak.
        BPoolDelete(group);
        return kErrOutOfMemory;
    }
    groups.front()->SetEngineRef(engine);
    UpdateGroupMuteState();
    return kOk;
}

// Tells each parser its program index and slot. With keepParameters false the parameters are reset
// first, but only for slots that have a parser.
void BProgram::SetupScriptParser(bool keepParameters)
{
    for (int s = 0; s < kNumScriptSlots; ++s) {
        if (scriptParsers[s] == nullptr)
            continue;
        if (!keepParameters)
            scriptPars[s].ResetParameters();
        scriptParsers[s]->SetEnvironment(programIdx, s);
    }
}

// Works in three steps: allocate the new buffers, hand them over, free the old ones. Only the
// pointer exchange happens inside the synced job or the suspension; memory is taken and returned
// outside it.
void BProgram::SetNumGroupsScriptParser(bool viaSyncedJob)
{
    const int n = GetNumGroups();
    int* newBuffers[kNumScriptSlots] = {};
    int* replaced[kNumScriptSlots] = {};
    bool any = false;
    for (int s = 0; s < kNumScriptSlots; ++s) {
        BScriptParser* parser = scriptParsers[s];
        // Parsers whose buffer already has n entries are left alone, so a repeated call with an
        // unchanged group count allocates nothing.
        if (parser == nullptr || n <= 0 || parser->GetGroupsBufferCount() == n || BPoolMem::globalPoolMem == nullptr)
            continue;
        // A failed block leaves this parser's buffer as it is.
        newBuffers[s] = static_cast<int*>(BPoolMem::globalPoolMem->Alloc(static_cast<std::size_t>(n) * sizeof(int)));
        if (newBuffers[s] != nullptr) {
            std::memset(newBuffers[s], 0, static_cast<std::size_t>(n) * sizeof(int));
            any = true;
        }
    }
    if (!any)
        return;

    // Captures the two local arrays by reference, so the hand-over has to be finished before this
    // function goes on to read replaced.
    auto handOver = [this, n, &replaced, &newBuffers] { ChangeNumGroupsBufferScriptParser(n, replaced, newBuffers); };
    if (engine == nullptr) {
        handOver();
    } else if (viaSyncedJob) {
        RunSyncedJob(engine->GetJobManager(), handOver);
    } else {
        // The engine stays suspended only for this branch; the guard ends before the old buffers
        // are freed.
        BEngine::AutoSuspend suspend(engine, BEngine::AutoSuspend::SlotForProgram(programIdx));
        handOver();
    }

    for (int s = 0; s < kNumScriptSlots; ++s) {
        if (replaced[s] != nullptr)
            BPoolMem::globalPoolMem->Free(replaced[s]);
    }
}

// Writes every entry of replaced, with null for slots that were not exchanged, so the caller can
// free exactly the non-null ones. The return value is the last slot's old buffer.
int* BProgram::ChangeNumGroupsBufferScriptParser(int numGroups, int* replaced[kNumScriptSlots],
                                                 int* newBuffers[kNumScriptSlots])
{
    for (int s = 0; s < kNumScriptSlots; ++s) {
        replaced[s] = nullptr;
        if (scriptParsers[s] != nullptr && newBuffers[s] != nullptr)
            replaced[s] = scriptParsers[s]->ChangeNumGroupsBuffer(newBuffers[s], numGroups);
    }
    return replaced[kNumScriptSlots - 1];
}

// The upper 16 bits of secondLibraryID take precedence: 0x00050002 looks up 5 in the new
// numbering, while 0x00000002 has an upper half of 0 and falls back to libraryID.
BLibrary* BProgram::GetLibraryInfo() const
{
    const std::uint32_t upper = secondLibraryID >> 16;
    if (upper != 0)
        return BLibrary::FindLibrary(kNewLibraryNumbering, upper);
    return BLibrary::FindLibrary(libraryID, 0);
}

// ---- checked access -------------------------------------------------------------------------

BZone* BProgram::GetZone(int zoneIdx) const noexcept
{
    return zoneIdx >= 0 && zoneIdx < GetNumZones() ? zones[static_cast<std::size_t>(zoneIdx)] : nullptr;
}

BGroup* BProgram::GetGroup(int groupIdx) const noexcept
{
    return groupIdx >= 0 && groupIdx < GetNumGroups() ? groups[static_cast<std::size_t>(groupIdx)] : nullptr;
}

// Null means either an index out of range or a bus whose block could not be allocated.
BInsertBus* BProgram::GetInsertBus(int bus) const noexcept
{
    return bus >= 0 && bus < kNumInsertBuses ? insertBuses[bus] : nullptr;
}

// The two fixed numbers are checked first; the rest are insert buses offset by 3, so 3 gives
// insert bus 0 and anything that lands outside the range gives null.
BInsertBus* BProgram::GetBusByNumber(int busNumber) const noexcept
{
    if (busNumber == kMainBusNumber)
        return mainBus;
    if (busNumber == kMasterFXBusNumber)
        return masterFXBus;
    return GetInsertBus(busNumber - 3);
}

BScriptParser* BProgram::GetScriptParser(int scriptSlot) const noexcept
{
    return scriptSlot >= 0 && scriptSlot < kNumScriptSlots ? scriptParsers[scriptSlot] : nullptr;
}

// The slot takes ownership and deletes its previous parser, unless the same pointer is set again.
// Null empties the slot. On false the parser was not taken and still belongs to the caller.
bool BProgram::SetScriptParser(int scriptSlot, BScriptParser* parser)
{
    if (scriptSlot < 0 || scriptSlot >= kNumScriptSlots)
        return false;
    if (scriptParsers[scriptSlot] != parser)
        delete scriptParsers[scriptSlot];
    scriptParsers[scriptSlot] = parser;
    return true;
}

BVoiceLimit* BProgram::GetVoiceLimit(int index) noexcept
{
    return index >= 0 && index < kNumVoiceLimits ? &voiceLimits[index] : nullptr;
}

BString* BProgram::GetScriptText(int index) noexcept
{
    return index >= 0 && index < kNumScriptTexts ? &scriptTexts[index] : nullptr;
}

// Only raises a flag on the insert buses; no smoothed value changes here, and the main and master
// effect buses are left out.
void BProgram::AllowInitializeSmoothedValues() noexcept
{
    for (BInsertBus* bus : insertBuses)
        if (bus != nullptr)
            bus->resetSmoothing = true;
}
