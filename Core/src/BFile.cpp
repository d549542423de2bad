/*
 * Reads, writes and maps files through one descriptor, whether the path names a plain file or an
 * item packed in a container or monolith. Open chooses by path type; for a packed item it leaves
 * the container's descriptor positioned at the item, so Seek, Tell and GetLength afterwards count
 * in the container file and the caller keeps the item length that Open handed out. m_descriptor is
 * -1 while closed. The chunk searches run on the same position and move it. BFileMem offers the
 * same calls on a memory buffer and has to be opened with OpenMem.
 */
#include "Core/BFile.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "Core/BCheckPatchHeader.h"
#include "Core/BFileType.h"
#include "Core/BOptions.h"
#include "Core/Monolith/BMonolith.h"
#include "gp/ByteOrder.h"
#include "gp/FileContainerStorage.h"
#include "platform/FileCaching.h"
#include "platform/FileIO.h"
#include "platform/FinderInfo.h"
#include "platform/MemoryLock.h"
#include "platform/PageMemory.h"

namespace {

// Leaves room for the closing zero in a buffer of 1024 bytes.
constexpr int kMaxCStringBytes = 1023;
// 134217727 bytes: CountNewLines stops there, however long the file is.
constexpr std::int64_t kNewLineScanLimit = 0x7FFFFFF;
constexpr unsigned kSmallCopyBuffer = 1024;
constexpr unsigned kLargeCopyBuffer = 524288;

bool isMonolithExtension(const std::string& ext)
{
    // Compares exactly, so the extension must arrive in capitals.
    return ext == "OQS" || ext == "OTX" || ext == "OTR";
}

// A size of 5 with align 4 gives (5 + 3) / 4 * 4 = 8, and 8 stays 8. An align of 0 or less leaves
// the size as it is.
std::int64_t roundUpTo(std::int64_t size, int align)
{
    return align > 0 ? (size + align - 1) / align * align : size;
}

} // namespace

// Opening and closing ---------------------------------------------------------------------------

BFile::~BFile()
{
    m_name.CleanUp();
    if (m_descriptor != -1)
        platform::closeFile(m_descriptor);
    m_descriptor = -1;
}

// kOk alone does not prove that a file is open, because path types without a file of their own
// also return it; IsOpen tells. Only an ordinary path sets the length to 0 before trying, so for
// the others a caller should preset it.
int BFile::Open(const BFileName& name, bool write, bool create, unsigned typeCode, std::int64_t* length,
                int* secondValue)
{
    switch (name.GetPathType()) {
    case BFileName::kPathOrdinary: {
        if (!length)
            return Open_OS(name, write, create, typeCode);
        *length = 0;
        const int result = Open_OS(name, write, create, typeCode);
        if (result != kOk)
            return result;
        *length = GetLength();
        return kOk;
    }
    case BFileName::kPathInContainer:
        return OpenInContainer(name, write, length, secondValue);
    case BFileName::kPathInMonolith:
        return OpenInMonolith(name, write, length, secondValue);
    default:
        // Empty, virtual and library-relative paths name nothing on disk.
        return kOk;
    }
}

// A descriptor that is already open is kept without comparing names, so the items opened one after
// another on an object must belong to the same container. Close it before turning to another.
int BFile::AttachContainer(const BFileName& container)
{
    // The caller may keep one container open and open item after item on it.
    if (m_descriptor != -1)
        return kOk;
    m_name.CleanUp();
    if (container.GetPathType() != BFileName::kPathOrdinary)
        return kNotOSPath;
    m_name = container;
    if (OpenPosix(container, false, false) != kOk) {
        m_name.CleanUp();
        return kNotFound;
    }
    return kOk;
}

int BFile::OpenInContainer(const BFileName& name, bool write, std::int64_t* length, int* secondValue)
{
    if (write)
        return kNotSupported;
    BFileName container, inner;
    if (!name.ParseMonolithPath(container, inner))
        return kNotFound;

    // The storage serves only to find where the item lies. Its bytes are read later straight from
    // the container file, through this object's own descriptor.
    OV::GP::FileContainerStorage storage;
    if (!storage.open(container.ToGPFileName(), OV::GP::IStorage::eAccessRead, false,
                      OV::GP::FileContainerStorage::kUnlimited))
        return kNotFound;
    const OV::GP::FileName full = name.ToGPFileName();
    if (!storage.openContentFromSubpath(OV::GP::CharSequence<char>(full.getSubpath()),
                                        OV::GP::FileContainer::kAnyRevision))
        return kNotFound;

    std::int64_t position = 0;
    std::int64_t itemLength = 0;
    if (const OV::GP::FileContainerParser* child = storage.getChild()) {
        // The innermost parser describes the item itself when containers are nested, and its range
        // gives the start and length.
        const auto& range = child->innermost().getContentInfo().range;
        position = range.position;
        itemLength = range.length;
    }
    storage.close();
    // Written as a subtraction because position + itemLength could overflow for values taken from
    // a damaged file.
    if (position < 0 || itemLength < 0 || itemLength > INT64_MAX - position)
        return kNotFound;
    if (length)
        *length = itemLength;
    if (secondValue)
        *secondValue = 0;

    const int attached = AttachContainer(container);
    if (attached != kOk)
        return attached;
    Seek(position, false);
    return kOk;
}

// Opens the container in a local BFile, so the look-up does not move the position of a container
// this object already holds. The kind of item, judged from its name, chooses between the patch,
// sample and generic look-ups; only a sample fills secondValue.
int BFile::OpenInMonolith(const BFileName& name, bool write, std::int64_t* length, int* secondValue)
{
    if (write)
        return kNotSupported;
    std::unique_ptr<BMonolith::MonolithBase> locator(BMonolith::MonolithLocator::CreateReader());
    BFile local;
    BFileName container, inner;
    if (!locator || !name.ParseMonolithPath(container, inner))
        return kNotFound;
    const int opened = local.Open_OS(container, false, false, 0);
    if (opened != kOk)
        return opened;

    // For the three monolith extensions the look-up begins at 0; in other containers it begins
    // behind the patch header, whose size is 0 if none is recognised.
    int offset = isMonolithExtension(GetVirtExtension(container, 0)) ? 0 : BCheckPatchHeader::GetHeaderSizePreOVS(local);
    bool found;
    if (FileIsTessoraPatch(name, true, 0, true) || FileIsKettlorPatch(name, true, 0, true, true)) {
        found = locator->LocatePatch(local, inner, offset);
        if (found && length)
            *length = locator->GetPatchLength();
    } else if (FileIsSample(name, true, 0, false)) {
        found = locator->LocateSample(local, inner, offset);
        if (found && length)
            *length = locator->GetSampleLength();
        if (found && secondValue)
            *secondValue = static_cast<int>(locator->GetSampleSecondValue());
    } else {
        found = locator->LocateGeneric(local, inner, offset);
        if (found && length)
            *length = locator->GetGenericLength();
    }
    if (!found) {
        local.Close();
        // Also closes a container that was open before the call, so after a failed look-up the
        // next item starts with a fresh open.
        Close();
        return kNotFound;
    }
    // The descriptor opened for the look-up serves the item, unless this object holds its
    // container open already: one open per item instead of two.
    if (m_descriptor == -1) {
        m_name = std::move(local.m_name);
        m_descriptor = local.m_descriptor;
        // The descriptor now belongs to this object. Without this line the destructor of local
        // would close it.
        local.m_descriptor = -1;
    } else {
        local.Close();
    }
    Seek(offset, false);
    return kOk;
}

int BFile::Open_OS(const BFileName& name, bool write, bool create, unsigned typeCode)
{
    // Refuses an open object, unlike AttachContainer: the old file must be closed first.
    if (m_descriptor != -1)
        return kAlreadyOpen;
    m_name.CleanUp();
    if (name.GetPathType() != BFileName::kPathOrdinary)
        return kNotOSPath;
    m_name = name;
    const int result = OpenPosix(name, write, create);
    if (result != kOk) {
        m_name.CleanUp();
        return result;
    }
    // Codes are written only when creation was asked for, so plain opening leaves those of an
    // existing file alone. The present codes are read first and only type and creator replaced,
    // which keeps the rest.
    if (typeCode != 0 && create) {
        OV::GP::FSRef ref;
        if (!name.ToFSRef(ref))
            return kSystemError;
        // A file system without extended attributes keeps the file, only without its codes.
        platform::FinderCodes codes;
        if (platform::readFinderCodes(ref.path, codes)) {
            codes.fileType = typeCode;
            codes.creator = BFileType::kCreator;
            platform::writeFinderCodes(ref.path, codes);
        }
    }
    return kOk;
}

int BFile::OpenPosix(const BFileName& name, bool write, bool create)
{
    if (m_descriptor != -1)
        return kAlreadyOpen;
    std::string path;
    name.ToOSPath(path, BFileName::kStylePosix);
    if (path.empty()) {
        m_descriptor = -1;
        return kNotFound;
    }
    // Write access alone does not create a missing file, and creation without write access leaves
    // existing content in place.
    platform::FileOpenMode mode;
    mode.write = write;
    mode.append = write;
    mode.create = create;
    // Only a file opened for writing is emptied: creating without write must not destroy an
    // existing file that is then merely read.
    mode.truncate = create && write;
    const int descriptor = platform::openFile(path, mode);
    if (descriptor < 0) {
        m_descriptor = -1;
        return kNotFound;
    }
    m_descriptor = descriptor;
    if (BOptions::disableOSDiskCache)
        platform::disableFileCaching(m_descriptor);
    return kOk;
}

// Closing twice is harmless: the second call finds -1 and returns 0. The descriptor is forgotten
// even if the system reports an error, because its number may soon stand for another file.
int BFile::Close()
{
    m_name.CleanUp();
    if (m_descriptor == -1)
        return 0;
    const bool closed = platform::closeFile(m_descriptor);
    m_descriptor = -1;
    return closed ? 0 : -1;
}

bool BFile::IsOpen() const
{
    return m_descriptor != -1;
}

// Reading and writing ---------------------------------------------------------------------------

int BFile::Read(void* buffer, unsigned size)
{
    // The count is narrowed to int. Callers compare it with the size they asked for to notice a
    // short or failed read.
    return static_cast<int>(platform::readFile(m_descriptor, buffer, size));
}

int BFile::Write(const void* data, unsigned size)
{
    if (size == 0)
        return 0;
    return static_cast<int>(platform::writeFile(m_descriptor, data, size));
}

int BFile::Seek(std::int64_t offset, bool relative)
{
    platform::seekFile(m_descriptor, offset, relative ? platform::SeekFrom::Current : platform::SeekFrom::Start);
    return 0;
}

std::int64_t BFile::Tell() const
{
    return platform::seekFile(m_descriptor, 0, platform::SeekFrom::Current);
}

std::int64_t BFile::GetLength()
{
    // One system call instead of three: every sample load asks for the length twice.
    if (const std::int64_t length = platform::regularFileLength(m_descriptor); length >= 0)
        return length;
    // The fallback when the platform gives no regular-file length: seek to the end, note the
    // position and go back.
    const std::int64_t saved = platform::seekFile(m_descriptor, 0, platform::SeekFrom::Current);
    const std::int64_t end = platform::seekFile(m_descriptor, 0, platform::SeekFrom::End);
    platform::seekFile(m_descriptor, saved, platform::SeekFrom::Start);
    return end < 0 ? -1 : end;
}

bool BFile::EoF()
{
    // Uses >= because a seek may land beyond the end, as the chunk searches do when a stored size
    // is too large.
    return Tell() >= GetLength();
}

int BFile::SetEndOfFile()
{
    // Cuts or extends the file at the current position, so seek there first.
    platform::truncateFile(m_descriptor, Tell());
    return 0;
}

// Null is written like an empty text, as a single zero byte. A text of 2000 characters is cut to
// 1023 and returns 1024; the result is the stored length with its zero, not the count reported by
// Write.
int BFile::WriteCString(const char* text)
{
    const std::size_t length = text ? ::strnlen(text, kMaxCStringBytes) : 0;
    char buffer[kMaxCStringBytes + 1];
    if (length)
        std::memcpy(buffer, text, length);
    buffer[length] = 0;
    Write(buffer, static_cast<unsigned>(length + 1));
    return static_cast<int>(length + 1);
}

int BFile::CountNewLines(std::int64_t start, int)
{
    if (!IsOpen())
        return 0;
    const std::int64_t saved = Tell();
    Seek(start, false);
    char buffer[1024];
    int count = 0;
    std::int64_t asked = 0;
    while (asked < kNewLineScanLimit) {
        const auto want = static_cast<unsigned>(std::min<std::int64_t>(sizeof buffer, kNewLineScanLimit - asked));
        const int got = Read(buffer, want);
        // Adds the bytes asked for, not those received. The two differ only on a short read, and
        // that ends the loop.
        asked += want;
        if (got > 0)
            count += static_cast<int>(std::count(buffer, buffer + got, '\n'));
        if (got < static_cast<int>(want))
            break;
    }
    Seek(saved, false);
    return count;
}

// Copies exactly count bytes from the source's current position to this file's, and moves both. On
// failure the pieces already written stay in the target.
bool BFile::CopyContent(BFile& source, unsigned count)
{
    if (!IsOpen() || !source.IsOpen())
        return false;
    if (count == 0)
        return true;
    char small[kSmallCopyBuffer];
    std::vector<char> large;
    char* buffer = small;
    unsigned capacity = kSmallCopyBuffer;
    // Small copies use the stack alone; the large buffer is allocated only for more than 1024
    // bytes. A count of 600000 then goes in two pieces, 524288 and 75712.
    if (count > kSmallCopyBuffer) {
        large.resize(kLargeCopyBuffer);
        buffer = large.data();
        capacity = kLargeCopyBuffer;
    }
    while (count > 0) {
        const unsigned piece = std::min(capacity, count);
        if (source.Read(buffer, piece) != static_cast<int>(piece))
            return false;
        if (Write(buffer, piece) != static_cast<int>(piece))
            return false;
        count -= piece;
    }
    return true;
}

// Chunk search ----------------------------------------------------------------------------------
// Sizes come from the file: unsigned 32-bit counts, every position computed in 64 bits.

bool BFile::ReadCode(std::uint32_t& code)
{
    unsigned char bytes[4];
    if (Read(bytes, 4) != 4)
        return false;
    // Codes are read most significant byte first whatever the order of the sizes, so the letters
    // RIFF give 0x52494646 in either kind of file.
    code = OV::GP::ByteOrder::loadBE32(bytes);
    return true;
}

bool BFile::ReadSize(std::int64_t& size, bool bigEndian)
{
    unsigned char bytes[4];
    if (Read(bytes, 4) != 4)
        return false;
    // Kept in 64 bits: a stored 0xFFFFFFFF stays 4294967295 and cannot turn into -1 and move the
    // search backwards.
    size = bigEndian ? OV::GP::ByteOrder::loadBE32(bytes) : OV::GP::ByteOrder::loadLE32(bytes);
    return true;
}

// Searches from the current position for a chunk with the id and form type set in info. Position
// and size are overwritten for each chunk examined, so they mean something only after true. The
// size is kept as stored, with the four bytes of the form type, while the position lies behind
// them.
bool BFile::FindChunk(BChunkInfo* info, bool bigEndian, int align)
{
    if (!info || EoF())
        return false;
    for (;;) {
        const std::int64_t start = Tell();
        std::uint32_t id = 0, form = 0;
        std::int64_t size = 0;
        if (!ReadCode(id) || !ReadSize(size, bigEndian) || !ReadCode(form))
            return false;
        info->dataPosition = Tell();
        info->size = size;
        if (id == info->id && form == info->formType)
            return true;
        // The stored size counts from behind the 8 bytes of id and size. A chunk at 0 with size 37
        // and align 2 is followed by the next at 0 + 8 + 38 = 46.
        Seek(start + 8 + roundUpTo(size, align), false);
        if (EoF())
            return false;
    }
}

// Searches the parent's data for the id, and for the form type if typed. The parent must have been
// located first, as its position and size bound the search.
bool BFile::FindSubChunk(BChunkInfo* sub, BChunkInfo* parent, bool bigEndian, bool typed, int align)
{
    if (!sub || !parent || parent->dataPosition < 0)
        return false;
    const std::int64_t begin = parent->dataPosition;
    const std::int64_t end = begin + std::max<std::int64_t>(parent->size, 0);
    // The first pass assumes that odd sizes are followed by a pad byte, the second takes sizes
    // literally. With no align, a size of 5 skips 6 bytes and then 5, so files written either way
    // can be walked.
    for (int pass = 0; pass < 2; ++pass) {
        Seek(begin, false);
        for (;;) {
            if (Tell() >= end)
                break;
            std::uint32_t id = 0, form = 0;
            std::int64_t stored = 0;
            if (!ReadCode(id) || !ReadSize(stored, bigEndian))
                break;
            if (typed && !ReadCode(form))
                break;
            // The stored size includes the form type that has just been read; a typed chunk
            // smaller than those four bytes ends the pass.
            std::int64_t size = stored - (typed ? 4 : 0);
            if (size < 0)
                break;
            // In this pass the size handed back includes the pad byte: a stored 5 is reported as
            // 6.
            if (pass == 0 && (size & 1))
                ++size;
            sub->dataPosition = Tell();
            sub->size = size;
            if (id == sub->id && (!typed || form == sub->formType))
                return true;
            Seek(sub->dataPosition + roundUpTo(size, align), false);
            if (EoF())
                break;
        }
    }
    return false;
}

// Memory mapping --------------------------------------------------------------------------------

void* BFile::MapToMemory(std::int64_t offset, std::int64_t length, std::int64_t& mappedOffset,
                         std::int64_t& mappedLength, bool lock, bool* lockRefused)
{
    if (lockRefused)
        *lockRefused = false;
    if (m_descriptor == -1 || offset < 0 || length < 0)
        return nullptr;
    // Mappings must start on a page boundary. With pages of 4096, offset 10000 and length 100, r
    // is 1808, start is 8192 and the span is 1908. The caller finds its data at the returned
    // address plus offset - mappedOffset.
    const auto page = static_cast<std::int64_t>(platform::pageSize());
    const std::int64_t r = offset % page;
    const std::int64_t start = offset - r;
    const std::int64_t fileLength = GetLength();
    // Cut at the end of the file first: offset + length may lie anywhere up to the 64-bit limit.
    std::int64_t span = fileLength > start ? std::min(length, fileLength - start - r) + r : 0;
    // Set before the checks below, so they are also filled when the call then returns null.
    // UnmapFromMemory needs mappedLength, not the length asked for.
    mappedOffset = start;
    mappedLength = std::max<std::int64_t>(span, 0);
    // The second test matters where size_t has 32 bits and a longer span would be cut by the cast.
    if (span <= 0 || static_cast<std::uint64_t>(span) > SIZE_MAX)
        return nullptr;
    const auto bytes = static_cast<std::size_t>(span);

    // A refused lock leaves the pages pageable: for a caller that asks (lockRefused), they are read
    // in here, on the mapping thread, so that readers of the mapping do not fault them in.
    auto lockOrPrefault = [&](void* address, bool prefault) {
        // Returns early in three cases: no lock wanted, lock granted, or a caller that did not ask
        // to hear of a refusal.
        if (!lock || platform::lockMemory(address, bytes) || lockRefused == nullptr)
            return;
        *lockRefused = true;
        if (prefault)
            platform::prefaultPages(address, bytes);
    };
    void* address;
    if (BOptions::disableMemMap) {
        address = platform::allocatePages(bytes);
        if (address == nullptr)
            return nullptr;
        // The read below writes every page.
        lockOrPrefault(address, false);
        std::int64_t done = 0;
        // One call may deliver less than asked, so it repeats until the span is full. An error or
        // an early end of file gives the pages back and fails as a whole.
        while (done < span) {
            const std::int64_t got = platform::readFileAt(m_descriptor, static_cast<char*>(address) + done,
                                                          static_cast<std::size_t>(span - done), start + done);
            if (got <= 0) {
                platform::releasePages(address, bytes);
                return nullptr;
            }
            done += got;
        }
    } else {
        // Read-only pages; the void* of the interface lets callers keep one pointer type for
        // both kinds of mapping.
        address = const_cast<void*>(platform::mapFileForReading(m_descriptor, start, bytes));
        if (address == nullptr)
            return nullptr;
        lockOrPrefault(address, true);
    }
    ++m_mappingCount;
    return address;
}

// Takes the address and mappedLength from MapToMemory and needs the descriptor still open, so
// unmap before Close. Pass unlock when the mapping was made with lock.
int BFile::UnmapFromMemory(void* address, std::int64_t length, bool unlock)
{
    if (!address || m_descriptor == -1)
        return kSystemError;
    if (m_mappingCount > 0)
        --m_mappingCount;
    if (length <= 0 || static_cast<std::uint64_t>(length) > SIZE_MAX)
        return kSystemError;
    // Unlocking comes first, while the pages are still mapped.
    if (unlock)
        platform::unlockMemory(address, static_cast<std::size_t>(length));
    return platform::unmapMemory(address, static_cast<std::size_t>(length)) ? kOk : kSystemError;
}

// BFileMem --------------------------------------------------------------------------------------

BFileMem::~BFileMem() = default;

// The way to open this class, since both Open overloads refuse.
int BFileMem::OpenMem(void* data, int length, bool write)
{
    return m_buffer.Open(data, length, write, kInitialCapacity);
}

bool BFileMem::IsOpen() const
{
    return m_buffer.IsOpen();
}

std::int64_t BFileMem::Tell() const
{
    return m_buffer.Tell();
}

std::int64_t BFileMem::GetLength()
{
    return m_buffer.Length();
}

bool BFileMem::EoF()
{
    return m_buffer.AtEnd();
}

int BFileMem::Seek(std::int64_t offset, bool relative)
{
    return m_buffer.Seek(offset, relative);
}

int BFileMem::Read(void* buffer, unsigned size)
{
    return m_buffer.Read(buffer, size);
}

int BFileMem::Write(const void* data, unsigned size)
{
    return m_buffer.Append(data, size);
}

int BFileMem::Close()
{
    // Asked before Detach, which ends the open state. The result is 1 if a buffer was open and 0
    // if not, whereas BFile::Close returns 0 on success.
    const bool wasOpen = IsOpen();
    m_buffer.Detach();
    return wasOpen ? 1 : 0;
}

int BFileMem::SetEndOfFile()
{
    // The end of a memory buffer cannot be set this way; nothing changes and the caller gets an
    // error.
    return kSystemError;
}

int BFileMem::Open(const BFileName&, bool, bool, unsigned)
{
    // Both overloads refuse every path, so that a memory file does not end up with a descriptor as
    // well.
    return kNotSupported;
}

int BFileMem::Open(const BFileName&, bool, bool, unsigned, std::int64_t*, int*)
{
    return kNotSupported;
}
