#pragma once
// OV::GP::ResourceStream: a stream bound to a ResourceStorage it embeds. Not copyable; one
// thread at a time.

#include "gp/ResourceStorage.h"
#include "gp/Stream.h"

namespace OV::GP {

class ResourceStream : public Stream {
public:
    ResourceStream() : Stream(&m_resourceStorage) {}
    ResourceStream(const ResourceStream&) = delete;
    ResourceStream& operator=(const ResourceStream&) = delete;

    bool init(const void* bundle, unsigned id, const char* type) { return m_resourceStorage.init(bundle, id, type); }
    ResourceStorage& getResourceStorage() { return m_resourceStorage; }

private:
    ResourceStorage m_resourceStorage;
};

} // namespace OV::GP
