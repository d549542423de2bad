/*
 * Keeps two owning maps, one by identifier and one by container file, and plugs their lookups into
 * the core through function pointers. Initialize must run before the core can reach them;
 * registration then fills the maps, and Clear deletes the entries of both.
 */
#include "Database/BLibHandling.h"

#include "Core/BLibRegistrationHook.h"
#include "Core/BLibrary.h"
#include "Core/BRegistry.h"
#include "Database/BFileLibraryInfo.h"
#include "Database/BLibraryInfo.h"

namespace {

BLibrary* lookupExact(std::uint32_t id, std::uint32_t secondKey)
{
    // find rather than operator[], so that a miss adds no null entry.
    auto it = BLibHandling::libraries.find({id, secondKey});
    return it == BLibHandling::libraries.end() ? nullptr : it->second;
}

std::vector<std::uint32_t> legacyProducts(std::uint32_t fingerprint)
{
    std::vector<std::uint32_t> ids;
    for (const OV::PA::SNPID& product : BLibHandling::GetPIDT1LegacyLibrary(fingerprint))
        ids.push_back(product.value);
    return ids;
}

} // namespace

void BLibHandling::Initialize()
{
    BLibRegistrationHook::s_pInitRegistration = &InitRegistration;
    BLibRegistrationHook::s_pDeInitRegistration = &DeInitRegistration;
    BLibrary::s_pLookupExact = &lookupExact;
    BLibrary::s_pGetPIDT1LegacyLibrary = &legacyProducts;
    BLibrary::s_pRegisterFile = &insertLibraryFile;
    // The wrapper picks the file overload of FindLibrary and converts its result to the base
    // pointer the hook returns.
    BLibrary::s_pLookupFile = [](const BFileName& libraryFile) -> BLibrary* { return FindLibrary(libraryFile); };
}

// Pointers obtained earlier from either lookup dangle after this.
void BLibHandling::Clear()
{
    for (auto& entry : libraries)
        delete entry.second;
    libraries.clear();
    for (auto& entry : library_files)
        delete entry.second;
    library_files.clear();
}

void BLibHandling::insertLibraryFile(const BFileName& libraryFile)
{
    if (libraryFile.IsEmpty() || !libraryFile.IsFile())
        return;
    // Checked before the new entry is allocated: emplace would drop the pointer of a duplicate
    // without deleting it.
    if (library_files.count(libraryFile) != 0)
        return;
    const std::string name = libraryFile.GetFileNameWithoutPathAndExtensionAsString();
    library_files.emplace(libraryFile, new BFileLibraryInfo(name, libraryFile.GetPathOnly(), libraryFile));
}

std::vector<OV::PA::SNPID> BLibHandling::GetPIDT1LegacyLibrary(std::uint32_t fingerprint)
{
    std::vector<OV::PA::SNPID> products;
    const BLibrary::LegacyTable table = BLibrary::BuiltInLegacyTable();
    // A fingerprint carries the legacy library id in its upper half.
    const std::uint32_t legacyID = fingerprint >> 16;
    // No early exit, since one old id may stand for several products. Fingerprint 0x00120034
    // matches rows with oldID 0x12; its lower half plays no part.
    for (std::size_t i = 0; i < table.count; ++i)
        if (table.rows[i].oldID == legacyID)
            products.push_back(OV::PA::SNPID{table.rows[i].currentID});
    return products;
}

void BLibHandling::InitRegistration(bool rebuild)
{
    if (!rebuild)
        return;
    Clear();
    // The installed products, the application's own library entry and the older content key
    // are added here once the product registry exists; until then the list stays empty.
}

void BLibHandling::DeInitRegistration(bool deInitEntries)
{
    // The lists are emptied whatever the flag says; it only governs the registry key.
    Clear();
    if (deInitEntries)
        BRegistry::ChangeRegKeyToDefault();
}

void BLibHandling::RegisterLibrary(BLibraryInfo* info, std::uint32_t secondKey)
{
    if (!info)
        return;
    // A new key starts as a null slot, for which the delete below does nothing.
    BLibraryInfo*& slot = libraries[{info->getLibraryID(), secondKey}];
    // Registering the same object again under its key must not delete it.
    if (slot != info)
        delete slot;
    slot = info;
}

BLibraryInfo* BLibHandling::FindLibrary(std::uint32_t id, std::uint32_t legacyKey)
{
    // Every entry the lookup can return comes from this list, so the entries are BLibraryInfo.
    return static_cast<BLibraryInfo*>(BLibrary::FindLibrary(id, legacyKey, &lookupExact,
                                                            BLibrary::BuiltInLegacyTable()));
}

BFileLibraryInfo* BLibHandling::FindLibrary(const BFileName& libraryFile)
{
    // Files match when HashedOrder ranks neither before the other.
    auto it = library_files.find(libraryFile);
    return it == library_files.end() ? nullptr : it->second;
}
