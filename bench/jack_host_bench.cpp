// The whole stand-alone host held at 64 sounding voices on a JACK server's 64-frame periods: a
// private jackd (dummy backend, 48 kHz, 64 frames, not real-time) drives the JACK device, which
// runs the host interface, which runs the sampler (BInstrument) with the voice scene's instrument
// and 64 notes held from the loopback MIDI input. A second client counts the server's xruns.
//
// Reported: xruns (must stay 0), the periods the device handed to the host, the server's DSP load
// (mean and highest of 10 samples a second, percent of a period) and the voices sounding at the
// end. The run lasts TESSORA_JACK_BENCH_SECONDS seconds (default 5; the target is 30). The server
// runs with --no-realtime as in the tests, so its threads and the process callback compete with
// everything else on the machine; TESSORA_JACK_BENCH_REALTIME=1 runs it real-time (SCHED_FIFO),
// as a low-latency set-up would.

#include "BenchPool.h"
#include "VoiceScene.h"

#include "JackServer.h"
#include "LoopbackMidi.h"

#include "Core/BOptions.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BInstrument.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "abFramework/InterfaceQSA.h"
#include "abFramework/QSA/JackAudioDevice.h"
#include "gp/Application.h"
#include "gp/Registry.h"
#include "platform/MainQueue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tessora::bench;
using tessora::test::JackServer;
using tessora::test::JackTestClient;
using tessora::test::LoopbackMidiDriver;

constexpr int kVoices = 64;

double benchSeconds()
{
    const char* text = std::getenv("TESSORA_JACK_BENCH_SECONDS");
    const double seconds = text ? std::atof(text) : 5.0;
    return seconds > 0.0 ? seconds : 5.0;
}

void BM_JackHost64Voices(benchmark::State& state)
{
    SceneProbeProcessor();
    EnsureScenePools();
    const int savedCPUs = BOptions::numCPUsUsed;
    const float savedTune = BOptions::masterTune;
    BOptions::numCPUsUsed = 1;
    BOptions::masterTune = 1.0f;

    SceneTempDir dir;
    // The preferences go to a folder of the run's own.
    const std::string config = (dir.path() / "config").string();
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    OV::GP::Application::setName(tessora::test::uniqueJackName("Tessora").c_str());
    OV::GP::Registry::init("Tessora Application", "");
    platform::MainQueue::instance().markCurrentThreadAsMain();

    const char* realtime = std::getenv("TESSORA_JACK_BENCH_REALTIME");
    JackServer server(48000, 64, std::chrono::milliseconds(5000), realtime && *realtime == '1');
    if (!server.running()) {
        state.SkipWithError(("no JACK server: " + server.skipReason()).c_str());
        OV::GP::Registry::deInit();
        return;
    }
    LoopbackMidiDriver::install();
    const char* error = nullptr;
    {
        OV::AB::InterfaceQSA host(0, 128);
        auto* instrument = new BInstrument(&host);
        instrument->defaultsInitialised = true;
        host.setInstrument(instrument);
        if (!host.init())
            error = "the host did not start";
        if (!error)
            error = BuildSceneInstrument(*instrument, dir, /*quality=*/0, /*envelope=*/true, /*offline=*/false);

        OV::QSA::JackAudioDevice* device = nullptr;
        if (!error) {
            std::map<OV::AB::InterfaceQSA::DeviceID, std::string> devices;
            host.audioDeviceGetIDList(devices, "Jack");
            for (const auto& [id, name] : devices)
                if (name == "Audio only (no timeline sync)")
                    OV::AB::QSAAccess::setDeviceByID(host, id);
            device = dynamic_cast<OV::QSA::JackAudioDevice*>(host.audioDevice().getAudioDevice());
            if (!device || !device->isRunning() || OV::AB::QSAAccess::getCurrentSamplerate(host) != 48000)
                error = "the JACK device did not start";
            else if (!host.loadChannelConfigFromString("O0 0,O1 1,"))
                error = "the outputs were not mapped";
        }
        tessora::test::LoopbackMidiDevice* midi = nullptr;
        if (!error) {
            std::vector<OV::AB::MidiDeviceInfo> entries(1);
            entries[0].uniqueID = LoopbackMidiDriver::kInputUniqueID;
            entries[0].name = LoopbackMidiDriver::kInputName;
            entries[0].type = OV::QSA::MidiDevice::kInput;
            entries[0].portID = 0;
            host.midiDeviceStartStopApplyPortID(entries, true, false, true, false);
            midi = LoopbackMidiDriver::of(host)->input();
            // The notes as a player's chords come, 16 at a time, a period apart.
            for (int i = 0; midi && i < kVoices; ++i) {
                const auto status = static_cast<std::uint8_t>(0x90 | SceneNoteChannel(i));
                if (!midi->feed({status, static_cast<std::uint8_t>(SceneNoteKey(i)), kSceneVelocity}, 0)) {
                    error = "the MIDI input does not run";
                    break;
                }
                if (i % 16 == 15)
                    std::this_thread::sleep_for(std::chrono::microseconds(1500));
            }
            if (!midi)
                error = "no MIDI input";
        }
        if (!error) {
            std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(kSceneWarmUpMs)));
            if (instrument->voices.Count() != kVoices)
                error = "not every note sounds";
        }

        JackTestClient watcher("xrun-watch");
        if (!error && !watcher.ok())
            error = "the watching client did not open";
        if (error) {
            state.SkipWithError(error);
        } else {
            const double seconds = benchSeconds();
            for (auto _ : state) {
                const std::uint64_t xrunsBefore = watcher.xruns();
                const std::uint64_t cyclesBefore = device->processedCycles();
                double loadSum = 0.0;
                double loadMax = 0.0;
                int samples = 0;
                const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
                while (std::chrono::steady_clock::now() < end) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    const double load = watcher.cpuLoad();
                    loadSum += load;
                    loadMax = std::max(loadMax, load);
                    ++samples;
                }
                state.counters["xruns"] = static_cast<double>(watcher.xruns() - xrunsBefore);
                state.counters["periods"] = static_cast<double>(device->processedCycles() - cyclesBefore);
                state.counters["dsp_load_mean_pct"] = samples ? loadSum / samples : 0.0;
                state.counters["dsp_load_max_pct"] = loadMax;
                state.counters["voices"] = static_cast<double>(instrument->voices.Count());
                state.counters["seconds"] = seconds;
            }
        }
        // The scene's sample goes back to the pool once nothing plays it.
        host.audioDevice().stop();
        {
            platform::RealtimeScope realtime;
            while (BVoice* voice = instrument->voices.First())
                instrument->StopVoice(voice);
        }
        if (BProgram* program = instrument->GetProgram(0))
            for (int z = 0; z < program->GetNumZones(); ++z)
                BSamplePool::ClearSample(*program->GetZone(z));
        host.deInit(); // closes the device and deletes the instrument
    }
    LoopbackMidiDriver::uninstall();
    platform::MainQueue::instance().drain();
    OV::GP::Registry::deInit();
    BOptions::numCPUsUsed = savedCPUs;
    BOptions::masterTune = savedTune;
}

BENCHMARK(BM_JackHost64Voices)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
