#pragma once
// What the patch load and save benchmarks share: the process's engine, file names from POSIX
// paths, files written whole, wall-clock milliseconds, medians of the timed rounds, and the
// frames each zone's sample file holds.

#include "BenchPool.h"

#include "Core/BFileName.h"
#include "Core/BHeapMem.h"
#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/Item.h"
#include "gp/Message.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace tessora::bench {

using Clock = std::chrono::steady_clock;

inline BFileName posixName(const std::string& path)
{
    BFileName name;
    name.FromOSPathUnicode(path.c_str(), BFileName::kStylePosix);
    return name;
}

inline double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        std::exit(1);
    }
}

// The engine of the process, made once as the application makes its own (with the sampler's
// item factory, which container bodies need, and the general heap tuned as at start-up); messages
// go to stderr.
inline BEngine& benchEngine()
{
    static BEngine* engine = [] {
        BHeapMem::TuneGeneralHeap();
        EnsureGlobalPool();
        if (BPoolMem::globalSampleObjPoolMem == nullptr) {
            auto* pool = new BPoolMemInstance<PMThreadSync::LikelyConcurrent>();
            pool->SetFixed(false);
            pool->SetDefaultArenaSize(4u << 20);
            pool->AddNewArena(0);
            BPoolMem::globalSampleObjPoolMem = pool;
        }
        BOptions::numCPUsUsed = 1;
        OV::SOUND::ItemFactory::setInstance(OVSItemFactory::getInstance());
        OV::GP::Message::s_showMessageFunctor = [](OV::GP::CharSequence<char> text, OV::GP::Message::eType,
                                                   OV::GP::Message::eButton def, OV::GP::Message::eIcon,
                                                   const char*) {
            std::fprintf(stderr, "message: %.*s\n", static_cast<int>(text.size()), text.data());
            return def;
        };
        return new BEngine();
    }();
    return *engine;
}

// The frames of zone i: a ramp that differs per zone.
inline std::vector<std::int16_t> zoneFrames(int zone, int frames)
{
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames));
    for (int f = 0; f < frames; ++f)
        out[static_cast<std::size_t>(f)] = static_cast<std::int16_t>(((f + 1) * (zone % 97 + 3)) % 60000 - 30000);
    return out;
}

} // namespace tessora::bench
