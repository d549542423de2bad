// The sampler's own item kinds from outside: a sound preset record (with its children) or a sound
// header record, read through the sampler's factory. The readers must refuse every damage with a
// result code and never read outside the data; a record that reads writes, what it writes reads
// back, and from then on writing and reading back changes no byte (the first pass may: a damaged
// tempo beyond a float's exact integers moves once on its way through the float tempo); a
// preset's header is always its own child under 1001.
//
// Input: one byte choosing the kind (bit 0 clear: preset, set: header), then the record.

#include "FuzzSupport.h"

#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/ItemFraming.h"
#include "gp/IStorage.h"
#include "gp/MemoryStorage.h"
#include "gp/MemoryStream.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

using OV::SOUND::Item;
using OV::SOUND::ResultType;

void installFactory()
{
    OV::SOUND::ItemFactory::setInstance(OVSItemFactory::getInstance());
}

std::unique_ptr<Item> make(bool header)
{
    return std::unique_ptr<Item>(OVSItemFactory::getInstance()->createItem(
        header ? BOVSoundHeader::kItemID : BOVSoundPreset::kItemID, BOVSoundPreset::kDomainID));
}

std::optional<fuzz::Bytes> written(const Item& item)
{
    OV::GP::MemoryStream out;
    if (!out.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(4096)))
        std::abort();
    OV::SOUND::WriteContext context;
    if (!item.write(out, context))
        return std::nullopt;
    const auto end = static_cast<std::size_t>(out.getStorage()->getPos64());
    return fuzz::Bytes(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + end);
}

ResultType read(Item& item, const std::uint8_t* data, std::size_t size)
{
    // An exact-size copy, so that a read past the end is caught.
    fuzz::Bytes copy(data, data + size);
    OV::GP::MemoryStorage storage;
    storage.init(OV::GP::IStorage::eAccessRead, copy.data(), copy.size());
    OV::GP::Stream stream(&storage);
    OV::SOUND::ReadContext context;
    return item.read(stream, context);
}

void checkHeader(const Item& item)
{
    const auto* preset = dynamic_cast<const BOVSoundPreset*>(&item);
    if (preset == nullptr)
        return;
    if (preset->getSoundHeader() != dynamic_cast<BOVSoundHeader*>(preset->getChildItem(BOVSoundPreset::kHeaderKey)))
        std::abort();
}

// Legacy: the record as an earlier build wrote it (the preset's data version a U32 1).
class LegacyPreset : public BOVSoundPreset {
public:
    ResultType writeItem(OV::SOUND::Stream& stream, OV::SOUND::WriteContext& context) const override
    {
        OV::SOUND::ItemFrameWriter frame(stream, kDomainID, kItemID, context);
        const ResultType preset = Preset::writeItem(stream, context);
        if (!preset)
            return preset;
        stream.writeU32(kLegacyDataVersion);
        return ResultType::eOK;
    }
};

fuzz::Seeds seeds()
{
    installFactory();
    fuzz::Seeds out;
    std::array<std::uint8_t, BOVSoundHeader::kHeaderSize> pattern{};
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<std::uint8_t>(i * 7 + 3);
    auto add = [&](const char* name, std::uint8_t kind, const Item& item) {
        const std::optional<fuzz::Bytes> bytes = written(item);
        if (!bytes)
            std::abort();
        fuzz::Bytes b{kind};
        b.insert(b.end(), bytes->begin(), bytes->end());
        out.emplace_back(name, b);
    };
    BOVSoundPreset preset;
    preset.getSoundHeader()->setHeaderBytes(pattern);
    add("preset", 0, preset);
    LegacyPreset legacy;
    legacy.getSoundHeader()->setHeaderBytes(pattern);
    add("preset-legacy", 0, legacy);
    BOVSoundHeader header;
    header.setHeaderBytes(pattern);
    add("header", 1, header);
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool installed = (installFactory(), true);
    (void)installed;
    if (size < 1)
        return 0;
    const bool header = (data[0] & 1) != 0;
    const std::unique_ptr<Item> item = make(header);
    if (!item)
        std::abort();
    const ResultType result = read(*item, data + 1, size - 1);
    checkHeader(*item);
    if (!result)
        return 0;

    const std::optional<fuzz::Bytes> first = written(*item);
    if (!first)
        return 0;
    const auto reread = [&](const fuzz::Bytes& bytes) {
        const std::unique_ptr<Item> again = make(header);
        if (!read(*again, bytes.data(), bytes.size()))
            std::abort();
        checkHeader(*again);
        std::optional<fuzz::Bytes> out = written(*again);
        if (!out)
            std::abort();
        return *out;
    };
    const fuzz::Bytes second = reread(*first);
    if (reread(second) != second)
        std::abort();
    return 0;
}
