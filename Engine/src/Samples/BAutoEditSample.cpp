// Destructive editing of a zone's sample: the working copy an editing command changes, the
// editable WAV copy of a file that cannot be changed in place, and the zone's loops and markers
// following an edit.
#include "Engine/Samples/BAutoEditSample.h"

#include "Core/BFile.h"
#include "Core/BFolder.h"
#include "Core/BMessage.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Samples/BSampleSettings.h"
#include "Engine/Model/BZone.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace {

constexpr int kMinFrames = BZone::kMinPlayFrames;

BString displayName(const BFileName& name) { return BString(name.FormatNiceUC(false, BFileName::kStylePosix).c_str()); }

void showCouldNotWrite(const BFileName& name)
{
    BString text;
    text.Sprintf("Could not write %s", displayName(name).c_str());
    BMessage message;
    message.Show(text, BMessage::eIconInformation, OV::GP::Message::eTypeOK, OV::GP::Message::eButtonNone);
}

void markEditedCopy(BSample& sample) noexcept
{
    sample.flags |= BSample::kFlagEditedCopy;
    sample.modified = true;
}

// `name` with the extension "wav"; a name some file already uses is replaced by a unique one
// beside it, so that writing the copy never destroys a file (a WAV next to a compressed file of
// the same stem, or the source itself when it already ends in ".wav"). Empty when there is none.
BFileName unusedWavName(BFileName name)
{
    // An empty name is the failure signal that CreateEditableSampleFile tests for.
    if (!name.ExchangeExtension("wav", 0))
        return BFileName();
    return BFile::PathExists(name) ? BFile::GetUniqueReplacementFileName(name) : name;
}

} // namespace

// ---- editable copy ---------------------------------------------------------------------------

bool BSamplePool::CreateEditableSampleFile(BZone& zone)
{
    BSample* old = zone.GetSample();
    if (old == nullptr)
        return false;
    {
        BString text;
        text.Sprintf("%s can not be edited directly.\n%s will now create an editable copy of the sample",
                     displayName(old->fileName).c_str(), BEngine::GetApplicationName());
        BMessage message;
        // Any answer other than 0 counts as a refusal and leaves the zone as it was.
        if (message.Show(text, BMessage::eIconWarning, OV::GP::Message::eTypeOKCancel,
                         OV::GP::Message::eButtonNone) != 0)
            return false;
    }

    const unsigned type = old->fileName.GetPathType();
    BFileName copy = old->fileName;
    // A sample inside a monolith or container has no folder of its own to write to, so the copy
    // goes beside the enclosing file: kick.aif inside /lib/kit.bin becomes /lib/kick.wav if that
    // name is free.
    if (type == BFileName::kPathInMonolith || type == BFileName::kPathInContainer) {
        copy = old->fileName.GetContainerFileOrDevice().GetPathOnly();
        copy.Concat(old->fileName.GetFileNameWithoutPath());
    }
    copy = unusedWavName(copy);
    if (copy.IsEmpty()) {
        showCouldNotWrite(old->fileName);
        return false;
    }
    // The zone still holds its old sample here, so a failed write changes nothing in it.
    if (old->WriteSampleWAV(copy, 0, nullptr) != BSampleEnums::kOk) {
        showCouldNotWrite(copy);
        return false;
    }

    // The copy streams the window the old sample streamed and keeps its analyses.
    BSampleSettings settings(old->settings.dfdPreloadBytes, old->settings.dfdStartFrame);
    int analyses = 0;
    old->saveMetaInfoMarkers(analyses);

    // The file name, streaming settings and analyses have all been taken from the old sample by
    // now; old must not be used after the zone lets go of it.
    ClearSample(zone);
    if (!LoadSample(zone, copy, settings, false, nullptr, nullptr, nullptr) || zone.GetSample() == nullptr) {
        showCouldNotWrite(copy);
        return false;
    }
    BSample* fresh = zone.GetSample();
    if (analyses != 0) {
        fresh->setSaveMetaInfoMarkers(analyses);
        fresh->CalcMetaInfo();
    }
    markEditedCopy(*fresh);
    BEngine::AddDispensibleFileOrFolder(copy, 0);
    return true;
}

// ---- the edit ------------------------------------------------------------------------------

BAutoEditSample::BAutoEditSample(BEngine* engine, int programIdx, int zoneIdx, bool* success)
    : m_engine(engine), m_programIdx(programIdx), m_zoneIdx(zoneIdx), m_success(success != nullptr ? success : &m_ownFlag)
{
    *m_success = true;
    // The constructor prepares m_sample for the caller to edit, and the destructor commits it if
    // the success flag is still true. Clearing the flag in between abandons the edit. A flag
    // passed in by the caller must outlive this object, because the destructor reads and may write
    // it.
    BZone* z = zone();
    if (z == nullptr || z->GetSample() == nullptr) {
        *m_success = false;
        return;
    }
    const BSample* current = z->GetSample();
    // Only an ordinary file that is not block coded is edited as it stands; anything else is first
    // replaced in the zone by a WAV copy.
    const bool inPlace = !BSampleEnums::IsBlockCoded(current->settings.dataType) &&
                         current->fileName.GetPathType() == BFileName::kPathOrdinary;
    if (!inPlace) {
        // The zone is detached from its sample on the way: no voice may read it meanwhile.
        BEngine::AutoSuspend suspend(m_engine, BEngine::AutoSuspend::SlotForProgram(m_programIdx));
        if (!BSamplePool::CreateEditableSampleFile(*z)) {
            *m_success = false;
            return;
        }
    }
    // The sample is fetched from the zone again because the step above may have replaced it,
    // leaving current stale. Loading a separate BSample keeps the edit away from the one the zone
    // plays.
    m_sample = std::make_unique<BSample>(z->GetSample()->fileName, BSampleEnums::kFormatUnknown);
    if (m_sample->LoadSample(false, nullptr, nullptr) != BSampleEnums::kOk) {
        m_sample.reset();
        *m_success = false;
    }
}

BAutoEditSample::~BAutoEditSample()
{
    if (!*m_success)
        return;
    // Looked up afresh, since the zone or its sample may have gone while the caller was editing.
    BZone* z = zone();
    if (z == nullptr || z->GetSample() == nullptr || m_sample == nullptr) {
        *m_success = false;
        return;
    }
    complete(*z);
}

BZone* BAutoEditSample::zone() const noexcept
{
    BProgram* program = m_engine != nullptr ? m_engine->GetProgram(m_programIdx) : nullptr;
    return program != nullptr ? program->GetZone(m_zoneIdx) : nullptr;
}

// Commits the edit: writes m_sample to a new file, adapts the loops and play range, then moves the
// zone to that file. Each failure clears the success flag and returns.
void BAutoEditSample::complete(BZone& z)
{
    // The first undoable edit also records the original state, so this must come before the zone
    // changes file.
    if (m_undoKind != BZoneSampleUndo::kNone && z.sampleUndo == nullptr) {
        z.sampleUndo = new BZoneSampleUndo(m_engine, m_programIdx, m_zoneIdx);
        z.sampleUndo->AddEntry(BZoneSampleUndo::kOriginal, 0, 0, 0, 0);
    }

    const BFileName current = z.GetSample()->fileName;
    // The source name survives a chain of edits: the first edit of a.wav stores "a.wav" in the new
    // sample, and the second edit reads it from there instead of using the intermediate file's
    // name.
    const BFileName source = z.GetSample()->editSourceName.IsEmpty() ? current : z.GetSample()->editSourceName;
    BFileName target = current;
    // A unique name is requested even if the current file is already a WAV, so the zone's present
    // file remains available for the fallback below.
    if (!target.ExchangeExtension("wav", 0) ||
        (target = BFile::GetUniqueReplacementFileName(target)).IsEmpty()) {
        *m_success = false;
        return;
    }

    const BFileName folder = target.GetPathOnly();
    if (!BFile::PathExists(folder)) {
        if (BFolder::Create(folder, false) != 0) {
            *m_success = false;
            return;
        }
        BEngine::AddDispensibleFileOrFolder(folder, 2);
    }

    {
        // The auxiliary cache may hold blocks of the file the copy came from.
        std::lock_guard<platform::RecursiveMutex> lock(BSample::auxPCMCacheCritSect);
        BSample::auxPCMCache.Invalidate();
    }
    if (m_sample->WriteSampleWAV(target, 0, nullptr) != BSampleEnums::kOk) {
        *m_success = false;
        return;
    }

    // Kept so that a failed exchange can put the zone back as it was.
    BLoopSet savedLoops;
    savedLoops.CopyData(z.loops);
    const std::int32_t savedStart = z.sampleStart;
    const std::int32_t savedEnd = z.sampleEnd;
    // This has to run before the exchange, because the adaptation takes the zone's frame count as
    // the length before the edit. The second change works on loops the first has already moved, so
    // the two calls cannot be swapped.
    if (m_first.change != 0)
        z.AfterEditAdaptLoopsAndMarkers(m_first.position, m_first.change);
    if (m_second.change != 0)
        z.AfterEditAdaptLoopsAndMarkers(m_second.position, m_second.change);

    // Non-zero means failure: the zone returns to its previous file, and the saved loops and play
    // range replace the adapted ones.
    if (m_engine->IO_ExchangeSample(m_programIdx, m_zoneIdx, target, true, false) != 0) {
        m_engine->IO_ExchangeSample(m_programIdx, m_zoneIdx, current, true, false);
        z.loops.CopyData(savedLoops);
        z.SetSampleStart(savedStart);
        z.SetSampleEnd(savedEnd);
        *m_success = false;
        return;
    }

    BSample* edited = z.GetSample();
    edited->editSourceName = source.GetFileNameWithoutPath();
    if (m_undoKind != BZoneSampleUndo::kNone) {
        z.sampleUndo->AddEntry(m_undoKind, m_first.position, m_first.change, m_second.position, m_second.change);
        // sampleEnd is an offset from the sample's end, so 0 and 0 play the whole cropped sample.
        if (m_undoKind == BZoneSampleUndo::kCrop) {
            z.SetSampleStart(0);
            z.SetSampleEnd(0);
        }
    }
    // Tested after the crop reset, so a crop that moves the start from 5000 to 0 also triggers the
    // reload.
    if (edited->IsStreamedFromDisk() && z.sampleStart != savedStart) {
        BEngine::AutoSuspend suspend(m_engine, BEngine::AutoSuspend::SlotForProgram(m_programIdx));
        m_engine->IO_ReloadStreamingSamples(target, m_programIdx);
    }
    markEditedCopy(*edited);
    BEngine::AddDispensibleFileOrFolder(target, 0);
    m_engine->ClearWaveFormCache();
}

// ---- loops and markers across an edit ------------------------------------------------------

void BZone::AfterEditAdaptLoopsAndMarkers(int position, int change)
{
    // A positive change inserts that many frames at position; a negative one removes them from
    // position onward.
    if (change == 0)
        return;
    // 64-bit: a removal's range end P - m must not overflow.
    const std::int64_t p = position;
    const std::int64_t m = change;
    const std::int64_t rangeEnd = p - m; // removals only
    // A point inside the removed range is first moved to the range's end, so the shift by m lands
    // it on p. With p = 1000 and m = -200, 1050 becomes 1200 and then 1000.
    const auto intoRangeEnd = [&](std::int64_t x) { return m < 0 && x >= p && x < rangeEnd ? rangeEnd : x; };

    for (int i = 0; i < BLoopSet::kNumLoops; ++i) {
        BLoop& loop = *loops.GetLoop(i);
        if (loop.GetLoopMode() <= BLoop::eLoopOneShot)
            continue;
        std::int64_t start = loop.loopStart;
        std::int64_t end = start + loop.loopLength;
        if (m < 0) {
            start = intoRangeEnd(start);
            if (start >= p)
                start += m;
            end = intoRangeEnd(end);
            if (end >= p)
                end += m;
        } else {
            // Inserting exactly at the loop's end lengthens the loop: 100..200 with 50 frames
            // inserted at 200 becomes 100..250. Inserting at its start moves the whole loop to
            // 150..250.
            if (end >= p)
                end += m;
            if (start >= p)
                start += m;
        }
        // A loop lying wholly in the removed range collapses to no length and is switched off,
        // keeping its old start and length.
        if (end == start) {
            loop.SetLoopMode(BLoop::eLoopOff);
        } else {
            loop.loopStart = static_cast<std::int32_t>(start);
            loop.loopLength = static_cast<std::int32_t>(end - start);
        }
        loop.loopStart2 = loop.loopStart;
        loop.loopLength2 = loop.loopLength;
    }

    const std::int64_t frames = GetSampleFrames();
    const std::int64_t oldEnd = frames + sampleEnd;
    std::int64_t start = intoRangeEnd(sampleStart);
    std::int64_t end = intoRangeEnd(oldEnd);
    // Strictly greater, unlike the loops: frames inserted exactly at the play start become part of
    // what is played.
    if (start > p)
        start += m;
    if (end >= p)
        end += m;
    std::int64_t newStart = 0;
    std::int64_t newEnd = 0;
    // The removal swallowed the whole play range, so the window is rebuilt from the start of the
    // sample.
    if (start == end) {
        newStart = oldEnd <= kMinFrames ? oldEnd - kMinFrames : 0;
        newEnd = frames < newStart + kMinFrames ? newStart + kMinFrames - frames : 0;
    } else {
        newStart = std::max<std::int64_t>(start, 0);
        if (newStart > oldEnd - kMinFrames)
            newStart = oldEnd - kMinFrames;
        // Turns the end back into an offset from the new length, frames + m. With 10000 frames,
        // sampleEnd -500 and 200 frames removed at 1000, the end goes from 9500 to 9300 and the
        // offset stays -500.
        newEnd = std::min<std::int64_t>(end - m - frames, 0);
        if (frames + m + newEnd < newStart + kMinFrames)
            newEnd = newStart + kMinFrames - (frames + m);
    }
    // The corrections above can put the start before the sample or the end past it (a short or
    // emptied range); playback reads only frames inside the sample.
    newStart = std::max<std::int64_t>(newStart, 0);
    newEnd = std::min<std::int64_t>(newEnd, 0);
    // If the window is still too short, the end stays put and the start moves back, at most to 0;
    // a sample shorter than kMinFrames therefore keeps a shorter window.
    if (const std::int64_t last = frames + m + newEnd; last - newStart < kMinFrames)
        newStart = std::max<std::int64_t>(last - kMinFrames, 0);
    SetSampleStart(static_cast<std::int32_t>(newStart));
    SetSampleEnd(static_cast<std::int32_t>(newEnd));
}
