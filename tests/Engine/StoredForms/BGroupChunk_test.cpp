/*
 * Writes groups and parameter arrays to an in-memory stream as chunks, reads them back into other
 * objects and compares fields, raw byte offsets and raised errors. Data runs from an object
 * through writeChunk to a byte vector, is sometimes cut into sections, altered and joined again,
 * and then goes through readChunk into a target that often holds marker values beforehand. Those
 * markers tell a field the reader reset from one it left alone. Bodies of older versions are made
 * from the current writer's output by swapping the end of the private section, so the helpers
 * depend on the exact layout the writer produces. Groups come from the global pool, which has to
 * exist before the first one is allocated.
 */
#include "Engine/Model/BGroup.h"

#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Modulation/BExternalModSource.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "../MultiTestPool.h"

#include "../SerTestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Serializes one object and returns the stored bytes. The chunk stack has to be empty afterwards,
// meaning that whatever chunk the writer opened was also closed. A check that aborts the function
// cannot be used here because it needs a void return, so the checks only record a failure.
template <class T>
Bytes writeChunk(const T& object, const BEngine* engine = nullptr)
{
    OV::GP::MemoryStream stream;
    EXPECT_TRUE(stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t{0}, std::size_t{4096}));
    SER::WriteContext context(engine, BFileName(), 0, 0, 0);
    SER::CHUNKED::Write(stream, object, context);
    EXPECT_TRUE(context.chunkStack.empty());
    return tessora::test::SerContents(stream);
}

// Settings handed to the read context. The defaults describe a plain read with no engine, outside
// a snapshot, at program 0 and group 0.
struct ReadOptions {
    BEngine* engine = nullptr;
    // Matters to array bodies of version 0x11, which hold an extra s32 after each flag when read
    // inside a snapshot.
    bool snapshot = false;
    // The program and group are not taken from the chunk: automation bindings copy them from the
    // context while they are read.
    std::int32_t program = 0;
    std::int32_t group = 0;
};

// Reads one chunk and checks that it was consumed exactly.
template <class T>
void readChunk(Bytes& bytes, T& object, const ReadOptions& options = {})
{
    OV::GP::MemoryStream stream;
    // ASSERT_TRUE returns from the function on failure, which is why this helper is void and fills
    // an object passed in by the caller.
    ASSERT_TRUE(stream.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size()));
    SER::ReadContext context(options.engine, BFileName(), 0, 0, 0);
    // The context has to be complete before Read starts, since nested readers consult it while
    // they work.
    context.setSnapshot(options.snapshot);
    context.currentProgramIndex = options.program;
    context.currentGroupIndex = options.group;
    SER::CHUNKED::Read(stream, object, context);
    // When Read throws, this check is not reached, so the tests that expect an error see the
    // exception itself.
    EXPECT_EQ(stream.getMemoryStorage().getPos64(), static_cast<std::int64_t>(bytes.size()));
}

// Reads a little-endian u32 whatever the host byte order: 08 00 00 00 gives 8. Each byte is
// widened to 32 bits first, because shifting a byte of 0x80 or more left by 24 as a plain int
// would not fit. The caller must ensure that at + 3 lies inside the vector, as nothing is checked
// here.
std::uint32_t u32At(const Bytes& b, std::size_t at)
{
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

// Overwrites four existing bytes, lowest first, so 3 becomes 03 00 00 00. The vector keeps its
// size, and the section lengths around the patched place stay right.
void putU32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
}

// A group chunk taken apart into its sections, to build the bodies of older versions and
// damaged ones from what the writer produced.
struct GroupSections {
    // Free to change between Split and Join, which is how a body gets relabelled or is given a
    // version that must be refused.
    std::uint16_t version = 0;
    Bytes priv, pub, children;

    // Expects a well-formed chunk: the stored lengths are used as ranges without a bounds check.
    // Id (2 bytes), length (4), structured flag (1) and version (2) take up the first 9 bytes,
    // then come three sections, each with its own u32 length in front.
    static GroupSections Split(const Bytes& chunk)
    {
        GroupSections s;
        // The shift binds tighter than the or, so bytes 95 00 give 0x95, which is version 149.
        s.version = static_cast<std::uint16_t>(chunk[7] | chunk[8] << 8);
        std::size_t at = 9;
        for (Bytes* section : {&s.priv, &s.pub, &s.children}) {
            const std::uint32_t length = u32At(chunk, at);
            section->assign(chunk.begin() + static_cast<std::ptrdiff_t>(at + 4),
                            chunk.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
            at += 4 + length;
        }
        // The three sections must fill the chunk to its end. Bytes left over would be dropped
        // silently by Join and spoil the tests built on it.
        EXPECT_EQ(at, chunk.size());
        return s;
    }

    // Computes all lengths afresh from the current section sizes, so a test may grow or shrink a
    // section and still get consistent framing. Damage made this way therefore reaches the code
    // that reads the section contents.
    Bytes Join() const
    {
        return tessora::test::SerBuild([&](OV::GP::Stream& s) {
            s.writeU16(BGroup::kChunkId);
            // The length leaves out the 6 bytes of id and length. It counts 3 for the flag and
            // version, 12 for the three section lengths, and the sections themselves.
            s.writeU32(static_cast<std::uint32_t>(3 + 12 + priv.size() + pub.size() + children.size()));
            s.writeBoolean(true);
            s.writeU16(version);
            for (const Bytes* section : {&priv, &pub, &children}) {
                s.writeU32(static_cast<std::uint32_t>(section->size()));
                s.writeRaw(section->data(), section->size());
            }
        });
    }
};

// The private section ends with the fields that changed between versions: partition index,
// group flag, pan inversion, dynamics flag, two values, one byte and the output mask.
constexpr std::size_t kPrivTailSize = 4 + 1 + 1 + 1 + 4 + 4 + 1 + 4;
// Each routing channel: u32 count 8, then its 8 bytes.
constexpr std::size_t kRoutingSize = 136 * 12;

// Values for the end of the private section. With the default mask of -1 no partition mask is
// given, and the reader falls back to the stored index.
struct PrivTail {
    std::int32_t partition = 0;
    bool groupFlag = false;
    bool invertPan = false;
    bool dynamics = false;
    std::int32_t value1 = 0;
    std::int32_t value2 = 0;
    std::uint8_t value3 = 0;
    std::int32_t mask = -1;
};

// The tail as the given version stores it.
Bytes tailFor(std::uint16_t version, const PrivTail& t)
{
    // The order of the writes is the stored order, with the mask last in every version. Each step
    // adds fields in front of it: 4 bytes for version 144, then 8, 10, 11, 19, and 20 for version
    // 149, which equals kPrivTailSize.
    return tessora::test::SerBuild([&](OV::GP::Stream& s) {
        if (version >= 145)
            s.writeS32(t.partition);
        if (version >= 146) {
            s.writeBoolean(t.groupFlag);
            s.writeBoolean(t.invertPan);
        }
        if (version >= 147)
            s.writeBoolean(t.dynamics);
        if (version >= 148) {
            s.writeS32(t.value1);
            s.writeS32(t.value2);
        }
        if (version >= 149)
            s.writeU8(t.value3);
        s.writeS32(t.mask);
    });
}

// `chunk` relabelled as `version` with the private tail that version stores.
Bytes asVersion(const Bytes& chunk, std::uint16_t version, const PrivTail& tail)
{
    // The chunk must come from the current writer, because a full 20-byte tail is cut off whatever
    // version is asked for. Only the tail and the version number change. The children stay as
    // written, so a source meant for a version below 147 must have dynamicsPresent off, or its
    // dynamics chunk would remain in a body that has no place for it.
    GroupSections s = GroupSections::Split(chunk);
    s.version = version;
    s.priv.resize(s.priv.size() - kPrivTailSize);
    const Bytes t = tailFor(version, tail);
    s.priv.insert(s.priv.end(), t.begin(), t.end());
    return s.Join();
}

// Owns the groups a test creates. TearDown also runs after a fatal check has ended the test early,
// so the groups go back to the pool in that case too.
class GroupChunkTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, ahead of any BPoolNew call.
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
    void TearDown() override
    {
        for (BGroup* g : m_groups)
            BPoolDelete(g);
    }
    // The reference stays valid until TearDown, even as more groups are added, because the vector
    // holds pointers and its growth does not move the groups.
    BGroup& NewGroup()
    {
        BGroup* g = BPoolNew<BGroup>();
        EXPECT_NE(g, nullptr);
        m_groups.push_back(g);
        return *g;
    }

private:
    std::vector<BGroup*> m_groups;
};

} // namespace

// Gives the fields distinctive values so that a skipped, swapped or narrowed one shows up. For
// example, 70000 does not fit in 16 bits, -7 needs its sign, and 0xab would turn negative as a
// signed byte. The floats are exact in binary.
TEST_F(GroupChunkTest, SettingsRoundTrip)
{
    BGroup& source = NewGroup();
    source.SetName("Strings \xc3\xa9t\xc3\xa9");
    source.volume = 0.75f;
    source.pan = -0.5f;
    source.tune = 1.5f;
    source.keyTracking = false;
    source.reverse = true;
    source.releaseTrigger = true;
    source.releaseTriggerNoteMonophonic = false;
    source.releaseTriggerCounter = 3;
    source.midiChannel = 9;
    source.voiceGroup = 4;
    source.fxSplitPoint = 2;
    source.muted = true;
    source.soloed = true;
    source.interpolationQuality = 2;
    source.selectedForEdit = false;
    source.selectedInGroupEditor = true;
    source.zonesVisibleInMapList = false;
    source.drumCellColour = 0x123456;
    source.drumCellLowKey = 36;
    source.drumCellHighKey = 40;
    source.fxBeingEdited = true;
    source.idxFXBeingEdited = 5;
    source.grooveBoxID = 17;
    source.purged = true;
    source.output = 1500; // an insert-bus output: kept as an index
    source.invertPolarity = true;
    source.swapChannels = true;
    source.dynamicsPresent = false;
    source.privateValue1 = -7;
    source.privateValue2 = 70000;
    source.privateByte = 0xab;
    ASSERT_TRUE(source.GetRouting(1)->Set(0, 0, 4));
    ASSERT_TRUE(source.GetRouting(6)->Set(15, 5, 6));
    ASSERT_TRUE(source.GetRouting(16)->Set(3, 15, 1));

    Bytes bytes = writeChunk(source);
    // Compares only the low byte of the u16 id, which is enough as long as kChunkId is below 256.
    ASSERT_EQ(bytes[0], BGroup::kChunkId);
    // The length field counts what follows it, hence the total less the 6 bytes of id and length.
    EXPECT_EQ(u32At(bytes, 2), bytes.size() - 6);
    EXPECT_EQ(bytes[6], 1);          // structured
    EXPECT_EQ(bytes[7], 0x95);       // struct version, little-endian
    // Offset 13 is the 9 bytes of chunk framing plus the 4-byte length of the private section, so
    // the routing data comes first in that section.
    EXPECT_EQ(u32At(bytes, 13), 8u); // the first routing channel's count

    BGroup& read = NewGroup();
    readChunk(bytes, read);
    EXPECT_EQ(read.GetName(), source.GetName());
    EXPECT_STREQ(read.nameCopy.c_str(), source.GetName().c_str());
    EXPECT_TRUE(read.routing.routingGiven);
    EXPECT_FLOAT_EQ(read.volume, 0.75f);
    EXPECT_FLOAT_EQ(read.pan, -0.5f);
    EXPECT_FLOAT_EQ(read.tune, 1.5f);
    EXPECT_FALSE(read.keyTracking);
    EXPECT_TRUE(read.reverse);
    EXPECT_TRUE(read.releaseTrigger);
    EXPECT_FALSE(read.releaseTriggerNoteMonophonic);
    EXPECT_EQ(read.releaseTriggerCounter, 3);
    EXPECT_EQ(read.midiChannel, 9);
    EXPECT_EQ(read.voiceGroup, 4);
    EXPECT_EQ(read.fxSplitPoint, 2);
    EXPECT_TRUE(read.muted);
    EXPECT_TRUE(read.soloed);
    EXPECT_EQ(read.interpolationQuality, 2);
    EXPECT_FALSE(read.selectedForEdit);
    EXPECT_TRUE(read.selectedInGroupEditor);
    EXPECT_FALSE(read.zonesVisibleInMapList);
    EXPECT_EQ(read.drumCellColour, 0x123456);
    EXPECT_EQ(read.drumCellLowKey, 36);
    EXPECT_EQ(read.drumCellHighKey, 40);
    EXPECT_TRUE(read.fxBeingEdited);
    EXPECT_EQ(read.idxFXBeingEdited, 5);
    EXPECT_EQ(read.grooveBoxID, 17);
    EXPECT_TRUE(read.purged);
    EXPECT_EQ(read.output, 1500);
    EXPECT_TRUE(read.invertPolarity);
    EXPECT_TRUE(read.swapChannels);
    EXPECT_FALSE(read.dynamicsPresent);
    EXPECT_EQ(read.privateValue1, -7);
    EXPECT_EQ(read.privateValue2, 70000);
    EXPECT_EQ(read.privateByte, 0xab);
    EXPECT_EQ(read.GetRouting(1)->Get(0, 0), 4);
    EXPECT_EQ(read.GetRouting(6)->Get(15, 5), 6);
    EXPECT_EQ(read.GetRouting(16)->Get(3, 15), 1);
    // A cell that was never set must still read as 0, which shows that routing values do not spill
    // into a neighbouring matrix.
    EXPECT_EQ(read.GetRouting(2)->Get(0, 0), 0);
}

// Pins the bytes of a group without optional records, then reads them into a filled group. Absent
// entries have to remove what the target holds; a reader that merely skipped them would leave the
// old records in place.
TEST_F(GroupChunkTest, EmptyGroupStoresEmptyArraysAndReadingEmptiesTheTarget)
{
    BGroup& source = NewGroup();
    Bytes bytes = writeChunk(source);
    const GroupSections s = GroupSections::Split(bytes);
    // Children: 16 and 32 absent entries in their array chunks, the criteria list with mask 0,
    // then the dynamics chunk of a group whose dynamics are in use.
    ASSERT_GE(s.children.size(), 25u + 41u + 7u + 6u);
    // An array chunk takes 6 bytes of header, 3 of framing and one flag per entry. The first is 6
    // + 3 + 16 = 25 bytes and the second 6 + 3 + 32 = 41, so the criteria list starts at 66. Its
    // mask is at 72 and the dynamics chunk begins at 73.
    EXPECT_EQ(s.children[0], 0x3b);
    EXPECT_EQ(u32At(s.children, 2), 3u + 16u);
    EXPECT_EQ(s.children[25], 0x3c);
    EXPECT_EQ(u32At(s.children, 27), 3u + 32u);
    EXPECT_EQ(s.children[66], 0x38);
    EXPECT_EQ(u32At(s.children, 68), 1u);
    EXPECT_EQ(s.children[72], 0);
    EXPECT_EQ(s.children[73], 0x4a);
    // The effect array body in the private section: framing (0, 0x12) and eight absent entries.
    const std::size_t fxAt = kRoutingSize + 3 + 12 + 1 + 4 + 4;
    // Eleven bytes: the structured flag 0, the version 0x12 as two little-endian bytes, and eight
    // flags of 0.
    EXPECT_EQ(Bytes(s.priv.begin() + fxAt, s.priv.begin() + fxAt + 11),
              (Bytes{0, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    BGroup& target = NewGroup();
    ASSERT_NE(target.effects.Create(2), nullptr);
    ASSERT_NE(target.intMods.Create(0), nullptr);
    ASSERT_NE(target.extMods.Create(31), nullptr);
    // Moves the criteria away from their defaults, so that the comparisons after the read prove a
    // reset and do not just meet untouched values.
    for (BParStartCriteria& c : target.startCriteria) {
        c.mode = 2;
        c.keyLow = 60;
        c.controller = 11;
        c.sliceZone = 3;
        c.sequencerOnly = true;
        c.combineWithNext = BParStartCriteria::combineOr;
    }
    ASSERT_NE(target.automation.Append(), nullptr);
    readChunk(bytes, target);
    EXPECT_EQ(target.effects.CountPresent() + target.intMods.CountPresent() + target.extMods.CountPresent(), 0);
    EXPECT_EQ(target.automation.Count(), 0);
    // With a mask of 0 no criterion is stored, and each one returns to its defaults. These are not
    // all zero: the key range is 24 to 24, controller 1 covers 0 to 64, and both slice fields are
    // -1.
    for (const BParStartCriteria& c : target.startCriteria) {
        EXPECT_EQ(c.mode, 0);
        EXPECT_EQ(c.combineWithNext, 0);
        EXPECT_EQ(c.keyLow, 24);
        EXPECT_EQ(c.keyHigh, 24);
        EXPECT_EQ(c.controller, 1);
        EXPECT_EQ(c.controllerLow, 0);
        EXPECT_EQ(c.controllerHigh, 64);
        EXPECT_EQ(c.cycleClass, 0);
        EXPECT_EQ(c.sliceZone, -1);
        EXPECT_EQ(c.slice, -1);
        EXPECT_FALSE(c.sequencerOnly);
    }
}

// Covers the optional records at scattered slots (criteria 1 and 3, effect 2, internal modulator
// 0, external modulator 5), so that the index of a record has to survive along with its contents.
TEST_F(GroupChunkTest, HeldRecordsRoundTrip)
{
    BGroup& source = NewGroup();
    source.startCriteria[1].mode = 1;
    source.startCriteria[1].keyLow = 48;
    source.startCriteria[1].keyHigh = 59;
    source.startCriteria[3].mode = 2;
    source.startCriteria[3].controller = 64;
    source.startCriteria[3].controllerLow = 10;
    source.startCriteria[3].controllerHigh = 20;
    source.dynamics.values[0] = 0.25f;
    source.dynamics.values[63] = 0.5f;
    source.srcMode.speed = 0.5f;
    source.srcMode.legato = true;
    ASSERT_NE(source.effects.Create(2), nullptr);
    source.effects[2]->effectType = BParFX::typeDelay;
    BParInternalMod* lfo = source.intMods.Create(0);
    ASSERT_NE(lfo, nullptr);
    lfo->kind = BParInternalMod::kindLFO;
    // A target is needed for the modulator to be stored at all: a block with a kind but no target
    // is written as absent.
    lfo->targetList.count = 1;
    lfo->targetList.targets[0].targetId = BModTargetBase::targetVolume;
    lfo->targetList.SetTargetName(0, "Volume");
    BParExternalMod* wheel = source.extMods.Create(5);
    ASSERT_NE(wheel, nullptr);
    wheel->kind = BParExternalMod::kindExternal;
    wheel->source = BExternalModSource::midiController;
    wheel->ccNumber = 1;
    wheel->targetList.count = 1;
    wheel->targetList.targets[0].targetId = BModTargetBase::targetVolume;
    wheel->targetList.SetTargetName(0, "Volume");
    for (int i = 0; i < 2; ++i) {
        BAutomationObject* binding = source.automation.Append();
        ASSERT_NE(binding, nullptr);
        binding->adressMode = BAutomationObject::addrMidiCtrl;
        binding->adress = static_cast<std::uint16_t>(20 + i);
        binding->parTag = i == 0 ? parVolume : parPan;
        binding->objIdx = i;
        binding->rangeTo = 0.5f;
    }

    Bytes bytes = writeChunk(source);
    GroupSections s = GroupSections::Split(bytes);
    // Finds the criteria list by stepping over two chunks of varying size. The first is 6 plus its
    // length long; the second starts there and keeps its own length 2 bytes further on, hence the
    // 8. Fixed offsets such as 66 hold only while the modulator arrays are empty.
    const std::size_t list = 6 + u32At(s.children, 2) + 6 + u32At(s.children, 8 + u32At(s.children, 2));
    ASSERT_LT(list + 6, s.children.size());
    EXPECT_EQ(s.children[list], 0x38);
    EXPECT_EQ(s.children[list + 6], 0x0a); // criteria 1 and 3 present

    BGroup& read = NewGroup();
    // Bit 0 of the mask is clear, so this marker must be gone after the read although no record
    // for criterion 0 is stored.
    read.startCriteria[0].mode = 3;
    read.dynamicsPresent = true;
    // Uses a position other than 0, 0 so that the indexes checked on the bindings can only have
    // come from the context.
    readChunk(bytes, read, {.program = 129, .group = 6});
    EXPECT_EQ(read.startCriteria[0].mode, 0);
    EXPECT_EQ(read.startCriteria[1].mode, 1);
    EXPECT_EQ(read.startCriteria[1].keyLow, 48);
    EXPECT_EQ(read.startCriteria[1].keyHigh, 59);
    EXPECT_EQ(read.startCriteria[2].mode, 0);
    EXPECT_EQ(read.startCriteria[3].mode, 2);
    EXPECT_EQ(read.startCriteria[3].controller, 64);
    EXPECT_EQ(read.startCriteria[3].controllerLow, 10);
    EXPECT_EQ(read.startCriteria[3].controllerHigh, 20);
    EXPECT_FLOAT_EQ(read.dynamics.values[0], 0.25f);
    EXPECT_FLOAT_EQ(read.dynamics.values[63], 0.5f);
    EXPECT_FLOAT_EQ(read.srcMode.speed, 0.5f);
    EXPECT_TRUE(read.srcMode.legato);
    EXPECT_EQ(read.effects.CountPresent(), 1);
    ASSERT_NE(read.effects[2], nullptr);
    EXPECT_EQ(read.effects[2]->effectType, BParFX::typeDelay);
    EXPECT_EQ(read.intMods.CountPresent(), 1);
    ASSERT_NE(read.intMods[0], nullptr);
    EXPECT_EQ(read.intMods[0]->kind, BParInternalMod::kindLFO);
    EXPECT_EQ(read.intMods[0]->targetList.targets[0].targetId, BModTargetBase::targetVolume);
    EXPECT_EQ(read.extMods.CountPresent(), 1);
    ASSERT_NE(read.extMods[5], nullptr);
    EXPECT_EQ(read.extMods[5]->source, BExternalModSource::midiController);
    EXPECT_EQ(read.extMods[5]->ccNumber, 1);
    ASSERT_EQ(read.automation.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        const BAutomationObject& binding = read.automation[i];
        EXPECT_EQ(binding.adressMode, BAutomationObject::addrMidiCtrl);
        EXPECT_EQ(binding.adress, 20 + i);
        EXPECT_EQ(binding.parTag, i == 0 ? parVolume : parPan);
        EXPECT_EQ(binding.objIdx, i);
        EXPECT_FLOAT_EQ(binding.rangeTo, 0.5f);
        // Bindings take the reader's position: the group the list reader made current.
        EXPECT_EQ(binding.programIdx, 129);
        EXPECT_EQ(binding.groupIdx, 6);
    }
}

// Reads one body relabelled as each version from 144 to 149 into targets with marker values. A
// field the version stores must take the stored value, and one it does not store must keep the
// marker.
TEST_F(GroupChunkTest, OlderVersionsReadWhatTheyStore)
{
    BGroup& source = NewGroup();
    source.dynamicsPresent = false; // no version below 147 carries the dynamics chunk
    source.output = 3;
    const Bytes current = writeChunk(source);
    const PrivTail stored{.partition = 12, .groupFlag = true, .invertPan = true, .dynamics = false,
                          .value1 = 5, .value2 = 6, .value3 = 7, .mask = -1};

    // The flags say which fields a version delivers. In version 144 there is no partition index,
    // so the mask of -1 becomes the output; from 145 on, the same mask lets the stored index 12
    // through.
    const struct {
        std::uint16_t version;
        std::int32_t output; // target held 99
        bool flags;
        bool dynamicsRead;
        bool values;
        bool byte;
    } cases[] = {
        {144, -1, false, false, false, false}, // a negative mask is the index itself
        {145, 12, false, false, false, false},
        {146, 12, true, false, false, false},
        {147, 12, true, true, false, false},
        {148, 12, true, true, true, false},
        {149, 12, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        Bytes bytes = asVersion(current, c.version, stored);
        BGroup& target = NewGroup();
        target.output = 99;
        target.dynamicsPresent = true; // kept where the version does not store it
        // Markers that differ from the stored 5, 6 and 7, so a kept value cannot be mistaken for a
        // read one.
        target.privateValue1 = target.privateValue2 = -2;
        target.privateByte = 9;
        readChunk(bytes, target);
        EXPECT_EQ(target.output, c.output);
        EXPECT_EQ(target.invertPolarity, c.flags);
        EXPECT_EQ(target.swapChannels, c.flags);
        // The stored flag is false, so the target's true turns false exactly in the versions that
        // store it.
        EXPECT_EQ(target.dynamicsPresent, !c.dynamicsRead);
        EXPECT_EQ(target.privateValue1, c.values ? 5 : -2);
        EXPECT_EQ(target.privateValue2, c.values ? 6 : -2);
        EXPECT_EQ(target.privateByte, c.byte ? 7 : 9);
    }

    // Version 146 and older never carry a dynamics chunk, even when the group uses dynamics.
    Bytes v146 = asVersion(current, 146, stored);
    BGroup& target = NewGroup();
    target.dynamicsPresent = true;
    target.dynamics.values[5] = 0.75f;
    readChunk(v146, target);
    EXPECT_TRUE(target.dynamicsPresent);
    EXPECT_FLOAT_EQ(target.dynamics.values[5], 0.75f);
}

// In version 145 the tune of a srcTimeMachinePro group is limited to 0.25 to 4 on reading: 8
// becomes 4, 0.125 becomes 0.25 and 2 stays. The other rows show that both the mode and the
// version must match, since 8 passes unchanged for srcSampler and in versions 146 and 149.
TEST_F(GroupChunkTest, TimeMachineProTuneIsClampedOnlyInVersion145)
{
    const struct {
        std::uint16_t version;
        std::int32_t mode;
        float tune;
        float expected;
    } cases[] = {
        {145, BParSrcMode::srcTimeMachinePro, 8.0f, 4.0f},
        {145, BParSrcMode::srcTimeMachinePro, 0.125f, 0.25f},
        {145, BParSrcMode::srcTimeMachinePro, 2.0f, 2.0f},
        {145, BParSrcMode::srcSampler, 8.0f, 8.0f},
        {146, BParSrcMode::srcTimeMachinePro, 8.0f, 8.0f},
        {149, BParSrcMode::srcTimeMachinePro, 8.0f, 8.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " mode " << c.mode << " tune " << c.tune);
        BGroup& source = NewGroup();
        // Leaves out the dynamics chunk, as versions 145 and 146 cannot carry one and the default
        // tail says that there is none.
        source.dynamicsPresent = false;
        source.srcMode.mode = c.mode;
        source.tune = c.tune;
        Bytes bytes = asVersion(writeChunk(source), c.version, PrivTail{});
        BGroup& target = NewGroup();
        readChunk(bytes, target);
        EXPECT_EQ(target.srcMode.mode, c.mode);
        EXPECT_FLOAT_EQ(target.tune, c.expected);
    }
}

// With an engine in the context, the output is tied to the bank's partitions through a mask, and
// the index is used only when the mask is -1.
TEST_F(GroupChunkTest, OutputMaskFollowsTheMultisPartitions)
{
    auto engine = std::make_unique<BEngine>();
    BBank* bank = engine->GetBank();
    ASSERT_NE(bank, nullptr);

    // Stored with the mask of its partition, read back to the same partition.
    BGroup& source = NewGroup();
    source.output = 1;
    Bytes bytes = writeChunk(source, engine.get());
    const GroupSections s = GroupSections::Split(bytes);
    // The mask is the last field of the private section, so its position can be counted from the
    // end.
    const std::int32_t mask = static_cast<std::int32_t>(u32At(s.priv, s.priv.size() - 4));
    EXPECT_EQ(mask, bank->GetOutputMaskFromPartitionIdx(1));
    BGroup& read = NewGroup();
    readChunk(bytes, read, {.engine = engine.get()});
    // The expected index is asked of the bank with the stored mask, the same conversion the reader
    // has to arrive at.
    EXPECT_EQ(read.output, bank->GetPartitionIdxFromOutputMask(static_cast<unsigned>(mask)));

    // Indexes without a partition mask are stored as -1 and kept as they are.
    for (std::int32_t output : {-1, 1024, 2000}) {
        BGroup& g = NewGroup();
        g.output = output;
        Bytes b = writeChunk(g, engine.get());
        const GroupSections gs = GroupSections::Split(b);
        EXPECT_EQ(static_cast<std::int32_t>(u32At(gs.priv, gs.priv.size() - 4)), -1) << output;
        BGroup& r = NewGroup();
        readChunk(b, r, {.engine = engine.get()});
        EXPECT_EQ(r.output, output);
    }

    // A stored mask wins over the stored index, in the oldest version too.
    for (std::uint16_t version : {144, 149}) {
        BGroup& g = NewGroup();
        g.dynamicsPresent = false;
        Bytes b = asVersion(writeChunk(g), version, PrivTail{.partition = 7, .mask = 0x20000});
        BGroup& r = NewGroup();
        readChunk(b, r, {.engine = engine.get()});
        EXPECT_EQ(r.output, bank->GetPartitionIdxFromOutputMask(0x20000)) << version;
    }
}

// A channel carries its own byte count, and a count below 8 replaces just that many leading bytes.
// Here four bytes are stored and the other four keep the 0xee they held before.
TEST_F(GroupChunkTest, RoutingChannelsStoredShortKeepTheirOtherBytes)
{
    BGroup& source = NewGroup();
    ASSERT_TRUE(source.GetRouting(1)->Set(0, 0, 4));
    GroupSections s = GroupSections::Split(writeChunk(source));
    // The first channel stored with four bytes, 0x11 0x22 0x33 0x44.
    s.priv.erase(s.priv.begin(), s.priv.begin() + 12);
    const Bytes shortChannel{4, 0, 0, 0, 0x11, 0x22, 0x33, 0x44};
    s.priv.insert(s.priv.begin(), shortChannel.begin(), shortChannel.end());
    Bytes bytes = s.Join();

    BGroup& target = NewGroup();
    BGroupOutputRoutingChannel* channel = target.GetRouting(1)->GetChannel(0);
    std::memset(channel->bytes, 0xee, sizeof channel->bytes);
    readChunk(bytes, target);
    EXPECT_EQ(Bytes(channel->bytes, channel->bytes + 8), (Bytes{0x11, 0x22, 0x33, 0x44, 0xee, 0xee, 0xee, 0xee}));
}

TEST_F(GroupChunkTest, DamagedBodiesAreRefused)
{
    BGroup& source = NewGroup();
    BAutomationObject* binding = source.automation.Append();
    ASSERT_NE(binding, nullptr);
    binding->parTag = parVolume; // key "volume"
    const Bytes good = writeChunk(source);
    // Automation list from the end of the private section: n, c, one body of 30 + 6 bytes.
    const std::size_t bindingBytes = 30 + 6;

    // The error argument is used only for its type, which EXPECT_THROW takes through decltype.
    // Each case starts again from the good bytes, so one kind of damage does not affect the next.
    auto expectRefused = [&](const char* what, const std::function<void(GroupSections&)>& damage, auto error) {
        SCOPED_TRACE(what);
        GroupSections s = GroupSections::Split(good);
        damage(s);
        Bytes bytes = s.Join();
        BGroup& target = NewGroup();
        EXPECT_THROW(readChunk(bytes, target), decltype(error));
    };

    // 0x8f is 143, one below the oldest version read, and 0x96 is 150, one above the current one.
    // The two ends raise different errors.
    expectRefused("version below the oldest", [](GroupSections& s) { s.version = 0x8f; }, SER::BUnknownVersion());
    expectRefused("future version", [](GroupSections& s) { s.version = 0x96; }, SER::BFutureVersion());
    expectRefused("interpolation quality 3", [](GroupSections& s) { putU32(s.pub, s.pub.size() - 4, 3); },
                  SER::BWrongValue());
    expectRefused("routing count above 8", [](GroupSections& s) { putU32(s.priv, 0, 9); }, SER::BWrongValue());
    // Counted from the end of the private section: 20 bytes of tail, 36 of binding and 8 for the
    // two counts, so the patched count starts 64 bytes before the end.
    expectRefused("binding count beyond the data",
                  [&](GroupSections& s) { putU32(s.priv, s.priv.size() - kPrivTailSize - bindingBytes - 8, 0xffffffffu); },
                  SER::BStreamBadRead());
    expectRefused("criteria list with another id", [](GroupSections& s) { s.children[66] = 0x39; }, SER::BWrongChunk());
    expectRefused("dynamics chunk with another id", [](GroupSections& s) { s.children[73] = 0x4b; }, SER::BWrongChunk());
    expectRefused("modulator array with another id", [](GroupSections& s) { s.children[0] = 0x3c; }, SER::BWrongChunk());
    // Join writes the shortened length, so the section framing is consistent and the failure comes
    // from the last child chunk running out of data.
    expectRefused("cut short", [](GroupSections& s) { s.children.resize(s.children.size() - 1); }, SER::BStreamBadRead());

    // The same limit holds on writing, so a value the reader would refuse is not stored in the
    // first place.
    BGroup& bad = NewGroup();
    bad.interpolationQuality = 3;
    EXPECT_THROW(writeChunk(bad), SER::BWrongValue);
}

// A list announcing fewer bindings than it stores keeps the announced ones and reads past the
// rest, so the fields after the list stay in place.
TEST_F(GroupChunkTest, StoredBindingsBeyondTheListAreReadPast)
{
    BGroup& source = NewGroup();
    for (int i = 0; i < 2; ++i) {
        BAutomationObject* binding = source.automation.Append();
        ASSERT_NE(binding, nullptr);
        binding->parTag = parVolume;
        // Addresses 7 and 8 tell the bindings apart, which lets the test see that it is the first
        // one that is kept.
        binding->adress = static_cast<std::uint16_t>(7 + i);
    }
    source.output = 3;
    source.invertPolarity = true;
    GroupSections s = GroupSections::Split(writeChunk(source));
    const std::size_t bindingBytes = 30 + 6;
    // Lowers the first of the two counts from 2 to 1, 20 + 2 * 36 + 8 = 100 bytes before the end,
    // and leaves the second as it was. If the second binding were not read past, output and
    // invertPolarity would be taken from its 36 bytes.
    putU32(s.priv, s.priv.size() - kPrivTailSize - 2 * bindingBytes - 8, 1);
    Bytes bytes = s.Join();

    BGroup& read = NewGroup();
    readChunk(bytes, read);
    ASSERT_EQ(read.automation.Count(), 1);
    EXPECT_EQ(read.automation[0].adress, 7);
    EXPECT_EQ(read.output, 3);
    EXPECT_TRUE(read.invertPolarity);
}

// The parameter arrays on their own.
TEST_F(GroupChunkTest, ParameterArraysStoreOnlyBlocksWorthStoring)
{
    BParameterArraySer<BParInternalMod, 16> mods;
    BParInternalMod* unused = mods.Create(1);
    ASSERT_NE(unused, nullptr);
    unused->kind = BParInternalMod::kindLFO; // a kind but no target: not stored
    Bytes bytes = writeChunk(mods);
    // The unused modulator leaves no trace in the size: 6 bytes of header, 3 of framing and 16
    // flags.
    ASSERT_EQ(bytes.size(), 6u + 3u + 16u);
    EXPECT_EQ(bytes[0], 0x3b);
    EXPECT_EQ(bytes[7], 0x12);
    for (std::size_t i = 9; i < bytes.size(); ++i)
        EXPECT_EQ(bytes[i], 0) << i;

    // Reads back into the array that was just written, so the block still held at index 1 has to
    // be removed by its absent flag.
    readChunk(bytes, mods);
    EXPECT_EQ(mods.CountPresent(), 0);

    BParameterArraySer<BParFX, 8> fx;
    BParameterArraySer<BParExternalMod, 32> ext;
    EXPECT_EQ(writeChunk(fx)[0], 0x3a);
    EXPECT_EQ(writeChunk(ext)[0], 0x3c);
    EXPECT_EQ(writeChunk(ext).size(), 6u + 3u + 32u);
}

TEST_F(GroupChunkTest, OlderArrayBodiesCarryAValueInsideSnapshots)
{
    // Version 0x11: inside a snapshot each flag is followed by an s32 that is dropped.
    const auto olderBody = [](bool padded) {
        return tessora::test::SerBuild([&](OV::GP::Stream& s) {
            s.writeU16(0x3b);
            // With padding an entry takes 5 bytes, a flag and an s32, for a length of 3 + 16 * 5 =
            // 83; without it the length is 3 + 16 = 19.
            s.writeU32(3 + 16 * (padded ? 5 : 1));
            s.writeBoolean(false);
            s.writeU16(0x11);
            // The filler has no zero byte, so a reader that failed to drop it would take its bytes
            // for flags of present entries.
            for (int i = 0; i < 16; ++i) {
                s.writeBoolean(false);
                if (padded)
                    s.writeS32(0x7fffffff);
            }
        });
    };
    BParameterArraySer<BParInternalMod, 16> mods;
    ASSERT_NE(mods.Create(4), nullptr);
    Bytes padded = olderBody(true);
    readChunk(padded, mods, {.snapshot = true});
    EXPECT_EQ(mods.CountPresent(), 0);

    // The block is created again before each read, as the previous read emptied the array and a
    // count of 0 would otherwise prove nothing.
    ASSERT_NE(mods.Create(4), nullptr);
    Bytes plain = olderBody(false);
    readChunk(plain, mods);
    EXPECT_EQ(mods.CountPresent(), 0);

    // The current version has no such value, snapshot or not.
    Bytes current = writeChunk(mods);
    ASSERT_NE(mods.Create(4), nullptr);
    readChunk(current, mods, {.snapshot = true});
    EXPECT_EQ(mods.CountPresent(), 0);
}

// The outer id 0x3c is right for the array and only the nested one is wrong, so the entry's own id
// has to be checked.
TEST_F(GroupChunkTest, ArrayEntryWithAnotherChunkIdIsRefused)
{
    Bytes bytes = tessora::test::SerBuild([](OV::GP::Stream& s) {
        s.writeU16(0x3c);
        // Framing 3, one flag, the nested header of 6 and its body of 3 make 13. The flags of the
        // other 31 entries are not written, so the wrong id must be noticed before they are
        // needed.
        s.writeU32(3 + 1 + 6 + 3);
        s.writeBoolean(false);
        s.writeU16(0x12);
        s.writeBoolean(true);
        s.writeU16(0x0d); // an internal modulator's chunk where an external one belongs
        s.writeU32(3);
        s.writeBoolean(true);
        s.writeU16(0x101);
    });
    BParameterArraySer<BParExternalMod, 32> ext;
    EXPECT_THROW(readChunk(bytes, ext), SER::BWrongChunk);
}
