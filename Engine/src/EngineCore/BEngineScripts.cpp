// Script slot management: when an instrument's or the multi's script slots are rebuilt, from which
// text, how a failing text falls back, how persistent values cross a rebuild and how the scripts
// start again afterwards. All of it runs on a control thread inside the suspension it takes; init
// callbacks run here, persistence_changed callbacks on the audio thread from queued events.

#include "Engine/EngineCore/BEngine.h"

#include "Core/BCheckPatchHeader.h"
#include "Core/BContentResManager.h"
#include "Core/BFile.h"
#include "Core/BResourceContainer.h"
#include "Core/Monolith/BMonolith.h"
#include "Engine/EngineCore/BAudioInitEvent.h"
#include "Engine/EngineCore/BEvent.h"
#include "Engine/EngineCore/BKeyboardUI.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kNumScriptSlots = BProgram::kNumScriptSlots;
constexpr int kInitCallback = 5;
// What a slot runs when its text does not compile: an init callback that does nothing.
constexpr const char* kFallbackScript = "on init\nend on\n\n\n";
// A recompiled slot starts with the narrowest performance view.
constexpr std::int32_t kDefaultPerfViewWidth = 633;
// The debugging client's event for "the scripts were recompiled".
constexpr int kScriptsRecompiledEvent = 5;

// Compiles text into the parser; a text the parser reports an error for leaves the empty
// script in its place (the error stays readable). parseOnly re-reads a compiled script only.
void setScriptWithFallback(BScriptParser& parser, const char* text, bool parseOnly)
{
    parser.ReadScript(text, parseOnly, true);
    if (parser.GetErrorText().empty())
        return;
    parser.Reset();
    parser.ReadScript(kFallbackScript, parseOnly, true);
}

bool occupied(const BProgramContainer* container)
{
    return container != nullptr && container->kind != BProgramContainer::kEmpty;
}

// The programs an index and slot flag name, in slot order and within a slot in list order:
// every instrument for a negative index, those of one rack slot with the flag, else one.
template <class Fn>
void forEachProgram(BEngine& engine, int index, bool slotFlag, Fn&& fn)
{
    const auto ofSlot = [&](int slot) {
        const BProgramContainer* container = engine.GetContainer(slot);
        if (!occupied(container))
            return;
        for (const std::int16_t position : container->programList)
            if (BProgram* program = container->GetProgram(position))
                fn(slot * BEngine::kProgramsPerSlot + position, *program);
    };
    if (index < 0) {
        for (int s = 0; s < BEngine::kNumSlots; ++s)
            ofSlot(s);
    } else if (slotFlag) {
        ofSlot(index);
    } else if (BProgram* program = engine.GetProgram(index)) {
        fn(index, *program);
    }
}

std::uint64_t numControls(const BScriptParser* parser)
{
    if (parser == nullptr)
        return 0;
    std::uint64_t n = 0;
    for (int type = 0; type < BScriptParser::kNumControlTypes; ++type)
        n += static_cast<std::uint64_t>(parser->getNumControls(10 + type));
    return n;
}

// The MIDI channel a script of the rack slot sees, from the slot's channel setting (1-based).
int slotChannel(const BEngine& engine, int programIdx)
{
    const BBank* bank = engine.GetBank();
    const int slot = programIdx / BEngine::kProgramsPerSlot;
    if (bank == nullptr || slot < 0 || slot >= BBank::kNumSlots)
        return 0;
    return bank->midiChannels[slot] - 1;
}

// Hands the carried values of a slot to its parser, which assigns them when its init callback
// (or the snapshot restart) applies them.
void handOverCarriedValues(BParScript& slot, BScriptParser& parser)
{
    std::vector<BString>& pending = parser.PendingPersistenceLines();
    pending.clear();
    for (const BString& value : slot.persistentVariables)
        pending.emplace_back(value);
    slot.persistentVariables.clear();
}

// Reads a file whole; false when it cannot be opened or read.
bool readWholeFile(const BFileName& name, std::string& out)
{
    BFile file;
    std::int64_t length = 0;
    if (file.Open(name, false, false, 0, &length) != BFile::kOk || !file.IsOpen() || length < 0 ||
        length > static_cast<std::int64_t>(0x7fffffff))
        return false;
    out.resize(static_cast<std::size_t>(length));
    const bool read = length == 0 || file.Read(out.data(), static_cast<unsigned>(length)) == static_cast<int>(length);
    file.Close();
    return read;
}

// An entry inside a resource container: the container's header is skipped and the entry located
// by its path inside the container.
bool readContainerEntry(const BFileName& path, std::string& out)
{
    BFileName containerName;
    BFileName inner;
    if (!path.ParseMonolithPath(containerName, inner))
        return false;
    BFile container;
    if (container.Open(containerName, false, false, 0) != BFile::kOk || !container.IsOpen())
        return false;
    int offset = BCheckPatchHeader::GetHeaderSizePreOVS(container);
    const std::unique_ptr<BMonolith::MonolithBase> reader(BMonolith::MonolithBase::factory());
    if (offset < 0 || reader == nullptr || !reader->LocateGeneric(container, inner, offset)) {
        container.Close();
        return false;
    }
    const std::uint32_t size = reader->GetGenericLength();
    out.resize(size);
    const bool read = container.Seek(offset, false) == 0 &&
                      (size == 0 || container.Read(out.data(), size) == static_cast<int>(size));
    container.Close();
    return read;
}

} // namespace

BFileName BProgram::getResourcePath(const BString& name, bengine_consts::eResourceType type) const
{
    if (contentResManager == nullptr || name.c_str() == nullptr || name.Length() <= 0)
        return BFileName();
    // The lookup keeps the name below the kind's folder: ".." steps out of it find nothing.
    return contentResManager->getResourcePath(name.c_str(), type);
}

bool BEngine::IO_GetTXTSource(int programIdx, int scriptSlot, BString& text)
{
    const BProgram* program = GetProgram(programIdx);
    if (program == nullptr || scriptSlot < 0 || scriptSlot >= kNumScriptSlots)
        return false;
    const BString& linked = program->scriptPars[scriptSlot].textFileName;
    if (linked.c_str() == nullptr || linked.Length() <= 0)
        return false;
    const BFileName path = program->getResourcePath(linked, bengine_consts::ResScript);
    if (path.IsEmpty())
        return false;
    std::string bytes;
    const bool read = path.GetPathType() == BFileName::kPathInMonolith ? readContainerEntry(path, bytes)
                                                                       : readWholeFile(path, bytes);
    if (!read)
        return false;
    // A text stops at its first zero byte, as the compiler reads it.
    bytes.resize(std::char_traits<char>::length(bytes.c_str()));
    if (bytes.empty() || bytes.back() != '\n')
        bytes += '\n';
    text = bytes.c_str();
    return true;
}

bool BEngine::RemoveScriptUIControlHelpStrings(int programIdx, int scriptSlot)
{
    std::vector<BScriptControlHelp>& helps = scriptControlHelpStrings;
    for (std::size_t i = 0; i < helps.size();) {
        const BScriptControlHelp& help = helps[i];
        if (help.programIdx == programIdx && (scriptSlot == -1 || help.scriptSlot == scriptSlot)) {
            // The last entry takes the place and is looked at next.
            if (i + 1 < helps.size())
                helps[i] = std::move(helps.back());
            helps.pop_back();
        } else {
            ++i;
        }
    }
    return true;
}

void BEngine::UpdateScripts(int index, bool slotFlag)
{
    if (scriptUpdateDepth > 0) {
        // Two different requests widen to every instrument.
        const bool same = deferredScriptUpdate == -2 ||
                          (deferredScriptUpdate == index && deferredScriptUpdateSlotFlag == slotFlag);
        deferredScriptUpdate = same ? index : -1;
        deferredScriptUpdateSlotFlag = same ? slotFlag : false;
        return;
    }
    ++scriptUpdateDepth;
    updateScriptsNow(index, slotFlag);
    --scriptUpdateDepth;
    // A request made by one of the init callbacks runs once; what that run asks for in turn is
    // left to the next update, so that a script cannot keep the engine recompiling.
    if (deferredScriptUpdate != -2) {
        const int deferred = deferredScriptUpdate;
        const bool deferredSlotFlag = deferredScriptUpdateSlotFlag;
        deferredScriptUpdate = -2;
        ++scriptUpdateDepth;
        updateScriptsNow(deferred, deferredSlotFlag);
        --scriptUpdateDepth;
        deferredScriptUpdate = -2;
    }
}

void BEngine::updateScriptsNow(int index, bool slotFlag)
{
    if (scriptDebugging.notify)
        scriptDebugging.notify(kScriptsRecompiledEvent, "");
    if (bank == nullptr)
        return;
    // A slot or program index outside the rack is neither suspended nor resumed.
    AutoSuspend suspended(this, index < 0 ? -1 : slotFlag ? index : index / kProgramsPerSlot);

    // Pass 1: new system scripts; the changed slots lose their parser (their persistent values
    // carried over) and get an empty one.
    forEachProgram(*this, index, slotFlag, [this](int programIdx, BProgram& program) {
        GenerateSysScript(programIdx, false);
        for (int s = 0; s < kNumScriptSlots; ++s) {
            BParScript& slot = program.scriptPars[s];
            BScriptParser*& parser = program.scriptParsers[s];
            program.previousNumScriptControls[s] = numControls(parser);
            if (parser != nullptr) {
                if (slot.recompile && slot.exportPersistentValues)
                    parser->ExportPersistentVariables(slot.persistentVariables, false);
                slot.exportPersistentValues = true;
            }
            if (slot.source.Length() > 0 && !slot.recompile)
                continue;
            delete parser;
            parser = nullptr;
            RemoveScriptGeneratedAutomations(programIdx, s);
            if (slot.source.Length() <= 0 && slot.textFileName.Length() <= 0)
                continue;
            parser = new BScriptParser(this);
            parser->Reset();
            parser->AttachConditionSet(&program.scriptConditionSymbols);
            parser->SetEnvironment(programIdx, s);
            program.SetNumGroupsScriptParser(false);
        }
        program.scriptConditionSymbols.clear();
    });

    // Pass 2: compilation in slot order, so that the conditions a slot sets reach the later ones.
    forEachProgram(*this, index, slotFlag, [this](int programIdx, BProgram& program) {
        const std::int32_t previousView = program.uiInfo.perfViewScriptIdx;
        program.uiInfo.perfViewScriptIdx = -1;
        program.perfViewScriptSet = 0;
        for (int s = 0; s < kNumScriptSlots; ++s) {
            BParScript& slot = program.scriptPars[s];
            BScriptParser* parser = program.scriptParsers[s];
            if (slot.recompile)
                program.uiInfo.perfViewWidths[s] = kDefaultPerfViewWidth;
            if (slot.source.Length() <= 0 || slot.touchedButNotApplied || parser == nullptr)
                continue;
            parser->AttachConditionSet(&program.scriptConditionSymbols);
            const bool parseOnly = !slot.recompile;
            BString linked;
            if (IO_GetTXTSource(programIdx, s, linked)) {
                parser->ReadScript(linked.c_str(), parseOnly, true);
                if (!parser->GetErrorText().empty()) {
                    parser->Reset();
                    setScriptWithFallback(*parser, slot.source.c_str(), parseOnly);
                } else {
                    slot.source = linked;
                }
            } else {
                setScriptWithFallback(*parser, slot.source.c_str(), parseOnly);
            }
            if (parser->performanceView) {
                program.perfViewScriptSet = static_cast<std::uint8_t>(program.perfViewScriptSet | (1u << s));
                if (program.uiInfo.perfViewScriptIdx < 0)
                    program.uiInfo.perfViewScriptIdx = s;
            }
            if (parser->hideInstrumentIcon)
                program.showInstrumentIcon = false;
        }
        // A script keeps the view it showed.
        if (previousView >= 0 && previousView < kNumScriptSlots && (program.perfViewScriptSet & (1u << previousView)) != 0)
            program.uiInfo.perfViewScriptIdx = previousView;
    });

    // Pass 3: the scripts start: carried values handed over, init callbacks of the changed slots
    // run here, their persistence_changed callbacks queued for the audio thread.
    forEachProgram(*this, index, slotFlag, [this](int programIdx, BProgram& program) {
        program.keyboardUI.resetPressed();
        const int channel = slotChannel(*this, programIdx);
        for (int s = 0; s < kNumScriptSlots; ++s) {
            BParScript& slot = program.scriptPars[s];
            BScriptParser* parser = program.scriptParsers[s];
            if (parser == nullptr)
                continue;
            if (!slot.recompile)
                slot.persistentVariables.clear();
            handOverCarriedValues(slot, *parser);
            if (!slot.recompile)
                continue;
            BEvent initEvent;
            initEvent.channel = channel > 0 ? channel : 0;
            parser->RunCallback(kInitCallback, &initEvent);
            slot.recompile = false;
            slot.exportPersistentValues = true;
            if (parser->HasPersistenceChangedCallback())
                queueAudioInitEvent(programIdx, s, channel);
        }
    });

    if (hostInterface != nullptr && parameterInfoPending.exchange(false))
        hostInterface->onParameterInfoChange(-1, OV::AB::eParameterInfoAll);
}

void BEngine::queueAudioInitEvent(int programIdx, int scriptSlot, int channel)
{
    // The audio thread links and runs these records while it runs: only between its blocks.
    RunSyncedJob(GetJobManager(), [this, programIdx, scriptSlot, channel] {
        BAudioInitEvent* e = audioInitEvents.Insert(nullptr);
        if (e == nullptr)
            return; // a full queue drops the callback
        e->time = 0;
        e->isNew = true;
        e->toMidiOut = false;
        e->channel = channel;
        e->group = -1;
        e->eventId = NextEventId();
        e->program = programIdx;
        e->scriptSlot = scriptSlot;
        e->isSoft = 0;
        e->source = scriptSlot;
        e->ignoreMark = -1;
        e->handled = false;
        e->holdCount = 0;
    });
}

void BEngine::UpdateMIDIInEngine(int index, bool slotFlag, bool force)
{
    bool recompile = force;
    if (!force && index >= 0) {
        if (slotFlag) {
            forEachProgram(*this, index, true, [this, &recompile](int programIdx, BProgram&) {
                if (!recompile)
                    recompile = GenerateSysScript(programIdx, true);
            });
        } else {
            recompile = GenerateSysScript(index, true);
        }
    }
    forEachProgram(*this, index, slotFlag, [this](int programIdx, BProgram& program) {
        program.RebuildMapListItemIndices();
        IO_RecreateAllMorphGroups(programIdx);
        program.RecalcAllMorphMaps();
        program.CalculateNoteOnLookupTable();
        program.keyboardUI.setKeyStateMapping();
    });
    if (recompile)
        UpdateScripts(index, index < 0 || slotFlag);
}

void BEngine::UpdateBankScripts()
{
    if (bank == nullptr)
        return;
    AutoSuspend suspended(this, -1);
    BParScript* slots = bank->scriptPars;
    BScriptParser** parsers = bank->scriptParsers;

    // The waits of the multi scripts end with their scripts; a slot that had one starts again.
    RunSyncedJob(GetJobManager(), [this, slots] {
        for (BWaitEvent* w = waitEvents.First(); w != nullptr;) {
            BWaitEvent* next = BDoubleChainedArray<BWaitEvent>::Next(w);
            if (w->program == -1) {
                if (w->scriptSlot >= 0 && w->scriptSlot < kNumScriptSlots) {
                    slots[w->scriptSlot].recompile = true;
                    slots[w->scriptSlot].exportPersistentValues = true;
                }
                // The event the wait held is let go with it, or it would never leave its queue.
                if (w->event != nullptr && w->event->holdCount > 0)
                    --w->event->holdCount;
                waitEvents.Remove(w);
            }
            w = next;
        }
    });

    for (int s = 0; s < kNumScriptSlots; ++s) {
        BParScript& slot = slots[s];
        if (parsers[s] == nullptr)
            continue;
        if (slot.recompile && slot.exportPersistentValues)
            parsers[s]->ExportPersistentVariables(slot.persistentVariables, false);
        if (slot.source.Length() <= 0 || slot.recompile) {
            slot.exportPersistentValues = true;
            parsers[s]->Reset();
            RemoveScriptUIControlHelpStrings(-1, s);
        }
    }
    for (int s = 0; s < kNumScriptSlots; ++s) {
        const BParScript& slot = slots[s];
        if (parsers[s] != nullptr && slot.source.Length() > 0 && slot.recompile && !slot.touchedButNotApplied)
            parsers[s]->ReadScript(slot.source.c_str(), false, true);
    }
    for (int s = 0; s < kNumScriptSlots; ++s) {
        BParScript& slot = slots[s];
        if (parsers[s] == nullptr || !slot.recompile) {
            slot.persistentVariables.clear();
            continue;
        }
        handOverCarriedValues(slot, *parsers[s]);
        BEvent initEvent;
        parsers[s]->RunCallback(kInitCallback, &initEvent);
        slot.recompile = false;
    }
}

void BEngine::RestartScriptAfterSnapshot(int programIdx)
{
    if (programIdx < 0)
        return;
    AutoSuspend suspended(this, programIdx / kProgramsPerSlot);
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return;
    program->keyboardUI.resetPressed();
    for (int s = 0; s < kNumScriptSlots; ++s)
        if (BScriptParser* parser = program->scriptParsers[s])
            handOverCarriedValues(program->scriptPars[s], *parser);
    const int channel = slotChannel(*this, programIdx);
    for (int s = 0; s < kNumScriptSlots; ++s) {
        BScriptParser* parser = program->scriptParsers[s];
        if (parser == nullptr)
            continue;
        queueAudioInitEvent(programIdx, s, channel);
        parser->SetPersistentVariables();
    }
}
