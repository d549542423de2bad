#pragma once
// The toolkit's resource managers. Every window and dialog reaches its pictures and fonts through
// one ResourceManager, which owns a PictureManager and a FontManager. Holders ask a manager for a
// resource by 32-bit id, get a shared object (the manager keeps it and counts the holders) and give
// it back by id. Resources load lazily from the application module's UI resources and go when the
// last holder releases them; a manager table ("PM  ", "FM  ") primes entries with properties.
//
// ResourceManagerBase<E> is the engine all managers share; E is the entry that holds one resource
// with its reference count. ResourceRef is the (id, borrowed pointer) pair holders keep.
// Main thread only: nothing here locks.

#include <cstdint>
#include <map>

#include "gp/Endian.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"
#include "uia/AppModule.h"

namespace OV::UIA {
class Picture;
}

namespace OV::QGL {

class PictureManager;
class FontManager;

namespace DETAIL {

// The stream has a storage whose state is neither closed nor failed.
inline bool isStreamGood(const GP::Stream& stream) noexcept
{
    const GP::IStorage* storage = stream.getStorage();
    if (storage == nullptr)
        return false;
    const std::int32_t state = storage->getState();
    return state != GP::IStorage::eStateClosed && state != GP::IStorage::eStateError;
}

// Added to every nonzero id read from a manager table. Nothing in the program changes it.
class ResourceManagerStatic {
public:
    static std::uint32_t s_uResourceImportOffset;
};

// Added to every nonzero id an item, font or control record reads into a reference.
class ResourceRefBase {
public:
    static std::uint32_t s_uResourceImportOffset;
};

// A holder's handle on a managed resource: the id (0 = none) and the object while acquired. The
// manager owns the object; the holder releases it through the manager by id before forgetting it.
template <class T, class M>
class ResourceRef : public ResourceRefBase {
public:
    ResourceRef() = default;
    explicit ResourceRef(std::uint32_t id) noexcept : m_id(id) {}
    virtual ~ResourceRef() = default;
    ResourceRef(const ResourceRef&) = default;
    ResourceRef& operator=(const ResourceRef&) = default;

    std::uint32_t getID() const noexcept { return m_id; }
    void setID(std::uint32_t id) noexcept { m_id = id; }
    T* get() const noexcept { return m_resource; }
    bool isLoaded() const noexcept { return m_resource != nullptr; }

    // Takes one reference for a nonzero id; the object stays null when the manager has none.
    T* alloc(M* manager, bool flag)
    {
        if (manager != nullptr && m_id != 0 && m_resource == nullptr)
            m_resource = manager->allocResource(m_id, flag);
        return m_resource;
    }
    // Gives the reference back when one is held. Without a manager the object is only forgotten:
    // its manager may be gone, and a kept pointer could dangle.
    void release(M* manager)
    {
        if (manager != nullptr && m_resource != nullptr)
            manager->releaseResource(m_id);
        m_resource = nullptr;
    }

    // The record form: a reference version (ignored) and the id, offset when nonzero.
    void readRecord(GP::Stream& stream)
    {
        stream.readU32();
        m_id = stream.readU32();
        if (m_id != 0)
            m_id += s_uResourceImportOffset;
    }
    void writeRecord(GP::Stream& stream) const
    {
        stream.writeU32(1);
        stream.writeU32(m_id);
    }

private:
    std::uint32_t m_id = 0;
    T* m_resource = nullptr;
};

// One managed resource and the number of its holders. The entry owns the resource.
template <class T>
class ResourceEntry {
public:
    using Resource = T;

    ResourceEntry() = default;
    ResourceEntry(const ResourceEntry&) = delete;
    ResourceEntry& operator=(const ResourceEntry&) = delete;
    virtual ~ResourceEntry() { delete m_resource; }

    virtual void setResource(T* resource) { m_resource = resource; }
    // The body of a plain table entry: one word, written as 0 and ignored.
    virtual bool read(GP::Stream& stream)
    {
        stream.readU32();
        return isStreamGood(stream);
    }
    virtual bool write(GP::Stream& stream) const
    {
        stream.writeU32(0);
        return isStreamGood(stream);
    }

    T* getResource() const noexcept { return m_resource; }
    std::int32_t getRefCount() const noexcept { return m_refCount; }

    // Used by the managers.
    void deleteResource()
    {
        delete m_resource;
        m_resource = nullptr;
    }

    std::int32_t m_refCount = 0;

protected:
    T* m_resource = nullptr;
};

// The engine of every manager: entries by id, a table reader and writer, reference counting.
template <class E>
class ResourceManagerBase : public ResourceManagerStatic {
public:
    using Entry = E;
    using Resource = typename E::Resource;

    ResourceManagerBase() = default;
    ResourceManagerBase(const ResourceManagerBase&) = delete;
    ResourceManagerBase& operator=(const ResourceManagerBase&) = delete;
    virtual ~ResourceManagerBase()
    {
        if (m_initialized)
            ResourceManagerBase::deInit();
        clearEntries();
    }

    // Primes the manager from the table with that id; id 0 only marks it initialised.
    virtual bool init(std::uint32_t tableID)
    {
        if (tableID == 0) {
            m_initialized = true;
            return true;
        }
        m_initialized = loadTable(tableID);
        return m_initialized;
    }
    // Merges a further table; false for id 0, an uninitialised manager or a table that fails.
    virtual bool addResources(std::uint32_t tableID)
    {
        if (tableID == 0 || !m_initialized)
            return false;
        return loadTable(tableID);
    }
    virtual void deInit()
    {
        if (!m_initialized)
            return;
        clearEntries();
        m_initialized = false;
    }
    // One more reference on the resource, loaded on first use; null when it cannot be made.
    virtual Resource* allocResource(std::uint32_t id, bool flag)
    {
        E* entry = findEntry(id);
        if (entry == nullptr)
            addResource(id, &entry);
        if (entry == nullptr)
            return nullptr;
        ++entry->m_refCount;
        if (Resource* resource = entry->getResource())
            return resource;
        if (Resource* made = createAndInitResource(entry, id, flag)) {
            entry->setResource(made);
            return entry->getResource();
        }
        if (entry->m_refCount > 0)
            --entry->m_refCount;
        return nullptr;
    }
    // True when the last reference went (the resource is deleted, the entry stays) or when no
    // entry has the id; false while other holders remain.
    virtual bool releaseResource(std::uint32_t id)
    {
        E* entry = findEntry(id);
        if (entry == nullptr)
            return true;
        if (entry->m_refCount > 1) {
            --entry->m_refCount;
            return false;
        }
        entry->m_refCount = 0;
        entry->deleteResource();
        return true;
    }
    // Version 3 tables; a lower version is an empty table. A table that ends before its count of
    // entries fails instead of spinning through the missing ones.
    virtual bool read(GP::Stream& stream)
    {
        const std::uint32_t version = stream.readU32();
        if (version < 3)
            return true;
        const std::int32_t count = stream.readS32();
        for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(count); ++i) {
            std::uint32_t id = stream.readU32();
            if (!isStreamGood(stream))
                return false;
            if (id != 0)
                id += s_uResourceImportOffset;
            E* entry = nullptr;
            addResource(id, &entry);
            if (entry == nullptr || !entry->read(stream))
                return false;
            if (!isStreamGood(stream))
                return false;
        }
        return true;
    }
    virtual bool write(GP::Stream& stream) const
    {
        stream.writeU32(3);
        stream.writeS32(static_cast<std::int32_t>(m_entries.size()));
        for (const auto& [id, entry] : m_entries) {
            stream.writeU32(id);
            entry->write(stream);
        }
        return isStreamGood(stream);
    }
    virtual E* createNewResourceEntry() const { return new E(); }
    virtual Resource* createAndInitResource(E* /*entry*/, std::uint32_t /*id*/, bool /*flag*/) const
    {
        return new Resource();
    }
    virtual const char* getResourceType() const = 0;

    // True when a new empty entry was made under the id; the entry (new or old) comes back
    // through `entry` either way.
    bool addResource(std::uint32_t id, E** entry)
    {
        auto found = m_entries.find(id);
        if (found != m_entries.end()) {
            if (entry != nullptr)
                *entry = found->second;
            return false;
        }
        E* made = createNewResourceEntry();
        m_entries.emplace(id, made);
        if (entry != nullptr)
            *entry = made;
        return true;
    }

    bool isInitialized() const noexcept { return m_initialized; }
    E* findEntry(std::uint32_t id) const
    {
        auto found = m_entries.find(id);
        return found == m_entries.end() ? nullptr : found->second;
    }
    const std::map<std::uint32_t, E*>& getEntries() const noexcept { return m_entries; }

protected:
    bool loadTable(std::uint32_t tableID)
    {
        GP::Stream* stream = UIA::AppModule::getResource(tableID, getResourceType(), GP::Endian::eLittleEndian);
        if (stream == nullptr)
            return false;
        const bool ok = read(*stream);
        delete stream;
        return ok;
    }
    void clearEntries()
    {
        for (auto& [id, entry] : m_entries)
            delete entry;
        m_entries.clear();
    }

    bool m_initialized = false;
    std::map<std::uint32_t, E*> m_entries;
};

} // namespace DETAIL

// The pictures and fonts of one window or dialog. Its owner calls deInit before destroying it;
// the destructor leaves the two managers alone.
class ResourceManager {
public:
    ResourceManager() = default;
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;
    virtual ~ResourceManager();

    static const char* getFormResourceType() noexcept { return "FRM "; }

    // A new stream (owned by the caller) over the UI resource, little-endian; null when missing.
    virtual GP::Stream* getResource(std::uint32_t id, const char* type) const;
    // Both managers made and primed from their tables; dialogs pass (1, 1).
    virtual bool init(std::uint32_t pictureTableID, std::uint32_t fontTableID);
    virtual bool addResources(std::uint32_t pictureTableID, std::uint32_t fontTableID);
    virtual void deInit();
    virtual PictureManager* createPictureManager();
    virtual FontManager* createFontManager(PictureManager* pictures);

    // The id under which a control of that form is registered: the control id itself.
    std::uint32_t getGeneralControlId(std::uint32_t formID, std::uint32_t controlID) const noexcept
    {
        (void)formID;
        return controlID;
    }

    bool isInitialized() const noexcept { return m_initialized; }
    PictureManager* getPictureManager() const noexcept { return m_pictureManager; }
    FontManager* getFontManager() const noexcept { return m_fontManager; }

private:
    bool m_initialized = false;
    PictureManager* m_pictureManager = nullptr;
    FontManager* m_fontManager = nullptr;
};

} // namespace OV::QGL
