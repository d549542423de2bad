#include "gp/FileContainerStorage.h"

#include <memory>

#include "gp/FileStream.h"

namespace OV::GP {

namespace {

IStorage* openItemForStream(const FileName& name, IStorage::eAccessMode mode, IStorage::eLockingMode locking)
{
    auto item = std::make_unique<FileContainerItemStorage>();
    if (!item->open(name, mode, locking))
        return nullptr;
    return item.release();
}

// FileStream reaches container items as soon as this class is part of the program.
const bool g_streamOpenerInstalled = (FileContainerItemStorage::installStreamOpener(), true);

} // namespace

void FileContainerItemStorage::installStreamOpener()
{
    (void)g_streamOpenerInstalled;
    DETAIL::setContainerItemOpener(&openItemForStream);
}

FileContainerItemStorage::~FileContainerItemStorage()
{
    close();
}

void FileContainerItemStorage::close()
{
    deInit();
    m_container.reset();
    m_locked = false;
}

bool FileContainerItemStorage::open(const FileName& name, eAccessMode mode, eLockingMode locking)
{
    close();
    // Mode 2 would start a new, empty container in place of the file: the item could never
    // be found, and the container's content would be gone.
    if (name.getSubpath().empty() || (mode & eAccessRead) == 0)
        return false;
    auto container = std::make_unique<FileContainerStorage>();
    container->setPartLockingMode(locking);
    if (!container->open(name, mode, false, FileContainerStorage::kUnlimited))
        return false;
    const auto* info = container->getOpenContentInfo();
    if (!info || info->range.length <= 0)
        return false;
    container->seek64(info->range.position, eSeekBegin);
    if (container->getState() != eStateGood && container->getState() != eStateEnd)
        return false;
    if (!init(static_cast<std::size_t>(info->range.position), static_cast<std::size_t>(info->range.length),
              container.get(), false))
        return false;
    m_container = std::move(container);
    m_locked = locking != eLockNone;
    return true;
}

std::size_t FileContainerItemStorage::read(void* destination, std::size_t count)
{
    const std::size_t got = RangeLimitingStorage::read(destination, count);
    if (got < count && m_state != eStateClosed)
        m_state = eStateError;
    return got;
}

} // namespace OV::GP
