#pragma once
// The monolith writer: turns a tree of folders and files described in memory into one monolith
// container (the format the readers of BMonolith.h read). Every record's position is computed
// before anything is written, so the container is written front to back in one pass; it goes to
// a temporary file beside the target that replaces the target only once it is complete and
// flushed, so a failed or killed write leaves the old file as it was. A container under a new name
// takes it once complete and is left to the system's writeback (see flushOnlyWhenReplacing). Item
// bodies are copied by the kernel where it can copy between the source and the container.
//
// Sources that cannot be opened are left out of their folder altogether (no entry, no record),
// decided once per write before positions are computed. A tree whose positions or lengths do not
// fit the format's 32-bit fields is refused before anything is written, and so is a source whose
// size changes between sizing and writing.
//
// Threads: [control] a packaging thread; a tree and its writer belong to one thread at a time.
// Nothing here runs on the audio thread.

#include "Core/BChainedList.h"
#include "Core/BFileName.h"

#include <cstdint>
#include <string>
#include <vector>

class BFile;
class BPatchHeaderV42;

namespace BMonolith {

// Called after each item's data is written, with that item's data length in bytes.
using WriterProgressCallback = void (*)(double bytesWritten, void* callbackData);

// The scratch block the item writers copy through; one per write, reused from item to item.
using WriterCopyBuffer = std::vector<char>;

// One file of the tree.
class HItem {
public:
    static constexpr std::int64_t kNoPosition = -1;
    static constexpr int kSampleHeaderSize = 31;
    static constexpr int kPatchHeaderSize = 27;
    static constexpr int kGenericHeaderSize = 22;

    HItem() = default;
    HItem(const HItem&) = delete;
    HItem& operator=(const HItem&) = delete;

    std::uint16_t kind = 0; // 2 sample, 3 patch, 4 generic file; other kinds are not written
    std::string name; // UTF-8; the entry name under which the folder lists the item
    BFileName source; // the file whose bytes are stored
    std::uint32_t reservedWord = 255; // header offset 10
    std::uint32_t dataLength = 0; // samples: set by GetLengthInFileSample
    std::uint32_t sampleWord = 0; // sample header offset 23
    std::uint32_t sampleFormat = 0; // 1 WAV, 2 AIFF, 3 compressed wave; low byte at offset 14
    std::uint8_t patchByte = 0; // patch header offset 14
    std::uint32_t patchWord1 = 0; // patch header offset 19
    std::uint32_t patchWord2 = 0; // patch header offset 23
    std::int64_t position = kNoPosition; // of the item's record once computed

    // Opens the source and records its size (or that it cannot be opened), replacing what an
    // earlier call recorded. Every length and write below uses the recorded size; they size the
    // source themselves only when nothing is recorded yet.
    void CheckSource();
    // Whether the folder lists and writes this item: a kind that has a record and a source that
    // could be opened.
    bool IsListed();
    // The source's recorded size; -1 when it cannot be opened.
    std::int64_t GetSourceLength();

    // The item's length in the container: source size plus 31, 27 or 22 header bytes; 0 when
    // the source cannot be opened. The sample variant also stores the size as dataLength.
    std::int64_t GetLengthInFileSample();
    std::int64_t GetLengthInFilePatch();
    std::int64_t GetLengthInFileGeneric();
    // By kind; 0 for a kind that has no record.
    std::int64_t GetLengthInFile();

    // Write the item header and the source's bytes at the file's position; an item that is not
    // listed writes nothing and succeeds. False on a short read or write, or when the source no
    // longer opens or no longer has the recorded size.
    bool WriteSample(BFile& file, std::uint32_t libraryId, WriterProgressCallback callback, void* callbackData,
                     WriterCopyBuffer* buffer = nullptr);
    bool WritePatch(BFile& file, std::uint32_t libraryId, WriterProgressCallback callback, void* callbackData,
                    WriterCopyBuffer* buffer = nullptr);
    bool WriteGeneric(BFile& file, std::uint32_t libraryId, WriterProgressCallback callback, void* callbackData,
                      WriterCopyBuffer* buffer = nullptr);

    // Sets the sample format from an upper-case extension: "WAV" 1, "AIF" or "AIFF" 2, "OCW" 3;
    // exact over the whole text, so any other text (lower case too) leaves the format as it was.
    void SetSampleTypeFromExt(const std::string& extension);

private:
    static constexpr std::int64_t kNotChecked = -2;

    bool WriteItem(BFile& file, const unsigned char* header, int headerSize, WriterProgressCallback callback,
                   void* callbackData, WriterCopyBuffer* buffer);

    std::int64_t m_sourceLength = kNotChecked;
};

// One folder of the tree. Owns its sub-folders and items.
class HItemFolder {
public:
    static constexpr std::int64_t kNoPosition = -1;
    static constexpr int kHeaderSize = 22;

    HItemFolder() = default;
    HItemFolder(const HItemFolder&) = delete;
    HItemFolder& operator=(const HItemFolder&) = delete;

    std::uint16_t kind = 1;
    std::string name; // UTF-8; the entry name under which the parent lists the folder
    BChainedList<HItemFolder> subFolders; // listed and written first, in list order
    BChainedList<HItem> items; // listed and written after the sub-folders, in list order
    std::int64_t position = kNoPosition; // of the folder's record once computed

    // Checks the sources of every item below (HItem::CheckSource).
    void CheckSources();
    // The length of the folder's own record: 22 + 10 per listed entry + 2 per UTF-16 unit of
    // the entries' names.
    std::int64_t GetLengthInFile();
    // Assigns positions below the folder, whose own position must be set, and returns the
    // length of its whole subtree.
    std::int64_t CalculateFutureFilePos();
    // Whether every position, length and entry below (this folder's included) fits the format's
    // fields; call after CalculateFutureFilePos.
    bool FitsFormat();
    // Writes the folder's record and its subtree at the file's position. False on the first
    // failed write (see HItem).
    bool Write(BFile& file, std::uint32_t libraryId, std::uint32_t folderFlags, WriterProgressCallback callback,
               void* callbackData, WriterCopyBuffer* buffer = nullptr);
};

class MonolithWriter {
public:
    MonolithWriter() = default;
    MonolithWriter(const MonolithWriter&) = delete;
    MonolithWriter& operator=(const MonolithWriter&) = delete;

    std::uint32_t libraryId = 0; // in every folder and item header
    std::uint32_t folderFlags = 0; // in every folder header; bit 0 hides entries from listings
    WriterProgressCallback progressCallback = nullptr;
    void* callbackData = nullptr;
    // Flush the new content to the disk only when it replaces an existing file. A container is
    // written from files that stay where they are, so a crash that cuts short a new one loses
    // nothing, while a flush costs more than the whole copy (see
    // platform::FileReplacement::Flush). False flushes every container before it takes its name.
    bool flushOnlyWhenReplacing = true;
    HItemFolder root;

    // Writes the container to target (an ordinary file path), replacing it once the whole new
    // content is written and flushed (a new file, with flushOnlyWhenReplacing, is not flushed).
    // With a non-null prefix and a non-zero prefixLength those bytes come first (a patch header,
    // or any record the caller types as one) and the root starts at prefixLength; else at 0.
    // False, with the old target untouched, when the tree does not fit the format, a source
    // fails as described above, or the file cannot be written.
    bool WriteToDisk(const BFileName& target, const BPatchHeaderV42* prefix, int prefixLength);
};

} // namespace BMonolith
