#pragma once
// Resource forks built in memory for tests: the bare fork of a list of resources (types in the
// order they first appear, data 256 bytes in, the map after it) and the AppleDouble companion
// that carries a fork, as the Mac file system writes it beside a copied file.

#include <cstdint>
#include <string>
#include <vector>

namespace tessora::test {

struct ForkResource {
    std::string type; // four characters
    std::int16_t id;
    std::string data;
};

inline void putBE16(std::string& s, unsigned v)
{
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
}
inline void putBE32(std::string& s, std::uint32_t v)
{
    putBE16(s, v >> 16);
    putBE16(s, v & 0xFFFF);
}

// A 'STR ' resource's data: a count byte and the text.
inline std::string pascalString(const std::string& text) { return static_cast<char>(text.size()) + text; }

inline std::string resourceFork(const std::vector<ForkResource>& resources)
{
    constexpr std::uint32_t kDataAt = 256;
    std::string data;
    std::vector<std::uint32_t> offsets;
    for (const ForkResource& r : resources) {
        offsets.push_back(static_cast<std::uint32_t>(data.size()));
        putBE32(data, static_cast<std::uint32_t>(r.data.size()));
        data += r.data;
    }
    std::vector<std::string> types;
    for (const ForkResource& r : resources) {
        bool known = false;
        for (const std::string& t : types)
            known = known || t == r.type;
        if (!known)
            types.push_back(r.type);
    }
    // Map: header copy, next map, file reference, attributes, type list and name list offsets.
    std::string map(24, '\0');
    putBE16(map, 28);
    std::string typeList;
    putBE16(typeList, static_cast<unsigned>(types.size() - 1)); // 0xFFFF without types
    std::string refs;
    const std::size_t refsAt = 2 + 8 * types.size();
    for (const std::string& t : types) {
        unsigned count = 0;
        const std::size_t first = refs.size();
        for (std::size_t i = 0; i < resources.size(); ++i) {
            if (resources[i].type != t)
                continue;
            ++count;
            putBE16(refs, static_cast<std::uint16_t>(resources[i].id));
            putBE16(refs, 0xFFFF); // no name
            putBE32(refs, offsets[i]); // attributes 0 in the first byte
            putBE32(refs, 0);
        }
        typeList += t;
        putBE16(typeList, count - 1);
        putBE16(typeList, static_cast<unsigned>(refsAt + first));
    }
    putBE16(map, static_cast<unsigned>(28 + typeList.size() + refs.size())); // names: none
    map += typeList + refs;

    std::string fork;
    putBE32(fork, kDataAt);
    putBE32(fork, kDataAt + static_cast<std::uint32_t>(data.size()));
    putBE32(fork, static_cast<std::uint32_t>(data.size()));
    putBE32(fork, static_cast<std::uint32_t>(map.size()));
    fork.resize(kDataAt, '\0');
    return fork + data + map;
}

// An AppleDouble file holding a Finder-information entry and, unless `fork` is null, the fork.
inline std::string appleDouble(const std::string* fork)
{
    std::string h;
    putBE32(h, 0x00051607u);
    putBE32(h, 0x00020000u);
    h.append(16, '\0');
    const unsigned entries = fork != nullptr ? 2 : 1;
    putBE16(h, entries);
    const std::uint32_t infoAt = 26 + 12 * entries;
    putBE32(h, 9); // Finder information, 32 bytes
    putBE32(h, infoAt);
    putBE32(h, 32);
    if (fork != nullptr) {
        putBE32(h, 2);
        putBE32(h, infoAt + 32);
        putBE32(h, static_cast<std::uint32_t>(fork->size()));
    }
    h.append(32, '\0');
    if (fork != nullptr)
        h += *fork;
    return h;
}

} // namespace tessora::test
