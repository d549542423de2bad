// PCM cache fills from real sample files: every stored format of both byte orders converted to
// the same floats (vector and scalar paths alike), short last blocks, mirrored blocks of reversed
// voices, the loop cross-fade ramps of both readers, compressed-wave groups (mid/side included),
// failed fetches, and the buffers that start-up and voice start give the caches.

#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "Core/BSIMDFeatures.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Samples/BPCMCache.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Samples/BOCWFormat.h"

#include "../AudioSide.h"
#include "FileNameText.h"
#include "../MultiTestPool.h"
#include "../SampleObjPoolScope.h"
#include "OCWTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tessora::test {
namespace {

// Frames in one cache buffer and in one sample block. Several tests rely on it being 512, as in
// 1300 = 2 * 512 + 276.
constexpr int kBlock = BPCMCache::kFrames;

// Stored integer of frame f, channel c for a width of `bits`: a walk over the whole range with
// the most negative value at frame 0 of channel 0.
std::int64_t storedValue(int bits, int f, int c)
{
    const std::int64_t top = std::int64_t{1} << (bits - 1);
    if (f == 0 && c == 0)
        return -top;
    // The largest value straight after the smallest puts both ends of the range, and the widest
    // possible jump, into the first two frames.
    if (f == 1 && c == 0)
        return top - 1;
    // The remainder lies in 0..span - 1, so the result stays within -top..top - 1. At 16 bits
    // frame 2 of channel 0 is 15838 - 32768 = -16930. The channel enters both the factor and the
    // offset, so mixed-up channels give wrong values.
    const std::int64_t span = 2 * top;
    return (std::int64_t{f} * 7919 * (c + 1) + c * 104729) % span - top;
}

// Channel 2 swings to 1.5, beyond full scale, so a reader that limited float data would be
// noticed.
float storedFloat(int f, int c) { return std::sin(0.01f * static_cast<float>(f) + c) * (c + 1) * 0.5f; }

// Appends the low `bytes` bytes of v: 0x1234 in two bytes becomes 34 12, or 12 34 with bigEndian.
// Negative values arrive in two's complement, whose low bytes are already the stored form.
void put(std::string& s, std::uint64_t v, int bytes, bool bigEndian)
{
    for (int i = 0; i < bytes; ++i)
        s += char((v >> (8 * (bigEndian ? bytes - 1 - i : i))) & 0xFF);
}

// Interleaved stored bytes of `frames` frames; 8-bit WAVE data is unsigned (offset 128).
std::string audioData(int bits, bool isFloat, bool bigEndian, bool unsigned8, int channels, int frames)
{
    std::string data;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            if (isFloat) {
                const float x = storedFloat(f, c);
                std::uint32_t u;
                std::memcpy(&u, &x, 4);
                put(data, u, 4, bigEndian);
            } else {
                std::int64_t v = storedValue(bits, f, c);
                // Moves -128..127 to 0..255. The AIFF writer passes false, as its 8-bit data is
                // signed.
                if (bits == 8 && unsigned8)
                    v += 128;
                put(data, static_cast<std::uint64_t>(v), bits / 8, bigEndian);
            }
        }
    return data;
}

std::string wavFile(int bits, bool isFloat, int channels, int frames)
{
    std::string fmt;
    // Format tag 3 is IEEE float, 1 is integer PCM.
    put(fmt, isFloat ? 3 : 1, 2, false);
    put(fmt, static_cast<unsigned>(channels), 2, false);
    put(fmt, 44100, 4, false);
    put(fmt, 44100u * channels * bits / 8, 4, false);
    put(fmt, static_cast<unsigned>(channels * bits / 8), 2, false);
    put(fmt, static_cast<unsigned>(bits), 2, false);
    const std::string data = audioData(bits, isFloat, false, true, channels, frames);
    // The parts are built from the inside out, because a size field stands before the bytes it
    // counts.
    std::string body = "WAVEfmt ";
    put(body, fmt.size(), 4, false);
    body += fmt + "data";
    put(body, data.size(), 4, false);
    body += data;
    // RIFF chunks are padded to an even length. The pad byte is left out of the data size but
    // counted in the RIFF size: 13 mono 8-bit frames give a size field of 13 and take 14 bytes.
    if (data.size() & 1)
        body += '\0';
    std::string file = "RIFF";
    put(file, body.size(), 4, false);
    return file + body;
}

// The size is big-endian and leaves out the pad byte, but a chunk that contains this one counts it
// as part of its body.
std::string chunk(const std::string& id, const std::string& body)
{
    std::string s = id;
    put(s, body.size(), 4, true);
    s += body;
    if (body.size() & 1)
        s += '\0';
    return s;
}

// Big-endian AIFF; AIFC "fl32" for floats.
std::string aiffFile(int bits, bool isFloat, int channels, int frames)
{
    std::string comm;
    put(comm, static_cast<unsigned>(channels), 2, true);
    put(comm, static_cast<unsigned>(frames), 4, true);
    put(comm, static_cast<unsigned>(bits), 2, true);
    // The length is spelled out because the literal contains zero bytes, where construction from a
    // plain C string would stop. The same holds for the compression type below.
    comm += std::string("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10); // 44100 as an 80-bit extended
    if (isFloat)
        comm += std::string("fl32\0\0", 6);
    // The sound chunk opens with two 32-bit fields, offset and block size; both are 0, so the
    // samples follow at once.
    std::string ssnd(8, '\0');
    ssnd += audioData(bits, isFloat, true, false, channels, frames);
    return chunk("FORM", std::string(isFloat ? "AIFC" : "AIFF") + chunk("COMM", comm) + chunk("SSND", ssnd));
}

// What a cache must hold for frame f, channel c of a file made above.
float expected(int bits, bool isFloat, int f, int c)
{
    if (isFloat)
        return storedFloat(f, c);
    // Dividing in double leaves a single rounding, to float at the end. The 32-bit maximum
    // 2147483647 / 2^31 rounds to 1.0f, while values of up to 24 bits are exact.
    return static_cast<float>(static_cast<double>(storedValue(bits, f, c)) / std::ldexp(1.0, bits - 1));
}

// Holds what a fill needs: a pool, a folder for the sample files, process data, and a cache whose
// buffers belong to `storage`. The samples are locals of the tests, so they are destroyed before
// the pool and the folder.
class PCMCacheTest : public ::testing::Test {
protected:
    // Attaches the buffers, then resets the cache to no engine and no voice, which makes it a
    // forward reader. Reset leaves the buffers attached; several tests call it again and go on
    // filling.
    void SetUp() override
    {
        storage->AttachTo(cache);
        cache.Reset(nullptr, nullptr);
    }
    // Done here so that the flag is restored even when an ASSERT has left the test early.
    void TearDown() override { BSIMDFeatures::sse2Present = savedSSE2; }

    std::unique_ptr<BSample> load(const std::string& name, const std::string& bytes)
    {
        auto sample = std::make_unique<BSample>(pathOf(dir.write(name, bytes)));
        // The first argument is false to load the audio too; with true only the header is read.
        EXPECT_EQ(sample->LoadSample(false, nullptr, nullptr), 0) << name;
        return sample;
    }
    // Fills the next buffer as a voice reader does; the buffer's index, -1 when the fill failed.
    int fill(const BSample& sample, int position)
    {
        // The index flips before the fill, so fills alternate and the newest block stays in the
        // other buffer. After Reset the first fill goes to buffer 1. A failed fill leaves the
        // index flipped.
        cache.fillIndex = 1 - cache.fillIndex;
        return sample.CachePCM(process.get(), position, cache) ? cache.fillIndex : -1;
    }
    std::vector<float> buffer(int b, int c) const
    {
        // A copy, so later fills do not change what a test compares against.
        return std::vector<float>(cache.channelData[b][c], cache.channelData[b][c] + kBlock);
    }

    PoolScope pool;
    TempDir dir;
    bool savedSSE2 = BSIMDFeatures::sse2Present;
    std::unique_ptr<BProcessData> process = std::make_unique<BProcessData>();
    std::unique_ptr<BPCMCacheStorage> storage = std::make_unique<BPCMCacheStorage>();
    BPCMCache cache;
};

TEST_F(PCMCacheTest, EveryStoredFormatFillsTheSameFloatsInEitherByteOrderAndEitherPath)
{
    struct Case {
        const char* name;
        bool aiff;
        int bits;
        bool isFloat;
        std::int32_t type;
    };
    const Case cases[] = {
        {"u8.wav", false, 8, false, BSampleEnums::kUInt8},    {"s8.aif", true, 8, false, BSampleEnums::kInt8},
        {"16.wav", false, 16, false, BSampleEnums::kInt16},   {"16.aif", true, 16, false, BSampleEnums::kInt16},
        {"24.wav", false, 24, false, BSampleEnums::kInt24},   {"24.aif", true, 24, false, BSampleEnums::kInt24},
        {"32.wav", false, 32, false, BSampleEnums::kInt32},   {"32.aif", true, 32, false, BSampleEnums::kInt32},
        {"f.wav", false, 32, true, BSampleEnums::kFloat32},   {"f.aif", true, 32, true, BSampleEnums::kFloat32},
    };
    constexpr int kFrames = 1300; // the last block holds 276 frames
    for (const Case& row : cases)
        for (int channels : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << row.name << ", " << channels << " channels");
            const std::string name = std::to_string(channels) + row.name;
            auto sample = load(name, row.aiff ? aiffFile(row.bits, row.isFloat, channels, kFrames)
                                              : wavFile(row.bits, row.isFloat, channels, kFrames));
            ASSERT_EQ(sample->settings.dataType, row.type);
            ASSERT_EQ(sample->settings.bigEndian, row.aiff);
            for (int block = 0; block < 3; ++block) {
                std::vector<std::vector<float>> scalar;
                // The scalar pass comes first because its floats are kept for the comparison with
                // the vector pass. The two fills land in different buffers.
                for (bool vectorised : {false, true}) {
                    BSIMDFeatures::sse2Present = vectorised;
                    // The position is 5 frames into the block and must be rounded down: 517 gives
                    // a start of 512 and block 1.
                    const int b = fill(*sample, block * kBlock + 5);
                    ASSERT_GE(b, 0);
                    EXPECT_EQ(cache.bufferStart[b], block * kBlock);
                    EXPECT_EQ(cache.blockIndex[b], block);
                    for (int c = 0; c < channels; ++c) {
                        const std::vector<float> got = buffer(b, c);
                        for (int j = 0; j < kBlock; ++j) {
                            const int f = block * kBlock + j;
                            // In block 2 the frames from 1300 to 1535 lie past the end and have to
                            // be zero, although the buffer held other blocks before.
                            const float want = f < kFrames ? expected(row.bits, row.isFloat, f, c) : 0.0f;
                            ASSERT_EQ(got[j], want) << "frame " << f << " channel " << c;
                        }
                        if (!vectorised)
                            scalar.push_back(got);
                        else
                            EXPECT_EQ(got, scalar[c]) << "vector and scalar paths differ";
                    }
                }
            }
        }
}

// Checks the second way to floats: GetChannelData gives one array for a whole channel, without
// blocks or padding, and must agree with the same expected values as the cache.
TEST_F(PCMCacheTest, FloatChannelsOfALoadedSampleHoldEveryStoredValue)
{
    struct Case {
        const char* name;
        bool aiff;
        int bits;
        bool isFloat;
    };
    const Case cases[] = {
        {"u8.wav", false, 8, false}, {"s8.aif", true, 8, false},  {"16.wav", false, 16, false},
        {"16.aif", true, 16, false}, {"24.wav", false, 24, false}, {"24.aif", true, 24, false},
        {"32.wav", false, 32, false}, {"32.aif", true, 32, false}, {"f.wav", false, 32, true},
        {"f.aif", true, 32, true},
    };
    // Frame counts below, at and past the widths the conversion takes at once.
    for (const Case& row : cases)
        for (int channels : {1, 2, 3})
            for (int frames : {1, 3, 4, 8, 13, 1301}) {
                SCOPED_TRACE(testing::Message() << row.name << ", " << channels << " channels, " << frames << " frames");
                const std::string name = std::to_string(channels) + "-" + std::to_string(frames) + row.name;
                auto sample = load(name, row.aiff ? aiffFile(row.bits, row.isFloat, channels, frames)
                                                  : wavFile(row.bits, row.isFloat, channels, frames));
                ASSERT_TRUE(sample->IsAudioLoaded());
                for (int c = 0; c < channels; ++c) {
                    const float* planar = sample->GetChannelData(c);
                    ASSERT_NE(planar, nullptr);
                    for (int f = 0; f < frames; ++f)
                        ASSERT_EQ(planar[f], expected(row.bits, row.isFloat, f, c)) << "frame " << f << " channel " << c;
                }
            }
}

TEST_F(PCMCacheTest, VoiceFillsTakeNoHeapAndNoLock)
{
    // Big-endian data goes through the thread's scratch, coded groups through the decoder, a
    // reversed voice with a fade window through the mirroring and the ramp.
    auto aif = load("be.aif", aiffFile(24, false, 2, 1300));
    // A constant will do, as this test asks whether the reads succeed and what they cost, not
    // which values they give.
    std::vector<float> planar(2 * 700, 0.25f);
    auto source = ocwSample(BSampleEnums::kInt16, 2, 700, planar, 44100);
    ASSERT_EQ(source->WriteSampleOCW(pathOf(dir.path() / "v.ocw")), 0);
    BSample coded(pathOf(dir.path() / "v.ocw"));
    ASSERT_EQ(coded.LoadSample(false, nullptr, nullptr), 0);
    BVoice voice;
    voice.playDirection = -1;
    cache.Reset(nullptr, &voice);
    cache.fadeStart = 100;
    cache.fadeEnd = 900;
    for (const BSample* sample : {static_cast<const BSample*>(aif.get()), static_cast<const BSample*>(&coded)}) {
        voice.sample = const_cast<BSample*>(sample);
        // The cache looks blocks up by frame number, so blocks of the first sample would pass for
        // those of the second if they stayed.
        cache.Invalidate();
        // The lambda runs under the real-time guard and carries its outcome out as a bool, so the
        // gtest checks, which may allocate, stay outside.
        const bool filled = audioSide([&] {
            bool ok = true;
            // The fill stands to the left of `&& ok`, so it runs at each position even after one
            // has failed.
            for (int position = 0; position < sample->settings.numFrames; position += 300)
                ok = fill(*sample, position) >= 0 && ok;
            bool read = false;
            (void)sample->GetFrame(process.get(), cache, 650, 1, read);
            return ok && read;
        });
        EXPECT_TRUE(filled);
    }
}

// Issue: audio given as floats (SetAudioF32) has no stored form, and the cache found no block to
// read: voices played nothing and frame reads failed. Its blocks now come from the float
// channels, for voices (under the real-time guard, forwards and reversed) and the auxiliary
// cache alike; a sample read from a file and then given floats of another shape reads the floats.
TEST_F(PCMCacheTest, AudioSetAsFloatsIsReadThroughTheCache)
{
    constexpr int kFrames = 1300; // the last block holds 276 frames
    auto planarOf = [](int channels, int frames) {
        std::vector<float> planar(static_cast<std::size_t>(channels) * frames);
        for (int c = 0; c < channels; ++c)
            for (int f = 0; f < frames; ++f)
                planar[static_cast<std::size_t>(c) * frames + f] = storedFloat(f, c);
        return planar;
    };
    struct Case {
        const char* name;
        int channels;
        std::string file; // read first when not empty
    };
    const Case cases[] = {
        {"mono, no header", 1, ""},
        {"stereo, no header", 2, ""},
        {"three channels, no header", 3, ""},
        {"over a 16-bit big-endian file of another shape", 2, aiffFile(16, false, 1, 3000)},
    };
    int n = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Without file bytes this is just a path at which nothing exists, and the audio comes from
        // SetAudioF32 alone.
        const std::string name = "f" + std::to_string(n++) + (row.file.empty() ? ".wav" : ".aif");
        auto sample = row.file.empty() ? std::make_unique<BSample>(pathOf(dir.path() / name)) : load(name, row.file);
        const std::vector<float> planar = planarOf(row.channels, kFrames);
        // In the last case this replaces one channel of 3000 frames by two of 1300, and the
        // settings must follow the floats.
        ASSERT_TRUE(sample->SetAudioF32(planar.data(), kFrames, row.channels, 48000));
        EXPECT_EQ(sample->settings.numFrames, kFrames);
        EXPECT_EQ(sample->settings.numChannels, row.channels);

        BVoice voice;
        voice.sample = sample.get();
        for (int direction : {1, -1}) {
            SCOPED_TRACE(direction > 0 ? "forwards" : "reversed");
            voice.playDirection = direction;
            // Starts each direction with an empty cache, so no block of the other direction is
            // left in it.
            cache.Reset(nullptr, &voice);
            for (int block = 0; block < 3; ++block) {
                const int b = audioSide([&] { return fill(*sample, block * kBlock + 5); });
                ASSERT_GE(b, 0);
                // A reversed reader caches the block of the sample frame it plays.
                const int sampleBlock = direction > 0 ? block : (kFrames - 1 - (block * kBlock + 5)) / kBlock;
                // Reversed, position p is sample frame 1299 - p. Position 5 is frame 1294 in block
                // 2, 517 is frame 782 in block 1, and 1029 is frame 270 in block 0.
                EXPECT_EQ(cache.blockIndex[b], sampleBlock);
                for (int c = 0; c < row.channels; ++c)
                    for (int j = 0; j < kBlock; ++j) {
                        // Mirrored, slot 0 holds the last frame of the block. In block 2 the slots
                        // 0 to 235 stand for frames past 1299 and hold zeros.
                        const int f = sampleBlock * kBlock + (direction > 0 ? j : kBlock - 1 - j);
                        ASSERT_EQ(cache.channelData[b][c][j], f < kFrames ? storedFloat(f, c) : 0.0f)
                            << "frame " << f << " channel " << c;
                    }
            }
            // Position 1812 is past the end going forwards; reversed it is 1299 - 1812 = -513,
            // before the start.
            EXPECT_EQ(fill(*sample, kFrames + kBlock), -1) << "no block past the end";
        }

        // The rows get their full size before pointers into them are taken, as growing them later
        // would leave the pointers dangling.
        std::vector<std::vector<float>> values(row.channels, std::vector<float>(kFrames));
        std::vector<float*> out;
        for (auto& v : values)
            out.push_back(v.data());
        ASSERT_TRUE(sample->GetFrameRegionF32(0, kFrames, 0, row.channels, out.data()));
        for (int c = 0; c < row.channels; ++c)
            for (int f = 0; f < kFrames; ++f)
                ASSERT_EQ(values[c][f], storedFloat(f, c)) << "frame " << f << " channel " << c;
        BSample::CloseAuxFile();
    }
}

TEST_F(PCMCacheTest, ExtremeValuesConvertToTheirExactFloats)
{
    struct Case {
        const char* name;
        std::string bytes;
        float first;
    };
    // Frame 0 of channel 0 holds the most negative value of each width (8-bit WAVE: unsigned 0).
    const Case cases[] = {{"u8.wav", wavFile(8, false, 1, 40), -1.0f},
                          {"16.wav", wavFile(16, false, 1, 40), -1.0f},
                          {"24.wav", wavFile(24, false, 1, 40), -1.0f},
                          {"24.aif", aiffFile(24, false, 1, 40), -1.0f}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto sample = load(row.name, row.bytes);
        const int b = fill(*sample, 0);
        ASSERT_GE(b, 0);
        EXPECT_EQ(cache.channelData[b][0][0], row.first);
    }
    // Unsigned 128 is the 8-bit zero.
    std::string silent = wavFile(8, false, 1, 4);
    // Four mono 8-bit frames are the last four bytes of the file, since an even count gets no pad
    // byte. So this overwrites the audio and nothing else.
    silent.replace(silent.size() - 4, 4, std::string(4, '\x80'));
    auto sample = load("zero.wav", silent);
    const int b = fill(*sample, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(cache.channelData[b][0][0], 0.0f);
    EXPECT_EQ(cache.channelData[b][0][3], 0.0f);
}

TEST_F(PCMCacheTest, BigEndian24BitAIFFBlockEqualsTheLittleEndianWAVBlock)
{
    auto wav = load("s.wav", wavFile(24, false, 2, 700));
    auto aif = load("s.aif", aiffFile(24, false, 2, 700));
    // Both files store the same integers, so once the bytes are turned round the floats must be
    // equal, not just close.
    for (bool vectorised : {false, true}) {
        BSIMDFeatures::sse2Present = vectorised;
        for (int block : {0, 1}) {
            const int a = fill(*wav, block * kBlock);
            // Copied before the AIFF fill, so the comparison does not depend on which buffer that
            // fill takes.
            const std::vector<float> left = buffer(a, 0), right = buffer(a, 1);
            const int b = fill(*aif, block * kBlock);
            EXPECT_EQ(buffer(b, 0), left);
            EXPECT_EQ(buffer(b, 1), right);
        }
    }
}

TEST_F(PCMCacheTest, ByteOrderAndPacked24BitConversions)
{
    // Serves for its settings only: the converters called below work on the buffers passed to
    // them, and the test changes the type and channel count as it needs.
    auto sample = load("a.aif", aiffFile(16, false, 1, 4));
    struct Case {
        std::int32_t type;
        int width; // bytes reversed per value; 0 copied, -1 untouched
    };
    const Case cases[] = {{BSampleEnums::kFloat32, 4}, {BSampleEnums::kInt32, 4},     {BSampleEnums::kInt24, 3},
                          {BSampleEnums::kInt16, 2},   {BSampleEnums::kUInt8, 0},     {BSampleEnums::kInt8, 0},
                          {BSampleEnums::kCodedInt16, -1}, {BSampleEnums::kNone, -1}};
    const unsigned char in[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.type);
        sample->settings.dataType = row.type;
        unsigned char out[12];
        // 0xEE is not among the input bytes 1 to 12, so an untouched byte can be told from a
        // copied one.
        std::memset(out, 0xEE, sizeof out);
        // The count is in values, not bytes: 12 bytes are four 24-bit values or three 32-bit ones.
        const int count = row.width > 0 ? 12 / row.width : 12;
        sample->ConvertEndianness(in, out, count);
        for (int i = 0; i < 12; ++i) {
            const int w = row.width;
            // The index is mirrored within its own value: at width 3, byte 3 comes from in[5] and
            // byte 4 from in[4].
            const int want = w > 0 ? in[i / w * w + (w - 1 - i % w)] : w == 0 ? in[i] : 0xEE;
            EXPECT_EQ(out[i], want) << i;
        }
    }

    // One channel of three: every third packed value, sign-extended.
    sample->settings.numChannels = 3;
    std::vector<unsigned char> packed;
    const std::int32_t values[] = {-8388608, 8388607, -1, 1, 0x123456, -0x123456};
    for (int f = 0; f < 40; ++f)
        for (int c = 0; c < 3; ++c) {
            // Channels 1 and 2 carry a filler that is not in `values`, so a wrong stride gives a
            // wrong float.
            const std::int32_t v = c == 0 ? values[f % 6] : 0x7F7F7F;
            // Low byte first. The cut to 24 bits drops the upper sign bits, which the conversion
            // has to restore.
            for (int k = 0; k < 3; ++k)
                packed.push_back(static_cast<unsigned char>(v >> (8 * k)));
        }
    for (bool vectorised : {false, true}) {
        BSIMDFeatures::sse2Present = vectorised;
        std::vector<float> out(40, 9.0f);
        // Asks for 39 of the 40 packed frames. That is no multiple of four, so a path that takes
        // four at a time has a remainder to finish, and slot 39 must keep its 9.
        sample->ConvertToFloat24(packed.data(), out.data(), 39);
        // The factor is 2^-23, so -8388608 becomes -1.0.
        for (int f = 0; f < 39; ++f)
            EXPECT_EQ(out[f], static_cast<float>(values[f % 6]) * 1.1920929e-7f) << f;
        EXPECT_EQ(out[39], 9.0f) << "nothing past the count";
    }
}

TEST_F(PCMCacheTest, ReversedVoiceFillsMirroredBlocks)
{
    constexpr int kFrames = 1300;
    auto sample = load("r.wav", wavFile(16, false, 2, kFrames));
    BVoice voice;
    voice.sample = sample.get();
    voice.playDirection = -1;
    cache.Reset(nullptr, &voice);

    // Playback position 0 is the last frame; the short block's mirrored padding comes first.
    const int b = fill(*sample, 0);
    // Playback position 0 is sample frame 1299, which lies in block 2, frames 1024 to 1535.
    ASSERT_GE(b, 0);
    EXPECT_EQ(cache.bufferStart[b], 1024);
    EXPECT_EQ(cache.blockIndex[b], 2);
    EXPECT_EQ(cache.reversed[b], 1);
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < kBlock; ++j) {
            // Slot 0 stands for frame 1535, which is padding; slot 236 is the first real one,
            // frame 1299.
            const int f = 1024 + kBlock - 1 - j;
            ASSERT_EQ(cache.channelData[b][c][j], f < kFrames ? expected(16, false, f, c) : 0.0f) << j;
        }
    bool ok = false;
    EXPECT_EQ(sample->GetFrame(process.get(), cache, 0, 1, ok), expected(16, false, kFrames - 1, 1));
    EXPECT_TRUE(ok);

    // Playback frames 0..275 lie in that buffer, 276 in block 1, which GetFrame then fills.
    EXPECT_EQ(cache.FindFramesInBuffer(0, 275), (std::uint64_t{static_cast<std::uint32_t>(b)} << 32) | unsigned(b));
    EXPECT_EQ(BPCMCache::LastFrameBuffer(cache.FindFramesInBuffer(0, 276)), -1);
    EXPECT_EQ(sample->GetFrame(process.get(), cache, 276, 0, ok), expected(16, false, 1023, 0));
    // GetFrame put block 1 into the other buffer, so playback frames 0 and 276 are now held at
    // once, one in each.
    EXPECT_EQ(cache.FindFramesInBuffer(0, 276), (std::uint64_t{static_cast<std::uint32_t>(1 - b)} << 32) | unsigned(b));

    // A forward reader does not take mirrored blocks.
    voice.playDirection = 1;
    // Frame 1100 lies in the block that is held, but in mirrored order. All bits set means -1 for
    // both the first and the last frame.
    EXPECT_EQ(cache.FindFramesInBuffer(1100, 1100), ~std::uint64_t{0});
}

TEST_F(PCMCacheTest, FadeWindowRampsTheMainReaderOutAndTheCrossFadeReaderIn)
{
    // Every frame 0.5; a window over frames 600..800 of playback.
    std::string bytes = wavFile(16, false, 1, 2048);
    // 2048 mono 16-bit frames are the last 4096 bytes. The low byte 0 and high byte 0x40 make
    // 16384, which is 0.5.
    for (std::size_t i = bytes.size() - 4096; i < bytes.size(); i += 2) {
        bytes[i] = 0;
        bytes[i + 1] = 0x40;
    }
    auto sample = load("c.wav", bytes);
    constexpr int kS = 600, kE = 800;
    // The gain a frame should get: the cross-fade reader rises from 0 to 1 over the window and the
    // main reader falls by the same amount. At frame 700 both are 0.5, so the sample becomes 0.25.
    // The limits give the constant gain outside the window.
    auto gain = [&](int reader, int frame) -> float {
        const float g = static_cast<float>(frame - kS) / static_cast<float>(kE - kS);
        if (reader == 1)
            return g < 0.0f ? 0.0f : g < 1.0f ? g : 1.0f;
        const float out = 1.0f - g;
        return out <= 0.0f ? 0.0f : out < 1.0f ? out : 1.0f;
    };
    struct Case {
        int reader;
        int position;
        const char* what;
    };
    const Case cases[] = {
        {0, 100, "main reader before the window: untouched"},
        {0, 700, "main reader across the window"},
        {0, 900, "main reader's block reaching past the end"},
        {0, 1100, "main reader wholly after the end: silent"},
        {1, 50, "cross-fade reader wholly before the start: silent"},
        {1, 700, "cross-fade reader across the window"},
        {1, 1600, "cross-fade reader after the window: untouched"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        // The ramp is applied to the data as it is filled, so a block kept from the case before
        // would carry the wrong gain.
        cache.Invalidate();
        cache.fadeStart = kS;
        cache.fadeEnd = kE;
        cache.readerSlot = static_cast<std::uint8_t>(row.reader);
        const int b = fill(*sample, row.position);
        ASSERT_GE(b, 0);
        // Position 700 gives 512, and the block from 512 to 1023 contains both ends of the window.
        const int first = row.position / kBlock * kBlock;
        for (int j = 0; j < kBlock; ++j)
            ASSERT_FLOAT_EQ(cache.channelData[b][0][j], 0.5f * gain(row.reader, first + j)) << first + j;
    }

    // Equal ends: no ramp at all.
    cache.fadeStart = cache.fadeEnd = 700;
    cache.readerSlot = 0;
    // Frame 1100 lies after both ends, where the main reader would be silent if the window
    // counted. Equal ends mean no window, which also rules out a ramp of length zero.
    const int b = fill(*sample, 1100);
    EXPECT_EQ(cache.channelData[b][0][0], 0.5f);
}

TEST_F(PCMCacheTest, ReversedVoiceRampsAtItsPlaybackFrames)
{
    // 1300 frames of 0.5: the mirrored blocks do not start on multiples of 512 of playback.
    std::string bytes = wavFile(16, false, 1, 1300);
    // Sets all 1300 frames, 2600 bytes, to 0x4000.
    for (std::size_t i = bytes.size() - 2600; i < bytes.size(); i += 2) {
        bytes[i] = 0;
        bytes[i + 1] = 0x40;
    }
    auto sample = load("rc.wav", bytes);
    BVoice voice;
    voice.sample = sample.get();
    voice.playDirection = -1;
    cache.Reset(nullptr, &voice);
    cache.fadeStart = 300;
    cache.fadeEnd = 500;
    // Playback 0..275 is sample block 2; playback 276..787 is sample block 1.
    for (int position : {0, 276}) {
        const int b = fill(*sample, position);
        ASSERT_GE(b, 0);
        // Slot 0 of sample block 2 is frame 1535, playback frame 1299 - 1535 = -236. Slot 0 of
        // block 1 is frame 1023, playback frame 276.
        const int firstPlayback = position == 0 ? -236 : 276; // playback frame of slot 0
        // Starting at `position` skips the padding, which has negative playback numbers.
        for (int p = position; p < firstPlayback + kBlock; ++p) {
            const int j = p - firstPlayback;
            // At playback frame 400 the gain is 1 - 100 / 200 = 0.5, so the value is 0.25. The
            // block of frames 0 to 275 ends before the window and keeps 0.5 throughout.
            const float g = 1.0f - static_cast<float>(p - 300) / 200.0f;
            const float want = g <= 0.0f ? 0.0f : g < 1.0f ? 0.5f * g : 0.5f;
            ASSERT_FLOAT_EQ(cache.channelData[b][0][j], want) << "playback frame " << p;
            bool ok = false;
            ASSERT_FLOAT_EQ(sample->GetFrame(process.get(), cache, p, 0, ok), want) << "playback frame " << p;
        }
    }
}

TEST_F(PCMCacheTest, FailedFetchLeavesBufferAndBookkeepingAsTheyWere)
{
    auto sample = load("f.wav", wavFile(16, false, 1, 700));
    // Buffer 1 now holds block 0 and buffer 0 holds block 1, so a failing fill has known contents
    // to spoil.
    ASSERT_EQ(fill(*sample, 10), 1);
    ASSERT_EQ(fill(*sample, 600), 0);
    const std::vector<float> held = buffer(1, 0);
    auto bookkeeping = [&] {
        return std::vector<std::int32_t>{cache.bufferStart[0], cache.bufferStart[1], cache.blockIndex[0],
                                         cache.blockIndex[1], cache.previousBlock[0], cache.previousBlock[1],
                                         cache.reversed[0], cache.reversed[1]};
    };
    const auto before = bookkeeping();
    // Aims the failing fill at the buffer that was copied above. CachePCM is called directly
    // because the helper would flip the index.
    cache.fillIndex = 1;
    EXPECT_FALSE(sample->CachePCM(process.get(), 5000, cache)) << "block outside the sample";
    EXPECT_EQ(bookkeeping(), before);
    EXPECT_EQ(buffer(1, 0), held);
    bool ok = true;
    // Frame 700 is one past the last. The read gives 0.0 and clears the flag, which is how a
    // caller tells a failure from silence.
    EXPECT_EQ(sample->GetFrame(process.get(), cache, 700, 0, ok), 0.0f);
    EXPECT_FALSE(ok);

    // Header only, file gone: the auxiliary reader's mapping fails.
    BSample gone(sample->fileName);
    ASSERT_EQ(gone.LoadSample(true, nullptr, nullptr), 0);
    // The header was read before the file goes. No audio was loaded with it, so the fill below has
    // to turn to the file and fails.
    std::filesystem::remove(dir.path() / "f.wav");
    {
        // With null process data the fill goes through the auxiliary reader, and its lock is held
        // for the call.
        std::lock_guard<platform::RecursiveMutex> lock(BSample::auxPCMCacheCritSect);
        EXPECT_FALSE(gone.CachePCM(nullptr, 10, cache));
    }
    EXPECT_EQ(bookkeeping(), before);
}

TEST_F(PCMCacheTest, PositionOnlyModeKeepsBookkeepingWithoutData)
{
    auto sample = load("n.wav", wavFile(16, false, 1, 700));
    // A marker placed straight in the memory of buffer 0, channel 0, to show whether a fill writes
    // there.
    storage->data[0][0][3] = 7.0f;
    cache.noData = true;
    EXPECT_EQ(fill(*sample, 600), 1);
    EXPECT_EQ(fill(*sample, 10), 0);
    EXPECT_EQ(cache.blockIndex[0], 0);
    EXPECT_EQ(cache.blockIndex[1], 1);
    // After the two fills previousBlock is {-1, 1}, the state that the first fill left: buffer 0
    // empty and buffer 1 with block 1.
    EXPECT_EQ(cache.previousBlock[0], -1);
    EXPECT_EQ(cache.previousBlock[1], 1);
    EXPECT_EQ(storage->data[0][0][3], 7.0f) << "nothing written";
    bool ok = false;
    // In this mode a read counts as successful and gives 0.0, whatever the buffer contains.
    EXPECT_EQ(sample->GetFrame(process.get(), cache, 10, 0, ok), 0.0f);
    EXPECT_TRUE(ok);
    // Far before the sample: the buffer is marked empty.
    EXPECT_EQ(fill(*sample, -600), 1);
    // Unlike a failed fetch, this fill succeeds and records that the buffer holds nothing; its
    // former block 1 moves to previousBlock.
    EXPECT_EQ(cache.bufferStart[1], -1);
    EXPECT_EQ(cache.blockIndex[1], -1);
    EXPECT_EQ(cache.previousBlock[1], 1);
}

TEST_F(PCMCacheTest, CompressedWaveGroupsDecodeWithMidSideAndDamagedBlocksKeepTheBuffer)
{
    // Stereo 16-bit written as mid and side, then flagged as mid/side in each group's first block.
    constexpr int kFrames = 1100;
    std::vector<float> planar(2 * kFrames);
    // Both are multiples of 1/32768, at most 4000 and 1000 of them, so sum and difference are
    // exact floats and stay well inside full scale.
    auto mid = [](int f) { return static_cast<float>((f * 37) % 8000 - 4000) / 32768.0f; };
    auto side = [](int f) { return static_cast<float>((f * 11) % 2000 - 1000) / 32768.0f; };
    for (int f = 0; f < kFrames; ++f) {
        planar[f] = mid(f);
        planar[kFrames + f] = side(f);
    }
    auto source = ocwSample(BSampleEnums::kInt16, 2, kFrames, planar, 44100);
    const auto path = dir.path() / "ms.ocw";
    ASSERT_EQ(source->WriteSampleOCW(pathOf(path)), 0);
    std::ifstream in(path, std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    int flagged = 0;
    // Finds the block headers by their magic and copies them with memcpy, since a match can lie at
    // an unaligned offset.
    for (std::size_t at = 0; at + 16 <= file.size(); ++at) {
        std::uint32_t magic;
        std::memcpy(&magic, file.data() + at, 4);
        if (magic != BADPCMBlockHeader::kMagic)
            continue;
        BADPCMBlockHeader h;
        std::memcpy(&h, file.data() + at, 16);
        // The blocks of a group come in channel order, so with two channels the even ones belong
        // to channel 0, where the flag counts.
        if (flagged % 2 == 0) {
            h.flags |= BADPCMBlockHeader::kFlagMidSide;
            std::memcpy(file.data() + at, &h, 16);
        }
        ++flagged;
        // Moves to the last byte of the block, and the ++at of the loop then lands on the next
        // header. Payload bytes are skipped, so they are not mistaken for a magic.
        at += static_cast<std::size_t>(h.BlockBytes()) - 1;
    }
    ASSERT_EQ(flagged, 6) << "three groups of two channel blocks";
    auto sample = load("ms.ocw", file);
    ASSERT_EQ(sample->settings.dataType, BSampleEnums::kCodedInt16);
    for (int block = 0; block < 3; ++block) {
        const int b = fill(*sample, block * kBlock);
        ASSERT_GE(b, 0);
        for (int j = 0; j < kBlock; ++j) {
            const int f = block * kBlock + j;
            // The last group has 76 real frames, 1100 - 1024; its padding is not compared.
            if (f >= kFrames)
                break;
            ASSERT_EQ(cache.channelData[b][0][j], mid(f) + side(f)) << f;
            ASSERT_EQ(cache.channelData[b][1][j], mid(f) - side(f)) << f;
        }
    }

    // A three-channel 24-bit file decodes channel by channel; a channel block without its magic
    // is not decoded.
    std::vector<float> three(3 * 700);
    // Whole multiples of 2^-23, so coding them at 24 bits loses nothing and the decoded floats can
    // be compared with ==.
    for (std::size_t i = 0; i < three.size(); ++i)
        three[i] = static_cast<float>(static_cast<int>(i * 977 % 200000) - 100000) / 8388608.0f;
    auto source3 = ocwSample(BSampleEnums::kInt24, 3, 700, three, 44100);
    ASSERT_EQ(source3->WriteSampleOCW(pathOf(dir.path() / "3.ocw")), 0);
    BSample sample3(pathOf(dir.path() / "3.ocw"));
    ASSERT_EQ(sample3.LoadSample(false, nullptr, nullptr), 0);
    int b = fill(sample3, 0);
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j < kBlock; ++j)
            ASSERT_EQ(cache.channelData[b][c][j], three[static_cast<std::size_t>(c) * 700 + j]) << c << " " << j;
    // The coded bytes of group 0 as the loaded sample holds them in memory; the cast allows them
    // to be damaged in place.
    auto* group = static_cast<unsigned char*>(const_cast<void*>(sample3.GetBlock(0, BSample::kBlockResident)));
    BADPCMBlockHeader first;
    std::memcpy(&first, group, 16);
    // Channel blocks lie end to end, so the size of the first leads to the header of channel 1.
    auto* second = group + first.BlockBytes();
    // Breaks the first byte of the magic. The same XOR after the fill restores it.
    second[0] ^= 0xFF;
    // The helper flips the index, so the next fill goes to buffer 1 - b, and that is where the
    // markers have to be.
    for (float* d : {cache.channelData[1 - b][1], cache.channelData[1 - b][2]})
        std::fill(d, d + kBlock, 7.0f);
    b = fill(sample3, 0);
    second[0] ^= 0xFF;
    EXPECT_EQ(cache.channelData[b][0][5], three[5]);
    EXPECT_EQ(cache.channelData[b][1][5], 7.0f) << "the damaged channel keeps its contents";
    EXPECT_EQ(cache.channelData[b][2][5], 7.0f) << "later channels cannot be found past it";
}

TEST_F(PCMCacheTest, FindFramesInBufferLooksInBufferZeroFirstAndOnlyAtTheReadersDirection)
{
    // Set by hand, without audio: buffer 0 stands for frames 512 to 1023 and buffer 1 for 0 to
    // 511. The lookup needs these fields, not the data.
    cache.bufferStart[0] = 512;
    cache.bufferStart[1] = 0;
    cache.reversed[1] = 0;
    auto find = [&](int first, int last) {
        const std::uint64_t r = cache.FindFramesInBuffer(first, last);
        return std::pair<int, int>(BPCMCache::FirstFrameBuffer(r), BPCMCache::LastFrameBuffer(r));
    };
    struct Case {
        int first, last, inFirst, inLast;
    };
    // The two ends are looked up separately: 511..512 is found in buffers 1 and 0, while for
    // 1023..1024 only the first frame is found.
    const Case cases[] = {{0, 511, 1, 1}, {511, 512, 1, 0}, {600, 1023, 0, 0}, {1023, 1024, 0, -1}, {-1, 0, -1, 1}};
    for (const Case& row : cases)
        EXPECT_EQ(find(row.first, row.last), std::make_pair(row.inFirst, row.inLast)) << row.first << ".." << row.last;
    cache.bufferStart[1] = 512; // both hold block 1: buffer 0 wins
    EXPECT_EQ(find(700, 700), std::make_pair(0, 0));
    // Without a voice the reader runs forwards, so the mirrored buffer 0 is passed over and buffer
    // 1 is found instead.
    cache.reversed[0] = 1; // mirrored data is not for a reader without a voice
    EXPECT_EQ(find(700, 700), std::make_pair(1, 1));
    cache.Invalidate();
    EXPECT_EQ(find(700, 700), std::make_pair(-1, -1));
}

TEST(PCMCacheStartUp, AuxiliaryBuffersComeFromThePoolAndGoBack)
{
    BSample::UnInitialize(); // whatever an earlier start-up of the process left
    PoolScope pool;
    BPoolMem* samplePool = BPoolMem::globalSampleObjPoolMem;
    // Taken between UnInitialize and Initialize, so it is the level to which the pool must return
    // after shut-down.
    const std::uint64_t inUse = samplePool->GetBytesInUse();
    BSample::Initialize();
    std::vector<const float*> seen;
    for (auto& buffers : BSample::auxPCMCache.channelData)
        for (float* b : buffers) {
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(std::count(b, b + BPCMCache::kBufferFloats, 0.0f), BPCMCache::kBufferFloats) << "zeroed";
            seen.push_back(b);
        }
    // Sorting brings equal pointers next to each other, so finding no such pair proves that the
    // buffers are distinct.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    // 32 is two buffers for each of 16 channels. The comparison is >= to leave room for
    // bookkeeping by the pool.
    EXPECT_GE(samplePool->GetBytesInUse(), inUse + 32 * BPCMCache::kBufferBytes);
    EXPECT_EQ(BSample::auxPCMCache.bufferStart[0], -1);
    EXPECT_EQ(BSample::auxPCMCache.fadeStart, -1);
    EXPECT_EQ(BSample::auxPCMCache.readWindow1.Last(), -1);
    EXPECT_EQ(BSample::auxPCMCache.engine, nullptr);

    BSample::UnInitialize();
    EXPECT_EQ(samplePool->GetBytesInUse(), inUse);
    for (auto& buffers : BSample::auxPCMCache.channelData)
        for (float* b : buffers)
            EXPECT_EQ(b, nullptr);

    // Without start-up (or after shut-down) frame reads outside voices still have a cache.
    TempDir dir;
    BSample sample(pathOf(dir.write("a.wav", wavFile(16, false, 1, 600))));
    float v = 0.0f;
    float* out = &v;
    // Reads the single frame 550, as the end of the region is exclusive.
    EXPECT_TRUE(sample.GetFrameRegionF32(550, 551, 0, 1, &out));
    EXPECT_EQ(v, expected(16, false, 550, 0));
}

TEST(PCMCacheStartUp, StartUpWithoutPoolMemoryLeavesBuffersNullAndReadersCope)
{
    // A fixed pool with too little room for the buffers.
    auto small = std::make_unique<BPoolMemInstance<PMThreadSync::LikelyConcurrent>>();
    // A buffer holds at least 512 floats, 2048 bytes, so at most 8 of the 32 fit into this arena.
    small->AddNewArena(16 * 1024);
    small->SetFixed(true);
    // Comes before the pool is swapped, so buffers from an earlier start-up go back to the pool
    // that gave them.
    BSample::UnInitialize();
    BPoolMem* saved = BPoolMem::globalSampleObjPoolMem;
    BPoolMem::globalSampleObjPoolMem = small.get();
    BSample::Initialize();
    int null = 0;
    for (auto& buffers : BSample::auxPCMCache.channelData)
        for (float* b : buffers)
            null += b == nullptr;
    // Some allocations must succeed and some must fail, otherwise the mixed state that the test is
    // about would not arise.
    EXPECT_GT(null, 0);
    EXPECT_LT(null, 32);
    TempDir dir;
    BSample sample(pathOf(dir.write("a.wav", wavFile(16, false, 16, 600))));
    float v[16] = {};
    float* out[16];
    for (int c = 0; c < 16; ++c)
        out[c] = &v[c];
    // Reads all 16 channels, more than the buffers obtained can serve, and the values still have
    // to be right.
    EXPECT_TRUE(sample.GetFrameRegionF32(520, 521, 0, 16, out));
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(v[c], expected(16, false, 520, c)) << c;
    // The order matters: the buffers return to the small pool while it is still the global one,
    // its count of zero is checked, and only then does the old pool come back.
    BSample::UnInitialize();
    EXPECT_EQ(small->GetBytesInUse(), 0u);
    BPoolMem::globalSampleObjPoolMem = saved;
}

TEST(PCMCacheVoiceStart, VoicesTakeBuffersForTheirChannelsAndGiveThemBackOnTheNextStart)
{
    EnsureGlobalPool();
    PoolScope pool;
    const int savedCPUs = BOptions::numCPUsUsed;
    BOptions::numCPUsUsed = 1;
    auto engine = std::make_unique<BEngine>();
    ASSERT_NE(engine->channelBufferBlock, nullptr);
    EXPECT_NE(BSample::auxPCMCache.channelData[0][0], nullptr) << "the first engine set up the auxiliary cache";
    TempDir dir;
    BSample stereo(pathOf(dir.write("s.wav", wavFile(16, false, 2, 600))));
    BSample mono(pathOf(dir.write("m.wav", wavFile(16, false, 1, 600))));
    // The files have not been loaded at this point, so the channel counts, which decide how many
    // buffers a voice takes, are set by hand.
    stereo.settings.numChannels = 2;
    mono.settings.numChannels = 1;
    // The engine's block has two buffers per channel for maxNumChannels channels. A pointer
    // outside first..end would come from somewhere else.
    auto* const first = engine->channelBufferBlock;
    auto* const end = first + std::size_t(2 * engine->maxNumChannels) * BEngine::kChannelBufferBytes;
    auto held = [&](const BVoice& v) {
        std::vector<const float*> out;
        for (auto& buffers : v.ownPCMCache.channelData)
            for (float* b : buffers)
                if (b != nullptr)
                    out.push_back(b);
        return out;
    };

    auto a = std::make_unique<BVoice>();
    auto b = std::make_unique<BVoice>();
    a->sample = &stereo;
    b->sample = &stereo;
    // Stale values that attaching has to clear; both are expected to be -1 afterwards.
    a->ownPCMCache.fadeStart = 5;
    a->ownPCMCache.bufferStart[1] = 512;
    engine->AttachPCMChannelCaches(a.get());
    engine->AttachPCMChannelCaches(b.get());
    EXPECT_EQ(a->pcmCache, &a->ownPCMCache);
    EXPECT_EQ(a->ownPCMCache.engine, engine.get());
    EXPECT_EQ(a->ownPCMCache.voice, a.get());
    EXPECT_EQ(a->ownPCMCache.fadeStart, -1);
    EXPECT_EQ(a->ownPCMCache.bufferStart[1], -1);
    EXPECT_TRUE(a->cachesAttached);
    std::vector<const float*> all = held(*a);
    ASSERT_EQ(all.size(), 4u) << "two buffers for each of two channels";
    for (const float* p : held(*b))
        all.push_back(p);
    ASSERT_EQ(all.size(), 8u);
    for (const float* p : all) {
        EXPECT_GE(reinterpret_cast<const std::uint8_t*>(p), first);
        EXPECT_LT(reinterpret_cast<const std::uint8_t*>(p), end);
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "no buffer is shared";

    // Restarted on a mono sample, a voice holds two buffers; the two it gave back are free again.
    a->sample = &mono;
    engine->AttachPCMChannelCaches(a.get());
    EXPECT_EQ(held(*a).size(), 2u);
    EXPECT_EQ(a->ownPCMCache.channelData[0][1], nullptr);

    // Voices beyond the block's buffers get none; the reads fail rather than touch memory.
    std::vector<std::unique_ptr<BVoice>> more;
    // A stereo voice takes four buffers, so this many voices would need twice what the block has,
    // and the last one finds none left.
    for (int i = 0; i < engine->maxNumChannels; ++i) {
        more.push_back(std::make_unique<BVoice>());
        more.back()->sample = &stereo;
        engine->AttachPCMChannelCaches(more.back().get());
    }
    EXPECT_EQ(held(*more.back()).size(), 0u);
    bool ok = true;
    // Loads the audio first, so the failed read below is due to the absent buffers and not to
    // absent audio.
    stereo.LoadSample(false, nullptr, nullptr);
    EXPECT_EQ(stereo.GetFrame(nullptr, *more.back()->pcmCache, 3, 0, ok), 0.0f);
    EXPECT_FALSE(ok);
    engine.reset();
    BOptions::numCPUsUsed = savedCPUs;
}

} // namespace
} // namespace tessora::test

namespace tessora::test {
namespace {

TEST(PCMCacheVoiceStart, AStreamedSamplesNewBlockHandsTheReadWindowToStreaming)
{
    EnsureGlobalPool();
    PoolScope pool;
    const int savedCPUs = BOptions::numCPUsUsed;
    BOptions::numCPUsUsed = 1;
    auto engine = std::make_unique<BEngine>();
    TempDir dir;
    {
        BSample streamed(pathOf(dir.write("s.wav", wavFile(16, false, 1, 1500))));
        streamed.dfdSetting = 1; // streamed, its three blocks all preloaded
        ASSERT_EQ(streamed.LoadSample(false, nullptr, nullptr), 0);
        ASSERT_NE(streamed.dfdSegments, nullptr);
        BSample plain(pathOf(dir.write("p.wav", wavFile(16, false, 1, 1500))));
        ASSERT_EQ(plain.LoadSample(false, nullptr, nullptr), 0);
        auto process = std::make_unique<BProcessData>();

        auto voice = std::make_unique<BVoice>();
        voice->sample = &streamed;
        engine->AttachPCMChannelCaches(voice.get());
        BPCMCache& cache = *voice->pcmCache;
        auto fill = [&](const BSample& s, int position) {
            // Flips the index as the fixture's helper does, but on the cache that belongs to the
            // voice.
            cache.fillIndex = 1 - cache.fillIndex;
            return s.CachePCM(process.get(), position, cache);
        };
        auto notified = [&] { return std::make_pair(cache.notifiedWindow0.first, cache.notifiedWindow0.Last()); };

        // The test sets the window that a reader would announce. A fill that brings in a new block
        // of a streamed sample copies it to notifiedWindow0.
        cache.readWindow0.Set(600, 700);
        ASSERT_TRUE(fill(streamed, 600));
        EXPECT_EQ(notified(), std::make_pair(600, 700)) << "block 1 is new";
        cache.readWindow0.Set(650, 800);
        // Block 1 is filled a second time, into the other buffer. It was held already, so the
        // changed window 650..800 is not handed on yet.
        ASSERT_TRUE(fill(streamed, 620));
        EXPECT_EQ(notified(), std::make_pair(600, 700)) << "block 1 was held already";
        // Block 2 is in neither buffer. What is handed on is the window as it stands now, set
        // before the previous fill.
        ASSERT_TRUE(fill(streamed, 1100));
        EXPECT_EQ(notified(), std::make_pair(650, 800)) << "block 2 is new";

        cache.readWindow0.Set(10, 20);
        ASSERT_TRUE(fill(plain, 10));
        EXPECT_EQ(notified(), std::make_pair(650, 800)) << "a sample in memory does not stream";
    } // the samples return their tables before the pool goes
    engine.reset();
    BOptions::numCPUsUsed = savedCPUs;
}

} // namespace
} // namespace tessora::test
