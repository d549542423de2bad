// Note, group and listener statements: notes played by scripts, the groups a note may sound in,
// ignored events, sorting, user zones, listeners, messages and the script timer. They run on the
// thread of the callback; notes and releases come from the engine's pools and texts are formatted
// into stack buffers, so nothing here allocates except set_num_user_zones, which the compiler
// allows only in the init callback.

#include "BScriptParserRunInterpreter.h"

#include "Core/BOptions.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/EngineCore/BReleaseEvent.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Bit 2 of the MIDI-out mode: notes made by scripts are echoed.
constexpr int kMidiOutScriptNotes = 4;

// A list of what is permitted: a callback kind missing from it, the init callback for one, is
// refused, so a new kind must be added here before its scripts can play notes.
bool playNoteAllowed(int callbackKind) noexcept
{
    switch (callbackKind) {
    case BScriptParser::kOnNote:
    case BScriptParser::kOnRelease:
    case BScriptParser::kOnController:
    case BScriptParser::kOnPolyPressure:
    case BScriptParser::kOnUIControl:
    case BScriptParser::kOnUIUpdate:
    case BScriptParser::kOnPGSChanged:
    case BScriptParser::kOnRPN:
    case BScriptParser::kOnNRPN:
    case BScriptParser::kOnListener:
    case BScriptParser::kOnAsyncComplete:
    case BScriptParser::kOnAudioInit:
        return true;
    default:
        return false;
    }
}

// A note or velocity operand of play_note: -1 (none) and 0..127 stay; above 127 becomes 127 and
// below -1 becomes -1. `lowest` is the smallest value kept (1 for a velocity, whose 0 becomes 1).
bool clampNoteValue(std::int32_t& value, std::int32_t lowest) noexcept
{
    // Must come first: -1 means no value, and the test against `lowest` would otherwise turn it
    // into 0 or 1.
    if (value == -1)
        return false;
    if (value >= 128) {
        value = 127;
        return true;
    }
    if (value < -1) {
        value = -1;
        return true;
    }
    // With lowest = 1 a velocity of 0 becomes 1 and counts as corrected; with lowest = 0 a note of
    // 0 passes untouched.
    if (value < lowest) {
        value = lowest;
        return true;
    }
    return false;
}

} // namespace

void BScriptParser::Interpreter::onPlayNote(Interpreter& run, MPrsStatement* s) noexcept
{
    BScriptParser& p = run.parser;
    run.next = successorOf(s);
    const int callback = p.m_runCallbackKind;
    if (!playNoteAllowed(callback)) {
        p.PrintScriptMessageWarning("play_note is not allowed in this context!", p.GetRunLine());
        return;
    }
    // The operands are evaluated before the engine is checked, so whatever their evaluation does
    // happens even when no note can be played.
    std::int32_t note = run.integer(s->op1);
    std::int32_t velocity = run.integer(s->op2);
    const std::int32_t offset = run.integer(s->op3);
    std::int32_t duration = run.integer(s->op4);
    BEngine* engine = p.m_engine;
    if (engine == nullptr)
        return;

    BEvent* current = p.m_currentEvent;
    // Note and release callbacks serve a note event: its groups pass on to the new note.
    const bool noteOrRelease =
        current != nullptr && (p.m_currentEventKind == kOnNote || p.m_currentEventKind == kOnRelease);
    // The cast is valid only because the event kind was checked just above; for other events
    // parent stays null and the new note inherits no groups.
    const auto* parent = noteOrRelease ? static_cast<const BNoteEvent*>(current) : nullptr;
    std::int32_t firstParent = 0;
    std::int32_t secondParent = 0;
    if (callback == kOnNote && parent != nullptr) {
        // Passes on the topmost ancestor rather than the direct one. If note 10 plays note 11 and
        // the callback of 11 plays note 12, both 11 and 12 carry parentId 10.
        firstParent = parent->parentId != 0 ? parent->parentId : parent->eventId;
        secondParent = parent->syncReleaseId != 0 ? parent->syncReleaseId : parent->eventId;
    }
    // A negative duration lasts while the note the callback serves is held.
    if (duration < 0) {
        // Only a note callback fills secondParent. Elsewhere, a release callback included, there
        // is no held note to follow, so a negative duration is treated as 0. If the key is already
        // up, no note is made at all.
        if (secondParent == 0)
            duration = 0;
        else if (engine->FindKeyDownNoteEvent(secondParent) == nullptr)
            return;
    }

    // Taken from the pool only after the checks that can refuse the note, so those exits have
    // nothing to give back.
    BNoteEvent* n = engine->InsertNoteEvent();
    if (n == nullptr) {
        // No note left: the run ends after this statement, and so does a run that asked for its
        // value.
        if (run.result != nullptr)
            p.m_endRunRequested = true;
        run.running = false;
        run.exited = true;
        return;
    }
    if (parent != nullptr)
        n->disallowedGroups = parent->disallowedGroups;
    else
        n->disallowedGroups.reset();
    n->toMidiOut = (BOptions::midiOutMode & kMidiOutScriptNotes) != 0;
    n->program = p.m_programIdx;
    if (BProgram* program = engine->GetProgram(p.m_programIdx))
        program->insertToList(n);
    n->source = current != nullptr ? current->source : -1;
    n->scriptSlot = p.m_slot;
    std::int32_t channel = current != nullptr ? current->channel : -1;
    // An event without a channel, or no event at all, falls back to the channel of the
    // instrument's slot. The bank counts from 1 and the note from 0: a stored 1 gives 0, and a
    // stored 0 gives -1.
    if (channel < 0) {
        const BBank* bank = engine->GetBank();
        const int slot = p.m_programIdx / BEngine::kProgramsPerSlot;
        // The sign of the program index is tested separately because integer division rounds
        // toward zero, so a small negative index could pass as slot 0.
        const bool known = bank != nullptr && p.m_programIdx >= 0 && slot < BEngine::kNumSlots;
        channel = known ? bank->midiChannels[slot] - 1 : -1;
    }
    n->channel = channel;
    n->eventId = engine->NextEventId();
    n->parentId = firstParent;
    if (callback == kOnRelease)
        n->flags |= BNoteEvent::kReleasedByScript;
    // A duration still negative here belongs to a note whose key was found down, so secondParent
    // is a real event id and ties the release to that key.
    if (duration < 0)
        n->syncReleaseId = secondParent;
    n->sampleOffset = std::max(0, offset);

    // An out-of-range value only brings a warning; the note still plays with the corrected one.
    // The release event further down copies its note number from n, so it gets the corrected
    // number as well.
    if (clampNoteValue(velocity, 1))
        p.PrintScriptMessageWarning("play_note: 'velocity' parameter out of range!", p.GetRunLine());
    if (clampNoteValue(note, 0))
        p.PrintScriptMessageWarning("play_note: 'note' parameter out of range!", p.GetRunLine());
    n->note = note;
    n->velocity = velocity;

    const std::int32_t origin = current != nullptr ? current->time : 0;
    if (origin < 0) {
        p.PrintScriptMessageWarning("faulty time parameter [2] passed to play_note()", p.GetRunLine());
        n->time = 0;
    } else {
        // The new note starts at the time of the event being served, or at 0 when there is none.
        n->time = origin;
    }
    n->receivedTime = origin;

    // Cleared first, so that the duration alone decides the flag: 0 sets it again, and so does a
    // positive duration for which no release event is left.
    n->flags &= static_cast<std::uint8_t>(~BNoteEvent::kNoteOffDone);
    if (duration == 0)
        n->flags |= BNoteEvent::kNoteOffDone; // held until a note-off
    p.m_runFlags |= kRunPlayedNote;

    if (duration > 0) {
        BReleaseEvent* release = engine->InsertReleaseEvent();
        if (release == nullptr) {
            // With the release pool empty the note still sounds, but is treated like one of
            // duration 0.
            n->flags |= BNoteEvent::kNoteOffDone;
        } else {
            // Summed in 64 bits, so a late start plus a long delay cannot wrap: 2147483000 + 1000
            // gives 2147484000, which is above INT32_MAX and is caught by the next test.
            const std::int64_t due = std::int64_t{n->time} + engine->ScriptNoteReleaseDelay(duration);
            if (due > INT32_MAX) {
                p.PrintScriptMessageWarning("faulty time parameter [4] passed to play_note()", p.GetRunLine());
                release->time = 0;
            } else {
                release->time = static_cast<std::int32_t>(due);
            }
            release->toMidiOut = n->toMidiOut;
            release->channel = n->channel;
            release->note = n->note;
            release->releaseVelocity = n->releaseVelocity;
            release->scriptFlag = false;
            release->noteEvent = n;
            // Note and release point at each other, so code that lets go of one must also deal
            // with the pointer held by the other.
            n->releaseEvent = release;
        }
    }
    if (run.result != nullptr)
        *run.result = n->eventId;
}

void BScriptParser::Interpreter::onAllowGroup(Interpreter& run, MPrsStatement* s) noexcept
{
    BScriptParser& p = run.parser;
    run.next = successorOf(s);
    // One handler serves both statements; a kind other than 65 disallows.
    const bool allow = s->kind == 65;
    const std::int32_t g = run.integer(s->op1);
    const BProgram* program = p.m_engine != nullptr ? p.m_engine->GetProgram(p.m_programIdx) : nullptr;
    const int groups = program != nullptr ? program->GetNumGroups() : 0;
    // -1 means all groups. Any other index must lie within the program's groups and also within
    // the mask, which has no bit beyond kNumGroups. Without a program the count is 0, so only -1
    // gets through.
    if (g != -1 && (g < 0 || g >= groups || g >= BNoteEvent::kNumGroups)) {
        const char* text = allow ? "wrong group index in allow_group!" : "wrong group index in disallow_group!";
        p.PrintScriptMessageWarning(text, p.GetRunLine());
        return;
    }
    // The mask belongs to the note the callback serves.
    if (p.m_currentEvent == nullptr || (p.m_currentEventKind != kOnNote && p.m_currentEventKind != kOnRelease))
        return;
    // play_note copies this mask when it makes a note, so a change reaches the notes played later
    // in the callback, not those already made.
    auto& mask = static_cast<BNoteEvent*>(p.m_currentEvent)->disallowedGroups;
    if (g == -1) {
        if (allow)
            mask.reset();
        else
            mask.set();
    } else {
        // The mask holds what is forbidden, hence the negation: allowing group 3 clears bit 3,
        // disallowing it sets the bit.
        mask.set(static_cast<std::size_t>(g), !allow);
    }
}

void BScriptParser::Interpreter::onIgnoreMidi(Interpreter& run, MPrsStatement* s) noexcept
{
    BScriptParser& p = run.parser;
    // The mark is the number of the script slot that ignored the event, not a plain yes or no.
    if (p.m_currentEvent != nullptr)
        p.m_currentEvent->ignoreMark = p.m_slot;
    run.next = successorOf(s);
}

void BScriptParser::Interpreter::onSort(Interpreter& run, MPrsStatement* s) noexcept
{
    BScriptParser& p = run.parser;
    const bool descending = run.integer(s->op1) != 0;
    VariableBase* v = run.variable(s->varId);
    // The failure exits go through stop() and never set the successor, which is assigned only
    // after a completed sort.
    if (v == nullptr)
        return run.stop();
    switch (v->kind) {
    case script_ui::kTable: {
        // For a table the variable does not hold the cells; its value is what getControl uses to
        // find the control that does.
        auto* table = static_cast<UITableControl*>(p.getControl(v->kind, static_cast<Variable*>(v)->value));
        if (table == nullptr)
            return run.stop();
        // Keeps the column count within the stack array below, whatever the control says.
        const int columns = std::clamp(table->columns, 0, UITableControl::kMaxColumns);
        std::int32_t cells[UITableControl::kMaxColumns];
        std::copy_n(table->values.begin(), columns, cells);
        // QSortCallback answers in the style of qsort, negative for less. Testing for < 0 makes
        // equal values compare false, as std::sort requires.
        std::sort(cells, cells + columns,
                  [](const std::int32_t& a, const std::int32_t& b) { return QSortCallback(&a, &b) < 0; });
        // The sort is always ascending, and a descending result is read from the far end: with 1,
        // 5, 9 sorted, i = 0 takes cells[2], which is 9.
        for (int i = 0; i < columns; ++i)
            table->values[static_cast<std::size_t>(i)] = cells[descending ? columns - 1 - i : i];
        // Only a table is a visible control, so the array cases do not raise this flag.
        p.uiValuesChanged = true;
        break;
    }
    case script_var::kIntegerArray:
        SortArray(static_cast<VariableArray*>(v)->cells, descending);
        break;
    case script_var::kRealArray:
        SortArray(static_cast<VariableRealArray*>(v)->cells, descending);
        break;
    default:
        return run.stop();
    }
    run.next = successorOf(s);
}

void BScriptParser::Interpreter::onSetNumUserZones(Interpreter& run, MPrsStatement* s) noexcept
{
    BScriptParser& p = run.parser;
    run.next = successorOf(s);
    // A negative count is treated as 0 without a warning, while one above the limit is refused and
    // leaves the present zones as they are.
    const std::int32_t n = std::max<std::int32_t>(0, run.integer(s->op1));
    if (n > kMaxUserZones) {
        char text[64];
        std::snprintf(text, sizeof text, "You cannot have more than %d user zones.", kMaxUserZones);
        p.PrintScriptMessageWarning(text, p.GetRunLine());
        return;
    }
    BProgram* program = p.m_engine != nullptr ? p.m_engine->GetProgram(p.m_programIdx) : nullptr;
    if (program == nullptr)
        return;
    // Init callback only (the compiler refuses it elsewhere): the zones are made on this thread.
    program->setNumUserZones(p.m_slot, static_cast<unsigned int>(n));
    std::vector<int> ids;
    // The ids are read back from the program after the resize, and the parser is given as many as
    // were returned, not the n that was asked for.
    program->getUserZoneIds(p.m_slot, ids);
    p.SetUserZoneIds(ids.data(), static_cast<int>(ids.size()));
}

void BScriptParser::Interpreter::onListener(Interpreter& run, MPrsStatement* s) noexcept
{
    BScriptParser& p = run.parser;
    run.next = successorOf(s);
    const std::int32_t type = run.integer(s->op1);
    std::int32_t value = run.integer(s->op2);
    // A range test, so it relies on the listener types being consecutive from
    // kListenerTransportStart to kListenerBeatTicks.
    if (type < BEngine::kListenerTransportStart || type > BEngine::kListenerBeatTicks) {
        p.PrintScriptMessageWarning("The signal type is not valid!", p.GetRunLine());
        return;
    }
    BEngine* engine = p.m_engine;
    if (type == BEngine::kListenerTimer && value >= 1) {
        // Microseconds to frames, in single precision; what does not fit (or rounds to the
        // largest value) is the longest period.
        const float rate = engine != nullptr ? engine->sampleRate : 44100.0f;
        // At 44100 frames per second a period of 1000 microseconds gives 44.1, which is cut to 44.
        // Timer values below 1 skip the conversion and are passed on unchanged.
        const float frames = static_cast<float>(value) * 1e-6f * rate;
        // The limit is 2 to the power of 31 because a float cannot hold INT32_MAX exactly, and
        // converting a float outside the integer's range is undefined.
        value = frames >= 2147483648.0f || frames < 0.0f ? INT32_MAX : static_cast<std::int32_t>(frames);
    } else if (type == BEngine::kListenerBeatTicks && value != 0) {
        // Accepts the divisors of 96 up to 24: 1, 2, 3, 4, 6, 8, 12, 16 and 24. So 5 is refused
        // for its remainder and 32 for its size. A 0 never gets here, which also keeps the modulo
        // valid, and is passed on as it is.
        if (value < 0 || value > 24 || 96 % value != 0) {
            p.PrintScriptMessageWarning("Beat timer divisor is not valid!", p.GetRunLine());
            return;
        }
    }
    if (engine == nullptr)
        return;
    // Kind 22 adds a listener entry, and the other kind changes the parameter of one. Both use the
    // value already converted to frames or checked as a divisor above.
    if (s->kind == 22)
        engine->insertListenerItem(p.m_programIdx, p.m_slot, type, value);
    else
        engine->changeListenerPar(p.m_programIdx, p.m_slot, type, value);
}

void BScriptParser::Interpreter::onMessage(Interpreter& run, MPrsStatement* s) noexcept
{
    BScriptParser& p = run.parser;
    char text[256];
    // The buffer size goes along with the buffer, so the evaluation knows how much room the
    // message has.
    p.EvalStringExp(s->str, text, sizeof text);
    p.RuntimeInfoMessage(text, p.GetRunLine());
    run.next = successorOf(s);
}

void BScriptParser::Interpreter::onResetTimer(Interpreter& run, MPrsStatement* s) noexcept
{
    run.parser.ResetTspTimer();
    run.next = successorOf(s);
}
