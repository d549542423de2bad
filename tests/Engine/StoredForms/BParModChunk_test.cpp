/*
 * Writes modulator blocks and their source structs to a binary stream and reads them back,
 * covering current layouts, older ones, damaged values and the group's arrays. The fixture's
 * helpers work at two levels: a whole chunk with its header, or a bare object body whose error
 * code is returned as a number. Older layouts are put together field by field, so the order of
 * calls in those builders is the format. Reading one field too many or too few shifts what comes
 * after it, which is why the read helpers compare the end position with the size.
 */
#include "Engine/Modulation/BExternalModSourceCodes.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/StoredForms/BParameterArraySer.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "../MultiTestPool.h"
#include "../SerTestSupport.h"

namespace {

using tessora::test::SerBytes;
using tessora::test::SerReader;
using tessora::test::SerWriter;
using Stream = OV::GP::Stream;

// Packs the four parts into one byte each, the first at the top: 6, 4, 0, 255 gives 0x060400FF. A
// part above 255 would spill into its neighbour.
constexpr std::uint32_t AppVersion(unsigned a, unsigned b, unsigned c, unsigned d) {
    return a << 24 | b << 16 | c << 8 | d;
}

class ModChunkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }

    // An empty chunk stack at the end shows that the chunks opened during the write, child chunks
    // included, were closed again. An error from Write is not caught here, so it fails the calling
    // test.
    template <class T>
    static SerBytes WriteChunk(T& object) {
        SerWriter w;
        SER::CHUNKED::Write(w.stream, object, w.context);
        EXPECT_TRUE(w.context.chunkStack.empty());
        return w.bytes();
    }

    // Reads a whole chunk and checks that it consumed every byte.
    template <class T>
    static void ReadChunk(const SerBytes& bytes, T& object, std::uint32_t writerVersion = 0, bool snapshot = false) {
        // With snapshot set, transformation records are read into the curve or table the object
        // already has. The writer version has to be in the context before the read starts, as it
        // decides which form of name an older body is expected to have.
        SerReader r(bytes, snapshot);
        r.context.writerVersion = writerVersion;
        SER::CHUNKED::Read(r.stream, object, r.context);
        EXPECT_EQ(static_cast<std::size_t>(r.position()), bytes.size());
    }

    // Bytes built by hand through a stream, for bodies this code no longer writes.
    static SerBytes Build(const std::function<void(Stream&)>& fill) {
        SerWriter w;
        fill(w.stream);
        return w.bytes();
    }

    // Reads a bare object body; returns the error code, 0 on success.
    template <class T>
    static int ReadBodyCode(const SerBytes& bytes, T& object, std::uint32_t writerVersion = 0) {
        SerReader r(bytes);
        r.context.writerVersion = writerVersion;
        try {
            SER::Read(r.stream, object, r.context);
        } catch (const SER::BSerError& e) {
            // A refused body stops somewhere inside its bytes, so the code is returned before the
            // end position is checked; that check applies to a successful read.
            return e.code();
        }
        EXPECT_EQ(static_cast<std::size_t>(r.position()), bytes.size());
        return 0;
    }

    template <class T>
    static int WriteCode(const T& object) {
        SerWriter w;
        try {
            SER::Write(w.stream, object, w.context);
        } catch (const SER::BSerError& e) {
            return e.code();
        }
        return 0;
    }
};

// A counted string: a signed length, then the characters without a terminator. A null text is
// written as length -1 with nothing after it and an empty one as length 0, so a reader can tell
// "no text" from "empty text". "Vol" gives 3 and three bytes.
void PutBString(Stream& s, const char* text) {
    if (text == nullptr) {
        s.writeS32(-1);
        return;
    }
    s.writeS32(static_cast<std::int32_t>(std::strlen(text)));
    s.writeRaw(text, std::strlen(text));
}

// Object-body header of a structured class and an (ignored) private section length.
void PutStructuredHeader(Stream& s, std::uint16_t version) {
    // The leading true marks a structured body, which has section lengths; the plain source
    // structs in OlderSourceVersionsRead write false here and have none. The header takes seven
    // bytes.
    s.writeBoolean(true);
    s.writeU16(version);
    s.writeU32(0);
}

// One target record with the name in either layout; object index only for targets that take one.
void PutTarget(Stream& s, const char* xml, bool layout1, const char* name, int objIdx = -2) {
    // Fixed order: target name, intensity, slot, flags, delay, display name, object index if the
    // target has one, assign flag. Tests compare against the constants here: intensity 0.5, slot
    // 3, delay 7. The index defaults to -2 for "leave it out", so that -1 can still be written as
    // a value.
    s.writeString(xml);
    s.writeF32(0.5f);
    s.writeS16(3);
    s.writeU8(0x02);
    s.writeS16(7);
    if (layout1)
        PutBString(s, name);
    else
        s.writeString(name);
    if (objIdx != -2)
        s.writeS8(static_cast<std::int8_t>(objIdx));
    s.writeBoolean(true);
}

// Three targets for three ways of storing: a volume target with a curve and no object index, an
// effect parameter with an index and a table, and one with an index and no transformation. A
// failed ASSERT leaves only this function, so the calling test would go on with a half-filled
// list.
void FillTargets(BParModBase& mod) {
    BParModTargetList& list = mod.targetList;
    list.count = 3;
    list.targets[0].targetId = BModTargetBase::targetVolume;
    list.targets[0].intensity = -0.25f;
    list.targets[0].slotIdx = 4;
    list.targets[0].flags = BModTarget::kFlagInvert;
    list.targets[0].delay = 12;
    list.targets[0].objIdx = 9; // not stored for a volume target
    list.SetTargetName(0, "Volume");
    ASSERT_TRUE(list.targets[0].InitializeCurve());
    list.targets[0].curve->count = 2;
    list.targets[0].curve->points[0] = {0.0f, 0.1f, 0.5f};
    list.targets[0].curve->points[1] = {1.0f, 0.9f, -0.5f};
    // The curve is inactive so that the round trip shows it is stored all the same and comes back
    // inactive.
    list.targets[0].curve->curveActive = false;

    list.targets[1].targetId = BModTargetBase::targetFilterCutoff; // an effect parameter
    list.targets[1].objIdx = 5;
    list.targets[1].assignFlag = true;
    list.SetTargetName(1, "Cutoff");
    ASSERT_TRUE(list.targets[1].InitializeTable());
    list.targets[1].table->steps[17] = 0.33f;

    list.targets[2].targetId = 140; // a step-modulator target without a name of its own
    list.targets[2].objIdx = 2;
    list.SetTargetName(2, "Step 10");
}

// The object index is left out, because a volume target does not store one; tests check it
// separately. Curves and tables are compared by presence and kind, not by their points or steps.
// The count is asserted first, so the loop runs over a length both lists share.
void ExpectTargetsEqual(const BParModBase& a, const BParModBase& b) {
    ASSERT_EQ(a.targetList.count, b.targetList.count);
    for (int i = 0; i < a.targetList.count; ++i) {
        const BModTarget& x = a.targetList.targets[i];
        const BModTarget& y = b.targetList.targets[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(x.targetId, y.targetId);
        EXPECT_EQ(x.intensity, y.intensity);
        EXPECT_EQ(x.slotIdx, y.slotIdx);
        EXPECT_EQ(x.flags, y.flags);
        EXPECT_EQ(x.delay, y.delay);
        EXPECT_EQ(x.assignFlag, y.assignFlag);
        EXPECT_STREQ(a.targetList.GetTargetName(i), b.targetList.GetTargetName(i));
        EXPECT_EQ(x.TransformationCreated(), y.TransformationCreated());
        EXPECT_EQ(x.TransformationIsTable(), y.TransformationIsTable());
    }
}

TEST_F(ModChunkTest, ExternalModulatorRoundTripsWithTargetsCurveAndTable) {
    BParExternalMod out;
    FillTargets(out);
    out.SetName("Mod wheel");
    out.kind = BParExternalMod::kindExternal;
    out.source = BExternalModSource::midiController;
    out.ccNumber = 74;
    out.initialValue = -3;
    out.bypass = true;
    out.simulateT2EnvTimeModulation = true;
    out.classId = 1234;
    const SerBytes bytes = WriteChunk(out);
    // The chunk header is six bytes and begins with the chunk's id, low byte first. The body
    // follows with one boolean at byte 6 and its version at bytes 7 and 8, here 0x101.
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 0x0c);
    EXPECT_EQ(bytes[7] | bytes[8] << 8, 0x101);

    BParExternalMod in;
    // The written block holds 9 here, so finding 6 afterwards shows that the index was neither
    // stored nor touched by the read.
    in.targetList.targets[0].objIdx = 6;
    ReadChunk(bytes, in);
    ExpectTargetsEqual(out, in);
    EXPECT_EQ(in.targetList.targets[0].objIdx, 6); // volume: no object index stored
    EXPECT_EQ(in.targetList.targets[1].objIdx, 5);
    EXPECT_EQ(in.targetList.targets[2].targetId, 140);
    EXPECT_EQ(in.targetList.targets[2].objIdx, 2);
    const BModCurve& curve = *in.targetList.targets[0].curve;
    EXPECT_FALSE(curve.curveActive);
    ASSERT_EQ(curve.count, 2);
    EXPECT_EQ(curve.points[1].y, 0.9f);
    EXPECT_EQ(curve.points[1].c, -0.5f);
    EXPECT_TRUE(in.targetList.targets[0].changed);
    const BModTable& table = *in.targetList.targets[1].table;
    EXPECT_TRUE(table.tableActive);
    EXPECT_EQ(table.steps[17], 0.33f);
    // An untouched step i lies on a line of i / 128, so step 64 is 0.5. Step 17 would be about
    // 0.133 without the 0.33 set in FillTargets.
    EXPECT_EQ(table.steps[64], 0.5f); // default line
    EXPECT_TRUE(table.IsChanged(0) && table.IsChanged(127));
    EXPECT_STREQ(in.GetName(), "Mod wheel");
    EXPECT_EQ(in.source, BExternalModSource::midiController);
    EXPECT_EQ(in.ccNumber, 74);
    EXPECT_EQ(in.initialValue, -3);
    EXPECT_TRUE(in.bypass);
    EXPECT_TRUE(in.simulateT2EnvTimeModulation);
    EXPECT_EQ(in.classId, 1234);

    // Only a MIDI CC source stores its controller number; a zone envelope stores no source.
    BParExternalMod velocity = out;
    velocity.source = BExternalModSource::velocity;
    EXPECT_EQ(WriteChunk(velocity).size(), bytes.size() - 1);
    BParExternalMod zoneEnv = out;
    zoneEnv.kind = BParExternalMod::kindZoneEnvelope;
    // A zone envelope leaves out the source code (4 bytes), the controller number (1) and the
    // initial value (2). classId comes after them, so reading it back right shows that the reader
    // skips the same fields.
    EXPECT_EQ(WriteChunk(zoneEnv).size(), bytes.size() - 4 - 1 - 2);
    BParExternalMod back;
    ReadChunk(WriteChunk(zoneEnv), back);
    EXPECT_EQ(back.kind, BParExternalMod::kindZoneEnvelope);
    EXPECT_EQ(back.classId, 1234);
}

TEST_F(ModChunkTest, ExternalSourceCodesSkipTheUnusedValue) {
    // Stored codes are consecutive, while the enum has an unused value 5. Stored code 5 is
    // therefore keyPosition, 11 is the last code and 12 is refused; in the other direction the
    // enum value 5 has no code and gives -1.
    BExternalModSource::eSource s = BExternalModSource::none;
    ASSERT_TRUE(ConvertFromInt(5, s));
    EXPECT_EQ(s, BExternalModSource::keyPosition);
    ASSERT_TRUE(ConvertFromInt(11, s));
    EXPECT_EQ(s, BExternalModSource::randomBipolar);
    EXPECT_FALSE(ConvertFromInt(12, s));
    EXPECT_EQ(ConvertToInt(BExternalModSource::velocity), 6);
    EXPECT_EQ(ConvertToInt(static_cast<BExternalModSource::eSource>(5)), -1);

    BParExternalMod mod;
    mod.source = BExternalModSource::randomBipolar;
    BParExternalMod in;
    ReadChunk(WriteChunk(mod), in);
    EXPECT_EQ(in.source, BExternalModSource::randomBipolar);

    // 5 is the unused value, and 13 and -1 have no code either. The refusal comes on writing, so a
    // block with such a source gives no data that a reader would have to reject.
    for (int bad : {5, 13, -1}) {
        BParExternalMod m;
        m.source = bad;
        EXPECT_EQ(WriteCode(m), SER::eSerFileCorrupt) << bad;
    }
}

struct InternalCase {
    const char* name;
    std::function<void(BParInternalMod&)> fill;
    std::function<void(const BParInternalMod&)> check;
};

TEST_F(ModChunkTest, InternalModulatorOfEachKindRoundTrips) {
    const InternalCase cases[] = {
        {"LFO multi digital",
         [](BParInternalMod& m) {
             m.kind = BParInternalMod::kindLFO;
             m.lfoWaveform = BParLFO::multiDigital;
             m.lfoFrequency = 3.5f;
             m.lfoPulseWidth = 0.25f;
             m.lfoStartPhase = 0.75f;
             m.lfoFreqNote.synchronised = true;
             m.lfoFreqNote.beatsPerUnit = 0.5f;
             m.lfo.delay = 120.0f;
             m.lfo.normalizeMultiLFO = true;
             m.lfo.levels[4] = 0.6f;
             m.lfo.noteDelay.savedFreeValue = 44.0f;
         },
         [](const BParInternalMod& m) {
             // The waveform is kept in the block and in its lfo struct. Setting the block's own
             // field is enough: that value is written, and reading fills both places. The envelope
             // type, the step frequency and the glide kind work in the same way.
             EXPECT_EQ(m.lfoWaveform, BParLFO::multiDigital);
             EXPECT_EQ(m.lfo.waveform, BParLFO::multiDigital);
             EXPECT_EQ(m.lfoFrequency, 3.5f);
             EXPECT_EQ(m.lfoPulseWidth, 0.25f);
             EXPECT_EQ(m.lfoStartPhase, 0.75f);
             EXPECT_TRUE(m.lfoFreqNote.synchronised);
             EXPECT_EQ(m.lfoFreqNote.beatsPerUnit, 0.5f);
             EXPECT_EQ(m.lfo.delay, 120.0f);
             EXPECT_TRUE(m.lfo.normalizeMultiLFO);
             EXPECT_EQ(m.lfo.levels[4], 0.6f);
             EXPECT_FALSE(m.lfo.noteDelay.synchronised);
             // The free value is stored although the delay is not synchronised, in contrast to the
             // one-number note values of older bodies.
             EXPECT_EQ(m.lfo.noteDelay.savedFreeValue, 44.0f);
         }},
        {"AHDSR envelope",
         [](BParInternalMod& m) {
             m.kind = BParInternalMod::kindEnvelope;
             m.envType = BParEnv::ahdsr;
             m.env.envAHDSR.attack = 10.0f;
             m.env.envAHDSR.sustain = 0.7f;
             m.env.envAHDSR.noteOffLessMode = true;
             m.env.envAHDSR.noteRelease.synchronised = true;
             m.env.envAHDSR.noteRelease.beatsPerUnit = 2.0f;
         },
         [](const BParInternalMod& m) {
             EXPECT_EQ(m.env.envType, BParEnv::ahdsr);
             EXPECT_EQ(m.env.envAHDSR.attack, 10.0f);
             EXPECT_EQ(m.env.envAHDSR.sustain, 0.7f);
             EXPECT_TRUE(m.env.envAHDSR.noteOffLessMode);
             EXPECT_TRUE(m.env.envAHDSR.noteRelease.synchronised);
             EXPECT_EQ(m.env.envAHDSR.noteRelease.beatsPerUnit, 2.0f);
         }},
        {"flexible envelope",
         [](BParInternalMod& m) {
             m.kind = BParInternalMod::kindEnvelope;
             m.envType = BParEnv::qz7;
             // releaseEnd is the index of the last stage, so 3 means that stages 0 to 3 are
             // stored. Stage 4 comes back as the fresh block's 0 and not as 99.
             m.env.envQZ7.releaseEnd = 3;
             m.env.envQZ7.loopStart = 1;
             m.env.envQZ7.loopEnd = 2;
             m.env.envQZ7.stages[3] = {40.0f, 0.2f, -1.0f};
             m.env.envQZ7.stages[4] = {99.0f, 99.0f, 99.0f}; // beyond releaseEnd: not stored
         },
         [](const BParInternalMod& m) {
             EXPECT_EQ(m.envType, BParEnv::qz7);
             EXPECT_EQ(m.env.envQZ7.releaseEnd, 3);
             EXPECT_EQ(m.env.envQZ7.loopStart, 1);
             EXPECT_EQ(m.env.envQZ7.loopEnd, 2);
             EXPECT_EQ(m.env.envQZ7.stages[3].time, 40.0f);
             EXPECT_EQ(m.env.envQZ7.stages[3].slope, -1.0f);
             EXPECT_EQ(m.env.envQZ7.stages[4].time, 0.0f);
         }},
        {"DBD envelope",
         [](BParInternalMod& m) {
             m.kind = BParInternalMod::kindEnvelope;
             m.envType = BParEnv::dbd;
             m.env.envDBD.breakLevel = 0.4f;
             m.env.envDBD.decay2 = 800.0f;
             m.env.envDBD.dbdSwitch = true;
         },
         [](const BParInternalMod& m) {
             EXPECT_EQ(m.envType, BParEnv::dbd);
             EXPECT_EQ(m.env.envDBD.breakLevel, 0.4f);
             EXPECT_EQ(m.env.envDBD.decay2, 800.0f);
             EXPECT_TRUE(m.env.envDBD.dbdSwitch);
         }},
        {"step modulator",
         [](BParInternalMod& m) {
             m.kind = BParInternalMod::kindStep;
             m.stepFrequency = 6.0f;
             m.arp.numSteps = 16;
             m.arp.snapTo12 = true;
             // numSteps is 16, but step 31 has to come back too: steps beyond the active ones are
             // stored, unlike the flexible envelope's unused stages.
             m.arp.steps[31] = -0.5f;
         },
         [](const BParInternalMod& m) {
             EXPECT_EQ(m.stepFrequency, 6.0f);
             EXPECT_EQ(m.arp.frequency, 6.0f);
             EXPECT_EQ(m.arp.numSteps, 16);
             EXPECT_TRUE(m.arp.snapTo12);
             EXPECT_EQ(m.arp.steps[31], -0.5f);
         }},
        {"envelope follower",
         [](BParInternalMod& m) {
             m.kind = BParInternalMod::kindFollower;
             m.envF = BParEnvF{};
             m.envF.adaption = 0.125f;
             m.envF.gainBoost = 6.0f;
         },
         [](const BParInternalMod& m) {
             EXPECT_EQ(m.envF.adaption, 0.125f);
             EXPECT_EQ(m.envF.gainBoost, 6.0f);
         }},
        {"glide by time",
         [](BParInternalMod& m) {
             m.kind = BParInternalMod::kindGlide;
             m.glideKind = BParGlide::time;
             m.glide.coef = 0.3f;
         },
         [](const BParInternalMod& m) {
             EXPECT_EQ(m.glideKind, BParGlide::time);
             EXPECT_EQ(m.glide.type, BParGlide::time);
             EXPECT_EQ(m.glide.coef, 0.3f);
         }},
        {"kind without a source struct", [](BParInternalMod& m) { m.kind = BParInternalMod::kindXRef; },
         [](const BParInternalMod& m) { EXPECT_EQ(m.kind, BParInternalMod::kindXRef); }},
    };
    for (const InternalCase& c : cases) {
        SCOPED_TRACE(c.name);
        BParInternalMod out;
        FillTargets(out);
        out.SetName("Mod 1");
        out.routersOpen = true;
        out.legacyVolumeEnvBehaviour = true;
        out.simulateT2DFDVolModulation = true;
        out.classId = 77;
        c.fill(out);
        const SerBytes bytes = WriteChunk(out);
        // An internal modulator has its own chunk id, 0x0d, and a version count of its own, now at
        // 0x81; the 0x80 bodies are built by hand in OldInternalBody.
        EXPECT_EQ(bytes[0] | bytes[1] << 8, 0x0d);
        EXPECT_EQ(bytes[7] | bytes[8] << 8, 0x81);

        BParInternalMod in;
        ReadChunk(bytes, in);
        ExpectTargetsEqual(out, in);
        EXPECT_EQ(in.kind, out.kind);
        EXPECT_STREQ(in.GetName(), "Mod 1");
        EXPECT_TRUE(in.routersOpen && in.legacyVolumeEnvBehaviour && in.simulateT2DFDVolModulation);
        // The one flag of the four that is not set, which shows that it has not changed places
        // with the others.
        EXPECT_FALSE(in.bypass);
        EXPECT_EQ(in.classId, 77);
        c.check(in);
    }
}

// A version-0x80 internal modulator with one volume target and the given name forms.
SerBytes OldInternalBody(bool narrow, const char* targetName, const char* modName) {
    // The order of a 0x80 body: header, target list, transformation kinds, four flags, class id,
    // name, kind, two section lengths, then the chunk of the source struct. narrow picks the form
    // of both names and leaves the version at 0x80, so the version does not tell the two forms
    // apart.
    SerWriter w;
    Stream& s = w.stream;
    PutStructuredHeader(s, 0x80);
    s.writeS32(1);
    PutTarget(s, "volume", !narrow, targetName);
    s.writeU8(0); // no transformation
    // The second of the four flags is the true one; it is read back as bypass.
    for (int i = 0; i < 4; ++i)
        s.writeBoolean(i == 1);
    s.writeS32(5);
    if (narrow)
        s.writeString(modName);
    else
        PutBString(s, modName);
    s.writeS32(BParInternalMod::kindFollower);
    s.writeU32(0); // public section
    s.writeU32(0); // children
    BParEnvF envF;
    envF.release = 9.0f;
    // kindFollower calls for a follower's chunk at this place. The current code writes it, so just
    // the body around it has the older layout.
    SER::CHUNKED::Write(s, envF, w.context);
    return w.bytes();
}

TEST_F(ModChunkTest, OlderInternalBodiesReadNamesByWriterVersion) {
    {
        SCOPED_TRACE("BString names");
        BParInternalMod in;
        EXPECT_EQ(ReadBodyCode(OldInternalBody(false, "Vol", "Env follower"), in), 0);
        EXPECT_EQ(in.targetList.count, 1);
        EXPECT_EQ(in.targetList.targets[0].targetId, BModTargetBase::targetVolume);
        EXPECT_STREQ(in.targetList.GetTargetName(0), "Vol");
        EXPECT_STREQ(in.GetName(), "Env follower");
        EXPECT_TRUE(in.bypass);
        EXPECT_EQ(in.classId, 5);
        EXPECT_EQ(in.envF.release, 9.0f);
    }
    {
        SCOPED_TRACE("writer 6.4.0.255 stored narrow names under the older version");
        BParInternalMod in;
        EXPECT_EQ(ReadBodyCode(OldInternalBody(true, "Vol", "Follow"), in, AppVersion(6, 4, 0, 255)), 0);
        EXPECT_STREQ(in.targetList.GetTargetName(0), "Vol");
        EXPECT_STREQ(in.GetName(), "Follow");
    }
    {
        SCOPED_TRACE("BString without text keeps, empty BString clears");
        BParInternalMod in;
        in.SetName("kept");
        in.targetList.SetTargetName(0, "old");
        // Length -1 leaves the names as they were, length 0 overwrites them with empty text. Both
        // reads use the same block, so the second has to clear what the first one kept.
        EXPECT_EQ(ReadBodyCode(OldInternalBody(false, nullptr, nullptr), in), 0);
        EXPECT_STREQ(in.GetName(), "kept");
        EXPECT_STREQ(in.targetList.GetTargetName(0), "old");
        EXPECT_EQ(ReadBodyCode(OldInternalBody(false, "", ""), in), 0);
        EXPECT_STREQ(in.GetName(), "");
        EXPECT_STREQ(in.targetList.GetTargetName(0), "");
    }
    {
        // The two name forms differ only for a string without text: count -1 is no narrow
        // string, so under the writer that stored narrow names it cannot be read.
        SCOPED_TRACE("writer 6.4.0.255 does not take the BString form");
        BParInternalMod in;
        EXPECT_EQ(ReadBodyCode(OldInternalBody(false, nullptr, nullptr), in, AppVersion(6, 4, 0, 255)),
                  SER::eSerReadFailure);
    }
}

TEST_F(ModChunkTest, OlderExternalBodyUsesTheFirstTargetLayout) {
    const SerBytes bytes = Build([](Stream& s) {
        PutStructuredHeader(s, 0x100);
        s.writeS32(2);
        PutTarget(s, "pan", true, "Pan");
        PutTarget(s, "filterQ", true, "Reso", 4);
        // The transformation records come after the last target, one per target in the same order.
        // This one is kind 2, active, with one point of x 0.5, y 0.25 and c 0.
        s.writeU8(2); // curve on the first target
        s.writeBoolean(true);
        s.writeS8(1);
        s.writeF32(0.5f);
        s.writeF32(0.25f);
        s.writeF32(0.0f);
        s.writeU8(9); // an unknown transformation kind carries no body
        PutBString(s, "Aftertouch");
        s.writeS32(BParExternalMod::kindExternal);
        // This source is no MIDI controller, so no controller number follows and the next field is
        // the initial value, 64.
        s.writeS32(3); // mono aftertouch
        s.writeS16(64);
        s.writeBoolean(false);
        s.writeBoolean(true);
        s.writeS32(-1);
        s.writeU32(0);
        s.writeU32(0);
    });
    BParExternalMod in;
    ASSERT_EQ(ReadBodyCode(bytes, in), 0);
    EXPECT_STREQ(in.GetName(), "Aftertouch");
    EXPECT_STREQ(in.targetList.GetTargetName(1), "Reso");
    EXPECT_EQ(in.targetList.targets[1].objIdx, 4);
    EXPECT_EQ(in.targetList.targets[0].intensity, 0.5f);
    EXPECT_EQ(in.targetList.targets[0].slotIdx, 3);
    EXPECT_EQ(in.targetList.targets[0].delay, 7);
    EXPECT_TRUE(in.targetList.targets[0].assignFlag);
    ASSERT_NE(in.targetList.targets[0].curve, nullptr);
    EXPECT_EQ(in.targetList.targets[0].curve->points[0].y, 0.25f);
    EXPECT_FALSE(in.targetList.targets[1].TransformationCreated());
    EXPECT_EQ(in.source, BExternalModSource::channelPressure);
    EXPECT_EQ(in.initialValue, 64);
    EXPECT_TRUE(in.simulateT2EnvTimeModulation);
}

TEST_F(ModChunkTest, TransformationRecordsReadInPlaceOnlyInSnapshots) {
    BParExternalMod out;
    FillTargets(out);
    const SerBytes same = WriteChunk(out);
    // The copy must have a curve of its own: clearing it here may not touch out, which the cases
    // below copy again.
    BParExternalMod noCurve = out;
    noCurve.targetList.targets[0].ClearTransformation();
    const SerBytes kindZero = WriteChunk(noCurve);

    {
        SCOPED_TRACE("kind 0 outside a snapshot leaves the curve");
        BParExternalMod in = out;
        // Kind 0 stands for "no transformation stored". A plain read then leaves the block's curve
        // alone, whereas the snapshot read in the next case takes it away to match the data.
        ReadChunk(kindZero, in);
        EXPECT_NE(in.targetList.targets[0].curve, nullptr);
    }
    {
        SCOPED_TRACE("kind 0 in a snapshot removes an active curve");
        BParExternalMod in = out;
        in.targetList.targets[0].curve->curveActive = true;
        ReadChunk(kindZero, in, 0, true);
        EXPECT_FALSE(in.targetList.targets[0].TransformationCreated());
        EXPECT_TRUE(in.targetList.targets[0].changed);
    }
    {
        SCOPED_TRACE("identical values in place leave the changed flags clear");
        BParExternalMod in = out;
        // The pointer is kept to show that a snapshot read fills the existing object and puts no
        // new one in its place. changed then reports a real difference, while the plain read into
        // a fresh block in the round trip sets it for the new curve.
        BModCurve* curveBefore = in.targetList.targets[0].curve;
        ReadChunk(same, in, 0, true);
        EXPECT_EQ(in.targetList.targets[0].curve, curveBefore);
        EXPECT_FALSE(in.targetList.targets[0].changed);
        EXPECT_FALSE(in.targetList.targets[1].changed);
        EXPECT_FALSE(in.targetList.targets[1].table->IsChanged(5));
    }
    {
        SCOPED_TRACE("a differing value in place sets the changed flag");
        BParExternalMod in = out;
        in.targetList.targets[0].curve->points[1].c = 0.0f;
        in.targetList.targets[1].table->steps[3] = -1.0f;
        ReadChunk(same, in, 0, true);
        EXPECT_TRUE(in.targetList.targets[0].changed);
        EXPECT_EQ(in.targetList.targets[0].curve->points[1].c, -0.5f);
        EXPECT_TRUE(in.targetList.targets[1].changed);
        // One differing step flags the whole table: step 100 is reported as changed although its
        // value is the same in the block and in the data.
        EXPECT_TRUE(in.targetList.targets[1].table->IsChanged(100));
        EXPECT_EQ(in.targetList.targets[1].table->steps[3], 3.0f / 128.0f);
    }
}

// Source structs in their older versions: a bare body per case, read into a fresh struct.
TEST_F(ModChunkTest, OlderSourceVersionsRead) {
    // Older note values are a single float. Above 0 it is a length and turns synchronising on, as
    // for 0.25 and 4; the 0 and -1 used below leave it off.
    auto shortNote = [](Stream& s, float length) { s.writeF32(length); };
    auto plain = [](Stream& s, std::uint16_t version) {
        s.writeBoolean(false);
        s.writeU16(version);
    };
    // At 0x70 the five levels follow for the waveform multi and not for multiDigital. The body
    // without them must therefore be used up exactly and leave levels at 0.
    auto lfoBody = [&](std::uint16_t version, std::int32_t waveform, bool levels) {
        return Build([&](Stream& s) {
            plain(s, version);
            s.writeS32(waveform);
            for (float v : {1.0f, 2.0f, 0.5f, 0.25f})
                s.writeF32(v);
            s.writeBoolean(true);
            shortNote(s, 0.25f);
            shortNote(s, -1.0f);
            if (levels)
                for (int i = 0; i < 5; ++i)
                    s.writeF32(0.1f * static_cast<float>(i + 1));
        });
    };
    {
        BParLFO lfo;
        lfo.noteFrequency.savedFreeValue = 8.0f;
        EXPECT_EQ(ReadBodyCode(lfoBody(0x70, BParLFO::multi, true), lfo), 0);
        EXPECT_EQ(lfo.levels[4], 0.5f);
        EXPECT_TRUE(lfo.noteFrequency.synchronised);
        EXPECT_EQ(lfo.noteFrequency.savedFreeValue, 8.0f); // short form keeps the rest
        EXPECT_TRUE(lfo.noteFrequency.legacy);
        EXPECT_FALSE(lfo.noteDelay.synchronised);
        BParLFO digital;
        EXPECT_EQ(ReadBodyCode(lfoBody(0x70, BParLFO::multiDigital, false), digital), 0);
        EXPECT_EQ(digital.levels[0], 0.0f);
        EXPECT_EQ(digital.frequency, 2.0f);
    }
    {
        // The six floats are 0 to 5 in order, so a sustain of 5 shows that it is the last of them.
        // Of the four notes the third is the hold.
        const SerBytes ahdsr = Build([&](Stream& s) {
            plain(s, 0x10);
            for (int i = 0; i < 6; ++i)
                s.writeF32(static_cast<float>(i));
            s.writeBoolean(false);
            for (int i = 0; i < 4; ++i)
                shortNote(s, i == 2 ? 4.0f : 0.0f);
        });
        BParEnv_AHDSR env;
        EXPECT_EQ(ReadBodyCode(ahdsr, env), 0);
        EXPECT_EQ(env.sustain, 5.0f);
        EXPECT_TRUE(env.noteHold.synchronised);
        EXPECT_FALSE(env.noteAttack.synchronised);
    }
    {
        auto qz7 = [&](bool fullGrid) {
            return Build([&](Stream& s) {
                plain(s, 0x10);
                s.writeS32(0);
                s.writeS32(0);
                s.writeS32(0);
                for (float v : {5.0f, 1.0f, 0.0f})
                    s.writeF32(v);
                shortNote(s, 1.0f);
                if (fullGrid) {
                    s.writeF32(3.0f);
                    s.writeF32(2.0f);
                    s.writeBoolean(false);
                }
            });
        };
        BParEnv_QZ7 env;
        EXPECT_EQ(ReadBodyCode(qz7(false), env), 0);
        EXPECT_EQ(env.NumStages(), 1);
        EXPECT_EQ(env.stages[0].time, 5.0f);
        BParEnv_QZ7 fromFullWriter;
        EXPECT_EQ(ReadBodyCode(qz7(true), fromFullWriter, AppVersion(5, 5, 0, 255)), 0);
        EXPECT_EQ(fromFullWriter.noteGrid.savedFreeValue, 3.0f);
        EXPECT_FALSE(fromFullWriter.noteGrid.legacy);
    }
    // 0x11 adds the switch as a last byte. Taken for 0x11, the shorter body would run out of data;
    // taken for 0x10, the longer one would leave a byte over, which ReadBodyCode reports.
    for (std::uint16_t version : {0x10, 0x11}) {
        const SerBytes dbd = Build([&](Stream& s) {
            plain(s, version);
            for (float v : {1.0f, 0.5f, 2.0f})
                s.writeF32(v);
            shortNote(s, 0.5f);
            shortNote(s, 0.0f);
            if (version == 0x11)
                s.writeBoolean(true);
        });
        BParEnv_DBD env;
        EXPECT_EQ(ReadBodyCode(dbd, env), 0) << version;
        EXPECT_EQ(env.breakLevel, 0.5f);
        EXPECT_TRUE(env.noteDecay1.synchronised);
        EXPECT_EQ(env.dbdSwitch, version == 0x11);
    }
    {
        // 34 steps: the two beyond the 32 the modulator holds are dropped.
        const SerBytes arp = Build([&](Stream& s) {
            plain(s, 0x80);
            s.writeS32(0);
            s.writeBoolean(true);
            s.writeS32(8);
            s.writeBoolean(true);
            s.writeU32(34);
            for (int i = 0; i < 34; ++i)
                s.writeF32(static_cast<float>(i));
            s.writeF32(2.5f);
            shortNote(s, 0.125f);
        });
        BParArp step;
        EXPECT_EQ(ReadBodyCode(arp, step), 0);
        EXPECT_EQ(step.steps[31], 31.0f);
        // Shows that the surplus steps were read past: left in the stream, step 32 would arrive
        // here as a frequency of 32.
        EXPECT_EQ(step.frequency, 2.5f);
        EXPECT_EQ(step.noteFrequency.beatsPerUnit, 0.125f);
        EXPECT_TRUE(step.singleTrigger);
    }
    {
        const SerBytes glide = Build([&](Stream& s) {
            plain(s, 0x50);
            s.writeS32(1);
            s.writeF32(0.75f);
            shortNote(s, -1.0f);
        });
        BParGlide g;
        g.type = BParGlide::time;
        EXPECT_EQ(ReadBodyCode(glide, g), 0);
        EXPECT_EQ(g.type, BParGlide::speed);
        EXPECT_EQ(g.coef, 0.75f);
    }
}

// Transformation records as a modulator stores them after its targets: a curve record of more
// points than a curve holds (which used to be refused as a whole, or would write past the
// points) keeps the first 32 and reads past the rest, so the record after it reads right; a
// table record gives every step as an anchor.
TEST_F(ModChunkTest, TransformationRecordsStayInStep) {
    // Four records in a row, read by four calls below. The curve announces 40 points of 12 bytes;
    // 32 are kept and the last 8, 96 bytes, are passed over. The surplus points have y 9 instead
    // of 0.5, so that one of them in the curve would show.
    const SerBytes bytes = Build([](Stream& s) {
        s.writeU8(BModTarget::transformCurve);
        s.writeBoolean(false);
        s.writeS8(40);
        for (int i = 0; i < 40; ++i) {
            s.writeF32(i / 39.0f);
            s.writeF32(i < 32 ? 0.5f : 9.0f);
            s.writeF32(0.0f);
        }
        s.writeU8(BModTarget::transformTable);
        s.writeBoolean(true);
        // The line falls from 1 to 1 / 128, while a new table rises from 0, so default steps
        // cannot meet the checks at the two ends.
        for (int i = 0; i < 128; ++i)
            s.writeF32(1.0f - i / 128.0f);
        s.writeU8(7); // an unknown kind: nothing read
        s.writeU8(BModTarget::transformNone);
    });
    for (bool tracking : {false, true}) {
        SCOPED_TRACE(tracking ? "tracking changes" : "plain");
        SerReader r(bytes);
        BModTarget curveTarget;
        BModTarget tableTarget;
        if (tracking) {
            // When tracking, the targets already own a curve and a table for the records to go
            // into; otherwise the read has to create them. The outcome must be the same.
            ASSERT_TRUE(curveTarget.InitializeCurve());
            ASSERT_TRUE(tableTarget.InitializeTable());
        }
        curveTarget.RetrieveTransformation(r.stream, tracking);
        tableTarget.RetrieveTransformation(r.stream, tracking);
        BModTarget untouched;
        // The last two records are single bytes, the unknown 7 and the one for none. Together they
        // must move the position by two and leave the target as it was.
        untouched.RetrieveTransformation(r.stream, tracking);
        untouched.RetrieveTransformation(r.stream, tracking);
        EXPECT_EQ(static_cast<std::size_t>(r.position()), bytes.size());

        ASSERT_TRUE(curveTarget.TransformationIsCurve());
        const BModCurve& curve = *curveTarget.curve;
        EXPECT_FALSE(curve.IsActive());
        EXPECT_EQ(curve.count, BModCurve::kMaxPoints);
        EXPECT_EQ(curve.points[31].x, 31 / 39.0f);
        EXPECT_EQ(curve.points[31].y, 0.5f);
        EXPECT_TRUE(curveTarget.changed);

        ASSERT_TRUE(tableTarget.TransformationIsTable());
        const BModTable& table = *tableTarget.table;
        EXPECT_EQ(table.steps[0], 1.0f);
        EXPECT_EQ(table.steps[127], 1.0f / 128.0f);
        for (int i = 0; i < BModTable::kNumSteps; ++i)
            EXPECT_TRUE(table.IsSet(i)) << "step " << i;
        EXPECT_TRUE(tableTarget.changed);

        EXPECT_FALSE(untouched.TransformationCreated());
        EXPECT_FALSE(untouched.changed);
    }
}

// What a target stores for each state of its mode and transformation objects.
TEST_F(ModChunkTest, StoredTransformationKindFollowsTheMode) {
    struct Case {
        const char* name;
        std::function<void(BModTarget&)> setup;
        int kind;
    } cases[] = {
        {"nothing", [](BModTarget&) {}, BModTarget::transformNone},
        {"table mode without a table", [](BModTarget& t) { t.tableMode = true; }, BModTarget::transformNone},
        {"table mode, only a curve",
         [](BModTarget& t) {
             ASSERT_TRUE(t.InitializeCurve());
             // The mode decides before the objects do: a curve that exists is not stored while the
             // mode asks for a table that is not there.
             t.tableMode = true;
         },
         BModTarget::transformNone},
        {"inactive curve",
         [](BModTarget& t) {
             ASSERT_TRUE(t.InitializeCurve());
             // Being inactive does not keep a curve from being stored; the active flag is a field
             // of its record.
             t.curve->curveActive = false;
         },
         BModTarget::transformCurve},
        {"table mode with a table", [](BModTarget& t) { ASSERT_TRUE(t.InitializeTable()); }, BModTarget::transformTable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BModTarget t;
        c.setup(t);
        const SerBytes bytes = Build([&t](Stream& s) { t.StoreTransformation(s); });
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes[0], c.kind);
    }
}

// Damaged or unknown values in the stored data, each patched into an otherwise good chunk.
TEST_F(ModChunkTest, BadCountsIndexesAndCodesAreRefused) {
    BParExternalMod ext;
    ext.targetList.count = 1;
    ext.targetList.targets[0].targetId = BModTargetBase::targetVolume;
    ext.targetList.SetTargetName(0, "V");
    ASSERT_TRUE(ext.targetList.targets[0].InitializeCurve());
    ext.targetList.targets[0].curve->count = 1;
    ext.source = BExternalModSource::pitchBend;
    const SerBytes good = WriteChunk(ext);
    // chunk header 6, body header 3, private length 4: the target count follows.
    // The target record: "volume" (4 + 6), f32, s16, u8, s16, "V" (4 + 1), bool; then the
    // transformation kind, the active flag and the point count.
    constexpr std::size_t kCount = 13;
    // kCount is 6 + 3 + 4 = 13, so the name begins at 17, the point count is at 44 and the kind at
    // 67. The source code is four bytes further on, at 71. Another name or target in the block
    // above would move these places.
    constexpr std::size_t nameLen = kCount + 4;
    constexpr std::size_t curveCount = nameLen + 10 + 4 + 2 + 1 + 2 + 5 + 1 + 1 + 1;
    constexpr std::size_t type = curveCount + 1 + 12 + 4 + 6; // after the point and "<none>"
    auto patched = [&](std::size_t at, std::initializer_list<unsigned char> bytes) {
        SerBytes b = good;
        std::size_t i = at;
        // Overwrites without inserting, so the chunk keeps its size and the refusal comes from the
        // patched field.
        for (unsigned char v : bytes)
            b[i++] = v;
        return b;
    };
    // Confirms the offsets first: if the layout moves, the test stops here instead of patching
    // some other field.
    ASSERT_EQ(good[curveCount], 1);
    ASSERT_EQ(good[type], BParExternalMod::kindExternal);

    // Multi-byte fields are little-endian: {17} changes the low byte of a count of 1, {0xff, 0x00}
    // gives version 0x00FF, older than 0x101, and {0x02, 0x01} gives 0x0102, newer. "volumf" has
    // the same length as "volume", so what fails is the name lookup.
    struct Case {
        const char* name;
        SerBytes bytes;
        int code;
    } cases[] = {
        {"17 targets", patched(kCount, {17}), SER::eSerFileCorrupt},
        {"negative target count", patched(kCount, {0xff, 0xff, 0xff, 0xff}), SER::eSerFileCorrupt},
        {"unknown target name", patched(kCount + 4, {6, 0, 0, 0, 'v', 'o', 'l', 'u', 'm', 'f'}), SER::eSerFileCorrupt},
        {"huge name length", patched(nameLen, {0xff, 0xff, 0xff, 0x7f}), SER::eSerReadFailure},
        // More points than the curve holds are read past; here the chunk has no bytes for them.
        {"33 curve points, one stored", patched(curveCount, {33}), SER::eSerReadFailure},
        {"type 3", patched(type, {3}), SER::eSerFileCorrupt},
        {"source code 12", patched(type + 4, {12}), SER::eSerFileCorrupt},
        {"older unknown version", patched(7, {0xff, 0x00}), SER::eSerUnknownVersion},
        {"newer version", patched(7, {0x02, 0x01}), SER::eSerNewerApplicationNeeded},
    };
    for (const Case& c : cases) {
        BParExternalMod in;
        SerReader r(c.bytes);
        try {
            SER::CHUNKED::Read(r.stream, in, r.context);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const SER::BSerError& e) {
            EXPECT_EQ(e.code(), c.code) << c.name;
        }
    }
}

TEST_F(ModChunkTest, BadSourceValuesAreRefusedOnReadingAndWriting) {
    // Writing has range checks of its own, so a bad value in memory is stopped before it reaches
    // stored data.
    auto expectWriteRefused = [](const SER::BSerializable& object, const char* name) {
        EXPECT_EQ(WriteCode(object), SER::eSerFileCorrupt) << name;
    };
    BParLFO lfo;
    lfo.waveform = 7;
    expectWriteRefused(lfo, "waveform 7");
    BParArp arp;
    arp.type = 1;
    expectWriteRefused(arp, "step type 1");
    BParGlide glide;
    glide.type = 2;
    expectWriteRefused(glide, "glide type 2");
    BParEnv env;
    env.envType = 3;
    expectWriteRefused(env, "envelope type 3");
    BParEnv_QZ7 qz7;
    qz7.releaseEnd = 32;
    expectWriteRefused(qz7, "33 stages");
    BParInternalMod mod;
    mod.kind = 7;
    expectWriteRefused(mod, "kind 7");
    BParExternalMod ext;
    ext.kind = 3;
    expectWriteRefused(ext, "external type 3");
    BParExternalMod curveMod;
    curveMod.targetList.count = 1;
    ASSERT_TRUE(curveMod.targetList.targets[0].InitializeCurve());
    // Writing is stricter than reading here: 33 points are refused, while a stored record with too
    // many is cut to 32.
    curveMod.targetList.targets[0].curve->count = 33;
    expectWriteRefused(curveMod, "33 curve points");

    // The first field of each body patched to a value outside its range.
    auto firstFieldPatched = [&](SER::BSerializable& object, std::size_t at, std::int32_t value) {
        SerWriter w;
        SER::Write(w.stream, object, w.context);
        SerBytes b = w.bytes();
        // Copies the value in the machine's byte order, which has to match the little-endian
        // stream.
        std::memcpy(&b[at], &value, 4);
        return b;
    };
    BParLFO goodLfo;
    BParGlide goodGlide;
    BParArp goodArp;
    BParEnv_QZ7 goodQz7;
    BParEnv goodEnv;
    // at is 3 for the plain structs, just past the boolean and the version; the envelope is
    // structured and has its type at 11. The glide is listed twice, and its second row writes the
    // object again after the refused read, so that read must leave it fit for writing.
    struct Case {
        const char* name;
        SER::BSerializable* object;
        std::size_t at;
        std::int32_t value;
        int code;
    } cases[] = {
        {"waveform 7", &goodLfo, 3, 7, SER::eSerFileCorrupt},
        {"glide type 3", &goodGlide, 3, 3, SER::eSerFileCorrupt},
        {"glide type 0", &goodGlide, 3, 0, SER::eSerFileCorrupt},
        {"step type 1", &goodArp, 3, 1, SER::eSerFileCorrupt},
        {"releaseEnd 32", &goodQz7, 3, 32, SER::eSerFileCorrupt},
        {"envelope type 3", &goodEnv, 3 + 4 + 4, 3, SER::eSerFileCorrupt}, // after empty private section
    };
    for (const Case& c : cases) {
        const SerBytes bytes = firstFieldPatched(*c.object, c.at, c.value);
        SerReader r(bytes);
        try {
            SER::Read(r.stream, *c.object, r.context);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const SER::BSerError& e) {
            EXPECT_EQ(e.code(), c.code) << c.name;
        }
    }

    // The child chunk must be the one of the kind: an LFO modulator relabelled as a glide.
    BParInternalMod lfoMod;
    lfoMod.kind = BParInternalMod::kindLFO;
    SerBytes relabelled = WriteChunk(lfoMod);
    // chunk and body headers, private length, no targets, four bools, class id, "<none>".
    constexpr std::size_t kindAt = 6 + 3 + 4 + 4 + 4 + 4 + 10;
    ASSERT_EQ(relabelled[kindAt], BParInternalMod::kindLFO);
    // The body now names a glide while the chunk after it is still an LFO's. One byte is enough,
    // as the kinds are small numbers stored low byte first.
    relabelled[kindAt] = BParInternalMod::kindGlide;
    BParInternalMod in;
    SerReader r(relabelled);
    try {
        SER::CHUNKED::Read(r.stream, in, r.context);
        ADD_FAILURE() << "wrong child accepted";
    } catch (const SER::BSerError& e) {
        EXPECT_EQ(e.code(), SER::eSerFileCorrupt);
    }
}

// The group's arrays store the blocks' own bodies as entry chunks.
TEST_F(ModChunkTest, ModulatorArraysCarryTheBlockBodies) {
    BParameterArraySer<BParInternalMod, 16> out;
    // Slot 3 and, below, slot 31, the last of 32, are used instead of slot 0, so that the stored
    // position of an entry matters.
    BParInternalMod* lfo = out.Create(3);
    ASSERT_NE(lfo, nullptr);
    FillTargets(*lfo);
    lfo->kind = BParInternalMod::kindLFO;
    lfo->lfoWaveform = BParLFO::triangle;
    lfo->SetName("Vibrato");
    BParameterArraySer<BParExternalMod, 32> extOut;
    BParExternalMod* ext = extOut.Create(31);
    ASSERT_NE(ext, nullptr);
    FillTargets(*ext);
    ext->source = BExternalModSource::velocity;

    SerWriter w;
    SER::CHUNKED::Write(w.stream, out, w.context);
    // Both arrays go into one stream, so the second can be read right only if the first stops
    // exactly at its own end.
    SER::CHUNKED::Write(w.stream, extOut, w.context);
    const SerBytes bytes = w.bytes();

    BParameterArraySer<BParInternalMod, 16> in;
    ASSERT_NE(in.Create(0), nullptr); // absent in the data: freed
    BParameterArraySer<BParExternalMod, 32> extIn;
    SerReader r(bytes);
    in.ReadChunk(r.stream, r.context);
    extIn.ReadChunk(r.stream, r.context);
    EXPECT_EQ(in.Get(0), nullptr);
    ASSERT_NE(in.Get(3), nullptr);
    EXPECT_EQ(in.Get(3)->lfoWaveform, BParLFO::triangle);
    EXPECT_STREQ(in.Get(3)->GetName(), "Vibrato");
    ExpectTargetsEqual(*lfo, *in.Get(3));
    ASSERT_NE(extIn.Get(31), nullptr);
    EXPECT_EQ(extIn.Get(31)->source, BExternalModSource::velocity);
    ExpectTargetsEqual(*ext, *extIn.Get(31));
}

// An assignment whose id has no name (none, reserved, internal) is stored as one without a target:
// an empty name and no object index, so the records after it stay readable. Such ids used to be
// stored as "target<id>", which the name lookup no longer knows.
TEST_F(ModChunkTest, TargetsWithoutANameAreStoredAsEmptyAssignments) {
    BParExternalMod out;
    out.kind = BParExternalMod::kindExternal;
    out.source = BExternalModSource::velocity;
    BParModTargetList& list = out.targetList;
    // Four ids without a name come first and a named one last. If an empty assignment still stored
    // its object index, the fields of the later ones would be shifted.
    const int ids[] = {BModTargetBase::targetNone, 128 /* reserved effect id */, 16 /* reserved source id */,
                       BModTargetBase::targetFirstSlotIntensity, BModTargetBase::targetFilterCutoff};
    list.count = 5;
    for (int i = 0; i < list.count; ++i) {
        list.targets[i].targetId = static_cast<BModTargetBase::eTarget>(ids[i]);
        list.targets[i].objIdx = static_cast<std::int8_t>(i + 1);
        list.targets[i].intensity = 0.1f * static_cast<float>(i + 1);
    }
    const SerBytes bytes = WriteChunk(out);

    BParExternalMod in;
    ReadChunk(bytes, in);
    ASSERT_EQ(in.targetList.count, 5);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The reserved and internal ids do not come back as themselves; they turn into empty
        // assignments that keep their intensity.
        EXPECT_EQ(in.targetList.targets[i].targetId, BModTargetBase::targetNone);
        EXPECT_EQ(in.targetList.targets[i].intensity, out.targetList.targets[i].intensity);
    }
    EXPECT_EQ(in.targetList.targets[4].targetId, BModTargetBase::targetFilterCutoff);
    EXPECT_EQ(in.targetList.targets[4].objIdx, 5);
    EXPECT_EQ(in.source, BExternalModSource::velocity) << "the fields after the list stay in step";
}

} // namespace
