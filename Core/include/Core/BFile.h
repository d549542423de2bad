#pragma once
// BFile: the sampler's file object. Every patch, sample, cache, undo and text file is read and
// written through a BFile or a subclass. Open resolves a BFileName to an ordinary file, an item
// inside a monolith, or an item inside a platform container; for the container cases the object
// is opened on the container file itself, positioned at the item's first byte, and Open reports
// the item's length, so readers run the same code for loose and packed files. Also: memory
// mapping of file ranges, the RIFF/IFF chunk search, byte copies between files, and the static
// file-type questions (sources BFileType.cpp).
// BFileMem: the same interface over a growing memory block, appended to only.
//
// Positions, lengths, chunk positions and mapped ranges are 64-bit: samples and containers pass
// 2 GiB (long multichannel takes, monoliths of whole libraries). Byte counts of one Read or Write
// stay 32-bit.
// Threads: no lock; one thread uses an instance at a time. Several instances may work on the
// same file from different threads. The static type questions may be called from any thread.

#include <cstdint>
#include <string>

#include "Core/BFileName.h"
#include "Core/BHeapMem.h"
#include "Core/BMemFileBuffer.h"

// The common root of the file classes; carries nothing.
class BFileBase {};

// One RIFF/IFF chunk. The caller fills id and form type (four-character codes, first character
// most significant); a search fills size (as stored) and the data position (just after the
// chunk's header fields).
struct BChunkInfo {
    std::uint32_t id = 0;
    std::uint32_t formType = 0;
    // 64-bit: a RIFF size is an unsigned 32-bit count (up to 4 GiB - 1), and chunks of a long
    // file or a container item lie beyond 2 GiB.
    std::int64_t size = 0;
    std::int64_t dataPosition = 0;
};

class BFile : public BFileBase {
public:
    // Result codes of the file operations.
    enum Result : int {
        kOk = 0,
        kNotOSPath = 1,     // not an ordinary operating-system path where one is required
        kNotFound = 2,      // not found or not opened
        kClamped = 4,       // a memory file's position was clamped to its data
        kAlreadyOpen = 7,
        kNotSupported = 9,  // writing into a container, opening a memory file by name
        kSystemError = 11,  // a system call failed, or no such operation for this kind of file
    };

    BFile() = default;
    BFile(const BFile&) = delete;
    BFile& operator=(const BFile&) = delete;

    // Opens name for reading, or with write for appending; create makes the file when missing and
    // with write empties it. A non-zero typeCode with create gives the file that Finder type and
    // the creator "Ov$D". length receives the file's or the item's length; secondValue the second
    // value of a sample inside a monolith. Empty, virtual and library-relative paths open
    // nothing and give 0.
    virtual int Open(const BFileName& name, bool write, bool create, unsigned typeCode,
                     std::int64_t* length = nullptr, int* secondValue = nullptr);
    virtual bool IsOpen() const;
    virtual std::int64_t Tell() const;
    // Always 0.
    virtual int Seek(std::int64_t offset, bool relative);
    // -1 when the length cannot be read.
    virtual std::int64_t GetLength();
    // The system close's result (0 or -1); 0 when not open.
    virtual int Close();
    virtual bool EoF();
    // The system's byte count, -1 on error.
    virtual int Read(void* buffer, unsigned size);
    virtual int Write(const void* data, unsigned size);
    virtual ~BFile();
    // Truncates at the current position.
    virtual int SetEndOfFile();
    // Writes the text (cut to 1023 bytes) and a zero byte; returns the count it asked to write.
    virtual int WriteCString(const char* text);
    // Line feeds from start on; the position is kept. The second argument is not used.
    virtual int CountNewLines(std::int64_t start, int ignored);

    int Open_OS(const BFileName& name, bool write, bool create, unsigned typeCode);
    int OpenPosix(const BFileName& name, bool write, bool create);

    static void Initialize() {}
    int CreateMapping() { return 0; }
    int CloseMapping() { return 0; }

    // Copies count bytes from source's position to this file's; false when either is closed or
    // a piece is read or written short.
    bool CopyContent(BFile& source, unsigned count);

    // Searches top-level chunks from the current position for info's id and form type.
    bool FindChunk(BChunkInfo* info, bool bigEndian, int align);
    // Searches the chunks inside parent for sub's id (and form type when typed): first with pad
    // bytes after odd sizes, then without.
    bool FindSubChunk(BChunkInfo* sub, BChunkInfo* parent, bool bigEndian, bool typed, int align);

    // Maps [offset, offset + length) widened to a page boundary at the front and cut at the end
    // of the file; the mapped range is [mappedOffset, mappedOffset + mappedLength). Null on
    // failure. With lock the pages are locked into physical memory; a refused lock (RLIMIT_MEMLOCK)
    // is no failure. A caller that passes lockRefused learns of the refusal, and the pages are then
    // read in here, so that this thread, not a later reader of the mapping, takes the page faults
    // (streaming: the disk thread instead of a voice). Without it a refused range stays lazy, as
    // the whole-sample mappings of frame reads want.
    void* MapToMemory(std::int64_t offset, std::int64_t length, std::int64_t& mappedOffset,
                      std::int64_t& mappedLength, bool lock, bool* lockRefused = nullptr);
    // 11 for a null address, a closed file or a failed unmap.
    int UnmapFromMemory(void* address, std::int64_t length, bool unlock);

    int GetDescriptor() const noexcept { return m_descriptor; }
    int GetMappingCount() const noexcept { return m_mappingCount; }
    // The operating-system file that is open (for a container item: the container).
    const BFileName& GetName() const noexcept { return m_name; }

    // Path operations, on BFileName values rather than an open file (sources BFilePaths.cpp).
    // Items inside monoliths and platform containers exist as their containers say.
    static bool PathExists(const BFileName& name);
    static bool PathExistsMonolith(const BFileName& name);
    static bool PathIsFolder(const BFileName& name);
    // The file's or the item's length (with second: a monolith sample's second value); -1 on
    // failure.
    static int GetFileSize(const BFileName& name, bool second);
    // 0 also when there is nothing to remove; 11 when the removal fails.
    static int RemoveFile(const BFileName& name);
    // 1 unless both names are absolute (or virtual); 11 when the system rename fails. An
    // existing target is replaced.
    static int RenameFile(const BFileName& target, const BFileName& source);
    static bool Duplicate(const BFileName& destination, const BFileName& source);
    // A free name "<base>-[n].<ext>" beside name (beside its container for an item inside a
    // monolith); the empty path when none of the numbers up to kMaxReplacementNumber is free.
    static constexpr int kMaxReplacementNumber = 9999;
    static BFileName GetUniqueReplacementFileName(const BFileName& name);
    // An entry of name's folder that the volume takes to be name (regardless of letter case
    // where the volume folds case).
    static bool SimilarPathExists(const BFileName& name, BFileName& found);
    static bool IsOnCaseSensitiveVolume(const BFileName& name);

    // File-type detection. "useVirt": test the virtual extension (GetVirtExtension) rather than
    // the name's own upper-case extension.
    static std::string GetVirtExtension(const BFileName& name, unsigned typeCode);
    static void MapTypeIDToVirtExtension(unsigned typeCode, std::string& extension);
    static bool FileIsTessoraPatch(const BFileName& name, bool useVirt, unsigned typeCode, bool groupsToo);
    static bool FileIsKettlorPatch(const BFileName& name, bool useVirt, unsigned typeCode, bool cellsToo,
                                   bool version1KitsToo);
    static bool FileIsSample(const BFileName& name, bool useVirt, unsigned typeCode, bool excludeSliceEnhanced);
    static bool FileIsStreamingCapable(const BFileName& name, bool useVirt, unsigned typeCode);
    static bool FileExtIsRecycle(const std::string& extension);
    static bool FileIsRecycle(const BFileName& name, bool useVirt, unsigned typeCode);
    static bool FileIsSliceEnhanced(const BFileName& name, bool useVirt, unsigned typeCode = 0);
    static bool FileIsPicture(const BFileName& name, bool useVirt, unsigned typeCode);
    static bool FileLooksLikeContainer(const BFileName& name, bool patchesToo, bool useVirt, unsigned typeCode);
    static bool FileLooksLikeGPContainer(const BFileName& name);
    static bool FileIsAppleLoop(const BFileName& name);
    static bool FileIsAcidizedWAV(const BFileName& name);
    static bool FileIsReallyLM4(const BFileName& name);

protected:
    int m_descriptor = -1;
    int m_mappingCount = 0;
    BFileName m_name;

private:
    int OpenInContainer(const BFileName& name, bool write, std::int64_t* length, int* secondValue);
    int OpenInMonolith(const BFileName& name, bool write, std::int64_t* length, int* secondValue);
    // Opens the container file of an item on this object unless it is open already.
    int AttachContainer(const BFileName& container);
    bool ReadCode(std::uint32_t& code);
    bool ReadSize(std::int64_t& size, bool bigEndian);
};

class BFileMem : public BFile {
public:
    static constexpr unsigned kInitialCapacity = 8192;

    BFileMem() = default;
    ~BFileMem() override;

    // A copy of length bytes of data for reading, or an empty file for writing (data unused).
    // The memory file stays closed when its block cannot be allocated.
    int OpenMem(void* data, int length, bool write);
    int GetLenBytes() const noexcept { return m_buffer.DataLength(); }
    // The file's bytes; valid until a write grows the block, or destruction.
    void* GetInternalBuffer() const noexcept { return m_buffer.Data(); }
    unsigned GetCapacity() const noexcept { return m_buffer.Capacity(); }

    bool IsOpen() const override;
    std::int64_t Tell() const override;
    // Clamps to the data; 4 when it clamped.
    int Seek(std::int64_t offset, bool relative) override;
    std::int64_t GetLength() override;
    // Whether the file was open; the bytes stay until the next OpenMem.
    int Close() override;
    bool EoF() override;
    int Read(void* buffer, unsigned size) override;
    // Appends only: 0 unless the position is at the end and the file is writable.
    int Write(const void* data, unsigned size) override;
    // 11: a memory file has no end to set.
    int SetEndOfFile() override;
    // 9: memory files are not opened by name (through either entry).
    int Open(const BFileName& name, bool write, bool create, unsigned typeCode, std::int64_t* length,
             int* secondValue) override;
    virtual int Open(const BFileName& name, bool write, bool create, unsigned typeCode);

private:
    BMemFileBuffer m_buffer;
};
