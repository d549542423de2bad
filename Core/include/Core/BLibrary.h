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
#include <vector>

#include "Core/BFileName.h"
#include "gp/Uuid.h"

class BLibrary {
public:
    virtual std::string getName() const = 0;
    // The library's content folder.
    virtual BFileName getBasePath() const = 0;
    virtual std::uint32_t getLibraryID() const { return 0; }
    virtual BFileName getLibraryFile() const { return BFileName(); }
    // The installed product of the library; all zero when unknown.
    virtual ov::commons::UPID getUPID() const { return {}; }
    // The product the library belongs to; 0 when unknown.
    virtual std::uint32_t getProductID() const { return 0; }
    // The library's info container ("<name>_info.otx" in the content folder); false, out
    // unchanged, when the library has none.
    virtual bool GetInfoOtxPath(BFileName& out) const
    {
        (void)out;
        return false;
    }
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
    // The product ids an old library fingerprint stands for, in table order; installed by the
    // registry with its lookup (BLibHandling::GetPIDT1LegacyLibrary). Null: no fingerprint is known.
    using LegacyProductLookup = std::vector<std::uint32_t> (*)(std::uint32_t fingerprint);
    static inline LegacyProductLookup s_pGetPIDT1LegacyLibrary = nullptr;

    // The table built into the program.
    static LegacyTable BuiltInLegacyTable();

    // The entry registered under exactly (id, legacyKey); failing that, when legacyKey is not 0,
    // the first registered (current, 0) among the table rows whose old identifier is the low 16
    // bits of legacyKey, in table order. Null when none.
    static BLibrary* FindLibrary(std::uint32_t id, std::uint32_t legacyKey);
    static BLibrary* FindLibrary(std::uint32_t id, std::uint32_t legacyKey, LookupExact lookup,
                                 const LegacyTable& table);

    // Libraries known by their container file. The registry installs both functions with the
    // exact-key lookup; without them nothing is registered and nothing is found.
    using RegisterFile = void (*)(const BFileName& libraryFile);
    using LookupFile = BLibrary* (*)(const BFileName& libraryFile);
    static inline RegisterFile s_pRegisterFile = nullptr;
    static inline LookupFile s_pLookupFile = nullptr;

    static void insertLibraryFile(const BFileName& libraryFile)
    {
        if (s_pRegisterFile != nullptr)
            s_pRegisterFile(libraryFile);
    }
    // The library registered for libraryFile, or null.
    static BLibrary* FindLibrary(const BFileName& libraryFile)
    {
        return s_pLookupFile != nullptr ? s_pLookupFile(libraryFile) : nullptr;
    }
};
