// File, array, patch and job statements: work that leaves the callback goes to the main thread
// as an asynchronous statement with a job id; the init callback, which does not run on the audio
// thread, does some of it at once. Texts are evaluated into stack buffers and copied by the
// hand-over, so nothing here allocates or blocks on the audio thread.

#include "BScriptParserRunInterpreter.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/TSPAsyncStatement.h"

#include <cstdint>
#include <cstdio>

namespace {

// What the main thread is asked to do (the executor of asynchronous statements knows them).
constexpr std::int32_t kTagLoadPatch = 504;
constexpr std::int32_t kTagResetEngine = 505;
constexpr std::int32_t kTagUnloadSlot = 506;
constexpr std::int32_t kTagPurgeGroups = 507;
constexpr std::int32_t kTagSaveArray = 509;
constexpr std::int32_t kTagLoadArray = 510;
constexpr std::int32_t kTagLoadIRSample = 657;
constexpr std::int32_t kTagMidiFile = 658;
constexpr std::int32_t kTagSaveMidiFile = 659;

// Statement kinds of this family.
constexpr std::uint32_t kLoadIRSample = 27;
constexpr std::uint32_t kLoadIRSampleM = 28;
constexpr std::uint32_t kLoadMidiFile = 29;
constexpr std::uint32_t kSaveMidiFile = 30;
constexpr std::uint32_t kMfInsertFile = 31;
constexpr std::uint32_t kSaveArray = 36;
constexpr std::uint32_t kLoadArray = 37;
constexpr std::uint32_t kSaveArrayStr = 38;
constexpr std::uint32_t kLoadArrayStr = 39;
constexpr std::uint32_t kFindZone = 53;
constexpr std::uint32_t kLoadPatch = 95;
constexpr std::uint32_t kLoadNextPatch = 96;
constexpr std::uint32_t kResetEngine = 97;
constexpr std::uint32_t kPurgeGroup = 98;
constexpr std::uint32_t kUnloadSlot = 100;
constexpr std::uint32_t kReadPersistentVar = 108;

// The array-file folder a script names by mode 3: the path it gives.
constexpr int kArrayModePath = 3;
// The hand-over of an impulse response for an output partition names it above this offset.
constexpr int kPartitionOffset = 8192;
// MIDI-file insertion mode of load_midi_file (replace the buffer by the file).
constexpr int kMidiFileLoadMode = 4;
// The highest slot load_next_patch may name (64 slots and the one after the last).
constexpr int kMaxPatchSlot = 64;

using P = BScriptParser;

void warn(P& parser, const MPrsStatement* s, const char* text) noexcept
{
    parser.PrintScriptMessageWarning(text, static_cast<int>(s->line));
}

// A value statement's result, when it runs for an expression.
void setResult(std::int32_t* slot, std::int32_t value) noexcept
{
    if (slot != nullptr)
        *slot = value;
}

// Buses 1024..1039 of the instrument are the executor's 3..18, bus 2 is its 20.
int mapIRBus(int bus) noexcept
{
    if (bus >= 1024 && bus <= 1039)
        return bus - 1024 + 3;
    if (bus == 2)
        return 20;
    return bus;
}

// The one form of every hand-over of this family: copied at once, queued without blocking.
void handOver(BEngine* engine, std::int32_t tag, int a, int b, int c, int d, const char* text1, const char* text2,
              int jobId) noexcept
{
    if (engine != nullptr)
        engine->SetEngineParAsync(true, static_cast<BParTag>(tag), a, b, c, d, text1, text2, BParVal(0), jobId, false,
                                  BParProperties::repUnity, 0, -1);
}

} // namespace

void BScriptParser::Interpreter::onFileStatement(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    P& p = run.parser;
    BEngine* engine = p.m_engine;
    const int program = p.m_programIdx;
    const int slot = p.m_slot;
    const bool init = p.m_runCallbackKind == MPrsCallback::kInit;

    switch (s->kind) {
    case kLoadIRSample: {
        char file[kStringBufferSize];
        p.EvalStringExp(s->str, file, sizeof file);
        const int fxSlot = run.integer(s->op1);
        const int bus = mapIRBus(run.integer(s->op2));
        setResult(run.result, p.runJobInMainThread(init, kTagLoadIRSample, fxSlot, bus, 0, p.currentMIDIChannel(), file,
                                                   nullptr, BParVal(0), false, BParProperties::repUnity));
        return;
    }
    case kLoadIRSampleM: {
        char file[kStringBufferSize];
        p.EvalStringExp(s->str, file, sizeof file);
        const int output = run.integer(s->op1);
        const int fxSlot = run.integer(s->op2);
        const bool byIdentifier = run.integer(s->op3) != 0;
        const BBank* bank = engine != nullptr ? engine->GetBank() : nullptr;
        if (bank == nullptr)
            return;
        const BOutputConfiguration& outputs = bank->outputConfiguration;
        // A partition's identifier is its output mask, the layout-independent form slots store.
        int partition = -1;
        if (!byIdentifier) {
            if (output >= 0 && output < BOutputConfiguration::kMaxPartitions)
                partition = output;
        } else {
            for (int i = 0; i < BOutputConfiguration::kMaxPartitions && partition < 0; ++i)
                if (outputs.GetOutputMaskFromPartitionIdx(i) == output)
                    partition = i;
        }
        if (partition < 0)
            return warn(p, s, "load_ir_sample_m(): output channel index out of bounds");
        if (outputs.partitions[partition].numChannels <= 0)
            return warn(p, s, "load_ir_sample_m(): output channel not active");
        handOver(engine, kTagLoadIRSample, kPartitionOffset + partition, fxSlot, 0, 0, file, nullptr, -1);
        return;
    }
    case kLoadMidiFile: {
        char file[kStringBufferSize];
        p.EvalStringExp(s->str, file, sizeof file);
        const int job = p.DrawAsyncJobId();
        if (init) {
            if (engine != nullptr)
                engine->IO_CallScriptAsyncOut(
                    job, engine->ScriptInsertMidiFile(program, file, 0, 0, kMidiFileLoadMode, false) ? 1 : 0);
        } else {
            handOver(engine, kTagMidiFile, program, 0, 0, kMidiFileLoadMode, file, nullptr, job);
        }
        setResult(run.result, job);
        return;
    }
    case kSaveMidiFile: {
        char file[kStringBufferSize];
        p.EvalStringExp(s->str, file, sizeof file);
        const int job = p.DrawAsyncJobId();
        handOver(engine, kTagSaveMidiFile, program, 0, 0, 0, file, nullptr, job);
        setResult(run.result, job);
        return;
    }
    case kMfInsertFile: {
        char file[kStringBufferSize];
        p.EvalStringExp(s->str, file, sizeof file);
        int first = run.integer(s->op1);
        const int second = run.integer(s->op2);
        const int mode = run.integer(s->op3);
        if (mode < 0 || mode > 2) {
            warn(p, s, "mf_insert_file(): mode not valid");
            first = 0;
        }
        if (init) {
            if (engine != nullptr)
                engine->ScriptInsertMidiFile(program, file, first, second, mode, false);
            setResult(run.result, -1);
            return;
        }
        const int job = p.DrawAsyncJobId();
        handOver(engine, kTagMidiFile, program, first, second, mode, file, nullptr, job);
        setResult(run.result, job);
        return;
    }
    case kSaveArray:
    case kSaveArrayStr: {
        const VariableBase* array = run.variable(s->varId);
        if (array == nullptr)
            return;
        char path[kStringBufferSize] = {};
        int mode = kArrayModePath;
        if (s->kind == kSaveArray) {
            mode = run.integer(s->op1);
            const bool allowed = mode == 1 || (mode == 0 && p.m_runCallbackKind != MPrsCallback::kPersistenceChanged);
            if (!allowed)
                return warn(p, s, "save_array() only allowed with mode 0 and 1!");
        } else {
            p.EvalStringExp(s->str, path, sizeof path);
        }
        const int job = p.DrawAsyncJobId();
        handOver(engine, kTagSaveArray, program, slot, mode, 0, array->name.c_str(), path, job);
        setResult(run.result, job);
        return;
    }
    case kLoadArray:
    case kLoadArrayStr: {
        VariableBase* array = run.variable(s->varId);
        if (array == nullptr)
            return;
        char path[kStringBufferSize] = {};
        int mode = kArrayModePath;
        if (s->kind == kLoadArray) {
            mode = run.integer(s->op1);
            if (mode < 0 || mode > 2 || (mode == 0 && p.m_runCallbackKind == MPrsCallback::kPersistenceChanged))
                return warn(p, s, "load_array() mode must be 0,1 or 2");
        } else {
            p.EvalStringExp(s->str, path, sizeof path);
        }
        if (!init) {
            const int job = p.DrawAsyncJobId();
            handOver(engine, kTagLoadArray, program, slot, mode, 0, array->name.c_str(), path, job);
            setResult(run.result, job);
            return;
        }
        if (mode == 0) {
            warn(p, s, "load_array() only mode 1 and 2 allowed in init callback!");
            setResult(run.result, -1);
            return;
        }
        // The stored value comes first, so that a missing or short file leaves it in place.
        p.ReadPersistentVar(array->name.c_str());
        array->persistence = s->kind == kLoadArray ? VariableBase::kInstrumentPersistent : VariableBase::kPersistent;
        const int job = p.DrawAsyncJobId();
        if (engine != nullptr) {
            const bool loaded = engine->IO_ScriptArrayToFile(program, slot, array->name.c_str(), false, -1, mode, path);
            engine->IO_CallScriptAsyncOut(job, loaded ? 1 : 0);
        }
        setResult(run.result, job);
        return;
    }
    case kFindZone: {
        char name[kStringBufferSize];
        p.EvalStringExp(s->str, name, sizeof name);
        int id = engine != nullptr ? engine->GetUniqueZoneIdByName(program, name) : -1;
        if (id < 0) {
            char text[kStringBufferSize + 64];
            std::snprintf(text, sizeof text, "zone \"%s\" not found - index will be invalid!", name);
            warn(p, s, text);
            id = -1;
        }
        setResult(run.result, id);
        return;
    }
    case kLoadPatch: {
        char file[kStringBufferSize];
        p.EvalStringExp(s->str, file, sizeof file);
        handOver(engine, kTagLoadPatch, program, run.integer(s->op1), 0, 0, file, nullptr, -1);
        return;
    }
    case kLoadNextPatch: {
        const int step = run.integer(s->op1);
        const int target = run.integer(s->op2);
        if (target < 0 || target > kMaxPatchSlot)
            return warn(p, s, "load_patch(): slot doesn't exist");
        handOver(engine, kTagLoadPatch, program, target, step, 0, nullptr, nullptr, -1);
        return;
    }
    case kResetEngine:
    case kUnloadSlot:
        handOver(engine, s->kind == kResetEngine ? kTagResetEngine : kTagUnloadSlot, program, run.integer(s->op1), 0, 0,
                 nullptr, nullptr, -1);
        return;
    case kPurgeGroup: {
        const int groupIdx = run.integer(s->op1);
        const int load = run.integer(s->op2);
        BProgram* instrument = engine != nullptr ? engine->GetProgram(program) : nullptr;
        BGroup* group = instrument != nullptr && groupIdx >= 0 && groupIdx < instrument->GetNumGroups()
                            ? instrument->GetGroup(groupIdx)
                            : nullptr;
        if (group == nullptr)
            return;
        if (load != 0) {
            group->setGroupPurged(false);
            group->setMustLoadSamples(true);
        } else {
            group->setGroupPurged(true);
        }
        // One job for all purges of the callback run, value runs inside its statements included;
        // the run hands it over once when it ends.
        std::int32_t& pending = p.m_runPurgeJob;
        if (pending == -1) {
            pending = p.DrawAsyncJobId();
            if (pending == -1)
                return;
        }
        run.pendingPurgeJob = pending;
        setResult(run.result, pending);
        return;
    }
    case kReadPersistentVar: {
        if (const VariableBase* variable = run.variable(s->varId))
            p.ReadPersistentVar(variable->name.c_str());
        return;
    }
    default:
        return;
    }
}

void BScriptParser::HandOverPurgeJob(int jobId) noexcept
{
    handOver(m_engine, kTagPurgeGroups, m_programIdx, 0, 0, 0, nullptr, nullptr, jobId);
}
