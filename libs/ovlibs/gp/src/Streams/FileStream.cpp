/*
 * Holds one process-wide opener for container items in an atomic pointer; openContainerItem
 * returns null while none is set, and setting one hands back the previous opener.
 */
#include "gp/FileStream.h"

#include <atomic>

namespace OV::GP::DETAIL {

namespace {
std::atomic<ContainerItemOpener> g_opener{nullptr};
} // namespace

ContainerItemOpener setContainerItemOpener(ContainerItemOpener opener)
{
    return g_opener.exchange(opener);
}

std::unique_ptr<IStorage> openContainerItem(const FileName& name, IStorage::eAccessMode mode,
                                            IStorage::eLockingMode locking)
{
    const ContainerItemOpener opener = g_opener.load();
    return std::unique_ptr<IStorage>(opener ? opener(name, mode, locking) : nullptr);
}

} // namespace OV::GP::DETAIL
