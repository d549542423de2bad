// The version-2 reader's operations: opening the file or image, the header checks, the body and
// the parse, undoing a partial load and the completion by mode.
#include "Engine/StoredForms/BT2PatchParser.h"

#include "Core/BFile.h"
#include "Core/BFileCompressed.h"
#include "Core/BMessage.h"
#include "Core/BOptions.h"
#include "Core/BPatchHeaderV42.h"
#include "Core/BString.h"
#include "Core/Monolith/BMonolith.h"
#include "Database/TagT2Patch.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BOutputConfigurationFile.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Samples/BMissingSamples.h"
#include "Engine/Serialization/OVSSoundInfo.h"
#include "Engine/Support/QGLProgressDialogFrontend.h"
#include "SoundConverter/SoundInfo.h"
#include "gp/Message.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Copying with memcpy lets a field stand at any offset, such as 10 or 46, which are not multiples
// of four, without a misaligned read. The value comes out in the machine's own order, so a swapped
// header must be put right first. There is no bounds check: the caller must have four bytes at the
// offset.
std::uint32_t LoadU32(const unsigned char* bytes, std::size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, bytes + at, sizeof v);
    return v;
}

std::uint16_t LoadU16(const unsigned char* bytes, std::size_t at)
{
    std::uint16_t v = 0;
    std::memcpy(&v, bytes + at, sizeof v);
    return v;
}

// Header fields the reader uses, in the machine's order once swapped.
constexpr std::size_t kBodyLengthAt = 4;
constexpr std::size_t kSecondMagicAt = 10;
constexpr std::size_t kFileTypeAt = 14;
constexpr std::size_t kWriterVersionAt = 16;
constexpr std::size_t kInstrumentCountAt = 36;
constexpr std::size_t kRequiredVersionAt = 46;

// Progress kinds of the front end.
constexpr int kProgressCheck = 1;
constexpr int kProgressSearching = 21;
// The writer version up to which the background-loading progress kinds apply.
constexpr std::uint32_t kLastOldProgressWriter = 0x040008FF;

// The file type each mode needs; -1 accepts any.
int FileTypeFor(int mode)
{
    // The two group modes share one file type, since they differ only in what is kept of the
    // target group, not in the file. A mode without a case here gives -1, and CheckHeader then
    // skips its type test.
    switch (mode) {
    case BT2PatchParser::kModeMulti:
        return 0;
    case BT2PatchParser::kModeBank:
        return 2;
    case BT2PatchParser::kModeInstrument:
        return 1;
    case BT2PatchParser::kModeGroup:
    case BT2PatchParser::kModeGroupKeepRouting:
        return 4;
    case BT2PatchParser::kModeZones:
        return 5;
    case BT2PatchParser::kModePreset:
        return 3;
    default:
        return -1;
    }
}

// Reverses the four bytes, so 0x11223344 becomes 0x44332211. Applying it twice gives the value
// back.
std::uint32_t Swap32(std::uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

} // namespace

BT2PatchParser::BT2PatchParser() = default;
BT2PatchParser::BT2PatchParser(BEngine* engine) : m_engine(engine) {}
BT2PatchParser::~BT2PatchParser() = default;

// ---- the parse ---------------------------------------------------------------------------------

void BT2PatchParser::Prepare()
{
    // Puts the per-read state back so that one reader object can serve several reads. The mode,
    // the target indexes and the progress front end are not reset, so an entry point sets those it
    // needs after this call, never before. The string pool opened at the end is released by
    // CleanUp, which is why the early returns of the entry points call it too.
    m_addToMulti = false;
    m_slotOffset = 0;
    m_slotOverflow = false;
    m_libraryId = 0;
    m_unsupported = false;
    m_aborted = false;
    m_outputIndex = -1;
    m_currentProgram = m_currentGroup = m_currentZone = m_currentContainer = -1;
    m_lineNumber = 1;
    m_fileName = BFileName();
    // The context stack starts with a single 0, so Context(0) has an answer before anything is
    // pushed.
    m_context.assign(1, 0);
    m_loadSamples = false;
    m_checkOnly = false;
    m_reportMissingFiles = true;
    m_missingSamples = nullptr;
    m_sampleBytesRead = 0.0;
    m_programsRead = 0;
    m_progressValue = m_secondProgressValue = 0.0f;
    m_progressText.clear();
    m_progressString.clear();
    m_zonesRemoved = false;
    m_outputsOnly = false;
    m_presetSlot = m_presetBus = m_presetLocation = -1;
    m_errorMessage.clear();
    m_errorLine = 0;
    m_bodyLength = 0;
    OpenStringPool();
}

// The closing half of Prepare. It copes with a read that never got a file open, because the file
// is closed only when there is one. The header bytes and the last writer version are left as they
// are, so they can still be asked for after a probe.
void BT2PatchParser::CleanUp() noexcept
{
    ReleaseStringPool();
    m_context.clear();
    if (m_file) {
        m_file->Close();
        m_file.reset();
    }
}

int BT2PatchParser::RunParse()
{
    m_lineNumber = 1;
    RestartInput();
    // Errors reach the callers in two ways: through this result and through m_aborted, which
    // ParseError sets. The result is held back until the rest of the input has been skipped, so
    // the skip also happens after a failed parse.
    const int result = T2Patchparse(this);
    SkipRestOfInput();
    return result;
}

// Runs the grammar alone, with no header check, undo or completion. It resets only what the parse
// itself needs and leaves m_file open, so the caller keeps control of the input.
int BT2PatchParser::ParseText()
{
    m_lineNumber = 1;
    m_aborted = false;
    m_errorMessage.clear();
    m_errorLine = 0;
    m_context.assign(1, 0);
    OpenStringPool();
    const int result = RunParse();
    ReleaseStringPool();
    m_context.clear();
    return result;
}

int BT2PatchParser::LexerInput(char* buffer, int maxSize)
{
    if (!m_file || maxSize <= 0)
        return 0;
    const int got = m_file->Read(buffer, static_cast<unsigned>(maxSize));
    // Zero is the lexer's sign for end of input, so a failed read with a negative count ends the
    // text instead of being taken as a length.
    return got > 0 ? got : 0;
}

void BT2PatchParser::NewLineNotify() {}

std::string BT2PatchParser::ParseErrorText(int line, const char* message)
{
    char text[512];
    // snprintf cuts the text to the buffer, at most 511 characters and the terminator, so a long
    // parser message cannot run over the end.
    std::snprintf(text, sizeof text, "ERROR parsing input file at line %d:\r<%s>.\rThe patch is corrupt, loading will be aborted.",
                  line, message != nullptr ? message : "");
    return text;
}

void BT2PatchParser::ParseError(const char* message)
{
    // Only the first error is stored, since later ones are often just its consequences. The line
    // is tested as well as the text because a null or empty message stores an empty string; line
    // counting starts at 1, so a non-zero line still marks the error as recorded.
    if (m_errorMessage.empty() && m_errorLine == 0) {
        m_errorMessage = message != nullptr ? message : "";
        m_errorLine = m_lineNumber;
    }
    // A reader without an engine only parses (tests of the grammar); a read shows the message.
    if (m_engine != nullptr)
        BMessage().Show(BString(ParseErrorText(m_lineNumber, message).c_str()), BMessage::eIconCritical,
                        OV::GP::Message::eTypeOK, OV::GP::Message::eButtonNone);
    // ReadPatchInt looks at this flag after the parse to choose between undo and completion, so it
    // must be set even when there is no engine to show a message.
    m_aborted = true;
}

void BT2PatchParser::SetContext(std::int32_t context) { m_context.push_back(context); }

void BT2PatchParser::LeaveContext()
{
    if (!m_context.empty())
        m_context.pop_back();
}

std::int32_t BT2PatchParser::Context(std::size_t depth) const noexcept
{
    // Depth counts from the innermost level outwards. With the stack 0, 3, 4, 7, Context(0) is 7,
    // Context(2) is 3, Context(3) is 0 and Context(4) is -1. The comparison with size() comes
    // first, so the subtraction cannot wrap, even on an empty stack.
    return depth < m_context.size() ? m_context[m_context.size() - 1 - depth] : -1;
}

// ---- opening -----------------------------------------------------------------------------------

bool BT2PatchParser::OpenFile(const BFileName& file)
{
    m_fileName = file;
    auto compressed = std::make_unique<BFileCompressed>();
    if (compressed->Open(file, false, false, 0) != BFile::kOk || !compressed->IsOpen())
        return false;
    // m_file takes over the file only once it is open, so a failed open leaves no half-made file
    // behind for CleanUp or the lexer.
    m_file = std::move(compressed);
    return true;
}

bool BT2PatchParser::OpenMemory(const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return false;
    auto memory = std::make_unique<BFileCompressedMem>();
    if (memory->OpenMem(const_cast<void*>(data), size, false) != 0)
        return false;
    m_file = std::move(memory);
    return true;
}

// ---- entry points ------------------------------------------------------------------------------

int BT2PatchParser::ReadPatch(const BFileName& file, int mode, int targetProgram, int targetGroup,
                              QGLProgressDialogFrontend* progress, bool loadSamples, bool addToMulti)
{
    Prepare();
    m_mode = mode;
    m_targetProgram = targetProgram;
    m_targetGroup = targetGroup;
    m_progress = progress;
    m_loadSamples = loadSamples;
    m_addToMulti = addToMulti;
    BBank* bank = m_engine != nullptr ? m_engine->GetBank() : nullptr;
    if (bank == nullptr) {
        CleanUp();
        return kCannotOpen;
    }
    if (m_addToMulti) {
        // Looks from the top for the highest slot in use, because the added multi goes behind it
        // as one block. If slot 3 is the last one filled, the offset is 4; in an empty bank,
        // highest stays -1 and the offset is 0. Gaps lower down are not used, so a filled last
        // slot means there is no room.
        int highest = -1;
        for (int s = BBank::kNumSlots - 1; s >= 0; --s) {
            const BProgramContainer* slot = bank->GetSlot(s);
            if (slot != nullptr && slot->kind != BProgramContainer::kEmpty) {
                highest = s;
                break;
            }
        }
        if (highest == BBank::kNumSlots - 1) {
            CleanUp();
            return kMultiDoesNotFit;
        }
        m_slotOffset = highest + 1;
    }
    if (m_progress != nullptr) {
        // This read's header has not been loaded yet, so the version compared here is the one left
        // by the last header check on this object, for instance by ProbeHeader.
        const bool old = m_lastWriterVersion <= kLastOldProgressWriter && BOptions::loadSamplesInBackground;
        const int type = mode == kModeBank ? (old ? 5 : 4) : mode == kModeMulti ? (old ? 7 : 6) : (old ? 3 : 2);
        m_progress->SetProgressType(type);
    }
    if (!OpenFile(file)) {
        CleanUp();
        return kCannotOpen;
    }
    const int result = ReadPatchInt();
    CleanUp();
    // An overflow of the slots outranks the result of the read, so a parse that ended with kOk is
    // still reported as not fitting.
    return m_slotOverflow ? kMultiDoesNotFit : result;
}

int BT2PatchParser::ReadPatchFromMemory(const void* data, int size, QGLProgressDialogFrontend* progress, int mode,
                                        int targetProgram, int targetGroup)
{
    Prepare();
    m_mode = mode;
    m_targetProgram = targetProgram;
    m_targetGroup = targetGroup;
    m_progress = progress;
    if (m_progress != nullptr)
        m_progress->SetProgressType(mode == kModeBank ? 4 : mode == kModeMulti ? 6 : 2);
    if (m_engine == nullptr || m_engine->GetBank() == nullptr || !OpenMemory(data, size)) {
        CleanUp();
        return kCannotOpen;
    }
    const int result = ReadPatchInt();
    CleanUp();
    return result;
}

int BT2PatchParser::CheckForSamples(const BFileName& file, BMissingSamples& missing, bool reportMissingFiles,
                                    QGLProgressDialogFrontend* progress)
{
    Prepare();
    // In check mode ReadPatchInt looks up no target group, undoes nothing and completes nothing.
    // Missing samples are collected in the caller's object, which is held by pointer and must
    // outlive the call.
    m_mode = kModeCheck;
    m_checkOnly = true;
    m_reportMissingFiles = reportMissingFiles;
    m_missingSamples = &missing;
    m_progress = progress;
    if (m_progress != nullptr)
        m_progress->SetProgressType(kProgressCheck);
    if (!OpenFile(file)) {
        CleanUp();
        return kCannotOpen;
    }
    const int result = ReadPatchInt();
    CleanUp();
    return result;
}

int BT2PatchParser::CheckForSamplesMem(const void* data, int size, BMissingSamples& missing,
                                       QGLProgressDialogFrontend* progress)
{
    Prepare();
    m_mode = kModeCheck;
    m_checkOnly = true;
    m_reportMissingFiles = true;
    m_missingSamples = &missing;
    m_targetProgram = -1;
    m_progress = progress;
    if (m_progress != nullptr) {
        m_progress->SetProgressType(kProgressSearching);
        m_progressValue = 0.0f;
        m_progressText = "searching...";
        const char* text = m_progressText.c_str();
        m_progress->SetState(&m_progressValue, &text, 1);
    }
    if (!OpenMemory(data, size)) {
        CleanUp();
        return kCannotOpen;
    }
    const int result = ReadPatchInt();
    CleanUp();
    return result;
}

int BT2PatchParser::ReadPreset(const BFileName& file, int targetProgram, int targetGroup, int presetSlot,
                               int presetType, int presetBus, int presetLocation)
{
    Prepare();
    m_mode = kModePreset;
    m_presetSlot = presetSlot;
    m_presetBus = presetBus;
    m_presetLocation = presetLocation;
    m_targetProgram = targetProgram;
    m_targetGroup = targetGroup;
    m_progress = nullptr;
    BBank* bank = m_engine != nullptr ? m_engine->GetBank() : nullptr;
    if (bank == nullptr) {
        CleanUp();
        return kCannotOpen;
    }

    // Seeds the context stack so that Context() answers during the parse as if the enclosing
    // levels had already been entered. This must follow Prepare, which cuts the stack back to a
    // single 0. For program 2, group 0 and type 0 the stack becomes 0, 3, 4, 7; for program -1, no
    // group and type 8 it becomes 0, 1, 19.
    SetContext(targetProgram < 0 ? 1 : 3);
    if (targetGroup >= 0) {
        SetContext(4);
        if (presetType == 0) {
            SetContext(7);
        } else if (presetType == 2) {
            SetContext(10);
        } else if (presetType == 5) {
            SetContext(7);
            m_presetSlot = -1;
        }
    } else if (targetProgram < 0 && presetType == 8) {
        SetContext(19);
    } else if (targetProgram >= BEngine::kNumProgramIndexes && presetType == 0) {
        SetContext(20);
        // Program indexes from kNumProgramIndexes upwards address outputs here: kNumProgramIndexes
        // + 1 gives output index 1. No program exists under such an index, so the update after the
        // read goes to the bank instead.
        m_outputIndex = targetProgram - BEngine::kNumProgramIndexes;
    } else {
        // Types 5 and 6 take the same contexts as 0 and 1 but clear the slot to -1, overriding the
        // one the caller passed.
        switch (presetType) {
        case 0:
            SetContext(8);
            break;
        case 1:
            SetContext(9);
            break;
        case 5:
            SetContext(8);
            m_presetSlot = -1;
            break;
        case 6:
            SetContext(9);
            m_presetSlot = -1;
            break;
        case 7:
            SetContext(19);
            break;
        default:
            break;
        }
    }
    m_currentProgram = targetProgram;
    m_currentGroup = targetGroup;
    if (!OpenFile(file)) {
        CleanUp();
        return kCannotOpen;
    }
    const int result = ReadPatchInt();
    CleanUp();
    if (m_unsupported)
        return kUnsupportedPresetEffect;

    // The templates are refreshed at the level the preset went into: the bank for a target outside
    // the program range, otherwise the program, or just the group if one was given. GetProgram and
    // GetGroup may return null, and then nothing is refreshed.
    if (targetProgram < 0 || targetProgram >= BEngine::kNumProgramIndexes) {
        bank->UpdateTemplates(true, false, false, -1, -1, true);
    } else if (BProgram* program = m_engine->GetProgram(targetProgram)) {
        if (targetGroup < 0) {
            if (presetLocation == 20)
                program->UpdateTemplatesMFX(true, false, false, -1);
            else
                program->UpdateTemplatesIFX(true, false, false, -1, false);
            program->UpdateTemplatesSFX(true, false, false, -1);
        } else if (BGroup* group = program->GetGroup(targetGroup)) {
            group->UpdateTemplates(true, true, false, false);
        }
    }
    return result;
}

bool BT2PatchParser::ReadOutputConfiguration(const BFileName& file)
{
    Prepare();
    m_mode = kModeMulti;
    m_outputsOnly = true;
    BBank* bank = m_engine != nullptr ? m_engine->GetBank() : nullptr;
    if (bank == nullptr) {
        CleanUp();
        return false;
    }
    // The reset comes before the file is opened, so a failed open or a wrong header leaves the
    // configuration reset, not as it was before the call.
    bank->outputConfiguration.ResetParameters();
    if (!OpenFile(file)) {
        CleanUp();
        return false;
    }
    unsigned char head[8] = {};
    if (m_file->Read_raw(head, sizeof head) != static_cast<int>(sizeof head)) {
        CleanUp();
        return false;
    }
    std::uint32_t magic = LoadU32(head, 0);
    std::uint32_t version = LoadU32(head, 4);
    // The magic number also tells the byte order. If it matches only after swapping, the file was
    // written in the other order and the version has to be swapped with it before the two are
    // compared.
    if (Swap32(magic) == kOutputConfMagic) {
        magic = Swap32(magic);
        version = Swap32(version);
    }
    if (magic != kOutputConfMagic || version != kOutputConfVersion) {
        CleanUp();
        return false;
    }
    // The eight bytes read above are already consumed, so the parse starts right behind them.
    // Context 1 is pushed on top of the initial 0.
    SetContext(1);
    {
        BBackgroundLoader::AutoSuspendBGL backgroundLoading;
        RunParse();
    }
    CleanUp();
    return true;
}

// ---- the common read ---------------------------------------------------------------------------

int BT2PatchParser::ProbeHeader(const BFileName& file, int mode)
{
    // Checks the header and closes the file again without parsing, so no engine is needed.
    // Afterwards InstrumentCount and the stored writer version describe the probed file.
    Prepare();
    m_mode = mode;
    const int result = OpenFile(file) ? CheckHeader() : kCannotOpen;
    CleanUp();
    return result;
}

int BT2PatchParser::ProbeHeaderMem(const void* data, int size, int mode)
{
    Prepare();
    m_mode = mode;
    const int result = OpenMemory(data, size) ? CheckHeader() : kCannotOpen;
    CleanUp();
    return result;
}

// Fills m_header from the start of the open file and returns the first check that fails. The order
// matters: the bytes are swapped before any field is read, and the second magic number is tested
// first, since without it the other fields mean nothing. The hash is compared only for writers
// from kFirstHashedWriter on. A short read returns before the stored writer version is changed.
int BT2PatchParser::CheckHeader()
{
    unsigned char* h = m_header.bytes;
    std::memset(h, 0, BPatchHeaderV2::kSize);
    const int got = m_file->Read_raw(h, BPatchHeaderV2::kSize);
    if (got != static_cast<int>(BPatchHeaderV2::kSize))
        return kCannotOpen;
    m_byteOrder = 1;
    if (m_header.IsByteSwapped()) {
        m_header.SwapByteOrder();
        m_byteOrder = 2;
    }
    const std::uint32_t writer = LoadU32(h, kWriterVersionAt);
    m_lastWriterVersion = writer;

    // The header checks; after any of them the completion touches nothing.
    int headerResult = kOk;
    if (LoadU32(h, kSecondMagicAt) != kSecondMagic)
        headerResult = kCannotOpen;
    else if (writer >= kFirstHashedWriter && m_header.CalcCurHashSum() != m_header.GetHash())
        headerResult = kHashMismatch;
    else if (writer < kOldestReadableWriter)
        headerResult = kWriterTooOld;
    else if (LoadU32(h, kRequiredVersionAt) > BPatchHeaderV42::GetCurAppVersion())
        headerResult = kNeedsNewerApplication;
    else if (FileTypeFor(m_mode) >= 0 && LoadU16(h, kFileTypeAt) != FileTypeFor(m_mode))
        headerResult = kWrongFileType;
    return headerResult;
}

// The read shared by the entry points that load or check a patch: header, target, body, parse,
// then undo or completion. A rejected header or a missing target group returns before the parse,
// so neither undo nor completion runs and the engine's contents stay untouched.
int BT2PatchParser::ReadPatchInt()
{
    const int headerResult = CheckHeader();
    if (headerResult != kOk)
        return headerResult;
    const unsigned char* h = m_header.bytes;

    if (InGroupModes() && !Checking()) {
        BProgram* program = m_engine->GetProgram(m_targetProgram);
        BGroup* group = program != nullptr ? program->GetGroup(m_targetGroup) : nullptr;
        // The target must exist: everything a group or zone list holds goes into it.
        if (group == nullptr)
            return kAborted;
        // Zones that the parse appends get indexes from this count on, which is how Complete finds
        // them later. It must be taken before the parse.
        m_zonesBefore = program->GetNumZones();
        if (m_mode == kModeGroup || m_mode == kModeGroupKeepRouting) {
            // Saved before the parse, since the group that is read goes into this same target.
            m_keptSolo = group->soloed;
            m_keptMute = group->muted;
            if (m_mode == kModeGroupKeepRouting) {
                m_keptMidiChannel = group->midiChannel;
                m_keptOutput = group->output;
            }
        }
    }

    // The body: whole into memory when its length is known.
    m_bodyLength = LoadU32(h, kBodyLengthAt);
    std::unique_ptr<BFileCompressed> patchFile;
    if (m_bodyLength != 0) {
        std::vector<unsigned char> body;
        // The length comes from the file, so it is compared with the bytes that are left before
        // the buffer is sized. A damaged length then cannot cause a huge allocation. The limit of
        // 0x7FFFFFFF is there because the size is later passed as an int. With a length of zero
        // this block is skipped and the parser reads straight from the open file.
        const std::int64_t available = m_file->GetLength() - m_file->Tell();
        if (available < static_cast<std::int64_t>(m_bodyLength) || m_bodyLength > 0x7FFFFFFFu) {
            Abort();
        } else {
            body.resize(m_bodyLength);
            if (m_file->Read_raw(body.data(), m_bodyLength) != static_cast<int>(m_bodyLength))
                Abort();
        }
        if (!m_aborted) {
            auto memory = std::make_unique<BFileCompressedMem>();
            if (memory->OpenMem(body.data(), static_cast<int>(body.size()), false) != 0) {
                Abort();
            } else {
                // The patch file is set aside while the lexer reads from the memory image through
                // m_file. It is put back after the parse, so that CleanUp closes the right one.
                patchFile = std::move(m_file);
                m_file = std::move(memory);
            }
        }
    }

    if (!m_aborted) {
        // This object lives until the end of the block, so it covers the parse and the cache reset
        // but not the undo or completion that follow.
        BBackgroundLoader::AutoSuspendBGL backgroundLoading;
        RunParse();
        BMonolith::Monolith::ResetTimestampCache();
    }

    if (patchFile) {
        m_file->Close();
        m_file = std::move(patchFile);
    }

    if (m_aborted) {
        if (!Checking())
            UndoPartialLoad();
        return kAborted;
    }
    Complete(true);
    return kOk;
}

unsigned BT2PatchParser::InstrumentCount() const noexcept { return LoadU16(m_header.bytes, kInstrumentCountAt); }

void BT2PatchParser::UndoPartialLoad()
{
    // The null tests below matter because a parse can stop before the program or group exists. A
    // multi that is being added is not reset, since that would also hit the slots filled before
    // the read. Zone lists and presets have no case here.
    BBank* bank = m_engine->GetBank();
    switch (m_mode) {
    case kModeMulti:
        if (!m_addToMulti)
            bank->ResetParameters();
        break;
    case kModeBank:
        if (bank->GetSlot(m_targetProgram) != nullptr)
            m_engine->IO_RemoveProgramContainer(m_targetProgram);
        break;
    case kModeInstrument:
        if (m_engine->GetProgram(m_targetProgram) != nullptr)
            m_engine->IO_RemoveProgram(m_targetProgram);
        break;
    case kModeGroup:
    case kModeGroupKeepRouting:
        if (BProgram* program = m_engine->GetProgram(m_targetProgram)) {
            if (program->GetGroup(m_targetGroup) != nullptr)
                program->RemoveGroup(m_targetGroup);
        }
        break;
    default:
        break;
    }
}

void BT2PatchParser::Complete(bool headerAccepted)
{
    if (!headerAccepted || Checking())
        return;
    switch (m_mode) {
    case kModeMulti:
    case kModeInstrument:
        // The sound info is found by its distance from the start of the file, header size plus
        // body length, so it can be looked up only when the length is known.
        if (m_bodyLength != 0)
            ReadSoundInfo();
        break;
    case kModeGroup:
    case kModeGroupKeepRouting:
        if (BProgram* program = m_engine->GetProgram(m_targetProgram)) {
            // The morph group indexes that came with the file do not refer to groups of this
            // program, so each zone of the loaded group is set to -1 before the program checks its
            // morph references.
            for (int z = 0; z < program->GetNumZones(); ++z)
                if (BZone* zone = program->GetZone(z); zone != nullptr && zone->groupIdx == m_targetGroup)
                    zone->morphGroupIdx = -1;
            program->CheckMorphMapRefs();
        }
        break;
    case kModeZones:
        if (BProgram* program = m_engine->GetProgram(m_targetProgram))
            for (int z = m_zonesBefore; z < program->GetNumZones(); ++z)
                if (BZone* zone = program->GetZone(z))
                    zone->morphGroupIdx = -1;
        break;
    default:
        break;
    }
}

void BT2PatchParser::ReadSoundInfo()
{
    // The block stands behind the body, as raw bytes: it is read through a plain file (the
    // compressed file's Read would inflate it). A memory image carries none that is read here.
    if (m_fileName.IsEmpty())
        return;
    BFile plain;
    if (plain.Open(m_fileName, false, false, 0) != BFile::kOk || !plain.IsOpen())
        return;
    // The sum is formed in 64 bits, so a body length near the 2 GB limit does not overflow when
    // the header size is added.
    plain.Seek(static_cast<std::int64_t>(BPatchHeaderV2::kSize) + m_bodyLength, false);
    OV::SND::SoundInfo legacy;
    const bool found = TagT2Patch::readSoundInfoChunk(plain, legacy) == 0;
    plain.Close();
    if (!found)
        return;
    OV::SOUND::SoundInfo2* target = nullptr;
    if (m_mode == kModeMulti)
        target = &m_engine->GetBank()->soundInfo;
    else if (BProgram* program = m_engine->GetProgram(m_targetProgram))
        target = &program->soundInfo;
    if (target == nullptr)
        return;
    // The name the read gave stays when the block names none.
    const std::string name = target->m_strName;
    if (OVS::convertSndInfo(m_libraryId, legacy, *target) && target->m_strName.empty())
        target->m_strName = name;
}

// ---- output-configuration files ----------------------------------------------------------------

namespace {

bool ReadTextOutputConfiguration(BEngine& engine, const BFileName& file)
{
    // Each call gets its own reader, so loading an output configuration does not disturb the state
    // of a reader that is in use elsewhere.
    BT2PatchParser reader(&engine);
    return reader.ReadOutputConfiguration(file);
}

// The output-configuration load reaches the text form through this hook, installed before main
// (the hook is constant-initialised, so it is there before any dynamic initialiser runs).
const bool kTextOutputConfigurationReaderInstalled = [] {
    // The constant exists for the sake of its initialiser, which sets the hook as a side effect;
    // its value carries no information.
    BOutputConfigurationFile::container.readText = &ReadTextOutputConfiguration;
    return true;
}();

} // namespace
