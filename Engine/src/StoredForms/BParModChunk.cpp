// Chunk bodies of the modulator blocks: the target list shared by both kinds, the private
// sections of the external and internal modulators and the internal modulator's source chunk.

#include "Engine/Modulation/BExternalModSourceCodes.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "Core/BString.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"

#include <string>

namespace {

// Files of this writer stored the newer target list and names under the older struct versions.
constexpr std::uint32_t kNarrowNamesWriter = SER::ReadContext::AppVersion(6, 4, 0, 255);

// A narrow string whose byte count is checked against the data left, so a damaged count cannot
// size a huge buffer.
std::string ReadNarrow(OV::GP::Stream& stream) {
    const std::uint32_t n = stream.readU32();
    SER::CheckCount(stream, n, 1);
    std::string text(n, '\0');
    // A short read throws, so a partly filled string is never returned. With a count of 0 storage
    // is not touched and the result is empty.
    if (n != 0 && stream.getStorage()->read(text.data(), n) != n)
        throw SER::BStreamBadRead();
    return text;
}

// A BString stored form; false when it holds no text (count -1).
bool ReadOldName(OV::GP::Stream& stream, BString& out) {
    // Two outcomes stay apart here: a form that cannot be retrieved throws, while one that was
    // read but holds no text returns false and leaves the stream usable.
    if (!out.Retrieve(stream))
        throw SER::BStreamBadRead();
    return out.HasText();
}

// Decides whether a target record carries the extra object index byte. Reader and writer both ask
// it, so a change here alters the record length on both sides and shifts everything after it in
// existing data.
bool HasObjectIndex(int targetId) noexcept {
    return BModTargetBase::TargetIsModulator(targetId) || BModTargetBase::TargetIsEffect(targetId);
}

} // namespace

// ---- External source codes ----------------------------------------------------------------------

bool ConvertFromInt(int code, BExternalModSource::eSource& source) noexcept {
    // Linear search of the code table. An unlisted code returns false and leaves source as the
    // caller set it.
    for (const auto& entry : SER::EnumCodes<BExternalModSource::eSource>::entries) {
        if (entry.code == code) {
            source = entry.value;
            return true;
        }
    }
    return false;
}

int ConvertToInt(BExternalModSource::eSource source) noexcept {
    for (const auto& entry : SER::EnumCodes<BExternalModSource::eSource>::entries)
        if (entry.value == source)
            return entry.code;
    // Reached when the table has no entry for the value.
    return -1;
}

// ---- BParModBase: the target list ---------------------------------------------------------------

std::uint16_t BParModBase::TargetLayoutFor(std::uint16_t version, std::uint16_t oldVersion,
                                           const SER::ReadContext& context) noexcept {
    return version == oldVersion && context.writerVersion != kNarrowNamesWriter ? kTargetLayoutOld : kTargetLayout;
}

// Takes the layout chosen by TargetLayoutFor, not the struct version. The stream holds the count,
// then n records, then n transformations.
void BParModBase::doReadPrivPars(OV::GP::Stream& stream, std::uint16_t layout, SER::ReadContext& context) {
    const std::int32_t n = stream.readS32();
    // The rows are a fixed array, so the count is checked before it is used as a loop bound. Both
    // 0 and exactly kNumTargets are accepted.
    if (n < 0 || n > BParModTargetList::kNumTargets)
        throw SER::BWrongValue();
    targetList.count = n;

    // Old-form names wait here until every record has been read. A row whose form held no text
    // gets no SetTargetName call, so this function leaves its name alone.
    BString oldNames[BParModTargetList::kNumTargets];
    bool oldNameHasText[BParModTargetList::kNumTargets] = {};
    for (int i = 0; i < n; ++i) {
        BModTarget& target = targetList.targets[i];
        const std::string xmlName = ReadNarrow(stream);
        BModTargetBase::eTarget id = BModTargetBase::targetNone;
        // The lookup needs this out value, but it is not used here because the record brings its
        // own flags byte.
        bool current = false;
        // The record's length depends on the target, so an unknown one cannot be read past. An
        // empty name is an assignment without a target (the writer's record of an id that has
        // no name), stored without object index.
        if (!BModTargetBase::GetTargetFromXMLName(xmlName.c_str(), id, current) && !xmlName.empty())
            throw SER::BWrongValue();
        target.targetId = id;
        target.intensity = stream.readF32();
        target.slotIdx = stream.readS16();
        target.flags = stream.readU8();
        target.delay = stream.readS16();
        // The name sits between the delay and the optional object index, so either form must be
        // consumed at this point to keep the later fields aligned.
        if (layout == kTargetLayoutOld)
            oldNameHasText[i] = ReadOldName(stream, oldNames[i]);
        else
            targetList.SetTargetName(i, ReadNarrow(stream).c_str());
        // For other targets no byte is stored, and objIdx keeps the value it had before the read.
        if (HasObjectIndex(target.targetId))
            target.objIdx = stream.readS8();
        target.assignFlag = stream.readBoolean();
    }
    if (layout == kTargetLayoutOld)
        for (int i = 0; i < n; ++i)
            if (oldNameHasText[i])
                targetList.SetTargetName(i, oldNames[i].c_str());

    // Transformations follow as a run of their own. With two targets the order is record 0, record
    // 1, transformation 0, transformation 1, so this loop cannot be merged into the one above.
    for (int i = 0; i < n; ++i)
        targetList.targets[i].RetrieveTransformation(stream, context.isSnapshot());
}

// Writes only the new layout, with plain strings for the names. The field order must match
// doReadPrivPars exactly, since the records carry no lengths.
void BParModBase::doWritePrivPars(OV::GP::Stream& stream, SER::WriteContext&) const {
    const int n = targetList.GetCount();
    stream.writeS32(n);
    for (int i = 0; i < n; ++i) {
        const BModTarget& target = targetList.targets[i];
        // An id without a name (none, reserved, internal) is stored as an assignment without a
        // target: an empty name and the record of id 0, so that the reader stays in step.
        const char* xmlName = BModTargetBase::GetTargetXMLName(target.targetId);
        const int storedId = xmlName != nullptr ? static_cast<int>(target.targetId) : BModTargetBase::targetNone;
        stream.writeString(xmlName);
        stream.writeF32(target.intensity);
        stream.writeS16(target.slotIdx);
        stream.writeU8(target.flags);
        stream.writeS16(target.delay);
        stream.writeString(targetList.GetTargetName(i));
        // Tests storedId rather than target.targetId, because the reader knows only the stored
        // name. An index byte written for an id without a name would be taken for the assign flag.
        if (HasObjectIndex(storedId))
            stream.writeS8(target.objIdx);
        stream.writeBoolean(target.assignFlag);
    }
    for (int i = 0; i < n; ++i)
        targetList.targets[i].StoreTransformation(stream);
}

// The layouts treat a missing name differently. The old form without text leaves the current name
// in place, while an empty string in the new layout is still passed to SetName.
void BParModBase::ReadModName(OV::GP::Stream& stream, std::uint16_t layout) {
    if (layout == kTargetLayoutOld) {
        BString old;
        if (ReadOldName(stream, old))
            SetName(old.c_str());
        return;
    }
    SetName(ReadNarrow(stream).c_str());
}

void BParModBase::WriteModName(OV::GP::Stream& stream) const { stream.writeString(name); }

// ---- BParExternalMod ----------------------------------------------------------------------------

void BParExternalMod::doReadPrivPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) {
    if (version != kStructVersion && version != kOldStructVersion)
        throw SER::BUnknownVersion();
    // The same layout serves the target list and the modulator name, so one block never mixes the
    // two string forms.
    const std::uint16_t layout = TargetLayoutFor(version, kOldStructVersion, context);
    BParModBase::doReadPrivPars(stream, layout, context);
    ReadModName(stream, layout);
    const std::int32_t type = stream.readS32();
    // The value is checked in a local first, so a kind out of range throws before the member
    // changes.
    if (type < kindNone || type > kindZoneEnvelope)
        throw SER::BWrongValue();
    kind = type;
    // Only external kinds store this section. For the others source, ccNumber and initialValue
    // keep their earlier values.
    if (kind == kindExternal) {
        BExternalModSource::eSource src = BExternalModSource::none;
        SER::ReadEnumAsInt(stream, src, context);
        source = src;
        // The controller byte exists for this source alone, so the source must be decoded first.
        // With midiController the order is source, one byte, then the 16-bit initial value;
        // otherwise the initial value follows the source directly.
        if (source == BExternalModSource::midiController)
            ccNumber = stream.readU8();
        initialValue = stream.readS16();
    }
    bypass = stream.readBoolean();
    simulateT2EnvTimeModulation = stream.readBoolean();
    classId = stream.readS32();
}

void BParExternalMod::doWritePrivPars(OV::GP::Stream& stream, SER::WriteContext& context) const {
    // Mirrors the range check of the reader and runs before the first write, so a bad kind throws
    // with nothing of this section in the stream.
    if (kind < kindNone || kind > kindZoneEnvelope)
        throw SER::BWrongValue();
    BParModBase::doWritePrivPars(stream, context);
    WriteModName(stream);
    stream.writeS32(kind);
    if (kind == kindExternal) {
        SER::WriteEnumAsInt(stream, static_cast<BExternalModSource::eSource>(source), context);
        // Must stay the same condition as in the reader, or initialValue would be read one byte
        // off.
        if (source == BExternalModSource::midiController)
            stream.writeU8(ccNumber);
        stream.writeS16(initialValue);
    }
    stream.writeBoolean(bypass);
    stream.writeBoolean(simulateT2EnvTimeModulation);
    stream.writeS32(classId);
}

// ---- BParInternalMod ----------------------------------------------------------------------------

void BParInternalMod::doReadPrivPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) {
    if (version != kStructVersion && version != kOldStructVersion)
        throw SER::BUnknownVersion();
    const std::uint16_t layout = TargetLayoutFor(version, kOldStructVersion, context);
    BParModBase::doReadPrivPars(stream, layout, context);
    routersOpen = stream.readBoolean();
    bypass = stream.readBoolean();
    legacyVolumeEnvBehaviour = stream.readBoolean();
    simulateT2DFDVolModulation = stream.readBoolean();
    classId = stream.readS32();
    // Here the name comes after the flags and classId, whereas the external modulator stores it
    // right after the target list. The two readers cannot share this part.
    ReadModName(stream, layout);
    const std::int32_t stored = stream.readS32();
    if (stored < kindNone || stored > kindXRef)
        throw SER::BWrongValue();
    // doReadChildren picks the source chunk by this member, so the private section has to be read
    // before the children.
    kind = stored;
}

void BParInternalMod::doWritePrivPars(OV::GP::Stream& stream, SER::WriteContext& context) const {
    if (kind < kindNone || kind > kindXRef)
        throw SER::BWrongValue();
    BParModBase::doWritePrivPars(stream, context);
    stream.writeBoolean(routersOpen);
    stream.writeBoolean(bypass);
    stream.writeBoolean(legacyVolumeEnvBehaviour);
    stream.writeBoolean(simulateT2DFDVolModulation);
    stream.writeS32(classId);
    WriteModName(stream);
    stream.writeS32(kind);
}

// Reads at most one source chunk, chosen by kind, then copies some of its values into the flat
// members so that both agree after loading.
void BParInternalMod::doReadChildren(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) {
    if (version != kStructVersion && version != kOldStructVersion)
        throw SER::BUnknownVersion();
    switch (kind) {
    case kindLFO:
        SER::CHUNKED::Read(stream, lfo, context);
        lfoWaveform = lfo.waveform;
        lfoFrequency = lfo.frequency;
        lfoPulseWidth = lfo.pulseWidth;
        lfoStartPhase = lfo.startPhase;
        lfoFreqNote = lfo.noteFrequency;
        break;
    case kindEnvelope:
        SER::CHUNKED::Read(stream, env, context);
        envType = env.envType;
        break;
    case kindStep:
        SER::CHUNKED::Read(stream, arp, context);
        stepKind = arp.type;
        stepFrequency = arp.frequency;
        stepFreqNote = arp.noteFrequency;
        break;
    case kindFollower:
        // The follower has no flat counterparts in this function, so nothing is copied out.
        SER::CHUNKED::Read(stream, envF, context);
        break;
    case kindGlide:
        SER::CHUNKED::Read(stream, glide, context);
        glideKind = glide.type;
        break;
    // Kinds without a case, such as kindNone and kindXRef, have no source chunk and consume
    // nothing. The writer must skip the same kinds.
    default:
        break;
    }
}

void BParInternalMod::doWriteChildren(OV::GP::Stream& stream, SER::WriteContext& context) const {
    // The flat selectors are what the editor and the fix-ups change; the source structs follow
    // them on the way out.
    switch (kind) {
    case kindLFO: {
        // The method is const, so the flat values are merged into a copy. If lfo.frequency is 2
        // and lfoFrequency is 5, the chunk gets 5 and lfo itself still holds 2. A change made only
        // in lfo.frequency is therefore not stored, while fields without a flat counterpart come
        // from lfo.
        BParLFO out = lfo;
        out.waveform = lfoWaveform;
        out.frequency = lfoFrequency;
        out.pulseWidth = lfoPulseWidth;
        out.startPhase = lfoStartPhase;
        out.noteFrequency = lfoFreqNote;
        SER::CHUNKED::Write(stream, out, context);
        break;
    }
    case kindEnvelope: {
        BParEnv out = env;
        // Only the envelope type has a flat counterpart; the rest of the chunk comes from env
        // unchanged.
        out.envType = envType;
        SER::CHUNKED::Write(stream, out, context);
        break;
    }
    case kindStep: {
        BParArp out = arp;
        // These three assignments reverse the copies made for kindStep in doReadChildren. A flat
        // member added there needs its line here too, or edits to it are lost on saving.
        out.type = stepKind;
        out.frequency = stepFrequency;
        out.noteFrequency = stepFreqNote;
        SER::CHUNKED::Write(stream, out, context);
        break;
    }
    case kindFollower: {
        BParEnvF out = envF;
        SER::CHUNKED::Write(stream, out, context);
        break;
    }
    case kindGlide: {
        BParGlide out = glide;
        out.type = glideKind;
        SER::CHUNKED::Write(stream, out, context);
        break;
    }
    // Writes no chunk at all, not an empty one, which is what the reader's default case expects.
    default:
        break;
    }
}
