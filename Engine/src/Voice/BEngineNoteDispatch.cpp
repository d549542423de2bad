// Voice dispatch: a due note event runs the note callbacks of its instrument's scripts and starts
// voices in the zones of its key; the queries scripts use to know which slots and groups an event
// reaches.

#include "Engine/EngineCore/BEngine.h"

#include "Core/BOptions.h"
#include "Engine/Model/BBank.h"
#include "Engine/Modulation/BExternalModSource.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Voice/BNoteOnLookupTable.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"
#include "Engine/Misc/BContMod.h"
#include "Engine/Misc/BExtMod.h"
#include "Engine/Machine/BMachineBase.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Script/BScriptParser.h"
#include "gp/SharedAudioObjectBase.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <bit>
#include <cstring>

namespace {

constexpr int kTimeMachinePro = 9;
constexpr int kPlaybackModeStartRangeLimited = 4;

// A channel setting accepts channel index `channel`: the group's own one when 0 or more (0 omni),
// else the slot's (0 or less omni).
bool groupAcceptsChannel(const BGroup& group, int slotSetting, int channel) noexcept
{
    // Settings count channels from 1 and the index from 0, so a group set to 3 accepts index 2.
    // Once the group has a setting of its own, the slot's is not consulted.
    if (group.midiChannel >= 0)
        return group.midiChannel == 0 || group.midiChannel == channel + 1;
    return slotSetting <= 0 || slotSetting == channel + 1;
}

} // namespace

// ---- random sources --------------------------------------------------------------------------------

float BEngine::RandomUnipolar(std::uint32_t seed) noexcept
{
    // Exponent of 1.0: the 23 mantissa bits give [1, 2).
    return std::bit_cast<float>(0x3F800000u | (seed & 0x007FFFFFu)) - 1.0f;
}

// Mantissa bits of 0 give -1, 0x400000 gives exactly 0, and the largest mantissa stays just under
// 1, so the range is [-1, 1).
float BEngine::RandomBipolar(std::uint32_t seed) noexcept
{
    // Exponent of 2.0: [2, 4).
    return std::bit_cast<float>(0x40000000u | (seed & 0x007FFFFFu)) - 3.0f;
}

// ---- small members ---------------------------------------------------------------------------------

void BEngine::PurgedSampleTouched(int slot) noexcept
{
    // The total counts the touch even when the slot has no bit in the set below.
    purgedSampleTouches.fetch_add(1, std::memory_order_relaxed);
    if (slot < 0 || slot >= 64)
        return;
    // Two 32-bit words cover 64 slots: slot 40 sets bit 8 of word 1. The atomic OR keeps bits that
    // other threads set at the same time.
    purgedSampleSlots[slot / 32].fetch_or(1u << (slot % 32), std::memory_order_relaxed);
}

// ---- note-on -----------------------------------------------------------------------------------------

void BEngine::NoteOn(BNoteEvent* event)
{
    // An ignoreMark of 0 or more means the event is to be ignored. The same test follows each
    // script callback, because a script can set the mark while the note is being handled.
    if (event == nullptr || event->ignoreMark >= 0 || bank == nullptr)
        return;
    const int programIdx = event->program;
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return;
    const int slot = programIdx / kProgramsPerSlot;
    BProgramContainer* container = GetContainer(slot);
    if (container == nullptr || bank->slotFlags[slot].effectiveMute != 0)
        return;

    // The note as it came in, kept apart because the scripts below may change event->note. Key
    // state, glide, age and the scripts' key-down state use this one; zone selection reads the
    // event again after the callbacks.
    const int startNote = event->note;
    if (startNote >= 0 && startNote < 128 &&
        (bank->keyboardProgramIdx == -1 || bank->keyboardProgramIdx == programIdx)) {
        // A script note may come without its own velocity yet (-1).
        playedKeyState[startNote].velocity = static_cast<std::uint8_t>(std::clamp(event->velocity, 0, 127));
        playedKeyState[startNote].released = 0;
    }
    // After notes 60 and 64, previousKey is 60 and lastKey 64. The very first note fills both,
    // which makes its glide distance zero.
    if (startNote >= 0) {
        // A glide reads the distance of the last two notes.
        if (container->lastKey >= 0) {
            container->previousKey = container->lastKey;
            container->lastKey = startNote;
        } else {
            container->previousKey = container->lastKey = startNote;
        }
    }
    // A suspended container stops here, after key state and glide history are updated but before
    // scripts run or voices start.
    if (container->suspendCount.load(std::memory_order_acquire) > 0)
        return;
    // A value of 2, set further down when a zone's audio is not loaded, must not be lowered to 1
    // by the next note.
    if (container->midiActivity != 2)
        container->midiActivity = 1;

    // Only an event that no script slot created starts with all groups allowed; a script's note
    // keeps the group restrictions it arrives with.
    if (event->scriptSlot == -1)
        event->disallowedGroups.reset();
    event->flags |= BNoteEvent::kSounding;
    // The age starts at minus the event's frame offset: a time of 102400 is frame 100 and gives
    // -100.
    if (startNote >= 0 && startNote < 128)
        noteAge[startNote] = -static_cast<std::int32_t>(static_cast<std::uint32_t>(event->time) / 1024u);

    // A script's note goes only to the slots after its creator, so a script cannot trigger itself
    // again: slot 2 leads to slot 3, and -1 leads to slot 0.
    const int firstScript = std::max(event->scriptSlot + 1, 0);
    // Key-down is set in all the later parsers before the first callback runs, so each callback
    // sees the same key state. Bypassed scripts are updated too. A note whose note-off is already
    // done is left out.
    if ((event->flags & BNoteEvent::kNoteOffDone) == 0 && startNote >= 0) {
        for (int s = firstScript; s < BProgram::kNumScriptSlots; ++s)
            if (BScriptParser* parser = program->GetScriptParser(s))
                parser->SetKeyDown(startNote, true);
    }

    // For a script's note, poolSlot still holds the parent's slot, so it has to be read before the
    // next statement overwrites it with the event's own. ClonePolyVars needs both, the parent's as
    // source and the event's as destination.
    const int parentSlot = event->scriptSlot >= 0 ? event->poolSlot : -1;
    event->poolSlot = BDoubleChainedArray<BNoteEvent>::PoolIndex(event);

    for (int s = firstScript; s < BProgram::kNumScriptSlots; ++s) {
        BScriptParser* parser = program->GetScriptParser(s);
        if (parser == nullptr || program->scriptPars[s].bypass)
            continue;
        parser->ClonePolyVars(parentSlot, event->poolSlot);
        parser->RunCallback(BScriptParser::kOnNote, event);
        // A callback that marks the event as ignored ends the whole dispatch: later scripts do not
        // see the note and no voice starts.
        if (event->ignoreMark >= 0)
            return;
    }

    // Scripts have had their turn, so these are the values that select zones. They stay fixed from
    // here on, while the event's own fields are overwritten and restored for each zone in the loop
    // below.
    const int note = event->note;
    const int velocity = event->velocity;
    if (note >= 0 && (note < program->lowKey || note > program->highKey))
        return;
    if (velocity >= 0) {
        const auto byte = static_cast<std::uint8_t>(velocity);
        if (byte < program->lowVelocity || byte > program->highVelocity)
            return;
    }

    const int slotSetting = bank->midiChannels[slot];
    if (note >= 0) {
        // Counted ahead of the zone tests, so a group counts the note even if none of its zones
        // plays it. Groups numbered kNumGroups or higher have no bit in disallowedGroups and so
        // cannot be disallowed.
        for (int g = 0; g < program->GetNumGroups(); ++g) {
            BGroup* group = program->GetGroup(g);
            if (group == nullptr || (g < BNoteEvent::kNumGroups && event->disallowedGroups.test(g)))
                continue;
            if (groupAcceptsChannel(*group, slotSetting, event->channel))
                group->CountNoteOn(note);
        }
    }

    // Acts only when the note-off has already been handled. Clearing kSounding also takes the
    // event out of the root search below, which accepts sounding parents only.
    const auto releaseKey = [&] {
        if ((event->flags & BNoteEvent::kNoteOffDone) == 0)
            return;
        event->flags &= static_cast<std::uint8_t>(~BNoteEvent::kSounding);
        if (note >= 0 && note < 128)
            playedKeyState[note].released = 1;
    };
    // The use ends on every exit, handing the table over when a writer waits for it.
    OV::GP::SharedAudioObjectUse<BNoteOnLookupTable> table(program->noteOnLookupTable);
    if (!table) {
        // An instrument without a table has no zone for any note.
        releaseKey();
        return;
    }
    // A note runs over its key's zones; a note-less event from the first key's list to the end of
    // the table, so over every zone of every key.
    BNoteOnLookupTable::ZoneRun run = table->Run(note);
    if (run.Empty()) {
        releaseKey();
        return;
    }
    // A note-less event runs over a zone once for each key it maps; a velocity-less one is taken
    // at most once per zone as well, so the set starts empty for both.
    const bool takesFromZone = note < 0 || velocity < 0;
    if (takesFromZone)
        dispatchedZones.reset();

    // Each test below drops the zone and moves on to the next one. The order matters for
    // dispatchedZones: a zone is marked as taken only once it has passed all the filters.
    for (int zoneIdx = 0; run.Next(zoneIdx);) {
        BZone* zone = program->GetZone(zoneIdx);
        if (zone == nullptr)
            continue;
        const int groupIdx = zone->groupIdx;
        BGroup* group = program->GetGroup(groupIdx);
        if (group == nullptr)
            continue;
        if (groupIdx < BNoteEvent::kNumGroups && event->disallowedGroups.test(groupIdx)) {
            releaseKey();
            continue;
        }
        if (program->zoneSolo && !zone->selected)
            continue;
        // Both limits are inclusive, so velocity 64 plays a zone ending at 64 as well as one
        // starting there. An event without velocity skips the test.
        if (velocity >= 0 && (velocity < zone->lowVelocity || velocity > zone->highVelocity))
            continue;
        if (group->purged)
            continue;
        // Under group solo the group active in the editor sounds as well, even when it is not
        // selected.
        if (program->groupSolo && !group->selectedInGroupEditor && groupIdx != program->uiInfo.activeGroupIdx)
            continue;
        if (program->busSolo && group->output != BGroup::kInsertBusOutputBase + program->activeBusIdx)
            continue;
        // An event aimed at one group is matched by group index alone; the channel settings count
        // only for events without a target.
        if (event->group >= 0 ? groupIdx != event->group : !groupAcceptsChannel(*group, slotSetting, event->channel))
            continue;

        // -1 tells DispatchVoice that there is no root value, so its modulators use the event's
        // own note or velocity.
        int rootNote = -1;
        int rootVelocity = -1;
        if (takesFromZone) {
            // A zone index beyond the set cannot be tracked, so it is skipped rather than risk
            // starting the zone twice.
            if (zoneIdx < 0 || static_cast<std::size_t>(zoneIdx) >= dispatchedZones.size() ||
                dispatchedZones.test(static_cast<std::size_t>(zoneIdx)))
                continue;
            dispatchedZones.set(static_cast<std::size_t>(zoneIdx));
            // The root: follow parentId through the sounding notes, newest first.
            const BNoteEvent* root = event;
            // The hop count is bounded by the number of events, so a circular parent chain still
            // ends. A parent that is missing or no longer sounding ends the walk too, and the last
            // event reached is the root.
            for (int hops = noteEvents.Count(); root->parentId != 0 && hops > 0; --hops) {
                const BNoteEvent* parent = nullptr;
                for (const BNoteEvent* n = noteEvents.Last(); n != nullptr; n = BDoubleChainedArray<BNoteEvent>::Prev(n)) {
                    if (n->eventId == root->parentId && (n->flags & BNoteEvent::kSounding) != 0) {
                        parent = n;
                        break;
                    }
                }
                if (parent == nullptr || parent == root)
                    break;
                root = parent;
            }
            // Only the missing part is taken from the root: an event with a note but no velocity
            // gets a root velocity and keeps its own note.
            if (root != event) {
                if (note < 0)
                    rootNote = root->note;
                if (velocity < 0)
                    rootVelocity = root->velocity;
            }
        }
        // The voice needs a real note, so the event borrows one from the zone: root key 60 in a
        // zone from 48 to 72 gives 60, but in a zone from 72 to 84 it gives the low key, 72.
        if (note < 0)
            event->note = zone->rootKey >= zone->lowKey && zone->rootKey <= zone->highKey ? zone->rootKey : zone->lowKey;
        // The zone's top velocity stands in for the missing one, which is certain to lie in the
        // zone's range.
        if (velocity < 0)
            event->velocity = zone->highVelocity;

        // Unloaded audio does not stop the dispatch here; it is only reported through the activity
        // state and the touched-slot bits.
        const BSample* sample = zone->GetSample();
        if (sample != nullptr && !sample->IsAudioLoaded()) {
            container->midiActivity = 2;
            PurgedSampleTouched(slot);
        }
        if (DispatchVoice(programIdx, zoneIdx, event, rootNote, rootVelocity))
            ++event->voiceCount;
        // The borrowed values are taken back whether or not a voice started, so the event stays
        // note-less or velocity-less for its later readers.
        event->note = note;
        event->velocity = velocity;
    }
}

// ---- one voice -----------------------------------------------------------------------------------------

bool BEngine::DispatchVoice(int programIdx, int zoneIdx, BNoteEvent* event, int rootNote, int rootVelocity)
{
    BProgram* program = GetProgram(programIdx);
    BZone* zone = program != nullptr ? program->GetZone(zoneIdx) : nullptr;
    if (zone == nullptr || event == nullptr)
        return false;
    // The checks up to the voice's insertion change no list or count, so returning early needs no
    // undo.
    const int groupIdx = zone->groupIdx;
    BGroup* group = program->GetGroup(groupIdx);
    if (group == nullptr)
        return false;
    // The time machine pro plays only with the instrument's time-stretch budget; the count of its
    // free slots comes with the pro machine.
    if (group->srcMode.mode == kTimeMachinePro && program->tm3ResourceManager == nullptr)
        return false;

    // Note-driven external modulators take their value before the templates are copied.
    const int n = rootNote >= 0 ? rootNote : event->note;
    // Root values feed the modulators only; the voice itself is given the event's note and
    // velocity further down.
    const int v = rootVelocity >= 0 ? rootVelocity : event->velocity;
    // Values are written into the group's templates, which its voices share, so each dispatch
    // overwrites the last one's values. Blocks that are empty or bypassed, and sources not handled
    // here, leave their template as it was.
    for (int j = 0; j < BGroup::kNumExtMods; ++j) {
        const BParExternalMod* block = group->extMods.Get(j);
        if (block == nullptr || block->bypass)
            continue;
        auto* mod = dynamic_cast<BContMod*>(group->modTemplates[BGroup::kNumIntMods + j].object);
        if (mod == nullptr)
            continue;
        float value = 0.0f;
        switch (block->source) {
        case BExternalModSource::keyPosition:
            // Octaves from note 60: note 72 gives 1 and note 36 gives -2.
            value = static_cast<float>(n - 60) / 12.0f;
            break;
        case BExternalModSource::velocity:
            value = static_cast<float>(v) / 127.0f;
            break;
        case BExternalModSource::releaseTriggerCounter:
            if (group->releaseTrigger) {
                const auto t = static_cast<float>(group->releaseTriggerCounter);
                // With a group count of 10 and a key counter of 4 the value is 0.6, and a counter
                // of 12 is held at 0. A note outside 0 to 127 has no counter and gives the full 1.
                const float counter = event->note >= 0 && event->note < 128 ? releaseTriggerCounters[event->note] : 0.0f;
                // Only a positive count divides; any other counts as none.
                value = t > 0.0f ? std::max(0.0f, t - counter) / t : 1.0f;
            } else {
                value = 1.0f;
            }
            break;
        case BExternalModSource::constant:
            value = 1.0f;
            break;
        case BExternalModSource::randomUnipolar:
            // The seed advances on each use, so two random modulators of one note, or two zones it
            // starts, draw separate values.
            randomSeed = NextRandomSeed(randomSeed);
            value = RandomUnipolar(randomSeed);
            break;
        case BExternalModSource::randomBipolar:
            randomSeed = NextRandomSeed(randomSeed);
            value = RandomBipolar(randomSeed);
            break;
        default:
            continue;
        }
        mod->value = value;
        // The voices copy the source settled on the note's value, not on what it held before.
        if (auto* ext = dynamic_cast<BExtMod*>(mod))
            ext->SetHeld(value);
    }

    BVoice* voice = voices.Insert(nullptr);
    if (voice == nullptr)
        return false;
    voice->Reset();
    voice->program = program;
    voice->programIdx = programIdx;
    voice->group = group;
    voice->groupIdx = groupIdx;
    voice->zone = zone;
    voice->zoneIdx = zoneIdx;
    voice->noteEvent = event;
    voice->note = event->note;
    voice->velocity = event->velocity;
    voice->releaseVelocity = event->releaseVelocity;
    voice->eventId = event->eventId;
    voice->marks = event->marks;
    voice->voiceFlag = event->voiceFlag;
    // Event time is in 1/1024 frames, so 102400 starts the voice at frame 100.
    voice->startFrame = static_cast<std::uint32_t>(event->time) / 1024u;
    voice->noMachine = (event->flags & BNoteEvent::kNoPlaybackMachine) != 0;
    // The override is stored one higher than the output it names: 0 means none and leaves the
    // group's output, 3 selects output 2.
    SetVoiceOutput(voice, event->outputOverride - 1 >= 0 ? event->outputOverride - 1 : group->output);

    // The voice goes to the head of three linked lists, those of its program, its group and its
    // event. Each list has its own pair of links, and the old head must be pointed back at the
    // voice before the head is replaced.
    voice->programPrev = nullptr;
    voice->programNext = program->firstVoice;
    if (program->firstVoice != nullptr)
        program->firstVoice->programPrev = voice;
    program->firstVoice = voice;
    voice->groupPrev = nullptr;
    voice->groupNext = group->firstVoice;
    if (group->firstVoice != nullptr)
        group->firstVoice->groupPrev = voice;
    group->firstVoice = voice;
    voice->eventPrev = nullptr;
    voice->eventNext = event->firstVoice;
    if (event->firstVoice != nullptr)
        event->firstVoice->eventPrev = voice;
    event->firstVoice = voice;
    ++program->numVoices;
    ++group->numVoices;

    // A sample-start offset moves the zone's points for this voice only.
    const std::int32_t savedStart = zone->sampleStart;
    const std::int32_t savedEnd = zone->sampleEnd;
    const BSample* sample = zone->GetSample();
    // Rate and length are the loader's until the audio is published.
    if (event->sampleOffset > 0 && sample != nullptr && sample->IsAudioLoaded()) {
        // The offset is in microseconds: 500000 at a sample rate of 44100 is 22050 frames.
        const double t = static_cast<double>(sample->sampleRate) * static_cast<double>(event->sampleOffset) * 1e-6;
        // In the range-limited mode an offset that reaches the zone's modulation range is dropped
        // altogether, not shortened to fit.
        const bool applies = group->srcMode.mode != kPlaybackModeStartRangeLimited ||
                             static_cast<double>(zone->GetSampleStartModRange()) > t;
        if (applies) {
            const double length = static_cast<double>(sample->GetNumFrames(false));
            // A reversed group has its end point moved back by the offset, where a forward one has
            // its start moved on.
            if (group->reverse) {
                if (zone->sampleEnd + length - t > zone->sampleStart)
                    zone->sampleEnd = static_cast<std::int32_t>(zone->sampleEnd - t);
            } else if (zone->sampleEnd + length > zone->sampleStart + t) {
                zone->sampleStart = static_cast<std::int32_t>(zone->sampleStart + t);
            }
        }
    }
    // StartVoice runs only if the parameters were set. Both calls must come before the points are
    // restored, so that the moved points are in place for them.
    const bool prepared = SetVoiceParameters(voice, zoneIdx, programIdx) && StartVoice(voice);
    zone->sampleStart = savedStart;
    zone->sampleEnd = savedEnd;
    if (!prepared) {
        // Modulator templates would free their working buffers once the group has no voice left;
        // the buffers come with the modulators.
        UnlinkVoice(voice);
        // The voice has to leave the lists before its slot is given up, or their links would still
        // lead to it.
        voices.Remove(voice);
        return false;
    }

    // Limiting waits until the voice has started, so one that fails to start does not count
    // against the others.
    LimitVoices(voice);
    // Volume and tune are factors, while pan is added and held to the range: 0.8 plus 0.5 becomes
    // 1.
    voice->volume *= event->volume;
    voice->tuneFactor *= event->tune;
    voice->pan = std::clamp(voice->pan + event->pan, -1.0f, 1.0f);
    // The sign chooses the direction and the size is the time in milliseconds: -250 fades in over
    // 250 ms, 250 fades out over the same time. A fade-in lasts at least 1 ms. A voice that is
    // already ending keeps its state.
    if (event->fadeOut != 0.0f && voice->state != BVoice::kEnding) {
        if (event->fadeOut < 0.0f) {
            voice->state = BVoice::kFadingIn;
            voice->fadeMs = std::max(1.0f, -event->fadeOut);
            // A fade-in rises from silence; from the fresh voice's gain of 1 it would not sound.
            voice->fadeGain = 0.0f;
        } else {
            voice->state = BVoice::kFadingOut;
            voice->fadeMs = event->fadeOut;
            voice->endAfterFade = (event->flags & BNoteEvent::kEndVoicesAfterFade) != 0;
        }
    }
    // The pitch factor is turned into a step per output frame: a 44100 sample in an 88200 engine
    // halves it. Without a sample or a valid engine rate that step is left out, and the tunings
    // still apply.
    float ratio = voice->pitchFactor;
    if (voice->sample != nullptr && sampleRate > 0.0f)
        ratio *= static_cast<float>(voice->sample->sampleRate) / sampleRate * voice->sample->speedFactor;
    voice->pitchFactor = ratio * BOptions::masterTune * group->tune * program->tune * zone->zoneTune;
    SetDYX_IR_NewVoice(voice);
    return true;
}

// ---- voice interface -------------------------------------------------------------------------------

BVoice* BEngine::GetNewestVoice(int programIdx, int groupIdx)
{
    // The search runs from the back of the list, so the first match is the newest voice; null
    // means the group has none.
    for (BVoice* voice = voices.Last(); voice != nullptr; voice = BDoubleChainedArray<BVoice>::Prev(voice))
        if (voice->programIdx == programIdx && voice->groupIdx == groupIdx)
            return voice;
    return nullptr;
}

bool BEngine::GroupBeingEdited(int programIdx, int groupIdx)
{
    // Negative indices are refused first, so an index of -1 cannot match an editor field that also
    // holds -1.
    if (bank == nullptr || programIdx < 0 || programIdx != bank->uiInfo.editedProgramIdx)
        return false;
    const BProgram* program = GetProgram(programIdx);
    return program != nullptr && groupIdx >= 0 && groupIdx == program->uiInfo.activeGroupIdx;
}

// Prepares a voice's machine for playback: attaches the analysis data its kind reads, seeds its
// random source, picks the start position, then sets the speed ratio and resets it. The machine
// keeps pointers into the sample or zone, so these must outlive its use of them.
void BEngine::ResetMachine(BGroup* group, BVoice* voice)
{
    // A sample's analysis records are there once its audio is: without it nothing is attached
    // and the machine is left as it is.
    if (group == nullptr || voice == nullptr || voice->sample == nullptr || !voice->sample->IsAudioLoaded())
        return;
    BSoundObj* object = voice->objects[BVoice::kSourceSlot];
    BMachineBase* machine = object != nullptr ? object->AsMachine() : nullptr;
    if (machine == nullptr)
        return;
    // A classId of 0x0305 gives machine 3; a negative one falls back to the machine's sourceMode.
    BSample& sample = *voice->sample;
    // The kind code's second byte names the machine; a machine built outside a group has none.
    const int mode = machine->classId >= 0 ? (machine->classId >> 8) & 0xff : machine->sourceMode;
    switch (mode) {
    case BParSrcMode::srcToneMachine:
    case BParSrcMode::srcTimeMachine:
        machine->grainInfo = &sample.analysisRecords[BSample::kBaseCyclesRecord];
        break;
    case BParSrcMode::srcWavetable:
        machine->wavetableInfo = &sample.wavetableInfo;
        break;
    case BParSrcMode::srcBeatMachine:
        // This machine reads the data prepared for the zone, not the sample's records, and gets
        // null when the voice has no zone.
        machine->grainInfo = voice->zone != nullptr ? &voice->zone->preparedSampleInfo : nullptr;
        break;
    case BParSrcMode::srcTimeMachine2: {
        // The group's grain size picks one of the pitch-mark variants by index; a value out of
        // range falls back to record 0.
        const int size = group->srcMode.analysisGrainSize;
        machine->grainInfo = size >= 0 && size < BSample::kNumPitchMarkVariants
                                 ? &sample.analysisRecords[BSample::kFirstPitchMarksRecord + size]
                                 : &sample.analysisRecords[0];
        break;
    }
    default:
        machine->grainInfo = &sample.analysisRecords[0];
        break;
    }
    // Note 69 gives 440 Hz and note 81 gives 880; without key tracking each note gets 440.
    if (mode == BParSrcMode::srcToneMachine || mode == BParSrcMode::srcWavetable)
        voice->baseFrequency =
            group->keyTracking ? static_cast<float>(440.0 * std::exp2((voice->note - 69) / 12.0)) : 440.0f;

    // Copies of one template start their random sequences apart.
    static std::atomic<std::uint32_t> seeds{0};
    // The odd multiplier spreads consecutive counts far apart over 32 bits. The counter is static
    // and atomic, so engines on several threads can share it and still draw different counts.
    machine->SeedRandom((seeds.fetch_add(1, std::memory_order_relaxed) + 1u) * 0x9e3779b9u ^
                        static_cast<std::uint32_t>(voice->eventId));

    const float engineRate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    double start = voice->playbackPosition.AsDouble();
    double scale = 1.0;
    // Legato takes over the position of the first running voice in the same program whose machine
    // has the same classId. If there is none, the voice's own playback position stands.
    if (group->srcMode.legato && mode != BParSrcMode::srcBeatMachine) {
        for (BVoice* other = voices.First(); other != nullptr; other = BDoubleChainedArray<BVoice>::Next(other)) {
            if (other == voice || !other->active || !other->started || other->programIdx != voice->programIdx)
                continue;
            const BSoundObj* theirs = other->objects[BVoice::kSourceSlot];
            const BMachineBase* running = theirs != nullptr ? theirs->AsMachine() : nullptr;
            if (running == nullptr || running->classId != machine->classId)
                continue;
            // The voices' ages count the frames since their starts.
            start = running->GetCurTargetPos() + (static_cast<double>(other->age) - static_cast<double>(voice->age));
            if (mode == BParSrcMode::srcTimeMachinePro) {
                start = std::max(0.0, start);
                // Converts engine frames to sample frames, so 88200 over 44100 gives 2. The
                // voice's position gets the scaled value, while start stays unscaled because the
                // reset below multiplies it.
                scale = static_cast<double>(sample.sampleRate) / engineRate;
                voice->playbackPosition.SetFromDouble(start * scale);
            }
            break;
        }
    }
    machine->SetAddSpeedRatio(static_cast<double>(static_cast<float>(sample.sampleRate / static_cast<double>(engineRate))) *
                              sample.settings.tuneFactor);
    // The age difference can make the start negative, so it is held at 0. The scale is 1 unless
    // the legato branch changed it.
    machine->Reset(std::max(0.0, start) * scale);
}

void BEngine::SetDYX_IR_NewVoice(BVoice* voice)
{
    (void)voice;
}

// ---- what an event reaches ---------------------------------------------------------------------------

void BEngine::GetSlotsAffected(int channel, int& count, int* slots)
{
    // Set before the checks, so an early return reports no slots. The caller's array needs room
    // for kNumSlots entries, and the result is in ascending order.
    count = 0;
    if (bank == nullptr || slots == nullptr)
        return;
    std::uint64_t bit = 0;
    const bool channelValid = MIDIChannelBit(channel, bit);
    for (int s = 0; s < kNumSlots; ++s) {
        BProgramContainer* container = GetContainer(s);
        if (container == nullptr || container->kind == BProgramContainer::kEmpty)
            continue;
        // A container of the single kind has its program at index 0; the others are asked for the
        // one chosen by the latest program change.
        const BProgram* program = container->kind == BProgramContainer::kSingle
                                      ? container->GetProgram(0)
                                      : container->GetProgram(container->curProgramChangeNum.load(std::memory_order_relaxed));
        const int setting = bank->midiChannels[s];
        // Either match is enough. On channel index 4 a slot set to 2 fails by itself, but is still
        // reported if its program's mask has that channel's bit.
        const bool bySlot = setting <= 0 || setting == channel + 1;
        const bool byGroups = program != nullptr && channelValid && (program->midiChannelMask & bit) != 0;
        if (bySlot || byGroups)
            slots[count++] = s;
    }
}

// Collects the groups of the zones that match note and velocity, each once and in ascending order.
// Mute, solo, purge and disallowed groups are not considered, so the result can hold groups that
// NoteOn would skip. The array needs room for each distinct group.
void BEngine::GetGroupsAffected(int programIdx, int channel, int note, int velocity, int targetGroup, int& count,
                                int* groups)
{
    count = 0;
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr || groups == nullptr)
        return;
    OV::GP::SharedAudioObjectUse<BNoteOnLookupTable> table(program->noteOnLookupTable);
    if (!table)
        return;
    BNoteOnLookupTable::ZoneRun run = table->Run(note);
    for (int zoneIdx = 0; run.Next(zoneIdx);) {
        const BZone* zone = program->GetZone(zoneIdx);
        if (zone == nullptr)
            continue;
        const int groupIdx = zone->groupIdx;
        const BGroup* group = program->GetGroup(groupIdx);
        if (group == nullptr)
            continue;
        if (velocity >= 0 && (velocity < zone->lowVelocity || velocity > zone->highVelocity))
            continue;
        if (targetGroup >= 0 && groupIdx != targetGroup)
            continue;
        // Only a group channel above 0 can reject here; 0 and negative settings pass without a
        // look at the slot's. The test holds for a targeted group too, unlike in NoteOn.
        if (group->midiChannel > 0 && group->midiChannel != channel + 1)
            continue;
        // The list is kept sorted so that a binary search finds duplicates: adding 3 to 1, 4
        // shifts the 4 up and gives 1, 3, 4. The move must precede the store, and memmove is
        // needed because the ranges overlap.
        int* place = std::lower_bound(groups, groups + count, groupIdx);
        if (place != groups + count && *place == groupIdx)
            continue;
        std::memmove(place + 1, place, static_cast<std::size_t>(groups + count - place) * sizeof(int));
        *place = groupIdx;
        ++count;
    }
}
