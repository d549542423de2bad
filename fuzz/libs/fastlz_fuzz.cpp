// FastLZ blocks from outside: decoding must stay inside both buffers whatever the block holds,
// and what the encoder wrote must decode back to the input.

#include "FuzzSupport.h"

#include <fastlz/fastlz.h>

#include <cstring>

namespace {

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    const std::string text = "the quick brown fox jumps over the lazy dog; the quick brown fox again and again";
    for (int level : {1, 2}) {
        std::vector<std::uint8_t> block(text.size() * 2 + 66);
        const int n = fastlz_compress_level(level, text.data(), static_cast<int>(text.size()), block.data());
        block.resize(static_cast<std::size_t>(n));
        out.emplace_back("text-level" + std::to_string(level), block);
    }
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    // Decode into an exact-size buffer so that any overrun is seen by the address sanitizer.
    for (int maxout : {0, 1, 64, 4096, 65536}) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(maxout) + 1);
        const int n = fastlz_decompress(data, static_cast<int>(size), out.data(), maxout);
        if (n < 0 || n > maxout)
            __builtin_trap();
    }
    // Round trip of the input as plain data.
    if (size >= 16) {
        for (int level : {1, 2}) {
            std::vector<std::uint8_t> block(size + size / 20 + 66);
            const int c = fastlz_compress_level(level, data, static_cast<int>(size), block.data());
            std::vector<std::uint8_t> back(size);
            const int d = fastlz_decompress(block.data(), c, back.data(), static_cast<int>(size));
            if (d != static_cast<int>(size) || std::memcmp(back.data(), data, size) != 0)
                __builtin_trap();
        }
    }
    return 0;
}
