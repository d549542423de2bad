#pragma once
// Parameter structs of the send-effect types of BParFX (delay, chorus, flanger, phaser, reverb).
// Their legacy base reads the oldest text format (see BParLegacySubBlock); the chunk bodies store
// the values below. Older struct versions hold the tempo-synchronised value in its short form.
// Part of their BParFX; edited on the control (loading or saving) thread.

#include "Engine/Model/BNoteValue.h"
#include "Engine/StoredForms/BParFXChunk.h"
#include "Engine/Parameters/BParLegacySubBlock.h"

struct BT2PrsVTagList;

struct BParFXDelay : BParLegacySubBlock, BParFXChunk<0x10, 0x51, false> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion); // oldest text format
    int PrsSetValues(const BT2PrsVTagList* tags); // [control] version-2 list; tags recognised
    // Longest time a synchronised delay reaches (ms).
    static constexpr float kMaxTimeMs = 5800.0f;
    // Milliseconds, or the count of note units while noteValue_time is synchronised.
    float time = 0.0f;
    BNoteValueTime noteValue_time{0.0f, kMaxTimeMs};
    float feedback = 0.0f, damping = 0.0f, panning = 0.0f;
};

struct BParFXChorus : BParLegacySubBlock, BParFXChunk<0x11, 0x51, false> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion); // oldest text format
    int PrsSetValues(const BT2PrsVTagList* tags); // [control] version-2 list; tags recognised
    // Base delay of the chorus line (ms); no tag addresses it and it is not stored.
    static constexpr float kDefaultDelayTime = 20.0f;
    float delayTime = kDefaultDelayTime;
    float depth = 0.0f, speed = 0.0f, phase = 0.0f;
    BNoteValueFreq noteValue_speed{0.0f, 8.0f};
};

struct BParFXFlanger : BParLegacySubBlock, BParFXChunk<0x12, 0x51, false> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion); // oldest text format
    int PrsSetValues(const BT2PrsVTagList* tags); // [control] version-2 list; tags recognised
    float depth = 0.0f, feedback = 0.0f, speed = 0.0f, phase = 0.0f, color = 0.0f;
    BNoteValueFreq noteValue_speed{0.0f, 8.0f};
};

struct BParFXPhaser : BParLegacySubBlock, BParFXChunk<0x14, 0x51, false> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion); // oldest text format
    int PrsSetValues(const BT2PrsVTagList* tags); // [control] version-2 list; tags recognised
    float depth = 0.0f, feedback = 0.0f, speed = 0.0f, phase = 0.0f;
    BNoteValueFreq noteValue_speed{0.0f, 8.0f};
};

struct BParFXReverb : BParLegacySubBlock, BParFXChunk<0x15, 0x50, false> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion); // oldest text format
    int PrsSetValues(const BT2PrsVTagList* tags); // [control] version-2 list; tags recognised
    float preDelay = 0.0f; // ms
    float roomsize = 0.0f, color = 0.0f, stereo = 0.0f, filter = 0.0f;
};
