// References from outside (a host's stored block, an external file reference): damaged counts
// must not allocate what the data does not hold; a file reference that reads writes a record that
// reads back to itself. The absolute preset reference, which names a repository file and a preset
// uuid, is only read.

#include "FuzzSupport.h"

#include "OVSound/AbsolutePresetReference.h"
#include "OVSound/FileReference.h"

#include "gp/MemoryStorage.h"
#include "gp/MemoryStream.h"
#include "gp/Stream.h"

namespace {

using OV::GP::IStorage;
using OV::SOUND::FileReference;

fuzz::Bytes written(const FileReference& reference)
{
    OV::GP::MemoryStream out;
    out.init(IStorage::eAccessReadWrite, std::size_t(0), std::size_t(256));
    if (!reference.write(out))
        __builtin_trap();
    const auto end = static_cast<std::size_t>(out.getStorage()->getPos64());
    return fuzz::Bytes(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + end);
}

fuzz::Seeds seeds()
{
    FileReference url;
    url.kind = FileReference::eURL;
    url.firstText = "file:///usr/local/share/Orvane/Sounds/Warm%20Pad.oti";
    FileReference product;
    product.kind = FileReference::eProductRelative;
    product.productID = OV::SOUND::ProductID(4096);
    product.firstText = "ContentDir";
    product.secondText = "prefix/Sounds/Warm Pad.oti";
    return {{"url", written(url)}, {"product", written(product)}, {"empty", written(FileReference())}};
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    OV::GP::MemoryStorage storage;
    storage.init(IStorage::eAccessRead, const_cast<std::uint8_t*>(data), size);
    OV::GP::Stream stream(&storage);
    OV::SOUND::AbsolutePresetReference absolute;
    (void)absolute.read(stream);

    storage.seek64(0, IStorage::eSeekBegin);
    FileReference reference;
    if (!reference.read(stream))
        return 0;
    std::string text;
    reference.get(text);
    const fuzz::Bytes record = written(reference);
    OV::GP::MemoryStorage again;
    again.init(IStorage::eAccessRead, const_cast<std::uint8_t*>(record.data()), record.size());
    OV::GP::Stream in(&again);
    FileReference back;
    if (!back.read(in) || written(back) != record)
        __builtin_trap();
    return 0;
}
