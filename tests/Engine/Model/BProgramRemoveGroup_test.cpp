// Removing a group while its notes sound: the voices point at the group, which is deleted, and
// the audio thread walks the group list at every note-on. The removal runs as one synced job.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"

#include "Core/BFileName.h"
#include "../EngineTestFixture.h"
#include "../HostBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Three groups, so that removing the middle one leaves a group in front and moves the one behind
// from index 2 to 1; voices of that group then need a new groupIdx.
constexpr int kGroups = 3;
constexpr int kFrames = 256;

// Three groups, each with one zone over every key: a note sounds one voice per group.
class RemoveGroupWhileNotesPlay : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        for (auto& setting : engine->GetBank()->midiChannels)
            setting = 0;
        sample = std::make_unique<BSample>(BFileName());
        const std::vector<float> audio(4096, 0.25f);
        ASSERT_TRUE(sample->SetAudioF32(audio.data(), 4096, 1, 44100));
        // The ASSERT also ends the loop if a group cannot be added; the count would otherwise
        // never reach kGroups.
        while (program->GetNumGroups() < kGroups)
            ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
        for (int g = 0; g < kGroups; ++g) {
            const int z = program->AddZone(g, nullptr);
            ASSERT_GE(z, 0);
            BZone* zone = program->GetZone(z);
            tessora::test::playEveryNote(*zone);
            zone->rootKey = 60;
            zone->SetSampleRef(sample.get());
        }
        // Comes after the zones have their key ranges, because the table is built from them.
        program->CalculateNoteOnLookupTable();
    }
    // Voices are stopped before the zones let go of the sample, and the sample itself is released
    // only later with the fixture. The loop relies on StopVoice taking the voice off the list.
    void TearDownInstrument() override
    {
        engine->GetJobManager()->AudioProcessingWasStopped();
        while (BVoice* voice = engine->voices.First())
            engine->StopVoice(voice);
        for (BZone* zone : program->zones)
            zone->SetSampleRef(nullptr);
    }

    std::unique_ptr<BSample> sample;
};

TEST_F(RemoveGroupWhileNotesPlay, TheGroupsVoicesEndAndNoVoiceKeepsPointingAtIt)
{
    // Kept only to compare addresses: once RemoveGroup has run, the object is gone and must not be
    // read through this pointer.
    const BGroup* removed = program->GetGroup(1);
    std::atomic<int> voicesOfRemoved{0};
    std::atomic<int> strayVoices{0};
    std::atomic<int> sounding{0};
    std::atomic<int> blocks{0};
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        tessora::test::HostChannels host(2, kFrames);
        for (int b = 0; !stop.load(); ++b) {
            const int note = 40 + b % 40;
            tessora::test::runHostBlock(
                *engine, host.get(), kFrames,
                [&] {
                    // What note dispatch relies on: every voice's group is one of the instrument's.
                    int ofRemoved = 0;
                    int count = 0;
                    for (const BVoice* v = engine->voices.First(); v != nullptr; v = BDoubleChainedArray<BVoice>::Next(v)) {
                        ++count;
                        const auto& groups = program->groups;
                        if (v->group == removed)
                            ++ofRemoved;
                        // The search compares pointers only, so a voice left with a deleted group
                        // is counted without reading that group. The second test catches a voice
                        // whose groupIdx was not moved along with the list.
                        if (std::find(groups.begin(), groups.end(), v->group) == groups.end() ||
                            v->group != program->GetGroup(v->groupIdx))
                            strayVoices.fetch_add(1);
                    }
                    // Overwritten in every block, so after the join it holds the state of the last
                    // one, whereas strayVoices adds up over the whole run.
                    voicesOfRemoved.store(ofRemoved);
                    sounding.store(count);
                },
                [&] {
                    // Releases the note of the previous block. Notes run through 40..79, so the
                    // one before 40 is 79.
                    engine->ReceiveMIDI(0x80, note == 40 ? 79 : note - 1, 0, 0, 0, -1, -1);
                    engine->ReceiveMIDI(0x90, note, 100, 0, 1, -1, -1);
                    engine->CommitReceivedMIDI(-1, -1);
                });
            blocks.fetch_add(1);
            std::this_thread::yield();
        }
    });
    // Counts finished blocks. One may already be under way when the target is set, so a wait for 4
    // covers at least 3 that begin afterwards.
    auto awaitBlocks = [&](int n) {
        const int target = blocks.load() + n;
        while (blocks.load() < target)
            std::this_thread::yield();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The removal is only worth testing once the group has sounding voices; the deadline keeps a
    // silent engine from hanging the test.
    while (voicesOfRemoved.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // Stored now and asserted after the join: a failing ASSERT returns at once, and destroying a
    // std::thread that is still joinable ends the process.
    const bool soundedBefore = voicesOfRemoved.load() > 0;

    const bool removedOk = program->RemoveGroup(1);
    // Lets the audio thread look at the voices again after the removal, so the counts checked
    // below are not left over from before it.
    awaitBlocks(4);
    stop = true;
    audio.join();

    ASSERT_TRUE(soundedBefore) << "the group's notes sounded before the removal";
    ASSERT_TRUE(removedOk);
    EXPECT_EQ(program->GetNumGroups(), kGroups - 1);
    EXPECT_EQ(strayVoices.load(), 0);
    EXPECT_EQ(voicesOfRemoved.load(), 0) << "no voice of the removed group is left";
    EXPECT_GT(sounding.load(), 0) << "the other groups play on";
    EXPECT_EQ(engine->GetJobManager()->TimedOutJobs(), 0u);
}

} // namespace
