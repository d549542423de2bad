#pragma once
// OV::GP::FileStorage: a storage over a buffered file, opened by FileName or by portable path,
// optionally holding an exclusive advisory lock on the whole file (between processes).
// Owned by whoever embeds it; one thread at a time.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <boost/filesystem/path.hpp>

#include "gp/FileName.h"
#include "gp/IStorage.h"

namespace OV::GP {

class FileStorage : public IStorage {
public:
    FileStorage() = default;
    ~FileStorage() override;

    // Mode 2 needs a file name with a file type; modes 2 and 3 create a missing file.
    bool open(const FileName& name, eAccessMode mode, eLockingMode locking = eLockNone);
    // No creation step: mode 3 needs an existing file, mode 2 creates or truncates.
    bool open(const boost::filesystem::path& path, eAccessMode mode, eLockingMode locking = eLockNone);
    void close();
    void flush();

    std::size_t read(void* destination, std::size_t count) override;
    std::size_t write(const void* source, std::size_t count) override;
    std::int64_t getPos64() const override;
    void seek64(std::int64_t offset, eSeekMode mode) override;

    void setFileName(const FileName& name);
    const FileName& getFileName() const { return m_name; }
    const std::string& getSystemPath() const { return m_systemPath; }
    // As recorded at open and at the last flush.
    std::int64_t getFileSize() const { return m_fileSize; }
    bool isLocked() const { return m_locked; }
    std::FILE* getFile() const { return m_file; }

private:
    bool openPath(const std::string& systemPath, eAccessMode mode, eLockingMode locking);
    void fail();
    // The C library needs a seek between a read and a following write (and the reverse).
    void switchDirection(bool writing);

    std::FILE* m_file = nullptr;
    FileName m_name;
    std::string m_systemPath;
    std::int64_t m_fileSize = 0;
    bool m_locked = false;
    int m_lastDirection = 0; // 0 none, 1 read, 2 write
};

} // namespace OV::GP
