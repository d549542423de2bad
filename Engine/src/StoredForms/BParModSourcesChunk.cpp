// Chunk bodies of the internal modulators' source structs: LFO, envelope (with its AHDSR,
// flexible and DBD shapes), step modulator, envelope follower and glide, in every stored version.

#include "Engine/Parameters/BParModSubBlocks.h"

#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/SerArray.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/Stream.h"

#include <algorithm>

namespace {

// This writer stored the full grid note value under the older flexible-envelope version.
constexpr std::uint32_t kFullGridWriter = SER::ReadContext::AppVersion(5, 5, 0, 255);

// Note-value blocks: always written in full; older versions hold the short form.
void WriteNote(OV::GP::Stream& stream, const BNoteValue& note) { note.WriteSer(stream); }

// The form is not marked in the stream, so the caller has to derive it from the version; a wrong
// choice would misread the note and what follows it.
void ReadNote(OV::GP::Stream& stream, BNoteValue& note, bool full) {
    if (full)
        note.ReadSer(stream);
    else
        note.ReadSerShort(stream);
}

// Both ends are allowed. Readers call it before assigning the field and writers before storing it,
// so a value outside the range is neither taken nor written.
void CheckRange(std::int32_t value, std::int32_t lo, std::int32_t hi) {
    if (value < lo || value > hi)
        throw SER::BWrongValue();
}

} // namespace

// ---- BParLFO ------------------------------------------------------------------------------------

void BParLFO::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext&) {
    if (version != 0x70 && version != 0x71 && version != 0x72)
        throw SER::BUnknownVersion();
    // Read into a local first: if the check throws, waveform keeps its former value.
    const std::int32_t stored = stream.readS32();
    CheckRange(stored, sine, multiDigital);
    waveform = stored;
    delay = stream.readF32();
    frequency = stream.readF32();
    pulseWidth = stream.readF32();
    startPhase = stream.readF32();
    normalizeMultiLFO = stream.readBoolean();
    // Versions 0x71 and 0x72 are read alike. Version 0x70 has short notes, and with multiDigital
    // it leaves the levels as they were.
    const bool full = version >= 0x71;
    ReadNote(stream, noteFrequency, full);
    ReadNote(stream, noteDelay, full);
    // The oldest version knew the levels of the multi waveform only.
    if (waveform == multi || (full && waveform == multiDigital))
        for (float& level : levels)
            level = stream.readF32();
}

void BParLFO::doWrite(OV::GP::Stream& stream, SER::WriteContext&) const {
    // Checked before the first write, so a bad waveform leaves no half-written body behind.
    CheckRange(waveform, sine, multiDigital);
    stream.writeS32(waveform);
    stream.writeF32(delay);
    stream.writeF32(frequency);
    stream.writeF32(pulseWidth);
    stream.writeF32(startPhase);
    stream.writeBoolean(normalizeMultiLFO);
    WriteNote(stream, noteFrequency);
    WriteNote(stream, noteDelay);
    // The same condition as in doRead for current versions. The levels carry no count or marker,
    // so both sides must agree on when they are present.
    if (waveform == multi || waveform == multiDigital)
        for (float level : levels)
            stream.writeF32(level);
}

// ---- BParEnv_AHDSR ------------------------------------------------------------------------------

void BParEnv_AHDSR::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext&) {
    if (version != 0x10 && version != 0x11)
        throw SER::BUnknownVersion();
    // The order of these reads is the stored layout. It differs from the order of the envelope's
    // phases: hold follows decay, and release comes before sustain.
    atkCurve = stream.readF32();
    attack = stream.readF32();
    decay = stream.readF32();
    hold = stream.readF32();
    release = stream.readF32();
    sustain = stream.readF32();
    noteOffLessMode = stream.readBoolean();
    const bool full = version == 0x11;
    // The version decides the form for all four notes together; their order must match the list in
    // doWrite.
    for (BNoteValue* note : {&noteAttack, &noteDecay, &noteHold, &noteRelease})
        ReadNote(stream, *note, full);
}

void BParEnv_AHDSR::doWrite(OV::GP::Stream& stream, SER::WriteContext&) const {
    // The list keeps the order of the reads in doRead; moving an entry would swap values without
    // an error, since all are plain floats.
    for (float v : {atkCurve, attack, decay, hold, release, sustain})
        stream.writeF32(v);
    stream.writeBoolean(noteOffLessMode);
    for (const BNoteValue* note : {&noteAttack, &noteDecay, &noteHold, &noteRelease})
        WriteNote(stream, *note);
}

// ---- BParEnv_QZ7 --------------------------------------------------------------------------------

void BParEnv_QZ7::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) {
    if (version != 0x10 && version != 0x11)
        throw SER::BUnknownVersion();
    // The stored number is an index, not a count: 3 means four stages of three floats each. It is
    // checked before it reaches releaseEnd, so a refused value changes nothing.
    const std::int32_t storedEnd = stream.readS32();
    // releaseEnd + 1 stages follow: more than the envelope holds cannot be taken.
    if (storedEnd > kMaxStages - 1)
        throw SER::BWrongValue();
    releaseEnd = storedEnd;
    loopStart = stream.readS32();
    loopEnd = stream.readS32();
    // releaseEnd has to be assigned before this loop, because it determines the number of stages.
    for (int i = 0; i < NumStages(); ++i) {
        stages[i].time = stream.readF32();
        stages[i].level = stream.readF32();
        stages[i].slope = stream.readF32();
    }
    // The version alone is not enough here: a 0x10 body has the short note unless the writer was
    // kFullGridWriter.
    ReadNote(stream, noteGrid, version == 0x11 || context.writerVersion == kFullGridWriter);
}

void BParEnv_QZ7::doWrite(OV::GP::Stream& stream, SER::WriteContext&) const {
    // The same limit as in doRead, so an envelope that could not be read back is refused before
    // the first write.
    if (releaseEnd > kMaxStages - 1)
        throw SER::BWrongValue();
    stream.writeS32(releaseEnd);
    stream.writeS32(loopStart);
    stream.writeS32(loopEnd);
    for (int i = 0; i < NumStages(); ++i) {
        stream.writeF32(stages[i].time);
        stream.writeF32(stages[i].level);
        stream.writeF32(stages[i].slope);
    }
    WriteNote(stream, noteGrid);
}

// ---- BParEnv_DBD --------------------------------------------------------------------------------

void BParEnv_DBD::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext&) {
    if (version != 0x10 && version != 0x11 && version != 0x12)
        throw SER::BUnknownVersion();
    decay1 = stream.readF32();
    breakLevel = stream.readF32();
    decay2 = stream.readF32();
    // The layout grew in two steps: 0x10 has short notes and no switch, 0x11 adds the switch, and
    // 0x12 has full notes as well.
    const bool full = version == 0x12;
    ReadNote(stream, noteDecay1, full);
    ReadNote(stream, noteDecay2, full);
    // For 0x10 nothing is read and dbdSwitch keeps its value.
    if (version >= 0x11)
        dbdSwitch = stream.readBoolean();
}

// Notes are written in full and the switch is included, which is the 0x12 layout.
void BParEnv_DBD::doWrite(OV::GP::Stream& stream, SER::WriteContext&) const {
    stream.writeF32(decay1);
    stream.writeF32(breakLevel);
    stream.writeF32(decay2);
    WriteNote(stream, noteDecay1);
    WriteNote(stream, noteDecay2);
    stream.writeBoolean(dbdSwitch);
}

// ---- BParEnv ------------------------------------------------------------------------------------

void BParEnv::doReadPrivPars(OV::GP::Stream&, std::uint16_t version, SER::ReadContext&) {
    // The private section comes first: refuse unknown versions before anything is taken.
    if (version != kStructVersion)
        throw SER::BUnknownVersion();
}

// The private section has no fields of its own; on reading it serves for the version check.
void BParEnv::doWritePrivPars(OV::GP::Stream&, SER::WriteContext&) const {}

// envType must be known before the children are read, because doReadChildren uses it to choose the
// struct that takes the next chunk.
void BParEnv::doReadPubPars(OV::GP::Stream& stream, std::uint16_t, SER::ReadContext&) {
    const std::int32_t stored = stream.readS32();
    CheckRange(stored, ahdsr, dbd);
    envType = stored;
}

void BParEnv::doWritePubPars(OV::GP::Stream& stream, SER::WriteContext&) const {
    CheckRange(envType, ahdsr, dbd);
    stream.writeS32(envType);
}

// The stream holds the chunk of the selected shape only; the other two structs keep their values.
// The default branch stands for dbd, as the range check has let nothing else through.
void BParEnv::doReadChildren(OV::GP::Stream& stream, std::uint16_t, SER::ReadContext& context) {
    switch (envType) {
    case ahdsr:
        SER::CHUNKED::Read(stream, envAHDSR, context);
        break;
    case qz7:
        SER::CHUNKED::Read(stream, envQZ7, context);
        break;
    default:
        SER::CHUNKED::Read(stream, envDBD, context);
        break;
    }
}

// Branches exactly as doReadChildren does, so the chunk written is the one the reader will expect
// for the stored envType.
void BParEnv::doWriteChildren(OV::GP::Stream& stream, SER::WriteContext& context) const {
    switch (envType) {
    case ahdsr:
        SER::CHUNKED::Write(stream, envAHDSR, context);
        break;
    case qz7:
        SER::CHUNKED::Write(stream, envQZ7, context);
        break;
    default:
        SER::CHUNKED::Write(stream, envDBD, context);
        break;
    }
}

// ---- BParArp ------------------------------------------------------------------------------------

void BParArp::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext&) {
    if (version != 0x80 && version != 0x81)
        throw SER::BUnknownVersion();
    const std::int32_t storedType = stream.readS32();
    // Both limits are the same, so type32Step is the one type accepted.
    CheckRange(storedType, type32Step, type32Step);
    type = storedType;
    snapTo12 = stream.readBoolean();
    numSteps = stream.readS32();
    singleTrigger = stream.readBoolean();
    // The number of stored values is independent of numSteps, which is read separately above.
    const std::uint32_t count = SER::ARRAY::ReadCount(stream, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        const float value = stream.readF32();
        // Values beyond kMaxSteps are read but dropped, so that the stream still stands at the
        // frequency afterwards. With fewer values the remaining steps keep what they held.
        if (i < static_cast<std::uint32_t>(kMaxSteps))
            steps[i] = value;
    }
    frequency = stream.readF32();
    ReadNote(stream, noteFrequency, version == 0x81);
}

void BParArp::doWrite(OV::GP::Stream& stream, SER::WriteContext&) const {
    CheckRange(type, type32Step, type32Step);
    stream.writeS32(type);
    stream.writeBoolean(snapTo12);
    stream.writeS32(numSteps);
    stream.writeBoolean(singleTrigger);
    // The count goes ahead of the values and must equal the number the loop writes, since the
    // reader relies on it to find the frequency.
    stream.writeU32(kMaxSteps);
    for (float v : steps)
        stream.writeF32(v);
    stream.writeF32(frequency);
    WriteNote(stream, noteFrequency);
}

// ---- BParEnvF -----------------------------------------------------------------------------------

void BParEnvF::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext&) {
    if (version != kStructVersion)
        throw SER::BUnknownVersion();
    attack = stream.readF32();
    release = stream.readF32();
    gainBoost = stream.readF32();
    adaption = stream.readF32();
}

// The four floats go out in the order doRead takes them.
void BParEnvF::doWrite(OV::GP::Stream& stream, SER::WriteContext&) const {
    for (float v : {attack, release, gainBoost, adaption})
        stream.writeF32(v);
}

// ---- BParGlide ----------------------------------------------------------------------------------

void BParGlide::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext&) {
    if (version != 0x50 && version != 0x51)
        throw SER::BUnknownVersion();
    const std::int32_t stored = stream.readS32();
    // Just 1 and 2 are legal in the stream. They are translated by hand, so the stored numbers do
    // not depend on the values of the enumerators.
    CheckRange(stored, 1, 2);
    type = stored == 1 ? speed : time;
    coef = stream.readF32();
    ReadNote(stream, noteCoef, version == 0x51);
}

void BParGlide::doWrite(OV::GP::Stream& stream, SER::WriteContext&) const {
    // This check relies on speed not being greater than time in the enumeration. The next line
    // reverses the mapping of doRead: speed is stored as 1 and time as 2.
    CheckRange(type, speed, time);
    stream.writeS32(type == speed ? 1 : 2);
    stream.writeF32(coef);
    WriteNote(stream, noteCoef);
}
