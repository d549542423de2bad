#pragma once
// A process-wide key under which every thread keeps one pointer of its own: the stand-in for
// pthread keys as the engine uses them (created once at start, never deleted, no destructor).
// create() once from the main thread; get/set from any thread, each seeing only its own value.

#include <cstdint>

namespace platform {

class ThreadLocalKey {
public:
    // 0 or the system's error number; a key that exists already is kept (0).
    int create() noexcept;
    bool valid() const noexcept { return m_valid; }

    // Null on a thread that has stored nothing, or without a key.
    void* get() const noexcept;
    // False without a key or when the system refuses.
    bool set(void* value) const noexcept;

private:
    std::uintptr_t m_key = 0;
    bool m_valid = false;
};

} // namespace platform
