// The amplifier and output stage's exact output, pinned: a table of channel counts, destination
// widths, pans, volume ramps and modulation, fades, polarity and swap, routing codes, overwrite
// and add (also into a destination an earlier voice wrote in part), block lengths and destination
// alignments, each rendered with the scalar and with the four-lane loops. Each row's hash covers
// the destination samples, the written flags and the state the stage carries on (smoothed gains,
// interpolation states, group end values, fade, meter peaks). The hashes are the output of the
// stage as it stood before its passes were fused; a changed hash is a changed sample, so a new
// row takes the value the test reports for it.

#include "Engine/Voice/BDsp.h"

#include "Core/BLevelInformation.h"
#include "Core/BOptions.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "../Filter/FilterTestSupport.h"
#include "../MultiTestPool.h"
#include "TestSupport.h"

namespace {

// Replaces the virtual lookups the stage makes for routing, preview level and metering with
// answers the row chooses, so the hashes do not depend on a loaded program or on stored settings
// for these three. Render sets both fields before it calls the stage.
class PinDsp : public BDsp {
public:
    int routingKind = 0;
    bool metered = false;

    // The program and group arguments are ignored; only the source s and destination d matter. In
    // kind 2 a source and destination that differ get code 9 when their sum divides by 3: with
    // three sources into four channels those are 0 to 3, 1 to 2 and 2 to 1. With one source into
    // two channels no such pair exists, and the second channel gets code 0.
    int GetGroupOutRouting(int, int, int s, int d) override
    {
        switch (routingKind) {
        case 1: // cross feed at -12 dB beside unity
            return s == d ? 4 : 3;
        case 2: // +6 dB, a code outside the table, a silent pair
            return s == d ? 5 : (s + d) % 3 == 0 ? 9 : 0;
        case 3: // the first source into the first channel only
            return s == 0 && d == 0 ? 4 : 0;
        default:
            return s == d ? 4 : 0;
        }
    }
    // No row uses 0.625 as a volume, so a preview rendered with a group or voice volume in its
    // place would change the hash.
    float GetPreviewVolume() const noexcept override { return 0.625f; }
    bool VoiceContributesToGroupOutLevels(const BVoice*) const noexcept override { return metered; }
};

// Folds bytes into 64 bits one at a time, xor first and multiply after, so the order of the Add
// calls counts as much as the values. The start value, the multiplier and the call order in Render
// are all part of every expected hash; changing one of them invalidates the whole table.
struct Hash {
    std::uint64_t h = 1469598103934665603ull;
    void Add(const void* p, std::size_t bytes)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < bytes; ++i)
            h = (h ^ b[i]) * 1099511628211ull;
    }
    // Hashes the bits, not the value: 0.0f and -0.0f compare equal but hash differently, so a
    // changed sign of zero shows as a changed sample.
    void Add(float f) { Add(&f, sizeof f); }
    // A pointer passed without a size would convert to bool and land here, hashing a single 1, so
    // raw memory must go through the two-argument overload.
    void Add(bool v)
    {
        const unsigned char b = v ? 1 : 0;
        Add(&b, 1);
    }
    // Goes member by member because hashing the struct as raw memory would take in any padding
    // bytes, whose content is not defined.
    void Add(const BL2InterpolState& s)
    {
        Add(s.current);
        Add(s.previous);
        Add(s.initialised);
    }
};

// kNoVolumeMod leaves the volume entry unacquired for the block, which is a different case from an
// entry whose values are all equal and flagged constant.
enum VolumeMod { kNoVolumeMod, kConstantVolumeMod, kMovingVolumeMod };

// The rows are filled by position, so a new field belongs at the end with a default, as
// leftWritten has; inserted earlier it would shift the values of every row.
struct Row {
    const char* name;
    // The offset moves the destination start by that many floats, so 1, 2 and 3 take it off the
    // alignment that offset 0 has.
    int voiceChannels, destChannels, frames, offset;
    bool firstWriter;
    // False leaves voice.group null while groupIdx stays 0. The "no group" row pins the same hash
    // as "mono envelope" although its voice pan is 0.5 instead of 0, so without a group the voice
    // pan does not reach the output.
    bool withGroup;
    // Each plain value is the target and its smoothed partner the starting point; a row ramps when
    // the two differ, as in "group volume ramp", which goes from 1.0 towards 0.5.
    float groupVolume, groupSmoothedVolume, groupPan, groupSmoothedPan;
    float voiceVolume, voiceSmoothedVolume, voicePan;
    VolumeMod volumeMod;
    bool panMod;
    bool invert, swap, muted;
    int fadeState; // BVoice::State
    float fadeGain;
    int routing;
    bool preview, metered;
    std::uint64_t expected;
    bool leftWritten = false; // channel 0 already written by an earlier voice of the block
};

// clang-format off
const Row kRows[] = {
    // name                 vc dc frames off first group gVol gSm  gPan  gSmP  vVol  vSm   vPan  volMod              panMod inv  swap mute fade                 fGain rt prev  met
    {"mono centred",         1, 2,  64, 0, true,  true, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, kNoVolumeMod,       false, false,false,false,BVoice::kPlaying,   1.0f, 0, false,false, 0xb17b39998159e433ull},
    {"mono adds",            1, 2,  64, 0, false, true, 1.0f, 1.0f, 0.0f, 0.0f, 0.7f, 0.7f, 0.0f, kNoVolumeMod,       false, false,false,false,BVoice::kPlaying,   1.0f, 0, false,false, 0x61a1d757b36cd149ull},
    {"mono envelope",        1, 2,  64, 1, true,  true, 1.0f, 1.0f, 0.0f, 0.0f, 0.7f, 0.7f, 0.0f, kMovingVolumeMod,   false, false,false,false,BVoice::kPlaying,   1.0f, 0, false,false, 0x79f918966fd390f6ull},
    {"mono envelope adds",   1, 2, 512, 0, false, true, 0.8f, 0.8f, 0.3f, 0.3f, 0.7f, 0.7f,-0.2f, kMovingVolumeMod,   false, false,false,false,BVoice::kPlaying,   1.0f, 0, false,false, 0x1cb909359a71e13full},
    {"mono sustain",         1, 2,  37, 2, true,  true, 0.9f, 0.9f,-0.4f,-0.4f, 0.5f, 0.5f, 0.1f, kConstantVolumeMod, false, false,false,false,BVoice::kPlaying,   1.0f, 0, false,false, 0x4119715d2be0201eull},
    {"mono short block",     1, 2,  16, 3, true,  true, 1.0f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f, 0.0f, kMovingVolumeMod,   false, false,false,false,BVoice::kPlaying,   1.0f, 0, false,false, 0xc7a577fe8302f76eull},
    {"stereo panned",        2, 2, 130, 1, true,  true, 0.8f, 0.8f, 0.2f, 0.2f, 0.7f, 0.7f,-0.1f, kNoVolumeMod,       false, false,false,false,BVoice::kPlaying,   1.0f, 0, false,false, 0xe5b8790251d3e35cull},
    {"stereo cross feed",    2, 2, 130, 0, false, true, 0.8f, 0.8f, 0.2f, 0.2f, 0.7f, 0.7f,-0.1f, kMovingVolumeMod,   false, false,false,false,BVoice::kPlaying,   1.0f, 1, false,false, 0x17230a0b100e9ccfull},
    {"mono odd codes",       1, 2,  61, 2, true,  true, 0.8f, 0.8f, 0.0f, 0.0f, 0.7f, 0.7f, 0.6f, kNoVolumeMod,       false, false,false,false,BVoice::kPlaying,   1.0f, 2, false,false, 0xe267b34d78b664f4ull},
    {"group volume ramp",    1, 2,  64, 0, true,  true, 0.5f, 1.0f, 0.0f, 0.0f, 0.7f, 0.7f, 0.0f, kMovingVolumeMod,   false, false,false,false,BVoice::kPlaying,   1.0f, 0, false,false, 0x60d2ccb383eb375cull},
    {"voice volume ramp",    2, 2, 100, 1, false, true, 1.0f, 1.0f, 0.0f, 0.0f, 0.7f, 0.4f, 0.2f, kNoVolumeMod,       false, false,false,false,BVoice::kPlaying,   1.0f, 0, false,false, 0x879923c295c0a1ull},
    {"every ramp",           1, 2, 256, 3, true,  true, 0.5f, 0.8f,-0.3f, 0.2f, 0.4f, 0.7f, 0.1f, kMovingVolumeMod,   false, false,false,false,BVoice::kPlaying,   1.0f, 1, false,false, 0x35759f91008279dcull},
    {"muted group",          2, 2,  64, 0, true,  true, 0.8f, 0.8f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, kNoVolumeMod,       false, false,false,true, BVoice::kPlaying,   1.0f, 0, false,false, 0x784b3d00fc6cf524ull},
    {"pan modulated",        1, 2,  96, 1, true,  true, 1.0f, 1.0f, 0.1f, 0.1f, 0.9f, 0.9f, 0.0f, kMovingVolumeMod,   true,  false,false,false,BVoice::kPlaying,   1.0f, 0, false,false, 0x1df1d8a18fb5d487ull},
    {"pan modulated moving", 2, 2,  96, 2, false, true, 1.0f, 1.0f, 0.4f,-0.4f, 0.9f, 0.9f, 0.0f, kNoVolumeMod,       true,  false,false,false,BVoice::kPlaying,   1.0f, 0, false,false, 0x5b204d6cd7d11478ull},
    {"inverted swapped",     2, 2,  70, 1, true,  true, 0.9f, 0.9f, 0.0f, 0.0f, 0.8f, 0.8f, 0.3f, kMovingVolumeMod,   false, true, true, false,BVoice::kPlaying,   1.0f, 0, false,false, 0xbb7c1b836a886e02ull},
    {"fade gain",            1, 2,  64, 0, true,  true, 1.0f, 1.0f, 0.0f, 0.0f, 0.7f, 0.7f, 0.0f, kMovingVolumeMod,   false, false,false,false,BVoice::kPlaying,   0.75f,0, false,false, 0xa6ae74a4c0e134eull},
    {"fading out",           1, 2, 512, 2, false, true, 1.0f, 1.0f, 0.0f, 0.0f, 0.7f, 0.7f, 0.0f, kMovingVolumeMod,   false, false,false,false,BVoice::kFadingOut, 1.0f, 0, false,false, 0x623130201a33fb28ull},
    {"fading in",            2, 2,  64, 1, true,  true, 1.0f, 1.0f,-0.2f,-0.2f, 0.7f, 0.7f, 0.0f, kNoVolumeMod,       false, false,false,false,BVoice::kFadingIn,  0.0f, 0, false,false, 0xccb7b8465de92229ull},
    {"no group",             1, 2,  64, 1, true,  false,1.0f, 1.0f, 0.0f, 0.0f, 0.7f, 0.7f, 0.5f, kMovingVolumeMod,   false, false,false,false,BVoice::kPlaying,   1.0f, 0, false,false, 0x79f918966fd390f6ull},
    {"preview",              1, 2,  64, 0, true,  true, 0.5f, 0.5f, 0.5f, 0.5f, 0.7f, 0.7f, 0.5f, kNoVolumeMod,       false, false,false,false,BVoice::kPlaying,   1.0f, 0, true, false, 0x69180300c5b0b0e3ull},
    {"metered",              2, 2,  64, 0, true,  true, 0.8f, 0.8f, 0.2f, 0.2f, 0.7f, 0.7f, 0.0f, kMovingVolumeMod,   false, false,false,false,BVoice::kPlaying,   1.0f, 0, false,true,  0x11dce5b00b80b131ull},
    {"general mono",         1, 4,  61, 2, true,  true, 0.8f, 0.8f, 0.0f, 0.0f, 0.7f, 0.7f, 0.0f, kMovingVolumeMod,   false, false,false,false,BVoice::kPlaying,   1.0f, 1, false,false, 0xad3c9edf8a1aac6ull},
    {"general three",        3, 4,  64, 1, false, true, 0.8f, 0.6f, 0.0f, 0.0f, 0.7f, 0.7f, 0.0f, kNoVolumeMod,       false, true, false,false,BVoice::kFadingOut, 1.0f, 2, false,false, 0xaf3e6f7d778416e0ull},
    {"general preview",      2, 4,  64, 0, true,  true, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, kNoVolumeMod,       false, false,false,false,BVoice::kPlaying,   1.0f, 0, true, false, 0xdfdc1528aa93e1e3ull},
    {"mono cross feed",      1, 2,  64, 1, true,  true, 0.8f, 0.8f, 0.0f, 0.0f, 0.7f, 0.7f, 0.0f, kMovingVolumeMod,   false, false,false,false,BVoice::kPlaying,   1.0f, 1, false,false, 0x488747b3c002ba7eull},
    {"mono pans cancel",     1, 2,  64, 1, false, true, 0.9f, 0.9f, 0.3f, 0.3f, 0.7f, 0.7f,-0.3f, kMovingVolumeMod,   false, false,false,false,BVoice::kPlaying,   1.0f, 2, false,false, 0xbbb0221284d7679aull},
    {"mono left only",       1, 2,  64, 2, true,  true, 0.8f, 0.8f, 0.0f, 0.0f, 0.7f, 0.7f, 0.0f, kNoVolumeMod,       false, false,false,false,BVoice::kPlaying,   1.0f, 3, false,false, 0xc14ac305e1689598ull},
    {"mono left written",    1, 2,  48, 0, true,  true, 1.0f, 1.0f, 0.0f, 0.0f, 0.7f, 0.7f, 0.0f, kConstantVolumeMod, false, false,false,false,BVoice::kPlaying,   1.0f, 0, false,false, 0x9901cd4a6464a05aull, true},
    {"mono muted fading in", 1, 2,  64, 0, true,  true, 0.8f, 0.8f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, kNoVolumeMod,       false, false,false,true, BVoice::kFadingIn,  0.0f, 0, false,false, 0x529e4a4004ae1a0aull},
    {"three into stereo",    3, 2,  64, 0, true,  true, 1.0f, 1.0f, 0.0f, 0.0f, 0.7f, 0.7f, 0.0f, kNoVolumeMod,       false, false,false,false,BVoice::kPlaying,   1.0f, 0, false,false, 0x3c0ae613c2fb7cb9ull},
};
// clang-format on

float sampleValue(int c, int i)
{
    // A repeating test signal from -1 to 1 in steps of 1/11: channel 0 starts at -1, then (7 - 11)
    // / 11, about -0.36. It repeats every 23 frames, which does not line up with four-lane groups,
    // and the 13 per channel gives channels different phases. Both arguments must be non-negative,
    // or the remainder could go below 0 and the result below -1.
    return static_cast<float>(((i * 7 + c * 13) % 23) - 11) / 11.0f;
}

// Calls AmplifyAndRoute directly on the test's own thread, using the buffers of render slot 0. One
// PinDsp serves all rows and both loop variants, so whatever a render leaves in it must be cleared
// or outdated before the next.
class AmplifierOutputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
    void SetUp() override
    {
        m_settings.Set(BOptions::numCPUsUsed, 1);
        dsp = std::make_unique<PinDsp>();
        // Render writes straight into voiceBuffers[0], so the test must not go on without that
        // memory; a failed ASSERT in SetUp skips the test body.
        ASSERT_TRUE(dsp->HasRenderMemory(0));
        dsp->maxNumVoices = 8;
        dsp->MaxNumVoicesChanged();
        data = std::make_unique<BProcessData>();
    }

    // Renders the row's two blocks (so that ramps and interpolation states carry on) and hashes
    // what the stage left.
    std::uint64_t Render(const Row& row)
    {
        dsp->routingKind = row.routing;
        dsp->metered = row.metered;
        // The group and the voice are new for each call, so the scalar and the four-lane render
        // start from the same state, but they live across both blocks so that ramps and fades
        // carry on.
        BGroup group;
        group.volume = row.groupVolume;
        group.smoothedVolume = row.groupSmoothedVolume;
        group.pan = row.groupPan;
        group.smoothedPan = row.groupSmoothedPan;
        group.invertPolarity = row.invert;
        group.swapChannels = row.swap;
        group.SetEffectiveMute(row.muted);
        BVoice voice;
        voice.programIdx = row.preview ? -1 : 0;
        voice.groupIdx = row.preview ? -1 : 0;
        voice.group = row.withGroup ? &group : nullptr;
        voice.isPreview = row.preview;
        voice.volume = row.voiceVolume;
        voice.smoothedVolume = row.voiceSmoothedVolume;
        // Marks the smoothed volume set above as usable, so the "voice volume ramp" row has its
        // start at 0.4 with 0.7 as the target.
        voice.smoothedVolumeValid = true;
        voice.pan = row.voicePan;
        voice.state = row.fadeState;
        voice.fadeGain = row.fadeGain;
        voice.fadeMs = 5.0f;
        voice.renderChannels = row.destChannels;

        Hash hash;
        const int n = row.frames;
        // The stage may write frames offset to offset + n - 1. The floats before them and the four
        // after them are hashed too, so a write outside the range changes the result.
        std::vector<std::vector<float>> dest(static_cast<std::size_t>(row.destChannels),
                                             std::vector<float>(static_cast<std::size_t>(n + row.offset + 4)));
        for (int block = 0; block < 2; ++block) {
            BDSPTimeStamp& stamp = dsp->renderTimeStamps[0];
            // The modulation entries below are acquired under this serial, so each block needs a
            // new one to be told apart from the entries of earlier blocks and rows.
            ++stamp.renderSerial;
            stamp.sampleClock += static_cast<std::uint32_t>(n);
            // The second block goes on at frame n of the signal, as a playing voice would, instead
            // of repeating the first.
            for (int c = 0; c < row.voiceChannels; ++c)
                for (int i = 0; i < n; ++i)
                    dsp->voiceBuffers[0][c][i] = sampleValue(c, i + block * n);
            // Refilled before each block, margins included, with a non-silent pattern: overwriting
            // and adding then give different results, and the second block does not build on the
            // first one's output.
            for (int d = 0; d < row.destChannels; ++d)
                for (std::size_t i = 0; i < dest[d].size(); ++i)
                    dest[d][i] = 0.25f * sampleValue(d + 5, static_cast<int>(i));
            BModBufferManager* mods = dsp->ModBufferManager(0);
            const auto serial = static_cast<std::int32_t>(stamp.renderSerial);
            if (row.volumeMod != kNoVolumeMod) {
                BModBufferManager::Entry* e =
                    mods->Acquire(BModBufferManager::Key(BModTargetBase::targetVolume, 0), serial);
                // The moving curve falls by 0.07 per value and the second block starts one step
                // further on. Value 2 is lowered by another 1, which makes it negative: 0.9 - 0.14
                // - 1 = -0.24 in the first block.
                for (int k = 0; k < BModBufferManager::kValuesPerBuffer; ++k)
                    e->buffer[k] = row.volumeMod == kConstantVolumeMod ? 0.6f
                                                                       : 0.9f - 0.07f * static_cast<float>(k + block) +
                                                                             (k == 2 ? -1.0f : 0.0f);
                e->constant = row.volumeMod == kConstantVolumeMod ? 1 : 0;
            }
            if (row.panMod) {
                BModBufferManager::Entry* e = mods->Acquire(BModBufferManager::Key(BModTargetBase::targetPan, 0), serial);
                // A sawtooth from -0.45 to 0.45 in steps of 0.15 that drops back after seven
                // values, so the pan crosses the centre and also jumps.
                for (int k = 0; k < BModBufferManager::kValuesPerBuffer; ++k)
                    e->buffer[k] = 0.15f * static_cast<float>((k + block) % 7) - 0.45f;
                e->constant = 0;
            }
            std::vector<float*> ptrs;
            for (auto& d : dest)
                ptrs.push_back(d.data() + row.offset);
            // Only channel 0 can start as written; the other entries are false. "mono left
            // written" thus gives the stage one channel that already holds a voice beside one that
            // does not, while firstWriter is true.
            bool written[8] = {row.leftWritten};
            // The last argument is how far the block starts into a span of 32 frames: after a
            // first block of 37 frames it is 5, after 64 it is 0. Lengths that do not divide by 32
            // therefore start the second block inside a span.
            dsp->AmplifyAndRoute(*data, stamp, voice, n, row.voiceChannels, row.firstWriter, ptrs.data(), written,
                                 block == 0 ? 0 : n % 32);
            for (auto& d : dest)
                hash.Add(d.data(), d.size() * sizeof(float));
            hash.Add(written, sizeof written);
            hash.Add(voice.smoothedVolume);
            hash.Add(voice.volume);
            hash.Add(voice.volumeInterp);
            hash.Add(voice.panInterp);
            hash.Add(voice.fadeGain);
            // Passed with its size because a plain integer argument would be ambiguous between the
            // float and bool overloads.
            hash.Add(&voice.state, sizeof voice.state);
            hash.Add(group.endVolume.load());
            hash.Add(group.endPan.load());
            // All four peaks are hashed in every row, so an unmetered row also pins that the stage
            // leaves them as they were.
            for (int c = 0; c < 4; ++c)
                hash.Add(dsp->groupOutPeaks[0].peak[c]);
            // Must follow the hashing, which reads the peaks, and must happen for each block,
            // since the next block and the next row use the same PinDsp.
            dsp->ClearGroupReminders();
            dsp->groupOutPeaks[0].Clear();
        }
        // One value covers both blocks, so a mismatch does not tell which block changed.
        return hash.h;
    }

    std::unique_ptr<PinDsp> dsp;
    std::unique_ptr<BProcessData> data;

private:
    tessora::test::SettingsRestorer m_settings;
};

// Renders each row twice from equal starting state, first with the scalar loops and then with the
// four-lane ones. The hashes must agree bit for bit, so the two variants have to round alike; a
// sum taken in another order in just one of them can fail here. EXPECT lets the remaining rows run
// after a mismatch, so one run reports all of them.
TEST_F(AmplifierOutputTest, OutputMatchesThePinnedHashes)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        std::uint64_t got[2] = {};
        for (bool vector : {false, true}) {
            // Selects the loop variant for this one render; the scope ends with the loop pass.
            tessora::test::SimdScope simd(vector);
            got[vector ? 1 : 0] = Render(row);
        }
        EXPECT_EQ(got[0], got[1]) << "the four-lane loops differ from the scalar ones";
        // Comparing the scalar hash is enough, as the line above ties the other to it. The message
        // prints the value as a literal ready for the table; leading zeros are dropped, which is
        // why some entries have fewer than 16 digits.
        EXPECT_EQ(got[0], row.expected) << std::hex << "0x" << got[0] << "ull";
    }
}

} // namespace
