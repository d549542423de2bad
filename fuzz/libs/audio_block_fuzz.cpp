// Saved audio blocks from outside: a record whose counts are damaged must not allocate what the
// data does not hold nor read or write past the block's buffers; a loaded block with channels
// saves to a record that loads back to the same samples.

#include "FuzzSupport.h"

#include "abFramework/AudioBlock.h"

#include "gp/MemoryStorage.h"
#include "gp/MemoryStream.h"
#include "gp/Stream.h"

#include <cstring>

namespace {

using OV::AB::AudioBlock;
using OV::GP::IStorage;

fuzz::Bytes saved(const AudioBlock& block)
{
    OV::GP::MemoryStream out;
    out.init(IStorage::eAccessReadWrite, std::size_t(0), std::size_t(256));
    block.save(out);
    const auto end = static_cast<std::size_t>(out.getStorage()->getPos64());
    return fuzz::Bytes(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + end);
}

void load(AudioBlock& block, const std::uint8_t* data, std::size_t size)
{
    OV::GP::MemoryStorage storage;
    storage.init(IStorage::eAccessRead, const_cast<std::uint8_t*>(data), size);
    OV::GP::Stream stream(&storage);
    block.load(stream);
}

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    AudioBlock stereo(2, 5);
    for (std::uint32_t c = 0; c < 2; ++c)
        for (std::uint32_t i = 0; i < 5; ++i)
            stereo.getChannel(c)[i] = 0.1f * float(i) - float(c);
    out.emplace_back("stereo", saved(stereo));
    out.emplace_back("empty", saved(AudioBlock(3, 0)));
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte picks the block the record is loaded into.
    if (size == 0)
        return 0;
    AudioBlock block(data[0] & 3u, data[0] >> 2);
    load(block, data + 1, size - 1);

    // A block without channels saves a frame count that no data backs; such a record is refused.
    if (block.getNumChannels() == 0)
        return 0;
    const fuzz::Bytes record = saved(block);
    AudioBlock back;
    load(back, record.data(), record.size());
    if (back.getFrames() != block.getFrames() || back.getNumChannels() != block.getNumChannels())
        __builtin_trap();
    for (std::uint32_t c = 0; c < block.getNumChannels(); ++c) {
        const float* a = block.getChannel(c);
        const float* b = back.getChannel(c);
        if (a != nullptr && b != nullptr && std::memcmp(a, b, block.getFrames() * sizeof(float)) != 0)
            __builtin_trap();
    }
    return 0;
}
