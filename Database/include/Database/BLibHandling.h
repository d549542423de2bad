#pragma once
// BLibHandling: the process-wide list of installed content libraries, keyed by (library
// identifier, second key) and owning its entries, and the lookup that library-relative paths
// resolve against. Initialize installs the list into the core services (the options call
// InitRegistration and DeInitRegistration through BLibRegistrationHook; BLibrary::FindLibrary
// looks entries up through BLibrary::s_pLookupExact), since the core cannot link upwards.
//
// Threads: the list is rebuilt and emptied on the main thread (start-up and shut-down) while no
// other thread reads it; in between it is read-only.

#include "Core/BFileName.h"
#include "Database/SNPID.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class BLibraryInfo;
class BFileLibraryInfo;

// Key of the identifier-keyed library list: (identifier, second key), ordered by identifier.
using BLibInfoCmp = std::pair<std::uint32_t, std::uint32_t>;

class BLibHandling {
public:
    BLibHandling() = delete;

    // (identifier, second key); ordinary libraries have second key 0.
    using Key = BLibInfoCmp;
    using LibraryMap = std::map<Key, BLibraryInfo*>;
    using LibraryFileMap = std::map<BFileName, BFileLibraryInfo*, BFileName::HashedOrder>;

    // Entries are owned by the list and deleted when it is emptied.
    static inline LibraryMap libraries;
    // Libraries known by their container file; owned likewise.
    static inline LibraryFileMap library_files;

    // [main] Registers a library container file (its name without extension as the library's
    // name, its folder as the base path); a file already registered is kept. Empty paths and
    // paths that do not end in a file are ignored.
    static void insertLibraryFile(const BFileName& libraryFile);
    // The current products that an old library fingerprint stands for, in table order; empty
    // for an unknown fingerprint.
    static std::vector<OV::PA::SNPID> GetPIDT1LegacyLibrary(std::uint32_t fingerprint);

    // [main, start-up] Installs the hooks above into the core services.
    static void Initialize();

    // With false returns at once; with true empties the list and rebuilds it from the installed
    // products.
    static void InitRegistration(bool rebuild);
    // Empties the list; with true afterwards switches the preferences back to the default key.
    static void DeInitRegistration(bool deInitEntries);

    // Takes ownership of info; an entry under the same key is replaced (and deleted).
    static void RegisterLibrary(BLibraryInfo* info, std::uint32_t secondKey);

    // Exact key, else for a non-zero legacyKey the current libraries that replaced the old one.
    static BLibraryInfo* FindLibrary(std::uint32_t id, std::uint32_t legacyKey);
    // The library registered for a container file by insertLibraryFile, or null.
    static BFileLibraryInfo* FindLibrary(const BFileName& libraryFile);

private:
    static void Clear();
};
