#pragma once
// OV::GP::ResourceStorage: a read-only storage over one resource, found by id and four-character
// type. This platform has no resource forks, so the bundle's resource map never holds one and
// every look-up goes to the resources compiled into the program. Owned by whoever embeds it;
// one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "gp/CharSequence.h"
#include "gp/IStorage.h"

namespace OV::GP {

class MemoryStorage;

class ResourceStorage : public IStorage {
public:
    ResourceStorage();
    ~ResourceStorage() override;

    // bundle: the bundle whose resources to search, or null for the program's own.
    bool init(const void* bundle, unsigned id, const char* type);

    std::size_t read(void* destination, std::size_t count) override;
    std::size_t write(const void* source, std::size_t count) override;
    std::int64_t getPos64() const override;
    void seek64(std::int64_t offset, eSeekMode mode) override;

private:
    void copyState();

    std::unique_ptr<MemoryStorage> m_inner;
};

namespace DETAIL {

// Looks up a compiled-in resource by full type name and id; throws when there is none.
using CompiledResourceResolver = ov::array_ref<const unsigned char> (*)(const std::string& type, std::uint32_t id);

// The compiled-resource registry installs its resolver here at start-up (main thread); null
// restores the default, which finds nothing. Returns the previous resolver.
CompiledResourceResolver setCompiledResourceResolver(CompiledResourceResolver resolver);

} // namespace DETAIL

} // namespace OV::GP
