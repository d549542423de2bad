// Chunk bodies of the multi and its slots: the slot list with its packing into free slots and
// the slot map, the routing, single-program writes and the older versions.
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Parameters/BParScript.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ProgressGlue.h"
#include "Engine/Support/QGLProgressDialogFrontend.h"
#include "Engine/Serialization/SerArray.h"

#include "Core/BOptions.h"
#include "gp/MemoryStream.h"

#include "../MultiTestPool.h"
#include "../SerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using tessora::test::SerBytes;
using tessora::test::SerWriter;

// A read pass into a real engine's multi.
struct EngineReader {
    // The reader takes over its own copy of the bytes, so a caller may pass a temporary and the
    // data stays there as long as the stream that reads it.
    EngineReader(SerBytes data, BEngine* engine) : bytes(std::move(data)), context(engine, BFileName(), 0, 0, 0)
    {
        EXPECT_TRUE(stream.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size()));
    }
    std::int64_t position() { return stream.getMemoryStorage().getPos64(); }

    SerBytes bytes;
    OV::GP::MemoryStream stream;
    SER::ReadContext context;
};

// A length-prefixed section or chunk body: the u32 is patched when the scope ends.
class Section {
public:
    explicit Section(OV::GP::Stream& stream) : m_stream(stream), m_at(SER::ARRAY::BeginCount(stream)) {}
    ~Section()
    {
        // The length leaves out its own four bytes: with the field at 10 and the end at 26, the
        // body is 26 - 10 - 4 = 12 bytes. Whatever is written before the scope closes counts as
        // part of the section, so the next section has to wait for the closing brace.
        const std::int64_t end = m_stream.getStorage()->getPos64();
        SER::ARRAY::PatchCount(m_stream, m_at, static_cast<std::uint32_t>(end - m_at - 4));
    }

private:
    OV::GP::Stream& m_stream;
    std::int64_t m_at;
};

// Gives each test a source engine to write from and a target engine to read into. The preferences
// involved are global, so they are saved first and put back afterwards, which keeps one test from
// changing the next.
class BBankChunkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessora::test::EnsureGlobalPool();
        m_savedCPUs = BOptions::numCPUsUsed;
        BOptions::numCPUsUsed = 1;
        m_savedVolume = BOptions::masterVolume;
        m_savedTune = BOptions::masterTune;
        // These differ from the volumes the tests store, so a value read back shows whether it
        // came from the preferences or from the file. They are set before the engines are built.
        BOptions::masterVolume = 0.6f;
        BOptions::masterTune = 0.25f;
        source = std::make_unique<BEngine>();
        target = std::make_unique<BEngine>();
    }
    void TearDown() override
    {
        // The engines go first, while the test preferences still hold; the old values return only
        // when neither engine is left.
        source.reset();
        target.reset();
        BOptions::numCPUsUsed = m_savedCPUs;
        BOptions::masterVolume = m_savedVolume;
        BOptions::masterTune = m_savedTune;
    }

    // The bank is fetched on each call, so dst() stays right in a test that replaces the target
    // engine halfway.
    BBank& src() { return *source->GetBank(); }
    BBank& dst() { return *target->GetBank(); }

    // A bank slot of the source with a name that tells it apart.
    void MakeSlot(int s, const char* name)
    {
        // On failure this leaves only the helper, before the slot is dereferenced; the test itself
        // carries on.
        ASSERT_EQ(src().NewProgramContainer(s), BBank::Result::ok);
        src().slots[s]->name = name;
    }

    SerBytes WriteMulti(int singleProgram = -1)
    {
        SerWriter writer;
        // -1 stores the whole multi; a program index limits the write to that one instrument and
        // its slot.
        writer.context.singleProgram = singleProgram;
        SER::CHUNKED::Write(writer.stream, src(), writer.context);
        return writer.bytes();
    }

    std::unique_ptr<BEngine> source;
    std::unique_ptr<BEngine> target;

private:
    int m_savedCPUs = 0;
    float m_savedVolume = 0.0f;
    float m_savedTune = 0.0f;
};

TEST_F(BBankChunkTest, MultiWithSlotsRoutingAndOutputsRoundTrips)
{
    BBank& multi = src();
    multi.SetName("Live Set");
    multi.masterTempo = 128000;
    multi.masterVolume = 0.9f;
    multi.syncToExtTempo = false;
    multi.uiInfo.showMultiScript = true;
    multi.outputConfiguration.InitializeDefaults();
    multi.outputConfiguration.partitions[1].SetName("monitor");
    multi.scriptPars[2].source = "on init\nend on";
    multi.scriptPars[6].source = "not stored";
    MakeSlot(0, "pads");
    MakeSlot(2, "keys");
    BProgramContainer& keys = *multi.slots[2];
    keys.volume = 0.3f;
    keys.pan = -0.5f;
    keys.curProgramChangeNum = 7;
    keys.tableOpen = true;
    keys.voiceLimit.maxNumVoices = 12;
    // The slot picks partition 2 out of the configuration passed in, so the defaults have to be in
    // place before this call.
    keys.ChangeOutputPartition(multi.outputConfiguration, 2, true); // "surr. 5.1"
    multi.midiChannels[2] = 9;
    multi.slotFlags[2].mute = 1;
    multi.slotFlags[0].solo = 1;
    multi.auxSendLevels[2][3] = 0.75f;
    // A swapped pair in the display order: it comes back here because the target is empty and the
    // slots keep their numbers; the test with moved slots expects the live order instead.
    std::swap(multi.uiInfo.order[1][0], multi.uiInfo.order[1][5]);

    const SerBytes bytes = WriteMulti();
    EngineReader reader(bytes, target.get());
    QGLProgressDialogFrontend dialog;
    reader.context.SetProgressDialog(&dialog);
    SER::CHUNKED::Read(reader.stream, dst(), reader.context);
    EXPECT_EQ(reader.position(), static_cast<std::int64_t>(bytes.size()));
    // With a dialog set, the observer is a glue object whose bank level counts stored slots: the
    // total is 2 for slots 0 and 2, not the number of slots the multi can hold.
    const auto* glue = dynamic_cast<const SER::ProgressGlue*>(reader.context.progressObserver());
    ASSERT_NE(glue, nullptr);
    EXPECT_TRUE(glue->bankLevelOn());
    EXPECT_EQ(glue->bankLevel().total, 2);
    EXPECT_EQ(glue->bankLevel().text, "Live Set");

    BBank& read = dst();
    EXPECT_EQ(read.GetName(), "Live Set");
    EXPECT_EQ(read.masterTempo, 128000);
    EXPECT_FALSE(read.syncToExtTempo);
    EXPECT_TRUE(read.uiInfo.showMultiScript);
    // The master controls come from the preferences, whatever the file holds.
    EXPECT_FLOAT_EQ(read.masterVolume, 0.6f);
    EXPECT_FLOAT_EQ(read.appliedMasterVolume, 0.6f);
    EXPECT_FLOAT_EQ(read.masterTune, 0.25f);
    EXPECT_EQ(read.outputConfiguration.GetNumOutputPartitions(true), 7);
    EXPECT_EQ(read.outputConfiguration.partitions[1].GetName(), "monitor");
    EXPECT_STREQ(read.scriptPars[2].source.c_str(), "on init\nend on");
    EXPECT_FALSE(read.scriptPars[6].source.HasText());

    EXPECT_EQ(read.slots[0]->name, "pads");
    EXPECT_EQ(read.slots[1]->kind, BProgramContainer::kEmpty);
    const BProgramContainer& slot = *read.slots[2];
    EXPECT_EQ(slot.name, "keys");
    EXPECT_EQ(slot.kind, BProgramContainer::kBank);
    EXPECT_FLOAT_EQ(slot.volume, 0.3f);
    EXPECT_FLOAT_EQ(slot.pan, -0.5f);
    EXPECT_EQ(slot.curProgramChangeNum, 7);
    EXPECT_TRUE(slot.tableOpen);
    EXPECT_EQ(slot.voiceLimit.maxNumVoices, 12);
    EXPECT_EQ(slot.outputPartition, 2);
    EXPECT_FALSE(slot.freshForTextTags);
    EXPECT_EQ(read.midiChannels[2], 9);
    EXPECT_EQ(read.slotFlags[2].mute, 1);
    EXPECT_EQ(read.slotFlags[0].solo, 1);
    EXPECT_FLOAT_EQ(read.auxSendLevels[2][3], 0.75f);
    EXPECT_EQ(read.uiInfo.order[1][0], 5);
    EXPECT_EQ(read.uiInfo.order[1][5], 0);
    EXPECT_EQ(reader.context.slotMap[2], 2);
    EXPECT_EQ(reader.context.slotsLeftOver, 0);
}

TEST_F(BBankChunkTest, EmptyMultiWritesAnEmptySlotList)
{
    const SerBytes bytes = WriteMulti();
    // The slot list: id 0x37, length 8, eight zero bytes, then the routing chunk 0x48.
    const SerBytes slotList = {0x37, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x48, 0};
    // Searching for the pattern avoids depending on how long the sections before the slot list
    // are.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), slotList.begin(), slotList.end()), bytes.end());
    EngineReader reader(bytes, target.get());
    QGLProgressDialogFrontend dialog;
    reader.context.SetProgressDialog(&dialog);
    SER::CHUNKED::Read(reader.stream, dst(), reader.context);
    const auto* glue = dynamic_cast<const SER::ProgressGlue*>(reader.context.progressObserver());
    ASSERT_NE(glue, nullptr);
    EXPECT_TRUE(glue->bankLevelOn());
    EXPECT_EQ(glue->bankLevel().total, 0);
    for (int s = 0; s < BBank::kNumSlots; ++s) {
        EXPECT_EQ(dst().slots[s]->kind, BProgramContainer::kEmpty) << s;
        EXPECT_EQ(reader.context.slotMap[s], -1) << s;
    }
}

TEST_F(BBankChunkTest, StoredSlotsMoveToTheNextFreeSlotsKeepingGapsAndTheLiveOrder)
{
    MakeSlot(0, "s0");
    MakeSlot(1, "s1");
    MakeSlot(5, "s5");
    for (int s : {0, 1, 5})
        src().midiChannels[s] = static_cast<std::int16_t>(40 + s);
    src().slotFlags[5].mute = 1;
    // The stored order is changed at 0 and 1, the live order below at 3 and 4, so the final checks
    // can tell which of the two survived.
    std::swap(src().uiInfo.order[0][0], src().uiInfo.order[0][1]);

    ASSERT_EQ(dst().NewProgramContainer(0), BBank::Result::ok);
    ASSERT_EQ(dst().NewProgramContainer(2), BBank::Result::ok);
    dst().slots[0]->name = "live 0";
    std::swap(dst().uiInfo.order[0][3], dst().uiInfo.order[0][4]);

    EngineReader reader(WriteMulti(), target.get());
    SER::CHUNKED::Read(reader.stream, dst(), reader.context);

    // Stored slot n takes the free live slot number n, both counted from 0. Live slots 0 and 2 are
    // taken, so the free ones run 1, 3, 4, 5, 6, 7: stored 0 goes to 1, stored 1 to 3 and stored 5
    // to 7. The stored gaps 2, 3 and 4 use up 4, 5 and 6, which stay empty.
    EXPECT_EQ(dst().slots[0]->name, "live 0");
    EXPECT_EQ(dst().slots[1]->name, "s0");
    EXPECT_EQ(dst().slots[3]->name, "s1");
    EXPECT_EQ(dst().slots[7]->name, "s5");
    for (int s : {4, 5, 6})
        EXPECT_EQ(dst().slots[s]->kind, BProgramContainer::kEmpty) << s;
    // The blocks visit the slots the read filled, and only the occupied ones.
    EXPECT_EQ(dst().occupiedSlots, (std::uint64_t{1} << 0) | (1u << 1) | (1u << 2) | (1u << 3) | (1u << 7));
    EXPECT_EQ(reader.context.slotMap[0], 1);
    EXPECT_EQ(reader.context.slotMap[1], 3);
    EXPECT_EQ(reader.context.slotMap[5], 7);
    // Gaps in the stored list have no target, although a live slot was passed over for them.
    EXPECT_EQ(reader.context.slotMap[2], -1);
    EXPECT_EQ(dst().midiChannels[1], 40);
    EXPECT_EQ(dst().midiChannels[3], 41);
    EXPECT_EQ(dst().midiChannels[7], 45);
    EXPECT_EQ(dst().slotFlags[7].mute, 1);
    // Moved slots keep the live display order.
    EXPECT_EQ(dst().uiInfo.order[0][0], 0);
    EXPECT_EQ(dst().uiInfo.order[0][3], 4);
    EXPECT_EQ(reader.context.slotsLeftOver, 0);
}

TEST_F(BBankChunkTest, SlotsWithoutRoomAreSkippedAndReported)
{
    for (int s : {0, 1, 2})
        MakeSlot(s, "stored");
    for (int s = 0; s < BBank::kNumSlots; ++s) {
        if (s != 10 && s != 20) {
            ASSERT_EQ(dst().NewProgramContainer(s), BBank::Result::ok);
        }
    }

    SerBytes bytes = WriteMulti();
    // Something after the multi must still be where the reader expects it.
    bytes.push_back(0x5a);
    EngineReader reader(bytes, target.get());
    SER::CHUNKED::Read(reader.stream, dst(), reader.context);
    EXPECT_EQ(reader.context.slotsLeftOver, 1);
    // Each free live slot takes the stored slot that stands at the same step of the walk.
    EXPECT_EQ(reader.context.slotMap[0], 10);
    EXPECT_EQ(reader.context.slotMap[1], 20);
    EXPECT_EQ(reader.context.slotMap[2], -1);
    EXPECT_EQ(dst().slots[10]->name, "stored");
    // The third slot has nowhere to go, but its chunk must still be passed over in full; the
    // marker byte is found only if the stream stands right behind the multi.
    EXPECT_EQ(reader.stream.readU8(), 0x5a);
}

TEST_F(BBankChunkTest, SingleProgramWriteStoresOneSlotWithOneInstrument)
{
    const int programIdx = 3 * BBank::kProgramsPerSlot + 5; // 389
    // Program 0 lies in another slot and the last one made here sits right beside the chosen
    // program, so the write must drop a whole slot as well as a neighbour in the same slot.
    ASSERT_EQ(src().NewProgram(0), BBank::Result::ok);
    ASSERT_EQ(src().NewProgram(programIdx), BBank::Result::ok);
    ASSERT_EQ(src().NewProgram(programIdx + 1), BBank::Result::ok);
    src().GetProgram(programIdx)->name = "chosen";

    EngineReader reader(WriteMulti(programIdx), target.get());
    SER::CHUNKED::Read(reader.stream, dst(), reader.context);
    EXPECT_EQ(dst().slots[0]->kind, BProgramContainer::kEmpty);
    EXPECT_EQ(dst().GetProgram(0), nullptr);
    // A single instrument keeps its slot and position instead of moving to the front.
    ASSERT_NE(dst().GetProgram(programIdx), nullptr);
    EXPECT_EQ(dst().GetProgram(programIdx)->name, "chosen");
    EXPECT_EQ(dst().GetProgram(programIdx + 1), nullptr);
    EXPECT_EQ(dst().slots[3]->programList.size(), 1u);
}

TEST_F(BBankChunkTest, SlotChunkCarriesItsInstruments)
{
    ASSERT_EQ(src().NewProgram(2 * BBank::kProgramsPerSlot), BBank::Result::ok);
    ASSERT_EQ(src().NewProgram(2 * BBank::kProgramsPerSlot + 4), BBank::Result::ok);
    src().GetProgram(2 * BBank::kProgramsPerSlot + 4)->name = "fourth";
    SerWriter writer;
    SER::CHUNKED::Write(writer.stream, *src().slots[2], writer.context);

    EngineReader reader(writer.bytes(), target.get());
    // A slot chunk read on its own does not say which slot it fills, so the context has to.
    // In-slot position 4, stored from program 2 * 128 + 4 = 260, becomes 6 * 128 + 4 = 772.
    reader.context.currentSlot = 6;
    SER::CHUNKED::Read(reader.stream, *dst().slots[6], reader.context);
    ASSERT_NE(dst().GetProgram(6 * BBank::kProgramsPerSlot + 4), nullptr);
    EXPECT_EQ(dst().GetProgram(6 * BBank::kProgramsPerSlot + 4)->name, "fourth");
    EXPECT_NE(dst().GetProgram(6 * BBank::kProgramsPerSlot), nullptr);
    EXPECT_EQ(reader.context.currentProgramIndex, 6 * BBank::kProgramsPerSlot + 4);
}

// ---- hand-built bodies ----------------------------------------------------------------------

struct SlotBody {
    std::uint16_t version = 0x51;
    std::int32_t kind = BProgramContainer::kBank;
    // The announced value decides whether a second count follows; setting the two apart lets a
    // test claim entries that are not there.
    std::uint32_t automationAnnounced = 0;
    std::uint32_t automationStored = 0;
    std::uint32_t outputMask = 0;
    std::vector<std::int16_t> positions; // instrument list entries (no bodies follow)
};

// A slot chunk as an older or damaged writer would have produced it.
SerBytes SlotChunk(const SlotBody& body)
{
    SerWriter writer;
    OV::GP::Stream& s = writer.stream;
    writer.context.createChunk(s, BProgramContainer::kChunkType);
    s.writeBoolean(true);
    s.writeU16(body.version);
    {
        Section priv(s);
        s.writeS32(body.kind);
        // Just the second of the four flags is set; the version 0x50 test finds it again as
        // tableOpen.
        for (int i = 0; i < 4; ++i)
            s.writeBoolean(i == 1);
        s.writeS16(3);
        // Version 0x50 keeps the save settings inline: path, mode, absolute paths, compressed
        // samples. The hasBeenSaved flag comes later, behind the automation count. Version 0x51
        // writes them as a chunk of their own among the children.
        if (body.version == 0x50) {
            s.writeS32(-1); // no save path
            s.writeS32(2);
            s.writeBoolean(true);
            s.writeBoolean(false);
        }
        s.writeU32(body.automationAnnounced);
        if (body.automationAnnounced > 0)
            s.writeU32(body.automationStored);
        if (body.version == 0x50)
            s.writeBoolean(true);
        s.writeU32(body.outputMask);
    }
    {
        Section pub(s);
        s.writeWString("older slot");
        s.writeF32(0.4f);
        s.writeF32(0.2f);
    }
    {
        Section children(s);
        BVoiceLimit limit;
        limit.maxNumVoices = 33;
        SER::CHUNKED::Write(s, limit, writer.context);
        if (body.version == 0x51) {
            SaveSettings settings;
            SER::CHUNKED::Write(s, settings, writer.context);
        }
        // The instrument list is a u16 count and then one signed 16-bit in-slot index per entry,
        // so a negative index can be written as it is.
        writer.context.createChunk(s, 0x36);
        s.writeU16(static_cast<std::uint16_t>(body.positions.size()));
        for (std::int16_t position : body.positions)
            s.writeS16(position);
        writer.context.completeChunk(s, 0x36);
    }
    writer.context.completeChunk(s, BProgramContainer::kChunkType);
    return writer.bytes();
}

TEST_F(BBankChunkTest, Version80SlotReadsItsInlineSaveSettings)
{
    SlotBody body;
    body.version = 0x50;
    // 2 in the upper half stands for two channels and 1 in the lower half for the second partition
    // of that width, which comes out as partition 1.
    body.outputMask = 2u << 16 | 1u; // the second stereo partition: "aux 1" of the minimum layout
    const SerBytes bytes = SlotChunk(body);
    EngineReader reader(bytes, target.get());
    reader.context.currentSlot = 4;
    BProgramContainer& slot = *dst().slots[4];
    SER::CHUNKED::Read(reader.stream, slot, reader.context);
    EXPECT_EQ(reader.position(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(slot.name, "older slot");
    EXPECT_EQ(slot.kind, BProgramContainer::kBank);
    EXPECT_TRUE(slot.tableOpen);
    EXPECT_EQ(slot.curProgramChangeNum, 3);
    EXPECT_EQ(slot.saveSettings.saveMode, 2);
    EXPECT_TRUE(slot.saveSettings.absolutePaths);
    EXPECT_TRUE(slot.saveSettings.hasBeenSaved);
    EXPECT_TRUE(slot.saveSettings.savePath.IsEmpty());
    EXPECT_EQ(slot.voiceLimit.maxNumVoices, 33);
    EXPECT_EQ(slot.outputPartition, 1);
    EXPECT_FALSE(slot.freshForTextTags);
}

TEST_F(BBankChunkTest, DamagedSlotBodiesAreRefusedWithoutTouchingOtherSlots)
{
    struct Case {
        const char* what;
        SlotBody body;
        bool wrongValue; // else a bad read
    };
    SlotBody badIndex;
    // Simply added to the start of slot 1, 200 would give program 128 + 200 = 328, position 72 of
    // slot 2, and the -1 below would give 127, the last program of slot 0.
    badIndex.positions = {200};
    SlotBody negativeIndex;
    negativeIndex.positions = {-1};
    SlotBody badKind;
    badKind.kind = 9;
    SlotBody hugeAutomation;
    hugeAutomation.automationAnnounced = 1;
    // No automation entries follow this count, so reading them has to end in a bad read.
    hugeAutomation.automationStored = 0xFFFFFFFFu;
    const Case cases[] = {
        {"in-slot index 200", badIndex, true},
        {"in-slot index -1", negativeIndex, true},
        {"slot type 9", badKind, true},
        {"automation count", hugeAutomation, false},
    };
    for (const Case& c : cases) {
        EngineReader reader(SlotChunk(c.body), target.get());
        reader.context.currentSlot = 1;
        if (c.wrongValue) {
            EXPECT_THROW(SER::CHUNKED::Read(reader.stream, *dst().slots[1], reader.context), SER::BWrongValue) << c.what;
        } else {
            EXPECT_THROW(SER::CHUNKED::Read(reader.stream, *dst().slots[1], reader.context), SER::BStreamBadRead) << c.what;
        }
        // The whole multi is searched, not just slot 1, since a bad index would land in a
        // neighbouring slot.
        for (int p = 0; p < BBank::kNumProgramIndices; ++p)
            ASSERT_EQ(dst().GetProgram(p), nullptr) << c.what << " " << p;
    }
}

// Structured flag and version of a multi or slot body, then empty sections.
SerBytes VersionOnly(std::uint16_t version)
{
    SerWriter writer;
    writer.stream.writeBoolean(true);
    writer.stream.writeU16(version);
    // Three zero lengths stand for the private, public and child sections; there is no chunk
    // header, because the test reads this body with SER::Read.
    for (int i = 0; i < 3; ++i)
        writer.stream.writeU32(0);
    return writer.bytes();
}

TEST_F(BBankChunkTest, VersionsOutsideTheAcceptedOnesAreRefused)
{
    struct Case {
        std::uint16_t version;
        bool multi;
        int code;
    };
    // For slots, 0x4f and 0x52 stand directly on either side of the accepted 0x50 and 0x51. A
    // version that is too new gets its own code, so a caller can tell it from one that is merely
    // unknown.
    const Case cases[] = {
        {0x61, true, SER::eSerUnknownVersion},   {0x5f, true, SER::eSerUnknownVersion},
        {0x74, true, SER::eSerNewerApplicationNeeded}, {0x4f, false, SER::eSerUnknownVersion},
        {0x52, false, SER::eSerNewerApplicationNeeded},
    };
    for (const Case& c : cases) {
        EngineReader reader(VersionOnly(c.version), target.get());
        // Both branches are cast to the shared base, because the conditional operator needs one
        // common type for two different classes.
        SER::BSerializable& object = c.multi ? static_cast<SER::BSerializable&>(dst())
                                             : static_cast<SER::BSerializable&>(*dst().slots[0]);
        try {
            SER::Read(reader.stream, object, reader.context);
            ADD_FAILURE() << std::hex << c.version << " was accepted";
        } catch (const SER::BSerError& e) {
            EXPECT_EQ(e.code(), c.code) << std::hex << c.version;
        }
    }
}

TEST_F(BBankChunkTest, SlotListOfAnotherIdIsRefusedBeforeAnySlotIsTouched)
{
    SerWriter writer;
    // The id is 0x38 where the slot list has 0x37. The eight 0xff bytes would mark slots as
    // present if they were taken for the presence part, so a late id check could show in the slot
    // map.
    writer.context.createChunk(writer.stream, 0x38);
    for (int i = 0; i < 8; ++i)
        writer.stream.writeU8(0xff);
    writer.context.completeChunk(writer.stream, 0x38);
    EngineReader reader(writer.bytes(), target.get());
    EXPECT_THROW(dst().readSlotList(reader.stream, 0x73, reader.context), SER::BWrongChunk);
    for (int s = 0; s < BBank::kNumSlots; ++s)
        EXPECT_EQ(reader.context.slotMap[s], -1);
}

// A version-0x70 multi: routing, save settings and five script bodies inline, the slot list
// before the output configuration.
SerBytes Version70Multi(BBank& from)
{
    SerWriter writer;
    OV::GP::Stream& s = writer.stream;
    writer.context.createChunk(s, BBank::kChunkType);
    s.writeBoolean(true);
    s.writeU16(0x70);
    {
        Section priv(s);
        s.writeBoolean(true);
        s.writeBoolean(false);
        s.writeBoolean(true);
        s.writeU32(BBank::kNumSlots);
        for (int i = 0; i < BBank::kNumSlots; ++i)
            s.writeS16(static_cast<std::int16_t>(i == 0 ? 11 : 0));
        for (int i = 0; i < 2 * BBank::kNumSlots; ++i)
            s.writeBoolean(i == 0); // slot 0 muted
        for (int i = 0; i < BBank::kNumSlots; ++i) {
            // Slot 1 holds one send more than there are: it is read past.
            const int sends = i == 1 ? 5 : 4;
            // The count is stored per slot, so slot 1 can hold 5 sends. The reader keeps 4 and has
            // to consume the fifth, or slot 2 would start on the wrong bytes.
            s.writeU32(static_cast<std::uint32_t>(sends));
            for (int a = 0; a < sends; ++a)
                s.writeF32(i == 0 ? 0.1f * static_cast<float>(a) : 0.5f);
        }
        // Row 0 is stored backwards, 15 down to 0, so order[0][0] must read as 15; the other rows
        // are in plain order.
        for (int row = 0; row < 4; ++row) {
            s.writeU32(16);
            for (int i = 0; i < 16; ++i)
                s.writeS32(row == 0 ? 15 - i : i);
        }
        s.writeS32(-1);
        s.writeS32(1);
        s.writeBoolean(false);
        s.writeBoolean(true);
        // SER::Write puts each script down as a bare body with no chunk around it. Text in the
        // last one shows that the reader got through all five in step.
        for (int i = 0; i < 5; ++i) {
            BParScript script;
            if (i == 4)
                script.description = "fifth";
            SER::Write(s, script, writer.context);
        }
    }
    {
        Section pub(s);
        s.writeF32(0.5f);
        s.writeF32(0.0f);
        s.writeS32(90000);
        s.writeWString("older multi");
    }
    {
        Section children(s);
        writer.context.createChunk(s, 0x37);
        // Just slot 0 is marked present, so exactly one slot chunk follows, and the source must
        // have that slot.
        std::vector<bool> present(BBank::kNumSlots, false);
        present[0] = true;
        SER::ARRAY::WritePresence(s, present);
        SER::CHUNKED::Write(s, *from.slots[0], writer.context);
        writer.context.completeChunk(s, 0x37);
        SER::CHUNKED::Write(s, from.outputConfiguration, writer.context);
    }
    writer.context.completeChunk(s, BBank::kChunkType);
    return writer.bytes();
}

TEST_F(BBankChunkTest, Version70ReadsItsOutputsBeforeItsSlots)
{
    src().outputConfiguration.InitializeDefaults();
    ASSERT_EQ(src().NewProgramContainer(0), BBank::Result::ok);
    src().slots[0]->ChangeOutputPartition(src().outputConfiguration, 2, true); // 6 channels
    const SerBytes bytes = Version70Multi(src());

    // The slot's partition exists only in the stored output configuration, which follows the slots
    // in the bytes. The first case needs that configuration loaded early to find partition 2 among
    // 7; the second keeps the live 5 partitions, and the slot falls back to 0.
    struct Case {
        bool skipOutputs;
        int partitionsAfter;
        int slotPartition;
    };
    // The live multi has the minimum layout, which has no 6-channel partition.
    for (const Case& c : {Case{false, 7, 2}, Case{true, 5, 0}}) {
        // A new engine for each case, so the outputs loaded by the first cannot serve the second.
        target = std::make_unique<BEngine>();
        EngineReader reader(bytes, target.get());
        reader.context.skipOutputConfiguration = c.skipOutputs;
        SER::CHUNKED::Read(reader.stream, dst(), reader.context);
        // Reading the outputs ahead of the slots, or skipping them, must still leave the stream at
        // the end of the multi.
        EXPECT_EQ(reader.position(), static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(dst().outputConfiguration.GetNumOutputPartitions(true), c.partitionsAfter);
        EXPECT_EQ(dst().slots[0]->outputPartition, c.slotPartition) << c.skipOutputs;
        EXPECT_EQ(dst().GetName(), "older multi");
        EXPECT_EQ(dst().midiChannels[0], 11);
        EXPECT_EQ(dst().slotFlags[0].mute, 1);
        EXPECT_FLOAT_EQ(dst().auxSendLevels[0][3], 0.3f);
        EXPECT_FLOAT_EQ(dst().auxSendLevels[1][3], 0.5f);
        EXPECT_FLOAT_EQ(dst().auxSendLevels[2][0], 0.5f);
        EXPECT_EQ(dst().uiInfo.order[0][0], 15);
        EXPECT_STREQ(dst().scriptPars[4].description.c_str(), "fifth");
        EXPECT_EQ(dst().saveSettings.saveMode, 1);
        EXPECT_TRUE(dst().saveSettings.compressedSamples);
        EXPECT_TRUE(dst().syncToExtTempo);
    }
}

} // namespace
