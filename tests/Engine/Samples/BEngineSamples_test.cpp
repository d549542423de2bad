/*
 * Loads samples into the zones of one instrument and checks what the zone, the sample and the
 * captured messages hold afterwards. Most tests follow one path: waveFile builds the bytes, the
 * fixture's directory writes them to disk, and SetSample, PrsSetSample or PrsSetSamplePreV2 loads
 * them into a zone by index. The stored-reference tests also hand over a tag list and the name of
 * a patch file, beside which relative sample names are looked for. ResolvingEngine stands in for
 * the search for missing files, so a test picks the answer and sees what was asked. Messages pile
 * up across calls, so tests that count them clear them before each case.
 */
#include "Core/BFileName.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Model/BZone.h"

#include "../EngineTestFixture.h"
#include "TagLists.h"
#include "FileNameText.h"
#include "FileResidency.h"
#include "TestSupport.h"
#include "../WaveZoneTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using tessora::test::TagListBuilder;

// Low byte first, as RIFF stores its numbers, whatever the host's byte order: 44100 (0xAC44) is
// appended as 44 AC.
void put16(std::string& s, unsigned v) { s += char(v & 0xFF); s += char((v >> 8) & 0xFF); }
// The low half goes first, so 0x01020304 comes out as 04 03 02 01.
void put32(std::string& s, unsigned v) { put16(s, v & 0xFFFF); put16(s, v >> 16); }

// A canonical RIFF/WAVE file (44-byte header) of `frames` frames: channel c of frame i holds
// the value (i + c) / 256 scaled to the format, so every sample is distinct and exact.
std::string waveFile(int tag, int bits, int channels, int rate, int frames)
{
    // The audio is built before the header because two header fields depend on its size.
    std::string data;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            // The wrap at 128 keeps values from 0 to 127/256, under half of full scale, so no
            // format overflows however many frames are asked for. Frame 200 of channel 1 gives 201
            // % 128 = 73, or 73/256.
            const double v = ((i + c) % 128) / 256.0;
            switch (bits) {
            // 8-bit wave data is unsigned with silence at 128. 72/256 becomes 36 + 128 = 164; an
            // odd step such as 73 truncates to the same byte.
            case 8: data += char(static_cast<int>(v * 128) + 128); break;
            case 16: put16(data, static_cast<unsigned>(static_cast<int>(v * 32768))); break;
            // There is no three-byte integer type, so the low three bytes are appended by hand,
            // lowest first.
            case 24: {
                const int x = static_cast<int>(v * 8388608);
                data += char(x & 0xFF); data += char((x >> 8) & 0xFF); data += char((x >> 16) & 0xFF);
                break;
            }
            case 32:
                // Format tag 3 is IEEE float: the bit pattern is copied unchanged and then written
                // as a 32-bit number. Any other tag gets scaled integers.
                if (tag == 3) {
                    float f = static_cast<float>(v);
                    unsigned u;
                    std::memcpy(&u, &f, 4);
                    put32(data, u);
                } else {
                    put32(data, static_cast<unsigned>(static_cast<long long>(v * 2147483648.0)));
                }
                break;
            }
        }
    std::string s = "RIFF";
    // The RIFF size leaves out its own eight bytes ("RIFF" and the size): the remaining 36 header
    // bytes plus the audio.
    put32(s, static_cast<unsigned>(36 + data.size()));
    s += "WAVEfmt ";
    // 16 is the length of the plain format chunk, with no extension. It is what puts the channel
    // count at offset 22 and the data size at offset 40, which tests below overwrite.
    put32(s, 16);
    put16(s, static_cast<unsigned>(tag));
    put16(s, static_cast<unsigned>(channels));
    put32(s, static_cast<unsigned>(rate));
    // Bytes per second, then bytes per frame: 16-bit stereo at 22050 gives 88200 and 4.
    put32(s, static_cast<unsigned>(rate * channels * bits / 8));
    put16(s, static_cast<unsigned>(channels * bits / 8));
    put16(s, static_cast<unsigned>(bits));
    s += "data";
    put32(s, static_cast<unsigned>(data.size()));
    return s + data;
}

using tessora::test::pathOf;

// Returns an owned string; callers keep it in a local while the tag entries point at its c_str().
std::string storedForm(const BFileName& name) { return name.ToNewStylePath().c_str(); }

// Sets access and modification time alike, in whole seconds. The ASSERT leaves only this helper,
// so a test carries on after a failure here, though it is marked failed.
void setFileTime(const std::filesystem::path& p, time_t t)
{
    utimbuf times{t, t};
    ASSERT_EQ(::utime(p.c_str(), &times), 0);
}

// The engine with a missing-sample resolution that answers one fixed path.
class ResolvingEngine : public BEngine {
public:
    // Hides the engine's own search, which tests reach by the qualified call
    // BEngine::ResolveMissingSample. Until a test sets a replacement the answer is an empty name,
    // meaning none was found.
    BFileName ResolveMissingSample(const BFileName& missing) override
    {
        ++asked;
        lastMissing = missing;
        return replacement;
    }
    BFileName replacement;
    BFileName lastMissing;
    int asked = 0;
};

// An instrument at program index 0 with a few zones; messages are captured.
class EngineSamplesTest
    : public tessora::test::WaveZoneTest<tessora::test::BasicOneInstrumentEngineTest<ResolvingEngine>> {
protected:
    void SetUpInstrument() override
    {
        // Gives the tests zones 0 to 3 to load into before the base fixture goes on with its own
        // set-up.
        for (int i = 0; i < 4; ++i)
            ASSERT_GE(program->AddZone(0, nullptr), 0);
        WaveZoneTest::SetUpInstrument();
    }

    // The pointer is dereferenced unchecked, so the index must be that of an existing zone.
    BZone& zone(int i) { return *program->GetZone(i); }
    // Only the name matters to these tests: its directory is where a relative stored name is
    // looked for, so "gone.wav" becomes dir/gone.wav.
    BFileName patch() const { return pathOf(dir / "patch.oti"); }

    TagListBuilder tags;
};

TEST_F(EngineSamplesTest, ExaminedWaveFilesLoadAsPlanarFloats)
{
    struct Case {
        const char* name;
        int tag, bits, channels;
    };
    // Tag 1 is integer PCM and tag 3 is float; the channel counts run from one to three.
    const Case cases[] = {
        {"pcm8.wav", 1, 8, 1}, {"pcm16.wav", 1, 16, 2}, {"pcm24.wav", 1, 24, 2}, {"pcm32.wav", 1, 32, 1}, {"float.wav", 3, 32, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(c.name, waveFile(c.tag, c.bits, c.channels, 22050, 300));
        // The first flag is false to load the audio as well; the header-only loads further down
        // pass true.
        ASSERT_EQ(engine->SetSample(0, 0, pathOf(dir / c.name), false, true, nullptr, nullptr, true), BEngine::kOk);
        const BSample* s = zone(0).GetSample();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->numFrames, 300);
        EXPECT_EQ(s->numChannels, c.channels);
        EXPECT_EQ(s->sampleRate, 22050);
        ASSERT_TRUE(s->IsAudioLoaded());
        // The last channel's row is read at frame 200, past the wrap: 72/256 for the mono files,
        // 74/256 for the three-channel one. The tolerance is one 8-bit step.
        const float* last = s->GetChannelData(c.channels - 1);
        ASSERT_NE(last, nullptr);
        EXPECT_NEAR(last[200], ((200 + c.channels - 1) % 128) / 256.0, 1.0 / 128);
    }
    // Nothing clears the messages in the loop, so this covers all five loads.
    EXPECT_TRUE(messages.empty());
}

TEST_F(EngineSamplesTest, SampleSetFromAFileTakesTheFilesTime)
{
    dir.write("dated.wav", waveFile(1, 16, 1, 44100, 50));
    setFileTime(dir / "dated.wav", 1500000000);
    ASSERT_EQ(engine->SetSample(0, 0, pathOf(dir / "dated.wav"), false, true, nullptr, nullptr, true), BEngine::kOk);
    ASSERT_NE(zone(0).GetSample(), nullptr);
    EXPECT_EQ(zone(0).GetSample()->fileTime, 1500000000);
    // A header-only load of another file is dated too; a known time is kept.
    dir.write("later.wav", waveFile(1, 16, 2, 44100, 50));
    setFileTime(dir / "later.wav", 1600000000);
    ASSERT_EQ(engine->SetSample(0, 1, pathOf(dir / "later.wav"), true, true, nullptr, nullptr, true), BEngine::kOk);
    EXPECT_EQ(zone(1).GetSample()->fileTime, 1600000000);
    // Five seconds off the time on disk, so zone 2 can show this value only by getting the sample
    // already held for zone 1, with its time not read again.
    zone(1).GetSample()->fileTime = 1600000005;
    ASSERT_EQ(engine->SetSample(0, 2, pathOf(dir / "later.wav"), true, true, nullptr, nullptr, true), BEngine::kOk);
    EXPECT_EQ(zone(2).GetSample()->fileTime, 1600000005);
}

TEST_F(EngineSamplesTest, UnreadableFilesAreReportedAndLeaveNoSample)
{
    dir.write("adpcm.wav", waveFile(2, 16, 1, 44100, 10));
    dir.write("text.wav", "not a wave file at all");
    std::string cut = waveFile(1, 16, 1, 44100, 10);
    // Offset 22 is the low byte of the channel count; the high byte is already zero.
    cut[22] = 0; // no channels
    dir.write("nochannels.wav", cut);
    struct Case {
        const char* name;
        int result;
        const char* reason;
    };
    const Case cases[] = {
        {"adpcm.wav", BEngine::kErrSampleUnsupported, "unsupported format"},
        {"text.wav", BEngine::kErrSampleUnsupported, "unsupported format"},
        {"nochannels.wav", BEngine::kErrSampleUnsupported, "unsupported format"},
        {"missing.wav", BEngine::kErrSampleNotFound, "file not found"},
    };
    // Every case loads into zone 1, which must still be empty after each refusal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        EXPECT_EQ(engine->SetSample(0, 1, pathOf(dir / c.name), false, true, nullptr, nullptr, true), c.result);
        EXPECT_EQ(zone(1).GetSample(), nullptr);
        ASSERT_EQ(messages.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the rest of the message free.
        EXPECT_EQ(messages[0].rfind(std::string("ERROR: could not load sample (") + c.reason + ")", 0), 0u) << messages[0];
    }
    // A refused file must not stay behind in the pool either, where a later load could find it.
    EXPECT_EQ(BSamplePool::FindSample(pathOf(dir / "adpcm.wav")), nullptr);
    // The file is one that would be refused too, so this result shows that the bad zone index is
    // what gets reported.
    EXPECT_EQ(engine->SetSample(0, 99, pathOf(dir / "adpcm.wav"), false, true, nullptr, nullptr, true),
              BEngine::kErrBadIndex);
}

// Files past 2 GiB (sparse): one with more frames than a sample addresses, and one that fits but
// would have to be held whole, are refused with what is wrong, not as unreadable or out of memory.
TEST_F(EngineSamplesTest, LongFilesAreRefusedForTheirLength)
{
    struct Case {
        const char* name;
        int bits, channels;
        const char* reason;
    };
    // At 2500000000 data bytes the mono file has as many frames, more than the 2147483647 a signed
    // 32-bit count holds. The stereo file has four bytes per frame, so 625000000 frames, which
    // fit.
    const Case cases[] = {
        {"mono8.wav", 8, 1, "file too long for its format"},
        {"stereo16.wav", 16, 2, "file too long to load into memory, set its group to stream from disk"},
    };
    // Above 2 GiB yet below 4 GiB, so it still fits the header's unsigned 32-bit size field.
    constexpr std::uint32_t kDataBytes = 2500000000u;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string header = waveFile(1, c.bits, c.channels, 44100, 0);
        ASSERT_EQ(header.size(), 44u);
        // Cuts off the data size, the last four bytes of the header, so that the large one can
        // take its place.
        header.resize(40);
        put32(header, kDataBytes);
        std::string reason;
        // Only the header is written and the audio is left as a hole. Where such a file can't be
        // made, the whole test is skipped, not just this case.
        if (!tessora::test::WriteSparseFile((dir / c.name).string(), 44 + std::int64_t{kDataBytes}, {{0, header}},
                                            reason))
            GTEST_SKIP() << reason;
        messages.clear();
        EXPECT_EQ(engine->SetSample(0, 1, pathOf(dir / c.name), false, true, nullptr, nullptr, true),
                  BEngine::kErrSampleUnsupported);
        EXPECT_EQ(zone(1).GetSample(), nullptr);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind(std::string("ERROR: could not load sample (") + c.reason + ")", 0), 0u) << messages[0];
        std::filesystem::remove(dir / c.name);
    }
}

TEST_F(EngineSamplesTest, StoredFormatIsTrustedOnlyWithinSevenSeconds)
{
    // The stored frame count (50) differs from the file's (100), which shows which one was used.
    struct Case {
        const char* name;
        // Seconds by which the stored time is ahead of the file's own.
        int timeDifference;
        int frames;
    };
    const time_t fileTime = 1600000000;
    // Seven seconds either way still takes the stored 50 frames; at eight the file is examined and
    // gives 100.
    for (const Case c : {Case{"seven.wav", 7, 50}, Case{"minus7.wav", -7, 50}, Case{"eight.wav", 8, 100}}) {
        SCOPED_TRACE(c.name);
        const auto file = dir.write(c.name, waveFile(1, 16, 1, 44100, 100));
        setFileTime(file, fileTime);
        const std::string modified = std::to_string(fileTime + c.timeDifference);
        const std::string path = storedForm(BFileName(c.name, false));
        // The stored format agrees with itself, 50 frames of two bytes being the expected 100 and
        // the audio starting after the 44-byte header, so the time is all that decides.
        BT2PrsVTagList& list = tags.V2({{"file_ex2", path.c_str()},
                                        {"lastFileModified", modified.c_str()},
                                        {"isVolatile", "yes"},
                                        {"uniqueID", "17"},
                                        {"lastPlayed", "5000000000"},
                                        {"sampleDataType", "2"},
                                        {"sampleRate", "44100"},
                                        {"numChannels", "1"},
                                        {"numFrames", "50"},
                                        {"fileOffsetAudio", "44"},
                                        {"fileOffsetContainer", "0"},
                                        {"rootNote", "60"},
                                        {"littleEndian", "yes"},
                                        {"expectedDataSize", "100"}});
        ASSERT_EQ(engine->PrsSetSample(0, 2, &list, patch(), false), BEngine::kOk);
        const BSample* s = zone(2).GetSample();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->numFrames, c.frames);
        EXPECT_TRUE(s->IsAudioLoaded());
        // Taken from the tags in all three cases, even when the format came from the file.
        EXPECT_TRUE(s->isVolatile);
        // The time on disk, not the stored one, which differs in each case.
        EXPECT_EQ(s->fileTime, fileTime);
        EXPECT_EQ(zone(2).uniqueID, 17);
        // Does not fit in 32 bits, so a narrowed value would show here.
        EXPECT_EQ(zone(2).lastPlayed, 5000000000u);
        // Empties the zone, so the next case can't pass on this one's sample.
        BSamplePool::ClearSample(zone(2));
    }
}

TEST_F(EngineSamplesTest, AStoredChannelCountNoSampleCanHoldIsNotTrusted)
{
    const time_t fileTime = 1600000000;
    const auto file = dir.write("wide.wav", waveFile(1, 16, 1, 44100, 100));
    setFileTime(file, fileTime);
    // The stored time equals the file's, so the time gives no ground for distrust and only the
    // 1000 channels can cause the examination.
    const std::string modified = std::to_string(fileTime);
    const std::string path = storedForm(BFileName("wide.wav", false));
    BT2PrsVTagList& list = tags.V2({{"file_ex2", path.c_str()},
                                    {"lastFileModified", modified.c_str()},
                                    {"sampleDataType", "2"},
                                    {"sampleRate", "44100"},
                                    {"numChannels", "1000"},
                                    {"numFrames", "50"},
                                    {"fileOffsetAudio", "44"},
                                    {"fileOffsetContainer", "0"},
                                    {"rootNote", "60"},
                                    {"littleEndian", "yes"},
                                    {"expectedDataSize", "100"}});
    ASSERT_EQ(engine->PrsSetSample(0, 2, &list, patch(), false), BEngine::kOk);
    const BSample* s = zone(2).GetSample();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->numChannels, 1) << "the file was examined instead";
    // 100 and not the stored 50: the rest of the stored format is dropped along with the channel
    // count.
    EXPECT_EQ(s->numFrames, 100);
    BSamplePool::ClearSample(zone(2));
}

TEST_F(EngineSamplesTest, OldZonesGetATempoScalingFromTheSampleLength)
{
    struct Case {
        int seconds;
        float scaling;
    };
    // The expected scaling is half the length in seconds: 4 s gives 2, 16 s gives 8.
    for (const Case c : {Case{4, 2.0f}, Case{2, 1.0f}, Case{16, 8.0f}}) {
        SCOPED_TRACE(c.seconds);
        const std::string name = "len" + std::to_string(c.seconds) + ".wav";
        // At a rate of 1000 even the 16-second file has only 16000 frames.
        dir.write(name, waveFile(1, 16, 1, 1000, 1000 * c.seconds));
        // The zone is reused, so its old version and values that match no expected result are set
        // again for each case; what is checked later must come from this load.
        zone(0).version = 0x7F;
        zone(0).measureNum = 3;
        zone(0).tempoScaling = 5.0f;
        const std::string path = storedForm(pathOf(dir / name));
        ASSERT_EQ(engine->PrsSetSample(0, 0, &tags.V2({{"file_ex2", path.c_str()}}), patch(), false), BEngine::kOk);
        EXPECT_EQ(zone(0).measureNum, 4);
        EXPECT_EQ(zone(0).measureDenom, 4);
        EXPECT_FLOAT_EQ(zone(0).tempoScaling, c.scaling);
    }
}

TEST_F(EngineSamplesTest, MissingSamplesAreResolvedOnceThenReportedAsOne)
{
    dir.write("found.wav", waveFile(1, 16, 1, 44100, 64));
    // A file that exists is its own answer; a missing one without a recorded replacement has none.
    EXPECT_TRUE(engine->BEngine::ResolveMissingSample(pathOf(dir / "found.wav")).IsEqual(pathOf(dir / "found.wav")));
    EXPECT_TRUE(engine->BEngine::ResolveMissingSample(pathOf(dir / "lost.wav")).IsEmpty());
    // A replacement recorded for a missing file answers while it exists.
    BMissingSampleResolveInfo moved(pathOf(dir / "moved.wav"));
    // The recorded replacement exists here; the stale one below points to a file that was never
    // written, so it must not be offered.
    moved.resolvedFileName = pathOf(dir / "found.wav");
    ASSERT_TRUE(engine->GetMissingSamples().addMissing(moved));
    EXPECT_TRUE(engine->BEngine::ResolveMissingSample(pathOf(dir / "moved.wav")).IsEqual(pathOf(dir / "found.wav")));
    BMissingSampleResolveInfo stale(pathOf(dir / "stale.wav"));
    stale.resolvedFileName = pathOf(dir / "also-gone.wav");
    ASSERT_TRUE(engine->GetMissingSamples().addMissing(stale));
    EXPECT_TRUE(engine->BEngine::ResolveMissingSample(pathOf(dir / "stale.wav")).IsEmpty());
    const std::string missing = storedForm(BFileName("gone.wav", false));

    // The replacement is still empty, so the load returns 1 for a sample that was not found. The
    // purged tag must reach the zone all the same.
    EXPECT_EQ(engine->PrsSetSample(0, 0, &tags.V2({{"file_ex2", missing.c_str()}, {"purged", "yes"}}), patch(), false), 1);
    EXPECT_EQ(engine->asked, 1);
    EXPECT_TRUE(zone(0).purged);
    EXPECT_TRUE(zone(0).purged2);
    EXPECT_EQ(zone(0).GetSample(), nullptr);
    EXPECT_EQ(engine->PrsSetSample(0, 0, &tags.V2({{"uniqueID", "3"}}), patch(), false), 1);
    EXPECT_EQ(engine->asked, 1); // an empty path is not looked for

    // From here on the search answers with an existing file, so the same missing name loads.
    engine->replacement = pathOf(dir / "found.wav");
    const std::string pbn = storedForm(pathOf(dir / "edits" / "original.wav"));
    EXPECT_EQ(engine->PrsSetSample(0, 0, &tags.V2({{"file_ex2", missing.c_str()}, {"file_pbn", pbn.c_str()}}),
                                   patch(), false),
              BEngine::kOk);
    // The search was asked for the full path beside the patch, not for the bare stored name.
    EXPECT_TRUE(engine->lastMissing.IsEqual(pathOf(dir / "gone.wav")));
    ASSERT_NE(zone(0).GetSample(), nullptr);
    // 64 frames identify found.wav as the file loaded; only the last part of the file_pbn path is
    // kept as the edit source.
    EXPECT_EQ(zone(0).GetSample()->numFrames, 64);
    EXPECT_TRUE(zone(0).GetSample()->editSourceName.IsEqual(BFileName("original.wav", false)));
}

TEST_F(EngineSamplesTest, StoredPathsAreFlattenedAndNeverRunAsCommands)
{
    dir.write("sub/a.wav", waveFile(1, 16, 1, 44100, 32));
    // Goes down into sub, up again and back down; the sample must end up under the direct path, so
    // that one file has one name.
    const std::string climbing = storedForm(pathOf(dir / "sub" / ".." / "sub" / "a.wav"));
    ASSERT_EQ(engine->PrsSetSample(0, 0, &tags.V2({{"file_ex2", climbing.c_str()}}), patch(), false), BEngine::kOk);
    ASSERT_NE(zone(0).GetSample(), nullptr);
    EXPECT_TRUE(zone(0).GetSample()->fileName.IsEqual(pathOf(dir / "sub" / "a.wav")));

    // A shell given this name would create the marker. Taken as a plain name it is just a file
    // that doesn't exist, hence the result 1 and no marker.
    const auto marker = dir / "ran";
    const std::string command = storedForm(BFileName(("$(touch " + marker.string() + ").wav").c_str(), false));
    EXPECT_EQ(engine->PrsSetSample(0, 1, &tags.V2({{"file_ex2", command.c_str()}}), patch(), false), 1);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(EngineSamplesTest, OlderSampleReferenceReadsSlicesAndClosesTheList)
{
    dir.write("loop.wav", waveFile(1, 16, 1, 44100, 4000));
    const std::string path = storedForm(BFileName("loop.wav", false));
    // Each slice is a position and its flags; slice 2 has a semicolon instead of the comma and
    // must still give position 700.
    BChainedList<BPrsVTag>& list = tags.V1({{"slice_0", "0,0"},
                                            {"slice_1", "500,0"},
                                            {"slice_2", "700;0"},
                                            {"slice_3", "1000,1"},
                                            {"slice_9", "3000,0"},
                                            {"file_ex2", path.c_str()}});
    ASSERT_EQ(engine->PrsSetSamplePreV2(0, 0, list, 0x100, patch(), 0), 0);
    const BZone& z = zone(0);
    ASSERT_NE(z.GetSample(), nullptr);
    // Slice 9 has no place in a list of six; the end slice closes the list at the sample's end.
    ASSERT_EQ(z.sampleInfo.GetNumSlices(), 5);
    EXPECT_EQ(z.sampleInfo.GetCoveredLength(), 4000);
    EXPECT_EQ(z.sampleInfo.GetSlice(2)->position, 700);
    EXPECT_EQ(z.sampleInfo.GetSlice(3)->position, 1000);
    EXPECT_EQ(z.sampleInfo.GetSlice(3)->flags, 1);
    // The fifth slice comes from no tag: it is the end slice, at the file's 4000 frames.
    EXPECT_EQ(z.sampleInfo.GetSlice(4)->position, 4000);

    // Slices without any file name count as a missing sample and give 1; the four-byte file below
    // is found but can't be read, so it gets the format error instead.
    EXPECT_EQ(engine->PrsSetSamplePreV2(0, 1, tags.V1({{"slice_0", "10,0"}}), 0x100, patch(), 0), 1);
    dir.write("bad.wav", "RIFF");
    const std::string bad = storedForm(BFileName("bad.wav", false));
    EXPECT_EQ(engine->PrsSetSamplePreV2(0, 1, tags.V1({{"file_ex2", bad.c_str()}}), 0x100, patch(), 0),
              BEngine::kErrSampleUnsupported);
}

} // namespace
