#include "gp/FileTypeLookup.h"

#include <atomic>

namespace OV::GP {

namespace {
std::atomic<FileTypeLookup const*> s_lookup{nullptr};
}

void setFileTypeLookup(FileTypeLookup const* lookup)
{
    s_lookup.store(lookup, std::memory_order_release);
}

FileTypeLookup const* fileTypeLookup()
{
    return s_lookup.load(std::memory_order_acquire);
}

} // namespace OV::GP
