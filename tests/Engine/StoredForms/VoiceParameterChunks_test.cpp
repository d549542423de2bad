// Stored forms of the voice and playback records: the note-value block, save settings,
// quick-browse data, voice limits, start criteria, group dynamics and the source mode with its
// machine settings. Round trips in the current version, older versions from hand-built bytes,
// refused versions and out-of-range values.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BNoteValue.h"
#include "Engine/Parameters/BParGroupDynamics.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Parameters/BParStartCriteria.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoiceLimit.h"
#include "Engine/Machine/BWavetableMachineEnums.h"
#include "Engine/Model/BZone.h"
#include "Engine/Model/QuickBrowseData.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/SaveSettings.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/MemoryStorage.h"
#include "gp/Stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../EngineTestFixture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Little-endian body bytes built by hand, as an older writer left them.
class Body {
public:
    // The object-body head of a plain class.
    explicit Body(std::uint16_t version) { b(false).u16(version); }
    // Each appender returns the same object, so a body is chained in stored field order. The
    // constructor has already put one zero byte and the two version bytes, so the first chained
    // field starts at offset 3, the offset the tests pass to S32At and F32At.
    Body& b(bool v) { return put(static_cast<std::uint8_t>(v ? 1 : 0), 1); }
    Body& u16(std::uint16_t v) { return put(v, 2); }
    // Signed values go through the unsigned type of the same width, so put shifts a plain bit
    // pattern: s32(-1) appends four 0xff bytes.
    Body& s16(std::int16_t v) { return put(static_cast<std::uint16_t>(v), 2); }
    Body& s32(std::int32_t v) { return put(static_cast<std::uint32_t>(v), 4); }
    // The bits are copied, not converted: 0.5f is 0x3f000000 and is appended as 00 00 00 3f.
    Body& f32(float v)
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        return put(bits, 4);
    }
    // Returns a copy, so it can end a chain on a temporary Body and the result outlives that
    // temporary.
    Bytes bytes() const { return m_bytes; }

private:
    // Takes the low n bytes of v, lowest first, by shifting. The result therefore does not depend
    // on the byte order of the machine that runs the tests: u16(0x0104) appends 04 01.
    Body& put(std::uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            m_bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
        return *this;
    }
    Bytes m_bytes;
};

// Reverse of Body::s32 at a byte offset. The bounds-checked at() throws when the buffer is too
// short, so a truncated record fails the test instead of being read past its end. The value is
// assembled unsigned so that the top byte can be shifted into the sign bit.
std::int32_t S32At(const Bytes& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(bytes.at(at + static_cast<std::size_t>(i))) << (8 * i);
    return static_cast<std::int32_t>(v);
}

// Reuses S32At for the byte order and the bounds check, then reinterprets the 32 bits as a float.
float F32At(const Bytes& bytes, std::size_t at)
{
    const std::uint32_t v = static_cast<std::uint32_t>(S32At(bytes, at));
    float f = 0.0f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

// One write pass and one read pass; the read pass gets the general list of the write pass, as
// the file-name table would hand it over.
class ChunkPass : public ::testing::Test {
protected:
    // Returns the whole record, including the three-byte head that holds the version. The write
    // context belongs to the fixture, so folder names entered in its general list by one call are
    // still there for later calls in the same test.
    Bytes Write(const SER::BSerializable& object)
    {
        OV::GP::MemoryStorage storage;
        // EXPECT is used because ASSERT only works in functions that return void, and this one
        // returns the bytes.
        EXPECT_TRUE(storage.init(OV::GP::IStorage::eAccessReadWrite, std::size_t{0}, std::size_t{256}));
        OV::GP::Stream stream(&storage);
        SER::Write(stream, object, writeContext);
        return Taken(storage);
    }
    // Same pass through the chunk layer, which puts a chunk id in front of the record. The bytes
    // must go back through ReadChunk, not Read.
    template <class T>
    Bytes WriteChunk(T& object)
    {
        OV::GP::MemoryStorage storage;
        EXPECT_TRUE(storage.init(OV::GP::IStorage::eAccessReadWrite, std::size_t{0}, std::size_t{256}));
        OV::GP::Stream stream(&storage);
        SER::CHUNKED::Write(stream, object, writeContext);
        return Taken(storage);
    }
    // Reads one body and expects it to consume every byte.
    void Read(Bytes bytes, SER::BSerializable& object)
    {
        // Stored folder names are indices into this list, so the list must be in place before the
        // read. Taking it afresh each time means a test that wrote nothing reads against an empty
        // table.
        readContext.generalList = writeContext.generalList;
        OV::GP::MemoryStorage storage;
        // The storage is given a pointer into the by-value parameter, which stays alive until the
        // function returns. A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(storage.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size()));
        OV::GP::Stream stream(&storage);
        SER::Read(stream, object, readContext);
        // Catches a reader that stops short of the end, for example one that skips a field of an
        // older version. It is not reached when the read throws, so refused bodies may have bytes
        // left over.
        EXPECT_EQ(storage.getPos64(), static_cast<std::int64_t>(bytes.size()));
    }
    // Counterpart of WriteChunk. Unlike Read, it does not check that all the bytes were consumed.
    template <class T>
    void ReadChunk(Bytes bytes, T& object)
    {
        readContext.generalList = writeContext.generalList;
        OV::GP::MemoryStorage storage;
        ASSERT_TRUE(storage.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size()));
        OV::GP::Stream stream(&storage);
        SER::CHUNKED::Read(stream, object, readContext);
    }
    // The error code a read of these bytes ends with, 0 when it succeeds.
    int ReadError(Bytes bytes, SER::BSerializable& object)
    {
        // Only serialization errors are turned into codes; another exception type passes through
        // and fails the test. On success the check in Read that every byte was consumed still
        // applies, so a 0 from here also needs a body of exactly the right length.
        try {
            Read(std::move(bytes), object);
        } catch (const SER::BSerError& e) {
            return e.code();
        }
        return 0;
    }
    // Used for the writer's own range checks. The bytes are dropped, since only the code matters.
    int WriteError(const SER::BSerializable& object)
    {
        try {
            Write(object);
        } catch (const SER::BSerError& e) {
            return e.code();
        }
        return 0;
    }

    // Both contexts carry a null engine, so the records in these tests are read without any
    // program or group to consult. SourceModeInEngine builds its own context where the engine
    // matters.
    SER::WriteContext writeContext{nullptr, BFileName(), 0, 0, 0};
    SER::ReadContext readContext{nullptr, BFileName(), 0, 0, 0};

private:
    // The stream position after the write pass serves as the record's length. The bytes are copied
    // out because the storage is a local of the caller and ends with it.
    static Bytes Taken(OV::GP::MemoryStorage& storage)
    {
        const auto size = static_cast<std::size_t>(storage.getPos64());
        return Bytes(storage.getData(), storage.getData() + size);
    }
};

// Plain int constants, so they compare directly with the results of ReadError and WriteError.
constexpr int kCorrupt = SER::eSerFileCorrupt;
constexpr int kUnknown = SER::eSerUnknownVersion;
constexpr int kFuture = SER::eSerNewerApplicationNeeded;

// ---- note-value block ---------------------------------------------------------------------------

// A record whose body is one note-value block, in the full or the short form.
class NoteValueRecord : public SER::BSerializable {
public:
    std::uint16_t getSerType() const override { return 0x7f; }
    // Version 2 is what Write produces. The short form has no writer here, so tests reach it with
    // a hand-built Body(1).
    std::uint16_t getStructVersion() const override { return 2; }
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext&) override
    {
        if (version >= 2)
            note.ReadSer(stream);
        else
            note.ReadSerShort(stream);
    }
    void doWrite(OV::GP::Stream& stream, SER::WriteContext&) const override { note.WriteSer(stream); }

    BNoteValue note;
};

using NoteValueBlock = ChunkPass;

// The block has no field for synchronisation: the stored note length carries it, and a free value
// is written as -1. The test covers both states, then writes the free one again to show that the
// marker is stable.
TEST_F(NoteValueBlock, FullFormRoundTripsSynchronisedAndFreeValues)
{
    NoteValueRecord synced;
    synced.note.synchronised = true;
    synced.note.SetNoteValueRaw(0.25f);
    synced.note.savedFreeValue = 350.0f;
    synced.note.savedCount = 3.0f;
    synced.note.legacy = true;
    NoteValueRecord in;
    Read(Write(synced), in);
    EXPECT_TRUE(in.note.synchronised);
    EXPECT_FLOAT_EQ(in.note.beatsPerUnit, 0.25f);
    EXPECT_FLOAT_EQ(in.note.savedFreeValue, 350.0f);
    EXPECT_FLOAT_EQ(in.note.savedCount, 3.0f);
    EXPECT_TRUE(in.note.legacy);

    NoteValueRecord free;
    free.note.SetNoteValueRaw(0.5f); // a unit remembered while free is not stored
    const Bytes bytes = Write(free);
    // Three head bytes, then 13 for the block: three floats (note length, free value, count) and
    // one flag byte.
    ASSERT_EQ(bytes.size(), 3u + 13u);
    EXPECT_FLOAT_EQ(F32At(bytes, 3), -1.0f);
    NoteValueRecord back;
    // Both flags start out opposite to the stored state, so the checks below fail if the reader
    // leaves them alone.
    back.note.synchronised = true;
    back.note.legacy = true;
    Read(bytes, back);
    EXPECT_FALSE(back.note.synchronised);
    EXPECT_FALSE(back.note.legacy);
    EXPECT_FLOAT_EQ(F32At(Write(back), 3), -1.0f);
}

TEST_F(NoteValueBlock, NoteLengthsAtOrBelowTheThresholdReadAsFree)
{
    // The cases bracket the threshold: 1e-10 still counts as free and 1e-6 as synchronised. Even
    // for a free value the stored length itself lands in beatsPerUnit unchanged, as the last check
    // in the loop shows.
    const struct {
        float length;
        bool synchronised;
    } cases[] = {{-1.0f, false}, {0.0f, false}, {1e-10f, false}, {1e-6f, true}, {1.0f, true}};
    for (const auto& c : cases) {
        NoteValueRecord in;
        // Field order of the full form: note length, saved free value, saved count, legacy flag.
        Read(Body(2).f32(c.length).f32(0.0f).f32(1.0f).b(false).bytes(), in);
        EXPECT_EQ(in.note.synchronised, c.synchronised) << c.length;
        EXPECT_FLOAT_EQ(in.note.beatsPerUnit, c.length);
    }
}

// The short form is a single float, the note length. The free value and count are not in the data,
// so whatever the target held before must stay, while the legacy flag is set by the read itself.
TEST_F(NoteValueBlock, ShortFormKeepsTheRememberedValuesAndSetsTheRangeFlag)
{
    NoteValueRecord in;
    in.note.savedFreeValue = 12.0f;
    in.note.savedCount = 4.0f;
    Read(Body(1).f32(0.5f).bytes(), in);
    EXPECT_TRUE(in.note.synchronised);
    EXPECT_FLOAT_EQ(in.note.beatsPerUnit, 0.5f);
    EXPECT_FLOAT_EQ(in.note.savedFreeValue, 12.0f);
    EXPECT_FLOAT_EQ(in.note.savedCount, 4.0f);
    EXPECT_TRUE(in.note.legacy);
}

// ---- save settings, quick-browse data, voice limit, group dynamics ---------------------------

using PlainRecords = ChunkPass;

TEST_F(PlainRecords, SaveSettingsRoundTripAsAChunk)
{
    SaveSettings out;
    out.savePath = BFileName("/tmp/voice10/Saved/", true);
    out.origSubDir = BFileName("/tmp/voice10/Samples/", true);
    out.saveMode = SaveSettings::ePatchMonolith;
    out.absolutePaths = false;
    out.compressedSamples = true;
    out.hasBeenSaved = true;
    const Bytes bytes = WriteChunk(out);
    ASSERT_GE(bytes.size(), 6u);
    // The chunk id is the first 16-bit value, low byte first. The shift binds tighter than the
    // bitwise or, so no parentheses are needed.
    EXPECT_EQ(bytes[0] | bytes[1] << 8, SaveSettings::kChunkId);
    // One table entry for each of the two folders; the record itself holds only their indices.
    ASSERT_EQ(writeContext.generalList.size(), 2u);

    SaveSettings in;
    // Starts as the opposite of the stored false, so the check below shows that the value was
    // really read.
    in.absolutePaths = true;
    ReadChunk(bytes, in);
    EXPECT_TRUE(in.savePath.IsEqual(out.savePath));
    EXPECT_TRUE(in.origSubDir.IsEqual(out.origSubDir));
    EXPECT_EQ(in.saveMode, SaveSettings::ePatchMonolith);
    EXPECT_FALSE(in.absolutePaths);
    EXPECT_TRUE(in.compressedSamples);
    EXPECT_TRUE(in.hasBeenSaved);
}

TEST_F(PlainRecords, SaveSettingsWithEmptyFoldersWriteNoTableEntries)
{
    SaveSettings out;
    out.absolutePaths = true;
    const Bytes bytes = Write(out);
    // Head, then two folder references, the save mode and three flags: 3 + 12 + 3 = 18 bytes. The
    // reference -1 stands for an empty folder.
    ASSERT_EQ(bytes.size(), 3u + 4 + 4 + 4 + 3);
    EXPECT_EQ(S32At(bytes, 3), -1);
    EXPECT_EQ(S32At(bytes, 7), -1);
    EXPECT_TRUE(writeContext.generalList.empty());

    SaveSettings in;
    // An old path in the target must be cleared by the -1 reference, not kept.
    in.savePath = BFileName("/tmp/old/", true);
    Read(bytes, in);
    EXPECT_TRUE(in.savePath.IsEmpty());
    EXPECT_TRUE(in.origSubDir.IsEmpty());
    EXPECT_TRUE(in.absolutePaths);
}

// Nothing was written before this read, so the general list is empty and index 0 is already past
// its end. Only -1 is accepted without an entry.
TEST_F(PlainRecords, SaveSettingsReferenceOutsideTheTableIsCorrupt)
{
    SaveSettings in;
    EXPECT_EQ(ReadError(Body(0x10).s32(0).s32(-1).s32(0).b(true).b(false).b(false).bytes(), in), kCorrupt);
}

TEST_F(PlainRecords, QuickBrowseValueRoundTrips)
{
    QuickBrowseData out;
    out.value = -123456;
    const Bytes bytes = Write(out);
    // Comparing the complete bytes fixes the version, width and byte order of the stored form,
    // which a round trip alone would not notice changing.
    EXPECT_EQ(bytes, Body(0x01).s32(-123456).bytes());
    QuickBrowseData in;
    Read(bytes, in);
    EXPECT_EQ(in.value, -123456);
}

TEST_F(PlainRecords, VoiceLimitRoundTripsAndReplacesTheName)
{
    BVoiceLimit out;
    // The name holds a two-byte UTF-8 character, so the stored count has to be in bytes for the
    // text to come back whole.
    out.name = "Hi-Hats \xc3\xa4";
    out.killMode = BVoiceLimit::kKillHighest;
    out.preferReleased = false;
    out.maxNumVoices = 7;
    out.msFadeTime = 250;
    out.exclusionGroup = 3;
    BVoiceLimit in;
    // Longer than the stored name, so a reader that overwrote only the front would leave a visible
    // remainder.
    in.name = "a much longer name that must not survive";
    Read(Write(out), in);
    EXPECT_EQ(in.name, out.name);
    EXPECT_EQ(in.killMode, BVoiceLimit::kKillHighest);
    EXPECT_FALSE(in.preferReleased);
    EXPECT_EQ(in.maxNumVoices, 7);
    EXPECT_EQ(in.msFadeTime, 250);
    EXPECT_EQ(in.exclusionGroup, 3);
}

TEST_F(PlainRecords, VoiceLimitWithAnEmptyNameStoresCountZero)
{
    BVoiceLimit out;
    out.name.clear();
    const Bytes bytes = Write(out);
    // An empty name is just the count 0 with no text after it. Only the name was changed, so the
    // 10 for the fade time and the -1 for the exclusion group are the record's initial values.
    EXPECT_EQ(bytes, Body(0x60).s32(0).s16(BVoiceLimit::kKillOldest).b(true).s32(out.maxNumVoices).s32(10).s32(-1).bytes());
    BVoiceLimit in;
    in.name = "old";
    Read(bytes, in);
    EXPECT_TRUE(in.name.empty());
}

// The count promises 0x7fffffff bytes but only 15 follow. This must end as a read failure, not as
// corrupt data, and the old name must survive, so the reader may not touch it before the text has
// arrived.
TEST_F(PlainRecords, VoiceLimitNameLongerThanTheDataFailsAsARead)
{
    BVoiceLimit in;
    in.name = "kept";
    EXPECT_EQ(ReadError(Body(0x60).s32(0x7fffffff).s16(1).b(true).s32(1).s32(10).s32(-1).bytes(), in),
              SER::eSerReadFailure);
    EXPECT_EQ(in.name, "kept");
}

TEST_F(PlainRecords, GroupDynamicsRoundTripAllValuesUnchecked)
{
    BParGroupDynamics out;
    // Gives every slot its own value far from zero: -1000 for slot 0, -1001.5 for slot 1 and so
    // on. A swapped slot or a clamped value would show.
    for (int i = 0; i < BParGroupDynamics::kNumValues; ++i)
        out.values[i] = static_cast<float>(i) * -1.5f - 1000.0f;
    const Bytes bytes = Write(out);
    ASSERT_EQ(bytes.size(), 3u + 4u * BParGroupDynamics::kNumValues);
    EXPECT_FLOAT_EQ(F32At(bytes, 3), -1000.0f);
    BParGroupDynamics in;
    Read(bytes, in);
    for (int i = 0; i < BParGroupDynamics::kNumValues; ++i)
        EXPECT_FLOAT_EQ(in.values[i], out.values[i]) << i;
}

TEST_F(PlainRecords, EachRecordReadsOnlyItsOneVersion)
{
    SaveSettings save;
    QuickBrowseData browse;
    BVoiceLimit limit;
    BParGroupDynamics dynamics;
    BParStartCriteria criterion;
    const struct {
        const char* name;
        SER::BSerializable* record;
        std::uint16_t older;
    } cases[] = {
        {"save settings", &save, 0x0f},  {"quick browse", &browse, 0x00}, {"voice limit", &limit, 0x5f},
        {"dynamics", &dynamics, 0x0f}, {"start criterion", &criterion, 0x6f},
    };
    for (const auto& c : cases) {
        // Taken from the record itself, so raising a record's version moves the refusal of newer
        // data along with it. The older version in the table is fixed and has to be revised by
        // hand if that version becomes readable.
        const std::uint16_t current = c.record->getStructVersion();
        // The version field is all the body holds: a refused version must fail before any field.
        EXPECT_EQ(ReadError(Body(c.older).bytes(), *c.record), kUnknown) << c.name;
        EXPECT_EQ(ReadError(Body(static_cast<std::uint16_t>(current + 1)).bytes(), *c.record), kFuture) << c.name;
        // Runs on the same object after two refused reads, so it also shows that those left the
        // record in a state that can be written and read.
        EXPECT_EQ(ReadError(Write(*c.record), *c.record), 0) << c.name;
    }
}

// ---- start criteria --------------------------------------------------------------------------

using StartCriteria = ChunkPass;

TEST_F(StartCriteria, RoundTripKeepsEveryField)
{
    BParStartCriteria out;
    out.mode = 5;
    out.combineWithNext = BParStartCriteria::combineOr;
    out.keyLow = 36;
    out.keyHigh = 48;
    out.controller = 64;
    out.controllerLow = 10;
    out.controllerHigh = 127;
    out.cycleClass = 2;
    out.sliceZone = 4;
    out.slice = 11;
    out.sequencerOnly = true;
    const Bytes bytes = Write(out);
    // Fixes the order and widths: mode and combination as 32 bits, the key and controller fields
    // as 16, then three 32-bit values and a flag. combineOr is stored as 2.
    EXPECT_EQ(bytes,
              Body(0x70).s32(5).s32(2).s16(36).s16(48).s16(64).s16(10).s16(127).s32(2).s32(4).s32(11).b(true).bytes());
    BParStartCriteria in;
    Read(bytes, in);
    EXPECT_EQ(in.mode, 5);
    EXPECT_EQ(in.combineWithNext, BParStartCriteria::combineOr);
    EXPECT_EQ(in.keyLow, 36);
    EXPECT_EQ(in.keyHigh, 48);
    EXPECT_EQ(in.controller, 64);
    EXPECT_EQ(in.controllerLow, 10);
    EXPECT_EQ(in.controllerHigh, 127);
    EXPECT_EQ(in.cycleClass, 2);
    EXPECT_EQ(in.sliceZone, 4);
    EXPECT_EQ(in.slice, 11);
    EXPECT_TRUE(in.sequencerOnly);
}

// Modes run from 0 to 5 and combinations from 0 to 2; the cases sit just outside each end. Reader
// and writer both have to refuse them.
TEST_F(StartCriteria, ModeOrCombinationOutOfRangeIsCorruptOnBothSides)
{
    const struct {
        std::int32_t mode;
        std::int32_t combine;
        bool modeKept; // the mode was read before the bad combination stopped the body
    } cases[] = {{6, 0, false}, {-1, 0, false}, {1, 3, true}, {2, -1, true}};
    for (const auto& c : cases) {
        BParStartCriteria in;
        // A marker that differs from the stored 1, so it shows whether the reader went on past the
        // bad value.
        in.keyLow = 99;
        const Bytes bytes = Body(0x70).s32(c.mode).s32(c.combine).s16(1).s16(2).s16(3).s16(4).s16(5).s32(6).s32(7).s32(8)
                                .b(true)
                                .bytes();
        EXPECT_EQ(ReadError(bytes, in), kCorrupt) << c.mode << " " << c.combine;
        // A bad mode is not assigned: the field keeps its initial 0. With a bad combination the
        // mode has already been taken over, so a failed read can leave the record partly changed.
        EXPECT_EQ(in.mode, c.modeKept ? c.mode : 0);
        EXPECT_EQ(in.keyLow, 99); // nothing after the bad value is read

        BParStartCriteria out;
        out.mode = c.mode;
        out.combineWithNext = c.combine;
        EXPECT_EQ(WriteError(out), kCorrupt) << c.mode << " " << c.combine;
    }
}

// ---- source mode -----------------------------------------------------------------------------

class SourceMode : public ChunkPass {
protected:
    // The head of a body: mode code, speed, legato, S1200 filter, zone lock, then the note value
    // in the short form (versions 0x100, 0x101) or the full form.
    static Body Head(std::uint16_t version, std::int32_t code, float speed = 1.25f, std::int32_t filter = 3)
    {
        // The same arguments give the same head values in every version; only the version number
        // and the length of the note value differ. Tests append the machine tail to the returned
        // Body.
        Body body(version);
        body.s32(code).f32(speed).b(true).s32(filter).b(true);
        if (version < 0x102)
            body.f32(0.5f);
        else
            body.f32(0.5f).f32(7.0f).f32(2.0f).b(false);
        return body;
    }
    // A block with every tail field set away from its reset value.
    static BParSrcMode Distinct(std::int32_t mode)
    {
        // The mode is a parameter while all tails are filled, so a test can tell which fields a
        // mode stores and which it leaves alone. A new tail field belongs both here and in
        // ExpectTail.
        BParSrcMode s;
        s.mode = mode;
        s.speed = 2.5f;
        s.legato = true;
        s.sp1200Filter = 4;
        s.zoneLockedSpeed = true;
        s.speedNote.synchronised = true;
        s.speedNote.SetNoteValueRaw(0.25f);
        s.speedNote.savedFreeValue = 1.5f;
        s.speedNote.savedCount = 3.0f;
        s.smooth = 0.3f;
        s.formantShift = -0.5f;
        s.dcFilter = true;
        s.position = 0.1f;
        s.form = 0.2f;
        s.phase = 0.3f;
        s.phaseRandom = 0.4f;
        s.wavetableSel1 = 13;
        s.wavetableSel2 = 0;
        s.wavetableFlag = true;
        s.inharmonic = 0.9f;
        s.grainLength = 42.0f;
        s.hiQuality = false;
        s.sliceAttack = 8.0f;
        s.sliceRelease = 80.0f;
        s.sliceAutoPlay = false;
        s.transientCopy = true;
        s.transientSize = 512;
        s.analysisGrainSize = 4096;
        s.flag537 = true;
        s.flag538 = false;
        s.envelopeFactor = -0.7f;
        s.envelopeOrder = 0.6f;
        return s;
    }
    // Compares only the machine settings. Mode, speed, filter and note value are left out on
    // purpose of use: callers compare blocks whose modes differ.
    static void ExpectTail(const BParSrcMode& a, const BParSrcMode& b)
    {
        EXPECT_FLOAT_EQ(a.smooth, b.smooth);
        EXPECT_FLOAT_EQ(a.formantShift, b.formantShift);
        EXPECT_EQ(a.dcFilter, b.dcFilter);
        EXPECT_FLOAT_EQ(a.position, b.position);
        EXPECT_FLOAT_EQ(a.form, b.form);
        EXPECT_FLOAT_EQ(a.phase, b.phase);
        EXPECT_FLOAT_EQ(a.phaseRandom, b.phaseRandom);
        EXPECT_EQ(a.wavetableSel1, b.wavetableSel1);
        EXPECT_EQ(a.wavetableSel2, b.wavetableSel2);
        EXPECT_EQ(a.wavetableFlag, b.wavetableFlag);
        EXPECT_FLOAT_EQ(a.inharmonic, b.inharmonic);
        EXPECT_FLOAT_EQ(a.grainLength, b.grainLength);
        EXPECT_EQ(a.hiQuality, b.hiQuality);
        EXPECT_FLOAT_EQ(a.sliceAttack, b.sliceAttack);
        EXPECT_FLOAT_EQ(a.sliceRelease, b.sliceRelease);
        EXPECT_EQ(a.sliceAutoPlay, b.sliceAutoPlay);
        EXPECT_EQ(a.transientCopy, b.transientCopy);
        EXPECT_EQ(a.transientSize, b.transientSize);
        EXPECT_EQ(a.analysisGrainSize, b.analysisGrainSize);
        EXPECT_EQ(a.flag537, b.flag537);
        EXPECT_EQ(a.flag538, b.flag538);
        EXPECT_FLOAT_EQ(a.envelopeFactor, b.envelopeFactor);
        EXPECT_FLOAT_EQ(a.envelopeOrder, b.envelopeOrder);
    }
};

TEST_F(SourceMode, EveryModeRoundTripsWithItsStoredCodeAndTail)
{
    // The table keeps the mode in memory apart from the stored code because they are not the same
    // numbering. The tail sizes follow from the fields: 9 is two floats and a flag, 10 is two
    // flags and two floats, and 29 is four floats, two integers, a flag and a float.
    const struct {
        std::int32_t mode;
        std::int32_t code;
        std::size_t tailBytes;
    } cases[] = {
        {BParSrcMode::srcSampler, 0, 0},       {BParSrcMode::srcToneMachine, 1, 9},
        {BParSrcMode::srcWavetable, 9, 29},    {BParSrcMode::srcTimeMachine, 2, 9},
        {BParSrcMode::srcDFD, 3, 0},           {BParSrcMode::srcBeatMachine, 4, 9},
        {BParSrcMode::srcTimeMachine2, 5, 9},  {BParSrcMode::srcS1200Machine, 6, 0},
        {BParSrcMode::srcMP60Machine, 7, 0},   {BParSrcMode::srcTimeMachinePro, 8, 10},
    };
    // Body head 3, mode code 4, speed 4, legato 1, filter 4, zone lock 1 and the full note value
    // 13, together 30 bytes.
    constexpr std::size_t kHeadBytes = 3 + 4 + 4 + 1 + 4 + 1 + 13;
    for (const auto& c : cases) {
        const BParSrcMode out = Distinct(c.mode);
        const Bytes bytes = Write(out);
        ASSERT_EQ(bytes.size(), kHeadBytes + c.tailBytes) << c.mode;
        EXPECT_EQ(S32At(bytes, 3), c.code) << c.mode;

        // Only the mode's own tail is stored: the rest of the target keeps its reset values.
        BParSrcMode in;
        Read(bytes, in);
        EXPECT_EQ(in.mode, c.mode);
        EXPECT_FLOAT_EQ(in.speed, 2.5f);
        EXPECT_TRUE(in.legato);
        EXPECT_EQ(in.sp1200Filter, 4);
        EXPECT_TRUE(in.zoneLockedSpeed);
        EXPECT_TRUE(in.speedNote.synchronised);
        EXPECT_FLOAT_EQ(in.speedNote.beatsPerUnit, 0.25f);
        EXPECT_FLOAT_EQ(in.speedNote.savedCount, 3.0f);
        // Modes without a tail must leave every machine setting at its reset value. For the
        // others, writing the block just read has to reproduce the same bytes, which covers all
        // the stored tail fields at once.
        if (c.tailBytes == 0)
            ExpectTail(in, BParSrcMode());
        else
            EXPECT_EQ(Write(in), bytes) << c.mode;
    }
}

TEST_F(SourceMode, WavetableWrittenInFullReadsBackEveryField)
{
    const BParSrcMode out = Distinct(BParSrcMode::srcWavetable);
    const Bytes bytes = Write(out);
    // Offset of the tail, the same 30 bytes as the head in the test above. Four floats follow, so
    // the two selectors sit at 46 and 50.
    constexpr std::size_t kTail = 3 + 4 + 4 + 1 + 4 + 1 + 13;
    EXPECT_EQ(S32At(bytes, kTail + 16), 14); // Quantize, stored as value + 1
    EXPECT_EQ(S32At(bytes, kTail + 20), 1);  // Lo-Fi
    BParSrcMode in;
    Read(bytes, in);
    EXPECT_FLOAT_EQ(in.position, 0.1f);
    EXPECT_FLOAT_EQ(in.form, 0.2f);
    EXPECT_FLOAT_EQ(in.phase, 0.3f);
    EXPECT_FLOAT_EQ(in.phaseRandom, 0.4f);
    EXPECT_EQ(in.wavetableSel1, 13);
    EXPECT_EQ(in.wavetableSel2, 0);
    EXPECT_TRUE(in.wavetableFlag);
    EXPECT_FLOAT_EQ(in.inharmonic, 0.9f);
}

TEST_F(SourceMode, OlderWavetableBodiesReadTheTailTheyHold)
{
    // 0x100..0x102 hold no wavetable tail: the previous settings stay.
    for (std::uint16_t version : {std::uint16_t{0x100}, std::uint16_t{0x101}, std::uint16_t{0x102}}) {
        // Starts from a filled block, not a default one, so settings that were wrongly reset would
        // show.
        BParSrcMode in = Distinct(BParSrcMode::srcSampler);
        Read(Head(version, 9).bytes(), in);
        EXPECT_EQ(in.mode, BParSrcMode::srcWavetable) << version;
        BParSrcMode expected = Distinct(BParSrcMode::srcSampler);
        // Distinct sets -0.7, so version 0x100 leaves 0.7 although the body holds no envelope
        // factor at all.
        if (version == 0x100) // the first version's sign correction applies in every mode
            expected.envelopeFactor = -expected.envelopeFactor;
        ExpectTail(in, expected);
    }

    // 0x103 holds six fields; written again it gains the inharmonic mode and factor.
    BParSrcMode in;
    // Version 0x103 has neither of these two fields, so they must come through the read unchanged
    // and then appear in the rewritten tail.
    in.wavetableFlag = true;
    in.inharmonic = 0.75f;
    // The selector codes are one higher than the values in memory: 8 reads as PWM and 4 as 3.
    Read(Head(0x103, 9).f32(0.6f).f32(0.7f).f32(0.8f).f32(0.9f).s32(8).s32(4).bytes(), in);
    EXPECT_FLOAT_EQ(in.position, 0.6f);
    EXPECT_FLOAT_EQ(in.form, 0.7f);
    EXPECT_FLOAT_EQ(in.phase, 0.8f);
    EXPECT_FLOAT_EQ(in.phaseRandom, 0.9f);
    EXPECT_EQ(in.wavetableSel1, BWavetableMachineEnums::PWM);
    EXPECT_EQ(in.wavetableSel2, 3);
    EXPECT_TRUE(in.wavetableFlag);
    EXPECT_FLOAT_EQ(in.inharmonic, 0.75f);
    const Bytes again = Write(in);
    // Reading an old body and writing it gives a 0x104 body with the same head and six fields,
    // plus the flag and the factor kept from the target.
    const Bytes expected =
        Head(0x104, 9).f32(0.6f).f32(0.7f).f32(0.8f).f32(0.9f).s32(8).s32(4).b(true).f32(0.75f).bytes();
    EXPECT_EQ(again, expected);
}

TEST_F(SourceMode, ShortNoteValueOfTheFirstVersions)
{
    for (std::uint16_t version : {std::uint16_t{0x100}, std::uint16_t{0x101}}) {
        BParSrcMode in;
        // The short note value has no room for this, so it must still be 9 after the read.
        in.speedNote.savedFreeValue = 9.0f;
        Read(Head(version, 0).bytes(), in);
        EXPECT_TRUE(in.speedNote.synchronised);
        EXPECT_FLOAT_EQ(in.speedNote.beatsPerUnit, 0.5f);
        EXPECT_FLOAT_EQ(in.speedNote.savedFreeValue, 9.0f);
        EXPECT_TRUE(in.speedNote.legacy);
        EXPECT_FLOAT_EQ(in.speed, 1.25f);
        EXPECT_EQ(in.sp1200Filter, 3);
    }
}

TEST_F(SourceMode, FirstVersionTimeMachineProIsCorrected)
{
    // In version 0x100 the speed of this mode is limited to 0.5 to 6: 8 becomes 6, 0.2 becomes
    // 0.5, and 2 passes through.
    const struct {
        float stored;
        float read;
    } speeds[] = {{8.0f, 6.0f}, {0.2f, 0.5f}, {2.0f, 2.0f}};
    for (const auto& s : speeds) {
        BParSrcMode in;
        // Set beforehand because the 0x100 body has no value for this flag; the read must clear it
        // by itself.
        in.flag538 = true;
        // mode flag, the discarded integer, envelope factor, envelope order
        Read(Head(0x100, 8, s.stored).b(true).s32(123).f32(0.3f).f32(0.6f).bytes(), in);
        EXPECT_EQ(in.mode, BParSrcMode::srcTimeMachinePro);
        EXPECT_FLOAT_EQ(in.speed, s.read);
        EXPECT_TRUE(in.flag537);
        EXPECT_FALSE(in.flag538); // cleared with the mode flag set
        EXPECT_FLOAT_EQ(in.envelopeFactor, -0.3f);
        EXPECT_FLOAT_EQ(in.envelopeOrder, 0.6f);
        // The discarded 123 must not end up as the transient size.
        EXPECT_EQ(in.transientSize, BParSrcMode().transientSize);
    }

    // From 0x101 on the second field is keep formants, and nothing is corrected.
    BParSrcMode in;
    // The same speed of 8 that version 0x100 would lower to 6 stays 8 here, and the envelope
    // factor keeps its sign.
    Read(Head(0x101, 8, 8.0f).b(true).b(true).f32(0.3f).f32(0.6f).bytes(), in);
    EXPECT_FLOAT_EQ(in.speed, 8.0f);
    EXPECT_TRUE(in.flag538);
    EXPECT_FLOAT_EQ(in.envelopeFactor, 0.3f);
}

TEST_F(SourceMode, FirstVersionNegatesTheEnvelopeFactorInEveryMode)
{
    BParSrcMode in;
    // This mode's tail has no envelope factor, so the sign change acts on the value already in the
    // target: 0.4 becomes -0.4. Reading a 0x100 body twice into one block would therefore flip it
    // back.
    in.envelopeFactor = 0.4f;
    in.flag537 = false;
    in.flag538 = true;
    Read(Head(0x100, 2, 9.0f).f32(0.1f).f32(20.0f).b(true).bytes(), in);
    EXPECT_EQ(in.mode, BParSrcMode::srcTimeMachine);
    EXPECT_FLOAT_EQ(in.envelopeFactor, -0.4f);
    EXPECT_TRUE(in.flag538);
    EXPECT_FLOAT_EQ(in.speed, 9.0f); // only time machine pro is clamped
    EXPECT_FLOAT_EQ(in.grainLength, 20.0f);
}

TEST_F(SourceMode, OutOfRangeStoredValuesAreCorrupt)
{
    // Stored ranges are 0 to 9 for the mode, 1 to 5 for the filter, 1 to 14 for the warp code and
    // 1 to 4 for the quality code. The bodies are complete apart from the bad value, so the error
    // comes from the range check and not from missing data. The last case repeats the check with
    // the shorter 0x103 tail.
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"mode code 10", Head(0x104, 10).bytes()},
        {"mode code -1", Head(0x104, -1).bytes()},
        {"S1200 filter 0", Head(0x104, 0, 1.0f, 0).bytes()},
        {"S1200 filter 6", Head(0x104, 0, 1.0f, 6).bytes()},
        {"warp code 0", Head(0x104, 9).f32(0).f32(0).f32(0).f32(0).s32(0).s32(1).b(false).f32(0).bytes()},
        {"warp code 15", Head(0x104, 9).f32(0).f32(0).f32(0).f32(0).s32(15).s32(1).b(false).f32(0).bytes()},
        {"quality code 0", Head(0x104, 9).f32(0).f32(0).f32(0).f32(0).s32(1).s32(0).b(false).f32(0).bytes()},
        {"quality code 5", Head(0x103, 9).f32(0).f32(0).f32(0).f32(0).s32(1).s32(5).bytes()},
    };
    for (const auto& c : cases) {
        BParSrcMode in;
        EXPECT_EQ(ReadError(c.bytes, in), kCorrupt) << c.name;
    }
}

// The readable range is 0x100 to 0x104. 0xff and 0x105 are its direct neighbours, and the two
// sides give different codes: unknown below, newer application needed above.
TEST_F(SourceMode, VersionsOutsideTheReadRange)
{
    BParSrcMode in;
    EXPECT_EQ(ReadError(Head(0xff, 0).bytes(), in), kUnknown);
    EXPECT_EQ(ReadError(Head(0x60, 0).bytes(), in), kUnknown);
    EXPECT_EQ(ReadError(Head(0x105, 0).bytes(), in), kFuture);
}

TEST_F(SourceMode, OutOfRangeValuesAreNotWritten)
{
    // These are values in memory, so the warp and quality ranges start at 0: 0 to 13 and 0 to 3,
    // one less than the stored codes. Both are tested with mode 2, the wavetable mode, because
    // only there are they written; the filter is checked in other modes too.
    const struct {
        const char* name;
        std::int32_t mode;
        std::int32_t filter;
        std::int32_t warp;
        std::int32_t quality;
    } cases[] = {
        {"mode 10", 10, 1, 0, 0},         {"mode -1", -1, 1, 0, 0},       {"S1200 filter 0", 0, 0, 0, 0},
        {"S1200 filter 6", 7, 6, 0, 0},   {"warp 14", 2, 1, 14, 0},       {"warp -1", 2, 1, -1, 0},
        {"quality 4", 2, 1, 0, 4},        {"quality -1", 2, 1, 0, -1},
    };
    for (const auto& c : cases) {
        BParSrcMode out;
        out.mode = c.mode;
        out.sp1200Filter = c.filter;
        out.wavetableSel1 = c.warp;
        out.wavetableSel2 = c.quality;
        EXPECT_EQ(WriteError(out), kCorrupt) << c.name;
    }
    // Out-of-range machine settings of other modes are not stored, so they do not matter.
    BParSrcMode sampler;
    sampler.wavetableSel1 = 99;
    EXPECT_EQ(WriteError(sampler), 0);
}

TEST(WarpModeCodes, ConvertFromIntAcceptsOneToFourteen)
{
    // Starts as a value neither refused call could produce, so the check after them shows that a
    // refusal leaves the output untouched.
    BWavetableMachineEnums::WarpMode mode = BWavetableMachineEnums::Flip;
    EXPECT_FALSE(ConvertFromInt(0, mode));
    EXPECT_FALSE(ConvertFromInt(15, mode));
    EXPECT_EQ(mode, BWavetableMachineEnums::Flip);
    EXPECT_TRUE(ConvertFromInt(1, mode));
    EXPECT_EQ(mode, BWavetableMachineEnums::Linear);
    EXPECT_TRUE(ConvertFromInt(14, mode));
    EXPECT_EQ(mode, BWavetableMachineEnums::Quantize);
}

// ---- streaming fallback ----------------------------------------------------------------------

class SourceModeInEngine : public tessora::test::OneInstrumentEngineTest {
protected:
    void TearDownInstrument() override
    {
        for (BZone* z : program->zones)
            z->SetSampleRef(nullptr);
    }
    // Adds a zone to the group and attaches the sample. The index is checked first because it is
    // used to look the zone up in the program.
    void AddZone(BSample& sample, int groupIdx)
    {
        const int idx = program->AddZone(groupIdx, nullptr);
        ASSERT_GE(idx, 0);
        program->zones[static_cast<std::size_t>(idx)]->SetSampleRef(&sample);
    }
    // Reads a DFD body of the given version as group groupIdx of program 0.
    std::int32_t ReadDFD(std::uint16_t version, int groupIdx)
    {
        // Carries the engine and the two indices, through which the reader can ask whether the
        // samples of this group can be streamed. The fixture-wide contexts above have neither.
        SER::ReadContext context(engine.get(), BFileName(), 0, 0, 0);
        context.currentProgramIndex = 0;
        context.currentGroupIndex = groupIdx;
        Body body(version);
        // Stored code 3 is DFD; the note length of -1 below makes the speed note a free one.
        body.s32(3).f32(1.0f).b(false).s32(1).b(false);
        if (version < 0x102)
            body.f32(-1.0f);
        else
            body.f32(-1.0f).f32(0.0f).f32(1.0f).b(false);
        Bytes bytes = body.bytes();
        OV::GP::MemoryStorage storage;
        EXPECT_TRUE(storage.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size()));
        OV::GP::Stream stream(&storage);
        BParSrcMode in;
        SER::Read(stream, in, context);
        return in.mode;
    }
};

TEST_F(SourceModeInEngine, StreamingFallsBackToSamplerWhenTheGroupCannotStream)
{
    ASSERT_GE(program->GetNumGroups(), 1);
    // The two samples differ only in their file names: the .wav one lets the group stream, the
    // .rx2 one does not.
    BSample wave(BFileName("/tmp/voice10/loop.wav", false));
    BSample rex(BFileName("/tmp/voice10/loop.rx2", false));
    AddZone(wave, 0);
    // The versions cover the short note value (0x100), the full one (0x102) and the current
    // version (0x104); the fallback must work alike in all of them.
    for (std::uint16_t version : {std::uint16_t{0x100}, std::uint16_t{0x102}, std::uint16_t{0x104}})
        EXPECT_EQ(ReadDFD(version, 0), BParSrcMode::srcDFD) << version;

    // The streamable sample stays in the group, so one sample that cannot be streamed is enough to
    // change the mode for the whole group. The read still succeeds; only the resulting mode is
    // sampler.
    AddZone(rex, 0);
    EXPECT_TRUE(engine->IO_GroupContainsNonStreamableSamples(0, 0));
    for (std::uint16_t version : {std::uint16_t{0x100}, std::uint16_t{0x102}, std::uint16_t{0x104}})
        EXPECT_EQ(ReadDFD(version, 0), BParSrcMode::srcSampler) << version;

    // Another group's samples and a missing program do not count.
    EXPECT_FALSE(engine->IO_GroupContainsNonStreamableSamples(0, 1));
    EXPECT_FALSE(engine->IO_GroupContainsNonStreamableSamples(5, 0));
    EXPECT_EQ(ReadDFD(0x104, 1), BParSrcMode::srcDFD);
}

} // namespace
