// The main-thread executor of asynchronous script statements: the work a script may not do on
// the audio thread (loading and unloading patches, resets, purges, impulse responses, array and
// MIDI files, zone edits, effect types and engine parameters), and the outcome it reports back to
// the script's job.

#include "Engine/EngineCore/BEngine.h"

#include "Core/BContentResManager.h"
#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BResourceContainer.h"
#include "Core/BString.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/TSPAsyncStatement.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

using Tags = TSPAsyncStatement;

bool isSlot(int slot) noexcept
{
    return slot >= 0 && slot < BEngine::kNumSlots;
}

// A file a script names: old-style text in the separator style of scripts, with the display form
// of paths into monoliths made real.
BFileName scriptFile(const char* text)
{
    BFileName file;
    file.FromOldStylePath(BString(text), BFileName::kStylePosix);
    file.ResolveManualMonolithPath();
    return file;
}

// A script's own file names must be complete paths: a relative one would be looked up against
// the process's working folder, which belongs to no instrument.
bool existingAbsoluteFile(const BFileName& file)
{
    return !file.IsEmpty() && file.PathIsAbsolute() && BFile::PathExists(file);
}

bool liesBelow(const std::filesystem::path& item, const std::filesystem::path& folder)
{
    auto i = item.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++i)
        if (i == item.end() || *i != *f)
            return false;
    return true;
}

// The resource lookup folds ".." steps and refuses absolute names; a symbolic link inside a
// resource folder could still lead anywhere, so the file it found must really lie in one.
bool insideResourceFolders(const BContentResManager& resources, const BFileName& found)
{
    std::error_code error;
    const std::filesystem::path file = std::filesystem::canonical(found.getOSPath(), error);
    if (error)
        return false;
    for (const BFileName& base : resources.getResourceBasePaths()) {
        const std::filesystem::path folder = std::filesystem::canonical(base.getOSPath(), error);
        if (!error && liesBelow(file, folder))
            return true;
    }
    return false;
}

// Statements that report an outcome hand it to the audio thread, which releases the callbacks
// waiting for the job and completes its record for async_complete.
void report(BEngine& engine, const TSPAsyncStatement& s, bool status)
{
    engine.IO_CallScriptAsyncOut(s.jobId, status ? 1 : 0);
}

void loadPatch(BEngine& engine, const TSPAsyncStatement& s)
{
    BBank* bank = engine.GetBank();
    if (bank == nullptr)
        return;
    const int slot = s.b;
    BFileName file;
    if (s.c != 0) {
        if (bank->IsSlotInUse(slot)) {
            file = engine.IO_GetProgramSaveName(slot * BEngine::kProgramsPerSlot, true);
            if (!file.IsEmpty() && BFile::PathExists(file)) {
                for (int step = std::abs(s.c); step > 0 && !file.IsEmpty(); --step)
                    file = engine.IO_GetPrevOrNextPatch(file, s.c > 0);
            } else {
                file = BFileName();
            }
        }
    } else {
        file = scriptFile(s.text1);
    }
    file.ResolveManualMonolithPath();

    if (!existingAbsoluteFile(file)) {
        engine.IO_SetScriptMessage("patch file not found or not loadable");
        return;
    }
    if (!isSlot(slot))
        return;
    BEngine::AutoDisableTimerEvents timerEvents(&engine, true);
    std::array<std::int16_t, BBank::kNumSlots> channels{};
    for (int i = 0; i < BBank::kNumSlots; ++i)
        channels[static_cast<std::size_t>(i)] = bank->midiChannels[i];
    engine.LoadPatch(slot * BEngine::kProgramsPerSlot, -1, file, true, false, true, false, false, nullptr);
    // A script's load never moves a slot to another MIDI channel (a multi file replaces the
    // multi's own settings, so they are put back in whatever multi there is now).
    if (BBank* loaded = engine.GetBank())
        for (int i = 0; i < BBank::kNumSlots; ++i)
            loaded->midiChannels[i] = channels[static_cast<std::size_t>(i)];
}

bool loadImpulseResponse(BEngine& engine, const TSPAsyncStatement& s)
{
    BFileName file = scriptFile(s.text1);
    bool found = existingAbsoluteFile(file);
    if (!found && s.a >= 0 && s.a < BEngine::kNumProgramIndexes && s.text1[0] != '\0') {
        // A bare name is one of the instrument's own impulse responses.
        const BProgram* program = engine.GetProgram(s.a);
        const BContentResManager* resources = program != nullptr ? program->getContentResManager() : nullptr;
        if (resources != nullptr) {
            const BFileName resource = program->getResourcePath(BString(s.text1), bengine_consts::ResIrSample);
            if (!resource.IsEmpty() && BFile::PathExists(resource) && insideResourceFolders(*resources, resource)) {
                file = resource;
                found = true;
            }
        }
    }
    if (!found || !BFile::FileIsSample(file, true, 0, false))
        return false;
    return engine.IO_SetIRCImpulse(s.a, file, s.b, s.c) == BEngine::kOk;
}

void markEditorsChanged(BEngine& engine, int programIdx, bool mapping, bool sample)
{
    BProgram* program = engine.GetProgram(programIdx);
    if (program == nullptr)
        return;
    if (mapping)
        program->mappingEditorRefresh.store(true, std::memory_order_release);
    if (sample)
        program->sampleEditorRefresh.store(true, std::memory_order_release);
}

} // namespace

void BEngine::ExecuteAsyncTspStatement(const TSPAsyncStatement& s)
{
    // The instrument may have gone since the script queued the statement. Indexes from 8192 on
    // name output channels (their convolution effects), not instruments.
    if (s.a >= 0 && s.a < kNumProgramIndexes && GetProgram(s.a) == nullptr)
        return;

    const std::int32_t tag = s.tag;
    switch (tag) {
    case Tags::kTagVoiceLimit:
        report(*this, s, ScriptSetVoiceLimit(s.a, s.b, s.c));
        return;
    case Tags::kTagLoadPatch:
        loadPatch(*this, s);
        return;
    case Tags::kTagReset:
        // The suspension stops the voices and clears the effects; it ends at once.
        if (s.b == -1 || isSlot(s.b)) {
            AutoSuspend reset(this, s.b);
        }
        return;
    case Tags::kTagUnload: {
        AutoDisableTimerEvents timerEvents(this, true);
        if (s.b == -1)
            IO_RemoveBank();
        else if (bank != nullptr && bank->IsSlotInUse(s.b))
            IO_RemoveProgramContainer(s.b);
        return;
    }
    case Tags::kTagPurge: {
        const bool valid = s.b >= -1 && s.b <= 4095;
        if (valid)
            IO_PurgeUpdateSamples(s.a, true, 3);
        report(*this, s, valid);
        return;
    }
    case Tags::kTagNothing:
        return;
    case Tags::kTagSaveArray:
        IO_ScriptArrayToFile(s.a, s.b, s.text1, true, s.jobId, s.c, s.text2);
        return;
    case Tags::kTagLoadArray:
        IO_ScriptArrayToFile(s.a, s.b, s.text1[0] != '\0' ? s.text1 : nullptr, false, s.jobId, s.c,
                             s.text2[0] != '\0' ? s.text2 : nullptr);
        return;
    case Tags::kTagMidiFileBuffer:
        if (s.c != 0) {
            ScriptMidiFileReset(s.a, true);
            report(*this, s, true);
        } else {
            report(*this, s, ScriptMidiFileSetBufferSize(s.a, s.b, true));
        }
        return;
    case Tags::kTagZoneRefresh:
        UpdateMIDIInEngine(s.a, false, false);
        // The refresh carries a job only so that its record is taken; completing it gives the
        // record back, where an unanswered one would stay in the pool for good.
        report(*this, s, true);
        return;
    case Tags::kTagEffectType:
    case Tags::kTagFilterType:
    case Tags::kTagSendEffectType:
    case Tags::kTagEffectMode:
        report(*this, s, ScriptSetEngineEffect(s.a, s.tag, s.value.GetI(), s.b, s.c, s.d));
        return;
    case Tags::kTagImpulseResponse:
        report(*this, s, loadImpulseResponse(*this, s));
        return;
    case Tags::kTagLoadMidiFile:
        report(*this, s, ScriptInsertMidiFile(s.a, s.text1, s.b, s.c, s.d, true));
        return;
    case Tags::kTagSaveMidiFile:
        report(*this, s, IO_ExportMidiFile(s.a, scriptFile(s.text1), 0));
        return;
    case Tags::kTagZoneSample: {
        const bool done = AsyncHelpers::SetSample(*this, s.a, s.b, s.text1);
        markEditorsChanged(*this, s.a, true, true);
        report(*this, s, done);
        return;
    }
    case Tags::kTagZonePar: {
        const bool done = AsyncHelpers::SetZonePar(*this, s.a, s.b, s.c, s.value);
        markEditorsChanged(*this, s.a, true, true);
        report(*this, s, done);
        return;
    }
    case Tags::kTagLoopPar: {
        const bool done = AsyncHelpers::SetLoopPar(*this, s.a, s.b, s.c, s.d, s.value);
        markEditorsChanged(*this, s.a, false, true);
        report(*this, s, done);
        return;
    }
    default:
        break;
    }
    if (tag >= Tags::kFirstDetectionTag && tag <= Tags::kLastDetectionTag) {
        report(*this, s, AsyncHelpers::RunMIRDetection(*this, tag, s.a, s.c, s.option.value_or(-1), s.b, s.d, s.line));
        return;
    }
    IO_SetEnginePar(s.a, s.tag, s.representation, s.value, s.c, s.b, s.d, s.flag, false, true);
}
