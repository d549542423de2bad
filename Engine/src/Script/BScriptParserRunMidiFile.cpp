// MIDI-file buffer statements: the script's access to its instrument's (or the multi's) buffer.
// Reads, cursor moves and edits go straight to the buffer (no allocation, no lock); a reset or a
// resize rebuilds it, so outside the init callback it is handed to the main thread.

#include "BScriptParserRunInterpreter.h"

#include "Core/BMidiObject.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Script/TSPAsyncStatement.h"

#include <cstdint>

namespace {

// Resize or reset the MIDI-file buffer.
constexpr std::int32_t kTagMidiBuffer = 512;

// These numbers are compared directly with s->kind, so they must match the kinds the statements
// carry. Renumbering one here alone would send its statement to another case or to the default,
// which just yields 0.
enum Kind : std::uint32_t {
    kGetNumTracks = 117,
    kGetNext = 118,
    kGetPrev = 119,
    kGetNextAt = 120,
    kGetPrevAt = 121,
    kGetFirst = 122,
    kGetLast = 123,
    kGetChannel = 124,
    kGetCommand = 125,
    kGetByteOne = 126,
    kGetByteTwo = 127,
    kGetEventPar = 128,
    kGetId = 129,
    kGetNoteLength = 130,
    kGetPos = 131,
    kGetTrackIdx = 132,
    kGetLength = 133,
    kSetChannel = 134,
    kSetCommand = 135,
    kSetByteOne = 136,
    kSetByteTwo = 137,
    kSetEventPar = 138,
    kSetNoteLength = 139,
    kSetExportArea = 140,
    kSetMark = 141,
    kGetMark = 142,
    kReset = 143,
    kSetPos = 144,
    kSetLength = 145,
    kRemoveEvent = 146,
    kInsertEvent = 147,
    kSetBufferSize = 148,
    kGetBufferSize = 149,
    kCopyExportArea = 177,
    kSetNumExportAreas = 178,
};

// Cursor modes of ScriptMidiFileGetEvent.
constexpr int kNext = 0;
constexpr int kFirst = 1;
// Only the two At modes use the position that goes with the mode; the other four moves pass 0 for
// it.
constexpr int kNextAt = 2;
constexpr int kPrev = 3;
constexpr int kLast = 4;
constexpr int kPrevAt = 5;

void setResult(std::int32_t* slot, std::int32_t value) noexcept
{
    // The slot is null when the statement's value is not wanted, so the same handler serves a call
    // used as a value and one standing alone.
    if (slot != nullptr)
        *slot = value;
}

// The parameter of the current event (event 0) that a getter reads or a setter writes.
int currentEventPar(std::uint32_t kind) noexcept
{
    // A getter and its setter share one parameter, so both reach the same field of the event. The
    // id and the track appear only as getters.
    switch (kind) {
    case kGetChannel:
    case kSetChannel: return BMidiObject::kParChannel;
    case kGetCommand:
    case kSetCommand: return BMidiObject::kParCommand;
    case kGetByteOne:
    case kSetByteOne: return BMidiObject::kParByte1;
    case kGetByteTwo:
    case kSetByteTwo: return BMidiObject::kParByte2;
    case kGetId: return BMidiObject::kParId;
    case kGetNoteLength:
    case kGetLength:
    case kSetNoteLength: return BMidiObject::kParNoteLength;
    case kGetPos:
    case kSetPos: return BMidiObject::kParPosition;
    case kGetTrackIdx: return BMidiObject::kParTrack;
    // Reached only by kinds without a fixed parameter, such as kGetEventPar, whose parameter is an
    // operand. The two case groups that call this function list only kinds mapped above, so a kind
    // added there needs a line here too.
    default: return -1;
    }
}

// Outside the init callback a reset or resize goes to the main thread as tag 512; its job id is
// 0 when none can be drawn, and the hand-over takes place with it all the same.
std::int32_t handOverBufferJob(BScriptParser& parser, BEngine* engine, int programIdx, int size, int reset,
                               int line) noexcept
{
    std::int32_t jobId = parser.DrawAsyncJobId();
    if (jobId < 0)
        jobId = 0;
    TSPAsyncStatement statement;
    statement.tag = static_cast<BParTag>(kTagMidiBuffer);
    statement.a = programIdx;
    // Size and reset tell the two jobs apart: a resize to 1000 arrives as b = 1000, c = 0, a reset
    // as b = 0, c = 1.
    statement.b = size;
    statement.c = reset;
    statement.d = 0;
    statement.jobId = jobId;
    statement.fromScript = true;
    statement.representation = BParProperties::repUnity;
    statement.line = line;
    engine->HandOverScriptStatement(statement);
    // The id becomes the value of the statement, whereas the same statement in the init callback
    // yields 0.
    return jobId;
}

} // namespace

void BScriptParser::Interpreter::onMidiFileStatement(Interpreter& run, MPrsStatement* s) noexcept
{
    // Set before anything can return, so each exit below, even one that ignores bad input, lets
    // the run go on with the following statement.
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    BEngine* engine = p.m_engine;
    const int program = p.m_programIdx;
    const bool inInit = p.m_runCallbackKind == MPrsCallback::kInit;
    const std::uint32_t kind = s->kind;
    // Without an engine no operand is evaluated, and the value is 0.
    if (engine == nullptr) {
        setResult(run.result, 0);
        return;
    }

    switch (kind) {
    case kGetNumTracks: return setResult(run.result, engine->ScriptMidiFileGetNumTracks(program));
    // The cursor moves return nothing and leave run.result alone; a script reads the event it
    // landed on through the getters below.
    case kGetNext: return engine->ScriptMidiFileGetEvent(program, run.integer(s->op1), kNext, 0);
    case kGetPrev: return engine->ScriptMidiFileGetEvent(program, run.integer(s->op1), kPrev, 0);
    case kGetFirst: return engine->ScriptMidiFileGetEvent(program, run.integer(s->op1), kFirst, 0);
    case kGetLast: return engine->ScriptMidiFileGetEvent(program, run.integer(s->op1), kLast, 0);
    case kGetNextAt:
    case kGetPrevAt: {
        // The operands go into locals first because C++ leaves the evaluation order of call
        // arguments open. This way op1 is evaluated before op2, here and in the other cases with
        // several operands.
        const int track = run.integer(s->op1);
        const int position = run.integer(s->op2);
        return engine->ScriptMidiFileGetEvent(program, track, kind == kGetNextAt ? kNextAt : kPrevAt, position);
    }
    case kGetChannel:
    case kGetCommand:
    case kGetByteOne:
    case kGetByteTwo:
    case kGetId:
    case kGetNoteLength:
    case kGetLength: // its track operand is not evaluated: the buffer keeps no track lengths
    case kGetPos:
    case kGetTrackIdx:
        return setResult(run.result, engine->ScriptMidiFileGetEventPar(program, 0, currentEventPar(kind), 0));
    case kGetEventPar: {
        const int event = run.integer(s->op1);
        const int parameter = run.integer(s->op2);
        return setResult(run.result, engine->ScriptMidiFileGetEventPar(program, event, parameter, 0));
    }
    case kSetChannel:
    case kSetCommand:
    case kSetByteOne:
    case kSetByteTwo:
    case kSetNoteLength:
    case kSetPos:
        // Event 0 stands for the current event, so these setters act on whatever the last cursor
        // move selected; kSetEventPar names its event instead.
        return engine->ScriptMidiFileSetEventPar(program, 0, currentEventPar(kind), run.integer(s->op1), 0);
    case kSetEventPar: {
        const int event = run.integer(s->op1);
        const int parameter = run.integer(s->op2);
        const int value = run.integer(s->op3);
        return engine->ScriptMidiFileSetEventPar(program, event, parameter, value, 0);
    }
    case kSetExportArea: {
        char name[BScriptParser::kStringBufferSize];
        // Keeps the name a terminated string even if the evaluation writes nothing into it.
        name[0] = '\0';
        p.EvalStringExp(s->str, name, sizeof name);
        const int start = run.integer(s->op1);
        const int end = run.integer(s->op2);
        const int firstTrack = run.integer(s->op3);
        const int lastTrack = run.integer(s->op4);
        return setResult(run.result,
                         engine->ScriptMidiFileDefineExportArea(program, name, start, end, firstTrack, lastTrack));
    }
    case kSetMark: {
        const int event = run.integer(s->op1);
        const int mark = run.integer(s->op2);
        const int state = run.integer(s->op3);
        // For marks the fourth argument is the mark and the fifth its state, while the other
        // setters pass their value fourth and 0 fifth.
        return engine->ScriptMidiFileSetEventPar(program, event, BMidiObject::kParMarks, mark, state);
    }
    case kGetMark: {
        const int event = run.integer(s->op1);
        // Brings a large mark number below 65536: 65537 reads mark 1, and 5 stays 5. The remainder
        // keeps the sign, so a negative operand does not turn positive.
        const int mark = run.integer(s->op2) % 65536;
        return setResult(run.result, engine->ScriptMidiFileGetEventPar(program, event, BMidiObject::kParMarks, mark));
    }
    case kReset:
        // In the init callback the buffer is rebuilt before the next statement runs. Elsewhere the
        // job is only handed over, so statements that follow may still meet the old buffer.
        if (inInit) {
            engine->ScriptMidiFileReset(program, false);
            return setResult(run.result, 0);
        }
        return setResult(run.result, handOverBufferJob(p, engine, program, 0, 1, static_cast<int>(s->line)));
    case kSetLength: {
        const int track = run.integer(s->op1);
        const int length = run.integer(s->op2);
        return engine->ScriptMidiFileSetLength(program, track, length);
    }
    case kRemoveEvent: return engine->ScriptMidiFileDeleteEvent(program, run.integer(s->op1));
    case kInsertEvent: {
        const int track = run.integer(s->op1);
        const int position = run.integer(s->op2);
        const int command = run.integer(s->op3);
        const int byte1 = run.integer(s->op4);
        const int byte2 = run.integer(s->op5);
        return setResult(run.result, engine->ScriptMidiFileInsertEvent(program, track, position, command, byte1, byte2));
    }
    case kSetBufferSize: {
        const int size = run.integer(s->op1);
        if (inInit) {
            engine->ScriptMidiFileSetBufferSize(program, size, false);
            return setResult(run.result, 0);
        }
        // The size travels with the job as it was evaluated now; later changes to the script's
        // variables do not affect it.
        return setResult(run.result, handOverBufferJob(p, engine, program, size, 0, static_cast<int>(s->line)));
    }
    case kGetBufferSize: return setResult(run.result, engine->ScriptMidiFileGetBufferSize(program));
    case kCopyExportArea:
    case kSetNumExportAreas: {
        const int operand = run.integer(s->op1);
        BMidiObject* midi = engine->getMidiObject(program);
        // These two kinds call the MIDI object itself, so the null test is made here. A negative
        // operand is dropped without a warning, and neither kind writes a result.
        if (midi == nullptr || operand < 0)
            return;
        if (kind == kCopyExportArea)
            midi->copyExportArea(operand);
        else
            midi->setSizeExportAreas(operand);
        return;
    }
    default: setResult(run.result, 0); return;
    }
}
