#include "ProductRegistry/lib_interface.h"

namespace lib_interface {

void ProductAccess::init()
{
    m_initialized = true;
    m_scans = 0;
}

void ProductAccess::startCompleteScan(ScanClient* client, bool /*background*/)
{
    if (!m_initialized)
        return;
    ++m_scans;
    // No product locations are known, so the scan has nothing to visit.
    if (client != nullptr)
        client->onScanFinished();
}

void ProductAccess::deInit()
{
    m_initialized = false;
}

Access& getAccess()
{
    static Access access;
    return access;
}

} // namespace lib_interface
