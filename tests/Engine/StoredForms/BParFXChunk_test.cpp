/*
 * Exercises the chunk format in which BParFX and its effect parameter structs are stored, both as
 * full effect slots and as bare struct chunks. Small helpers build the bytes, either by
 * serializing an object or by writing a body by hand, and the tests read them back, compare fields
 * or raw bytes, or expect a specific exception. Hand-written bodies stand for older struct
 * versions, out-of-range values and oversized arrays that the current writer would not produce.
 * Several tests preset the target object before reading, because fields absent from the chunk must
 * keep their value. Impulse-response file names travel in the serialization context beside the
 * bytes, so those tests carry lists from writer to reader.
 */
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParFXTypeCodes.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"

#include "Core/BOptions.h"
#include "../FxToggleSupport.h"
#include "../MultiTestPool.h"
#include "../SerTestSupport.h"
#include "TestSupport.h"
#include "gp/Registry2.h"
#include "gp/TessoraFeature.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace {

using tessora::test::SerBytes;
using tessora::test::SerReader;
using tessora::test::SerWriter;
using OV::GP::Stream;
namespace feature = ov::tessora_feature;

// Takes the caller's writer so that its context can be prepared before the write, as with
// factoryFolder, and inspected afterwards, as with specialList. The returned bytes cover whatever
// the writer holds, so pass one that has not been written to if a single chunk is wanted.
template <class T>
SerBytes WriteChunk(const T& object, SerWriter& w)
{
    SER::CHUNKED::Write(w.stream, object, w.context);
    return w.bytes();
}

// Starts from a fresh writer, so nothing from an earlier write, such as collected file names, can
// influence the bytes. That makes results of two calls comparable with ==.
template <class T>
SerBytes WriteChunk(const T& object)
{
    SerWriter w;
    return WriteChunk(object, w);
}

// Reads into the object as the caller left it, which lets tests preset fields and check which ones
// a version leaves alone. The end position is compared as well, so a reader that stops early fails
// even when the checked fields are right. If Read throws, the exception reaches the caller and the
// position check is skipped.
template <class T>
void ReadChunk(const SerBytes& bytes, T& object)
{
    SerReader r(bytes);
    SER::CHUNKED::Read(r.stream, object, r.context);
    EXPECT_EQ(r.position(), static_cast<std::int64_t>(bytes.size())) << "the body was not read to its end";
}

// A plain struct chunk of the given id and version with a hand-written body.
SerBytes PlainChunk(std::uint16_t id, std::uint16_t version, const std::function<void(Stream&)>& body)
{
    // The id given to createChunk and completeChunk must match, and the body has to be written
    // between them. Six header bytes, one flag byte and two version bytes come before the body,
    // which is why tests that inspect a struct chunk skip 9 bytes first.
    SerWriter w;
    w.context.createChunk(w.stream, id);
    w.stream.writeBoolean(false);
    w.stream.writeU16(version);
    body(w.stream);
    w.context.completeChunk(w.stream, id);
    return w.bytes();
}

// A BParFX chunk whose private section is `priv` and whose children section is `children`.
SerBytes FXChunk(const std::function<void(Stream&)>& priv, const SerBytes& children = {})
{
    // Differs from a plain chunk in its flag, which is true, and in the three length-prefixed
    // sections after the version: private, public and children. With no children given, the last
    // length is 0 and no bytes follow it.
    SerWriter w;
    w.context.createChunk(w.stream, BParFX::kChunkId);
    w.stream.writeBoolean(true);
    w.stream.writeU16(BParFX::kStructVersion);
    // The private section goes into its own writer first because its length is stored ahead of its
    // bytes and is not known until priv has run.
    SerWriter section;
    priv(section.stream);
    const SerBytes privBytes = section.bytes();
    w.stream.writeU32(static_cast<std::uint32_t>(privBytes.size()));
    w.stream.writeRaw(privBytes.data(), privBytes.size());
    // The public section is empty, so its length stands alone. Leaving it out would make the
    // reader take the children length for the public one.
    w.stream.writeU32(0);
    w.stream.writeU32(static_cast<std::uint32_t>(children.size()));
    w.stream.writeRaw(children.data(), children.size());
    w.context.completeChunk(w.stream, BParFX::kChunkId);
    return w.bytes();
}

// Writes fields 2 to 7 of the private section, which follow the effect code for a type that is
// accepted. They take 1 + 4 + 1 + 4 + 4 + 4 = 18 bytes, and the order and widths must match what
// BParFX reads. An empty slot has none of them.
void WriteCommon(Stream& s)
{
    s.writeBoolean(false);
    s.writeS32(-1);
    s.writeBoolean(false);
    s.writeF32(1.0f);
    s.writeF32(0.0f);
    s.writeS32(-1);
}

using tessora::test::ScopedCoreDspToggle;

// ---- effect types and stored codes ---------------------------------------------------------

TEST(BParFXChunk, StoredCodeTableBothWays)
{
    // The effect type is the in-memory number and the code is what goes into the stream. The two
    // differ for many effects, so one must not be written in place of the other.
    struct Row {
        int type;
        int code;
    };
    // Covers types 2 to 34 and 37 to 46, 43 in total, against codes 2 to 46 without 12 and 13. The
    // order is not preserved: type 5 is stored as 25 while type 6 is stored as 5, so no fixed
    // offset can replace the table.
    const Row rows[] = {{2, 2},   {3, 3},   {4, 4},   {5, 25},  {6, 5},   {7, 6},   {8, 7},   {9, 8},   {10, 9},
                        {11, 10}, {12, 11}, {13, 21}, {14, 22}, {15, 23}, {16, 31}, {17, 32}, {18, 33}, {19, 34},
                        {20, 35}, {21, 36}, {22, 37}, {23, 24}, {24, 26}, {25, 27}, {26, 30}, {27, 28}, {28, 29},
                        {29, 41}, {30, 42}, {31, 43}, {32, 44}, {33, 45}, {34, 46}, {37, 14}, {38, 15}, {39, 16},
                        {40, 17}, {41, 39}, {42, 38}, {43, 40}, {44, 18}, {45, 19}, {46, 20}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(BParFX::StoredCodeOfType(row.type), row.code);
        EXPECT_EQ(BParFX::TypeOfStoredCode(row.code), row.type);
        BParFX fx;
        // Any type that has a code must also have a parameter struct, since that struct is what
        // becomes the child chunk.
        EXPECT_NE(fx.GetParameterStruct(row.type), nullptr);
        SerWriter w;
        // The enum writer has to go through the same table rather than write the raw enum number:
        // for type 5 the stream must hold 25.
        SER::WriteEnumAsInt(w.stream, static_cast<BParFX::eType>(row.type), w.context);
        SerReader r(w.bytes());
        EXPECT_EQ(r.stream.readS32(), row.code);
    }
    // Picks both sides of the valid range (0, 1 and 47), the gap at 35 and 36, and a negative
    // number. Code 0 is the shared answer for "no code", so it cannot be mapped back to the type
    // it came from.
    for (int type : {0, 1, 35, 36, 47, -1}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(BParFX::StoredCodeOfType(type), 0);
        SerWriter w;
        SER::WriteEnumAsInt(w.stream, static_cast<BParFX::eType>(type), w.context);
        SerReader r(w.bytes());
        EXPECT_EQ(r.stream.readS32(), 0) << "types without a code write the empty slot";
    }
    // The reverse lookup gets the two unused codes 12 and 13 inside the range as well as values
    // outside it. These must give type 0 rather than a neighbouring effect.
    for (int code : {0, 1, 12, 13, 47, -1, 1000})
        EXPECT_EQ(BParFX::TypeOfStoredCode(code), 0) << code;
}

// ---- round trip of every type --------------------------------------------------------------

struct RoundTripRow {
    // The in-memory effect type, assigned to effectType directly. It is not the stored code.
    int type;
    const char* name;
    // Changes fields of the struct that belongs to this type. At least one change must alter the
    // result of probe, which the test asserts before it writes.
    std::function<void(BParFX&)> mutate;
    std::function<float(const BParFX&)> probe; // one distinctive value the mutation set
};

// Built on the first call and shared by later ones. A probe folds several fields into one float,
// and weights keep swapped fields from giving the same sum: boostane yields 0.32 + 1 + 10 * 2 =
// 21.32, but 12.32 if switches 0 and 3 changed places. When adding a row, pick values that differ
// from the defaults and do not cancel out.
const std::vector<RoundTripRow>& RoundTripRows()
{
    static const std::vector<RoundTripRow> rows = {
        {2, "compressor", [](BParFX& f) { f.compressor.model = 2; f.compressor.ratio = 0.61f; f.compressor.stereoLink = true; },
         [](const BParFX& f) { return f.compressor.ratio + f.compressor.model; }},
        {3, "limiter", [](BParFX& f) { f.limiter.lim_release = 33.0f; }, [](const BParFX& f) { return f.limiter.lim_release; }},
        {4, "inverter", [](BParFX& f) { f.inverter.panorama = true; }, [](const BParFX& f) { return float(f.inverter.panorama); }},
        {5, "morph filter", [](BParFX& f) { f.dyx.morph = 0.3f; f.morphMapId = 7; f.dyx.linearPhase = true; },
         [](const BParFX& f) { return f.dyx.morph + float(f.morphMapId); }},
        {6, "surround panner",
         [](BParFX& f) {
             f.surroundPanner.speakerSetup = 42; // no preset: the stored speakers stay
             // The entry filled in next has index 2, the last one that a count of 3 covers. A
             // count that is one too small on either side would therefore lose it and change the
             // probe.
             f.surroundPanner.speakers.numSpeakers = 3;
             f.surroundPanner.speakers.speakers[2] = {0.25f, 0.75f, 4};
             f.surroundPanner.numSrc = 1;
             f.surroundPanner.sources[0] = {0.5f, 0.125f, 2};
             f.surroundPanner.volumeAlgorithm = 2;
             // The largest mouse mode known to be accepted:
             // EnumeratedFieldsOutOfRangeAreRefusedBothWays expects 7 to be refused.
             f.surroundPanner.mouseMode = 6;
             f.surroundPanner.sp_offset_y = 0.4f;
         },
         [](const BParFX& f) { return f.surroundPanner.speakers.speakers[2].y + f.surroundPanner.sources[0].y + f.surroundPanner.mouseMode; }},
        {7, "saturation", [](BParFX& f) { f.shaper.shape = 0.8f; f.shaper.type = 3; }, [](const BParFX& f) { return f.shaper.shape + f.shaper.type; }},
        {8, "filter", [](BParFX& f) { f.filterType = 88; f.filter.gain3 = 0.9f; f.filter.cutoff = 0.2f; },
         [](const BParFX& f) { return f.filter.gain3 + float(f.filterType); }},
        {9, "lo-fi", [](BParFX& f) { f.lofi.shIsInteger = true; f.lofi.noiseColor = 0.66f; }, [](const BParFX& f) { return f.lofi.noiseColor + f.lofi.shIsInteger; }},
        {10, "stereo modeller", [](BParFX& f) { f.stereoSpread.stereo_pan = -0.5f; f.stereoSpread.pseudo = true; }, [](const BParFX& f) { return f.stereoSpread.stereo_pan; }},
        {11, "distortion", [](BParFX& f) { f.distortion.type = 1; f.distortion.damping = 0.45f; }, [](const BParFX& f) { return f.distortion.damping + f.distortion.type; }},
        {12, "send levels", [](BParFX& f) { f.sendLevels.levels[7] = 0.1f; f.sendLevels.levels[24] = 0.2f; }, [](const BParFX& f) { return f.sendLevels.levels[7] + f.sendLevels.levels[24]; }},
        {13, "shrevik", [](BParFX& f) { f.shrevik.shr_clean = 0.9f; }, [](const BParFX& f) { return f.shrevik.shr_clean; }},
        {14, "rotator", [](BParFX& f) { f.rotator.rt_mix = 0.15f; }, [](const BParFX& f) { return f.rotator.rt_mix; }},
        {15, "strumel", [](BParFX& f) { f.strumel.sm_bass = 0.11f; f.strumel.mono = true; }, [](const BParFX& f) { return f.strumel.sm_bass + f.strumel.mono; }},
        {16, "harrik", [](BParFX& f) { f.harrik.hk_bass = 0.12f; f.harrik.mono = true; }, [](const BParFX& f) { return f.harrik.hk_bass + f.harrik.mono; }},
        {17, "tolmar", [](BParFX& f) { f.tolmar.tl_presence = 0.13f; f.tolmar.voicing3 = true; }, [](const BParFX& f) { return f.tolmar.tl_presence + f.tolmar.voicing3; }},
        {18, "cubrel", [](BParFX& f) { f.cubrel.cu_tremolodepth = 0.14f; }, [](const BParFX& f) { return f.cubrel.cu_tremolodepth; }},
        {19, "ferrox", [](BParFX& f) { f.ferrox.fe_bass = 0.15f; f.ferrox.channelSwitch = true; }, [](const BParFX& f) { return f.ferrox.fe_bass + f.ferrox.channelSwitch; }},
        {20, "lynsk", [](BParFX& f) { f.lynsk.ly_tone = 0.16f; }, [](const BParFX& f) { return f.lynsk.ly_tone; }},
        {21, "brennik", [](BParFX& f) { f.brennik.bk_treble = 0.17f; }, [](const BParFX& f) { return f.brennik.bk_treble; }},
        {22, "yowlet", [](BParFX& f) { f.yowlet.yw_pedal = 0.18f; f.yowlet.mono = true; }, [](const BParFX& f) { return f.yowlet.yw_pedal + f.yowlet.mono; }},
        {23, "cabinet", [](BParFX& f) { f.cabinet.cabinetType = 9; f.cabinet.cb_air = 0.19f; }, [](const BParFX& f) { return f.cabinet.cb_air + f.cabinet.cabinetType; }},
        {24, "tape", [](BParFX& f) { f.tape.tape_rolloff = 0.21f; }, [](const BParFX& f) { return f.tape.tape_rolloff; }},
        {25, "transient", [](BParFX& f) { f.trans.mode = 1; f.trans.trans_gain = 0.22f; }, [](const BParFX& f) { return f.trans.trans_gain + f.trans.mode; }},
        {26, "feedback compressor", [](BParFX& f) { f.fbComp.fbcomp_kettlor_macro = 0.23f; f.fbComp.switch2 = true; }, [](const BParFX& f) { return f.fbComp.fbcomp_kettlor_macro + f.fbComp.switch2; }},
        {27, "console EQ", [](BParFX& f) { f.consoleEQ.trvgeq_hf_freq = 0.24f; f.consoleEQ.switch2 = true; }, [](const BParFX& f) { return f.consoleEQ.trvgeq_hf_freq + f.consoleEQ.switch2; }},
        {28, "bus compressor", [](BParFX& f) { f.busComp.extraValue = 0.25f; f.busComp.trvgbcomp_mix = 0.5f; }, [](const BParFX& f) { return f.busComp.extraValue + f.busComp.trvgbcomp_mix; }},
        {29, "swirlo", [](BParFX& f) { f.swirlo.swirlo_modmix = 0.26f; f.swirlo.noteValue_rate.synchronised = true; f.swirlo.noteValue_rate.beatsPerUnit = 0.25f; },
         [](const BParFX& f) { return f.swirlo.swirlo_modmix + f.swirlo.noteValue_rate.GetNoteValueRaw(); }},
        {30, "shimra", [](BParFX& f) { f.shimra.chord = 23; f.shimra.mode2 = 2; f.shimra.shimra_offset = 0.27f; },
         [](const BParFX& f) { return f.shimra.shimra_offset + f.shimra.chord + f.shimra.mode2; }},
        {31, "ensora", [](BParFX& f) { f.ensora.mode = 3; f.ensora.ensora_mix = 0.28f; }, [](const BParFX& f) { return f.ensora.ensora_mix + f.ensora.mode; }},
        {32, "core DSP", [](BParFX& f) { f.coreCell.coredsp_knob[9] = 0.29f; }, [](const BParFX& f) { return f.coreCell.coredsp_knob[9]; }},
        {33, "transparent limiter", [](BParFX& f) { f.hilbertLimiter.hilbertlimiter_ceiling = 0.31f; }, [](const BParFX& f) { return f.hilbertLimiter.hilbertlimiter_ceiling; }},
        {34, "boostane", [](BParFX& f) { f.boostane.switches[3] = 1; f.boostane.switches[0] = 2; f.boostane.boostane_release = 0.32f; },
         [](const BParFX& f) { return f.boostane.boostane_release + f.boostane.switches[3] + 10 * f.boostane.switches[0]; }},
        {37, "phaser", [](BParFX& f) { f.phaser.phase = 0.33f; f.phaser.noteValue_speed.savedFreeValue = 3.0f; }, [](const BParFX& f) { return f.phaser.phase + f.phaser.noteValue_speed.savedFreeValue; }},
        {38, "flanger", [](BParFX& f) { f.flanger.color = 0.34f; }, [](const BParFX& f) { return f.flanger.color; }},
        {39, "chorus", [](BParFX& f) { f.chorus.phase = 0.35f; }, [](const BParFX& f) { return f.chorus.phase; }},
        {40, "legacy reverb", [](BParFX& f) { f.reverb.stereo = 0.36f; f.reverb.color = 0.01f; }, [](const BParFX& f) { return f.reverb.stereo * 10 + f.reverb.color; }},
        {41, "reverb", [](BParFX& f) { f.glarvenReverb.mode = 1; f.glarvenReverb.glr_stereo = 0.37f; }, [](const BParFX& f) { return f.glarvenReverb.glr_stereo + f.glarvenReverb.mode; }},
        {42, "plate reverb", [](BParFX& f) { f.plateReverb.pr_stereo = 0.38f; }, [](const BParFX& f) { return f.plateReverb.pr_stereo; }},
        {43, "mirrin delay", [](BParFX& f) { f.mirrinDelay.model = 4; f.mirrinDelay.mrd_diffmovement = 0.39f; f.mirrinDelay.switch4 = true; },
         [](const BParFX& f) { return f.mirrinDelay.mrd_diffmovement + f.mirrinDelay.model + f.mirrinDelay.switch4; }},
        {44, "legacy delay", [](BParFX& f) { f.delay.damping = 0.41f; f.delay.noteValue_time.synchronised = true; f.delay.noteValue_time.beatsPerUnit = 0.5f; },
         [](const BParFX& f) { return f.delay.damping + f.delay.noteValue_time.GetNoteValueRaw(); }},
        {45, "convolution", [](BParFX& f) { f.irc.convolutionBlockSize = 512; f.irc.envLevel[7] = 0.42f; f.irc.autoGain = true; },
         [](const BParFX& f) { return f.irc.envLevel[7] + f.irc.convolutionBlockSize + f.irc.autoGain; }},
        {46, "gainer", [](BParFX& f) { f.gainer.gain = 0.43f; }, [](const BParFX& f) { return f.gainer.gain; }},
    };
    return rows;
}

TEST(BParFXChunk, EveryEffectTypeRoundTrips)
{
    // Has to stay in scope for the whole loop, because CoreDspNeedsItsToggle shows that reading
    // type 32 throws when the type is disabled.
    ScopedCoreDspToggle coreDsp; // type 32 is among them
    // Equals the number of rows in StoredCodeTableBothWays, so a new effect type needs a row in
    // both tables and a new count here.
    ASSERT_EQ(RoundTripRows().size(), 43u);
    for (const RoundTripRow& row : RoundTripRows()) {
        SCOPED_TRACE(row.name);
        BParFX written;
        written.effectType = row.type;
        // The common settings are set to distinctive values too. The two levels differ from each
        // other, 0.3 and 0.7, so that an exchange of the two would show.
        written.bypass = true;
        written.outputLevel = 0.3f;
        written.dryOutputLevel = 0.7f;
        written.routersOpen = true;
        written.sendFXOutPartition = 5;
        row.mutate(written);
        // Guards the test itself: if mutate left the probe at its default, a field that is never
        // stored would still compare equal after the round trip.
        ASSERT_NE(row.probe(written), row.probe(BParFX())) << "the mutation must change a value";

        const SerBytes bytes = WriteChunk(written);
        BParFX read;
        ReadChunk(bytes, read);
        EXPECT_EQ(read.effectType, row.type);
        EXPECT_TRUE(read.bypass);
        EXPECT_FLOAT_EQ(read.outputLevel, 0.3f);
        EXPECT_FLOAT_EQ(read.dryOutputLevel, 0.7f);
        EXPECT_TRUE(read.routersOpen);
        EXPECT_EQ(read.sendFXOutPartition, 5);
        // The reader fills classID, and it is compared with what GetClassId() returns for the
        // written object, not with that object's classID field, which this test does not set.
        EXPECT_EQ(read.classID, written.GetClassId());
        // Needed besides the byte comparison below: a field that neither the writer nor the reader
        // handles would leave the bytes equal, but its probe would fall back to the default.
        EXPECT_FLOAT_EQ(row.probe(read), row.probe(written));
        // Every stored value survived: the block writes back byte for byte.
        EXPECT_EQ(WriteChunk(read), bytes);
    }
}

TEST(BParFXChunk, EmptySlotStoresTheCodeAlone)
{
    BParFX empty;
    empty.bypass = true; // not stored for an empty slot
    const SerBytes bytes = WriteChunk(empty);
    // header 6, flag 1, version 2, private length 4 + code 4, public 4, children 4
    ASSERT_EQ(bytes.size(), 25u);
    // Steps through the header, flag and version with matching read calls, so that the next value
    // is the private length. That length is 4 because an empty slot stores its code and none of
    // the common settings.
    SerReader r(bytes);
    r.stream.readU16();
    r.stream.readU32();
    r.stream.readBoolean();
    r.stream.readU16();
    EXPECT_EQ(r.stream.readU32(), 4u);
    EXPECT_EQ(r.stream.readS32(), 0);
    EXPECT_EQ(r.stream.readU32(), 0u);
    EXPECT_EQ(r.stream.readU32(), 0u) << "no child chunk";

    BParFX read;
    // Preset to a real effect so that typeNone afterwards can come from nothing but the read. A
    // default object would pass even if the reader ignored the code.
    read.effectType = BParFX::typeDelay;
    ReadChunk(bytes, read);
    EXPECT_EQ(read.effectType, BParFX::typeNone);
}

TEST(BParFXChunk, CodesThatAreNotAcceptedReadAsEmptySlots)
{
    // Takes the two unused codes, 0, and numbers outside the table. An unknown code is not an
    // error here: the slot loads as empty and the read completes without an exception.
    for (std::int32_t code : {12, 13, 0, 1, 47, -5}) {
        SCOPED_TRACE(code);
        const SerBytes bytes = FXChunk([code](Stream& s) { s.writeS32(code); });
        BParFX read;
        // Both presets differ from what a fresh slot would show: the type must be overwritten with
        // typeNone, while bypass must survive because the private section ends after the code.
        read.effectType = BParFX::typeGainer;
        read.bypass = true;
        ReadChunk(bytes, read); // also checks that no common settings were read
        EXPECT_EQ(read.effectType, BParFX::typeNone);
        EXPECT_TRUE(read.bypass) << "fields 2 to 7 are not read";
    }
}

TEST(BParFXChunk, MorphFilterCodeMapsBothWays)
{
    BParFX fx;
    fx.effectType = BParFX::typeMorphFilter;
    const SerBytes bytes = WriteChunk(fx);
    SerReader r(bytes);
    // Skips the header (6), flag (1), version (2) and private length (4), 13 bytes in total. The
    // effect code is the first value of the private section.
    for (int i = 0; i < 6 + 1 + 2 + 4; ++i)
        r.stream.readU8();
    EXPECT_EQ(r.stream.readS32(), 25);
}

TEST(BParFXChunk, CoreDspNeedsItsToggle)
{
    // Declared outside the block so that the bytes outlive the toggle. The same bytes that load
    // while the type is enabled are then read with it disabled, which leaves the toggle as the one
    // difference.
    SerBytes bytes;
    {
        ScopedCoreDspToggle coreDsp;
        BParFX fx;
        fx.effectType = BParFX::typeCoreCell;
        bytes = WriteChunk(fx);
        BParFX read;
        ReadChunk(bytes, read);
        EXPECT_EQ(read.effectType, BParFX::typeCoreCell);
    }
    // The toggle from the block above has been destroyed by now, and the feature state is set up
    // again in a separate home directory. The home is declared before init() and lives until the
    // test returns, so it is still there when deInit() runs.
    tessora::test::ScopedHome home;
    feature::init();
    BParFX read;
    SerReader r(bytes);
    // A try block instead of EXPECT_THROW, because the error code carried by the exception is
    // checked as well as its type.
    try {
        SER::CHUNKED::Read(r.stream, read, r.context);
        ADD_FAILURE() << "a disabled type must not load";
    } catch (const SER::BUnknownVersion& e) {
        EXPECT_EQ(e.code(), SER::eSerUnknownVersion);
    }
    // A refused type must not be left half applied: the slot still reports that it holds no
    // effect.
    EXPECT_EQ(read.effectType, BParFX::typeNone);
    feature::deInit();
}

TEST(BParFXChunk, ChildChunkMustCarryTheIdOfTheTypesStruct)
{
    // A well-formed chunk of the wrong kind. The failure must come from comparing its id with the
    // one the compressor's struct expects, not from damaged data.
    BParFXLimiter limiter;
    const SerBytes child = WriteChunk(limiter);
    const SerBytes bytes = FXChunk(
        [](Stream& s) {
            s.writeS32(2); // compressor
            // The common settings have to be present, otherwise the read could fail inside the
            // private section before it gets to the child chunk.
            WriteCommon(s);
        },
        child);
    BParFX read;
    SerReader r(bytes);
    EXPECT_THROW(SER::CHUNKED::Read(r.stream, read, r.context), SER::BWrongChunk);

    // The two structs that share id 0x1d are told apart by the type alone.
    EXPECT_EQ(BParFXSurroundPanner::kChunkId, BParFXShaper::kChunkId);
}

TEST(BParFXChunk, OtherStructVersionsAreRefused)
{
    // These cases accept any exception. The bus compressor below checks the exact kind: 0x0f, just
    // under the oldest version read in these tests, counts as unknown, and 0x13, just above 0x12,
    // counts as written by a later release.
    const std::function<void()> cases[] = {
        [] { BParFXGainer g; ReadChunk(PlainChunk(0x13, 0x4f, [](Stream& s) { s.writeF32(1); }), g); },
        [] { BParFXMirrinDelay d; ReadChunk(PlainChunk(0x5a, 0x0f, [](Stream&) {}), d); },
        [] { BParFXFilter f; ReadChunk(PlainChunk(0x18, 0x81, [](Stream& s) { s.writeS32(0); }), f); },
        [] { BParFXIRC i; ReadChunk(PlainChunk(0x16, 0x61, [](Stream&) {}), i); },
        [] { BParFX fx; ReadChunk(PlainChunk(0x25, 0x4f, [](Stream&) {}), fx); },
    };
    for (const auto& readIt : cases)
        EXPECT_ANY_THROW(readIt());
    BParFXTRVGBusComp comp;
    // The body is empty because the version number alone has to cause the refusal.
    EXPECT_THROW(ReadChunk(PlainChunk(0x46, 0x0f, [](Stream&) {}), comp), SER::BUnknownVersion);
    EXPECT_THROW(ReadChunk(PlainChunk(0x46, 0x13, [](Stream&) {}), comp), SER::BFutureVersion);
}

// ---- older versions --------------------------------------------------------------------------

TEST(BParFXChunk, StrumelVersion50StoresMonoInverted)
{
    BParFXStrumel strumel;
    // Version 0x50 holds four floats and two booleans. The first boolean is bright as it stands;
    // the second is the opposite of mono, so the stored false must arrive as true.
    ReadChunk(PlainChunk(0x23, 0x50,
                         [](Stream& s) {
                             for (int i = 0; i < 4; ++i)
                                 s.writeF32(0.5f);
                             s.writeBoolean(true);
                             s.writeBoolean(false);
                         }),
              strumel);
    EXPECT_TRUE(strumel.bright);
    EXPECT_TRUE(strumel.mono);
    // Written back in the current version, as it is.
    BParFXStrumel again;
    // The inversion belongs to the old version. If the current version applied it on one side
    // alone, mono would come back false here.
    ReadChunk(WriteChunk(strumel), again);
    EXPECT_TRUE(again.mono);
}

TEST(BParFXChunk, SendLevelsVersion50KeepsTheSideChainLevels)
{
    BParFXSendLevels levels;
    // A side-chain level is set before the read because version 0x50 carries a single array, for
    // the sends. The reader must not reset the part of levels it has no data for.
    levels.levels[BParFXSendLevels::kNumSends + 3] = 0.25f;
    ReadChunk(PlainChunk(0x17, 0x50,
                         [](Stream& s) {
                             // The array carries its own count. Three values fill levels 0 to 2,
                             // and level 3 onwards stays at the default.
                             s.writeU32(3);
                             for (float v : {0.1f, 0.2f, 0.3f})
                                 s.writeF32(v);
                         }),
              levels);
    EXPECT_FLOAT_EQ(levels.levels[2], 0.3f);
    EXPECT_FLOAT_EQ(levels.levels[3], BParFXSendLevels().levels[3]) << "a shorter array keeps the rest";
    EXPECT_FLOAT_EQ(levels.levels[BParFXSendLevels::kNumSends + 3], 0.25f);

    // A longer array than the struct holds: the surplus is passed over, nothing spills.
    BParFXSendLevels longer;
    ReadChunk(PlainChunk(0x17, 0x51,
                         [](Stream& s) {
                             // Ten values arrive for eight send slots. Values 8 and 9 must be
                             // consumed but not stored: if they spilled over, levels[8] would be
                             // 8.0, and if they were left unread, the next count would be taken
                             // from float bytes.
                             s.writeU32(10);
                             for (int i = 0; i < 10; ++i)
                                 s.writeF32(float(i));
                             s.writeU32(1);
                             s.writeF32(0.5f);
                         }),
              longer);
    EXPECT_FLOAT_EQ(longer.levels[7], 7.0f);
    EXPECT_FLOAT_EQ(longer.levels[8], 0.5f) << "the side-chain array starts after the surplus";
}

TEST(BParFXChunk, NoteValuesUseTheShortFormInOlderVersions)
{
    struct Row {
        const char* name;
        std::uint16_t id;
        // How many plain floats come before the note value. The phaser has 4, so its version 0x50
        // body is 5 floats or 20 bytes; a wrong number here shifts the note value.
        int floats;
        // Reads the whole struct and hands back its note value, which hides that the delay calls
        // the member noteValue_time and the others noteValue_speed.
        std::function<BNoteValue(const SerBytes&)> read;
    };
    const Row rows[] = {
        {"phaser", 0x14, 4, [](const SerBytes& b) { BParFXPhaser p; ReadChunk(b, p); return p.noteValue_speed; }},
        {"flanger", 0x12, 5, [](const SerBytes& b) { BParFXFlanger p; ReadChunk(b, p); return p.noteValue_speed; }},
        {"chorus", 0x11, 3, [](const SerBytes& b) { BParFXChorus p; ReadChunk(b, p); return p.noteValue_speed; }},
        {"delay", 0x10, 4, [](const SerBytes& b) { BParFXDelay p; ReadChunk(b, p); return p.noteValue_time; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The short form is a single float. Here 0.25 must turn on synchronisation and become the
        // note value itself.
        const BNoteValue value = row.read(PlainChunk(row.id, 0x50, [&row](Stream& s) {
            for (int i = 0; i < row.floats; ++i)
                s.writeF32(0.5f);
            s.writeF32(0.25f);
        }));
        EXPECT_TRUE(value.synchronised);
        EXPECT_FLOAT_EQ(value.GetNoteValueRaw(), 0.25f);
        // The same body with -1 in the last place: the negative number means that the value is not
        // synchronised to a note length.
        const BNoteValue free = row.read(PlainChunk(row.id, 0x50, [&row](Stream& s) {
            for (int i = 0; i < row.floats; ++i)
                s.writeF32(0.5f);
            s.writeF32(-1.0f);
        }));
        EXPECT_FALSE(free.synchronised);
    }
}

TEST(BParFXChunk, MirrinDelayVersion10KeepsTheLaterFields)
{
    BParFXMirrinDelay delay;
    // These two fields do not exist in version 0x10, so they are given non-default values that the
    // read must leave alone.
    delay.mrd_diffsize = 0.77f;
    delay.switch4 = true;
    ReadChunk(PlainChunk(0x5a, 0x10,
                         [](Stream& s) {
                             // The body is a model, ten floats, three booleans, three more floats
                             // and a last boolean: 4 + 40 + 3 + 12 + 1 = 60 bytes. The tenth
                             // float, 0.1 * 9 = 0.9, lands in mrd_rate. The last boolean is false
                             // while switch4 must stay true, so it does not belong to switch4.
                             s.writeS32(3);
                             for (int i = 0; i < 10; ++i)
                                 s.writeF32(0.1f * float(i));
                             for (int i = 0; i < 3; ++i)
                                 s.writeBoolean(true);
                             for (float v : {-1.0f, 0.0f, 1.0f})
                                 s.writeF32(v);
                             s.writeBoolean(false);
                         }),
              delay);
    EXPECT_EQ(delay.model, 3);
    EXPECT_FLOAT_EQ(delay.mrd_rate, 0.9f);
    EXPECT_TRUE(delay.switch3);
    EXPECT_FLOAT_EQ(delay.mrd_diffsize, 0.77f);
    EXPECT_TRUE(delay.switch4);
}

TEST(BParFXChunk, BusCompressorSideChainByVersion)
{
    tessora::test::EnsureGlobalPool();
    tessora::test::SettingsRestorer settings;
    // Set before the engine is constructed. The settings object lives outside the inner block, so
    // the engine is destroyed before it.
    settings.Set(BOptions::numCPUsUsed, 1);
    {
        auto engine = std::make_unique<BEngine>();
        ASSERT_EQ(engine->GetBank()->NewProgram(0), BBank::Result::ok);
        BProgram* program = engine->GetProgram(0);
        ASSERT_NE(program, nullptr);
        // Builds a body that grows with the version: six floats and a boolean for 0x10 (25 bytes),
        // one more boolean from 0x11 (26) and one more float from 0x12 (30). ReadChunk cannot be
        // used because its reader is internal, and this test has to fill in the context.
        auto readInto = [&](BParFXTRVGBusComp& comp, std::uint16_t version, bool sideChain) {
            SerReader r(PlainChunk(0x46, version, [&](Stream& s) {
                for (int i = 0; i < 6; ++i)
                    s.writeF32(0.5f);
                s.writeBoolean(false);
                if (version >= 0x11)
                    s.writeBoolean(sideChain);
                if (version >= 0x12)
                    s.writeF32(0.125f);
            }));
            // The read has a side effect on the program, not just on comp. The engine and program
            // index in the context are what lead it to the program whose flag is checked below.
            r.context.engine = engine.get();
            r.context.currentProgramIndex = 0;
            SER::CHUNKED::Read(r.stream, comp, r.context);
        };

        // Set once and shared by the three reads, so their order matters. The first two must leave
        // the flag alone; the third clears it and therefore has to come last.
        program->sideChainControlsHidden = true;
        BParFXTRVGBusComp old;
        old.sideChainOn = true;
        readInto(old, 0x10, false);
        EXPECT_TRUE(old.sideChainOn) << "0x10 has no side-chain input: the old value stays";
        EXPECT_TRUE(program->sideChainControlsHidden);

        BParFXTRVGBusComp off;
        // A side-chain input that is stored as off must not show the controls; merely having the
        // field in the chunk is not enough.
        readInto(off, 0x11, false);
        EXPECT_TRUE(program->sideChainControlsHidden);

        BParFXTRVGBusComp on;
        readInto(on, 0x12, true);
        EXPECT_TRUE(on.sideChainOn);
        EXPECT_FLOAT_EQ(on.extraValue, 0.125f);
        EXPECT_FALSE(program->sideChainControlsHidden) << "a side-chain input shows the controls";
    }
}

TEST(BParFXChunk, ConvolutionVersion60ReadsLikeVersion70)
{
    // One body serves both versions, which is the point of the test. It holds a float, the block
    // size, eight floats, five booleans, two counted arrays and a file reference. The block size
    // is 4096 on purpose, so that the limit of 1024 becomes visible.
    auto body = [](Stream& s) {
        s.writeF32(2.0f);
        s.writeS32(4096);
        for (int i = 0; i < 8; ++i)
            s.writeF32(float(i));
        // Just the second boolean is true, which pins autoGain to that position.
        for (int i = 0; i < 5; ++i)
            s.writeBoolean(i == 1);
        // The first counted array fills envTime with two values. Index 2 keeps the 9.0 set before
        // the read, so a short array does not clear the rest. The second array is empty and
        // consists of its count alone.
        s.writeU32(2);
        s.writeF32(0.5f);
        s.writeF32(0.75f);
        s.writeU32(0);
        s.writeS32(-1); // no file
    };
    for (std::uint16_t version : {0x60, 0x70}) {
        SCOPED_TRACE(version);
        BParFXIRC irc;
        irc.envTime[2] = 9.0f;
        ReadChunk(PlainChunk(0x16, version, body), irc);
        EXPECT_EQ(irc.convolutionBlockSize, 1024) << "clamped after reading";
        EXPECT_FLOAT_EQ(irc.er_lr_XPoint, 7.0f);
        EXPECT_TRUE(irc.autoGain);
        EXPECT_FLOAT_EQ(irc.envTime[1], 0.75f);
        EXPECT_FLOAT_EQ(irc.envTime[2], 9.0f);
        EXPECT_TRUE(irc.irFile.IsEmpty());
        EXPECT_FALSE(irc.resourceMark);
    }
}

// ---- filter ----------------------------------------------------------------------------------

TEST(BParFXChunk, FixedFilterTypeIds)
{
    // Type is the in-memory filter type, id the fixed number that is stored. The distance between
    // them varies, as in 22 to 30, 36 to 50 and 86 to 22, so ids have to be looked up, not
    // calculated.
    struct Row {
        int type;
        int id;
    };
    for (const Row& row : {Row{2, 2}, Row{19, 19}, Row{22, 30}, Row{33, 41}, Row{36, 50}, Row{42, 54}, Row{48, 58},
                           Row{51, 59}, Row{59, 65}, Row{62, 70}, Row{67, 91}, Row{78, 108}, Row{82, 120}, Row{86, 22},
                           Row{88, 24}, Row{5, 0}, Row{18, 0}, Row{83, 0}, Row{-1, 0}}) {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(BParFXFilter::typeToFixtype(static_cast<BParFXFilter::eType>(row.type)), row.id);
        // Id 0 is shared by the types that have no fixed id, so the way back is tested just for
        // real ids.
        if (row.id != 0) {
            EXPECT_EQ(BParFXFilter::fixtypeToType(static_cast<BParFXFilter::eTypeFixId>(row.id)), row.type);
        }
    }
    // Ids that no type uses give type 0 and raise no error, including negative and very large
    // ones.
    for (int id : {0, 1, 5, 25, 42, 109, 127, 500, -3})
        EXPECT_EQ(BParFXFilter::fixtypeToType(static_cast<BParFXFilter::eTypeFixId>(id)), 0) << id;
}

TEST(BParFXChunk, FilterBodiesByVersionAndType)
{
    // Version 0x80 of a formant filter: the fixed id alone.
    BParFXFilter formant;
    // Set beforehand to show that a version 0x80 formant body, which ends after the id, leaves the
    // formant values as they were.
    formant.talk = 0.3f;
    ReadChunk(PlainChunk(0x18, 0x80, [](Stream& s) { s.writeS32(90); }), formant);
    EXPECT_EQ(formant.type, 66);
    EXPECT_FLOAT_EQ(formant.talk, 0.3f);

    // Version 0x90 of a formant filter carries the formant group.
    ReadChunk(PlainChunk(0x18, 0x90,
                         [](Stream& s) {
                             // Id 91 is type 67, one above the 90 and 66 of the previous read. The
                             // last of the three floats is frm_size.
                             s.writeS32(91);
                             for (float v : {0.1f, 0.2f, 0.4f})
                                 s.writeF32(v);
                         }),
              formant);
    EXPECT_EQ(formant.type, 67);
    EXPECT_FLOAT_EQ(formant.frm_size, 0.4f);

    // Version 0x92 of a ladder: id, switch, id again, input gain, cutoff, resonance.
    BParFXFilter ladder;
    ladder.type = 25;
    ladder.ladder = true;
    ladder.filter_ingain = 0.1f;
    ladder.cutoff = 0.2f;
    ladder.resonance = 0.3f;
    const SerBytes bytes = WriteChunk(ladder);
    // Header 6, flag and version 3, id 4, switch 1, id again 4, and three floats 12, which makes
    // 30 bytes.
    ASSERT_EQ(bytes.size(), 6u + 3u + 4u + 1u + 4u + 12u);
    SerReader r(bytes);
    for (int i = 0; i < 9; ++i)
        r.stream.readU8();
    // Type 25 has the fixed id 33. It appears on both sides of the switch, and the reader depends
    // on both copies being there.
    EXPECT_EQ(r.stream.readS32(), 33);
    EXPECT_TRUE(r.stream.readBoolean());
    EXPECT_EQ(r.stream.readS32(), 33);
    EXPECT_FLOAT_EQ(r.stream.readF32(), 0.1f);

    BParFXFilter back;
    ReadChunk(bytes, back);
    EXPECT_EQ(back.type, 25);
    EXPECT_TRUE(back.ladder);
    EXPECT_FLOAT_EQ(back.resonance, 0.3f);

    // A 3x2 filter in version 0x80: cutoff group, then the three-filter group.
    BParFXFilter versatile;
    ReadChunk(PlainChunk(0x18, 0x80,
                         [](Stream& s) {
                             // Id 19 is type 19. Float number i holds 0.05 * i, so a value reveals
                             // its position: resonance is 0.05 and came second, filter_gain is 0.6
                             // and came thirteenth, the last.
                             s.writeS32(19);
                             for (int i = 0; i < 13; ++i)
                                 s.writeF32(0.05f * float(i));
                         }),
              versatile);
    EXPECT_FLOAT_EQ(versatile.resonance, 0.05f);
    EXPECT_FLOAT_EQ(versatile.filter_gain, 0.6f);
}

// A filter type without a fixed id reads back as type 0; its body used to keep the cutoff values
// of the original type, which the reader then took for the next chunk's bytes.
TEST(BParFXChunk, FilterTypeWithoutFixedIdKeepsTheStreamInStep)
{
    BParFX fx;
    fx.effectType = BParFX::typeFilter;
    fx.filterType = 5; // no fixed id
    // Both chunks go into one stream because the length mismatch this test looks for would not
    // show in the fields of the first chunk; it would show in where the second one begins.
    SerWriter w;
    SER::CHUNKED::Write(w.stream, fx, w.context);
    BParFX gainer;
    gainer.effectType = BParFX::typeGainer;
    gainer.gainer.gain = 0.5f;
    SER::CHUNKED::Write(w.stream, gainer, w.context);

    SerReader r(w.bytes());
    BParFX first;
    BParFX second;
    SER::CHUNKED::Read(r.stream, first, r.context);
    // Succeeds only if the first read stopped exactly at the end of its chunk. The gain of 0.5
    // then proves that the second chunk was read from its proper start.
    SER::CHUNKED::Read(r.stream, second, r.context);
    EXPECT_EQ(first.filterType, 0);
    EXPECT_EQ(second.effectType, BParFX::typeGainer);
    EXPECT_FLOAT_EQ(second.gainer.gain, 0.5f);
}

// ---- value checks and corrections ------------------------------------------------------------

TEST(BParFXChunk, EnumeratedFieldsOutOfRangeAreRefusedBothWays)
{
    // The pair covers both directions: write serializes a struct that holds a bad value, and read
    // parses a body that holds one. Both must throw BWrongValue, so a bad value can neither be
    // saved nor loaded.
    struct Row {
        const char* name;
        std::function<void()> write;
        std::function<void()> read;
    };
    // Many values sit just past the limit: the round trip accepts chord 23, ensora mode 3 and
    // mirrin model 4, while 24, 4 and 5 are refused here. The hand-written bodies stop right after
    // the bad value, so it must be refused as soon as it is read; a later check would run out of
    // data first.
    const Row rows[] = {
        {"compressor model", [] { BParFXCompressor c; c.model = 3; WriteChunk(c); },
         [] { BParFXCompressor c; ReadChunk(PlainChunk(0x19, 0x70, [](Stream& s) { s.writeS32(-1); }), c); }},
        {"distortion type", [] { BParFXDistortion d; d.type = 2; WriteChunk(d); },
         [] { BParFXDistortion d; ReadChunk(PlainChunk(0x1e, 0x60, [](Stream& s) { s.writeS32(2); }), d); }},
        {"transient mode", [] { BParFXTrans t; t.mode = -1; WriteChunk(t); },
         [] { BParFXTrans t; ReadChunk(PlainChunk(0x43, 0x10, [](Stream& s) { for (int i = 0; i < 3; ++i) s.writeF32(0); s.writeS32(2); }), t); }},
        {"mirrin model", [] { BParFXMirrinDelay d; d.model = 5; WriteChunk(d); },
         [] { BParFXMirrinDelay d; ReadChunk(PlainChunk(0x5a, 0x11, [](Stream& s) { s.writeS32(5); }), d); }},
        {"shimra chord", [] { BParFXShimra c; c.chord = 24; WriteChunk(c); },
         [] { BParFXShimra c; ReadChunk(PlainChunk(0x5c, 0x51, [](Stream& s) { for (int i = 0; i < 10; ++i) s.writeF32(0); s.writeBoolean(false); s.writeS32(0); s.writeS32(0); s.writeS32(24); }), c); }},
        {"shimra mode", [] { BParFXShimra c; c.mode1 = 3; WriteChunk(c); },
         [] { BParFXShimra c; ReadChunk(PlainChunk(0x5c, 0x51, [](Stream& s) { for (int i = 0; i < 10; ++i) s.writeF32(0); s.writeBoolean(false); s.writeS32(3); }), c); }},
        {"shimra LFO shape", [] { BParFXShimra c; c.mode2 = -1; WriteChunk(c); },
         [] { BParFXShimra c; ReadChunk(PlainChunk(0x5c, 0x51, [](Stream& s) { for (int i = 0; i < 10; ++i) s.writeF32(0); s.writeBoolean(false); s.writeS32(2); s.writeS32(-1); }), c); }},
        {"ensora mode", [] { BParFXEnsora e; e.mode = 4; WriteChunk(e); },
         [] { BParFXEnsora e; ReadChunk(PlainChunk(0x5d, 0x51, [](Stream& s) { for (int i = 0; i < 7; ++i) s.writeF32(0); s.writeBoolean(false); s.writeBoolean(false); s.writeS32(4); }), e); }},
        {"reverb mode", [] { BParFXGlarvenReverb g; g.mode = 2; WriteChunk(g); },
         [] { BParFXGlarvenReverb g; ReadChunk(PlainChunk(0x59, 0x10, [](Stream& s) { s.writeS32(-2); }), g); }},
        {"boostane switch", [] { BParFXBoostane b; b.switches[1] = 3; WriteChunk(b); },
         [] { BParFXBoostane b; ReadChunk(PlainChunk(0x60, 0x51, [](Stream& s) { for (int i = 0; i < 7; ++i) s.writeF32(0); s.writeS32(3); }), b); }},
        {"panner mouse mode", [] { BParFXSurroundPanner p{}; p.mouseMode = 7; WriteChunk(p); },
         [] { BParFXSurroundPanner p{}; ReadChunk(PlainChunk(0x1d, 0x70, [](Stream& s) { s.writeS32(0); s.writeS32(0); for (int i = 0; i < 6; ++i) s.writeF32(0); s.writeS32(0); s.writeS32(7); }), p); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(row.write(), SER::BWrongValue);
        EXPECT_THROW(row.read(), SER::BWrongValue);
    }
}

TEST(BParFXChunk, PostReadCorrections)
{
    // Unlike the enumerated fields above, a cabinet type out of range is no error. It is pulled to
    // the nearest end of 0 to 10, so 14 comes back as 10 and -3 as 0.
    struct CabinetRow {
        std::int32_t stored;
        std::int32_t read;
    };
    for (const CabinetRow& row : {CabinetRow{14, 10}, CabinetRow{-3, 0}, CabinetRow{10, 10}}) {
        BParFXCabinet cabinet;
        cabinet.cabinetType = row.stored;
        BParFXCabinet back;
        ReadChunk(WriteChunk(cabinet), back);
        EXPECT_EQ(back.cabinetType, row.read) << row.stored;
    }

    // The float is limited to 0 to 1 and numNotches is derived from the limited value. The rows
    // fit 2 + 10 * value: 0.5 gives 7, while 1.7 becomes 1.0 and gives 12, not 19.
    struct SwirloRow {
        float notches;
        float value;
        std::int32_t count;
    };
    for (const SwirloRow& row : {SwirloRow{0.5f, 0.5f, 7}, SwirloRow{1.7f, 1.0f, 12}, SwirloRow{-1.0f, 0.0f, 2}}) {
        BParFXSwirlo swirlo;
        swirlo.swirlo_notches = row.notches;
        BParFXSwirlo back;
        ReadChunk(WriteChunk(swirlo), back);
        EXPECT_FLOAT_EQ(back.swirlo_notches, row.value);
        EXPECT_EQ(back.numNotches, row.count) << row.notches;
    }

    BParFXShimra shimra;
    shimra.shimra_pitch = 0.5f;
    BParFXShimra shimraBack;
    ReadChunk(WriteChunk(shimra), shimraBack);
    // pitchStep is derived on reading as well. Both results fit 96 * pitch: 0.5 gives 48, and 3.0
    // is first limited to 1.0 and gives 96.
    EXPECT_EQ(shimraBack.pitchStep, 48);
    shimra.shimra_pitch = 3.0f;
    // Reads into the same object again, so pitchStep must be recalculated from 48 and not kept
    // from the previous read.
    ReadChunk(WriteChunk(shimra), shimraBack);
    EXPECT_FLOAT_EQ(shimraBack.shimra_pitch, 1.0f);
    EXPECT_EQ(shimraBack.pitchStep, 96);
}

// The legacy reverb's five values in their stored order: colour before stereo.
TEST(BParFXChunk, LegacyReverbValuesKeepTheirStoredOrder)
{
    const SerBytes stored = PlainChunk(0x15, 0x50, [](Stream& s) {
        // Five different values, so that any two exchanged fields would show. The third is color
        // (0.25) and the fourth is stereo (0.8).
        for (float v : {25.0f, 0.75f, 0.25f, 0.8f, 0.6f})
            s.writeF32(v);
    });
    BParFXReverb reverb;
    ReadChunk(stored, reverb);
    EXPECT_FLOAT_EQ(reverb.preDelay, 25.0f);
    EXPECT_FLOAT_EQ(reverb.roomsize, 0.75f);
    EXPECT_FLOAT_EQ(reverb.color, 0.25f);
    EXPECT_FLOAT_EQ(reverb.stereo, 0.8f);
    EXPECT_FLOAT_EQ(reverb.filter, 0.6f);
    // Comparing with the hand-written bytes fixes the writer's order too. A round trip alone would
    // pass if the writer and the reader agreed on a different order.
    EXPECT_EQ(WriteChunk(reverb), stored);
}

TEST(BParFXChunk, BoostaneSwitchesAreStoredMirrored)
{
    BParFXBoostane boostane;
    // Uses the two ends, because a middle position of 1 would look the same mirrored. In the
    // stream 0 must become 2 and 2 must become 0.
    boostane.switches[0] = 0;
    boostane.switches[1] = 2;
    const SerBytes bytes = WriteChunk(boostane);
    SerReader r(bytes);
    // Passes over the 9 bytes ahead of the body and the seven floats that come before the
    // switches, 37 bytes in total.
    for (int i = 0; i < 9 + 7 * 4; ++i)
        r.stream.readU8();
    EXPECT_EQ(r.stream.readS32(), 2);
    EXPECT_EQ(r.stream.readS32(), 0);
    BParFXBoostane back;
    // Preset to 1 so that the expected 0 has to come from the read.
    back.switches[0] = 1;
    ReadChunk(bytes, back);
    EXPECT_EQ(back.switches[0], 0);
    EXPECT_EQ(back.switches[1], 2);
}

TEST(BParFXChunk, SurroundPresetReplacesTheStoredSpeakers)
{
    // The reference for comparison is made by the same SetPreset call rather than from fixed
    // numbers, so the test holds if the preset's positions change.
    BSurroundField preset3;
    preset3.SetPreset(3);
    struct Row {
        std::int32_t setup;
        bool replaced;
    };
    // Setup 3 names a preset, which wins over the speakers stored with it. 42 and -1 do not, so
    // the single stored speaker at 0.9 must remain.
    for (const Row& row : {Row{3, true}, Row{42, false}, Row{-1, false}}) {
        SCOPED_TRACE(row.setup);
        BParFXSurroundPanner panner{};
        panner.speakerSetup = row.setup;
        panner.speakers.numSpeakers = 1;
        panner.speakers.speakers[0] = {0.9f, 0.9f, 3};
        BParFXSurroundPanner back{};
        ReadChunk(WriteChunk(panner), back);
        if (row.replaced) {
            EXPECT_EQ(back.speakers.numSpeakers, preset3.numSpeakers);
            EXPECT_FLOAT_EQ(back.speakers.speakers[0].x, preset3.speakers[0].x);
        } else {
            EXPECT_EQ(back.speakers.numSpeakers, 1);
            EXPECT_FLOAT_EQ(back.speakers.speakers[0].x, 0.9f);
        }
    }
}

TEST(BParFXChunk, SurroundPositionsBeyondSixteenAreDropped)
{
    BParFXSurroundPanner panner{};
    ReadChunk(PlainChunk(0x1d, 0x70,
                         [](Stream& s) {
                             // Declares 18 speakers where the struct keeps 16. Each takes 4 + 4 +
                             // 1 = 9 bytes, and the reader has to consume the last two entries
                             // although it drops them, or the fields that follow would be read 18
                             // bytes too early.
                             s.writeS32(18);
                             for (int i = 0; i < 18; ++i) {
                                 // The x value equals the index, so speakers[15].x being 15 shows
                                 // that the first 16 were kept and the last slot was not
                                 // overwritten by entry 16 or 17.
                                 s.writeF32(float(i));
                                 s.writeF32(0);
                                 s.writeU8(1);
                             }
                             s.writeS32(0);
                             for (int i = 0; i < 6; ++i)
                                 s.writeF32(0);
                             s.writeS32(1);
                             s.writeS32(2);
                             for (int i = 0; i < 3; ++i)
                                 s.writeBoolean(false);
                             for (int i = 0; i < 4; ++i)
                                 s.writeF32(0);
                             s.writeS32(-1);
                         }),
              panner);
    EXPECT_EQ(panner.speakers.numSpeakers, 16);
    EXPECT_FLOAT_EQ(panner.speakers.speakers[15].x, 15.0f);
    EXPECT_EQ(panner.mouseMode, 2) << "the fields after the positions stay in place";

    BParFXSurroundPanner negative{};
    // A count that is too large is cut down, but a negative one is refused outright. The body ends
    // there, so the count must be checked before anything more is read.
    EXPECT_THROW(ReadChunk(PlainChunk(0x1d, 0x70, [](Stream& s) { s.writeS32(-1); }), negative), SER::BWrongValue);
}

// ---- the impulse-response file ---------------------------------------------------------------

TEST(BParFXChunk, ImpulseResponseFileInsideTheFactoryFolderIsStoredRelativeToIt)
{
    const BFileName factory = BOptions::GetSharedAppDataPath();
    ASSERT_FALSE(factory.IsEmpty());

    BParFXIRC irc;
    // The path is built from the factory folder itself, so the file counts as inside it wherever
    // that folder lies on the machine.
    irc.irFile.FromOSPathUnicode((factory.getOSPath() + "/Impulses/ir.wav").c_str(), BFileName::kStylePosix);
    irc.resourceMark = true;
    SerWriter w;
    // Must be set before the write, because the file name is classified against this folder while
    // the struct is being serialized.
    w.context.factoryFolder = factory;
    WriteChunk(irc, w);
    // An assertion that stops the test, since the next lines index element 0. The name list and
    // the load type list run in parallel, one entry for each file.
    ASSERT_EQ(w.context.specialList.size(), 1u);
    EXPECT_EQ(w.context.specialList[0].GetPathType(), BFileName::kPathFactoryRelative);
    EXPECT_EQ(w.context.specialLoadTypes[0], BFileName::eFNLoadResource);

    // Outside the factory folder the save path replaces the file when it is set.
    BParFXIRC outside;
    outside.irFile.FromOSPathUnicode("/elsewhere/ir.wav", BFileName::kStylePosix);
    // The file lies outside the factory folder and a save path is set, so the list must receive
    // the save path and not irFile. With resourceMark left unset, the load type is the normal one.
    outside.savePath.FromOSPathUnicode("/saved/copy.wav", BFileName::kStylePosix);
    SerWriter w2;
    w2.context.factoryFolder = factory;
    const SerBytes bytes = WriteChunk(outside, w2);
    ASSERT_EQ(w2.context.specialList.size(), 1u);
    EXPECT_EQ(w2.context.specialList[0].getOSPath(), "/saved/copy.wav");
    EXPECT_EQ(w2.context.specialLoadTypes[0], BFileName::eFNLoadNormal);

    SerReader r(bytes);
    // The names are kept in the context and not taken from the chunk bytes, so the reader has to
    // be given the writer's list before Read is called.
    r.context.specialList = w2.context.specialList;
    // Deliberately differs from the normal load type that the writer recorded. A mark that comes
    // back true can then be due to this list alone.
    r.context.specialLoadTypes = {BFileName::eFNLoadResource};
    BParFXIRC back;
    SER::CHUNKED::Read(r.stream, back, r.context);
    EXPECT_EQ(back.irFile.getOSPath(), "/saved/copy.wav");
    EXPECT_TRUE(back.resourceMark) << "the load type read decides the mark";
}

TEST(BParFXChunk, SnapshotReadClearsMissingImpulseResponses)
{
    tessora::test::TempDir dir;
    // The next line creates this file empty; its content does not matter, because the test depends
    // on whether the path exists. The temporary directory stays in scope until the last read is
    // done.
    const std::string existing = dir.str() + "/there.wav";
    { FILE* f = std::fopen(existing.c_str(), "wb"); ASSERT_NE(f, nullptr); std::fclose(f); }
    struct Row {
        std::string path;
        bool snapshot;
        bool kept;
    };
    // The file name is cleared just when both conditions meet: a snapshot read and a missing file.
    // An ordinary read keeps the name of a missing file.
    for (const Row& row : {Row{existing, true, true}, Row{dir.str() + "/gone.wav", true, false},
                           Row{dir.str() + "/gone.wav", false, true}}) {
        SCOPED_TRACE(row.path + (row.snapshot ? " snapshot" : ""));
        BParFXIRC irc;
        irc.irFile.FromOSPathUnicode(row.path.c_str(), BFileName::kStylePosix);
        // The writer is kept because its context holds the file name and load type, which are
        // copied to the reader below. The one-argument WriteChunk would discard them.
        SerWriter w;
        const SerBytes bytes = WriteChunk(irc, w);
        SerReader r(bytes, row.snapshot);
        r.context.specialList = w.context.specialList;
        r.context.specialLoadTypes = w.context.specialLoadTypes;
        BParFXIRC back;
        SER::CHUNKED::Read(r.stream, back, r.context);
        EXPECT_EQ(back.irFile.IsEmpty(), !row.kept);
    }
}

} // namespace
