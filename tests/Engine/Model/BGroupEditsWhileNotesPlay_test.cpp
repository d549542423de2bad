// A user edits the group of a sounding instrument while a real audio thread plays notes on it:
// modulator values and kinds, an LFO's retrigger, intensities, group levels, an insert effect and
// zones. The edits reach note-on and rendering whole: the output stays finite, nothing races (run
// under ThreadSanitizer), and every voice starts with a modulator copy of one published state.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Modulation/BModTargetWithParser.h"
#include "Engine/Modulation/BModWithTargets.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>

#include "../EngineTestFixture.h"
#include "../HostBlock.h"
#include "../SampleObjPoolScope.h"
#include "../SampleWaveFiles.h"
#include "FileNameText.h"
#include "TestSupport.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 256;

class GroupEditsWhileNotesPlay : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        PlayStereoFromEveryChannel();
        wave = tessora::test::pathOf(dir.write("sine.wav", tessora::test::sineWave441(2 * kRate, kRate)));
        addZone();
        group = program->GetGroup(0);
        lfo = group->intMods.Create(0);
        ASSERT_NE(lfo, nullptr);
        lfo->kind = BParInternalMod::kindLFO;
        lfo->lfoWaveform = 0;
        lfo->lfoFrequency = 3.0f;
        lfo->targetList.targets[lfo->targetList.count++].targetId = BModTargetBase::targetPan;
        group->UpdateTemplates(true, false, false, true);
    }
    int addZone()
    {
        const int z = program->AddZone(0, engine->GetJobManager());
        EXPECT_EQ(engine->SetSample(0, z, wave, false, false, nullptr, engine->GetJobManager(), true), BEngine::kOk);
        BZone* zone = program->GetZone(z);
        tessora::test::playEveryNote(*zone);
        zone->rootKey = 60;
        program->CalculateNoteOnLookupTable();
        return z;
    }

    // The host: blocks on a thread of their own until the editor is done, a note-on every third
    // block, and after the block's render, before its jobs run, `afterEvents` with the key played
    // in the block (-1 for none), on the audio thread. The pause between
    // blocks leaves the editor's jobs a block boundary to run at, well inside their time-out.
    class Host {
    public:
        Host(GroupEditsWhileNotesPlay& test, std::function<void(int)> afterEvents = {})
            : m_test(test), m_afterEvents(std::move(afterEvents)), m_thread([this] { run(); })
        {
            while (blocks.load() < 10)
                std::this_thread::yield();
        }
        ~Host() { Stop(); }
        void Stop()
        {
            if (!m_thread.joinable())
                return;
            m_stop = true;
            m_thread.join();
            BEngine& engine = *m_test.engine;
            engine.GetJobManager()->AudioProcessingWasStopped();
            while (BVoice* voice = engine.voices.First())
                engine.StopVoice(voice);
        }
        std::atomic<int> blocks{0};
        std::atomic<int> notFinite{0};

    private:
        void run()
        {
            BEngine& engine = *m_test.engine;
            tessora::test::HostChannels host(2, kBlock);
            for (int k = 0; !m_stop.load(); ++k) {
                const int key = k % 3 == 0 ? 48 + (k / 3) % 24 : -1;
                const bool ran = tessora::test::runHostBlock(
                    engine, host.get(), kBlock,
                    [&] {
                        if (m_afterEvents)
                            m_afterEvents(key);
                    },
                    [&] {
                        if (key < 0)
                            return;
                        engine.ReceiveMIDI(0x90, key, 100, 0, 0, -1, -1);
                        engine.ReceiveMIDI(0x80, 48 + (k / 3 + 12) % 24, 0, 0, 0, -1, -1);
                        engine.CommitReceivedMIDI(-1, -1);
                    });
                if (ran)
                    for (float x : host[0])
                        if (!std::isfinite(x))
                            notFinite.fetch_add(1);
                blocks.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        GroupEditsWhileNotesPlay& m_test;
        std::function<void(int)> m_afterEvents;
        std::atomic<bool> m_stop{false};
        std::thread m_thread;
    };

    void reportJobs() const
    {
        // A job that timed out ran beside the audio thread's block; the count says whether a
        // report came from that path.
        std::printf("jobs queued %u, jobs that timed out %u\n", engine->GetJobManager()->QueuedJobs(),
                    engine->GetJobManager()->TimedOutJobs());
    }

    tessora::test::PoolScope samplePool;
    tessora::test::TempDir dir;
    BFileName wave;
    BGroup* group = nullptr;
    BParInternalMod* lfo = nullptr;
};

TEST_F(GroupEditsWhileNotesPlay, EditStormKeepsTheOutputFinite)
{
    Host host(*this);
    // As many blocks as edits at the least, so that notes sound throughout the storm.
    for (int i = 0; i < 360 || (host.blocks.load() < 360 && i < 100000); ++i) {
        switch (i % 7) {
        case 0: // a value edit
            lfo->lfoFrequency = 1.0f + static_cast<float>(i % 7);
            group->UpdateTemplates(true, false, false, true);
            break;
        case 1: // a kind edit: another waveform class
            lfo->lfoWaveform = (lfo->lfoWaveform + 1) % 3;
            group->UpdateTemplates(true, false, false, true);
            break;
        case 2: // retrigger off and on: the group's shared block comes and goes
            lfo->retrigger = !lfo->retrigger;
            group->UpdateTemplates(true, false, false, true);
            break;
        case 3: // an intensity, written in place
            lfo->targetList.targets[0].intensity = 0.1f * static_cast<float>(i % 10);
            group->UpdateTemplates(true, false, false, true);
            break;
        case 4:
            engine->IO_SetEnginePar(0, parVolume, BParProperties::repUnity, BParVal(0.3f + 0.1f * (i % 5)), -1, 0, -1,
                                    true, false, true);
            engine->IO_SetEnginePar(0, parPan, BParProperties::repUnity, BParVal(0.1f * (i % 10)), -1, 0, -1, true,
                                    false, true);
            break;
        case 5:
            if ((i / 7) % 2 == 0)
                engine->IO_InsertFXGroup(0, 0, BParFX::typeFilter, 0, 0);
            else
                engine->IO_RemoveFXGroup(0, 0, 0, true);
            break;
        case 6: {
            const int z = addZone();
            engine->IO_RemoveZone(0, z, true);
            break;
        }
        }
    }
    host.Stop();
    reportJobs();
    EXPECT_EQ(host.notFinite.load(), 0);
    EXPECT_GE(host.blocks.load(), 360);
}

// Each published state k of the LFO sets its frequency, start phase, fade-in and intensity
// from k alone; a voice that starts while the editor writes the next state must hold all
// four of one k.
TEST_F(GroupEditsWhileNotesPlay, EveryVoiceStartsWithOnePublishedModulatorState)
{
    auto publish = [this](int k) {
        lfo->lfoFrequency = static_cast<float>(k);
        lfo->lfoStartPhase = static_cast<float>(k) / 1024.0f;
        lfo->lfo.delay = static_cast<float>(k);
        lfo->targetList.targets[0].intensity = static_cast<float>(k) / 1024.0f;
        group->UpdateTemplates(true, false, false, true);
    };
    publish(1);
    auto* templ = dynamic_cast<BLfoSineWithTargets<1>*>(group->modTemplates[0].object);
    ASSERT_NE(templ, nullptr);
    const double invRate = templ->invSampleRate;

    std::atomic<int> checked{0};
    std::atomic<int> torn{0};
    // On the audio thread, in the block of a note-on, before the block's jobs run: the newest
    // voice of the group is the one it started, and no job has brought it up to date.
    Host host(*this, [&](int key) {
        BVoice* voice = key >= 0 ? group->firstVoice : nullptr;
        if (voice == nullptr || voice->note != key)
            return;
        const auto* copy = dynamic_cast<const BLfoSineWithTargets<1>*>(voice->objects[0]);
        if (copy == nullptr)
            return;
        const double k = std::round(copy->startPhaseF * 1024.0f);
        const bool whole = copy->phaseIncrement == static_cast<double>(static_cast<float>(k) * static_cast<float>(invRate)) &&
                           copy->targetList.targets[0].intensity == static_cast<float>(k) / 1024.0f &&
                           copy->fadeLength == static_cast<std::int32_t>(k * 0.001 * copy->GetSampleRate());
        if (!whole)
            torn.fetch_add(1);
        checked.fetch_add(1);
    });
    // Frequencies stay inside the rate's range (up to 213 Hz).
    for (int k = 2; k < 400 || checked.load() < 50; ++k)
        publish(1 + k % 200);
    host.Stop();
    reportJobs();
    EXPECT_EQ(torn.load(), 0) << "of " << checked.load() << " voices started";
    EXPECT_GE(checked.load(), 50);
}

} // namespace
