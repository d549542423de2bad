#include "MoldariIntegration/Packaging/PackagingServer.h"

namespace ov::moldari::packaging {

PackagingState PackagingServer::createPackage(const PackageDescription& description)
{
    setPackagingState({Started, "Packaging started"});
    if (m_packer)
        m_packer(description);
    return getPackagingState();
}

PackagingState PackagingServer::getPackagingState() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

void PackagingServer::setPackagingState(const PackagingState& state)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = state;
}

} // namespace ov::moldari::packaging
