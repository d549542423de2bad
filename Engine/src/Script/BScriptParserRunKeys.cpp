// The on-screen keyboard, touch strips, snapshot type, voice limits and group and zone queries.
// The statements check the script's arguments and warn; the engine members do the rest. Texts are
// evaluated into stack buffers; nothing here allocates or locks beyond the keyboard's spin locks.

#include "BScriptParserRunInterpreter.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BKeyboardUI.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/TSPAsyncStatement.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace {

// Checks the arguments of keyboard, touch strip, voice limit, group and zone statements and passes
// them to the engine under the parser's program index. Setters warn and leave the engine untouched
// when a check fails. Statements that yield a value write it through run.result, which may be
// null, and fall back to a fixed value when there is no engine. Every handler sets run.next before
// its first return, so a rejected statement never stops the script. The two evaluators at the end
// serve expressions and return their value directly.
constexpr int kNumKeys = BKeyboardUI::kNumKeys;
// The highest valid colour, not the count, because inRange includes its upper bound. The type and
// touch strip limits below are likewise the last accepted values.
constexpr int kMaxKeyColor = BKeyboardUI::kNumColors - 1;
constexpr int kMaxKeyType = BKeyboardUI::Key::typeKeySwitch;
constexpr int kNumTouchstrips = BKeyboardUI::kNumTouchstrips;
constexpr int kMaxTouchstripPar = BKeyboardUI::touchstripPar6;
// The asynchronous statement that sets the time-stretch voices of an instrument.
constexpr std::int32_t kTagVoiceLimit = 503;
// Statement kinds of the key getters.
constexpr std::uint32_t kGetKeyType = 150;
// Kind 152 has no constant here: onGetKeyPar treats whatever is neither 150 nor 151 as the pressed
// state.
constexpr std::uint32_t kGetKeyColor = 151;
// What ScriptGetKeyPar reads.
constexpr int kKeyParPressed = 0;
constexpr int kKeyParColor = 1;
constexpr int kKeyParType = 2;

// The one key check of this group of sources' keyboard calls. The warning texts spell out 0 and
// 127 literally, so they do not follow a change of kNumKeys.
bool isKey(int key) noexcept
{
    return key >= 0 && key < kNumKeys;
}

// Both ends count as inside: with 0 and 1 as bounds, 0 and 1 pass while -1 and 2 fail.
bool inRange(int value, int low, int high) noexcept
{
    return value >= low && value <= high;
}

// Returns nothing, which lets a handler warn and leave in one return statement. It needs the
// statement for its line; the expression evaluators have none and use GetRunLine instead.
void warn(BScriptParser& parser, const MPrsStatement* s, const char* text) noexcept
{
    parser.PrintScriptMessageWarning(text, static_cast<int>(s->line));
}

// A value statement's result, when it runs for an expression.
void setResult(std::int32_t* slot, std::int32_t value) noexcept
{
    // The slot is null when the statement runs on its own and nobody reads a value.
    if (slot != nullptr)
        *slot = value;
}

} // namespace

// ---- keys -------------------------------------------------------------------------------------

void BScriptParser::Interpreter::onSetKeyType(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    // Both operands are evaluated before either is checked, so a bad key does not skip the
    // evaluation of the type. Only the first failed check warns.
    const int key = run.integer(s->op1);
    const int type = run.integer(s->op2);
    if (!isKey(key))
        return warn(run.parser, s, "key number out of range (must be between 0 and 127!)");
    if (!inRange(type, 0, kMaxKeyType))
        return warn(run.parser, s, "the key type is not correct!");
    if (BEngine* engine = run.parser.m_engine)
        engine->ScriptInsertKeyType(run.parser.m_programIdx, key, type);
}

void BScriptParser::Interpreter::onSetKeyColor(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    const int key = run.integer(s->op1);
    const int color = run.integer(s->op2);
    if (!isKey(key))
        return warn(run.parser, s, "key number out of range (must be between 0 and 127!)");
    // With N colours the accepted values are 0 to N - 1.
    if (!inRange(color, 0, kMaxKeyColor))
        return warn(run.parser, s, "the key color is not correct!");
    if (BEngine* engine = run.parser.m_engine)
        engine->ScriptInsertKeyColor(run.parser.m_programIdx, key, color);
}

void BScriptParser::Interpreter::onSetKeyPressed(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    const int key = run.integer(s->op1);
    const int state = run.integer(s->op2);
    if (!isKey(key))
        return warn(run.parser, s, "set_key_pressed() -> key number out of range (must be between 0 and 127!)");
    // The state must be exactly 0 or 1; other nonzero numbers are refused and not taken as
    // pressed.
    if (!inRange(state, 0, 1))
        return warn(run.parser, s, "set_key_pressed() -> the key pressed state is not correct!");
    if (BEngine* engine = run.parser.m_engine)
        engine->ScriptInsertKeyPressed(run.parser.m_programIdx, key, state);
}

void BScriptParser::Interpreter::onSetKeyName(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    const int key = run.integer(s->op1);
    if (!isKey(key))
        return warn(run.parser, s, "set_key_name() -> key number out of range (must be between 0 and 127!)");
    // The text is evaluated only once the key is known to be valid. The buffer ends with this
    // call, so the engine must take the characters before it returns and may not keep the pointer.
    char text[BScriptParser::kStringBufferSize];
    run.parser.EvalStringExp(s->str, text, sizeof text);
    if (BEngine* engine = run.parser.m_engine)
        engine->ScriptInsertKeyName(run.parser.m_programIdx, key, text);
}

void BScriptParser::Interpreter::onGetKeyPar(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    const int key = run.integer(s->op1);
    // One handler serves three getters, and the statement kind picks the property: 150 reads the
    // type, 151 the colour and 152 the pressed state.
    const int what = s->kind == kGetKeyType ? kKeyParType : s->kind == kGetKeyColor ? kKeyParColor : kKeyParPressed;
    const BEngine* engine = run.parser.m_engine;
    // The key is not checked here and no warning is sent; it reaches the engine as evaluated.
    // Without an engine the result is 0.
    setResult(run.result, engine != nullptr ? engine->ScriptGetKeyPar(run.parser.m_programIdx, key, what) : 0);
}

void BScriptParser::Interpreter::onSetKeyrange(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    const int low = run.integer(s->op1);
    const int high = run.integer(s->op2);
    // Each end is checked on its own and one warning covers both. The range includes its name,
    // which is evaluated only after this check.
    if (!isKey(low) || !isKey(high))
        return warn(run.parser, s, "set_keyrange() -> noteNr must be between 0 or 127)");
    char name[BScriptParser::kStringBufferSize];
    run.parser.EvalStringExp(s->str, name, sizeof name);
    if (BEngine* engine = run.parser.m_engine)
        engine->ScriptSetKeyrange(run.parser.m_programIdx, low, high, name);
}

void BScriptParser::Interpreter::onRemoveKeyrange(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    // Takes a single key, not the two ends given to set_keyrange; the engine gets just that key.
    const int key = run.integer(s->op1);
    if (!isKey(key))
        return warn(run.parser, s, "remove_keyrange() -> noteNr must be between 0 or 127)");
    if (BEngine* engine = run.parser.m_engine)
        engine->ScriptRemoveKeyrange(run.parser.m_programIdx, key);
}

void BScriptParser::Interpreter::onSetKeyPressedSupport(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    const int mode = run.integer(s->op1);
    if (!inRange(mode, 0, 1))
        return warn(run.parser, s, "set_key_pressed_support() -> 0 or 1)");
    if (BEngine* engine = run.parser.m_engine)
        engine->ScriptSetKeyPressedSupport(run.parser.m_programIdx, mode);
}

void BScriptParser::Interpreter::onSetTouchstripPar(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    const int strip = run.integer(s->op1);
    const int par = run.integer(s->op2);
    const int value = run.integer(s->op3);
    // Strips count from 0, so the last valid number is one less than kNumTouchstrips. The
    // parameter's limit is itself a valid constant and needs no such subtraction.
    if (!inRange(strip, 0, kNumTouchstrips - 1))
        return warn(run.parser, s, "set_touchstrip_par() -> invalid touchstrip number)");
    if (!inRange(par, 0, kMaxTouchstripPar))
        return warn(run.parser, s, "set_touchstrip_par() -> invalid touchstrip constant)");
    if (BEngine* engine = run.parser.m_engine)
        engine->ScriptSetTouchstripPar(run.parser.m_programIdx, strip, par, value);
}

void BScriptParser::Interpreter::onSetSnapshotType(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    const int type = run.integer(s->op1);
    // Only the types 0 and 1 reach the engine; anything else leaves the current type as it was.
    if (!inRange(type, 0, 1))
        return warn(run.parser, s, "set_snapshot_type() -> 0 or 1)");
    if (BEngine* engine = run.parser.m_engine)
        engine->ScriptSetSnapshotType(run.parser.m_programIdx, type);
}

// ---- voices, groups, zones and the instrument's colour ------------------------------------------

void BScriptParser::Interpreter::onSetVoiceLimit(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    // Kind and count are not range-checked here, on either path; get_max_voices, by contrast,
    // refuses kinds other than 0 and 1.
    const int kind = run.integer(s->op1);
    const int count = run.integer(s->op2);
    if (p.GetRunCallbackKind() == MPrsCallback::kInit) {
        // init runs on the compiling thread, where the kit's instances may be made at once.
        if (p.m_engine != nullptr)
            p.m_engine->ScriptSetVoiceLimit(p.m_programIdx, kind, count);
        // The limit is already handled at this point and no job was started, so the script gets -1
        // in place of a job's result. This also holds without an engine.
        return setResult(run.result, -1);
    }
    // Voice allocation of the time-stretch kit must not run on the audio thread.
    setResult(run.result, p.runJobInMainThread(false, kTagVoiceLimit, kind, count, 0, p.currentMIDIChannel(), nullptr,
                                        nullptr, BParVal(), false, BParProperties::repUnity));
}

void BScriptParser::Interpreter::onGetGroupPar(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    const int group = run.integer(s->op1);
    const int par = run.integer(s->op2);
    const BEngine* engine = run.parser.m_engine;
    // A missing engine gives -1 here, not 0 as for the key getters. Group and parameter go to the
    // engine as evaluated.
    setResult(run.result, engine != nullptr ? engine->ScriptGetGroupPar(run.parser.m_programIdx, group, par) : -1);
}

void BScriptParser::Interpreter::onSetUiColor(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    // Made unsigned so that the shifts below bring in zeros for a negative script value too.
    const auto color = static_cast<std::uint32_t>(run.integer(s->op1));
    BEngine* engine = run.parser.m_engine;
    BProgram* program = engine != nullptr ? engine->GetProgram(run.parser.m_programIdx) : nullptr;
    if (program == nullptr)
        return;
    // The headers paint the instrument in this colour, always opaque. Byte by byte, as the main
    // thread reads them.
    BProgram::UIInfo& ui = program->uiInfo;
    // Keeps the low eight bits only, so callers may pass a shifted colour with higher bits still
    // set. Relaxed order is enough to keep each byte whole but does not tie the four stores
    // together.
    const auto store = [](std::uint8_t& field, std::uint32_t value) {
        std::atomic_ref<std::uint8_t>(field).store(static_cast<std::uint8_t>(value & 0xffu), std::memory_order_relaxed);
    };
    // The colour is laid out as RRGGBB: 0x336699 stores red 0x33, green 0x66 and blue 0x99. Bits
    // above the lowest 24 are ignored, so a script cannot set the opacity.
    store(ui.colorRed, color >> 16);
    store(ui.colorGreen, color >> 8);
    store(ui.colorBlue, color);
    store(ui.colorAlpha, 0xffu);
}

void BScriptParser::Interpreter::onIsZoneEmpty(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    const int id = run.integer(s->op1);
    const BEngine* engine = run.parser.m_engine;
    const int program = run.parser.m_programIdx;
    // Scripts name zones by unique id, while the engine query below wants the zone's index. A
    // missing engine becomes -1 and so takes the same path as an unknown id.
    const int zone = engine != nullptr ? engine->IO_FindZoneFromUniqueID(program, id) : -1;
    if (zone < 0) {
        // Large enough for any int: the text with -2147483648 takes 39 characters and the
        // terminator.
        char text[64];
        std::snprintf(text, sizeof text, "Zone with Id %d doesn't exist.", id);
        warn(run.parser, s, text);
        // An unknown zone counts as empty, so a script that tests for empty zones gets 1 as well
        // as the warning.
        return setResult(run.result, 1);
    }
    // Reached only with an engine, since a null one gave zone -1 above; this is why the pointer
    // needs no second test.
    setResult(run.result, engine->ScriptIsZoneEmpty(program, zone) ? 1 : 0);
}

void BScriptParser::Interpreter::onGetPurgeState(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    const int group = run.integer(s->op1);
    const BEngine* engine = run.parser.m_engine;
    const bool purged = engine != nullptr && engine->ScriptGetPurgeState(run.parser.m_programIdx, group);
    // The sense is inverted for the script: a purged group gives 0 and one that is not purged
    // gives 1. Without an engine the result is 1.
    setResult(run.result, purged ? 0 : 1);
}

// ---- expression built-ins -----------------------------------------------------------------------

int BScriptParser::EvalKeyRangeNote(MPrsExpression* e, bool high)
{
    // Serves both get_keyrange_min_note and get_keyrange_max_note; high selects the upper end and
    // the matching warning text. A result of -1 can mean a bad key or no engine.
    const int key = EvalExpression(e->left);
    if (!isKey(key)) {
        PrintScriptMessageWarning(high ? "get_keyrange_max_note() -> noteNr must be between 0 or 127)"
                                       : "get_keyrange_min_note() -> noteNr must be between 0 or 127)",
                                  GetRunLine());
        return -1;
    }
    return m_engine != nullptr ? m_engine->ScriptGetKeyrangeNoteNr(m_programIdx, key, high) : -1;
}

int BScriptParser::EvalVoiceLimit(MPrsExpression* e)
{
    const int kind = EvalExpression(e->left);
    // A bad kind returns -1 with a warning, while a missing engine silently returns 0, so the two
    // cases stay distinguishable.
    if (!inRange(kind, 0, 1)) {
        PrintScriptMessageWarning("get_max_voices() -> type must be between 0 or 1)", GetRunLine());
        return -1;
    }
    return m_engine != nullptr ? m_engine->ScriptGetVoiceLimit(m_programIdx, kind) : 0;
}
