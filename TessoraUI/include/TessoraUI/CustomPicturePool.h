#pragma once
// CustomPicturePool: the pictures that instruments bring with them (wallpapers, icons), loaded
// once and found again by id; ids are given from 50000 upwards. There is no picture loading yet:
// the pool holds no pictures and every look-up finds nothing. One process-wide pool
// (customPicturePool), created and deleted by the application module; any thread, under the
// pool's lock.

#include <cstddef>
#include <cstdint>
#include <mutex>

class CustomPicturePool {
public:
    static constexpr std::uint32_t kFirstID = 50000;

    // Null: no picture of that id.
    const void* Find(std::uint32_t id) const;
    std::size_t Count() const;

    static inline CustomPicturePool* customPicturePool = nullptr;

private:
    mutable std::mutex m_lock;
};
