#pragma once
// CustomPicturePool: the pictures that instruments bring with them (wallpapers, icons), loaded
// once and found again by id; ids are given from 50000 upwards. Pictures are looked for in the
// user's pictures folder (user documents + "pictures") and the shared one (shared application
// data + "pictures"). There is no picture loading yet: the pool holds no pictures and every
// look-up finds nothing. One process-wide pool (customPicturePool), created and deleted by the
// application module on the main thread before and after all users; any thread in between,
// under the pool's lock.

#include "Core/BFileName.h"
#include "gp/CriticalSection.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CustomPicturePool {
public:
    static constexpr std::int32_t kFirstID = 50000;

    CustomPicturePool();
    ~CustomPicturePool();
    CustomPicturePool(const CustomPicturePool&) = delete;
    CustomPicturePool& operator=(const CustomPicturePool&) = delete;

    // Null: no picture of that id.
    const void* Find(std::uint32_t id) const;
    std::size_t Count() const;

    std::int32_t NextPictureID() const noexcept { return m_nextPictureID; }
    std::int32_t HighestPictureID() const noexcept { return m_highestPictureID; }
    const BFileName& UserPicturesFolder() const noexcept { return m_userPicturesFolder; }
    const BFileName& SharedPicturesFolder() const noexcept { return m_sharedPicturesFolder; }

    static inline CustomPicturePool* customPicturePool = nullptr;

private:
    // One loaded picture and the file it came from.
    struct Entry {
        BFileName file;
    };

    // Held while the pool is read or changed; initialised by the constructor.
    mutable OV::GP::CriticalSection m_lock;
    std::int32_t m_nextPictureID = kFirstID;
    std::int32_t m_highestPictureID = kFirstID;
    BFileName m_userPicturesFolder;
    BFileName m_sharedPicturesFolder;
    std::vector<Entry> m_pictures;
};
