// The plain reader (MonolithBase) on hand-made container images in both byte orders. Every test
// here uses the plain reader, which reads the folder records on each lookup and backtracks over
// same-named folders.

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BFileType.h"
#include "Core/BPatchHeaderV42.h"
#include "Core/Monolith/BMonolith.h"
#include "Core/TConvert/TConvertWrapper.h"
#include "MonolithImage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace monolith_image;
using BMonolith::MonolithBase;
using tessora::test::TempDir;

// The plain reader with its folder walk reachable.
class PlainReader : public MonolithBase {
public:
    using MonolithBase::LocateEntryInt;
};

BFileName pathOf(const std::filesystem::path& p)
{
    BFileName name;
    name.FromOSPathUnicode(p.string().c_str(), BFileName::kStylePosix);
    return name;
}

// "A/B/c.wav" as a relative path of three segments; "" as the empty path.
BFileName inner(const std::string& text)
{
    BFileName path;
    path.FromOSPathUnicode(text.c_str(), BFileName::kStylePosix);
    return path;
}

const char* orderName(Order order)
{
    return order == kLittle ? "little-endian" : "big-endian";
}

class PlainReaderTest : public ::testing::Test {
protected:
    // Writes the image and opens it; the file stays open until the next call or the end.
    BFile& open(const Image& image, const std::string& name = "lib.otx")
    {
        file = std::make_unique<BFile>();
        const BFileName path = pathOf(WriteImage(dir, name, image));
        EXPECT_EQ(file->Open(path, false, false, 0), BFile::kOk);
        return *file;
    }

    TempDir dir;
    std::unique_ptr<BFile> file;
    PlainReader reader;
};

// One tree of every kind of item, one level of sub-folders deeper, and a folder of fixed entries.
Node sampleTree(std::uint16_t version)
{
    Node sample = Sample("kick.wav", "KICKDATA");
    sample.itemWord = 77;
    return Folder("", {Folder("Drums", {sample, Folder("Sub", {Generic("notes.txt", "hello")}, version)}, version),
                       Patch("song.oti", "PATCHBYTES"), Generic("readme", "R")},
                  version);
}

// Lookups ---------------------------------------------------------------------------------------

TEST_F(PlainReaderTest, LocatesItemsOfEveryKindInBothByteOrdersAndBothEntryForms)
{
    for (Order order : {kLittle, kBig}) {
        for (std::uint16_t version : {std::uint16_t{256}, std::uint16_t{273}, std::uint16_t{1}}) {
            for (const std::string& prefix : {std::string(), std::string(222, 'P')}) {
                SCOPED_TRACE(std::string(orderName(order)) + ", version " + std::to_string(version) + ", prefix " +
                             std::to_string(prefix.size()));
                const Image image = Build(sampleTree(version), order, prefix);
                BFile& container = open(image);
                const int root = static_cast<int>(prefix.size());

                int offset = root;
                ASSERT_TRUE(reader.LocateSample(container, inner("Drums/kick.wav"), offset));
                EXPECT_EQ(offset, static_cast<int>(image.data.at("Drums/kick.wav")));
                EXPECT_EQ(reader.GetSampleLength(), 8u);
                EXPECT_EQ(reader.GetSampleSecondValue(), 77u);

                offset = root; // names match ignoring ASCII case
                ASSERT_TRUE(reader.LocateSample(container, inner("DRUMS/Kick.WAV"), offset));
                EXPECT_EQ(offset, static_cast<int>(image.data.at("Drums/kick.wav")));

                offset = root;
                ASSERT_TRUE(reader.LocatePatch(container, inner("song.oti"), offset));
                EXPECT_EQ(offset, static_cast<int>(image.data.at("song.oti")));
                EXPECT_EQ(reader.GetPatchLength(), 10u);

                offset = root;
                ASSERT_TRUE(reader.LocateGeneric(container, inner("Drums/Sub/notes.txt"), offset));
                EXPECT_EQ(offset, static_cast<int>(image.data.at("Drums/Sub/notes.txt")));
                EXPECT_EQ(reader.GetGenericLength(), 5u);

                offset = root;
                ASSERT_TRUE(reader.LocateItem(container, inner("Drums/Sub"), offset));
                EXPECT_EQ(offset, static_cast<int>(image.records.at("Drums/Sub")));

                // Wrong kind of header: the magic check fails and the position stays at the record.
                offset = root;
                EXPECT_FALSE(reader.LocateSample(container, inner("readme"), offset));
                EXPECT_EQ(offset, static_cast<int>(image.records.at("readme")));

                for (const char* missing : {"Drums/snare.wav", "Nothing", "Drums/Sub/notes.txt/more", "readme/x",
                                            "Drums/kick.wav/x"}) {
                    offset = root;
                    EXPECT_FALSE(reader.LocateItem(container, inner(missing), offset)) << missing;
                }

                // No segments: the walk succeeds at a readable folder and leaves the position;
                // the item lookups refuse.
                offset = root;
                EXPECT_TRUE(reader.LocateEntryInt(container, BFileName(), offset));
                EXPECT_EQ(offset, root);
                for (int kind = 0; kind < 4; ++kind) {
                    offset = root;
                    const bool found = kind == 0   ? reader.LocateSample(container, BFileName(), offset)
                                       : kind == 1 ? reader.LocatePatch(container, BFileName(), offset)
                                       : kind == 2 ? reader.LocateGeneric(container, BFileName(), offset)
                                                   : reader.LocateItem(container, BFileName(), offset);
                    EXPECT_FALSE(found) << kind;
                }
            }
        }
    }
}

TEST_F(PlainReaderTest, LargeFoldersOfVariableEntriesAreReadWhole)
{
    // Entries of many reads ahead, one name longer than any read ahead, the folder asked for last.
    std::vector<Node> items;
    for (int i = 0; i < 700; ++i)
        items.push_back(Sample("sample " + std::to_string(i) + ".wav", std::string(1 + i % 5, 'd')));
    const std::string longName = std::string(3000, 'L') + ".wav";
    items.insert(items.begin() + 350, Sample(longName, "LONG"));
    items.push_back(Folder("Deeper", {Sample("end.wav", "E")}));
    for (Order order : {kLittle, kBig}) {
        SCOPED_TRACE(orderName(order));
        const Image image = Build(Folder("", {Folder("Big", items), Generic("after", "A")}), order);
        BFile& container = open(image);
        for (const std::string& name : {std::string("sample 0.wav"), std::string("sample 349.wav"), longName,
                                        std::string("sample 699.wav")}) {
            int offset = 0;
            ASSERT_TRUE(reader.LocateSample(container, inner("Big/" + name), offset)) << name.size();
            EXPECT_EQ(offset, static_cast<int>(image.data.at("Big/" + name)));
        }
        int offset = 0;
        ASSERT_TRUE(reader.LocateSample(container, inner("Big/Deeper/end.wav"), offset));
        EXPECT_EQ(offset, static_cast<int>(image.data.at("Big/Deeper/end.wav")));
        offset = 0;
        EXPECT_FALSE(reader.LocateSample(container, inner("Big/sample 700.wav"), offset));

        MonolithBase::FolderEntryList list;
        int position = 0;
        ASSERT_TRUE(reader.GetFolderContent(container, inner("Big"), list, position, false));
        ASSERT_EQ(list.size(), items.size());
        EXPECT_EQ(list[350]->name, longName);
        EXPECT_EQ(list[700]->dataLength, 5u); // sample 699
        EXPECT_EQ(list[list.size() - 1]->name, "Deeper");
    }
}

TEST_F(PlainReaderTest, APathWithAConverterIsWalkedAsNoSegments)
{
    SamplerObject object;
    object.type = 7;
    object.path = "/x/bank.gig";
    BFileName converted;
    converted.SetConverter(new TConvertWrapperImpl(object));
    ASSERT_EQ(converted.NumSegments(), 0u);
    for (Order order : {kLittle, kBig}) {
        const Image image = Build(sampleTree(273), order, "PREFIX");
        BFile& container = open(image);
        int offset = 6;
        EXPECT_TRUE(reader.LocateEntryInt(container, converted, offset));
        EXPECT_EQ(offset, 6);
        offset = 6;
        EXPECT_TRUE(reader.LocateItem(container, converted, offset)) << "a converter path names the start folder";
        EXPECT_EQ(offset, 6);
        offset = 6;
        EXPECT_FALSE(reader.LocateSample(container, converted, offset)) << "a folder record is no sample header";
        MonolithBase::FolderEntryList list;
        offset = 6;
        EXPECT_TRUE(reader.GetFolderContent(container, converted, list, offset, false));
        EXPECT_EQ(list.size(), 3u);
    }
}

TEST_F(PlainReaderTest, BacktracksOverSameNamedFoldersAndTakesTheFirstOfSameNamedEntries)
{
    for (Order order : {kLittle, kBig}) {
        for (std::uint16_t version : {std::uint16_t{256}, std::uint16_t{273}}) {
            SCOPED_TRACE(std::string(orderName(order)) + ", version " + std::to_string(version));
            const Image image = Build(Folder("",
                                             {Folder("Set", {Generic("other", "1")}, version),
                                              Folder("SET", {Generic("target", "22")}, version),
                                              Generic("dup", "first"), Generic("DUP", "second")},
                                             version),
                                      order);
            BFile& container = open(image);
            int offset = 0;
            ASSERT_TRUE(reader.LocateGeneric(container, inner("set/target"), offset));
            EXPECT_EQ(offset, static_cast<int>(image.data.at("SET/target")));
            offset = 0;
            ASSERT_TRUE(reader.LocateGeneric(container, inner("Dup"), offset));
            EXPECT_EQ(offset, static_cast<int>(image.data.at("dup")));
            offset = 0;
            EXPECT_TRUE(reader.LocateItem(container, inner("Set"), offset));
            EXPECT_EQ(offset, static_cast<int>(image.records.at("Set")));
        }
    }
}

TEST_F(PlainReaderTest, FixedEntryNamesIgnoreOnlyAsciiCase)
{
    // Mac Roman 0x8A is a-umlaut, 0x80 its capital.
    const Image image = Build(Folder("", {Generic("\x8A" "b.txt", "x")}, 256));
    BFile& container = open(image);
    int offset = 0;
    EXPECT_TRUE(reader.LocateGeneric(container, inner("\xC3\xA4" "B.TXT"), offset));
    offset = 0;
    EXPECT_FALSE(reader.LocateGeneric(container, inner("\xC3\x84" "b.txt"), offset));
    // A name the code page cannot hold matches nothing, not even the text of a failed conversion.
    const Image unshowable = Build(Folder("", {Generic("--- cannot display ---", "x")}, 256));
    BFile& other = open(unshowable, "other.otx");
    offset = 0;
    EXPECT_FALSE(reader.LocateGeneric(other, inner("\xE4\xB8\xAD"), offset));

    // Variable entries compare full Unicode case.
    const Image variable = Build(Folder("", {Generic("\xC3\xA4" "b.txt", "x")}, 273));
    BFile& third = open(variable, "third.otx");
    offset = 0;
    EXPECT_TRUE(reader.LocateGeneric(third, inner("\xC3\x84" "B.txt"), offset));
}

TEST_F(PlainReaderTest, SamplePositionsAreStoredMaskedAndOthersPlain)
{
    for (std::uint16_t version : {std::uint16_t{256}, std::uint16_t{273}}) {
        Image image = Build(Folder("", {Sample("a.wav", "abcd"), Generic("g", "x")}, version), kBig);
        const std::uint32_t field = image.entries.at("a.wav") + (version == 256 ? 129u : 2u);
        EXPECT_EQ(image.GetU32(field), image.records.at("a.wav") ^ kMonolithSamplePositionMask);
        EXPECT_EQ(image.GetU32(image.entries.at("g") + (version == 256 ? 129u : 2u)), image.records.at("g"));
        {
            BFile& container = open(image);
            int offset = 0;
            EXPECT_TRUE(reader.LocateSample(container, inner("a.wav"), offset));
        }
        image.PutU32(field, image.records.at("a.wav")); // stored unmasked: the reader looks elsewhere
        BFile& container = open(image);
        int offset = 0;
        EXPECT_FALSE(reader.LocateSample(container, inner("a.wav"), offset)) << version;
    }
}

TEST_F(PlainReaderTest, UnreadableRecordsFailEveryLookupThroughThem)
{
    struct Case {
        const char* what;
        void (*breakIt)(Image&);
        const char* path;
    };
    const Case cases[] = {
        {"folder version 274", [](Image& i) { i.PutU16(i.folders.at("Drums") + kFolderVersionOffset, 274); },
         "Drums/kick.wav"},
        {"empty folder", [](Image& i) { i.PutU32(i.folders.at("Drums") + kFolderCountOffset, 0); }, "Drums/kick.wav"},
        {"empty root", [](Image& i) { i.PutU32(kFolderCountOffset, 0); }, ""},
        {"bad folder magic", [](Image& i) { i.PutU32(i.folders.at("Drums"), 0x12345678); }, "Drums/kick.wav"},
        {"sample version 274", [](Image& i) { i.PutU16(i.records.at("Drums/kick.wav") + 4, 274); }, "Drums/kick.wav"},
        {"truncated entries", [](Image& i) { i.bytes.resize(i.folders.at("Drums") + kFolderHeaderSize + 3); },
         "Drums/kick.wav"},
    };
    for (Order order : {kLittle, kBig}) {
        for (std::uint16_t version : {std::uint16_t{256}, std::uint16_t{273}}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.what) + ", " + orderName(order) + ", version " + std::to_string(version));
                Image image = Build(sampleTree(version), order);
                c.breakIt(image);
                BFile& container = open(image);
                int offset = 0;
                if (*c.path)
                    EXPECT_FALSE(reader.LocateSample(container, inner(c.path), offset));
                else
                    EXPECT_FALSE(reader.LocateEntryInt(container, BFileName(), offset));
            }
        }
    }
}

TEST_F(PlainReaderTest, ItemHeaderVersionDecidesHowTheLibraryIdIsRead)
{
    Node old = Generic("old", "x");
    old.version = 272;
    old.libraryId = 1234;
    Node current = Generic("new", "x");
    current.libraryId = 1234;
    for (Order order : {kLittle, kBig}) {
        BFile& container = open(Build(Folder("", {old, current}), order));
        int offset = 0;
        ASSERT_TRUE(reader.LocateGeneric(container, inner("old"), offset));
        EXPECT_EQ(BMonolith::Entry::FromBytes(reader.GetGeneric()).getLibraryID(), 0x1234u);
        offset = 0;
        ASSERT_TRUE(reader.LocateGeneric(container, inner("new"), offset));
        EXPECT_EQ(BMonolith::Entry::FromBytes(reader.GetGeneric()).getLibraryID(), 1234u);
    }
}

// Listing ---------------------------------------------------------------------------------------

TEST_F(PlainReaderTest, ListsFoldersWithNamesKindsPositionsAndSampleLengths)
{
    for (Order order : {kLittle, kBig}) {
        for (std::uint16_t version : {std::uint16_t{256}, std::uint16_t{273}}) {
            SCOPED_TRACE(std::string(orderName(order)) + ", version " + std::to_string(version));
            const std::string name = version == 256 ? "Kl\x8Ang.wav" : "Kl\xC3\xA4ng.wav";
            const Image image =
                Build(Folder("", {Folder("Drums", {Sample(name, "123456"), Generic("notes", "hello"),
                                                   Folder("Sub", {Patch("p.oti", "x")}, version)},
                                         version, 4)},
                             version),
                      order, "HDR");
            BFile& container = open(image);

            MonolithBase::FolderEntryList list;
            int position = 3;
            std::uint32_t flags = 99;
            ASSERT_TRUE(reader.GetFolderContent(container, inner("drums"), list, position, true, &flags));
            EXPECT_EQ(position, static_cast<int>(image.folders.at("Drums")));
            EXPECT_EQ(flags, 4u);
            ASSERT_EQ(list.size(), 3u);
            EXPECT_EQ(list[0]->name, "Kl\xC3\xA4ng.wav");
            EXPECT_EQ(list[0]->kind, MonolithBase::kKindSample);
            EXPECT_EQ(list[0]->position, image.records.at("Drums/" + name));
            EXPECT_EQ(list[0]->dataLength, 6u);
            EXPECT_EQ(list[1]->name, "notes");
            EXPECT_EQ(list[1]->kind, MonolithBase::kKindGeneric);
            EXPECT_EQ(list[1]->dataLength, 0u);
            EXPECT_EQ(list[2]->name, "Sub");
            EXPECT_EQ(list[2]->kind, MonolithBase::kKindFolder);
            EXPECT_EQ(list[2]->position, image.folders.at("Drums/Sub"));

            // The root itself, appended behind what the list holds.
            position = 3;
            ASSERT_TRUE(reader.GetFolderContent(container, BFileName(), list, position, false));
            ASSERT_EQ(list.size(), 4u);
            EXPECT_EQ(list[3]->name, "Drums");

            MonolithBase::FolderEntryList none;
            position = 3;
            EXPECT_FALSE(reader.GetFolderContent(container, inner("Drums/notes"), none, position, false));
            position = 3;
            EXPECT_FALSE(reader.GetFolderContent(container, inner("Missing"), none, position, false));
            EXPECT_TRUE(none.empty());
        }
    }
}

TEST_F(PlainReaderTest, RejectFlagRefusesOnlyFlaggedFoldersOfVariableEntries)
{
    struct Case {
        std::uint16_t version;
        std::uint32_t flags;
        bool reject;
        bool listed;
    };
    const Case cases[] = {
        {273, 1, true, false}, {273, 1, false, true}, {273, 2, true, true},
        {256, 1, true, true},  {256, 1, false, true}, {1, 3, true, false},
    };
    for (Order order : {kLittle, kBig}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(orderName(order)) + ", version " + std::to_string(c.version) + ", flags " +
                         std::to_string(c.flags) + (c.reject ? ", reject" : ""));
            BFile& container = open(Build(Folder("", {Sample("a.wav", "abc")}, c.version, c.flags), order));
            MonolithBase::FolderEntryList list;
            int position = 0;
            std::uint32_t flags = 0;
            EXPECT_EQ(reader.GetFolderContent(container, BFileName(), list, position, c.reject, &flags), c.listed);
            EXPECT_EQ(flags, c.flags) << "the flags are given even when the folder is refused";
            EXPECT_EQ(list.size(), c.listed ? 1u : 0u);
        }
    }
}

TEST_F(PlainReaderTest, FindsTheFirstItemOfAKind)
{
    for (Order order : {kLittle, kBig}) {
        for (std::uint16_t version : {std::uint16_t{256}, std::uint16_t{273}}) {
            const Image image = Build(
                Folder("", {Folder("Samples", {Sample("x.wav", "x")}), Sample("a.wav", "a"), Patch("Pi\xC3\xB1" "a", "p1"),
                            Patch("b", "p2")},
                       version),
                order);
            BFile& container = open(image);
            std::string name;
            int position = 0;
            ASSERT_TRUE(MonolithBase::LocateFirstItem(container, MonolithBase::kKindPatch, name, position));
            EXPECT_EQ(position, static_cast<int>(image.records.at("Pi\xC3\xB1" "a")));
            if (version != 256) {
                EXPECT_EQ(name, "Pi\xC3\xB1" "a");
            }
            position = 0;
            ASSERT_TRUE(MonolithBase::LocateFirstItem(container, MonolithBase::kKindSample, name, position));
            EXPECT_EQ(position, static_cast<int>(image.records.at("a.wav")));
            EXPECT_EQ(name, "a.wav");
            position = 0;
            EXPECT_FALSE(MonolithBase::LocateFirstItem(container, MonolithBase::kKindGeneric, name, position));
        }
    }
    // Fixed entries: the name comes from the code page.
    const Image fixed = Build(Folder("", {Patch("Pi\x96" "a", "p")}, 256));
    BFile& container = open(fixed);
    std::string name;
    int position = 0;
    ASSERT_TRUE(MonolithBase::LocateFirstItem(container, MonolithBase::kKindPatch, name, position));
    EXPECT_EQ(name, "Pi\xC3\xB1" "a");
}

// Bad input -------------------------------------------------------------------------------------

TEST_F(PlainReaderTest, EntriesLeadingBackToAnAncestorEndTheWalk)
{
    for (Order order : {kLittle, kBig}) {
        for (std::uint16_t version : {std::uint16_t{256}, std::uint16_t{273}}) {
            // "Loop" leads back to the root, "Self" to its own folder.
            const Image image = Build(Folder("", {Folder("A", {Link("Self", "A"), Link("Loop", "")}, version),
                                                  Generic("x", "1")},
                                             version),
                                      order);
            BFile& container = open(image);
            std::string path = "A";
            for (int i = 0; i < 500; ++i)
                path += i % 2 ? "/Loop/A" : "/Self";
            for (const std::string& p : {path + "/x", std::string("A/Loop/x"), std::string("A/Self/Self")}) {
                int offset = 0;
                EXPECT_FALSE(reader.LocateItem(container, inner(p), offset)) << p.substr(0, 20);
            }
            // The reader is still usable.
            int offset = 0;
            EXPECT_TRUE(reader.LocateItem(container, inner("A/Self"), offset));
            EXPECT_EQ(offset, static_cast<int>(image.folders.at("A")));
        }
    }
}

TEST_F(PlainReaderTest, ManySameNamedFoldersSharingTheirContentAreWalkedOnce)
{
    // Each level holds eight entries "L" that all lead to the same next folder: tried one by one
    // without remembering, a missing item twenty levels down would take 8^20 walks.
    constexpr int kLevels = 20;
    Node deepest = Folder("L", {Generic("end", "e")});
    std::string path;
    for (int i = 0; i < kLevels; ++i)
        path += "L/";
    for (int level = kLevels - 1; level > 0; --level) {
        std::string target;
        for (int k = 0; k <= level; ++k)
            target += k ? "/L" : "L";
        std::vector<Node> children{deepest};
        for (int k = 0; k < 7; ++k)
            children.push_back(Link("L", target));
        deepest = Folder("L", std::move(children));
    }
    for (Order order : {kLittle, kBig}) {
        BFile& container = open(Build(Folder("", {deepest}), order));
        int offset = 0;
        EXPECT_FALSE(reader.LocateItem(container, inner(path + "missing"), offset));
        offset = 0;
        EXPECT_TRUE(reader.LocateItem(container, inner(path + "end"), offset));
    }
}

TEST_F(PlainReaderTest, WalksAtMostSixtyFourFolderLevels)
{
    auto chain = [](int depth) {
        Node node = Folder("F", {Generic("end", "e")});
        for (int i = 1; i < depth; ++i)
            node = Folder("F", {node});
        return Folder("", {node});
    };
    auto pathOfDepth = [](int depth) {
        std::string path;
        for (int i = 0; i < depth; ++i)
            path += "F/";
        return path + "end";
    };
    BFile& container = open(Build(chain(63)));
    int offset = 0;
    EXPECT_TRUE(reader.LocateItem(container, inner(pathOfDepth(63)), offset));
    BFile& deep = open(Build(chain(64)), "deep.otx");
    offset = 0;
    EXPECT_FALSE(reader.LocateItem(deep, inner(pathOfDepth(64)), offset));
}

TEST_F(PlainReaderTest, RefusesEntriesAndCountsTheDataCannotHold)
{
    struct Case {
        const char* what;
        std::uint16_t version;
        void (*breakIt)(Image&);
    };
    const Case cases[] = {
        {"variable entry length 0", 273, [](Image& i) { i.PutU16(i.entries.at("a"), 0); }},
        // One entry only, so that nothing read out of step behind it can fail the folder instead.
        {"variable entry length 8", 273,
         [](Image& i) {
             i.PutU16(i.entries.at("a"), 8);
             i.PutU32(kFolderCountOffset, 1);
         }},
        {"variable entry length 9", 273,
         [](Image& i) {
             i.PutU16(i.entries.at("a"), 9);
             i.PutU32(kFolderCountOffset, 1);
         }},
        {"variable name beyond the data", 273, [](Image& i) { i.PutU16(i.entries.at("b"), 60000); }},
        {"variable count beyond the data", 273, [](Image& i) { i.PutU32(kFolderCountOffset, 0x7FFFFFFF); }},
        {"fixed count beyond the data", 256, [](Image& i) { i.PutU32(kFolderCountOffset, 0xFFFFFFFF); }},
        {"fixed count one too many", 256, [](Image& i) { i.PutU32(kFolderCountOffset, 3); }},
        {"fixed name without NUL", 256,
         [](Image& i) {
             for (std::size_t k = 0; k < kFixedNameSize; ++k)
                 i.bytes[i.entries.at("a") + k] = 'a';
         }},
    };
    for (Order order : {kLittle, kBig}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + orderName(order));
            // Nothing follows the root's entries, so every byte they claim beyond them is missing.
            Image image(order);
            image.AppendFolderHeader(c.version, 2);
            if (c.version == 256) {
                image.entries["a"] = image.AppendFixedEntry("a", 0, 4);
                image.entries["b"] = image.AppendFixedEntry("b", 0, 4);
            } else {
                image.entries["a"] = image.AppendVariableEntry("a", 0, 4);
                image.entries["b"] = image.AppendVariableEntry("b", 0, 4);
            }
            {
                BFile& container = open(image);
                int offset = 0;
                ASSERT_TRUE(reader.LocateItem(container, inner("b"), offset)) << "the intact image reads";
            }
            c.breakIt(image);
            BFile& container = open(image);
            int offset = 0;
            EXPECT_FALSE(reader.LocateItem(container, inner("b"), offset));
            offset = 0;
            EXPECT_FALSE(reader.LocateItem(container, inner(std::string(kFixedNameSize, 'a')), offset));
            MonolithBase::FolderEntryList list;
            offset = 0;
            EXPECT_FALSE(reader.GetFolderContent(container, BFileName(), list, offset, false));
            EXPECT_TRUE(list.empty());
            std::string name;
            offset = 0;
            EXPECT_FALSE(MonolithBase::LocateFirstItem(container, MonolithBase::kKindGeneric, name, offset));
        }
    }
}

TEST_F(PlainReaderTest, ReadersOnSeveralThreadsShareNothing)
{
    const Image image = Build(sampleTree(273), kBig);
    const Image fixed = Build(sampleTree(256), kLittle);
    const BFileName paths[] = {pathOf(WriteImage(dir, "a.otx", image)), pathOf(WriteImage(dir, "b.otx", fixed))};
    const std::uint32_t expected[] = {image.data.at("Drums/Sub/notes.txt"), fixed.data.at("Drums/Sub/notes.txt")};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            PlainReader own;
            BFile container;
            const int which = t % 2;
            if (container.Open(paths[which], false, false, 0) != BFile::kOk) {
                ++failures;
                return;
            }
            for (int i = 0; i < 200; ++i) {
                int offset = 0;
                if (!own.LocateGeneric(container, inner("drums/sub/NOTES.txt"), offset) ||
                    offset != static_cast<int>(expected[which]))
                    ++failures;
                MonolithBase::FolderEntryList list;
                offset = 0;
                if (!own.GetFolderContent(container, inner("Drums"), list, offset, true) || list.size() != 2)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

// Through BFile ---------------------------------------------------------------------------------

TEST_F(PlainReaderTest, FilesInsideAContainerOpenAndReadTheirBytes)
{
    ASSERT_EQ(BMonolith::MonolithLocator::s_pLocatorFactory, &MonolithBase::factory)
        << "BFile uses the plain reader here";
    for (Order order : {kLittle, kBig}) {
        Node sample = Sample("Kick.wav", "RIFF-sample-bytes");
        sample.itemWord = 5;
        const Image image = Build(Folder("", {Folder("Drums", {sample}), Generic("notes.txt", "some text")}), order);
        const BFileName container = pathOf(WriteImage(dir, "lib.otx", image));

        BFileName item;
        ASSERT_TRUE(item.MakeMonolithPath(container, inner("Drums/kick.wav")));
        ASSERT_EQ(item.GetPathType(), BFileName::kPathInMonolith);
        BFile file;
        std::int64_t length = -1;
        int second = -1;
        ASSERT_EQ(file.Open(item, false, false, BFileType::kReadOnly, &length, &second), BFile::kOk);
        EXPECT_EQ(length, 17);
        EXPECT_EQ(second, 5);
        std::string bytes(17, '\0');
        ASSERT_EQ(file.Read(bytes.data(), 17), 17);
        EXPECT_EQ(bytes, "RIFF-sample-bytes");
        file.Close();

        BFileName text;
        ASSERT_TRUE(text.MakeMonolithPath(container, inner("notes.txt")));
        BFile other;
        ASSERT_EQ(other.Open(text, false, false, 0, &length, nullptr), BFile::kOk);
        EXPECT_EQ(length, 9);
        std::string textBytes(9, '\0');
        ASSERT_EQ(other.Read(textBytes.data(), 9), 9);
        EXPECT_EQ(textBytes, "some text");

        BFileName missing;
        ASSERT_TRUE(missing.MakeMonolithPath(container, inner("Drums/snare.wav")));
        BFile none;
        EXPECT_EQ(none.Open(missing, false, false, 0, &length, nullptr), BFile::kNotFound);
    }
}

} // namespace
