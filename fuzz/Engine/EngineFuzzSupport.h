#pragma once
// Shared set-up of the engine harnesses: one small engine per process (slot 0 holding the
// instrument at program index 0 with one group) and the global pools, made on first use as the
// engine suites make theirs; message boxes answered with their default; a per-process scratch
// file for readers that take a file name; the chunk writers' memory streams; and containers made
// as the savers make them. One thread.

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Model/BZone.h"
#include "Core/BPatchHeaderV42.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/Item.h"
#include "OVSound/PresetChunk.h"
#include "OVSound/SoundInfo2.h"
#include "gp/Hash.h"
#include "gp/IStorage.h"
#include "gp/MemoryStream.h"
#include "gp/Message.h"

#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz {

inline BFileName posixName(const std::string& path)
{
    BFileName name;
    name.FromOSPathUnicode(path.c_str(), BFileName::kStylePosix);
    return name;
}

inline BEngine*& engineSlot()
{
    static BEngine* made = nullptr;
    return made;
}

inline void shutdownEngine()
{
    BEngine*& made = engineSlot();
    // Zones hand their samples back to the pool first, as the suites do.
    if (made != nullptr) {
        if (BProgram* p = made->GetProgram(0))
            for (int i = 0; i < p->GetNumZones(); ++i)
                BSamplePool::ClearSample(*p->GetZone(i));
        delete made;
        made = nullptr;
    }
}

// The engine of the harness. Built on first use; the caller puts back what an input changed.
inline BEngine& engine()
{
    BEngine*& made = engineSlot();
    if (made == nullptr) {
        if (BPoolMem::globalPoolMem == nullptr) {
            auto* pool = new BPoolMemInstance<PMThreadSync::LikelyConcurrent>();
            pool->AddNewArena(32u << 20);
            BPoolMem::globalPoolMem = pool;
        }
        // Block-offset tables and streaming tables come from the sample-object pool: without it
        // every compressed-wave header is refused for want of memory.
        if (BPoolMem::globalSampleObjPoolMem == nullptr) {
            auto* pool = new BPoolMemInstance<PMThreadSync::LikelyConcurrent>();
            pool->SetFixed(false);
            pool->SetDefaultArenaSize(4u << 20);
            pool->AddNewArena(0);
            BPoolMem::globalSampleObjPoolMem = pool;
        }
        BOptions::numCPUsUsed = 1;
        OV::GP::Message::s_showMessageFunctor = [](OV::GP::CharSequence<char>, OV::GP::Message::eType,
                                                   OV::GP::Message::eButton def, OV::GP::Message::eIcon,
                                                   const char*) { return def; };
        made = new BEngine();
        // What the engine's objects hold lives in the pool's arenas, which the leak checker at exit
        // does not scan: the engine goes first.
        std::atexit(shutdownEngine);
    }
    return *made;
}

// The instrument at program index 0 of slot 0, made again when a reset of the multi dropped it.
inline BProgram& program()
{
    BEngine& e = engine();
    if (e.GetProgram(0) == nullptr && e.GetBank()->NewProgram(0) != BBank::Result::ok)
        std::abort();
    return *e.GetProgram(0);
}

// Drops the samples of the instrument's zones, so the pool does not keep what one input loaded.
inline void releaseSamples(BProgram& p)
{
    for (int i = 0; i < p.GetNumZones(); ++i)
        BSamplePool::ClearSample(*p.GetZone(i));
}

// Puts the instrument back to an empty one with one group.
inline void resetProgram()
{
    releaseSamples(program());
    if (engine().GetBank()->ResetProgram(0) != BBank::Result::ok)
        std::abort();
}

// A scratch file of this process in the temporary folder, rewritten per input.
class ScratchFile {
public:
    explicit ScratchFile(const char* suffix)
    {
        const char* tmp = std::getenv("TMPDIR");
        m_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessora-fuzz-" + std::to_string(::getpid()) + suffix;
        m_name = posixName(m_path);
    }
    ~ScratchFile() { std::filesystem::remove(m_path); }

    const BFileName& write(const std::uint8_t* data, std::size_t size)
    {
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.close();
        return m_name;
    }
    const std::string& path() const { return m_path; }
    const BFileName& name() const { return m_name; }

private:
    std::string m_path;
    BFileName m_name;
};

inline Bytes slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes a writer's memory stream holds up to its position.
inline Bytes contents(OV::GP::MemoryStream& stream)
{
    auto& storage = stream.getMemoryStorage();
    const auto size = static_cast<std::size_t>(storage.getPos64());
    return Bytes(storage.getData(), storage.getData() + size);
}

// The sampler's item factory, with which the container readers and writers make their items.
inline void installItemFactory()
{
    OV::SOUND::ItemFactory::setInstance(OVSItemFactory::getInstance());
}

// The bytes `repository` saves to memory.
inline Bytes saved(OV::SOUND::Repository& repository)
{
    OV::GP::MemoryStream stream;
    if (!stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(4096)) ||
        !repository.save(stream))
        std::abort();
    return contents(stream);
}

// A container whose preset item (below the application item, or directly below the root) holds
// `tree`, completed with a new header made by `initialise` (and `soundInfo`, when given) as the
// savers complete it.
inline Bytes presetContainer(const std::uint8_t* tree, std::size_t size, bool belowApplicationItem,
                             void (BPatchHeaderV42::*initialise)(), const OV::SOUND::SoundInfo2* soundInfo = nullptr)
{
    BOVSRepository repository;
    BOVSoundPreset* preset = repository.addPreset(belowApplicationItem);
    if (preset == nullptr)
        std::abort();
    OV::GP::Stream& out = *preset->getPresetChunk()->getWriteAccess(false);
    if (size > 0)
        out.writeRaw(tree, size);
    preset->getPresetChunk()->releaseWriteAccess();
    BPatchHeaderV42 header;
    (header.*initialise)();
    if (!engine().WritePatchData(repository, header, soundInfo))
        std::abort();
    return saved(repository);
}

// A bare patch file image of `tree` (the chunk tree) with a new header of `fileType`, as the
// project's patch writer stores it.
inline Bytes patchImage(const Bytes& tree, void (BPatchHeaderV42::*initialise)())
{
    OV::GP::MemoryStream body;
    if (!body.init(OV::GP::IStorage::eAccessReadWrite, tree.size() + 16, 1.5f))
        std::abort();
    if (!tree.empty())
        body.writeRaw(tree.data(), tree.size());
    BPatchHeaderV42 header;
    (header.*initialise)();
    BFileMem file;
    if (file.OpenMem(nullptr, 0, true) != BFile::kOk)
        std::abort();
    engine().WritePatchData(file, header, body, nullptr);
    const auto* bytes = static_cast<const std::uint8_t*>(file.GetInternalBuffer());
    return Bytes(bytes, bytes + file.GetLenBytes());
}

// The chunk tree of a patch file image; empty when the image does not extract.
inline Bytes treeOf(const Bytes& image)
{
    BFileMem file;
    Bytes copy = image;
    if (file.OpenMem(copy.data(), static_cast<int>(copy.size()), false) != BFile::kOk)
        return {};
    BPatchHeaderV42 header;
    OV::GP::MemoryStream body;
    if (engine().ExtractPatchData(file, header, body, nullptr) != 0)
        return {};
    const auto& storage = body.getMemoryStorage();
    return Bytes(storage.getData(), storage.getData() + storage.getSize());
}

// Makes a damaged image pass the header's own checks again (body length and checksum over what
// follows the header, then the digest), so that the damage reaches the readers behind them.
inline void repairChecks(Bytes& image)
{
    if (image.size() < BPatchHeaderV42::kSize)
        return;
    BPatchHeaderV42 header;
    std::memcpy(header.bytes, image.data(), BPatchHeaderV42::kSize);
    const bool swapped = header.IsByteSwapped();
    if (swapped)
        header.SwapByteOrder();
    const std::size_t rest = image.size() - BPatchHeaderV42::kSize;
    header.SetBodyLength(static_cast<std::uint32_t>(rest));
    header.SetBodyChecksum(crc32_fast(image.data() + BPatchHeaderV42::kSize, rest, 0));
    header.CalcHashSum();
    if (swapped)
        header.SwapByteOrder();
    std::memcpy(image.data(), header.bytes, BPatchHeaderV42::kSize);
}

// A 16-bit mono RIFF/WAVE file whose frames all differ.
inline Bytes monoWave16(int frames, unsigned rate = 44100)
{
    Bytes s;
    auto put16 = [&](unsigned v) {
        s.push_back(static_cast<std::uint8_t>(v & 0xFF));
        s.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    };
    auto put32 = [&](unsigned v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    auto tag = [&](const char* t) { s.insert(s.end(), t, t + 4); };
    tag("RIFF");
    put32(static_cast<unsigned>(36 + 2 * frames));
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    tag("data");
    put32(static_cast<unsigned>(2 * frames));
    for (int i = 0; i < frames; ++i)
        put16(static_cast<unsigned>((i * 37) % 30000));
    return s;
}

} // namespace fuzz
