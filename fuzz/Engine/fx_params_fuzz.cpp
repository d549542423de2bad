// Stored effect parameter blocks from outside: a BParFX chunk read by the chunk readers and
// applied to the effect object its type builds, as the template builders of groups, buses, send
// slots and output partitions do (build, Initialize, Reset, SetObj, then SetObj again as a
// rebuild of the running object does). Any stored value must end in the reader's refusal or an
// applied object, never in a hang, a read outside the object or undefined arithmetic.
//
// Input: one byte (bits 0-1 the place that builds, bits 2-3 the sample rate), then the chunk
// and the file-name table, as the writers store them.

#include "EngineFuzzSupport.h"

#include "Engine/Parameters/BParFX.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectFactory.h"
#include "Engine/Effect/BSoundObjContainer.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"

#include <functional>

namespace {

using Place = BEffectFactory::Place;
constexpr Place kPlaces[] = {Place::group, Place::bus, Place::send, Place::output};
constexpr float kRates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f};

fuzz::Bytes written(std::uint8_t selector, const BParFX& fx)
{
    OV::GP::MemoryStream stream;
    if (!stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t{0}, std::size_t{4096}))
        std::abort();
    SER::WriteContext context(&fuzz::engine(), BFileName(), 0, 0, 0);
    stream.writeRaw(&selector, 1);
    SER::CHUNKED::Write(stream, fx, context);
    context.StoreFNTable(stream);
    return fuzz::contents(stream);
}

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    // Every type at the first place that builds it, with its defaults.
    for (std::int32_t type = BParFX::typeCompressor; type <= BParFX::typeLast; ++type) {
        for (std::uint8_t p = 0; p < 4; ++p) {
            if (!BEffectFactory::HasClass(kPlaces[p], type))
                continue;
            BParFX fx;
            fx.effectType = type;
            if (type == BParFX::typeFilter)
                fx.filterType = 1;
            out.emplace_back("type" + std::to_string(type), written(static_cast<std::uint8_t>(p | (type % 4) << 2), fx));
            break;
        }
    }
    // The modulation effects with phases past one cycle.
    BParFX phaser;
    phaser.effectType = BParFX::typePhaser;
    phaser.phaser.phase = 3.6f;
    out.emplace_back("phaser-phase", written(2, phaser));
    BParFX flanger;
    flanger.effectType = BParFX::typeFlanger;
    flanger.flanger.phase = 5.0f;
    flanger.flanger.color = 2.0f;
    out.emplace_back("flanger-phase", written(2 | 1 << 2, flanger));
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    BEngine& engine = fuzz::engine();
    const Place place = kPlaces[data[0] & 3];
    const float rate = kRates[(data[0] >> 2) & 3];
    fuzz::Bytes bytes(data + 1, data + size);
    OV::GP::MemoryStream stream;
    if (!stream.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size()))
        return 0;
    SER::ReadContext context(&engine, BFileName(), 0, 0, 0);
    BParFX fx;
    try {
        context.findAndLoadFNTable(stream);
        SER::CHUNKED::Read(stream, fx, context);
    } catch (const SER::BSerError&) {
        return 0; // the reader's refusal of damaged data
    }
    // The harness opens no file an input names.
    fx.irc.irFile = BFileName();

    BSoundObjContainer container;
    BEffectBase* effect = BEffectFactory::Create(place, fx.effectType, fx.filterType, container);
    if (effect == nullptr)
        return 0;
    effect->Initialize(rate);
    effect->Reset();
    fx.SetObj(&engine, effect);
    effect->AnticipateVolumeSmoothing();
    fx.SetObj(&engine, effect);
    return 0;
}
