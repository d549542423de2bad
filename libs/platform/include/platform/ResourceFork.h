#pragma once
// Resource forks of files that come from the Mac file system, read only. Linux files have no fork:
// a copied fork travels in the companion file "._NAME" beside the file NAME, either an AppleDouble
// file whose resource-fork entry holds it, or the bare fork itself, as some audio tools write it.
// The fork is read whole when opened and checked once: every reference of its map must lie inside
// the fork, so that a later lookup never reads outside it. One object per thread; open blocks for
// the file reads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class ResourceFork {
public:
    enum class Status {
        kOpened,
        kNoFork,  // no companion file, or one without a resource fork
        kDamaged, // a companion whose AppleDouble header or fork map does not hold together
    };

    // A resource's bytes inside the open fork; valid until the fork is closed or opened again.
    struct Resource {
        const unsigned char* data = nullptr;
        std::size_t size = 0;
    };

    // Opens the fork of the file at `posixPath` (the file itself need not exist); an open fork is
    // closed first. A symbolic link without a companion of its own takes its target's.
    Status open(const std::string& posixPath);
    void close() noexcept;
    bool isOpen() const noexcept { return m_open; }

    // The resource of `type` (four characters, the first most significant) and `id`; false when
    // the open fork has none (or no fork is open). The first of duplicate entries wins.
    bool find(std::uint32_t type, std::int16_t id, Resource& out) const;

    // "._NAME" in the folder of NAME.
    static std::string companionPath(const std::string& posixPath);

    // Forks are at most 16 MiB of data (24-bit offsets) plus a map of 16-bit offsets; a companion
    // beyond this is no fork.
    static constexpr std::int64_t kMaxForkBytes = (std::int64_t{1} << 24) + (std::int64_t{1} << 17);

private:
    struct Entry {
        std::uint32_t type;
        std::int16_t id;
        std::size_t offset; // of the data in m_bytes
        std::size_t size;
    };
    Status openCompanion(const std::string& posixPath);
    Status parseFork(std::size_t begin, std::size_t size);

    bool m_open = false;
    std::vector<unsigned char> m_bytes; // the companion file
    std::vector<Entry> m_entries;
};

} // namespace platform
