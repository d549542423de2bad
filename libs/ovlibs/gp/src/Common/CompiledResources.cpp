#include "gp/CompiledResources.h"

#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "gp/ResourceStorage.h"

namespace ov::compiled_resources {

namespace {

using blob = array_ref<unsigned char const>;

struct type_index_key_hash {
    std::size_t operator()(const std::pair<symbol, std::uint32_t>& key) const noexcept
    {
        // Mixes the index into the name's cached hash (the 64-bit golden-ratio constant).
        return static_cast<std::size_t>(key.first.hash() ^ (key.second + 0x9E3779B97F4A7C15ull + (key.first.hash() << 6) +
                                                            (key.first.hash() >> 2)));
    }
};

std::unordered_map<symbol, blob>& byName()
{
    static std::unordered_map<symbol, blob> s_map = [] {
        std::unordered_map<symbol, blob> m;
        m.max_load_factor(1.0f);
        return m;
    }();
    return s_map;
}

std::unordered_map<std::pair<symbol, std::uint32_t>, blob, type_index_key_hash>& byNameAndIndex()
{
    static std::unordered_map<std::pair<symbol, std::uint32_t>, blob, type_index_key_hash> s_map = [] {
        std::unordered_map<std::pair<symbol, std::uint32_t>, blob, type_index_key_hash> m;
        m.max_load_factor(1.0f);
        return m;
    }();
    return s_map;
}

// The resource storage's fallback. Blobs are registered by name alone, so a storage asking for a
// name and id finds the blob of that name when no blob is registered for the pair.
blob resolveForResourceStorage(const std::string& type, std::uint32_t id)
{
    const symbol name(type);
    const auto& indexed = byNameAndIndex();
    if (auto it = indexed.find({name, id}); it != indexed.end())
        return it->second;
    return resolve_resource_data(name);
}

// Installed when this registry is linked into the program, before main.
const bool s_resolverInstalled = [] {
    OV::GP::DETAIL::setCompiledResourceResolver(&resolveForResourceStorage);
    return true;
}();

} // namespace

void register_resource_data(symbol name, blob data)
{
    if (!byName().emplace(name, data).second)
        throw std::runtime_error("resource already registered");
}

blob resolve_resource_data(symbol name)
{
    const auto& map = byName();
    auto it = map.find(name);
    if (it == map.end())
        throw std::runtime_error("resource not found");
    return it->second;
}

blob resolve_resource_data(symbol name, std::uint32_t index)
{
    const auto& map = byNameAndIndex();
    auto it = map.find({name, index});
    if (it == map.end())
        throw std::runtime_error("resource not found");
    return it->second;
}

} // namespace ov::compiled_resources
