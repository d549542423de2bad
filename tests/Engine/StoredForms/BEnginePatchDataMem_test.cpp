// The host's chunks of the instrument: the multi saved to bytes and restored into a fresh
// instance, preset references through repository files, plain patch images held until the
// dialogs exist, and damaged chunks refused without harm.
#include "Engine/Model/BInstrument.h"

#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngineDialogs.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/WriteContext.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "Core/BPatchHeaderV42.h"
#include "Core/InvokeInGuiThread.h"
#include "OVSound/AbsolutePresetReference.h"
#include "OVSound/ItemHeaderReader.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/Preset.h"
#include "OVSound/PresetChunk.h"
#include "OVSound/Repository.h"
#include "abFramework/InterfaceQSA.h"
#include "abFramework/OVSChunkHeader.h"
#include "gp/ByteOrder.h"
#include "gp/Hash.h"
#include "gp/IStorage.h"
#include "gp/Message.h"
#include "gp/MemoryStream.h"
#include "platform/MainQueue.h"

#include "../MultiTestPool.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using OV::GP::Message;

// Written out as numbers, so that the layout test compares the stored ids with fixed values.
constexpr std::uint32_t kDomainOVSD = 0x4F565344;
constexpr std::uint32_t kDomainOVT4 = 0x4F565434;

// One instrument instance on a stand-alone host interface of its own.
struct Instance {
    // The instrument takes its host's pointer, so the host is made first, and init runs with the
    // instrument already attached.
    Instance()
    {
        host = std::make_unique<OV::AB::InterfaceQSA>(0, 2);
        instrument = new BInstrument(host.get());
        instrument->defaultsInitialised = true;
        host->setInstrument(instrument);
        EXPECT_TRUE(host->init());
    }
    ~Instance()
    {
        host->deInit(); // deletes the instrument
    }
    BBank& bank() { return *instrument->GetBank(); }

    std::unique_ptr<OV::AB::InterfaceQSA> host;
    // Not owned: deInit deletes the instrument, and the pointer must not be used after that.
    BInstrument* instrument = nullptr;
};

// Takes BEngineDialogs as it stands. Often all that counts is that engineDialogs is not null: a
// plain image is held back while it is null and loads at once when it is set.
class NoDialogs : public BEngineDialogs {};

// Runs a source instance, which chunks are taken from, and a target instance, which they are
// restored into. The static helpers open a chunk as a repository and rebuild it with changes, so a
// test can alter the tree or header inside a container that is itself well formed.
class PatchChunkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessora::test::EnsureGlobalPool();
        // The sampler's kinds are made by its own factory, as the application installs it.
        m_savedFactory = OV::SOUND::ItemFactory::getInstance();
        OV::SOUND::ItemFactory::setInstance(OVSItemFactory::getInstance());
        m_savedCPUs = BOptions::numCPUsUsed;
        BOptions::numCPUsUsed = 1;
        platform::MainQueue::instance().markCurrentThreadAsMain();
        // Messages land in a list and are answered with their default button, so nothing waits for
        // a user and a test can compare the exact texts. The functor holds a pointer to this
        // fixture, so TearDown has to remove it.
        Message::s_showMessageFunctor = [this](OV::GP::CharSequence<char> text, Message::eType, Message::eButton def,
                                               Message::eIcon, const char*) {
            messages.emplace_back(text.data(), text.size());
            return def;
        };
        source = std::make_unique<Instance>();
        target = std::make_unique<Instance>();
        // A host recalls a project into an engine that has its dialogs object.
        target->instrument->engineDialogs = &hostDialogs;
    }
    void TearDown() override
    {
        // The instances go while the message functor, CPU count and item factory they ran with are
        // still set; these are put back afterwards.
        source.reset();
        target.reset();
        Message::s_showMessageFunctor = nullptr;
        BOptions::numCPUsUsed = m_savedCPUs;
        OV::SOUND::ItemFactory::setInstance(m_savedFactory);
    }

    // Slot 0: "Keys" with two groups and two zones; slot 3: "Bass" with one zone; the multi is
    // named and slot 3 is soloed and turned down.
    void BuildMulti(BBank& multi)
    {
        multi.SetName("Evening Set");
        AddInstrument(multi, 0, "Keys", {{36, 59}, {60, 96}});
        // Program indices run through the slots in blocks of kProgramsPerSlot, so slot 3 starts at
        // three times that number. Slots 1 and 2 stay empty, which lets ExpectSameMulti notice a
        // restore that closes gaps.
        AddInstrument(multi, 3 * BEngine::kProgramsPerSlot, "Bass", {{24, 48}});
        multi.slots[3]->volume = 0.4f;
        multi.slotFlags[3].solo = 1;
        multi.midiChannels[3] = 5;
    }
    struct Range {
        int lo, hi;
    };
    void AddInstrument(BBank& multi, int programIdx, const char* name, std::vector<Range> zones)
    {
        // GetProgram is dereferenced next, so a program that can't be made ends the helper here.
        ASSERT_EQ(multi.NewProgram(programIdx), BBank::Result::ok);
        BProgram& program = *multi.GetProgram(programIdx);
        program.name = name;
        // Library ids already in hexadecimal digits, as a loaded instrument holds them.
        program.loadingFlags |= 0x20u;
        // A new program may already have groups, so they are added only until there are two. The
        // assertion also ends the loop when AddGroup fails; without it a failing call would repeat
        // without end.
        while (program.GetNumGroups() < 2)
            ASSERT_GE(program.AddGroup(-1, nullptr, false), 0);
        program.GetGroup(1)->name = std::string(name) + " soft";
        for (std::size_t i = 0; i < zones.size(); ++i) {
            // Zones are dealt to the two groups in turn: of {36, 59} and {60, 96}, the first goes
            // to group 0 and the second to group 1. The returned index is what the settings below
            // go by.
            const int z = program.AddZone(static_cast<int>(i % 2), nullptr);
            ASSERT_GE(z, 0);
            program.GetZone(z)->lowKey = static_cast<std::int16_t>(zones[i].lo);
            program.GetZone(z)->highKey = static_cast<std::int16_t>(zones[i].hi);
            program.GetZone(z)->userZone = true; // kept without a sample
        }
    }

    // expectSaved is the result getChunk must give. A caller that expects a refusal passes false
    // and can still look at the bytes, to see that none were written.
    static Bytes Chunk(const BInstrument& instrument, bool expectSaved = true)
    {
        OV::GP::MemoryStream stream;
        EXPECT_TRUE(stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(4096)));
        EXPECT_EQ(instrument.getChunk(stream, false), expectSaved);
        // The write position marks the end of the content; the buffer may be larger, as it is set
        // up with 4096 bytes. With nothing written the position is 0 and the result is empty.
        const auto end = static_cast<std::size_t>(stream.getStorage()->getPos64());
        return Bytes(stream.getMemoryStorage().getData(), stream.getMemoryStorage().getData() + end);
    }
    // The bytes come by value, so the stream reads from a buffer that lives until setChunk has
    // returned, and the caller can use its chunk again.
    static bool Restore(BInstrument& instrument, Bytes bytes)
    {
        OV::GP::MemoryStream stream;
        EXPECT_TRUE(stream.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size()));
        return instrument.setChunk(stream, false);
    }

    // The patch image inside a chunk (the preset's binary chunk).
public:
    // Public, like PresetOf, because the free function PlainImage uses both.
    static OV::SOUND::ResultType Load(OV::SOUND::Repository& repository, Bytes bytes)
    {
        OV::GP::MemoryStream stream;
        EXPECT_TRUE(stream.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size()));
        return repository.load(stream);
    }
    // Searches from the root, so the preset's depth doesn't matter. The result may be null, and it
    // points to an item of the repository: use it only while that repository lives.
    static BOVSoundPreset* PresetOf(const OV::SOUND::Repository& repository)
    {
        return static_cast<BOVSoundPreset*>(
            OV::SOUND::Repository::findItem<BOVSoundPreset>(repository.getRootHandle()).getItem());
    }

protected:
    // The chunk tree a chunk carries (the preset's binary chunk) and the header kept beside it.
    static Bytes TreeOf(const Bytes& chunk)
    {
        OV::SOUND::Repository repository;
        EXPECT_TRUE(Load(repository, chunk));
        const OV::SOUND::Preset* preset = PresetOf(repository);
        if (preset == nullptr)
            return {};
        const OV::SOUND::PresetChunk& data = *preset->getPresetChunk();
        // The bytes are copied out because the chunk belongs to the repository, which ends with
        // this function.
        return Bytes(data.getBinaryChunk(), data.getBinaryChunk() + data.getSize());
    }
    static BPatchHeaderV42 HeaderOf(const Bytes& chunk)
    {
        OV::SOUND::Repository repository;
        EXPECT_TRUE(Load(repository, chunk));
        BPatchHeaderV42 header;
        if (const BOVSoundPreset* preset = PresetOf(repository))
            preset->getSoundHeader()->getPatchHeader(header);
        return header;
    }
    // The same chunk with its repository changed by `change`.
    template <class Change>
    static Bytes Rewritten(const Bytes& chunk, Change change)
    {
        // The preset is changed in the loaded repository, which is then saved anew, so the
        // container's lengths and compression fit the altered content and the change is the only
        // thing left to find. The chunk must hold a preset, since the pointer is used unchecked.
        OV::SOUND::Repository repository;
        EXPECT_EQ(Load(repository, chunk).getValue(), OV::SOUND::ResultType::eOK);
        change(*PresetOf(repository));
        OV::GP::MemoryStream stream;
        EXPECT_TRUE(stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(4096)));
        EXPECT_TRUE(repository.save(stream));
        const auto end = static_cast<std::size_t>(stream.getStorage()->getPos64());
        return Bytes(stream.getMemoryStorage().getData(), stream.getMemoryStorage().getData() + end);
    }
    static void PutTree(BOVSoundPreset& preset, const Bytes& tree)
    {
        // Replaces the tree alone. The header copy keeps its old checksum, which is how the damage
        // test gets trees that no longer match their header.
        OV::SOUND::PresetChunk& chunk = *preset.getPresetChunk();
        chunk.getWriteAccess(false)->writeRaw(tree.data(), tree.size());
        chunk.releaseWriteAccess();
    }

    // Covers names, volume, MIDI channel, solo, groups and key ranges. Other settings are left to
    // the round-trip test, which compares whole chunk trees.
    static void ExpectSameMulti(BBank& original, BBank& restored)
    {
        EXPECT_EQ(restored.GetName(), original.GetName());
        for (int s = 0; s < BBank::kNumSlots; ++s) {
            const BProgramContainer* a = original.GetSlot(s);
            const BProgramContainer* b = restored.GetSlot(s);
            // Kinds come first: two empty slots have nothing more to compare, and programs are
            // fetched only when both sides are filled. The ASSERTs on the counts below stop the
            // comparison before an index can run past the shorter side.
            ASSERT_EQ(a->kind, b->kind) << "slot " << s;
            if (a->kind == BProgramContainer::kEmpty)
                continue;
            EXPECT_FLOAT_EQ(a->volume, b->volume) << "slot " << s;
            EXPECT_EQ(original.midiChannels[s], restored.midiChannels[s]);
            EXPECT_EQ(original.slotFlags[s].solo, restored.slotFlags[s].solo);
            ASSERT_EQ(a->programList.size(), b->programList.size());
            for (std::size_t i = 0; i < a->programList.size(); ++i) {
                // Programs are paired by their position in the slot's list, so their index numbers
                // may differ.
                const BProgram& p = *a->GetProgram(a->programList[i]);
                const BProgram& q = *b->GetProgram(b->programList[i]);
                EXPECT_EQ(p.name, q.name);
                ASSERT_EQ(p.GetNumGroups(), q.GetNumGroups());
                for (int g = 0; g < p.GetNumGroups(); ++g)
                    EXPECT_EQ(p.GetGroup(g)->name, q.GetGroup(g)->name);
                ASSERT_EQ(p.GetNumZones(), q.GetNumZones());
                for (int z = 0; z < p.GetNumZones(); ++z) {
                    EXPECT_EQ(p.GetZone(z)->lowKey, q.GetZone(z)->lowKey);
                    EXPECT_EQ(p.GetZone(z)->highKey, q.GetZone(z)->highKey);
                }
            }
        }
    }

    static int OccupiedSlots(BBank& multi)
    {
        int n = 0;
        for (int s = 0; s < BBank::kNumSlots; ++s)
            n += multi.GetSlot(s)->kind != BProgramContainer::kEmpty ? 1 : 0;
        return n;
    }

    // Declared before the instances and so destroyed after them, as the target keeps a plain
    // pointer to it.
    NoDialogs hostDialogs;
    std::unique_ptr<Instance> source;
    std::unique_ptr<Instance> target;
    std::vector<std::string> messages;

private:
    int m_savedCPUs = 0;
    OV::SOUND::ItemFactory* m_savedFactory = nullptr;
};

TEST_F(PatchChunkTest, MultiRoundTripsIntoAFreshInstanceReplacingWhatItHeld)
{
    BuildMulti(source->bank());
    // As a loaded multi: the after-care settles the editor state (zone selection) a load gives.
    source->instrument->LoadPatchAfterCare(-1, false, -1, false);
    // The target holds an instrument of its own that the restore must replace, not keep.
    AddInstrument(target->bank(), 5 * BEngine::kProgramsPerSlot, "Old", {{0, 127}});

    const Bytes chunk = Chunk(*source->instrument);
    ASSERT_FALSE(chunk.empty());
    EXPECT_TRUE(Restore(*target->instrument, chunk));
    ExpectSameMulti(source->bank(), target->bank());
    // Slots 0 and 3 make two; a third would be the target's old instrument in slot 5.
    EXPECT_EQ(OccupiedSlots(target->bank()), 2);
    EXPECT_FALSE(target->instrument->IsLoadingPatch());
    EXPECT_TRUE(messages.empty());
    // Nothing is lost: the restored multi saves to the same chunk tree.
    EXPECT_EQ(TreeOf(Chunk(*target->instrument)), TreeOf(chunk));
}

TEST_F(PatchChunkTest, ChunkIsARepositoryWithTheMultiPresetAndItsHeader)
{
    BuildMulti(source->bank());
    // AddInstrument sets flag 0x20, which marks the id as already in hexadecimal digits. With the
    // flags cleared, 1234 is a plain number, and it is expected as such in the header bytes
    // further down.
    source->bank().GetProgram(0)->libraryID = 1234;
    source->bank().GetProgram(0)->loadingFlags = 0;
    const Bytes chunk = Chunk(*source->instrument);

    // The root record spans the whole block: nothing before or after it.
    ASSERT_GE(chunk.size(), 72u);
    // The first eight bytes hold the root record's length in little-endian order.
    EXPECT_EQ(OV::GP::ByteOrder::loadLE64(chunk.data()), chunk.size());
    OV::SOUND::Repository repository;
    ASSERT_EQ(Load(repository, chunk).getValue(), OV::SOUND::ResultType::eOK);
    const OV::SOUND::Item& root = *repository.getRootItem();
    // Exactly one child on each of the two levels means that root, application item and preset
    // form the only path in the chunk. The ASSERTs also guard the access to position 0.
    ASSERT_EQ(root.getNumChildItems(), 1u);
    const OV::SOUND::Item& sounds = *root.getChildItemAtPos(0);
    EXPECT_EQ(sounds.getDomainID(), kDomainOVSD);
    EXPECT_EQ(sounds.getItemID(), 117u);
    ASSERT_EQ(sounds.getNumChildItems(), 1u);
    // The kind is checked before the static_cast below, which checks nothing itself.
    ASSERT_TRUE(sounds.getChildItemAtPos(0)->isDerivedFrom(BOVSoundPreset::kItemID, kDomainOVT4));
    const auto* preset = static_cast<const BOVSoundPreset*>(sounds.getChildItemAtPos(0));
    EXPECT_EQ(preset->getDomainID(), kDomainOVT4);
    EXPECT_EQ(preset->getItemID(), 3u);
    EXPECT_TRUE(preset->getUseCompression());
    EXPECT_EQ(preset->getSoundInfo()->m_strName, "Evening Set");
    EXPECT_TRUE(preset->getControllerGroups()->empty());

    // The preset chunk is the chunk tree itself, beginning with the multi's chunk; the header
    // lives in the preset's header item and its checksum covers the tree.
    const Bytes tree = TreeOf(chunk);
    ASSERT_GE(tree.size(), 2u);
    EXPECT_EQ(OV::GP::ByteOrder::loadLE16(tree.data()), 0x03u);
    const BOVSoundHeader* copy = preset->getSoundHeader();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(preset->getChildItem(BOVSoundPreset::kHeaderKey), copy);
    // Points into the header item, so it holds only while the repository lives and the header
    // bytes are not replaced. The offsets added to it below are places in the stored header, read
    // without the accessors so that the layout itself is tested.
    const std::uint8_t* image = copy->getHeaderBytes().data();
    BPatchHeaderV42 header;
    copy->getPatchHeader(header);
    // A fresh multi header supplies the expected file type.
    BPatchHeaderV42 multi;
    multi.InitializeToNew_OTM();
    EXPECT_EQ(header.GetFileType(), multi.GetFileType());
    // Keys in slot 0 and Bass in slot 3 make 2.
    EXPECT_EQ(OV::GP::ByteOrder::loadLE16(image + 36), 2u) << "instruments of all slots";
    EXPECT_EQ(OV::GP::ByteOrder::loadLE32(image + 46), 0x06040000u);
    EXPECT_EQ(OV::GP::ByteOrder::loadLE16(image + 156), 1234u);
    EXPECT_EQ(header.GetBodyChecksum(), crc32_fast(tree.data(), tree.size(), 0));
    EXPECT_TRUE(header.CheckHashSum());
}

TEST_F(PatchChunkTest, NoChunkWhileAPatchLoads)
{
    BuildMulti(source->bank());
    {
        // While this object lives the engine counts as loading, and getChunk must return false and
        // write nothing, so that no half-loaded multi reaches the host. The same multi saves again
        // once the scope has ended.
        BEngine::PatchLoadingScope loading(*source->instrument);
        EXPECT_TRUE(Chunk(*source->instrument, false).empty());
    }
    EXPECT_FALSE(Chunk(*source->instrument).empty());
}

TEST_F(PatchChunkTest, DamagedChunksAreRefusedAndLeaveAnEmptyMulti)
{
    BuildMulti(source->bank());
    const Bytes good = Chunk(*source->instrument);
    const Bytes tree = TreeOf(good);
    // The chunk tree travels FastLZ-compressed inside the preset's subtree item, so damage to the
    // tree itself is made by storing a changed tree in the same repository again.
    auto withTree = [&](auto change) {
        Bytes changed = tree;
        change(changed);
        return Rewritten(good, [&](BOVSoundPreset& preset) { PutTree(preset, changed); });
    };
    auto withHeaderByte = [&](std::size_t at) {
        // The flipped bit is stored without a new hash, so header and hash disagree whichever of
        // the two was hit.
        return Rewritten(good, [&](BOVSoundPreset& preset) {
            auto bytes = preset.getSoundHeader()->getHeaderBytes();
            bytes[at] ^= 0x01;
            preset.getSoundHeader()->setHeaderBytes(bytes);
        });
    };
    // A control for the cases built with withTree: as an unchanged tree gives back the good chunk
    // byte for byte, their refusal comes from the altered tree and not from storing it again.
    EXPECT_EQ(withTree([](Bytes&) {}), good) << "storing the same tree again gives the same bytes";

    // Alters the raw chunk, container structure included, whereas withTree alters the content of
    // an intact container.
    auto with = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"only the item header", Bytes(good.begin(), good.begin() + 40)},
        {"cut in the middle", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))},
        {"last byte missing", Bytes(good.begin(), good.end() - 1)},
        // The root's child count follows its item data and the list version.
        {"child count beyond the record", with([](Bytes& b) {
             // A 64-bit length stands at offset 40 and counts from its own first byte; four bytes
             // of list version follow the data. With 20 in that field, the count would stand at 40
             // + 20 + 4 = 64.
             const std::size_t count = 40 + static_cast<std::size_t>(OV::GP::ByteOrder::loadLE64(&b[40])) + 4;
             // Two bytes of 0xFF make a little-endian count of at least 65535.
             b[count] = 0xFF;
             b[count + 1] = 0xFF;
         })},
        {"compressed payload damaged", with([&](Bytes& b) { b[b.size() * 3 / 4] ^= 0x5A; })},
        {"tree cut short", withTree([&](Bytes& b) { b.resize(b.size() / 2); })},
        {"tree byte changed", withTree([&](Bytes& b) { b[b.size() / 3] ^= 0x01; })},
        {"tree zeroed", withTree([&](Bytes& b) { std::fill(b.begin(), b.end(), 0); })},
        {"header copy damaged", withHeaderByte(40)},
        {"header copy's checksum damaged", withHeaderByte(182)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back in each round, because the refused restore before it emptied the multi. With
        // slot 7 filled, a count of 0 below shows that the old content was removed and not that
        // there was none.
        AddInstrument(target->bank(), 7 * BEngine::kProgramsPerSlot, "Old", {{0, 127}});
        EXPECT_FALSE(Restore(*target->instrument, c.bytes));
        EXPECT_EQ(OccupiedSlots(target->bank()), 0);
        EXPECT_FALSE(target->instrument->IsLoadingPatch());
        // The suspension is a counter: 0 means that the failed load left none behind, which would
        // otherwise hold up background loading later on.
        EXPECT_EQ(BBackgroundLoader::backgroundLoadingSuspended.load(), 0);
    }
    // The instance still loads a good chunk afterwards.
    EXPECT_TRUE(Restore(*target->instrument, good));
    ExpectSameMulti(source->bank(), target->bank());
}

// A plain patch image (header and compressed chunk tree) around a chunk tree.
Bytes BareImage(BEngine& engine, BPatchHeaderV42 header, const Bytes& tree)
{
    // Uses the WritePatchData overload for files, with a file kept in memory. The header parameter
    // is a copy, so what the writer fills in doesn't reach the caller's header.
    OV::GP::MemoryStream body;
    EXPECT_TRUE(body.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(4096)));
    body.writeRaw(tree.data(), tree.size());
    BFileMem file;
    EXPECT_EQ(file.OpenMem(nullptr, 0, true), 0);
    EXPECT_TRUE(engine.WritePatchData(file, header, body, nullptr));
    const auto* at = static_cast<const std::uint8_t*>(file.GetInternalBuffer());
    // Copied out before Close, since the buffer belongs to the file object.
    Bytes out(at, at + file.GetLenBytes());
    file.Close();
    return out;
}

// A plain patch image of a multi, as a file of the multi format holds it.
Bytes PlainImage(BEngine& engine)
{
    // SavePatchMem gives the container form, so the tree and header are taken back out of it below
    // and handed to BareImage, which wraps them as a plain image. The argument -1 asks for the
    // whole multi.
    const Bytes chunk = [&] {
        OV::GP::MemoryStream stream;
        EXPECT_TRUE(stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(4096)));
        EXPECT_TRUE(engine.SavePatchMem(-1, stream));
        const auto end = static_cast<std::size_t>(stream.getStorage()->getPos64());
        return Bytes(stream.getMemoryStorage().getData(), stream.getMemoryStorage().getData() + end);
    }();
    OV::SOUND::Repository repository;
    EXPECT_EQ(PatchChunkTest::Load(repository, chunk).getValue(), OV::SOUND::ResultType::eOK);
    const BOVSoundPreset& preset = *PatchChunkTest::PresetOf(repository);
    const OV::SOUND::PresetChunk& data = *preset.getPresetChunk();
    BPatchHeaderV42 header;
    preset.getSoundHeader()->getPatchHeader(header);
    return BareImage(engine, header, Bytes(data.getBinaryChunk(), data.getBinaryChunk() + data.getSize()));
}

TEST_F(PatchChunkTest, ChunkHoldingAPlainImageStillLoads)
{
    // Host chunks were written with the whole patch file image in the preset chunk.
    BuildMulti(source->bank());
    const Bytes chunk = Chunk(*source->instrument);
    const Bytes image = PlainImage(*source->instrument);
    // The whole image goes where the bare tree otherwise stands, and its first kSize bytes also
    // become the header copy. setChunk therefore has to cope with either form in the same place.
    const Bytes older = Rewritten(chunk, [&](BOVSoundPreset& preset) {
        PutTree(preset, image);
        BPatchHeaderV42 header;
        std::memcpy(header.bytes, image.data(), BPatchHeaderV42::kSize);
        preset.getSoundHeader()->setPatchHeader(header);
    });
    EXPECT_TRUE(Restore(*target->instrument, older));
    ExpectSameMulti(source->bank(), target->bank());

    // Such an image is checked as a file of its own: a damaged one loads nothing.
    Bytes damaged = image;
    // The eighth byte behind the header lies in the body, so the image's header stays whole and
    // the damage can be found only by checking the body.
    damaged[BPatchHeaderV42::kSize + 7] ^= 0x20;
    const Bytes bad = Rewritten(chunk, [&](BOVSoundPreset& preset) { PutTree(preset, damaged); });
    EXPECT_FALSE(Restore(*target->instrument, bad));
    // The multi restored just above is gone as well: a refused chunk leaves nothing of what the
    // instance held.
    EXPECT_EQ(OccupiedSlots(target->bank()), 0);
}

TEST_F(PatchChunkTest, PlainImageBeforeTheDialogsWaitsAndOnlyTheFirstIsKept)
{
    BuildMulti(source->bank());
    const Bytes first = PlainImage(*source->instrument);
    // The two images differ in the name of program 0, which tells later on which one was kept. The
    // name is then set back, so that the source matches the first image again for the comparison.
    source->bank().GetProgram(0)->name = "Other";
    const Bytes second = PlainImage(*source->instrument);
    source->bank().GetProgram(0)->name = "Keys";

    target->instrument->engineDialogs = nullptr;
    // Both calls report success although nothing is loaded yet: the first image is held in
    // deferredPatch and the second is dropped.
    EXPECT_TRUE(Restore(*target->instrument, first));
    EXPECT_TRUE(Restore(*target->instrument, second));
    EXPECT_EQ(OccupiedSlots(target->bank()), 0) << "nothing loads before the dialogs exist";
    EXPECT_EQ(target->instrument->deferredPatch.size(), first.size());

    NoDialogs dialogs;
    target->instrument->engineDialogs = &dialogs;
    // Loads the held image and empties deferredPatch. The dialogs are set before this call, as a
    // load without them would only be put off.
    target->instrument->InitFormManager(nullptr);
    EXPECT_TRUE(target->instrument->deferredPatch.empty());
    ExpectSameMulti(source->bank(), target->bank());
    EXPECT_EQ(target->bank().GetProgram(0)->name, "Keys");

    // With the dialogs in place a plain image loads at once.
    EXPECT_TRUE(Restore(*target->instrument, second));
    EXPECT_EQ(target->bank().GetProgram(0)->name, "Other");
    // The dialogs object is local to this test and the instance outlives it, so the pointer is
    // cleared before the object goes.
    target->instrument->engineDialogs = nullptr;
}

// A plain image whose header and checksum hold but whose chunk tree is not a multi.
Bytes ImageAroundTree(BEngine& engine, const Bytes& tree, bool withNameTable = true)
{
    OV::GP::MemoryStream body;
    EXPECT_TRUE(body.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(256)));
    body.writeRaw(tree.data(), tree.size());
    // The name table follows the tree in the same body. Without it the image still has a valid
    // header and checksum but can't be loaded.
    if (withNameTable)
        SER::WriteContext(&engine, BFileName(), 0, 0, 0).StoreFNTable(body);
    BFileMem file;
    EXPECT_EQ(file.OpenMem(nullptr, 0, true), 0);
    BPatchHeaderV42 header;
    header.InitializeToNew_OTM();
    // The writer takes its checksum and hash from whatever body it is given, so a senseless tree
    // passes the header checks and fails in the loader behind them.
    EXPECT_TRUE(engine.WritePatchData(file, header, body, nullptr));
    const auto* at = static_cast<const std::uint8_t*>(file.GetInternalBuffer());
    Bytes out(at, at + file.GetLenBytes());
    file.Close();
    return out;
}

TEST_F(PatchChunkTest, LoadErrorsAreShownOnceWithTheirOwnTextAndTheEngineIsRestored)
{
    NoDialogs dialogs;
    target->instrument->engineDialogs = &dialogs;
    BuildMulti(source->bank());
    Bytes corruptHeader = PlainImage(*source->instrument);
    // Changed after the image is complete, so the stored hash no longer fits the header.
    corruptHeader[60] ^= 0x40;
    struct Case {
        const char* name;
        Bytes image;
        // The complete list of expected texts: a message shown twice, or on top of another, fails
        // the comparison just as a missing one does. An empty list means that the load ends
        // without a message.
        std::vector<std::string> shown;
    } cases[] = {
        // The multi's chunk with a plain body where a structured one must stand.
        {"foreign chunk tree", ImageAroundTree(*source->instrument, Bytes{0x03, 0, 3, 0, 0, 0, 0, 0x73, 0}),
         {"unexpected data chunk (file corrupt)"}},
        // The multi's chunk written by a newer application.
        {"newer multi", ImageAroundTree(*source->instrument, Bytes{0x03, 0, 3, 0, 0, 0, 1, 0xFF, 0x7F}),
         {"future application version needed"}},
        {"no file-name table", ImageAroundTree(*source->instrument, Bytes{0x03, 0, 0, 0, 0, 0}, false),
         {"could not read"}},
        // Refused by the header checks, which report by code only.
        {"damaged header", corruptHeader, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // Hands the image straight to the loader, without setChunk. The checks after it matter as
        // much as the texts: a load that breaks off must still clear the loading flag and bring
        // both suspension counts back to 0.
        target->instrument->LoadPatchMemInt(c.image.data(), static_cast<int>(c.image.size()));
        EXPECT_EQ(messages, c.shown);
        EXPECT_FALSE(target->instrument->IsLoadingPatch());
        EXPECT_EQ(BBackgroundLoader::backgroundLoadingSuspended.load(), 0);
        EXPECT_EQ(target->instrument->suspendCount.load(), 0) << "the engine runs again";
    }
    target->instrument->engineDialogs = nullptr;
}

TEST_F(PatchChunkTest, DeclinedMissingSamplesLoadNothing)
{
    // Answers the question about missing samples with cancel and counts how often it is put. One
    // missing file must lead to one question, and since cancelling is the user's choice, no error
    // message may follow.
    struct Declining : BEngineDialogs {
        int CheckMissingSamples(const BFileName&, BMissingSamples&) override
        {
            ++asked;
            return kMissingCancel;
        }
        int asked = 0;
    } dialogs;
    target->instrument->engineDialogs = &dialogs;
    BuildMulti(source->bank());
    // A file the multi refers to that is not there: the user is asked about it.
    BFileName gone;
    gone.FromOSPathUnicode("/nonexistent-tessora-folder/Resources.otr", BFileName::kStylePosix);
    // Set before the image is taken, so that the image carries the reference to the absent file.
    source->bank().GetProgram(0)->uiInfo.resourceBaseFile = gone;
    const Bytes image = PlainImage(*source->instrument);
    target->instrument->LoadPatchMemInt(image.data(), static_cast<int>(image.size()));
    EXPECT_EQ(dialogs.asked, 1);
    EXPECT_EQ(OccupiedSlots(target->bank()), 0);
    EXPECT_TRUE(messages.empty());
    target->instrument->engineDialogs = nullptr;
}

TEST_F(PatchChunkTest, SetChunkFromAnotherThreadLoadsOnTheGuiThread)
{
    BuildMulti(source->bank());
    const Bytes chunk = Chunk(*source->instrument);
    InvokeInGuiThread::init();
    // std::launch::async forces a thread of its own; a deferred task would run only inside get().
    // The restore waits for the GUI thread, which is this one, so the loop below has to keep
    // handling queued calls. A plain get() would leave both threads waiting for each other.
    std::future<bool> restored = std::async(std::launch::async, [&] { return Restore(*target->instrument, chunk); });
    // This thread is the GUI thread: the load runs when it handles its queued calls.
    while (restored.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        InvokeInGuiThread::s_pSingleInstance->runAllEvents();
    EXPECT_TRUE(restored.get());
    // Comes after get(), when the restore has returned and queues nothing more.
    InvokeInGuiThread::deInit();
    ExpectSameMulti(source->bank(), target->bank());
}

class PresetReferenceTest : public PatchChunkTest {
protected:
    // Builds the chunk by which a host names a preset file: a header whose second word the caller
    // picks, then the reference record. The uuid is random, so it matches no stored preset; the
    // snapshot test still loads its file, which is therefore found by name.
    static Bytes Reference(std::uint32_t second, const std::string& file)
    {
        OV::GP::MemoryStream stream;
        EXPECT_TRUE(stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(256)));
        OV::AB::OVSChunkHeader header;
        header.second = second;
        header.write(stream);
        // The reference record: version 1, the file name in its stored form, the preset's uuid.
        stream.writeU32(OV::SOUND::AbsolutePresetReference::kVersion);
        OV::GP::FileName(boost::filesystem::path(file)).write(stream);
        OV::SOUND::ItemUuid::random().write(stream);
        const auto end = static_cast<std::size_t>(stream.getStorage()->getPos64());
        return Bytes(stream.getMemoryStorage().getData(), stream.getMemoryStorage().getData() + end);
    }
    static int SetReference(BInstrument& instrument, Bytes bytes)
    {
        OV::GP::MemoryStream stream;
        EXPECT_TRUE(stream.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size()));
        return instrument.setPresetChunkOVS(stream);
    }
    tessora::test::TempDir temp;
    // Initialised from temp, so it has to stay declared after it.
    const std::filesystem::path folder = temp.path();
};

TEST_F(PresetReferenceTest, SnapshotOfThePresetInstrumentLoadsBackThroughAReference)
{
    BuildMulti(source->bank());
    OV::GP::MemoryStream out;
    ASSERT_TRUE(out.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(4096)));
    // The first of three attempts. Two filled slots are refused, then a single instrument without
    // a file of its own; the call succeeds once that instrument has a file name.
    EXPECT_EQ(source->instrument->getPresetChunkOVS(out), OV::AB::IInstrument::kOVSFailure) << "two slots filled";
    source->instrument->IO_RemoveBank();
    AddInstrument(source->bank(), 3 * BEngine::kProgramsPerSlot, "Bass", {{24, 48}});
    EXPECT_EQ(source->instrument->getPresetChunkOVS(out), OV::AB::IInstrument::kOVSFailure) << "never saved";
    const std::filesystem::path instrumentFile = folder / "Bass.oti";
    // The content is just the word saved and no instrument, yet the snapshot below succeeds. The
    // stream closes with the statement, so the file is complete by then.
    std::ofstream(instrumentFile, std::ios::binary) << "saved";
    source->bank().GetProgram(3 * BEngine::kProgramsPerSlot)
        ->instrumentFileName.FromOSPathUnicode(instrumentFile.string().c_str(), BFileName::kStylePosix);
    ASSERT_EQ(source->instrument->getPresetChunkOVS(out), OV::AB::IInstrument::kOVSSuccess);
    const auto end = static_cast<std::size_t>(out.getStorage()->getPos64());
    // The file name without its ending comes back below as the snapshot's name.
    const std::filesystem::path file = folder / "Bass Preset.oqsn";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(out.getMemoryStorage().getData()),
                                                static_cast<std::streamsize>(end));

    // The instrument of slot 0 is the snapshot's own (same library, same name): only the
    // snapshot is loaded, which the host is told as a result other than a loaded patch.
    AddInstrument(target->bank(), 0, "Bass", {{0, 127}});
    // Must be cleared by the load. The instrument also sits in slot 0 here but in slot 3 of the
    // source, so the snapshot has to find it by something other than its slot.
    target->instrument->scriptMessage = "stale";
    EXPECT_EQ(SetReference(*target->instrument, Reference(1, file.string())), OV::AB::IInstrument::kOVSFailure);
    EXPECT_TRUE(target->instrument->scriptMessage.empty());
    EXPECT_TRUE(target->instrument->uiRefreshPending);
    ASSERT_EQ(OccupiedSlots(target->bank()), 1);
    const BProgram* bass = target->bank().GetProgram(0);
    ASSERT_NE(bass, nullptr);
    EXPECT_EQ(bass->snapshot.getSnapshotName(), "Bass Preset");
    EXPECT_EQ(bass->GetNumZones(), 1) << "the instrument itself stays";
}

TEST_F(PresetReferenceTest, BadReferencesAreRefused)
{
    AddInstrument(target->bank(), 0, "Kept", {{0, 127}});
    const std::filesystem::path junk = folder / "junk.otx";
    std::ofstream(junk, std::ios::binary) << "not a repository";
    // A reference that names a file replaces the multi with it: only the refusals before that
    // keep the multi.
    struct Case {
        // The cases follow the steps of reading a reference: a refused second header word, a good
        // header with no record after it, a record whose file is missing, and a file that is no
        // repository. The first two end before a file name is known, so they keep the multi.
        const char* name;
        Bytes bytes;
        int result;
        bool keepsMulti;
    } cases[] = {
        {"second header word 0", Reference(0, (folder / "none.otx").string()), OV::AB::IInstrument::kOVSWrongHeader,
         true},
        {"header only", Bytes{1, 0, 0, 0, 1, 0, 0, 0}, OV::AB::IInstrument::kOVSFailure, true},
        {"missing file", Reference(1, (folder / "none.otx").string()), OV::AB::IInstrument::kOVSFailure, false},
        {"file of another kind", Reference(1, junk.string()), OV::AB::IInstrument::kOVSFailure, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A round that replaced the multi can leave slot 0 empty, so the instrument is put back
        // for the next one. After a round that kept it, the slot is still taken and nothing is
        // added.
        if (target->bank().GetProgram(0) == nullptr)
            AddInstrument(target->bank(), 0, "Kept", {{0, 127}});
        EXPECT_EQ(SetReference(*target->instrument, c.bytes), c.result);
        if (c.keepsMulti) {
            ASSERT_NE(target->bank().GetProgram(0), nullptr) << "the multi is untouched";
            EXPECT_EQ(target->bank().GetProgram(0)->name, "Kept");
        }
    }
}

} // namespace
