// The chunk readers from outside: a multi, an instrument, a group or a zone chunk followed by the
// file-name table, read as the loaders read them (table first, then the chunk into the engine's
// objects). Any damage must end in the serialisation's exception, never in a read outside the
// data, an index outside a list or an allocation sized by a damaged count.
//
// Input: one byte choosing the chunk, then the chunk tree.

#include "EngineFuzzSupport.h"

#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"

#include <exception>

namespace {

enum Target : std::uint8_t { kMulti, kInstrument, kGroup, kZone, kNumTargets };

constexpr int kNumSlots = 64;

const BFileName& sampleFile()
{
    static fuzz::ScratchFile file(".wav");
    static const bool written = [] {
        const fuzz::Bytes wave = fuzz::monoWave16(300);
        file.write(wave.data(), wave.size());
        return true;
    }();
    (void)written;
    return file.name();
}

// Slot 0 holding the instrument at program index 0 and nothing else, with the bank's defaults.
void resetEngine(bool multiWasRead)
{
    BEngine& engine = fuzz::engine();
    BBank& bank = *engine.GetBank();
    if (multiWasRead) {
        for (int s = 0; s < kNumSlots; ++s)
            if (BProgramContainer* slot = bank.GetSlot(s))
                for (int p = 0; p < 128; ++p)
                    if (BProgram* program = bank.GetProgram(s * 128 + p))
                        fuzz::releaseSamples(*program);
        for (int s = 0; s < kNumSlots; ++s)
            if (bank.GetSlot(s) != nullptr)
                bank.RemoveProgramContainer(s);
        bank.ResetParameters();
        return;
    }
    fuzz::resetProgram();
}

// An instrument with two groups and zones over a sample, as the writers store it.
void populate()
{
    BEngine& engine = fuzz::engine();
    BProgram& program = fuzz::program();
    program.name = "Keys";
    if (program.GetNumGroups() == 0)
        program.AddGroup(-1, nullptr, false);
    program.AddGroup(0, nullptr, false);
    for (int g = 0; g < program.GetNumGroups(); ++g) {
        for (int k = 0; k < 2; ++k) {
            const int z = program.AddZone(g, nullptr);
            BZone& zone = *program.GetZone(z);
            zone.lowKey = zone.highKey = static_cast<std::int16_t>(40 + 2 * g + k);
            engine.SetSample(0, z, sampleFile(), false, false, nullptr, nullptr, true);
        }
    }
}

fuzz::Bytes written(Target target, const SER::BSerializable* (*pick)())
{
    OV::GP::MemoryStream stream;
    if (!stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t{0}, std::size_t{4096}))
        std::abort();
    SER::WriteContext context(&fuzz::engine(), BFileName(), 0, 0, 0);
    stream.writeRaw(&target, 1);
    const SER::BSerializable& object = *pick();
    switch (target) {
    case kMulti:
        SER::CHUNKED::Write(stream, static_cast<const BBank&>(object), context);
        break;
    case kInstrument:
        SER::CHUNKED::Write(stream, static_cast<const BProgram&>(object), context);
        break;
    case kGroup:
        SER::CHUNKED::Write(stream, static_cast<const BGroup&>(object), context);
        break;
    case kZone:
        SER::CHUNKED::Write(stream, static_cast<const BZone&>(object), context);
        break;
    case kNumTargets:
        break;
    }
    context.StoreFNTable(stream);
    return fuzz::contents(stream);
}

fuzz::Seeds seeds()
{
    populate();
    fuzz::Seeds out;
    out.emplace_back("multi", written(kMulti, [] { return static_cast<const SER::BSerializable*>(fuzz::engine().GetBank()); }));
    out.emplace_back("instrument", written(kInstrument, [] { return static_cast<const SER::BSerializable*>(&fuzz::program()); }));
    out.emplace_back("group", written(kGroup, [] { return static_cast<const SER::BSerializable*>(fuzz::program().GetGroup(1)); }));
    out.emplace_back("zone", written(kZone, [] { return static_cast<const SER::BSerializable*>(fuzz::program().GetZone(0)); }));
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    BEngine& engine = fuzz::engine();
    const auto target = static_cast<Target>(data[0] % kNumTargets);
    fuzz::Bytes bytes(data + 1, data + size);
    OV::GP::MemoryStream stream;
    if (!stream.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size()))
        return 0;
    SER::ReadContext context(&engine, BFileName(), 0, 0, 0);
    context.currentSlot = 0;
    context.currentProgramIndex = 0;
    context.currentGroupIndex = 0;

    BProgram& program = fuzz::program();
    if (program.GetNumGroups() == 0 && program.AddGroup(-1, nullptr, false) < 0)
        __builtin_trap();
    try {
        context.findAndLoadFNTable(stream);
        switch (target) {
        case kMulti:
            context.currentSlot = -1;
            context.currentProgramIndex = -1;
            context.currentGroupIndex = -1;
            SER::CHUNKED::Read(stream, *engine.GetBank(), context);
            break;
        case kInstrument:
            program.ResetParameters();
            context.currentGroupIndex = -1;
            SER::CHUNKED::Read(stream, program, context);
            break;
        case kGroup:
            SER::CHUNKED::Read(stream, *program.GetGroup(0), context);
            break;
        case kZone: {
            const int z = program.AddZone(0, nullptr);
            if (z < 0)
                __builtin_trap();
            SER::CHUNKED::Read(stream, *program.GetZone(z), context);
            break;
        }
        case kNumTargets:
            break;
        }
    } catch (const SER::BSerError&) {
        // The reader's refusal of damaged data.
    }
    resetEngine(target == kMulti);
    return 0;
}
