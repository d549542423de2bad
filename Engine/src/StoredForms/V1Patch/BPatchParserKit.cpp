// Drum-sampler kits through the version-1 reader: the kit becomes one instrument, each sample slot
// a group and each layer of a slot a zone; the slot's envelopes, modulation rows, shaper and loop
// become the group's modulators, effect and zone loops.
#include "Engine/StoredForms/BPatchParser.h"

#include "Core/BFile.h"
#include "Core/BMessage.h"
#include "Core/BOptions.h"
#include "Core/BPrsParse.h"
#include "Core/BUnicode.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BMissingSamples.h"
#include "gp/Message.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int kProgramsPerSlot = BEngine::kProgramsPerSlot;
// The comparison against this value is inclusive, so a kit stored as 0x302 itself still brings up
// the warning.
constexpr std::uint16_t kUnsupportedKitVersion = 0x302;
constexpr const char* kUnsupportedKit = "WARNING: this patch is from an unsupported KETTLOR version!\rTry to import anyway?";
constexpr const char* kNoGroups = "ERROR: the loaded instrument contains no groups!\rcreating default group";
constexpr int kKitFileKind = 7;
constexpr int kStreamingMode = 4;
constexpr int kModRows = 6;

// Modulation target ids.
constexpr std::int32_t kTargetVolume = 2;
constexpr std::int32_t kTargetPitch = 6;
// Targets from this id upward are parameters of an envelope, and for them the target's object
// index names the internal modulator that holds the envelope.
constexpr std::int32_t kTargetEnvelopeFirst = 174;

// Maps a stored envelope step to a time on a steep power curve: 0 gives 0, and 127 gives about
// 4876 with the attack scale but about 19500 with the larger decay scale.
float EnvelopeTime(int v, double scale) { return static_cast<float>(std::pow(v * scale, 3.2)); }

// Turns a frequency ratio into a modulation intensity where three octaves are full scale: 1 gives
// 0, 2 gives about 0.33, 8 gives 1 and 0.125 gives -1. Ratios beyond that range are clamped.
float OctaveThirds(const char* text)
{
    const double x = BPrsParse::Double(text);
    // Zero and negative ratios have no logarithm, so they take the lowest intensity. Written as a
    // negation, the test also catches NaN.
    if (!(x > 0.0))
        return -1.0f;
    return static_cast<float>(std::clamp(std::log2(x) / 3.0, -1.0, 1.0));
}

// Puts a row back to its unused state, name included. Besides clearing the scratch rows it serves
// to drop a row whose source or destination code is unknown.
void ResetExternal(BParExternalMod& mod)
{
    mod.ResetParameters();
    mod.SetName("<none>");
}

// A row that a group would keep: a target with a destination, and a source.
bool ExternalInUse(const BParExternalMod& mod)
{
    // A zone-envelope row counts without a source, while an external row whose source is none is
    // treated as unused even if it has a target.
    return mod.targetList.HasAnyTarget() &&
           (mod.kind == BParExternalMod::kindZoneEnvelope ||
            (mod.kind == BParExternalMod::kindExternal && mod.source != BExternalModSource::none));
}

} // namespace

// Prepares the scratch state that a slot's attributes are collected in before CloseKettlorSlot
// copies it to the group. The arrays are allocated once and reused, so everything has to be reset
// here or settings of the previous slot would leak into the next one.
void BPatchParser::ResetSlotState()
{
    // Made with the first kit slot: most reads are of other kinds.
    if (!m_kitIntMods) {
        m_kitIntMods = std::make_unique<BParInternalMod[]>(BGroup::kNumIntMods);
        m_kitExtMods = std::make_unique<BParExternalMod[]>(BGroup::kNumExtMods);
        m_kitFX = std::make_unique<BParFX[]>(BGroup::kNumFX);
    }
    m_slot = SlotState{};
    for (int m = 0; m < BGroup::kNumIntMods; ++m)
        m_kitIntMods[m].ResetParameters();
    for (int m = 0; m < BGroup::kNumExtMods; ++m)
        ResetExternal(m_kitExtMods[m]);
    for (int f = 0; f < BGroup::kNumFX; ++f)
        m_kitFX[f].ResetParameters();
}

// Starts the kit's instrument in the target program. The current program stays -1 until the bank
// has delivered a usable one, so an early return leaves no program selected for the slots and
// layers that follow.
void BPatchParser::CreateKettlorProgram(int hasVolume)
{
    if (m_checkOnly || m_aborted)
        return;
    m_currentProgram = -1;
    BString volume("1.0f");
    // The order of the pops is fixed: version, then the volume if the kit has one, then the name.
    // Popping the volume when hasVolume is 0 would take the name in its place.
    const std::uint16_t version = PopArgVersion();
    if (hasVolume != 0)
        volume = PopArgString();
    const BString name = PopArgString();
    m_programVersion = version;
    if (version <= kUnsupportedKitVersion) {
        const int answer = BMessage().Show(BString(kUnsupportedKit), BMessage::eIconCritical,
                                           OV::GP::Message::eTypeOKCancel, OV::GP::Message::eButtonNone);
        // Cancel leaves the current program at -1, so nothing is reset in the bank. Any other
        // answer goes on with the import.
        if (answer == OV::GP::Message::eButtonCancel)
            return;
    }
    // No explicit target means program 0.
    const int programIdx = m_targetProgram == -1 ? 0 : m_targetProgram;
    if (m_engine == nullptr || programIdx < 0 || programIdx >= BEngine::kNumProgramIndexes)
        return;
    BBank& bank = *m_engine->GetBank();
    // The target program is emptied first, so the kit replaces what was there instead of adding
    // groups to it.
    if (bank.ResetProgram(programIdx) != BBank::Result::ok)
        return;
    BProgram* program = bank.GetProgram(programIdx);
    if (program == nullptr)
        return;
    m_currentProgram = programIdx;
    m_createdPrograms.push_back(programIdx);
    std::string precomposed;
    BUnicode::ConvertToPrecomposed(precomposed, name.c_str() != nullptr ? name.c_str() : "");
    program->name = precomposed;
    program->soundInfo.m_strName = precomposed;
    program->volume = BPrsParse::Float(volume.c_str() != nullptr ? volume.c_str() : "");
    m_currentGroup = -1;
}

// Adds a group for the slot and gathers the slot's attributes, partly in the group itself and
// partly in the scratch state. The list belongs to this method from the first line on, so it is
// freed on the early returns too.
void BPatchParser::CreateKettlorSlot(BPrsVTagList* list)
{
    std::unique_ptr<BPrsVTagList> owned(list);
    if (m_checkOnly || m_aborted)
        return;
    // The slot's integer argument is consumed but not used.
    PopArgInt();
    m_currentGroup = -1;
    BProgram* program = CurrentProgram();
    if (program == nullptr)
        return;
    const int groupIdx = program->AddGroup(-1, nullptr, true);
    BGroup* group = program->GetGroup(groupIdx);
    if (group == nullptr)
        return;
    m_currentGroup = groupIdx;
    if (BOptions::ActivateStreamingOnLoad(kKitFileKind))
        group->srcMode.mode = kStreamingMode;
    // Must run before the attributes are applied, since they write straight into the scratch
    // arrays allocated here.
    ResetSlotState();
    if (owned)
        for (const BPrsVTag& tag : *owned)
            ApplySlotAttribute(tag);

    // Checks the rows once all attributes are in, because source, destination and status are
    // separate tags and a row can't be judged while the list is still being read. A row with just
    // a source or just a target is made empty on both sides.
    for (int m = 0; m < BGroup::kNumExtMods; ++m) {
        BParExternalMod& mod = m_kitExtMods[m];
        BModTarget& target = mod.targetList.targets[0];
        if (target.targetId == 0) {
            mod.source = BExternalModSource::none;
        } else if (mod.source == BExternalModSource::none) {
            target.targetId = 0;
        } else if (target.targetId >= kTargetEnvelopeFirst) {
            // An envelope parameter needs its envelope (the internal modulator named by the
            // object index) to be in use.
            const int envelope = target.objIdx;
            // Example: destination code 3 gives target 174 in modulator 0. If status bit 5 was
            // clear, modulator 0 was never made an envelope, and the row is reset instead of
            // pointing at nothing.
            const bool used = envelope >= 0 && envelope < BGroup::kNumIntMods && m_kitIntMods[envelope].IsInUse();
            if (!used)
                ResetExternal(mod);
        }
    }
    // Status bit 10 enables the slot's loop. With it clear the loop values are zeroed, and the
    // length test in CloseKettlorLayer then skips the loop.
    if ((m_slot.status & (1 << 10)) == 0)
        m_slot.loopStart = m_slot.loopLength = m_slot.loopCount = 0;
}

// Stores one attribute either in the group or in the scratch state. The current group is used
// without a test, so the caller must have set it, as CreateKettlorSlot does. Names that match no
// branch are ignored.
void BPatchParser::ApplySlotAttribute(const BPrsVTag& tag)
{
    BGroup* group = CurrentGroup();
    const char* value = tag.Value();
    const std::int32_t number = BPrsParse::Int(value);
    const char* key = tag.Name();
    if (tag.Is("label")) {
        group->SetName(value);
    } else if (tag.Is("rootKey")) {
        m_slot.rootKey = number;
    } else if (tag.Is("lowKey")) {
        m_slot.lowKey = number;
    } else if (tag.Is("highKey")) {
        m_slot.highKey = number;
    } else if (tag.Is("muteGroup")) {
        // Zero or a negative number leaves the group's voice group as it is.
        if (number > 0)
            group->voiceGroup = number;
    } else if (tag.Is("volume")) {
        m_slot.volume = BPrsParse::Float(value);
    } else if (tag.Is("pan")) {
        m_slot.pan = BPrsParse::Float(value);
    } else if (tag.Is("pitch")) {
        m_slot.pitch = BPrsParse::Float(value);
    } else if (tag.Is("sstart")) {
        m_slot.sampleStart = number;
    } else if (tag.Is("fxstart")) {
        m_slot.loopStart = number;
    } else if (tag.Is("fxlength")) {
        m_slot.loopLength = number;
    } else if (tag.Is("fxcount")) {
        m_slot.loopCount = number;
    } else if (tag.Is("vattack") || tag.Is("vhold") || tag.Is("vdecay") || tag.Is("vrelease") || tag.Is("vsustain")) {
        // The times go to internal modulator 0 whether or not the envelope is switched on. That is
        // decided by status bit 5, so these tags may come before or after the status tag. Sustain
        // is a cubed level instead of a time: 64 gives about 0.128 and 127 gives 1.
        BParEnv_AHDSR& env = m_kitIntMods[0].env.envAHDSR;
        if (tag.Is("vattack"))
            env.attack = EnvelopeTime(number, 0.111871163959848);
        else if (tag.Is("vhold"))
            env.hold = EnvelopeTime(number, 0.111871163959848);
        else if (tag.Is("vdecay"))
            env.decay = EnvelopeTime(number, 0.17252892010986426);
        else if (tag.Is("vrelease"))
            env.release = EnvelopeTime(number, 0.17252892010986426);
        else
            env.sustain = static_cast<float>(std::pow(number / 127.0, 3.0));
    } else if (tag.Is("pdecay1")) {
        // Internal modulator 1 holds the pitch envelope; status bit 8 gives it its kind and
        // target.
        m_kitIntMods[1].env.envDBD.decay1 = EnvelopeTime(number, 0.111871163959848);
    } else if (tag.Is("pdecay2")) {
        m_kitIntMods[1].env.envDBD.decay2 = EnvelopeTime(number, 0.111871163959848);
    } else if (tag.Is("pbreak")) {
        m_kitIntMods[1].env.envDBD.breakLevel = OctaveThirds(value);
    } else if (tag.Is("pamount")) {
        m_kitIntMods[1].targetList.targets[0].intensity = OctaveThirds(value);
    } else if (tag.Is("waveshaper")) {
        // A value of 4 is the neutral middle: 4 * 0.125 - 0.5 is 0 and the shape is left alone. 8
        // gives a shape of 1 and 0 gives -1.
        const double d = BPrsParse::Double(value) * 0.125 - 0.5;
        if (std::fabs(d) > 0.001)
            m_kitFX[0].shaper.shape = static_cast<float>(2.0 * d);
    } else if (std::strncmp(key, "modSrc", 6) == 0 || std::strncmp(key, "modDest", 7) == 0 ||
               std::strncmp(key, "modAmt", 6) == 0) {
        // The fourth letter tells the three names apart, and the row digit follows after six
        // letters, or seven for modDest: "modDest3" addresses row 3.
        const char* digits = key + (key[3] == 'S' ? 6 : key[3] == 'D' ? 7 : 6);
        const int row = digits[0] - '0';
        // The order of the tests matters. A name without a digit yields a negative row and returns
        // before the character after the end of the string is read.
        if (row < 0 || row >= kModRows || digits[1] != '\0')
            return; // rows 6 and 7 are accepted and ignored
        // Source and destination are codes to be translated, while the amount is a percentage: 50
        // becomes an intensity of 0.5.
        if (key[3] == 'S')
            SetKettlorModSource(row, number);
        else if (key[3] == 'D')
            SetKettlorModDest(row, number);
        else
            m_kitExtMods[row].targetList.targets[0].intensity = static_cast<float>(number) / 100.0f;
    } else if (tag.Is("status")) {
        // The word is kept because CreateKettlorSlot tests bit 10 later. The other bits are used
        // here: 0x128, for example, turns on key tracking (bit 3), the volume envelope (bit 5) and
        // the pitch envelope (bit 8).
        m_slot.status = number;
        group->keyTracking = (number & (1 << 3)) != 0;
        group->reverse = (number & (1 << 4)) != 0;
        if ((number & (1 << 5)) != 0) {
            BParInternalMod& env = m_kitIntMods[0];
            env.kind = BParInternalMod::kindEnvelope;
            env.envType = 0;
            env.env.envType = BParEnv::ahdsr;
            env.targetList.count = 1;
            env.targetList.targets[0].targetId = kTargetVolume;
            env.targetList.targets[0].intensity = 1.0f;
        }
        // Bits 6 and 7 work inverted: a clear bit asks for the loops to be reset, or for the
        // envelope to run as a one-shot.
        m_slot.resetLoops = (number & (1 << 6)) == 0;
        m_slot.oneShotEnvelope = (number & (1 << 7)) == 0;
        // Unlike the volume envelope, no intensity is set here, because it comes from the pamount
        // tag, which may already have been read.
        if ((number & (1 << 8)) != 0) {
            BParInternalMod& env = m_kitIntMods[1];
            env.kind = BParInternalMod::kindEnvelope;
            env.envType = 2;
            env.env.envType = BParEnv::dbd;
            env.targetList.count = 1;
            env.targetList.targets[0].targetId = kTargetPitch;
        }
    } else if (tag.Is("midiChannel")) {
        // Stored channels count from 0 and the group's from 1, with 0 for whatever falls outside.
        // 0 becomes 1, 15 becomes 16, 16 becomes 0; -1 also gives 0, and lower values wrap to
        // large unsigned numbers that end up as 0.
        const auto channel = static_cast<std::uint16_t>(number + 1);
        group->midiChannel = channel > 16 ? 0 : static_cast<std::int16_t>(channel);
    }
}

// Translates a kit source code into the row's modulation source. An unknown code resets the whole
// row, including a target or amount read earlier; if a destination follows later, the check in
// CreateKettlorSlot clears it for lack of a source.
void BPatchParser::SetKettlorModSource(int row, int code)
{
    BParExternalMod& mod = m_kitExtMods[row];
    mod.kind = BParExternalMod::kindExternal;
    switch (code) {
    case 1:
        mod.source = BExternalModSource::velocity;
        break;
    case 2:
        mod.source = BExternalModSource::midiController;
        // Controller 1 is the MIDI modulation wheel.
        mod.ccNumber = 1;
        break;
    case 3:
        mod.source = BExternalModSource::pitchBend;
        break;
    case 4:
        mod.source = BExternalModSource::channelPressure;
        break;
    case 5:
        mod.source = BExternalModSource::keyPosition;
        break;
    default:
        ResetExternal(mod);
        break;
    }
}

// Translates a kit destination code into a target id and, for targets inside an envelope, the
// index of the internal modulator concerned: 0 for the volume envelope, 1 for the pitch envelope.
void BPatchParser::SetKettlorModDest(int row, int code)
{
    struct Row {
        int code;
        std::int32_t target;
        int objIdx; // -1: unchanged
    };
    // Code 5, for instance, becomes target 176 in modulator 0, and code 10 becomes target 181 in
    // modulator 1. Codes are unique, so the search below finds at most one row. 16 has no entry
    // and resets the modulation row like any unknown code.
    static constexpr Row kRows[] = {
        {1, 2, -1},   {2, 3, -1},    {3, 174, 0},  {4, 175, 0},  {5, 176, 0},   {6, 179, 0},
        {7, 177, 0},  {8, 6, -1},    {9, 21, 1},   {10, 181, 1}, {11, 184, 1},  {12, 182, 1},
        {13, 89, -1}, {14, 92, -1},  {15, 166, -1}, {17, 7, -1}, {18, 8, -1},
    };
    BParExternalMod& mod = m_kitExtMods[row];
    const Row* found = nullptr;
    for (const Row& r : kRows)
        if (r.code == code)
            found = &r;
    if (found == nullptr) {
        ResetExternal(mod);
        return;
    }
    mod.kind = BParExternalMod::kindExternal;
    mod.targetList.count = 1;
    BModTarget& target = mod.targetList.targets[0];
    target.targetId = found->target;
    if (found->objIdx >= 0)
        target.objIdx = static_cast<std::int8_t>(found->objIdx);
    // This destination needs an effect to act on, so the first row that uses it sets up the
    // saturation in effect slot 0. A second such row finds the effect present and leaves its shape
    // alone.
    if (code == 13 && m_kitFX[0].effectType == BParFX::typeNone) {
        m_kitFX[0].effectType = BParFX::typeSaturation;
        m_kitFX[0].shaper.shape = 0.0f;
    }
}

// Nothing is done when a layer opens; its zone is built when the layer closes.
void BPatchParser::CreateKettlorLayer() {}

// The zone may have moved or gone while its sample loaded (a nested job, a removal).
BZone* BPatchParser::ZoneOf(int zoneIdx) const
{
    BProgram* program = CurrentProgram();
    return program != nullptr ? program->GetZone(zoneIdx) : nullptr;
}

// Builds the zone of one layer: finds the sample, loads it, then combines the layer's own values
// with those of the slot. In a check-only pass it stops after the path has been worked out and
// tested, since no program exists to receive a zone.
void BPatchParser::CloseKettlorLayer()
{
    if (m_aborted)
        return;
    // The arguments come off in this order: volume, high velocity, low velocity, file. Swapping
    // two pops would silently swap their meaning.
    const BString layerVolume = PopArgString();
    const BString highVelo = PopArgString();
    const BString lowVelo = PopArgString();
    const BString file = PopArgString();

    std::string text = ":";
    text += file.c_str() != nullptr ? file.c_str() : "";
    BFileName path;
    path.FromOldStylePath(BString(text.c_str()), 1);
    path.ConvertLastSegmentToFileName();
    if (!path.PathIsAbsolute()) {
        // Relative paths lie in the folder named after the kit: "<kit> Samples".
        BFileName folder = m_patchFolder;
        std::string samples = m_patchName.c_str() != nullptr ? m_patchName.c_str() : "";
        samples += " Samples";
        folder.Concat(BFileName(samples.c_str(), true));
        // A kit named "Drums" with the file "kick.wav" thus looks in "Drums Samples" below the
        // patch folder. If the parts can't be joined, the path stays relative.
        if (folder.Concat(path))
            path = std::move(folder);
    }
    if (m_checkOnly) {
        // The flag chooses which files are collected: when it is true the ones that don't exist,
        // when it is false the ones that do.
        if (m_reportMissingFiles != BFile::PathExists(path))
            AddToMissing(BMissingSampleResolveInfo(path));
        return;
    }
    BProgram* program = CurrentProgram();
    if (program == nullptr || CurrentGroup() == nullptr)
        return;
    const int zoneIdx = program->AddZone(m_currentGroup, nullptr);
    BZone* zone = program->GetZone(zoneIdx);
    if (zone == nullptr)
        return;
    const int result = m_engine->SetSample(m_currentProgram, zoneIdx, path, false, false, nullptr, nullptr, true);
    if (result != 0) {
        // Result 5 stops the whole import: later slots and layers return at once and
        // CloseKettlorProgram removes the program. Other failures cost just this zone, which stays
        // in the group marked as ignored.
        if (result == 5)
            m_aborted = true;
        if ((zone = ZoneOf(zoneIdx)) != nullptr)
            zone->ignored = true;
        return;
    }
    if ((zone = ZoneOf(zoneIdx)) == nullptr)
        return;
    // Keys, root key, pan and tuning come from the slot and are shared by its layers. Velocities
    // come from the layer, and the two volumes multiply: 0.5 and 0.8 give 0.4.
    zone->highKey = static_cast<std::int16_t>(m_slot.highKey);
    zone->lowKey = static_cast<std::int16_t>(m_slot.lowKey);
    zone->highVelocity = static_cast<std::int16_t>(BPrsParse::Int(highVelo.c_str() != nullptr ? highVelo.c_str() : ""));
    zone->lowVelocity = static_cast<std::int16_t>(BPrsParse::Int(lowVelo.c_str() != nullptr ? lowVelo.c_str() : ""));
    zone->rootKey = static_cast<std::int16_t>(m_slot.rootKey);
    zone->zoneVolume = BPrsParse::Float(layerVolume.c_str() != nullptr ? layerVolume.c_str() : "") * m_slot.volume;
    // The pan direction is mirrored: 0 becomes 1, and 0.5 stays in the middle.
    zone->zonePan = 1.0f - m_slot.pan;
    zone->zoneTune = m_slot.pitch;

    BLoop* loops = zone->loops.loops;
    // Has to come before the slot's own loop is written, or that loop would be wiped again.
    if (m_slot.resetLoops)
        for (int l = 0; l < BLoopSet::kNumLoops; ++l)
            loops[l].ResetParameters();
    // Loops shorter than 4 or without a positive count are left out. Counts up to 126 are kept and
    // larger ones are stored as 0.
    if (m_slot.loopLength >= 4 && m_slot.loopCount > 0) {
        BLoop& sustain = loops[1];
        sustain.loopStart = m_slot.loopStart;
        sustain.loopLength = m_slot.loopLength;
        sustain.loopCount = m_slot.loopCount <= 126 ? m_slot.loopCount : 0;
        sustain.alternating = false;
        sustain.SetLoopMode(3);
        sustain.loopTuning = 1.0f;
    }
    // A loop mode above 2 counts as playing, which includes the loop written above with mode 3. If
    // there is none, loop 0 is overwritten with a one-unit marker at the start of the sample.
    bool anyPlaying = false;
    for (int l = 0; l < BLoopSet::kNumLoops; ++l)
        anyPlaying = anyPlaying || loops[l].GetLoopMode() > 2;
    if (!anyPlaying) {
        BLoop& marker = loops[0];
        marker.loopStart = 0;
        marker.loopLength = 1;
        marker.SetLoopMode(1);
        marker.loopTuning = 1.0f;
        marker.xfadeLength = 0;
    }
}

// Moves the scratch modulators and effects into the group. Entries keep their index, because a
// modulation row names its envelope by the internal modulator's index and would point at another
// one if the list were compacted.
void BPatchParser::CloseKettlorSlot()
{
    if (m_checkOnly)
        return;
    BGroup* group = CurrentGroup();
    if (group == nullptr || !m_kitIntMods)
        return;
    // Applied on closing and not when the status is read, since the decay and sustain tags may
    // follow it and would undo the change.
    if (m_slot.oneShotEnvelope) {
        BParEnv_AHDSR& env = m_kitIntMods[0].env.envAHDSR;
        env.release = env.decay;
        env.sustain = 0.0f;
    }
    for (int m = 0; m < BGroup::kNumIntMods; ++m) {
        const BParInternalMod& scratch = m_kitIntMods[m];
        if (scratch.kind == BParInternalMod::kindNone || !scratch.targetList.HasAnyTarget())
            continue;
        // An object the group already has is reused. If a new one can't be created, just this
        // modulator is lost.
        BParInternalMod* mod = group->intMods[m] != nullptr ? group->intMods[m] : group->intMods.Create(m);
        if (mod == nullptr)
            continue;
        mod->ResetParameters();
        *mod = scratch;
    }
    for (int m = 0; m < BGroup::kNumExtMods; ++m) {
        const BParExternalMod& scratch = m_kitExtMods[m];
        if (!ExternalInUse(scratch))
            continue;
        BParExternalMod* mod = group->extMods[m] != nullptr ? group->extMods[m] : group->extMods.Create(m);
        if (mod == nullptr)
            continue;
        ResetExternal(*mod);
        *mod = scratch;
    }
    for (int f = 0; f < BGroup::kNumFX; ++f) {
        const BParFX& scratch = m_kitFX[f];
        if (scratch.effectType == BParFX::typeNone)
            continue;
        BParFX* fx = group->effects[f];
        if (fx == nullptr) {
            fx = group->effects.Create(f);
            if (fx == nullptr)
                continue;
            fx->ResetParameters();
        }
        *fx = scratch;
    }
    // Called once, after all modulators and effects are in place.
    group->UpdateTemplates(true, true, false, true);
}

// Ends the import. An aborted one has its half-built program removed; otherwise the program gets a
// default group if no slot produced one. The current program and group are cleared in both cases.
void BPatchParser::CloseKettlorProgram()
{
    if (m_checkOnly)
        return;
    if (m_aborted) {
        if (CurrentProgram() != nullptr)
            m_engine->GetBank()->RemoveProgram(m_currentProgram);
    } else if (BProgram* program = CurrentProgram()) {
        if (program->GetNumGroups() == 0) {
            ShowError(kNoGroups);
            program->AddDefaultGroup();
        }
        // Consecutive programs share a container, so integer division finds it. The partition is
        // set to its present value again, with no change of routing intended by the value itself.
        if (BProgramContainer* slot = m_engine->GetBank()->GetSlot(m_currentProgram / kProgramsPerSlot))
            slot->ChangeOutputPartition(slot->outputPartition, true);
    }
    m_programVersion = 0;
    m_currentProgram = -1;
    m_currentGroup = -1;
}
