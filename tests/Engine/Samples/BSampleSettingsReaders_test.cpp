// The header readers over files that audio tools write (sox, sndfile-convert: the tests that need
// them skip without them) and over hand-built headers for what the tools do not write: Sound
// Designer II resources and loops, marker layouts, REX loops through the tests' stand-in library
// and the damaged values a reader must refuse or bound.
#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleSettings.h"
#include "Engine/Samples/REXAutoHandle.h"

#include "FakeRexLibrary.h"
#include "FileNameText.h"
#include "ResourceForkImage.h"
#include "../SampleObjPoolScope.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace tessora::test {
namespace {

using R = BSampleEnums::Result;

// The shell's `command -v` exits with 0 when it finds the tool. The name goes into the command
// unquoted, so it has to be one plain word.
bool toolInstalled(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Runs a shell command in `dir`; true when it succeeds.
bool run(const TempDir& dir, const std::string& command)
{
    // The quotes let the directory contain spaces, and `&&` keeps the command from running
    // elsewhere if `cd` fails. The redirection binds to the last command of a chain, so in "a &&
    // b" only b is silenced.
    return std::system(("cd '" + dir.str() + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// What a command prints, as a number (soxi's answers).
long long answer(const TempDir& dir, const std::string& command)
{
    // Collects the command's standard output in pieces of up to 255 characters and converts the
    // leading number. No output, which includes a failed popen, gives -1, so a query that did not
    // work cannot pass for a count of 0. Text that is not a number gives 0.
    std::string out;
    if (std::FILE* p = ::popen(("cd '" + dir.str() + "' && " + command + " 2>/dev/null").c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p) != nullptr)
            out += buf;
        ::pclose(p);
    }
    return out.empty() ? -1 : std::atoll(out.c_str());
}

// Writes the low byte first and drops bits above 16: 0x1234 becomes 34 12.
void le16(std::string& s, unsigned v) { s += char(v & 0xFF); s += char((v >> 8) & 0xFF); }
// The low half goes first, and le16 masks it again: 0x00010002 becomes 02 00 01 00.
void le32(std::string& s, std::uint32_t v) { le16(s, v & 0xFFFF); le16(s, v >> 16); }
std::string chunk(const std::string& id, const std::string& body, bool bigEndian)
{
    // `id` must have four characters, since nothing here pads it. The length field counts the body
    // without its pad byte: a 3-byte body gives 4 + 4 + 3 + 1 = 12 bytes with a length of 3. A
    // chunk nested in `body` brings its own pad byte, which the outer length does count.
    std::string s = id;
    bigEndian ? putBE32(s, static_cast<std::uint32_t>(body.size())) : le32(s, static_cast<std::uint32_t>(body.size()));
    s += body;
    if (body.size() & 1)
        s += '\0';
    return s;
}

class SampleSettingsReadersTest : public ::testing::Test {
protected:
    // Writes the bytes under `name` in the test's directory and reads them back through the path.
    // A Sound Designer case must write its "._" companion before calling this, because the reader
    // runs at once.
    int read(const std::string& name, const std::string& bytes, BSampleSettings& s, BLoopSet* loops = nullptr)
    {
        return s.ReadInfo(pathOf(dir.write(name, bytes)), loops);
    }
    PoolScope pool;
    TempDir dir;
};

// A tool-made file: how to make it from "src.wav" and what its header must say. The audio at the
// data offset must be, byte for byte, what sox extracts with `rawOptions` from `rawFrom`.
struct ToolFile {
    const char* name;
    const char* file;
    // The row holds a borrowed pointer, so the string behind it has to outlive the call to
    // checkToolFiles.
    const char* make;
    std::int32_t type;
    bool bigEndian;
    // The file that sox and soxi are asked about. It is the tested file itself where sox made it,
    // or the source it was converted from, in which case rate, channels, frames and samples must
    // have survived the conversion.
    const char* rawFrom;
    const char* rawOptions;
};

void checkToolFiles(const TempDir& dir, const std::vector<ToolFile>& rows)
{
    // Rows reuse the same file names, so each one overwrites the output of the row before, and the
    // last row's files are still there when this returns.
    for (const ToolFile& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(run(dir, row.make)) << row.make;
        const std::string from = row.rawFrom;
        // `-D` turns off sox's dithering. Added noise would make the byte comparison below fail
        // even for a correct offset.
        ASSERT_TRUE(run(dir, "sox -D " + from + " -t raw " + row.rawOptions + " expected.raw"));
        BSampleSettings s;
        BLoopSet loops;
        ASSERT_EQ(s.ReadInfo(pathOf(dir / row.file), &loops), R::kOk);
        EXPECT_TRUE(s.infoValid);
        EXPECT_TRUE(s.dfdInfoValid);
        EXPECT_EQ(s.dataType, row.type);
        EXPECT_EQ(s.bigEndian, row.bigEndian);
        // soxi answers -r with the sample rate, -c with the channel count and -s with the samples
        // per channel, which is the frame count and not frames times channels.
        EXPECT_EQ(s.sampleRate, answer(dir, "soxi -r " + from));
        EXPECT_EQ(s.numChannels, answer(dir, "soxi -c " + from));
        EXPECT_EQ(s.numFrames, answer(dir, "soxi -s " + from));
        // The commands ask for no root note and no loop, so the expected values are the reader's
        // defaults: note 60 and the first loop off.
        EXPECT_EQ(s.rootKey, 60);
        EXPECT_EQ(loops.loops[0].GetLoopMode(), BLoop::eLoopOff);
        const std::string expected = dir.read("expected.raw");
        EXPECT_EQ(s.dataSize, static_cast<std::int32_t>(expected.size()));
        const std::string bytes = dir.read(row.file);
        // This has to be fatal and come before the comparison: std::string::compare throws when
        // its start position lies beyond the end of the string.
        ASSERT_LE(static_cast<std::size_t>(s.dataOffset) + expected.size(), bytes.size());
        EXPECT_TRUE(bytes.compare(s.dataOffset, expected.size(), expected) == 0) << "data offset " << s.dataOffset;
    }
}

TEST_F(SampleSettingsReadersTest, WaveAndAiffFilesMadeBySox)
{
    if (!toolInstalled("sox") || !toolInstalled("soxi"))
        GTEST_SKIP() << "sox is not installed (scripts/deps.sh installs it)";
    // In sox an effect follows the output file name, so this text is appended to each command. It
    // synthesizes 0.013 seconds of a sine that sweeps from 300 to 900 Hz.
    const char* tone = " synth 0.013 sine 300-900";
    // The rows below take pointers into these strings, so they are named locals that stay
    // unchanged until checkToolFiles returns.
    const std::string u8 = std::string("sox -n -r 22050 -c 1 -b 8 -e unsigned f.wav") + tone;
    const std::string s16 = std::string("sox -n -r 44100 -c 2 -b 16 f.wav") + tone;
    const std::string s24 = std::string("sox -n -r 48000 -c 2 -b 24 f.wav") + tone;
    const std::string s32 = std::string("sox -n -r 96000 -c 1 -b 32 f.wav") + tone;
    const std::string fl = std::string("sox -n -r 44100 -c 2 -b 32 -e floating-point f.wav") + tone;
    // More than two channels are written in the extensible form.
    const std::string ext24 = std::string("sox -n -r 48000 -c 3 -b 24 f.wav") + tone;
    const std::string extFl = std::string("sox -n -r 48000 -c 4 -b 32 -e floating-point f.wav") + tone;
    const std::string ch16 = std::string("sox -n -r 32000 -c 16 -b 16 f.wav") + tone;
    const std::string a16 = std::string("sox -n -r 44100 -c 2 -b 16 f.aif") + tone;
    const std::string a8 = std::string("sox -n -r 11025 -c 1 -b 8 f.aif") + tone;
    const std::string c24 = std::string("sox -n -r 48000 -c 1 -b 24 -t aifc f.aif") + tone;
    // Eight-bit samples are unsigned in WAV but signed in AIFF, hence the two types. The expected
    // byte order follows the container even at 8 bits, where a single byte has no order of its
    // own.
    checkToolFiles(dir, {
        {"wav 8-bit", "f.wav", u8.c_str(), BSampleEnums::kUInt8, false, "f.wav", "-e unsigned -b 8"},
        {"wav 16-bit", "f.wav", s16.c_str(), BSampleEnums::kInt16, false, "f.wav", "-e signed -b 16 -L"},
        {"wav 24-bit", "f.wav", s24.c_str(), BSampleEnums::kInt24, false, "f.wav", "-e signed -b 24 -L"},
        {"wav 32-bit", "f.wav", s32.c_str(), BSampleEnums::kInt32, false, "f.wav", "-e signed -b 32 -L"},
        {"wav float", "f.wav", fl.c_str(), BSampleEnums::kFloat32, false, "f.wav", "-e floating-point -b 32 -L"},
        {"wav extensible 24-bit", "f.wav", ext24.c_str(), BSampleEnums::kInt24, false, "f.wav", "-e signed -b 24 -L"},
        {"wav extensible float", "f.wav", extFl.c_str(), BSampleEnums::kFloat32, false, "f.wav", "-e floating-point -b 32 -L"},
        {"wav 16 channels", "f.wav", ch16.c_str(), BSampleEnums::kInt16, false, "f.wav", "-e signed -b 16 -L"},
        {"aiff 16-bit", "f.aif", a16.c_str(), BSampleEnums::kInt16, true, "f.aif", "-e signed -b 16 -B"},
        {"aiff 8-bit", "f.aif", a8.c_str(), BSampleEnums::kInt8, true, "f.aif", "-e signed -b 8"},
        {"aifc uncompressed", "f.aif", c24.c_str(), BSampleEnums::kInt24, true, "f.aif", "-e signed -b 24 -B"},
    });

    // Making the file must succeed, so that the refusal checked next comes from the reader and not
    // from a missing file.
    ASSERT_TRUE(run(dir, std::string("sox -n -r 44100 -c 17 -b 16 f.wav") + tone));
    BSampleSettings s;
    EXPECT_EQ(s.ReadInfo(pathOf(dir / "f.wav"), nullptr), R::kErrUnsupported) << "beyond the 16 channels a cache holds";
}

TEST_F(SampleSettingsReadersTest, AifcAndSoundDesignerFilesMadeByLibsndfile)
{
    if (!toolInstalled("sox") || !toolInstalled("soxi") || !toolInstalled("sndfile-convert"))
        GTEST_SKIP() << "sox or sndfile-convert is not installed (scripts/deps.sh installs them)";
    // The source has the depth of the file made from it, so that no tool has to dither.
    auto from = [](const char* bits, const char* convert) {
        // `bits` completes sox's -b option and may carry further options, as "32 -e
        // floating-point" does. `&&` starts the conversion only after src.wav was written.
        return std::string("sox -n -r 32000 -c 2 -b ") + bits + " src.wav synth 0.011 sine 300-900 && sndfile-convert " +
               convert;
    };
    const std::string sowt = from("16", "-endian=little -pcm16 src.wav f.aif");
    const std::string fl32 = from("32 -e floating-point", "-float32 src.wav f.aif");
    const std::string sd8 = from("8", "-pcms8 src.wav f.sd2");
    const std::string sd16 = from("16", "-pcm16 src.wav f.sd2");
    const std::string sd24 = from("24", "-pcm24 src.wav f.sd2");
    const std::string sd32 = from("32", "-pcm32 src.wav f.sd2");
    // The raw options name the byte order of the converted file, not that of src.wav. That makes
    // "sowt" the one little-endian row here, although its container is an AIFF variant.
    checkToolFiles(dir, {
        {"aifc sowt", "f.aif", sowt.c_str(), BSampleEnums::kInt16, false, "src.wav", "-e signed -b 16 -L"},
        {"aifc fl32", "f.aif", fl32.c_str(), BSampleEnums::kFloat32, true, "src.wav", "-e floating-point -b 32 -B"},
        // Sound Designer II: the format in the "._f.sd2" companion, the data fork big-endian PCM.
        {"sd2 8-bit", "f.sd2", sd8.c_str(), BSampleEnums::kInt8, true, "src.wav", "-e signed -b 8"},
        {"sd2 16-bit", "f.sd2", sd16.c_str(), BSampleEnums::kInt16, true, "src.wav", "-e signed -b 16 -B"},
        {"sd2 24-bit", "f.sd2", sd24.c_str(), BSampleEnums::kInt24, true, "src.wav", "-e signed -b 24 -B"},
        {"sd2 32-bit", "f.sd2", sd32.c_str(), BSampleEnums::kInt32, true, "src.wav", "-e signed -b 32 -B"},
    });

    // The whole sample loads from the data fork; without the companion nothing describes it.
    BSample sample(pathOf(dir / "f.sd2"));
    // f.sd2 and its companion are left over from the last row above, the 32-bit one, so that row
    // has to run before this part.
    ASSERT_EQ(sample.LoadSample(false, nullptr, nullptr), R::kOk);
    EXPECT_EQ(sample.numBytesLoaded, sample.settings.dataSize);
    std::filesystem::remove(dir / "._f.sd2");
    BSampleSettings s;
    EXPECT_EQ(s.ReadInfo(pathOf(dir / "f.sd2"), nullptr), R::kErrUnsupported);
}

// The resources of a Sound Designer II companion; an empty text leaves its resource out.
struct Sd2 {
    // The numbers are held as text because the resources store them as strings. A default object
    // describes 16-bit stereo at 44100 Hz, and a case overrides the leading fields it needs.
    std::string bytesPerSample = "2", rate = "44100.000000", channels = "2";
    std::string loops = {}; // the 'sdLL' resource, none when empty
};
std::string sd2Fork(const Sd2& f)
{
    // The three text resources share a type and are told apart by their ids: 1000 for bytes per
    // sample, 1001 for the rate, 1002 for the channels. The loop resource can use id 1000 again
    // because its type differs.
    std::vector<ForkResource> r;
    if (!f.bytesPerSample.empty())
        r.push_back({"STR ", 1000, pascalString(f.bytesPerSample)});
    if (!f.rate.empty())
        r.push_back({"STR ", 1001, pascalString(f.rate)});
    if (!f.channels.empty())
        r.push_back({"STR ", 1002, pascalString(f.channels)});
    if (!f.loops.empty())
        r.push_back({"sdLL", 1000, f.loops});
    return resourceFork(r);
}

// 'sdLL': six bytes, the 16-bit count, then records of start, end and six further bytes.
std::string sdLL(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& loops, unsigned count)
{
    // `count` is written as given and need not match the number of records, which lets a test
    // announce more than it stores. A record takes 4 + 4 + 6 = 14 bytes, so two loops make 6 + 2 +
    // 28 = 36 bytes.
    std::string s(6, '\0');
    putBE16(s, count);
    for (auto [start, end] : loops) {
        putBE32(s, start);
        putBE32(s, end);
        s.append(6, '\0');
    }
    return s;
}

TEST_F(SampleSettingsReadersTest, SoundDesignerResourcesDescribeTheDataFork)
{
    // In refused rows type, channels and rate are fillers: the loop moves on before comparing
    // them.
    struct Case {
        const char* name;
        Sd2 fork;
        int result, type, channels, rate;
    };
    // An empty fork `{}` means the defaults of Sd2. The limits are tested from both sides: 15
    // channels pass and 16 do not. "0.5" serves as rate 0 because the fraction is dropped, just as
    // "48000.75" becomes 48000.
    const Case cases[] = {
        {"16-bit stereo", {}, R::kOk, BSampleEnums::kInt16, 2, 44100},
        {"8-bit is signed", {"1", "22050", "1"}, R::kOk, BSampleEnums::kInt8, 1, 22050},
        {"32-bit, fraction of a rate dropped", {"4", "48000.75", "3"}, R::kOk, BSampleEnums::kInt32, 3, 48000},
        {"15 channels", {"3", "96000", "15"}, R::kOk, BSampleEnums::kInt24, 15, 96000},
        {"16 channels", {"2", "44100", "16"}, R::kErrUnsupported, -1, 0, 0},
        {"no channels", {"2", "44100", "0"}, R::kErrUnsupported, -1, 0, 0},
        {"5 bytes per sample", {"5", "44100", "2"}, R::kErrUnsupported, -1, 0, 0},
        {"rate 0", {"2", "0.5", "2"}, R::kErrUnsupported, -1, 0, 0},
        {"rate beyond 32 bits", {"2", "1e12", "2"}, R::kErrUnsupported, -1, 0, 0},
        {"rate not a number", {"2", "fast", "2"}, R::kErrUnsupported, -1, 0, 0},
        {"no rate resource", {"2", "", "2"}, R::kErrUnsupported, -1, 0, 0},
        {"no channel resource", {"2", "44100", ""}, R::kErrUnsupported, -1, 0, 0},
    };
    // That is 1800 bytes. The accepted shapes have frames of 4, 1, 12 and 45 bytes, so they give
    // 450, 1800, 150 and 40 frames with nothing left over.
    const std::string audio(4 * 9 * 5 * 10, 'a'); // whole frames of every shape above
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("._take.sd2", sd2Fork(c.fork));
        BSampleSettings s;
        ASSERT_EQ(read("take.sd2", audio, s), c.result);
        if (c.result != R::kOk)
            continue;
        // Asked for only after the refused rows are gone, since their type is -1.
        const int bytes = BSampleEnums::GetBytesPerSample(c.type);
        EXPECT_EQ(s.dataType, c.type);
        EXPECT_EQ(s.numChannels, c.channels);
        EXPECT_EQ(s.sampleRate, c.rate);
        EXPECT_EQ(s.numFrames, static_cast<int>(audio.size()) / (bytes * c.channels));
        EXPECT_EQ(s.dataSize, static_cast<int>(audio.size()));
        // The data fork holds bare samples with no header, so the audio starts at its first byte.
        EXPECT_EQ(s.dataOffset, 0);
        EXPECT_TRUE(s.bigEndian);
        EXPECT_EQ(s.rootKey, 60);
        EXPECT_TRUE(s.dfdInfoValid);
    }
    BSampleSettings s;
    // The companion exists but is cut off after 300 bytes, which has to be refused just like one
    // that is absent. No companion is written for "alone.sd2" in the next check.
    dir.write("._damaged.sd2", sd2Fork({}).substr(0, 300));
    EXPECT_EQ(read("damaged.sd2", audio, s), R::kErrUnsupported);
    EXPECT_EQ(read("alone.sd2", audio, s), R::kErrUnsupported) << "no resource fork";
    // A sample further into the open file is an item of a container, which has no fork of its own.
    dir.write("._take.sd2", sd2Fork({}));
    // The last case above left a companion without a channel resource, which is why a complete one
    // was written again. The two calls below then differ only in the file position: 40 is refused
    // and 0 is accepted.
    BFile file;
    ASSERT_EQ(file.Open(pathOf(dir / "take.sd2"), false, false, 0), BFile::kOk);
    file.Seek(40, false);
    EXPECT_EQ(s.ReadSDIIInfo(file, nullptr), R::kErrUnsupported);
    file.Seek(0, false);
    EXPECT_EQ(s.ReadSDIIInfo(file, nullptr), R::kOk);
}

TEST_F(SampleSettingsReadersTest, SoundDesignerLoopsComeFromTheLoopResource)
{
    const std::string audio(2 * 2 * 1000, 'a'); // 1000 stereo 16-bit frames
    Sd2 fork;
    // The records cover a normal loop, an empty one, one that runs past the audio and one that
    // starts past it. With 1000 frames the third is cut to 1000 - 900 = 100. Loops keep their
    // record's index: the third stays in slot 2 although slot 1 is off.
    fork.loops = sdLL({{100, 400}, {500, 500}, {900, 5000}, {2000, 3000}}, 4);
    dir.write("._loops.sd2", sd2Fork(fork));
    BLoopSet set;
    set.loops[6].SetLoopMode(BLoop::eLoopUntilRelease); // cleared by the reader
    BSampleSettings s;
    ASSERT_EQ(read("loops.sd2", audio, s, &set), R::kOk);
    EXPECT_EQ(set.loops[0].loopStart, 100);
    EXPECT_EQ(set.loops[0].loopLength, 300);
    EXPECT_EQ(set.loops[0].loopLength2, 300);
    EXPECT_EQ(set.loops[0].GetLoopMode(), BLoop::eLoopUntilEnd);
    EXPECT_EQ(set.loops[1].GetLoopMode(), BLoop::eLoopOff) << "a loop of no length";
    EXPECT_EQ(set.loops[2].loopStart, 900);
    EXPECT_EQ(set.loops[2].loopLength, 100) << "bounded by the audio";
    EXPECT_EQ(set.loops[3].GetLoopMode(), BLoop::eLoopOff) << "beyond the audio";
    EXPECT_EQ(set.loops[6].GetLoopMode(), BLoop::eLoopOff);

    // A count beyond the eight loops, or beyond the records the resource holds.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> nine(9, {10, 20});
    // Nine records with a count of 9 fill the eight slots, and two records with a count of 7 fill
    // two. The same set serves both rounds, so the second also shows that the six loops left from
    // the first are switched off.
    for (const auto& [loops, count, expected] :
         {std::tuple{nine, 9u, 8}, std::tuple{std::vector(2, std::pair<std::uint32_t, std::uint32_t>{10, 20}), 7u, 2}}) {
        fork.loops = sdLL(loops, count);
        dir.write("._loops.sd2", sd2Fork(fork));
        ASSERT_EQ(read("loops.sd2", audio, s, &set), R::kOk);
        for (int i = 0; i < BLoopSet::kNumLoops; ++i)
            EXPECT_EQ(set.loops[i].GetLoopMode(), i < expected ? BLoop::eLoopUntilEnd : BLoop::eLoopOff) << count << " " << i;
    }
}

// A 16-bit mono WAV whose header carries `rate` and a sampler chunk with `unityNote`.
std::string wave(std::uint32_t rate, std::uint32_t unityNote)
{
    // The fields are PCM, one channel, rate, bytes per second, 2 bytes per frame and 16 bits. For
    // a rate of 0x80000000 the product rate * 2 wraps to 0 in 32 bits, while the rate field itself
    // keeps its value.
    std::string fmt;
    le16(fmt, 1);
    le16(fmt, 1);
    le32(fmt, rate);
    le32(fmt, rate * 2);
    le16(fmt, 2);
    le16(fmt, 16);
    // The unity note is the 32-bit field at byte 12 of the sampler chunk. memcpy stores it in the
    // host's byte order, which matches the file on a little-endian machine. The loop count stays
    // 0, so no loop records follow.
    std::string smpl(60, '\0');
    std::memcpy(&smpl[12], &unityNote, 4);
    return chunk("RIFF", "WAVE" + chunk("fmt ", fmt, false) + chunk("smpl", smpl, false) + chunk("data", std::string(200, 'd'), false),
                 false);
}

// 16-bit mono AIFF at `rate` (an 80-bit extended float) with an INST chunk of base note `note`
// (sustain loop over markers 1 and 2, release loop over 3 and 4) and a MARK chunk whose names are
// laid out by `pad`: 0 none, 1 after names of even length, 2 after every name.
struct Mark {
    unsigned id, position;
    std::string name;
};
// `rate` must be exactly ten bytes, or the COMM chunk gets the wrong size. The 2000 frames
// announced there match the 4000 sound bytes, which follow eight zero bytes for the offset and
// block size of SSND.
std::string aiff(const std::string& rate, int note, const std::vector<Mark>& marks, int pad)
{
    std::string comm;
    putBE16(comm, 1);
    putBE32(comm, 2000);
    putBE16(comm, 16);
    comm += rate;
    // Fields from byte 8 on are 16-bit big-endian, so a small value goes into the odd byte. Mode,
    // begin marker and end marker sit at 9, 11 and 13 for the sustain loop and at 15, 17 and 19
    // for the release loop.
    std::string inst(20, '\0');
    inst[0] = static_cast<char>(note);
    inst[9] = 1;  // sustain: forward
    inst[11] = 1;
    inst[13] = 2;
    inst[15] = 2; // release: alternating
    inst[17] = 3;
    inst[19] = 4;
    std::string mark;
    putBE16(mark, static_cast<unsigned>(marks.size()));
    for (const Mark& m : marks) {
        putBE16(mark, m.id);
        putBE32(mark, m.position);
        // A name is stored as a length byte and its text. With id and position, "a" takes 2 + 4 +
        // 1 + 1 = 8 bytes and "ab" takes 9, so pad 1 rounds the second up to 10 and leaves the
        // first alone.
        mark += static_cast<char>(m.name.size());
        mark += m.name;
        if (pad == 2 || (pad == 1 && m.name.size() % 2 == 0))
            mark += '\0';
    }
    std::string ssnd(8, '\0');
    ssnd += std::string(4000, 's');
    // INST comes before MARK, so the loops' marker ids appear in the file before the positions
    // they refer to.
    return chunk("FORM",
                 "AIFF" + chunk("COMM", comm, true) + chunk("INST", inst, true) + chunk("MARK", mark, true) +
                     chunk("SSND", ssnd, true),
                 true);
}
// An exponent of 0x400E less the bias 16383 is 15, so the top mantissa bit weighs 2^15 and the
// leading 0xAC44 reads directly as 44100. The explicit length is needed because the text contains
// zero bytes, where a plain literal would end.
const std::string kRate44100("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10);

TEST_F(SampleSettingsReadersTest, RatesOfZeroAreRefusedAndRootKeysAreMidiNotes)
{
    struct Case {
        const char* name;
        std::string file, bytes;
        int result, rootKey;
    };
    const std::vector<Mark> marks = {{1, 10, "a"}, {2, 20, "b"}};
    // Notes are bounded to 0..127. The 0xFFFF row expects 0, so the note counts as a signed 16-bit
    // -1; taken as 65535 it would end at 127, as 200 does. The negative AIFF rate is the 44100
    // pattern with its sign bit set.
    const Case cases[] = {
        {"wav unity note 72", "a.wav", wave(44100, 72), R::kOk, 72},
        {"wav unity note 200", "a.wav", wave(44100, 200), R::kOk, 127},
        {"wav unity note -1", "a.wav", wave(44100, 0xFFFF), R::kOk, 0},
        {"wav rate 0", "a.wav", wave(0, 60), R::kErrUnsupported, 0},
        {"wav rate beyond 2^31", "a.wav", wave(0x80000000u, 60), R::kErrUnsupported, 0},
        {"aiff base note -5", "a.aif", aiff(kRate44100, -5, marks, 0), R::kOk, 0},
        {"aiff rate 0", "a.aif", aiff(std::string(10, '\0'), 60, marks, 0), R::kErrUnsupported, 0},
        {"aiff negative rate", "a.aif", aiff("\xC0\x0E\xAC\x44" + std::string(6, '\0'), 60, marks, 0), R::kErrUnsupported, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BSampleSettings s;
        ASSERT_EQ(read(c.file, c.bytes, s), c.result);
        if (c.result == R::kOk) {
            EXPECT_EQ(s.rootKey, c.rootKey);
        }
    }
}

TEST_F(SampleSettingsReadersTest, AiffMarkersInEveryNameLayout)
{
    // Four loop markers first; with `extra`, six more that are not kept.
    auto marks = [](const std::vector<std::string>& names, bool extra) {
        std::vector<Mark> m;
        // Ids 1 to 4 get positions 100, 400, 900 and 1600. The gaps differ, so a loop built from
        // the wrong pair of markers shows a wrong length.
        for (unsigned i = 0; i < 4; ++i)
            m.push_back({i + 1, 100 * (i + 1) * (i + 1), names[i % names.size()]});
        // Ids 20 to 25 are not named by the INST chunk, so these markers must not change either
        // loop.
        if (extra)
            for (unsigned i = 0; i < 6; ++i)
                m.push_back({20 + i, 7, names[i % names.size()]});
        return m;
    };
    struct Case {
        const char* name;
        std::vector<std::string> names;
        int pad;
        bool extra;
    };
    // The layouts differ by a single byte per record. Without padding "ab" and "abcd" take 9 and
    // 11 bytes, with it 10 and 12, so a wrong guess about the layout shifts the records that
    // follow.
    const Case cases[] = {
        {"odd names, no pad", {"a", "abc"}, 0, false},
        {"even names, no pad", {"ab", "abcd"}, 0, false},
        {"even names, padded", {"ab", "abcd"}, 1, false},
        {"mixed names, padded to even records", {"a", "ab", "abc", "abcd"}, 1, false},
        {"odd names, every name padded", {"a", "abc"}, 2, false},
        {"ten markers, odd names", {"a", "xyz"}, 0, true},
        {"ten markers, mixed names padded", {"loop", "x", "end", "ab"}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BLoopSet set;
        BSampleSettings s;
        ASSERT_EQ(read("m.aif", aiff(kRate44100, 48, marks(c.names, c.extra), c.pad), s, &set), R::kOk);
        EXPECT_EQ(s.rootKey, 48);
        // The sustain loop goes to slot 0 and runs until release: markers 1 and 2 give 400 - 100 =
        // 300. The release loop goes to slot 1 and runs until the end: markers 3 and 4 give 1600 -
        // 900 = 700.
        EXPECT_EQ(set.loops[0].loopStart, 100);
        EXPECT_EQ(set.loops[0].loopLength, 300);
        EXPECT_EQ(set.loops[0].GetLoopMode(), BLoop::eLoopUntilRelease);
        EXPECT_FALSE(set.loops[0].alternating);
        EXPECT_EQ(set.loops[1].loopStart, 900);
        EXPECT_EQ(set.loops[1].loopLength, 700);
        EXPECT_EQ(set.loops[1].GetLoopMode(), BLoop::eLoopUntilEnd);
        EXPECT_TRUE(set.loops[1].alternating);
        EXPECT_EQ(set.loops[2].GetLoopMode(), BLoop::eLoopOff);
    }
}

// A 120-byte compressed-wave header followed by its block-offset table and room for the block
// area it announces.
std::string ocwHeader(unsigned channels, std::uint32_t rate, std::uint32_t floatFlag, std::uint32_t version = 305)
{
    // The fields written take 36 bytes, with the float flag at byte 32, and zeros fill up to 120.
    // The table's two entries, 0 and 1040, end at 128, where the block area starts, so the file
    // has 128 + 1040 = 1168 bytes.
    std::string h;
    le32(h, 0xD69EA801u);
    le32(h, version);
    le16(h, channels);
    le16(h, 32);
    le32(h, rate);
    le32(h, 512); // frames: one block
    le32(h, 120); // table
    le32(h, 128); // blocks
    le32(h, 1040);
    le32(h, floatFlag);
    h.resize(120, '\0');
    le32(h, 0);
    le32(h, 1040);
    h.resize(h.size() + 1040, '\0');
    return h;
}

TEST_F(SampleSettingsReadersTest, CompressedWaveShapesAndFloatFlag)
{
    struct Case {
        const char* name;
        unsigned channels;
        std::uint32_t rate;
        std::uint32_t floatFlag;
        int result, type;
        // Comes last so that rows may omit it. With flag 1, version 304 is still expected as
        // integer data while 305 and 306 are read as float.
        std::uint32_t version = 305;
    };
    // Only the lowest bit of the flag's first byte counts (issue: any non-zero byte read as float).
    const Case cases[] = {
        {"float flag 1", 2, 44100, 1, R::kOk, BSampleEnums::kCodedFloat32},
        {"float flag 3", 2, 44100, 3, R::kOk, BSampleEnums::kCodedFloat32},
        {"flag byte 2", 2, 44100, 2, R::kOk, BSampleEnums::kCodedInt32},
        {"flag byte 0xFE", 2, 44100, 0xFE, R::kOk, BSampleEnums::kCodedInt32},
        {"flag word 0x100", 2, 44100, 0x100, R::kOk, BSampleEnums::kCodedInt32},
        {"version 304, flag 1", 2, 44100, 1, R::kOk, BSampleEnums::kCodedInt32, 304},
        {"version 306, flag 1", 2, 44100, 1, R::kOk, BSampleEnums::kCodedFloat32, 306},
        {"no float flag", 16, 44100, 0, R::kOk, BSampleEnums::kCodedInt32},
        {"no channels", 0, 44100, 0, R::kErrUnsupported, -1},
        {"17 channels", 17, 44100, 0, R::kErrUnsupported, -1},
        {"rate 0", 1, 0, 0, R::kErrUnsupported, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BSampleSettings s;
        ASSERT_EQ(read("c.ocw", ocwHeader(c.channels, c.rate, c.floatFlag, c.version), s), c.result);
        if (c.result != R::kOk) {
            // The offset table is published through an atomic pointer, so a refused header must
            // leave that pointer null.
            EXPECT_EQ(s.blockOffsets.load(), nullptr) << "refused before a table is made";
            continue;
        }
        EXPECT_EQ(s.dataType, c.type);
        EXPECT_EQ(s.numChannels, static_cast<int>(c.channels));
    }
}

class SampleSettingsRexTest : public SampleSettingsReadersTest {
protected:
    void SetUp() override
    {
        fake.install(platform::rex::kREXDeploymentLibraryFileName, "1.7.0");
        ASSERT_EQ(platform::rex::REXLoadDLL(), platform::rex::kOk);
        settings.Set(BSample::rexDLLAvailable, true);
    }
    // The stand-in library reports as the file's rate the output rate last set.
    void setReportedRate(std::int32_t rate)
    {
        // Opens a handle of its own just to set the rate; what it sets still applies when the
        // reader later creates another handle. A failed assertion here leaves this helper but not
        // the calling test.
        BFile file;
        ASSERT_EQ(file.Open(pathOf(dir.write("rate.rx2", loop(1))), false, false, 0), BFile::kOk);
        REXAutoHandle rex;
        ASSERT_TRUE(rex.Create(file));
        ASSERT_EQ(platform::rex::REXSetOutputSampleRate(rex.handle, rate), platform::rex::kOk);
    }
    // Seven letters, the channel count as a raw byte at index 7 and 24 filler bytes make 32 bytes
    // in all.
    static std::string loop(char channels) { return std::string("FAKEREX") + channels + std::string(24, 'L'); }

    FakeRexFolder fake;
    SettingsRestorer settings;
};

TEST_F(SampleSettingsRexTest, RexLoopsAreDescribedByTheLibrary)
{
    // Has to come before the reads, which expect 44100 as the file's rate.
    setReportedRate(44100);
    struct Case {
        const char* name;
        std::string bytes;
        int result;
    };
    // The last row has the same 32 bytes in length as the real loops, so it is the content and not
    // the size that gets it refused.
    const Case cases[] = {
        {"mono", loop(1), R::kOk},
        {"stereo", loop(2), R::kOk},
        {"three channels", loop(3), R::kErrTruncated},
        {"not a loop the library opens", std::string(32, 'x'), R::kErrNotOpened},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BLoopSet set;
        // Switched on beforehand, so that finding it off afterwards proves that the reader cleared
        // it.
        set.loops[0].SetLoopMode(BLoop::eLoopUntilEnd);
        BSampleSettings s;
        ASSERT_EQ(read("beat.rx2", c.bytes, s, &set), c.result);
        if (c.result != R::kOk)
            continue;
        EXPECT_EQ(s.dataType, BSampleEnums::kFloat32);
        EXPECT_EQ(s.sampleRate, 44100);
        EXPECT_EQ(s.numChannels, c.bytes[7]);
        EXPECT_EQ(s.numFrames, 10) << "one slice, the reader's own handle";
        // Ten frames of 4-byte floats: 40 bytes in mono and 80 in stereo.
        EXPECT_EQ(s.dataSize, 10 * c.bytes[7] * 4);
        EXPECT_EQ(s.dataOffset, 0);
        EXPECT_EQ(set.loops[0].GetLoopMode(), BLoop::eLoopOff);
    }
    // The stereo loop read without error above, so the reported rate is the one thing that differs
    // here.
    setReportedRate(0);
    BSampleSettings s;
    EXPECT_EQ(read("beat.rx2", loop(2), s), R::kErrNotOpened) << "no rate to render at";
}

} // namespace
} // namespace tessora::test
