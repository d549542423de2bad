#pragma once
// BLibHandling: the process-wide list of installed content libraries, keyed by (library
// identifier, second key) and owning its entries, and the lookup that library-relative paths
// resolve against. Initialize installs the list into the core services (the options call
// InitRegistration and DeInitRegistration through BLibRegistrationHook; BLibrary::FindLibrary
// looks entries up through BLibrary::s_pLookupExact), since the core cannot link upwards.
//
// Threads: the list is rebuilt and emptied on the main thread (start-up and shut-down) while no
// other thread reads it; in between it is read-only.

#include <cstdint>
#include <map>
#include <utility>

class BLibraryInfo;

class BLibHandling {
public:
    BLibHandling() = delete;

    // (identifier, second key); ordinary libraries have second key 0.
    using Key = std::pair<std::uint32_t, std::uint32_t>;
    using LibraryMap = std::map<Key, BLibraryInfo*>;

    // Entries are owned by the list and deleted when it is emptied.
    static inline LibraryMap libraries;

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

private:
    static void Clear();
};
