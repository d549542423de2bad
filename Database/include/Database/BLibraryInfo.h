#pragma once
// BLibraryInfo: one content library registered by its identifier, with its name and content
// folder. Owned by the list of installed libraries (BLibHandling::libraries); read on any thread
// once registered, changed only while the list is rebuilt on the main thread.

#include <cstdint>
#include <string>

#include "Core/BFileName.h"
#include "Core/BLibrary.h"

class BLibraryInfo : public BLibrary {
public:
    BLibraryInfo(std::uint32_t libraryID, std::string name, const BFileName& basePath);

    std::string getName() const override { return m_name; }
    BFileName getBasePath() const override;
    std::uint32_t getLibraryID() const override { return m_libraryID; }

private:
    std::uint32_t m_libraryID;
    std::string m_name;
    BFileName m_basePath;
};
