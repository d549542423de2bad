#pragma once
// Readers of monolith containers (one file holding a folder tree of patches, samples and other
// items). BFile and the folder search create one reader per call through
// MonolithLocator::s_pLocatorFactory and delete it through the virtual destructor; a reader
// belongs to the thread that created it. The plain reader below finds nothing until monolith
// reading over BFile exists; the cached reader replaces the factory at its initialisation.

#include <cstdint>
#include <string>
#include <vector>

class BFile;
class BFileName;

namespace BMonolith {

class MonolithBase {
public:
    // Sizes of the entry records as stored in a monolith.
    static constexpr int kPatchRecordSize = 27;
    static constexpr int kSampleRecordSize = 31;
    static constexpr int kGenericRecordSize = 18;

    // The entries of one monolith folder, filled by a folder search.
    struct Iterator {
        struct Entry {
            std::string name;
            std::uint32_t kind = 0; // 1 = folder
            std::uint32_t size = 0;
        };

        Iterator() = default;
        Iterator(const Iterator&) = delete;
        Iterator& operator=(const Iterator&) = delete;
        ~Iterator();

        // Frees every entry and forgets the search.
        void Clear();

        std::vector<Entry*> entries; // owned
        int nextIndex = 0;
        int start = -1; // offset of the folder's data; -1 while no search runs
        std::uint32_t flags = 0;
    };

    MonolithBase();
    MonolithBase(const MonolithBase&) = delete;
    MonolithBase& operator=(const MonolithBase&) = delete;
    virtual ~MonolithBase();

    // The plain reader's factory: a new reader owned by the caller.
    static MonolithBase* factory();

    // With the container open and offset at the first byte of the monolith data, find the entry
    // at innerPath and leave offset at its first data byte. False for an empty inner path or a
    // missing entry; offset is then unchanged.
    virtual bool LocatePatch(BFile& container, const BFileName& innerPath, int& offset);
    virtual bool LocateSample(BFile& container, const BFileName& innerPath, int& offset);
    virtual bool LocateGeneric(BFile& container, const BFileName& innerPath, int& offset);
    // Whether innerPath names an entry at all.
    virtual bool LocateItem(BFile& container, const BFileName& innerPath, int& offset);

    // The record read by the last successful locate call of that kind (zero-filled before one).
    const unsigned char* GetPatch() const { return m_patch; }
    const unsigned char* GetSample() const { return m_sample; }
    const unsigned char* GetGeneric() const { return m_generic; }

    // Data length of the last located patch or sample (32-bit at byte 19), the sample's second
    // value (byte 23) and the generic entry's length (byte 14), in the byte order of the host.
    std::uint32_t GetPatchLength() const;
    std::uint32_t GetSampleLength() const;
    std::uint32_t GetSampleSecondValue() const;
    std::uint32_t GetGenericLength() const;

protected:
    unsigned char m_patch[kPatchRecordSize] = {};
    unsigned char m_sample[kSampleRecordSize] = {};
    unsigned char m_generic[kGenericRecordSize] = {};
};

// The folder lister of monolith containers: fills an iterator with the entries of one folder.
// Like the plain locator it finds nothing until monolith reading over BFile exists.
class Monolith : public MonolithBase {
public:
    // With the container open and offset at the first byte of the monolith data, fill iterator
    // with the entries of the folder at innerPath (empty: the top folder). False when there is
    // no such folder; the iterator is then left cleared.
    virtual bool CreateIterator(BFile& container, const BFileName& innerPath, Iterator& iterator, int offset);
};

// Where readers come from. Process-wide; set during start-up on the main thread before any
// reader is created, read from any thread afterwards.
class MonolithLocator {
public:
    using Factory = MonolithBase* (*)();

    static Factory s_pLocatorFactory;

    // A new reader from the current factory, owned by the caller.
    static MonolithBase* CreateReader();
};

} // namespace BMonolith
