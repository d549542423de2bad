#pragma once
// BLibrary: the interface of one content library (a sound library installed somewhere on disk),
// and the lookup of a registered library by identifier that library-relative paths resolve
// against. The registry of installed libraries lives in the database layer above the core
// services (BLibHandling::libraries); it installs its exact-key lookup in s_pLookupExact when it
// initialises, and BLibHandling::FindLibrary forwards to BLibrary::FindLibrary. While no lookup
// is installed, every library is unknown and library-relative paths stay relative.
//
// Threads: implementations are owned by the registry; s_pLookupExact is set once on the main
// thread during start-up and only read afterwards.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Core/BFileName.h"

class BLibrary {
public:
    virtual std::string getName() const = 0;
    // The library's content folder.
    virtual BFileName getBasePath() const = 0;
    virtual std::uint32_t getLibraryID() const { return 0; }
    virtual BFileName getLibraryFile() const { return BFileName(); }
    virtual ~BLibrary() = default;

    // 2 when the library has an identifier, else 1 when it has a library file, else 0.
    int getStatus() const;

    // One row of the table of older libraries: an old identifier (16-bit values), its display
    // name and the current library that took its place. Rows are sorted by old identifier; an old
    // identifier split into two current libraries has two consecutive rows.
    struct LegacyRow {
        std::uint32_t oldID;
        const char* name;
        std::uint32_t currentID;
    };
    struct LegacyTable {
        const LegacyRow* rows;
        std::size_t count;
    };

    // The registry's entry for exactly (id, secondKey), or null.
    using LookupExact = BLibrary* (*)(std::uint32_t id, std::uint32_t secondKey);
    static inline LookupExact s_pLookupExact = nullptr;

    // The table built into the program.
    static LegacyTable BuiltInLegacyTable();

    // The entry registered under exactly (id, legacyKey); failing that, when legacyKey is not 0,
    // the first registered (current, 0) among the table rows whose old identifier is the low 16
    // bits of legacyKey, in table order. Null when none.
    static BLibrary* FindLibrary(std::uint32_t id, std::uint32_t legacyKey);
    static BLibrary* FindLibrary(std::uint32_t id, std::uint32_t legacyKey, LookupExact lookup,
                                 const LegacyTable& table);
};
