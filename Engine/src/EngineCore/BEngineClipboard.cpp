// The engine's copy and paste commands for zones, groups, zone envelopes and samples: each fills a transient Clipboard
// from the engine's export images and puts it on the system clipboard, or takes it back and
// imports what it holds.

#include "Engine/EngineCore/BEngine.h"

#include "Core/BMessage.h"
#include "Core/BString.h"
#include "Engine/EngineCore/Clipboard.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Model/BZoneLevelEnv.h"
#include "Engine/Samples/BAutoEditSample.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleSettings.h"
#include "Engine/Samples/BZoneSampleUndo.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// The import result of an image that cannot be opened, also given when nothing is to paste.
constexpr int kNothingToPaste = 4;

// Shared lookup for the envelope commands. A null program, an unknown zone and an envelope index
// outside 0 to kNumLevelEnvs - 1 all give null, so callers need a single check. The result points
// into the zone's own array: it must not be freed and is good only as long as the zone is.
BZoneLevelEnv* envelopeOf(BProgram* program, int zoneIdx, int envIdx)
{
    BZone* zone = program != nullptr ? program->GetZone(zoneIdx) : nullptr;
    if (zone == nullptr || envIdx < 0 || envIdx >= BZone::kNumLevelEnvs)
        return nullptr;
    return &zone->levelEnvs[envIdx];
}

// Asks whether a sample of another format is to be pasted; true when it matches or the user agrees.
bool agreeToFormat(const BSample& pasted, const BSample& edited)
{
    // Depths are compared, not data types, so two types of the same bit depth raise no question.
    const int pastedBits = BSampleSettings::GetBitDepthFromSampleDataType(pasted.settings.dataType);
    const int editedBits = BSampleSettings::GetBitDepthFromSampleDataType(edited.settings.dataType);
    const bool bitsDiffer = pastedBits != editedBits;
    const bool rateDiffers = pasted.settings.sampleRate != edited.settings.sampleRate;
    if (!bitsDiffer && !rateDiffers)
        return true;
    BString text;
    // The int casts matter: %d takes an int from the variable arguments, whatever type the sample
    // rate is stored in.
    if (bitsDiffer && rateDiffers)
        text.Sprintf("The sample on the clipboard has %d bits at %d Hz, the edited sample %d bits at %d Hz.\n"
                     "Paste it anyway? Its frames are converted to %d bits without resampling.",
                     pastedBits, int(pasted.settings.sampleRate), editedBits, int(edited.settings.sampleRate), editedBits);
    else if (bitsDiffer)
        text.Sprintf("The sample on the clipboard has %d bits, the edited sample %d bits.\n"
                     "Paste it anyway? Its frames are converted to %d bits.",
                     pastedBits, editedBits, editedBits);
    else
        text.Sprintf("The sample on the clipboard has a sample rate of %d Hz, the edited sample %d Hz.\n"
                     "Paste it anyway? It is not resampled.",
                     int(pasted.settings.sampleRate), int(edited.settings.sampleRate));
    BMessage message;
    // Anything but the OK button counts as a refusal.
    return message.Show(text, BMessage::eIconQuestion, OV::GP::Message::eTypeOKCancel, OV::GP::Message::eButtonOK) ==
           OV::GP::Message::eButtonOK;
}

void showEditFailed(const char* text)
{
    BMessage message;
    message.Show(BString(text), BMessage::eIconWarning, OV::GP::Message::eTypeOK, OV::GP::Message::eButtonNone);
}

} // namespace

// A zoneIdx of 0 or more copies just that zone and ignores the selection; a negative one copies
// the program's selected zones in index order. False means that nothing was there to copy or that
// a step failed.
bool BEngine::IO_CopyZones(int programIdx, int zoneIdx)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return false;
    std::vector<int> zones;
    if (zoneIdx >= 0) {
        if (program->GetZone(zoneIdx) == nullptr)
            return false;
        zones.push_back(zoneIdx);
    } else {
        for (int z = 0; z < program->GetNumZones(); ++z)
            if (const BZone* zone = program->GetZone(z); zone != nullptr && zone->selected)
                zones.push_back(z);
    }
    if (zones.empty())
        return false;
    void* block = nullptr;
    const int size = IO_ExportZonesMem(programIdx, zones, &block, false);
    if (size <= 0 || block == nullptr)
        return false;
    Clipboard clipboard;
    // The order counts: the exported image is put into the transient object first, and only if
    // that succeeds does it go to the system clipboard.
    return clipboard.SetZones(block, unsigned(size)) && clipboard.CopyZones();
}

// Pastes into a group that must already exist, unlike IO_PasteGroups, which adds its own. The
// importer's result is passed on unchanged, so a caller that gets kNothingToPaste can't tell an
// empty clipboard from an image that would not open.
int BEngine::IO_PasteZones(int programIdx, int groupIdx)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr || program->GetGroup(groupIdx) == nullptr)
        return kNothingToPaste;
    Clipboard clipboard;
    if (!clipboard.PasteZones())
        return kNothingToPaste;
    return IO_ImportZonesMem(programIdx, groupIdx, clipboard.Zones().GetBlock(),
                             int(clipboard.Zones().GetBlockSize()), true);
}

// Puts one chunk per group selected in the group editor on the clipboard, in index order. A group
// whose export yields nothing is left out without stopping the others.
bool BEngine::IO_CopyGroups(int programIdx)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return false;
    Clipboard clipboard;
    for (int g = 0; g < program->GetNumGroups(); ++g) {
        const BGroup* group = program->GetGroup(g);
        if (group == nullptr || !group->selectedInGroupEditor)
            continue;
        void* image = nullptr;
        const int size = IO_ExportGroupMem(programIdx, g, &image, false);
        if (size > 0 && image != nullptr)
            clipboard.Groups().Append(GroupMemChunk::fromImage(image, size));
    }
    return clipboard.CopyGroups();
}

// Adds one new group for each chunk on the clipboard and imports the chunk into it; existing
// groups are not overwritten. Returns 0 on success, otherwise kNothingToPaste or the importer's
// own result.
int BEngine::IO_PasteGroups(int programIdx, bool withSamples)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return kNothingToPaste;
    Clipboard clipboard;
    if (!clipboard.PasteGroups() || clipboard.Groups().IsEmpty())
        return kNothingToPaste;
    // Taken only once there is something to paste, because a suspension stops voices and clears
    // effects. It lasts until the function returns, by whichever path, and so covers all groups
    // and the automation update.
    AutoSuspend suspend(this, AutoSuspend::SlotForProgram(programIdx));
    for (const GroupMemChunk& chunk : clipboard.Groups()) {
        const int target = IO_AddGroup(programIdx, -1, -1, true);
        if (target < 0)
            return kNothingToPaste;
        const int result = IO_ImportGroupMem(programIdx, target, chunk.image(), chunk.length(), true);
        if (result != 0)
            return result;
        if (!withSamples) {
            // The import brings the zones along, so a paste without samples removes those of the
            // new group again. The index stays put after a removal because later zones move down:
            // with zones 5 and 6 both in the group, removing 5 makes the old 6 the new 5.
            for (int z = 0; z < program->GetNumZones();) {
                const BZone* zone = program->GetZone(z);
                if (zone != nullptr && zone->groupIdx == target)
                    IO_RemoveZone(programIdx, z, false);
                else
                    ++z;
            }
        }
        if (BGroup* group = program->GetGroup(target))
            group->InitializeRouting();
    }
    UpdateAutomationEngine(AutoSuspend::SlotForProgram(programIdx));
    return 0;
}

// Copies the segments that lie in the half-open range from start to start + length, with positions
// relative to start. With start 500 and length 200, a segment at 650 is stored as 150 and one at
// 700 is left out.
bool BEngine::IO_ZLECopyRange(int programIdx, int zoneIdx, int envIdx, int start, int length)
{
    const BZoneLevelEnv* env = envelopeOf(GetProgram(programIdx), zoneIdx, envIdx);
    if (env == nullptr || length <= 0)
        return false;
    // Added in 64 bits, since start + length may exceed an int.
    const long long end = static_cast<long long>(start) + length;
    std::vector<BZoneLevelEnvSegment> range;
    for (int i = 0; i < env->GetNumSegments(); ++i) {
        BZoneLevelEnvSegment segment = env->GetSegments()[i];
        if (segment.position < start || segment.position >= end)
            continue;
        segment.position -= start;
        range.push_back(segment);
    }
    Clipboard clipboard;
    return clipboard.CopyZEnv(range);
}

// Lays the clipboard's segments over the envelope from position on, replacing what lies in their
// span. An envelope with a negative GetExtModIdx is refused.
bool BEngine::IO_ZLEPaste(int programIdx, int zoneIdx, int envIdx, int position)
{
    BZoneLevelEnv* env = envelopeOf(GetProgram(programIdx), zoneIdx, envIdx);
    if (env == nullptr || env->GetExtModIdx() < 0 || position < 0)
        return false;
    std::vector<BZoneLevelEnvSegment> pasted;
    Clipboard clipboard;
    if (!clipboard.PasteZEnv(pasted) || pasted.empty())
        return false;
    // Another program's item may hold anything: its segments are kept in order, spaced and
    // inside the sample's positions.
    std::vector<BZoneLevelEnvSegment> placed;
    for (BZoneLevelEnvSegment segment : pasted) {
        const long long at = static_cast<long long>(segment.position) + position;
        if (segment.position < 0 || at > std::numeric_limits<std::int32_t>::max())
            continue;
        // Measured against the last segment kept, so this also drops segments that are out of
        // order: after 1000 and 1050, one at 1020 lies below 1050 plus the spacing and is skipped.
        if (!placed.empty() && at < static_cast<long long>(placed.back().position) + BZoneLevelEnv::kMinSpacing)
            continue;
        segment.position = static_cast<std::int32_t>(at);
        placed.push_back(segment);
    }
    if (placed.empty())
        return false;
    // Existing segments survive only if they are at least kMinSpacing before the first pasted one
    // or after the last. Pasting at 1000 and 1100 drops everything between, as well as close
    // neighbours on both sides. Going before, pasted, after keeps the merged list sorted, and
    // 64-bit bounds keep the sums from overflowing near the top of the range.
    const long long first = placed.front().position;
    const long long last = placed.back().position;
    std::vector<BZoneLevelEnvSegment> merged;
    for (int i = 0; i < env->GetNumSegments(); ++i) {
        const BZoneLevelEnvSegment& segment = env->GetSegments()[i];
        if (segment.position <= first - BZoneLevelEnv::kMinSpacing)
            merged.push_back(segment);
    }
    merged.insert(merged.end(), placed.begin(), placed.end());
    for (int i = 0; i < env->GetNumSegments(); ++i) {
        const BZoneLevelEnvSegment& segment = env->GetSegments()[i];
        if (segment.position >= last + BZoneLevelEnv::kMinSpacing)
            merged.push_back(segment);
    }
    // The merged list is complete by now, so the suspension spans just the exchange.
    AutoSuspend suspend(this, AutoSuspend::SlotForProgram(programIdx));
    if (!env->SetEnv(merged.data(), static_cast<int>(merged.size())))
        return false;
    env->update = 1;
    return true;
}

bool BEngine::IO_CopyEditedSampleToClipBoard(int programIdx, int zoneIdx)
{
    BProgram* program = GetProgram(programIdx);
    BZone* zone = program != nullptr ? program->GetZone(zoneIdx) : nullptr;
    if (zone == nullptr || zone->GetSample() == nullptr)
        return false;
    Clipboard clipboard;
    return clipboard.CopySample(*zone->GetSample());
}

// Replaces the zone's selected frames with the clipboard's sample, or inserts it at the cursor
// when nothing is selected. The format question comes before the edit is opened, so a refusal
// leaves the sample untouched.
bool BEngine::IO_PasteToEditedSampleFromClipBoard(int programIdx, int zoneIdx, bool /*flag*/)
{
    BProgram* program = GetProgram(programIdx);
    BZone* zone = program != nullptr ? program->GetZone(zoneIdx) : nullptr;
    if (zone == nullptr || zone->GetSample() == nullptr)
        return false;
    // Always WAV, whatever the name: the clipboard carries the sample as a WAV file.
    BSample pasted{BFileName(), BSampleEnums::kFormatWAV};
    Clipboard clipboard;
    if (!clipboard.PasteSample(pasted) || pasted.settings.numFrames <= 0)
        return false;
    if (!agreeToFormat(pasted, *zone->GetSample()))
        return false;

    // Declared outside the block because edit keeps its address: the flag is read once after
    // construction and again after edit has been destroyed at the closing brace, when the outcome
    // of the exchange is known.
    bool ok = false;
    std::int32_t at = 0;
    {
        BAutoEditSample edit(this, programIdx, zoneIdx, &ok);
        BSample* sample = edit.GetSample();
        if (!ok || sample == nullptr)
            return false; // the editable copy was declined or could not be made; it said why
        const std::int32_t frames = sample->settings.numFrames;
        // Selection and cursor are clamped to the sample's real length. With 1000 frames and a
        // selection of 300 from 900, at is 900 and replaced is 100; without a selection, replaced
        // is 0 and the paste is a pure insertion.
        at = std::clamp(zone->selectionLength > 0 ? zone->selectionStart : zone->selectionCursor, 0, frames);
        const std::int32_t replaced = std::clamp(zone->selectionLength, 0, frames - at);
        int result = sample->DeleteSection(at, replaced);
        if (result == BSampleEnums::kOk)
            result = sample->InsertSample(at, &pasted);
        if (result != BSampleEnums::kOk) {
            // Cleared before the return so that edit, which still holds the pointer, finds the
            // failure when it is destroyed.
            ok = false;
            showEditFailed(result == BSampleEnums::kErrNoMemory ? "Not enough memory to paste the sample."
                                                                : "Could not perform editing. Write protected?");
            return false;
        }
        // A replacement is recorded as two steps, the removed frames as a negative count and then
        // the inserted ones: 100 frames replaced by 40 at 900 gives 900, -100, 900, 40.
        if (replaced > 0)
            edit.SetUndo(BZoneSampleUndo::kPaste, at, -replaced, at, pasted.settings.numFrames);
        else
            edit.SetUndo(BZoneSampleUndo::kPaste, at, pasted.settings.numFrames);
    }
    if (!ok) { // the edited copy could not be written or taken over
        showEditFailed("Could not perform editing. Write protected?");
        return false;
    }
    // The zone may have been rebuilt while its sample was exchanged.
    if (BZone* z = program->GetZone(zoneIdx)) {
        // The pasted frames become the selection, so pasting again straight away replaces them
        // instead of adding a second copy.
        z->selectionStart = at;
        z->selectionLength = pasted.settings.numFrames;
        z->selectionCursor = at;
    }
    return true;
}
