#include "Core/BFileType.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/BFile.h"
#include "Core/TConvert/SamplerObject.h"
#include "TestSupport.h"

namespace {

using BFileType::Code;
using tessora::test::TempDir;

BFileName pathOf(const std::filesystem::path& p)
{
    BFileName name;
    name.FromOSPathUnicode(p.string().c_str(), BFileName::kStylePosix);
    return name;
}

std::string le32(std::uint32_t v)
{
    std::string out;
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(v >> (8 * i));
    return out;
}

std::string be32(std::uint32_t v)
{
    std::string out;
    for (int i = 3; i >= 0; --i)
        out += static_cast<char>(v >> (8 * i));
    return out;
}

TEST(FileType, ClassifiesByExtension)
{
    struct Case {
        const char* name;
        bool sample, streaming, recycle, picture, container;
    };
    const Case cases[] = {
        {"/s/C3.wav", true, true, false, false, false},  {"/s/C3.rcy", true, false, true, false, false},
        {"/s/C3.AIFF", true, true, false, false, false}, {"/s/a.sd2", true, false, false, false, false},
        {"/s/a.rx2", true, false, true, false, false},   {"/s/a.png", false, false, false, true, false},
        {"/s/lib.otx", false, false, false, false, true}, {"/s/a.mp3", false, false, false, false, false},
        {"/s/wav", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        BFileName name;
        name.FromOSPathUnicode(c.name, BFileName::kStylePosix);
        EXPECT_EQ(BFile::FileIsSample(name, false, 0, false), c.sample) << c.name;
        EXPECT_EQ(BFile::FileIsStreamingCapable(name, false, 0), c.streaming) << c.name;
        EXPECT_EQ(BFile::FileIsRecycle(name, false, 0), c.recycle) << c.name;
        EXPECT_EQ(BFile::FileIsPicture(name, false, 0), c.picture) << c.name;
        EXPECT_EQ(BFile::FileLooksLikeContainer(name, false, false, 0), c.container) << c.name;
    }
}

TEST(FileType, PatchFlagsWidenTheSet)
{
    auto named = [](const char* text) {
        BFileName name;
        name.FromOSPathUnicode(text, BFileName::kStylePosix);
        return name;
    };
    EXPECT_FALSE(BFile::FileIsKettlorPatch(named("/p/Kit.kit"), false, 0, false, false));
    EXPECT_TRUE(BFile::FileIsKettlorPatch(named("/p/Kit.kit"), false, 0, false, true));
    EXPECT_TRUE(BFile::FileIsKettlorPatch(named("/p/Kit.okkt"), false, 0, false, false));
    EXPECT_FALSE(BFile::FileIsKettlorPatch(named("/p/Cell.cl3"), false, 0, false, false));
    EXPECT_TRUE(BFile::FileIsKettlorPatch(named("/p/Cell.cl3"), false, 0, true, false));

    EXPECT_FALSE(BFile::FileIsTessoraPatch(named("/p/Group.otg"), false, 0, false));
    EXPECT_TRUE(BFile::FileIsTessoraPatch(named("/p/Group.otg"), false, 0, true));
    EXPECT_TRUE(BFile::FileIsTessoraPatch(named("/p/Multi.otm"), false, 0, false));
    EXPECT_FALSE(BFile::FileLooksLikeContainer(named("/p/Piano.oti"), false, false, 0));
    EXPECT_TRUE(BFile::FileLooksLikeContainer(named("/p/Piano.oti"), true, false, 0));
}

TEST(FileType, VirtualExtensionFromTypeCodes)
{
    TempDir dir;
    struct Case {
        const char* file;
        unsigned typeCode;
        const char* expected;
    };
    const Case cases[] = {
        {"Readme.TXT", 0, "TXT"},        // known: the type code is not consulted
        {"Readme.TXT", Code("WAVE"), "TXT"},
        {"Readme.log", 0, "LOG"},        // no Finder type stored: the own extension
        {"Piano", Code("OvTI"), "OTI"},
        {"Kit.xyz", Code("WAVE"), "WAV"},
        {"Kit.xyz", Code("????"), "XYZ"},
        {"Snd", Code("Ok4P"), "OKFX"},
        {"Other", Code("abcd"), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BFile::GetVirtExtension(pathOf(dir / c.file), c.typeCode), c.expected) << c.file;

    // Inside a container type codes never count.
    BFileName item;
    ASSERT_TRUE(item.MakeGPMonolithPath(pathOf(dir / "lib.otx"), BFileName("Piano", false)));
    EXPECT_EQ(BFile::GetVirtExtension(item, Code("OvTI")), "");

    std::string ext = "KEEP";
    BFile::MapTypeIDToVirtExtension(Code("zzzz"), ext);
    EXPECT_EQ(ext, "KEEP");
    BFile::MapTypeIDToVirtExtension(Code("OvTS"), ext);
    EXPECT_EQ(ext, "OQS");
    // The virtual extension decides the classification when asked for.
    EXPECT_TRUE(BFile::FileIsTessoraPatch(pathOf(dir / "Piano"), true, Code("OvTI"), false));
    EXPECT_FALSE(BFile::FileIsTessoraPatch(pathOf(dir / "Piano"), false, Code("OvTI"), false));
}

TEST(FileType, ChunkBasedDetection)
{
    TempDir dir;
    const std::string acid = "RIFF" + le32(4 + 8 + 4 + 8 + 2) + "WAVE" + "fmt " + le32(4) + "abcd" + "strc" +
                             le32(2) + "zz";
    const std::string plainWav = "RIFF" + le32(4 + 8 + 4) + "WAVE" + "fmt " + le32(4) + "abcd";
    // An odd-sized chunk with its pad byte before "trns".
    const std::string appleLoop = "FORM" + be32(4 + 8 + 3 + 1 + 8 + 2) + "AIFF" + "COMM" + be32(3) +
                                  std::string("abc\0", 4) + "trns" + be32(2) + "zz";
    const std::string notForm = "JUNK" + be32(4) + "AIFF" + "trns" + be32(2) + "zz";
    dir.write("acid.wav", acid);
    dir.write("plain.wav", plainWav);
    dir.write("Loop.aif", appleLoop);
    dir.write("Junk.aif", notForm);

    EXPECT_TRUE(BFile::FileIsAcidizedWAV(pathOf(dir / "acid.wav")));
    EXPECT_FALSE(BFile::FileIsAcidizedWAV(pathOf(dir / "plain.wav")));
    EXPECT_TRUE(BFile::FileIsSample(pathOf(dir / "acid.wav"), false, 0, false));
    EXPECT_FALSE(BFile::FileIsSample(pathOf(dir / "acid.wav"), false, 0, true)) << "slice-enhanced excluded";
    EXPECT_TRUE(BFile::FileIsSample(pathOf(dir / "plain.wav"), false, 0, true));

    EXPECT_TRUE(BFile::FileIsAppleLoop(pathOf(dir / "Loop.aif")));
    EXPECT_TRUE(BFile::FileIsSliceEnhanced(pathOf(dir / "Loop.aif"), false));
    EXPECT_FALSE(BFile::FileIsAppleLoop(pathOf(dir / "Junk.aif")));
    EXPECT_FALSE(BFile::FileIsAppleLoop(pathOf(dir / "missing.aif")));
    EXPECT_FALSE(BFile::FileIsAppleLoop(BFileName()));
}

TEST(FileType, RecognisesLM4ByItsTextPrefix)
{
    TempDir dir;
    dir.write("a.lm4", "vst samples, more text");
    dir.write("b.lm4", "vst samples");
    dir.write("c.lm4", "VST samples, more text");
    EXPECT_TRUE(BFile::FileIsReallyLM4(pathOf(dir / "a.lm4")));
    EXPECT_FALSE(BFile::FileIsReallyLM4(pathOf(dir / "b.lm4")));
    EXPECT_FALSE(BFile::FileIsReallyLM4(pathOf(dir / "c.lm4")));
    EXPECT_FALSE(BFile::FileIsReallyLM4(pathOf(dir / "d.lm4")));
}

TEST(FileType, VirtualPathsAreNeverSamples)
{
    SamplerObject object;
    object.path = "/s/C3.wav";
    object.name = "C3.wav";
    BFileName name;
    name.FromCSamplerObject(object);
    ASSERT_EQ(name.GetPathType(), BFileName::kPathVirtual);
    EXPECT_FALSE(BFile::FileIsSample(name, false, 0, false));
    EXPECT_FALSE(BFile::FileIsStreamingCapable(name, false, 0));
}

} // namespace
