// Patch files from outside, through the one load every instrument, multi and group file takes:
// BEngine::LoadPatch, silent, into a fresh engine. Whatever the bytes, the load ends with a load
// result, and afterwards no suspension of the engine or of a slot is open, the patch-loading
// mark is cleared and background loading is no longer held back.
//
// Input: one byte, then the file. Bits 0-1 of the byte choose the file's extension and target:
// 0 and 3 an instrument file (".oti") into slot 0, 1 a multi file (".otm"), 2 a group file
// (".otg") into group 0 of an instrument at slot 0. Bit 2 makes the header's checks pass again
// after the damage, so that it reaches the chunk readers behind them.
//
// The seeds are written by the project's own writers; their zones play a WAVE file that the
// harness writes into the temporary folder on start, so that the seeds load real samples.

#include "EngineFuzzSupport.h"

#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/WriteContext.h"
#include "Engine/StoredForms/BGroupCompleteSer.h"

#include <memory>

namespace {

enum Kind : int { kInstrument = 0, kMulti = 1, kGroup = 2 };

// The sample file the seeds refer to, in a folder of the temporary folder shared by every run.
const std::string& toneFile()
{
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        const std::filesystem::path folder = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "tessora-load-patch-fuzz";
        std::filesystem::create_directories(folder);
        const std::string file = (folder / "tone.wav").string();
        const fuzz::Bytes wave = fuzz::monoWave16(600);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(wave.data()), static_cast<std::streamsize>(wave.size()));
        return file;
    }();
    return path;
}

// Zones of the engine's instruments hand their samples back before the engine goes.
void releaseAll(BEngine& engine)
{
    BBank* multi = engine.GetBank();
    if (multi == nullptr)
        return;
    for (int s = 0; s < BBank::kNumSlots; ++s)
        if (BProgramContainer* slot = multi->GetSlot(s))
            for (std::int16_t index : slot->programList)
                if (BProgram* p = slot->GetProgram(index))
                    fuzz::releaseSamples(*p);
}

struct EngineDeleter {
    void operator()(BEngine* engine) const
    {
        releaseAll(*engine);
        delete engine;
    }
};
using EnginePtr = std::unique_ptr<BEngine, EngineDeleter>;

// A fresh engine whose slot 0 holds an instrument with one group.
EnginePtr freshEngine()
{
    fuzz::engine(); // the pools and the message answers of the harnesses
    EnginePtr engine(new BEngine());
    if (engine->GetBank()->NewProgram(0) != BBank::Result::ok)
        std::abort();
    return engine;
}

// Slot 0's instrument with a few zones that play the tone, one of them in a second group.
void buildInstrument(BEngine& engine)
{
    BProgram& program = *engine.GetProgram(0);
    program.name = "Fuzz Keys";
    const int second = program.AddGroup(-1, nullptr, true);
    const BFileName tone = fuzz::posixName(toneFile());
    for (int i = 0; i < 3; ++i) {
        const int z = program.AddZone(i == 2 && second >= 0 ? second : 0, nullptr);
        if (z < 0)
            std::abort();
        BZone& zone = *program.GetZone(z);
        zone.lowKey = static_cast<std::int16_t>(36 + 12 * i);
        zone.highKey = static_cast<std::int16_t>(47 + 12 * i);
        if (engine.SetSample(0, z, tone, false, true, nullptr, nullptr, true) != BEngine::kOk)
            std::abort();
    }
}

// A bare patch file image: `write` fills the chunk tree, the file-name table follows.
template <class Write>
fuzz::Bytes image(BEngine& engine, void (BPatchHeaderV42::*initialise)(), Write write)
{
    OV::GP::MemoryStream body;
    if (!body.init(OV::GP::IStorage::eAccessReadWrite, std::size_t{0}, std::size_t{4096}))
        std::abort();
    {
        SER::WriteContext context(&engine, BFileName(), 0, 0, 0);
        write(body, context);
        context.StoreFNTable(body);
    }
    BPatchHeaderV42 header;
    (header.*initialise)();
    BFileMem file;
    if (file.OpenMem(nullptr, 0, true) != BFile::kOk)
        std::abort();
    engine.WritePatchData(file, header, body, nullptr);
    const auto* bytes = static_cast<const std::uint8_t*>(file.GetInternalBuffer());
    return fuzz::Bytes(bytes, bytes + file.GetLenBytes());
}

// Loads `file` as a file of `kind` into a fresh engine and checks what every load must leave
// behind; the load result.
int loadChecked(int kind, const fuzz::Bytes& file)
{
    static fuzz::ScratchFile scratch[3] = {fuzz::ScratchFile(".oti"), fuzz::ScratchFile(".otm"),
                                           fuzz::ScratchFile(".otg")};
    BFileName name = scratch[kind].write(file.data(), file.size());
    EnginePtr engine = freshEngine();
    const int programIndex = kind == kMulti ? -1 : 0;
    const int groupIndex = kind == kGroup ? 0 : -1;
    const int result = engine->LoadPatch(programIndex, groupIndex, name, true, false, false, false, false, nullptr);
    if (result < BEngine::kLoadOk || result > BEngine::kLoadMergeDidNotFit)
        __builtin_trap();
    if (engine->IsLoadingPatch() || engine->suspendCount.load() != 0 ||
        BBackgroundLoader::backgroundLoadingSuspended.load() != 0)
        __builtin_trap();
    for (int s = 0; s < BBank::kNumSlots; ++s)
        if (const BProgramContainer* slot = engine->GetBank()->GetSlot(s); slot != nullptr && slot->suspendCount.load() != 0)
            __builtin_trap();
    return result;
}

int kindOf(std::uint8_t flags)
{
    return (flags & 3) == 3 ? kInstrument : flags & 3;
}

fuzz::Bytes flagged(std::uint8_t flags, const fuzz::Bytes& file)
{
    fuzz::Bytes out{flags};
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

fuzz::Seeds seeds()
{
    EnginePtr engine = freshEngine();
    buildInstrument(*engine);
    fuzz::Seeds out;
    const fuzz::Bytes instrument = image(*engine, &BPatchHeaderV42::InitializeToNew_OTI,
                                         [&](OV::GP::Stream& s, SER::WriteContext& c) {
                                             SER::CHUNKED::Write(s, *engine->GetProgram(0), c);
                                         });
    const fuzz::Bytes multi = image(*engine, &BPatchHeaderV42::InitializeToNew_OTM,
                                    [&](OV::GP::Stream& s, SER::WriteContext& c) {
                                        SER::CHUNKED::Write(s, *engine->GetBank(), c);
                                    });
    const fuzz::Bytes group = image(*engine, &BPatchHeaderV42::InitializeToNew_OTG,
                                    [&](OV::GP::Stream& s, SER::WriteContext& c) {
                                        BGroupCompleteSer complete;
                                        complete.init(0, 0);
                                        SER::CHUNKED::Write(s, complete, c);
                                    });
    out.emplace_back("instrument", flagged(kInstrument, instrument));
    out.emplace_back("instrument-repair", flagged(kInstrument | 4, instrument));
    out.emplace_back("multi", flagged(kMulti, multi));
    out.emplace_back("multi-repair", flagged(kMulti | 4, multi));
    out.emplace_back("group", flagged(kGroup, group));
    out.emplace_back("group-repair", flagged(kGroup | 4, group));
    // A file of one kind under another's extension.
    out.emplace_back("multi-as-instrument", flagged(kInstrument, multi));
    out.emplace_back("instrument-as-group", flagged(kGroup, instrument));
    // Seeds that do not load would leave the readers behind the header unfuzzed.
    for (const auto& [name, bytes] : out) {
        const bool sameKind = name.find("-as-") == std::string::npos;
        const int result = loadChecked(kindOf(bytes[0]), fuzz::Bytes(bytes.begin() + 1, bytes.end()));
        if ((result == BEngine::kLoadOk) != sameKind) {
            std::fprintf(stderr, "seed %s: load result %d\n", name.c_str(), result);
            std::abort();
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    toneFile();
    return fuzz::writeSeedsIfAsked(seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    fuzz::Bytes file(data + 1, data + size);
    if (data[0] & 4)
        fuzz::repairChecks(file);
    loadChecked(kindOf(data[0]), file);
    return 0;
}
