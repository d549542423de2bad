#include "platform/ThreadLocal.h"

#include <pthread.h>

namespace platform {

static_assert(sizeof(pthread_key_t) <= sizeof(std::uintptr_t));

int ThreadLocalKey::create() noexcept
{
    if (m_valid)
        return 0;
    pthread_key_t key{};
    const int result = pthread_key_create(&key, nullptr);
    if (result == 0) {
        m_key = static_cast<std::uintptr_t>(key);
        m_valid = true;
    }
    return result;
}

void* ThreadLocalKey::get() const noexcept
{
    return m_valid ? pthread_getspecific(static_cast<pthread_key_t>(m_key)) : nullptr;
}

bool ThreadLocalKey::set(void* value) const noexcept
{
    return m_valid && pthread_setspecific(static_cast<pthread_key_t>(m_key), value) == 0;
}

} // namespace platform
