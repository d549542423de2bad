/*
 * Reads and writes a disk file through a binary C stdio stream that can be locked for as long as
 * it is open. Both open overloads first close what was open, check their own kind of name, and
 * meet in openPath, which opens and locks the stream. A failed open ends in eStateError, not
 * eStateClosed, and the next open starts afresh through close. Transfers share m_lastDirection,
 * because stdio does not allow reads and writes to follow each other freely.
 */
#include "gp/FileStorage.h"

#include <cerrno>

#include <boost/filesystem/operations.hpp>

#include "gp/FileManager.h"
#include "gp/FileSystem.h"
#include "platform/FileIO.h"

namespace OV::GP {

namespace {

// "wb" empties or creates the file, while "r+b" needs an existing one. Other modes give null,
// which openPath turns into a failed open.
const char* openModeText(IStorage::eAccessMode mode)
{
    switch (mode) {
    case IStorage::eAccessRead:
        return "rb";
    case IStorage::eAccessWrite:
        return "wb";
    case IStorage::eAccessReadWrite:
        return "r+b";
    default:
        return nullptr;
    }
}

std::int64_t sizeOf(std::FILE* file)
{
    return platform::streamFileSize(file);
}

} // namespace

FileStorage::~FileStorage()
{
    close();
}

// Name, path and size are not reset here, as both open overloads have already cleared them through
// close.
void FileStorage::fail()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_locked = false;
    m_lastDirection = 0;
    m_accessMode = eAccessNone;
    m_state = eStateError;
}

bool FileStorage::open(const FileName& name, eAccessMode mode, eLockingMode locking)
{
    close();
    const std::string path = name.getSystemPath(true, true);
    if (mode == eAccessWrite && (name.getMode() != FileName::kFile || !name.getType())) {
        fail();
        return false;
    }
    // "r+b" cannot create a file, so it has to exist before openPath calls fopen.
    if ((mode == eAccessWrite || mode == eAccessReadWrite) && !FileManager::createFile(name)) {
        fail();
        return false;
    }
    if (!openPath(path, mode, locking))
        return false;
    setFileName(name);
    m_systemPath = path;
    return true;
}

bool FileStorage::open(const boost::filesystem::path& path, eAccessMode mode, eLockingMode locking)
{
    close();
    boost::system::error_code ec;
    const auto status = boost::filesystem::status(path, ec);
    const bool missing = status.type() == boost::filesystem::file_not_found;
    // A missing file passes, so that "wb" can still create it; for the other modes fopen then
    // fails. The missing case is kept apart because a not-found status can come with an error code
    // too.
    if (!missing && (ec || status.type() != boost::filesystem::regular_file)) {
        fail();
        return false;
    }
    if (!openPath(path.string(), mode, locking))
        return false;
    m_name = FileName(path);
    m_systemPath = path.string();
    return true;
}

bool FileStorage::openPath(const std::string& systemPath, eAccessMode mode, eLockingMode locking)
{
    const char* how = openModeText(mode);
    // The range test relies on eLockNone being the lowest and eLockWait the highest locking value.
    if (!how || systemPath.empty() || locking < eLockNone || locking > eLockWait) {
        fail();
        return false;
    }
    m_file = std::fopen(systemPath.c_str(), how);
    if (!m_file) {
        fail();
        return false;
    }
    if (locking != eLockNone) {
        const ov::filesystem::file_handle handle(m_file);
        const bool locked = locking == eLockTry ? ov::filesystem::try_lock_file(handle)
                                                : ov::filesystem::lock_file(handle);
        if (!locked) {
            fail();
            return false;
        }
    }
    m_accessMode = mode;
    m_state = eStateGood;
    m_fileSize = sizeOf(m_file);
    m_locked = locking != eLockNone;
    m_lastDirection = 0;
    return true;
}

void FileStorage::close()
{
    if (m_file) {
        if (m_locked) {
            // Buffered bytes must reach the file while the lock is still held; left to fclose,
            // they would be written after the unlock.
            std::fflush(m_file);
            ov::filesystem::unlock_file(ov::filesystem::file_handle(m_file));
        }
        std::fclose(m_file);
    }
    m_file = nullptr;
    m_accessMode = eAccessNone;
    m_state = eStateClosed;
    m_fileSize = 0;
    m_name.clear();
    m_systemPath.clear();
    m_locked = false;
    m_lastDirection = 0;
}

void FileStorage::flush()
{
    if (!m_file) {
        m_state = eStateError;
        return;
    }
    if (std::fflush(m_file) != 0)
        m_state = eStateError;
    // The cached size is taken at open and renewed here, not in write, so freshly written bytes
    // count only after a flush.
    m_fileSize = sizeOf(m_file);
}

void FileStorage::switchDirection(bool writing)
{
    const int direction = writing ? 2 : 1;
    // Stdio demands a positioning call between reading and writing on the same stream, and a seek
    // by 0 satisfies it without moving. After a read (1), a write (2) triggers it; a second write
    // does not.
    if (m_lastDirection != 0 && m_lastDirection != direction)
        platform::seekStream(m_file, 0, platform::SeekFrom::Current);
    m_lastDirection = direction;
}

std::size_t FileStorage::read(void* destination, std::size_t count)
{
    if (!m_file || !canTransfer())
        return 0;
    switchDirection(false);
    const std::size_t got = std::fread(destination, 1, count, m_file);
    // Running out of file is an error, not eStateEnd: with 3 bytes left, asking for 5 returns 3
    // and sets eStateError.
    if (got < count) {
        m_state = eStateError;
        return got;
    }
    m_state = std::feof(m_file) ? eStateEnd : eStateGood;
    return count;
}

std::size_t FileStorage::write(const void* source, std::size_t count)
{
    if (!m_file || !canTransfer())
        return 0;
    switchDirection(true);
    if (std::fwrite(source, 1, count, m_file) == count) {
        m_state = eStateGood;
        return count;
    }
    m_state = eStateError;
    // Part of the bytes may have gone out before the failure, so after a 0 the position need not
    // be where it was.
    return 0;
}

std::int64_t FileStorage::getPos64() const
{
    if (!m_file)
        return -1;
    const std::int64_t pos = platform::streamPosition(m_file);
    if (pos < 0) {
        m_state = eStateError;
        return -1;
    }
    return pos;
}

void FileStorage::seek64(std::int64_t offset, eSeekMode mode)
{
    if (!m_file)
        return;
    platform::SeekFrom origin;
    switch (mode) {
    case eSeekBegin:
        origin = platform::SeekFrom::Start;
        break;
    case eSeekCurrent:
        // A relative seek is ignored when no transfer is possible, whereas seeks from the start or
        // the end still run and can lift the error state below.
        if (!canTransfer())
            return;
        origin = platform::SeekFrom::Current;
        break;
    case eSeekEnd:
        origin = platform::SeekFrom::End;
        break;
    default:
        m_state = eStateError;
        return;
    }
    if (!platform::seekStream(m_file, offset, origin)) {
        m_state = eStateError;
        return;
    }
    // The seek itself satisfies the stdio rule, so the next transfer may go either way.
    m_lastDirection = 0;
    if (m_state == eStateClosed || m_state == eStateError)
        m_state = eStateGood;
}

// Only the stored name and path change; an open stream stays on the file it was opened with.
void FileStorage::setFileName(const FileName& name)
{
    m_name = name;
    m_systemPath = name.getSystemPath(true, true);
}

} // namespace OV::GP
