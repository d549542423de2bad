#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BPoolMem.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleSettings.h"
#include "Engine/Samples/BStreamingEngine.h"
#include "Engine/Voice/BVoice.h"

#include "FileNameText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using tessora::test::pathOf;

void put16(std::string& s, unsigned v) { s += char(v & 0xFF); s += char((v >> 8) & 0xFF); }
void put32(std::string& s, unsigned v) { put16(s, v & 0xFFFF); put16(s, v >> 16); }

// Distinct value of channel c at frame i, in -1..1 and exact in every format below.
double valueAt(int i, int c) { return ((i * 7 + c * 31) % 255 - 127) / 128.0; }

// A RIFF/WAVE file with a "LIST" chunk before "data", so the data does not start at byte 44.
std::string waveFile(int tag, int bits, int channels, int frames)
{
    std::string data;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const double v = valueAt(i, c);
            switch (bits) {
            case 8: data += char(static_cast<int>(v * 128) + 128); break;
            case 16: put16(data, static_cast<unsigned>(static_cast<int>(v * 32768))); break;
            case 24: {
                const int x = static_cast<int>(v * 8388608);
                data += char(x & 0xFF); data += char((x >> 8) & 0xFF); data += char((x >> 16) & 0xFF);
                break;
            }
            case 32: {
                float f = static_cast<float>(v);
                unsigned u;
                std::memcpy(&u, &f, 4);
                put32(data, u);
                break;
            }
            }
        }
    std::string fmt;
    put16(fmt, static_cast<unsigned>(tag));
    put16(fmt, static_cast<unsigned>(channels));
    put32(fmt, 44100);
    put32(fmt, static_cast<unsigned>(44100 * channels * bits / 8));
    put16(fmt, static_cast<unsigned>(channels * bits / 8));
    put16(fmt, static_cast<unsigned>(bits));
    std::string body = "WAVEfmt ";
    put32(body, static_cast<unsigned>(fmt.size()));
    body += fmt;
    body += "LIST";
    put32(body, 6);
    body += "INFOab";
    body += "data";
    put32(body, static_cast<unsigned>(data.size()));
    body += data;
    std::string file = "RIFF";
    put32(file, static_cast<unsigned>(body.size()));
    return file + body;
}

class SampleTest : public ::testing::Test {
protected:
    void TearDown() override { BSample::CloseAuxFile(); }

    BFileName write(const std::string& name, const std::string& bytes) const { return pathOf(dir.write(name, bytes)); }

    // A sample of `name` with its audio loaded through DoLoadAudio.
    void load(BSample& sample) const
    {
        BFile file;
        ASSERT_EQ(file.Open(sample.fileName, false, false, 0), BFile::kOk);
        ASSERT_EQ(sample.DoLoadAudio(file), BSample::kOk);
    }

    // frames x channels values read through GetFrameRegionF32, or empty on failure.
    static std::vector<std::vector<float>> region(BSample& sample, int from, int to, int channels)
    {
        std::vector<std::vector<float>> out(channels, std::vector<float>(to - from, -9.0f));
        std::vector<float*> rows;
        for (auto& r : out)
            rows.push_back(r.data());
        if (!sample.GetFrameRegionF32(from, to, 0, channels, rows.data()))
            return {};
        return out;
    }

    tessora::test::TempDir dir;
};

TEST(SampleFormats, ExtensionsDataTypesAndFrameRounding)
{
    struct Ext {
        const char* ext;
        BSampleEnums::eFormat format;
    };
    for (const Ext& e : {Ext{"WAV", BSampleEnums::kFormatWAV}, Ext{"AIF", BSampleEnums::kFormatAIF},
                         Ext{"AIFF", BSampleEnums::kFormatAIF}, Ext{"aiff", BSampleEnums::kFormatUnknown},
                         Ext{"OCW", BSampleEnums::kFormatOCW}, Ext{"RX2", BSampleEnums::kFormatREX},
                         Ext{"RCY", BSampleEnums::kFormatREX}, Ext{"SND", BSampleEnums::kFormatSND},
                         Ext{"SD2", BSampleEnums::kFormatSD2}, Ext{"", BSampleEnums::kFormatUnknown}})
        EXPECT_EQ(BSampleSettings::GetFormatFromExt(e.ext), e.format) << e.ext;

    // The constructor takes the upper-cased virtual extension, so ".aiff" still reads as AIFF.
    EXPECT_EQ(BSample(BFileName("/x/loop.aiff", false)).format, BSampleEnums::kFormatAIF);
    EXPECT_EQ(BSample(BFileName("/x/loop.wav", false), BSampleEnums::kFormatOCW).format, BSampleEnums::kFormatOCW);

    struct Width {
        std::int32_t type;
        int bytes;
        bool blockCoded;
    };
    for (const Width& w : {Width{0, 4, false}, Width{1, 1, false}, Width{2, 2, false}, Width{3, 3, false},
                           Width{4, 4, false}, Width{5, 2, true}, Width{6, 3, true}, Width{8, 4, true},
                           Width{19, 0, true}, Width{20, 0, false}, Width{21, 1, false}, Width{22, 0, false}}) {
        EXPECT_EQ(BSampleEnums::GetBytesPerSample(w.type), w.bytes) << w.type;
        EXPECT_EQ(BSampleEnums::IsBlockCoded(w.type), w.blockCoded) << w.type;
    }

    BSample sample(BFileName("a.ocw", false));
    sample.numFrames = 1000;
    sample.settings.dataType = BSampleEnums::kCodedInt16;
    EXPECT_EQ(sample.GetNumFrames(false), 1000);
    EXPECT_EQ(sample.GetNumFrames(true), 1024);
    sample.settings.dataType = BSampleEnums::kInt16;
    EXPECT_EQ(sample.GetNumFrames(true), 1000);
    EXPECT_EQ(BSample::GetNumFramesChecked(&sample, true), 1000);
    EXPECT_EQ(BSample::GetNumFramesChecked(nullptr, true), 0);
}

TEST(SampleFormats, SetFrameF32IntClampsTruncatesAndSwaps)
{
    struct Case {
        BSampleEnums::SampleDataType type;
        float value;
        bool swap;
        std::vector<unsigned char> bytes;
    };
    const Case cases[] = {
        {BSampleEnums::kInt16, 1.0f, false, {0xFF, 0x7F}},
        {BSampleEnums::kInt16, -1.0f, false, {0x00, 0x80}},
        {BSampleEnums::kInt16, 1.0f, true, {0x7F, 0xFF}},
        {BSampleEnums::kInt16, 0.00004f, false, {0x01, 0x00}}, // 1.31 truncates to 1
        {BSampleEnums::kInt16, -0.00004f, false, {0xFF, 0xFF}}, // -1.31 truncates to -1
        {BSampleEnums::kInt24, 1.0f, false, {0xFF, 0xFF, 0x7F}},
        {BSampleEnums::kInt24, -2.0f, true, {0x80, 0x00, 0x00}},
        {BSampleEnums::kInt32, 1.0f, false, {0xFF, 0xFF, 0xFF, 0x7F}},
        {BSampleEnums::kInt32, -1.0f, false, {0x00, 0x00, 0x00, 0x80}},
        {BSampleEnums::kUInt8, 1.0f, true, {0xFF}},
        {BSampleEnums::kUInt8, -1.0f, false, {0x01}},
        {BSampleEnums::kUInt8, 0.0f, false, {0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << c.value << " swap " << c.swap);
        // Element 1 of a buffer with a guard byte on each side: only its bytes change.
        const std::size_t n = c.bytes.size();
        std::vector<unsigned char> buffer(3 * n, 0xAA);
        BSample::SetFrameF32Int(buffer.data(), 1, c.type, c.value, c.swap);
        EXPECT_EQ(std::vector<unsigned char>(buffer.begin() + n, buffer.begin() + 2 * n), c.bytes);
        EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.begin() + n), std::vector<unsigned char>(n, 0xAA));
        EXPECT_EQ(std::vector<unsigned char>(buffer.begin() + 2 * n, buffer.end()), std::vector<unsigned char>(n, 0xAA));
    }
    float f[2] = {0, 0};
    BSample::SetFrameF32Int(f, 1, BSampleEnums::kFloat32, -0.25f, false);
    EXPECT_EQ(f[1], -0.25f);
    unsigned char untouched[4] = {1, 2, 3, 4};
    BSample::SetFrameF32Int(untouched, 0, BSampleEnums::kCodedInt16, 1.0f, false);
    BSample::SetFrameF32Int(untouched, 0, BSampleEnums::kNone, 1.0f, false);
    EXPECT_EQ(std::vector<unsigned char>(untouched, untouched + 4), (std::vector<unsigned char>{1, 2, 3, 4}));
}

TEST_F(SampleTest, LoadUnloadAndReloadKeepTheHeaderAndTheAudio)
{
    BSample sample(write("stereo.wav", waveFile(1, 16, 2, 1000)));
    EXPECT_FALSE(sample.IsAudioLoaded());
    EXPECT_FALSE(sample.WasLoadedOnce());
    load(sample);
    EXPECT_TRUE(sample.IsAudioLoaded());
    EXPECT_TRUE(sample.WasLoadedOnce());
    ASSERT_TRUE(sample.settings.infoValid);
    EXPECT_EQ(sample.settings.dataType, BSampleEnums::kInt16);
    EXPECT_EQ(sample.GetNumFrames(true), 1000);
    EXPECT_EQ(sample.numBytesLoaded, 4000);
    ASSERT_NE(sample.GetChannelData(1), nullptr);
    EXPECT_FLOAT_EQ(sample.GetChannelData(1)[999], static_cast<float>(valueAt(999, 1)));

    const void* block0 = sample.GetBlock(0, BSample::kBlockResident);
    EXPECT_EQ(sample.ReloadAudio(), BSample::kErrCannotStream);
    EXPECT_EQ(sample.GetBlock(0, BSample::kBlockResident), block0); // nothing reloaded

    EXPECT_EQ(sample.DoUnloadAudio(), BSample::kOk);
    EXPECT_FALSE(sample.IsAudioLoaded());
    EXPECT_TRUE(sample.WasLoadedOnce());
    EXPECT_TRUE(sample.settings.infoValid);
    EXPECT_EQ(sample.numBytesLoaded, 0);
    EXPECT_EQ(sample.GetChannelData(0), nullptr);

    EXPECT_EQ(sample.ReloadAudio(), BSample::kOk);
    EXPECT_TRUE(sample.IsAudioLoaded());
    EXPECT_FLOAT_EQ(sample.GetChannelData(0)[500], static_cast<float>(valueAt(500, 0)));
}

TEST_F(SampleTest, LoadFailuresReturnResultCodes)
{
    struct Case {
        const char* name;
        std::string bytes;
        int result;
    };
    const std::string cut = waveFile(1, 16, 1, 100).substr(0, 40); // ends inside the format chunk
    const Case cases[] = {
        {"missing.wav", "", BSample::kErrNotOpened},
        {"text.wav", "not a wave file at all", BSample::kErrUnknownFormat},
        {"adpcm.wav", waveFile(2, 16, 1, 10), BSample::kErrUnsupported},
        {"cut.wav", cut, BSample::kErrTruncated},
        {"tone.ocw", waveFile(1, 16, 1, 10), BSample::kErrTruncated}, // shorter than a compressed-wave header
        {"tone2.ocw", waveFile(1, 16, 1, 100), BSample::kErrUnknownFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BFileName name = c.bytes.empty() ? pathOf(dir / c.name) : write(c.name, c.bytes);
        BSample sample(name);
        EXPECT_EQ(sample.ReloadAudio(), c.result);
        EXPECT_FALSE(sample.IsAudioLoaded());
    }
}

TEST_F(SampleTest, BlocksAreAddressedInTheStoredLayout)
{
    const std::string bytes = waveFile(1, 16, 2, 1000);
    const std::size_t dataStart = bytes.size() - 4000;
    BSample sample(write("stereo.wav", bytes));
    load(sample);

    const auto* b0 = static_cast<const unsigned char*>(sample.GetBlock(0, BSample::kBlockResident));
    const auto* b1 = static_cast<const unsigned char*>(sample.GetBlock(1, BSample::kBlockResident));
    ASSERT_NE(b0, nullptr);
    EXPECT_EQ(b1 - b0, 512 * 2 * 2);
    EXPECT_EQ(std::memcmp(b0, bytes.data() + dataStart, 4000), 0);
    for (int mode : {0, 1, 2}) {
        EXPECT_EQ(sample.GetBlock(2, mode), nullptr) << mode; // 1000 frames are two blocks
        EXPECT_EQ(sample.GetBlock(-1, mode), nullptr) << mode;
        EXPECT_EQ(sample.GetBlock(1, mode), b1) << mode; // resident data serves every mode
    }

    // Without resident data the voice and auxiliary modes map the file; the resident mode fails.
    sample.DoUnloadAudio();
    BEngine::s_bGetSampleFrameError = false;
    EXPECT_EQ(sample.GetBlock(0, BSample::kBlockResident), nullptr);
    EXPECT_TRUE(BEngine::s_bGetSampleFrameError.exchange(false));
    const auto* mapped = static_cast<const unsigned char*>(sample.GetBlock(1, BSample::kBlockForAuxCache));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(std::memcmp(mapped, bytes.data() + dataStart + 2048, 4000 - 2048), 0);
    EXPECT_FALSE(BEngine::s_bGetSampleFrameError);
}

TEST_F(SampleTest, MemoryServerDataIsAddressedOnlyOnceMapped)
{
    const std::string bytes = waveFile(1, 16, 2, 1000);
    const std::size_t dataStart = bytes.size() - 4000;
    BSample sample(write("stereo.wav", bytes));
    load(sample);
    // The worker's copy of the data, as a mapping would show it.
    std::vector<unsigned char> mapping(bytes.begin() + dataStart, bytes.end());

    sample.useMemoryServer = true;
    EXPECT_FALSE(sample.PrepareProcessing());
    for (int mode : {BSample::kBlockForVoice, BSample::kBlockResident}) {
        BEngine::s_bGetSampleFrameError = false;
        EXPECT_EQ(sample.GetBlock(0, mode), nullptr) << mode; // not the heap copy
        EXPECT_TRUE(BEngine::s_bGetSampleFrameError.exchange(false)) << mode;
    }
    // Readers without a voice map the file instead.
    const auto* aux = static_cast<const unsigned char*>(sample.GetBlock(1, BSample::kBlockForAuxCache));
    ASSERT_NE(aux, nullptr);
    EXPECT_EQ(std::memcmp(aux, bytes.data() + dataStart + 2048, 4000 - 2048), 0);

    sample.vmMapInfo.mappedAddress = mapping.data();
    sample.vmMapInfo.mapped = true;
    EXPECT_TRUE(sample.PrepareProcessing());
    EXPECT_EQ(sample.GetBlock(1, BSample::kBlockForVoice), mapping.data() + 2048);

    EXPECT_EQ(sample.DoUnloadAudio(), BSample::kOk);
    EXPECT_EQ(sample.vmMapInfo.mappedAddress, nullptr);
    EXPECT_FALSE(sample.vmMapInfo.mapped);
    EXPECT_FALSE(sample.PrepareProcessing());

    // The memory server refuses the range (no client here); reloaded into the heap instead, the
    // data is addressable without a mapping.
    EXPECT_EQ(sample.ReloadAudio(), BSample::kErrWrongState);
    EXPECT_FALSE(sample.IsAudioLoaded());
    sample.useMemoryServer = false;
    EXPECT_EQ(sample.ReloadAudio(), BSample::kOk);
    EXPECT_TRUE(sample.PrepareProcessing());
    EXPECT_NE(sample.GetBlock(0, BSample::kBlockForVoice), nullptr);
}

TEST_F(SampleTest, StreamedSampleGetsABlockTableAndAResidentSegment)
{
    // The streaming tables come from the sample-object pool; install one when no engine did.
    std::unique_ptr<BPoolMemInstance<PMThreadSync::LikelyConcurrent>> pool;
    if (BPoolMem::globalSampleObjPoolMem == nullptr) {
        // Before any engine made the pool, a streamed load fails instead of writing through null.
        BSample early(write("early.wav", waveFile(1, 16, 1, 600)));
        early.dfdSetting = 1;
        BFile file;
        ASSERT_EQ(file.Open(early.fileName, false, false, 0), BFile::kOk);
        EXPECT_EQ(early.DoLoadAudio(file), BSample::kErrNoMemory);
        EXPECT_FALSE(early.IsAudioLoaded());
        pool = std::make_unique<BPoolMemInstance<PMThreadSync::LikelyConcurrent>>();
        pool->AddNewArena(1 << 16);
        pool->SetFixed(true);
        BPoolMem::globalSampleObjPoolMem = pool.get();
    }
    struct Uninstall {
        bool ours;
        ~Uninstall()
        {
            if (ours)
                BPoolMem::globalSampleObjPoolMem = nullptr;
        }
    } uninstall{pool != nullptr};
    {
        BSample sample(write("mono.wav", waveFile(1, 16, 1, 1500)));
        sample.dfdSetting = 1;
        load(sample);
        for (int b = 0; b < 3; ++b) {
            ASSERT_NE(sample.GetBlock(b, BSample::kBlockResident), nullptr) << b;
            EXPECT_EQ(sample.GetBlock(b, BSample::kBlockForVoice), sample.GetBlock(b, BSample::kBlockResident)) << b;
        }
        ASSERT_EQ(sample.numDFDSegments, 1);
        ASSERT_NE(sample.dfdSegments, nullptr);
        EXPECT_EQ(sample.dfdSegments[0].sample, &sample);
        EXPECT_EQ(sample.dfdSegments[0].firstBlock, 0);
        EXPECT_EQ(sample.dfdSegments[0].numBlocks, 3);
        EXPECT_TRUE(sample.dfdSegments[0].resident);
        EXPECT_EQ(sample.maxDFDSegmentBlocks, 3);

        // Loading again replaces the tables rather than leaking them (the sanitizer build checks).
        sample.DoUnloadAudio();
        EXPECT_EQ(sample.numDFDSegments, 0);
        EXPECT_EQ(sample.dfdSegments, nullptr);
        load(sample);
        EXPECT_EQ(sample.numDFDSegments, 1);

        BSample inMemory(write("plain.wav", waveFile(1, 16, 1, 1500)));
        load(inMemory);
        EXPECT_EQ(inMemory.numDFDSegments, 0);
        EXPECT_EQ(inMemory.dfdSegments, nullptr);
    } // the samples return their tables before the pool goes
}

TEST(SampleAnalysisRecords, StartEmptyAndClearFreesThem)
{
    BSample sample(BFileName("/x/none.wav", false));
    const BSliceEntry mark{100, 100.0f, 0};
    for (BSampleInfo& record : sample.analysisRecords) {
        EXPECT_EQ(record.refRate, 44100.0f);
        EXPECT_EQ(record.info1, -1);
        EXPECT_FALSE(record.HasSliceList());
        ASSERT_TRUE(record.SetSliceList(1000, &mark, 1));
        record.info1 = 3;
    }
    sample.Clear();
    for (const BSampleInfo& record : sample.analysisRecords) {
        EXPECT_FALSE(record.HasSliceList());
        EXPECT_EQ(record.info1, -1);
    }
}

TEST_F(SampleTest, MappingShorterThanTheHeaderSaysIsAnError)
{
    const std::string bytes = waveFile(1, 16, 1, 1000);
    BSample sample(write("short.wav", bytes));
    load(sample);
    sample.DoUnloadAudio();
    dir.write("short.wav", bytes.substr(0, bytes.size() - 100)); // the file lost its tail
    BEngine::s_bGetSampleFrameError = false;
    EXPECT_EQ(sample.GetBlock(0, BSample::kBlockForAuxCache), nullptr);
    EXPECT_TRUE(BEngine::s_bGetSampleFrameError.exchange(false));
}

// Voices of a sample whose audio is not in memory ask for block after block through the mapped
// file; when the file could not be mapped, every ask opened and mapped it again, from the audio
// side. The failure is remembered until the auxiliary file is closed (as the samples' reload
// does) or the sample's audio is loaded or unloaded again.
TEST_F(SampleTest, FailedMappingOfTheFileIsNotTriedAgainForEveryBlock)
{
    const std::string bytes = waveFile(1, 16, 1, 2000);
    const auto path = dir / "moved.wav";
    BSample sample(write("moved.wav", bytes));
    load(sample);
    sample.DoUnloadAudio();
    const auto away = dir / "away.wav";
    std::filesystem::rename(path, away);
    BEngine::s_bGetSampleFrameError = false;
    EXPECT_EQ(sample.GetBlock(0, BSample::kBlockForVoice), nullptr);
    EXPECT_TRUE(BEngine::s_bGetSampleFrameError.exchange(false));

    // The file is back, but neither mode tries it again for this sample.
    std::filesystem::rename(away, path);
    for (int block = 0; block < 4; ++block)
        for (int mode : {BSample::kBlockForVoice, BSample::kBlockForAuxCache}) {
            EXPECT_EQ(sample.GetBlock(block, mode), nullptr) << block << " " << mode;
            EXPECT_TRUE(BEngine::s_bGetSampleFrameError.exchange(false));
        }
    // Closing the auxiliary file lets the next ask map it.
    BSample::CloseAuxFile();
    const auto* mapped = static_cast<const unsigned char*>(sample.GetBlock(1, BSample::kBlockForVoice));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(std::memcmp(mapped, bytes.data() + bytes.size() - 4000 + 1024, 1024), 0);

    // So does loading the audio again, and unloading it.
    BSample::CloseAuxFile();
    std::filesystem::rename(path, away);
    EXPECT_EQ(sample.GetBlock(0, BSample::kBlockForAuxCache), nullptr);
    std::filesystem::rename(away, path);
    ASSERT_EQ(sample.ReloadAudio(), BSample::kOk);
    sample.DoUnloadAudio();
    EXPECT_NE(sample.GetBlock(0, BSample::kBlockForAuxCache), nullptr);
    BEngine::s_bGetSampleFrameError = false;
}

TEST_F(SampleTest, FrameRegionsMatchTheFileInEveryFormatAndState)
{
    struct Case {
        const char* name;
        int tag, bits, channels;
        double tolerance;
    };
    const Case cases[] = {
        {"u8.wav", 1, 8, 1, 1.0 / 128},
        {"i16.wav", 1, 16, 2, 1.0 / 32768},
        {"i24.wav", 1, 24, 3, 1.0 / 8388608},
        {"f32.wav", 3, 32, 2, 0.0},
    };
    const int frames = 1300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BSample sample(write(c.name, waveFile(c.tag, c.bits, c.channels, frames)));
        auto check = [&](const char* state) {
            SCOPED_TRACE(state);
            // Crosses both block boundaries, ends on the last frame.
            const auto out = region(sample, 500, frames, c.channels);
            ASSERT_EQ(out.size(), static_cast<std::size_t>(c.channels));
            for (int ch = 0; ch < c.channels; ++ch)
                for (int f = 500; f < frames; ++f)
                    ASSERT_NEAR(out[ch][f - 500], valueAt(f, ch), c.tolerance) << "frame " << f << " ch " << ch;
        };
        check("header unread"); // reads the header itself and maps the file
        EXPECT_TRUE(sample.settings.infoValid);
        load(sample);
        check("loaded");
        sample.DoUnloadAudio();
        check("unloaded");
        EXPECT_TRUE(region(sample, frames - 1, frames + 1, 1).empty()); // past the end
    }
}

// The float channels of a loaded sample are built on the first whole-channel read, counted as
// held from the load on, and give the values that StoredValue decodes from the stored data.
TEST_F(SampleTest, FloatChannelsAreBuiltOnFirstReadFromTheStoredValues)
{
    struct Case {
        const char* name;
        int tag, bits, channels;
    };
    const Case cases[] = {
        {"u8.wav", 1, 8, 1},
        {"i16.wav", 1, 16, 2},
        {"i24.wav", 1, 24, 3},
        {"f32.wav", 3, 32, 2},
    };
    const int frames = 1300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BSample sample(write(c.name, waveFile(c.tag, c.bits, c.channels, frames)));
        load(sample);
        EXPECT_EQ(sample.loadedSize, frames * c.channels * 4);
        ASSERT_TRUE(sample.HoldsStoredFrames());
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ(sample.PeekChannelData(ch), nullptr);
        std::vector<float> stored;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int f = 0; f < frames; ++f)
                stored.push_back(sample.StoredValue(f, ch));
        std::vector<float> channels;
        for (int ch = 0; ch < c.channels; ++ch) {
            const float* in = sample.GetChannelData(ch);
            ASSERT_NE(in, nullptr);
            EXPECT_EQ(sample.PeekChannelData(ch), in);
            channels.insert(channels.end(), in, in + frames);
        }
        EXPECT_EQ(0, std::memcmp(stored.data(), channels.data(), stored.size() * sizeof(float)));
        EXPECT_FLOAT_EQ(channels[frames - 1], static_cast<float>(valueAt(frames - 1, 0)));
        EXPECT_EQ(sample.loadedSize, frames * c.channels * 4);

        sample.DoUnloadAudio();
        EXPECT_FALSE(sample.HoldsStoredFrames());
        EXPECT_EQ(sample.PeekChannelData(0), nullptr);
        EXPECT_EQ(sample.GetChannelData(0), nullptr);
    }
}

TEST_F(SampleTest, FrameRegionEdgesAndSamplesLoadedAsFloatsOnly)
{
    BSample sample(write("mono.wav", waveFile(1, 16, 1, 600)));
    load(sample);
    float guard = -9.0f;
    float* row = &guard;
    EXPECT_TRUE(sample.GetFrameRegionF32(10, 20, 0, 0, &row)); // no channel: nothing written
    EXPECT_EQ(guard, -9.0f);
    EXPECT_FALSE(sample.GetFrameRegionF32(0, 1, 1, 2, &row)); // no second channel
    EXPECT_TRUE(region(sample, 0, 600, 2).empty());

    // Audio set as floats holds no stored data; frame reads give the floats, not the file's
    // frames, as voices play them.
    const std::vector<float> planar(600, 0.5f);
    ASSERT_TRUE(sample.SetAudioF32(planar.data(), 600, 1, 44100));
    EXPECT_EQ(sample.numBytesLoaded, 0);
    const auto out = region(sample, 598, 600, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0][1], 0.5f);
}

TEST_F(SampleTest, ReaderCacheKeepsTwoBlocksAndSimulationReadsZero)
{
    BSample sample(write("mono.wav", waveFile(1, 16, 1, 1500)));
    load(sample);
    auto cache = std::make_unique<BPCMCache>();
    auto storage = std::make_unique<BPCMCacheStorage>(); // 66 KiB: not on the stack
    storage->AttachTo(*cache);
    bool ok = false;
    EXPECT_NEAR(sample.GetFrame(nullptr, *cache, 10, 0, ok), valueAt(10, 0), 1.0 / 32768);
    EXPECT_TRUE(ok);
    EXPECT_NEAR(sample.GetFrame(nullptr, *cache, 600, 0, ok), valueAt(600, 0), 1.0 / 32768);
    EXPECT_EQ(cache->bufferStart[0] + cache->bufferStart[1], 512); // blocks 0 and 1, one per slot
    const int current = cache->fillIndex;
    EXPECT_NEAR(sample.GetFrame(nullptr, *cache, 11, 0, ok), valueAt(11, 0), 1.0 / 32768);
    EXPECT_EQ(cache->fillIndex, current); // a cached block is not converted again
    EXPECT_NEAR(sample.GetFrame(nullptr, *cache, 1400, 0, ok), valueAt(1400, 0), 1.0 / 32768);
    EXPECT_EQ(cache->bufferStart[cache->fillIndex], 1024);
    EXPECT_EQ(cache->bufferStart[cache->fillIndex ^ 1], 512); // the older block 0 was replaced

    cache->noData = true;
    EXPECT_EQ(sample.GetFrame(nullptr, *cache, 1400, 0, ok), 0.0f);
    EXPECT_TRUE(ok);
}

TEST_F(SampleTest, ReversedVoiceReadsMirroredFramesFromItsOwnBlocks)
{
    // 1500 frames: the last block is short, so a mirrored read lands in padded storage.
    constexpr int kFrames = 1500;
    BSample sample(write("stereo.wav", waveFile(1, 16, 2, kFrames)));
    load(sample);
    auto cache = std::make_unique<BPCMCache>();
    auto storage = std::make_unique<BPCMCacheStorage>();
    storage->AttachTo(*cache);
    BVoice voice;
    voice.sample = &sample;
    cache->voice = &voice;
    bool ok = false;

    // Forward first, so a forward block of the same frames is already cached.
    voice.playDirection = 1;
    EXPECT_NEAR(sample.GetFrame(nullptr, *cache, 1100, 1, ok), valueAt(1100, 1), 1.0 / 32768);
    const int forwardSlot = cache->fillIndex;

    voice.playDirection = -1;
    struct Case {
        int frame; // in playing order
        int fileFrame;
        int block;
    };
    const Case cases[] = {
        {0, kFrames - 1, 2},        // the sample's last frame, top of the short block
        {kFrames - 1100 - 1, 1100, 2}, // the frame just read forwards: its forward block is not used
        {475, 1024, 2},             // first frame of the short block
        {476, 1023, 1},             // across a block boundary
        {kFrames - 1, 0, 0},        // the sample's first frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame);
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_NEAR(sample.GetFrame(nullptr, *cache, c.frame, ch, ok), valueAt(c.fileFrame, ch), 1.0 / 32768);
            EXPECT_TRUE(ok);
        }
        EXPECT_EQ(cache->bufferStart[cache->fillIndex], c.block * 512);
        EXPECT_TRUE(cache->reversed[cache->fillIndex]);
        // Blocks are stored in playing order.
        EXPECT_NEAR(cache->channelData[cache->fillIndex][0][511 - (c.fileFrame - c.block * 512)],
                    valueAt(c.fileFrame, 0), 1.0 / 32768);
    }
    EXPECT_NE(cache->fillIndex, forwardSlot);

    // Back to forwards: the reversed block 0 in the cache is not taken for block 0.
    voice.playDirection = 1;
    EXPECT_NEAR(sample.GetFrame(nullptr, *cache, 5, 0, ok), valueAt(5, 0), 1.0 / 32768);
    EXPECT_FALSE(cache->reversed[cache->fillIndex]);
    EXPECT_EQ(cache->bufferStart[cache->fillIndex], 0);
    EXPECT_TRUE(cache->reversed[cache->fillIndex ^ 1]);

    // Mirrored frames outside the sample fail as forward ones do.
    voice.playDirection = -1;
    for (int frame : {-1, kFrames}) {
        EXPECT_EQ(sample.GetFrame(nullptr, *cache, frame, 0, ok), 0.0f);
        EXPECT_FALSE(ok);
    }
}

TEST_F(SampleTest, ExchangeAudioMovesTheStoredData)
{
    BSample kept(write("a.wav", waveFile(1, 16, 1, 700)));
    load(kept);
    dir.write("a.wav", waveFile(1, 24, 2, 300));
    BSample fresh(kept.fileName);
    load(fresh);
    const void* freshBlock = fresh.GetBlock(0, BSample::kBlockResident);

    {
        // While the streaming thread holds its lock, an exchange that may not wait changes nothing.
        std::atomic<int> step{0};
        std::thread disk([&step] {
            std::lock_guard<std::mutex> lock(BStreamingEngine::dfdRequestLock);
            step = 1;
            step.notify_one();
            step.wait(1);
        });
        step.wait(0);
        EXPECT_FALSE(kept.ExchangeAudio(fresh, false));
        step = 2;
        step.notify_one();
        disk.join();
        EXPECT_EQ(fresh.GetBlock(0, BSample::kBlockResident), freshBlock);
        EXPECT_EQ(kept.numBytesLoaded, 700 * 2);
    }
    EXPECT_TRUE(kept.ExchangeAudio(fresh, true));
    EXPECT_TRUE(kept.IsAudioLoaded());
    EXPECT_TRUE(fresh.IsAudioLoaded());
    EXPECT_EQ(kept.GetBlock(0, BSample::kBlockResident), freshBlock);
    EXPECT_EQ(kept.numBytesLoaded, 300 * 2 * 3);
    EXPECT_EQ(kept.settings.dataType, BSampleEnums::kInt24);
    const auto out = region(kept, 0, 300, 2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[1][299], valueAt(299, 1), 1.0 / 8388608);
    EXPECT_EQ(fresh.numBytesLoaded, 700 * 2);
}

// Frame reads of two samples on two threads share the auxiliary cache and mapped file: each
// read must see its own sample's data however the calls interleave.
TEST_F(SampleTest, FrameRegionsOfTwoSamplesOnTwoThreads)
{
    BSample a(write("a.wav", waveFile(1, 16, 1, 2000)));
    BSample b(write("b.wav", waveFile(3, 32, 2, 2000)));
    load(b); // one resident, one read through the mapped file
    auto reader = [](BSample& sample, int channels, bool& good) {
        good = true;
        for (int round = 0; round < 40 && good; ++round) {
            const int from = (round * 389) % 1500;
            const auto out = region(sample, from, from + 300, channels);
            good = out.size() == static_cast<std::size_t>(channels);
            for (int f = 0; good && f < 300; ++f)
                good = std::abs(out[channels - 1][f] - valueAt(from + f, channels - 1)) <= 1.0 / 32768;
        }
    };
    bool goodA = false;
    bool goodB = false;
    std::thread ta([&] { reader(a, 1, goodA); });
    std::thread tb([&] { reader(b, 2, goodB); });
    ta.join();
    tb.join();
    EXPECT_TRUE(goodA);
    EXPECT_TRUE(goodB);
}

TEST_F(SampleTest, DestroyingTheCacheOwnerReleasesTheCache)
{
    const BFileName name = write("a.wav", waveFile(1, 16, 1, 100));
    {
        BSample first(name);
        ASSERT_EQ(region(first, 0, 10, 1).size(), 1u);
        EXPECT_EQ(BSample::auxPCMCache_bSample, &first);
    }
    EXPECT_EQ(BSample::auxPCMCache_bSample, nullptr);
    EXPECT_EQ(BSample::auxPCMCache.bufferStart[0], -1);
    EXPECT_EQ(BSample::auxPCMCache.bufferStart[1], -1);
}

} // namespace
