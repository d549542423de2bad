// The version-1 reader: file and header handling, the argument stack, and the callbacks of
// instruments, banks and presets. Kit callbacks are in BPatchParserKit.cpp.
#include "Engine/StoredForms/BPatchParser.h"

#include "Core/BFile.h"
#include "Core/BFileCompressed.h"
#include "Core/BMessage.h"
#include "Core/BOptions.h"
#include "Core/BUnicode.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Samples/BMissingSamples.h"
#include "Engine/Support/QGLProgressDialogFrontend.h"
#include "Engine/Voice/BVoiceLimit.h"
#include "gp/Message.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

// Two separate flags: a sample check can run while a patch is being read, but a second read or a
// second check at the same time is refused with result 1.
std::atomic<bool> BPatchParser::s_reading{false};
std::atomic<bool> BPatchParser::s_checking{false};

namespace {

constexpr unsigned kFileTypeCode = 0x58585858;
constexpr int kNumSlots = BEngine::kNumSlots;
constexpr int kProgramsPerSlot = BEngine::kProgramsPerSlot;
// Program indexes from here up mean the multi, not an instrument, so CurrentProgram gives null for
// them.
constexpr int kMultiProgramBase = BEngine::kNumProgramIndexes; // 8192: the multi itself
constexpr const char* kNoGroups = "ERROR: the loaded instrument contains no groups!\rcreating default group";
constexpr const char* kReallyCancel = "Do you really want to cancel?";

// Clears a process-wide busy flag when the operation returns.
class BusyMark {
public:
    // exchange sets the flag and returns its old value in one step, so of two threads arriving
    // together just one sees false and gets Taken() == true.
    explicit BusyMark(std::atomic<bool>& flag) : m_flag(flag), m_taken(!flag.exchange(true)) {}
    ~BusyMark()
    {
        // A refused mark must leave the flag alone, or it would release the operation that is
        // still running.
        if (m_taken)
            m_flag.store(false);
    }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;
    bool Taken() const noexcept { return m_taken; }

private:
    std::atomic<bool>& m_flag;
    const bool m_taken;
};

std::uint32_t Swap32(std::uint32_t v) noexcept { return __builtin_bswap32(v); }
std::uint16_t Swap16(std::uint16_t v) noexcept { return __builtin_bswap16(v); }

// Builds the value from single bytes, so the result does not depend on the host's byte order or on
// alignment: 78 56 34 12 gives 0x12345678.
std::uint32_t Le32(const unsigned char* p) noexcept
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t Le16(const unsigned char* p) noexcept
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// "%hx.%hx": major << 8 | minor, a part that is missing or does not parse counting as 0.
std::uint16_t VersionOf(const char* text) noexcept
{
    if (text == nullptr)
        return 0;
    const auto part = [](const char* from) -> unsigned long {
        // strtoul stops at the dot, so the major part needs no copy. "1.2" gives 0x0102, ".5"
        // gives 0x0005, and a part above FF keeps its low byte: "1.1FF" gives 0x01FF.
        char* end = nullptr;
        const unsigned long value = std::strtoul(from, &end, 16);
        return end != from ? value & 0xFF : 0;
    };
    const char* dot = std::strchr(text, '.');
    return static_cast<std::uint16_t>(part(text) << 8 | (dot != nullptr ? part(dot + 1) : 0));
}

// Null or text without a leading number gives 0. Values that do not fit are clamped, not wrapped:
// "3000000000" becomes 2147483647.
std::int32_t IntOf(const char* text) noexcept
{
    if (text == nullptr)
        return 0;
    const long value = std::strtol(text, nullptr, 10);
    return static_cast<std::int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

void ReleaseList(BPrsVTagList* list) noexcept
{
    delete list;
}

// Hands the text of one heap string to another without copying it (neither has a pool).
void MoveText(BString& to, BString& from)
{
    to.Inject(from.Extract());
}

} // namespace

BPatchParser::BPatchParser(BEngine* engine)
    : m_engine(engine)
{
}

BPatchParser::~BPatchParser()
{
    // ParseInput already releases this table after a parse; this covers one that is still pending
    // when the reader goes.
    ReleaseList(m_pendingModTable);
}

// ---- files and headers ----------------------------------------------------------------------

void BPatchParser::PreparePaths(const BFileName& file)
{
    // The starting assumption about the file's byte order; CheckHeader switches it to 1 when the
    // magic matches only after swapping.
    m_byteOrder = 2;
    m_patchFolder = file.GetPathOnly();
    m_patchName = BString(file.GetFileNameWithoutPathAndExtensionAsString().c_str());
}

// Decides from the first kHeaderSize bytes whether the file is of the wanted kind, and sets the
// byte order, the streaming flag and where the text begins. It may replace or reset input: after a
// result other than eTextPatchOk the caller must not count on it still being open.
int BPatchParser::CheckHeader(std::unique_ptr<BFile>& input, const BFileName* file, Kind kind, bool isBankFlag,
                              std::int64_t& textStart)
{
    unsigned char header[kHeaderSize] = {};
    auto* compressed = dynamic_cast<BFileCompressed*>(input.get());
    // Input that is not a BFileCompressed leaves got at 0 and so is treated like a file that is
    // too short for a header.
    const int got = compressed != nullptr ? compressed->Read_raw(header, kHeaderSize) : 0;
    // Kits with a header carry the instrument magics, so these defaults serve both kinds.
    std::uint32_t first = kInstrumentMagic;
    std::uint32_t second = kInstrumentStreamingMagic;
    std::uint16_t highest = kInstrumentMaxVersion;
    if (kind == Kind::preset) {
        first = kPresetMagic;
        second = kPresetStreamingMagic;
        highest = kPresetMaxVersion;
    } else if (kind == Kind::bank) {
        first = kBankMagic;
        second = kBankStreamingMagic;
    }
    std::uint32_t magic = got == kHeaderSize ? Le32(header) : 0;
    std::uint16_t version = Le16(header + 8);
    // Neither magic fits as read, so the opposite byte order is tried. The version must be swapped
    // along with the magic: bytes 01 02 read as 0x0201 and become 0x0102.
    if (got == kHeaderSize && magic != first && magic != second) {
        m_byteOrder = m_byteOrder == 2 ? 1 : 2;
        magic = Swap32(magic);
        version = Swap16(version);
    }
    textStart = kHeaderSize;
    if (got != kHeaderSize || (magic != first && magic != second)) {
        // The compressed reader is dropped first, since a kit without a header is opened again
        // below as a plain file.
        input.reset();
        if (kind != Kind::kit || isBankFlag)
            return eTextPatchWrongKind;
        // A kit without a header: the whole file is text.
        m_byteOrder = 1;
        // Reopening needs a file name, which an image in memory does not have.
        if (file == nullptr)
            return 2;
        auto plain = std::make_unique<BFile>();
        if (plain->Open(*file, false, false, kFileTypeCode) != 0)
            return 2;
        input = std::move(plain);
        // There is no header to skip, so the line count has to begin at the first byte.
        textStart = 0;
        m_streamingHeader = false;
        return eTextPatchOk;
    }
    m_streamingHeader = magic == second;
    // The version limit is not applied to kits; other kinds newer than their limit are refused
    // before any text is parsed.
    if (!(kind == Kind::kit && !isBankFlag) && version > highest)
        return eTextPatchNewerVersion;
    return eTextPatchOk;
}

// Reads a bank, instrument, kit or preset from disk. All state of the previous read is reset here,
// because one reader object can be used repeatedly. Result 1 means another read is running or the
// text had a parse error; 2 means there is no bank or the file could not be opened.
int BPatchParser::ReadPatch(const BFileName& file, bool isBank, int targetProgram, int targetGroup,
                            QGLProgressDialogFrontend* progress, bool showMessages, bool isKit, bool append)
{
    m_checkOnly = false;
    m_missingSamples = nullptr;
    m_reportMissingFiles = true;
    BusyMark busy(s_reading);
    // Kept in a member because result 1 is ambiguous; ReadPreset must know whether the read took
    // place at all.
    m_refusedBusy = !busy.Taken();
    if (m_refusedBusy)
        return 1;
    if (m_engine == nullptr || m_engine->GetBank() == nullptr)
        return 2;

    m_progress = progress;
    m_append = append;
    m_appendBase = 0;
    if (append) {
        // Appended programs go behind the highest slot in use; gaps below it are not filled. With
        // slots 0 and 3 in use the base is 4, and the file's program 2 lands in slot 6. If the
        // last slot is taken, nothing fits even when lower ones are free.
        int highest = -1;
        for (int s = 0; s < kNumSlots; ++s)
            if (m_engine->GetBank()->IsSlotInUse(s))
                highest = s;
        if (highest == kNumSlots - 1)
            return eTextPatchMergeDidNotFit;
        m_appendBase = highest + 1;
    }
    PreparePaths(file);
    m_targetProgram = targetProgram;
    m_targetGroup = targetGroup;
    m_showMessages = showMessages;
    m_currentProgram = -1;
    m_aborted = false;
    m_tooManyPrograms = false;

    // The extension KIT overrides the caller's flag.
    if (BFile::GetVirtExtension(file, 0) == "KIT")
        isKit = true;
    auto compressed = std::make_unique<BFileCompressed>();
    if (compressed->Open(file, false, false, kFileTypeCode) != 0)
        return 2;
    std::int64_t length = -1;
    {
        // The file is opened a second time just to learn its length, which bounds the line count.
        // If that fails, length stays -1 and the read still goes on.
        BFile plain;
        if (plain.Open(file, false, false, kFileTypeCode) == 0)
            length = plain.GetLength();
    }
    std::unique_ptr<BFile> input(std::move(compressed));
    return ReadOpened(std::move(input), &file, isBank, isKit, length);
}

// The counterpart of ReadPatch for an image in memory: no progress, no append, no target group,
// and an empty folder and patch name. The data must stay valid until the call returns.
int BPatchParser::ReadPatchMem(const void* data, int bytes, bool isBank, int targetProgram, bool showMessages)
{
    m_checkOnly = false;
    m_missingSamples = nullptr;
    m_reportMissingFiles = true;
    // Shares the flag with ReadPatch, so reads from disk and from memory exclude each other.
    BusyMark busy(s_reading);
    if (!busy.Taken())
        return 1;
    if (m_engine == nullptr || m_engine->GetBank() == nullptr || data == nullptr || bytes < 0)
        return 2;
    m_progress = nullptr;
    m_append = false;
    m_appendBase = 0;
    m_byteOrder = 2;
    m_patchFolder = BFileName();
    m_patchName = BString("");
    m_targetProgram = targetProgram;
    m_targetGroup = -1;
    m_showMessages = showMessages;
    m_currentProgram = -1;
    m_aborted = false;
    m_tooManyPrograms = false;
    auto image = std::make_unique<BFileCompressedMem>();
    if (image->OpenMem(const_cast<void*>(data), bytes, false) != 0)
        return 2;
    std::unique_ptr<BFile> input(std::move(image));
    return ReadOpened(std::move(input), nullptr, isBank, false, bytes);
}

// The common second half of both reads: checks the header, parses the text and turns the flags
// left by the callbacks into one result.
int BPatchParser::ReadOpened(std::unique_ptr<BFile> input, const BFileName* file, bool isBank, bool isKit,
                             std::int64_t length)
{
    // A preset target set by ReadPreset wins over both flags, and the bank flag wins over the kit
    // flag.
    const Kind kind = m_presetProgram != -1 ? Kind::preset : isBank ? Kind::bank : isKit ? Kind::kit : Kind::instrument;
    std::int64_t textStart = kHeaderSize;
    const int checked = CheckHeader(input, file, kind, isBank, textStart);
    if (checked != eTextPatchOk)
        return checked;

    // The total is the divisor for the progress value in NewLineNotify.
    m_lineCount = input->CountNewLines(textStart, static_cast<int>(std::clamp<std::int64_t>(length, -1, INT32_MAX)));
    if (m_progress != nullptr)
        m_progress->SetProgressType(kProgressLoading);
    ParseInput(*input);
    if (m_aborted || m_targetGroup >= 0)
        m_argCount = 0;
    input->Close();
    input.reset();
    // Cleared only after the parse, because RemoveForParseError uses this list to tell what the
    // read created.
    m_createdPrograms.clear();
    // Must be tested before m_aborted: CreateProgram sets both flags when a program does not fit,
    // and the result would otherwise look like a cancelled read.
    if (m_tooManyPrograms)
        return eTextPatchMergeDidNotFit;
    if (m_aborted)
        return eTextPatchCancelled;
    return m_parseError ? 1 : eTextPatchOk;
}

// Reads a preset into an existing program, group or the multi. The target is passed through
// members, which ReadOpened and CreatePreset pick up during the ReadPatch call.
int BPatchParser::ReadPreset(const BFileName& file, int programIdx, int groupIdx, int slot, bool presetFlag)
{
    m_checkOnly = false;
    m_missingSamples = nullptr;
    m_reportMissingFiles = true;
    m_presetProgram = programIdx;
    m_presetGroup = groupIdx;
    m_presetSlot = slot;
    m_presetFlag = presetFlag;
    const int result = ReadPatch(file, false, -1, -1, nullptr, true, false, false);
    // Back to -1 at once, or the next ordinary read on this object would be taken for a preset.
    m_presetGroup = -1;
    m_presetSlot = -1;
    m_presetProgram = -1;
    m_aborted = false;
    // When the read was refused as busy nothing was loaded, so no templates are refreshed.
    if (m_engine == nullptr || m_refusedBusy)
        return result;
    // Refreshes what the preset could have changed: the multi for indexes from 8192 up, one group
    // if a group was named, otherwise the program's effects.
    if (programIdx >= kMultiProgramBase) {
        m_engine->GetBank()->UpdateTemplates(false, false, true, -1, -1, true);
    } else if (BProgram* program = m_engine->GetProgram(programIdx)) {
        if (groupIdx >= 0) {
            if (BGroup* group = program->GetGroup(groupIdx))
                group->UpdateTemplates(true, true, false, true);
        } else {
            program->UpdateTemplatesIFX(false, false, true, -1, false);
            program->UpdateTemplatesSFX(false, false, true, -1);
            program->UpdateTemplatesMFX(false, false, true, -1);
        }
    }
    return result;
}

// Parses a file without loading it. With m_checkOnly set, the callbacks that create and close
// banks, programs, groups and zones return at once, so the engine's objects stay untouched.
int BPatchParser::CheckForSamples(const BFileName& file, BMissingSamples& missing, bool collectMissing,
                                  QGLProgressDialogFrontend* progress)
{
    m_checkOnly = true;
    m_reportMissingFiles = collectMissing;
    m_missingSamples = &missing;
    m_progress = progress;
    BusyMark busy(s_checking);
    if (!busy.Taken())
        return 1;
    m_aborted = false;
    PreparePaths(file);
    const std::string extension = BFile::GetVirtExtension(file, 0);
    // The kind comes from the extension alone: OTM is a bank, KIT a kit, and everything else is
    // treated as an instrument.
    const Kind kind = extension == "OTM" ? Kind::bank : extension == "KIT" ? Kind::kit : Kind::instrument;
    std::unique_ptr<BFile> input = std::make_unique<BFileCompressed>();
    if (input->Open(file, false, false, kFileTypeCode) != 0)
        return 2;
    std::int64_t textStart = kHeaderSize;
    const int checked = CheckHeader(input, &file, kind, kind == Kind::bank, textStart);
    if (checked != eTextPatchOk)
        return checked;
    if (progress != nullptr) {
        progress->SetProgressType(kProgressSearching);
        const float value = 0.0f;
        const char* text = "searching...";
        progress->SetState(&value, &text, 1);
    }
    ParseInput(*input);
    input->Close();
    return m_parseError ? 1 : eTextPatchOk;
}

// Runs the parser once over an input that is positioned at its text. Both reads and the sample
// check come through here, so the state of the argument stack and the lexer is reset in this one
// place.
int BPatchParser::ParseInput(BFile& input)
{
    m_input = &input;
    m_lineNumber = 1;
    m_argCount = 0;
    m_tagMark = -1;
    m_parseError = false;
    // The lexer may still hold state from an earlier text; it is restarted after m_input is set,
    // since LexerInput reads through that pointer.
    RestartInput();
    const int result = Patchparse(this);
    // Has to come before m_input is cleared, because LexerInput reports the end of input once the
    // pointer is null.
    SkipRestOfInput();
    m_input = nullptr;
    // A parse that breaks off can leave a table that no later element picked up. exchange clears
    // the member too, so the destructor does not delete it again.
    ReleaseList(std::exchange(m_pendingModTable, nullptr));
    return result;
}

// Feeds the lexer: 0 means the end of the text, -1 a read failure, and other values the number of
// bytes placed in buffer.
int BPatchParser::LexerInput(char* buffer, int maxSize)
{
    if (m_input == nullptr || maxSize <= 0)
        return 0;
    const int got = m_input->Read(buffer, static_cast<unsigned>(maxSize));
    return got < 0 ? -1 : got;
}

void BPatchParser::NewLineNotify()
{
    if (m_progress == nullptr)
        return;
    BProgram* program = CurrentProgram();
    m_progressText = program != nullptr ? program->name.c_str() : "Loading ...";
    m_progressValue = m_lineCount > 0 ? static_cast<float>(m_lineNumber) / static_cast<float>(m_lineCount) : 0.0f;
    m_progress->SetState(&m_progressValue, &m_progressText, -1);
    if (m_progress->WasCancelled(0)) {
        const int answer = BMessage().Show(BString(kReallyCancel), BMessage::eIconInformation,
                                           OV::GP::Message::eTypeYesNo, OV::GP::Message::eButtonYes);
        // Only a flag is set here. The parser is not left at this point; the callbacks test the
        // flag and stop creating objects, and the argument pops return empty values.
        if (answer == OV::GP::Message::eButtonYes)
            m_aborted = true;
    }
}

void BPatchParser::ShowError(const char* text)
{
    BMessage().Show(BString(text), BMessage::eIconCritical, OV::GP::Message::eTypeOK, OV::GP::Message::eButtonNone);
}

// Called on a syntax error. It marks the read as failed, tells the user if messages are wanted,
// and then removes what was half loaded. A sample check only records the error.
void BPatchParser::ParseError(const char* message)
{
    m_parseError = true;
    // The text stopped early (a cut or damaged body): the read counts as broken off.
    if (AtEnd() && !m_checkOnly)
        m_aborted = true;
    if (m_showMessages && !m_checkOnly) {
        char text[512];
        // The message is an argument, not the format, so percent signs in it do no harm, and
        // snprintf cuts text that is longer than the buffer.
        std::snprintf(text, sizeof text, "ERROR parsing input file at line %d:\r<%s>.\rThe loaded patch might be corrupt.",
                      static_cast<int>(m_lineNumber), message != nullptr ? message : "");
        ShowError(text);
    }
    if (!m_checkOnly)
        RemoveForParseError();
}

// Only what this read reset or created goes: programs read before an append, and the target
// instrument of a group import, stay.
void BPatchParser::RemoveForParseError()
{
    if (m_engine == nullptr)
        return;
    // A program counts as created only if CreateProgram reset it in this read. In a group import
    // the current program is the caller's target, which is not in the list and is therefore kept.
    const bool removeCurrent =
        std::find(m_createdPrograms.begin(), m_createdPrograms.end(), m_currentProgram) != m_createdPrograms.end();
    std::vector<std::int32_t> doomed;
    // In a bank file all programs created so far go, also those already closed; otherwise just the
    // current one.
    if (m_bankFile)
        doomed = m_createdPrograms;
    else if (removeCurrent)
        doomed.push_back(m_currentProgram);
    for (const std::int32_t program : doomed) {
        if (program >= 0 && program < kMultiProgramBase && m_engine->GetProgram(program) != nullptr)
            m_engine->IO_RemoveProgram(program);
        m_createdPrograms.erase(std::remove(m_createdPrograms.begin(), m_createdPrograms.end(), program),
                                m_createdPrograms.end());
    }
    // Elements that follow must find nothing open in what was removed.
    if (!doomed.empty() || m_targetGroup < 0) {
        // Compared with the list because in a bank the current program may be none of the removed
        // ones.
        if (std::find(doomed.begin(), doomed.end(), m_currentProgram) != doomed.end())
            m_currentProgram = -1;
        m_currentGroup = -1;
        m_currentZone = -1;
    }
}

// ---- the argument stack -----------------------------------------------------------------------

void BPatchParser::PushArg(const char* text)
{
    // Entries keep their buffers when popped, so most pushes reuse one.
    if (m_argCount < m_args.size())
        m_args[m_argCount] = text != nullptr ? text : "";
    else
        m_args.emplace_back(text != nullptr ? text : "");
    ++m_argCount;
}

// Arguments come off in the reverse order of their pushes, so callers pop the last one first. On
// an empty stack or after an abort the result is an empty string and nothing is popped.
BString BPatchParser::PopArgString()
{
    if (m_aborted || m_argCount == 0)
        return BString("");
    BString top;
    MoveText(top, m_args[--m_argCount]);
    return top;
}

std::uint16_t BPatchParser::PopArgVersion()
{
    if (m_aborted || m_argCount == 0)
        return 0;
    const std::uint16_t version = VersionOf(m_args[--m_argCount].c_str());
    return version;
}

std::int32_t BPatchParser::PopArgInt()
{
    if (m_aborted || m_argCount == 0)
        return 0;
    const std::int32_t value = IntOf(m_args[--m_argCount].c_str());
    return value;
}

// Builds a tag from the top two arguments; the caller owns it. The name was pushed before the
// value, so the value comes off first. With a single argument left, that one becomes the value.
BPrsVTag* BPatchParser::MakeVTag()
{
    m_tagMark = -1;
    // The grammar still gets a real tag after an abort, so its rules need no null test.
    if (m_aborted)
        return new BPrsVTag("<aborted>", "<aborted>");
    auto* tag = new BPrsVTag;
    if (m_argCount > 0)
        MoveText(tag->value, m_args[--m_argCount]);
    if (m_argCount > 0)
        MoveText(tag->name, m_args[--m_argCount]);
    return tag;
}

// Remembers the stack height before a tag's arguments are pushed, so that DropVTag can discard
// them. With a mark at 3 and two pushes the height is 5, and dropping sets it back to 3.
void BPatchParser::BeginVTag() noexcept
{
    m_tagMark = static_cast<std::int64_t>(m_argCount);
}

void BPatchParser::DropVTag()
{
    // The count may only go down: if the arguments were already popped below the mark, raising it
    // would bring back used entries.
    if (m_tagMark >= 0 && static_cast<std::size_t>(m_tagMark) < m_argCount)
        m_argCount = static_cast<std::size_t>(m_tagMark);
    m_tagMark = -1;
}

// Consumes both lists; the caller goes on with the returned one. If first is null, second is
// returned unchanged.
BPrsVTagList* BPatchParser::ConcatVTagList(BPrsVTagList* first, BPrsVTagList* second)
{
    if (first == nullptr)
        return second;
    if (second != nullptr) {
        for (BPrsVTag& tag : *second)
            first->Append(&tag);
        second->ClearInternal(false);
        delete second;
    }
    return first;
}

// ---- objects ----------------------------------------------------------------------------------

BProgram* BPatchParser::CurrentProgram() const
{
    if (m_engine == nullptr || m_currentProgram < 0 || m_currentProgram >= kMultiProgramBase)
        return nullptr;
    return m_engine->GetProgram(m_currentProgram);
}

BGroup* BPatchParser::CurrentGroup() const
{
    BProgram* program = CurrentProgram();
    return program != nullptr && m_currentGroup >= 0 ? program->GetGroup(m_currentGroup) : nullptr;
}

BZone* BPatchParser::CurrentZone() const
{
    BProgram* program = CurrentProgram();
    return program != nullptr && m_currentZone >= 0 ? program->GetZone(m_currentZone) : nullptr;
}

// Starts a bank: the multi is reset and takes the version and name from the file. A group import
// or an append must leave the existing multi as it is.
void BPatchParser::CreateBank()
{
    if (m_checkOnly || m_aborted)
        return;
    // The comma expression sets m_bankFile only when this is not a group import, and then tests
    // m_append. An appended bank thus still counts as a bank file, which CreateProgram and
    // RemoveForParseError need to know.
    if (m_targetGroup >= 0 || (m_bankFile = true, m_append)) {
        // The arguments are popped although unused, so that they do not stay on the stack for the
        // next callback.
        PopArgVersion();
        PopArgString();
        return;
    }
    BBank& bank = *m_engine->GetBank();
    bank.ResetParameters();
    m_bankVersion = PopArgVersion();
    const BString name = PopArgString();
    std::string precomposed;
    BUnicode::ConvertToPrecomposed(precomposed, name.c_str() != nullptr ? name.c_str() : "");
    bank.SetName(precomposed);
}

void BPatchParser::CloseBank()
{
    if (m_checkOnly || m_targetGroup >= 0)
        return;
    m_bankFile = false;
    m_bankVersion = 0;
    if (m_engine == nullptr)
        return;
    BBank& bank = *m_engine->GetBank();
    for (int s = 0; s < kNumSlots; ++s) {
        if (!bank.IsSlotInUse(s))
            continue;
        // The first program of a slot speaks for the whole slot.
        const BProgram* program = bank.GetProgram(s * kProgramsPerSlot);
        if (program == nullptr)
            continue;
        // A negative channel means none was stored; the slot number is used then, so slot 3 gets
        // channel 3.
        bank.midiChannels[s] = program->legacyMidiChannel >= 0 ? program->legacyMidiChannel : static_cast<std::int16_t>(s);
        bank.slotFlags[s].solo = program->legacySoloMode ? 1 : 0;
        bank.UpdateSoloState(s);
        bank.UpdateMuteState();
        bank.slotFlags[s].mute = program->legacyMuteMode ? 1 : 0;
        bank.UpdateMuteState();
    }
    bank.UpdateMuteState();
}

// Opens a program: pops version, name and index, works out the place in the bank, and resets that
// place. On each early return except that of a group import m_currentProgram stays -1, so the
// groups and zones that follow are skipped.
void BPatchParser::CreateProgram()
{
    if (m_checkOnly)
        return;
    m_currentProgram = -1;
    m_programVersion = PopArgVersion();
    const BString name = PopArgString();
    int index = PopArgInt();
    if (m_targetGroup >= 0) {
        // A group import reads into the existing program, which must be neither reset nor renamed.
        m_currentProgram = m_targetProgram;
        return;
    }
    if (m_append) {
        index += m_appendBase;
        if (index >= kNumSlots) {
            // Both flags are needed: m_aborted stops further loading, and m_tooManyPrograms makes
            // ReadOpened report the true cause.
            m_tooManyPrograms = true;
            m_aborted = true;
            return;
        }
    }
    if (m_aborted)
        return;
    // The file counts slots, the bank counts programs, so the index is scaled to the first program
    // of its slot. A target given by the caller replaces it, but not for a bank, whose programs
    // would all land in the same place.
    int programIdx = index * kProgramsPerSlot;
    if (m_targetProgram != -1 && !m_bankFile)
        programIdx = m_targetProgram;
    // A slot named by the file outside the multi drops the program and all it holds.
    if (index < 0 || index >= kNumSlots || programIdx < 0 || programIdx >= kMultiProgramBase)
        return;
    BBank& bank = *m_engine->GetBank();
    if (bank.ResetProgram(programIdx) != BBank::Result::ok)
        return;
    BProgram* program = bank.GetProgram(programIdx);
    if (program == nullptr)
        return;
    m_currentProgram = programIdx;
    // Noted as soon as the reset has succeeded, so that a parse error from here on can remove the
    // program.
    m_createdPrograms.push_back(programIdx);
    program->preRead();
    std::string precomposed;
    BUnicode::ConvertToPrecomposed(precomposed, name.c_str() != nullptr ? name.c_str() : "");
    program->name = precomposed;
    program->soundInfo.m_strName = precomposed;
}

// Finishes a program once all its groups and zones are read: adapts old settings, drops unusable
// modulators and automation, and refreshes the templates. A group import gets this treatment for
// the target group only.
void BPatchParser::CloseProgram()
{
    if (m_checkOnly)
        return;
    // After an abort a half-read program is removed. In a group import the program existed before
    // and stays.
    if (m_aborted && m_targetGroup < 0) {
        if (CurrentProgram() != nullptr)
            m_engine->GetBank()->RemoveProgram(m_currentProgram);
        m_currentProgram = -1;
    }
    if (BProgram* program = CurrentProgram()) {
        if (program->GetNumGroups() > 0) {
            program->CheckGroupOutputPreV2(m_targetGroup);
            if (m_targetGroup < 0)
                program->AdaptPreV2SendLevels();
            // A group import handles exactly one group, so first and last are equal; otherwise the
            // range covers groups 0 to the last.
            const int first = m_targetGroup >= 0 ? m_targetGroup : 0;
            const int last = m_targetGroup >= 0 ? m_targetGroup : program->GetNumGroups() - 1;
            for (int g = first; g <= last; ++g) {
                BGroup* group = program->GetGroup(g);
                if (group == nullptr)
                    continue;
                if (program->legacyMidiChannel >= 0)
                    group->midiChannel = -1;
                group->RemoveUnusedModulators();
                group->AdaptFXModIntensities();
                group->PurgeInvalidAutomationObjects();
                // Mode 4 cannot be kept when the group has samples that cannot be streamed. The
                // group changes to sampler mode and the samples are loaded again.
                if (group->srcMode.mode == 4 && m_engine->IO_GroupContainsNonStreamableSamples(m_currentProgram, g)) {
                    group->srcMode.mode = BParSrcMode::modeSampler;
                    m_engine->IO_ReloadAllSamples(m_currentProgram, g, false, true);
                    // Program and group are looked up again after the reload instead of trusting
                    // the old pointers; a null program ends the loop, a null group just skips to
                    // the next.
                    program = CurrentProgram();
                    if (program == nullptr)
                        break;
                    group = program->GetGroup(g);
                    if (group == nullptr)
                        continue;
                }
                program->CheckAllBMZonesHaveSlices(g);
                group->UpdateTemplates(false, true, false, true);
            }
            if (program != nullptr)
                program->UpdateGroupMIDIChannels();
        } else {
            ShowError(kNoGroups);
            program->AddDefaultGroup();
        }
    }
    // Looked up afresh, because the loop above may have ended with no program.
    if (BProgram* program = CurrentProgram()) {
        program->CheckActiveGroupIdx();
        if (m_targetGroup < 0) {
            program->AdaptLoFiDownsampleRatePreV2();
            program->InsertAutObjIdxFX();
            program->PurgeInvalidAutomationObjects();
            BProgramContainer* slot = m_engine->GetBank()->GetSlot(m_currentProgram / kProgramsPerSlot);
            if (slot != nullptr)
                slot->ChangeOutputPartition(slot->outputPartition, true);
            program->UpdateTemplatesIFX(true, false, true, -1, false);
            program->UpdateTemplatesSFX(true, false, true, -1);
            program->UpdateTemplatesMFX(true, false, true, -1);
            if (slot != nullptr)
                slot->ChangeOutputPartition(slot->outputPartition, true);
        }
        program->doneLoadingProgramInfo();
    }
    m_programVersion = 0;
    m_currentProgram = -1;
}

// Adds a group to the open program, or takes the target group in an import, which then gets the
// name from the file. The stored version and index are popped but not used, since the program
// assigns the index.
void BPatchParser::CreateGroup()
{
    if (m_checkOnly)
        return;
    m_currentGroup = -1;
    PopArgVersion();
    const BString name = PopArgString();
    PopArgInt();
    BProgram* program = CurrentProgram();
    if (m_aborted || program == nullptr)
        return;
    int groupIdx = m_targetGroup;
    if (groupIdx < 0)
        groupIdx = program->AddGroup(-1, nullptr, true);
    BGroup* group = program->GetGroup(groupIdx);
    if (group == nullptr)
        return;
    m_currentGroup = groupIdx;
    group->SetName(name.c_str() != nullptr ? name.c_str() : "");
}

void BPatchParser::CloseGroup()
{
    if (m_checkOnly)
        return;
    // Skipped for presets, which load into a group that already exists and is not being built from
    // the file.
    if (BGroup* group = CurrentGroup(); group != nullptr && m_presetProgram == -1) {
        group->AdaptFilterModSettings();
        group->InsertModIdxFX();
        group->InsertAutObjIdxFX();
        group->PurgeXRefModulators();
        group->AdaptWrongArpModDirection();
        group->AdaptLoFiDownsampleRatePreV2();
        for (int m = 0; m < BGroup::kNumExtMods; ++m) {
            const BParExternalMod* mod = group->extMods[m];
            // The check is made only for modulators that have a target and a real source: a zone
            // envelope, or an external one whose source is not none.
            if (mod != nullptr && mod->targetList.HasAnyTarget() &&
                (mod->kind == BParExternalMod::kindZoneEnvelope ||
                 (mod->kind == BParExternalMod::kindExternal && mod->source != BExternalModSource::none)))
                mod->CheckForFloorFlip();
        }
    }
    m_currentGroup = -1;
}

// Adds a zone to the group that the file names by index. The group must already exist in the
// program, and an index out of range drops the zone: m_currentZone stays -1.
void BPatchParser::CreateZone()
{
    if (m_checkOnly)
        return;
    m_currentZone = -1;
    m_zoneVersion = PopArgVersion();
    int groupIdx = PopArgInt();
    PopArgInt();
    // In an import the file's group number means nothing in the target program, so the target
    // group replaces it.
    if (m_targetGroup >= 0)
        groupIdx = m_targetGroup;
    BProgram* program = CurrentProgram();
    if (m_aborted || program == nullptr)
        return;
    if (groupIdx < 0 || groupIdx >= program->GetNumGroups())
        return;
    const int zoneIdx = program->AddZone(groupIdx, nullptr);
    // The zone becomes current only if the program really holds it under the returned index.
    if (program->GetZone(zoneIdx) != nullptr)
        m_currentZone = zoneIdx;
}

void BPatchParser::CloseZone()
{
    if (m_checkOnly)
        return;
    // A sample's file name is put on the progress object's list only when there is one and the
    // read was not aborted.
    if (!m_aborted && m_progress != nullptr) {
        if (BZone* zone = CurrentZone(); zone != nullptr && zone->GetSample() != nullptr) {
            zone->CheckLoops();
            m_progress->AddToDo(zone->GetSample()->fileName);
        }
    }
    m_zoneVersion = 0;
    m_currentZone = -1;
}

// Creates nothing: it makes the target set by ReadPreset current, so that the following elements
// write into it. A group of -1 means the preset belongs to the program or the multi.
void BPatchParser::CreatePreset()
{
    if (m_aborted)
        return;
    m_currentProgram = m_presetProgram;
    m_currentGroup = m_presetGroup;
    // Presets use this fixed program version; the one stored in the file is popped below and not
    // used.
    m_programVersion = 0xAE;
    PopArgVersion();
}
