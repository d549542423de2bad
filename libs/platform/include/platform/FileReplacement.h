#pragma once
// Replacing a file's whole content so that a crash or a kill at any moment leaves either the old
// file or the complete new one: the new bytes go to a hidden temporary file beside the target,
// are flushed to the disk, and are then renamed over the target, and the folder entry is
// flushed too. A temporary file left by a process that died is removed by the next replacement
// of the same target; until then nothing reads it (its name never matches the target's).
// One object belongs to one thread; any number of objects may replace different files at once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class FileReplacement {
public:
    // When the new content is flushed to the disk. kAlways: every commit. kWhenReplacing: only
    // when a file is there to be replaced, for writers that fill fresh folders with large files
    // (a packed library), where the flush costs several times the writing. A new file then
    // reaches the disk with the system's own writeback: a crash soon after may leave it short or
    // empty, but it never takes the place of a file that existed, whose old content is kept
    // until the new one is on the disk.
    enum class Flush { kAlways, kWhenReplacing };

    // Creates the temporary file beside `target` (an absolute or relative POSIX path). The new
    // file takes the target's permission bits when the target exists, else 0644.
    explicit FileReplacement(std::string target, Flush flush = Flush::kAlways);
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    // Discards the new content unless Commit succeeded.
    ~FileReplacement();

    // False when the temporary file could not be created; every later call then fails.
    bool IsOpen() const noexcept { return m_fd >= 0; }
    const std::string& Target() const noexcept { return m_target; }
    // The temporary file, for a writer that opens it by name (a container storage) instead of
    // writing through Write; Commit flushes whatever was written to it. Empty when not open.
    const std::string& TemporaryPath() const noexcept { return m_temp; }

    // Appends bytes; false on any error, after which Commit fails.
    bool Write(const void* data, std::size_t size);
    // Appends `size` bytes read from `descriptor` at its position, which moves past them. The
    // kernel moves them where both files allow it, so they never pass through this process;
    // otherwise they go through `scratch`, grown to at most 4 MiB. False, as for Write, on any
    // error or when the source ends first.
    bool CopyFrom(int descriptor, std::uint64_t size, std::vector<char>& scratch);
    // Flushes the new content and puts it in place of the target. False (target untouched,
    // temporary file removed) when a write failed or anything of this fails.
    bool Commit();
    // Drops the new content; the target stays as it is.
    void Discard();

private:
    std::string m_target;
    std::string m_temp;
    int m_fd = -1;
    bool m_failed = false;
    Flush m_flush = Flush::kAlways;
    static constexpr std::uint64_t kWritebackChunk = 8u << 20;
    static constexpr std::size_t kCopyBlock = std::size_t{4} << 20;
    // The largest pipe an unprivileged process may ask for by default (fs.pipe-max-size).
    static constexpr std::size_t kPipeSize = std::size_t{1} << 20;
    int m_pipe[2] = {-1, -1}; // made by the first CopyFrom
    bool m_splice = true; // false once splicing failed to set up or is refused by a file
    void NoteWritten(std::uint64_t size);
    bool DrainPipe(std::size_t pending, std::vector<char>& scratch);
    void ClosePipe();
    std::uint64_t m_written = 0;
    std::uint64_t m_flushStarted = 0;
};

// The whole content of `target` replaced by the bytes, as above, flushed as `flush` says.
bool ReplaceFileContent(const std::string& target, const void* data, std::size_t size,
                        FileReplacement::Flush flush = FileReplacement::Flush::kAlways);

// Copies the ordinary file `source` to `target` so that the target's name never shows part of
// the copy: the bytes go to an unnamed file in the target's folder that takes the name once
// complete (or, where the folder's file system has no unnamed files, to a hidden temporary file
// beside it as above), and an existing target is replaced by a rename. Unlike FileReplacement
// nothing is flushed to the disk: this is for copies of files that stay where they were (samples
// copied beside a patch), where a flush per file would cost several times the copy. False, and
// the target as it was, on any error.
bool CopyFileBeside(const std::string& target, const std::string& source);

} // namespace platform
