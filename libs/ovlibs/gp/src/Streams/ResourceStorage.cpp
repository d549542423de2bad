/*
 * Serves a resource held in the program's memory as a read-only storage. A process-wide resolver
 * turns a type name and an id into a byte range, and init wraps that range in a MemoryStorage
 * without copying it. Reads and seeks go to this inner storage, whose state is copied back
 * afterwards.
 */
#include "gp/ResourceStorage.h"

#include <atomic>
#include <iostream>
#include <stdexcept>

#include "gp/MemoryStorage.h"

namespace OV::GP {

namespace {

ov::array_ref<const unsigned char> resolveNothing(const std::string&, std::uint32_t)
{
    throw std::runtime_error("resource not found");
}

std::atomic<DETAIL::CompiledResourceResolver> g_resolver{&resolveNothing};

} // namespace

DETAIL::CompiledResourceResolver DETAIL::setCompiledResourceResolver(CompiledResourceResolver resolver)
{
    // Null puts resolveNothing back, so the pointer is never null and init can call it unchecked.
    return g_resolver.exchange(resolver ? resolver : &resolveNothing);
}

ResourceStorage::ResourceStorage() = default;

ResourceStorage::~ResourceStorage() = default;

bool ResourceStorage::init(const void* bundle, unsigned id, const char* type)
{
    (void)bundle; // no resource forks here: a bundle's resource map never holds the resource
    // The old resource is dropped before the new one is looked up, so a failed init leaves the
    // storage closed.
    m_inner.reset();
    m_accessMode = eAccessNone;
    m_state = eStateClosed;
    const std::string typeName = type ? type : "";
    ov::array_ref<const unsigned char> data;
    try {
        data = g_resolver.load()(typeName, id);
    } catch (const std::exception&) {
        std::cerr << "cannot resolve resource: " << typeName << ' ' << id << std::endl;
        return false;
    }
    auto inner = std::make_unique<MemoryStorage>();
    // Read-only: the blob is never written through the storage.
    inner->init(eAccessRead, const_cast<unsigned char*>(data.data()), data.size());
    m_inner = std::move(inner);
    m_accessMode = eAccessRead;
    m_state = eStateGood;
    return true;
}

void ResourceStorage::copyState()
{
    m_state = m_inner ? m_inner->getState() : eStateClosed;
}

std::size_t ResourceStorage::read(void* destination, std::size_t count)
{
    if (!m_inner || !canTransfer())
        return 0;
    const std::size_t n = m_inner->read(destination, count);
    copyState();
    return n;
}

// Only the outer state turns to error. The inner storage never hears of the write, so the next
// seek64 copies its state back and ends the error.
std::size_t ResourceStorage::write(const void*, std::size_t)
{
    // The data is the program's own read-only memory: a write is refused, never attempted.
    if (canTransfer())
        m_state = eStateError;
    return 0;
}

std::int64_t ResourceStorage::getPos64() const
{
    return m_inner && isOpen() ? m_inner->getPos64() : -1;
}

void ResourceStorage::seek64(std::int64_t offset, eSeekMode mode)
{
    if (!m_inner)
        return;
    m_inner->seek64(offset, mode);
    copyState();
}

} // namespace OV::GP
