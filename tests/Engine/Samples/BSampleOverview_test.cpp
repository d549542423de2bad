// Overview files: the stored layout in both byte orders and both versions, the companion file's
// freshness and extension rules, and refusal of damaged files without leaving data behind.

#include "Engine/Samples/BSampleOverview.h"

#include "Core/BFileName.h"
#include "Engine/Samples/BSample.h"
#include "FileNameText.h"
#include "SampleFileSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using tessora::test::pathOf;
using tessora::test::TempDir;

// One overview file to build, and also the values expected back after loading it. The defaults
// give 60 bytes: a 28-byte header, 8 bytes of extension and 3 points x 2 channels x 4 bytes.
struct Layout {
    bool bigEndian = false;
    std::uint32_t version = 272;
    std::string extension = "wav";
    std::int32_t bits = 16, channels = 2, points = 3, rate = 48000, framesPerPoint = 128;
};

// Shifts and masks give the same bytes whatever the host's order: 0x1234 goes out as 12 34 when
// big, as 34 12 otherwise.
void put16(std::string& out, std::uint16_t v, bool big)
{
    out += static_cast<char>(big ? v >> 8 : v & 0xFF);
    out += static_cast<char>(big ? v & 0xFF : v >> 8);
}

// The order of the halves must follow the same flag as the bytes inside them: 0x0040179F becomes
// 00 40 17 9F when big, 9F 17 40 00 otherwise.
void put32(std::string& out, std::uint32_t v, bool big)
{
    put16(out, static_cast<std::uint16_t>(big ? v >> 16 : v & 0xFFFF), big);
    put16(out, static_cast<std::uint16_t>(big ? v & 0xFFFF : v >> 16), big);
}

// Entry e (point x channels + channel) holds {-1000 * e - 1, 1000 * e + 258}: distinct bytes in
// both halves, so a missed or doubled swap shows.
std::int16_t minimumOf(int e) { return static_cast<std::int16_t>(-1000 * e - 1); }
// Values fit 16 bits up to e = 32 (32258); e = 33 would give 33258, so a layout must stay within
// 33 entries.
std::int16_t maximumOf(int e) { return static_cast<std::int16_t>(1000 * e + 258); }

std::string overviewFile(const Layout& l)
{
    std::string out;
    // Seven 32-bit fields, with the version at byte 4, channels at 12 and points at 16; the damage
    // test patches these offsets. The magic is written in the chosen order too, and nothing else
    // in the file tells which order that is.
    for (std::uint32_t v : {0x0040179Fu, l.version, std::uint32_t(l.bits), std::uint32_t(l.channels),
                            std::uint32_t(l.points), std::uint32_t(l.rate), std::uint32_t(l.framesPerPoint)})
        put32(out, v, l.bigEndian);
    // Version 256 has no extension field, so its entries start at byte 28 instead of 36.
    if (l.version == 272) {
        std::string ext = l.extension;
        // Pads "wav" with five zeros; an extension of eight characters fills the field and leaves
        // no terminator.
        ext.resize(8, '\0');
        out += ext;
    }
    // Entries run point by point with the channels side by side, the minimum before the maximum.
    for (int e = 0; e < l.channels * l.points; ++e) {
        put16(out, static_cast<std::uint16_t>(minimumOf(e)), l.bigEndian);
        put16(out, static_cast<std::uint16_t>(maximumOf(e)), l.bigEndian);
    }
    return out;
}

void expectLoaded(const BSampleOverview& o, const Layout& l)
{
    EXPECT_TRUE(o.loadedFromDisk);
    EXPECT_EQ(o.bitsPerValue, l.bits);
    EXPECT_EQ(o.numChannels, l.channels);
    EXPECT_EQ(o.numPoints, l.points);
    EXPECT_EQ(o.sampleRate, static_cast<float>(l.rate));
    EXPECT_EQ(o.framesPerPoint, l.framesPerPoint);
    // A version 256 file records no extension, so an empty one is expected.
    EXPECT_EQ(std::string(o.extension), l.version == 272 ? l.extension.substr(0, 7) : "");
    for (int j = 0; j < l.points; ++j)
        for (int c = 0; c < l.channels; ++c) {
            const BSampleOverview::Point* p = o.GetPoint(j, c);
            // A failed assertion leaves only this helper; the calling test goes on.
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->minimum, minimumOf(j * l.channels + c)) << j << "/" << c;
            EXPECT_EQ(p->maximum, maximumOf(j * l.channels + c)) << j << "/" << c;
        }
}

// Looking up a point must also give null when there are none, not just the array itself.
void expectEmpty(const BSampleOverview& o)
{
    EXPECT_FALSE(o.loadedFromDisk);
    EXPECT_EQ(o.points, nullptr);
    EXPECT_EQ(o.GetPoint(0, 0), nullptr);
}

class SampleOverviewFile : public ::testing::Test {
protected:
    TempDir dir;

    // The sample file and its companion overview, the companion `companionAge` younger (negative:
    // older) than the sample.
    BFileName sampleWithCompanion(const std::string& sampleName, const std::string& overview,
                                  std::chrono::milliseconds companionAge = std::chrono::seconds(2))
    {
        const auto sample = dir.write(sampleName, "audio");
        // The companion drops the sample's extension: "loop.WAV" is paired with
        // "__OV_SMPL_ADD__/loop.oov".
        const std::string stem = std::filesystem::path(sampleName).stem().string();
        const auto companion = dir.write("__OV_SMPL_ADD__/" + stem + ".oov", overview);
        const auto base = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        // Times are set only after both files are written, since writing would stamp them anew.
        std::filesystem::last_write_time(sample, base);
        std::filesystem::last_write_time(companion, base + companionAge);
        return pathOf(sample);
    }
};

TEST_F(SampleOverviewFile, ReadsBothVersionsAndByteOrdersAtAnOffset)
{
    struct Case {
        const char* name;
        Layout layout;
    };
    Layout big;
    big.bigEndian = true;
    Layout plain;
    plain.version = 256;
    plain.channels = 1;
    plain.points = 5;
    Layout longExt;
    longExt.extension = "abcdefgh"; // only seven characters are kept
    for (const Case& c : {Case{"little 272", Layout{}}, Case{"big 272", big}, Case{"little 256", plain},
                          Case{"8-char extension", longExt}}) {
        SCOPED_TRACE(c.name);
        // The 13 bytes in front put the header at an odd offset, and the bytes behind must not
        // disturb the load.
        const std::string file = std::string(13, 'x') + overviewFile(c.layout) + "trailing";
        BSampleOverview o;
        ASSERT_TRUE(o.LoadOverviewFromDisk(pathOf(dir.write("holder.bin", file)), 13));
        expectLoaded(o, c.layout);
    }
}

// The sample is named .WAV while the overview records "wav", so the extensions have to match
// regardless of case.
TEST_F(SampleOverviewFile, CompanionFileOfTheSample)
{
    const Layout layout;
    const BFileName sample = sampleWithCompanion("loop.WAV", overviewFile(layout));
    BSampleOverview o;
    ASSERT_TRUE(o.LoadOverviewFromDisk(sample, 0));
    expectLoaded(o, layout);

    // CalcOverview takes the stored points unless forced to compute.
    BSample s(sample);
    s.numChannels = 1;
    // Without frames a computed overview has 0 points, which tells it apart from the stored one
    // with 3.
    s.numFrames = 0;
    s.overview.CalcOverview(&s, false);
    expectLoaded(s.overview, layout);
    s.overview.CalcOverview(&s, true);
    EXPECT_FALSE(s.overview.loadedFromDisk);
    EXPECT_EQ(s.overview.numPoints, 0);
}

TEST_F(SampleOverviewFile, CompanionFilesThatDoNotBelongAreIgnored)
{
    // This version loads at an offset inside a file, but as a companion it cannot show which
    // extension it was made for.
    Layout v256;
    v256.version = 256;
    struct Case {
        const char* name;
        const char* sampleName;
        std::string overview;
        std::chrono::milliseconds age;
    };
    using std::chrono::milliseconds;
    for (const Case& c : {
             Case{"older than the sample", "a.wav", overviewFile(Layout{}), milliseconds(-3000)},
             // Whole seconds decide before the fraction: 3.9 s is older than 5.1 s.
             Case{"older by seconds, larger fraction", "b.wav", overviewFile(Layout{}), milliseconds(-1200)},
             Case{"recorded for another extension", "c.aif", overviewFile(Layout{}), milliseconds(2000)},
             Case{"records no extension", "d.wav", overviewFile(v256), milliseconds(2000)},
         }) {
        SCOPED_TRACE(c.name);
        const auto sample = dir.write(c.sampleName, "audio");
        const auto companion = dir.write(
            "__OV_SMPL_ADD__/" + std::filesystem::path(c.sampleName).stem().string() + ".oov", c.overview);
        // Cut to whole seconds so that the added milliseconds alone set the fraction: 5100 - 1200
        // leaves 3.9 s against 5.1 s.
        const auto base = std::chrono::floor<std::chrono::seconds>(std::filesystem::file_time_type::clock::now()) -
                          std::chrono::hours(1);
        std::filesystem::last_write_time(sample, base + milliseconds(5100));
        std::filesystem::last_write_time(companion, base + milliseconds(5100) + c.age);
        BSampleOverview o;
        EXPECT_FALSE(o.LoadOverviewFromDisk(pathOf(sample), 0));
        expectEmpty(o);
    }
    BSampleOverview o;
    EXPECT_FALSE(o.LoadOverviewFromDisk(pathOf(dir / "missing.wav"), 0));
    EXPECT_FALSE(o.LoadOverviewFromDisk(BFileName(), 0));
}

TEST_F(SampleOverviewFile, DamagedFilesAreRefusedAndLeaveNoPoints)
{
    const std::string good = overviewFile(Layout{});
    // Overwrites one header field in a copy, little-endian like the default layout, and keeps the
    // length unchanged.
    auto with32 = [&](std::size_t at, std::uint32_t v) {
        std::string f = good;
        std::string w;
        put32(w, v, false);
        f.replace(at, 4, w);
        return f;
    };
    // 0xFFFFFFFE reads as -2 channels. The last case claims (2^31 - 1)^2 entries, whose size at
    // four bytes each exceeds a signed 64-bit number.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"wrong magic", with32(0, 0x0040179E)},
        {"unknown version", with32(4, 0x101)},
        {"no points", with32(16, 0)},
        {"no channels", with32(12, 0)},
        {"negative channels", with32(12, 0xFFFFFFFE)},
        {"negative points", with32(16, 0x80000000)},
        {"claims more than it holds", with32(16, 0x7FFFFFFF)},
        {"claims 2^62 entries", with32(12, 0x7FFFFFFF).replace(16, 4, std::string("\xFF\xFF\xFF\x7F", 4))},
    };
    // Covers each length from 0 to 59, so cuts fall inside the header, the extension and the
    // entries.
    for (std::size_t n = 0; n < good.size(); ++n)
        cases.emplace_back("cut to " + std::to_string(n) + " bytes", good.substr(0, n));

    // A loaded overview first, so that a refusal must also drop what was there.
    const BFileName loaded = pathOf(dir.write("good.bin", "." + good));
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        BSampleOverview o;
        // The leading "." makes the offset 1, so the named file itself is read rather than a
        // companion.
        ASSERT_TRUE(o.LoadOverviewFromDisk(loaded, 1));
        EXPECT_FALSE(o.LoadOverviewFromDisk(pathOf(dir.write("bad.bin", "." + bytes)), 1));
        expectEmpty(o);
    }
    BSampleOverview o;
    // Offset 160 lies beyond the end of the 61-byte file.
    EXPECT_FALSE(o.LoadOverviewFromDisk(loaded, static_cast<int>(good.size()) + 100));
}

} // namespace
