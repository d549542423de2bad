#pragma once
// BLibraryInfo: one content library registered by its identifier, with its name and content
// folder. Owned by the list of installed libraries (BLibHandling::libraries); read on any thread
// once registered, changed only while the list is rebuilt on the main thread.

#include <cstdint>
#include <string>

#include "Core/BFileName.h"
#include "Core/BLibrary.h"
#include "Database/SNPID.h"
#include "gp/Uuid.h"

class BLibraryInfo : public BLibrary {
public:
    BLibraryInfo(std::uint32_t libraryID, std::string name, const BFileName& basePath);

    std::string getName() const override { return m_name; }
    BFileName getBasePath() const override;
    std::uint32_t getLibraryID() const override { return m_libraryID; }
    // The content folder with "<name>_info.otx"; false, out unchanged, for the libraries of the
    // older numbering (id 50736), which have no info container.
    bool GetInfoOtxPath(BFileName& out) const override;

    // Product identity, set when the list is rebuilt from the installed products.
    void GetProductID(OV::PA::SNPID& productID) const { productID = m_productID; }
    std::uint32_t getProductID() const override { return m_productID.value; }
    void SetProductID(OV::PA::SNPID productID) { m_productID = productID; }
    ov::commons::UPID getUPID() const override { return m_upid; }
    void setUPID(const ov::commons::UPID& upid) { m_upid = upid; }

private:
    OV::PA::SNPID m_productID;
    ov::commons::UPID m_upid;
    std::uint32_t m_libraryID;
    std::string m_name;
    BFileName m_basePath;
};
