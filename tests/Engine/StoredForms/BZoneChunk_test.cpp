/*
 * Checks the stored form of zones, zone lists and complete groups by writing them into memory,
 * reading them back and comparing fields or raw bytes. A test builds objects on the fixture's
 * engine, serializes them through a WritePass whose finish() appends the file-name table, and
 * reads the bytes through a ReadPass that loads that table before the chunks. Older struct
 * versions are laid out by hand in olderZone() and then go through the same reader. Tests that
 * need a sample to be loaded again call releaseSamples() between writing and reading, and some
 * change or delete the WAVE file in that gap. Refused input is checked by the type of the
 * exception thrown.
 */
#include "Core/BFileName.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/StoredForms/BGroupCompleteSer.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleInfo.h"
#include "Engine/Model/BZone.h"
#include "Engine/StoredForms/BZoneArraySer.h"
#include "Engine/Support/QGLProgressDialogFrontend.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/FileNameRefs.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/IStorage.h"
#include "gp/MemoryStorage.h"
#include "gp/MemoryStream.h"

#include "../EngineTestFixture.h"
#include "FileNameText.h"
#include "TestSupport.h"
#include "../WaveZoneTest.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using tessora::test::pathOf;

// One write pass into memory; bytes() is everything up to the write position.
struct WritePass {
    // The engine may be null for data that needs no engine, such as a single loop or a slice list.
    // The context starts with an empty file name, and the buffer starts empty and grows in steps
    // of 1024 bytes.
    explicit WritePass(const BEngine* engine) : context(engine, BFileName(), 0, 0, 0)
    {
        EXPECT_TRUE(stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t{0}, std::size_t{1024}));
    }
    // Call this once, after the last chunk: sample references written earlier are indices into the
    // file-name table held by the context, so the table can only be stored when the context has
    // met them all.
    Bytes finish()
    {
        context.StoreFNTable(stream);
        auto& storage = stream.getMemoryStorage();
        // The write position, not the buffer's capacity, marks the end of the data. Code that
        // seeks back to patch a length must return to the end first, or the copy is cut short.
        return Bytes(storage.getData(), storage.getData() + storage.getPos64());
    }
    OV::GP::MemoryStream stream;
    SER::WriteContext context;
};

// One read pass over written bytes: the file-name table is loaded first, as the loaders do.
struct ReadPass {
    // The stream is set up over the member's own buffer, so bytes is declared before stream and
    // context: it is initialised first and destroyed last. Pass loadTable as false for data read
    // without a context table, or to provoke an unresolved reference.
    ReadPass(BEngine* engine, Bytes data, bool loadTable = true)
        : bytes(std::move(data)), context(engine, BFileName(), 0, 0, 0)
    {
        EXPECT_TRUE(stream.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size()));
        // Zones are read into a place named by these three indices, here the fixture's only
        // instrument and its first group. A test that wants another group overwrites
        // currentGroupIndex after construction and before the read.
        context.currentSlot = 0;
        context.currentProgramIndex = 0;
        context.currentGroupIndex = 0;
        if (loadTable)
            context.findAndLoadFNTable(stream);
    }
    Bytes bytes;
    OV::GP::MemoryStream stream;
    SER::ReadContext context;
};

// Hands every call on to a memory storage of its own, so that a stream over it never sees a
// write window: what goes through the window must match this byte for byte.
class WindowlessStorage : public OV::GP::IStorage {
public:
    // The base class is not initialised through its own init(), so the access mode and state that
    // a stream may ask for are set by hand here.
    WindowlessStorage()
    {
        EXPECT_TRUE(inner.init(eAccessReadWrite, std::size_t{0}, std::size_t{1024}));
        m_accessMode = eAccessReadWrite;
        sync();
    }
    std::size_t read(void* d, std::size_t n) override { return sync(inner.read(d, n)); }
    std::size_t write(const void* s, std::size_t n) override { return sync(inner.write(s, n)); }
    std::int64_t getPos64() const override { return inner.getPos64(); }
    void seek64(std::int64_t o, eSeekMode m) override
    {
        inner.seek64(o, m);
        sync();
    }
    Bytes bytes() const { return Bytes(inner.getData(), inner.getData() + inner.getPos64()); }
    OV::GP::MemoryStorage inner;

private:
    // Copies the inner storage's state after a forwarded call, so an error or end condition there
    // shows here too. Passing the byte count through lets read() and write() forward and
    // synchronise in one expression: the argument, which is the inner call, is evaluated before
    // the state is taken.
    std::size_t sync(std::size_t n = 0)
    {
        m_state = inner.getState();
        return n;
    }
};

// Reports a cancel whenever it is asked, so the first time the reader polls it the read is
// aborted.
class CancellingDialog : public QGLProgressDialogFrontend {
public:
    bool WasCancelled(int) override { return true; }
};

// An engine whose slot 0 holds one instrument; zones are given samples from WAVE files in a
// temporary folder. Messages of failed sample loads are captured.
class ZoneChunkTest : public tessora::test::WaveZoneTest<tessora::test::OneInstrumentEngineTest> {
protected:
    BZone& newZone() { return *program->GetZone(program->AddZone(0, nullptr)); }

    // The optional setup runs on the fresh context before the zone is written, which is how a test
    // changes writer options such as keepUniqueIds. The returned bytes hold the zone chunk
    // followed by the file-name table.
    Bytes writeZone(const BZone& zone, const std::function<void(SER::WriteContext&)>& setup = {})
    {
        WritePass w(engine.get());
        if (setup)
            setup(w.context);
        SER::CHUNKED::Write(w.stream, zone, w.context);
        return w.finish();
    }
    // Setup runs after the table has been loaded, because callers overwrite the loadRequirements
    // entries one by one and those must exist by then. An exception from the reader passes through
    // to the caller, and the zone keeps whatever was read up to that point.
    void readZone(Bytes bytes, BZone& zone, const std::function<void(SER::ReadContext&)>& setup = {})
    {
        ReadPass r(engine.get(), std::move(bytes));
        if (setup)
            setup(r.context);
        SER::CHUNKED::Read(r.stream, zone, r.context);
    }
};

// Nearly every field gets a value of its own, so a field that is skipped, swapped or read at the
// wrong width shows up as a mismatch in a named member.
TEST_F(ZoneChunkTest, ZoneWithSampleLoopsEnvelopeAndSlicesRoundTrips)
{
    const BFileName file = wave("take.wav", 1000);
    BZone& zone = addWaveZone(0, file);
    zone.lowKey = 36;
    zone.highKey = 48;
    zone.lowVelocity = 5;
    zone.highVelocity = 120;
    zone.fadeLowKey = 2;
    zone.fadeHighVelo = 7;
    zone.rootKey = 40;
    zone.zoneVolume = 0.7f;
    zone.zonePan = -0.25f;
    zone.zoneTune = 1.125f;
    zone.SetSampleStart(10);
    // The end is an offset back from the last frame: -20 on 1000 frames stops at frame 980, and 0
    // plays to the end. Both values here lie inside the sample, so the range check on reading
    // leaves them alone.
    zone.SetSampleEnd(-20);
    zone.SetSampleStartModRange(100);
    zone.morphGroupIdx = 2;
    zone.gridMode = BZone::gridModeFixed;
    zone.measureNum = 3;
    zone.tempoScaling = 2.0f;
    zone.slicerSens = 0.6f;
    zone.isReferenceZone = true;
    zone.zoomScaleX = 9;
    zone.selectedLoopIdx = 3;
    zone.kettlorMapPos = 12;
    zone.curEditorTab = 2;
    zone.lastPlayed = 123456789012ull;
    zone.uniqueID = 77;
    zone.quickBrowse.value = 4242;
    // The flag survives the round trip only because the last value, 6, is above 1; with 1 or less
    // the reader would clear it.
    zone.waveView = {1.5f, 2.5f, true, 3, 4.5f, 5.5f, 6};

    BLoop& loop0 = zone.loops.loops[0];
    loop0.SetLoopMode(BLoop::eLoopUntilEnd);
    loop0.loopStart = 100;
    loop0.loopLength = 200;
    loop0.loopCount = 2;
    loop0.alternating = true;
    loop0.loopTuning = 1.5f;
    loop0.xfadeLength = 10;
    // Loops 0, 3 and 5 are switched on, leaving gaps, so the reader has to place each stored loop
    // by its bit in the mask and not by its order in the data. The mask is one byte, which leaves
    // no bit for index 8.
    zone.loops.loops[3].SetLoopMode(BLoop::eLoopOneShot);
    zone.loops.loops[3].loopStart = 5;
    zone.loops.loops[3].loopLength = 50;
    zone.loops.loops[5].SetLoopMode(BLoop::eLoopUntilRelease);
    zone.loops.loops[5].loopStart = 300;
    zone.loops.loops[5].loopLength = 40;
    zone.loops.loops[8].SetLoopMode(BLoop::eLoopUntilEnd); // never stored

    const BZoneLevelEnvSegment points[] = {{0, 0.0f, 0.25f}, {100, 1.0f, 0.0f}, {400, 0.5f, -0.5f}};
    BZoneLevelEnv& env = *zone.GetLevelEnv(2);
    ASSERT_TRUE(env.SetEnv(points, 3));
    // An envelope needs breakpoints and a slot index to be stored. Without this call the curve set
    // above might not be written at all, as an index of -1 means it is bound to nothing.
    env.SetExtModIdx(5);
    env.target = 3;
    env.targetIdx = 1;
    env.loopActive = true;
    env.loopStart = 100;
    env.loopLength = 300;
    env.speedLock = false;
    // A target without a name is stored as none; the envelope itself is kept.
    BZoneLevelEnv& unnamed = *zone.GetLevelEnv(4);
    ASSERT_TRUE(unnamed.SetEnv(points, 2));
    unnamed.SetExtModIdx(6);
    unnamed.target = 16;

    const BSliceEntry slices[] = {{0, 0.0f, 0}, {250, 250.5f, 1}, {600, 600.25f, 0}};
    ASSERT_TRUE(zone.sampleInfo.SetSliceList(1000, slices, 3));
    // These values are set by hand and differ from what the WAVE file would give, so finding them
    // after the read proves that they came from the stored data. The edit source is only a name:
    // no such file is created in the folder.
    zone.GetSample()->modified = true;
    zone.GetSample()->editSourceName = pathOf(dir / "original.aif");
    zone.GetSample()->fileTime = 1700000000;

    const Bytes bytes = writeZone(zone);
    // Drops the loaded sample, so that the read below has to find and load it from the folder
    // through the stored name.
    releaseSamples();

    BZone& back = newZone();
    // The target zone is dirtied on purpose: a reader that only fills in what the data holds would
    // leave loop 1 switched on with start 17 and tuning 3.
    back.loops.loops[8].loopStart = 999; // the ninth record must survive the read
    back.loops.loops[1].SetLoopMode(BLoop::eLoopUntilEnd); // absent in the data: reset to off
    back.loops.loops[1].loopStart = 17;
    back.loops.loops[1].loopTuning = 3.0f;
    readZone(bytes, back);

    ASSERT_NE(back.GetSample(), nullptr);
    EXPECT_TRUE(back.GetSample()->fileName.IsEqual(file));
    EXPECT_EQ(back.GetSample()->numFrames, 1000);
    EXPECT_EQ(back.GetSample()->fileTime, 1700000000);
    EXPECT_TRUE(back.GetSample()->modified);
    EXPECT_TRUE(back.GetSample()->editSourceName.IsEqual(pathOf(dir / "original.aif")));
    EXPECT_EQ(back.version, BZone::kStructVersion);

    EXPECT_EQ(back.lowKey, 36);
    EXPECT_EQ(back.highKey, 48);
    EXPECT_EQ(back.lowVelocity, 5);
    EXPECT_EQ(back.highVelocity, 120);
    EXPECT_EQ(back.fadeLowKey, 2);
    EXPECT_EQ(back.fadeHighVelo, 7);
    EXPECT_EQ(back.rootKey, 40);
    EXPECT_FLOAT_EQ(back.zoneVolume, 0.7f);
    EXPECT_FLOAT_EQ(back.zonePan, -0.25f);
    EXPECT_FLOAT_EQ(back.zoneTune, 1.125f);
    EXPECT_EQ(back.sampleStart, 10);
    EXPECT_EQ(back.sampleEnd, -20);
    // Only the sample start and end are stored values of the played range; the effective pair has
    // to follow them after the read.
    EXPECT_EQ(back.effectiveStart, 10);
    EXPECT_EQ(back.effectiveEnd, -20);
    EXPECT_EQ(back.sampleStartModRange, 100);
    EXPECT_EQ(back.morphGroupIdx, 2);
    EXPECT_EQ(back.gridMode, BZone::gridModeFixed);
    EXPECT_EQ(back.measureNum, 3);
    EXPECT_FLOAT_EQ(back.tempoScaling, 2.0f);
    EXPECT_FLOAT_EQ(back.slicerSens, 0.6f);
    EXPECT_TRUE(back.isReferenceZone);
    EXPECT_EQ(back.zoomScaleX, 9);
    EXPECT_EQ(back.selectedLoopIdx, 3);
    EXPECT_EQ(back.kettlorMapPos, 12);
    EXPECT_EQ(back.curEditorTab, 2);
    EXPECT_EQ(back.lastPlayed, 123456789012ull);
    EXPECT_EQ(back.uniqueID, 77);
    EXPECT_EQ(back.quickBrowse.value, 4242);
    EXPECT_FLOAT_EQ(back.waveView.value1, 1.5f);
    EXPECT_FLOAT_EQ(back.waveView.value5, 5.5f);
    EXPECT_TRUE(back.waveView.flag);
    EXPECT_EQ(back.waveView.value6, 6);

    const BLoop& l0 = back.loops.loops[0];
    EXPECT_EQ(l0.GetLoopMode(), BLoop::eLoopUntilEnd);
    EXPECT_EQ(l0.loopStart, 100);
    EXPECT_EQ(l0.loopLength, 200);
    // The test sets only loopStart, loopLength and xfadeLength on the source, so the members
    // ending in 2 must be brought into line with them by the time the read is done.
    EXPECT_EQ(l0.loopStart2, 100);
    EXPECT_EQ(l0.loopLength2, 200);
    EXPECT_EQ(l0.loopCount, 2);
    EXPECT_TRUE(l0.alternating);
    EXPECT_FLOAT_EQ(l0.loopTuning, 1.5f);
    EXPECT_EQ(l0.xfadeLength, 10);
    EXPECT_EQ(l0.xfadeLength2, 10);
    EXPECT_EQ(back.loops.loops[3].GetLoopMode(), BLoop::eLoopOneShot);
    EXPECT_EQ(back.loops.loops[5].GetLoopMode(), BLoop::eLoopUntilRelease);
    EXPECT_EQ(back.loops.loops[5].loopStart, 300);
    EXPECT_EQ(back.loops.loops[1].GetLoopMode(), BLoop::eLoopOff);
    EXPECT_EQ(back.loops.loops[1].loopStart, 0);
    EXPECT_FLOAT_EQ(back.loops.loops[1].loopTuning, 1.0f);
    EXPECT_EQ(back.loops.loops[8].loopStart, 999);
    EXPECT_EQ(back.loops.loops[8].GetLoopMode(), BLoop::eLoopOff);
    // The expected mask is 1 + 8 + 32 = 41. It is compared separately from the modes because the
    // zone answers LoopsOn() for the writer too, and a stale mask would drop loops at the next
    // write.
    EXPECT_EQ(back.LoopsOn(), 1u << 0 | 1u << 3 | 1u << 5) << "the read zone's mask has the loops read";

    const BZoneLevelEnv& e = back.levelEnvs[2];
    ASSERT_EQ(e.GetNumSegments(), 3);
    EXPECT_EQ(e.GetSegments()[1].position, 100);
    EXPECT_FLOAT_EQ(e.GetSegments()[2].level, 0.5f);
    EXPECT_FLOAT_EQ(e.GetSegments()[2].curve, -0.5f);
    EXPECT_EQ(e.GetExtModIdx(), 5);
    EXPECT_EQ(e.target, 3);
    EXPECT_EQ(e.targetIdx, 1);
    EXPECT_TRUE(e.loopActive);
    EXPECT_EQ(e.loopLength, 300);
    EXPECT_FALSE(e.speedLock);
    EXPECT_EQ(back.levelEnvs[4].GetNumSegments(), 2);
    // The target without a name, 16, comes back as 0, while the two breakpoints stay.
    EXPECT_EQ(back.levelEnvs[4].target, 0);
    for (int i = 0; i < BZone::kNumLevelEnvs; ++i) {
        if (i != 2 && i != 4) {
            EXPECT_EQ(back.levelEnvs[i].GetNumSegments(), 0) << i;
        }
    }
    // Bits 2 and 4 give 4 + 16 = 20, matching the two envelopes that have both a curve and a slot.
    EXPECT_EQ(back.StoredLevelEnvs(), 1u << 2 | 1u << 4) << "the read zone's mask has the envelopes read";

    ASSERT_EQ(back.sampleInfo.GetNumSlices(), 3);
    EXPECT_EQ(back.sampleInfo.GetCoveredLength(), 1000);
    EXPECT_EQ(back.sampleInfo.GetSlice(1)->position, 250);
    EXPECT_FLOAT_EQ(back.sampleInfo.GetSlice(1)->positionF, 250.5f);
    EXPECT_EQ(back.sampleInfo.GetSlice(1)->flags, 1);
}

// The zone writer builds its fields in the storage's write window where that has room. The
// bytes must be those of a storage without a window, in both byte orders, also where a small
// buffer leaves the window too short for some of the zone's blocks.
TEST_F(ZoneChunkTest, ZoneBytesDoNotDependOnTheWriteWindow)
{
    BZone& zone = addWaveZone(0, wave("w.wav", 700));
    zone.lowKey = 20;
    zone.zoneVolume = 0.3f;
    // Every byte of this value and of the unique id below is different, so a wrong byte order or a
    // truncated write cannot give the same bytes by chance.
    zone.lastPlayed = 0x0102030405060708ull;
    zone.uniqueID = 0x11223344;
    zone.waveView = {1.5f, 2.5f, true, 3, 4.5f, 5.5f, 6};
    zone.loops.loops[1].SetLoopMode(BLoop::eLoopUntilRelease);
    zone.loops.loops[1].loopLength = 64;
    zone.GetSample()->fileTime = 1700000000;
    // A stored envelope splits the private fields around its own chunk.
    const BZoneLevelEnvSegment points[] = {{0, 0.0f, 0.25f}, {100, 1.0f, 0.0f}};
    ASSERT_TRUE(zone.GetLevelEnv(1)->SetEnv(points, 2));
    zone.GetLevelEnv(1)->SetExtModIdx(2);
    // The case with the envelope has to run first, since Clear() removes the curve and nothing
    // sets it again.
    for (const bool withEnvelope : {true, false}) {
        if (!withEnvelope)
            zone.GetLevelEnv(1)->Clear();
        for (const auto order : {OV::GP::Endian::eLittleEndian, OV::GP::Endian::eBigEndian}) {
            SCOPED_TRACE(testing::Message() << "envelope " << withEnvelope << ", order " << order);
            // Every run starts with a new context, as the file-name table collects entries while
            // writing; a shared one would carry entries from one run into the next. The byte order
            // must be set before the first field goes out.
            auto write = [&](OV::GP::Stream& stream) {
                stream.setByteOrder(order);
                SER::WriteContext context(engine.get(), BFileName(), 0, 0, 0);
                SER::CHUNKED::Write(stream, zone, context);
                context.StoreFNTable(stream);
            };
            WindowlessStorage plain;
            OV::GP::Stream plainStream(&plain);
            write(plainStream);
            const Bytes expected = plain.bytes();
            // Keeps the comparison from passing on two empty or nearly empty outputs.
            ASSERT_GT(expected.size(), 200u);
            // Roomy; growing by 64 bytes, so that some blocks fit in what is left and some do
            // not; growing to each write's end, so that none fits.
            for (const int growth : {0, 1, 2}) {
                SCOPED_TRACE(growth);
                OV::GP::MemoryStream windowed;
                const auto mode = OV::GP::IStorage::eAccessReadWrite;
                // The type of the last argument selects the growth rule: a size_t is a step in
                // bytes, a float is a factor. The first form starts with 65536 bytes, enough for
                // the whole zone, while the other two start with 16.
                ASSERT_TRUE(growth == 0   ? windowed.init(mode, std::size_t{1} << 16, std::size_t{1024})
                            : growth == 1 ? windowed.init(mode, std::size_t{16}, std::size_t{64})
                                          : windowed.init(mode, std::size_t{16}, 1.0f));
                write(windowed);
                const OV::GP::MemoryStorage& storage = windowed.getMemoryStorage();
                EXPECT_EQ(Bytes(storage.getData(), storage.getData() + storage.getPos64()), expected);
            }
        }
    }
}

// The children of a zone without loops on, slices or an edit source go out whole, their lengths
// known: they must be the bytes of the general chunk writers, whatever the values they carry.
TEST_F(ZoneChunkTest, ChildrenWrittenWholeMatchTheGeneralChunkForm)
{
    // The last three flags each bring in content of variable length, which sends that child down
    // the general path; the cases with all three false take the path where lengths are known
    // beforehand.
    struct Case {
        const char* name;
        bool withSample;
        bool modified;
        std::int32_t quickBrowse;
        bool loopOn;
        bool slices;
        bool editSource;
    };
    // A negative value sets the high bytes (-2 is FF FF FF FE), and 0x12345678 has four different
    // bytes, so both sign handling and byte order of the value are covered.
    const Case cases[] = {
        {"plain", true, false, 0, false, false, false},
        {"modified, negative value", true, true, -2, false, false, false},
        {"every value byte set", true, false, 0x12345678, false, false, false},
        {"no sample", false, false, 7, false, false, false},
        {"a loop on", true, true, 3, true, false, false},
        {"slices", true, false, 5, false, true, false},
        {"edit source", true, true, 9, false, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The case name doubles as the WAVE file name, so each case has a sample of its own and
        // the flags set on one do not reach another.
        BZone& zone = k.withSample ? addWaveZone(0, wave(std::string(k.name) + ".wav", 300)) : newZone();
        zone.quickBrowse.value = k.quickBrowse;
        if (k.loopOn) {
            zone.loops.loops[2].SetLoopMode(BLoop::eLoopUntilEnd);
            zone.loops.loops[2].loopLength = 50;
        }
        if (BSample* sample = zone.GetSample()) {
            sample->modified = k.modified;
            if (k.editSource)
                sample->editSourceName = wave("source.wav", 10);
        }
        if (k.slices) {
            const BSliceEntry slices[] = {{10, 10.5f, 0}, {120, 120.0f, 1}};
            ASSERT_TRUE(zone.sampleInfo.SetSliceList(300, slices, 2));
        }
        for (const auto order : {OV::GP::Endian::eLittleEndian, OV::GP::Endian::eBigEndian}) {
            SCOPED_TRACE(order);
            WritePass written(engine.get());
            written.stream.setByteOrder(order);
            // The children are written directly, without the zone's own chunk header and fields
            // around them, so that a difference in the bytes can only come from the children or
            // the table.
            zone.doWriteChildren(written.stream, written.context);

            WritePass general(engine.get());
            OV::GP::Stream& s = general.stream;
            s.setByteOrder(order);
            SER::WriteContext& c = general.context;
            // The loop array is present even with no loop on: its chunk then holds just a zero
            // mask byte. The sample chunk differs, as it is left out altogether when the zone has
            // no sample.
            if (k.loopOn) {
                SER::CHUNKED::WriteLoopArray(s, zone.loops, zone.LoopsOn(), c);
            } else {
                c.createChunk(s, 0x39);
                s.writeU8(0);
                c.completeChunk(s, 0x39);
            }
            SER::CHUNKED::Write(s, zone.quickBrowse, c);
            if (zone.GetSample() != nullptr) {
                c.createChunk(s, 0x35);
                SER::Write(s, *zone.GetSample(), c);
                // Slices belong inside the sample chunk, right after the sample, so they must be
                // stored before the chunk is completed.
                zone.sampleInfo.StoreSlices(s, true);
                c.completeChunk(s, 0x35);
            }
            // finish() adds the file-name table of each context, so the two ways of writing must
            // also have registered the same names in the same order.
            EXPECT_EQ(written.finish(), general.finish());
        }
    }
}

TEST_F(ZoneChunkTest, WritingFollowsTheStoredFormRules)
{
    BZone& zone = addWaveZone(0, wave("a.wav", 500));
    // Exported zones carry no unique id; an ignored zone is not stored as purged.
    zone.uniqueID = 12;
    zone.ignored = true;
    zone.purged = true;
    // An envelope bound to no slot is not stored even with breakpoints.
    const BZoneLevelEnvSegment points[] = {{0, 0.5f, 0.0f}, {64, 1.0f, 0.0f}};
    ASSERT_TRUE(zone.levelEnvs[0].SetEnv(points, 2));
    // -1 is the index of an unbound envelope. It keeps its two breakpoints in memory but sets no
    // bit among the stored ones.
    zone.levelEnvs[0].SetExtModIdx(-1);
    const Bytes bytes = writeZone(zone, [](SER::WriteContext& c) { c.keepUniqueIds = false; });
    // The source zone itself has changed: writing an ignored zone clears its purged flag, even
    // though writeZone() takes the zone by const reference.
    EXPECT_FALSE(zone.purged);

    BZone& back = newZone();
    // The target starts with a curve, a slot and a loop start, to tell apart what the reader
    // resets for an absent envelope and what it leaves alone.
    const BZoneLevelEnvSegment old[] = {{0, 0.1f, 0.0f}, {64, 0.2f, 0.0f}};
    ASSERT_TRUE(back.levelEnvs[0].SetEnv(old, 2));
    back.levelEnvs[0].SetExtModIdx(3);
    back.levelEnvs[0].loopStart = 8;
    readZone(bytes, back);
    // -1 stands for no unique id, which is what the writer leaves when keepUniqueIds is false; the
    // 12 set above must not come through.
    EXPECT_EQ(back.uniqueID, -1);
    EXPECT_FALSE(back.purged);
    // Absent envelopes lose their curve and slot but keep their loop.
    EXPECT_EQ(back.levelEnvs[0].GetNumSegments(), 0);
    EXPECT_EQ(back.levelEnvs[0].GetExtModIdx(), -1);
    EXPECT_EQ(back.levelEnvs[0].targetIdx, -1);
    EXPECT_EQ(back.levelEnvs[0].loopStart, 8);
    EXPECT_EQ(back.StoredLevelEnvs(), 0u);

    // Values without a stored code.
    zone.loops.loops[2].SetLoopMode(2);
    EXPECT_THROW(writeZone(zone), SER::BWrongValue);
    // The mode has to be valid again before the grid mode is tested, or the second exception could
    // still come from the loop.
    zone.loops.loops[2].SetLoopMode(BLoop::eLoopOff);
    zone.gridMode = 3;
    EXPECT_THROW(writeZone(zone), SER::BWrongValue);
}

TEST_F(ZoneChunkTest, EmptySliceListIsStoredAsABareCount)
{
    WritePass w(nullptr);
    BSampleInfo info;
    ASSERT_TRUE(info.SetSliceList(500, nullptr, 0));
    info.StoreSlices(w.stream, true);
    // A marker directly behind the list. If the writer had added the covered length after the zero
    // count, the last read below would return 500 in place of the marker.
    w.stream.writeU32(0xCAFE);
    Bytes b = w.finish();
    ReadPass r(nullptr, b, false);
    BSampleInfo back;
    back.RetrieveSlices(r.stream, true);
    EXPECT_FALSE(back.HasSliceList());
    EXPECT_EQ(r.stream.readU32(), 0xCAFEu);
}

// The end is settled first, to between -(frames - 4) and 0, and the start then to between 0 and
// frames + end - 4, so at least four frames remain where the sample has them. For 1000 frames,
// start 100 and end -899 the highest start is 1000 - 899 - 4 = 97. With the extreme integers the
// end becomes -996, which leaves 1000 - 996 - 4 = 0 for the start. With 3 frames both limits fall
// back to 0.
TEST_F(ZoneChunkTest, PlayedRangeIsBroughtWithinTheSample)
{
    struct Case {
        int frames, start, end, wantStart, wantEnd;
    };
    const Case cases[] = {
        {900, 1000, 0, 896, 0},
        {1000, 100, -899, 97, -899},
        {1000, -5, -10, 0, -10},
        {1000, 10, -20, 10, -20},
        // Below the four-frame minimum or with a positive end: still inside the sample.
        {3, 2, 0, 0, 0},
        {1000, 998, 5, 996, 0},
        {1000, 2147483647, -2147483647, 0, -996},
    };
    for (const Case& c : cases) {
        // A zone on its own, without program or sample, is enough here because the frame count is
        // passed in.
        BZone zone;
        zone.sampleStart = c.start;
        zone.sampleEnd = c.end;
        zone.ClampPlayedRange(c.frames);
        EXPECT_EQ(zone.sampleStart, c.wantStart) << c.frames << " " << c.start << " " << c.end;
        EXPECT_EQ(zone.sampleEnd, c.wantEnd) << c.frames << " " << c.start << " " << c.end;
        EXPECT_EQ(zone.effectiveStart, zone.sampleStart);
        EXPECT_EQ(zone.effectiveEnd, zone.sampleEnd);
    }

    // Through a read: the sample file shrank after the zone was stored.
    const BFileName file = wave("shrinks.wav", 2000);
    BZone& zone = addWaveZone(0, file);
    zone.sampleStart = 1000;
    const Bytes bytes = writeZone(zone);
    releaseSamples();
    // Replaces the file under the same name after the old sample was released. The stored start of
    // 1000 now lies past the end, and 900 - 4 = 896 is the last one that leaves four frames.
    wave("shrinks.wav", 900);
    BZone& back = newZone();
    readZone(bytes, back);
    ASSERT_NE(back.GetSample(), nullptr);
    EXPECT_EQ(back.sampleStart, 896);
    EXPECT_EQ(back.sampleEnd, 0);
}

// A zone body of an older struct version, field by field as that version stored it: container
// offset 40 and the audio at byte 44, one loop, two slices.
Bytes olderZone(std::uint16_t version, const BFileName& file, int frames, bool emptySlicesWithStrayWord = false)
{
    // No engine is needed, since the fields are written by hand and only the file-name entry and
    // the chunk lengths go through the context.
    WritePass w(nullptr);
    OV::GP::Stream& s = w.stream;
    // Writes a block with its length in front: a placeholder goes out first, then the body, and
    // the placeholder is patched afterwards. With the block at 100 and its end at 114 the length
    // is 114 - 100 - 4 = 10, as the length word does not count itself. The last seek returns to
    // the end, where the next write belongs.
    auto section = [&](const std::function<void()>& body) {
        auto& storage = w.stream.getMemoryStorage();
        const std::int64_t at = storage.getPos64();
        s.writeU32(0);
        body();
        const std::int64_t end = storage.getPos64();
        storage.seek64(at, OV::GP::IStorage::eSeekBegin);
        s.writeU32(static_cast<std::uint32_t>(end - at - 4));
        storage.seek64(end, OV::GP::IStorage::eSeekBegin);
    };
    w.context.createChunk(s, BZone::kChunkId);
    s.writeBoolean(true);
    s.writeU16(version);
    section([&] {
        s.writeS32(-1);       // morph group
        s.writeS32(2);        // grid mode auto
        for (int i = 0; i < 4; ++i)
            s.writeU8(4);
        s.writeF32(1.0f);
        s.writeF32(0.5f);
        s.writeBoolean(false);
        s.writeBoolean(true); // selected
        s.writeS32(1);
        s.writeF32(1.0f);
        s.writeS16(-1);
        s.writeS16(-1);
        s.writeS32(-1);
        s.writeS32(-1);
        s.writeS32(-1);
        s.writeU8(0);
        s.writeBoolean(false);
        s.writeU64(5);
        s.writeU8(0); // no level envelopes
        s.writeU8(0);
        // Each version appends its additions here in rising order, in front of the unique id. A
        // wrong condition shifts the id, which is why the reading test checks it for 31.
        if (version >= 147) {
            s.writeF32(7.0f);
            s.writeF32(8.0f);
        }
        if (version >= 149) {
            // The flag is stored as true from 149 on, yet versions 149 to 152 lack the value that
            // follows in 153. That value then defaults to 1, so the reader reports the flag as
            // false for them.
            s.writeBoolean(true);
            s.writeS32(3);
            s.writeF32(0.0f);
            s.writeF32(0.0f);
        }
        if (version >= 153)
            s.writeS32(4);
        s.writeS32(31); // unique id
    });
    section([&] {
        s.writeS32(0);
        s.writeS32(0);
        s.writeS32(-1);
        // Nine consecutive values from 10 to 18. The last is the root key, so a reader that is off
        // by one of them gets something other than 18.
        for (int i = 0; i < 9; ++i)
            s.writeS16(static_cast<std::int16_t>(10 + i));
        s.writeF32(1.0f);
        s.writeF32(0.0f);
        s.writeF32(1.0f);
        if (version >= 154) {
            s.writeBoolean(false);
            s.writeBoolean(true);
            s.writeS32(-1);
        }
        SER::WriteFNSample(s, file, boost::posix_time::ptime(boost::posix_time::not_a_date_time), 40, w.context);
        s.writeS32(2);     // 16-bit PCM
        s.writeS32(44100);
        s.writeU8(1);
        s.writeS32(frames);
        // Up to 149 the zone holds the absolute audio offset and the container offset itself.
        // Later versions store only the distance from the container offset, which is kept with the
        // name in the table: 40 + 4 = 44, so both forms must give the same place.
        if (version <= 149) {
            s.writeS32(44); // absolute
            s.writeS32(40);
        } else {
            s.writeS32(4); // relative to the container offset in the table
        }
        s.writeS32(60);
        s.writeF32(1.0f);
        s.writeBoolean(true);
        // The audio size in bytes: one channel of 16-bit samples takes two bytes a frame, so 120
        // frames give 240.
        s.writeS32(frames * 2);
    });
    section([&] {
        w.context.createChunk(s, 0x39);
        // Only bit 0 is set, so exactly one loop record follows.
        s.writeU8(0x01);
        BLoop loop;
        loop.SetLoopMode(BLoop::eLoopUntilRelease);
        loop.loopStart = 20;
        loop.loopLength = 30;
        SER::Write(s, loop, w.context);
        w.context.completeChunk(s, 0x39);
        // The chunk between loops and sample exists from 152 on. For earlier versions the sample
        // chunk follows directly, and the reader must leave the zone's value as it was.
        if (version >= 152) {
            QuickBrowseData q;
            q.value = 9;
            SER::CHUNKED::Write(s, q, w.context);
        }
        w.context.createChunk(s, 0x35);
        s.writeBoolean(false);
        s.writeU16(BSample::kStructVersion);
        s.writeBoolean(false);
        s.writeS32(-1);
        if (emptySlicesWithStrayWord) {
            // Older writers followed an empty list's zero count with its covered length.
            s.writeU32(0);
            s.writeU32(static_cast<std::uint32_t>(frames));
            w.context.completeChunk(s, 0x35);
            // Leaves only the body, so the enclosing section still patches its length and the zone
            // chunk is still completed.
            return;
        }
        s.writeU32(2);
        s.writeU32(static_cast<std::uint32_t>(frames));
        // From 148 on a slice carries a float position next to the integer one. The half frame
        // added here shows which was used: 60.5 when the float was stored, 60 when it had to be
        // derived from the integer.
        for (int pos : {0, 60}) {
            s.writeS32(pos);
            if (version >= 148)
                s.writeF32(static_cast<float>(pos) + 0.5f);
            s.writeU32(2);
        }
        w.context.completeChunk(s, 0x35);
    });
    w.context.completeChunk(s, BZone::kChunkId);
    return w.finish();
}

TEST_F(ZoneChunkTest, OlderStructVersionsRead)
{
    const int frames = 120;
    const BFileName file = wave("old.wav", frames);
    // The reference decoding of the file.
    std::vector<float> expected;
    {
        BZone& ref = addWaveZone(0, file);
        // The frames are copied out before the sample is released, as the channel pointer must not
        // be used after that.
        expected.assign(ref.GetSample()->GetChannelData(0), ref.GetSample()->GetChannelData(0) + frames);
        releaseSamples();
    }
    // 150 is left out because the reader refuses it, as checked further down.
    for (const std::uint16_t v : {146, 147, 148, 149, 151, 152, 153, 154}) {
        SCOPED_TRACE(v);
        BZone& zone = newZone();
        // A value that no version stores, so that finding -3 after the read means it was not
        // touched and finding 9 means it was read.
        zone.quickBrowse.value = -3;
        // An import asks for the stored format to be used instead of the file's header.
        readZone(olderZone(v, file, frames), zone, [](SER::ReadContext& c) {
            for (auto& r : c.loadRequirements)
                r = SER::eLoadRequirementOne;
        });
        EXPECT_EQ(zone.version, v);
        EXPECT_EQ(zone.rootKey, 18);
        EXPECT_EQ(zone.gridMode, BZone::gridModeAuto);
        EXPECT_EQ(zone.uniqueID, 31);
        EXPECT_FLOAT_EQ(zone.waveView.value1, v >= 147 ? 7.0f : 0.0f);
        EXPECT_EQ(zone.waveView.value3, v >= 149 ? 3 : 0);
        EXPECT_EQ(zone.waveView.value6, v >= 153 ? 4 : 1);
        // The view flag needs value 6 above 1.
        EXPECT_EQ(zone.waveView.flag, v >= 153);
        EXPECT_EQ(zone.quickBrowse.value, v >= 152 ? 9 : -3);
        EXPECT_EQ(zone.loops.loops[0].GetLoopMode(), BLoop::eLoopUntilRelease);
        EXPECT_EQ(zone.loops.loops[0].loopStart2, 20);
        ASSERT_NE(zone.GetSample(), nullptr);
        // Both layouts of the container offset reach the audio at byte 44.
        EXPECT_EQ(zone.GetSample()->settings.dataOffset, 44);
        EXPECT_EQ(zone.GetSample()->settings.fileStartOffset, 40);
        ASSERT_TRUE(zone.GetSample()->IsAudioLoaded());
        // Equal audio proves the stored format and offsets were right: starting even one sample
        // off would shift every frame.
        EXPECT_EQ(std::vector<float>(zone.GetSample()->GetChannelData(0), zone.GetSample()->GetChannelData(0) + frames),
                  expected);
        ASSERT_EQ(zone.sampleInfo.GetNumSlices(), 2);
        EXPECT_FLOAT_EQ(zone.sampleInfo.GetSlice(1)->positionF, v >= 148 ? 60.5f : 60.0f);
        releaseSamples();
    }
    // A stray word after an empty slice list does not shift what follows the zone.
    {
        BZone& zone = newZone();
        ReadPass r(engine.get(), olderZone(154, file, frames, true));
        SER::CHUNKED::Read(r.stream, zone, r.context);
        EXPECT_EQ(zone.sampleInfo.GetNumSlices(), 0);
        EXPECT_EQ(r.stream.readU16(), 0x4b); // the file-name table chunk comes next
        releaseSamples();
    }
    // 145 lies below the oldest version read and 150 is a gap between accepted ones, and both
    // count as unknown. 155 is past the current version, 154, and has an exception type of its
    // own.
    for (const std::uint16_t v : {145, 150}) {
        BZone& zone = newZone();
        EXPECT_THROW(readZone(olderZone(v, file, frames), zone), SER::BUnknownVersion) << v;
    }
    BZone& zone = newZone();
    EXPECT_THROW(readZone(olderZone(155, file, frames), zone), SER::BFutureVersion);
}

TEST_F(ZoneChunkTest, BadReferencesAndCodesAreRefused)
{
    BZone& zone = addWaveZone(0, wave("ref.wav", 200));
    const Bytes bytes = writeZone(zone);
    releaseSamples();

    // No table read: the sample reference points outside it.
    {
        ReadPass r(engine.get(), bytes, false);
        EXPECT_THROW(SER::CHUNKED::Read(r.stream, newZone(), r.context), SER::BWrongValue);
    }
    // A table of the layout older than 5.1 carries no sample values, which this version needs.
    {
        ReadPass r(engine.get(), bytes);
        // The names stay in place and only the values are dropped, so the reference itself
        // resolves and the read fails on the absent values.
        r.context.sampleValues.clear();
        EXPECT_THROW(SER::CHUNKED::Read(r.stream, newZone(), r.context), SER::BWrongValue);
    }
    // A loop mode code outside the table.
    {
        WritePass w(nullptr);
        BLoop loop;
        loop.SetLoopMode(BLoop::eLoopUntilEnd);
        SER::Write(w.stream, loop, w.context);
        Bytes b = w.finish();
        // One byte of flag and two of version come first, so index 3 is where the code begins.
        b[3] = 4; // the s32 mode code after the flag and version
        ReadPass r(nullptr, b, false);
        BLoop into;
        EXPECT_THROW(SER::Read(r.stream, into, r.context), SER::BWrongValue);
    }
    // Another chunk where the loop array belongs.
    {
        WritePass w(nullptr);
        w.context.createChunk(w.stream, 0x38);
        w.context.completeChunk(w.stream, 0x38);
        ReadPass r(nullptr, w.finish(), false);
        BLoopSet loops;
        EXPECT_THROW(SER::CHUNKED::ReadLoopArray(r.stream, loops, r.context), SER::BWrongChunk);
    }
}

TEST_F(ZoneChunkTest, MissingSampleLeavesTheZoneEmptyAndTheNextZoneReads)
{
    BZone& a = addWaveZone(0, wave("gone.wav", 300));
    a.lowKey = 1;
    BZone& b = addWaveZone(0, wave("kept.wav", 300));
    b.lowKey = 2;
    b.loops.loops[0].SetLoopMode(BLoop::eLoopUntilEnd);
    b.loops.loops[0].loopStart = 10;
    b.loops.loops[0].loopLength = 100;
    const BSliceEntry slices[] = {{0, 0.0f, 0}, {150, 150.0f, 0}};
    // The slices sit on the zone whose sample will be gone, so the reader has to get past their
    // data to find the start of the next zone.
    ASSERT_TRUE(a.sampleInfo.SetSliceList(300, slices, 2));

    // addWaveZone() appends, so the last two indices are the zones a and b in that order.
    const std::vector<int> indices = {program->GetNumZones() - 2, program->GetNumZones() - 1};
    WritePass w(engine.get());
    BZoneArraySer out;
    out.init(0, indices);
    SER::CHUNKED::Write(w.stream, out, w.context);
    const Bytes bytes = w.finish();
    releaseSamples();
    std::filesystem::remove(dir / "gone.wav");

    // Zones that are read are appended, so the old count is the index of the first one.
    const int before = program->GetNumZones();
    ReadPass r(engine.get(), bytes);
    BZoneArraySer in;
    SER::CHUNKED::Read(r.stream, in, r.context);
    ASSERT_EQ(program->GetNumZones(), before + 2);
    const BZone& gone = *program->GetZone(before);
    const BZone& kept = *program->GetZone(before + 1);
    // A zone list keeps a zone whose sample could not be loaded, with its other fields and its
    // group intact, and the failure is reported as a message instead of an exception. Reading a
    // complete group treats such a zone differently and removes it.
    EXPECT_EQ(gone.GetSample(), nullptr);
    EXPECT_EQ(gone.lowKey, 1);
    EXPECT_EQ(gone.groupIdx, 0);
    EXPECT_FALSE(messages.empty());
    ASSERT_NE(kept.GetSample(), nullptr);
    EXPECT_EQ(kept.lowKey, 2);
    EXPECT_EQ(kept.loops.loops[0].loopLength, 100);
}

TEST_F(ZoneChunkTest, ZoneListNeedsAnExistingGroupAndHonoursLoadRequirements)
{
    BZone& zone = addWaveZone(0, wave("z.wav", 100));
    const std::vector<int> indices = {program->GetNumZones() - 1};
    WritePass w(engine.get());
    BZoneArraySer out;
    out.init(0, indices);
    SER::CHUNKED::Write(w.stream, out, w.context);
    const Bytes bytes = w.finish();
    (void)zone;

    {
        ReadPass r(engine.get(), bytes);
        // No group with this index exists in the instrument, so the zones would have no owner.
        r.context.currentGroupIndex = 5;
        BZoneArraySer in;
        EXPECT_THROW(SER::CHUNKED::Read(r.stream, in, r.context), SER::BWrongValue);
    }
    // A requirement of 3 (ignore the missing sample) loads the zone purged and marks it ignored.
    {
        const int before = program->GetNumZones();
        ReadPass r(engine.get(), bytes);
        // The number of entries must stay as the table load left it, so only their values are
        // replaced.
        r.context.loadRequirements.assign(r.context.loadRequirements.size(), SER::eLoadRequirementThree);
        BZoneArraySer in;
        SER::CHUNKED::Read(r.stream, in, r.context);
        ASSERT_EQ(program->GetNumZones(), before + 1);
        const BZone& back = *program->GetZone(before);
        EXPECT_TRUE(back.purged);
        EXPECT_TRUE(back.ignored);
    }
    // A zone index outside the instrument is refused before anything is written.
    {
        // The count is one past the last valid index, the smallest index that has to be refused.
        const std::vector<int> bad = {program->GetNumZones()};
        WritePass w2(engine.get());
        BZoneArraySer o;
        o.init(0, bad);
        EXPECT_THROW(SER::CHUNKED::Write(w2.stream, o, w2.context), SER::BWrongValue);
    }
}

TEST_F(ZoneChunkTest, CompleteGroupCarriesItsZonesAndKeepsSessionState)
{
    BGroup& source = *program->GetGroup(0);
    source.SetName("strings");
    source.midiChannel = 3;
    source.output = 2;
    source.soloed = true;
    BZone& kept = addWaveZone(0, wave("g1.wav", 200));
    kept.lowKey = 60;
    BZone& lost = addWaveZone(0, wave("g2.wav", 200));
    lost.lowKey = 61;
    BZone& user = newZone();
    // A user zone is allowed to have no sample, so it must survive the clean-up after the read
    // that removes other zones without one.
    user.userZone = true;
    user.owningScriptSlot = 2;
    user.lowKey = 62;
    // A zone of another group stays out of the block.
    ASSERT_EQ(program->AddGroup(-1, nullptr, false), 1);
    BZone& other = *program->GetZone(program->AddZone(1, nullptr));
    other.lowKey = 99;

    WritePass w(engine.get());
    BGroupCompleteSer out;
    out.init(0, 0);
    SER::CHUNKED::Write(w.stream, out, w.context);
    const Bytes bytes = w.finish();
    releaseSamples();
    std::filesystem::remove(dir / "g2.wav");

    // When reading into an instrument the group keeps its own channel and output, 7 and 5;
    // otherwise it takes the stored 3 and 2.
    struct Case {
        bool intoInstrument;
        std::int16_t wantChannel;
        std::int32_t wantOutput;
    };
    for (const Case c : {Case{true, 7, 5}, Case{false, 3, 2}}) {
        SCOPED_TRACE(c.intoInstrument);
        // Each case gets a group of its own, so the zones read by the first case are not counted
        // in the second.
        const int target = program->AddGroup(-1, nullptr, false);
        ASSERT_GE(target, 0);
        BGroup& group = *program->GetGroup(target);
        group.midiChannel = 7;
        group.output = 5;
        group.muted = true;
        const int before = program->GetNumZones();
        ReadPass r(engine.get(), bytes);
        r.context.currentGroupIndex = target;
        r.context.intoInstrument = c.intoInstrument;
        BGroupCompleteSer in;
        SER::CHUNKED::Read(r.stream, in, r.context);
        EXPECT_EQ(group.GetName(), "strings");
        // The source was stored as soloed and not muted, the target is muted and not soloed. Both
        // flags stay as the target had them, while the name is taken from the data.
        EXPECT_FALSE(group.soloed);
        EXPECT_TRUE(group.muted);
        EXPECT_EQ(group.midiChannel, c.wantChannel);
        EXPECT_EQ(group.output, c.wantOutput);
        EXPECT_FALSE(group.routing.routingGiven);
        // The zone whose sample is gone is removed (as is every other zone of the instrument
        // left without a sample); the user zone stays without one.
        std::vector<int> keys;
        for (int i = 0; i < program->GetNumZones(); ++i)
            if (program->GetZone(i)->groupIdx == target)
                keys.push_back(program->GetZone(i)->lowKey);
        // 61 is absent because its WAVE file was deleted, and 99 because that zone belonged to
        // another group.
        EXPECT_EQ(keys, (std::vector<int>{60, 62}));
        // An upper bound and not an exact count, since the clean-up may also remove zones that
        // were in the instrument before the read, such as the one with low key 99, which has
        // neither a sample nor the user mark.
        EXPECT_LE(program->GetNumZones(), before + 2);
    }
}

TEST_F(ZoneChunkTest, CancelledProgressDialogAbortsAfterTheZone)
{
    BZone& zone = addWaveZone(0, wave("c.wav", 100));
    const Bytes bytes = writeZone(zone);
    // The context keeps only a pointer, so the dialog has to live until the read has ended.
    CancellingDialog dialog;
    BZone& back = newZone();
    EXPECT_THROW(readZone(bytes, back, [&](SER::ReadContext& c) { c.SetProgressDialog(&dialog); }), SER::BUserAbort);
    // The zone was complete before the abort.
    EXPECT_NE(back.GetSample(), nullptr);
}

} // namespace
