#pragma once
// OV::GP::FileStream: a stream bound to a FileStorage it embeds, or, for a file name that
// addresses an item inside a container file (a sub-path), to a read window onto that item.
// Not copyable (the stream points into itself); one thread at a time.

#include <memory>

#include <boost/filesystem/path.hpp>

#include "gp/FileName.h"
#include "gp/FileStorage.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"

namespace OV::GP {

namespace DETAIL {

// Opens a storage onto the item that the name's sub-path addresses inside its container file;
// null when it cannot be opened. The caller owns the result.
using ContainerItemOpener = IStorage* (*)(const FileName& name, IStorage::eAccessMode mode,
                                          IStorage::eLockingMode locking);

// The container reader installs its opener here at start-up (main thread); until then, and
// after null is installed, container items cannot be opened. Returns the previous opener.
ContainerItemOpener setContainerItemOpener(ContainerItemOpener opener);
std::unique_ptr<IStorage> openContainerItem(const FileName& name, IStorage::eAccessMode mode,
                                            IStorage::eLockingMode locking);

} // namespace DETAIL

template <typename StreamT>
class FileStreamBase : public StreamT {
public:
    FileStreamBase() : StreamT(&m_fileStorage) {}
    FileStreamBase(const FileStreamBase&) = delete;
    FileStreamBase& operator=(const FileStreamBase&) = delete;
    ~FileStreamBase() override { close(); }

    bool open(const FileName& name, IStorage::eAccessMode mode,
              IStorage::eLockingMode locking = IStorage::eLockNone)
    {
        close();
        if (name.getSubpath().empty())
            return m_fileStorage.open(name, mode, locking);
        m_itemStorage = DETAIL::openContainerItem(name, mode, locking);
        if (!m_itemStorage)
            return false;
        this->setStorage(m_itemStorage.get());
        return true;
    }

    bool open(const boost::filesystem::path& path, IStorage::eAccessMode mode,
              IStorage::eLockingMode locking = IStorage::eLockNone)
    {
        close();
        return m_fileStorage.open(path, mode, locking);
    }

    void close()
    {
        if (m_itemStorage) {
            if (this->getStorage() == m_itemStorage.get())
                this->setStorage(&m_fileStorage);
            m_itemStorage.reset();
        }
        m_fileStorage.close();
    }

    FileStorage& getFileStorage() { return m_fileStorage; }
    IStorage* getItemStorage() const { return m_itemStorage.get(); }

private:
    FileStorage m_fileStorage;
    std::unique_ptr<IStorage> m_itemStorage;
};

class FileStream : public FileStreamBase<Stream> {
public:
    FileStream() = default;
};

} // namespace OV::GP
