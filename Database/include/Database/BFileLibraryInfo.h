#pragma once
// BFileLibraryInfo: a content library known by its library file rather than by an identifier
// (its identifier stays 0). A plain value owned by its creator; one thread at a time.

#include <string>

#include "Core/BFileName.h"
#include "Core/BLibrary.h"

class BFileLibraryInfo : public BLibrary {
public:
    BFileLibraryInfo(std::string name, const BFileName& basePath, const BFileName& libraryFile);

    std::string getName() const override { return m_name; }
    BFileName getBasePath() const override;
    BFileName getLibraryFile() const override;

private:
    std::string m_name;
    BFileName m_basePath;
    BFileName m_libraryFile;
};
