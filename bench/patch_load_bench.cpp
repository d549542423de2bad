// Instrument file loading, side by side with plain reads of the same sample files and with
// FluidSynth loading a SoundFont of the same zones and frames.
//
// The instrument is generated: zone i plays key i % 128 with its own 16-bit mono WAVE file, all
// of them in a temporary folder, written into a bare instrument file (".oti") by the tree's own
// writers; the SoundFont (one preset, one instrument, one sample per zone, the same frames) is
// written here too. The instrument is loaded through the engine's patch load (silent, into slot
// 0, after-care included). Every case runs once untimed first, so the files are in the page cache.
//
//   LoadAtOnce: 1,000 zones holding 100 MiB of samples, loaded at once. Targets: at most 2x the
//     plain reads (open, read whole into memory that stays allocated for the pass, close) and at
//     most 1.5x FluidSynth (sample data loaded with the font). Neither side locks its sample
//     memory (the engine's page locking is set up by the program's start-up, not here;
//     FluidSynth's synth.lock-memory is off).
//   LoadDeferred: 20,000 zones whose samples are only registered (their headers read, the audio
//     left to background loading), per zone, beside FluidSynth's dynamic sample loading.
//
//   The at-once case runs twice: with the heap as the previous loader left it (what it freed
//   may still be mapped, as in a program that loads one instrument after another), and with a
//   cold heap (freed memory handed back to the system before each loader, as for the first load
//   of a program, where every page of the samples is a fresh page fault). FluidSynth loads its
//   sample data on its OpenMP workers, whose heaps the settling (of the calling thread's heap)
//   does not reach: its cold-heap figure stays warm.
//
// The three run in turns within every iteration, so a busy machine slows all of them alike; the
// figures are medians over the iterations. Counters: *_ms the medians, x_plain and x_fluid the
// project's median over the other's (the targets above), per_zone_us the time per zone.

#include "BenchPool.h"
#include "PatchFileBench.h"
#include "WaveFile.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "Core/BPatchHeaderV42.h"
#include "Core/BPoolMem.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/MemoryStream.h"
#include "gp/Message.h"

#include <benchmark/benchmark.h>
#include <fluidsynth.h>
#include <mimalloc.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tessora::bench;

constexpr unsigned kRate = 44100;
constexpr int kAtOnceZones = 1000;
// 100 MiB of 16-bit mono frames over the zones.
constexpr int kAtOnceFrames = static_cast<int>((100u << 20) / 2 / kAtOnceZones);
constexpr int kDeferredZones = 20000;
constexpr int kDeferredFrames = 1000;

// ---- the SoundFont --------------------------------------------------------------------------

// One preset holding one instrument whose zone i plays key i % 128 from sample i.
std::string soundFont(int zones, int frames)
{
    std::string info;
    {
        std::string ifil;
        Put16(ifil, 2);
        Put16(ifil, 1);
        info += RiffChunk("ifil", ifil);
        info += RiffChunk("isng", std::string("EMU8000\0", 8));
        info += RiffChunk("INAM", std::string("Patch load bench\0", 18));
    }
    constexpr int kGuardFrames = 46; // the zero frames that must follow every sample
    std::string smpl;
    smpl.reserve(static_cast<std::size_t>(zones) * static_cast<std::size_t>(frames + kGuardFrames) * 2);
    std::string shdr;
    std::uint32_t start = 0;
    for (int z = 0; z < zones; ++z) {
        for (std::int16_t f : zoneFrames(z, frames))
            Put16(smpl, static_cast<std::uint16_t>(f));
        smpl.append(2 * kGuardFrames, '\0');
        PutName(shdr, "s" + std::to_string(z), 20);
        Put32(shdr, start);
        Put32(shdr, start + static_cast<std::uint32_t>(frames));
        Put32(shdr, start + 8);
        Put32(shdr, start + static_cast<std::uint32_t>(frames) - 8);
        Put32(shdr, kRate);
        shdr += static_cast<char>(60);
        shdr += '\0'; // pitch correction
        Put16(shdr, 0); // link
        Put16(shdr, 1); // mono
        start += static_cast<std::uint32_t>(frames + kGuardFrames);
    }
    PutName(shdr, "EOS", 20);
    shdr.append(26, '\0');

    std::string inst;
    PutName(inst, "Patch load bench", 20);
    Put16(inst, 0);
    PutName(inst, "EOI", 20);
    Put16(inst, static_cast<unsigned>(zones));
    std::string ibag;
    std::string igen;
    unsigned generators = 0;
    for (int z = 0; z < zones; ++z) {
        Put16(ibag, generators);
        Put16(ibag, 0);
        const unsigned key = static_cast<unsigned>(z % 128);
        Put16(igen, 43); // keyRange first
        Put16(igen, key | key << 8);
        Put16(igen, 53); // sampleID last
        Put16(igen, static_cast<unsigned>(z));
        generators += 2;
    }
    Put16(ibag, generators);
    Put16(ibag, 0);
    Put32(igen, 0);

    return SoundFontOnePreset("Patch load bench", info, smpl, inst, ibag, igen, shdr);
}

// ---- the generated library ------------------------------------------------------------------

// Gives the samples of the instrument at program index 0 back to the pool (which frees them)
// and removes the instrument.
void clearInstrument(BEngine& engine)
{
    if (BProgram* p = engine.GetProgram(0)) {
        for (int z = 0; z < p->GetNumZones(); ++z)
            BSamplePool::ClearSample(*p->GetZone(z));
        engine.GetBank()->RemoveProgram(0);
    }
}

// The sample files, the instrument file and the SoundFont of one case, in a temporary folder.
class Library {
public:
    Library(const char* name, int zones, int frames) : m_zones(zones), m_frames(frames)
    {
        m_folder = std::filesystem::temp_directory_path() / ("tessora-" + std::string(name) + "-" +
                                                              std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        for (int z = 0; z < zones; ++z) {
            m_waves.push_back((m_folder / ("z" + std::to_string(z) + ".wav")).string());
            writeFile(m_waves.back(), WaveFile16(zoneFrames(z, frames), 1, kRate));
        }
        m_font = (m_folder / "library.sf2").string();
        writeFile(m_font, soundFont(zones, frames));
        m_instrument = (m_folder / "library.oti").string();
        writeInstrument();
    }
    ~Library() { std::filesystem::remove_all(m_folder); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    int zones() const { return m_zones; }
    const std::vector<std::string>& waves() const { return m_waves; }
    const std::string& font() const { return m_font; }
    const std::string& instrument() const { return m_instrument; }
    BFileName folderName() const { return posixName(m_folder.string() + "/"); }

private:
    // The instrument as the editor makes one (zones given their files' headers), then written as
    // the sampler saves a bare instrument file: chunk tree and file-name table, header, body.
    void writeInstrument()
    {
        BEngine& engine = benchEngine();
        clearInstrument(engine);
        if (engine.GetBank()->NewProgram(0) != BBank::Result::ok)
            std::abort();
        BProgram& program = *engine.GetProgram(0);
        program.name = "Patch load bench";
        for (int z = 0; z < m_zones; ++z) {
            const int index = program.AddZone(0, nullptr);
            if (index < 0)
                std::abort();
            BZone& zone = *program.GetZone(index);
            zone.lowKey = zone.highKey = zone.rootKey = static_cast<std::int16_t>(z % 128);
            if (engine.SetSample(0, index, posixName(m_waves[static_cast<std::size_t>(z)]), true, false, nullptr,
                                 nullptr, true) != BEngine::kOk)
                std::abort();
        }
        OV::GP::MemoryStream body;
        if (!body.init(OV::GP::IStorage::eAccessReadWrite, std::size_t{0}, std::size_t{1} << 20))
            std::abort();
        {
            SER::WriteContext context(&engine, BFileName(), 0, 0, 0);
            SER::CHUNKED::Write(body, program, context);
            context.StoreFNTable(body);
        }
        BPatchHeaderV42 header;
        header.InitializeToNew_OTI();
        header.SetZoneCount(static_cast<std::uint16_t>(std::min(m_zones, 0xFFFF)));
        BFile file;
        if (file.Open(posixName(m_instrument), true, true, 0) != BFile::kOk)
            std::abort();
        engine.WritePatchData(file, header, body, nullptr);
        file.Close();
        clearInstrument(engine);
    }

    int m_zones;
    int m_frames;
    std::filesystem::path m_folder;
    std::vector<std::string> m_waves;
    std::string m_font;
    std::string m_instrument;
};

// Hands what the last loader freed back to the system now: each loader then starts on a heap
// that must get its memory from the system, as the first load of a program does.
void settleHeap()
{
    mi_collect(true);
}

// ---- the three loaders ----------------------------------------------------------------------

// The instrument file into program index 0 through the engine's load, silent; its samples
// loaded at once or deferred. Returns the load result.
int loadInstrument(BEngine& engine, const Library& library, bool deferred)
{
    BFileName file = posixName(library.instrument());
    return engine.LoadPatch(0, -1, file, true, deferred, false, false, false, nullptr);
}

// Every zone holds its file's sample: with its audio, or only registered when deferred.
bool instrumentLoaded(BEngine& engine, const Library& library, bool deferred)
{
    BProgram* p = engine.GetProgram(0);
    if (p == nullptr || p->GetNumZones() != library.zones())
        return false;
    for (int z = 0; z < p->GetNumZones(); ++z) {
        BSample* sample = p->GetZone(z)->GetSample();
        if (sample == nullptr || sample->IsAudioLoaded() == deferred)
            return false;
    }
    return true;
}

// Reads every sample file whole into memory that stays allocated until the pass ends, as a
// loaded instrument keeps its samples. Returns the bytes read.
std::size_t readPlainly(const Library& library)
{
    std::vector<std::unique_ptr<char[]>> buffers;
    buffers.reserve(library.waves().size());
    std::size_t total = 0;
    for (const std::string& path : library.waves()) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            std::abort();
        struct stat info {};
        ::fstat(fd, &info);
        const auto size = static_cast<std::size_t>(info.st_size);
        buffers.push_back(std::make_unique_for_overwrite<char[]>(size));
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd, buffers.back().get() + done, size - done);
            if (n <= 0)
                std::abort();
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        total += done;
    }
    benchmark::DoNotOptimize(buffers.data());
    return total;
}

// FluidSynth with reverb and chorus off; with dynamic sample loading for the deferred case.
class Fluid {
public:
    explicit Fluid(bool dynamicLoading)
    {
        m_settings = new_fluid_settings();
        fluid_settings_setint(m_settings, "synth.reverb.active", 0);
        fluid_settings_setint(m_settings, "synth.chorus.active", 0);
        fluid_settings_setint(m_settings, "synth.cpu-cores", 1);
        fluid_settings_setint(m_settings, "synth.lock-memory", 0);
        fluid_settings_setint(m_settings, "synth.dynamic-sample-loading", dynamicLoading ? 1 : 0);
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        m_synth = new_fluid_synth(m_settings);
        if (m_synth == nullptr)
            std::abort();
    }
    ~Fluid()
    {
        delete_fluid_synth(m_synth);
        delete_fluid_settings(m_settings);
    }
    Fluid(const Fluid&) = delete;
    Fluid& operator=(const Fluid&) = delete;

    // Loads the font without selecting its presets on the channels (with dynamic loading a
    // selection would load the samples). The font id, or -1.
    int load(const std::string& font) { return fluid_synth_sfload(m_synth, font.c_str(), 0); }
    void unload(int id) { fluid_synth_sfunload(m_synth, id, 0); }

private:
    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_synth = nullptr;
};

// One case: warm-up round untimed, then per iteration the project's load (the iteration's time),
// the plain reads and FluidSynth's load.
void runCase(benchmark::State& state, const Library& library, bool deferred, bool coldHeap)
{
    BEngine& engine = benchEngine();
    Fluid fluid(deferred);
    std::vector<double> project, plain, fluidMs;
    auto round = [&](bool timed) {
        double projectMs = 0.0;
        {
            // The deferred samples stay unloaded until the instrument is gone again: the
            // background loader would otherwise load them while the others are measured.
            std::optional<BBackgroundLoader::AutoSuspendBGL> holdBack;
            if (deferred)
                holdBack.emplace();
            clearInstrument(engine);
            const auto start = Clock::now();
            const int code = loadInstrument(engine, library, deferred);
            projectMs = msSince(start);
            if (code != BEngine::kLoadOk || !instrumentLoaded(engine, library, deferred)) {
                state.SkipWithError(("the instrument did not load: " + std::to_string(code)).c_str());
                return false;
            }
            clearInstrument(engine);
        }
        if (coldHeap)
            settleHeap();

        auto start = Clock::now();
        if (!deferred)
            benchmark::DoNotOptimize(readPlainly(library));
        const double plainMs = msSince(start);
        if (coldHeap)
            settleHeap();

        start = Clock::now();
        const int font = fluid.load(library.font());
        const double fluidLoadMs = msSince(start);
        if (font == FLUID_FAILED) {
            state.SkipWithError("FluidSynth did not load the SoundFont");
            return false;
        }
        fluid.unload(font);
        if (coldHeap)
            settleHeap();
        if (timed) {
            project.push_back(projectMs);
            plain.push_back(plainMs);
            fluidMs.push_back(fluidLoadMs);
            state.SetIterationTime(projectMs / 1000.0);
        }
        return true;
    };
    if (!round(false))
        return;
    for (auto _ : state)
        if (!round(true))
            return;

    const double p = median(project), f = median(fluidMs), r = median(plain);
    const double zones = static_cast<double>(library.zones());
    state.counters["project_ms"] = p;
    state.counters["fluid_ms"] = f;
    state.counters["x_fluid"] = f > 0 ? p / f : 0.0;
    state.counters["per_zone_us"] = 1000.0 * p / zones;
    state.counters["fluid_per_zone_us"] = 1000.0 * f / zones;
    if (!deferred) {
        state.counters["plain_ms"] = r;
        state.counters["x_plain"] = r > 0 ? p / r : 0.0;
        state.SetLabel("targets x_plain <= 2, x_fluid <= 1.5");
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kAtOnceFrames * kAtOnceZones);
    } else {
        state.SetLabel("deferred samples: per zone beside FluidSynth's dynamic loading");
    }
}

const Library& atOnceLibrary()
{
    static const Library library("patch-load-at-once", kAtOnceZones, kAtOnceFrames);
    return library;
}

void BM_LoadAtOnce(benchmark::State& state)
{
    runCase(state, atOnceLibrary(), false, false);
}
BENCHMARK(BM_LoadAtOnce)->Name("LoadAtOnce/1000zones_100MiB")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_LoadAtOnceColdHeap(benchmark::State& state)
{
    runCase(state, atOnceLibrary(), false, true);
}
BENCHMARK(BM_LoadAtOnceColdHeap)->Name("LoadAtOnce/1000zones_100MiB_coldheap")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_LoadDeferred(benchmark::State& state)
{
    static const Library library("patch-load-deferred", kDeferredZones, kDeferredFrames);
    runCase(state, library, true, false);
}
BENCHMARK(BM_LoadDeferred)->Name("LoadDeferred/20000zones")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace
