// Zones, loops and samples of user zones, and the sample detections. The statements check and
// convert on the thread of the callback and hand the change to the main thread (outside init) or
// make it at once (init); texts and warnings are formatted on the stack, nothing allocates.

#include "BScriptParserRunInterpreter.h"

#include "Core/BFileName.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Script/ScriptZoneParameters.h"
#include "Engine/Script/TSPAsyncStatement.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using P = BScriptParser;

// Statement kinds of the family.
constexpr std::uint32_t kFirstDetection = 165; // 165..171: pitch, rms, peak, loudness, instrument, drum, sample type
// The detection kinds must stay contiguous and in the same order as their asynchronous tags,
// because the tag is computed from the distance to the first kind.
constexpr std::uint32_t kLastDetection = 171;
constexpr std::uint32_t kSetSample = 172;
constexpr std::uint32_t kSetZonePar = 173;
constexpr std::uint32_t kGetZonePar = 174;
constexpr std::uint32_t kSetLoopPar = 175;
constexpr std::uint32_t kGetLoopPar = 176;
// Asynchronous statement tags.
constexpr int kTagFirstDetection = 513;
constexpr int kTagSetSample = 661;
constexpr int kTagSetZonePar = 662;
constexpr int kTagSetLoopPar = 664;
using namespace script_zone;
// Volume gains and tune factors a script may set.
constexpr double kMaxZoneFactor = 36.0;
// Gains and factors below this read as silence.
constexpr double kSilentGain = 1e-9;

void setResult(std::int32_t* slot, std::int32_t value) noexcept
{
    if (slot != nullptr)
        *slot = value;
}

// The clamp comes before the rounding, so a huge value ends at the limit of int instead of
// overflowing the conversion. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int roundToInt(double v) noexcept
{
    return static_cast<int>(std::lround(std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX))));
}

// 600 x log2 of a gain, 1200 x log2 of a factor: the script's hundredths of a decibel and cents.
// A gain of (nearly) nothing has no logarithm: the lowest integer stands for it.
int logUnits(double factor, double perOctave) noexcept
{
    // Written as a negated comparison so that a NaN takes this way out too, along with zero and
    // negative factors.
    if (!(factor >= kSilentGain))
        return INT_MIN;
    // With 600 per octave a gain of 2.0 reads as 600 and 1.0 as 0; with 1200 a factor of 0.5 reads
    // as -1200.
    return roundToInt(perOctave * std::log2(factor));
}

// Appends as much as fits, ends the text with a zero and returns the new length. The caller must
// pass a length of at most size - 1; with more than that the room would turn into a huge unsigned
// number.
int appendChars(char* buffer, int size, int length, const char* text, std::size_t count) noexcept
{
    // One byte is held back for the terminator: a size of 10 with 7 characters in use leaves room
    // for 2.
    const auto room = static_cast<std::size_t>(size - 1 - length);
    const std::size_t n = std::min(count, room);
    std::memcpy(buffer + length, text, n);
    length += static_cast<int>(n);
    buffer[length] = '\0';
    return length;
}

int appendString(char* buffer, int size, int length, const std::string& text) noexcept
{
    return appendChars(buffer, size, length, text.data(), text.size());
}

// The path as the posix path text of BFileName::ToOSPath(2) / FormatNice(false, 2), written from
// the interned segment names straight into the buffer (the BFileName texts allocate).
int appendPath(const BFileName& file, char* buffer, int size, int length) noexcept
{
    using Seg = BFileNameSegment;
    // Each segment adds its own piece, so a volume, a folder "a" and a file "b.wav" give
    // "/a/b.wav". Once the buffer is full, the further appends copy nothing and the path is simply
    // cut.
    for (const Seg& segment : file) {
        const std::string& name = segment.GetNameUnicode();
        switch (segment.GetKind()) {
        // The volume's name is left out; it contributes just the leading slash.
        case Seg::kVolume: length = appendChars(buffer, size, length, "/", 1); break;
        case Seg::kFolder:
            length = appendString(buffer, size, length, name);
            length = appendChars(buffer, size, length, "/", 1);
            break;
        case Seg::kParent: length = appendChars(buffer, size, length, "../", 3); break;
        case Seg::kFile: length = appendString(buffer, size, length, name); break;
        case Seg::kLibraryOld:
        case Seg::kLibrary:
        case Seg::kContent: length = appendChars(buffer, size, length, "<LIBRARY>/", 10); break;
        case Seg::kFactory: length = appendChars(buffer, size, length, "<FACTORY>/", 10); break;
        case Seg::kMonolith:
        case Seg::kContainer:
            // A container named "x" is written as "<<<x>>>/". The counts passed here and above
            // must match the literals, as no terminator is looked for.
            length = appendChars(buffer, size, length, "<<<", 3);
            length = appendString(buffer, size, length, name);
            length = appendChars(buffer, size, length, ">>>/", 4);
            break;
        default: break;
        }
    }
    return length;
}

// The file's name, or what of it `kind` asks for, at `length` in the buffer.
int appendSampleText(const BFileName& file, int kind, char* buffer, int size, int length) noexcept
{
    // A virtual path into a foreign file has no segments to read without allocating.
    if (file.GetConverter() != nullptr || file.NumSegments() == 0)
        return length;
    // Needs at least one segment, which the test above ensures.
    const BFileNameSegment& last = file.GetSegment(file.NumSegments() - 1);
    const bool isFile = last.GetKind() == BFileNameSegment::kFile;
    const std::string& name = last.GetNameUnicode();
    // The last dot decides: "kick.01.wav" has the name "kick.01" and the extension "wav".
    const std::size_t dot = name.rfind('.');
    switch (kind) {
    case P::kFileName:
        // Cut at the last dot unless there is none or it starts the name.
        if (!isFile)
            return length;
        return appendChars(buffer, size, length, name.data(), dot == std::string::npos || dot == 0 ? name.size() : dot);
    case P::kFileExtension:
        // A name without a dot has no extension and adds nothing. A leading dot does count here,
        // so ".wav" gives "wav", although the name form returns ".wav" whole.
        if (!isFile || dot == std::string::npos)
            return length;
        return appendChars(buffer, size, length, name.data() + dot + 1, name.size() - dot - 1);
    // Any other kind gives the full path, and this form does not require the last segment to be a
    // file.
    default: return appendPath(file, buffer, size, length);
    }
}

} // namespace

// ---- the parser's members ----------------------------------------------------------------------

namespace {

// The zone's index; -1 after the warning when no zone has the id.
int findZone(P& parser, BEngine* engine, int programIdx, int zoneId) noexcept
{
    // A missing engine is treated like an unknown id, so the callers test for a negative index and
    // need no engine check of their own before going on.
    const int zoneIdx = engine != nullptr ? engine->IO_FindZoneFromUniqueID(programIdx, zoneId) : -1;
    if (zoneIdx < 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Zone with Id %d doesn't exist.", zoneId);
        parser.PrintScriptMessageWarning(text, parser.GetRunLine());
    }
    return zoneIdx;
}

// Gives null if the engine or the program is missing, which the callers treat as having no zone.
const BZone* zoneAt(const BEngine* engine, int programIdx, int zoneIdx) noexcept
{
    const BProgram* program = engine != nullptr ? engine->GetProgram(programIdx) : nullptr;
    return program != nullptr ? program->GetZone(zoneIdx) : nullptr;
}

} // namespace

// Returns the id of the queued job when async. A change made at once and a rejected call both
// return -1, so the result alone does not tell these two apart.
int BScriptParser::setZonePar(int zoneId, int par, int value, bool async) noexcept
{
    const int zoneIdx = findZone(*this, m_engine, m_programIdx, zoneId);
    if (zoneIdx < 0)
        return -1;
    const BZone* zone = zoneAt(m_engine, m_programIdx, zoneIdx);
    if (zone == nullptr || !zone->userZone) {
        PrintScriptMessageWarning("set_zone_par can only be used for user zones.", GetRunLine());
        return -1;
    }
    // Parameters without a conversion below are passed on as the plain integer.
    BParVal converted(value);
    switch (par) {
    case kZoneParVolume:
        // The inverse of logUnits: 0 gives a gain of 1.0, 600 gives 2.0 and -600 gives 0.5. The
        // cap of 36 is reached at about 3102, and even a result too large for a double ends there.
        converted = BParVal(static_cast<float>(std::min(std::exp2(value / 600.0), kMaxZoneFactor)));
        break;
    // Thousandths become a fraction, so 500 gives 0.5, and getZonePar multiplies by 1000 to return
    // it.
    case kZoneParPan: converted = BParVal(static_cast<float>(std::clamp(value / 1000.0, -100.0, 100.0))); break;
    case kZoneParTune:
        converted = BParVal(static_cast<float>(std::min(std::exp2(value / 1200.0), kMaxZoneFactor)));
        break;
    default: break;
    }
    // Reached only after the zone has passed its checks, so a refused call leaves the pending
    // state alone. It is set ahead of the change on both paths.
    SetZoneEditPending();
    if (!async) {
        BEngine::AsyncHelpers::SetZonePar(*m_engine, m_programIdx, zoneId, par, converted);
        return -1;
    }
    const int jobId = DrawAsyncJobId();
    // The job carries the zone's unique id and not the index found above, so it does not depend on
    // that index still being right when the job runs. The script line goes along with it.
    m_engine->SetEngineParAsync(true, static_cast<BParTag>(kTagSetZonePar), m_programIdx, zoneId, par, 0, nullptr,
                                nullptr, converted, jobId, false, BParProperties::repNatural, GetRunLine(), -1);
    return jobId;
}

// Reading is open to all zones, not just user zones. The -1 for a missing zone can also be a
// genuine value, so the warning is what marks the failure.
int BScriptParser::getZonePar(int zoneId, int par) noexcept
{
    const int zoneIdx = findZone(*this, m_engine, m_programIdx, zoneId);
    if (zoneIdx < 0)
        return -1;
    const BParVal value = m_engine->IO_GetZonePar(m_programIdx, zoneIdx, par);
    switch (par) {
    case kZoneParVolume: return logUnits(value.GetF(), 600.0);
    case kZoneParPan: return roundToInt(value.GetF() * 1000.0);
    // A factor of nothing is no tune either: it reads as the silent volume does.
    case kZoneParTune: return logUnits(value.GetF(), 1200.0);
    default: return value.GetI();
    }
}

int BScriptParser::setLoopPar(int zoneId, int loop, int par, int value, bool async) noexcept
{
    const int zoneIdx = findZone(*this, m_engine, m_programIdx, zoneId);
    if (zoneIdx < 0)
        return -1;
    const BZone* zone = zoneAt(m_engine, m_programIdx, zoneIdx);
    if (zone == nullptr || !zone->userZone) {
        PrintScriptMessageWarning("set_loop_par can only be used for user zones.", GetRunLine());
        return -1;
    }
    // Checked before anything is queued, so a bad loop index costs no job id.
    if (loop < 0 || loop >= BLoopSet::kNumLoops) {
        PrintScriptMessageWarning("set_loop_par(): loop index out of range!", GetRunLine());
        return -1;
    }
    // Tuning is the one loop parameter that is converted: 1200 becomes 1.0, and values beyond
    // 14400 either way stop at 12. The others go through as integers.
    const BParVal converted = par == kLoopParTuning
                                  ? BParVal(static_cast<float>(std::clamp(value / 1200.0, -12.0, 12.0)))
                                  : BParVal(value);
    if (!async) {
        BEngine::AsyncHelpers::SetLoopPar(*m_engine, m_programIdx, zoneId, loop, par, converted);
        return -1;
    }
    const int jobId = DrawAsyncJobId();
    m_engine->SetEngineParAsync(true, static_cast<BParTag>(kTagSetLoopPar), m_programIdx, zoneId, loop, par, nullptr,
                                nullptr, converted, jobId, false, BParProperties::repNatural, GetRunLine(), -1);
    return jobId;
}

int BScriptParser::getLoopPar(int zoneId, int loop, int par) noexcept
{
    const int zoneIdx = findZone(*this, m_engine, m_programIdx, zoneId);
    if (zoneIdx < 0)
        return -1;
    // From here on failures return 0, while an unknown zone above returns -1.
    if (par < kLoopParMode || par > kLoopParTuning) {
        PrintScriptMessageWarning("get_loop_par(): parameter not valid!", GetRunLine());
        return 0;
    }
    if (loop < 0 || loop >= BLoopSet::kNumLoops) {
        PrintScriptMessageWarning("get_loop_par(): loop index out of range!", GetRunLine());
        return 0;
    }
    const BZone* zone = zoneAt(m_engine, m_programIdx, zoneIdx);
    if (zone == nullptr)
        return 0;
    const BLoop& l = zone->loops.loops[loop];
    switch (par) {
    // Folds mode and direction into one number, with 0 kept for a loop that is off. A mode whose
    // enum value is 3 reads as 2 * 3 - 5 = 1, or 2 when alternating; a value of 4 reads as 3 or 4.
    case kLoopParMode: return l.GetLoopMode() == BLoop::eLoopOff ? 0 : 2 * l.GetLoopMode() + (l.alternating ? 1 : 0) - 5;
    case kLoopParStart: return l.loopStart;
    case kLoopParLength: return l.loopLength;
    case kLoopParXFade: return l.xfadeLength;
    case kLoopParCount: return l.loopCount;
    // Stands for the tuning, the one parameter not listed above. A factor of 2.0 reads as 1200; a
    // factor of zero or less has no logarithm and reads as 0, where the zone's tune gives the
    // lowest integer.
    default: return l.loopTuning > 0.0f ? roundToInt(1200.0 * std::log2(l.loopTuning)) : 0;
    }
}

int BScriptParser::setSample(int zoneId, const char* path, bool async) noexcept
{
    const int zoneIdx = findZone(*this, m_engine, m_programIdx, zoneId);
    if (zoneIdx < 0)
        return -1;
    const BZone* zone = zoneAt(m_engine, m_programIdx, zoneIdx);
    if (zone == nullptr || !zone->userZone) {
        PrintScriptMessageWarning("set_sample can only be used for user zones.", GetRunLine());
        return -1;
    }
    if (!async) {
        BEngine::AsyncHelpers::SetSample(*m_engine, m_programIdx, zoneId, path);
        return -1;
    }
    const int jobId = DrawAsyncJobId();
    // For the set_sample statement the path lies in a stack buffer of onZoneStatement, so the
    // engine must have finished with the text or copied it by the time this call returns.
    m_engine->SetEngineParAsync(true, static_cast<BParTag>(kTagSetSample), m_programIdx, zoneId, 0, 0, path, nullptr,
                                BParVal(), jobId, false, BParProperties::repNatural, GetRunLine(), -1);
    return jobId;
}

// The len given here leaves out the terminator, so dst must hold len + 1 bytes.
void BScriptParser::getSample(int zoneId, char* dst, int len, int kind) noexcept
{
    if (dst == nullptr || len < 0)
        return;
    // Cleared first, so an unknown zone, a zone without a sample or an unreadable file name all
    // leave an empty text.
    dst[0] = '\0';
    const int zoneIdx = findZone(*this, m_engine, m_programIdx, zoneId);
    const BZone* zone = zoneIdx >= 0 ? zoneAt(m_engine, m_programIdx, zoneIdx) : nullptr;
    const BSample* sample = zone != nullptr ? zone->GetSample() : nullptr;
    if (sample != nullptr)
        appendSampleText(sample->fileName, kind, dst, len + 1, 0);
}

// Program, slot and line come in as arguments instead of being read from the members. The returned
// value is a job id or -1, not the detected value; the variable for that is named by
// resultVariable.
int BScriptParser::RunMIRDetection(int zoneId, int resultVariable, int extra, int tag, int programIdx,
                                   int scriptSlot, int line, bool async) noexcept
{
    if (m_engine == nullptr)
        return -1;
    if (!async) {
        BEngine::AsyncHelpers::RunMIRDetection(*m_engine, tag, programIdx, scriptSlot, extra, zoneId, resultVariable,
                                               line);
        return -1;
    }
    const int jobId = DrawAsyncJobId();
    m_engine->SetEngineParAsync(true, static_cast<BParTag>(tag), programIdx, zoneId, scriptSlot, resultVariable,
                                nullptr, nullptr, BParVal(), jobId, false, BParProperties::repNatural, line, extra);
    return jobId;
}

int BScriptParser::AppendSample(MPrsStringExpr* e, char* buffer, int size, int length)
{
    // Leaves before the operands are evaluated if not even one character fits. This also secures
    // the length that appendChars requires.
    if (e == nullptr || buffer == nullptr || size < 1 || length >= size - 1)
        return length;
    const int zoneId = EvalExpression(e->op1);
    // get_sample(zone) reads as kind 0, as a missing operand does everywhere.
    const int kind = EvalExpression(e->op2);
    // A buffer of its own is needed because getSample writes from the start of its target and
    // clears it first, which would wipe the text already gathered in buffer.
    char text[kStringBufferSize];
    getSample(zoneId, text, static_cast<int>(sizeof text) - 1, kind);
    return appendChars(buffer, size, length, text, std::strlen(text));
}

// ---- the statements ----------------------------------------------------------------------------

void BScriptParser::Interpreter::onZoneStatement(Interpreter& run, MPrsStatement* s) noexcept
{
    BScriptParser& p = run.parser;
    run.next = successorOf(s);
    // Only the init callback makes its changes directly; every other callback queues them and gets
    // a job id as its result.
    const bool async = p.m_runCallbackKind != MPrsCallback::kInit;
    // The zone id is the first operand of every kind in this family, so it is read once here,
    // ahead of the engine check.
    const std::int32_t zoneId = run.integer(s->op1);
    if (p.m_engine == nullptr)
        return setResult(run.result, -1);
    if (s->kind >= kFirstDetection && s->kind <= kLastDetection) {
        // The extra operand is optional and is carried in watchIndex; -1 stands for its absence.
        const int extra = s->watchIndex != nullptr ? run.integer(s->watchIndex) : -1;
        // Kind 165 gives tag 513, and kind 168 gives 513 + 3 = 516.
        const int tag = kTagFirstDetection + static_cast<int>(s->kind - kFirstDetection);
        return setResult(run.result, p.RunMIRDetection(zoneId, s->varId, extra, tag, p.m_programIdx, p.m_slot,
                                                       static_cast<int>(s->line), async));
    }
    switch (s->kind) {
    case kSetSample: {
        char path[kStringBufferSize];
        p.EvalStringExp(s->str, path, sizeof path);
        return setResult(run.result, p.setSample(zoneId, path, async));
    }
    case kSetZonePar: {
        // The operands are read into locals because C++ leaves the order in which call arguments
        // are evaluated open; this way they run from left to right.
        const int par = run.integer(s->op2);
        const int value = run.integer(s->op3);
        return setResult(run.result, p.setZonePar(zoneId, par, value, async));
    }
    case kGetZonePar: return setResult(run.result, p.getZonePar(zoneId, run.integer(s->op2)));
    case kSetLoopPar: {
        const int loop = run.integer(s->op2);
        const int par = run.integer(s->op3);
        const int value = run.integer(s->op4);
        return setResult(run.result, p.setLoopPar(zoneId, loop, par, value, async));
    }
    case kGetLoopPar: {
        const int loop = run.integer(s->op2);
        const int par = run.integer(s->op3);
        return setResult(run.result, p.getLoopPar(zoneId, loop, par));
    }
    // A kind outside the family still writes a result, 0, so the slot does not keep an old value.
    default: return setResult(run.result, 0);
    }
}
