#pragma once
// Source structs of the internal modulator kinds (LFO, envelope with its three shapes, step
// modulator, envelope follower, glide). Each is a member of its BParInternalMod, which stores only
// the one of its current kind as the child chunk of its body. Edited on the control thread; read
// and written on the loading or saving thread while the owner is not playing. The oldest text
// format's readers come from BParLegacySubBlock.

#include "Engine/Model/BNoteValue.h"
#include "Engine/Parameters/BParLegacySubBlock.h"
#include "Engine/Serialization/BSerializable.h"
#include "Engine/Serialization/BSerializableStructured.h"

#include <cstdint>

struct BT2PrsVTagList;

// Chunk bodies: every struct writes its current struct version with full note-value blocks and
// reads each of its stored versions; enumerated fields outside their range are SER::BWrongValue
// on reading and on writing, other versions SER::BUnknownVersion.

// Note values of the modulator parameters, with the range their real value is kept in while
// synchronised (the limits belong to the parameter and are not stored).
namespace BParModNotes {
inline BNoteValueTime Time(float lower, float upper) noexcept {
    BNoteValueTime note;
    note.lower = lower;
    note.upper = upper;
    return note;
}
inline BNoteValueFreq Freq(float lower, float upper) noexcept {
    BNoteValueFreq note;
    note.lower = lower;
    note.upper = upper;
    return note;
}
// Hz: the LFO and step-modulator rates.
inline BNoteValueFreq Rate() noexcept { return Freq(0.0105f, 213.1f); }
} // namespace BParModNotes

struct BParLFO : BParModLegacySubBlock, SER::BSerializable {
    enum Waveform : std::int32_t {
        sine = 0,
        rectangle = 1,
        triangle = 2,
        sawtooth = 3,
        random = 4,
        multi = 5,
        multiDigital = 6,
    };
    static constexpr std::uint16_t kChunkId = 0x08;
    static constexpr std::uint16_t kStructVersion = 0x72;

    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, BString& typeText, unsigned short dataVersion); // oldest text format

    // Sine at the property defaults of its tags (fade-in 449, start phase 450, mix levels 451 to
    // 455, frequency 464, pulse width 465), multi mix normalised, note values reset.
    void ResetParameters() noexcept;
    int PrsSetValues(const BT2PrsVTagList* tags); // version-2 list; returns the tags recognised

    std::int32_t waveform = sine;
    float delay = 0.0f; // fade-in, ms
    float frequency = 0.0f;
    float pulseWidth = 0.0f;
    float startPhase = 0.0f;
    bool normalizeMultiLFO = false;
    BNoteValueFreq noteFrequency = BParModNotes::Rate();
    BNoteValueTime noteDelay = BParModNotes::Time(0.0f, 5000.0f);
    // Mix levels of the multi waveforms: sine, rectangle, triangle, sawtooth, random.
    float levels[5] = {};
};

struct BParEnv_AHDSR : SER::BSerializable {
    static constexpr std::uint16_t kChunkId = 0x3f;
    static constexpr std::uint16_t kStructVersion = 0x11;

    // The property defaults of tags 433 to 438, note values reset, note-off-less mode off.
    void ResetParameters() noexcept;

    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;

    float atkCurve = 0.0f;
    float attack = 0.0f;
    float decay = 0.0f;
    float hold = 0.0f;
    float release = 0.0f;
    float sustain = 0.0f;
    bool noteOffLessMode = false;
    BNoteValueTime noteAttack = BParModNotes::Time(0.0f, 15000.0f);
    BNoteValueTime noteDecay = BParModNotes::Time(0.0f, 25000.0f);
    BNoteValueTime noteHold = BParModNotes::Time(0.0f, 15000.0f);
    BNoteValueTime noteRelease = BParModNotes::Time(0.0f, 25000.0f);
};

// The flexible envelope: releaseEnd + 1 stages (at most 32) with a loop between two of them.
struct BParEnv_QZ7 : SER::BSerializable {
    static constexpr std::uint16_t kChunkId = 0x40;
    static constexpr std::uint16_t kStructVersion = 0x11;
    static constexpr int kMaxStages = 32;
    struct Stage {
        float time = 0.0f;
        float level = 0.0f;
        float slope = 0.0f;
    };

    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    // A releaseEnd above 31 is SER::BWrongValue (there is no room for its stages); one below 0
    // stores no stage.
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;

    int NumStages() const noexcept { return releaseEnd < 0 ? 0 : releaseEnd + 1; }
    // Three stages (1.0 over 250 ms, 0.3 over 800 ms, 0.0 over 1250 ms), looping over the first
    // two, the grid free; the stages above keep their values.
    void ResetParameters() noexcept;

    std::int32_t releaseEnd = -1;
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 0;
    Stage stages[kMaxStages];
    BNoteValueTime noteGrid = BParModNotes::Time(0.0f, 40000.0f);
};

struct BParEnv_DBD : SER::BSerializable {
    static constexpr std::uint16_t kChunkId = 0x41;
    static constexpr std::uint16_t kStructVersion = 0x12;

    // The property defaults of tags 441 to 443, note values reset, the flag off.
    void ResetParameters() noexcept;

    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;

    float decay1 = 0.0f;
    float breakLevel = 0.0f;
    float decay2 = 0.0f;
    BNoteValueTime noteDecay1 = BParModNotes::Time(0.0f, 25000.0f);
    BNoteValueTime noteDecay2 = BParModNotes::Time(0.0f, 25000.0f);
    // Single decay: break level and second decay count as 0, one decay runs to 0.
    bool dbdSwitch = false;
};

// The envelope source: its type and one struct per type, of which the current one is stored.
struct BParEnv : BParModLegacySubBlock, SER::BSerializableStructured {
    enum Type : std::int32_t { ahdsr = 0, qz7 = 1, dbd = 2 };
    static constexpr std::uint16_t kChunkId = 0x07;
    static constexpr std::uint16_t kStructVersion = 0x90;

    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    void doReadPrivPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWritePrivPars(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, BString& typeText, unsigned short dataVersion); // oldest text format
    void doReadPubPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWritePubPars(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    // One chunk of the current type's struct; SER::BWrongChunk for another id.
    void doReadChildren(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWriteChildren(OV::GP::Stream& stream, SER::WriteContext& context) const override;

    // AHDSR, each shape reset.
    void ResetParameters() noexcept;
    int PrsSetValues(const BT2PrsVTagList* tags); // version-2 list; returns the tags recognised

    std::int32_t envType = ahdsr;
    BParEnv_AHDSR envAHDSR;
    BParEnv_QZ7 envQZ7;
    BParEnv_DBD envDBD;
};

// The step modulator: up to 32 steps.
struct BParArp : BParModLegacySubBlock, SER::BSerializable {
    static constexpr std::uint16_t kChunkId = 0x09;
    static constexpr std::uint16_t kStructVersion = 0x81;
    static constexpr int kMaxSteps = 32;
    static constexpr std::int32_t type32Step = 0;

    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    // Steps stored beyond the 32th are read and dropped.
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, BString& typeText, unsigned short dataVersion); // oldest text format

    static constexpr std::int32_t kDefaultNumSteps = 16;
    // 16 steps of a fixed pattern at 1 Hz, free running, retriggered on every note.
    void ResetParameters() noexcept;
    int PrsSetValues(const BT2PrsVTagList* tags); // version-2 list; returns the tags recognised

    std::int32_t type = type32Step;
    bool snapTo12 = false;
    std::int32_t numSteps = 0;
    bool singleTrigger = false;
    float steps[kMaxSteps] = {};
    float frequency = 0.0f;
    BNoteValueFreq noteFrequency = BParModNotes::Rate();
};

struct BParEnvF : BParModLegacySubBlock, SER::BSerializable {
    static constexpr std::uint16_t kChunkId = 0x0a;
    static constexpr std::uint16_t kStructVersion = 0x60;

    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, BString& typeText, unsigned short dataVersion); // oldest text format

    // The property defaults of tags 458 to 461.
    void ResetParameters() noexcept;
    int PrsSetValues(const BT2PrsVTagList* tags); // version-2 list; returns the tags recognised

    float attack = 0.0f;
    float release = 0.0f; // decay
    float gainBoost = 0.0f;
    float adaption = 0.0f;
};

struct BParGlide : BParModLegacySubBlock, SER::BSerializable {
    // In memory; stored as 1 (speed) and 2 (time).
    enum Type : std::int32_t { speed = 0, time = 1 };
    static constexpr std::uint16_t kChunkId = 0x0b;
    static constexpr std::uint16_t kStructVersion = 0x51;

    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, BString& typeText, unsigned short dataVersion); // oldest text format

    // Speed mode at the property default of tag 446, note value reset.
    void ResetParameters() noexcept;
    int PrsSetValues(const BT2PrsVTagList* tags); // version-2 list; returns the tags recognised

    std::int32_t type = speed;
    float coef = 0.0f;
    BNoteValueTime noteCoef = BParModNotes::Time(0.0f, 2500.0f);
};
