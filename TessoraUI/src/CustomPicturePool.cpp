/*
 * Works out the two picture folders once, at construction, and guards each look-up with a scoped
 * lock on the pool's section.
 */
#include "TessoraUI/CustomPicturePool.h"

#include "Core/BOptions.h"

namespace {

constexpr const char* kPicturesFolder = "pictures";

// Enters the section for its scope; a section that got no state (its pool ran dry) guards nothing.
class SectionScope {
public:
    explicit SectionScope(OV::GP::CriticalSection& section) noexcept : m_section(section)
    {
        if (m_section.isInitialised())
            m_section.enter();
    }
    ~SectionScope()
    {
        // Tests the same condition as the constructor, so a section that was never entered is not
        // left either.
        if (m_section.isInitialised())
            m_section.leave();
    }
    SectionScope(const SectionScope&) = delete;
    SectionScope& operator=(const SectionScope&) = delete;

private:
    OV::GP::CriticalSection& m_section;
};

// Takes the folder by value, so Concat extends a copy and not the caller's path.
BFileName picturesBelow(BFileName folder)
{
    folder.Concat(BFileName(kPicturesFolder, true));
    return folder;
}

} // namespace

// The paths are read from BOptions here and not again, so the options must hold them before the
// pool is created.
CustomPicturePool::CustomPicturePool()
    : m_userPicturesFolder(picturesBelow(BOptions::GetUserDocPath())),
      m_sharedPicturesFolder(picturesBelow(BOptions::GetSharedAppDataPath()))
{
    m_lock.init();
}

CustomPicturePool::~CustomPicturePool()
{
    m_lock.deInit();
}

const void* CustomPicturePool::Find(std::uint32_t /*id*/) const
{
    SectionScope lock(m_lock);
    return nullptr;
}

std::size_t CustomPicturePool::Count() const
{
    SectionScope lock(m_lock);
    return m_pictures.size();
}
