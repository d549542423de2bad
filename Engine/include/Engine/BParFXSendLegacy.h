#pragma once
// Parameter structs of the send-effect types of BParFX (delay, chorus, flanger, phaser, reverb).
// Their legacy base reads the oldest text format (see BParLegacySubBlock); the chunk bodies store
// the values below. Older struct versions hold the tempo-synchronised value in its short form.
// Part of their BParFX; edited on the control (loading or saving) thread.

#include "Engine/BNoteValue.h"
#include "Engine/BParFXChunk.h"
#include "Engine/BParLegacySubBlock.h"

struct BParFXDelay : BParLegacySubBlock, BParFXChunk<0x10, 0x51, false> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    float dl_time = 0.0f, dl_feedback = 0.0f, dl_pan = 0.0f, dl_damping = 0.0f;
    BNoteValue noteValue_time;
};

struct BParFXChorus : BParLegacySubBlock, BParFXChunk<0x11, 0x51, false> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    float ch_depth = 0.0f, ch_speed = 0.0f, ch_phase = 0.0f;
    BNoteValue noteValue_speed;
};

struct BParFXFlanger : BParLegacySubBlock, BParFXChunk<0x12, 0x51, false> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    float fl_depth = 0.0f, fl_feedback = 0.0f, fl_speed = 0.0f, fl_phase = 0.0f, fl_color = 0.0f;
    BNoteValue noteValue_speed;
};

struct BParFXPhaser : BParLegacySubBlock, BParFXChunk<0x14, 0x51, false> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    float ph_depth = 0.0f, ph_feedback = 0.0f, ph_speed = 0.0f, ph_phase = 0.0f;
    BNoteValue noteValue_speed;
};

struct BParFXReverb : BParLegacySubBlock, BParFXChunk<0x15, 0x50, false> {
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    float rv_predelay = 0.0f, rv_size = 0.0f, rv_stereo = 0.0f, rv_colour = 0.0f, rv_damping = 0.0f;
};
