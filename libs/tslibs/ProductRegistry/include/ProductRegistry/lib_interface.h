#pragma once
// lib_interface: the program's access to the product registry, which knows the installed products
// and their content locations. So far the registry knows no products: init and deInit only track
// whether it is running, and a complete scan finds nothing and reports that it has ended. One
// process-wide object (getAccess()); main thread, at start-up and shut-down.

namespace lib_interface {

// Told about the progress of a scan.
class ScanClient {
public:
    virtual ~ScanClient() = default;
    virtual void onScanFinished() {}
};

class ProductAccess {
public:
    void init();
    // Scans every product location; client (may be null) hears when it has ended. `background`:
    // the scan may go on after the call returns (this registry finishes at once either way).
    void startCompleteScan(ScanClient* client, bool background);
    void deInit();

    bool isInitialized() const noexcept { return m_initialized; }
    // Complete scans started since init.
    unsigned scansStarted() const noexcept { return m_scans; }

private:
    bool m_initialized = false;
    unsigned m_scans = 0;
};

class Access {
public:
    ProductAccess& getPA() noexcept { return m_products; }

private:
    ProductAccess m_products;
};

Access& getAccess();

} // namespace lib_interface
