#include "Core/BMidiObject.h"

#include "Core/BPoolMem.h"

#include <cstring>

BMidiObject::~BMidiObject()
{
    Clear();
}

bool BMidiObject::Assign(const void* bytes, std::size_t size)
{
    if (size == 0) {
        Clear();
        return true;
    }
    if (m_pool == nullptr || bytes == nullptr)
        return false;
    auto* block = static_cast<std::uint8_t*>(m_pool->Alloc(size));
    if (block == nullptr)
        return false;
    std::memcpy(block, bytes, size);
    Clear();
    m_data = block;
    m_size = size;
    return true;
}

void BMidiObject::Clear() noexcept
{
    if (m_data != nullptr && m_pool != nullptr)
        m_pool->Free(m_data);
    m_data = nullptr;
    m_size = 0;
}
