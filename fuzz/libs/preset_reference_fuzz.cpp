// Preset references from outside (the block a host hands back): a damaged count must not
// allocate what the data does not hold; a reference that reads writes back to the same record.

#include "FuzzSupport.h"

#include "OVSound/AbsolutePresetReference.h"

#include "gp/MemoryStorage.h"
#include "gp/MemoryStream.h"
#include "gp/Stream.h"

#include <cstring>

namespace {

using OV::GP::IStorage;
using OV::SOUND::AbsolutePresetReference;

fuzz::Bytes written(const AbsolutePresetReference& reference)
{
    OV::GP::MemoryStream out;
    out.init(IStorage::eAccessReadWrite, std::size_t(0), std::size_t(256));
    reference.write(out);
    const auto end = static_cast<std::size_t>(out.getStorage()->getPos64());
    return fuzz::Bytes(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + end);
}

fuzz::Seeds seeds()
{
    AbsolutePresetReference reference;
    reference.setRepositoryFn("/usr/local/share/Orvane/Sounds/Warm Pad.oti");
    AbsolutePresetReference empty;
    return {{"file", written(reference)}, {"empty", written(empty)}};
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    OV::GP::MemoryStorage storage;
    storage.init(IStorage::eAccessRead, const_cast<std::uint8_t*>(data), size);
    OV::GP::Stream stream(&storage);
    AbsolutePresetReference reference;
    if (!reference.read(stream))
        return 0;
    const fuzz::Bytes record = written(reference);
    if (record.size() > size || std::memcmp(record.data(), data, record.size()) != 0)
        __builtin_trap();
    return 0;
}
