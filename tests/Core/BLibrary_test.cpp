/*
 * Checks library lookup, paths stored relative to a library or the shared folder, paths into
 * container files and the hand-over of names to the sampler converter. Names are built from POSIX
 * text with posix() and compared as text, segments or path type. Tests that go through a library
 * identifier use RegistryTest, which points the static BLibrary::s_pLookupExact at a map the test
 * fills, and restores it afterwards. Many checks are on fallbacks: a conversion that cannot apply
 * hands back its input unchanged or an empty name.
 */
#include "Core/BLibrary.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "Core/BFile.h"
#include "Core/BOptions.h"
#include "Core/TConvert/SamplerObject.h"
#include "TestSupport.h"

namespace {

using Seg = BFileNameSegment;
using tessora::test::TempDir;

// Fixes the parse style to POSIX, whatever the platform's own style is. The leading slash takes
// segment 0, so in /x/lib.otx the container is segment 2.
BFileName posix(const std::string& text)
{
    BFileName name;
    name.FromOSPathUnicode(text.c_str(), BFileName::kStylePosix);
    return name;
}

std::string text(const BFileName& name)
{
    std::string out;
    name.ToString(out, BFileName::kStylePosix, false);
    return out;
}

class Library : public BLibrary {
public:
    Library(std::string name, BFileName base, std::uint32_t id = 0, BFileName file = BFileName())
        : m_name(std::move(name)), m_base(std::move(base)), m_id(id), m_file(std::move(file))
    {
    }
    std::string getName() const override { return m_name; }
    BFileName getBasePath() const override { return m_base; }
    std::uint32_t getLibraryID() const override { return m_id; }
    BFileName getLibraryFile() const override { return m_file; }

private:
    std::string m_name;
    BFileName m_base;
    std::uint32_t m_id;
    BFileName m_file;
};

// A registry keyed like the library list: (identifier, second key).
std::map<std::pair<std::uint32_t, std::uint32_t>, BLibrary*> g_registry;

BLibrary* lookupRegistry(std::uint32_t id, std::uint32_t key)
{
    const auto it = g_registry.find({id, key});
    return it == g_registry.end() ? nullptr : it->second;
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Emptied on both sides of a test: the map holds plain pointers to locals of the test
        // body, which are gone by the time TearDown runs.
        g_registry.clear();
        saved = BLibrary::s_pLookupExact;
        BLibrary::s_pLookupExact = &lookupRegistry;
    }
    void TearDown() override
    {
        BLibrary::s_pLookupExact = saved;
        g_registry.clear();
    }
    BLibrary::LookupExact saved = nullptr;
};

// Library lookup --------------------------------------------------------------------------------

TEST(LibraryStatus, FollowsIdentifierThenFile)
{
    EXPECT_EQ(Library("a", BFileName()).getStatus(), 0);
    EXPECT_EQ(Library("b", BFileName(), 0, posix("/lib/b.ovcnt")).getStatus(), 1);
    EXPECT_EQ(Library("c", BFileName(), 7, posix("/lib/c.ovcnt")).getStatus(), 2);
}

TEST_F(RegistryTest, FindLibraryExactThenThroughTheOlderLibraryTable)
{
    // Each row maps an old identifier to a current one, and one old identifier may have several
    // rows: 0x0020 became 200 and 201. Only the low 16 bits of the second key are compared, so
    // 0xABCD0020 below selects the 0x0020 rows.
    static constexpr BLibrary::LegacyRow rows[] = {
        {0x0010, "Old Pianos", 100},
        {0x0020, "Old Strings", 200},
        {0x0020, "Old Strings", 201},
        {0x0030, "Old Brass", 300},
    };
    const BLibrary::LegacyTable table{rows, std::size(rows)};
    Library exact("exact", BFileName(), 5), strings("strings", BFileName(), 201), legacy("legacy", BFileName(), 9);
    g_registry[{5, 0}] = &exact;
    g_registry[{201, 0}] = &strings;
    // The low half of this key is 0x0020 too, so the table would lead to the library registered as
    // 201; the exact pair has to be tried before it.
    g_registry[{9, 0x10020}] = &legacy;

    EXPECT_EQ(BLibrary::FindLibrary(5, 0, &lookupRegistry, table), &exact);
    EXPECT_EQ(BLibrary::FindLibrary(9, 0x10020, &lookupRegistry, table), &legacy) << "exact key first";
    // 200 is not registered; the second current library of old identifier 0x20 is.
    EXPECT_EQ(BLibrary::FindLibrary(77, 0xABCD0020, &lookupRegistry, table), &strings);
    EXPECT_EQ(BLibrary::FindLibrary(77, 0x0030, &lookupRegistry, table), nullptr);
    EXPECT_EQ(BLibrary::FindLibrary(77, 0x0040, &lookupRegistry, table), nullptr);
    EXPECT_EQ(BLibrary::FindLibrary(77, 0, &lookupRegistry, table), nullptr);

    Library strings200("strings200", BFileName(), 200);
    g_registry[{200, 0}] = &strings200;
    EXPECT_EQ(BLibrary::FindLibrary(77, 0x20, &lookupRegistry, table), &strings200) << "table order";

    EXPECT_EQ(BLibrary::FindLibrary(5, 0), &exact) << "through the installed lookup";
    BLibrary::s_pLookupExact = nullptr;
    EXPECT_EQ(BLibrary::FindLibrary(5, 0), nullptr);
}

// Content-relative paths ------------------------------------------------------------------------

TEST_F(RegistryTest, RelativeToALibraryAndBackAgain)
{
    TempDir dir;
    // L and M must exist on disk because the conversions refuse a missing base; N is never created
    // and serves as that case.
    std::filesystem::create_directories(dir / "L" / "Samples");
    std::filesystem::create_directories(dir / "M");
    const BFileName baseL = posix(dir.str() + "/L/");
    const BFileName baseM = posix(dir.str() + "/M/");
    const BFileName sample = posix(dir.str() + "/L/Samples/a.wav");

    BFileName relative;
    sample.AbsoluteToContentDirRelativeCD(baseL, relative, true);
    ASSERT_EQ(relative.NumSegments(), 3u);
    EXPECT_EQ(relative.GetSegment(0).GetKind(), Seg::kContent);
    EXPECT_EQ(relative.GetPathType(), BFileName::kPathContentRelative);
    EXPECT_EQ(relative.GetSegmentNameUnicode(1), "Samples");
    EXPECT_EQ(relative.GetSegmentNameUnicode(2), "a.wav");

    // Only the base has to exist: M has no Samples folder, yet the path resolves below it.
    // Swapping the base lets one stored path serve a library in another place.
    EXPECT_EQ(text(relative.ContentDirRelativeToAbsoluteCD(baseM)), dir.str() + "/M/Samples/a.wav");
    const BFileName missing = posix(dir.str() + "/N/");
    EXPECT_TRUE(relative.ContentDirRelativeToAbsoluteCD(missing).IsEqual(relative)) << "base does not exist";
    EXPECT_TRUE(relative.ContentDirRelativeToAbsoluteCD(BFileName()).IsEqual(relative));

    // The base itself becomes the marker alone.
    BFileName self;
    baseL.AbsoluteToContentDirRelativeCD(baseL, self, true);
    ASSERT_EQ(self.NumSegments(), 1u);
    EXPECT_EQ(self.GetSegment(0).GetKind(), Seg::kContent);

    // Paths that cannot be made relative come back unchanged.
    struct Case {
        const char* what;
        BFileName path;
        BFileName base;
    };
    // Every row must give back its own path. The second names the parent of L, so it has fewer
    // segments than the base; the third already starts with the marker and must not get another.
    const Case unchanged[] = {
        {"outside the base", posix(dir.str() + "/M/x.wav"), baseL},
        {"shorter than the base", posix(dir.str() + "/"), baseL},
        {"already relative", relative, baseL},
        {"missing base", sample, missing},
    };
    for (const Case& c : unchanged) {
        BFileName out;
        c.path.AbsoluteToContentDirRelativeCD(c.base, out, true);
        EXPECT_TRUE(out.IsEqual(c.path)) << c.what;
    }

    // Through the library list.
    Library lib("L", baseL, 42), other("M", baseM, 43);
    // The base now comes from the library found for the pair, so 42 leads to L and 43 to M. An
    // identifier with no entry, such as 99, leaves the name as it was in both directions.
    g_registry[{42, 0}] = &lib;
    g_registry[{43, 0}] = &other;
    const BFileName viaId = sample.AbsoluteToContentDirRelative(42, 0);
    EXPECT_TRUE(viaId.IsEqual(relative));
    EXPECT_EQ(text(viaId.ContentDirRelativeToAbsolute(43, 0)), dir.str() + "/M/Samples/a.wav");
    EXPECT_TRUE(viaId.ContentDirRelativeToAbsolute(99, 0).IsEqual(viaId)) << "library not installed";
    EXPECT_TRUE(sample.AbsoluteToContentDirRelative(99, 0).IsEqual(sample));
}

TEST(ContentPaths, ParentStepsNeverLeaveTheLibraryFolder)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "L" / "Samples");
    const BFileName base = posix(dir.str() + "/L/");
    // Builds the name segment by segment behind a content marker, so a real parent step and a
    // folder whose text is literally .. can both be expressed.
    auto stored = [](std::initializer_list<std::pair<std::int16_t, const char*>> segments) {
        BFileName name;
        name.AppendSegment(Seg(Seg::kContent, Seg::emptyName()));
        for (const auto& [kind, segmentName] : segments)
            name.AppendSegment(Seg(kind, Seg::Intern(segmentName)));
        return name;
    };
    // Count the depth from the library folder. The second path goes 1, 0, -1 and so leaves it,
    // though it starts inside; the last two use . and .. as plain names, so checking the segment
    // kind alone would let them through.
    const BFileName escapes[] = {
        stored({{Seg::kParent, ""}, {Seg::kFile, "passwd"}}),
        stored({{Seg::kFolder, "Samples"}, {Seg::kParent, ""}, {Seg::kParent, ""}, {Seg::kFile, "x"}}),
        stored({{Seg::kFolder, ".."}, {Seg::kFile, "x"}}),
        stored({{Seg::kFolder, "."}, {Seg::kFile, ".."}}),
    };
    for (const BFileName& path : escapes) {
        const BFileName resolved = path.ContentDirRelativeToAbsoluteCD(base);
        EXPECT_TRUE(resolved.IsEqual(path)) << text(resolved);
        EXPECT_EQ(resolved.GetPathType(), BFileName::kPathContentRelative);
    }
    // Steps that stay inside resolve.
    const BFileName inside = stored({{Seg::kFolder, "Samples"}, {Seg::kParent, ""}, {Seg::kFile, "a.wav"}});
    const BFileName resolved = inside.ContentDirRelativeToAbsoluteCD(base);
    EXPECT_EQ(resolved.GetPathType(), BFileName::kPathOrdinary);
    // Flatten changes the object it is called on, hence the copy. It folds Samples and the parent
    // step away, leaving L/a.wav.
    BFileName flat(resolved);
    flat.Flatten();
    EXPECT_EQ(text(flat), dir.str() + "/L/a.wav");
}

TEST(ContentPaths, FactoryRelativeOnlyInsideTheSharedFolder)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "shared" / "Orvane");
    tessora::test::ScopedEnv shared("TESSORA_SHARED_DIR", dir.str() + "/shared/Orvane");
    const BFileName sharedPath = BOptions::GetSharedAppDataPath();
    // With position 0, rfind can match only at the start, so this asks whether the path begins
    // with the temporary folder. Without the skip, the next step could create folders outside it.
    if (sharedPath.IsEmpty() || text(sharedPath).rfind(dir.str(), 0) != 0)
        GTEST_SKIP() << "the shared folder was fixed before this test: " << text(sharedPath);
    std::filesystem::create_directories(text(sharedPath));
    BFileName inside(sharedPath);
    inside.Concat(posix("Content/a.wav"));
    const BFileName factory = inside.AbsoluteToFactoryDirRelative();
    ASSERT_GT(factory.NumSegments(), 0u);
    EXPECT_EQ(factory.GetPathType(), BFileName::kPathFactoryRelative);
    EXPECT_TRUE(factory.FactoryDirRelativeToAbsolute().IsEqual(inside));

    const BFileName outside = posix("/elsewhere/a.wav");
    EXPECT_TRUE(outside.AbsoluteToFactoryDirRelative().IsEqual(outside)) << "not turned into a factory path";
}

// Container paths -------------------------------------------------------------------------------

TEST(ContainerPaths, MakeAndParse)
{
    BFileName path;
    // Joins both parts into one name in which lib.otx, segment 2, changes kind to kMonolith. That
    // kind marks where ParseMonolithPath splits the name again.
    ASSERT_TRUE(path.MakeMonolithPath(posix("/x/lib.otx"), posix("s/a.wav")));
    EXPECT_EQ(path.GetPathType(), BFileName::kPathInMonolith);
    EXPECT_EQ(path.GetSegment(2).GetKind(), Seg::kMonolith);

    BFileName container, inner;
    ASSERT_TRUE(path.ParseMonolithPath(container, inner));
    EXPECT_TRUE(container.IsEqual(posix("/x/lib.otx")));
    EXPECT_TRUE(container.IsFile());
    EXPECT_TRUE(inner.IsEqual(posix("s/a.wav")));

    BFileName gp;
    ASSERT_TRUE(gp.MakeGPMonolithPath(posix("/x/lib.otx"), BFileName("item", false)));
    EXPECT_EQ(gp.GetPathType(), BFileName::kPathInContainer);

    BFileName bare;
    ASSERT_TRUE(bare.MakeMonolithPath(posix("/x/lib.otx"), BFileName()));
    ASSERT_TRUE(bare.ParseMonolithPath(container, inner));
    EXPECT_TRUE(inner.IsEmpty());

    // Self-assignment through the outputs keeps the parts.
    BFileName same(path);
    // The output is also the source here, so both parts must be taken out before the container is
    // written.
    ASSERT_TRUE(same.ParseMonolithPath(same, inner));
    EXPECT_TRUE(same.IsEqual(posix("/x/lib.otx")));

    const BFileName notContainers[] = {BFileName(), posix("/x/a.wav")};
    for (const BFileName& name : notContainers) {
        container = posix("/stale");
        EXPECT_FALSE(name.ParseMonolithPath(container, inner));
        EXPECT_TRUE(container.IsEmpty());
        EXPECT_TRUE(name.GetPathInContainerFileOrDevice().IsEmpty());
    }
    EXPECT_FALSE(path.MakeMonolithPath(BFileName(), posix("a")));
}

TEST(ContainerPaths, DisplayFormsBackToMonolithSegments)
{
    BFileName path = posix("/x/<<<lib.OTX>>>/s/a.wav");
    BFileName zip = posix("/x/<<<lib.zip>>>/s/a.wav");
    // The extension decides, without regard to case: OTX is converted and loses its brackets,
    // while zip is left exactly as it was.
    EXPECT_TRUE(path.RestoreMonolithSegmentType());
    EXPECT_EQ(path.GetSegment(2).GetKind(), Seg::kMonolith);
    EXPECT_EQ(path.GetSegmentNameUnicode(2), "lib.OTX");
    EXPECT_FALSE(zip.RestoreMonolithSegmentType());
    EXPECT_EQ(zip.GetSegmentNameUnicode(2), "<<<lib.zip>>>");

    zip.ResolveManualMonolithPath();
    EXPECT_EQ(zip.GetSegment(2).GetKind(), Seg::kMonolith);
    EXPECT_EQ(zip.GetSegmentNameUnicode(2), "lib.zip");
    // Five characters cannot hold both three-character marks; stripping 3 + 3 from them would run
    // past the text.
    Seg tooShort(Seg::kFolder, Seg::Intern("<<>>>"));
    EXPECT_FALSE(tooShort.ResolveManualMonolithPath());
}

TEST(ContainerPaths, SampleCompanionFiles)
{
    BFileName inMonolith;
    ASSERT_TRUE(inMonolith.MakeMonolithPath(posix("/x/lib.otx"), posix("s/a.wav")));
    BFileName companion;
    // The companion lies in a __OV_SMPL_ADD__ folder beside the container, below a folder named
    // like the container, with the extension replaced. The container's segment has to turn from
    // kMonolith into kFolder, as the result is an ordinary path.
    companion.GetSampleCompanionFileName(inMonolith, "ana");
    EXPECT_EQ(text(companion), "/x/__OV_SMPL_ADD__/lib.otx/s/a.ana");
    EXPECT_EQ(companion.GetSegment(3).GetKind(), Seg::kFolder);

    companion.GetSampleCompanionFileName(posix("/y/b.wav"), "ana");
    EXPECT_EQ(text(companion), "/y/__OV_SMPL_ADD__/b.ana");

    BFileName inContainer;
    ASSERT_TRUE(inContainer.MakeGPMonolithPath(posix("/x/lib.otx"), BFileName("a.wav", false)));
    // Refusal shows as an empty result, so the name left in companion by the call before must not
    // survive.
    EXPECT_TRUE(companion.GetSampleCompanionFileName(inContainer, "ana").IsEmpty());
    EXPECT_TRUE(companion.GetSampleCompanionFileName(posix("/y/folder/"), "ana").IsEmpty());

    BFileName self = posix("/y/b.wav");
    self.GetSampleCompanionFileName(self, "ana");
    EXPECT_EQ(text(self), "/y/__OV_SMPL_ADD__/b.ana");
}

// Conversion library hand-over ------------------------------------------------------------------

TEST(ConversionHandOver, ConverterFolderAndRefusedExtensions)
{
    // A virtual path carries the whole converter object inside the name: both the path and the
    // number 17 have to survive the round trip.
    SamplerObject object;
    object.path = "/s/piano.gig";
    object.type = 17;
    BFileName virtualPath;
    virtualPath.FromCSamplerObject(object);
    EXPECT_EQ(virtualPath.GetPathType(), BFileName::kPathVirtual);
    SamplerObject out;
    ASSERT_TRUE(virtualPath.ConvertToCSamplerObj(out));
    EXPECT_EQ(out, object);

    ASSERT_TRUE(posix("/s/folder/").ConvertToCSamplerObj(out));
    EXPECT_EQ(out.type, SamplerObject::kTypeFolder);
    EXPECT_EQ(out.path, "/s/folder/");

    EXPECT_FALSE(posix("/s/a.wav").ConvertToCSamplerObj(out)) << "WAV is not converted";
    // A convertible extension reaches the library, which is not available here.
    EXPECT_FALSE(posix("/s/a.gig").ConvertToCSamplerObj(out));
}

} // namespace
