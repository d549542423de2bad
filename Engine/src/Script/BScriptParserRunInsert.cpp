// Events that scripts insert: note-offs, controllers, RPN and NRPN, MIDI events of the multi
// script and CC delivery requests; ending waits and resetting release-trigger counters. The
// arguments are checked here, with the statements' warnings; the engine makes the events.

#include "BScriptParserRunInterpreter.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BEvent.h"
#include "Engine/EngineCore/BControllerEvent.h"

#include <cstdint>

namespace {

// Turns insert statements into engine calls. Every handler first names the successor in run.next,
// then evaluates its operands through run.integer, and only then rejects or clamps bad values with
// a warning on the statement's line. What the script does not say itself, such as time, channel
// and origin, comes from the event that the running callback belongs to, read through
// currentEventFields. Without an engine the insertions do nothing, but the script still runs on.
// EvalChangeTimeWithPitch is the exception: it is evaluated inside an expression and returns a
// value.
constexpr int kMaxParameterNumber = 16383;
constexpr int kMaxDataByte = 127;
constexpr int kNumMIDIChannels = 64;
// 128 and 129 continue the controller numbers after 0..127, so set_controller reaches pitch bend
// and channel pressure through the same operand. onSetController uses the higher of the two as its
// upper bound, so a further number needs that check changed too.
constexpr int kPitchBendNumber = 128;
constexpr int kChannelPressureNumber = 129;
// Must stay equal to the statement kind listed as 94 for onSetRpn, because that handler tells its
// two kinds apart by this value alone.
constexpr std::uint32_t kSetNrpn = 94;

// A copy of the event fields used for insertions. The defaults stand in when there is no current
// event: -1 for channel and origin, and time 0.
struct CurrentEventFields {
    std::int32_t channel = -1;
    std::int32_t origin = -1;
    std::int32_t time = 0;
};

CurrentEventFields currentEventFields(const BEvent* event) noexcept
{
    // Callbacks may run with no current event, so callers pass m_currentEvent unchecked and rely
    // on the defaults here.
    if (event == nullptr)
        return {};
    return {event->channel, event->source, event->time};
}

// value clamped into lo..hi; a clamp sends the matching warning.
int clampWarned(BScriptParser& p, int value, int lo, int hi, const char* belowText, const char* aboveText,
                int line) noexcept
{
    // Both bounds are themselves allowed. With 0..127, a value of 300 warns with aboveText and
    // becomes 127, -5 warns with belowText and becomes 0, and 127 passes silently.
    if (value < lo) {
        p.PrintScriptMessageWarning(belowText, line);
        return lo;
    }
    if (value > hi) {
        p.PrintScriptMessageWarning(aboveText, line);
        return hi;
    }
    return value;
}

} // namespace

void BScriptParser::Interpreter::onStopWait(Interpreter& run, MPrsStatement* s) noexcept
{
    // Set before anything can return early, so the run goes on after this statement whatever the
    // engine does.
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    const int callbackRunId = run.integer(s->op1);
    const int mode = run.integer(s->op2);
    // The callback id and the mode are passed on as evaluated; this handler checks neither and
    // sends no warning.
    if (p.m_engine != nullptr)
        p.m_engine->ScriptTerminateWait(callbackRunId, mode);
}

void BScriptParser::Interpreter::onNoteOff(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    // The address is evaluated even without an engine, so effects and warnings of the expression
    // do not depend on one being present.
    const int address = run.integer(s->op1);
    if (p.m_engine == nullptr)
        return;
    // The statement names no origin: every origin's events are addressed.
    p.m_engine->ScriptInsertNoteOff(address, p.m_programIdx, -1, currentEventFields(p.m_currentEvent).time,
                                    p.m_runCallbackKind == kOnRelease, p.m_slot, s->low != 0);
}

void BScriptParser::Interpreter::onSetController(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    const int line = static_cast<int>(s->line);
    const int number = run.integer(s->op1);
    const int value = run.integer(s->op2);
    // Accepts 0..129: the plain controllers 0..127 and the two special numbers. The number is
    // checked before the value because the value's range depends on it.
    if (number < 0 || number > kChannelPressureNumber) {
        p.PrintScriptMessageWarning("set_controller: invalid parameter (controller)", line);
        return;
    }
    // Pitch bend is signed and includes both ends, so 8192 passes and 8193 is refused. Any other
    // number takes 0..127: number 7 with value 128 warns and inserts nothing, since this handler
    // refuses bad values instead of clamping them.
    const bool valueFits = number == kPitchBendNumber ? value >= -8192 && value <= 8192 : value >= 0 && value <= kMaxDataByte;
    if (!valueFits) {
        p.PrintScriptMessageWarning("set_controller: invalid parameter (value)", line);
        return;
    }
    if (p.m_engine == nullptr)
        return;
    // The number is handed on next to the type, so a pitch bend still arrives with 128 and channel
    // pressure with 129.
    const int type = number == kPitchBendNumber         ? BControllerEvent::kPitchBend
                     : number == kChannelPressureNumber ? BControllerEvent::kChannelPressure
                                                        : BControllerEvent::kController;
    const CurrentEventFields now = currentEventFields(p.m_currentEvent);
    // The inserted event takes the channel, origin and time of the event being handled; without
    // one these are -1, -1 and 0.
    p.m_engine->ScriptInsertControllerEvent(now.channel, p.m_programIdx, now.origin, p.m_slot, type, number, value,
                                            now.time);
}

void BScriptParser::Interpreter::onSetRpn(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    const int line = static_cast<int>(s->line);
    const int number = run.integer(s->op1);
    const int value = run.integer(s->op2);
    // Number and value are each one combined 14-bit quantity, 0..16383, not separate coarse and
    // fine bytes. As in onSetController, a bad one drops the whole statement.
    if (number < 0 || number > kMaxParameterNumber) {
        p.PrintScriptMessageWarning("set_rpn / set_nrpn: invalid parameter (controller)", line);
        return;
    }
    if (value < 0 || value > kMaxParameterNumber) {
        p.PrintScriptMessageWarning("set_rpn / set_nrpn: invalid parameter (value)", line);
        return;
    }
    if (p.m_engine == nullptr)
        return;
    // Kinds 93 and 94 share this handler and its warning texts; anything but kSetNrpn becomes an
    // RPN.
    const int type = s->kind == kSetNrpn ? BControllerEvent::kNRPN : BControllerEvent::kRPN;
    const CurrentEventFields now = currentEventFields(p.m_currentEvent);
    p.m_engine->ScriptInsertControllerEvent(now.channel, p.m_programIdx, now.origin, p.m_slot, type, number, value,
                                            now.time);
}

void BScriptParser::Interpreter::onResetRlsTrigCounter(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    // The note must be a single key from 0 to 127; a negative number is refused, not read as a
    // wildcard.
    const int note = run.integer(s->op1);
    if (note < 0 || note > 127) {
        p.PrintScriptMessageWarning("wrong note number in _reset_rls_trig_counter()", static_cast<int>(s->line));
        return;
    }
    if (p.m_engine == nullptr)
        return;
    // Event times carry 10 fractional bits: the counter restarts at the event's frame.
    const std::int32_t frames = currentEventFields(p.m_currentEvent).time >> 10;
    p.m_engine->ScriptResetRlsTrigCounter(p.m_programIdx, note, frames);
}

void BScriptParser::Interpreter::onSetMidi(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    const int line = static_cast<int>(s->line);
    // Unlike set_controller, the channel comes from the script and not from the current event.
    const int channel = run.integer(s->op1);
    int command = run.integer(s->op2);
    int byte1 = run.integer(s->op3);
    int byte2 = run.integer(s->op4);
    // Channels count from 0, so 63 is the last valid one. A wrong channel ends the statement,
    // while the other operands are only clamped: there is no sensible nearest channel to send to.
    if (channel < 0 || channel >= kNumMIDIChannels) {
        p.PrintScriptMessageWarning("set_midi: invalid parameter (channel)", line);
        return;
    }
    // The raw command decides which ranges apply, so this test has to come before the command is
    // clamped. RPN and NRPN use byte1 and byte2 as full 14-bit numbers; clamping them to 127 would
    // destroy larger ones.
    if (command == BControllerEvent::kRPN || command == BControllerEvent::kNRPN) {
        byte1 = clampWarned(p, byte1, 0, kMaxParameterNumber, "set_midi: invalid parameter (byte1) - using 0 instead",
                            "set_midi: invalid parameter (byte1) - using 3FFFh instead", line);
        byte2 = clampWarned(p, byte2, 0, kMaxParameterNumber, "set_midi: invalid parameter (byte2) - using 0 instead",
                            "set_midi: invalid parameter (byte2) - using 3FFFh instead", line);
    } else {
        // Clamping happens operand by operand, so one statement can send up to three warnings and
        // still insert its event. Command 300 with byte1 200 and byte2 -1 goes out as 255, 127 and
        // 0.
        command = clampWarned(p, command, 0, 255, "set_midi: invalid parameter (command) - using 0 instead",
                              "set_midi: invalid parameter (command) - using FFh instead", line);
        byte1 = clampWarned(p, byte1, 0, kMaxDataByte, "set_midi: invalid parameter (byte1) - using 0 instead",
                            "set_midi: invalid parameter (byte1) - using 7Fh instead", line);
        byte2 = clampWarned(p, byte2, 0, kMaxDataByte, "set_midi: invalid parameter (byte2) - using 0 instead",
                            "set_midi: invalid parameter (byte2) - using 7Fh instead", line);
    }
    if (p.m_engine != nullptr)
        p.m_engine->ScriptInsertMIDIEvent(p.m_slot, channel, command, byte1, byte2,
                                          currentEventFields(p.m_currentEvent).time);
}

void BScriptParser::Interpreter::onRedirectMidi(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    const int line = static_cast<int>(s->line);
    const int event = run.integer(s->op1);
    const int slot = run.integer(s->op2);
    const int index = run.integer(s->op3);
    if (slot < 0 || slot >= BEngine::kNumSlots) {
        p.PrintScriptMessageWarning("redirect_midi(): slot index out of bounds!", line);
        return;
    }
    if (index < 0 || index >= BEngine::kProgramsPerSlot) {
        p.PrintScriptMessageWarning("redirect_midi(): sub-index out of bounds!", line);
        return;
    }
    // Flattens slot and index into one program index. The checks above keep index below
    // kProgramsPerSlot, so two different pairs never reach the same target; slot 0 with index 3 is
    // program 3.
    const int target = slot * BEngine::kProgramsPerSlot + index;
    // The null test must come first, as the second half calls the engine. A missing engine is
    // reported like an inactive target.
    if (p.m_engine == nullptr || !p.m_engine->IO_ProgramActive(target)) {
        p.PrintScriptMessageWarning("redirect_midi(): target does not exist!", line);
        return;
    }
    p.m_engine->ScriptRedirectMIDI(event, target);
}

void BScriptParser::Interpreter::onCCDeliveryRequest(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    const int controller = run.integer(s->op1);
    if (controller < 0 || controller > kMaxDataByte) {
        p.PrintScriptMessageWarning("cc_delivery_request: invalid parameter (controller)", static_cast<int>(s->line));
        return;
    }
    // The request is made for the whole program index; neither the script slot nor the current
    // event is involved.
    if (p.m_engine != nullptr)
        p.m_engine->ScriptInsertCCDeliveryRequest(p.m_programIdx, controller);
}

int BScriptParser::EvalChangeTimeWithPitch(MPrsExpression* e)
{
    const int event = EvalExpression(e->left);
    const int time = EvalExpression(e->right);
    // A negative id would address several events, but one returned time can belong to only one.
    // The script gets its own time back unchanged.
    if (event < 0) {
        PrintScriptMessageWarning("change_time_with_pitch: multiple event adressing not allowed!", GetRunLine());
        return time;
    }
    // Preset to the requested time, so the value is defined even if the engine reports success
    // without changing it.
    std::int32_t result = time;
    if (m_engine == nullptr || !m_engine->ScriptChangeTimeWithPitch(event, m_programIdx, time, result)) {
        PrintScriptMessageWarning("change_time_with_pitch: no voice available (event not yet dispatched)!",
                                  GetRunLine());
        return time;
    }
    return result;
}
