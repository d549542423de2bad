#pragma once
// Seeds of a harness: each harness names a function that builds its seed inputs with the
// project's own writers. Started with TESSORA_FUZZ_WRITE_SEEDS=<folder>, the harness writes them
// there and exits instead of fuzzing, so no binary seed files need to be kept in the tree.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;
using Seeds = std::vector<std::pair<std::string, Bytes>>;

inline Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Removes a harness's scratch file or folder, with all in it, when the process exits normally
// (libFuzzer ends its runs through exit()); keep one in a function-local static after the path.
class RemoveAtExit {
public:
    explicit RemoveAtExit(std::filesystem::path path) : m_path(std::move(path)) {}
    ~RemoveAtExit()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    RemoveAtExit(const RemoveAtExit&) = delete;
    RemoveAtExit& operator=(const RemoveAtExit&) = delete;

private:
    std::filesystem::path m_path;
};

inline int writeSeedsIfAsked(Seeds (*make)())
{
    const char* folder = std::getenv("TESSORA_FUZZ_WRITE_SEEDS");
    if (folder == nullptr || *folder == '\0')
        return 0;
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : make()) {
        std::ofstream out(std::filesystem::path(folder) / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "could not write seed %s\n", name.c_str());
            std::exit(1);
        }
    }
    std::exit(0);
}

} // namespace fuzz

// Declares the harness's seed maker; use once per harness, at file scope.
#define TESSORA_FUZZ_SEEDS(maker)                                                                  \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                                             \
    {                                                                                              \
        return fuzz::writeSeedsIfAsked(maker);                                                     \
    }
