#include "TessoraUI/CustomPicturePool.h"

const void* CustomPicturePool::Find(std::uint32_t /*id*/) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return nullptr;
}

std::size_t CustomPicturePool::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return 0;
}
