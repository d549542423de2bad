#pragma once
// OV::GP::MemoryStream: a stream bound to a MemoryStorage it embeds. The storage stays closed
// until the owner calls one of the init variants. Not copyable (the stream points into itself);
// one thread at a time.

#include <utility>

#include "gp/MemoryStorage.h"
#include "gp/Stream.h"

namespace OV::GP {

template <typename StreamT>
class MemoryStreamBase : public StreamT {
public:
    MemoryStreamBase() : StreamT(&m_memoryStorage) {}
    MemoryStreamBase(const MemoryStreamBase&) = delete;
    MemoryStreamBase& operator=(const MemoryStreamBase&) = delete;

    template <typename... Args>
    bool init(Args&&... args)
    {
        return m_memoryStorage.init(std::forward<Args>(args)...);
    }
    void deInit() { m_memoryStorage.deInit(); }

    MemoryStorage& getMemoryStorage() { return m_memoryStorage; }
    const MemoryStorage& getMemoryStorage() const { return m_memoryStorage; }

private:
    MemoryStorage m_memoryStorage;
};

class MemoryStream : public MemoryStreamBase<Stream> {
public:
    MemoryStream() = default;
};

} // namespace OV::GP
